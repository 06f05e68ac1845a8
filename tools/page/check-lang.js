#!/usr/bin/env node
'use strict';
// Checks the page's translation files against the list of keys.
//
//   node tools/page/check-lang.js [--partial] [--root DIR] [TARGET...]
//   node tools/page/check-lang.js [--root DIR] --counts LANG
//
// A TARGET is a language code ("de") or a text file of the page
// ("js/lang/de.js" checks German; "js/i18n.js" and the other shared files
// check French, English and Russian). No target checks all 13 languages.
// --partial is for while screens are still being built: a language then has
// to match only the keys that the French texts hold so far, instead of the
// whole list.
//
// Each language must hold every required key, no key outside the list, the
// same placeholders as the French text (the English one where French has no
// text), and no key given twice, whether twice in one object or by two
// separate calls of I18N.extend. A text holds no brace outside a placeholder
// and no "<" or ">" (screens put texts into markup). In the ten added
// languages a text equal to the English one is taken for an untranslated
// copy unless keys.js lists it as meant to be equal.
//
// --counts LANG prints every text whose placeholder is a count (keys.js's
// COUNTS) filled with 1, 2, 5 and 21, to read them through.

const fs = require('fs');
const path = require('path');
const vm = require('vm');
const {
  KEYS, FRENCH_LESS, EMPTY, LANGS, ADDED_LANGS, COUNTS, EQUAL_TO_ENGLISH, TEXT_FILES, SHARED_FILES,
} = require('./keys.js');

const KEY_SET = new Set(KEYS);
const FRENCH_LESS_SET = new Set(FRENCH_LESS);
const EMPTY_SET = new Set(EMPTY);
const DEFAULT_ROOT = path.join(__dirname, '..', '..', 'frontend');

// ---------------------------------------------------------------------------
// Keys written twice in one object literal. A running script keeps only the
// last of them, so they can only be found in the source. A small tokenizer
// is enough: it tracks strings, comments, templates, regular expressions and
// brackets, and looks at "key": pairs of object literals. It also lists
// every such key with its line, so that a key written in two objects that
// end up in one call of I18N.extend (a later block merged into an object)
// is found too.

const REGEX_AFTER_WORD = new Set([
  'return', 'typeof', 'instanceof', 'in', 'of', 'new', 'delete', 'void', 'throw', 'case', 'do',
  'else', 'yield', 'await',
]);

function scanKeys(source) {
  const found = [];
  const all = [];
  const stack = [];
  let i = 0;
  let line = 1;
  let prev = null;
  const n = source.length;

  const top = () => stack[stack.length - 1];

  function regexAllowed() {
    if (!prev) return true;
    if (prev.type === 'name') return REGEX_AFTER_WORD.has(prev.value);
    if (prev.type === 'punct') return prev.value !== ')' && prev.value !== ']';
    return false;
  }

  function emit(tok) {
    const frame = top();
    if (frame && frame.type === '{') {
      if (frame.pending && tok.type === 'punct' && tok.value === ':') {
        const key = frame.pending;
        if (key.type === 'string' && key.value.includes('.')) {
          all.push({ key: key.value, line: key.line });
          const first = frame.keys.get(key.value);
          if (first !== undefined) found.push({ key: key.value, line: key.line, first });
          else frame.keys.set(key.value, key.line);
        }
      }
      frame.pending = null;
      if (frame.expectKey && (tok.type === 'string' || tok.type === 'name' || tok.type === 'number')) {
        frame.pending = tok;
      }
      frame.expectKey = false;
    }
    if (tok.type === 'punct') {
      const c = tok.value;
      if (c === '{') stack.push({ type: '{', keys: new Map(), expectKey: true, pending: null });
      else if (c === '(' || c === '[') stack.push({ type: c });
      else if (c === ')' || c === ']' || c === '}') stack.pop();
      else if (c === ',' && top() && top().type === '{') top().expectKey = true;
    }
    prev = tok;
  }

  function readQuoted(quote) {
    const start = i;
    let value = '';
    i += 1;
    while (i < n && source[i] !== quote) {
      if (source[i] === '\\') {
        const next = source[i + 1];
        if (next === '\n') line += 1;
        value += next === 'n' ? '\n' : next;
        i += 2;
      } else {
        if (source[i] === '\n') line += 1;
        value += source[i];
        i += 1;
      }
    }
    i += 1;
    return { type: 'string', value, start };
  }

  // Reads template text up to its end or to the next "${"; true when a
  // placeholder opened.
  function readTemplateText() {
    while (i < n) {
      const c = source[i];
      if (c === '\\') { i += 2; continue; }
      if (c === '`') { i += 1; return false; }
      if (c === '$' && source[i + 1] === '{') { i += 2; return true; }
      if (c === '\n') line += 1;
      i += 1;
    }
    return false;
  }

  function readRegex() {
    let inClass = false;
    i += 1;
    while (i < n) {
      const c = source[i];
      if (c === '\\') { i += 2; continue; }
      if (c === '\n') break;
      if (inClass) { if (c === ']') inClass = false; } else if (c === '[') inClass = true;
      else if (c === '/') { i += 1; break; }
      i += 1;
    }
    while (i < n && /[a-z]/i.test(source[i])) i += 1;
  }

  while (i < n) {
    const c = source[i];
    if (c === '\n') { line += 1; i += 1; continue; }
    if (c === ' ' || c === '\t' || c === '\r' || c === '\f' || c === '\v' || c === '\ufeff') { i += 1; continue; }
    if (c === '/' && source[i + 1] === '/') {
      while (i < n && source[i] !== '\n') i += 1;
      continue;
    }
    if (c === '/' && source[i + 1] === '*') {
      const end = source.indexOf('*/', i + 2);
      const stop = end < 0 ? n : end + 2;
      for (let j = i; j < stop; j += 1) if (source[j] === '\n') line += 1;
      i = stop;
      continue;
    }
    if (c === '"' || c === "'") {
      const tokLine = line;
      const tok = readQuoted(c);
      emit({ type: 'string', value: tok.value, line: tokLine });
      continue;
    }
    if (c === '`') {
      i += 1;
      if (readTemplateText()) stack.push({ type: '${' });
      emit({ type: 'template', line });
      continue;
    }
    if (c === '}' && top() && top().type === '${') {
      stack.pop();
      i += 1;
      if (readTemplateText()) stack.push({ type: '${' });
      prev = { type: 'template' };
      continue;
    }
    if (c === '/' && regexAllowed()) {
      readRegex();
      emit({ type: 'regex', line });
      continue;
    }
    if (/[A-Za-z_$\u0080-\uffff]/.test(c)) {
      const start = i;
      while (i < n && /[\w$\u0080-\uffff]/.test(source[i])) i += 1;
      emit({ type: 'name', value: source.slice(start, i), line });
      continue;
    }
    if (/[0-9]/.test(c) || (c === '.' && /[0-9]/.test(source[i + 1] || ''))) {
      const start = i;
      while (i < n && /[\w.]/.test(source[i])) i += 1;
      emit({ type: 'number', value: source.slice(start, i), line });
      continue;
    }
    i += 1;
    emit({ type: 'punct', value: c, line });
  }
  return { found, all };
}

function duplicateKeys(source) {
  return scanKeys(source).found;
}

// ---------------------------------------------------------------------------
// Running the text files. They run in a sandbox in the page's order; every
// call of I18N.extend is recorded with the file that made it. js/i18n.js
// publishes I18N and then hands its own texts to I18N.extend like every
// other file, so the recorder catches them as soon as the object appears.

// A stand-in for the browser objects that screen modules may touch while
// they load: any property, call or construction gives another stand-in.
function inert() {
  const target = function inertObject() {};
  return new Proxy(target, {
    get(_, prop) {
      if (prop === Symbol.toPrimitive) return () => '';
      if (prop === Symbol.iterator) return function* empty() {};
      if (prop === 'then') return undefined;
      if (prop === 'length') return 0;
      return inert();
    },
    apply: () => inert(),
    construct: () => inert(),
    set: () => true,
    has: () => true,
  });
}

function loadTexts(root) {
  const calls = [];
  const notes = [];
  const files = [];
  let current = null;
  let i18n;

  const sandbox = {
    document: inert(),
    navigator: inert(),
    localStorage: inert(),
    location: inert(),
    console: { log() {}, info() {}, warn() {}, error() {}, debug() {} },
    setTimeout: () => 0,
    clearTimeout: () => {},
    setInterval: () => 0,
    clearInterval: () => {},
    requestAnimationFrame: () => 0,
    addEventListener: () => {},
    removeEventListener: () => {},
  };
  sandbox.window = sandbox;
  sandbox.self = sandbox;
  sandbox.globalThis = sandbox;
  Object.defineProperty(sandbox, 'I18N', {
    configurable: true,
    enumerable: true,
    get: () => i18n,
    set: (value) => {
      i18n = value;
      if (!value || typeof value.extend !== 'function') return;
      const extend = value.extend;
      const recorder = function recordExtend(code, dict) {
        const entries = dict && typeof dict === 'object' ? Object.entries(dict) : [];
        calls.push({ file: current, code: String(code), entries });
        return extend.apply(this, arguments);
      };
      try {
        value.extend = recorder;
      } catch (err) {
        // Left as it is: the report then says which file gave no texts.
      }
    },
  });
  vm.createContext(sandbox);

  for (const rel of TEXT_FILES) {
    const file = path.join(root, rel);
    if (!fs.existsSync(file)) continue;
    const source = fs.readFileSync(file, 'utf8');
    files.push({ rel, source });
    current = rel;
    const before = calls.length;
    try {
      new vm.Script(source, { filename: rel }).runInContext(sandbox, { timeout: 5000 });
    } catch (err) {
      notes.push({ file: rel, text: `stopped while loading: ${err && err.message ? err.message : err}`, calls: calls.length - before });
    }
  }
  current = null;
  return { calls, notes, files };
}

// ---------------------------------------------------------------------------

const PLACEHOLDER = /\{([A-Za-z_][A-Za-z0-9_]*)\}/g;

function placeholders(text) {
  const names = new Set();
  for (const m of String(text).matchAll(PLACEHOLDER)) names.add(m[1]);
  return [...names].sort();
}

// What is left of a text once its placeholders are taken out.
function outsidePlaceholders(text) {
  return String(text).replace(PLACEHOLDER, '');
}

function sameList(a, b) {
  return a.length === b.length && a.every((x, k) => x === b[k]);
}

function languagesOf(targets) {
  if (!targets || targets.length === 0) return [...LANGS];
  const out = [];
  for (const target of targets) {
    const rel = target.replace(/\\/g, '/').replace(/^(\.\/)?(frontend\/)?/, '');
    let langs;
    if (LANGS.includes(target)) langs = [target];
    else if (SHARED_FILES.includes(rel)) langs = ['fr', 'en', 'ru'];
    else {
      const m = /^js\/lang\/([a-z]+)\.js$/.exec(rel);
      if (m && LANGS.includes(m[1])) langs = [m[1]];
    }
    if (!langs) throw new Error(`unknown target "${target}": give a language code or a text file of the page`);
    for (const code of langs) if (!out.includes(code)) out.push(code);
  }
  return out;
}

function listSome(keys, max = 12) {
  const shown = keys.slice(0, max).join(', ');
  return keys.length > max ? `${shown} … +${keys.length - max}` : shown;
}

function check({ root = DEFAULT_ROOT, partial = false, targets = [] } = {}) {
  const langs = languagesOf(targets);
  const { calls, notes, files } = loadTexts(root);
  const problems = [];
  const dicts = Object.create(null);
  const origin = Object.create(null);

  for (const { file, code, entries } of calls) {
    const dict = (dicts[code] = dicts[code] || Object.create(null));
    const from = (origin[code] = origin[code] || Object.create(null));
    for (const [key, value] of entries) {
      if (key in from && langs.includes(code)) {
        const where = from[key] === file ? `twice by ${file}` : `by ${from[key]} and again by ${file}`;
        problems.push(`${code}: "${key}" is given ${where}`);
      }
      if (!(key in from)) from[key] = file;
      dict[key] = value;
    }
  }

  const contributing = new Set(calls.filter((c) => langs.includes(c.code)).map((c) => c.file));
  for (const { rel, source } of files) {
    if (!contributing.has(rel)) continue;
    const { found, all } = scanKeys(source);
    for (const dup of found) {
      problems.push(`${rel}:${dup.line}: "${dup.key}" is written twice in one object (first on line ${dup.first})`);
    }
    // A key written more often than the file's calls give it lost a text
    // to a later one, for example when a later block is merged into an
    // object that already holds it.
    const given = new Map();
    for (const c of calls) {
      if (c.file !== rel) continue;
      for (const [key] of c.entries) given.set(key, (given.get(key) || 0) + 1);
    }
    const written = new Map();
    for (const { key, line } of all) {
      if (!KEY_SET.has(key)) continue;
      const w = written.get(key) || { count: 0, lines: [] };
      w.count += 1;
      w.lines.push(line);
      written.set(key, w);
    }
    for (const [key, w] of written) {
      const n = given.get(key) || 0;
      if (w.count > n && !found.some((d) => d.key === key)) {
        problems.push(`${rel}: "${key}" is written ${w.count} times (lines ${w.lines.join(', ')}) but given ${n} times: a text replaces another`);
      }
    }
  }
  for (const file of SHARED_FILES) {
    if (files.some((f) => f.rel === file) && !calls.some((c) => c.file === file)) {
      problems.push(`${file}: gave no texts through I18N.extend`);
    }
  }

  const fr = dicts.fr || Object.create(null);
  const en = dicts.en || Object.create(null);
  const summary = [];
  for (const code of langs) {
    const dict = dicts[code] || Object.create(null);
    const keys = Object.keys(dict);
    const before = problems.length;
    for (const key of keys) {
      const text = dict[key];
      if (!KEY_SET.has(key)) { problems.push(`${code}: "${key}" is not a key of the page`); continue; }
      if (typeof text !== 'string') { problems.push(`${code}: "${key}" is not a text`); continue; }
      if (EMPTY_SET.has(key) && text !== '') problems.push(`${code}: "${key}" must be empty`);
      if (!EMPTY_SET.has(key) && text.trim() === '') problems.push(`${code}: "${key}" is empty`);
      if (code === 'fr' && FRENCH_LESS_SET.has(key)) {
        problems.push(`fr: "${key}" must have no French text (the back end's message is shown)`);
      }
      if (/[{}]/.test(outsidePlaceholders(text))) {
        problems.push(`${code}: "${key}" has a "{" or "}" outside a placeholder`);
      }
      if (/[<>]/.test(text)) {
        problems.push(`${code}: "${key}" holds "<" or ">", which a screen would read as markup`);
      }
      if (ADDED_LANGS.includes(code) && text !== '' && text === en[key] && !EQUAL_TO_ENGLISH[code].includes(key)) {
        problems.push(`${code}: "${key}" is the English text (list it in keys.js if it is meant to be)`);
      }
      let ref = null;
      let refLang = null;
      if (code !== 'fr' && typeof fr[key] === 'string') { ref = fr[key]; refLang = 'fr'; }
      else if (code !== 'fr' && code !== 'en' && typeof en[key] === 'string') { ref = en[key]; refLang = 'en'; }
      if (ref !== null) {
        const want = placeholders(ref);
        const got = placeholders(text);
        if (!sameList(want, got)) {
          problems.push(`${code}: "${key}" has placeholders {${got.join('}, {')}} where ${refLang} has {${want.join('}, {')}}`.replace(/\{\}/g, 'none'));
        }
      }
    }
    if (code === 'fr' || code === 'en') {
      for (const [key, names] of Object.entries(COUNTS)) {
        const own = code === 'fr' ? !FRENCH_LESS_SET.has(key) : FRENCH_LESS_SET.has(key);
        if (!own || typeof dict[key] !== 'string') continue;
        const have = placeholders(dict[key]);
        for (const name of names) {
          if (!have.includes(name)) problems.push(`${code}: "${key}" is listed as a count of {${name}} but has no such placeholder`);
        }
      }
    }
    let required;
    if (partial) required = Object.keys(fr).filter((k) => KEY_SET.has(k));
    else if (code === 'fr') required = KEYS.filter((k) => !FRENCH_LESS_SET.has(k));
    else required = KEYS;
    const missing = required.filter((k) => !(k in dict));
    if (missing.length) problems.push(`${code}: ${missing.length} key(s) missing: ${listSome(missing)}`);
    summary.push({ code, texts: keys.length, required: required.length, ok: problems.length === before });
  }
  return { langs, problems, notes, summary };
}

const COUNT_SAMPLES = [1, 2, 5, 21];

// Each count text of one language filled with a few numbers: one line per
// key, the fillings separated by " | ". Other placeholders stay as written.
function countLines({ root = DEFAULT_ROOT, lang }) {
  if (!LANGS.includes(lang)) throw new Error(`unknown language "${lang}"`);
  const { calls } = loadTexts(root);
  const dict = Object.create(null);
  for (const c of calls) if (c.code === lang) for (const [key, value] of c.entries) dict[key] = value;
  const width = Math.max(...Object.keys(COUNTS).map((k) => k.length));
  return Object.entries(COUNTS).map(([key, names]) => {
    const text = dict[key];
    const shown = typeof text !== 'string'
      ? '(no text)'
      : COUNT_SAMPLES.map((n) => names.reduce((s, name) => s.split(`{${name}}`).join(String(n)), text)).join(' | ');
    return `${key.padEnd(width)}  ${shown}`;
  });
}

function main(argv) {
  const args = argv.slice(2);
  let partial = false;
  let root = DEFAULT_ROOT;
  let counts = null;
  const targets = [];
  for (let k = 0; k < args.length; k += 1) {
    const a = args[k];
    if (a === '--partial') partial = true;
    else if (a === '--root') root = path.resolve(args[(k += 1)] || '.');
    else if (a === '--counts') counts = args[(k += 1)] || '';
    else if (a === '-h' || a === '--help') {
      process.stdout.write('usage: check-lang.js [--partial] [--root DIR] [LANG | FILE]...\n'
        + '       check-lang.js [--root DIR] --counts LANG\n');
      return 0;
    } else targets.push(a);
  }
  if (counts !== null) {
    try {
      for (const line of countLines({ root, lang: counts })) process.stdout.write(`${line}\n`);
    } catch (err) {
      process.stderr.write(`check-lang: ${err.message}\n`);
      return 2;
    }
    return 0;
  }
  let result;
  try {
    result = check({ root, partial, targets });
  } catch (err) {
    process.stderr.write(`check-lang: ${err.message}\n`);
    return 2;
  }
  for (const note of result.notes) process.stdout.write(`note: ${note.file}: ${note.text}\n`);
  for (const s of result.summary) {
    process.stdout.write(`${s.code}: ${s.texts} texts, ${s.required} required${s.ok ? ', ok' : ''}\n`);
  }
  for (const p of result.problems) process.stdout.write(`problem: ${p}\n`);
  process.stdout.write(result.problems.length ? `${result.problems.length} problem(s)\n` : 'all good\n');
  return result.problems.length ? 1 : 0;
}

module.exports = {
  check, countLines, duplicateKeys, loadTexts, placeholders, languagesOf,
};

if (require.main === module) process.exitCode = main(process.argv);
