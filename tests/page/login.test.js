'use strict';
// Sign-in on the page: the device sign-in through the site with its polling
// on the page's clock, the password form, sign-out, session expiry and the
// late answers of an account that is no longer signed in.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { ShellStub } = require('./lib/shell.js');
const {
  USER, booted, serveScript, setups, withStorage,
} = require('./lib/boot.js');
const { CATALOGUE, siteShell } = require('./fixtures/projects.js');
const { shoot } = require('./lib/pictures.js');
const {
  onClock, withClock: withClockOf, holdClock, scheduled, calls, flush,
} = require('./lib/clock.js');


let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });
const withClock = (options, fn) => withClockOf(harness, options, fn);

const START = { user_code: 'WDJB-MJHT', verify_url: 'https://www.kavrin.example/device?code=WDJB-MJHT' };

// A features module that notes what the page core hands it.
const NOTING_FEATURES = `window.noted = [];
window.ORBLNFeatures = {
  renderHome() {
    const { S } = window.ORBLN;
    window.noted.push(['home', S.user && S.user.username, S.libraryCodes.size, !!S.studio]);
    document.getElementById('view').innerHTML = '<div data-screen="home"></div>';
  },
  onLogin() { window.noted.push(['onLogin']); },
  onLogout() { window.noted.push(['onLogout']); },
};`;

// A guest's back end whose device sign-in answers `start` and `poll`.
const deviceShell = (start, poll = { status: 'pending' }, options = {}) => siteShell({
  ...options,
  answers: { auth_device_start: start, auth_device_poll: poll, auth_device_cancel: null },
});

// Starts the device sign-in on the held clock; resolves once its first poll
// is scheduled `period` ms ahead.
async function startDevice(page, period) {
  await booted(page);
  await holdClock(page);
  await page.click('#login-web');
  await scheduled(page, period, 1);
}

const cardState = (page) => page.evaluate(() => ({
  form: !document.getElementById('login-form').hidden,
  wait: !document.getElementById('login-wait').hidden,
  code: document.getElementById('login-code').textContent,
  error: document.getElementById('login-error').hidden ? null : document.getElementById('login-error').textContent,
  login: !document.getElementById('login').hidden,
}));

test('the device sign-in polls at the site\'s period, at least 2 s, and 3 s without one', async () => {
  const cases = [
    // interval sent by the site, period expected
    [1, 2000],
    [undefined, 3000],
    [5, 5000],
  ];
  for (const [interval, period] of cases) {
    const shell = deviceShell({ ...START, expires_in: 900, interval });
    await withClock({ shell, setup: onClock }, async ({ page }) => {
      await startDevice(page, period);
      assert.deepEqual(await cardState(page), {
        form: false, wait: true, code: 'WDJB-MJHT', error: null, login: true,
      });
      for (let n = 1; n <= 3; n += 1) {
        await page.clock.runFor(period - 1);
        await calls(shell, 'auth_device_poll', n - 1);
        await page.clock.runFor(1);
        await calls(shell, 'auth_device_poll', n);
        // The next poll waits for this answer.
        await scheduled(page, period, n + 1);
      }
      // The reopen button opens the site's page again.
      await page.click('#login-web-reopen');
      await calls(shell, 'open_url', 1);
      assert.deepEqual(shell.callsOf('open_url'), [{ url: START.verify_url }]);
      assert.equal(shell.callsOf('auth_device_cancel').length, 0);
    });
  }
});

test('a device sign-in without a deadline of its own gives up after 600 s', async () => {
  const shell = deviceShell({ ...START, interval: 2 });
  await withClock({ shell, setup: onClock }, async ({ page }) => {
    await startDevice(page, 2000);
    // The laptop lid closes for almost ten minutes: one poll, still in time.
    await page.clock.fastForward(598 * 1000);
    await calls(shell, 'auth_device_poll', 1);
    await scheduled(page, 2000, 2);
    await page.clock.runFor(2000);
    await calls(shell, 'auth_device_poll', 2);
    await scheduled(page, 2000, 3);
    assert.equal(shell.callsOf('auth_device_cancel').length, 0);
    // Past the deadline: cancelled on the back end, the generic error shown.
    await page.clock.runFor(2000);
    await calls(shell, 'auth_device_cancel', 1);
    assert.equal(shell.callsOf('auth_device_poll').length, 2);
    assert.deepEqual(await cardState(page), {
      form: true, wait: false, code: '····-····', error: 'Une erreur est survenue.', login: true,
    });
    await page.clock.runFor(20000);
    assert.equal(shell.callsOf('auth_device_poll').length, 2);
  });
});

test('an approved device sign-in signs in once, with the library and studio rights before the screen', async () => {
  let polls = 0;
  const shell = deviceShell({ ...START, expires_in: 600, interval: 2 }, () => {
    polls += 1;
    return polls < 2 ? { status: 'pending' } : { status: 'approved', user: USER };
  }, { library: [CATALOGUE[0], CATALOGUE[1]] });
  await withClock({ shell, setup: setups(onClock, serveScript({ 'js/features.js': NOTING_FEATURES })) }, async ({ page }) => {
    await startDevice(page, 2000);
    await page.clock.runFor(2000);
    await scheduled(page, 2000, 2);
    await page.clock.runFor(2000);
    await page.waitForFunction(() => window.noted.some((n) => n[0] === 'onLogin'));
    assert.deepEqual(await page.evaluate(() => window.noted), [['home', 'nadia', 2, true], ['onLogin']]);
    assert.deepEqual(await cardState(page), {
      form: true, wait: false, code: '····-····', error: null, login: false,
    });
    assert.deepEqual(await page.$$eval('#toasts .toast', (els) => els.map((el) => el.textContent)), ['Bienvenue nadia !']);
    assert.equal(await page.evaluate(() => window.ORBLN.store.get('skipLogin')), '1');
    // Nothing polls any more.
    await page.clock.runFor(30000);
    assert.equal(shell.callsOf('auth_device_poll').length, 2);
    assert.equal(shell.callsOf('auth_device_cancel').length, 0);
  });
});

test('a refused device sign-in or a failed start shows the error on the card', async () => {
  const cases = [
    // start answer, poll answer, error line
    [{ ...START, interval: 2 }, ShellStub.reject({ code: 'access_declined', message: 'Connexion refusée sur le site.' }),
      'Connexion refusée sur le site.'],
    [{ ...START, interval: 2 }, ShellStub.reject({ code: 'expired_token', message: 'Le code a expiré.' }), 'Le code a expiré.'],
    [ShellStub.reject({ code: 'offline', message: 'Site injoignable.' }), null, 'Site injoignable.'],
  ];
  for (const [start, poll, error] of cases) {
    const shell = deviceShell(() => start, () => poll);
    await withClock({ shell, setup: onClock }, async ({ page }) => {
      await booted(page);
      await holdClock(page);
      await page.click('#login-web');
      await calls(shell, 'auth_device_start', 1);
      if (poll) {
        await scheduled(page, 2000, 1);
        await page.clock.runFor(2000);
      }
      await page.waitForSelector('#login-error:not([hidden])');
      assert.deepEqual(await cardState(page), {
        form: true, wait: false, code: '····-····', error, login: true,
      });
      // The button can be used again at once.
      assert.equal(await page.$eval('#login-web', (b) => b.disabled), false);
      assert.equal(shell.callsOf('auth_device_cancel').length, 0);
    });
  }
});

test('a poll answered after a cancel and a new start leaves one chain polling', async () => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  let starts = 0;
  // The first sign-in would give up after 30 s, the second after 600 s.
  const shell = deviceShell(() => {
    starts += 1;
    return starts === 1 ? { ...START, expires_in: 30, interval: 2 } : { ...START, user_code: 'QRST-UVWX', expires_in: 600, interval: 2 };
  }, (args, stub) => (stub.callsOf('auth_device_poll').length === 1 ? held.then(() => ({ status: 'pending' })) : { status: 'pending' }));
  await withClock({ shell, setup: onClock }, async ({ page }) => {
    await startDevice(page, 2000);
    await page.clock.runFor(2000);
    await calls(shell, 'auth_device_poll', 1);
    // Cancelled while that poll waits for the site, and started again.
    await page.click('#login-web-cancel');
    await calls(shell, 'auth_device_cancel', 1);
    await page.click('#login-web');
    await page.waitForFunction(() => document.getElementById('login-code').textContent === 'QRST-UVWX');
    await scheduled(page, 2000, 2);
    release();
    await held;
    // The old answer arrives; it must schedule nothing.
    await flush(page);
    for (let n = 2; n <= 4; n += 1) {
      await page.clock.runFor(2000);
      await calls(shell, 'auth_device_poll', n);
      await scheduled(page, 2000, n + 1);
    }
    // Well past the first sign-in's deadline: the new one goes on.
    await page.clock.fastForward(40 * 1000);
    await calls(shell, 'auth_device_poll', 5);
    await scheduled(page, 2000, 6);
    assert.equal(shell.callsOf('auth_device_cancel').length, 1);
    assert.deepEqual(await cardState(page), {
      form: false, wait: true, code: 'QRST-UVWX', error: null, login: true,
    });
  });
});

test('the password stays after a failed sign-in and is emptied after a successful one', async () => {
  let attempts = 0;
  const shell = siteShell({
    answers: {
      auth_login: () => {
        attempts += 1;
        if (attempts === 1) throw { code: 'invalid_credentials', message: 'Identifiants incorrects.' };
        return USER;
      },
    },
  });
  await withPage(harness, { shell }, async ({ page }) => {
    await booted(page);
    await page.fill('#login-email', '  nadia@example.org ');
    await page.fill('#login-password', 'correct horse');
    await page.click('#login-form button[type="submit"]');
    await page.waitForSelector('#login-error:not([hidden])');
    assert.equal(await page.textContent('#login-error'), 'Identifiants incorrects.');
    assert.equal(await page.inputValue('#login-password'), 'correct horse');
    assert.deepEqual(await page.$eval('#login-form button[type="submit"]', (b) => [b.disabled, b.textContent.trim()]),
      [false, 'Se connecter']);
    await page.click('#login-form button[type="submit"]');
    await page.waitForSelector('#login', { state: 'hidden' });
    assert.equal(await page.inputValue('#login-password'), '');
    assert.deepEqual(shell.callsOf('auth_login'), [
      { email: '  nadia@example.org ', password: 'correct horse' },
      { email: '  nadia@example.org ', password: 'correct horse' },
    ]);
    assert.equal(await page.evaluate(() => window.ORBLN.S.user.username), 'nadia');
  });
});

test('an expired session turns the page to a guest without leaving the screen', async () => {
  const paid = CATALOGUE.find((p) => p.code === 'harbor');
  let expired = false;
  const unlessExpired = (value) => () => {
    if (expired) throw { code: 'unauthorized', message: 'Session expirée.' };
    return value;
  };
  const shell = siteShell({
    user: USER,
    library: unlessExpired([paid]),
    purchases: unlessExpired([{ project: paid, date: '2025-05-01T10:00:00Z', amount: 12.5, currency: 'EUR' }]),
  });
  await withPage(harness, { shell, setup: setups(withStorage({ 'orbln.skipLogin': '1' }), serveScript({ 'js/features.js': NOTING_FEATURES })) }, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => { location.hash = '#/library'; });
    await page.waitForSelector('.buy-row');
    await page.waitForSelector('[data-nav="studio"]:not([hidden])');
    assert.match(await page.textContent('#view'), /Acheté/);

    expired = true;
    await page.evaluate(() => window.ORBLN.route());
    await page.waitForSelector('.lib-login');
    const state = await page.evaluate(() => {
      const { S } = window.ORBLN;
      return {
        user: S.user, library: S.library.length, codes: S.libraryCodes.size, purchases: S.purchases.length,
        owned: S.ownedCodes.size, studio: S.studio, route: location.hash,
        login: !document.getElementById('login').hidden,
        studioLink: !document.querySelector('[data-nav="studio"]').hidden,
        bought: document.getElementById('view').textContent.includes('Acheté'),
        box: document.getElementById('side-user').textContent,
        noted: window.noted.filter((n) => n[0] === 'onLogout').length,
      };
    });
    assert.deepEqual(state, {
      user: null, library: 0, codes: 0, purchases: 0, owned: 0, studio: null, route: '#/library',
      login: false, studioLink: false, bought: false, box: '?Se connecter', noted: 1,
    });
    assert.equal(await page.textContent('#toasts .toast--info'), 'Connecte-toi pour utiliser ta bibliothèque.');
    // Not signed out on the back end: the session is simply gone.
    assert.equal(shell.callsOf('auth_logout').length, 0);
    // A card of the bought project offers to buy it again.
    assert.equal(await page.evaluate((p) => window.ORBLN.primaryAction(p, 'sm').includes('data-action="buy"'), paid), true);
  });
});

test('answers for an account that is gone are dropped', async () => {
  const gates = [];
  const gate = () => new Promise((resolve) => gates.push(resolve));
  const owned = CATALOGUE.find((p) => p.code === 'harbor');
  let hold = false;
  const shell = siteShell({
    user: USER,
    answers: { auth_logout: null, auth_login: { id: 9, username: 'boris', avatar: null, role: 'membre' } },
  });
  shell.answer('api_get', async ({ path }) => {
    if (path === 'types' || path === 'categories') return { ok: true, data: [] };
    if (hold) await gate();
    if (path === 'me/library') return { ok: true, data: [owned] };
    if (path === 'me/purchases') return { ok: true, data: [{ project: owned, date: '2025-05-01', amount: 12.5 }] };
    if (path === 'studio') return { ok: true, data: { can_create: true, projects: [], invitations: [], is_mod: true, moderation_queue: 3 } };
    throw { code: 'not_found', message: 'Introuvable.' };
  });
  await withPage(harness, { shell, setup: withStorage({ 'orbln.skipLogin': '1' }) }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => window.ORBLN.S.libraryCodes.size === 1 && window.ORBLN.S.studio);
    hold = true;
    // nadia's library, purchases and studio rights are on their way...
    await page.evaluate(() => { window.ORBLN.loadLibrary(); window.ORBLN.loadStudioInfo(); });
    await new Promise((r) => { const wait = () => (gates.length >= 3 ? r() : setTimeout(wait, 10)); wait(); });
    // ...when she signs out, and boris signs in.
    await page.evaluate(() => document.querySelector('#side-user [data-action="logout"]').click());
    await page.waitForSelector('#login:not([hidden])');
    hold = false;
    shell.answer('api_get', ({ path }) => {
      if (path === 'studio') return { ok: true, data: { can_create: false, projects: [], invitations: [], is_mod: false, moderation_queue: 0 } };
      if (path.startsWith('me/')) return { ok: true, data: [] };
      throw { code: 'not_found', message: 'Introuvable.' };
    });
    await page.fill('#login-email', 'boris');
    await page.fill('#login-password', 'secret');
    await page.click('#login-form button[type="submit"]');
    await page.waitForSelector('#login', { state: 'hidden' });
    // boris's own answers first, then nadia's late ones.
    await page.waitForFunction(() => window.ORBLN.S.studio !== null);
    gates.forEach((open) => open());
    await new Promise((r) => setTimeout(r, 50));
    await flush(page);
    assert.deepEqual(await page.evaluate(() => {
      const { S } = window.ORBLN;
      return [S.user.username, S.libraryCodes.size, S.ownedCodes.size, S.studio.is_mod,
        document.querySelector('[data-nav="moderation"]').hidden];
    }), ['boris', 0, 0, false, true]);
  });
});

test('screenshots: the sign-in card and the waiting card with its code', async () => {
  const shell = deviceShell({ ...START, expires_in: 600, interval: 5 });
  await withPage(harness, { shell }, async (session) => {
    const { page } = session;
    await booted(page);
    await shoot(session, 'login-card.png');
    await page.click('#login-web');
    await page.waitForSelector('#login-wait:not([hidden])');
    await shoot(session, 'login-wait.png');
  });
});
