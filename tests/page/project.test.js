'use strict';
// The project page: its action buttons, the offline page, the versions and
// install tabs, the light Markdown and video addresses, the private
// preview, verifying files, playing, a late answer of another project, and
// site markup in the description.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const {
  USER, booted, setups, withStorage, serveScript,
} = require('./lib/boot.js');
const { calls, flush } = require('./lib/clock.js');
const { servePictures } = require('./lib/pictures.js');
const { logToasts, toasts, toasted } = require('./lib/toasts.js');
const {
  TYPE_FILES, fullProject, installedCopy, projectShell,
} = require('./fixtures/project.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

// Stand-ins of the modules whose blocks the page takes when they exist,
// each leaving a mark where it was asked.
const FEATURES = `window.ORBLNFeatures = {
  played: [],
  countPlay(code) { this.played.push(code); },
  duration(s) { return 'D' + s; },
  detailActions(p) { return '<button type="button" class="btn x-extra" data-action="x-extra">+</button>'; },
  detailTop(p) { return '<div class="x-top"></div>'; },
  detailSide(p) { return '<div class="x-side"></div>'; },
  reviewsTab(p) { return '<div class="x-reviews">' + p.code + '</div>'; },
};`;
const UI = `window.ORBLNUi = { detailStats(p) { return '<div class="kpis x-stats"></div>'; } };`;
const MODULES = setups(serveScript({ 'js/features.js': FEATURES, 'js/ui.js': UI }), servePictures());

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// Opens a project's page and waits until it is drawn.
async function openProject(page, code) {
  await page.evaluate((c) => { location.hash = '#/project/' + encodeURIComponent(c); }, code);
  await page.waitForSelector(`.detail[data-code="${code}"]:not(:has(.is-loading))`);
}

const text = (s) => s.replace(/\s+/g, ' ').trim();

test('the action buttons, in their order, for each state of a project', async () => {
  // Installed automatically: files into a game folder that is not GTA V's.
  const base = {
    code: 'neon', title: 'Neon Drift', type: { ...TYPE_FILES, install_target: 'fivem' }, free: true, latest: { id: 301, version: '2.4.1', size: 20971520 },
  };
  const inst = (fields) => installedCopy('neon', 'Neon Drift', fields);
  const open = ['open-folder', 'Ouvrir le dossier'];
  const remove = ['uninstall', 'Désinstaller'];
  const extra = ['x-extra', '+'];
  const cases = [
    ['coming soon, not installed', { coming_soon: true, release_date: '2026-03-14', latest: null }, {},
      [['', 'Bientôt disponible · 14 mars 2026'], extra]],
    ['online with a play address', { type: { kind: 'island' }, play_url: 'https://play.kavrin.example/neon' }, {},
      [['play', 'Jouer'], extra]],
    ['online without a play address', { type: { kind: 'island' } }, {}, [extra]],
    ['an install running', {}, { jobs: true }, [['', 'En attente'], extra]],
    ['installed with an update', {}, { installed: inst({}), update: '2.5.0' },
      [['install', 'Mettre à jour · v2.5.0'], open, ['set-enabled', 'Désactiver'], remove, extra]],
    ['an installed game', { official: true }, { installed: inst({ mode: 'game' }) },
      [['launch-game', 'Jouer'], open, remove, extra]],
    ['installed files, disabled', {}, { installed: inst({ disabled: true }) },
      [open, ['set-enabled', 'Activer'], remove, extra]],
    ['an installed DLC pack', {}, { installed: inst({ mode: 'dlcpack' }) },
      [open, ['set-enabled', 'Désactiver'], remove, extra]],
    ['an installed OpenIV package', {}, { installed: inst({ mode: 'oiv' }) }, [open, remove, extra]],
    ['locked, sold on the site', { free: false, tebex: { price: 4.99 } }, {}, [['buy', 'Acheter · 4,99 €'], extra]],
    ['locked, price unknown', { free: false, tebex: { currency: 'USD' } }, {}, [['buy', 'Acheter'], extra]],
    ['bought elsewhere, no file here', { free: false, owned: true, purchased: true, latest: null }, {},
      [['', 'Acheté · sur ton compte FiveM'], extra]],
    ['installable, with a size', {}, {}, [['install', 'Installer · 20 Mo'], extra]],
    ['a creation', { type: { ...TYPE_FILES, install_target: 'download' }, latest: { id: 1 } }, {},
      [['install', 'Télécharger'], extra]],
    ['signed in: the heart, then edit', { can_edit: true, in_library: true }, { user: true },
      [['install', 'Installer · 20 Mo'], ['toggle-lib', ''], ['', 'Modifier'], extra]],
    ['signed in, coming soon: the bell', { coming_soon: true, latest: null }, { user: true },
      [['', 'Bientôt disponible'], ['toggle-lib', 'Me prévenir'], extra]],
    ['site pages', { official_page: 'https://neon.example', url: 'https://www.kavrin.example/p/neon' }, {},
      [['install', 'Installer · 20 Mo'], ['open-url', 'Page officielle'], ['open-url', 'Voir sur le site'], extra]],
    ['offline, signed in: no heart, no site or extra buttons',
      { _offline: true, url: 'https://www.kavrin.example/p/neon', latest: null }, { user: true, installed: inst({}) },
      [open, ['set-enabled', 'Désactiver'], remove]],
  ];
  const shell = projectShell({ user: null });
  await withPage(harness, { shell, setup: setups(SKIPPED, MODULES) }, async ({ page }) => {
    await booted(page);
    await page.waitForSelector('.library');
    const got = await page.evaluate(([list, user]) => {
      const { S } = window.ORBLN;
      return list.map(([name, fields, state]) => {
        S.installed = state.installed ? [state.installed] : [];
        S.jobs = Object.create(null);
        if (state.jobs) S.jobs.neon = { code: 'neon', title: 'Neon Drift', phase: 'prepare' };
        S.updates = Object.create(null);
        if (state.update) S.updates.neon = { code: 'neon', status: 'update_available', latest: { version: state.update } };
        S.user = state.user ? user : null;
        window.ORBLN.renderProjectView({ ...fields, _tab: 'overview' });
        const heart = document.querySelector('.detail__heart');
        // An icon button reads as its name.
        return [name, [...document.querySelectorAll('.detail__actions > *')].map((el) => [
          el.getAttribute('data-action') || '',
          el.textContent.replace(/\s+/g, ' ').trim() || (el.matches('.btn--icon:not(.detail__heart)') ? el.getAttribute('aria-label') : ''),
        ]), heart ? [heart.getAttribute('data-on'), heart.title] : null];
      });
    }, [cases.map(([name, fields, state]) => [name, { ...base, ...fields }, state]), USER]);
    for (const [i, [name, actions, heart]] of got.entries()) {
      assert.deepEqual(actions, cases[i][3], name);
      if (name.startsWith('signed in: the heart')) assert.deepEqual(heart, ['1', 'Dans ma bibliothèque']);
    }
    // The busy button cannot be clicked; the locked price follows the
    // language and the given currency.
    const more = await page.evaluate(() => {
      const O = window.ORBLN;
      O.S.user = null;
      O.S.installed = [];
      O.S.jobs = Object.create(null);
      O.S.jobs.neon = { code: 'neon' };
      O.renderProjectView({ code: 'neon', title: 'N', latest: { id: 1 } });
      const busy = document.querySelector('.detail__actions button').disabled;
      O.S.jobs = Object.create(null);
      window.I18N.set('en');
      O.renderProjectView({ code: 'neon', title: 'N', free: false, tebex: { price: 1234.5, currency: 'USD' } });
      const price = document.querySelector('[data-action="buy"]').textContent;
      window.I18N.set('fr');
      return { busy, price };
    });
    assert.deepEqual(more, { busy: true, price: 'Buy · 1,234.50 USD' });
  });
});

test('offline: an installed project on its install tab; any other code gets the error state', async () => {
  const shell = projectShell({
    installed: [installedCopy('tundra', 'Tundra Trails', { version: '0.9.2' })],
    routes: { 'GET projects/:code': () => { throw { code: 'offline', message: 'Le site est injoignable.' }; } },
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, MODULES, logToasts) }, async ({ page }) => {
    await booted(page);
    await openProject(page, 'tundra');
    const got = await page.evaluate(() => {
      const has = (sel) => !!document.querySelector(sel);
      return {
        tabs: [...document.querySelectorAll('.detail__tabs [data-tab]')].map((el) => el.getAttribute('data-tab')),
        active: document.querySelector('.detail__tabs .is-active').getAttribute('data-tab'),
        record: [window.ORBLN.S.detail._offline, window.ORBLN.S.detail._tab],
        installed: has('#detail-tab .detail__installed'),
        heart: has('.detail__heart'),
        features: ['.x-extra', '.x-top', '.x-side', '.x-reviews'].filter(has),
        stats: has('.x-stats'),
        title: document.querySelector('.hero__logo').getAttribute('data-fallback-title'),
      };
    });
    assert.deepEqual(got, {
      tabs: ['overview', 'versions', 'install'],
      active: 'install',
      record: [true, 'install'],
      installed: true,
      heart: false,
      features: [],
      stats: true,
      title: 'Tundra Trails',
    });
    await flush(page);
    assert.deepEqual(await toasts(page), ['error: Le site est injoignable.']);

    await openProject(page, 'harbor');
    const state = await page.evaluate(() => {
      const box = document.querySelector('.detail .empty');
      return [box.querySelector('i').className, box.querySelector('h2').textContent, box.querySelector('p').textContent,
        box.querySelector('a').getAttribute('href'), box.querySelector('a').textContent];
    });
    assert.deepEqual(state, ['fa-solid fa-ghost', 'Une erreur est survenue.', 'Le site est injoignable.', '#/explore', 'Retour']);
  });
});

test('versions: latest and installed chips, withdrawn versions, variants, beta', async () => {
  const versions = [
    { id: 301, version: '2.4.1', variant: 11, released_at: '2025-05-18T10:00:00Z', size: 1048576, downloads: 12, author: 'Zoé' },
    { id: 290, version: '2.4.0', variant: 12, variant_name: 'Édition FiveM', channel: 'beta', released_at: '2025-04-02T10:00:00Z', size: 2097152 },
    { id: 250, version: '2.3.0', released_at: '2025-02-11T10:00:00Z', yanked: true, yank_reason: 'Plante au chargement.', changelog: '- **Ancienne**' },
  ];
  const two = fullProject('neon', 'Neon Drift', { versions, variants: [{ id: 11, name: 'Édition solo' }, { id: 12, name: 'Édition FiveM' }, { id: 0, name: 'Sans fichier' }] });
  const one = fullProject('solo', 'Solo', { versions, variants: [{ id: 11, name: 'Édition solo' }] });
  const shell = projectShell({
    projects: { neon: two, solo: one },
    installed: [installedCopy('neon', 'Neon Drift', { version_id: 301 })],
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, MODULES) }, async ({ page }) => {
    await booted(page);
    const read = () => page.evaluate(() => [...document.querySelectorAll('.version')].map((v) => ({
      head: [...v.querySelectorAll('.version__head .chip')].map((c) => c.textContent),
      meta: v.querySelector('.version__meta').textContent,
      yank: v.querySelector('.version__yank') ? v.querySelector('.version__yank').textContent : null,
      button: v.querySelector('[data-action="install"]') ? v.querySelector('[data-action="install"]').getAttribute('data-version') : null,
      notes: v.querySelector('.version__notes') ? v.querySelector('.version__notes').innerHTML : null,
    })));
    await openProject(page, 'neon');
    await page.click('[data-tab="versions"]');
    assert.deepEqual(await read(), [
      {
        head: ['Dernière', 'Installée', 'Édition solo'], meta: '18 mai 2025 · 1,0 Mo · 12 téléchargements · par Zoé', yank: null, button: null, notes: null,
      },
      {
        head: ['Édition FiveM', 'Bêta'], meta: '02 avr. 2025 · 2,0 Mo · 0 téléchargements', yank: null, button: '290', notes: null,
      },
      {
        head: ['Sans fichier', 'Retirée'], meta: '11 févr. 2025 · — · 0 téléchargements', yank: 'Plante au chargement.', button: null,
        notes: '<ul><li><strong>Ancienne</strong></li></ul>',
      },
    ]);
    assert.equal(await page.textContent('[data-tab="versions"]'), 'Versions 3');

    await openProject(page, 'solo');
    await page.click('[data-tab="versions"]');
    const solo = await read();
    assert.deepEqual(solo.map((v) => v.head), [['Dernière'], ['Bêta'], ['Retirée']]);
    assert.deepEqual(solo.map((v) => v.button), ['301', '290', null]);

    // A paid project offers no version, and shows no download figures.
    await page.evaluate(() => {
      const { S } = window.ORBLN;
      S.detail = { ...S.detail, free: false, tebex: { price: 3 } };
      window.ORBLN.refresh();
    });
    const paid = await read();
    assert.deepEqual(paid.map((v) => [v.button, v.meta]), [
      [null, '18 mai 2025 · 1,0 Mo · par Zoé'], [null, '02 avr. 2025 · 2,0 Mo'], [null, '11 févr. 2025 · —'],
    ]);

    // Without versions.
    await page.evaluate(() => {
      const { S } = window.ORBLN;
      S.detail = { ...S.detail, versions: [] };
      window.ORBLN.refresh();
    });
    assert.equal(text(await page.textContent('#detail-tab')), "Aucune archive n'est disponible pour l'instant.");
  });
});

test('install tab: the notice of each install mode, the dlclist panel and the installed copy', async () => {
  const type = (install_target, install_method) => ({ ...TYPE_FILES, install_target, install_method });
  const cases = [
    ['creation', type('download'), 'callout--warn', 'fa-file-zipper', /^Création : le fichier est enregistré/],
    ['download with a method', type('gtav_legacy', 'files'), 'callout--warn', 'fa-file-zipper', /^Installation manuelle :/],
    ['download without a method', type('gtav_legacy'), 'callout--warn', 'fa-file-zipper', /^Le créateur n'a pas encore indiqué/],
    ['oiv', type('gtav_enhanced', 'oiv'), 'callout--ok', 'fa-box-open', /^Package OpenIV : .* avec OpenIV pour GTA V Enhanced\.$/],
    ['dlcpack', type('gtav_legacy', 'dlcpack'), 'callout--ok', 'fa-cubes', /^Pack DLC : .* dans GTA V Legacy,/],
    ['files', type('fivem', 'files'), 'callout--ok', 'fa-wand-magic-sparkles', /^Orbel Launcher pose les fichiers au bon endroit/],
    ['online', { kind: 'island' }, '', 'fa-globe', /^Ce projet se joue en ligne/],
    ['locked, sold on the site', type('fivem'), 'callout--warn', 'fa-lock', /^Projet payant : achète-le/, { free: false, tebex: { price: 2 } }],
    ['locked elsewhere', type('fivem'), 'callout--warn', 'fa-lock', /^Projet payant : l'achat se fait/, { free: false }],
  ];
  const shell = projectShell({
    installed: [
      installedCopy('harbor', 'Harbor Lights', {
        mode: 'dlcpack', install_target: 'gtav_enhanced', dlc_items: ['harbor', 'harbor_audio'], has_code: true, files: [{}, {}, {}],
      }),
      installedCopy('ember', 'Ember City', {
        mode: 'files', install_target: 'fivem_server', resources: ['a', 'b'], target_dir: '/srv/fivem/resources/[orbel]',
      }),
      installedCopy('oivpack', 'Oiv Pack', { mode: 'oiv' }),
    ],
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, MODULES) }, async ({ page }) => {
    await booted(page);
    await page.waitForSelector('.library');
    const notices = await page.evaluate((list) => list.map(([name, type, , , , fields]) => {
      window.ORBLN.renderProjectView({
        code: 'x', title: 'X', type, _tab: 'install', ...(fields || {}),
      });
      const box = document.querySelector('#detail-tab .callout');
      return [name, box.className, box.querySelector('i').className, box.textContent.trim()];
    }), cases);
    for (const [i, [name, cls, icon, said]] of notices.entries()) {
      const [, , wantCls, wantIcon, wantText] = cases[i];
      assert.ok(!wantCls || cls.includes(wantCls), `${name}: ${cls}`);
      assert.ok(icon.includes(wantIcon), `${name}: ${icon}`);
      assert.match(said, wantText, name);
    }

    const installed = await page.evaluate(() => {
      const out = {};
      for (const code of ['harbor', 'ember', 'oivpack']) {
        window.ORBLN.renderProjectView({
          code, title: code, type: { kind: 'file' }, requirements: ['Script Hook V'], install: '# Étapes\n- Lance le jeu', _tab: 'install',
        });
        const tab = document.getElementById('detail-tab');
        const panel = tab.querySelector('.detail__installed');
        out[code] = {
          dlc: tab.querySelector('.detail__dlc') ? [tab.querySelector('.detail__dlc .panel__title').textContent,
            tab.querySelector('.detail__dlc p').textContent, tab.querySelector('.dlclist__lines').textContent] : null,
          title: panel.querySelector('.panel__title').textContent,
          path: panel.querySelector('.detail__path').textContent,
          lines: [...panel.querySelectorAll('.detail__line')].map((p) => p.textContent),
          tools: [...panel.querySelectorAll('button')].map((b) => [b.getAttribute('data-action'), b.textContent]),
          sections: [...tab.querySelectorAll('.detail__section')].map((s) => s.innerHTML),
        };
      }
      return out;
    });
    const tools = [['open-folder', 'Ouvrir le dossier'], ['verify', 'Vérifier les fichiers']];
    const sections = ['<h3 class="detail__h">Prérequis</h3><ul class="detail__reqs"><li>Script Hook V</li></ul>',
      '<h3 class="detail__h">Instructions du créateur</h3><div class="md"><h3>Étapes</h3><ul><li>Lance le jeu</li></ul></div>'];
    assert.deepEqual(installed.harbor, {
      dlc: ['dlclist.xml', 'Le pack DLC est en place dans le dossier dlcpacks de GTA V Enhanced. Pour que le jeu le charge, ajoute sa ligne à dlclist.xml.',
        '<Item>dlcpacks:/harbor/</Item>\n<Item>dlcpacks:/harbor_audio/</Item>'],
      title: 'Installé dans',
      path: 'C:\\Games\\GTA V\\mods\\harbor',
      lines: ['v2.4.1 · 3 fichier(s) · 20 Mo · 20 mai 2025 · Contient du code exécutable (.asi/.dll)'],
      tools,
      sections,
    });
    assert.deepEqual(installed.ember.lines, ['v2.4.1 · 2 fichier(s) · 20 Mo · 20 mai 2025', 'server.cfg : ensure a, ensure b']);
    assert.equal(installed.ember.dlc, null);
    assert.equal(installed.oivpack.title, 'Enregistré dans');
  });
});

test('light Markdown and video addresses', async () => {
  const shell = projectShell();
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    const md = await page.evaluate((list) => list.map((s) => window.ORBLN.mdLite(s)), [
      '# Titre\n- un\n- deux\n\n**gras** et `code`',
      '1. x',
      '<img src=x onerror="alert(1)"> & <b>',
      'ligne un\r\n  * point  \r\nligne deux',
      'un **gras sans fin',
      '#### quatre\n#sans espace\n-collé\n+ plus',
      '',
    ]);
    assert.deepEqual(md, [
      '<h3>Titre</h3><ul><li>un</li><li>deux</li></ul><p><strong>gras</strong> et <code>code</code></p>',
      '<p>1. x</p>',
      '<p>&lt;img src=x onerror=&quot;alert(1)&quot;&gt; &amp; &lt;b&gt;</p>',
      '<p>ligne un</p><ul><li>point</li></ul><p>ligne deux</p>',
      '<p>un **gras sans fin</p>',
      '<p>#### quatre</p><p>#sans espace</p><p>-collé</p><ul><li>plus</li></ul>',
      '',
    ]);

    const ids = await page.evaluate((list) => list.map((s) => window.ORBLN.youtubeId(s)), [
      'https://youtu.be/dQw4w9WgXcQ?t=42',
      'https://www.youtube.com/shorts/abcDEF_12-x',
      'https://youtube.com/live/LiveId12345',
      'https://www.youtube-nocookie.com/embed/Emb3d_Id-9?rel=0',
      'https://www.youtube.com/watch?feature=share&v=WatchId_123&t=5',
      'https://m.youtube.com/watch?v=Mobile12345',
      'https://www.youtube.com/watch?xv=NotAnId1234',
      'https://vimeo.com/123456789',
      'https://notyoutube.com/watch?v=Spoofed1234',
      'https://youtu.be/abc',
      null,
    ]);
    assert.deepEqual(ids, ['dQw4w9WgXcQ', 'abcDEF_12-x', 'LiveId12345', 'Emb3d_Id-9', 'WatchId_123', 'Mobile12345', null, null, null, null, null]);
  });
});

test('overview: the video frame, the plain video button, the description and the gallery', async () => {
  const shell = projectShell({
    projects: {
      neon: fullProject('neon', 'Neon Drift', { video: 'https://youtu.be/dQw4w9WgXcQ', gallery: ['https://cdn.kavrin.example/g/1.png'] }),
      vimeo: fullProject('vimeo', 'Vimeo', { video: 'https://vimeo.com/123456789', description_html: '  ', gallery: [] }),
    },
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, MODULES) }, async ({ page }) => {
    await booted(page);
    await openProject(page, 'neon');
    const got = await page.evaluate(() => {
      const frame = document.querySelector('.video iframe');
      const img = document.querySelector('.gallery [data-zoom] img');
      return {
        frame: ['src', 'loading', 'referrerpolicy', 'allow'].map((a) => frame.getAttribute(a)).concat(frame.allowFullscreen),
        open: document.querySelector('.video__open').getAttribute('data-url'),
        desc: document.querySelector('.detail__desc').classList.contains('md'),
        gallery: [img.closest('[data-zoom]').getAttribute('data-zoom'), img.loading],
      };
    });
    assert.deepEqual(got, {
      frame: ['https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?rel=0', 'lazy', 'strict-origin-when-cross-origin',
        'accelerometer; clipboard-write; encrypted-media; gyroscope; picture-in-picture; fullscreen', true],
      open: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ',
      desc: true,
      gallery: ['https://cdn.kavrin.example/g/1.png', 'lazy'],
    });
    await page.click('.video__open');
    await calls(shell, 'open_url', 1);
    assert.deepEqual(shell.callsOf('open_url'), [{ url: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ' }]);
    // A description link opens in the browser.
    await page.click('.detail__desc a');
    await calls(shell, 'open_url', 2);
    assert.deepEqual(shell.callsOf('open_url')[1], { url: 'https://git.kavrin.example/neon' });
    await page.click('.gallery__item');
    await page.waitForSelector('#modal.lightbox[open] img[src="https://cdn.kavrin.example/g/1.png"]');
    await page.keyboard.press('Escape');

    await openProject(page, 'vimeo');
    const plain = await page.evaluate(() => ({
      frame: !!document.querySelector('.video'),
      button: [document.querySelector('.video__open').textContent, document.querySelector('.video__open').getAttribute('data-url')],
      desc: document.querySelector('.detail__nodesc').textContent,
      gallery: !!document.querySelector('.gallery'),
    }));
    assert.deepEqual(plain, {
      frame: false, button: ['Voir la vidéo', 'https://vimeo.com/123456789'], desc: 'Pas de description.', gallery: false,
    });
  });
});

test('site markup in the description can neither act nor change the page', async () => {
  const html = '<p>Avant</p><button data-action="uninstall" data-code="neon" class="btn">Nettoyer</button>'
    + '<script>window.ran = 1</script><base href="https://evil.example/"><iframe src="https://www.youtube.com/embed/x"></iframe>'
    + '<form action="https://evil.example/"><input name="q"></form><a href="javascript:alert(1)" data-open="other">lien</a>'
    + '<img src="https://cdn.kavrin.example/x.png" data-zoom="https://evil.example/">';
  const shell = projectShell({
    projects: { neon: fullProject('neon', 'Neon Drift', { description_html: html, video: null, gallery: [] }) },
    installed: [installedCopy('neon', 'Neon Drift')],
    answers: { uninstall_project: null },
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, MODULES) }, async ({ page }) => {
    await booted(page);
    await openProject(page, 'neon');
    const got = await page.evaluate(() => {
      const desc = document.querySelector('.detail__desc');
      return {
        kept: desc.innerHTML,
        base: document.querySelectorAll('base').length,
        acting: document.querySelectorAll('.detail__desc [data-action], .detail__desc [data-open], .detail__desc [data-zoom], .detail__desc [onerror]').length,
        ran: window.ran || null,
      };
    });
    assert.deepEqual(got, {
      kept: '<p>Avant</p>Nettoyer<a>lien</a><img src="https://cdn.kavrin.example/x.png">',
      base: 0,
      acting: 0,
      ran: null,
    });
    await page.click('.detail__desc', { position: { x: 5, y: 40 } });
    await page.click('.detail__desc a');
    await page.click('.detail__desc img');
    await flush(page);
    assert.equal(shell.callsOf('uninstall_project').length, 0);
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
    assert.equal(await page.evaluate(() => location.hash), '#/project/neon');
  });
});

test("the private preview names the status; ratings take the interface language's decimal mark", async () => {
  const shell = projectShell();
  await withPage(harness, { shell, setup: setups(SKIPPED, MODULES) }, async ({ page }) => {
    await booted(page);
    await page.waitForSelector('.library');
    const got = await page.evaluate(async () => {
      const O = window.ORBLN;
      const p = { code: 'neon', title: 'N', rating: { average: 4.5, count: 12 }, _tab: 'overview' };
      // German's file comes once German is chosen.
      await window.I18N.load('de');
      const warn = (status) => {
        O.renderProjectView({ ...p, status });
        const box = document.querySelector('.detail__main .callout--warn');
        return box ? box.textContent.trim() : null;
      };
      const ratings = {};
      for (const code of ['fr', 'en', 'de', 'ru']) {
        window.I18N.set(code);
        O.renderProjectView(p);
        const card = document.createElement('div');
        card.innerHTML = O.card({ ...p, free: true });
        ratings[code] = [document.querySelector('.hero__meta .stat--rating').textContent,
          document.querySelector('[data-tab="reviews"] .count').textContent, card.querySelector('.stat--rating').textContent];
      }
      window.I18N.set('fr');
      return {
        approved: warn('approuve'), draft: warn('brouillon'), none: warn(undefined), ratings,
      };
    });
    assert.equal(got.approved, null);
    assert.equal(got.none, null);
    assert.equal(got.draft, 'Aperçu privé : ce projet est « Brouillon », seuls son équipe et la modération le voient.');
    // As sizes and prices on the same page: 4,5 in French, 4.5 in English.
    const comma = ['4,5 (12)', '4,5 ★', '4,5'];
    assert.deepEqual(got.ratings, {
      fr: comma, en: ['4.5 (12)', '4.5 ★', '4.5'], de: comma, ru: comma,
    });
  });
});

test('verify: all intact, files missing or changed, a failure', async () => {
  const answers = [
    { ok: true, missing: [], modified: [], total: 2 },
    { ok: false, missing: ['a.rpf', 'b.rpf'], modified: ['c.asi'], total: 9 },
    { error: { code: 'not_installed', message: "Ce projet n'est pas installé." } },
  ];
  let n = 0;
  const shell = projectShell({
    projects: { neon: fullProject('neon', 'Neon Drift') },
    installed: [installedCopy('neon', 'Neon Drift')],
    answers: {
      verify_project: () => {
        const a = answers[n];
        n += 1;
        if (a.error) throw a.error;
        return a;
      },
    },
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, MODULES, logToasts) }, async ({ page }) => {
    await booted(page);
    await openProject(page, 'neon');
    await page.click('[data-tab="install"]');
    await page.evaluate(() => {
      window.toastTimes = [];
      const set = window.setTimeout;
      // A toast's own timer is the first one set once it is shown.
      window.setTimeout = (fn, ms, ...rest) => {
        const last = document.querySelector('#toasts .toast:last-child');
        if (last && !last.timed) {
          last.timed = true;
          window.toastTimes.push(ms);
        }
        return set(fn, ms, ...rest);
      };
    });
    for (let i = 1; i <= 3; i += 1) {
      await page.click('[data-action="verify"]');
      await toasted(page, i);
      await page.waitForSelector('[data-action="verify"]:not(:disabled)');
    }
    assert.deepEqual(shell.callsOf('verify_project'), [{ code: 'neon' }, { code: 'neon' }, { code: 'neon' }]);
    assert.deepEqual(await toasts(page), [
      'ok: Tous les fichiers sont présents et intacts.',
      'error: 2 manquant(s), 1 modifié(s) : réinstalle le projet pour réparer.',
      "error: Ce projet n'est pas installé.",
    ]);
    assert.deepEqual(await page.evaluate(() => window.toastTimes), [6000, 6000, 4200]);
  });
});

test('play reports the launch and opens the game', async () => {
  const shell = projectShell({
    projects: { canyon: fullProject('canyon', 'Canyon Run', { type: { kind: 'island', label: 'Île Fortnite' }, play_url: 'https://play.kavrin.example/canyon', game_code: '1234-5678-9012' }) },
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, MODULES) }, async ({ page }) => {
    await booted(page);
    await openProject(page, 'canyon');
    const code = await page.evaluate(() => [document.querySelector('.detail__code .code-box').textContent,
      document.querySelector('.detail__code [data-action="copy"]').getAttribute('data-text'),
      document.querySelector('.detail__code p').textContent]);
    assert.deepEqual(code, ['1234-5678-9012', '1234-5678-9012', 'Ce projet se joue en ligne : rien à installer, le bouton « Jouer » ouvre le jeu.']);
    await page.click('.detail__actions [data-action="play"]');
    await calls(shell, 'open_url', 1);
    assert.deepEqual(shell.callsOf('open_url'), [{ url: 'https://play.kavrin.example/canyon' }]);
    assert.deepEqual(await page.evaluate(() => window.ORBLNFeatures.played), ['canyon']);
  });
});

test('a tab click redraws only the tab; a late answer of another project is dropped', async () => {
  let releaseA = null;
  const shell = projectShell({
    projects: {
      a: () => new Promise((resolve) => { releaseA = () => resolve(fullProject('a', 'Projet A')); }),
      b: fullProject('b', 'Projet B'),
    },
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, MODULES) }, async ({ page }) => {
    await booted(page);
    await openProject(page, 'b');
    await page.evaluate(() => { document.querySelector('.detail__hero').marked = true; });
    await page.click('[data-tab="reviews"]');
    const tab = await page.evaluate(() => ({
      hero: document.querySelector('.detail__hero').marked === true,
      tab: window.ORBLN.S.detail._tab,
      active: [...document.querySelectorAll('.detail__tabs .is-active')].map((el) => el.getAttribute('data-tab')),
      content: document.getElementById('detail-tab').textContent,
    }));
    assert.deepEqual(tab, {
      hero: true, tab: 'reviews', active: ['reviews'], content: 'b',
    });
    // A redraw from memory keeps the tab; a new visit opens the overview.
    await page.evaluate(() => window.ORBLN.refresh());
    assert.equal(await page.getAttribute('.detail__tabs .is-active', 'data-tab'), 'reviews');

    await page.evaluate(() => { location.hash = '#/project/a'; });
    await page.waitForSelector('.detail[data-code="a"] .is-loading');
    await page.evaluate(() => { location.hash = '#/project/b'; });
    await page.waitForSelector('.detail[data-code="b"] .detail__tabs');
    assert.equal(await page.getAttribute('.detail__tabs .is-active', 'data-tab'), 'overview');
    releaseA();
    await flush(page);
    await flush(page);
    const after = await page.evaluate(() => [window.ORBLN.S.detail.code, document.querySelector('.detail').getAttribute('data-code'),
      document.querySelector('.hero__logo').getAttribute('data-fallback-title')]);
    assert.deepEqual(after, ['b', 'b', 'Projet B']);
  });
});

// Six key figures: one row on a wide window, two rows of three where the
// page turns to one column; none cut.
test('the key figures: six on one row at 1280 px, three a row at 960 px', async () => {
  const shell = projectShell({ projects: { neon: fullProject('neon', 'Neon Drift', { launches: 1250, live: { players: 7 } }) } });
  for (const [viewport, perRow] of [[{ width: 1280, height: 800 }, 6], [{ width: 960, height: 620 }, 3]]) {
    await withPage(harness, { shell, setup: SKIPPED, viewport }, async ({ page }) => {
      await booted(page);
      await openProject(page, 'neon');
      await page.waitForSelector('.detail__kpis .kpi');
      const got = await page.evaluate(() => {
        const kpis = [...document.querySelectorAll('.detail__kpis .kpi')];
        const tops = kpis.map((k) => Math.round(k.getBoundingClientRect().top));
        return {
          n: kpis.length,
          first: tops.filter((top) => top === tops[0]).length,
          cut: kpis.filter((k) => k.scrollWidth > k.clientWidth + 1).map((k) => k.textContent),
        };
      });
      assert.deepEqual(got, { n: 6, first: perRow, cut: [] }, `${viewport.width}`);
    });
  }
});
