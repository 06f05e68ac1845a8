'use strict';
// A stand-in back end that lets the page start: the answers of the commands
// the start-up sequence calls, shaped like the real ones, and helpers that
// serve a test's own script in place of a page file.

const { ShellStub } = require('./shell.js');

const SITE = 'https://www.kavrin.example';

function slot(key, label, { manual = false, path = null, valid = false } = {}) {
  return {
    alternatives: [], edition: null, key, label_en: label, label_fr: label, label_ru: label, manual, path, valid,
  };
}

// A settings view; `valid` names the slots that hold a valid folder.
function settingsView({ lang = 'fr', valid = ['gta5_legacy'], ...rest } = {}) {
  const slots = [
    slot('gta5_legacy', 'GTA V Legacy'),
    slot('fivem_server', 'Serveur FiveM', { manual: true }),
    slot('rdr2', 'Red Dead Redemption 2'),
  ].map((s) => (valid.includes(s.key) ? { ...s, path: `/games/${s.key}`, valid: true } : s));
  return {
    check_updates_on_start: false,
    clean_cache: true,
    compact: false,
    detected: [],
    first_run: false,
    install_mode: 'ask',
    interests: [],
    lang,
    onboarded: true,
    slots,
    ...rest,
  };
}

const APP_INFO = {
  version: '0.8.3', os: 'windows', data_dir: '/data/Orbel Launcher', api_base: `${SITE}/api/launcher/v1/`, site: SITE,
};

const USER = { id: 7, username: 'nadia', avatar: null, role: 'membre' };

// A stand-in shell whose back end answers the start-up commands. `settings`
// is passed to settingsView; `user` signs the session in; `answers` replaces
// or adds answers.
function bootShell({ settings = {}, user = null, status = {}, installed = [], answers = {}, ...options } = {}) {
  let view = settingsView(settings);
  const stub = new ShellStub({
    ...options,
    answers: {
      app_info: APP_INFO,
      settings_get: () => view,
      settings_set: ({ patch }) => {
        view = { ...view, ...patch };
        return view;
      },
      detect_games: () => {
        view = { ...view, first_run: false, detected: [] };
        return view;
      },
      auth_status: { logged_in: !!user, user, online: true, expired: false, ...status },
      installed_list: installed,
      api_get: ({ path }) => {
        if (path === 'types') return { ok: true, data: [{ key: 'mod', label: 'Mod', kind: 'file' }] };
        if (path === 'categories') return { ok: true, data: [{ id: 1, name: 'Véhicules' }] };
        if (path === 'studio') return { ok: true, data: { can_create: false, projects: [], invitations: [], is_mod: false, moderation_queue: 0 } };
        throw { code: 'not_found', message: 'Introuvable.' };
      },
      check_updates: [],
      open_url: null,
      open_folder: null,
      take_pending_link: null,
      ...answers,
    },
  });
  return stub;
}

// A context setup that serves `source` for a page file, after `delay` ms.
function serveScript(files) {
  return async (context) => {
    for (const [file, spec] of Object.entries(files)) {
      const { source, delay = 0 } = typeof spec === 'string' ? { source: spec } : spec;
      await context.route((url) => url.pathname === `/${file}`, async (route) => {
        if (delay) await new Promise((resolve) => setTimeout(resolve, delay));
        await route.fulfill({ status: 200, contentType: 'text/javascript; charset=utf-8', body: source });
      });
    }
  };
}

// Runs several setups in order.
const setups = (...list) => async (context) => {
  for (const fn of list) if (fn) await fn(context);
};

// Puts keys into the page's local storage before its scripts run.
function withStorage(entries) {
  return (context) => context.addInitScript((pairs) => {
    // Not in a frame of another site (the video player), whose storage is
    // not the page's.
    if (window.top !== window) return;
    for (const [k, v] of pairs) window.localStorage.setItem(k, v);
  }, Object.entries(entries));
}

// Local storage that throws on every use, as when it is disabled.
function withoutStorage() {
  return (context) => context.addInitScript(() => {
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get() { throw new DOMException('The storage is disabled.', 'SecurityError'); },
    });
  });
}

// Waits until the start-up sequence has finished one way or the other.
async function booted(page) {
  await page.waitForFunction(() => !document.getElementById('boot')
    && (document.querySelector('.boot-fail') || !document.getElementById('login').hidden
      || !document.getElementById('shell').hidden));
}

// Runs `fn` over `items`, at most `n` at a time: each case gets a browser
// context of its own, and too many at once starve the page loads.
async function eachCase(items, fn, n = 4) {
  const queue = items.slice();
  const workers = Array.from({ length: Math.min(n, queue.length) }, async () => {
    while (queue.length) await fn(queue.shift());
  });
  await Promise.all(workers);
}

module.exports = {
  eachCase, SITE, APP_INFO, USER, bootShell, settingsView, serveScript, setups, withStorage, withoutStorage, booted,
};
