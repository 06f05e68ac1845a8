'use strict';
// The list of translation keys and the language-file checker in tools/page.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const vm = require('vm');

const TOOLS = path.join(__dirname, '..', '..', 'tools', 'page');
const FRONTEND = path.join(__dirname, '..', '..', 'frontend');
const {
  KEYS, PREFIXES, FRENCH_LESS, EMPTY, ADDED_LANGS, COUNTS, EQUAL_TO_ENGLISH,
} = require(path.join(TOOLS, 'keys.js'));
const {
  check, countLines, duplicateKeys, loadTexts,
} = require(path.join(TOOLS, 'check-lang.js'));
const CHECKER = path.join(TOOLS, 'check-lang.js');

test('the key list holds 1007 distinct keys under 64 prefixes', () => {
  assert.equal(KEYS.length, 1007);
  assert.equal(new Set(KEYS).size, 1007);
  assert.equal(Object.keys(PREFIXES).length, 64);
  for (const key of KEYS) assert.match(key, /^[a-z]+(\.[a-z0-9_]+)+$/);
  for (const key of [...FRENCH_LESS, ...EMPTY]) assert.ok(KEYS.includes(key), key);
  assert.equal(FRENCH_LESS.length, 21);
  // The counts that screens rely on when they compose keys.
  const count = (prefix) => PREFIXES[prefix].length;
  assert.deepEqual([count('st'), count('set'), count('err'), count('job'), count('fni')], [259, 57, 26, 10, 33]);
  // The lists that the added languages rely on name real keys.
  for (const [key, names] of Object.entries(COUNTS)) {
    assert.ok(KEYS.includes(key), key);
    assert.ok(names.length > 0 && names.every((n) => /^[a-z]+$/.test(n)), key);
  }
  assert.deepEqual(Object.keys(EQUAL_TO_ENGLISH), [...ADDED_LANGS]);
  for (const keys of Object.values(EQUAL_TO_ENGLISH)) for (const key of keys) assert.ok(KEYS.includes(key), key);
});

test('the shared text files pass the full check in French, English and Russian', () => {
  const result = check({ root: FRONTEND, targets: ['fr', 'en', 'ru'] });
  assert.deepEqual(result.problems, []);
  assert.deepEqual(result.notes, []);
  // Every key in English and Russian; French leaves the 21 error texts
  // to the back end's own messages.
  assert.deepEqual(result.summary.map((s) => [s.code, s.texts, s.ok]), [['fr', 986, true], ['en', 1007, true], ['ru', 1007, true]]);

  // The command line says the same, through its exit status.
  const out = execFileSync('node', [CHECKER, 'fr', 'en', 'ru'], { encoding: 'utf8' });
  assert.match(out, /\nall good\n$/);
  // The placeholder names the screens fill: a misspelt one in a French text
  // would pass the per-key check, since the other languages follow French.
  const names = new Set();
  for (const { code, entries } of loadTexts(FRONTEND).calls) {
    if (code !== 'fr' && code !== 'en') continue;
    for (const [, text] of entries) for (const m of String(text).matchAll(/\{(\w+)\}/g)) names.add(m[1]);
  }
  assert.deepEqual([...names].sort(), ['a', 'c', 'd', 'ed', 'f', 'g', 'h', 'hi', 'l', 'm', 'n', 'p', 'q', 'r', 's', 'size',
    't', 'u', 'v', 'w', 'x']);

  // The shared files, each named as a target, check the same three languages.
  const byFile = check({ root: FRONTEND, targets: ['js/i18n_features.js', 'js/fortnite.js'] });
  assert.deepEqual(byFile.langs, ['fr', 'en', 'ru']);
  assert.deepEqual(byFile.problems, []);
});

// Each added language's own file, once it is written: one call of
// I18N.extend with every key, under a first line that says what happens to a
// key it lacks.
for (const code of ADDED_LANGS) {
  const rel = `js/lang/${code}.js`;
  const skip = !fs.existsSync(path.join(FRONTEND, rel)) && `${rel} is not written yet`;
  test(`${rel} passes the full check`, { skip }, () => {
    const result = check({ root: FRONTEND, targets: [code] });
    assert.deepEqual(result.problems, []);
    assert.deepEqual(result.notes, []);
    assert.deepEqual(result.summary.map((s) => [s.code, s.texts, s.ok]), [[code, KEYS.length, true]]);
    const calls = loadTexts(FRONTEND).calls.filter((c) => c.file === rel);
    assert.deepEqual(calls.map((c) => [c.code, c.entries.length]), [[code, KEYS.length]]);
    const first = fs.readFileSync(path.join(FRONTEND, rel), 'utf8').split('\n')[0];
    assert.match(first, /^\/\/ .*\bfalls back to\b.*\bEnglish\b/);
    const out = execFileSync('node', [CHECKER, code], { encoding: 'utf8' });
    assert.match(out, /\nall good\n$/);
  });
}

test('--counts fills every count text with 1, 2, 5 and 21', () => {
  const lines = countLines({ root: FRONTEND, lang: 'ru' });
  assert.equal(lines.length, Object.keys(COUNTS).length);
  assert.ok(lines.some((l) => /^explore\.results +Проектов: 1 \| Проектов: 2 \| Проектов: 5 \| Проектов: 21$/.test(l)),
    lines.join('\n'));
  const verify = lines.find((l) => l.startsWith('detail.verify_bad '));
  assert.match(verify, /Отсутствует: 21, изменено: 21\./);

  const out = execFileSync('node', [CHECKER, '--counts', 'ru'], { encoding: 'utf8' });
  assert.equal(out, `${lines.join('\n')}\n`);
  assert.throws(() => execFileSync('node', [CHECKER, '--counts', 'xx'], { stdio: 'pipe' }), (err) => err.status === 2);
});

// A page folder made of the real js/i18n.js and test files beside it.
function pageWith(files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'orbel-lang-'));
  fs.mkdirSync(path.join(root, 'js', 'lang'), { recursive: true });
  fs.copyFileSync(path.join(FRONTEND, 'js', 'i18n.js'), path.join(root, 'js', 'i18n.js'));
  for (const [rel, body] of Object.entries(files)) fs.writeFileSync(path.join(root, rel), body);
  return root;
}

// The shared file's English texts, from which the German stand-in below is made.
const english = (() => {
  const box = { document: { documentElement: {} } };
  box.window = box;
  vm.createContext(box);
  vm.runInContext(fs.readFileSync(path.join(FRONTEND, 'js', 'i18n.js'), 'utf8'), box);
  box.I18N.set('en');
  const texts = {};
  for (const key of KEYS) if (box.t(key) !== key) texts[key] = box.t(key);
  return { texts };
})();

// A German file for the fixtures: every text marked so that it differs from
// English, placeholders kept.
const german = Object.fromEntries(Object.entries(english.texts).map(([key, text]) => [key, `DE ${text}`]));

const langFile = (code, dict, extra = '') => `// A key missing here falls back to English.\n` +
  `I18N.extend(${JSON.stringify(code)}, ${JSON.stringify(dict, null, 2)});\n${extra}`;

test('the checker finds the faults of a language file', () => {
  const good = { ...german };
  const sameAsEnglish = EQUAL_TO_ENGLISH.de.find((key) => key in english.texts);
  const without = (key) => Object.fromEntries(Object.entries(good).filter(([k]) => k !== key));
  const cases = [
    // name, files, options, expected problem (null: none)
    ['a complete file passes the partial check', { 'js/lang/de.js': langFile('de', good) },
      { partial: true, targets: ['js/lang/de.js'] }, null],
    ['a missing key', { 'js/lang/de.js': langFile('de', without('common.cancel')) },
      { partial: true, targets: ['de'] }, /de: 1 key\(s\) missing: common\.cancel$/],
    ['a key outside the list', { 'js/lang/de.js': langFile('de', { ...good, 'common.cancle': 'Abbrechen' }) },
      { partial: true, targets: ['de'] }, /de: "common\.cancle" is not a key of the page/],
    ['a placeholder lost', { 'js/lang/de.js': langFile('de', { ...good, 'time.min': 'vor n Min.' }) },
      { partial: true, targets: ['de'] }, /de: "time\.min" has placeholders none where fr has \{n\}/],
    ['a placeholder renamed', { 'js/lang/de.js': langFile('de', { ...good, 'dur.hm': '{h} Std. {min} Min.' }) },
      { partial: true, targets: ['de'] }, /"dur\.hm" has placeholders \{h\}, \{min\} where fr has \{h\}, \{m\}/],
    ['an empty text', { 'js/lang/de.js': langFile('de', { ...good, 'common.close': ' ' }) },
      { partial: true, targets: ['de'] }, /de: "common\.close" is empty/],
    ['a brace outside a placeholder', { 'js/lang/de.js': langFile('de', { ...good, 'explore.results': '{n} Projekt(e)}' }) },
      { partial: true, targets: ['de'] }, /de: "explore\.results" has a "\{" or "\}" outside a placeholder/],
    ['a text holding markup', { 'js/lang/de.js': langFile('de', { ...good, 'common.close': '<b>Schließen</b>' }) },
      { partial: true, targets: ['de'] }, /de: "common\.close" holds "<" or ">"/],
    ['a German text left in English', { 'js/lang/de.js': langFile('de', { ...good, 'common.cancel': 'Cancel' }) },
      { partial: true, targets: ['de'] }, /de: "common\.cancel" is the English text/],
    ['a text listed as meant to equal English',
      { 'js/lang/de.js': langFile('de', { ...good, [sameAsEnglish]: english.texts[sameAsEnglish] }) },
      { partial: true, targets: ['de'] }, null],
    ['a French text holding markup', { 'js/i18n_studio.js': 'I18N.extend("fr", { "nav.games": "-> Mes jeux" });' },
      { partial: true, targets: ['fr'] }, /fr: "nav\.games" holds "<" or ">"/],
    ['a key written twice in one object',
      { 'js/lang/de.js': langFile('de', good).replace('"common.install": "DE Install",', '"common.install": "DE Install",\n  "common.install": "Installieren",') },
      { partial: true, targets: ['de'] }, /js\/lang\/de\.js:\d+: "common\.install" is written twice in one object/],
    ['a key given by two calls', { 'js/lang/de.js': langFile('de', good, 'I18N.extend("de", { "common.play": "Spielen" });') },
      { partial: true, targets: ['de'] }, /de: "common\.play" is given twice by js\/lang\/de\.js/],
    ['a French error text', { 'js/i18n_studio.js': 'I18N.extend("fr", { "err.network": "Erreur réseau." });' },
      { partial: true, targets: ['fr'] }, /fr: "err\.network" must have no French text/],
    ['a later block that replaces a text of its object',
      { 'js/i18n_studio.js': "var fr = { 'nav.games': 'Mes jeux' };\nObject.assign(fr, { 'nav.games': 'Jeux' });\nI18N.extend('fr', fr);" },
      { partial: true, targets: ['fr'] }, /js\/i18n_studio\.js: "nav\.games" is written 2 times \(lines 1, 2\) but given 1 times/],
    ['a key of the shared file given again by another file',
      { 'js/i18n_studio.js': 'I18N.extend("en", { "common.save": "Save" });' },
      { partial: true, targets: ['en'] }, /en: "common\.save" is given by js\/i18n\.js and again by js\/i18n_studio\.js/],
    ['a language file that does not exist', {}, { partial: true, targets: ['pl'] }, /pl: \d+ key\(s\) missing/],
    ['the whole list, with screens still missing', { 'js/lang/de.js': langFile('de', good) },
      { partial: false, targets: ['de'] }, /de: \d+ key\(s\) missing: apps\.hide/],
  ];
  for (const [name, files, options, expected] of cases) {
    const root = pageWith(files);
    try {
      const { problems } = check({ root, ...options });
      if (expected === null) assert.deepEqual(problems, [], name);
      else assert.ok(problems.some((p) => expected.test(p)), `${name}: ${JSON.stringify(problems)}`);
      if (expected !== null) {
        const status = (() => {
          try {
            execFileSync('node', [CHECKER, '--root', root, ...(options.partial ? ['--partial'] : []), ...options.targets]);
            return 0;
          } catch (err) {
            return err.status;
          }
        })();
        assert.equal(status, 1, `${name}: exit status`);
      }
    } finally {
      fs.rmSync(root, { recursive: true, force: true });
    }
  }
});

test('keys written twice are found through strings, comments, templates and regular expressions', () => {
  const source = [
    "var re = /[{}'\"]/g; var s = `a ${ {'x.y': 1, 'x.y': 2}.k } b`;",
    "I18N.extend('de', {",
    "  // 'a.b': 'in a comment',",
    "  'a.b': 'one {n}',",
    "  \"c.d\": cond ? 'p' : 'q',",
    "  'e.f': { 'a.b': 'nested objects have their own keys' },",
    "  'a.b': 'two',",
    '});',
    "switch (k) { case 'a.b': break; case 'a.b': break; }",
  ].join('\n');
  assert.deepEqual(duplicateKeys(source), [
    { key: 'x.y', line: 1, first: 1 },
    { key: 'a.b', line: 7, first: 4 },
  ]);
});
