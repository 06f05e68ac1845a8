'use strict';
// The page in each language that has a file of its own (js/lang/<code>.js):
// the sign-in screen and the settings screen, each started in that language,
// at the usual window size and at the smallest one. A row whose file is not
// written yet is skipped.

const fs = require('fs');
const path = require('path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { FRONTEND } = require('./lib/server.js');
const { USER, bootShell, booted } = require('./lib/boot.js');
const { shoot } = require('./lib/pictures.js');

const TOOLS = path.join(__dirname, '..', '..', 'tools', 'page');
const { PREFIXES, LANGS } = require(path.join(TOOLS, 'keys.js'));
const { loadTexts } = require(path.join(TOOLS, 'check-lang.js'));

// One row per language: the site's code and the document language that the
// page must then carry.
const LANGUAGES = [
  ['de', 'de'],
  ['es', 'es'],
  ['mx', 'es-MX'],
  ['it', 'it'],
  ['br', 'pt-BR'],
  ['pl', 'pl'],
  ['tr', 'tr'],
  ['ja', 'ja'],
  ['kr', 'ko'],
  ['zh', 'zh-CN'],
];

const SIZES = [{ width: 1280, height: 800 }, { width: 960, height: 620 }];

// Every language's texts as the page's files give them.
const TEXTS = (() => {
  const out = {};
  for (const { code, entries } of loadTexts(FRONTEND).calls) Object.assign((out[code] = out[code] || {}), Object.fromEntries(entries));
  return out;
})();

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// What a reader sees and what does not fit: every visible text (and the
// placeholder of an empty field), and every control whose content is wider
// than its box or, for a one-line control, wraps.
const inspect = (page) => page.evaluate(() => {
  const shown = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue.replace(/\s+/g, ' ').trim();
    const el = node.parentElement;
    if (!text || !el || el.closest('script, style, option') || !el.checkVisibility()) continue;
    shown.push(text);
  }
  for (const field of document.querySelectorAll('input[placeholder], textarea[placeholder]')) {
    if (field.checkVisibility() && !field.value) shown.push(field.placeholder);
  }
  const CONTROLS = 'button, .btn, .chip, .chip-btn, .tab, .top__tab, label, .field__label, .side__label, .side__link, '
    + '.top__menu-row, select, .login__foot a';
  // Controls that hold one line: a text that wraps in them reads badly.
  const ONE_LINE = 'button, .btn, .chip, .chip-btn, .tab, .top__tab, .side__link, .top__menu-row';
  const name = (el) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')} "${el.textContent.replace(/\s+/g, ' ').trim()}"`;
  const lines = (el) => {
    const tops = [];
    const texts = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = texts.nextNode(); node; node = texts.nextNode()) {
      if (!node.nodeValue.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) if (r.width > 0 && !tops.some((top) => Math.abs(top - r.top) < 8)) tops.push(r.top);
    }
    return tops.length;
  };
  const tooWide = [];
  for (const el of document.querySelectorAll(`${CONTROLS}, :is(${CONTROLS}) *`)) {
    if (!el.checkVisibility() || getComputedStyle(el).display === 'inline' || el.clientWidth === 0) continue;
    if (el.scrollWidth > el.clientWidth + 1) tooWide.push(`${name(el)} ${el.scrollWidth} > ${el.clientWidth}`);
    else if (el.matches(ONE_LINE) && lines(el) > 1) tooWide.push(`${name(el)} wraps`);
  }
  return { shown, tooWide };
});

// A text that is a key, or that looks like one of a known prefix (a key
// built at run time from a value the file lacks), or a placeholder left
// unfilled.
function rawKeys(shown) {
  return shown.filter((text) => {
    const m = /^([a-z]+)(\.[a-z0-9_]+)+$/.exec(text);
    return (m && m[1] in PREFIXES) || /\{[A-Za-z_]+\}/.test(text);
  });
}

// Checks one screen at both sizes and shoots it, one picture per height of
// its scrolling area (`scroller`) so that every part of it is seen.
async function checkScreen(session, code, screen, scroller) {
  const { page } = session;
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await session.settle();
    const { shown, tooWide } = await inspect(page);
    assert.ok(shown.length > 10, `${code} ${screen}: little text shown`);
    assert.deepEqual(rawKeys(shown), [], `${code} ${screen} ${size.width}: keys shown`);
    assert.deepEqual(tooWide, [], `${code} ${screen} ${size.width}: wider than their box`);
    const steps = await page.evaluate((sel) => {
      const el = document.querySelector(sel);
      return Math.ceil((el.scrollHeight - el.clientHeight) / el.clientHeight) + 1;
    }, scroller);
    for (let k = 0; k < steps; k += 1) {
      await page.evaluate(([sel, n]) => {
        const el = document.querySelector(sel);
        el.scrollTo({ top: n * el.clientHeight, behavior: 'instant' });
      }, [scroller, k]);
      await shoot(session, `lang-${code}-${screen}-${size.width}${k ? `-${k + 1}` : ''}.png`);
    }
    await page.evaluate((sel) => document.querySelector(sel).scrollTo({ top: 0, behavior: 'instant' }), scroller);
  }
}

for (const [code, tag] of LANGUAGES) {
  const file = path.join(FRONTEND, 'js', 'lang', `${code}.js`);
  const skip = !fs.existsSync(file) && `js/lang/${code}.js is not written yet`;

  test(`${code}: the sign-in and settings screens in the language`, { skip }, async () => {
    const own = TEXTS[code] || {};
    // Sign-in: a first visit without an account.
    await withPage(harness, { shell: bootShell({ settings: { lang: code } }) }, async (session) => {
      const { page } = session;
      await booted(page);
      assert.equal(await page.evaluate(() => document.getElementById('login').hidden), false);
      assert.deepEqual(await page.evaluate(() => [window.I18N.lang, document.documentElement.lang]), [code, tag]);
      assert.equal(await page.locator('#login h1').first().innerText(), own['login.title']);
      await checkScreen(session, code, 'sign-in', '#login');
    });

    // Settings, signed in with a studio and the application's update offered,
    // so that the side bar shows every link and the update block.
    const shell = bootShell({
      settings: { lang: code, check_updates_on_start: true },
      user: USER,
      update: { version: '0.9.0' },
      answers: {
        autostart_get: true,
        api_get: ({ path: route }) => {
          if (route === 'studio') {
            return { ok: true, data: { can_create: true, projects: [], invitations: [], is_mod: true, moderation_queue: 2 } };
          }
          return { ok: true, data: [] };
        },
      },
    });
    await withPage(harness, { shell, path: '/index.html#/settings' }, async (session) => {
      const { page } = session;
      await booted(page);
      await page.waitForSelector('.settings .paths');
      await page.waitForSelector('[data-nav="moderation"]:not([hidden])');
      await page.waitForSelector('#app-update.is-ready:not([hidden])');
      await page.waitForFunction(() => !document.getElementById('set-autostart').disabled);
      assert.deepEqual(await page.evaluate(() => [window.I18N.lang, document.documentElement.lang]), [code, tag]);
      assert.equal(await page.locator('#set-lang').inputValue(), code);

      // A failed download's error reads in the language, not in English nor
      // in the back end's French.
      const checksum = await page.evaluate(() => window.ORBLN.errMsg({
        code: 'checksum', message: 'Archive corrompue (SHA-256 différent) : supprimée, rien n\'a été installé.',
      }));
      assert.equal(checksum, own['err.checksum']);
      assert.notEqual(checksum, TEXTS.en['err.checksum']);

      await checkScreen(session, code, 'settings', '#main');
      // The account menu of the top bar, opened as its button does, at the
      // smallest size.
      await page.evaluate(() => { document.getElementById('top-menu').hidden = false; });
      const { shown, tooWide } = await inspect(page);
      assert.deepEqual(rawKeys(shown), [], `${code} menu: keys shown`);
      assert.deepEqual(tooWide, [], `${code} menu: wider than their box`);
      await shoot(session, `lang-${code}-settings-menu-960.png`);
    });
  });
}

// The top bar of a signed-in member (bell shown) in every language, at both
// sizes: its buttons stay square, each tab holds one line, its items sit
// side by side inside the bar, and the search field keeps its label whole
// and shows the shortcut's keys only where they fit.
const topBarFaults = (page) => page.evaluate(() => {
  const faults = [];
  const box = (el) => el.getBoundingClientRect();
  const bar = document.getElementById('top');
  const items = [...bar.children].filter((el) => el.checkVisibility() && getComputedStyle(el).position !== 'absolute');
  const right = box(bar).right - parseFloat(getComputedStyle(bar).paddingRight);
  items.forEach((el, i) => {
    const name = el.id || el.className;
    if (i > 0 && box(el).left < box(items[i - 1]).right) faults.push(`${name} overlaps the item before it`);
    if (box(el).right > right + 0.5) faults.push(`${name} goes past the bar by ${Math.round(box(el).right - right)} px`);
  });
  for (const btn of bar.querySelectorAll('.top__btn')) {
    if (!btn.checkVisibility()) continue;
    const { width, height } = box(btn);
    if (Math.abs(width - height) > 0.5) faults.push(`${btn.id} squeezed to ${Math.round(width)} × ${Math.round(height)}`);
  }
  for (const tab of bar.querySelectorAll('.top__tab')) {
    const range = document.createRange();
    range.selectNodeContents(tab);
    const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
    if (tops.size !== 1) faults.push(`tab "${tab.textContent}" on ${tops.size} lines`);
  }
  const label = bar.querySelector('.top__search [data-i18n]');
  if (label.scrollWidth > label.clientWidth) faults.push(`search label "${label.textContent}" cut`);
  const keys = bar.querySelector('.top__keys');
  const shown = [...keys.children].filter((k) => k.checkVisibility());
  if (shown.length % 2) faults.push('one shortcut key of two shown');
  if (shown.length) {
    const need = box(shown[shown.length - 1]).right - box(shown[0]).left;
    if (box(shown[0]).left < box(keys).left - 0.5 || box(shown[shown.length - 1]).right > box(keys).right + 0.5) {
      faults.push(`shortcut keys ${Math.round(need)} px in ${Math.round(box(keys).width)}`);
    }
  }
  return faults;
});

test('the top bar holds every language at both sizes', async () => {
  const shell = bootShell({ user: USER, answers: { api_get: () => ({ ok: true, data: [] }) } });
  await withPage(harness, { shell, path: '/index.html#/settings' }, async (session) => {
    const { page } = session;
    await booted(page);
    await page.waitForSelector('#bell:not([hidden])');
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const code of LANGS) {
        await page.evaluate(async (lang) => {
          await window.I18N.load(lang);
          window.I18N.set(lang);
        }, code);
        await session.settle();
        assert.equal(await page.locator('.top__tab').first().innerText(), TEXTS[code]['top.store']);
        assert.deepEqual(await topBarFaults(page), [], `${code} at ${size.width} × ${size.height}`);
        if (size.width === 960) await shoot(session, `lang-${code}-top-960.png`);
      }
    }
  });
});
