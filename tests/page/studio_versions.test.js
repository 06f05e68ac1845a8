'use strict';
// The studio editor's media tab (pictures, card mode, gallery) and its
// versions tab (main files, the new-version form, the history's buttons).

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { until } = require('./lib/wait.js');
const {
  booted, eachCase, setups, withStorage,
} = require('./lib/boot.js');
const { PICTURES, servePictures } = require('./lib/pictures.js');
const { logToasts, toasts, toasted } = require('./lib/toasts.js');
const {
  META, TYPES, VARIANTS, edited, StudioSite, studioShell, openTab, mark, redrawn, writes,
} = require('./fixtures/studio.js');

const SETUP = setups(withStorage({ 'orbln.skipLogin': '1' }), servePictures(), logToasts);

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// A site whose edited project changes with every write; `change(project,
// request)` gives the next project.
function projectSite(project, change = (p) => p, routes = {}) {
  let current = project;
  const write = (request) => {
    current = change(current, request);
    return { message: 'Enregistré.', project: current };
  };
  const site = new StudioSite({
    'GET studio/projects/:code': () => current,
    'POST studio/projects/:code/media': write,
    'POST studio/projects/:code/gallery/order': write,
    'DELETE studio/projects/:code/gallery/:id': write,
    'POST studio/projects/:code/variants': write,
    'POST studio/projects/:code/versions': write,
    'POST studio/projects/:code/versions/:id/release': write,
    'POST studio/projects/:code/versions/:id/yank': write,
    'DELETE studio/projects/:code/versions/:id': write,
    ...routes,
  });
  return site;
}

const shots = (ids) => ids.map((id) => ({ id, url: `${PICTURES}/bg/shot-${id}.svg` }));

test('the media tab: the card mode both ways, the logo, and a gallery that takes only what fits', async () => {
  const site = projectSite(edited('neon', 'Neon Drift', {
    images: { background: `${PICTURES}/bg/Neon.svg`, logo: null }, logo_mode: 'title', gallery: shots([1, 2, 3, 4]),
  }), (p, { body, files }) => {
    if (body && body.logo_mode) return { ...p, logo_mode: body.logo_mode === 'aucun' ? 'none' : 'title' };
    if (body && body.ids) return { ...p, gallery: body.ids.map((id) => ({ id, url: `${PICTURES}/bg/shot-${id}.svg` })) };
    if (files && files[0].field === 'image_logo') return { ...p, images: { ...p.images, logo: `${PICTURES}/logo/Neon.svg` } };
    if (files) return { ...p, gallery: [...p.gallery, ...shots(files.map((f, i) => 10 + i))] };
    return p;
  }, { 'GET studio/meta': { ...META, limits: { ...META.limits, max_gallery: 5 } } });
  const dialog = (options) => (options.multiple ? ['/p/a.png', '/p/b.png', '/p/c.png'] : '/p/logo.png');
  const shell = studioShell(site, { dialog });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openTab(page, 'neon', 'medias');
    const on = () => page.$$eval('[data-st="logo-mode"]', (els) => els.filter((b) => b.classList.contains('is-on')).map((b) => b.textContent));
    assert.deepEqual(await on(), ['Le titre']);

    await page.click('[data-st="logo-mode"][data-mode="none"]');
    await page.waitForFunction(() => document.querySelector('[data-st="logo-mode"][data-mode="none"].is-on'));
    await page.click('[data-st="logo-mode"][data-mode="title"]');
    await page.waitForFunction(() => document.querySelector('[data-st="logo-mode"][data-mode="title"].is-on'));
    assert.deepEqual(await writes(site, 2), [
      ['POST', 'studio/projects/neon/media', { logo_mode: 'aucun' }],
      ['POST', 'studio/projects/neon/media', { logo_mode: 'titre' }],
    ]);

    // The order: the second picture one place earlier; the ends stay put.
    assert.deepEqual(await page.$$eval('[data-st="gal-move"]', (els) => els.map((b) => b.disabled)),
      [true, false, false, false, false, false, false, true]);
    await page.click('.st-shot:nth-child(2) [data-st="gal-move"][data-dir="-1"]');
    await page.waitForFunction(() => document.querySelector('.st-shot img').src.endsWith('shot-2.svg'));
    assert.deepEqual((await writes(site, 3))[2], ['POST', 'studio/projects/neon/gallery/order', { ids: [2, 1, 3, 4] }]);

    assert.equal(await page.textContent('.st-panel:nth-child(2) .panel__title'), 'Galerie · 4/5');
    await page.click('[data-st="gal-add"]');
    await page.waitForFunction(() => document.querySelector('[data-st="gal-add"]').disabled);
    const [call] = shell.callsOf('api_upload');
    assert.deepEqual({ path: call.path, fields: call.fields, files: call.files },
      { path: 'studio/projects/neon/media', fields: {}, files: [{ field: 'galerie[]', path: '/p/a.png' }] });
    assert.deepEqual(shell.dialogs.pop(), {
      directory: false, multiple: true, filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp'] }],
    });
    assert.equal(await page.textContent('.st-panel:nth-child(2) .panel__title'), 'Galerie · 5/5');

    // The logo goes under its own field; the card-mode choice goes with it.
    await page.click('[data-st="media-pick"][data-field="image_logo"]');
    await page.waitForSelector('.st-slot--logo img');
    assert.deepEqual(shell.callsOf('api_upload')[1].files, [{ field: 'image_logo', path: '/p/logo.png' }]);
    assert.equal(await page.$('[data-st="logo-mode"]'), null);
    assert.deepEqual((await toasts(page)).filter((x) => x !== 'ok: Enregistré.'), []);
  });
});

test('main files: the first is renamed apart and never removed, the method field follows the type', async () => {
  const types = [...TYPES, {
    key: 'gtav_enhanced', label: 'Mod GTA V Enhanced', kind: 'file', group: 'game', methods: ['dlcpack', 'aucune'], ext: ['zip'],
  }];
  const site = projectSite(edited('neon', 'Neon Drift', { variants: VARIANTS, variant_types: [] }), (p) => p, {
    'GET studio/meta': { ...META, types },
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openTab(page, 'neon', 'versions');
    assert.deepEqual(await page.$$eval('.st-file', (rows) => rows.map((r) => [
      r.querySelector('.st-file__main').innerText.replace(/\s+/g, ' ').trim(),
      [...r.querySelectorAll('[data-st]')].map((b) => b.getAttribute('data-st')),
    ])), [
      ["Solo Fichier d'origine Mod GTA V Legacy · Paquet .oiv", ['file-rename']],
      ['FiveM Ressource serveur FiveM', ['file-rename', 'file-remove']],
    ]);
    // Extra files take file types that are not Orbel games.
    assert.deepEqual(await page.$$eval('[name="plateforme"] option', (os) => os.map((o) => o.value)),
      ['gtav_legacy', 'fivem_server', 'blender', 'music', 'texture', 'gtav_enhanced']);

    const method = () => page.evaluate(() => {
      const select = document.querySelector('[data-st-form="file-add"] [name="methode_install"]');
      return {
        shown: !select.closest('.st-file-method').hidden,
        offered: [...select.options].filter((o) => !o.hidden).map((o) => o.value),
        value: select.value,
      };
    });
    const choose = (key) => page.selectOption('[data-st-form="file-add"] [name="plateforme"]', key);
    const table = [
      [null, { shown: true, offered: ['oiv', 'dlcpack', 'aucune'], value: 'oiv' }],
      // "oiv" is not allowed here: the type's first method replaces it.
      ['gtav_enhanced', { shown: true, offered: ['dlcpack', 'aucune'], value: 'dlcpack' }],
      ['fivem_server', { shown: false, offered: [], value: 'dlcpack' }],
      ['blender', { shown: false, offered: [], value: 'dlcpack' }],
      ['gtav_legacy', { shown: true, offered: ['oiv', 'dlcpack', 'aucune'], value: 'dlcpack' }],
    ];
    for (const [key, want] of table) {
      if (key) await choose(key);
      assert.deepEqual(await method(), want, String(key));
    }

    await page.fill('#st-file-nom', '  Lite  ');
    await choose('gtav_enhanced');
    await page.selectOption('#st-file-method', 'aucune');
    await mark(page);
    await page.click('[data-st-form="file-add"] button[type="submit"]');
    await writes(site, 1);
    await redrawn(page);
    await page.fill('#st-file-nom', 'Serveur');
    await choose('fivem_server');
    await mark(page);
    await page.click('[data-st-form="file-add"] button[type="submit"]');
    await writes(site, 2);
    await redrawn(page);

    // Renaming: the first file with "rename_main"; an emptied name sends nothing.
    const rename = async (id, name, n) => {
      await mark(page);
      await page.click(`[data-st="file-rename"][data-id="${id}"]`);
      await page.waitForSelector('#modal[open] #st-ask');
      await page.fill('#st-ask', name);
      await page.press('#st-ask', 'Enter');
      await page.waitForFunction(() => !document.getElementById('modal').open);
      if (!n) return;
      await writes(site, n);
      await redrawn(page);
    };
    await page.click('[data-st="file-rename"][data-id="0"]');
    await page.waitForSelector('#modal[open] #st-ask');
    assert.equal(await page.inputValue('#st-ask'), 'Solo');
    await page.click('#modal .modal__foot .btn--ghost');
    await rename(0, '  Solo FR ', 3);
    await rename(1, '   ');
    await rename(1, 'FiveM RP', 4);
    await page.click('[data-st="file-remove"][data-id="1"]');
    await page.waitForSelector('#modal[open]');
    assert.equal(await page.textContent('#modal .modal__title'), 'Supprimer « FiveM »');
    await page.click('#modal .modal__foot .btn--danger');
    assert.deepEqual((await writes(site, 5)).map((w) => w[2]), [
      {
        action: 'add', nom: 'Lite', plateforme: 'gtav_enhanced', methode_install: 'aucune',
      },
      {
        action: 'add', nom: 'Serveur', plateforme: 'fivem_server', methode_install: '',
      },
      { action: 'rename_main', nom: 'Solo FR' },
      { action: 'update', id: 1, nom: 'FiveM RP' },
      { action: 'remove', id: 1 },
    ]);
  });
});

test('main files: only a project of a file type that is not an Orbel game has them, with the types it allows', async () => {
  const site = new StudioSite({
    'GET studio/projects/:code': ({ params }) => ({
      game: edited('game', 'Game', { type: 'orbel_game', variants: VARIANTS }),
      link: edited('link', 'Link', { type: 'discord', variants: [] }),
      some: edited('some', 'Some', { variants: VARIANTS, variant_types: ['fivem_server', 'gtav_legacy', 'orbel_game'] }),
    }[params.code]),
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    for (const [code, want] of [['game', null], ['link', null], ['some', ['gtav_legacy', 'fivem_server']]]) {
      await openTab(page, code, 'versions');
      assert.deepEqual(await page.evaluate(() => {
        const form = document.querySelector('[data-st-form="file-add"]');
        return form ? [...form.elements.plateforme.options].map((o) => o.value) : null;
      }), want, code);
    }
  });
});

// The new-version form's cases: what the member does, what is sent.
const VERSION_CASES = [
  {
    name: 'no archive',
    run: async (page) => { await page.click('#st-version button[type="submit"]'); },
    toast: "error: Choisis l'archive de cette version.",
    dialogs: [],
    upload: null,
  },
  {
    name: 'scheduled without a date',
    run: async (page) => {
      await page.click('[data-st="pick-archive"]');
      await page.waitForSelector('.st-archive__name.is-set');
      await page.selectOption('#st-f-canal', 'programmee');
      await page.click('#st-version button[type="submit"]');
    },
    toast: 'error: Choisis la date de sortie.',
    dialogs: [{ name: 'Fichiers acceptés', extensions: ['zip', 'rar', 'oiv'] }],
    upload: null,
  },
  {
    name: 'scheduled with a date, one file',
    run: async (page) => {
      await page.click('[data-st="pick-archive"]');
      await page.waitForSelector('.st-archive__name.is-set');
      await page.fill('#st-f-new_version', '  1.4.0 ');
      await page.fill('#st-f-new_changelog', '- Nuit\n- Pluie');
      await page.selectOption('#st-f-canal', 'programmee');
      await page.fill('#st-f-publie_le', '2026-07-01T18:30');
      await page.click('#st-version button[type="submit"]');
    },
    toast: 'ok: Version publiée.',
    dialogs: [{ name: 'Fichiers acceptés', extensions: ['zip', 'rar', 'oiv'] }],
    upload: {
      new_version: '1.4.0', new_changelog: '- Nuit\n- Pluie', canal: 'programmee', publie_le: '2026-07-01 18:30',
    },
  },
  {
    name: 'two files: the chosen one and its type',
    project: { variants: VARIANTS },
    run: async (page) => {
      await page.selectOption('#st-f-variante_id', '1');
      await page.click('[data-st="pick-archive"]');
      await page.waitForSelector('.st-archive__name.is-set');
      await page.click('#st-version button[type="submit"]');
    },
    toast: 'ok: Version publiée.',
    dialogs: [{ name: 'Fichiers acceptés', extensions: ['zip'] }],
    upload: {
      new_version: '1.3.0', new_changelog: '', canal: 'stable', variante_id: '1',
    },
  },
  {
    name: 'a creation type with its own extensions',
    project: { type: 'music', versions: [], next_version: '9.9.9' },
    run: async (page) => { await page.click('[data-st="pick-archive"]'); },
    preset: '1.2.0',
    dialogs: [{ name: 'Fichiers acceptés', extensions: ['mp3', 'ogg', 'zip'] }],
    upload: null,
  },
  {
    name: 'a type without extensions takes the archive ones',
    project: { type: 'plain', version: null, versions: [] },
    run: async (page) => { await page.click('[data-st="pick-archive"]'); },
    preset: '1.0.0',
    dialogs: [{ name: 'Archives', extensions: ['zip', 'rar', '7z', 'oiv'] }],
    upload: null,
  },
];

test('the new-version form: checks before sending, the date, the file entry and the offered extensions', async () => {
  const types = [...TYPES, { key: 'plain', label: 'Fichier', kind: 'file', group: 'game' }];
  await eachCase(VERSION_CASES, async (c) => {
    const site = projectSite(edited('neon', 'Neon Drift', {
      versions: [{ id: 40, version: '1.2.0', current: true, channel: 'stable' }], next_version: '1.3.0', ...c.project,
    }), (p) => ({ ...p, versions: [{ id: 50, version: '1.4.0', channel: 'stable' }, ...p.versions] }), {
      'GET studio/meta': { ...META, types },
      'POST studio/projects/:code/versions': (request) => ({ message: 'Version publiée.', project: { ...edited('neon', 'Neon Drift'), versions: [request.fields] } }),
    });
    const shell = studioShell(site, { dialog: '/home/nadia/neon-1.4.zip' });
    await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
      await booted(page);
      await openTab(page, 'neon', 'versions');
      assert.equal(await page.inputValue('#st-f-new_version'), c.preset || '1.3.0', c.name);
      const studioReads = site.requested('GET', 'studio').length;
      await c.run(page);
      if (c.toast) assert.deepEqual(await toasted(page, 1), [c.toast], c.name);
      else await page.waitForSelector('.st-archive__name.is-set');
      assert.deepEqual(shell.dialogs.map((d) => d.filters[0]), c.dialogs, c.name);
      const uploads = shell.callsOf('api_upload');
      if (!c.upload) {
        assert.deepEqual(uploads, [], c.name);
        assert.equal(await page.$eval('#st-version button[type="submit"]', (b) => b.disabled), false, c.name);
        return;
      }
      assert.deepEqual(uploads.map((u) => [u.path, u.fields, u.files]), [
        ['studio/projects/neon/versions', c.upload, [{ field: 'new_file', path: '/home/nadia/neon-1.4.zip' }]],
      ], c.name);
      // A fresh form, and the account read again (its counts changed).
      await page.waitForFunction(() => !document.querySelector('.st-archive__name.is-set'));
      await until(() => site.requested('GET', 'studio').length !== studioReads);
      assert.equal(site.requested('GET', 'studio').length, studioReads + 1, c.name);
    });
  });
});

test('a refused archive leaves the form as filled, archive included, and it can be sent again', async () => {
  let refuse = true;
  const site = projectSite(edited('neon', 'Neon Drift'), (p) => p, {
    'POST studio/projects/:code/versions': () => {
      if (refuse) throw { code: 'too_large', message: 'Le fichier dépasse la taille maximale acceptée par le serveur.' };
      return { message: 'Version publiée.', project: edited('neon', 'Neon Drift') };
    },
  });
  const shell = studioShell(site, { dialog: ['/home/nadia/gros.zip'] });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openTab(page, 'neon', 'versions');
    await page.click('[data-st="pick-archive"]');
    await page.waitForSelector('.st-archive__name.is-set');
    await page.fill('#st-f-new_version', '2.0');
    await page.selectOption('#st-f-canal', 'beta');
    await page.fill('#st-f-new_changelog', 'Tout neuf');
    await page.click('#st-version button[type="submit"]');
    assert.deepEqual(await toasted(page, 1), ['error: Le fichier dépasse la taille maximale acceptée par le serveur.']);
    const form = () => page.evaluate(() => ({
      version: document.getElementById('st-f-new_version').value,
      canal: document.getElementById('st-f-canal').value,
      notes: document.getElementById('st-f-new_changelog').value,
      archive: document.querySelector('.st-archive__name').textContent,
      free: !document.querySelector('#st-version button[type="submit"]').disabled,
      progress: document.getElementById('st-version-progress').hidden,
    }));
    assert.deepEqual(await form(), {
      version: '2.0', canal: 'beta', notes: 'Tout neuf', archive: 'gros.zip', free: true, progress: true,
    });
    refuse = false;
    await page.click('#st-version button[type="submit"]');
    await toasted(page, 2);
    assert.deepEqual(shell.callsOf('api_upload').map((u) => u.files[0].path), ['/home/nadia/gros.zip', '/home/nadia/gros.zip']);
  });
});

test('the history offers release, withdrawal and deletion by version, and sends each', async () => {
  const VERS = [
    { id: 44, version: '1.4.0', channel: 'beta', current: false },
    {
      id: 43, version: '1.3.5', channel: 'programmee', current: false, publish_at: '2026-07-01 18:30:00',
    },
    {
      id: 42, version: '1.3.0', channel: 'stable', current: true, scan: { status: 'sain', details: '0/70' },
    },
    {
      id: 41, version: '1.2.0', channel: 'beta', current: false, yanked: true, yank_reason: 'Plantage',
    },
  ];
  const site = projectSite(edited('neon', 'Neon Drift', { versions: VERS }), (p) => p, {
    'GET studio/projects/:code': ({ params }) => (params.code === 'solo'
      ? edited('solo', 'Solo', { versions: [{ id: 9, version: '1.0.0', channel: 'stable', current: true }] })
      : edited('neon', 'Neon Drift', { versions: VERS })),
  });
  const buttons = (page) => page.$$eval('.st-version', (els) => els.map((el) => [
    el.querySelector('.version__head').innerText.replace(/\s+/g, ' ').trim(),
    [...el.querySelectorAll('[data-st]')].map((b) => b.getAttribute('data-st') + (b.hasAttribute('data-yank') ? ':' + b.getAttribute('data-yank') : '')),
  ]));
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openTab(page, 'solo', 'versions');
    assert.deepEqual(await buttons(page), [['v1.0.0 Actuelle', []]]);
    await openTab(page, 'neon', 'versions');
    assert.deepEqual(await buttons(page), [
      ['v1.4.0 Bêta Publier maintenant Retirer', ['version-release', 'version-yank:1', 'version-delete']],
      ['v1.3.5 Programmée · 01 juil. 2026 18:30 Publier maintenant Retirer', ['version-release', 'version-yank:1', 'version-delete']],
      ['v1.3.0 Actuelle Analyse : sain Retirer', ['version-yank:1']],
      ['v1.2.0 Bêta Retirée Remettre en ligne', ['version-yank:0', 'version-delete']],
    ]);
    assert.equal(await page.getAttribute('.st-scan', 'title'), '0/70');

    const confirm = async (selector, n, fill) => {
      await mark(page);
      await page.click(selector);
      if (fill !== undefined) {
        await page.waitForSelector('#modal[open]');
        if (fill) await page.fill('#st-ask', fill);
        await page.click('#modal .modal__foot button:last-child');
        await page.waitForFunction(() => !document.getElementById('modal').open);
      }
      await writes(site, n);
      await redrawn(page);
    };
    await confirm('[data-st="version-release"][data-id="44"]', 1, '');
    await confirm('[data-st="version-yank"][data-id="42"]', 2, '  Plante au démarrage ');
    await confirm('[data-st="version-yank"][data-id="41"]', 3);
    await confirm('[data-st="version-delete"][data-id="43"]', 4, '');
    assert.deepEqual(await writes(site, 4), [
      ['POST', 'studio/projects/neon/versions/44/release', {}],
      ['POST', 'studio/projects/neon/versions/42/yank', { yank: '1', reason: 'Plante au démarrage' }],
      ['POST', 'studio/projects/neon/versions/41/yank', { yank: '0', reason: '' }],
      ['DELETE', 'studio/projects/neon/versions/43', {}],
    ]);
  });
});
