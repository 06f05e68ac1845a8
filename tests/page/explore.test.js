'use strict';
// The catalogue: its request, filters, search, scope, pager and failures,
// and the showcase of featured projects with its rotation.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const {
  USER, booted, setups, withStorage,
} = require('./lib/boot.js');
const { servePictures, shoot } = require('./lib/pictures.js');
const {
  onClock, withClock, holdClock, flush,
} = require('./lib/clock.js');
const {
  CATALOGUE, TYPES, project, siteShell,
} = require('./fixtures/projects.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const catalogueCalls = (shell) => shell.callsOf('api_get').filter((a) => a.path === 'projects' && a.query.featured !== '1');

async function showCatalogue(page) {
  await page.evaluate(() => { location.hash = '#/explore'; });
  await page.waitForSelector('#ex-bar');
}

// The pager as text: "<" or "<x" (disabled), the pages with the current
// one in brackets, "…" for gaps, ">" or ">x".
const pagerText = (page) => page.evaluate(() => {
  const nav = document.querySelector('#ex-more .pager');
  if (!nav) return null;
  return [...nav.children].map((el) => {
    if (el.classList.contains('pager__gap')) return '…';
    if (el.querySelector('.fa-chevron-left')) return el.disabled ? '<x' : '<';
    if (el.querySelector('.fa-chevron-right')) return el.disabled ? '>x' : '>';
    return el.getAttribute('aria-current') === 'page' ? `[${el.textContent}]` : el.textContent;
  }).join(' ');
});

test('the pager shows the first, the last and two pages either side', async () => {
  const cases = [
    // page, pages, pager
    [1, 3, '<x [1] 2 3 >'],
    [1, 7, '<x [1] 2 3 … 7 >'],
    [6, 12, '< 1 … 4 5 [6] 7 8 … 12 >'],
    [7, 7, '< 1 … 5 6 [7] >x'],
    [4, 7, '< 1 2 3 [4] 5 6 7 >'],
    [1, 1, null],
  ];
  let pages = 1;
  const shell = siteShell({
    projects: (q) => ({ ok: true, data: [project(`p${q.page}`, `Page ${q.page}`)], meta: { page: Number(q.page), pages, total: pages * 28 } }),
  });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    for (const [current, last, expected] of cases) {
      pages = last;
      await page.evaluate((n) => {
        const { S } = window.ORBLN;
        S.explore.page = n;
        S.explore.items = [];
        location.hash = '#/explore';
        window.ORBLN.route();
      }, current);
      await page.waitForFunction((n) => document.querySelector(`#ex-grid [data-open="p${n}"]`), current);
      assert.equal(await pagerText(page), expected, `${current} of ${last}`);
      if (expected) assert.equal(await page.getAttribute('#ex-more .pager', 'aria-label'), 'Pages');
    }
    assert.equal(await page.textContent('#ex-count'), '28 projet(s)');

    // Paging on from 6 of 12 asks for page 7; numbers out of range do nothing.
    pages = 12;
    await page.evaluate(() => {
      window.ORBLN.S.explore.page = 6;
      window.ORBLN.S.explore.items = [];
      window.ORBLN.route();
    });
    await page.waitForSelector('#ex-grid [data-open="p6"]');
    await page.click('#ex-more .pager__btn:last-child');
    await page.waitForSelector('#ex-grid [data-open="p7"]');
    assert.equal(await pagerText(page), '< 1 … 5 6 [7] 8 9 … 12 >');
    const before = catalogueCalls(shell).length;
    await page.evaluate(() => {
      document.getElementById('ex-more').insertAdjacentHTML('beforeend',
        '<button id="p0" data-action="explore-page" data-page="0"></button><button id="p13" data-action="explore-page" data-page="13"></button>');
    });
    await page.click('#p0');
    await page.click('#p13');
    await flush(page);
    assert.equal(catalogueCalls(shell).length, before);
    assert.deepEqual(catalogueCalls(shell).at(-1).query, {
      q: '', type: '', cat: '', sort: 'recent', page: '7', per_page: '28',
    });
  });
});

test('filters and search ask again from page 1, and only the latest answer is drawn', async () => {
  const gates = new Map();
  const shell = siteShell({
    user: USER,
    projects: async (q) => {
      if (gates.has(q.q)) await gates.get(q.q).promise;
      const code = `r-${q.q || 'all'}-${q.page}`;
      return { ok: true, data: [project(code, `Résultat ${q.q}`)], meta: { page: Number(q.page), pages: 3, total: 61 } };
    },
  });
  const hold = (q) => {
    let release;
    const promise = new Promise((resolve) => { release = resolve; });
    gates.set(q, { promise, release });
  };
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock) }, async ({ page }) => {
    await booted(page);
    await holdClock(page);
    await showCatalogue(page);
    await page.waitForSelector('#ex-grid [data-open="r-all-1"]');
    await page.click('#ex-more .pager__btn:last-child');
    await page.waitForSelector('#ex-grid [data-open="r-all-2"]');

    // Typing waits 300 ms after the last key.
    hold('ne');
    await page.type('#ex-q', 'ne');
    await page.clock.runFor(299);
    await flush(page);
    assert.equal(catalogueCalls(shell).at(-1).query.q, '');
    await page.clock.runFor(1);
    await page.waitForFunction(() => window.ORBLN.S.explore.q === 'ne');
    // "ne" is still on its way when the next keys make "neon ".
    await page.type('#ex-q', 'on ');
    await page.clock.runFor(300);
    await page.waitForSelector('#ex-grid [data-open="r-neon-1"]');
    gates.get('ne').release();
    await flush(page);
    assert.deepEqual(await page.$$eval('#ex-grid .card', (cards) => cards.map((c) => c.getAttribute('data-open'))), ['r-neon-1']);
    const typed = catalogueCalls(shell).slice(-2).map((a) => [a.query.q, a.query.page]);
    assert.deepEqual(typed, [['ne', '1'], ['neon', '1']]);

    // A list or a toggle sets its filter and asks again from page 1.
    await page.selectOption('#ex-cat', '2');
    await page.waitForFunction(() => window.ORBLN.S.explore.cat === '2' && !window.ORBLN.S.explore.loading);
    await page.click('#ex-free');
    await page.click('#ex-soon');
    await page.waitForFunction(() => window.ORBLN.S.explore.soon && !window.ORBLN.S.explore.loading);
    assert.deepEqual(catalogueCalls(shell).at(-1).query, {
      q: 'neon', type: '', cat: '2', sort: 'recent', page: '1', per_page: '28', free: '1', soon: '1',
    });
    assert.deepEqual(await page.$$eval('#ex-bar .chip-btn', (b) => b.map((x) => [x.id, x.classList.contains('is-on')])),
      [['ex-free', true], ['ex-soon', true]]);

    // Coming back to the screen draws the same page from memory.
    const asked = catalogueCalls(shell).length;
    await page.evaluate(() => { location.hash = '#/library'; });
    await showCatalogue(page);
    await page.waitForSelector('#ex-grid .card');
    assert.equal(catalogueCalls(shell).length, asked);
    assert.equal(await page.inputValue('#ex-q'), 'neon');
    assert.equal(await page.$eval('#ex-cat', (s) => s.value), '2');
  });
});

test('the creations scope hides the showcase, clears the type and offers creation types only', async () => {
  const withoutGames = TYPES.filter((ty) => ty.key !== 'orbel_game');
  const shell = siteShell({});
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await showCatalogue(page);
    await page.waitForSelector('#showcase .show__slide');
    const options = (id) => page.$$eval(`${id} option`, (os) => os.map((o) => o.value));
    assert.deepEqual(await options('#ex-type'), ['', 'gtav_sp_vehicle', 'fivem_client', 'fortnite_island', 'orbel_game']);
    assert.deepEqual(await options('#ex-sort'), ['recent', 'trending', 'updated', 'downloads', 'launches', 'rating', 'title']);
    await page.selectOption('#ex-type', 'fivem_client');
    await page.waitForFunction(() => window.ORBLN.S.explore.type === 'fivem_client' && !window.ORBLN.S.explore.loading);
    await page.click('[data-scope="creations"]');
    await page.waitForFunction(() => !window.ORBLN.S.explore.loading && document.querySelector('#ex-grid .card'));
    assert.deepEqual(await page.evaluate(() => ({
      showcase: !!document.getElementById('showcase'),
      type: window.ORBLN.S.explore.type,
      tabs: [...document.querySelectorAll('.ex-scope .tab')].map((tab) => [tab.textContent.trim(), tab.classList.contains('is-active')]),
      lead: document.querySelector('.ex-lead').textContent,
    })), {
      showcase: false,
      type: '',
      tabs: [['Projets', false], ['Créations', true]],
      lead: 'Musique, sons, art, modèles 3D, polices, presets, packs de stream, outils… partagés par les créateurs.',
    });
    assert.deepEqual(await options('#ex-type'), ['', 'music', 'font']);
    assert.deepEqual(catalogueCalls(shell).at(-1).query, {
      q: '', type: '', cat: '', sort: 'recent', page: '1', per_page: '28', scope: 'creations',
    });
    // Choosing the current scope again asks nothing.
    const asked = catalogueCalls(shell).length;
    await page.click('[data-scope="creations"]');
    await flush(page);
    assert.equal(catalogueCalls(shell).length, asked);
    // Without the maker's games, "launches" is no sort order.
    await page.evaluate((types) => { window.ORBLN.S.types = types; window.ORBLN.route(); }, withoutGames);
    assert.deepEqual(await options('#ex-sort'), ['recent', 'trending', 'updated', 'downloads', 'rating', 'title']);
  });
});

test('a failed catalogue request offers to try again', async () => {
  let fail = true;
  const shell = siteShell({
    projects: () => {
      if (fail) throw { code: 'offline', message: 'Site injoignable.' };
      return { ok: true, data: [], meta: { page: 1, pages: 1, total: 0 } };
    },
  });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await showCatalogue(page);
    await page.waitForSelector('#ex-grid [data-action="retry-explore"]');
    assert.deepEqual(await page.$eval('#ex-grid .empty', (e) => [e.querySelector('i').className, e.querySelector('h2').textContent, e.querySelector('p').textContent]),
      ['fa-solid fa-plug-circle-xmark', 'Une erreur est survenue.', 'Site injoignable.']);
    fail = false;
    await page.click('[data-action="retry-explore"]');
    await page.waitForSelector('#ex-grid .empty h2');
    await page.waitForFunction(() => document.querySelector('#ex-grid .empty h2').textContent === 'Aucun projet ne correspond');
    assert.equal(await page.textContent('#ex-count'), '0 projet(s)');
  });
});

test('the showcase turns every 7 s, waits under the pointer and stops at a chosen slide', async () => {
  const featured = [project('one', 'Un', { featured: true, official_page: 'https://stellar.example' }), project('two', 'Deux'), project('three', 'Trois')];
  const shell = siteShell({ showcase: featured });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock), viewport: { width: 1280, height: 900 } }, async ({ page }) => {
    await booted(page);
    await holdClock(page);
    await showCatalogue(page);
    await page.waitForSelector('#showcase .show__dot');
    const active = () => page.evaluate(() => [
      [...document.querySelectorAll('.show__slide')].findIndex((s) => s.classList.contains('is-active')),
      [...document.querySelectorAll('.show__dot')].findIndex((s) => s.classList.contains('is-active')),
    ]);
    assert.deepEqual(await active(), [0, 0]);
    // Drawn again (a refresh), the showcase still has one timer.
    await page.evaluate(() => window.ORBLN.refresh());
    await page.mouse.move(5, 5);
    await page.clock.runFor(6999);
    assert.deepEqual(await active(), [0, 0]);
    await page.clock.runFor(1);
    assert.deepEqual(await active(), [1, 1]);
    await page.clock.runFor(7000);
    assert.deepEqual(await active(), [2, 2]);
    await page.clock.runFor(7000);
    assert.deepEqual(await active(), [0, 0]);
    // Under the pointer it waits.
    await page.hover('#showcase .show__slides');
    await page.clock.runFor(14000);
    assert.deepEqual(await active(), [0, 0]);
    await page.mouse.move(5, 5);
    await page.clock.runFor(7000);
    assert.deepEqual(await active(), [1, 1]);
    // A dot shows its slide, for good.
    await page.click('.show__dot[data-dot="2"]');
    await page.mouse.move(5, 5);
    await page.clock.runFor(30000);
    assert.deepEqual(await active(), [2, 2]);
    assert.deepEqual(await page.$$eval('.show__dot', (d) => d.map((x) => x.getAttribute('aria-label'))), ['Un', 'Deux', 'Trois']);
    // The first slide's buttons: open, install, official page.
    assert.deepEqual(await page.$$eval('.show__slide[data-slide="0"] .show__actions .btn', (bs) => bs.map((b) => b.textContent.trim())),
      ['Voir le projet', 'Télécharger', 'Page officielle']);
    // Away from the catalogue, nothing turns any more.
    await page.evaluate(() => { location.hash = '#/library'; });
    await page.clock.runFor(30000);
  });
  assert.equal(shell.callsOf('api_get').filter((a) => a.query && a.query.featured === '1').length, 1);
});

test('screenshots: the catalogue with its showcase and pager, and the creations scope', async () => {
  const shell = siteShell({
    user: USER,
    installed: [{ code: 'neon', title: 'Neon Drift', version: '1.2.0', type_key: 'gtav_sp_vehicle', mode: 'files', target_dir: '/games/neon' }],
    purchases: [{ project: CATALOGUE.find((p) => p.code === 'harbor'), date: '2025-11-02', amount: 12.5, currency: 'EUR' }],
    projects: (q) => ({
      ok: true,
      data: q.scope === 'creations' ? CATALOGUE.filter((p) => ['pixelfont', 'orbit'].includes(p.code)) : CATALOGUE,
      meta: { page: Number(q.page), pages: q.scope === 'creations' ? 1 : 12, total: q.scope === 'creations' ? 2 : 330 },
    }),
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, servePictures()) }, async (session) => {
    const { page } = session;
    await booted(page);
    await showCatalogue(page);
    await page.waitForSelector('#showcase .show__slide');
    await page.waitForSelector('#ex-grid .card');
    await page.mouse.move(5, 5);
    await shoot(session, 'explore.png');
    await shoot(session, 'explore-pager.png', { scroll: 'bottom' });
    await page.click('[data-scope="creations"]');
    await page.waitForFunction(() => !window.ORBLN.S.explore.loading && document.querySelector('#ex-grid .card'));
    await page.mouse.move(5, 5);
    await shoot(session, 'explore-creations.png', { scroll: 'top' });
  });
});
