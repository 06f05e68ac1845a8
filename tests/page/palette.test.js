'use strict';
// The search-everywhere palette of js/ui.js: its local groups and their
// limits, matching without accents, the site's results 260 ms after the
// last change and the answers it drops, the keys, and what each row runs.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('./lib/browser.js');
const { until } = require('./lib/wait.js');
const { withClock, holdClock, flush } = require('./lib/clock.js');
const { booted, setups, withStorage } = require('./lib/boot.js');
const {
  pcShell, Site, HOME, ORBEL_GAMES, game, storeGames, installed, project,
} = require('./fixtures/stores.js');

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const T = Date.parse('2025-04-08T10:00:00Z') / 1000;
const DAY = 86400;

const GAMES = [
  game('steam', '1', 'Pokémon Légendes', { last_played: T - 5 * DAY }),
  game('steam', '2', 'Cafe Racer', { last_played: T - 60 }),
  game('epic', '3', 'Neon Abyss', { last_played: T - 2 * DAY }),
  game('gog', '4', 'Oxenfree', { last_played: null }),
  game('ea', '5', 'Need for Speed', { last_played: T - DAY }),
  game('ubisoft', '6', 'Trackmania', { last_played: T - 3 * DAY }),
];

const INSTALLED = ['Neon Drift', 'Lowrider Pack', 'Skyline Police', 'Harbor Lights', 'Pixel Sans']
  .map((title) => installed(title.toLowerCase().replace(/ /g, '-'), title));

function siteFor(routes = {}) {
  return new Site({
    'GET home': HOME,
    'GET games': ORBEL_GAMES,
    'GET projects': ({ query }) => [project(`site-${query.q}`, `Résultat ${query.q}`), project('neon-drift', 'Neon Drift')],
    ...routes,
  });
}

async function onPalette(shell, fn, { hash = '' } = {}) {
  const options = {
    shell,
    path: `/index.html${hash}`,
    timezoneId: 'Europe/Paris',
    setup: setups(withStorage({ 'orbln.skipLogin': '1' }), (context) => context.clock.install({ time: T * 1000 })),
  };
  await withClock(harness, options, async (session) => {
    await booted(session.page);
    await session.page.waitForFunction(() => window.ORBLNFeatures.X.stores !== null);
    await session.page.evaluate(() => window.ORBLNUi.palette());
    await session.page.waitForSelector('.pal .pal__input');
    await fn(session);
  });
}

// The palette as the user reads it: headings with their rows, the
// selected row marked with ">".
const groups = (page) => page.evaluate(() => {
  const out = [];
  document.querySelectorAll('.pal__list > *').forEach((el) => {
    if (el.classList.contains('pal__head')) out.push([el.textContent]);
    else if (el.classList.contains('pal__row')) {
      out[out.length - 1].push((el.classList.contains('is-on') ? '>' : '') + el.querySelector('.pal__text strong').textContent);
    } else out.push([el.textContent]);
  });
  return out;
});

const siteCalls = (shell) => shell.site.requested('GET', 'projects').filter((r) => r.query.scope === 'all');

async function type(page, keys) {
  await page.keyboard.type(keys);
}

test('without a query: 4 games played last, 3 library projects, every page; a query widens and narrows', async () => {
  const shell = pcShell({ stores: storeGames(GAMES, []), installed: INSTALLED, site: siteFor() });
  await onPalette(shell, async ({ page }) => {
    assert.equal(await page.evaluate(() => document.activeElement.className), 'pal__input');
    assert.deepEqual(await page.evaluate(() => {
      const input = document.querySelector('.pal__input');
      return [input.placeholder, input.getAttribute('autocomplete'), input.spellcheck, document.querySelector('.pal__hint').textContent,
        document.querySelector('.pal__box').getAttribute('aria-label')];
    }), ['Chercher un jeu, un projet, une page…', 'off', false, '↑ ↓ pour choisir · Entrée pour ouvrir · Échap pour fermer', 'Rechercher']);
    assert.deepEqual(await groups(page), [
      ['Jeux', '>Cafe Racer', 'Need for Speed', 'Neon Abyss', 'Trackmania'],
      ['Ma bibliothèque', 'Neon Drift', 'Lowrider Pack', 'Skyline Police'],
      ['Pages', 'Pour toi', 'Ma bibliothèque', 'Explorer', 'Mes jeux', 'Packs', 'Mises à jour', 'Historique', 'Favoris', 'Paramètres'],
    ]);
    // Held, so that no site answer comes in between.
    await holdClock(page);
    await type(page, 'e');
    const one = await groups(page);
    assert.deepEqual(one[0], ['Jeux', '>Cafe Racer', 'Need for Speed', 'Neon Abyss', 'Pokémon Légendes', 'Oxenfree']);
    assert.deepEqual(one[1], ['Ma bibliothèque', 'Neon Drift', 'Lowrider Pack', 'Skyline Police', 'Pixel Sans']);
    assert.deepEqual(one[one.length - 1], ['Magasin', 'Chercher « e » dans le magasin']);
    await type(page, 'on');
    assert.deepEqual(await groups(page), [
      ['Jeux', '>Neon Abyss'],
      ['Ma bibliothèque', 'Neon Drift'],
      ['Magasin', 'Chercher « eon » dans le magasin'],
    ]);
    await page.fill('.pal__input', 'zzz');
    assert.deepEqual(await groups(page), [['Magasin', '>Chercher « zzz » dans le magasin']]);
  });
});

test('accents and case are ignored both ways', async () => {
  const shell = pcShell({ stores: storeGames(GAMES, []), installed: INSTALLED, site: siteFor() });
  await onPalette(shell, async ({ page }) => {
    const games = async (q) => {
      await page.fill('.pal__input', q);
      return (await groups(page)).filter((g) => g[0] === 'Jeux').flat().slice(1).map((n) => n.replace('>', ''));
    };
    assert.deepEqual(await games('pokemon legendes'), ['Pokémon Légendes']);
    assert.deepEqual(await games('CAFÉ'), ['Cafe Racer']);
    assert.deepEqual(await games('POKÉ'), ['Pokémon Légendes']);
    // Decomposed input matches a composed name.
    assert.deepEqual(await games('le\u0301gendes'), ['Pokémon Légendes']);
    await page.fill('.pal__input', 'paramet');
    assert.deepEqual((await groups(page))[0], ['Pages', '>Paramètres']);
  });
});

test('the site is asked 260 ms after the last change from two characters, and late answers are dropped', async () => {
  const held = {};
  const site = siteFor({
    'GET projects': ({ query }) => {
      if (query.q === 'ne' || query.q === 'neon') {
        return new Promise((resolve) => { held[query.q] = () => resolve([project('late', 'Trop tard')]); });
      }
      return [project(`site-${query.q}`, `Résultat ${query.q}`, { type: { key: 'map', label: 'Carte' }, creator: 'Kael' }),
        project('neon-drift', 'Neon Drift')];
    },
  });
  const shell = pcShell({ stores: storeGames(GAMES, []), installed: INSTALLED, site });
  await onPalette(shell, async ({ page }) => {
    await holdClock(page);
    await type(page, 'n');
    await page.clock.runFor(1000);
    assert.equal(siteCalls(shell).length, 0);

    await type(page, 'e');
    await page.clock.runFor(259);
    assert.equal(siteCalls(shell).length, 0);
    await page.clock.runFor(1);
    await until(() => held.ne);
    assert.deepEqual(siteCalls(shell).map((r) => r.query), [{ q: 'ne', per_page: '6', scope: 'all' }]);

    // The next key makes the held answer stale.
    await type(page, 'o');
    held.ne();
    await flush(page);
    assert.equal((await groups(page)).some((g) => g[0] === 'Dans le magasin'), false);
    await page.clock.runFor(260);
    await page.waitForFunction(() => [...document.querySelectorAll('.pal__head')].some((h) => h.textContent === 'Dans le magasin'));
    const shown = await groups(page);
    // A project already listed from the library is not listed twice.
    assert.deepEqual(shown.find((g) => g[0] === 'Dans le magasin'), ['Dans le magasin', 'Résultat neo']);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.pal__row')]
      .map((r) => r.querySelector('small') && r.querySelector('small').textContent).filter((s) => s && s.includes('Kael'))), ['Carte · Kael']);
    assert.equal(siteCalls(shell).length, 2);

    // Closed before the answer: nothing comes back.
    await type(page, 'n');
    await page.clock.runFor(260);
    await until(() => held.neon);
    await page.keyboard.press('Escape');
    held.neon();
    await flush(page);
    assert.equal(await page.$('.pal'), null);
    assert.equal(await page.evaluate(() => window.ORBLNUi.U.pal), null);
    assert.equal(siteCalls(shell).length, 3);
  });
});

test('a failed site search leaves the local results', async () => {
  const site = siteFor({ 'GET projects': () => { throw { code: 'network', message: 'Le site ne répond pas.' }; } });
  const shell = pcShell({ stores: storeGames(GAMES, []), installed: INSTALLED, site });
  await onPalette(shell, async ({ page }) => {
    await holdClock(page);
    await type(page, 'neon');
    await page.clock.runFor(260);
    await until(() => siteCalls(shell).length >= 1);
    await flush(page);
    assert.deepEqual((await groups(page)).map((g) => g[0]), ['Jeux', 'Ma bibliothèque', 'Magasin']);
    assert.equal(await page.$$eval('.toast', (t) => t.length), 0);
  });
});

test('keys move over the rows and wrap; Enter and clicks run a row', async () => {
  const shell = pcShell({ stores: storeGames(GAMES, []), installed: INSTALLED, site: siteFor() });
  await onPalette(shell, async ({ page }) => {
    const selected = async () => (await groups(page)).flat().find((n) => n.startsWith('>'));
    assert.equal(await selected(), '>Cafe Racer');
    await page.keyboard.press('ArrowUp');
    assert.equal(await selected(), '>Paramètres');
    await page.keyboard.press('ArrowDown');
    assert.equal(await selected(), '>Cafe Racer');
    for (let i = 0; i < 4; i += 1) await page.keyboard.press('ArrowDown');
    // Headings are not rows.
    assert.equal(await selected(), '>Neon Drift');
    await page.keyboard.press('ArrowUp');
    assert.equal(await selected(), '>Trackmania');
    await page.keyboard.press('Enter');
    // A store game launches through the features module.
    await page.waitForFunction(() => !document.querySelector('.pal'));
    await until(() => shell.callsOf('launch_store_game').length);
    assert.deepEqual(shell.callsOf('launch_store_game'), [{ id: 'ubisoft:6' }]);
    await page.waitForSelector('.toast');
    assert.equal(await page.textContent('.toast'), 'Trackmania est lancé. Bon jeu !');

    // A page is shown.
    await page.evaluate(() => window.ORBLNUi.palette());
    await type(page, 'histo');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => location.hash === '#/history');
    assert.equal(await page.$('.pal'), null);
    // The route change closes the palette when its event comes: open the
    // next one after it.
    await page.waitForSelector('[data-screen="history"]');

    // A project opens its page, on a click.
    await page.evaluate(() => window.ORBLNUi.palette());
    await type(page, 'lowrider');
    // Once the site's rows are in, which draw the list again.
    await page.waitForFunction(() => [...document.querySelectorAll('.pal__head')].some((h) => h.textContent === 'Dans le magasin'));
    await page.click('.pal__row:has-text("Lowrider Pack")');
    await page.waitForFunction(() => location.hash === '#/project/lowrider-pack');
    await page.waitForSelector('[data-screen="project"]');

    // The store row: the catalogue, with that query and its filters cleared.
    await page.evaluate(() => {
      Object.assign(window.ORBLN.S.explore, { type: 'map', cat: '3', scope: 'creations', page: 4 });
      window.ORBLNUi.palette();
    });
    await type(page, 'drift');
    await page.keyboard.press('ArrowUp');
    assert.equal(await selected(), '>Chercher « drift » dans le magasin');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => location.hash === '#/explore');
    assert.deepEqual(await page.evaluate(() => {
      const e = window.ORBLN.S.explore;
      return [e.q, e.scope, e.type, e.cat, e.page];
    }), ['drift', 'projects', '', '', 1]);
    await page.waitForFunction(() => document.getElementById('ex-q') && document.getElementById('ex-q').value === 'drift');
  }, { hash: '#/home' });
});

test('a second call, a click outside and a route change close it', async () => {
  const shell = pcShell({ stores: storeGames(GAMES, []), installed: INSTALLED, site: siteFor() });
  await onPalette(shell, async ({ page }) => {
    await page.evaluate(() => window.ORBLNUi.palette());
    assert.equal(await page.$('.pal'), null);
    await page.evaluate(() => window.ORBLNUi.palette());
    await page.mouse.click(20, 20);
    assert.equal(await page.$('.pal'), null);
    await page.evaluate(() => window.ORBLNUi.palette());
    // A click in the box keeps it open.
    await page.click('.pal__hint');
    assert.notEqual(await page.$('.pal'), null);
    await page.evaluate(() => { location.hash = '#/library'; });
    await page.waitForFunction(() => !document.querySelector('.pal'));
    // Open again after a route change: the rows as they were.
    await page.evaluate(() => window.ORBLNUi.palette());
    assert.deepEqual(await groups(page), [
      ['Jeux', '>Cafe Racer', 'Need for Speed', 'Neon Abyss', 'Trackmania'],
      ['Ma bibliothèque', 'Neon Drift', 'Lowrider Pack', 'Skyline Police'],
      ['Pages', 'Pour toi', 'Ma bibliothèque', 'Explorer', 'Mes jeux', 'Packs', 'Mises à jour', 'Historique', 'Favoris', 'Paramètres'],
    ]);
  });
});
