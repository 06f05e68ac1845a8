'use strict';
// The translation runtime of js/i18n.js, in the browser.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { ShellStub } = require('./lib/shell.js');

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const atSplash = () => ({ shell: new ShellStub().hold('app_info') });

// Test keys live under "zz.", a prefix that no text file uses.
const DICTS = {
  fr: {
    'zz.all': 'fr-all', 'zz.en_fr': 'fr-en_fr', 'zz.fr_only': 'fr-only', 'zz.de_empty': 'fr-de_empty',
    'zz.hello': 'Salut {u}, {n} !', 'zz.twice': '{a}/{a}', 'zz.pair': '{a}-{b}',
  },
  en: { 'zz.all': 'en-all', 'zz.en_fr': 'en-en_fr', 'zz.en_only': 'en-only', 'zz.de_empty': 'en-de_empty' },
  de: { 'zz.all': 'de-all', 'zz.de_empty': '' },
};

test('t picks the text through the fallback chain and fills placeholders', async () => {
  const cases = [
    // language, key, vars, expected
    ['de', 'zz.all', undefined, 'de-all'],
    ['de', 'zz.en_fr', undefined, 'en-en_fr'],
    ['de', 'zz.fr_only', undefined, 'fr-only'],
    ['de', 'zz.de_empty', undefined, 'en-de_empty'],
    ['de', 'zz.nowhere', undefined, 'zz.nowhere'],
    ['fr', 'zz.en_only', undefined, 'zz.en_only'],
    ['fr', 'zz.all', undefined, 'fr-all'],
    ['en', 'zz.fr_only', undefined, 'fr-only'],
    ['fr', 'constructor', undefined, 'constructor'],
    ['fr', 'err.network', undefined, 'err.network'],
    ['en', 'err.network', undefined, 'Network error.'],
    ['en', 'time.min', { n: 5 }, '5 min ago'],
    ['fr', 'time.min', { n: 5 }, 'il y a 5 min'],
    ['fr', 'dur.hm', { h: 2, m: 5 }, '2 h 5 min'],
    ['en', 'dur.hm', { h: 2, m: 5 }, '2 h 5 min'],
    ['fr', 'zz.hello', { u: 'a$&b', n: "$1$$$'$`" }, "Salut a$&b, $1$$$'$` !"],
    ['fr', 'zz.hello', { u: null }, 'Salut , {n} !'],
    ['fr', 'zz.hello', { u: undefined, n: 0 }, 'Salut , 0 !'],
    ['fr', 'zz.hello', { n: 3, extra: 'x' }, 'Salut {u}, 3 !'],
    ['fr', 'zz.hello', 'not an object', 'Salut {u}, {n} !'],
    ['fr', 'zz.twice', { a: 'x' }, 'x/x'],
    // Replacements run in the object's order on the growing text.
    ['fr', 'zz.pair', { a: '{b}', b: 'B' }, 'B-B'],
    ['fr', 'zz.pair', { b: '{a}', a: 'A' }, 'A-A'],
    ['fr', 'zz.pair', { a: 'A', b: '{a}' }, 'A-{a}'],
  ];
  await withPage(harness, atSplash(), async ({ page }) => {
    const got = await page.evaluate(([dicts, rows]) => {
      for (const [code, dict] of Object.entries(dicts)) window.I18N.extend(code, dict);
      return rows.map(([lang, key, vars]) => {
        window.I18N.set(lang);
        return window.t(key, vars === null ? undefined : vars);
      });
    }, [DICTS, cases.map(([lang, key, vars]) => [lang, key, vars === undefined ? null : vars])]);
    cases.forEach(([lang, key, vars, expected], k) => {
      assert.equal(got[k], expected, `${lang} ${key} ${JSON.stringify(vars)}`);
    });
    assert.equal(await page.evaluate(() => window.t === window.I18N.t), true);
  });
});

test('set maps the site codes to document languages and unknown codes to English', async () => {
  const cases = [
    ['kr', 'kr', 'ko'], ['br', 'br', 'pt-BR'], ['mx', 'mx', 'es-MX'], ['zh', 'zh', 'zh-CN'],
    ['de', 'de', 'de'], ['ja', 'ja', 'ja'], ['ru', 'ru', 'ru'], ['fr', 'fr', 'fr'], ['en', 'en', 'en'],
    ['xx', 'en', 'en'], ['KR', 'en', 'en'], ['', 'en', 'en'], [null, 'en', 'en'],
  ];
  await withPage(harness, atSplash(), async ({ page }) => {
    const got = await page.evaluate((rows) => {
      // Every interface language has a dictionary once its text file has run.
      for (const [code] of window.I18N.LANGS) window.I18N.extend(code, {});
      return rows.map(([code]) => {
        window.I18N.set(code);
        return [window.I18N.lang, document.documentElement.lang];
      });
    }, cases);
    cases.forEach(([code, lang, docLang], k) => assert.deepEqual(got[k], [lang, docLang], `set(${code})`));
  });
});

test('a language without a dictionary gives English', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    const got = await page.evaluate(() => {
      window.I18N.set('fr');
      window.I18N.set('tlh');
      return [window.I18N.lang, document.documentElement.lang, window.t('common.cancel')];
    });
    assert.deepEqual(got, ['en', 'en', 'Cancel']);
  });
});

test('LANGS lists the 13 languages in order, each in its own name, and lang cannot be written', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    const got = await page.evaluate(() => {
      try { window.I18N.lang = 'de'; } catch (err) { /* a strict caller gets a TypeError */ }
      return { langs: window.I18N.LANGS, lang: window.I18N.lang };
    });
    assert.deepEqual(got.langs, [
      ['en', 'English'], ['fr', 'Français'], ['de', 'Deutsch'], ['es', 'Español'], ['mx', 'Español (México)'],
      ['it', 'Italiano'], ['br', 'Português (Brasil)'], ['pl', 'Polski'], ['tr', 'Türkçe'], ['ru', 'Русский'],
      ['ja', '日本語'], ['kr', '한국어'], ['zh', '中文'],
    ]);
    assert.equal(got.lang, 'fr');
  });
});

test('set re-labels the marked texts and placeholders of the whole page, and nothing else', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    const read = () => page.evaluate(() => ({
      title: document.querySelector('#login-form h1').textContent,
      web: document.querySelector('#login-web').textContent.trim(),
      cancel: document.getElementById('login-web-cancel').textContent,
      navLabel: document.querySelector('.side__nav').getAttribute('aria-label'),
      reloadTip: document.getElementById('top-reload').title,
      icon: document.querySelector('#login-web i').className,
      probe: document.getElementById('probe').placeholder,
      probeTitle: document.getElementById('probe').title,
    }));
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'probe';
      input.title = 'Recherche';
      input.dataset.i18nPh = 'explore.search';
      document.getElementById('view').append(input);
    });
    await page.evaluate(() => window.I18N.set('en'));
    assert.deepEqual(await read(), {
      title: 'Sign in', web: 'Sign in with the website', cancel: 'Cancel', navLabel: 'Navigation',
      reloadTip: 'F5', icon: 'fa-solid fa-globe', probe: 'Search for a mod, a creator, a keyword…',
      probeTitle: 'Recherche',
    });
    await page.evaluate(() => window.I18N.set('ru'));
    assert.equal((await read()).title, 'Вход');
    await page.evaluate(() => window.I18N.set('fr'));
    assert.deepEqual(await read(), {
      title: 'Connexion', web: 'Se connecter via le site', cancel: 'Annuler', navLabel: 'Navigation',
      reloadTip: 'F5', icon: 'fa-solid fa-globe', probe: 'Rechercher un mod, un créateur, un mot-clé…',
      probeTitle: 'Recherche',
    });
  });
});

test('extend adds languages and replaces texts; apply translates only below its node', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    const got = await page.evaluate(() => {
      const { I18N } = window;
      I18N.extend('zz', { 'zz.a': 'one', 'zz.b': 'two' });
      I18N.extend('zz', { 'zz.a': 'uno' });
      I18N.set('zz');
      const texts = [window.t('zz.a'), window.t('zz.b')];
      const lang = document.documentElement.lang;
      I18N.set('fr');
      const outside = document.createElement('p');
      outside.dataset.i18n = 'common.cancel';
      outside.textContent = 'x';
      const box = document.createElement('div');
      box.innerHTML = '<span data-i18n="common.close">x</span>';
      document.body.append(outside, box);
      I18N.apply(box);
      return { texts, lang, inside: box.textContent, outside: outside.textContent };
    });
    assert.deepEqual(got, { texts: ['uno', 'two'], lang: 'zz', inside: 'Fermer', outside: 'x' });
  });
});

test('load fetches an added language\'s file once, when asked, and nothing for the others', async () => {
  const cases = [
    // the languages asked for, in order; the language files the page then holds
    [['de'], ['js/lang/de.js']],
    [['de', 'de', 'kr'], ['js/lang/de.js', 'js/lang/kr.js']],
    [['en', 'fr', 'ru'], []],
    // Only the 13 codes name a file.
    [['xx', '../app', 'DE', '', null], []],
  ];
  for (const [asked, files] of cases) {
    await withPage(harness, atSplash(), async ({ page }) => {
      const before = await page.evaluate(() => [...document.scripts].filter((s) => /lang\//.test(s.src)).length);
      assert.equal(before, 0, 'no language file before one is chosen');
      const got = await page.evaluate(async (codes) => {
        await Promise.all(codes.map((code) => window.I18N.load(code)));
        const texts = {};
        for (const code of codes) {
          window.I18N.set(code);
          texts[code] = [window.I18N.lang, window.t('common.cancel')];
        }
        return { scripts: [...document.scripts].map((s) => s.getAttribute('src')).filter((s) => s.includes('lang/')), texts };
      }, asked);
      assert.deepEqual(got.scripts, files, asked.join(' '));
      if (files.includes('js/lang/de.js')) assert.deepEqual(got.texts.de, ['de', 'Abbrechen']);
      if (files.includes('js/lang/kr.js')) assert.deepEqual(got.texts.kr, ['kr', '취소']);
    });
  }
});
