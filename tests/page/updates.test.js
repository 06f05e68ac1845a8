'use strict';
// The updates screen (available updates, withdrawn versions, projects gone
// from the site), the update check behind it, and the application's
// self-update from the side bar's block.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { until } = require('./lib/wait.js');
const { booted, setups, withStorage } = require('./lib/boot.js');
const { logToasts, toasts } = require('./lib/toasts.js');
const { onClock, withClock, calls } = require('./lib/clock.js');
const { servePictures, picturesOf, shoot } = require('./lib/pictures.js');
const { installShell, installedRecord, siteProject, installLogs } = require('./fixtures/install.js');

// The toasts are logged: they leave after a few seconds, which on a slow
// machine can come before a test reads them.
const SKIPPED = setups(withStorage({ 'orbln.skipLogin': '1' }), logToasts);

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const toastLog = (page) => page.evaluate(() => window.toastLog.map(([kind, text]) => `${kind}: ${text}`));
// The text of every toast shown so far, gone or not.
const shown = async (page) => (await toasts(page)).map((t) => t.slice(t.indexOf(': ') + 2));

const latest = (id, version, fields = {}) => ({
  id, version, size: 7340032, released_at: '2025-05-28T10:00:00Z', changelog: null, ...fields,
});

// What the screen shows: the header's buttons, the empty state, and each
// row by its code with its text and buttons.
const updatesView = (page) => page.evaluate(() => {
  const text = (el) => (el ? el.innerText.replace(/\s+/g, ' ').trim() : null);
  const screen = document.querySelector('.updates');
  return {
    actions: [...screen.querySelectorAll('.page__actions .btn')].map(text),
    empty: text(screen.querySelector('.empty h2')),
    rows: [...screen.querySelectorAll('.upd-row')].map((r) => ({
      code: r.getAttribute('data-upd'),
      kind: r.classList.contains('upd-row--yank') ? 'yanked' : r.classList.contains('upd-row--gone') ? 'gone' : 'available',
      text: text(r.querySelector('.upd-row__main')),
      buttons: [...r.querySelectorAll('.row__actions .btn')].map((b) => [text(b), b.getAttribute('data-action'), b.getAttribute('data-version')]),
    })),
    gone: text(screen.querySelector('h2.h2')),
  };
});

async function showUpdates(page) {
  await page.evaluate(() => { location.hash = '#/updates'; });
  await page.waitForSelector('.updates [data-action="check-updates-loud"]');
}

test('nothing installed: "Vérifier" asks nothing and shows nothing but the empty state', async () => {
  const shell = installShell({ installed: [] });
  await withPage(harness, { shell, setup: setups(SKIPPED, installLogs()) }, async ({ page }) => {
    await booted(page);
    await showUpdates(page);
    await page.click('[data-action="check-updates-loud"]');
    await page.waitForFunction(() => !document.querySelector('[data-action="check-updates-loud"]').disabled);
    const view = await updatesView(page);
    assert.equal(view.empty, 'Aucun projet installé');
    assert.deepEqual(view.actions, ['Vérifier']);
    assert.equal(await page.locator('.updates .empty a[href="#/explore"]').innerText(), 'Explorer les projets');
    assert.equal(shell.callsOf('check_updates').length, 0);
    assert.deepEqual(await toastLog(page), []);
    assert.deepEqual(await shown(page), []);
  });
});

test('a visit checks silently: two updates give one toast and "update all", which installs both', async () => {
  const installed = [installedRecord('neon', 'Neon Drift', { version: '1.0.0' }), installedRecord('lowrider', 'Lowrider Pack', { version: '2.0' }),
    installedRecord('calm', 'Calm Roads')];
  const shell = installShell({
    installed,
    projects: { neon: siteProject('neon', 'Neon Drift'), lowrider: siteProject('lowrider', 'Lowrider Pack') },
    install: ({ options }) => installedRecord(options.code, options.code),
    answers: {
      check_updates: [
        { code: 'neon', status: 'update_available', latest: latest(120, '1.2.0') },
        { code: 'lowrider', status: 'update_available', latest: latest(230, '2.1') },
        { code: 'calm', status: 'up_to_date' },
      ],
    },
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, installLogs()) }, async ({ page }) => {
    await booted(page);
    await showUpdates(page);
    await page.waitForSelector('.upd-row');
    const view = await updatesView(page);
    assert.deepEqual(view.actions, ['Vérifier', 'Tout mettre à jour (2)']);
    assert.deepEqual(view.rows.map((r) => [r.code, r.kind, r.buttons]), [
      ['neon', 'available', [['Mettre à jour', 'install', null]]],
      ['lowrider', 'available', [['Mettre à jour', 'install', null]]],
    ]);
    assert.match(view.rows[0].text, /^Neon Drift v1\.0\.0 v1\.2\.0 · 7,0 Mo · 28 mai 2025$/);
    assert.equal(await page.locator('.upd-checked').innerText(), 'Vérifié à l\'instant');
    assert.equal(await page.evaluate(() => document.querySelector('[data-badge="updates"]').textContent), '2');
    assert.deepEqual(await toastLog(page).then((l) => l.concat()), []);
    assert.deepEqual(await shown(page), ['2 mise(s) à jour disponible(s).']);

    await page.click('[data-action="update-all"]');
    await calls(shell, 'install_project', 2);
    assert.deepEqual(shell.callsOf('install_project').map((c) => [c.options.code, c.options.version_id]), [['neon', null], ['lowrider', null]]);
    await page.waitForFunction(() => !document.querySelector('.upd-row'));
    assert.equal((await updatesView(page)).empty, 'Tout est à jour');
  });
});

test('one update: no "update all"; a loud check that finds nothing says so', async () => {
  let answer = [{ code: 'neon', status: 'update_available', latest: latest(120, '1.2.0') }];
  const shell = installShell({
    installed: [installedRecord('neon', 'Neon Drift')],
    answers: { check_updates: () => answer },
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, installLogs()) }, async ({ page }) => {
    await booted(page);
    await showUpdates(page);
    await page.waitForSelector('.upd-row');
    assert.deepEqual((await updatesView(page)).actions, ['Vérifier']);

    answer = [{ code: 'neon', status: 'up_to_date' }];
    await page.click('[data-action="check-updates-loud"]');
    await page.waitForSelector('.updates .empty');
    const view = await updatesView(page);
    assert.equal(view.empty, 'Tout est à jour');
    assert.deepEqual(view.rows, []);
    assert.deepEqual(await shown(page), ['1 mise(s) à jour disponible(s).', 'Tout est à jour']);
  });
});

test('withdrawn versions come first; a newer version installs exactly that one, else only uninstall; gone projects are listed', async () => {
  const shell = installShell({
    installed: [
      installedRecord('neon', 'Neon Drift', { version: '1.0.0' }),
      installedRecord('midnight', 'Midnight Club', { version: '3.1' }),
      installedRecord('harbor', 'Harbor Lights', { version: '0.4' }),
      installedRecord('dust', 'Dustbowl', { version: '2.2' }),
      installedRecord('ghost', 'Ghost Town', { version: '1.1' }),
    ],
    projects: { midnight: siteProject('midnight', 'Midnight Club') },
    install: ({ options }) => installedRecord(options.code, 'Midnight Club'),
    answers: {
      check_updates: [
        { code: 'neon', status: 'update_available', latest: latest(120, '1.2.0', { changelog: '**Nouvelles** jantes' }) },
        { code: 'midnight', status: 'yanked', reason: 'Plante au chargement.', latest: latest(77, '3.0') },
        { code: 'harbor', status: 'yanked' },
        { code: 'dust', status: 'unavailable' },
        { code: 'ghost', status: 'unavailable' },
      ],
    },
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, installLogs()) }, async ({ page }) => {
    await booted(page);
    await showUpdates(page);
    await page.waitForSelector('.upd-row');
    const view = await updatesView(page);
    // One update only: no "update all".
    assert.deepEqual(view.actions, ['Vérifier']);
    assert.deepEqual(view.rows.map((r) => [r.code, r.kind, r.text, r.buttons]), [
      ['midnight', 'yanked', 'Midnight Club Retirée La version v3.1 que tu as installée a été retirée par son créateur. Plante au chargement.',
        [['Passer à la v3.0', 'install', '77']]],
      ['harbor', 'yanked', 'Harbor Lights Retirée La version v0.4 que tu as installée a été retirée par son créateur.',
        [['Désinstaller', 'uninstall', null]]],
      ['neon', 'available', 'Neon Drift v1.0.0 v1.2.0 · 7,0 Mo · 28 mai 2025', [['Mettre à jour', 'install', null]]],
      ['dust', 'gone', 'Dustbowl v2.2', [['Désinstaller', 'uninstall', null]]],
      ['ghost', 'gone', 'Ghost Town v1.1', [['Désinstaller', 'uninstall', null]]],
    ]);
    assert.equal(view.gone, 'Plus disponible sur le site 2');
    // The counter counts the available and the withdrawn.
    assert.equal(await page.evaluate(() => document.querySelector('[data-badge="updates"]').textContent), '3');

    // The notes stay folded until asked for, through the Markdown subset.
    const notes = page.locator('.upd-row[data-upd="neon"] details.upd-notes');
    assert.equal(await notes.evaluate((d) => d.open), false);
    await notes.locator('summary').click();
    assert.equal(await notes.locator('.md').innerText(), await page.evaluate(() => {
      const box = document.createElement('div');
      box.innerHTML = window.ORBLN.mdLite('**Nouvelles** jantes');
      return box.textContent;
    }));

    // The picture block opens the project.
    await page.click('.upd-row[data-upd="dust"] .upd-row__art');
    assert.equal(await page.evaluate(() => location.hash), '#/project/dust');
    await showUpdates(page);
    await page.waitForSelector('.upd-row');

    await page.click('.upd-row[data-upd="midnight"] [data-action="install"]');
    await calls(shell, 'install_project', 1);
    assert.deepEqual(shell.callsOf('install_project').map((c) => [c.options.code, c.options.version_id]), [['midnight', 77]]);
  });
});

test('self-update: a failed install gives the button back with an error toast; a successful one relaunches', async () => {
  const shell = installShell({ installed: [], update: { version: '0.9.0' }, updateError: 'download failed: 503' });
  await withPage(harness, { shell, setup: setups(SKIPPED, installLogs()) }, async ({ page }) => {
    await booted(page);
    const block = () => page.evaluate(() => {
      const b = document.getElementById('app-update');
      const button = document.getElementById('app-update-btn');
      return [b.hidden, b.classList.contains('is-ready'), document.getElementById('app-update-t').textContent,
        document.getElementById('app-update-v').textContent, button.textContent, button.disabled, button.title];
    });
    assert.deepEqual(await block(), [true, false, 'Orbel Launcher', 'v0.8.3 · à jour', 'Mettre à jour', true, 'Aucune mise à jour disponible']);

    await page.evaluate(() => { location.hash = '#/settings'; });
    await page.click('[data-action="check-app"]');
    await page.waitForFunction(() => !document.getElementById('app-update').hidden);
    assert.deepEqual(await block(), [false, true, 'Nouvelle version', 'v0.8.3 → v0.9.0', 'Mettre à jour', false, '']);

    await page.click('#app-update-btn');
    await page.waitForFunction(() => document.querySelectorAll('#toasts .toast--error').length === 1);
    assert.deepEqual(await block(), [false, true, 'Nouvelle version', 'v0.8.3 → v0.9.0', 'Mettre à jour', false, '']);
    assert.deepEqual(await shown(page), ['Nouvelle version : v0.9.0', 'download failed: 503']);
    assert.equal(shell.relaunches, 0);

    shell.updateError = null;
    await page.click('#app-update-btn');
    await until(() => shell.relaunches);
    assert.equal(shell.relaunches, 1);
    assert.equal(shell.installed, '0.9.0');
    assert.deepEqual((await block()).slice(4, 6), ['Installation…', true]);
    // A check meanwhile leaves the installing button alone (the first
    // check's toast cleared, since this one says the same).
    await page.evaluate(() => document.querySelectorAll('#toasts .toast').forEach((t) => t.remove()));
    await page.click('[data-action="check-app"]');
    await page.waitForSelector('#toasts .toast--info');
    assert.deepEqual((await block()).slice(4, 6), ['Installation…', true]);
  });
});

test('self-update checks: none found, a failure told only when asked, and the start-up check', async () => {
  const missing = installShell({ installed: [], omit: ['updater'], settings: { check_updates_on_start: true } });
  await withClock(harness, { shell: missing, setup: setups(SKIPPED, onClock, installLogs()) }, async ({ page }) => {
    await booted(page);
    // The start-up check fails quietly.
    await page.clock.runFor(1500);
    assert.deepEqual(await toastLog(page), []);
    await page.evaluate(() => { location.hash = '#/settings'; });
    await page.click('[data-action="check-app"]');
    await page.waitForSelector('#toasts .toast--error');
    assert.deepEqual(await shown(page), ['OrbelShell.updater is missing']);
  });

  const none = installShell({ installed: [], update: null, settings: { check_updates_on_start: true } });
  await withPage(harness, { shell: none, setup: setups(SKIPPED, installLogs()) }, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => { location.hash = '#/settings'; });
    await page.click('[data-action="check-app"]');
    await page.waitForSelector('#toasts .toast--ok');
    assert.deepEqual(await shown(page), ['Orbel Launcher est à jour.']);
    assert.equal(await page.evaluate(() => document.getElementById('app-update').hidden), true);
  });

  const found = installShell({ installed: [], update: { version: '1.0.0' }, settings: { check_updates_on_start: true } });
  await withClock(harness, { shell: found, setup: setups(SKIPPED, onClock, installLogs()) }, async ({ page }) => {
    await booted(page);
    await page.clock.runFor(1300);
    await page.waitForFunction(() => !document.getElementById('app-update').hidden);
    // Found at start: shown in the side bar, without a toast.
    assert.deepEqual(await shown(page), []);
  });
});

test('screenshot: the updates screen with a withdrawn version, an update with notes and a gone project', async () => {
  const pictured = (code, title, fields) => installedRecord(code, title, { ...picturesOf(title).images, ...fields });
  const shell = installShell({
    installed: [
      pictured('neon', 'Neon Drift', { version: '1.0.0' }),
      pictured('lowrider', 'Lowrider Pack', { version: '2.0' }),
      pictured('midnight', 'Midnight Club', { version: '3.1' }),
      pictured('dust', 'Dustbowl', { version: '2.2' }),
    ],
    answers: {
      check_updates: [
        { code: 'neon', status: 'update_available', latest: latest(120, '1.2.0', { changelog: '- Nouvelles jantes chromées\n- Le son du moteur ne coupe plus au ralenti' }) },
        { code: 'lowrider', status: 'update_available', latest: latest(230, '2.1', { size: 157286400, released_at: '2025-06-01T09:00:00Z' }) },
        { code: 'midnight', status: 'yanked', reason: 'Plante au chargement avec la dernière mise à jour du jeu.', latest: latest(77, '3.0') },
        { code: 'dust', status: 'unavailable' },
      ],
    },
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, servePictures()), viewport: { width: 1280, height: 900 } }, async (session) => {
    const { page } = session;
    await booted(page);
    await showUpdates(page);
    await page.waitForSelector('.upd-row');
    await page.click('.upd-row[data-upd="neon"] .upd-notes summary');
    await page.evaluate(() => document.querySelectorAll('#toasts .toast').forEach((el) => el.remove()));
    await shoot(session, 'updates.png');
  });
});
