'use strict';
// The home screen of js/features.js: its sections and their order, the
// "Reprendre" row that merges the maker's games with the store games, the
// failure with its retry, a late reply, and the play-time text.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { until } = require('./lib/wait.js');
const {
  USER, booted, setups, serveScript, withStorage, eachCase,
} = require('./lib/boot.js');
const { shoot } = require('./lib/pictures.js');
const {
  pcShell, Site, HOME, ORBEL_GAMES, installed, game, storeGames, NOW, DAY,
} = require('./fixtures/stores.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const onHome = (page) => page.waitForSelector('#view .home:not(:has(.skeleton))');

// The home screen as the user reads it.
const homeView = (page) => page.evaluate(() => {
  const text = (el) => (el ? el.innerText.replace(/\s+/g, ' ').trim() : null);
  return {
    sections: [...document.querySelectorAll('.home__section')].map((s) => s.getAttribute('data-section')),
    title: text(document.querySelector('.home__head .page__title')),
    resume: [...document.querySelectorAll('.resume__item')].map((r) => text(r.querySelector('.resume__body'))),
    callout: text(document.querySelector('.home__interests p')),
    feed: [...document.querySelectorAll('.feed__item')].map((f) => text(f.querySelector('.feed__text'))),
    shelves: Object.fromEntries([...document.querySelectorAll('.home__section')]
      .filter((s) => s.querySelector('.shelf'))
      .map((s) => [s.getAttribute('data-section'), [...s.querySelectorAll('.card__title, .pack__title')].map(text)])),
  };
});

const EMPTY_HOME = {
  showcase: [], games: [], for_you: [], feed: [], trending: [], coming_soon: [], packs: [], new: [],
};

test('sections come in their order, each left out when empty', async () => {
  const cases = [
    {
      name: 'signed in, every list',
      user: USER,
      home: HOME,
      sections: ['continue', 'games', 'for_you', 'feed', 'trending', 'soon', 'packs', 'new'],
      hello: /^(Bonne nuit|Bonjour|Bonsoir), nadia$/,
    },
    {
      // The followed creators are a member's only.
      name: 'guest, every list',
      user: null,
      home: HOME,
      sections: ['continue', 'games', 'for_you', 'trending', 'soon', 'packs', 'new'],
      hello: /^(Bonne nuit|Bonjour|Bonsoir)$/,
    },
    {
      // Nothing played, nothing on the site: the interests call-out stays.
      name: 'empty lists',
      user: USER,
      home: EMPTY_HOME,
      installed: [],
      stores: storeGames([], []),
      sections: ['for_you'],
      hello: /, nadia$/,
    },
    {
      name: 'empty for_you, missing lists',
      user: USER,
      home: { trending: HOME.trending, for_you: [] },
      sections: ['continue', 'for_you', 'trending'],
      hello: /, nadia$/,
    },
  ];
  await eachCase(cases, async (c) => {
    const shell = pcShell({
      user: c.user,
      site: new Site({ 'GET home': c.home }),
      ...(c.installed ? { installed: c.installed } : {}),
      ...(c.stores ? { stores: c.stores } : {}),
    });
    // The greeting header is the home screen's own top without the ui
    // module, whose picture otherwise takes its place.
    await withPage(harness, { shell, setup: setups(SKIPPED, serveScript({ 'js/ui.js': '' })) }, async ({ page }) => {
      await booted(page);
      await onHome(page);
      // The store list arrives after the first drawing: the home screen is
      // drawn again with it.
      await page.waitForFunction(() => window.ORBLNFeatures.X.stores !== null);
      await page.waitForFunction(() => !document.querySelector('#view .skeleton'));
      const v = await homeView(page);
      assert.deepEqual(v.sections, c.sections, c.name);
      assert.match(v.title, c.hello, c.name);
      const forYou = c.home.for_you && c.home.for_you.length;
      assert.equal(v.callout, forYou ? null
        : "Dis-nous ce qui t'intéresse (GTA V, FiveM, Fortnite, Minecraft…) : l'accueil te proposera les bons projets.", c.name);
      if (c.home === HOME) {
        assert.deepEqual(v.shelves, {
          games: ['Stellar Odyssey', 'Dusk Runner'],
          for_you: ['Neon Drift', 'Harbor Lights', 'Canyon Run'],
          trending: ['Midnight Garage', 'Lowrider Pack', 'Ember City RP'],
          soon: ['Dustbowl'],
          packs: ['Police pack'],
          new: ['Tundra Trails', 'Skyline Police'],
        });
        assert.deepEqual(v.feed, c.user ? ['Kael a publié Lowrider Pack', 'Zoé a mis à jour Neon Drift · v2.1.0'] : []);
        // The showcase of the reply is the catalogue's too.
        assert.deepEqual(await page.evaluate(() => window.ORBLN.S.showcase.map((p) => p.code)), ['neon']);
      }
      // The reply is asked for with the interests.
      assert.deepEqual(shell.site.requested('GET', 'home').map((r) => r.query), [{ types: '' }]);
    });
  });
});

test('the interests go with the request, and "Tout voir" of the trends sorts the catalogue', async () => {
  const shell = pcShell({ settings: { interests: ['gtav', 'fivem'] } });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await onHome(page);
    assert.deepEqual(shell.site.requested('GET', 'home').map((r) => r.query), [{ types: 'gtav,fivem' }]);
    await page.click('[data-section="trending"] .home__all');
    await page.waitForSelector('#view [data-screen="explore"]');
    assert.deepEqual(await page.evaluate(() => [window.ORBLN.S.explore.sort, location.hash]), ['trending', '#/explore']);
  });
});

test('"Reprendre" merges the maker\'s games and the store games by their last play, and keeps 6', async () => {
  const iso = (secondsAgo) => new Date((NOW - secondsAgo) * 1000).toISOString();
  const records = [
    installed('stellar', 'Stellar Odyssey', { mode: 'game', play_seconds: 7260, last_played: iso(3 * DAY) }),
    installed('dusk', 'Dusk Runner', { mode: 'game', play_seconds: 0, last_played: '' }),
    installed('neon', 'Neon Drift', { last_played: iso(60) }), // a mod, not a game
  ];
  const games = [
    game('steam', '1', 'Alpha', { playtime_min: 90, last_played: NOW - 2 * DAY }),
    game('steam', '2', 'Bravo', { playtime_min: 0, last_played: NOW - 600 }),
    game('gog', '3', 'Charlie', { playtime_min: 61, last_played: NOW - 5 * DAY }),
    game('epic', '4', 'Delta', { playtime_min: 5, last_played: null }),
    game('ea', '5', 'Echo', { playtime_min: 30, last_played: NOW - 4 * DAY }),
    game('steam', '6', 'Hidden', { playtime_min: 30, last_played: NOW - 60 }),
    game('rockstar', '7', 'Foxtrot', { playtime_min: 1, last_played: NOW - 10 * DAY }),
  ];
  const shell = pcShell({
    installed: records,
    stores: storeGames(games, []),
    settings: { hidden_games: ['steam:6'] },
  });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => document.querySelectorAll('.resume__item').length === 6);
    assert.deepEqual((await homeView(page)).resume, [
      "Bravo Steam · moins d'une minute",
      'Alpha Steam · 1 h 30 min',
      'Stellar Odyssey 2 h 1 min',
      'Echo EA app · 30 min',
      'Charlie GOG · 1 h 1 min',
      'Foxtrot Rockstar · 1 min',
    ]);
    // The maker's game opens its page and plays; a store game launches.
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.resume__item')].map((r) => [
      r.getAttribute('data-open') || r.getAttribute('data-game'),
      r.querySelector('.resume__action [data-action]').getAttribute('data-action'),
    ])), [['steam:2', 'store-launch'], ['steam:1', 'store-launch'], ['stellar', 'launch-game'],
      ['ea:5', 'store-launch'], ['gog:3', 'store-launch'], ['rockstar:7', 'store-launch']]);
  });
});

test('a failed reply shows the error with a retry; a late reply after leaving draws nothing', async () => {
  let calls = 0;
  let release;
  const site = new Site({
    'GET home': () => {
      calls += 1;
      if (calls === 1) throw { code: 'network', message: 'Le site ne répond pas.' };
      if (calls === 3) return new Promise((resolve) => { release = () => resolve(HOME); });
      return HOME;
    },
    'GET games': ORBEL_GAMES,
  });
  const shell = pcShell({ site });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await page.waitForSelector('#view .home .empty');
    assert.deepEqual(await page.evaluate(() => [
      document.querySelector('.home .empty h2').textContent,
      document.querySelector('.home .empty p').textContent,
      document.querySelector('.home .empty [data-action]').getAttribute('data-action'),
    ]), ['Une erreur est survenue.', 'Le site ne répond pas.', 'home-retry']);

    await page.click('[data-action="home-retry"]');
    await page.waitForSelector('.home__section');
    assert.equal(calls, 2);

    // Away and back: the reply comes once the user is on the games screen.
    await page.evaluate(() => { location.hash = '#/library'; });
    await page.evaluate(() => { location.hash = '#/home'; });
    await page.waitForFunction(() => document.querySelector('#view .home .skeleton'));
    await page.evaluate(() => { location.hash = '#/games'; });
    await page.waitForSelector('#view .games .games__h2');
    release();
    await page.waitForFunction(() => window.ORBLNFeatures.home() !== null);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
    assert.equal(await page.evaluate(() => document.querySelector('#view > [data-screen]').getAttribute('data-screen')), 'games');
    assert.equal(await page.$('.home__section'), null);
  });
});

test('play time reads in minutes and hours, and the play counter reports launches of online projects', async () => {
  const shell = pcShell();
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    const texts = (lang) => page.evaluate((l) => {
      window.I18N.set(l);
      return [59, 60, 90, 3599, 3600, 7260, 36000 * 100].map((s) => window.ORBLNFeatures.duration(s));
    }, lang);
    assert.deepEqual(await texts('fr'), ["moins d'une minute", '1 min', '2 min', '1 h', '1 h', '2 h 1 min', '1\u202f000 h']);
    assert.deepEqual(await texts('en'), ['under a minute', '1 min', '2 min', '1 h', '1 h', '2 h 1 min', '1,000 h']);
    assert.deepEqual((await texts('ru')).slice(0, 6), ['меньше минуты', '1 мин', '2 мин', '1 ч', '1 ч', '2 ч 1 мин']);
    await page.evaluate(() => window.I18N.set('fr'));

    await page.evaluate(() => {
      window.ORBLNFeatures.countPlay('neon');
      window.ORBLNFeatures.countPlay('');
    });
    await until(() => shell.site.requested('POST').length >= 1);
    assert.deepEqual(shell.site.requested('POST').map((r) => [r.path, r.body]), [['projects/neon/play', { source: 'app' }]]);
  });
});

test('screenshot: the home screen', async () => {
  const shell = pcShell({ user: USER });
  await withPage(harness, { shell, setup: SKIPPED, viewport: { width: 1280, height: 900 } }, async (session) => {
    const { page } = session;
    await booted(page);
    await onHome(page);
    await page.waitForFunction(() => document.querySelectorAll('.resume__item').length === 6);
    await shoot(session, 'home.png');
    await page.evaluate(() => {
      const main = document.getElementById('main');
      const top = document.querySelector('[data-section="feed"]').getBoundingClientRect().top;
      main.scrollTo({ top: main.scrollTop + top - 90, behavior: 'instant' });
    });
    await shoot(session, 'home-feed.png');
  });
});
