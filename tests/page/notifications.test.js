'use strict';
// The notification bell of js/features.js: the poll every 90 s after the
// previous one, the silent first poll, desktop notifications, the badge,
// the end of the chain, a poll still under way at sign-out, the panel and
// where a notification leads.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { until } = require('./lib/wait.js');
const { SITE, booted, setups, withStorage } = require('./lib/boot.js');
const {
  onClock, withClock, holdClock, flush, flushUntil,
} = require('./lib/clock.js');
const { shoot } = require('./lib/pictures.js');
const {
  note, notifShell, stubFocus, bell, readsOf, pollsOf,
} = require('./fixtures/notifications.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const stored = (page) => page.evaluate(() => window.localStorage.getItem('orbln.notifLast'));

async function polled(page, shell, n) {
  await until(() => pollsOf(shell) >= n);
  await flush(page);
  assert.equal(pollsOf(shell), n, 'polls');
}

const OLD = [note(12, 'Zoé a commenté Neon Drift'), note(11, 'Kael te suit', { read: true }), note(10, 'Neon Drift v2 est sortie')];
const FRESH = [13, 14, 15, 16].map((id) => note(id, `Nouveauté ${id}`)).reverse();

test('polls: the first is silent, then three desktop notifications at most, none while focused; "99+"; unauthorized ends them', async () => {
  const shell = notifShell();
  const open = shell.feed.gate();
  shell.feed.answer = { items: OLD, unread: 2 };
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, stubFocus) }, async ({ page }) => {
    await booted(page);
    await holdClock(page);
    open();
    await page.waitForFunction(() => !document.getElementById('bell').hidden);
    await polled(page, shell, 1);
    // The first poll ever notes the highest id and announces nothing.
    assert.equal(await stored(page), '12');
    assert.deepEqual(await bell(page), { shown: true, badge: '2', hot: true });
    assert.deepEqual(shell.notifications, []);

    // The next poll comes 90 s after the previous one ended.
    shell.feed.answer = { items: [...FRESH, ...OLD], unread: 6 };
    await page.clock.runFor(89999);
    await polled(page, shell, 1);
    await page.clock.runFor(1);
    await polled(page, shell, 2);
    await page.waitForFunction(() => window.localStorage.getItem('orbln.notifLast') === '16');
    await flushUntil(page, () => shell.notifications.length >= 3);
    assert.deepEqual(shell.notifications, [16, 15, 14].map((id) => ({ title: 'Orbel Launcher', body: `Nouveauté ${id}` })));
    assert.deepEqual(await bell(page), { shown: true, badge: '6', hot: true });

    // With the window in the foreground the bell suffices.
    await page.evaluate(() => { window.focused = true; });
    shell.feed.answer = { items: [note(17, 'Encore'), ...FRESH, ...OLD], unread: 120 };
    await page.clock.runFor(90000);
    await polled(page, shell, 3);
    await page.waitForFunction(() => window.localStorage.getItem('orbln.notifLast') === '17');
    assert.equal(shell.notifications.length, 3);
    assert.deepEqual(await bell(page), { shown: true, badge: '99+', hot: true });

    // Nothing unread: no badge, no highlight.
    shell.feed.answer = { items: OLD.map((n) => ({ ...n, read: true })), unread: 0 };
    await page.clock.runFor(90000);
    await polled(page, shell, 4);
    assert.deepEqual(await bell(page), { shown: true, badge: null, hot: false });

    // Any other failure goes on; unauthorized hides the bell and ends it.
    shell.feed.answer = () => { throw { code: 'network', message: 'Erreur réseau.' }; };
    await page.clock.runFor(90000);
    await polled(page, shell, 5);
    assert.deepEqual(await bell(page), { shown: true, badge: null, hot: false });
    shell.feed.answer = () => { throw { code: 'unauthorized', message: 'Session expirée.' }; };
    await page.clock.runFor(90000);
    await polled(page, shell, 6);
    assert.equal((await bell(page)).shown, false);
    await page.clock.runFor(5 * 90000);
    await polled(page, shell, 6);
  });
});

test('desktop notifications need the setting, the facility, the permission and a window without focus', async () => {
  const cases = [
    { name: 'all there', sent: true },
    { name: 'setting off', settings: { desktop_notifications: false }, sent: false },
    { name: 'focused', focused: true, sent: false },
    { name: 'permission refused', permission: 'denied', sent: false },
    { name: 'no facility', omit: ['notification'], sent: false },
  ];
  for (const c of cases) {
    const shell = notifShell({ settings: c.settings || {}, permission: c.permission || 'granted', omit: c.omit || [] });
    await withPage(harness, { shell, setup: setups(SKIPPED, stubFocus) }, async ({ page }) => {
      await booted(page);
      const got = await page.evaluate(async (focused) => {
        window.focused = focused;
        const F = window.ORBLNFeatures;
        return [await F.ensureNotifPermission(), await F.desktopNotify('Orbel Launcher', 'Kael te suit')];
      }, c.focused === true);
      assert.equal(got[1], c.sent, c.name);
      assert.equal(got[0], !c.permission && !c.omit, c.name);
      assert.deepEqual(shell.notifications, c.sent ? [{ title: 'Orbel Launcher', body: 'Kael te suit' }] : [], c.name);
    });
  }
});

test('a poll still under way at sign-out shows nothing and schedules nothing', async () => {
  const shell = notifShell({ answers: { auth_logout: null } });
  shell.feed.answer = { items: OLD, unread: 2 };
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, stubFocus) }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => !document.getElementById('bell').hidden);
    await holdClock(page);
    await page.click('#bell');
    await page.waitForSelector('#notifs .notif');
    // The next poll is held by the site while the user signs out.
    const open = shell.feed.gate();
    await page.clock.runFor(90000);
    await polled(page, shell, 2);
    await page.evaluate(() => document.querySelector('#side-user [data-action="logout"]').click());
    await page.waitForFunction(() => !document.getElementById('login').hidden);
    assert.equal(await page.$('#notifs'), null);
    assert.equal((await bell(page)).shown, false);
    open();
    await flush(page);
    assert.equal((await bell(page)).shown, false);
    assert.equal(await page.$('#notifs'), null);
    await page.clock.runFor(3 * 90000);
    await polled(page, shell, 2);
  });
});

test('the panel: items escaped, their icons, read-all, the empty text, and what closes it', async () => {
  const shell = notifShell();
  shell.feed.answer = {
    items: [
      note(3, '<img src=x data-action="logout">Kael <b>te suit</b>', { icon: 'fa-user-plus' }),
      note(2, 'Icône étrangère', { icon: 'fa-x" data-action="logout' }),
      note(1, 'Deux classes', { icon: 'fa-solid fa-heart', read: true }),
    ],
    unread: 2,
  };
  await withPage(harness, { shell, setup: setups(SKIPPED, stubFocus) }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => !document.getElementById('bell').hidden);
    await page.click('#bell');
    await page.waitForSelector('#notifs .notif');
    const panel = () => page.evaluate(() => {
      const p = document.getElementById('notifs');
      if (!p) return null;
      return {
        title: p.querySelector('.notifs__title').textContent,
        readAll: !!p.querySelector('[data-action="notifs-read"]'),
        none: p.querySelector('.notifs__none') ? p.querySelector('.notifs__none').textContent : null,
        items: [...p.querySelectorAll('.notif')].map((n) => [
          n.querySelector('.notif__text').textContent, n.querySelector('.notif__icon i').className, n.classList.contains('is-new'),
        ]),
        markup: p.querySelectorAll('img, b, [data-action="logout"]').length,
      };
    });
    assert.deepEqual(await panel(), {
      title: 'Notifications',
      readAll: true,
      none: null,
      items: [
        ['<img src=x data-action="logout">Kael <b>te suit</b>', 'fa-solid fa-user-plus', true],
        ['Icône étrangère', 'fa-solid fa-bell', true],
        ['Deux classes', 'fa-solid fa-bell', false],
      ],
      markup: 0,
    });

    // Clicks inside the panel, on other buttons and on the bell's own panel
    // leave it; a click elsewhere, Escape and the bell close it.
    await page.click('#notifs .notifs__title');
    await page.click('#top-reload');
    assert.ok(await panel());
    await page.click('#view', { position: { x: 30, y: 400 } });
    assert.equal(await panel(), null);
    await page.click('#bell');
    await page.waitForSelector('#notifs');
    await page.keyboard.press('Escape');
    assert.equal(await panel(), null);
    await page.click('#bell');
    await page.waitForSelector('#notifs');
    await page.click('#bell');
    assert.equal(await panel(), null);

    // "Tout marquer comme lu" posts {} and polls again; the open panel follows.
    await page.click('#bell');
    shell.feed.answer = { items: [], unread: 0 };
    await page.click('#notifs [data-action="notifs-read"]');
    await page.waitForSelector('#notifs .notifs__none');
    assert.deepEqual(readsOf(shell), [{}]);
    assert.deepEqual(await panel(), {
      title: 'Notifications', readAll: false, none: "Rien de neuf pour l'instant.", items: [], markup: 0,
    });
    assert.deepEqual(await bell(page), { shown: true, badge: null, hot: false });
  });
});

test('opening a notification: a project, the editor, a member, else the browser; the read is posted with its id', async () => {
  const rows = [
    [`${SITE}/studio/edit_projet?v=abcd1234`, { hash: '#/edit/abcd1234' }],
    [`${SITE}/?v=abcd1234`, { hash: '#/project/abcd1234' }],
    [`${SITE}/projet.php?id=3&v=neon-drift_2`, { hash: '#/project/neon-drift_2' }],
    [`${SITE}/?v=abc`, { url: `${SITE}/?v=abc` }],
    [`${SITE}/nadia`, { hash: '#/user/nadia' }],
    [`${SITE}/nadia.php`, { hash: '#/user/nadia' }],
    [`${SITE}/edit_profile`, { url: `${SITE}/edit_profile` }],
    [`${SITE}/follow.php`, { url: `${SITE}/follow.php` }],
    [`${SITE}/a/b`, { url: `${SITE}/a/b` }],
    [`${SITE}/style.css`, { url: `${SITE}/style.css` }],
    // An address that is not absolute is a page of the site, never a member.
    ['/forum/t/12', { url: `${SITE}/forum/t/12` }],
    ['forum/t/12', { url: `${SITE}/forum/t/12` }],
    ['/nadia', { url: `${SITE}/nadia` }],
    ['', {}],
  ];
  const shell = notifShell();
  await withPage(harness, { shell, setup: setups(SKIPPED, stubFocus) }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => !document.getElementById('bell').hidden);
    for (const [i, [url, expected]] of rows.entries()) {
      const id = 100 + i;
      shell.feed.answer = { items: [note(id, `Ligne ${i}`, { url })], unread: 1 };
      await page.evaluate(() => { window.location.hash = '#/library'; });
      await page.waitForFunction(() => document.body.dataset.route === 'library');
      await page.evaluate(() => window.ORBLNFeatures.pollNotifs());
      await page.waitForFunction((n) => document.getElementById('bell-n').textContent === '1'
        && window.ORBLNFeatures.X.notif.items[0].id === n, id);
      const opened = shell.callsOf('open_url').length;
      await page.click('#bell');
      await page.click(`#notifs .notif[data-id="${id}"]`);
      assert.equal(await page.$('#notifs'), null, url);
      for (let k = 0; k < 100 && readsOf(shell).length < i + 1; k += 1) await flush(page);
      assert.deepEqual(readsOf(shell).at(-1), { id }, url);
      await flush(page);
      const hash = await page.evaluate(() => window.location.hash);
      assert.equal(hash, expected.hash || '#/library', url);
      assert.deepEqual(shell.callsOf('open_url').slice(opened), expected.url ? [{ url: expected.url }] : [], url);
    }
  });
});

test('screenshot: the bell and its open panel', async () => {
  const shell = notifShell();
  const now = Date.now();
  const at = (minutes) => new Date(now - minutes * 60000).toISOString();
  shell.feed.answer = {
    items: [
      note(9, 'Kael a publié une nouvelle version de Neon Drift (v2.4.1).', { icon: 'fa-rocket', date: at(3) }),
      note(8, 'Zoé te suit maintenant.', { icon: 'fa-user-plus', date: at(42) }),
      note(7, 'Ton projet Lowrider Pack a été approuvé par la modération et il est maintenant visible dans le catalogue.', { icon: 'fa-circle-check', date: at(5 * 60) }),
      note(6, 'Nadia a répondu à ton avis sur Harbor Lights.', { icon: 'fa-comment', date: at(26 * 60), read: true }),
      note(5, 'Bienvenue sur Orbel Launcher !', { icon: 'not-an-icon', date: at(8 * 24 * 60), read: true }),
    ],
    unread: 3,
  };
  await withPage(harness, { shell, setup: setups(SKIPPED, stubFocus), viewport: { width: 1280, height: 720 } }, async (session) => {
    const { page } = session;
    await booted(page);
    await page.waitForSelector('#view .home:not(:has(.skeleton))');
    await page.waitForFunction(() => !document.getElementById('bell').hidden);
    await shoot(session, 'notifs-bell.png');
    await page.click('#bell');
    await page.waitForSelector('#notifs .notif');
    // "Tout marquer comme lu" keeps the panel's margin on its right.
    const gap = await page.evaluate(() => {
      const panel = document.getElementById('notifs').getBoundingClientRect();
      return Math.round(panel.right - document.querySelector('#notifs [data-action="notifs-read"]').getBoundingClientRect().right);
    });
    assert.ok(gap >= 12, `the read-all button ${gap}px from the panel's edge`);
    await shoot(session, 'notifs-panel.png');
  });
});

test('a guest has no bell and no poll', async () => {
  const shell = notifShell({ user: null });
  await withPage(harness, { shell, setup: setups(SKIPPED, stubFocus) }, async ({ page }) => {
    await booted(page);
    await page.waitForSelector('#view .home');
    await flush(page);
    assert.equal((await bell(page)).shown, false);
    assert.equal(pollsOf(shell), 0);
  });
});
