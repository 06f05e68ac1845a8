'use strict';
// The install queue: one flow per install, its card and progress, the
// reaction to every refusal of the installer, the message by install mode,
// and uninstalling.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('./lib/browser.js');
const {
  USER, booted, setups, withStorage, eachCase,
} = require('./lib/boot.js');
const {
  onClock, withClock, holdClock, calls,
} = require('./lib/clock.js');
const {
  siteProject, installedRecord, scripted, installShell, installLogs, queueView, modalView, shownToasts,
  acceptInstall, startInstall,
} = require('./fixtures/install.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const NEON = siteProject('neon', 'Neon Drift');
const DONE = installedRecord('neon', 'Neon Drift');
// Installed with the terms the site still has: no pre-install dialog.
const INSTALLED = [installedRecord('neon', 'Neon Drift', { version: '1.1.0' })];

const fail = (code, message, details) => ({ error: details === undefined ? { code, message } : { code, message, details } });

// Options of the second install_project call that differ from the first.
function retryDiff(calls) {
  if (calls.length < 2) return null;
  const [first, second] = calls.map((c) => c.options);
  return Object.fromEntries(Object.keys(second).filter((k) => second[k] !== first[k]).map((k) => [k, second[k]]));
}

// Each refusal: the queue while the reaction shows (a dialog when there is
// one, else once the flow ended), the dialog, the answer given to it, the
// toasts with their durations, and the options of the retry.
const REFUSALS = [
  {
    name: 'executable code: confirmed, retried with code allowed, no second pre-install dialog',
    fresh: true,
    answers: [fail('needs_code_confirm', 'Ce mod contient du code exécutable.', { files: ['plugins/trainer.asi', 'dinput8.dll'] }), DONE],
    answer: 'primary',
    queue: [],
    modal: {
      title: 'Code exécutable',
      text: "Ce mod contient des fichiers que le jeu exécute (plugins .asi ou .dll). C'est courant pour GTA V, mais ce genre de fichier peut être dangereux. Le projet a passé la modération.",
      list: ['plugins/trainer.asi', 'dinput8.dll'],
      buttons: ['Annuler', 'Installer quand même'],
    },
    toasts: [['ok', 'Neon Drift est installé.', 4200]],
    retry: { allow_code: true },
    instDialogs: 1,
  },
  {
    name: 'executable code: refused, the flow ends quietly',
    answers: [fail('needs_code_confirm', 'Ce mod contient du code exécutable.', { files: ['a.asi'] })],
    answer: 'cancel',
    queue: [],
    modal: { title: 'Code exécutable', list: ['a.asi'] },
    toasts: [],
    retry: null,
  },
  {
    name: 'a folder to choose: the native dialog, then target_override',
    answers: [fail('need_path', 'Choisis le dossier.', { slot: 'choose' }), DONE],
    native: '/home/nadia/Jeux/Blender',
    queue: [['neon', 'done', 'Installé']],
    nativeDialogs: [{ directory: true, multiple: false, title: 'Où installer « Neon Drift » ?' }],
    toasts: [['ok', 'Neon Drift est installé.', 4200]],
    retry: { target_override: '/home/nadia/Jeux/Blender' },
  },
  {
    name: 'a folder to choose, cancelled: no failed card, nothing else',
    answers: [fail('need_path', 'Choisis le dossier.', { slot: 'choose' })],
    native: null,
    queue: [],
    nativeDialogs: [{ directory: true, multiple: false, title: 'Où installer « Neon Drift » ?' }],
    toasts: [],
    retry: null,
  },
  {
    name: "a game's folder: chosen and saved with set_path, then the same options again",
    answers: [fail('need_path', 'Indique le dossier de Red Dead Redemption 2.', { slot: 'rdr2' }), DONE],
    answer: 'primary',
    native: '/games/rdr2-new',
    queue: [],
    modal: {
      title: 'Dossier nécessaire', text: 'Indique le dossier de Red Dead Redemption 2.', list: [], buttons: ['Annuler', 'Choisir le dossier'],
    },
    nativeDialogs: [{ directory: true, multiple: false, title: 'Red Dead Redemption 2' }],
    setPath: [{ key: 'rdr2', path: '/games/rdr2-new' }],
    toasts: [['ok', 'Neon Drift est installé.', 4200]],
    retry: {},
  },
  {
    name: "a game's folder in English: the slot's label follows the text; no folder chosen, no retry",
    lang: 'en',
    answers: [fail('need_path', 'Indique le dossier de Red Dead Redemption 2.', { slot: 'rdr2' })],
    answer: 'primary',
    native: null,
    queue: [],
    modal: {
      title: 'Folder needed', text: 'A game folder is needed to install this project. (Red Dead Redemption 2)', list: [], buttons: ['Cancel', 'Choose the folder'],
    },
    nativeDialogs: [{ directory: true, multiple: false, title: 'Red Dead Redemption 2' }],
    setPath: [],
    toasts: [],
    retry: null,
  },
  {
    name: 'conflicts: the owners named, retried with conflicts allowed',
    answers: [fail('conflicts', 'Fichiers déjà utilisés.', {
      projects: [{ code: 'lowrider', title: 'Lowrider Pack' }, { code: 'midnight' }], files: ['x64/handling.meta'],
    }), DONE],
    answer: 'primary',
    queue: [],
    modal: {
      title: 'Fichiers déjà utilisés par un autre mod',
      text: "Ce projet remplace des fichiers installés par : Lowrider Pack, midnight. Continuer peut casser l'autre mod (il sera sauvegardé et restauré à la désinstallation).",
      list: ['x64/handling.meta'],
      buttons: ['Annuler', 'Remplacer quand même'],
    },
    toasts: [['ok', 'Neon Drift est installé.', 4200]],
    retry: { allow_conflicts: true },
  },
  {
    name: 'conflicts without owners read "?"',
    answers: [fail('conflicts', 'Fichiers déjà utilisés.', {})],
    answer: 'cancel',
    queue: [],
    modal: { title: 'Fichiers déjà utilisés par un autre mod', text: "Ce projet remplace des fichiers installés par : ?. Continuer peut casser l'autre mod (il sera sauvegardé et restauré à la désinstallation)." },
    toasts: [],
    retry: null,
  },
  {
    name: 'missing game executable: a failed card and the message',
    answers: [fail('game_exe_missing', "L'exécutable du jeu (Stellar.exe) manque dans l'archive.")],
    answer: 'primary',
    queue: [['neon', 'error', 'Échec']],
    modal: { title: 'Exécutable introuvable', text: "L'exécutable du jeu (Stellar.exe) manque dans l'archive.", list: [], buttons: ['Fermer'] },
    toasts: [],
    retry: null,
  },
  {
    name: 'blocked files: a failed card, the message and the files',
    answers: [fail('blocked_files', 'Programmes Windows refusés.', { files: ['setup.exe', 'run.bat'] })],
    answer: 'primary',
    queue: [['neon', 'error', 'Échec']],
    modal: { title: 'Installation refusée', text: 'Programmes Windows refusés.', list: ['setup.exe', 'run.bat'], buttons: ['Fermer'] },
    toasts: [],
    retry: null,
  },
  {
    name: 'unsafe archive, which names its entry in the message only',
    answers: [fail('unsafe_archive', "Chemin dangereux dans l'archive : ../../evil.asi")],
    answer: 'primary',
    queue: [['neon', 'error', 'Échec']],
    modal: { title: 'Installation refusée', text: "Chemin dangereux dans l'archive : ../../evil.asi", list: [], buttons: ['Fermer'] },
    toasts: [],
    retry: null,
  },
  {
    name: 'cancelled: the card goes, no toast',
    answers: [fail('cancelled', 'Téléchargement annulé.')],
    queue: [],
    toasts: [],
    retry: null,
  },
  {
    name: 'unknown archive format: a failed card and an 8-second toast; nothing to open',
    answers: [fail('unsupported_format', "Format d'archive non reconnu (ace).")],
    queue: [['neon', 'error', 'Échec']],
    toasts: [['error', "Format d'archive non reconnu (ace).", 8000]],
    openFolder: [],
    retry: null,
  },
  {
    name: 'unknown archive format in English, with a folder: the mended text, and the folder opened',
    lang: 'en',
    answers: [fail('unsupported_format', "Format d'archive non reconnu (ace).", { path: '/home/nadia/Téléchargements' })],
    queue: [['neon', 'error', 'Failed']],
    toasts: [['error', 'The archive format is not recognised: nothing was installed.', 8000]],
    openFolder: [{ path: '/home/nadia/Téléchargements' }],
    retry: null,
  },
  {
    name: 'paid, with another project shown: its page',
    shown: { code: 'harbor', title: 'Harbor Lights', tebex: { price: 5 } },
    answers: [fail('paid', 'Projet payant : achète-le d\'abord depuis sa page.')],
    queue: [],
    toasts: [],
    hash: '#/project/neon',
    retry: null,
  },
  {
    name: 'expired session: a failed card with the message, and the page turns guest',
    answers: [fail('unauthorized', 'Ta session a expiré : reconnecte-toi.')],
    queue: [['neon', 'error', 'Ta session a expiré : reconnecte-toi.']],
    toasts: [['info', 'Connecte-toi pour utiliser ta bibliothèque.', 4200]],
    guest: true,
    retry: null,
  },
  {
    name: 'any other code: a failed card with the message and a 7-second toast',
    lang: 'ru',
    answers: [fail('checksum', 'Archive corrompue.')],
    queue: [['neon', 'error', 'Archive corrompue.']],
    toasts: [['error', 'Скачанный архив повреждён (SHA-256 не совпадает): он удалён, ничего не установлено. Попробуй ещё раз.', 7000]],
    retry: null,
  },
];

test('every refusal of the installer gets its reaction', async () => {
  await eachCase(REFUSALS, async (c) => {
    const shell = installShell({
      projects: { neon: NEON },
      installed: c.fresh ? [] : INSTALLED,
      install: scripted(c.answers),
      settings: { lang: c.lang || 'fr' },
      dialog: c.native === undefined ? null : c.native,
    });
    await withClock(harness, { shell, setup: setups(SKIPPED, onClock, installLogs()) }, async ({ page }) => {
      await booted(page);
      await page.evaluate((shown) => {
        location.hash = shown ? '#/project/' + shown.code : '#/library';
        if (shown) window.ORBLN.S.detail = shown;
        // Started from a card of the catalogue, which names it.
        window.ORBLN.S.explore.items = [{ code: 'neon', title: 'Neon Drift' }];
      }, c.shown || null);
      await holdClock(page);
      await startInstall(page, 'neon');
      if (c.fresh) await acceptInstall(page);
      // The reaction: a dialog of the queue, or the end of the flow.
      await page.waitForFunction(() => window.installs === 1
        || (document.getElementById('modal').open && !document.querySelector('#modal .inst')));
      const modal = await modalView(page);
      const queue = await queueView(page);
      if (c.modal) {
        assert.deepEqual(modal, { ...modal, ...c.modal }, c.name);
        await page.click(c.answer === 'cancel' ? '#modal .modal__foot .btn--ghost' : '#modal .modal__foot button:last-child');
      } else {
        assert.equal(modal, null, c.name);
      }
      await page.waitForFunction(() => window.installs === 1);
      assert.deepEqual(c.modal ? queue : await queueView(page), c.queue, c.name);
      await page.clock.runFor(13000);
      assert.deepEqual(await page.evaluate(() => window.toastLog), c.toasts, c.name);
      const calls = shell.callsOf('install_project');
      assert.equal(calls[0].options.allow_code, false, c.name);
      assert.deepEqual(retryDiff(calls), c.retry, c.name);
      assert.equal(calls.length, c.retry ? 2 : 1, c.name);
      if (c.instDialogs !== undefined) assert.equal(await page.evaluate(() => window.instDialogs), c.instDialogs, c.name);
      if (c.nativeDialogs) assert.deepEqual(shell.dialogs, c.nativeDialogs, c.name);
      if (c.setPath) assert.deepEqual(shell.callsOf('set_path'), c.setPath, c.name);
      if (c.openFolder) assert.deepEqual(shell.callsOf('open_folder'), c.openFolder, c.name);
      if (c.hash) assert.equal(await page.evaluate(() => location.hash), c.hash, c.name);
      if (c.guest) assert.equal(await page.evaluate(() => window.ORBLN.S.user), null, c.name);
      // The flow is over: the project's buttons leave their busy state.
      assert.deepEqual(await page.evaluate(() => Object.keys(window.ORBLN.S.jobs)), [], c.name);
    });
  });
});

test('a double click starts one install; "update all" shows its dialogs one after the other, in start order', async () => {
  // The first project answers last: its dialog still comes first.
  const delayed = (p, ms) => () => new Promise((resolve) => setTimeout(() => resolve(p), ms));
  const changed = { cgu_version: '4', hash: 'h2', project_html: '', cgu_url: null };
  const shell = installShell({
    projects: {
      neon: NEON,
      alpha: delayed(siteProject('alpha', 'Alpha', { terms: changed }), 150),
      bravo: delayed(siteProject('bravo', 'Bravo', { terms: changed }), 60),
      charlie: siteProject('charlie', 'Charlie', { terms: changed }),
    },
    installed: [installedRecord('alpha', 'Alpha'), installedRecord('bravo', 'Bravo'), installedRecord('charlie', 'Charlie')],
    install: ({ options }) => installedRecord(options.code, options.code),
  });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, installLogs()) }, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => {
      const O = window.ORBLN;
      location.hash = '#/explore';
      O.S.updates = Object.fromEntries(['alpha', 'bravo', 'charlie'].map((code) => [code, { code, status: 'update_available' }]));
      document.getElementById('main').insertAdjacentHTML('beforeend',
        O.card({ code: 'neon', title: 'Neon Drift', free: true, latest: { version: '1.2.0' } })
        + '<button id="all" data-action="update-all">Tout mettre à jour</button>');
    });
    await page.dblclick('.card [data-action="install"]');
    await acceptInstall(page);
    await page.waitForSelector('#queue .job.is-done');
    assert.equal(shell.callsOf('install_project').length, 1);
    assert.equal(await page.evaluate(() => window.instDialogs), 1);

    await page.click('#all');
    const titles = [];
    for (let i = 0; i < 3; i += 1) {
      await page.waitForFunction((n) => window.instDialogs === n && document.getElementById('modal').open, 2 + i);
      titles.push((await modalView(page)).title);
      // Only one dialog at a time: the next waits for this one's answer.
      assert.equal(shell.callsOf('install_project').length, 1 + i);
      await acceptInstall(page);
    }
    assert.deepEqual(titles, ['Installer « Alpha »', 'Installer « Bravo »', 'Installer « Charlie »']);
    await calls(shell, 'install_project', 4);
    assert.deepEqual(shell.callsOf('install_project').map((a) => a.options.code), ['neon', 'alpha', 'bravo', 'charlie']);
    // Each success takes its project off the updates.
    await page.waitForFunction(() => !Object.keys(window.ORBLN.S.updates).length);
  });
});

test('progress: the card follows the phases; a code without a card, an unknown phase or a total of 0 change nothing', async () => {
  let finish = null;
  const shell = installShell({
    projects: { neon: NEON },
    installed: INSTALLED,
    install: () => new Promise((resolve) => { finish = resolve; }),
  });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, installLogs()) }, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => { window.ORBLN.S.explore.items = [{ code: 'neon', title: 'Neon Drift' }]; });
    await holdClock(page);
    await startInstall(page, 'neon', { prepared: true });
    await page.waitForSelector('#queue:not([hidden]) .job');
    const card = () => page.evaluate(() => {
      const c = document.querySelector('#queue .job');
      return [c.querySelector('.job__label').textContent, c.querySelector('.job__amount').textContent,
        c.querySelector('.bar').classList.contains('is-indeterminate'), c.querySelector('.bar__fill').style.width];
    });
    const steps = [
      [null, ['En attente', '', true, '']],
      [{ code: 'neon', phase: 'prepare', done: 0, total: 0 }, ['Préparation…', '', true, '']],
      [{ code: 'neon', phase: 'download', done: 0, total: 0 }, ['Téléchargement', '', true, '']],
      [{ code: 'neon', phase: 'download', done: 1572864, total: 4194304 }, ['Téléchargement', '1,5 Mo / 4,0 Mo', false, '37.5%']],
      [{ code: 'ghost', phase: 'download', done: 4194304, total: 4194304 }, ['Téléchargement', '1,5 Mo / 4,0 Mo', false, '37.5%']],
      [{ code: 'neon', phase: 'unpacking', done: 1, total: 1 }, ['Téléchargement', '1,5 Mo / 4,0 Mo', false, '37.5%']],
      [{ code: 'neon', phase: 'download', done: 5000000, total: 4194304 }, ['Téléchargement', '4,8 Mo / 4,0 Mo', false, '100%']],
      [{ code: 'neon', phase: 'verify', done: 0, total: 0 }, ['Vérification SHA-256…', '', true, '']],
      [{ code: 'neon', phase: 'extract', done: 0, total: 0 }, ['Extraction…', '', true, '']],
      [{ code: 'neon', phase: 'remove_previous', done: 0, total: 0 }, ["Retrait de l'ancienne version…", '', true, '']],
      [{ code: 'neon', phase: 'install', done: 1, total: 3 }, ['Copie des fichiers', '1 / 3', false, '33.3%']],
      [{ code: 'neon', phase: 'waiting', done: 0, total: 0 }, ['En attente de ta confirmation', '', true, '']],
      [{ code: 'neon', phase: 'install', done: 3, total: 3 }, ['Copie des fichiers', '3 / 3', false, '100%']],
      [{ code: 'neon', phase: 'done', done: 1, total: 1 }, ['Installé', '', false, '100%']],
    ];
    for (const [event, want] of steps) {
      if (event) await shell.emit('orbel://progress', event);
      assert.deepEqual(await card(), want, JSON.stringify(event));
    }
    assert.equal(await page.evaluate(() => window.ORBLN.S.jobs.neon.phase), 'done');
    finish(DONE);
    await page.waitForFunction(() => window.installs === 1);
    assert.deepEqual(await queueView(page), [['neon', 'done', 'Installé']]);
    assert.equal(await page.$('#queue .job__cancel'), null);
    await page.clock.runFor(2499);
    assert.equal(await page.evaluate(() => document.getElementById('queue').hidden), false);
    await page.clock.runFor(1);
    assert.deepEqual(await queueView(page), []);
    assert.equal(await page.evaluate(() => document.getElementById('queue').hidden), true);
  });
});

test('the card cancels its download; a failed card stays six seconds', async () => {
  let answer = null;
  const shell = installShell({
    projects: { neon: NEON },
    installed: INSTALLED,
    install: () => new Promise((resolve, reject) => { answer = { resolve, reject }; }),
    answers: {
      cancel_install: ({ code }) => {
        answer.reject({ code: 'cancelled', message: 'Téléchargement annulé.' });
        return null;
      },
    },
  });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, installLogs()) }, async ({ page }) => {
    await booted(page);
    await holdClock(page);
    await startInstall(page, 'neon', { prepared: true });
    await page.click('#queue .job__cancel');
    await page.waitForFunction(() => window.installs === 1);
    assert.deepEqual(shell.callsOf('cancel_install'), [{ code: 'neon' }]);
    assert.deepEqual(await queueView(page), []);
    assert.deepEqual(await shownToasts(page), []);

    await startInstall(page, 'neon', { prepared: true });
    await page.waitForSelector('#queue .job');
    answer.reject({ code: 'io', message: 'Erreur de fichier : disque plein' });
    await page.waitForFunction(() => window.installs === 2);
    assert.deepEqual(await queueView(page), [['neon', 'error', 'Erreur de fichier : disque plein']]);
    await page.clock.runFor(5999);
    assert.equal((await queueView(page)).length, 1);
    await page.clock.runFor(1);
    assert.deepEqual(await queueView(page), []);
  });
});

// The message after a successful install, by the record's mode: toasts with
// their durations, and the dialog when there is one.
const RESULTS = [
  { record: { mode: 'files' }, toasts: [['ok', 'Neon Drift est installé.', 4200]], modal: null },
  {
    record: { mode: 'game' },
    toasts: [['ok', 'Neon Drift est installé.', 4200], ['info', 'Jeu installé : clique « Jouer » pour le lancer.', 6000]],
    modal: null,
  },
  // The folder the back end saved the archive to, as it is on this PC.
  {
    record: { mode: 'download', reason: 'no_oiv', target_dir: '/home/nadia/Downloads/Orbel Launcher/Neon Drift v1.2.0.zip' },
    toasts: [['ok', 'Neon Drift : archive enregistrée dans /home/nadia/Downloads/Orbel Launcher.', 6000],
      ['info', "Aucun package .oiv trouvé dans l'archive : elle a été rangée dans Téléchargements.", 9000]],
    modal: null,
  },
  {
    record: { mode: 'download', reason: 'manual', target_dir: 'C:\\Users\\Nadia\\Téléchargements\\Orbel Launcher\\Neon Drift v1.2.0.zip' },
    toasts: [['ok', 'Neon Drift : archive enregistrée dans C:\\Users\\Nadia\\Téléchargements\\Orbel Launcher.', 6000]],
    modal: null,
  },
  {
    record: { mode: 'oiv', install_target: 'gtav_enhanced' },
    toasts: [['ok', 'Neon Drift est installé.', 4200]],
    modal: {
      title: 'Installation avec OpenIV',
      text: "Le package .oiv est enregistré dans Téléchargements et s'ouvre dans OpenIV. Choisis GTA V Enhanced et installe-le dans le dossier mods pour garder ton jeu intact.",
      list: [],
      buttons: ['Fermer'],
    },
  },
  {
    record: { mode: 'download', reason: 'user_manual', variant: 12, target_dir: '/home/nadia/Téléchargements/Orbel Launcher/neon-1.2.0.zip' },
    toasts: [],
    modal: {
      title: '« Neon Drift » est téléchargé',
      text: "L'archive est prête à être installée à la main. Elle est ici :",
      list: [],
      buttons: ['Fermer', 'Ouvrir le dossier'],
    },
    body: ['/home/nadia/Téléchargements/Orbel Launcher/neon-1.2.0.zip', 'Place le .rpf dans FiveM.app\\mods.'],
    opens: { path: '/home/nadia/Téléchargements/Orbel Launcher/neon-1.2.0.zip' },
  },
];

test('the message after an install follows its mode', async () => {
  await eachCase(RESULTS, async (c) => {
    const shown = siteProject('neon', 'Neon Drift', {
      variants: [NEON.variants[0], { id: 12, name: 'FiveM', type: { icon: 'fa-car', install_hint: 'Place le .rpf dans FiveM.app\\mods.' }, latest: {} }],
    });
    const shell = installShell({ projects: { neon: NEON }, installed: INSTALLED, install: () => installedRecord('neon', 'Neon Drift', c.record) });
    await withClock(harness, { shell, setup: setups(SKIPPED, onClock, installLogs()) }, async ({ page }) => {
      await booted(page);
      await page.evaluate((p) => { window.ORBLN.S.detail = p; }, shown);
      await holdClock(page);
      await startInstall(page, 'neon', { prepared: true });
      await page.waitForFunction(() => window.installs === 1);
      const name = JSON.stringify(c.record);
      if (c.modal) {
        await page.waitForSelector('#modal[open]');
        assert.deepEqual(await modalView(page), c.modal, name);
        if (c.body) assert.deepEqual(await page.$$eval('#modal .inst-saved, #modal .inst-hint', (els) => els.map((el) => el.textContent)), c.body, name);
        await page.click('#modal .modal__foot button:last-child');
      } else {
        assert.equal(await modalView(page), null, name);
      }
      await page.clock.runFor(13000);
      assert.deepEqual(await page.evaluate(() => window.toastLog), c.toasts, name);
      assert.deepEqual(shell.callsOf('open_folder'), c.opens ? [c.opens] : [], name);
    });
  });
});

test('a DLC pack ends with its dlclist lines, copied whole', async () => {
  const record = installedRecord('neon', 'Neon Drift', { mode: 'dlcpack', dlc_items: ['neondrift', 'neon_audio'] });
  const shell = installShell({ projects: { neon: NEON }, installed: INSTALLED, install: () => record });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock) }, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => {
      window.copied = [];
      Object.defineProperty(navigator, 'clipboard', {
        configurable: true, value: { writeText: (text) => { window.copied.push(text); return Promise.resolve(); } },
      });
    });
    await startInstall(page, 'neon', { prepared: true });
    await page.waitForSelector('#modal[open] .dlclist');
    const lines = '<Item>dlcpacks:/neondrift/</Item>\n<Item>dlcpacks:/neon_audio/</Item>';
    assert.deepEqual(await modalView(page), {
      title: 'Dernière étape : dlclist.xml',
      text: 'Le pack DLC est en place dans le dossier dlcpacks de GTA V Legacy. Pour que le jeu le charge, ajoute sa ligne à dlclist.xml.',
      list: [],
      buttons: ['Fermer'],
    });
    assert.equal(await page.textContent('#modal .dlclist__lines'), lines);
    await page.click('#modal .dlclist__copy');
    await page.waitForSelector('#toasts .toast:has-text("Copié !")');
    assert.deepEqual(await page.evaluate(() => window.copied), [lines]);
    // Copying leaves the dialog open.
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), true);
  });
});

test('an install whose installed list then fails to load still ends, and is told', async () => {
  let loads = 0;
  const shell = installShell({
    projects: { neon: NEON },
    installed: () => {
      loads += 1;
      if (loads > 1) throw { code: 'io', message: 'Erreur de fichier : illisible' };
      return INSTALLED;
    },
    install: () => DONE,
  });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, installLogs()) }, async ({ page }) => {
    await booted(page);
    const ended = await page.evaluate(() => window.ORBLN.install('neon', { prepared: true }).then(() => 'resolved', () => 'rejected'));
    assert.equal(ended, 'resolved');
    assert.deepEqual(await shownToasts(page), [['ok', 'Neon Drift est installé.']]);
    assert.deepEqual(await queueView(page), [['neon', 'done', 'Installé']]);
  });
});

test('uninstall asks first, then removes the project and reloads the list', async () => {
  let installed = [installedRecord('neon', 'Neon Drift')];
  const shell = installShell({
    projects: { neon: NEON },
    installed: () => installed,
    answers: {
      uninstall_project: ({ code }) => {
        if (code === 'lowrider') throw { code: 'not_installed', message: "Ce projet n'est pas installé." };
        installed = [];
        return null;
      },
    },
  });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock) }, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => {
      window.ORBLN.S.updates = { neon: { code: 'neon', status: 'update_available' } };
      document.getElementById('main').insertAdjacentHTML('beforeend', '<button id="rm" data-action="uninstall" data-code="neon">x</button>'
        + '<button id="rm-none" data-action="uninstall" data-code="ghost">x</button>');
    });
    // Not installed: nothing at all.
    await page.click('#rm-none');
    assert.equal(await modalView(page), null);

    await page.click('#rm');
    await page.waitForSelector('#modal[open]');
    assert.deepEqual(await modalView(page), {
      title: 'Désinstaller Neon Drift ?',
      text: "Les fichiers posés par Orbel Launcher sont supprimés et ceux qu'il avait remplacés sont remis en place.",
      list: [],
      buttons: ['Annuler', 'Désinstaller'],
    });
    await page.click('#modal .btn--ghost');
    assert.equal(shell.callsOf('uninstall_project').length, 0);

    await page.click('#rm');
    await page.click('#modal .btn--danger');
    await page.waitForSelector('#toasts .toast--ok');
    assert.deepEqual(shell.callsOf('uninstall_project'), [{ code: 'neon' }]);
    assert.deepEqual(await shownToasts(page), [['ok', 'Neon Drift a été désinstallé.']]);
    await page.waitForFunction(() => !window.ORBLN.S.installed.length && !Object.keys(window.ORBLN.S.updates).length);
    // No queue card for an uninstall.
    assert.deepEqual(await queueView(page), []);

    // A refusal is told.
    installed = [installedRecord('lowrider', 'Lowrider Pack')];
    await page.evaluate(() => window.ORBLN.loadInstalled());
    await page.evaluate(() => document.getElementById('main').insertAdjacentHTML('beforeend', '<button id="rm2" data-action="uninstall" data-code="lowrider">x</button>'));
    await page.click('#rm2');
    await page.click('#modal .btn--danger');
    await page.waitForSelector('#toasts .toast--error');
    assert.equal(await page.textContent('#toasts .toast--error'), "Ce projet n'est pas installé.");
  });
});
