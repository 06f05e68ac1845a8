'use strict';
// The page's permanent skeleton and its theme, in the browser.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { startHarness, withPage, PAGE_SCRIPTS } = require('./lib/browser.js');
const { ShellStub } = require('./lib/shell.js');

const SAMPLE = fs.readFileSync(path.join(__dirname, 'fixtures', 'theme-sample.html'), 'utf8');
const CSS = fs.readFileSync(path.join(__dirname, '..', '..', 'frontend', 'css', 'app.css'), 'utf8');
const SHOTS = process.env.ORBEL_PAGE_SHOTS || path.join(os.tmpdir(), 'orbel-page-shots');

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// The boot sequence waits for its first answer, so holding app_info keeps
// the page on its splash whatever scripts exist.
const atSplash = (extra = {}) => ({ shell: new ShellStub().hold('app_info'), ...extra });

// Shows the shell (or the sign-in screen) the way the boot sequence will.
async function reveal(page, which) {
  await page.evaluate(([screen, sample]) => {
    document.getElementById('boot').remove();
    document.getElementById(screen).hidden = false;
    if (screen === 'shell') document.getElementById('view').innerHTML = sample;
  }, [which, SAMPLE]);
}

test('before the boot sequence runs only the splash shows, with the markup in French', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    const state = await page.evaluate(() => {
      const shown = (id) => document.getElementById(id).checkVisibility();
      const differing = [];
      let compared = 0;
      for (const el of document.querySelectorAll('[data-i18n]')) {
        const key = el.dataset.i18n;
        const french = window.t(key);
        if (french === key) continue; // a text file still to come holds it
        compared += 1;
        if (el.textContent.trim() !== french) differing.push(`${key}: "${el.textContent.trim()}" ≠ "${french}"`);
      }
      return {
        boot: shown('boot'),
        others: ['login', 'login-form', 'shell', 'queue', 'modal'].filter(shown),
        lang: document.documentElement.lang,
        i18nLang: window.I18N.lang,
        differing,
        compared,
        scripts: [...document.scripts].map((s) => s.getAttribute('src')),
        sheets: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
      };
    });
    assert.equal(state.boot, true);
    assert.deepEqual(state.others, []);
    assert.equal(state.lang, 'fr');
    assert.equal(state.i18nLang, 'fr');
    assert.deepEqual(state.differing, []);
    assert.ok(state.compared >= 20, `only ${state.compared} texts compared`);
    assert.deepEqual(state.scripts, PAGE_SCRIPTS);
    assert.deepEqual(state.sheets, [
      'vendor/fa/css/fontawesome.min.css', 'vendor/fa/css/solid.min.css', 'vendor/fa/css/regular.min.css',
      'vendor/fa/css/brands.min.css', 'css/app.css',
    ]);
  });
});

test('the elements other modules look up by id are there, once, as the right elements', async () => {
  const expected = [
    ['boot', 'DIV', 'boot'], ['login', 'SECTION', 'login'], ['login-form', 'FORM', 'login__card'],
    ['login-wait', 'DIV', 'login__card login__wait'], ['login-web', 'BUTTON'], ['login-error', 'P', 'login__error'],
    ['login-skip', 'BUTTON'], ['login-code', 'P', 'login__code selectable'], ['login-web-reopen', 'BUTTON'],
    ['login-web-cancel', 'BUTTON'], ['shell', 'DIV', 'shell'], ['app-update', 'DIV'], ['app-update-t', 'STRONG'],
    ['app-update-v', 'SMALL'], ['app-update-btn', 'BUTTON'], ['side-time', 'A', 'side__time'], ['main', 'MAIN', 'main'],
    ['top', 'HEADER', 'top'], ['bell', 'BUTTON', 'top__btn side__bell'], ['bell-n', 'B', 'side__bell-n'],
    ['top-reload', 'BUTTON'], ['top-settings', 'A'], ['top-me', 'BUTTON', 'top__btn top__me'],
    ['top-menu', 'DIV', 'top__menu'], ['side-user', 'DIV', 'side__user'], ['view', 'DIV'],
    ['queue', 'SECTION', 'queue'], ['toasts', 'DIV', 'toasts'], ['modal', 'DIALOG', 'modal'],
  ];
  await withPage(harness, atSplash(), async ({ page }) => {
    const found = await page.evaluate((rows) => rows.map(([id]) => {
      const all = document.querySelectorAll(`[id="${id}"]`);
      return { id, count: all.length, tag: all[0] && all[0].tagName, cls: all[0] && all[0].className };
    }), expected);
    for (const [id, tag, cls] of expected) {
      const row = found.find((f) => f.id === id);
      assert.equal(row.count, 1, `#${id}`);
      assert.equal(row.tag, tag, `#${id}`);
      if (cls) for (const c of cls.split(' ')) assert.ok(row.cls.split(' ').includes(c), `#${id} has class ${c}`);
    }
    const nav = await page.evaluate(() => [...document.querySelectorAll('.side__link')]
      .map((a) => `${a.getAttribute('href')} ${a.dataset.nav}${a.hidden ? ' hidden' : ''}`));
    assert.deepEqual(nav, [
      '#/home home', '#/library library', '#/explore explore', '#/games games', '#/packs packs',
      '#/updates updates', '#/history history', '#/favorites favorites', '#/studio studio hidden',
      '#/moderation moderation hidden',
    ]);
    const badges = await page.evaluate(() => [...document.querySelectorAll('[data-badge]')]
      .map((b) => `${b.dataset.badge}${b.hidden ? '' : ' shown'}`));
    assert.deepEqual(badges, ['library', 'games', 'updates', 'favorites', 'studio', 'moderation', 'settings']);
  });
});

test('the shell and the sign-in screen render with their icons, pictures and fonts', async (t) => {
  fs.mkdirSync(SHOTS, { recursive: true });
  await withPage(harness, atSplash(), async ({ page, context }) => {
    await reveal(page, 'shell');
    await page.evaluate(() => document.fonts.ready);

    // Each visible icon is drawn with one glyph of the icon font of its style.
    await page.evaluate(() => {
      for (const i of document.querySelectorAll('.side i, .top i')) if (i.checkVisibility()) i.dataset.probe = '';
    });
    const cdp = await context.newCDPSession(page);
    const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
    await cdp.send('CSS.enable');
    const iconFonts = async (selector) => {
      const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector });
      const out = [];
      for (const nodeId of nodeIds) {
        const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
        out.push(fonts.map((f) => `${f.postScriptName}×${f.glyphCount}`).join(' '));
      }
      return out;
    };
    const solid = await iconFonts('i.fa-solid[data-probe]');
    const regular = await iconFonts('i.fa-regular[data-probe]');
    assert.ok(solid.length >= 6 && regular.length >= 4);
    for (const used of solid) assert.equal(used, 'FontAwesome7Free-Solid×1');
    for (const used of regular) assert.equal(used, 'FontAwesome7Free-Regular×1');

    // The faces that nothing on screen uses yet load from the shipped files.
    const faces = await page.evaluate(async () => {
      await document.fonts.load('400 16px "Font Awesome 7 Brands"', '\uf1b6');
      for (const weight of [400, 600, 700, 800]) await document.fonts.load(`${weight} 16px "Bricolage Grotesque"`, 'Orbel');
      await document.fonts.load('400 16px "Bricolage Grotesque"', 'ąęł');
      return [...document.fonts].map((f) => `${f.family} ${f.weight} ${f.status}`).sort();
    });
    assert.deepEqual(faces, [
      'Bricolage Grotesque 400 loaded', 'Bricolage Grotesque 400 loaded', 'Bricolage Grotesque 600 loaded',
      'Bricolage Grotesque 700 loaded', 'Bricolage Grotesque 800 loaded', 'Font Awesome 7 Brands 400 loaded',
      'Font Awesome 7 Free 400 loaded', 'Font Awesome 7 Free 900 loaded',
    ]);
    // No rule of the theme writes with the shipped text font.
    assert.match(await page.evaluate(() => getComputedStyle(document.body).fontFamily), /^"Segoe UI Variable Text"/);

    const pictures = await page.evaluate(() => [...document.images].filter((i) => i.checkVisibility())
      .map((i) => `${i.getAttribute('src')} ${i.naturalWidth}x${i.naturalHeight} ${i.width}x${i.height}`));
    assert.deepEqual(pictures, ['img/logo-launcher.png 244x67 180x49']);

    await page.screenshot({ path: path.join(SHOTS, 'shell.png') });
    await page.evaluate(() => {
      document.getElementById('shell').hidden = true;
      document.getElementById('login').hidden = false;
    });
    await page.evaluate(() => document.fonts.ready);
    const icon = await page.evaluate(() => {
      const img = document.querySelector('#login-form .login__icon');
      return `${img.naturalWidth}x${img.naturalHeight} ${img.width}x${img.height}`;
    });
    assert.equal(icon, '256x256 64x64');
    await page.screenshot({ path: path.join(SHOTS, 'sign-in.png') });
    t.diagnostic(`screenshots in ${SHOTS}`);
  });
});

test('the hidden attribute wins over every display rule of the theme', async () => {
  const classes = [...new Set([...CSS.matchAll(/\.([a-z][a-z0-9_-]*)/g)].map((m) => m[1]))];
  assert.ok(classes.length > 100);
  await withPage(harness, atSplash(), async ({ page }) => {
    await reveal(page, 'shell');
    const shownAnyway = await page.evaluate((names) => {
      const host = document.getElementById('view');
      const out = [];
      for (const name of names) {
        for (const tag of ['div', 'button', 'a', 'span']) {
          const el = document.createElement(tag);
          el.className = name;
          el.hidden = true;
          host.append(el);
          if (getComputedStyle(el).display !== 'none') out.push(`${tag}.${name}`);
          el.remove();
        }
      }
      // The skeleton's own hidden parts, inside their real containers.
      for (const el of document.querySelectorAll('#shell [hidden]')) {
        if (getComputedStyle(el).display !== 'none') out.push(el.id || el.className);
      }
      return out;
    }, classes);
    assert.deepEqual(shownAnyway, []);
  });
});

test('reduced motion stops every animation and transition, the splash included', async () => {
  const cases = [
    ['no-preference', true],
    ['reduce', false],
  ];
  for (const [reducedMotion, moving] of cases) {
    await withPage(harness, atSplash({ reducedMotion }), async ({ page }) => {
      const splash = await page.evaluate(() => ({
        names: document.getAnimations().map((a) => a.animationName).sort(),
        bar: getComputedStyle(document.querySelector('.boot__bar'), '::after').animationName,
      }));
      if (moving) {
        assert.deepEqual(splash.names, ['boot-pulse', 'boot-sweep']);
        assert.equal(splash.bar, 'boot-sweep');
      } else {
        assert.deepEqual(splash.names, [], reducedMotion);
        assert.equal(splash.bar, 'none');
      }
      await reveal(page, 'shell');
      const shell = await page.evaluate(() => ({
        animations: document.getAnimations().length,
        transition: getComputedStyle(document.querySelector('#view .btn--primary')).transitionDuration,
      }));
      if (moving) {
        assert.ok(shell.animations >= 4, 'the sample spins, sweeps and pulses');
        assert.notEqual(shell.transition.replace(/0s,? ?/g, ''), '');
      } else {
        assert.equal(shell.animations, 0);
        assert.match(shell.transition, /^0s(, 0s)*$/);
      }
    });
  }
});

test('a narrow window keeps the side bar and drops the sign-in art', async () => {
  const cases = [
    [{ width: 1280, height: 800 }, true],
    [{ width: 1000, height: 700 }, false],
  ];
  for (const [viewport, art] of cases) {
    await withPage(harness, atSplash({ viewport }), async ({ page }) => {
      await reveal(page, 'shell');
      assert.equal(await page.evaluate(() => document.querySelector('.side').getBoundingClientRect().width), 236);
      await page.evaluate(() => {
        document.getElementById('shell').hidden = true;
        document.getElementById('login').hidden = false;
      });
      const layout = await page.evaluate(() => ({
        art: document.querySelector('.login__art').checkVisibility(),
        cardLeft: document.getElementById('login-form').getBoundingClientRect().left,
      }));
      assert.equal(layout.art, art, `${viewport.width}px`);
      if (art) assert.ok(layout.cardLeft > viewport.width / 2);
      else assert.ok(layout.cardLeft < viewport.width / 2);
    });
  }
});

test('only descriptions, codes, inputs and marked text can be selected', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    await reveal(page, 'shell');
    const select = await page.evaluate(() => {
      const of = (el) => getComputedStyle(el).userSelect;
      const box = document.createElement('div');
      box.className = 'code-box';
      document.getElementById('view').append(box);
      return {
        body: of(document.body),
        card: of(document.querySelector('#view .card__title')),
        nav: of(document.querySelector('.side__link span')),
        md: of(document.querySelector('#view .md p')),
        code: of(box),
        selectable: of(document.getElementById('login-code')),
        input: of(document.getElementById('login-email')),
      };
    });
    assert.deepEqual(select, {
      body: 'none', card: 'none', nav: 'none', md: 'text', code: 'text', selectable: 'text', input: 'text',
    });
  });
});
