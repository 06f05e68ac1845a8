'use strict';
// The side bar of a moderator with everything in its foot (an update of the
// application, the music, a play time with a long game name): every link in
// sight and clickable without scrolling, at 1280 × 800 and at the smallest
// window, 960 × 620, in every language; and each link's name whole in bold
// beside a two-digit counter.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const { startHarness, withPage } = require('./lib/browser.js');
const { USER, bootShell, booted, withStorage } = require('./lib/boot.js');
const { shoot } = require('./lib/pictures.js');

const { LANGS } = require(path.join(__dirname, '..', '..', 'tools', 'page', 'keys.js'));

const SIZES = [{ width: 1280, height: 800 }, { width: 960, height: 620 }];

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

function moderatorShell() {
  return bootShell({
    settings: { lang: 'fr', check_updates_on_start: true },
    user: USER,
    update: { version: '0.9.0' },
    answers: {
      api_get: ({ path: route }) => (route === 'studio'
        ? { ok: true, data: { can_create: true, projects: [], invitations: [{ code: 'a' }, { code: 'b' }], is_mod: true, moderation_queue: 12 } }
        : { ok: true, data: [] }),
    },
  });
}

const NOW = Math.floor(Date.now() / 1000);
const PLAYED = withStorage({
  'orbln.skipLogin': '1',
  'orbln.sessions': JSON.stringify([{ k: 'steam:2608970', s: NOW - 4000, d: 3600, n: "Assassin's Creed Mirage Deluxe Edition" }]),
});

// Each link that is not whole in sight, or that a click at its middle
// misses (the music box over it, the list scrolled away).
const hiddenLinks = (page) => page.evaluate(() => {
  const nav = document.querySelector('.side__nav');
  const n = nav.getBoundingClientRect();
  const out = [];
  if (nav.scrollTop > 0) out.push(`the list is scrolled by ${nav.scrollTop} px`);
  for (const link of nav.querySelectorAll('.side__link')) {
    if (link.hidden) continue;
    const r = link.getBoundingClientRect();
    const name = link.getAttribute('data-nav');
    if (r.top < n.top - 0.5 || r.bottom > n.bottom + 0.5 || r.bottom > innerHeight) {
      out.push(`${name} at ${Math.round(r.top)}–${Math.round(r.bottom)}, the list ${Math.round(n.top)}–${Math.round(n.bottom)}`);
      continue;
    }
    for (const y of [r.top + 2, r.top + r.height / 2, r.bottom - 2]) {
      const hit = document.elementFromPoint(r.left + 30, y);
      if (!hit || !link.contains(hit)) {
        out.push(`${name} at ${Math.round(y)}: the click lands on ${hit ? hit.id || hit.className : 'nothing'}`);
        break;
      }
    }
  }
  return out;
});

// The foot's blocks, whole inside the window.
const footCut = (page) => page.evaluate(() => {
  const foot = document.querySelector('.side__foot');
  return [...foot.children].filter((el) => !el.hidden).map((el) => {
    const r = el.getBoundingClientRect();
    return r.bottom > innerHeight + 0.5 || foot.scrollHeight > foot.clientHeight + 1 ? `${el.id} cut at ${Math.round(r.bottom)}` : null;
  }).filter(Boolean);
});

test('every side link of a moderator is in sight and clickable at both sizes, in every language', async () => {
  const shell = moderatorShell();
  await withPage(harness, { shell, setup: PLAYED, path: '/index.html#/settings' }, async (session) => {
    const { page } = session;
    await booted(page);
    await page.waitForSelector('[data-nav="moderation"]:not([hidden])');
    await page.waitForSelector('#app-update.is-ready:not([hidden])');
    await page.waitForSelector('#side-time:not([hidden])');
    await page.waitForSelector('#side-music');
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const code of LANGS) {
        const where = `${code} ${size.width} × ${size.height}`;
        await page.evaluate(async (lang) => {
          await window.I18N.load(lang);
          window.I18N.set(lang);
        }, code);
        await session.settle();
        assert.deepEqual(await hiddenLinks(page), [], where);
        assert.deepEqual(await footCut(page), [], `${where}: the foot`);
        if (['fr', 'en', 'de'].includes(code)) await shoot(session, `side-${code}-${size.width}.png`);
      }
    }
    // The play time's tooltip holds what a low window leaves out.
    assert.match(await page.getAttribute('#side-time', 'title'), /Assassin's Creed Mirage Deluxe Edition/);
  });
});

test('each side link reads whole when it is the current one, beside a two-digit counter, in every language', async () => {
  const shell = moderatorShell();
  await withPage(harness, { shell, setup: PLAYED, path: '/index.html#/settings', viewport: { width: 960, height: 620 } }, async (session) => {
    const { page } = session;
    await booted(page);
    await page.waitForSelector('[data-nav="moderation"]:not([hidden])');
    const cut = [];
    for (const code of LANGS) {
      cut.push(...await page.evaluate(async (lang) => {
        await window.I18N.load(lang);
        window.I18N.set(lang);
        const out = [];
        document.querySelectorAll('.side__badge').forEach((b) => {
          b.textContent = '12';
          b.hidden = false;
        });
        for (const link of document.querySelectorAll('.side__link')) {
          const was = link.classList.contains('is-active');
          link.classList.add('is-active');
          const name = link.querySelector(':scope > span');
          if (name.scrollWidth > name.clientWidth) out.push(`${lang} "${name.textContent}" ${name.scrollWidth} > ${name.clientWidth}`);
          link.classList.toggle('is-active', was);
        }
        return out;
      }, code));
    }
    assert.deepEqual(cut, []);
  });
});
