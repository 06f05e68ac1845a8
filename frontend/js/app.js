/* The page's main module: the one road to the back end (`invoke`), the
   shared state `S`, the toolkit every later module takes from
   `window.ORBLN`, hash routing, the document-wide handlers and the start-up
   sequence. Later modules are reached through their globals at call time,
   so that a missing one only removes its own contribution. */
(function () {
  'use strict';

  // The shell's global API object, read once: the shell injects it before
  // any of our scripts run.
  const shell = window.OrbelShell || null;
  const I18N = window.I18N;
  const t = window.t;

  // Root of the maker's site until app_info has answered.
  const SITE = 'https://www.kavrin.example';

  const ACCENTS = ['#9b6bff', '#fe5ee3', '#3ddc97', '#f59e0b', '#3b82f6', '#06b6d4', '#ef4444', '#a855f7'];

  // --------------------------------------------------------------- state

  const S = {
    info: null,
    settings: null,
    user: null,
    online: true,
    installed: [],
    // Maps keyed by project code: a code such as "constructor" is valid,
    // so these have no prototype.
    updates: Object.create(null),
    lastCheck: null,
    library: [],
    libraryCodes: new Set(),
    types: [],
    categories: [],
    jobs: Object.create(null),
    explore: {
      q: '', type: '', cat: '', sort: 'recent', free: false, soon: false,
      scope: 'projects', page: 1, items: [], meta: null, loading: false,
    },
    detail: null,
    appUpdate: null,
    studio: null,
    showcase: null,
  };

  // Local storage under "orbln."; storage that throws behaves as empty.
  const store = {
    get(key) {
      try {
        return window.localStorage.getItem('orbln.' + key);
      } catch (err) {
        return null;
      }
    },
    set(key, value) {
      try {
        window.localStorage.setItem('orbln.' + key, String(value));
      } catch (err) {
        // Unavailable or full: the page carries on without it.
      }
    },
  };

  // ------------------------------------------------------ the back end

  function invoke(cmd, args) {
    if (!shell || !shell.core || typeof shell.core.invoke !== 'function') {
      return Promise.reject('OrbelShell.core.invoke is missing');
    }
    return shell.core.invoke(cmd, args);
  }

  // Resolves once the listener is registered; `fn` receives the payload.
  function listen(name, fn) {
    if (!shell || !shell.event || typeof shell.event.listen !== 'function') {
      return Promise.reject('OrbelShell.event.listen is missing');
    }
    return shell.event.listen(name, (event) => fn(event ? event.payload : null));
  }

  // The native open dialog (options: directory, multiple, title, filters of
  // {name, extensions}); answers a path, a list of paths, or null when the
  // user cancelled.
  function pick(options) {
    if (!shell || !shell.dialog || typeof shell.dialog.open !== 'function') {
      return Promise.reject('OrbelShell.dialog.open is missing');
    }
    return shell.dialog.open(options || {});
  }

  // Desktop notifications: `granted()` and `request()` ask for the
  // permission ("granted" once given), `send({title, body})` shows one; each
  // rejects when the shell has no notification facility.
  function notifyCall(member, args) {
    const n = shell && shell.notification;
    if (!n || typeof n[member] !== 'function') return Promise.reject('OrbelShell.notification is missing');
    return Promise.resolve(n[member].apply(n, args || []));
  }

  const notify = {
    granted: () => notifyCall('isPermissionGranted'),
    request: () => notifyCall('requestPermission'),
    send: (note) => notifyCall('sendNotification', [note]),
  };

  const features = () => window.ORBLNFeatures || null;

  // Calls a member of the features module when the module and the member
  // exist; otherwise gives `fallback`.
  function feature(member, args, fallback) {
    const f = features();
    if (f && typeof f[member] === 'function') return f[member].apply(f, args || []);
    return fallback;
  }

  function uiCall(member, args) {
    const ui = window.ORBLNUi;
    if (ui && typeof ui[member] === 'function') return ui[member].apply(ui, args || []);
    return undefined;
  }

  // ------------------------------------------------------------ helpers

  const $ = (selector, root) => (root || document).querySelector(selector);
  const $$ = (selector, root) => Array.prototype.slice.call((root || document).querySelectorAll(selector));
  const view = () => document.getElementById('view');
  const lang = () => (window.I18N ? window.I18N.lang : 'fr');
  const own = (obj, key) => Object.prototype.hasOwnProperty.call(obj, key);

  const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

  function esc(value) {
    if (value === null || value === undefined) return '';
    return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
  }

  // An icon class list: a bare "fa-x" gets the solid style.
  function iconClass(icon) {
    const name = String(icon || 'fa-circle-info');
    return /\bfa-(solid|regular|brands)\b/.test(name) ? name : 'fa-solid ' + name;
  }

  const missing = (v) => v === null || v === undefined || v === '';

  function accent(code) {
    let h = 0;
    for (const ch of String(code === null || code === undefined ? '' : code)) {
      h = (h * 31 + ch.charCodeAt(0)) >>> 0;
    }
    return ACCENTS[h % ACCENTS.length];
  }

  const UNITS = {
    en: ['B', 'KB', 'MB', 'GB'],
    ru: ['Б', 'КБ', 'МБ', 'ГБ'],
  };
  const FRENCH_UNITS = ['o', 'Ko', 'Mo', 'Go'];

  function bytes(n) {
    if (missing(n)) return '—';
    let value = Number(n);
    if (!Number.isFinite(value)) return '—';
    const units = own(UNITS, lang()) ? UNITS[lang()] : FRENCH_UNITS;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      unit += 1;
    }
    const shown = unit === 0 ? String(value) : value.toFixed(value < 10 ? 1 : 0);
    return shown + ' ' + units[unit];
  }

  function locale() {
    const code = lang();
    if (code === 'en') return 'en-GB';
    if (code === 'ru') return 'ru-RU';
    return 'fr-FR';
  }

  function num(n) {
    const value = Number(missing(n) ? 0 : n);
    if (!Number.isFinite(value)) return '0';
    const options = Math.abs(value) >= 10000 ? { notation: 'compact' } : {};
    return new Intl.NumberFormat(locale(), options).format(value);
  }

  function toTime(value) {
    if (missing(value)) return NaN;
    return (value instanceof Date ? value : new Date(value)).getTime();
  }

  function date(value) {
    const time = toTime(value);
    if (Number.isNaN(time)) return '—';
    return new Date(time).toLocaleDateString(locale(), { day: '2-digit', month: 'short', year: 'numeric' });
  }

  function ago(value) {
    const time = toTime(value);
    if (Number.isNaN(time)) return '—';
    const seconds = (Date.now() - time) / 1000;
    if (seconds < 60) return t('time.now');
    if (seconds < 3600) return t('time.min', { n: Math.floor(seconds / 60) });
    if (seconds < 86400) return t('time.h', { n: Math.floor(seconds / 3600) });
    return t('time.d', { n: Math.floor(seconds / 86400) });
  }

  function avatar(name, url) {
    if (url) return `<span class="avatar"><img src="${esc(url)}" alt="" draggable="false"></span>`;
    const initials = Array.from(String(name === null || name === undefined ? '' : name).trim()).slice(0, 2).join('');
    return `<span class="avatar">${esc((initials || '?').toUpperCase())}</span>`;
  }

  function debounce(fn, ms) {
    let timer = null;
    return function () {
      const self = this;
      const args = arguments;
      clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        fn.apply(self, args);
      }, ms);
    };
  }

  function errMsg(error) {
    if (error === null || error === undefined) return t('common.error');
    if (typeof error === 'object' && error.code && lang() !== 'fr') {
      const key = 'err.' + error.code;
      const text = t(key);
      if (text !== key) return text;
    }
    if (typeof error === 'object') {
      if (error.message) return String(error.message);
      // An object with nothing to say reads better as the generic text than
      // as "[object Object]".
      return t('common.error');
    }
    const text = String(error);
    return text || t('common.error');
  }

  function toast(message, type, ms) {
    const kind = type || 'ok';
    const icon = kind === 'ok' ? 'fa-circle-check' : kind === 'error' ? 'fa-triangle-exclamation' : 'fa-circle-info';
    const el = document.createElement('div');
    el.className = 'toast toast--' + kind;
    el.innerHTML = `<i class="fa-solid ${icon}"></i><span>${esc(message)}</span>`;
    const box = document.getElementById('toasts');
    if (box) box.appendChild(el);
    setTimeout(() => el.remove(), ms === undefined ? 4200 : ms);
    return el;
  }

  function openUrl(url) {
    return invoke('open_url', { url: String(url) }).catch((err) => {
      toast(errMsg(err), 'error');
    });
  }

  function siteUrl(path) {
    const site = S.info && typeof S.info.site === 'string' ? S.info.site : SITE;
    return site + (path === undefined || path === null ? '' : String(path));
  }

  // ------------------------------------------------------------- dialog

  // The page's one dialog element serves every dialog; `pending` is the
  // open one. Opening another settles the one it replaces with null, so that
  // nothing waits for ever on a dialog the user can no longer answer.
  let pending = null;

  function dialog() {
    return document.getElementById('modal');
  }

  function settleDialog(value, close) {
    const open = pending;
    pending = null;
    const dlg = dialog();
    if (close && dlg && dlg.open) dlg.close();
    if (open) open.resolve(value);
  }

  function openDialog(kind, className, markup, values) {
    const dlg = dialog();
    const replaced = pending;
    pending = null;
    if (replaced) replaced.resolve(null);
    return new Promise((resolve) => {
      dlg.className = className;
      dlg.innerHTML = markup;
      pending = { kind, values, resolve, node: dlg.firstChild };
      if (!dlg.open) dlg.showModal();
    });
  }

  const MODAL_LIST_MAX = 60;

  function modal(options) {
    const o = options || {};
    const buttons = (Array.isArray(o.buttons) ? o.buttons : []).filter((b) => b && !b.hidden);
    const list = Array.isArray(o.list) ? o.list : [];
    let listHtml = '';
    if (list.length) {
      const shown = list.slice(0, MODAL_LIST_MAX).map((item) => `<li>${esc(item)}</li>`);
      if (list.length > MODAL_LIST_MAX) shown.push(`<li>… +${list.length - MODAL_LIST_MAX}</li>`);
      listHtml = `<ul class="modal__list">${shown.join('')}</ul>`;
    }
    const markup = '<div class="modal__body">'
      + `<h2 class="modal__title"><i class="${esc(iconClass(o.icon))}"></i><span>${esc(o.title)}</span></h2>`
      + (o.text ? `<p class="modal__text">${esc(o.text)}</p>` : '')
      + listHtml
      + (o.html || '')
      + '</div>'
      + '<div class="modal__foot">'
      + buttons.map((b, i) => `<button type="button" class="btn${b.cls ? ' ' + esc(b.cls) : ''}" data-modal-button="${i}">${esc(b.label)}</button>`).join('')
      + '</div>';
    const result = openDialog('modal', 'modal', markup, buttons.map((b) => b.value));
    const dlg = dialog();
    const first = $('.modal__foot .btn--primary, .modal__foot .btn--violet', dlg) || $('.modal__foot button', dlg);
    if (first) first.focus();
    return result;
  }

  function lightbox(src) {
    return openDialog('lightbox', 'modal lightbox', `<img src="${esc(src)}" alt="">`, []);
  }

  function bindDialog() {
    const dlg = dialog();
    if (!dlg) return;
    dlg.addEventListener('click', (e) => {
      if (!pending) return;
      if (pending.kind === 'lightbox') {
        settleDialog(null, true);
        return;
      }
      const button = e.target.closest ? e.target.closest('[data-modal-button]') : null;
      if (button && dlg.contains(button)) {
        settleDialog(pending.values[Number(button.getAttribute('data-modal-button'))], true);
      } else if (e.target === dlg) {
        settleDialog(null, true);
      }
    });
    dlg.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      settleDialog(null, true);
    });
    dlg.addEventListener('cancel', (e) => {
      e.preventDefault();
      settleDialog(null, true);
    });
    // Closed by any other means, or filled by another module's dialog:
    // whoever waits gets null. The close event comes a task after close(),
    // by when a flow that got its answer may have opened its next dialog:
    // that one is open and is not settled here.
    dlg.addEventListener('close', () => {
      if (!dlg.open) settleDialog(null, false);
    });
    new MutationObserver(() => {
      if (pending && !dlg.contains(pending.node)) settleDialog(null, false);
    }).observe(dlg, { childList: true });
  }

  // -------------------------------------------------------- page blocks

  function head(prefix, icon, actions) {
    const leadKey = prefix + '.lead';
    const lead = t(leadKey);
    return '<div class="page__head"><div>'
      + `<p class="page__eyebrow"><i class="${esc(iconClass(icon))}"></i><span>${esc(t(prefix + '.eyebrow'))}</span></p>`
      + `<h1 class="page__title">${esc(t(prefix + '.title'))}</h1>`
      + (lead !== leadKey ? `<p class="page__lead">${esc(lead)}</p>` : '')
      + `</div><div class="page__actions">${actions || ''}</div></div>`;
  }

  function empty(icon, title, text, action) {
    return `<div class="empty"><i class="${esc(iconClass(icon))}"></i>`
      + `<h2>${esc(title)}</h2>`
      + (missing(text) ? '' : `<p>${esc(text)}</p>`)
      + (action || '')
      + '</div>';
  }

  function skeletonGrid(n) {
    let tiles = '';
    for (let i = 0; i < n; i += 1) tiles += '<div class="skeleton skeleton--tile"></div>';
    return `<div class="grid">${tiles}</div>`;
  }

  // ---------------------------------------------------------- data

  const validSlots = () => (S.settings && Array.isArray(S.settings.slots)
    ? S.settings.slots.filter((s) => s && s.valid === true).length : 0);

  function isInstalled(code) {
    return S.installed.find((r) => r && r.code === code) || null;
  }

  function hasUpdate(code) {
    const entry = own(S.updates, code) ? S.updates[code] : null;
    return !!entry && entry.status === 'update_available';
  }

  async function loadInstalled() {
    const list = await invoke('installed_list');
    S.installed = Array.isArray(list) ? list : [];
    updateBadges();
    return S.installed;
  }

  async function loadMeta() {
    const [types, categories] = await Promise.allSettled([
      invoke('api_get', { path: 'types' }),
      invoke('api_get', { path: 'categories' }),
    ]);
    const data = (r) => (r.value && Array.isArray(r.value.data) ? r.value.data : []);
    if (types.status === 'fulfilled') S.types = data(types);
    if (categories.status === 'fulfilled') S.categories = data(categories);
  }

  function setBadge(name, value) {
    $$(`[data-badge="${name}"]`).forEach((el) => {
      const off = value === 0 || value === '' || value === null || value === undefined;
      el.hidden = off;
      el.textContent = off ? '' : String(value);
    });
  }

  function updateBadges() {
    setBadge('library', S.installed.length);
    setBadge('updates', Object.keys(S.updates).filter((code) => {
      const entry = S.updates[code];
      return entry && (entry.status === 'update_available' || entry.status === 'yanked');
    }).length);
    setBadge('settings', S.settings && validSlots() === 0 ? '!' : '');
    uiCall('sync');
  }

  function updateNav() {
    const r = S.studio;
    const list = (v) => (Array.isArray(v) ? v : []);
    const studio = !!r && (r.can_create === true || list(r.projects).length > 0 || list(r.invitations).length > 0);
    const moderation = !!r && r.is_mod === true;
    $$('[data-nav="studio"]').forEach((el) => { el.hidden = !studio; });
    $$('[data-nav="moderation"]').forEach((el) => { el.hidden = !moderation; });
    $$('[data-side-create]').forEach((el) => { el.hidden = !(studio || moderation); });
    setBadge('studio', studio ? list(r.invitations).length : 0);
    setBadge('moderation', moderation ? Number(r.moderation_queue) || 0 : 0);
  }

  async function loadStudioInfo() {
    if (!S.user) {
      S.studio = null;
      updateNav();
      return;
    }
    try {
      const answer = await invoke('api_get', { path: 'studio' });
      S.studio = answer && answer.data ? answer.data : null;
    } catch (err) {
      S.studio = null;
      if (err && err.code === 'unauthorized') sessionExpired();
    }
    updateNav();
  }

  function resetCaches() {
    S.explore.items = [];
    S.showcase = null;
  }

  // -------------------------------------------------- account (sign-in)

  function showLogin(show) {
    const login = document.getElementById('login');
    const shellEl = document.getElementById('shell');
    if (login) login.hidden = !show;
    if (shellEl) shellEl.hidden = !!show;
    if (show) {
      setTimeout(() => {
        const web = document.getElementById('login-web');
        if (web) web.focus();
      }, 50);
    }
  }

  function renderSideUser() {
    const box = document.getElementById('side-user');
    if (box) {
      const u = S.user;
      box.innerHTML = u
        ? avatar(u.username, u.avatar)
          + '<div class="side__user-who">'
          + `<strong><a data-user="${esc(u.username)}" title="${esc(t('prof.mine'))}">${esc(u.username)}</a></strong>`
          + `<small>${esc(S.online ? u.role || '' : t('user.offline'))}</small>`
          + '</div>'
          + `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-action="logout" title="${esc(t('user.logout'))}"><i class="fa-solid fa-right-from-bracket"></i></button>`
        : avatar('?')
          + `<button type="button" class="btn btn--sm" data-action="show-login" title="${esc(t('user.guest'))}">${esc(t('user.login'))}</button>`;
    }
    uiCall('sync');
  }

  function sessionExpired() {
    S.user = null;
    renderSideUser();
    toast(t('toast.need_login'), 'info');
  }

  async function loginDone(user) {
    S.user = user || null;
    S.online = true;
    store.set('skipLogin', '1');
    showLogin(false);
    renderSideUser();
    toast(t('toast.welcome', { u: user && user.username }));
    await Promise.all([loadLibrary(), loadStudioInfo()]);
    route();
    feature('onLogin');
  }

  async function login(form) {
    const error = document.getElementById('login-error');
    const submit = $('button[type="submit"]', form);
    const label = submit ? $('span', submit) : null;
    if (error) error.hidden = true;
    if (submit) submit.disabled = true;
    if (label) label.textContent = t('login.loading');
    try {
      const user = await invoke('auth_login', {
        email: form.elements.email.value,
        password: form.elements.password.value,
      });
      form.elements.password.value = '';
      await loginDone(user);
    } catch (err) {
      if (error) {
        error.textContent = errMsg(err);
        error.hidden = false;
      }
    } finally {
      if (submit) submit.disabled = false;
      if (label) label.textContent = t('login.submit');
    }
  }

  async function logout() {
    try {
      await invoke('auth_logout');
    } catch (err) {
      // Signed out on the page all the same.
    }
    S.user = null;
    S.library = [];
    S.libraryCodes = new Set();
    S.purchases = [];
    S.ownedCodes = new Set();
    S.studio = null;
    updateNav();
    renderSideUser();
    feature('onLogout');
    showLogin(true);
  }

  function skipLogin() {
    store.set('skipLogin', '1');
    showLogin(false);
    route();
  }

  // ------------------------------------- updates, detection, self-update

  async function checkUpdates(silent) {
    if (!S.installed.length) {
      S.updates = Object.create(null);
      updateBadges();
      return;
    }
    try {
      const list = await invoke('check_updates');
      const byCode = Object.create(null);
      (Array.isArray(list) ? list : []).forEach((entry) => {
        if (entry && typeof entry.code === 'string') byCode[entry.code] = entry;
      });
      S.updates = byCode;
      S.lastCheck = Date.now();
      updateBadges();
      const n = Object.keys(byCode).filter((code) => byCode[code].status === 'update_available').length;
      if (n > 0) toast(t('toast.updates', { n }), 'info');
      else if (!silent) toast(t('upd.none'));
    } catch (err) {
      if (!silent) toast(errMsg(err), 'error');
    }
  }

  async function detectGames(silent) {
    try {
      S.settings = await invoke('detect_games');
      const n = Array.isArray(S.settings && S.settings.detected) ? S.settings.detected.length : 0;
      if (!silent) {
        if (n > 0) toast(t('set.detected', { n }));
        else toast(t('set.detected_none'), 'info');
      }
      updateBadges();
      if (currentRoute() === 'settings') renderSettings();
    } catch (err) {
      if (!silent) toast(errMsg(err), 'error');
    }
  }

  function appUpdateState(update) {
    S.appUpdate = update || null;
    const block = document.getElementById('app-update');
    if (!block) return;
    const current = S.info && S.info.version ? S.info.version : '';
    const title = document.getElementById('app-update-t');
    const line = document.getElementById('app-update-v');
    const button = document.getElementById('app-update-btn');
    block.hidden = !update;
    block.classList.toggle('is-ready', !!update);
    if (update) {
      title.textContent = t('appupd.title');
      line.textContent = 'v' + current + ' → v' + update.version;
      button.disabled = false;
      button.classList.add('btn--primary');
      button.textContent = t('appupd.update');
      button.removeAttribute('title');
    } else {
      title.textContent = 'Orbel Launcher';
      line.textContent = 'v' + current + ' · ' + t('appupd.uptodate');
      button.disabled = true;
      button.classList.remove('btn--primary');
      button.textContent = t('appupd.update');
      button.title = t('appupd.none');
    }
  }

  async function checkAppUpdate(manual) {
    try {
      if (!shell || !shell.updater) throw 'OrbelShell.updater is missing';
      const update = await shell.updater.check();
      appUpdateState(update || null);
      if (!manual) return;
      if (update) toast(t('appupd.title') + ' : v' + update.version, 'info');
      else toast(t('set.app_uptodate'));
    } catch (err) {
      if (manual) toast(errMsg(err), 'error');
    }
  }

  async function installAppUpdate(button) {
    const update = S.appUpdate;
    if (!update) return;
    button.disabled = true;
    button.textContent = t('appupd.installing');
    try {
      await update.downloadAndInstall();
      await shell.process.relaunch();
    } catch (err) {
      button.disabled = false;
      button.textContent = t('appupd.update');
      toast(errMsg(err), 'error');
    }
  }

  // ------------------------------------------- screens and flows to come

  // Screens and flows of their own modules, still to be built: a screen
  // shows an empty page under its name, a flow does nothing.
  function placeholder(name) {
    view().innerHTML = `<div class="page" data-screen="${esc(name)}"></div>`;
  }

  const renderLibrary = () => placeholder('library');
  const renderExplore = () => placeholder('explore');
  const renderExploreGrid = () => {};
  const renderProject = () => placeholder('project');
  const renderUpdates = () => placeholder('updates');
  const renderSettings = () => placeholder('settings');
  const renderProjectView = () => {};
  const projectTab = () => {};
  const renderShowcase = () => {};
  const loadLibrary = () => Promise.resolve();
  const art = () => '';
  const card = () => '';
  const statusChips = () => '';
  const primaryAction = () => '';
  const countStat = () => '';
  const priceTag = () => '';
  const kindOf = () => 'file';
  const mdLite = (text) => esc(text);
  const install = () => Promise.resolve(null);
  const uninstall = () => Promise.resolve(null);
  const jobProgress = () => {};
  const pickPath = () => Promise.resolve(false);
  const later = () => {};

  // ------------------------------------------------------------- routing

  // A route argument with a broken percent escape is taken as written.
  function decodeArg(raw) {
    try {
      return decodeURIComponent(raw);
    } catch (err) {
      return raw;
    }
  }

  function parseRoute() {
    let rest = location.hash || '';
    if (rest.startsWith('#/')) rest = rest.slice(2);
    else if (rest.startsWith('#')) rest = rest.slice(1);
    if (rest === '') return { name: 'home', arg: '' };
    const parts = rest.split('/');
    return { name: parts[0], arg: parts.length > 1 ? decodeArg(parts[1]) : '' };
  }

  // The screen name; with `whole`, the screen and its argument. A loader
  // that compares only names would draw project A's late answer under
  // project B's address, so loaders compare the whole route.
  function currentRoute(whole) {
    const r = parseRoute();
    if (!whole) return r.name;
    return r.arg === '' ? r.name : r.name + '/' + r.arg;
  }

  const SIDE_ALIASES = { project: 'explore', edit: 'studio', pack: 'packs', fortnite: 'games' };
  const TOP_ALIASES = { project: 'explore', fortnite: 'games', game: 'games' };

  function featureScreen(member, args, name) {
    const f = features();
    if (f && typeof f[member] === 'function') return f[member].apply(f, args || []);
    return placeholder(name);
  }

  function globalScreen(global, member, args, name) {
    const g = window[global];
    if (g && typeof g[member] === 'function') return g[member].apply(g, args || []);
    return placeholder(name);
  }

  const SCREENS = {
    home: () => {
      const f = features();
      return f && typeof f.renderHome === 'function' ? f.renderHome() : renderLibrary();
    },
    library: () => renderLibrary(),
    explore: () => renderExplore(),
    project: (arg) => renderProject(arg),
    games: () => featureScreen('renderGames', [], 'games'),
    game: (arg) => globalScreen('ORBLNUi', 'renderGame', [arg], 'game'),
    fortnite: () => globalScreen('ORBLNFortnite', 'renderImages', [], 'fortnite'),
    user: (arg) => featureScreen('renderUser', [arg], 'user'),
    packs: () => featureScreen('renderPacks', [], 'packs'),
    pack: (arg) => featureScreen('renderPack', [arg], 'pack'),
    updates: () => renderUpdates(false),
    history: () => globalScreen('ORBLNUi', 'renderHistory', [], 'history'),
    favorites: () => globalScreen('ORBLNUi', 'renderFavorites', [], 'favorites'),
    studio: () => globalScreen('ORBLNStudio', 'renderStudio', [], 'studio'),
    edit: (arg) => globalScreen('ORBLNStudio', 'renderEditor', [arg === '' ? 'new' : arg], 'edit'),
    moderation: () => globalScreen('ORBLNStudio', 'renderModeration', [], 'moderation'),
    settings: () => renderSettings(),
  };

  // At once, although the theme scrolls the main area smoothly.
  function scrollMain(top) {
    const main = document.getElementById('main');
    if (!main) return;
    const was = main.style.scrollBehavior;
    main.style.scrollBehavior = 'auto';
    main.scrollTop = top;
    main.style.scrollBehavior = was;
  }

  function route() {
    const { name, arg } = parseRoute();
    $$('.side__link').forEach((a) => {
      const nav = a.getAttribute('data-nav');
      a.classList.toggle('is-active', nav === name || (own(SIDE_ALIASES, name) && SIDE_ALIASES[name] === nav));
    });
    $$('.top__tab').forEach((a) => {
      const top = a.getAttribute('data-top');
      a.classList.toggle('is-active', top === name || (own(TOP_ALIASES, name) && TOP_ALIASES[name] === top));
    });
    document.body.setAttribute('data-route', name);
    scrollMain(0);
    const draw = own(SCREENS, name) ? SCREENS[name] : SCREENS.library;
    return draw(arg);
  }

  function refresh() {
    const main = document.getElementById('main');
    const top = main ? main.scrollTop : 0;
    const name = currentRoute();
    if (name === 'project') {
      if (S.detail) renderProjectView(S.detail);
    } else if (name === 'explore') {
      renderExploreGrid();
      renderShowcase();
    } else if (name === 'library') {
      renderLibrary(true);
    } else if (name === 'updates') {
      renderUpdates(true);
    } else {
      feature('refresh', [name]);
    }
    scrollMain(top);
  }

  // ------------------------------------------------------ document handlers

  function copyText(text) {
    const done = () => toast(t('common.copied'));
    const refused = () => toast(text, 'info');
    try {
      if (!navigator.clipboard || !navigator.clipboard.writeText) {
        refused();
        return;
      }
      navigator.clipboard.writeText(text).then(done, refused);
    } catch (err) {
      refused();
    }
  }

  function versionId(el) {
    const raw = el.getAttribute('data-version');
    if (missing(raw)) return null;
    const n = Number(raw);
    return Number.isFinite(n) ? n : null;
  }

  const attr = (el, name) => el.getAttribute(name) || '';

  const ACTIONS = {
    install: (el) => install(attr(el, 'data-code'), { versionId: versionId(el) }),
    uninstall: (el) => uninstall(attr(el, 'data-code')),
    play: (el) => {
      feature('countPlay', [attr(el, 'data-code')]);
      return openUrl(attr(el, 'data-url'));
    },
    buy: later,
    'open-url': (el) => openUrl(attr(el, 'data-url')),
    'open-folder': (el) => invoke('open_folder', { path: attr(el, 'data-path') })
      .catch((err) => toast(errMsg(err), 'error')),
    copy: (el) => copyText(attr(el, 'data-text')),
    'toggle-lib': later,
    'cancel-job': (el) => invoke('cancel_install', { code: attr(el, 'data-code') })
      .catch((err) => toast(errMsg(err), 'error')),
    back: () => {
      if (history.length > 1) history.back();
      else location.hash = '#/explore';
    },
    'check-updates': () => checkUpdates(false).then(refresh),
    'check-updates-loud': () => checkUpdates(false).then(() => renderUpdates(true)),
    'update-all': () => {
      S.installed.filter((r) => r && hasUpdate(r.code)).forEach((r) => install(r.code));
    },
    'explore-page': later,
    'retry-explore': later,
    'explore-scope': later,
    logout: () => logout(),
    'show-login': () => showLogin(true),
    'pick-path': (el) => pickPath(attr(el, 'data-slot')),
    'use-path': later,
    'clear-path': later,
    detect: () => detectGames(false),
    'check-app': () => checkAppUpdate(true),
    verify: later,
  };

  function onClick(e) {
    const target = e.target instanceof Element ? e.target : null;
    if (!target) return;

    const link = target.closest('a[href]');
    if (link && /^https?:/i.test(link.getAttribute('href'))) {
      e.preventDefault();
      openUrl(link.getAttribute('href'));
      return;
    }
    const site = target.closest('[data-open-site]');
    if (site) {
      e.preventDefault();
      openUrl(siteUrl(site.getAttribute('data-open-site')));
      return;
    }
    const zoom = target.closest('[data-zoom]');
    if (zoom) {
      lightbox(zoom.getAttribute('data-zoom'));
      return;
    }
    const tab = target.closest('[data-tab]');
    if (tab && S.detail && currentRoute() === 'project') {
      projectTab(S.detail, tab.getAttribute('data-tab'));
      return;
    }
    const action = target.closest('[data-action]');
    if (action) {
      e.stopPropagation();
      const name = action.getAttribute('data-action');
      if (own(ACTIONS, name)) ACTIONS[name](action, e);
      else feature('action', [name, action, e]);
      return;
    }
    const user = target.closest('[data-user]');
    if (user && user.getAttribute('data-user')) {
      location.hash = '#/user/' + encodeURIComponent(user.getAttribute('data-user'));
      return;
    }
    const open = target.closest('[data-open]');
    if (open) location.hash = '#/project/' + encodeURIComponent(open.getAttribute('data-open'));
  }

  function onKeydown(e) {
    const target = e.target instanceof Element ? e.target : null;
    if (e.key === 'Enter' && target && target.hasAttribute('data-open')) {
      location.hash = '#/project/' + encodeURIComponent(target.getAttribute('data-open'));
    } else if ((e.ctrlKey || e.metaKey) && (e.key === 'f' || e.key === 'F')) {
      e.preventDefault();
      if (currentRoute() !== 'explore') location.hash = '#/explore';
      setTimeout(() => {
        const q = document.getElementById('ex-q');
        if (q) q.focus();
      }, 30);
    }
    feature('keydown', [e]);
  }

  function onContextMenu(e) {
    const target = e.target instanceof Element ? e.target : null;
    if (target && target.closest('input, textarea, .selectable, .md')) return;
    e.preventDefault();
  }

  function onPictureError(e) {
    const img = e.target;
    if (!(img instanceof HTMLImageElement)) return;
    const fallback = img.getAttribute('data-fallback');
    if (fallback) {
      img.removeAttribute('data-fallback');
      img.src = fallback;
      return;
    }
    if (img.hasAttribute('data-fallback-title')) {
      const h = document.createElement('h1');
      h.className = 'hero__title';
      h.textContent = img.getAttribute('data-fallback-title');
      img.replaceWith(h);
      return;
    }
    if (img.classList.contains('art__logo')) {
      const span = document.createElement('span');
      span.className = 'art__name';
      const holder = img.closest('.card');
      const title = holder ? $('.card__title', holder) : null;
      span.textContent = title ? title.textContent : '';
      img.replaceWith(span);
      return;
    }
    img.remove();
  }

  function bindLoginCard() {
    const form = document.getElementById('login-form');
    if (form) {
      form.addEventListener('submit', (e) => {
        e.preventDefault();
        login(form);
      });
    }
    const skip = document.getElementById('login-skip');
    if (skip) skip.addEventListener('click', skipLogin);
    $$('[data-toggle-pw]').forEach((button) => {
      button.addEventListener('click', () => {
        const input = $('input', button.parentElement);
        if (input) input.type = input.type === 'password' ? 'text' : 'password';
      });
    });
  }

  function bindHandlers() {
    document.addEventListener('click', onClick);
    document.addEventListener('keydown', onKeydown);
    document.addEventListener('contextmenu', onContextMenu);
    document.addEventListener('error', onPictureError, true);
    window.addEventListener('hashchange', () => route());
    bindDialog();
    bindLoginCard();
    const appButton = document.getElementById('app-update-btn');
    if (appButton) appButton.addEventListener('click', () => installAppUpdate(appButton));
  }

  // ------------------------------------------------------------ start-up

  // The site's own codes (br, mx, kr) are reached through their rules
  // only: "br" as a system language is Breton, not Brazilian Portuguese.
  const SITE_CODES = ['br', 'mx', 'kr'];

  function systemLanguage() {
    const first = navigator.languages && navigator.languages.length ? navigator.languages[0] : '';
    const tag = String(first || navigator.language || 'en').toLowerCase();
    const two = tag.slice(0, 2);
    if (two === 'pt') return tag.includes('br') ? 'br' : 'en';
    if (two === 'es') return tag === 'es' || tag.includes('-es') || tag.endsWith('-') ? 'es' : 'mx';
    if (two === 'ko') return 'kr';
    const known = I18N.LANGS.some((entry) => entry[0] === two);
    return known && !SITE_CODES.includes(two) ? two : 'en';
  }

  async function chooseLanguage() {
    const code = systemLanguage();
    try {
      const saved = await invoke('settings_set', { patch: { lang: code } });
      if (saved && typeof saved === 'object') S.settings = saved;
      else S.settings.lang = code;
    } catch (err) {
      S.settings.lang = code;
    }
  }

  // The later scripts (texts, features) have run once the document is
  // parsed; the first answers may well come sooner.
  function documentParsed() {
    if (document.readyState !== 'loading') return Promise.resolve();
    return new Promise((resolve) => document.addEventListener('DOMContentLoaded', resolve, { once: true }));
  }

  function failurePage(err) {
    const splash = document.getElementById('boot');
    if (splash) splash.remove();
    ['login', 'shell'].forEach((id) => {
      const el = document.getElementById(id);
      if (el) el.hidden = true;
    });
    const page = document.createElement('div');
    page.className = 'page boot-fail';
    page.innerHTML = empty('fa-plug-circle-xmark', t('common.error'), errMsg(err));
    document.body.appendChild(page);
  }

  function runLater(fn) {
    Promise.resolve().then(fn).catch((err) => {
      console.error(err);
    });
  }

  async function boot() {
    let status;
    try {
      S.info = await invoke('app_info');
      S.settings = await invoke('settings_get');
      await documentParsed();
      if (!S.settings.lang) await chooseLanguage();
      I18N.set(S.settings.lang || 'en');
      appUpdateState(null);
      await listen('orbel://progress', jobProgress);
      document.body.classList.toggle('is-compact', S.settings.compact === true);
      [status] = await Promise.all([invoke('auth_status'), loadInstalled(), loadMeta()]);
      status = status || {};
      S.user = status.logged_in === true ? status.user || null : null;
      S.online = status.online !== false;
      renderSideUser();
      if (S.user) {
        runLater(loadStudioInfo);
        runLater(loadLibrary);
      }
      const slots = Array.isArray(S.settings.slots) ? S.settings.slots : [];
      if (S.settings.first_run === true || validSlots() === 0) {
        await detectGames(true);
      } else if (slots.some((s) => s && s.manual === false && s.valid !== true)) {
        runLater(() => detectGames(true));
      }
      const splash = document.getElementById('boot');
      if (splash) splash.remove();
      await feature('init');
      if (!S.user && store.get('skipLogin') === null) {
        showLogin(true);
      } else {
        showLogin(false);
        route();
      }
    } catch (err) {
      // At the end of the body, after the scripts still being parsed.
      await documentParsed();
      failurePage(err);
      return;
    }
    if (status.expired === true) toast(t('toast.need_login'), 'info');
    runLater(() => feature('afterBoot'));
    if (S.settings.check_updates_on_start === true) {
      setTimeout(() => {
        checkUpdates(true).then(() => {
          if (currentRoute() === 'library') refresh();
        });
        checkAppUpdate(false);
      }, 1200);
    }
  }

  bindHandlers();

  window.ORBLN = {
    S,
    invoke,
    listen,
    pick,
    notify,
    t,
    $,
    $$,
    esc,
    store,
    accent,
    bytes,
    num,
    date,
    ago,
    avatar,
    debounce,
    errMsg,
    openUrl,
    siteUrl,
    toast,
    modal,
    art,
    card,
    statusChips,
    primaryAction,
    countStat,
    priceTag,
    kindOf,
    renderShowcase,
    loadLibrary,
    mdLite,
    renderProjectView,
    projectTab,
    head,
    empty,
    skeletonGrid,
    view,
    currentRoute,
    route,
    refresh,
    loadStudioInfo,
    updateNav,
    sessionExpired,
    showLogin,
    renderSideUser,
    install,
    uninstall,
    isInstalled,
    hasUpdate,
    loadInstalled,
    checkUpdates,
    renderSettings,
    pickPath,
    detectGames,
    updateBadges,
    resetCaches,
  };

  boot();
})();
