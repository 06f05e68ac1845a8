'use strict';
// js/ui.js: play sessions and favourites in local storage, the side bar's
// counters and play-time foot, the top bar, the history with its local days,
// the key figures of a project, the home picture with its draw, and the page
// of one store game. The page runs in Paris on a held calendar, so that the
// clock changes of March and October fall where the tests put them.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('./lib/browser.js');
const { withClock, holdClock } = require('./lib/clock.js');
const {
  USER, booted, setups, withStorage, eachCase,
} = require('./lib/boot.js');
const {
  pcShell, Site, HOME, ORBEL_GAMES, game, storeGames, installed, project, picture,
} = require('./fixtures/stores.js');
const { serveSteam, session, STEAM_CDN } = require('./fixtures/ui.js');

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const PARIS = 'Europe/Paris';
// Tuesday 8 April 2025, 12:00 in Paris (summer time since 30 March).
const NOON = Date.parse('2025-04-08T10:00:00Z');
const T = NOON / 1000;
const DAY = 86400;

// The page on a calendar that starts at `time`, in Paris.
async function onPage(shell, { hash = '', storage = {}, time = NOON, setup = null } = {}, fn) {
  const options = {
    shell,
    path: `/index.html${hash}`,
    timezoneId: PARIS,
    setup: setups(withStorage({ 'orbln.skipLogin': '1', ...storage }), (context) => context.clock.install({ time }), setup),
  };
  await withClock(harness, options, async (session) => {
    await booted(session.page);
    await session.page.waitForFunction(() => window.ORBLNFeatures.X.stores !== null);
    await fn(session);
  });
}

const text = (page, selector) => page.evaluate((s) => [...document.querySelectorAll(s)]
  .map((el) => el.innerText.replace(/\s+/g, ' ').trim()), selector);

const storedSessions = (page) => page.evaluate(() => window.ORBLNUi.sessions());

// Store games played at times relative to the held calendar.
const PLAYED = [
  game('steam', '1145350', 'Hades II', { playtime_min: 2700, last_played: T - 600 }),
  game('steam', '730', 'Counter-Strike 2', { playtime_min: 5230, last_played: T - 2 * DAY }),
  game('epic', 'Fortnite', 'Fortnite', { cover: 'local:fortnite/f0001', header: null, playtime_min: 3000, last_played: T - 3 * DAY }),
  game('gog', '1207664643', 'The Witcher 3: Wild Hunt', { playtime_min: 0, last_played: null }),
];

const iso = (seconds) => new Date(seconds * 1000).toISOString();

test('sessions: 30 s and more are kept under the game\'s name, an unreadable list reads as empty', async () => {
  const shell = pcShell({
    stores: storeGames(PLAYED, []),
    installed: [installed('stellar', 'Stellar Odyssey', { mode: 'game', play_seconds: 60 })],
  });
  await onPage(shell, { storage: { 'orbln.sessions': '{"k": broken' } }, async ({ page }) => {
    await page.waitForSelector('.home .fy');
    assert.deepEqual(await storedSessions(page), []);
    // Held, so that every session below ends at the same second however
    // slowly the machine delivers them.
    await holdClock(page);
    const end = (id, seconds) => shell.emit('orbel://store-game', { id, running: false, seconds });
    await shell.emit('orbel://store-game', { id: 'steam:730', running: true, seconds: 0 });
    for (const seconds of [29, 29.4, 'abc', null]) await end('steam:730', seconds);
    assert.deepEqual(await storedSessions(page), []);

    await end('steam:730', 30);
    await end('steam:730', 29.6);
    await end('gone:1', 600);
    await shell.emit('orbel://game', { code: 'stellar', running: false, seconds: 120 });
    // Not installed: the title the features module knows, else the code.
    await shell.emit('orbel://game', { code: 'midnight', running: false, seconds: 90 });
    await shell.emit('orbel://game', { code: 'ghost', running: false, seconds: 3600 });
    await shell.emit('orbel://game', { code: 'stellar', running: true, seconds: 0 });
    const now = await page.evaluate(() => Math.floor(Date.now() / 1000));
    const list = await storedSessions(page);
    assert.deepEqual(list.map((x) => [x.k, x.n, x.d]), [
      ['store:steam:730', 'Counter-Strike 2', 30],
      ['store:steam:730', 'Counter-Strike 2', 30],
      ['store:gone:1', 'gone:1', 600],
      ['orbel:stellar', 'Stellar Odyssey', 120],
      ['orbel:midnight', 'Midnight Garage', 90],
      ['orbel:ghost', 'ghost', 3600],
    ]);
    for (const x of list) assert.equal(x.s, now - x.d, `${x.k} started ${x.d} s ago`);
    // What was written reads back as a list.
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('orbln.sessions'))).length, 6);
  });
});

test('sessions: the 3,001st pushes out the oldest, and broken entries are left out', async () => {
  const full = Array.from({ length: 3000 }, (_, i) => session('store:steam:730', `S${i}`, T - 40 * DAY + i * 60, 45));
  const shell = pcShell({ stores: storeGames(PLAYED, []) });
  await onPage(shell, { storage: { 'orbln.sessions': JSON.stringify(full) } }, async ({ page }) => {
    await shell.emit('orbel://store-game', { id: 'steam:1145350', running: false, seconds: 45 });
    const list = await storedSessions(page);
    assert.equal(list.length, 3000);
    assert.deepEqual([list[0].n, list[2998].n, list[2999].n], ['S1', 'S2999', 'Hades II']);

    // Entries that are not sessions read as absent; a list that is not a
    // list reads as empty.
    await page.evaluate(() => localStorage.setItem('orbln.sessions', JSON.stringify([
      1, null, 'x', { k: 'store:a' }, { k: 'store:b', n: 'B', s: 'soon', d: 40 }, { k: 'store:c', n: 'C', s: 1, d: 40 }])));
    assert.deepEqual((await storedSessions(page)).map((x) => x.k), ['store:c']);
    await page.evaluate(() => localStorage.setItem('orbln.sessions', '{"k":"store:a","s":1,"d":40}'));
    assert.deepEqual(await storedSessions(page), []);
  });
});

test('the side bar counts games and favourites and shows the last game played; the top bar shows the account', async () => {
  const shell = pcShell({
    user: USER,
    stores: storeGames(PLAYED, []),
    site: new Site({ 'GET home': HOME, 'GET games': ORBEL_GAMES, 'GET me/library': [project('neon', 'Neon Drift')] }),
  });
  const storage = {
    'orbln.favGames': JSON.stringify(['steam:730', 'gone:1']),
    // Hades II was played after this session ended: its name is the last.
    'orbln.sessions': JSON.stringify([
      session('store:steam:730', 'Counter-Strike 2', T - 20 * DAY, 7200),
      session('store:steam:730', 'Counter-Strike 2', T - 13 * DAY, 3600),
      session('orbel:stellar', 'Stellar Odyssey', T - 3600, 1500),
    ]),
  };
  await onPage(shell, { storage }, async ({ page }) => {
    await page.waitForFunction(() => document.querySelector('[data-badge="favorites"]').textContent === '2');
    const badges = () => page.evaluate(() => ['games', 'favorites']
      .map((n) => { const b = document.querySelector(`[data-badge="${n}"]`); return b.hidden ? null : b.textContent; }));
    assert.deepEqual(await badges(), ['4', '2']);
    assert.deepEqual(await text(page, '#side-time'), ['Temps de jeu sur 2 semaines 1 h 25 min Dernier lancé : Hades II']);
    assert.deepEqual(await page.evaluate(() => {
      const me = document.getElementById('top-me');
      return [me.title, me.getAttribute('aria-label'), me.textContent.trim(),
        document.getElementById('top-settings').getAttribute('aria-label'),
        document.getElementById('top-reload').getAttribute('aria-label')];
    }), ['nadia', 'nadia', 'NA', 'Paramètres', 'Réessayer']);

    // A session that ends after the last store play names the foot.
    await shell.emit('orbel://game', { code: 'stellar', running: false, seconds: 300 });
    assert.deepEqual(await text(page, '#side-time'), ['Temps de jeu sur 2 semaines 1 h 30 min Dernier lancé : Stellar Odyssey']);

    // The account menu opens on the avatar and closes outside it or on a link.
    await page.click('#top-me');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('top-menu').hidden,
      document.getElementById('top-me').getAttribute('aria-expanded')]), [false, 'true']);
    await page.click('#view', { position: { x: 600, y: 500 } });
    assert.equal(await page.evaluate(() => document.getElementById('top-menu').hidden), true);
    await page.click('#top-me');
    await page.click('#top-menu a[href="#/history"]');
    await page.waitForSelector('.page.hist');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('top-menu').hidden,
      document.getElementById('top-me').getAttribute('aria-expanded')]), [true, 'false']);
  });

  // A guest with nothing played: counters and foot hidden, the user icon.
  const guest = pcShell({ stores: storeGames([], []) });
  await onPage(guest, {}, async ({ page }) => {
    assert.deepEqual(await page.evaluate(() => [
      document.querySelector('[data-badge="games"]').hidden, document.querySelector('[data-badge="favorites"]').hidden,
      document.getElementById('side-time').hidden, document.getElementById('top-me').title,
      document.querySelector('#top-me i').className]), [true, true, true, 'Se connecter', 'fa-regular fa-circle-user']);
  });
});

test('history: the two weekly totals and the streak of local days', async () => {
  const shell = pcShell({ stores: storeGames(PLAYED, []) });
  await onPage(shell, { hash: '#/history' }, async ({ page }) => {
    await page.waitForSelector('.hist .kpis');
    // `days` are day offsets before today, at 09:00 local time; `at` are
    // seconds from today's midnight.
    const show = (list) => page.evaluate(async (items) => {
      const today = new Date(2025, 3, 8).getTime() / 1000;
      const out = items.map((x) => ({
        k: 'store:steam:730', n: 'CS', s: x.at !== undefined ? today + x.at : new Date(2025, 3, 8 - x.day, 9).getTime() / 1000, d: x.d,
      }));
      localStorage.setItem('orbln.sessions', JSON.stringify(out));
      await window.ORBLNUi.renderHistory();
      return [...document.querySelectorAll('.hist .kpi')].map((el) => el.innerText.replace(/\s+/g, ' ').trim());
    }, list);
    const W = 6 * DAY;
    const cases = [
      { name: 'nothing yet', list: [], cards: ['7 derniers jours — Première semaine suivie', 'Série en cours 0 jours Jours d\'affilée avec au moins une session', 'Sessions sur 30 jours 0 Toutes plateformes'] },
      {
        // The windows are counted in seconds from today's midnight, as
        // written: 13 days back crosses the clock change of 30 March.
        name: 'both weeks',
        list: [{ at: -W, d: 3600 }, { at: -W - 1, d: 1800 }, { at: -13 * DAY, d: 600 }, { at: -13 * DAY - 1, d: 7200 }, { at: 3600, d: 5400 }],
        cards: ['7 derniers jours 2 h 30 min 40 min les 7 jours d\'avant', 'Série en cours 1 jour Jours d\'affilée avec au moins une session', 'Sessions sur 30 jours 5 Toutes plateformes'],
      },
      {
        name: 'first week only', list: [{ at: -W, d: 120 }, { day: 2, d: 60 }],
        cards: ['7 derniers jours 3 min Première semaine suivie', 'Série en cours 0 jours Jours d\'affilée avec au moins une session', 'Sessions sur 30 jours 2 Toutes plateformes'],
      },
      { name: 'today empty, two days before played', list: [{ day: 1, d: 60 }, { day: 2, d: 60 }, { day: 2, d: 60 }], streak: 'Série en cours 2 jours' },
      { name: 'a one-day gap ends it', list: [{ day: 0, d: 60 }, { day: 2, d: 60 }, { day: 3, d: 60 }], streak: 'Série en cours 1 jour' },
      { name: 'across the clock change', list: [9, 8, 7, 6, 5, 4, 3, 2, 1].map((day) => ({ day, d: 60 })), streak: 'Série en cours 9 jours' },
      { name: 'yesterday empty', list: [{ day: 2, d: 60 }, { day: 3, d: 60 }], streak: 'Série en cours 0 jours' },
    ];
    for (const c of cases) {
      const cards = await show(c.list);
      if (c.cards) assert.deepEqual(cards, c.cards, c.name);
      if (c.streak) assert.equal(cards[1].replace(/ Jours d'affilée.*$/, ''), c.streak, c.name);
    }
  });
});

test('history: 30 bars, one per local day across the March clock change, today last', async () => {
  const shell = pcShell({ stores: storeGames(PLAYED, []) });
  await onPage(shell, { hash: '#/history' }, async ({ page }) => {
    await page.waitForSelector('.hist .bars');
    const result = await page.evaluate(async () => {
      // 10 March to 8 April: each day gets 10 min × its rank at 00:30, but
      // the 8th none and the 3rd a mere 30 s; the day of the change (30
      // March, 23 hours) one more session at 23:30, which must not spill
      // over the next day.
      const local = (d, h, m) => new Date(2025, 2, d, h, m).getTime() / 1000;
      const list = [];
      for (let i = 0; i < 30; i += 1) {
        if (i === 7) continue;
        list.push({ k: 'store:steam:730', n: 'CS', s: local(10 + i, 0, 30), d: i === 2 ? 30 : 600 * (i + 1) });
      }
      list.push({ k: 'store:steam:730', n: 'CS', s: local(30, 23, 30), d: 600 });
      localStorage.setItem('orbln.sessions', JSON.stringify(list));
      await window.ORBLNUi.renderHistory();
      const bars = [...document.querySelectorAll('.bars__bar')];
      return {
        days: bars.map((b) => Number(b.getAttribute('data-day'))),
        midnights: Array.from({ length: 30 }, (_, i) => new Date(2025, 2, 10 + i).getTime() / 1000),
        heights: bars.map((b) => b.querySelector('.bars__fill').style.height),
        tips: bars.map((b) => b.title),
        today: bars.map((b, i) => (b.classList.contains('is-today') ? i : -1)).filter((i) => i >= 0),
        axis: [...document.querySelectorAll('.bars__axis span')].map((s) => s.textContent),
        empty: !!document.querySelector('.hist__empty'),
      };
    });
    assert.equal(result.days.length, 30);
    assert.deepEqual(result.days, result.midnights);
    assert.deepEqual(result.today, [29]);
    const pct = (s) => Number(s.replace('%', ''));
    assert.equal(pct(result.heights[29]), 100);
    assert.equal(pct(result.heights[7]), 0);
    assert.equal(pct(result.heights[2]), 3);
    assert.equal(pct(result.heights[0]), 3.33);
    assert.equal(pct(result.heights[20]), 73.33);
    assert.equal(pct(result.heights[21]), 73.33);
    assert.deepEqual([result.tips[0], result.tips[7], result.tips[20], result.tips[29]],
      ['10 mars · 10 min', '17 mars · —', '30 mars · 3 h 40 min', '8 avr. · 5 h']);
    assert.deepEqual(result.axis, ['10 mars', '25 mars', 'Aujourd\'hui']);
    assert.equal(result.empty, false);
  });
});

test('history: the month\'s six largest games, and the games played lately as cards', async () => {
  const shell = pcShell({ stores: storeGames(PLAYED, []) });
  await onPage(shell, { hash: '#/history' }, async ({ page }) => {
    await page.waitForSelector('.hist .kpis');
    const local = (d, h, m) => Date.parse(`2025-04-${String(d).padStart(2, '0')}T${h}:${m}:00+02:00`) / 1000;
    const list = [
      session('orbel:a', 'Alpha', local(1, '00', '10'), 600),
      session('orbel:b', 'Bravo', local(2, '10', '00'), 7200),
      session('orbel:c', 'Charlie', local(3, '10', '00'), 3600),
      session('orbel:a', 'Alpha', local(4, '10', '00'), 3000),
      session('orbel:d', 'Delta', local(5, '10', '00'), 1800),
      session('orbel:e', 'Echo', local(6, '10', '00'), 900),
      session('orbel:f', 'Foxtrot', local(7, '10', '00'), 120),
      session('orbel:g', 'Golf', local(7, '11', '00'), 60),
      // March, in Paris: not this month.
      session('orbel:z', 'Zulu', Date.parse('2025-03-31T23:30:00+02:00') / 1000, 99999),
    ];
    await page.evaluate(async (l) => {
      localStorage.setItem('orbln.sessions', JSON.stringify(l));
      await window.ORBLNUi.renderHistory();
    }, list);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.hist__month .meter')].map((m) => [
      m.querySelector('.meter__name').textContent, m.querySelector('.meter__time').textContent,
      m.querySelector('.meter__track').style.getPropertyValue('--p')])), [
      ['Bravo', '2 h', '100.00%'],
      ['Alpha', '1 h', '50.00%'],
      ['Charlie', '1 h', '50.00%'],
      ['Delta', '30 min', '25.00%'],
      ['Echo', '15 min', '12.50%'],
      ['Foxtrot', '2 min', '4.00%'],
    ]);
    // Played games, latest first, as store cards with their number.
    assert.deepEqual(await text(page, '.hist > .h2'), ['Joués récemment 3']);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.hist .card--store')].map((c) => c.getAttribute('data-game'))),
      ['steam:1145350', 'steam:730', 'epic:Fortnite']);

    await page.evaluate(async () => {
      localStorage.removeItem('orbln.sessions');
      await window.ORBLNUi.renderHistory();
    });
    assert.deepEqual(await text(page, '.hist__month .hist__none, .hist__empty'),
      ['Le suivi commence maintenant : lance un jeu depuis le Orbel Launcher pour voir ton temps de jeu ici.', '—']);
  });
});

test('favourites: a heart flips in place on any screen, whatever its id holds, and the favourites screen lists them', async () => {
  const odd = game('gog', 'a"b]\'c\\', 'Quote "Game"', { last_played: T - 60 });
  const shell = pcShell({
    user: USER,
    stores: storeGames([odd, ...PLAYED], []),
    site: new Site({
      'GET home': HOME, 'GET games': ORBEL_GAMES, 'GET me/library': [project('neon', 'Neon Drift'), project('harbor', 'Harbor Lights')],
    }),
  });
  await onPage(shell, { hash: '#/library' }, async ({ page }) => {
    // A store card on a screen that does not draw store cards itself (out
    // of the view, which the library draws again as its lists arrive).
    await page.evaluate((g) => {
      const box = document.createElement('div');
      box.className = 'grid test-box';
      box.innerHTML = window.ORBLNFeatures.storeCard(g);
      document.getElementById('main').append(box);
    }, odd);
    await page.waitForFunction(() => document.querySelector('[data-badge="favorites"]').textContent === '2');
    const heart = () => page.evaluate(() => {
      const b = document.querySelector('.test-box .card__fav');
      return [b.closest('.card').classList.contains('is-fav'), b.classList.contains('is-on'), b.getAttribute('aria-pressed'),
        b.title, b.querySelector('i').className, document.querySelector('[data-badge="favorites"]').textContent];
    });
    assert.deepEqual(await heart(), [false, false, 'false', 'Ajouter aux favoris', 'fa-regular fa-heart', '2']);
    await page.click('.test-box .card__fav');
    assert.deepEqual(await heart(), [true, true, 'true', 'Retirer des favoris', 'fa-solid fa-heart', '3']);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('orbln.favGames'))), [odd.id]);
    // The same element: flipped, not drawn again.
    assert.equal(await page.evaluate(() => !!document.querySelector('.test-box')), true);
    await page.click('.test-box .card__fav');
    assert.deepEqual(await heart(), [false, false, 'false', 'Ajouter aux favoris', 'fa-regular fa-heart', '2']);

    // The body of a store card opens its page.
    await page.click('.test-box .card__title');
    await page.waitForSelector('.page.gm .fy--game');
    assert.equal(await page.evaluate(() => location.hash), `#/game/${encodeURIComponent(odd.id)}`);
    assert.deepEqual(await text(page, '.gm .hero__title'), ['Quote "Game"']);
    // The page's heart draws the page again.
    await page.click('.gm__fav');
    assert.deepEqual(await page.evaluate(() => [document.querySelector('.gm__fav').getAttribute('aria-pressed'),
      document.querySelector('.gm__fav').title]), ['true', 'Retirer des favoris']);

    await page.evaluate(() => { location.hash = '#/favorites'; });
    await page.waitForSelector('.favs .grid');
    assert.deepEqual(await text(page, '.favs .h2'), ['Jeux 1', 'Projets 2']);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.favs .card')].map((c) => c.getAttribute('data-game') || c.getAttribute('data-open'))),
      [odd.id, 'neon', 'harbor']);
    // Taken out on the favourites screen: the screen follows.
    await page.click('.favs .card__fav');
    assert.deepEqual(await text(page, '.favs .h2'), ['Projets 2']);
  });

  const none = pcShell({ stores: storeGames(PLAYED, []) });
  await onPage(none, { hash: '#/favorites' }, async ({ page }) => {
    await page.waitForSelector('.favs .empty');
    assert.deepEqual(await text(page, '.favs .empty'), ["Aucun favori pour l'instant Clique sur le cœur d'un jeu pour le retrouver ici. Mes jeux"]);
    assert.equal(await page.getAttribute('.favs .empty a', 'href'), '#/games');
  });
});

test('the games screen: the favourites chip filters the list, and a heart there draws it again', async () => {
  const shell = pcShell({ stores: storeGames(PLAYED, []) });
  await onPage(shell, { hash: '#/games', storage: { 'orbln.favGames': JSON.stringify(['steam:730']) } }, async ({ page }) => {
    await page.waitForSelector('#store-box .games__grid .card--store');
    const cards = () => page.evaluate(() => [...document.querySelectorAll('#store-box .games__grid .card--store')]
      .map((c) => c.getAttribute('data-game') + (c.classList.contains('is-fav') ? ' ♥' : '')));
    assert.equal((await cards()).length, 4);
    await page.click('[data-action="ui-fav-filter"]');
    assert.deepEqual(await cards(), ['steam:730 ♥']);
    assert.equal(await page.evaluate(() => window.ORBLNFeatures.storeView().fav), true);
    await page.click('[data-action="ui-fav-filter"]');
    assert.equal((await cards()).length, 4);
    // A heart on the games screen: the list follows at once.
    await page.click('.card--store[data-game="epic:Fortnite"] [data-action="ui-fav"]');
    await page.click('[data-action="ui-fav-filter"]');
    assert.deepEqual(await cards(), ['steam:730 ♥', 'epic:Fortnite ♥']);
    await page.click('.card--store[data-game="epic:Fortnite"] [data-action="ui-fav"]');
    assert.deepEqual(await cards(), ['steam:730 ♥']);
    // The last one out: its chip goes, and so does the filter, which would
    // otherwise hide every game.
    await page.click('.card--store[data-game="steam:730"] [data-action="ui-fav"]');
    assert.equal((await cards()).length, 4);
    assert.deepEqual(await page.evaluate(() => [!!document.querySelector('[data-action="ui-fav-filter"]'),
      window.ORBLNFeatures.storeView().fav, document.querySelector('[data-badge="favorites"]').hidden]), [false, false, true]);
  });
});

test('detailStats: nothing under three figures, the first six of those that apply', async () => {
  const shell = pcShell({ stores: storeGames(PLAYED, []) });
  await onPage(shell, {}, async ({ page }) => {
    const cells = (p, inst) => page.evaluate(([a, b]) => {
      const box = document.createElement('div');
      box.innerHTML = window.ORBLNUi.detailStats(a, b);
      return [...box.querySelectorAll('.kpi')].map((k) => [...k.children].map((c) => c.textContent));
    }, [p, inst]);
    const file = { code: 'neon', title: 'Neon', type: { kind: 'file' }, free: true };
    assert.deepEqual(await cells({ ...file, downloads: 10, version: '1.0' }, null), []);
    // Paid, official or online projects count no downloads.
    assert.deepEqual(await cells({ ...file, downloads: 10, price: 5, free: false, version: '1.0', latest: { size: 2048 } }, null), []);
    assert.deepEqual(await cells({ ...file, downloads: 10, version: '2.0', latest: { size: 1536 } }, { mode: 'files', version: '1.0' }), [
      ['Téléchargements', '10'], ['Taille', '1,5 Ko'], ['Version', 'v2.0', 'v1.0 · Installé']]);
    const all = await cells({
      ...file,
      downloads: 1520,
      launches: 3,
      rating: { average: 4.5, count: 12 },
      live: { players: 7 },
      latest: { size: 1048576 },
      version: '2.0',
      updated_at: iso(T - 3 * DAY),
    }, { mode: 'game', play_seconds: 7260, last_played: iso(T - 7200), version: '1.0' });
    assert.deepEqual(all, [
      ['Téléchargements', '1\u202f520'], ['Parties lancées', '3'], ['Note', '4,5 ★', '12 avis'],
      ['Mon temps de jeu', '2 h 1 min', 'il y a 2 h'], ['En cours', '7'], ['Taille', '1,0 Mo']]);
    // Offline players, no launches and no rating: the version and update follow.
    const rest = await cells({
      ...file, official: true, downloads: 5, launches: 0, live: { players: 3, online: false }, latest: { size: 1048576 }, version: '2.0', updated_at: iso(T - 3 * DAY),
    }, null);
    assert.deepEqual(rest.map((c) => c[0]), ['Taille', 'Version', 'Mise à jour']);
    assert.deepEqual(rest[2].slice(1), ['il y a 3 j', '05 avr. 2025']);
  });
});

test('home picture: the game played last, a store game against an installed one, then a project to discover', async () => {
  const stellar = (ago) => installed('stellar', 'Stellar Odyssey', { mode: 'game', play_seconds: 7260, last_played: iso(T - ago) });
  const bare = (code, title) => project(code, title, { images: { background: null, logo: null } });
  const cases = [
    { name: 'store game last', stores: PLAYED, installed: [stellar(3600)], hero: ['store', 'steam:1145350'] },
    { name: 'installed game last', stores: PLAYED, installed: [stellar(300)], hero: ['orbel', 'stellar'] },
    { name: 'nothing played', stores: [PLAYED[3]], installed: [], hero: ['project', 'neon'] },
    {
      name: 'the first with a picture', stores: [], installed: [], hero: ['project', 'midnight'],
      home: { for_you: [bare('a', 'A')], trending: [bare('b', 'B'), HOME.trending[0]], new: HOME.new },
    },
    {
      name: 'no picture anywhere', stores: [], installed: [], hero: ['project', 'b'],
      home: { for_you: [], trending: [bare('b', 'B')], new: [bare('c', 'C')] },
    },
    { name: 'no project', stores: [], installed: [], hero: ['none', null], home: {} },
  ];
  await eachCase(cases, async (c) => {
    const shell = pcShell({
      user: USER,
      stores: storeGames(c.stores, []),
      installed: c.installed,
      site: new Site({ 'GET home': c.home || HOME, 'GET games': ORBEL_GAMES }),
    });
    await onPage(shell, { setup: serveSteam() }, async ({ page }) => {
      await page.waitForSelector('.home .fy');
      await page.waitForFunction(() => !document.querySelector('#view .skeleton'));
      const hero = await page.evaluate(() => {
        const fy = document.querySelector('.home .fy');
        return [fy.getAttribute('data-hero'), fy.getAttribute('data-id') || fy.getAttribute('data-code')];
      });
      assert.deepEqual(hero, c.hero, c.name);
      const eyebrow = (await text(page, '.fy__eyebrow'))[0];
      if (c.hero[0] === 'store') {
        assert.equal(eyebrow, 'BONJOUR, NADIA', c.name);
        assert.deepEqual(await text(page, '.fy__text, .fy__meta'), [
          'Tu y as joué il y a 10 min. 45 h de jeu au compteur, il est prêt à lancer.', 'Steam 45 h'], c.name);
        assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.fy__actions > *')]
          .map((b) => b.getAttribute('data-action') || b.getAttribute('href'))), ['store-launch', 'ui-surprise', '#/game/steam%3A1145350']);
        assert.deepEqual(await page.evaluate(() => [document.querySelector('.fy__bg').getAttribute('src'), document.querySelector('.fy__logo').getAttribute('src')]),
          [`${STEAM_CDN}/steam/apps/1145350/library_hero.jpg`, `${STEAM_CDN}/steam/apps/1145350/logo.png`]);
      } else if (c.hero[0] === 'orbel') {
        assert.deepEqual(await text(page, '.fy .hero__title, .fy__text'), ['Stellar Odyssey', 'Tu y as joué il y a 5 min. 2 h 1 min de jeu au compteur, il est prêt à lancer.'], c.name);
        assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.fy__actions [data-action], .fy__actions a')]
          .map((b) => b.getAttribute('data-action') || b.getAttribute('href'))), ['launch-game', 'ui-surprise', '#/project/stellar']);
      } else if (c.hero[0] === 'project') {
        assert.equal(eyebrow, 'BONJOUR, NADIA · À DÉCOUVRIR', c.name);
      } else {
        assert.deepEqual(await text(page, '.fy .hero__title, .fy__actions a'), ['Orbel Launcher', 'Explorer'], c.name);
        assert.equal(await page.getAttribute('.fy__actions a', 'href'), '#/explore');
      }
    });
  });
});

// Played seconds ago, under a minute in all: the play time reads "moins
// d'une minute" on the home picture, under "Reprendre", on the store card
// and on the game's page; never "Pas encore joué" nor "— de jeu".
test('a game played seconds ago reads under a minute of play, not "never played"', async () => {
  const cases = [
    {
      name: 'a store game',
      stores: [game('steam', '1145350', 'Hades II', { playtime_min: 0, last_played: T - 20 })],
      installed: [],
      resume: ["Hades II Steam · moins d'une minute"],
    },
    {
      name: "a game of the maker",
      stores: [],
      installed: [installed('stellar', 'Stellar Odyssey', { mode: 'game', play_seconds: 0, last_played: iso(T - 30) })],
      resume: ["Stellar Odyssey moins d'une minute"],
    },
  ];
  // When it was played moves on with the page's clock on a slow machine;
  // how long it was played does not.
  const HERO = /^Tu y as joué (à l'instant|il y a \d min)\. Moins d'une minute de jeu au compteur, il est prêt à lancer\.$/;
  await eachCase(cases, async (c) => {
    const shell = pcShell({ user: USER, stores: storeGames(c.stores, []), installed: c.installed });
    await onPage(shell, { setup: serveSteam() }, async ({ page }) => {
      await page.waitForSelector('.home .fy');
      await page.waitForFunction(() => !document.querySelector('#view .skeleton') && document.querySelector('.resume__body'));
      const hero = await text(page, '.fy__text');
      assert.equal(hero.length, 1, c.name);
      assert.match(hero[0], HERO, c.name);
      assert.deepEqual(await text(page, '.resume__body'), c.resume, c.name);
      if (!c.stores.length) return;
      await page.evaluate(() => { location.hash = '#/games'; });
      await page.waitForSelector('.card--store[data-game="steam:1145350"]');
      const card = await text(page, '.card--store .card__author, .card--store .card__foot .stat');
      assert.match(card[0], /^moins d'une minute · (à l'instant|il y a \d min)$/, c.name);
      assert.deepEqual(card.slice(1), ["moins d'une minute"], c.name);
      await page.evaluate(() => { location.hash = '#/game/steam%3A1145350'; });
      await page.waitForSelector('.gm__kpis');
      assert.equal((await text(page, '.gm__kpis .kpi'))[0], "Mon temps de jeu moins d'une minute", c.name);
    });
  });
});

test('"Surprends-moi" never draws the game shown, and the pick is forgotten on leaving home', async () => {
  const shell = pcShell({
    stores: storeGames(PLAYED.slice(0, 3), []),
    installed: [installed('stellar', 'Stellar Odyssey', { mode: 'game', last_played: iso(T - 30 * DAY) })],
  });
  await onPage(shell, { setup: serveSteam() }, async ({ page }) => {
    await page.waitForSelector('.home .fy[data-hero="store"]');
    const shown = () => page.evaluate(() => {
      const fy = document.querySelector('.home .fy');
      return [fy.getAttribute('data-id') || fy.getAttribute('data-code'), fy.querySelector('.fy__eyebrow').textContent.trim()];
    });
    assert.deepEqual(await shown(), ['steam:1145350', 'Bonjour']);
    // A seeded draw: the first of the pool, then the last, in turn.
    await page.evaluate(() => {
      let n = 0;
      Math.random = () => ((n += 1) % 2 ? 0 : 0.999);
    });
    const seen = [];
    for (let i = 0; i < 6; i += 1) {
      const before = (await shown())[0];
      await page.click('.fy [data-action="ui-surprise"]');
      await page.waitForFunction((b) => {
        const fy = document.querySelector('.home .fy');
        return fy && (fy.getAttribute('data-id') || fy.getAttribute('data-code')) !== b;
      }, before);
      const [now, eyebrow] = await shown();
      assert.equal(eyebrow, 'Tirage au sort');
      seen.push(now);
    }
    assert.deepEqual(seen, ['steam:730', 'stellar', 'steam:1145350', 'stellar', 'steam:1145350', 'stellar']);
    assert.equal(await page.evaluate(() => document.getElementById('main').scrollTop), 0);

    await page.evaluate(() => { location.hash = '#/library'; });
    await page.evaluate(() => { location.hash = '#/home'; });
    await page.waitForSelector('.home .fy');
    assert.deepEqual(await shown(), ['steam:1145350', 'Bonjour']);
  });

  // Nothing to draw: a project of the home lists opens.
  const empty = pcShell({ stores: storeGames([], []), installed: [] });
  await onPage(empty, {}, async ({ page }) => {
    await page.waitForSelector('.home .fy[data-hero="project"]');
    await page.evaluate(() => { Math.random = () => 0; });
    await page.click('.fy [data-action="ui-surprise"]');
    await page.waitForFunction(() => location.hash === '#/project/neon');
  });
});

test('home picture: a failing wide picture takes its fallback once, softened; a failing logo turns into the name', async () => {
  const cases = [
    {
      // The header, a local picture, loads.
      name: 'fallback loads', app: '620', header: picture('Portal 2', 460, 215), soft: true, kept: true,
    },
    { name: 'fallback fails too', app: '620', header: `${STEAM_CDN}/steam/apps/620/header.jpg`, soft: true, kept: false },
  ];
  await eachCase(cases, async (c) => {
    const g = game('steam', c.app, 'Portal 2', { header: c.header, cover: null, last_played: T - 60, playtime_min: 30 });
    const shell = pcShell({ stores: storeGames([g], []), installed: [] });
    const seen = [];
    await onPage(shell, { setup: serveSteam({ missing: [c.app], seen }) }, async ({ page }) => {
      await page.waitForSelector('.home .fy .fy__bg, .home .fy .hero__title');
      await page.waitForFunction(() => document.querySelector('.fy .hero__title'));
      if (c.kept) await page.waitForFunction(() => document.querySelector('.fy__bg') && document.querySelector('.fy__bg').complete);
      else await page.waitForFunction(() => !document.querySelector('.fy__bg'));
      const state = await page.evaluate(() => {
        const img = document.querySelector('.fy__bg');
        return [document.querySelector('.home .fy').classList.contains('fy--soft'), img ? img.getAttribute('src') : null,
          document.querySelector('.fy .hero__title').textContent];
      });
      assert.deepEqual(state, [c.soft, c.kept ? c.header : null, 'Portal 2'], c.name);
      assert.equal(seen.filter((p) => p.endsWith('library_hero.jpg')).length, 1, c.name);
    });
  });
});

test('game page: a missing game asks for one rescan, then shows "Aucun résultat" with a way to the games', async () => {
  const shell = pcShell({ stores: storeGames(PLAYED, []) });
  await onPage(shell, { hash: '#/game/steam%3A999' }, async ({ page }) => {
    await page.waitForSelector('.gm .empty');
    assert.deepEqual(await text(page, '.gm .empty'), ['Aucun résultat Mes jeux']);
    assert.equal(await page.getAttribute('.gm .empty a', 'href'), '#/games');
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(shell.callsOf('store_games').length, 2);
  });
});

test('game page: key figures, the last 12 sessions newest first, and the side panel', async () => {
  const g = game('steam', '730', 'Counter-Strike 2', {
    playtime_min: 5230, last_played: T - 2 * DAY, workshop: true, orbel_type: 'cs2_maps', size: 42 * 1024 ** 3,
  });
  // Every other day from 40 days and an hour to 14 days and an hour back:
  // the last 8 started within 30 days (the clock runs on, so none sits on
  // the edge).
  const list = [
    ...Array.from({ length: 14 }, (_, i) => session('store:steam:730', 'Counter-Strike 2', T - (40 - i * 2) * DAY - 3600, 600 + i * 60)),
    session('store:epic:Fortnite', 'Fortnite', T - DAY, 5000),
  ];
  const shell = pcShell({ stores: storeGames([g, ...PLAYED.slice(2)], []) });
  await onPage(shell, { hash: '#/game/steam%3A730', storage: { 'orbln.sessions': JSON.stringify(list) }, setup: serveSteam() }, async ({ page }) => {
    await page.waitForSelector('.gm .kpis');
    assert.deepEqual(await text(page, '.gm .kpi'), [
      'Mon temps de jeu 87 h 10 min', 'Dernière session il y a 2 j 06 avr. 2025', 'Sessions sur 30 jours 8 2 h 36 min',
      'Plateforme Steam', 'Taille 42 Go']);
    const rows = await text(page, '.sess');
    assert.equal(rows.length, 12);
    // 14 days back crosses the clock change: 10:00 in winter time.
    assert.equal(rows[0], '25 mars 2025 10:00 23 min');
    assert.deepEqual(rows.map((r) => r.split(' ').slice(-2).join(' ')), Array.from({ length: 12 }, (_, i) => `${23 - i} min`));
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.gm__side [data-action]')]
      .map((b) => [b.getAttribute('data-action'), b.innerText.trim()])), [
      ['store-mods', 'Voir les mods disponibles pour ce jeu'], ['store-workshop', 'Workshop Steam'], ['open-folder', 'Ouvrir le dossier']]);
    assert.deepEqual(await text(page, '.gm__path'), ['C:\\Games\\CounterStrike2']);

    // The end of its session draws the page again, and the rescan after it.
    await shell.emit('orbel://store-game', { id: 'steam:730', running: true, seconds: 0 });
    await page.waitForFunction(() => document.querySelector('.fy__side [data-action="store-launch"]').disabled);
    assert.deepEqual(await text(page, '.fy__side [data-action="store-launch"]'), ['En cours']);
    shell.answer('store_games', storeGames([{ ...g, playtime_min: 5290 }, ...PLAYED.slice(2)], []));
    await shell.emit('orbel://store-game', { id: 'steam:730', running: false, seconds: 3600 });
    await page.waitForFunction(() => document.querySelector('.gm .kpi').innerText.includes('88 h 10 min'));
    assert.deepEqual(await text(page, '.fy__side [data-action="store-launch"]'), ['Jouer']);
    assert.deepEqual((await text(page, '.gm .kpi'))[2], 'Sessions sur 30 jours 9 3 h 36 min');
  });
});

test('the reload button spins and loads the screen again', async () => {
  const shell = pcShell({ stores: storeGames(PLAYED, []) });
  await onPage(shell, {}, async ({ page }) => {
    await page.waitForSelector('.home .fy');
    assert.equal(shell.site.requested('GET', 'home').length, 1);
    await page.click('#top-reload');
    assert.equal(await page.evaluate(() => document.querySelector('#top-reload i').classList.contains('is-spin')), true);
    await page.waitForFunction(() => !document.querySelector('#top-reload i').classList.contains('is-spin'));
    assert.equal(shell.site.requested('GET', 'home').length, 2);
  });
});
