'use strict';
// The start-up sequence of js/app.js against the stand-in shell.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { startHarness, withPage } = require('./lib/browser.js');
const { holdTimers, releaseTimers } = require('./lib/clock.js');
const { until } = require('./lib/wait.js');
const {
  eachCase, USER, bootShell, settingsView, serveScript, setups, withStorage, withoutStorage, booted,
} = require('./lib/boot.js');

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// Languages whose text file is not there yet come up in English.
const hasLang = (code) => fs.existsSync(path.join(__dirname, '..', '..', 'frontend', 'js', 'lang', `${code}.js`));

const FAILURE = { code: 'io', message: 'Erreur de fichier : disque plein' };

// What the window shows once start-up has ended.
const screenState = (page) => page.evaluate(() => ({
  splash: !!document.getElementById('boot'),
  login: !document.getElementById('login').hidden,
  shell: !document.getElementById('shell').hidden,
  failure: document.querySelector('.boot-fail')
    ? {
      icon: document.querySelector('.boot-fail .empty > i').className,
      title: document.querySelector('.boot-fail h2').textContent,
      text: document.querySelector('.boot-fail p').textContent,
      last: document.body.lastElementChild.classList.contains('boot-fail'),
    }
    : null,
}));

test('a failing step of start-up ends it on the failure page, and nothing after it runs', async () => {
  const failingInit = `window.ORBLNFeatures = { init: () => Promise.reject(${JSON.stringify(FAILURE)}) };`;
  // The first reads all go out at once (see below); what follows them must
  // not run: detection and the features module's start. (Once the settings
  // are in, the music player asks for the running store games itself.)
  const after = ['detect_games', 'running_games'];
  const beforeSettings = [...after, 'store_running'];
  const cases = [
    // what fails, how, the commands that must not have been called
    ['app_info', (s) => s.fail('app_info', FAILURE), null, beforeSettings],
    ['settings_get', (s) => s.fail('settings_get', FAILURE), null, beforeSettings],
    ['auth_status', (s) => s.fail('auth_status', FAILURE), null, after],
    ['installed_list', (s) => s.fail('installed_list', FAILURE), null, after],
    ['features init', () => {}, serveScript({ 'js/features.js': failingInit }), []],
    // The shell's plugins reject with plain text.
    ['plain-text rejection', (s) => s.fail('app_info', 'Erreur de fichier : disque plein'), null, beforeSettings],
    // The first answer fails while the later scripts are still loading: the
    // page still ends up after them.
    ['failure before the later scripts', (s) => s.fail('app_info', FAILURE),
      serveScript({ 'js/studio.js': { source: '', delay: 1000 } }), beforeSettings],
  ];
  await eachCase(cases, async ([name, arrange, setup, notCalled]) => {
    const shell = bootShell({ settings: { valid: [] } });
    arrange(shell);
    await withPage(harness, { shell, setup }, async ({ page }) => {
      await booted(page);
      const state = await screenState(page);
      assert.deepEqual(state, {
        splash: false,
        login: false,
        shell: false,
        failure: {
          icon: 'fa-solid fa-plug-circle-xmark', title: 'Une erreur est survenue.', text: FAILURE.message, last: true,
        },
      }, name);
      for (const cmd of notCalled) assert.equal(shell.callsOf(cmd).length, 0, `${name}: ${cmd} was called`);
    });
  });
});

test('the reads start-up waits for are asked for together, none waiting for another\'s answer', async () => {
  const cases = [
    // the call held unanswered, the calls made meanwhile
    ['app_info', ['settings_get', 'auth_status', 'installed_list', 'api_get types', 'api_get categories']],
    ['store_running', ['running_games']],
  ];
  await eachCase(cases, async ([held, meanwhile]) => {
    // Every game folder known: start-up does not wait for detection.
    const shell = bootShell({ settings: { valid: ['gta5_legacy', 'rdr2'] } });
    shell.hold(held);
    const asked = () => shell.calls.map((c) => (c.cmd === 'api_get' ? `api_get ${c.args.path}` : c.cmd));
    await withPage(harness, { shell }, async ({ page }) => {
      await until(() => meanwhile.every((call) => asked().includes(call)), 30000);
      assert.deepEqual(meanwhile.filter((call) => !asked().includes(call)), [], `${held} held`);
      assert.equal((await screenState(page)).login, false, `${held} held: start-up waits for it`);
    });
  });
});

test('types and categories that fail to load do not stop start-up', async () => {
  const shell = bootShell({
    user: USER,
    answers: { api_get: ({ path }) => { throw { code: 'network', message: `Erreur réseau (${path})` }; } },
  });
  await withPage(harness, { shell }, async ({ page }) => {
    await booted(page);
    assert.deepEqual(await screenState(page), { splash: false, login: false, shell: true, failure: null });
    assert.deepEqual(await page.evaluate(() => [window.ORBLN.S.types, window.ORBLN.S.categories]), [[], []]);
    // Besides the account's own lists (studio rights, library, purchases)
    // and the home screen's reply.
    const meta = shell.callsOf('api_get').filter((a) => !['studio', 'home'].includes(a.path) && !a.path.startsWith('me/'));
    // Both lists are asked for once, without a query.
    assert.deepEqual(meta, [{ path: 'types' }, { path: 'categories' }]);
  });
});

test('a first start takes the language from the system and saves it', async () => {
  const cases = [
    // system language, saved code, interface language
    ['fr-FR', 'fr', 'fr'],
    ['en-US', 'en', 'en'],
    ['pt-BR', 'br', null],
    ['pt-PT', 'en', 'en'],
    ['es-419', 'mx', null],
    ['es-ES', 'es', null],
    ['es', 'es', null],
    ['ko-KR', 'kr', null],
    ['nl-NL', 'en', 'en'],
    ['ru', 'ru', 'ru'],
    // Breton shares its two letters with the site's code of Brazilian
    // Portuguese, and is not one of the interface languages.
    ['br-FR', 'en', 'en'],
  ];
  await eachCase(cases, async ([locale, code, shown]) => {
    const shell = bootShell({ settings: { lang: '', first_run: true } });
    await withPage(harness, { shell, locale }, async ({ page }) => {
      await booted(page);
      assert.deepEqual(shell.callsOf('settings_set'), [{ patch: { lang: code } }], locale);
      const got = await page.evaluate(() => [window.ORBLN.S.settings.lang, window.I18N.lang]);
      assert.equal(got[0], code, locale);
      // Languages whose text file is still to come show English.
      assert.equal(got[1], shown === null ? (hasLang(code) ? code : 'en') : shown, locale);
    });
  });
});

test('a language that cannot be saved still holds for this run', async () => {
  const shell = bootShell({ settings: { lang: '', valid: ['gta5_legacy', 'rdr2'] }, user: USER });
  shell.fail('settings_set', FAILURE);
  await withPage(harness, { shell, locale: 'ru-RU' }, async ({ page }) => {
    await booted(page);
    assert.deepEqual(await screenState(page), { splash: false, login: false, shell: true, failure: null });
    assert.deepEqual(await page.evaluate(() => [window.ORBLN.S.settings.lang, window.I18N.lang, document.documentElement.lang]),
      ['ru', 'ru', 'ru']);
  });
});

test('a guest sees the sign-in screen until they chose to go on without an account', async () => {
  const cases = [
    // name, setup, user, sign-in screen expected
    ['guest', null, null, true],
    ['guest who skipped', withStorage({ 'orbln.skipLogin': '1' }), null, false],
    ['signed-in user', null, USER, false],
    ['guest without storage', withoutStorage(), null, true],
  ];
  await eachCase(cases, async ([name, setup, user, login]) => {
    const shell = bootShell({ user });
    await withPage(harness, { shell, setup }, async ({ page }) => {
      await booted(page);
      const state = await screenState(page);
      assert.equal(state.login, login, name);
      assert.equal(state.shell, !login, name);
      if (login) {
        // The web sign-in button takes the focus.
        await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'login-web');
        assert.equal(await page.evaluate(() => document.getElementById('view').innerHTML), '', name);
        // Going on without an account shows the shell and its first screen.
        await page.click('#login-skip');
        assert.deepEqual(await screenState(page), { splash: false, login: false, shell: true, failure: null });
        assert.equal(await page.evaluate(() => window.ORBLN.store.get('skipLogin')), setup ? null : '1', name);
      }
      assert.equal(await page.getAttribute('body', 'data-route'), 'home', name);
      assert.ok(await page.$('#view [data-screen]'), `${name}: the first screen is drawn`);
      const box = await page.textContent('#side-user');
      assert.ok(user ? box.includes(user.username) : box.includes('Se connecter'), name);
      // The studio rights load for a signed-in user only.
      assert.equal(shell.callsOf('api_get').some((a) => a.path === 'studio'), !!user, name);
    });
  });
});

test('an expired session says so once the page is up', async () => {
  const shell = bootShell({ status: { expired: true, online: false } });
  await withPage(harness, { shell, setup: withStorage({ 'orbln.skipLogin': '1' }) }, async ({ page }) => {
    await booted(page);
    const toast = await page.waitForSelector('#toasts .toast--info');
    assert.equal(await toast.textContent(), 'Connecte-toi pour utiliser ta bibliothèque.');
    assert.deepEqual(await page.evaluate(() => [window.ORBLN.S.user, window.ORBLN.S.online]), [null, false]);
  });
});

test('start-up waits for game detection only when no game folder is known', async () => {
  const cases = [
    // name, settings, detection held, start-up waits, detection runs
    ['no valid slot', { valid: [] }, true, true, true],
    ['first start', { first_run: true, valid: ['gta5_legacy', 'rdr2'] }, true, true, true],
    ['a detectable slot unset', { valid: ['gta5_legacy'] }, true, false, true],
    ['every detectable slot set', { valid: ['gta5_legacy', 'rdr2'] }, false, false, false],
  ];
  await eachCase(cases, async ([name, settings, hold, waits, runs]) => {
    const shell = bootShell({ settings, user: USER });
    if (hold) shell.hold('detect_games');
    await withPage(harness, { shell }, async ({ page }) => {
      if (waits) {
        await page.waitForFunction(() => window.ORBLN && window.ORBLN.S.user !== null);
        // Nothing else is pending, so only detection can hold the splash.
        await page.waitForTimeout(300);
        assert.equal((await screenState(page)).splash, true, name);
      } else {
        await booted(page);
        assert.equal((await screenState(page)).shell, true, name);
      }
      assert.equal(shell.callsOf('detect_games').length, runs ? 1 : 0, name);
    });
  });
});

test('a silent detection that fails does not stop start-up, and its answer becomes the settings', async () => {
  const failing = bootShell({ settings: { valid: [] }, user: USER });
  failing.fail('detect_games', FAILURE);
  await withPage(harness, { shell: failing }, async ({ page }) => {
    await booted(page);
    assert.deepEqual(await screenState(page), { splash: false, login: false, shell: true, failure: null });
    assert.equal(await page.$$eval('#toasts .toast', (els) => els.length), 0);
    // No valid folder: the settings counter calls for attention.
    assert.equal(await page.textContent('[data-badge="settings"]'), '!');
  });

  const finding = bootShell({
    settings: { valid: [] },
    user: USER,
    answers: {
      detect_games: () => ({
        ...settingsView({ valid: ['gta5_legacy'] }), detected: ['gta5_legacy'],
      }),
    },
  });
  await withPage(harness, { shell: finding }, async ({ page }) => {
    await booted(page);
    assert.deepEqual(await page.evaluate(() => window.ORBLN.S.settings.detected), ['gta5_legacy']);
    assert.equal(await page.$eval('[data-badge="settings"]', (el) => el.hidden), true);
  });
});

test('start-up waits for the later scripts before it uses them, however early the answers come', async () => {
  // The text file and the features module arrive long after the first
  // answers; their texts and hooks must still be in place when used.
  const texts = "window.I18N.extend('fr', { 'nav.games': 'Mes jeux (texte tardif)' });";
  const module = `(function () {
    const seen = window.seen = [];
    window.ORBLNFeatures = {
      init() {
        seen.push(['init', !!document.getElementById('boot'), document.getElementById('shell').hidden]);
        return new Promise((resolve) => setTimeout(resolve, 200)).then(() => seen.push(['init done']));
      },
      afterBoot() { seen.push(['afterBoot']); return new Promise(() => {}); },
      renderHome() { seen.push(['home']); document.getElementById('view').innerHTML = '<div data-screen="home"></div>'; },
    };
  })();`;
  const setup = serveScript({
    'js/i18n_features.js': { source: texts, delay: 1200 },
    'js/features.js': { source: module, delay: 1500 },
  });
  const shell = bootShell({ user: USER });
  await withPage(harness, { shell, setup }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => window.seen && window.seen.length >= 4);
    assert.deepEqual(await page.evaluate(() => window.seen), [
      // The splash is gone and the shell not yet shown when init runs.
      ['init', false, true],
      ['init done'],
      ['home'],
      ['afterBoot'],
    ]);
    assert.equal(await page.textContent('[data-nav="games"] span'), 'Mes jeux (texte tardif)');
  });
});

test('start-up listens to progress, applies compact mode and checks for updates shortly after', async () => {
  const installed = [{ code: 'abcd', title: 'Abcd', version: '1.0.0' }, { code: 'efgh', title: 'Efgh', version: '2.0.0' }];
  const shell = bootShell({
    user: USER,
    installed,
    settings: { compact: true, check_updates_on_start: true },
    answers: {
      check_updates: [
        { code: 'abcd', status: 'update_available', latest: { id: 3, version: '1.1.0' } },
        { code: 'efgh', status: 'yanked', reason: 'cassé' },
      ],
    },
    update: { version: '0.9.0' },
  });
  await withPage(harness, { shell, setup: holdTimers(1200) }, async ({ page }) => {
    await booted(page);
    assert.equal(shell.listening('orbel://progress'), 1);
    assert.equal(await page.evaluate(() => document.body.classList.contains('is-compact')), true);
    assert.equal(await page.textContent('[data-badge="library"]'), '2');
    // Nothing is checked before 1.2 s.
    assert.equal(shell.callsOf('check_updates').length, 0);
    assert.equal(await releaseTimers(page), 1);
    const toast = await page.waitForSelector('#toasts .toast--info');
    assert.equal(await toast.textContent(), '1 mise(s) à jour disponible(s).');
    assert.equal(shell.callsOf('check_updates').length, 1);
    // The counter counts available and withdrawn versions.
    assert.equal(await page.textContent('[data-badge="updates"]'), '2');
    assert.equal(await page.evaluate(() => window.ORBLN.hasUpdate('abcd')), true);
    // The application update found at the same moment shows in the side bar.
    await page.waitForSelector('#app-update:not([hidden])');
    assert.equal(await page.textContent('#app-update-v'), 'v0.8.3 → v0.9.0');
    assert.equal(await page.$eval('#app-update-btn', (b) => b.disabled), false);
  });
});
