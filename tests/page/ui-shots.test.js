'use strict';
// Screenshots of js/ui.js's screens: the home picture of a Steam game, the
// page of a store game, the history of a month of play, the favourites and
// the palette with local and site results.

const { test, before, after } = require('node:test');
const { startHarness } = require('./lib/browser.js');
const { withClock } = require('./lib/clock.js');
const {
  USER, booted, setups, withStorage,
} = require('./lib/boot.js');
const { shoot } = require('./lib/pictures.js');
const {
  pcShell, Site, HOME, ORBEL_GAMES, GAMES, storeGames, project, INSTALLED,
} = require('./fixtures/stores.js');
const { serveSteam, session } = require('./fixtures/ui.js');

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// Thursday 24 April 2025, 21:00 in Paris.
const NOW = Date.parse('2025-04-24T19:00:00Z');
const T = NOW / 1000;
const DAY = 86400;

const games = GAMES.map((g) => {
  const last = {
    'steam:1145350': T - 2 * 3600, 'steam:730': T - DAY, 'epic:Fortnite': T - 3 * DAY, 'steam:271590': T - 6 * DAY,
  }[g.id];
  return last ? { ...g, last_played: last, playtime_min: g.id === 'steam:1145350' ? 2712 : g.playtime_min } : { ...g, last_played: g.last_played ? T - 20 * DAY : null };
});

// A month of evenings, with a few days off.
function month() {
  const plays = [['store:steam:1145350', 'Hades II'], ['store:steam:730', 'Counter-Strike 2'], ['store:epic:Fortnite', 'Fortnite'],
    ['orbel:stellar', 'Stellar Odyssey'], ['store:steam:271590', 'Grand Theft Auto V']];
  const list = [];
  for (let day = 32; day >= 0; day -= 1) {
    if ([5, 11, 12, 19, 26].includes(day)) continue;
    const count = 1 + (day % 3 === 0 ? 1 : 0);
    for (let i = 0; i < count; i += 1) {
      const [k, n] = plays[(day + i * 2) % plays.length];
      list.push(session(k, n, T - day * DAY - (3 + i * 2) * 3600, 900 + ((day * 1931 + i * 777) % 6200)));
    }
  }
  return list;
}

const site = () => new Site({
  'GET home': HOME,
  'GET games': ORBEL_GAMES,
  'GET me/library': [HOME.trending[0], HOME.for_you[1], HOME.new[0]],
  'GET projects': ({ query }) => [project('neon-nights', 'Neon Nights RP', { creator: 'Kael', type: { key: 'fivem_server', label: 'Serveur FiveM' } }),
    project('neonsign', 'Neon Sign Pack', { creator: 'Mira', type: { key: 'gtav_sp_prop', label: 'Objet GTA V' } }),
    project('neon', 'Neon Drift')].filter((p) => p.title.toLowerCase().includes(String(query.q).toLowerCase())),
});

const installed = INSTALLED.map((r) => (r.code === 'stellar' ? { ...r, last_played: new Date((T - 5 * DAY) * 1000).toISOString() } : r));

async function onShots(hash, fn, { lang = 'fr', viewport = { width: 1280, height: 860 } } = {}) {
  const shell = pcShell({
    user: USER, stores: storeGames(games), site: site(), installed, settings: { lang },
  });
  const options = {
    shell,
    path: `/index.html${hash}`,
    timezoneId: 'Europe/Paris',
    viewport,
    setup: setups(
      withStorage({
        'orbln.skipLogin': '1',
        'orbln.sessions': JSON.stringify(month()),
        'orbln.favGames': JSON.stringify(['steam:730', 'epic:Fortnite', 'steam:1145350']),
      }),
      (context) => context.clock.install({ time: NOW }),
      serveSteam({ logos: { 1145350: 'HADES II', 730: 'CS2' } }),
    ),
  };
  await withClock(harness, options, async (s) => {
    await booted(s.page);
    await s.page.waitForFunction(() => window.ORBLNFeatures.X.stores !== null && !document.querySelector('#view .skeleton'));
    await fn(s);
  });
}

test('screenshots: the home picture, a game page, the history, the favourites and the palette', async () => {
  await onShots('#/home', async (s) => {
    await s.page.waitForSelector('.home .fy .fy__logo');
    await shoot(s, 'ui-home.png');
    await s.page.evaluate(() => window.ORBLNUi.palette());
    await s.page.keyboard.type('neon');
    await s.page.waitForFunction(() => [...document.querySelectorAll('.pal__head')].some((h) => h.textContent === 'Dans le magasin'));
    await s.page.keyboard.press('ArrowDown');
    await shoot(s, 'ui-palette.png');
  });
  await onShots('#/game/steam%3A1145350', async (s) => {
    await s.page.waitForSelector('.gm .sess');
    await shoot(s, 'ui-game.png');
  });
  await onShots('#/history', async (s) => {
    await s.page.waitForSelector('.hist .bars');
    await shoot(s, 'ui-history.png');
  });
  await onShots('#/favorites', async (s) => {
    await s.page.waitForSelector('.favs .card');
    await shoot(s, 'ui-favorites.png');
  });
});

// The longer Russian and English texts, and the game page in the smallest
// window the launcher allows.
test('screenshots: the game page in Russian and narrow, the history in English', async () => {
  await onShots('#/game/steam%3A271590', async (s) => {
    await s.page.waitForSelector('.gm .sess');
    await shoot(s, 'ui-game-ru.png');
  }, { lang: 'ru' });
  await onShots('#/game/epic%3AFortnite', async (s) => {
    await s.page.waitForSelector('.gm .sess');
    await shoot(s, 'ui-game-narrow.png');
  }, { viewport: { width: 960, height: 620 } });
  await onShots('#/history', async (s) => {
    await s.page.waitForSelector('.hist .bars');
    await shoot(s, 'ui-history-en.png');
  }, { lang: 'en' });
});
