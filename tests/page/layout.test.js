'use strict';
// What the screens must hold at the window's usual size and at its smallest,
// in French, English and German: a store card's foot on one line, an owned
// game's subtitle whole, the "Jouer" of "Reprendre" in line, the project
// head's buttons on one row at 1280 px, no word broken in the new-project
// stepper nor in a statistics tile, the moderation tabs on one row at
// 1280 px, the top bar in the same place on every screen, and the
// "Téléchargé" chip readable on light card art.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { chromium } = require('playwright-core');
const {
  startHarness, withPage, openPage, CHROMIUM,
} = require('./lib/browser.js');
const { booted, setups, withStorage } = require('./lib/boot.js');
const { servePictures, shoot } = require('./lib/pictures.js');
const { pcShell, game, storeGames, OWNED } = require('./fixtures/stores.js');
const { fullProject, projectShell, installedCopy } = require('./fixtures/project.js');
const {
  account, edited, StudioSite, studioShell, openTab, STATS, MODERATION,
} = require('./fixtures/studio.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });
const SIZES = [{ width: 1280, height: 800 }, { width: 960, height: 620 }];
const LANGS = ['fr', 'en', 'de'];

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const NOW = Math.floor(Date.now() / 1000);

// Whether the children of each element stand on one line: the last one
// starts above the first one's bottom.
const oneLine = (page, selector) => page.evaluate((sel) => [...document.querySelectorAll(sel)].map((el) => {
  const kids = [...el.children].filter((k) => k.checkVisibility()).map((k) => k.getBoundingClientRect());
  const first = kids[0];
  const wrapped = kids.filter((k) => k.top >= first.bottom - 1);
  const name = (el.closest('[data-game], [data-code], .card, .resume__item') || el).getAttribute('data-game')
    || el.textContent.replace(/\s+/g, ' ').trim().slice(0, 40);
  return wrapped.length ? `${name}: ${wrapped.length} on a line of their own` : null;
}).filter(Boolean), selector);

// Each text of `selector` that is wider than its box, or a word of it that
// is (a word the browser must then break in the middle).
const brokenWords = (page, selector) => page.evaluate((sel) => {
  const pen = document.createElement('canvas').getContext('2d');
  const out = [];
  for (const el of document.querySelectorAll(sel)) {
    if (!el.checkVisibility()) continue;
    const style = getComputedStyle(el);
    pen.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    for (const word of el.textContent.trim().split(/\s+/)) {
      if (pen.measureText(word).width > room + 0.5) out.push(`"${word}" ${Math.ceil(pen.measureText(word).width)} > ${Math.floor(room)}`);
    }
    if (el.scrollWidth > el.clientWidth + 1) out.push(`"${el.textContent.trim()}" cut`);
  }
  return out;
}, selector);

// GTA V with a long play time beside its mods button, Fortnite's islands,
// a workshop game; and owned games.
const STORES = storeGames([
  game('steam', '271590', 'Grand Theft Auto V', {
    orbel_type: 'gtav_legacy', playtime_min: 8765, last_played: NOW - 5 * 3600, can_uninstall: true,
  }),
  game('epic', 'Fortnite', 'Fortnite', { cover: null, orbel_type: 'fortnite_island', playtime_min: 3000, last_played: NOW - 3600 }),
  game('steam', '730', 'Counter-Strike 2', { workshop: true, playtime_min: 5230, last_played: NOW - 2 * 86400 }),
  game('steam', '1145350', 'Hades II', { playtime_min: 42, last_played: NOW - 4 * 86400 }),
], OWNED.slice(0, 3));

for (const lang of LANGS) {
  test(`${lang}: store cards hold their foot on one line, owned games their subtitle whole, "Reprendre" its buttons in line`, async () => {
    const shell = pcShell({ settings: { lang }, stores: STORES });
    await withPage(harness, { shell, setup: SKIPPED, path: '/index.html#/games' }, async (session) => {
      const { page } = session;
      await booted(page);
      await page.waitForSelector('#store-box .card--store');
      await page.waitForSelector('.card--owned');
      for (const size of SIZES) {
        const where = `${lang} ${size.width} × ${size.height}`;
        await page.setViewportSize(size);
        await session.settle();
        assert.deepEqual(await oneLine(page, '.card--store .card__foot'), [], `${where}: store card feet`);
        assert.deepEqual(await brokenWords(page, '.card--owned .card__author'), [], `${where}: owned subtitles`);
        // The mods button keeps its name for the screen reader.
        const mods = await page.$eval('.card--store[data-game="steam:271590"] [data-action="store-mods"]',
          (b) => [b.title, b.querySelector('span').textContent]);
        assert.ok(mods[0] && mods[1], where);
        if (lang !== 'en') {
          await page.evaluate(() => document.getElementById('store-box').scrollIntoView({ behavior: 'instant' }));
          await shoot(session, `layout-cards-${lang}-${size.width}.png`);
        }
      }
      await page.evaluate(() => { window.location.hash = '#/home'; });
      await page.waitForSelector('.resume .resume__item');
      for (const size of SIZES) {
        await page.setViewportSize(size);
        await session.settle();
        const rows = await page.evaluate(() => {
          const out = {};
          for (const b of document.querySelectorAll('.resume__item .resume__action .btn')) {
            const item = b.closest('.resume__item').getBoundingClientRect();
            (out[Math.round(item.top)] = out[Math.round(item.top)] || []).push(Math.round(b.getBoundingClientRect().bottom));
          }
          return Object.values(out);
        });
        assert.ok(rows.length > 0);
        for (const bottoms of rows) assert.equal(new Set(bottoms).size, 1, `${lang} ${size.width}: the buttons of a row at ${bottoms}`);
      }
    });
  });
}

// A member's view of another member's project that they co-edit, with its
// site page: install, heart, edit, the site, a pack, follow, feedback, report.
for (const lang of LANGS) {
  test(`${lang}: the project head's buttons hold one row at 1280 px`, async () => {
    const project = fullProject('neon', 'Neon Drift', { can_edit: true, official_page: 'https://neon.example' });
    const shell = projectShell({ projects: { neon: project }, settings: { lang } });
    await withPage(harness, { shell, setup: setups(SKIPPED, servePictures()), path: '/index.html#/project/neon' }, async (session) => {
      const { page } = session;
      await booted(page);
      await page.waitForSelector('.detail__actions [data-action="report"]');
      await session.settle();
      assert.deepEqual(await oneLine(page, '.detail__actions'), [], lang);
      // The icon buttons are named.
      const names = await page.$$eval('.detail__actions .btn--icon', (els) => els.map((b) => b.getAttribute('aria-label') || b.title));
      assert.ok(names.every(Boolean), names.join());
      await shoot(session, `layout-project-${lang}-1280.png`);
    });
  });
}

test('no word broken in the new-project stepper nor in the statistics tiles, at both sizes', async () => {
  for (const lang of LANGS) {
    const site = new StudioSite({
      'GET studio': account({ is_mod: true }),
      'GET studio/projects/:code': edited('neon', 'Neon Drift', { type: 'gtav_legacy' }),
      'GET studio/projects/:code/stats': STATS,
    });
    await withPage(harness, { shell: studioShell(site, { settings: { lang } }), setup: setups(SKIPPED, servePictures()) }, async (session) => {
      const { page } = session;
      await booted(page);
      for (const size of SIZES) {
        const where = `${lang} ${size.width} × ${size.height}`;
        await page.setViewportSize(size);
        await page.evaluate(() => { window.location.hash = '#/edit/new'; });
        await page.waitForSelector('.st-stepper');
        await session.settle();
        assert.deepEqual(await brokenWords(page, '.st-step__label'), [], `${where}: the stepper`);
        if (lang !== 'en') await shoot(session, `layout-stepper-${lang}-${size.width}.png`);
        await openTab(page, 'neon', 'stats');
        await page.waitForSelector('.st-kpis .kpi');
        await session.settle();
        assert.deepEqual(await brokenWords(page, '.st-kpis .kpi__label'), [], `${where}: the tiles`);
        if (lang !== 'en') await shoot(session, `layout-stats-${lang}-${size.width}.png`);
        await page.evaluate(() => { window.location.hash = '#/home'; });
      }
    });
  }
});

test('the moderation tabs hold one row at 1280 px, in French, English and German', async () => {
  const site = new StudioSite({
    'GET studio': account({ is_mod: true, moderation_queue: 12 }),
    'GET moderation': ({ query }) => ({
      ...MODERATION(query.tab), counts: { queue: 12, reports: 3, scans: 12, featured: 4, soon: 1 },
    }),
  });
  await withPage(harness, { shell: studioShell(site), setup: setups(SKIPPED, servePictures()), path: '/index.html#/moderation' }, async (session) => {
    const { page } = session;
    await booted(page);
    for (const lang of LANGS) {
      await page.evaluate(async (code) => {
        await window.I18N.load(code);
        window.I18N.set(code);
        window.ORBLN.route();
      }, lang);
      await page.waitForSelector('.st-mod__tabs .tab');
      await session.settle();
      assert.deepEqual(await oneLine(page, '.st-mod__tabs'), [], lang);
      if (lang !== 'en') await shoot(session, `layout-moderation-${lang}-1280.png`);
    }
    // At the smallest size the tabs take two rows, and a row's buttons go
    // under its details, which keep room for a title on one line.
    await page.setViewportSize(SIZES[1]);
    await session.settle();
    const narrow = await page.$$eval('.st-mod .st-row', (rows) => rows.map((r) => {
      const main = r.querySelector('.st-row__main').getBoundingClientRect();
      const title = r.querySelector('.st-row__title strong');
      const range = document.createRange();
      range.selectNodeContents(title);
      return [Math.round(main.width) >= 400, new Set([...range.getClientRects()].map((x) => Math.round(x.top))).size];
    }));
    assert.ok(narrow.length > 0);
    assert.deepEqual(narrow, narrow.map(() => [true, 1]));
    await shoot(session, 'layout-moderation-de-960.png');
  });
});

// At 1280 × 800 the library without projects does not scroll; the
// settings do. The browser shows its scroll bars here, as the window does
// (a headless one hides them).
test('the top bar stands in the same place on a screen that scrolls and on one that does not', async () => {
  const browser = await chromium.launch({
    executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu'], ignoreDefaultArgs: ['--hide-scrollbars'],
  });
  const withBars = { ...harness, open: (options) => openPage(browser, harness.server, options) };
  const shell = pcShell({ settings: { lang: 'de' }, installed: [] });
  const place = async (page, route, css) => {
    await page.evaluate((r) => { window.location.hash = r; }, route);
    await page.waitForSelector(css);
    return page.evaluate(() => {
      const main = document.getElementById('main');
      const left = (s) => Math.round(document.querySelector(s).getBoundingClientRect().left);
      return { scrolls: main.scrollHeight > main.clientHeight, at: ['.top__tabs', '.top__search', '#top-settings'].map(left) };
    });
  };
  try {
    await withPage(withBars, { shell, setup: SKIPPED, path: '/index.html#/library' }, async ({ page }) => {
      await booted(page);
      const short = await place(page, '#/library', '[data-screen=library] .empty');
      const long = await place(page, '#/settings', '.settings .paths');
      assert.deepEqual([short.scrolls, long.scrolls], [false, true], 'one screen scrolls, the other does not');
      assert.deepEqual(long.at, short.at, 'the top bar');
    });
  } finally {
    await browser.close();
  }
});

// A project saved to the Downloads folder on art nearly white: the chip's
// ground is dark and nearly opaque, so that its text reads.
test('the "Téléchargé" chip keeps its own dark ground on light card art', async () => {
  const light = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="600" height="900"><rect width="600" height="900" fill="#fbfaf2"/></svg>',
  );
  const record = installedCopy('affiche', 'Affiche claire', { mode: 'download', background: light });
  for (const lang of LANGS) {
    const shell = pcShell({ settings: { lang }, installed: [record] });
    await withPage(harness, { shell, setup: SKIPPED, path: '/index.html#/library' }, async (session) => {
      const { page } = session;
      await booted(page);
      await page.waitForSelector('.card .card__chips .chip--ok');
      const chip = await page.$eval('.card .card__chips .chip--ok', (c) => {
        // The chip's colours over the white card: every layer of its ground
        // composited, then the contrast of its text.
        const pen = document.createElement('canvas');
        pen.width = 1;
        pen.height = 1;
        const ctx = pen.getContext('2d');
        ctx.fillStyle = '#fbfaf2';
        ctx.fillRect(0, 0, 1, 1);
        const style = getComputedStyle(c);
        ctx.fillStyle = style.backgroundColor;
        ctx.fillRect(0, 0, 1, 1);
        const image = style.backgroundImage.match(/rgba?\([^)]*\)/g) || [];
        for (const colour of image.slice(0, 1)) {
          ctx.fillStyle = colour;
          ctx.fillRect(0, 0, 1, 1);
        }
        const [r, g, b] = ctx.getImageData(0, 0, 1, 1).data;
        const lum = (v) => {
          const x = v / 255;
          return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
        };
        const L = (rgb) => 0.2126 * lum(rgb[0]) + 0.7152 * lum(rgb[1]) + 0.0722 * lum(rgb[2]);
        const text = style.color.match(/\d+/g).map(Number);
        const [hi, lo] = [L(text), L([r, g, b])].sort((x, y) => y - x);
        return { text: c.textContent, contrast: (hi + 0.05) / (lo + 0.05) };
      });
      assert.ok(chip.contrast >= 4.5, `${lang} "${chip.text}": contrast ${chip.contrast.toFixed(2)}`);
      if (lang !== 'en') await shoot(session, `layout-downloaded-${lang}.png`);
    });
  }
});
