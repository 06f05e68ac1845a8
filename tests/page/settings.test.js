'use strict';
// The settings screen: account, game folders (rows, folder choice, offered
// and removed folders, detection), preferences (language, switches,
// autostart), the features module's sections and the about panel.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const {
  USER, bootShell, booted, serveScript, setups, withStorage,
} = require('./lib/boot.js');
const {
  onClock, withClock, holdClock, calls,
} = require('./lib/clock.js');
const { installLogs } = require('./fixtures/install.js');
const { logToasts, toasts } = require('./lib/toasts.js');

// The toasts are logged: they leave after a few seconds, which on a slow
// machine can come before a test reads them.
const SKIPPED = setups(withStorage({ 'orbln.skipLogin': '1' }), logToasts);

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// Slots whose labels differ by language, as the back end's view has them.
function slot(key, labels, fields = {}) {
  const [fr, en, ru] = labels;
  return {
    key, label_fr: fr, label_en: en, label_ru: ru, manual: false, path: null, valid: false, edition: null, alternatives: [], ...fields,
  };
}

const SLOTS = [
  slot('gta5_legacy', ['GTA V (ancienne)', 'GTA V (legacy)', 'GTA V (старая)'], {
    path: 'C:\\Program Files\\Rockstar Games\\Grand Theft Auto V', valid: true, edition: 'Legacy',
    alternatives: [{ path: 'D:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V', edition: 'Steam' }],
  }),
  // Manual, as a folder the user chose: start-up runs no detection.
  slot('rdr2', ['Red Dead Redemption 2', 'Red Dead Redemption 2', 'Red Dead Redemption 2'], { path: 'E:\\Jeux\\RDR2', manual: true }),
  slot('fivem_server', ['Serveur FiveM', 'FiveM server', 'Сервер FiveM'], { manual: true }),
];

// A back end whose settings carry SLOTS; `set_path` answers from `onPath`.
function settingsShell({ onPath = null, lang = 'fr', answers = {}, ...options } = {}) {
  let shell = null;
  const setPath = ({ key, path }) => {
    const view = shell._answers.get('settings_get').value();
    view.slots = view.slots.map((s) => (s.key === key ? { ...s, path, valid: path !== null } : s));
    return view;
  };
  shell = bootShell({
    settings: { lang, slots: SLOTS.map((s) => ({ ...s })) },
    ...options,
    answers: {
      set_path: onPath || setPath,
      autostart_get: false,
      autostart_set: ({ on }) => on,
      ...answers,
    },
  });
  return shell;
}

async function showSettings(page) {
  await page.evaluate(() => { location.hash = '#/settings'; });
  await page.waitForSelector('.settings .paths');
}

// The folder rows as the screen shows them.
const slotRows = (page) => page.evaluate(() => {
  const clean = (el) => (el ? el.innerText.replace(/\s+/g, ' ').trim() : null);
  return [...document.querySelectorAll('.settings .path')].map((row) => ({
    key: row.getAttribute('data-slot'),
    state: ['is-ok', 'is-bad', 'is-missing'].find((c) => row.querySelector('.path__state').classList.contains(c)),
    label: clean(row.querySelector('.path__label')),
    where: clean(row.querySelector('.path__where')),
    tip: row.querySelector('.path__dir').getAttribute('title'),
    alternatives: [...row.querySelectorAll('.path__alt')].map(clean),
    buttons: [...row.querySelectorAll('.path__actions .btn')].map((b) => b.getAttribute('data-action')),
  }));
});

// Every toast shown so far, gone or not.
const shownToasts = toasts;

test('folder rows: a valid, a missing and an unset folder, with the other folders found', async () => {
  const shell = settingsShell();
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await showSettings(page);
    assert.deepEqual(await slotRows(page), [
      {
        key: 'gta5_legacy',
        state: 'is-ok',
        label: 'GTA V (ancienne) Legacy',
        where: 'C:\\Program Files\\Rockstar Games\\Grand Theft Auto V',
        tip: 'C:\\Program Files\\Rockstar Games\\Grand Theft Auto V',
        alternatives: ['Aussi trouvé : Steam — D:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V Utiliser celui-ci'],
        buttons: ['pick-path', 'clear-path'],
      },
      {
        key: 'rdr2', state: 'is-bad', label: 'Red Dead Redemption 2', where: 'E:\\Jeux\\RDR2 — Dossier introuvable', tip: 'E:\\Jeux\\RDR2', alternatives: [], buttons: ['pick-path', 'clear-path'],
      },
      {
        key: 'fivem_server', state: 'is-missing', label: 'Serveur FiveM', where: 'Non défini', tip: null, alternatives: [], buttons: ['pick-path'],
      },
    ]);
    assert.equal(await page.locator('.settings [data-action="detect"]').innerText(), 'Détecter mes jeux');
  });
});

test('slot labels follow the language; German, which the view lacks, reads the English ones', async () => {
  // A German text file of the test's own: the interface is German, the
  // view still has French, English and Russian labels only.
  const german = serveScript({ 'js/lang/de.js': "I18N.extend('de', { 'set.title': 'Einstellungen' });" });
  for (const [lang, labels, title] of [
    ['de', ['GTA V (legacy)', 'Red Dead Redemption 2', 'FiveM server'], 'Einstellungen'],
    ['ru', ['GTA V (старая)', 'Red Dead Redemption 2', 'Сервер FiveM'], 'Настройки'],
    ['en', ['GTA V (legacy)', 'Red Dead Redemption 2', 'FiveM server'], 'Settings'],
  ]) {
    const shell = settingsShell({ lang });
    await withPage(harness, { shell, setup: setups(SKIPPED, german) }, async ({ page }) => {
      await booted(page);
      await showSettings(page);
      assert.equal(await page.evaluate(() => window.I18N.lang), lang);
      assert.equal(await page.locator('.settings .page__title').innerText(), title);
      assert.deepEqual((await slotRows(page)).map((r) => r.label.replace(/ Legacy$/, '')), labels, lang);
      // The folder dialog is titled with the same label.
      await page.click('.path[data-slot="fivem_server"] [data-action="pick-path"]');
      await page.waitForFunction(() => !document.querySelector('.path[data-slot="fivem_server"] [data-action="pick-path"]').disabled);
      assert.deepEqual(shell.dialogs, [{ directory: true, multiple: false, title: labels[2] }], lang);
    });
  }
});

test('folder choice: cancelled sends nothing; a refused folder keeps the slot; a chosen one is saved', async () => {
  let refuse = true;
  const shell = settingsShell({ dialog: null });
  shell.answer('set_path', (args, stub) => {
    if (refuse) throw { code: 'invalid_path', message: 'Ce dossier ne contient pas Red Dead Redemption 2.' };
    const view = stub._answers.get('settings_get').value();
    view.slots = view.slots.map((s) => (s.key === args.key ? { ...s, path: args.path, valid: true } : s));
    return view;
  });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, installLogs()) }, async ({ page }) => {
    await booted(page);
    await showSettings(page);
    await holdClock(page);
    const browse = '.path[data-slot="rdr2"] [data-action="pick-path"]';

    // Cancelled: the dialog opened in the slot's folder, nothing is sent.
    await page.click(browse);
    await page.waitForFunction((sel) => !document.querySelector(sel).disabled, browse);
    assert.deepEqual(shell.dialogs, [{ directory: true, multiple: false, title: 'Red Dead Redemption 2', defaultPath: 'E:\\Jeux\\RDR2' }]);
    assert.equal(shell.callsOf('set_path').length, 0);

    // Refused: a 6-second error toast, the slot as it was.
    shell.dialogAnswer = 'F:\\Autre';
    await page.click(browse);
    await calls(shell, 'set_path', 1);
    await page.waitForSelector('#toasts .toast--error');
    await page.clock.runFor(6500);
    assert.deepEqual(await page.evaluate(() => window.toastLog),
      [['error', 'Ce dossier ne contient pas Red Dead Redemption 2.', 6000]]);
    assert.equal((await slotRows(page))[1].where, 'E:\\Jeux\\RDR2 — Dossier introuvable');
    assert.equal(await page.evaluate(() => window.ORBLN.S.settings.slots[1].path), 'E:\\Jeux\\RDR2');

    // Saved: the answer is the new settings, the screen follows it.
    refuse = false;
    shell.dialogAnswer = 'F:\\RDR2';
    await page.click(browse);
    await page.waitForFunction(() => document.querySelector('.path[data-slot="rdr2"] .path__state').classList.contains('is-ok'));
    assert.deepEqual(shell.callsOf('set_path'), [{ key: 'rdr2', path: 'F:\\Autre' }, { key: 'rdr2', path: 'F:\\RDR2' }]);
    assert.equal((await slotRows(page))[1].where, 'F:\\RDR2');
  });
});

test('an offered folder is used, a folder removed, and detection reports what it found', async () => {
  let found = false;
  const shell = settingsShell();
  shell.answer('detect_games', (args, stub) => {
    const view = stub._answers.get('settings_get').value();
    if (!found) return { ...view, detected: [] };
    view.slots = view.slots.map((s) => (s.key === 'fivem_server' ? { ...s, path: 'C:\\FXServer', valid: true } : s));
    return { ...view, detected: ['fivem_server'] };
  });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await showSettings(page);
    await page.click('.path[data-slot="gta5_legacy"] [data-action="use-path"]');
    await page.waitForFunction(() => document.querySelector('.path[data-slot="gta5_legacy"] .path__dir').textContent.startsWith('D:'));
    assert.deepEqual(shell.callsOf('set_path'), [{ key: 'gta5_legacy', path: 'D:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V' }]);
    assert.deepEqual(await shownToasts(page), ['ok: Enregistré.']);

    await page.click('.path[data-slot="rdr2"] [data-action="clear-path"]');
    await page.waitForFunction(() => document.querySelector('.path[data-slot="rdr2"] .path__state').classList.contains('is-missing'));
    assert.deepEqual(shell.callsOf('set_path')[1], { key: 'rdr2', path: null });
    assert.equal((await slotRows(page))[1].where, 'Non défini');

    found = true;
    await page.click('[data-action="detect"]');
    await page.waitForFunction(() => document.querySelector('.path[data-slot="fivem_server"] .path__state').classList.contains('is-ok'));
    assert.deepEqual(await shownToasts(page), ['ok: Enregistré.', 'ok: 1 dossier(s) trouvé(s).']);
  });
});

test('changing the language: saved first, then the page relabelled, the catalogue emptied, types and categories asked again, the screen redrawn', async () => {
  let page = null;
  let watching = false;
  let seen = null;
  const shell = settingsShell();
  const base = shell._answers.get('api_get').value;
  shell.answer('api_get', async (args, stub) => {
    if (args.path === 'types' && watching && !seen) {
      seen = await page.evaluate(() => [
        document.documentElement.lang,
        document.querySelector('[data-nav="library"] span').textContent,
        document.querySelector('.settings .page__title').textContent,
        window.ORBLN.S.explore.items.length,
      ]);
    }
    return base(args, stub);
  });
  await withPage(harness, { shell, setup: SKIPPED }, async (session) => {
    ({ page } = session);
    await booted(page);
    await page.evaluate(() => { window.ORBLN.S.explore.items = [{ code: 'neon', title: 'Neon Drift' }]; });
    await showSettings(page);
    const before = shell.calls.length;
    watching = true;
    await page.selectOption('#set-lang', 'en');
    await page.waitForFunction(() => document.querySelector('.settings .page__title').textContent === 'Settings');
    assert.deepEqual(shell.calls.slice(before).map((c) => (c.cmd === 'api_get' ? `api_get ${c.args.path}` : c.cmd)),
      ['settings_set', 'api_get types', 'api_get categories', 'settings_get', 'autostart_get']);
    assert.deepEqual(shell.callsOf('settings_set').at(-1), { patch: { lang: 'en' } });
    // When types were asked: relabelled and emptied, but not redrawn yet.
    assert.deepEqual(seen, ['en', 'My library', 'Paramètres', 0]);
    assert.equal(await page.locator('#set-lang').inputValue(), 'en');
    assert.deepEqual(await shownToasts(page), ['ok: Saved.']);
    assert.equal(await page.locator('#app-update-btn').innerText(), 'Update');
  });
});

test('a failed language save changes nothing', async () => {
  const shell = settingsShell();
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await showSettings(page);
    shell.fail('settings_set', { code: 'io', message: 'Impossible d\'écrire settings.json.' });
    const before = shell.calls.length;
    await page.selectOption('#set-lang', 'ru');
    await page.waitForSelector('#toasts .toast--error');
    assert.deepEqual(await shownToasts(page), ['error: Impossible d\'écrire settings.json.']);
    assert.equal(await page.locator('#set-lang').inputValue(), 'fr');
    assert.equal(await page.evaluate(() => window.I18N.lang), 'fr');
    assert.equal(await page.locator('.settings .page__title').innerText(), 'Paramètres');
    assert.deepEqual(shell.calls.slice(before).map((c) => c.cmd), ['settings_set']);
  });
});

test('switches save their field; a refused save, or a refused autostart change, puts the switch back', async () => {
  const shell = settingsShell({ answers: { autostart_set: () => { throw { code: 'autostart', message: 'Registre inaccessible.' }; } } });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await showSettings(page);
    await page.waitForFunction(() => !document.getElementById('set-autostart').disabled);

    await page.click('#set-check-start');
    await calls(shell, 'settings_set', 1);
    await page.waitForFunction(() => !document.getElementById('set-check-start').disabled);
    assert.deepEqual(shell.callsOf('settings_set'), [{ patch: { check_updates_on_start: true } }]);
    assert.equal(await page.isChecked('#set-check-start'), true);

    shell.fail('settings_set', { code: 'io', message: 'Disque plein.' });
    await page.click('#set-clean');
    await calls(shell, 'settings_set', 2);
    await page.waitForFunction(() => !document.getElementById('set-clean').disabled);
    assert.deepEqual(shell.callsOf('settings_set')[1], { patch: { clean_cache: false } });
    assert.equal(await page.isChecked('#set-clean'), true);

    await page.click('#set-autostart');
    await calls(shell, 'autostart_set', 1);
    await page.waitForFunction(() => !document.getElementById('set-autostart').disabled);
    assert.equal(await page.isChecked('#set-autostart'), false);
    assert.deepEqual(shell.callsOf('autostart_set'), [{ on: true }]);
    assert.deepEqual(await shownToasts(page), ['ok: Enregistré.', 'error: Disque plein.', 'error: Registre inaccessible.']);
  });
});

test('autostart: an unreadable state disables the switch; a change shows the state the back end answers', async () => {
  const unreadable = settingsShell({ answers: { autostart_get: () => { throw { code: 'autostart', message: 'Registre inaccessible.' }; } } });
  await withPage(harness, { shell: unreadable, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await showSettings(page);
    await calls(unreadable, 'autostart_get', 1);
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.equal(await page.isDisabled('#set-autostart'), true);
    assert.deepEqual(await shownToasts(page), []);
  });

  const shell = settingsShell({ answers: { autostart_get: true, autostart_set: ({ on }) => on } });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await showSettings(page);
    await page.waitForFunction(() => !document.getElementById('set-autostart').disabled);
    assert.equal(await page.isChecked('#set-autostart'), true);
    await page.click('#set-autostart');
    await page.waitForSelector('#toasts .toast');
    assert.deepEqual(shell.callsOf('autostart_set'), [{ on: false }]);
    assert.deepEqual(await shownToasts(page), ['ok: Le Orbel Launcher ne se lancera plus avec ta session.']);
    await page.click('#set-autostart');
    await page.waitForFunction(() => document.querySelectorAll('#toasts .toast').length === 2);
    assert.equal((await shownToasts(page))[1], 'ok: Le Orbel Launcher se lancera avec ta session.');
  });
});

test('account and about panels; the features module\'s sections are bound with the screen\'s writer', async () => {
  // A features module of the test's own, with one section.
  const features = serveScript({
    'js/features.js': `window.ORBLNFeatures = {
      settingsSections: (settings) => '<section class="panel" id="fx"><h2 class="panel__title">Confort</h2>'
        + '<button id="fx-save" type="button">' + settings.lang + '</button></section>',
      bindSettings: (save) => {
        document.getElementById('fx-save').addEventListener('click', () => save({ compact: true }).then((ok) => { window.fxSaved = ok; }));
      },
    };`,
  });
  for (const user of [USER, null]) {
    const shell = settingsShell({ user });
    await withPage(harness, { shell, setup: setups(SKIPPED, features) }, async ({ page }) => {
      await booted(page);
      await showSettings(page);
      const panels = await page.evaluate(() => [...document.querySelectorAll('.settings .panel')]
        .map((p) => p.querySelector('.panel__title').textContent));
      assert.deepEqual(panels, ['Compte', 'Dossiers des jeux', 'Préférences', 'Confort', 'À propos']);
      const account = await page.locator('#set-account .set-account').innerText();
      if (user) assert.equal(account.replace(/\s+/g, ' '), 'NA Connecté en tant que nadia Se déconnecter');
      else assert.equal(account.replace(/\s+/g, ' '), '? Non connecté Se connecter');
      if (!user) return;

      const about = (await page.locator('#set-about').innerText()).replace(/\s+/g, ' ');
      assert.equal(about, 'À PROPOS Orbel Launcher Version 0.8.3 Rechercher une mise à jour Données de l\'appli /data/Orbel Launcher '
        + 'Ouvrir le dossier Kavrin Interactive www.kavrin.example Voir sur le site');
      await page.click('#set-about [data-action="open-url"]');
      await page.click('#set-about [data-action="open-folder"]');
      await calls(shell, 'open_folder', 1);
      assert.deepEqual(shell.callsOf('open_url'), [{ url: 'https://www.kavrin.example/orbel_launcher/home' }]);
      assert.deepEqual(shell.callsOf('open_folder'), [{ path: '/data/Orbel Launcher' }]);

      await page.click('#fx-save');
      await page.waitForFunction(() => window.fxSaved === true);
      assert.deepEqual(shell.callsOf('settings_set'), [{ patch: { compact: true } }]);
      assert.equal(await page.evaluate(() => window.ORBLN.S.settings.compact), true);
    });
  }
});

// A toast over an open dialog is in the top layer, above the dialog and its
// dimmed backdrop: in the room the dialog leaves above its buttons it shows
// its own colour, whether the dialog opened before the toast ("Copié !" from
// a dialog's button) or after it ("… est installé." and then its dialog).
// Without motion, nothing is on its way.
test('a toast comes above an open dialog, opened before or after it, and leaves the page clickable', async () => {
  const question = () => { window.ORBLN.modal({ title: 'Une question', buttons: [{ label: 'OK', value: true, cls: 'btn--primary' }] }); };
  const cases = [
    { name: 'the dialog, then the toast', dialogFirst: true },
    { name: 'the toast, then the dialog', dialogFirst: false },
  ];
  for (const c of cases) {
    const shell = settingsShell();
    await withPage(harness, { shell, setup: SKIPPED, reducedMotion: 'reduce' }, async ({ page }) => {
      await booted(page);
      const showToast = () => page.evaluate(() => { window.ORBLN.toast('Copié !', 'ok', 60000); });
      const openDialog = () => page.evaluate(question);
      // The colour the window shows inside the toast, by its left edge.
      const shown = async () => {
        const box = await page.locator('#toasts .toast').boundingBox();
        const png = await page.screenshot({ clip: { x: box.x + 4, y: box.y + box.height / 2, width: 1, height: 1 } });
        return page.evaluate(async (b64) => {
          const img = new Image();
          img.src = `data:image/png;base64,${b64}`;
          await img.decode();
          const pen = document.createElement('canvas').getContext('2d');
          pen.drawImage(img, 0, 0);
          return [...pen.getImageData(0, 0, 1, 1).data.slice(0, 3)];
        }, png.toString('base64'));
      };
      if (c.dialogFirst) {
        await openDialog();
        await showToast();
      } else {
        await showToast();
        await openDialog();
        await page.waitForFunction(() => document.getElementById('modal').open);
      }
      await page.waitForFunction(() => document.getElementById('toasts').classList.contains('is-docked'));
      const colour = await shown();
      // --panel-hi, #2f2058; under the backdrop it would be far darker.
      assert.ok(colour.every((v, i) => Math.abs(v - [0x2f, 0x20, 0x58][i]) <= 3), `${c.name}: the toast's own colour, ${colour}`);
      await page.click('#modal .btn--primary');
      await page.waitForFunction(() => !document.getElementById('modal').open);
      // Shown again with no dialog, it takes no click from the page.
      await page.evaluate(() => window.ORBLN.toast('Encore'));
      await page.click('[data-nav="explore"]');
      assert.equal(await page.evaluate(() => location.hash), '#/explore', c.name);
    });
  }
});

// The toasts keep their corner, top right, but under the top bar: never over
// its search, bell, settings or account buttons, at either window size.
test('toasts sit under the top bar, clear of its controls, at both window sizes', async () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 960, height: 620 }]) {
    const shell = settingsShell({ user: USER });
    await withPage(harness, { shell, setup: SKIPPED, viewport, reducedMotion: 'reduce' }, async ({ page }) => {
      await booted(page);
      await page.evaluate(() => {
        document.getElementById('bell').hidden = false;
        ['Vérification des mises à jour…', 'Copié !', 'Neon Drift est installé.'].forEach((m) => window.ORBLN.toast(m, 'ok', 60000));
      });
      const got = await page.evaluate(() => {
        const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        const toastBoxes = [...document.querySelectorAll('#toasts .toast')].map((el) => el.getBoundingClientRect());
        const controls = [...document.querySelectorAll('#top .top__search, #top .top__btn, #top .top__tab')].filter((el) => el.checkVisibility());
        return {
          shown: toastBoxes.length,
          controls: controls.length,
          covered: controls.filter((el) => toastBoxes.some((b) => overlap(b, el.getBoundingClientRect())))
            .map((el) => el.id || el.className),
          right: Math.round(window.innerWidth - Math.max(...toastBoxes.map((b) => b.right))),
        };
      });
      const where = `${viewport.width} × ${viewport.height}`;
      assert.equal(got.shown, 3, where);
      assert.ok(got.controls >= 5, `${where}: ${got.controls} controls`);
      assert.deepEqual(got.covered, [], where);
      assert.ok(got.right > 0 && got.right < 40, `${where}: in the right corner, ${got.right}px from the edge`);
    });
  }
});
