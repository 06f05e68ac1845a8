'use strict';
// The library screen: installed projects grouped by game, projects added on
// the site, purchases, the guest's hint; the library load with its
// announcement of released projects; the library toggle.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const {
  USER, booted, serveScript, setups, withStorage,
} = require('./lib/boot.js');
const { servePictures, picturesOf, shoot } = require('./lib/pictures.js');
const { onClock, withClock, holdClock } = require('./lib/clock.js');
const { CATALOGUE, project, siteShell } = require('./fixtures/projects.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const record = (code, title, typeKey, fields = {}) => ({
  code, title, type_key: typeKey, type_label: typeKey, mode: 'files', version: '1.0.0', target_dir: `/games/${code}`, ...fields,
});

async function showLibrary(page) {
  await page.evaluate(() => { location.hash = '#/library'; });
  await page.waitForSelector('.library .page__head .btn');
}

// The library as the page shows it: sections by heading, with their cards.
const libraryView = (page) => page.evaluate(() => {
  const text = (el) => (el ? el.innerText.replace(/\s+/g, ' ').trim() : null);
  return {
    groups: [...document.querySelectorAll('.lib-group')].map((g) => [
      g.getAttribute('data-group'), text(g.querySelector('.lib-group__head')),
      [...g.querySelectorAll('.card__title')].map(text),
    ]),
    headings: [...document.querySelectorAll('#view h2.h2')].map(text),
    added: [...document.querySelectorAll('#view h2.h2 + .grid .card__title')].map(text),
    purchases: [...document.querySelectorAll('.buy-row')].map(text),
    empty: text(document.querySelector('#view .empty h2')),
    hint: text(document.querySelector('.lib-login')),
    setup: text(document.querySelector('.lib-setup')),
  };
});

test('installed projects are grouped by game, then come added projects and purchases', async () => {
  const installed = [
    record('neon', 'Neon Drift (installé)', 'gtav_sp_vehicle'),
    record('odd', 'Oddity', 'weird_key', { mode: 'download' }),
    record('srv', 'Serveur RP', 'fivem_server_resource'),
    record('legacy', 'Legacy Pack', 'gtav_legacy_addon'),
    record('stellar', 'Stellar Odyssey', 'orbel_game', { mode: 'game' }),
    record('nokey', 'Sans type', ''),
    record('red', 'RedM Ranch', 'redm_resource'),
  ];
  const added = [CATALOGUE.find((p) => p.code === 'midnight'), CATALOGUE.find((p) => p.code === 'harbor')];
  const neon = CATALOGUE.find((p) => p.code === 'neon');
  const shell = siteShell({
    user: USER,
    installed,
    library: [neon, ...added],
    purchases: [{ project: added[1], date: '2025-05-01T10:00:00Z', amount: 12.5, currency: 'EUR' },
      { project: project('gift', 'Cadeau'), date: '2025-04-03T10:00:00Z' }],
  });
  const top = "window.ORBLNFeatures = { libraryTop() { return '<div id=\"lib-top\">jeux</div>'; } };";
  await withPage(harness, { shell, setup: setups(SKIPPED, serveScript({ 'js/features.js': top })) }, async ({ page }) => {
    await booted(page);
    await showLibrary(page);
    assert.deepEqual(await libraryView(page), {
      groups: [
        ['gtav_legacy', 'GTA V Legacy 2', ['Neon Drift (installé)', 'Legacy Pack']],
        ['fivem_server', 'FiveM — serveur 1', ['Serveur RP']],
        ['redm', 'RedM — serveur 1', ['RedM Ranch']],
        ['orbel_game', 'Jeux Kavrin Games Rirozovuro 1', ['Stellar Odyssey']],
        ['other', 'Autres 2', ['Oddity', 'Sans type']],
      ],
      headings: ['Installés 7', 'Ajoutés à ma bibliothèque 2', 'Mes achats 2'],
      added: ['Midnight Garage', 'Harbor Lights'],
      purchases: ['Harbor Lights 01 mai 2025 · 12,50 EUR · Tebex Acheté', 'Cadeau 03 avr. 2025 · Tebex Acheté'],
      empty: null,
      hint: null,
      setup: null,
    });
    // The features module's block sits above the lists.
    assert.equal(await page.evaluate(() => !!document.querySelector('.library > #lib-top + .h2, .library #lib-top')), true);
    // An installed card takes the site's record under the install's own title.
    const neonCard = await page.$eval('.lib-group[data-group="gtav_legacy"] .card', (c) => [
      c.getAttribute('data-open'), c.querySelector('.card__author').textContent.trim(), c.querySelector('.chip').textContent,
    ]);
    assert.deepEqual(neonCard, ['neon', 'Par Zoé', 'Installé · v1.0.0']);
    // A purchase opens its project.
    await page.click('.buy-row');
    assert.equal(await page.evaluate(() => location.hash), '#/project/harbor');
  });
});

test('a guest sees the empty state, the sign-in hint and the game folder warning', async () => {
  const shell = siteShell({ settings: { valid: [] } });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await showLibrary(page);
    const view = await libraryView(page);
    assert.deepEqual(view, {
      groups: [],
      headings: [],
      added: [],
      purchases: [],
      empty: "Rien ici pour l'instant",
      hint: 'Connecte-toi pour retrouver les projets ajoutés à ta bibliothèque sur le site. Se connecter',
      setup: 'Indique où sont installés tes jeux pour que Orbel Launcher sache où poser les fichiers. Configurer',
    });
    // A guest's library is never asked of the site.
    assert.equal(shell.callsOf('api_get').filter((a) => a.path.startsWith('me/')).length, 0);
    await page.click('.lib-login [data-action="show-login"]');
    await page.waitForSelector('#login:not([hidden])');
  });
});

test('a released project is announced once, for 12 s, with the library counter lit', async () => {
  let loads = 0;
  const dust = project('dust', 'Dustbowl', { coming_soon: true });
  const next = project('next', 'Next Up', { coming_soon: true });
  // Dustbowl comes out between the first and the second load.
  const shell = siteShell({
    user: USER,
    installed: [record('neon', 'Neon', 'gtav_sp_vehicle')],
    library: () => {
      loads += 1;
      return loads === 1 ? [dust, next] : [{ ...dust, coming_soon: false }, next];
    },
  });
  // A home screen of its own, so that start-up loads the library only once.
  const features = serveScript({ 'js/features.js': 'window.ORBLNFeatures = { renderHome() {} };' });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, features) }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => window.localStorage.getItem('orbln.soonSeen.7') === '["dust","next"]');
    await holdClock(page);
    await showLibrary(page);
    const toast = await page.waitForSelector('#toasts .toast--info');
    assert.equal(await toast.textContent(), '« Dustbowl » est sorti ! Il est disponible dans ta bibliothèque.');
    assert.equal(await page.$eval('[data-badge="library"]', (b) => b.classList.contains('side__badge--hot')), true);
    assert.equal(await page.evaluate(() => window.ORBLN.store.get('soonSeen.7')), '["next"]');
    await page.clock.runFor(11999);
    assert.equal(await page.$$eval('#toasts .toast--info', (t) => t.length), 1);
    await page.clock.runFor(1);
    assert.equal(await page.$$eval('#toasts .toast--info', (t) => t.length), 0);
    // The next load says nothing more.
    await page.evaluate(() => window.ORBLN.loadLibrary());
    assert.equal(loads, 3);
    assert.equal(await page.$$eval('#toasts .toast--info', (t) => t.length), 0);
  });
});

test('a failed purchases request keeps what was bought', async () => {
  const harbor = CATALOGUE.find((p) => p.code === 'harbor');
  let failing = false;
  const shell = siteShell({
    user: USER,
    purchases: () => {
      if (failing) throw { code: 'network', message: 'Erreur réseau.' };
      return [{ project: harbor, date: '2025-05-01T10:00:00Z', amount: 12.5, currency: 'EUR' }];
    },
  });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => window.ORBLN.S.ownedCodes && window.ORBLN.S.ownedCodes.has('harbor'));
    failing = true;
    await showLibrary(page);
    const chips = await page.evaluate((p) => {
      const box = document.createElement('div');
      box.innerHTML = window.ORBLN.card(p);
      return [box.querySelector('.chip').textContent, box.querySelector('.card__actions button').getAttribute('data-action')];
    }, harbor);
    assert.deepEqual(chips, ['Acheté', 'install']);
    assert.equal(await page.$$eval('.buy-row', (rows) => rows.length), 1);
  });
  // Never loaded and failing: no purchases rather than none known.
  const fresh = siteShell({ user: USER, purchases: () => { throw { code: 'network', message: 'Erreur réseau.' }; } });
  await withPage(harness, { shell: fresh, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await showLibrary(page);
    assert.deepEqual(await page.evaluate(() => [window.ORBLN.S.purchases, window.ORBLN.S.ownedCodes.size]), [[], 0]);
  });
});

test('the bell and the heart add to and remove from the library', async () => {
  const soon = project('soon', 'Bientôt là', { coming_soon: true, release_date: '2026-01-20' });
  let refuse = null;
  const mine = new Set();
  const shell = siteShell({
    user: USER,
    library: () => [...mine].map((code) => project(code, code)),
    answers: {
      library_set: ({ code, add }) => {
        if (refuse) throw refuse;
        if (add) mine.add(code);
        else mine.delete(code);
        return null;
      },
    },
  });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await page.evaluate((p) => {
      window.ORBLN.S.detail = { ...p, in_library: false };
      document.getElementById('main').insertAdjacentHTML('beforeend',
        `<div id="fixture">${window.ORBLN.primaryAction(p, 'sm')}
          <button id="heart" data-action="toggle-lib" data-code="soon" data-on="1">♥</button></div>`);
    }, soon);
    await page.click('#fixture [data-bell]');
    await page.waitForSelector('#toasts .toast--ok');
    assert.equal(await page.textContent('#toasts .toast--ok'), "C'est noté : tu seras prévenu à la sortie.");
    assert.deepEqual(shell.callsOf('library_set'), [{ code: 'soon', add: true }]);
    assert.deepEqual(await page.evaluate(() => [window.ORBLN.S.libraryCodes.has('soon'), window.ORBLN.S.detail.in_library]), [true, true]);
    // The card now says so.
    assert.match(await page.evaluate((p) => window.ORBLN.primaryAction(p, 'sm'), soon), /Je serai prévenu/);

    await page.click('#heart');
    await page.waitForFunction(() => [...document.querySelectorAll('#toasts .toast--ok')].some((t) => t.textContent === 'Retiré de ta bibliothèque.'));
    assert.deepEqual(shell.callsOf('library_set')[1], { code: 'soon', add: false });
    assert.equal(await page.evaluate(() => window.ORBLN.S.libraryCodes.has('soon')), false);
    assert.equal(await page.$eval('#heart', (b) => b.disabled), false);

    refuse = { code: 'network', message: 'Erreur réseau.' };
    await page.click('#heart');
    assert.equal(await (await page.waitForSelector('#toasts .toast--error')).textContent(), 'Erreur réseau.');
    refuse = { code: 'unauthorized', message: 'Session expirée.' };
    await page.click('#heart');
    await page.waitForFunction(() => window.ORBLN.S.user === null);
    // A guest is told to sign in, and nothing is asked of the site; the
    // expired session said the same, so its toast says it again rather than
    // a copy.
    const before = shell.callsOf('library_set').length;
    await page.evaluate(() => document.querySelectorAll('#toasts .toast--info').forEach((el) => {
      el.classList.remove('is-again');
      el.dataset.old = '1';
    }));
    await page.click('#heart');
    await page.waitForFunction(() => document.querySelector('#toasts .toast--info.is-again, #toasts .toast--info:not([data-old])'));
    assert.deepEqual(await page.$$eval('#toasts .toast--info', (els) => els.map((e) => e.textContent)),
      ['Connecte-toi pour utiliser ta bibliothèque.']);
    assert.equal(shell.callsOf('library_set').length, before);
  });
});

test('screenshot: the library with its groups, added projects and purchases', async () => {
  const byCode = (code) => CATALOGUE.find((p) => p.code === code);
  const installed = [
    record('neon', 'Neon Drift', 'gtav_sp_vehicle', { version: '1.2.0', ...picturesOf('Neon Drift').images, creator: 'Zoé' }),
    record('lowrider', 'Lowrider Pack', 'gtav_sp_vehicle', { version: '3.0', creator: 'Kael' }),
    record('ember', 'Ember City RP', 'fivem_client', { version: '0.9.1', creator: 'Kael' }),
    record('stellar', 'Stellar Odyssey', 'orbel_game', { mode: 'game', version: '1.4.2' }),
    record('oddity', 'Oddity', 'weird_key', { mode: 'download', version: '2.0' }),
  ];
  const shell = siteShell({
    user: USER,
    installed,
    library: [byCode('neon'), byCode('lowrider'), byCode('ember'), byCode('stellar'), byCode('midnight'), byCode('dustbowl'), byCode('harbor')],
    purchases: [{ project: byCode('harbor'), date: '2025-11-02T10:00:00Z', amount: 12.5, currency: 'EUR' }],
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, servePictures()), viewport: { width: 1280, height: 900 } }, async (session) => {
    const { page } = session;
    await booted(page);
    await page.evaluate(() => { window.ORBLN.S.updates = { ember: { code: 'ember', status: 'update_available' } }; });
    await showLibrary(page);
    await page.waitForSelector('.buy-row');
    await shoot(session, 'library.png');
    // Further down: the other groups, the added projects and the purchases.
    await shoot(session, 'library-lists.png', { scroll: 'bottom' });
  });
});
