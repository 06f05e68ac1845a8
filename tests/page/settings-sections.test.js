'use strict';
// The settings sections of js/features.js: install defaults and terms, the
// store launchers of "Mes jeux", comfort (notifications, music, compact
// mode, interests, the games folder, the assistant, the shortcuts) and the
// FTP servers, on the settings screen of js/app.js.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const {
  SITE, USER, booted, settingsView, setups, withStorage,
} = require('./lib/boot.js');
const { flush, flushUntil } = require('./lib/clock.js');
const { logToasts, toasts, toasted } = require('./lib/toasts.js');
const { shoot } = require('./lib/pictures.js');
const {
  pcShell, storeGames, GAMES, Site, HOME, ORBEL_GAMES,
} = require('./fixtures/stores.js');
const { SERVERS } = require('./fixtures/ftp.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });
const ALL = ['steam', 'epic', 'gog', 'ubisoft', 'ea', 'battlenet', 'rockstar'];

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

function sectionsShell({ settings = {}, ...options } = {}) {
  const site = new Site({
    'GET home': HOME,
    'GET games': ORBEL_GAMES,
    'GET types': [
      { key: 'script', label: 'Script serveur', kind: 'file', audience: 'serveur' },
      { key: 'mod', label: 'Mod', kind: 'file' },
    ],
  });
  return pcShell({
    site,
    user: USER,
    settings: {
      games_dir: '/home/nadia/.local/share/Orbel Launcher/games', games_dir_custom: false, ...settings,
    },
    ...options,
  });
}

async function showSettings(page) {
  await page.evaluate(() => { window.location.hash = '#/settings'; });
  await page.waitForSelector('.settings #set-ftp');
}

const patches = (shell) => shell.callsOf('settings_set').map((c) => c.patch);

async function waitPatches(page, shell, n) {
  await flushUntil(page, () => patches(shell).length >= n);
  assert.equal(patches(shell).length, n, 'settings_set calls');
}

const chips = (page) => page.$$eval('#set-stores .set-store', (list) => list.map((c) => [
  c.dataset.store, c.classList.contains('is-on'), c.querySelector('input').checked,
  c.querySelector('.set-store__none').hidden ? '' : c.querySelector('.set-store__none').textContent,
]));

test('the four sections in order, every row; screenshot with the music rows', async () => {
  const shell = sectionsShell({
    settings: {
      install_mode: 'auto', cgu_accepted: '2025-03-01', stores: ['steam', 'epic'], hidden_games: ['steam:730', 'epic:fn'],
      desktop_notifications: true, compact: false, interests: ['script', 'gone'], games_dir_custom: true, ftp_servers: SERVERS,
    },
    stores: storeGames(GAMES.filter((g) => g.store === 'steam' || g.store === 'ubisoft')),
  });
  await withPage(harness, { shell, setup: SKIPPED, viewport: { width: 1280, height: 2200 } }, async (session) => {
    const { page } = session;
    await booted(page);
    await showSettings(page);
    assert.deepEqual(await page.$$eval('.settings .panel > .panel__title', (h) => h.map((x) => x.textContent)), [
      'Compte', 'Dossiers des jeux', 'Préférences', 'Installation', 'Launchers dans « Mes jeux »', 'Confort',
      'Serveurs FiveM / RedM (FTP)', 'À propos',
    ]);
    const rows = (id) => page.$$eval(`#${id} .set-row`, (list) => list.map((r) => r.innerText.replace(/\s+/g, ' ').trim()));
    assert.deepEqual(await rows('set-install'), [
      "Mode par défaut Choix proposé en premier dans la fenêtre d'installation (les conditions sont toujours demandées). "
        + 'Automatique, mais me laisser choisir Automatique Manuelle',
      'Conditions générales Acceptées (version du 2025-03-01). Lire les conditions générales',
    ]);
    assert.equal(await page.inputValue('#set-install-mode'), 'auto');
    // The launchers: ticked from the saved list; "(aucun jeu)" after the scan.
    assert.deepEqual(await chips(page), [
      ['steam', true, true, ''], ['epic', true, true, '(aucun jeu)'], ['gog', false, false, '(aucun jeu)'],
      ['ubisoft', false, false, ''], ['ea', false, false, '(aucun jeu)'], ['battlenet', false, false, '(aucun jeu)'],
      ['rockstar', false, false, '(aucun jeu)'],
    ]);
    assert.deepEqual(await page.$$eval('#set-stores .set-actions .btn', (b) => b.map((x) => [x.dataset.action, x.textContent])),
      [['store-rescan', 'Actualiser'], ['store-unhide', 'Tout réafficher (2)']]);
    // Comfort, with the music rows of js/music.js second.
    const comfort = await rows('set-comfort');
    assert.equal(comfort.length, 8);
    assert.equal(comfort[0], "Notifications du bureau Nouvelles versions, abonnés et avis, même quand l'appli est en arrière-plan.");
    assert.ok(await page.$('#set-comfort #set-music'));
    assert.match(comfort[3], /^Mode compact /);
    assert.equal(comfort[4], "Centres d'intérêt Script serveur, gone Choisir mes centres d'intérêt");
    assert.equal(comfort[5], 'Dossier des jeux Orbel /home/nadia/.local/share/Orbel Launcher/games Parcourir…');
    assert.equal(comfort[6], 'Assistant de démarrage Relancer la configuration du premier lancement. Relancer');
    assert.equal(comfort[7], "Raccourcis clavier Navigue plus vite (touche « ? » pour l'aide). Voir");
    assert.equal(await page.isChecked('#set-notif'), true);
    assert.equal(await page.getAttribute('#set-comfort [data-action="games-dir-reset"]', 'title'), 'Dossier par défaut');
    // The terms open in the browser.
    await page.click('#set-install [data-action="open-url"]');
    await page.waitForFunction(() => true);
    await flushUntil(page, () => shell.callsOf('open_url').length);
    assert.deepEqual(shell.callsOf('open_url'), [{ url: `${SITE}/orbel_launcher/conditions` }]);
    await page.evaluate(() => document.getElementById('set-install').scrollIntoView());
    await shoot(session, 'settings-sections.png');
  });
});

test('launcher chips: every one or none saves [], two save those two; each switches at once', async () => {
  const cases = [
    { name: 'every one ticked', initial: ['steam', 'epic', 'gog', 'ubisoft', 'ea', 'battlenet'], clicks: ['rockstar'], last: [] },
    { name: 'none left', initial: ['steam', 'epic'], clicks: ['steam', 'epic'], last: [] },
    { name: 'two', initial: ['steam'], clicks: ['gog'], last: ['steam', 'gog'] },
    { name: 'from all, one off', initial: [], clicks: ['ea'], last: ALL.filter((k) => k !== 'ea') },
  ];
  for (const c of cases) {
    const shell = sectionsShell({ settings: { stores: c.initial } });
    await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
      await booted(page);
      await showSettings(page);
      for (const key of c.clicks) {
        const on = await page.isChecked(`#set-stores [data-store="${key}"] input`);
        await page.click(`#set-stores [data-store="${key}"]`);
        assert.equal(await page.evaluate((k) => document.querySelector(`#set-stores [data-store="${k}"]`).classList.contains('is-on'), key), !on, c.name);
      }
      await waitPatches(page, shell, c.clicks.length);
      assert.deepEqual(patches(shell).at(-1), { stores: c.last }, c.name);
    });
  }
});

// The install-mode list is as wide as its longest choice ("Automatique,
// mais me laisser choisir le dossier"): the chosen one is read whole.
test('the install-mode list shows each of its choices whole, in French and German, at both window sizes', async () => {
  const cases = ['fr', 'de'].flatMap((lang) => [{ width: 1280, height: 800 }, { width: 960, height: 620 }]
    .map((viewport) => ({ lang, viewport, name: `${lang} ${viewport.width}` })));
  for (const c of cases) {
    const shell = sectionsShell({ settings: { lang: c.lang } });
    await withPage(harness, { shell, setup: SKIPPED, viewport: c.viewport }, async ({ page }) => {
      await booted(page);
      await showSettings(page);
      const cut = await page.evaluate(() => {
        const select = document.getElementById('set-install-mode');
        const style = getComputedStyle(select);
        const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        const pen = document.createElement('canvas').getContext('2d');
        pen.font = style.font;
        return [...select.options].filter((o) => pen.measureText(o.textContent).width > room + 0.5)
          .map((o) => `${o.textContent} ${Math.ceil(pen.measureText(o.textContent).width)} > ${room}`);
      });
      assert.deepEqual(cut, [], c.name);
    });
  }
});

test('install mode, compact mode at once, and notifications asking for the permission after saving', async () => {
  for (const permission of ['granted', 'denied']) {
    let release = null;
    const shell = sectionsShell({ permission });
    await withPage(harness, { shell, setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
      await booted(page);
      await showSettings(page);
      await page.selectOption('#set-install-mode', 'manual');
      await waitPatches(page, shell, 1);
      assert.deepEqual(patches(shell), [{ install_mode: 'manual' }]);

      // The compact style follows the switch before the answer comes.
      const answer = shell._answers.get('settings_set').value;
      shell.answer('settings_set', (args) => new Promise((resolve) => { release = () => resolve(answer(args)); }));
      await page.click('#set-compact');
      assert.equal(await page.evaluate(() => document.body.classList.contains('is-compact')), true);
      assert.equal(await page.isDisabled('#set-compact'), true);
      release();
      await page.waitForFunction(() => !document.getElementById('set-compact').disabled);
      assert.deepEqual(patches(shell).at(-1), { compact: true });
      shell.answer('settings_set', answer);

      // The permission is asked (queried, then requested when not granted)
      // once the setting is saved, whatever the answer; the setting stays on.
      const asks = () => shell.log.filter((m) => m.kind === 'notification' && m.op !== 'sendNotification');
      const before = asks().length;
      await page.click('#set-notif');
      await waitPatches(page, shell, 3);
      assert.deepEqual(patches(shell).at(-1), { desktop_notifications: true });
      const want = permission === 'granted' ? ['isPermissionGranted'] : ['isPermissionGranted', 'requestPermission'];
      await flushUntil(page, () => asks().length >= before + want.length);
      assert.deepEqual(asks().slice(before).map((m) => m.op), want, permission);
      const saved = shell.log.findIndex((m) => m.kind === 'invoke' && m.cmd === 'settings_set' && m.args.patch.desktop_notifications === true);
      assert.ok(saved < shell.log.indexOf(asks()[before]), 'asked after saving');
      assert.equal(await page.isChecked('#set-notif'), true);
      // Switching it off asks nothing.
      await page.click('#set-notif');
      await waitPatches(page, shell, 4);
      await flush(page);
      assert.equal(asks().length, before + want.length);
    });
  }
  // A refused save puts the compact switch and the style back.
  const refused = sectionsShell();
  await withPage(harness, { shell: refused, setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
    await booted(page);
    await showSettings(page);
    refused.fail('settings_set', { code: 'io', message: 'Erreur de fichier : disque plein' });
    await page.click('#set-compact');
    await toasted(page, 1);
    await page.waitForFunction(() => !document.getElementById('set-compact').disabled);
    assert.equal(await page.isChecked('#set-compact'), false);
    assert.equal(await page.evaluate(() => document.body.classList.contains('is-compact')), false);
    assert.deepEqual(await toasts(page), ['error: Erreur de fichier : disque plein']);
  });
});

test('games folder: cancel, a choice, a refusal, the reset; the screen is drawn again each time', async () => {
  const DIR = '/home/nadia/.local/share/Orbel Launcher/games';
  // The back end's folder rule: "" is the default folder; /proc/x cannot be made.
  let current = settingsView({ games_dir: DIR, games_dir_custom: false });
  const setDir = ({ patch }) => {
    if (patch.games_dir === '/proc/x') throw { code: 'invalid_path', message: 'Dossier impossible à créer : /proc/x' };
    const custom = patch.games_dir !== '';
    current = { ...current, games_dir: custom ? patch.games_dir : DIR, games_dir_custom: custom };
    return current;
  };
  const shell = sectionsShell({ answers: { settings_get: () => current, settings_set: setDir } });
  await withPage(harness, { shell, setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
    await booted(page);
    await showSettings(page);
    const mark = () => page.evaluate(() => { document.getElementById('set-comfort').dataset.old = '1'; });
    const redrawn = () => page.waitForFunction(() => {
      const s = document.getElementById('set-comfort');
      return s && !s.dataset.old;
    });

    // Cancelled: nothing sent.
    shell.dialogAnswer = null;
    assert.equal(await page.$('[data-action="games-dir-reset"]'), null);
    await page.click('[data-action="games-dir"]');
    await flushUntil(page, () => shell.dialogs.length);
    assert.deepEqual(shell.dialogs, [{
      directory: true, multiple: false, title: 'Dossier des jeux Orbel', defaultPath: DIR,
    }]);
    await flush(page);
    assert.deepEqual(patches(shell), []);

    // Chosen.
    shell.dialogAnswer = '/mnt/jeux/orbel';
    await mark();
    await page.click('[data-action="games-dir"]');
    await redrawn();
    assert.deepEqual(patches(shell), [{ games_dir: '/mnt/jeux/orbel' }]);
    assert.equal(await page.textContent('#set-comfort .set-dir'), '/mnt/jeux/orbel');
    assert.deepEqual(await toasts(page), ['ok: Enregistré.']);

    // Refused: the toast, and the screen drawn again all the same.
    shell.dialogAnswer = '/proc/x';
    await mark();
    await page.click('[data-action="games-dir"]');
    await redrawn();
    assert.equal((await toasts(page)).at(-1), 'error: Dossier impossible à créer : /proc/x');
    assert.equal(await page.textContent('#set-comfort .set-dir'), '/mnt/jeux/orbel');

    // Back to the default folder (the first save's toast gone, so that this
    // one's is not taken for a repeat of it).
    await mark();
    await page.evaluate(() => document.querySelectorAll('#toasts .toast').forEach((t) => t.remove()));
    await page.click('[data-action="games-dir-reset"]');
    await redrawn();
    assert.deepEqual(patches(shell).at(-1), { games_dir: '' });
    assert.equal(await page.textContent('#set-comfort .set-dir'), DIR);
    assert.equal(await page.$('[data-action="games-dir-reset"]'), null);
    assert.equal((await toasts(page)).at(-1), 'ok: Enregistré.');
  });
});
