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
      scope: 'projects', page: 1, items: [], meta: null, loading: false, seq: 0,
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

  // ---- Site markup sanitiser ----
  // Site markup (creator terms, descriptions) keeps its text formatting and
  // nothing else: the page acts on delegated attributes (`data-action`,
  // `data-open`...), so a kept attribute of a creator's could run our own
  // actions. Parsed in an inert template: nothing loads or runs meanwhile.
  const SAFE_TAGS = new Set([
    'P', 'BR', 'HR', 'STRONG', 'B', 'EM', 'I', 'U', 'S', 'UL', 'OL', 'LI', 'DL', 'DT', 'DD',
    'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE', 'CODE', 'PRE', 'A', 'IMG',
    'TABLE', 'CAPTION', 'THEAD', 'TBODY', 'TFOOT', 'TR', 'TH', 'TD',
  ]);
  // Gone with their content; any other element is replaced by its content.
  const DROPPED_TAGS = new Set(['SCRIPT', 'STYLE', 'IFRAME', 'OBJECT', 'FORM', 'BASE', 'META', 'LINK', 'SVG', 'MATH']);

  function schemeOf(value) {
    try {
      return new URL(String(value).trim()).protocol;
    } catch (err) {
      return '';
    }
  }

  function safeAttribute(tag, name, value) {
    if (name === 'title') return true;
    if (tag === 'A' && name === 'href') return ['http:', 'https:', 'mailto:'].includes(schemeOf(value));
    if (tag === 'IMG' && name === 'src') return schemeOf(value) === 'https:';
    return tag === 'IMG' && name === 'alt';
  }

  function cleanNode(parent) {
    let node = parent.firstChild;
    while (node) {
      const next = node.nextSibling;
      if (node.nodeType === Node.ELEMENT_NODE) {
        // Upper-cased: an element of another namespace reports its own case.
        const tag = node.nodeName.toUpperCase();
        if (DROPPED_TAGS.has(tag)) {
          node.remove();
        } else if (!SAFE_TAGS.has(tag) || node.namespaceURI !== 'http://www.w3.org/1999/xhtml') {
          // Its children are cleaned where they land, before `next`.
          const first = node.firstChild;
          node.replaceWith(...node.childNodes);
          if (first) {
            node = first;
            continue;
          }
        } else {
          Array.from(node.attributes).forEach((a) => {
            if (!safeAttribute(tag, a.name.toLowerCase(), a.value)) node.removeAttribute(a.name);
          });
          cleanNode(node);
        }
      } else if (node.nodeType !== Node.TEXT_NODE) {
        node.remove();
      }
      node = next;
    }
  }

  function safeHtml(html) {
    if (missing(html)) return '';
    const template = document.createElement('template');
    template.innerHTML = String(html);
    cleanNode(template.content);
    return template.innerHTML;
  }

  // ---- Light Markdown ----
  // Version notes and creator instructions: lists, headings, paragraphs,
  // bold and code, one line each. The source is escaped first, so none of
  // its markup survives.
  function mdInline(text) {
    return text.replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>').replace(/`(.+?)`/g, '<code>$1</code>');
  }

  function mdLite(text) {
    let out = '';
    let inList = false;
    const closeList = () => {
      if (inList) out += '</ul>';
      inList = false;
    };
    esc(text).split(/\r?\n/).forEach((raw) => {
      const line = raw.trim();
      const item = /^[-*+] +(.*)$/.exec(line);
      if (item) {
        if (!inList) out += '<ul>';
        inList = true;
        out += `<li>${mdInline(item[1])}</li>`;
        return;
      }
      closeList();
      if (!line) return;
      const heading = /^#{1,3} +(.*)$/.exec(line);
      out += heading ? `<h3>${mdInline(heading[1])}</h3>` : `<p>${mdInline(line)}</p>`;
    });
    closeList();
    return out;
  }

  // The video id of a YouTube address (watch, embed, shorts, live or short
  // link), or null. The host must start the address or follow "/" or ".",
  // so that "notyoutube.com" is another site.
  const YOUTUBE = new RegExp('(?:^|[/.])(?:'
    + '(?:youtube|youtube-nocookie)\\.com/(?:watch\\?(?:[^\\s#]*&)?v=|(?:embed|shorts|live)/)'
    + '|youtu\\.be/'
    + ')([A-Za-z0-9_-]{6,15})(?![A-Za-z0-9_-])', 'i');

  function youtubeId(address) {
    if (missing(address)) return null;
    const found = YOUTUBE.exec(String(address));
    return found ? found[1] : null;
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

  // Size units as each language writes them: French counts in octets,
  // Russian in Cyrillic; the other eleven write the international symbols.
  // The decimal mark is the language's own too (`decimal`).
  const UNITS = {
    fr: ['o', 'Ko', 'Mo', 'Go'],
    ru: ['Б', 'КБ', 'МБ', 'ГБ'],
  };
  const SYMBOL_UNITS = ['B', 'KB', 'MB', 'GB'];

  function bytes(n) {
    if (missing(n)) return '—';
    let value = Number(n);
    if (!Number.isFinite(value)) return '—';
    const units = own(UNITS, lang()) ? UNITS[lang()] : SYMBOL_UNITS;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      unit += 1;
    }
    const shown = unit === 0 ? String(value) : decimal(value, value < 10 ? 1 : 0);
    return shown + ' ' + units[unit];
  }

  // A number with a fixed count of decimals, with the decimal mark of the
  // interface's language (1,5 in French and German, 1.5 in English), as
  // sizes, ratings and prices all write it.
  function decimal(value, digits) {
    const n = Number(value);
    if (!Number.isFinite(n)) return '—';
    const tag = document.documentElement.lang || lang();
    try {
      return new Intl.NumberFormat(tag, { minimumFractionDigits: digits, maximumFractionDigits: digits, useGrouping: false }).format(n);
    } catch (err) {
      return n.toFixed(digits);
    }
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

  // A date as the interface's language writes it ("12 déc. 2026",
  // "12. Dez. 2026", "12 Dec 2026").
  function date(value) {
    const time = toTime(value);
    if (Number.isNaN(time)) return '—';
    const options = { day: '2-digit', month: 'short', year: 'numeric' };
    // English as written in Britain (day first), as the rest of the page.
    const tag = lang() === 'en' ? 'en-GB' : document.documentElement.lang || locale();
    try {
      return new Date(time).toLocaleDateString(tag, options);
    } catch (err) {
      return new Date(time).toLocaleDateString(locale(), options);
    }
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

  // A toast never stands in the way of what the user is doing: every click
  // goes through it to the control under it, and it fades while the
  // pointer is over it; the same message again restarts the one on screen
  // rather than stacking a copy; and while a dialog is open the toasts sit
  // in a room the dialog leaves above its buttons, never over its content.
  const shownToasts = new Map();
  const DOCKED_GAP = 12;

  function toast(message, type, ms) {
    const kind = type || 'ok';
    const text = message === null || message === undefined ? '' : String(message);
    const wait = ms === undefined ? 4200 : ms;
    const box = document.getElementById('toasts');
    const same = box ? $$('.toast', box).find((el) => {
      const shown = shownToasts.get(el);
      return shown && shown.kind === kind && shown.text === text;
    }) : null;
    if (same) {
      keepToast(same, wait);
      same.classList.remove('is-again');
      void same.offsetWidth;
      same.classList.add('is-again');
      return same;
    }
    const icon = kind === 'ok' ? 'fa-circle-check' : kind === 'error' ? 'fa-triangle-exclamation' : 'fa-circle-info';
    const el = document.createElement('div');
    el.className = 'toast toast--' + kind;
    el.innerHTML = `<i class="fa-solid ${icon}"></i><span>${esc(text)}</span>`;
    shownToasts.set(el, { kind, text, timer: null, until: 0 });
    if (box) {
      box.appendChild(el);
      raiseToasts(box);
      placeToasts();
    }
    keepToast(el, wait);
    return el;
  }

  // Keeps a toast at least `ms` from now.
  function keepToast(el, ms) {
    const shown = shownToasts.get(el);
    const until = Date.now() + ms;
    if (until <= shown.until) return;
    shown.until = until;
    clearTimeout(shown.timer);
    shown.timer = setTimeout(() => dropToast(el), ms);
  }

  function dropToast(el) {
    shownToasts.delete(el);
    el.remove();
    const box = document.getElementById('toasts');
    if (box && !box.querySelector('.toast')) lowerToasts(box);
    placeToasts();
  }

  // An open dialog sits in the top layer, over everything else: the toast
  // box joins that layer as a manual popover, shown again on each toast so
  // that it comes above a dialog opened since, and again whenever a dialog
  // opens while toasts are shown ("… est installé." before its dialog).
  function raiseToasts(box) {
    if (typeof box.showPopover !== 'function') return;
    if (!box.hasAttribute('popover')) box.setAttribute('popover', 'manual');
    try {
      if (box.matches(':popover-open')) box.hidePopover();
      box.showPopover();
    } catch (err) {
      // Still shown in the page, under the dialog.
    }
  }

  function lowerToasts(box) {
    try {
      if (typeof box.hidePopover === 'function' && box.matches(':popover-open')) box.hidePopover();
    } catch (err) {
      // Not a popover: nothing to lower.
    }
  }

  // Over an open dialog with buttons, the toasts take the dialog's width
  // (less its margins) and a room of their height opens above its foot; the
  // body gives up that height and scrolls, keeping a focused field in view.
  function placeToasts() {
    const box = document.getElementById('toasts');
    const dlg = dialog();
    if (!box || !dlg) return;
    const foot = dlg.open ? $('.modal__foot', dlg) : null;
    const docked = !!foot && !!box.querySelector('.toast');
    box.classList.toggle('is-docked', docked);
    if (!docked) {
      ['top', 'left', 'width'].forEach((p) => box.style.removeProperty(p));
      dlg.style.removeProperty('--toast-room');
      return;
    }
    const r = dlg.getBoundingClientRect();
    const inset = parseFloat(getComputedStyle(foot).paddingRight) || 0;
    box.style.left = `${Math.round(r.left + inset)}px`;
    box.style.width = `${Math.max(0, Math.round(r.width - 2 * inset))}px`;
    const room = `${Math.ceil(box.getBoundingClientRect().height) + DOCKED_GAP}px`;
    if (dlg.style.getPropertyValue('--toast-room') !== room) {
      dlg.style.setProperty('--toast-room', room);
      const active = document.activeElement;
      const body = active && active.closest ? active.closest('.modal__body') : null;
      if (body && dlg.contains(body)) (active.closest('label, .field') || active).scrollIntoView({ block: 'nearest' });
    }
    box.style.top = `${Math.round(foot.getBoundingClientRect().top - parseFloat(room))}px`;
  }

  // Fades the toasts under the pointer, so that what they cover shows; the
  // click itself already goes through.
  function fadeToasts(e) {
    const box = document.getElementById('toasts');
    if (!box || !box.firstElementChild) return;
    const near = 6;
    $$('.toast', box).forEach((el) => {
      const r = el.getBoundingClientRect();
      const over = e.clientX >= r.left - near && e.clientX <= r.right + near
        && e.clientY >= r.top - near && e.clientY <= r.bottom + near;
      el.classList.toggle('is-faded', over && !box.classList.contains('is-docked'));
    });
  }

  function watchDialogForToasts() {
    const dlg = document.getElementById('modal');
    const box = document.getElementById('toasts');
    if (!dlg || !box) return;
    let frame = 0;
    const later = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        placeToasts();
      });
    };
    if (typeof MutationObserver === 'function') {
      new MutationObserver(() => {
        if (dlg.open && box.querySelector('.toast')) raiseToasts(box);
        placeToasts();
      }).observe(dlg, { attributes: true, attributeFilter: ['open'], childList: true });
    }
    if (typeof ResizeObserver === 'function') {
      const sizes = new ResizeObserver(later);
      sizes.observe(dlg);
      sizes.observe(box);
    }
    window.addEventListener('resize', later);
    document.addEventListener('pointermove', fadeToasts, { passive: true });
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

  function takeInstalled(list) {
    S.installed = Array.isArray(list) ? list : [];
    updateBadges();
    return S.installed;
  }

  async function loadInstalled() {
    return takeInstalled(await invoke('installed_list'));
  }

  // `current`: false once a later language was chosen, so that its answers
  // (in the language it replaced) are dropped.
  async function loadMeta(current = () => true) {
    const [types, categories] = await Promise.allSettled([
      invoke('api_get', { path: 'types' }),
      invoke('api_get', { path: 'categories' }),
    ]);
    if (!current()) return;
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
    const who = S.user;
    try {
      const answer = await invoke('api_get', { path: 'studio' });
      if (!sameAccount(who)) return;
      S.studio = answer && answer.data ? answer.data : null;
    } catch (err) {
      if (!sameAccount(who)) return;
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

  // Everything the page holds of an account goes with it: a guest must not
  // see another account's purchases as owned, nor its studio links.
  function forgetAccount() {
    S.user = null;
    S.library = [];
    S.libraryCodes = new Set();
    S.purchases = [];
    S.ownedCodes = new Set();
    S.studio = null;
    updateNav();
    renderSideUser();
    feature('onLogout');
  }

  function sessionExpired() {
    forgetAccount();
    toast(t('toast.need_login'), 'info');
  }

  // An answer asked for one account is dropped once another one (or none)
  // is signed in: each sign-in brings a new user object.
  const sameAccount = (who) => S.user === who;

  function loginError(text) {
    const error = document.getElementById('login-error');
    if (!error) return;
    error.textContent = text || '';
    error.hidden = !text;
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
    const submit = $('button[type="submit"]', form);
    const label = submit ? $('span', submit) : null;
    loginError(null);
    if (submit) submit.disabled = true;
    if (label) label.textContent = t('login.loading');
    let user;
    try {
      user = await invoke('auth_login', {
        email: form.elements.email.value,
        password: form.elements.password.value,
      });
    } catch (err) {
      loginError(errMsg(err));
      return;
    } finally {
      if (submit) submit.disabled = false;
      if (label) label.textContent = t('login.submit');
    }
    form.elements.password.value = '';
    await loginDone(user);
  }

  // ------------------------------------------ sign-in through the site

  // `run` numbers the device logins: each start and each stop moves it on,
  // so that a timer or an answer of an earlier one schedules nothing and
  // stops nothing.
  const web = { info: null, timer: null, run: 0 };

  function showWaitCard(show) {
    const form = document.getElementById('login-form');
    const wait = document.getElementById('login-wait');
    if (form) form.hidden = !!show;
    if (wait) wait.hidden = !show;
  }

  function stopWebLogin(cancel) {
    web.run += 1;
    clearTimeout(web.timer);
    web.timer = null;
    web.info = null;
    if (cancel) invoke('auth_device_cancel').catch(() => {});
    const code = document.getElementById('login-code');
    if (code) code.textContent = '····-····';
    showWaitCard(false);
  }

  function schedulePoll(run, deadline, period) {
    web.timer = setTimeout(() => pollWebLogin(run, deadline, period), period);
  }

  async function pollWebLogin(run, deadline, period) {
    if (run !== web.run || !web.info) return;
    web.timer = null;
    if (Date.now() > deadline) {
      stopWebLogin(true);
      loginError(t('common.error'));
      return;
    }
    let answer;
    try {
      answer = await invoke('auth_device_poll');
    } catch (err) {
      if (run !== web.run) return;
      stopWebLogin(false);
      loginError(errMsg(err));
      return;
    }
    if (answer && answer.status === 'approved') {
      // The back end holds the session now, whichever login asked: sign in
      // and end the one still pending, if any (a newer one is forgotten on
      // the back end too).
      if (run === web.run) stopWebLogin(false);
      else if (web.info) stopWebLogin(true);
      await loginDone(answer.user);
      return;
    }
    if (run !== web.run) return;
    schedulePoll(run, deadline, period);
  }

  async function webLogin() {
    const button = document.getElementById('login-web');
    loginError(null);
    if (button) button.disabled = true;
    clearTimeout(web.timer);
    web.timer = null;
    web.info = null;
    const run = (web.run += 1);
    let info;
    try {
      info = await invoke('auth_device_start');
    } catch (err) {
      if (run === web.run) loginError(errMsg(err));
      return;
    } finally {
      if (button) button.disabled = false;
    }
    if (run !== web.run) return;
    web.info = info && typeof info === 'object' ? info : {};
    const code = document.getElementById('login-code');
    if (code) code.textContent = missing(web.info.user_code) ? '····-····' : String(web.info.user_code);
    showWaitCard(true);
    const expires = Number(web.info.expires_in);
    const interval = Number(web.info.interval);
    const deadline = Date.now() + (missing(web.info.expires_in) || !Number.isFinite(expires) ? 600 : expires) * 1000;
    const period = (missing(web.info.interval) || !Number.isFinite(interval) ? 3 : Math.max(2, interval)) * 1000;
    schedulePoll(run, deadline, period);
  }

  function reopenWebLogin() {
    if (web.info && !missing(web.info.verify_url)) openUrl(web.info.verify_url);
  }

  async function logout() {
    try {
      await invoke('auth_logout');
    } catch (err) {
      // Signed out on the page all the same.
    }
    forgetAccount();
    showLogin(true);
  }

  function skipLogin() {
    store.set('skipLogin', '1');
    showLogin(false);
    route();
  }

  // ------------------------------------------------------- project cards

  const listOf = (v) => (Array.isArray(v) ? v : []);

  // The type of a project: its own object, or the site's type of its key.
  function typeOf(p) {
    if (!p) return null;
    if (typeof p.type === 'string') return S.types.find((ty) => ty && ty.key === p.type) || null;
    return p.type && typeof p.type === 'object' ? p.type : null;
  }

  function kindOf(p) {
    if (!p) return 'file';
    const ty = typeOf(p);
    if (ty && ty.kind) return ty.kind;
    return p.kind || 'file';
  }

  const GTAV_TARGETS = ['gtav_legacy', 'gtav_enhanced', 'gtav_mods'];

  function installMode(p) {
    const ty = typeOf(p) || {};
    const target = ty.install_target || p.install_target;
    const method = ty.install_method || p.method;
    if (GTAV_TARGETS.includes(target)) return method === 'oiv' || method === 'dlcpack' ? method : 'download';
    return target === 'download' ? 'download' : 'files';
  }

  const bought = (code) => !!S.ownedCodes && S.ownedCodes.has(code);
  const locked = (p) => p.free === false && p.owned !== true && !bought(p.code);
  const picture = (p, which) => (p.images && p.images[which]) || p[which] || null;
  const thumbOf = (p, which) => (p.thumbs && p.thumbs[which]) || null;

  function creatorName(p) {
    const c = p.creator;
    if (c && typeof c === 'object') return c.username || c.name || '';
    return missing(c) ? '' : String(c);
  }

  // A picture that prefers the small one and falls back to the other.
  function thumbImg(cls, thumb, full, attrs) {
    if (missing(thumb) && missing(full)) return '';
    const src = missing(thumb) ? full : thumb;
    const fallback = !missing(thumb) && !missing(full) && thumb !== full ? ` data-fallback="${esc(full)}"` : '';
    return `<img class="${cls}" src="${esc(src)}"${fallback}${attrs || ''} alt="" loading="lazy" decoding="async" draggable="false">`;
  }

  // A broken logo in a picture block turns into the title it carries.
  function art(p) {
    const logo = thumbImg('art__logo', thumbOf(p, 'logo'), picture(p, 'logo'));
    const name = logo || p.logo_mode === 'none' ? '' : `<span class="art__name">${esc(p.title)}</span>`;
    return `<div class="art" style="--c:${accent(p.code)}" data-title="${esc(p.title)}">`
      + thumbImg('art__bg', thumbOf(p, 'background'), picture(p, 'background'))
      + logo + name + '</div>';
  }

  function buttonHtml(cls, label, icon, attrs) {
    return `<button type="button" class="${('btn ' + cls).trim().replace(/\s+/g, ' ')}"${attrs || ''}>`
      + (icon ? `<i class="${esc(iconClass(icon))}"></i>` : '')
      + `<span>${esc(label)}</span></button>`;
  }

  function primaryAction(p, size) {
    if (!p) return '';
    const sm = size === 'sm' ? ' btn--sm' : ' btn--lg';
    const code = ` data-code="${esc(p.code)}"`;
    const inst = isInstalled(p.code);
    if (own(S.jobs, p.code)) {
      return buttonHtml('is-busy' + sm, t('common.queued'), 'fa-spinner fa-spin', ' disabled');
    }
    if (p.coming_soon && !inst) {
      if (!S.user) {
        const when = missing(p.release_date) ? t('soon.chip') : date(p.release_date);
        return `<span class="chip chip--soon soon-chip"><i class="fa-solid fa-hourglass-half"></i>${esc(when)}</span>`;
      }
      const on = S.libraryCodes.has(p.code);
      return buttonHtml((on ? 'is-soon' : 'btn--violet') + sm, t(on ? 'soon.notified' : 'soon.notify'),
        on ? 'fa-solid fa-bell' : 'fa-regular fa-bell', ` data-action="toggle-lib" data-bell="1" data-on="${on ? 1 : 0}"${code}`);
    }
    if (kindOf(p) !== 'file') {
      if (missing(p.play_url)) return '';
      return buttonHtml('btn--primary' + sm, t('common.play'), 'fa-play', ` data-action="play" data-url="${esc(p.play_url)}"${code}`);
    }
    const update = hasUpdate(p.code);
    if (inst && inst.mode === 'game' && !update) {
      if (feature('isRunning', [p.code], false)) return buttonHtml(sm, t('game.running'), 'fa-circle-play', ' disabled');
      return buttonHtml('btn--primary' + sm, t('common.play'), 'fa-play', ` data-action="launch-game"${code}`);
    }
    if (inst && inst.disabled === true) {
      return buttonHtml(sm, t('mod.enable'), 'fa-toggle-off', ` data-action="set-enabled" data-on="1"${code}`);
    }
    if (inst && update) return buttonHtml('btn--primary' + sm, t('common.update'), 'fa-arrow-down', ` data-action="install"${code}`);
    if (inst) {
      return buttonHtml(sm, t('common.open_folder'), 'fa-regular fa-folder-open', ` data-action="open-folder" data-path="${esc(inst.target_dir)}"`);
    }
    if (locked(p)) return buttonHtml('btn--primary' + sm, t('common.buy'), 'fa-cart-shopping', ` data-action="buy"${code}`);
    if (p.has_file === false && !p.latest) return '';
    const download = installMode(p) === 'download';
    return buttonHtml('btn--primary' + sm, t(download ? 'common.download' : 'common.install'),
      download ? 'fa-download' : 'fa-arrow-down', ` data-action="install"${code}`);
  }

  const chip = (cls, text, icon) => `<span class="chip ${cls}">`
    + (icon ? `<i class="${esc(iconClass(icon))}"></i>` : '') + `${esc(text)}</span>`;

  function statusChips(p, onCard) {
    if (!p) return '';
    const inst = isInstalled(p.code);
    let out = '';
    if (inst) {
      if (hasUpdate(p.code)) out += chip('chip--hot', t('common.update_available'), 'fa-arrow-down');
      else if (inst.disabled === true) out += chip('chip--mute', t('mod.disabled'), 'fa-power-off');
      else {
        const what = t(inst.mode === 'download' ? 'common.downloaded' : 'common.installed');
        out += chip('chip--ok', missing(inst.version) ? what : what + ' · v' + inst.version, 'fa-check');
      }
    } else if (p.free === false && bought(p.code)) {
      out += chip('chip--owned', t('buy.chip'), 'fa-bag-shopping');
    }
    if (p.official) out += chip('chip--orbel', t('game.chip'), 'fa-gamepad');
    if (p.coming_soon) {
      out += chip('chip--soon', missing(p.release_date) ? t('soon.chip') : t('soon.chip') + ' · ' + date(p.release_date), 'fa-hourglass-half');
    }
    if (p.featured && !onCard) out += chip('chip--violet', t('explore.featured'), 'fa-star');
    return out;
  }

  const paid = (p) => p.free === false || Number(p.price) > 0;

  function countStat(p, withLabel) {
    if (!p) return '';
    if (kindOf(p) !== 'file' || p.official) {
      if (missing(p.launches)) return '';
      const label = withLabel ? ' ' + t('stats.launches').toLowerCase() : '';
      return `<span class="stat"><i class="fa-solid fa-play"></i>${esc(num(p.launches) + label)}</span>`;
    }
    if (missing(p.downloads) || (p.coming_soon && !Number(p.downloads)) || paid(p)) return '';
    return `<span class="stat"><i class="fa-solid fa-download"></i>${esc(num(p.downloads))}</span>`;
  }

  // Two decimals, in the number format of the interface language (the
  // document's language tag: "kr" or "br" are no locales of their own).
  function money(value) {
    const tag = document.documentElement.lang || lang();
    return new Intl.NumberFormat(tag, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(value);
  }

  function priceTag(p) {
    if (!p || !paid(p)) return `<span class="price">${esc(t('common.free'))}</span>`;
    const price = Number(p.price);
    const text = !missing(p.price) && Number.isFinite(price) && price > 0 ? money(price) + ' €' : t('common.paid');
    return `<span class="price price--paid">${esc(text)}</span>`;
  }

  // A rating has one decimal, with the interface language's decimal mark,
  // on cards and on the project page alike.
  const rated = (r) => !!r && Number(r.count) > 0 && Number.isFinite(Number(r.average));
  const ratingText = (average) => decimal(average, 1);

  function rating(p) {
    const r = p.rating;
    if (!rated(r)) return '';
    return `<span class="stat stat--rating"><i class="fa-solid fa-star"></i>${esc(ratingText(r.average))}</span>`;
  }

  function card(p) {
    if (!p) return '';
    const logo = thumbImg('card__logo', thumbOf(p, 'logo'), picture(p, 'logo'));
    const name = logo || p.logo_mode === 'none' ? '' : `<span class="card__name">${esc(p.title)}</span>`;
    const ty = typeOf(p);
    const forGame = missing(p.for) ? ''
      : `<span class="card__for"><i class="${esc(iconClass((ty && ty.icon) || 'fa-cube'))}"></i><span>${esc(p.for)}</span></span>`;
    const action = primaryAction(p, 'sm');
    const who = creatorName(p);
    const author = who
      ? `<p class="card__author">${esc(t('common.by'))} <a data-user="${esc(who)}">${esc(who)}</a>`
        + (p.creator_verified ? ` <i class="fa-solid fa-circle-check card__verified" title="${esc(t('common.verified'))}"></i>` : '')
        + '</p>'
      : '';
    return `<article class="card" tabindex="0" data-open="${esc(p.code)}" style="--c:${accent(p.code)}">`
      + '<div class="card__media">'
      + thumbImg('card__bg', thumbOf(p, 'background'), picture(p, 'background'))
      + logo + name
      + `<div class="card__chips">${statusChips(p, true)}</div>`
      + forGame
      + (action ? `<div class="card__actions">${action}</div>` : '')
      + '</div>'
      + `<div class="card__body"><h3 class="card__title" title="${esc(p.title)}">${esc(p.title)}</h3>${author}</div>`
      + `<div class="card__foot">${countStat(p, false)}${rating(p)}${priceTag(p)}</div>`
      + '</article>';
  }

  const cardGrid = (list) => `<div class="grid">${list.map(card).join('')}</div>`;

  // ------------------------------------------------------------- library

  function readSoonSeen(key) {
    try {
      const seen = JSON.parse(store.get(key) || '[]');
      return Array.isArray(seen) ? seen : [];
    } catch (err) {
      return [];
    }
  }

  // Projects that were coming soon at the last load and are out now.
  function announceReleased() {
    const key = 'soonSeen.' + (S.user && !missing(S.user.id) ? S.user.id : 0);
    const seen = readSoonSeen(key);
    const released = S.library.filter((p) => p && seen.includes(p.code) && !p.coming_soon);
    released.forEach((p) => toast(t('soon.released', { t: p.title }), 'info', 12000));
    if (released.length) $$('[data-badge="library"]').forEach((el) => el.classList.add('side__badge--hot'));
    store.set(key, JSON.stringify(S.library.filter((p) => p && p.coming_soon).map((p) => p.code)));
  }

  const codesOf = (list, get) => new Set(list.map(get).filter((code) => !missing(code)));

  // Never rejects: a failure keeps what was there.
  async function loadLibrary() {
    const who = S.user;
    if (!who) {
      S.library = [];
      S.libraryCodes = new Set();
      S.purchases = [];
      S.ownedCodes = new Set();
      return;
    }
    const [library, purchases] = await Promise.allSettled([
      invoke('api_get', { path: 'me/library' }),
      invoke('api_get', { path: 'me/purchases' }),
    ]);
    if (!sameAccount(who)) return;
    // A failed purchases request is no proof of no purchases: the bought
    // projects would turn back into "Buy".
    if (purchases.status === 'fulfilled') {
      S.purchases = listOf(purchases.value && purchases.value.data).filter((b) => b && typeof b === 'object');
      S.ownedCodes = codesOf(S.purchases, (b) => b.project && b.project.code);
    } else if (!S.purchases) {
      S.purchases = [];
      S.ownedCodes = new Set();
    }
    if (library.status === 'rejected') {
      if (library.reason && library.reason.code === 'unauthorized') sessionExpired();
      return;
    }
    S.library = listOf(library.value && library.value.data).filter((p) => p && typeof p === 'object');
    S.libraryCodes = codesOf(S.library, (p) => p.code);
    announceReleased();
    uiCall('sync');
  }

  // Game groups of the installed projects, by type key; the first match wins.
  const GAME_GROUPS = [
    ['gtav_legacy', ['gtav_legacy', 'gtav_sp'], () => 'GTA V Legacy', 'fa-car-side'],
    ['gtav_enhanced', ['gtav_enhanced'], () => 'GTA V Enhanced', 'fa-car-side'],
    ['fivem', ['fivem_client'], () => 'FiveM', 'fa-car'],
    ['fivem_server', ['fivem_server'], () => t('lib.g.server', { g: 'FiveM' }), 'fa-server'],
    ['rdr2', ['rdr2'], () => 'Red Dead Redemption 2', 'fa-hat-cowboy'],
    ['redm', ['redm'], () => t('lib.g.server', { g: 'RedM' }), 'fa-server'],
    ['gtaiv', ['gtaiv'], () => 'GTA IV', 'fa-car-side'],
    ['fallout', ['fallout'], () => 'Fallout', 'fa-radiation'],
    ['minecraft', ['minecraft'], () => 'Minecraft', 'fa-cube'],
    ['blender', ['blender'], () => 'Blender', 'fa-shapes'],
    ['orbel_game', ['orbel_game'], () => t('home.games'), 'fa-gamepad'],
  ];
  const OTHER_GROUP = ['other', [], () => t('lib.g.other'), 'fa-folder'];

  function gameGroup(typeKey) {
    const key = String(typeKey || '');
    return GAME_GROUPS.find((g) => g[1].some((prefix) => key.startsWith(prefix))) || OTHER_GROUP;
  }

  // An installed record as a project: the site's record of the code where
  // there is one, under the record's own code, title, pictures and creator.
  function installedProject(r) {
    const site = S.library.find((p) => p.code === r.code);
    const p = Object.assign({ kind: 'file', type: r.type_label, free: true }, site || {});
    ['code', 'title', 'logo', 'background', 'creator'].forEach((k) => {
      if (!missing(r[k])) p[k] = r[k];
    });
    return p;
  }

  const sectionHead = (icon, title, n) => `<h2 class="h2"><i class="${esc(iconClass(icon))}"></i>`
    + `<span>${esc(title)}</span><span class="count">${esc(n)}</span></h2>`;

  function purchaseRow(b) {
    const p = b.project && typeof b.project === 'object' ? b.project : {};
    const amount = Number(b.amount);
    let line = date(b.date);
    if (!missing(b.amount) && Number.isFinite(amount)) line += ' · ' + money(amount) + (missing(b.currency) ? '' : ' ' + b.currency);
    line += ' · Tebex';
    return `<div class="row buy-row" tabindex="0" data-open="${esc(p.code)}">`
      + art(p)
      + `<div class="buy-row__main"><strong>${esc(p.title)}</strong><small>${esc(line)}</small></div>`
      + chip('chip--owned', t('buy.chip'), 'fa-bag-shopping')
      + '</div>';
  }

  function libraryMarkup() {
    let out = head('lib', 'fa-layer-group',
      buttonHtml('', t('upd.check'), 'fa-rotate', ' data-action="check-updates"'));
    if (S.settings && validSlots() === 0) {
      out += '<div class="callout callout--warn lib-setup"><i class="fa-solid fa-triangle-exclamation"></i>'
        + `<p>${esc(t('lib.setup'))}</p><a class="btn btn--sm" href="#/settings">${esc(t('lib.setup_btn'))}</a></div>`;
    }
    const top = feature('libraryTop', [], '');
    if (typeof top === 'string') out += top;
    const installed = S.installed.filter((r) => r && !missing(r.code));
    const added = S.library.filter((p) => !isInstalled(p.code));
    if (!installed.length && !added.length) {
      out += empty('fa-box-open', t('lib.empty'), t('lib.empty_text'),
        `<a class="btn btn--primary" href="#/explore">${esc(t('lib.go_explore'))}</a>`);
    }
    if (installed.length) {
      out += sectionHead('fa-hard-drive', t('lib.installed'), installed.length);
      [...GAME_GROUPS, OTHER_GROUP].forEach((g) => {
        const mine = installed.filter((r) => gameGroup(r.type_key) === g);
        if (!mine.length) return;
        out += `<section class="lib-group" data-group="${g[0]}"><h3 class="lib-group__head">`
          + `<i class="${esc(iconClass(g[3]))}"></i><span>${esc(g[2]())}</span><span class="count">${mine.length}</span></h3>`
          + cardGrid(mine.map(installedProject)) + '</section>';
      });
    }
    if (added.length) out += sectionHead('fa-regular fa-heart', t('lib.favorites'), added.length) + cardGrid(added);
    const purchases = listOf(S.purchases);
    if (purchases.length) {
      out += sectionHead('fa-bag-shopping', t('buy.mine'), purchases.length)
        + `<div class="rows">${purchases.map(purchaseRow).join('')}</div>`;
    }
    if (!S.user) {
      out += '<div class="callout lib-login"><i class="fa-solid fa-user"></i>'
        + `<p>${esc(t('lib.login_hint'))}</p>`
        + buttonHtml('btn--sm btn--primary', t('user.login'), '', ' data-action="show-login"') + '</div>';
    }
    return `<div class="page library" data-screen="library">${out}</div>`;
  }

  async function renderLibrary(quick) {
    if (!quick) {
      const asked = currentRoute(true);
      view().innerHTML = '<div class="page library" data-screen="library">'
        + head('lib', 'fa-layer-group', '') + skeletonGrid(4) + '</div>';
      await loadLibrary();
      if (currentRoute(true) !== asked) return;
    }
    view().innerHTML = libraryMarkup();
  }

  async function toggleLibrary(el) {
    if (!S.user) {
      toast(t('toast.need_login'), 'info');
      return;
    }
    const who = S.user;
    const code = attr(el, 'data-code');
    const add = attr(el, 'data-on') !== '1';
    const bell = el.hasAttribute('data-bell');
    el.disabled = true;
    try {
      await invoke('library_set', { code, add });
      if (!sameAccount(who)) return;
      if (add) S.libraryCodes.add(code);
      else S.libraryCodes.delete(code);
      if (S.detail && S.detail.code === code) S.detail.in_library = add;
      const key = bell ? (add ? 'soon.toast_on' : 'soon.toast_off') : (add ? 'toast.lib_add' : 'toast.lib_rm');
      toast(t(key));
      refresh();
      loadLibrary().then(() => {
        if (sameAccount(who) && currentRoute() === 'library') refresh();
      });
    } catch (err) {
      if (!sameAccount(who)) return;
      if (err && err.code === 'unauthorized') sessionExpired();
      else toast(errMsg(err), 'error');
    } finally {
      el.disabled = false;
    }
  }

  // ----------------------------------------------------------- catalogue

  const SORTS = ['recent', 'trending', 'updated', 'downloads', 'launches', 'rating', 'title'];
  const PER_PAGE = 28;

  function exploreToolbar() {
    const ex = S.explore;
    const creations = ex.scope === 'creations';
    const option = (value, label, on) => `<option value="${esc(value)}"${on ? ' selected' : ''}>${esc(label)}</option>`;
    const types = S.types.filter((ty) => ty && (ty.group === 'creation') === creations);
    const sorts = SORTS.filter((k) => k !== 'launches' || S.types.some((ty) => ty && ty.key === 'orbel_game'));
    const toggle = (id, on, icon, label) => `<button type="button" id="${id}" class="chip-btn${on ? ' is-on' : ''}" aria-pressed="${on}">`
      + `<i class="fa-solid ${icon}"></i><span>${esc(label)}</span></button>`;
    return '<div id="ex-bar" class="ex-bar">'
      + '<label class="ex-search"><i class="fa-solid fa-magnifying-glass"></i>'
      + `<input id="ex-q" class="input" type="search" value="${esc(ex.q)}" placeholder="${esc(t('explore.search'))}" autocomplete="off" spellcheck="false"></label>`
      + `<select id="ex-type" class="select" aria-label="${esc(t('explore.all_types'))}">${option('', t('explore.all_types'), !ex.type)}`
      + types.map((ty) => option(ty.key, ty.label || ty.key, ty.key === ex.type)).join('') + '</select>'
      + `<select id="ex-cat" class="select" aria-label="${esc(t('explore.all_cats'))}">${option('', t('explore.all_cats'), !ex.cat)}`
      + S.categories.filter(Boolean).map((c) => option(c.id, c.name, String(c.id) === String(ex.cat))).join('') + '</select>'
      + `<select id="ex-sort" class="select" aria-label="${esc(t('explore.sort'))}">`
      + sorts.map((k) => option(k, t('explore.sort.' + k), k === ex.sort)).join('') + '</select>'
      + toggle('ex-free', ex.free, 'fa-gift', t('explore.free'))
      + toggle('ex-soon', ex.soon, 'fa-hourglass-half', t('soon.filter'))
      + '</div>';
  }

  // A filter change starts again from the first page.
  function exploreFilter(change) {
    const ex = S.explore;
    change(ex);
    ex.page = 1;
    ex.items = [];
    loadExplore();
  }

  function bindExploreToolbar() {
    const q = document.getElementById('ex-q');
    const search = debounce(() => {
      const text = q.value.trim();
      if (!q.isConnected || text === S.explore.q) return;
      exploreFilter((ex) => { ex.q = text; });
    }, 300);
    q.addEventListener('input', search);
    [['ex-type', 'type'], ['ex-cat', 'cat'], ['ex-sort', 'sort']].forEach(([id, field]) => {
      document.getElementById(id).addEventListener('change', (e) => {
        exploreFilter((ex) => { ex[field] = e.target.value; });
      });
    });
    [['ex-free', 'free'], ['ex-soon', 'soon']].forEach(([id, field]) => {
      const el = document.getElementById(id);
      el.addEventListener('click', () => {
        exploreFilter((ex) => { ex[field] = !ex[field]; });
        el.classList.toggle('is-on', S.explore[field]);
        el.setAttribute('aria-pressed', String(S.explore[field]));
      });
    });
  }

  function renderExplore() {
    const ex = S.explore;
    const creations = ex.scope === 'creations';
    const tab = (scope, icon) => `<button type="button" class="tab${ex.scope === scope ? ' is-active' : ''}" role="tab"`
      + ` aria-selected="${ex.scope === scope}" data-action="explore-scope" data-scope="${scope}">`
      + `<i class="fa-solid ${icon}"></i> ${esc(t('explore.scope.' + scope))}</button>`;
    view().innerHTML = '<div class="page explore" data-screen="explore">'
      + head('explore', 'fa-regular fa-compass', '')
      + (creations ? '' : `<section id="showcase" class="showcase" aria-label="${esc(t('show.eyebrow'))}"></section>`)
      + `<div class="tabs ex-scope" role="tablist">${tab('projects', 'fa-cubes')}${tab('creations', 'fa-palette')}</div>`
      + (creations ? `<p class="page__lead ex-lead">${esc(t('explore.creations_lead'))}</p>` : '')
      + exploreToolbar()
      + '<p id="ex-count" class="ex-count"></p><div id="ex-grid"></div><div id="ex-more"></div>'
      + '</div>';
    bindExploreToolbar();
    if (!creations) renderShowcase();
    if (ex.items.length) renderExploreGrid();
    else loadExplore();
  }

  async function loadExplore() {
    const ex = S.explore;
    ex.seq += 1;
    const seq = ex.seq;
    ex.loading = true;
    const grid = document.getElementById('ex-grid');
    if (grid) grid.innerHTML = skeletonGrid(8);
    const query = {
      q: String(ex.q), type: String(ex.type), cat: String(ex.cat), sort: String(ex.sort),
      page: String(ex.page), per_page: String(PER_PAGE),
    };
    if (ex.free) query.free = '1';
    if (ex.soon) query.soon = '1';
    if (ex.scope === 'creations') query.scope = 'creations';
    try {
      const answer = await invoke('api_get', { path: 'projects', query });
      if (seq !== ex.seq) return;
      ex.items = listOf(answer && answer.data).filter((p) => p && typeof p === 'object');
      ex.meta = answer && answer.meta && typeof answer.meta === 'object' ? answer.meta : null;
      S.online = true;
      ex.loading = false;
      renderExploreGrid();
    } catch (err) {
      if (seq !== ex.seq) return;
      ex.loading = false;
      const box = document.getElementById('ex-grid');
      if (!box) return;
      box.innerHTML = empty('fa-plug-circle-xmark', t('common.error'), errMsg(err),
        buttonHtml('btn--primary', t('common.retry'), 'fa-rotate-right', ' data-action="retry-explore"'));
      document.getElementById('ex-count').textContent = '';
      document.getElementById('ex-more').innerHTML = '';
    }
  }

  // The page numbers shown: the first, the last and two either side of the
  // current one.
  function pagerPages(current, last) {
    const wanted = [1, current - 2, current - 1, current, current + 1, current + 2, last];
    return [...new Set(wanted.filter((n) => n >= 1 && n <= last))].sort((a, b) => a - b);
  }

  function lastPage() {
    const pages = Math.floor(Number(S.explore.meta && S.explore.meta.pages));
    return Number.isFinite(pages) && pages > 1 ? pages : 1;
  }

  function pager() {
    const last = lastPage();
    if (last <= 1) return '';
    const meta = S.explore.meta;
    const current = Math.min(last, Math.max(1, Math.floor(Number(meta.page)) || S.explore.page));
    const pageButton = (n) => `<button type="button" class="pager__btn${n === current ? ' is-active' : ''}"`
      + ` data-action="explore-page" data-page="${n}"${n === current ? ' aria-current="page"' : ''}>${n}</button>`;
    let out = `<nav class="pager" aria-label="${esc(t('explore.pages'))}">`
      + `<button type="button" class="pager__btn" data-action="explore-page" data-page="${current - 1}"`
      + ` aria-label="${esc(t('explore.prev'))}" title="${esc(t('explore.prev'))}"${current <= 1 ? ' disabled' : ''}>`
      + '<i class="fa-solid fa-chevron-left"></i></button>';
    let shown = 0;
    pagerPages(current, last).forEach((n) => {
      if (shown && n - shown > 1) out += '<span class="pager__gap" aria-hidden="true">…</span>';
      out += pageButton(n);
      shown = n;
    });
    return out + `<button type="button" class="pager__btn" data-action="explore-page" data-page="${current + 1}"`
      + ` aria-label="${esc(t('explore.next'))}" title="${esc(t('explore.next'))}"${current >= last ? ' disabled' : ''}>`
      + '<i class="fa-solid fa-chevron-right"></i></button></nav>';
  }

  function renderExploreGrid() {
    const grid = document.getElementById('ex-grid');
    if (!grid) return;
    const ex = S.explore;
    if (ex.loading) {
      grid.innerHTML = skeletonGrid(8);
      return;
    }
    grid.innerHTML = ex.items.length ? cardGrid(ex.items)
      : empty('fa-magnifying-glass', t('explore.none'), t('explore.none_text'));
    const total = ex.meta && !missing(ex.meta.total) ? ex.meta.total : ex.items.length;
    document.getElementById('ex-count').textContent = t('explore.results', { n: num(total) });
    document.getElementById('ex-more').innerHTML = pager();
  }

  function explorePage(el) {
    const n = Number(attr(el, 'data-page'));
    if (!Number.isInteger(n) || n < 1 || n > lastPage()) return;
    S.explore.page = n;
    const bar = document.getElementById('ex-bar');
    if (bar) bar.scrollIntoView({ behavior: 'smooth', block: 'start' });
    loadExplore();
  }

  function exploreScope(el) {
    const scope = attr(el, 'data-scope') === 'creations' ? 'creations' : 'projects';
    const ex = S.explore;
    if (scope === ex.scope) return;
    ex.scope = scope;
    ex.type = '';
    ex.page = 1;
    ex.items = [];
    ex.meta = null;
    renderExplore();
  }

  // ------------------------------------------------------------ showcase

  const SHOWCASE_TURN = 7000;
  // The page's one rotation timer, and the showcase list on its way.
  let showTimer = null;
  let showLoading = null;

  function loadShowcase() {
    if (!showLoading) {
      showLoading = invoke('api_get', { path: 'projects', query: { featured: '1', per_page: '12', sort: 'downloads' } })
        .then((answer) => listOf(answer && answer.data).filter((p) => p && typeof p === 'object'), () => [])
        .then((list) => {
          S.showcase = list;
          showLoading = null;
        });
    }
    return showLoading;
  }

  function slide(p, i, on) {
    // Large pictures here: the full one first, the small one as fallback.
    const logo = thumbImg('show__logo', picture(p, 'logo'), thumbOf(p, 'logo'), ` data-fallback-title="${esc(p.title)}"`);
    const action = primaryAction(p, 'lg');
    return `<article class="show__slide${on ? ' is-active' : ''}" data-slide="${i}" style="--c:${accent(p.code)}"${on ? '' : ' aria-hidden="true"'}>`
      + thumbImg('show__bg', picture(p, 'background'), thumbOf(p, 'background'))
      + '<div class="show__body">'
      + `<p class="show__eyebrow"><i class="fa-solid fa-star"></i>${esc(t('show.eyebrow'))}</p>`
      + (logo || `<h2 class="hero__title">${esc(p.title)}</h2>`)
      + (missing(p.tagline) ? '' : `<p class="show__tag">${esc(p.tagline)}</p>`)
      + '<div class="show__actions">'
      + buttonHtml('btn--lg btn--glass', t('show.open'), 'fa-arrow-right', ` data-open="${esc(p.code)}"`)
      + action
      + (missing(p.official_page) ? ''
        : buttonHtml('btn--lg btn--ghost', t('show.official'), 'fa-arrow-up-right-from-square', ` data-action="open-url" data-url="${esc(p.official_page)}"`))
      + '</div></div></article>';
  }

  function showSlide(box, n) {
    $$('.show__slide', box).forEach((el, i) => {
      el.classList.toggle('is-active', i === n);
      if (i === n) el.removeAttribute('aria-hidden');
      else el.setAttribute('aria-hidden', 'true');
    });
    $$('.show__dot', box).forEach((el, i) => {
      el.classList.toggle('is-active', i === n);
      el.setAttribute('aria-current', String(i === n));
    });
    box.dataset.index = String(n);
  }

  async function renderShowcase() {
    if (!document.getElementById('showcase')) return;
    if (!S.showcase) await loadShowcase();
    const box = document.getElementById('showcase');
    const items = listOf(S.showcase);
    if (!box || !items.length) return;
    const n = items.length;
    const was = Number(box.dataset.index);
    const current = Number.isInteger(was) && was >= 0 && was < n ? was : 0;
    box.innerHTML = `<div class="show__slides">${items.map((p, i) => slide(p, i, i === current)).join('')}</div>`
      + (n > 1 ? '<div class="show__dots">' + items.map((p, i) => `<button type="button" class="show__dot${i === current ? ' is-active' : ''}"`
        + ` data-dot="${i}" aria-label="${esc(p.title)}" aria-current="${i === current}"></button>`).join('') + '</div>' : '');
    box.dataset.index = String(current);
    clearInterval(showTimer);
    showTimer = null;
    if (n < 2) return;
    if (!box.dataset.bound) {
      box.dataset.bound = '1';
      box.addEventListener('click', (e) => {
        const dot = e.target instanceof Element ? e.target.closest('[data-dot]') : null;
        if (!dot) return;
        // A chosen slide stays: the rotation stops for good.
        box.dataset.stopped = '1';
        clearInterval(showTimer);
        showTimer = null;
        showSlide(box, Number(dot.getAttribute('data-dot')));
      });
    }
    if (box.dataset.stopped) return;
    const timer = setInterval(() => {
      if (!box.isConnected) {
        clearInterval(timer);
        if (showTimer === timer) showTimer = null;
        return;
      }
      if (box.matches(':hover')) return;
      showSlide(box, (Number(box.dataset.index) + 1) % $$('.show__slide', box).length);
    }, SHOWCASE_TURN);
    showTimer = timer;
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
      const answer = await invoke('detect_games');
      takeSettings(answer);
      const n = isObj(answer) && Array.isArray(answer.detected) ? answer.detected.length : 0;
      if (!silent) {
        if (n > 0) toast(t('set.detected', { n }));
        else toast(t('set.detected_none'), 'info');
      }
      updateBadges();
      if (currentRoute() === 'settings') drawSettings();
    } catch (err) {
      if (!silent) toast(errMsg(err), 'error');
    }
  }

  // True while the found update downloads and installs: a check meanwhile
  // must not hand the button back.
  let appInstalling = false;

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
    if (appInstalling) return;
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
    if (!update || appInstalling) return;
    appInstalling = true;
    button.disabled = true;
    button.textContent = t('appupd.installing');
    try {
      await update.downloadAndInstall();
      await shell.process.relaunch();
    } catch (err) {
      appInstalling = false;
      button.disabled = false;
      button.textContent = t('appupd.update');
      toast(errMsg(err), 'error');
    }
  }

  // ---- Install queue ----
  // One flow per `install` call: the pre-install step of the features
  // module, a job card while the back end works, then the reaction to its
  // answer. The back end runs the installs one at a time; the page runs the
  // flows side by side, each with its own card.

  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

  // Install flows show their dialogs one at a time, in the order they asked,
  // and never over a dialog already open: the page's one dialog element
  // would drop the earlier dialog, and end its flow as if cancelled.
  let turnTail = Promise.resolve();

  function dialogFree() {
    const dlg = dialog();
    if (!dlg || !dlg.open) return Promise.resolve();
    return new Promise((resolve) => {
      const check = () => {
        if (dlg.open) return;
        dlg.removeEventListener('close', check);
        resolve();
      };
      dlg.addEventListener('close', check);
    });
  }

  // A place in the queue, taken at once. `wait()` resolves when the turn has
  // come and the dialog element is free; `release()` hands the turn on, and
  // may come first when no dialog was needed after all.
  function dialogTurn() {
    const before = turnTail;
    let release = null;
    const done = new Promise((resolve) => { release = resolve; });
    turnTail = before.then(() => done);
    return { wait: () => before.then(dialogFree), release: () => release() };
  }

  async function inTurn(fn) {
    const turn = dialogTurn();
    try {
      await turn.wait();
      return await fn();
    } finally {
      turn.release();
    }
  }

  const cancelButton = () => ({ label: t('common.cancel'), value: false, cls: 'btn--ghost' });
  const closeButton = () => ({ label: t('common.close'), value: true, cls: 'btn--primary' });

  // -- queue cards

  const PHASES = ['prepare', 'download', 'verify', 'extract', 'remove_previous', 'install', 'done', 'error', 'waiting'];
  const FINISHED_KEEP = 2500;
  const FAILED_KEEP = 6000;

  const queueBox = () => document.getElementById('queue');
  const ended = (card) => card.classList.contains('is-done') || card.classList.contains('is-error');

  // The running card of a code: an ended one may still show beside it.
  function jobCard(code) {
    const box = queueBox();
    if (!box) return null;
    return $$('.job[data-job]', box).find((el) => el.getAttribute('data-job') === code && !ended(el)) || null;
  }

  function hideEmptyQueue() {
    const box = queueBox();
    if (box && !box.querySelector('.job')) box.hidden = true;
  }

  function addJob(code, title) {
    S.jobs[code] = { code, title, phase: 'prepare' };
    const box = queueBox();
    if (!box) return;
    const card = document.createElement('div');
    card.className = 'job';
    card.setAttribute('data-job', code);
    const cancel = esc(t('job.cancel'));
    card.innerHTML = '<div class="job__head"><i class="fa-solid fa-download"></i>'
      + `<strong class="job__title" title="${esc(title)}">${esc(title)}</strong>`
      + `<button type="button" class="job__cancel" data-action="cancel-job" data-code="${esc(code)}" title="${cancel}" aria-label="${cancel}">`
      + '<i class="fa-solid fa-xmark"></i></button></div>'
      + '<div class="bar is-indeterminate"><div class="bar__fill"></div></div>'
      + `<div class="job__line"><span class="job__label">${esc(t('common.queued'))}</span><span class="job__amount"></span></div>`;
    box.appendChild(card);
    box.hidden = false;
  }

  // One "orbel://progress" event.
  function updateJob(payload) {
    const p = isObj(payload) ? payload : {};
    if (typeof p.code !== 'string' || !PHASES.includes(p.phase)) return;
    const card = jobCard(p.code);
    if (!card) return;
    if (own(S.jobs, p.code)) S.jobs[p.code].phase = p.phase;
    const bar = $('.bar', card);
    const fill = $('.bar__fill', card);
    const total = Number(p.total);
    const done = Number(p.done) || 0;
    let amount = '';
    if ((p.phase === 'download' || p.phase === 'install') && total > 0) {
      bar.classList.remove('is-indeterminate');
      fill.style.width = (Math.min(1, Math.max(0, done / total)) * 100).toFixed(1) + '%';
      amount = p.phase === 'download' ? bytes(done) + ' / ' + bytes(total) : done + ' / ' + total;
    } else if (p.phase === 'done' || p.phase === 'error') {
      bar.classList.remove('is-indeterminate');
    } else {
      bar.classList.add('is-indeterminate');
      fill.style.width = '';
    }
    $('.job__label', card).textContent = t('job.' + p.phase);
    $('.job__amount', card).textContent = amount;
  }

  function finishJob(code, ok, message) {
    delete S.jobs[code];
    const card = jobCard(code);
    if (!card) return;
    card.classList.add(ok ? 'is-done' : 'is-error');
    $('.bar', card).classList.remove('is-indeterminate');
    $('.bar__fill', card).style.width = '100%';
    const label = $('.job__label', card);
    label.textContent = ok ? t('job.done') : message || t('job.error');
    label.title = label.textContent;
    $('.job__amount', card).textContent = '';
    const cancel = $('.job__cancel', card);
    if (cancel) cancel.remove();
    setTimeout(() => {
      card.remove();
      hideEmptyQueue();
    }, ok ? FINISHED_KEEP : FAILED_KEEP);
  }

  function dropJob(code) {
    delete S.jobs[code];
    const card = jobCard(code);
    if (card) card.remove();
    hideEmptyQueue();
  }

  // -- the flow

  function jobTitle(code) {
    const titleIn = (list) => {
      const p = listOf(list).find((x) => x && x.code === code);
      return p && !missing(p.title) ? String(p.title) : null;
    };
    if (S.detail && S.detail.code === code && !missing(S.detail.title)) return String(S.detail.title);
    const inst = isInstalled(code);
    const found = titleIn(S.explore.items) || titleIn(S.library)
      || (inst && !missing(inst.title) ? String(inst.title) : null)
      || feature('titleOf', [code], null);
    return missing(found) ? code : String(found);
  }

  const intOrNull = (v) => (missing(v) || !Number.isSafeInteger(Number(v)) ? null : Number(v));

  // The page's options as the back end's InstallOptions.
  function installOptions(code, opts) {
    const inst = isInstalled(code);
    const variant = intOrNull(opts.variantId);
    const given = opts.allowCode !== undefined && opts.allowCode !== null;
    return {
      code,
      version_id: intOrNull(opts.versionId),
      // A project whose code was accepted before is not asked again.
      allow_code: given ? opts.allowCode === true : !!inst && inst.has_code === true,
      target_override: missing(opts.target) ? null : String(opts.target),
      allow_conflicts: opts.allowConflicts === true,
      variant_id: variant === 0 ? null : variant,
      manual: opts.manual === true,
      accept_terms: true,
    };
  }

  // Codes whose flow runs. A code is taken at the click: its job only
  // starts once the pre-install step has read the site and the user has
  // answered, and a second click meanwhile must not start a second flow.
  const inFlight = new Set();

  // Resolves when the flow ends, whatever its outcome; never rejects.
  async function install(code, opts) {
    const key = missing(code) ? '' : String(code);
    if (!key || own(S.jobs, key) || inFlight.has(key)) return;
    inFlight.add(key);
    try {
      await installFlow(key, Object.assign({}, isObj(opts) ? opts : {}));
    } catch (err) {
      console.error(err);
      if (own(S.jobs, key)) finishJob(key, false);
    } finally {
      inFlight.delete(key);
    }
  }

  async function installFlow(code, opts) {
    if (!opts.prepared) {
      const f = features();
      const ready = f && typeof f.prepareInstall === 'function' ? await f.prepareInstall(code, opts) : null;
      if (!isObj(ready)) return;
      opts.variantId = ready.variantId;
      opts.manual = ready.manual === true;
      // A retry never asks again.
      opts.prepared = true;
    }
    const title = jobTitle(code);
    addJob(code, title);
    refresh();
    let record;
    try {
      record = await invoke('install_project', { options: installOptions(code, opts) });
    } catch (err) {
      await installFailed(code, title, opts, err);
      return;
    }
    finishJob(code, true);
    try {
      await loadInstalled();
    } catch (err) {
      // The list stays as it was; the install itself went through.
    }
    // Not waited for: a result dialog keeps its turn, the flow is over.
    showInstallResult(record, title);
    feature('afterInstall', [record]);
    delete S.updates[code];
    updateBadges();
    refresh();
  }

  const fileList = (v) => listOf(v).filter((f) => typeof f === 'string' || typeof f === 'number').map(String);

  function failedCard(code, err) {
    finishJob(code, false, isObj(err) && !missing(err.message) ? String(err.message) : errMsg(err));
  }

  async function confirmed(options) {
    return (await inTurn(() => modal(options))) === true;
  }

  // The reaction to each refusal of the installer; `details` may lack any
  // field (the back end sends none with some codes).
  async function installFailed(code, title, opts, err) {
    const details = isObj(err) && isObj(err.details) ? err.details : {};
    const kind = isObj(err) ? err.code : null;
    const retry = (extra) => installFlow(code, Object.assign({}, opts, extra));
    switch (kind) {
      case 'needs_code_confirm': {
        dropJob(code);
        const ok = await confirmed({
          title: t('modal.code.title'),
          text: t('modal.code.text'),
          list: fileList(details.files),
          icon: 'fa-shield-halved',
          buttons: [cancelButton(), { label: t('modal.code.ok'), value: true, cls: 'btn--primary' }],
        });
        refresh();
        if (ok) await retry({ allowCode: true });
        return;
      }
      case 'need_path':
        if (!missing(details.slot)) {
          await needPath(code, title, opts, err, String(details.slot));
          return;
        }
        break;
      case 'conflicts': {
        dropJob(code);
        const names = listOf(details.projects)
          .map((p) => (isObj(p) ? (missing(p.title) ? p.code : p.title) : null))
          .filter((n) => !missing(n)).join(', ');
        const ok = await confirmed({
          title: t('conflict.title'),
          text: t('conflict.text', { p: names || '?' }),
          list: fileList(details.files),
          icon: 'fa-code-merge',
          buttons: [cancelButton(), { label: t('conflict.ok'), value: true, cls: 'btn--danger' }],
        });
        refresh();
        if (ok) await retry({ allowConflicts: true });
        return;
      }
      case 'game_exe_missing':
        finishJob(code, false);
        await inTurn(() => modal({ title: t('game.exe_missing'), text: errMsg(err), icon: 'fa-gamepad', buttons: [closeButton()] }));
        refresh();
        return;
      case 'blocked_files':
      case 'unsafe_archive':
        finishJob(code, false);
        await inTurn(() => modal({
          title: t('modal.blocked.title'), text: errMsg(err), list: fileList(details.files), icon: 'fa-ban', buttons: [closeButton()],
        }));
        refresh();
        return;
      case 'cancelled':
        dropJob(code);
        refresh();
        return;
      case 'unsupported_format':
        finishJob(code, false);
        toast(errMsg(err), 'error', 8000);
        // Where the back end kept the archive, when it says.
        if (typeof details.path === 'string' && details.path) invoke('open_folder', { path: details.path }).catch(() => {});
        refresh();
        return;
      case 'paid':
        dropJob(code);
        refresh();
        await buy(code);
        return;
      case 'unauthorized':
        failedCard(code, err);
        sessionExpired();
        refresh();
        return;
      default:
        break;
    }
    failedCard(code, err);
    toast(errMsg(err), 'error', 7000);
    refresh();
  }

  // A slot's label in the interface language, else in English.
  function slotLabel(key) {
    const slot = listOf(S.settings && S.settings.slots).find((s) => isObj(s) && s.key === key);
    return slot ? slotName(slot) : '';
  }

  async function needPath(code, title, opts, err, slot) {
    dropJob(code);
    if (slot === 'choose') {
      const folder = await inTurn(() => pick({ directory: true, multiple: false, title: t('modal.choose_dir', { t: title }) })
        .catch((e) => {
          toast(errMsg(e), 'error');
          return null;
        }));
      refresh();
      if (typeof folder === 'string' && folder) await installFlow(code, Object.assign({}, opts, { target: folder }));
      return;
    }
    const label = lang() === 'fr' ? '' : slotLabel(slot);
    const saved = await inTurn(async () => {
      const answer = await modal({
        title: t('modal.path.title'),
        text: errMsg(err) + (label ? ' (' + label + ')' : ''),
        icon: 'fa-folder-tree',
        buttons: [cancelButton(), { label: t('modal.path.choose'), value: true, cls: 'btn--primary' }],
      });
      return answer === true && pickPath(slot);
    });
    refresh();
    if (saved === true) await installFlow(code, opts);
  }

  // -- results

  // The OpenIV and dlcpack texts name the edition: Enhanced, else Legacy.
  const editionOf = (target) => (target === 'gtav_enhanced' ? 'GTA V Enhanced' : 'GTA V Legacy');

  function dlclistBlock(items) {
    const lines = listOf(items).filter((n) => !missing(n)).map((n) => '<Item>dlcpacks:/' + n + '/</Item>').join('\n');
    return '<div class="dlclist">'
      + `<p class="dlclist__where">${esc(t('dlc.where'))}</p>`
      + `<div class="dlclist__box"><pre class="dlclist__lines selectable">${esc(lines)}</pre>`
      + buttonHtml('btn--sm dlclist__copy', t('common.copy'), 'fa-regular fa-copy', ` data-action="copy" data-text="${esc(lines)}"`)
      + '</div></div>';
  }

  // The folder of a saved archive: its path without the file's name, as the
  // back end wrote it ("/home/…/Téléchargements/Orbel Launcher",
  // "C:\Users\…\Downloads\Orbel Launcher").
  function folderOf(file) {
    const path = missing(file) ? '' : String(file);
    const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    if (cut > 0) return path.slice(0, cut);
    return cut === 0 ? path.slice(0, 1) : 'Orbel Launcher';
  }

  // What the user reads once an install went through, by its mode.
  function showInstallResult(entry, title) {
    const r = isObj(entry) ? entry : {};
    const name = !missing(title) ? title : missing(r.title) ? r.code : r.title;
    const ed = editionOf(r.install_target);
    const f = features();
    if (r.mode === 'download') {
      if (r.reason === 'user_manual' && f && typeof f.manualResult === 'function') {
        return inTurn(() => f.manualResult(r, name));
      }
      toast(t('toast.downloaded', { t: name, d: folderOf(r.target_dir) }), 'ok', 6000);
      const key = 'reason.' + r.reason;
      const why = missing(r.reason) || r.reason === 'manual' ? '' : t(key);
      if (why && why !== key) toast(why, 'info', 9000);
      return Promise.resolve();
    }
    toast(t('toast.installed', { t: name }));
    if (r.mode === 'oiv') {
      return inTurn(() => modal({ title: t('oiv.title'), text: t('oiv.text', { ed }), icon: 'fa-box-open', buttons: [closeButton()] }));
    }
    if (r.mode === 'dlcpack') {
      return inTurn(() => modal({
        title: t('dlc.title'), text: t('dlc.text', { ed }), icon: 'fa-cubes', html: dlclistBlock(r.dlc_items), buttons: [closeButton()],
      }));
    }
    return Promise.resolve();
  }

  // -- uninstall

  async function uninstall(code) {
    const inst = isInstalled(code);
    if (!inst) return;
    const name = missing(inst.title) ? String(code) : String(inst.title);
    const ok = await confirmed({
      title: t('modal.uninstall.title', { t: name }),
      text: t('modal.uninstall.text'),
      icon: 'fa-trash',
      buttons: [cancelButton(), { label: t('common.uninstall'), value: true, cls: 'btn--danger' }],
    });
    if (!ok) return;
    try {
      await invoke('uninstall_project', { code });
    } catch (err) {
      toast(errMsg(err), 'error', 7000);
      return;
    }
    toast(t('toast.uninstalled', { t: name }));
    try {
      await loadInstalled();
    } catch (err) {
      // The list stays as it was.
    }
    delete S.updates[code];
    updateBadges();
    refresh();
  }

  // -- purchase

  const BUY_CHECK_DELAY = 600;

  async function buy(code) {
    const key = missing(code) ? '' : String(code);
    if (!key) return;
    // Bought from the project page, which shows what is being bought.
    const p = S.detail && S.detail.code === key ? S.detail : null;
    if (!p) {
      location.hash = '#/project/' + encodeURIComponent(key);
      return;
    }
    if (!p.tebex) {
      const where = !missing(p.external_url) ? p.external_url : !missing(p.url) ? p.url
        : siteUrl('/orbel_launcher/projet?v=' + encodeURIComponent(key));
      await openUrl(where);
      return;
    }
    if (!S.user) {
      toast(t('buy.need_login'), 'info', 6000);
      return;
    }
    let checkout;
    try {
      checkout = await invoke('api_send', { method: 'POST', path: 'projects/' + key + '/buy', body: {} });
    } catch (err) {
      if (err && err.code === 'unauthorized') sessionExpired();
      else toast(errMsg(err), 'error', 8000);
      return;
    }
    const url = isObj(checkout) && typeof checkout.url === 'string' ? checkout.url : '';
    if (!url) {
      toast(t('common.error'), 'error', 8000);
      return;
    }
    S.buyWatch = key;
    await openUrl(url);
    toast(t('buy.opened'), 'info', 9000);
  }

  // Back from the browser: has the purchase gone through?
  async function checkPurchase(code) {
    if (S.buyWatch !== code) return;
    let p = null;
    try {
      const answer = await invoke('api_get', { path: 'projects/' + code });
      p = answer && isObj(answer.data) ? answer.data : null;
    } catch (err) {
      // The next focus tries again.
      return;
    }
    // A newer purchase, or an earlier check that found it done.
    if (S.buyWatch !== code || !p) return;
    if (p.owned === true) {
      delete S.buyWatch;
      toast(t('buy.done', { t: missing(p.title) ? code : p.title }), 'ok', 7000);
    }
    if (currentRoute(true) === 'project/' + code && S.detail && S.detail.code === code) {
      S.detail = Object.assign({}, p, { _tab: S.detail._tab });
      refresh();
    }
  }

  function onWindowFocus() {
    const code = S.buyWatch;
    if (!missing(code)) setTimeout(() => checkPurchase(code), BUY_CHECK_DELAY);
  }

  // -- game folders

  // The native folder dialog for a slot, then `set_path`; true when saved.
  async function pickPath(slot, title) {
    const key = missing(slot) ? '' : String(slot);
    const current = listOf(S.settings && S.settings.slots).find((s) => s && s.key === key);
    const options = { directory: true, multiple: false, title: missing(title) ? slotLabel(key) || key : String(title) };
    if (current && !missing(current.path)) options.defaultPath = String(current.path);
    let folder;
    try {
      folder = await pick(options);
    } catch (err) {
      toast(errMsg(err), 'error', 6000);
      return false;
    }
    if (typeof folder !== 'string' || !folder) return false;
    try {
      takeSettings(await invoke('set_path', { key, path: folder }));
    } catch (err) {
      toast(errMsg(err), 'error', 6000);
      return false;
    }
    updateBadges();
    if (currentRoute() === 'settings') drawSettings();
    return true;
  }

  // ---- Updates and settings screens ----
  // The updates screen draws from `S.updates` (a full visit checks first);
  // the settings screen reads fresh settings on every visit, saves each
  // change at once and follows the back end's answer.

  // A settings view answered by the back end; anything else keeps the last.
  function takeSettings(answer) {
    if (isObj(answer)) S.settings = answer;
    return S.settings;
  }

  // A button whose request runs stays disabled until the answer.
  async function busy(el, fn) {
    if (el) el.disabled = true;
    try {
      return await fn();
    } finally {
      if (el) el.disabled = false;
    }
  }

  const updateOf = (code) => (own(S.updates, code) && isObj(S.updates[code]) ? S.updates[code] : null);
  const installedWith = (status) => S.installed.filter((r) => r && !missing(r.code)
    && !!updateOf(r.code) && updateOf(r.code).status === status);
  const titleOfRecord = (r) => (missing(r.title) ? String(r.code) : String(r.title));

  // A row's picture block opens the project.
  const rowArt = (r) => `<div class="upd-row__art" tabindex="0" data-open="${esc(r.code)}">${art(installedProject(r))}</div>`;

  const busyButton = (cls) => buttonHtml(('is-busy ' + (cls || '')).trim(), t('common.queued'), 'fa-spinner fa-spin', ' disabled');
  const uninstallButton = (r, cls) => buttonHtml('btn--danger' + (cls ? ' ' + cls : ''), t('common.uninstall'), 'fa-trash',
    ` data-action="uninstall" data-code="${esc(r.code)}"`);

  function yankedRow(r) {
    const entry = updateOf(r.code);
    const latest = isObj(entry.latest) && !missing(entry.latest.version) ? entry.latest : null;
    let action;
    if (own(S.jobs, r.code)) {
      action = busyButton();
    } else if (latest) {
      const id = intOrNull(latest.id);
      action = buttonHtml('btn--primary', t('yank.back', { v: latest.version }), 'fa-arrow-right-arrow-left',
        ` data-action="install" data-code="${esc(r.code)}"${id === null ? '' : ` data-version="${id}"`}`);
    } else {
      action = uninstallButton(r);
    }
    return `<article class="row upd-row upd-row--yank" data-upd="${esc(r.code)}">`
      + rowArt(r)
      + '<div class="upd-row__main">'
      + `<p class="upd-row__head"><strong class="upd-row__title">${esc(titleOfRecord(r))}</strong>${chip('chip--warn', t('yank.chip'), 'fa-ban')}</p>`
      + `<p class="upd-row__line">${esc(t('yank.text', { v: missing(r.version) ? '?' : r.version }))}</p>`
      + (missing(entry.reason) ? '' : `<p class="upd-row__reason selectable">${esc(entry.reason)}</p>`)
      + '</div>'
      + `<div class="row__actions">${action}</div>`
      + '</article>';
  }

  function availableRow(r) {
    const latest = isObj(updateOf(r.code).latest) ? updateOf(r.code).latest : {};
    const facts = [];
    if (!missing(latest.size)) facts.push(bytes(latest.size));
    if (!missing(latest.released_at)) facts.push(date(latest.released_at));
    const action = own(S.jobs, r.code) ? busyButton()
      : buttonHtml('btn--primary', t('common.update'), 'fa-arrow-down', ` data-action="install" data-code="${esc(r.code)}"`);
    const notes = missing(latest.changelog) ? ''
      : `<details class="upd-notes"><summary>${esc(t('upd.notes'))}</summary><div class="md selectable">${mdLite(latest.changelog)}</div></details>`;
    return `<article class="row upd-row" data-upd="${esc(r.code)}">`
      + rowArt(r)
      + '<div class="upd-row__main">'
      + `<p class="upd-row__head"><strong class="upd-row__title">${esc(titleOfRecord(r))}</strong></p>`
      + '<p class="upd-row__line">'
      + `<span>v${esc(missing(r.version) ? '?' : r.version)}</span><i class="fa-solid fa-arrow-right"></i>`
      + `<b>v${esc(missing(latest.version) ? '?' : latest.version)}</b>`
      + facts.map((f) => `<span class="upd-row__fact">· ${esc(f)}</span>`).join('')
      + '</p></div>'
      + `<div class="row__actions">${action}</div>`
      + notes
      + '</article>';
  }

  function goneRow(r) {
    return `<article class="row upd-row upd-row--gone" data-upd="${esc(r.code)}">`
      + rowArt(r)
      + '<div class="upd-row__main">'
      + `<p class="upd-row__head"><strong class="upd-row__title">${esc(titleOfRecord(r))}</strong></p>`
      + `<p class="upd-row__line"><span>v${esc(missing(r.version) ? '?' : r.version)}</span></p>`
      + '</div>'
      + `<div class="row__actions">${own(S.jobs, r.code) ? busyButton('btn--sm') : uninstallButton(r, 'btn--sm')}</div>`
      + '</article>';
  }

  function updatesMarkup() {
    const available = S.installed.filter((r) => r && !missing(r.code) && hasUpdate(r.code));
    const yanked = installedWith('yanked');
    const gone = installedWith('unavailable');
    let actions = buttonHtml('', t('upd.check'), 'fa-rotate', ' data-action="check-updates-loud"');
    if (available.length > 1) {
      actions += buttonHtml('btn--primary', t('upd.all') + ' (' + available.length + ')', 'fa-download', ' data-action="update-all"');
    }
    let out = head('upd', 'fa-arrow-down-long', actions);
    if (S.lastCheck) {
      out += `<p class="upd-checked"><i class="fa-regular fa-clock"></i><span>${esc(t('upd.checked', { t: ago(S.lastCheck) }))}</span></p>`;
    }
    if (!S.installed.length) {
      out += empty('fa-box-open', t('upd.nothing'), t('upd.nothing_text'),
        `<a class="btn btn--primary" href="#/explore">${esc(t('lib.go_explore'))}</a>`);
    } else if (!available.length && !yanked.length) {
      out += empty('fa-circle-check', t('upd.none'), t('upd.none_text'));
    }
    if (yanked.length || available.length) {
      out += `<div class="rows upd-list">${yanked.map(yankedRow).join('')}${available.map(availableRow).join('')}</div>`;
    }
    if (gone.length) {
      out += sectionHead('fa-link-slash', t('upd.unavailable'), gone.length)
        + `<div class="rows upd-list upd-list--gone">${gone.map(goneRow).join('')}</div>`;
    }
    return `<div class="page updates" data-screen="updates">${out}</div>`;
  }

  async function renderUpdates(quick) {
    if (!quick) {
      const asked = currentRoute(true);
      view().innerHTML = '<div class="page updates" data-screen="updates">'
        + head('upd', 'fa-arrow-down-long', '')
        + '<div class="rows upd-list">' + '<div class="skeleton skeleton--row"></div>'.repeat(3) + '</div></div>';
      await checkUpdates(true);
      if (currentRoute(true) !== asked) return;
    }
    // A loud check ends wherever the user went meanwhile.
    if (currentRoute() !== 'updates') return;
    view().innerHTML = updatesMarkup();
  }

  // -- settings

  // A slot's label in the interface language; the view carries French,
  // English and Russian, and every other language reads the English one.
  function slotName(slot) {
    const mine = slot['label_' + lang()];
    if (!missing(mine)) return String(mine);
    return missing(slot.label_en) ? String(slot.key) : String(slot.label_en);
  }

  function slotRow(slot) {
    const key = esc(slot.key);
    const hasPath = !missing(slot.path);
    const [state, icon] = slot.valid === true ? ['is-ok', 'fa-solid fa-circle-check']
      : hasPath ? ['is-bad', 'fa-solid fa-triangle-exclamation'] : ['is-missing', 'fa-regular fa-circle'];
    const where = hasPath
      ? `<span class="path__dir selectable" title="${esc(slot.path)}">${esc(slot.path)}</span>`
        + (slot.valid === true ? '' : `<span class="path__warn">— ${esc(t('set.invalid'))}</span>`)
      : `<span class="path__dir path__dir--none">${esc(t('set.not_set'))}</span>`;
    const alternatives = listOf(slot.alternatives).filter((a) => isObj(a) && !missing(a.path)).map((a) => '<p class="path__alt">'
      + `<span>${esc(t('set.also_found'))}</span>`
      + (missing(a.edition) ? '' : `<b>${esc(a.edition)}</b><span>—</span>`)
      + `<span class="path__alt-dir selectable" title="${esc(a.path)}">${esc(a.path)}</span>`
      + buttonHtml('btn--sm btn--ghost', t('set.use_this'), 'fa-check', ` data-action="use-path" data-slot="${key}" data-path="${esc(a.path)}"`)
      + '</p>').join('');
    const remove = esc(t('common.remove'));
    return `<div class="path" data-slot="${key}">`
      + `<i class="path__state ${state} ${icon}"></i>`
      + '<div class="path__main">'
      + `<p class="path__label"><strong>${esc(slotName(slot))}</strong>${missing(slot.edition) ? '' : chip('chip--violet', slot.edition)}</p>`
      + `<p class="path__where">${where}</p>`
      + alternatives
      + '</div>'
      + '<div class="path__actions">'
      + buttonHtml('btn--sm', t('common.browse'), 'fa-regular fa-folder-open', ` data-action="pick-path" data-slot="${key}"`)
      + (hasPath ? `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-action="clear-path" data-slot="${key}"`
        + ` title="${remove}" aria-label="${remove}"><i class="fa-solid fa-xmark"></i></button>` : '')
      + '</div></div>';
  }

  function settingText(id, title, hint) {
    return `<label class="set-row__text" for="${id}"><strong>${esc(title)}</strong>`
      + (hint ? `<small>${esc(hint)}</small>` : '') + '</label>';
  }

  function switchRow(id, title, hint, on, extra) {
    return `<div class="set-row">${settingText(id, title, hint)}`
      + `<input type="checkbox" class="set-switch" id="${id}" role="switch"${on ? ' checked' : ''}${extra || ''}></div>`;
  }

  function siteHost() {
    try {
      return new URL(siteUrl('')).host;
    } catch (err) {
      return siteUrl('');
    }
  }

  const panel = (id, title, body) => `<section class="panel set-panel" id="${id}"><h2 class="panel__title">${esc(title)}</h2>${body}</section>`;

  function settingsMarkup() {
    const st = S.settings || {};
    const u = S.user;
    const account = '<div class="set-account">'
      + (u ? avatar(u.username, u.avatar) : avatar('?'))
      + `<p class="set-account__who">${esc(u ? t('set.logged_as', { u: u.username }) : t('set.not_logged'))}</p>`
      + (u ? buttonHtml('btn--danger', t('user.logout'), 'fa-right-from-bracket', ' data-action="logout"')
        : buttonHtml('btn--primary', t('user.login'), 'fa-right-to-bracket', ' data-action="show-login"'))
      + '</div>';
    const games = `<p class="set-lead">${esc(t('set.games_lead'))}</p>`
      + `<div class="paths">${listOf(st.slots).filter((s) => isObj(s) && !missing(s.key)).map(slotRow).join('')}</div>`
      + `<div class="set-actions">${buttonHtml('', t('set.detect'), 'fa-magnifying-glass', ' data-action="detect"')}</div>`;
    const chosen = I18N.LANGS.some((l) => l[0] === st.lang) ? st.lang : lang();
    const prefs = `<div class="set-row">${settingText('set-lang', t('set.lang'))}`
      + '<select id="set-lang" class="select set-lang">'
      + I18N.LANGS.map(([code, name]) => `<option value="${esc(code)}"${code === chosen ? ' selected' : ''}>${esc(name)}</option>`).join('')
      + '</select></div>'
      + switchRow('set-check-start', t('set.check_start'), t('set.check_start_hint'), st.check_updates_on_start === true)
      + switchRow('set-clean', t('set.clean'), t('set.clean_hint'), st.clean_cache === true)
      + switchRow('set-autostart', t('set.autostart'), t('set.autostart_hint'), false, ' disabled');
    const sections = feature('settingsSections', [S.settings], '');
    const info = S.info || {};
    const about = '<div class="set-about">'
      + '<img class="set-about__icon" src="img/icon.png" width="56" height="56" alt="">'
      + `<div class="set-about__name"><strong>Orbel Launcher</strong><small>${esc(t('set.version'))} ${esc(info.version)}</small></div>`
      + buttonHtml('', t('set.check_app'), 'fa-cloud-arrow-down', ' data-action="check-app"')
      + '</div>'
      + `<div class="set-row"><div class="set-row__text"><strong>${esc(t('set.data'))}</strong>`
      + `<small class="selectable" title="${esc(info.data_dir)}">${esc(info.data_dir)}</small></div>`
      + buttonHtml('btn--sm', t('common.open_folder'), 'fa-regular fa-folder-open', ` data-action="open-folder" data-path="${esc(info.data_dir)}"`)
      + '</div>'
      + '<div class="set-row"><div class="set-row__text"><strong>Kavrin Interactive</strong>'
      + `<small>${esc(siteHost())}</small></div>`
      + buttonHtml('btn--sm btn--ghost', t('common.view_site'), 'fa-arrow-up-right-from-square',
        ` data-action="open-url" data-url="${esc(siteUrl('/orbel_launcher/home'))}"`)
      + '</div>';
    return '<div class="page settings" data-screen="settings">'
      + head('set', 'fa-gear', '')
      + '<div class="set-panels">'
      + panel('set-account', t('set.account'), account)
      + panel('set-games', t('set.games'), games)
      + panel('set-prefs', t('set.prefs'), prefs)
      + (typeof sections === 'string' ? sections : '')
      + panel('set-about', t('set.about'), about)
      + '</div></div>';
  }

  // Saves a settings patch; the answer is the new settings view.
  async function save(patch) {
    try {
      takeSettings(await invoke('settings_set', { patch }));
    } catch (err) {
      toast(errMsg(err), 'error');
      return false;
    }
    toast(t('set.saved'));
    return true;
  }

  // A switch that saves one field; a refused save puts it back.
  function bindSwitch(id, field) {
    const box = document.getElementById(id);
    if (!box) return;
    box.addEventListener('change', async () => {
      const on = box.checked;
      const saved = await busy(box, () => save({ [field]: on }));
      if (!saved) box.checked = !on;
    });
  }

  // The language is saved first; only then does the page change.
  function bindLanguage(select) {
    if (!select) return;
    let was = select.value;
    select.addEventListener('change', async () => {
      const code = select.value;
      try {
        await busy(select, async () => takeSettings(await invoke('settings_set', { patch: { lang: code } })));
      } catch (err) {
        select.value = was;
        toast(errMsg(err), 'error');
        return;
      }
      was = code;
      if (!(await switchLanguage(code))) return;
      toast(t('set.saved'));
      await renderSettings();
    });
  }

  // The interface in another language (once it is saved): what is drawn
  // outside the screens relabelled, and the site's texts (project lists,
  // types, categories) asked again in that language. The caller redraws its
  // screen, unless this gives false: another language was chosen meanwhile,
  // and that choice redraws.
  let languageTurn = 0;
  async function switchLanguage(code) {
    const turn = ++languageTurn;
    const current = () => turn === languageTurn;
    await I18N.load(code);
    if (!current()) return false;
    I18N.set(code);
    appUpdateState(S.appUpdate);
    renderSideUser();
    updateBadges();
    resetCaches();
    await loadMeta(current);
    return current();
  }

  // Autostart that cannot be read stays disabled; a failed change puts the
  // switch back.
  async function bindAutostart(box) {
    if (!box) return;
    let on;
    try {
      on = await invoke('autostart_get');
    } catch (err) {
      return;
    }
    if (!box.isConnected) return;
    box.checked = on === true;
    box.disabled = false;
    box.addEventListener('change', async () => {
      const wanted = box.checked;
      try {
        const state = await busy(box, () => invoke('autostart_set', { on: wanted }));
        box.checked = typeof state === 'boolean' ? state : wanted;
        toast(t(box.checked ? 'set.autostart_on' : 'set.autostart_off'));
      } catch (err) {
        box.checked = !wanted;
        toast(errMsg(err), 'error');
      }
    });
  }

  // Draws the settings screen from `S.settings`, when it is the one shown.
  function drawSettings() {
    if (currentRoute() !== 'settings' || !S.settings) return;
    view().innerHTML = settingsMarkup();
    bindLanguage(document.getElementById('set-lang'));
    bindSwitch('set-check-start', 'check_updates_on_start');
    bindSwitch('set-clean', 'clean_cache');
    bindAutostart(document.getElementById('set-autostart'));
    feature('bindSettings', [save]);
    updateBadges();
  }

  async function renderSettings() {
    const asked = currentRoute(true);
    // Coming from another screen: the screen's frame while the settings load.
    if (asked === 'settings' && !view().querySelector('[data-screen="settings"]')) {
      view().innerHTML = '<div class="page settings" data-screen="settings">' + head('set', 'fa-gear', '')
        + '<div class="set-panels">' + '<div class="skeleton skeleton--panel"></div>'.repeat(3) + '</div></div>';
    }
    try {
      takeSettings(await invoke('settings_get'));
    } catch (err) {
      // The settings already known are shown.
      toast(errMsg(err), 'error');
    }
    if (currentRoute(true) !== asked) return;
    drawSettings();
  }

  // "use-path" (an offered folder) and "clear-path" (`path` null).
  async function setPath(el, path) {
    const key = attr(el, 'data-slot');
    try {
      await busy(el, async () => takeSettings(await invoke('set_path', { key, path })));
      if (path !== null) toast(t('set.saved'));
    } catch (err) {
      toast(errMsg(err), 'error');
    }
    updateBadges();
    drawSettings();
  }

  // ---- Project page ----
  // One catalogue project: its hero with the action buttons, the key
  // figures, notices, the tabs and the side column. The site's record stays
  // in `S.detail` with the open tab (`_tab`); a record built from the
  // installed copy when the site cannot be reached carries `_offline`.

  const PROJECT_TABS = ['overview', 'versions', 'install', 'reviews'];
  const VIDEO_ALLOW = 'accelerometer; clipboard-write; encrypted-media; gyroscope; picture-in-picture; fullscreen';
  const ENSURE = 'ensure ';

  // The project of `S.detail` when its page is the one on screen.
  function shownProject() {
    const p = S.detail;
    return p && currentRoute(true) === 'project/' + p.code ? p : null;
  }

  const isCoauthor = (m) => m && (m.role === 'coauthor' || m.role === 'editeur');
  const typeLabel = (p) => {
    const ty = typeOf(p);
    if (ty && !missing(ty.label)) return String(ty.label);
    return typeof p.type === 'string' ? p.type : '';
  };

  // The install hint of the project's type, else of the site's type of the
  // same key.
  function installHint(p) {
    const ty = typeOf(p);
    if (ty && !missing(ty.install_hint)) return String(ty.install_hint);
    const key = ty ? ty.key : null;
    const site = missing(key) ? null : S.types.find((x) => x && x.key === key);
    return site && !missing(site.install_hint) ? String(site.install_hint) : '';
  }

  const versionsOf = (p) => listOf(p.versions).filter(isObj);
  const hasArchive = (p) => !!p.latest || versionsOf(p).length > 0;

  // The installed copy as a project, when the site cannot be reached.
  function offlineRecord(inst) {
    return {
      code: inst.code,
      title: inst.title,
      creator: inst.creator,
      type: { kind: 'file', label: inst.type_label },
      images: { logo: inst.logo || null, background: inst.background || null },
      versions: [],
      _offline: true,
      _tab: 'install',
    };
  }

  function projectShell(code, inner) {
    return `<div class="page detail" data-screen="project" data-code="${esc(code)}">${inner}</div>`;
  }

  function projectLoading(code) {
    const back = buttonHtml('btn--sm btn--glass hero__back', t('common.back'), 'fa-arrow-left', ' data-action="back"');
    return projectShell(code, `<section class="hero detail__hero is-loading" style="--c:${accent(code)}">`
      + `<div class="hero__body">${back}`
      + '<div class="skeleton hero__ghost hero__ghost--title"></div>'
      + '<div class="skeleton hero__ghost hero__ghost--line"></div>'
      + '<div class="skeleton hero__ghost hero__ghost--buttons"></div>'
      + '</div></section>');
  }

  async function renderProject(code) {
    const asked = currentRoute(true);
    view().innerHTML = projectLoading(code);
    let p = null;
    let failure = null;
    try {
      const answer = await invoke('api_get', { path: 'projects/' + code });
      p = answer && isObj(answer.data) ? answer.data : null;
    } catch (err) {
      failure = err;
    }
    if (currentRoute(true) !== asked) return;
    if (p) {
      S.detail = Object.assign({}, p, { _tab: 'overview' });
      renderProjectView(S.detail);
      return;
    }
    const inst = isInstalled(code);
    if (inst) {
      S.detail = offlineRecord(inst);
      renderProjectView(S.detail);
      toast(errMsg(failure), 'error');
      return;
    }
    view().innerHTML = projectShell(code, empty('fa-ghost', t('common.error'), errMsg(failure),
      `<a class="btn btn--primary" href="#/explore"><i class="fa-solid fa-arrow-left"></i><span>${esc(t('common.back'))}</span></a>`));
  }

  // -- hero

  function credits(p) {
    const who = creatorName(p);
    if (!who) return '';
    const link = (name) => `<a data-user="${esc(name)}">${esc(name)}</a>`;
    const coauthors = listOf(p.team).filter(isCoauthor).map((m) => m.username).filter((n) => !missing(n));
    return `<span class="hero__by">${esc(t('common.by'))} ${link(who)}`
      + (coauthors.length ? ` ${esc(t('common.with'))} ${coauthors.map(link).join(', ')}` : '')
      + '</span>';
  }

  function heroFigures(p) {
    const ty = typeOf(p);
    const out = [];
    if (!missing(p.for)) {
      out.push(`<span class="hero__for"><i class="${esc(iconClass((ty && ty.icon) || 'fa-cube'))}"></i>${esc(t('detail.for', { g: p.for }))}</span>`);
    }
    out.push(credits(p));
    if (!missing(p.version)) out.push(`<span class="hero__version">v${esc(p.version)}</span>`);
    out.push(countStat(p, true));
    const live = isObj(p.live) ? p.live : null;
    if (live && !missing(live.players) && live.online !== false) out.push(chip('chip--live', t('live.now', { n: num(live.players) })));
    const r = p.rating;
    if (rated(r)) {
      out.push(`<span class="stat stat--rating"><i class="fa-solid fa-star"></i>${esc(ratingText(r.average))} (${esc(num(r.count))})</span>`);
    }
    const label = typeLabel(p);
    if (label) out.push(chip('chip--mute', label));
    out.push(statusChips(p, false));
    return out.filter(Boolean).join('');
  }

  function hero(p, inst) {
    const logo = thumbImg('hero__logo', picture(p, 'logo'), thumbOf(p, 'logo'), ` data-fallback-title="${esc(p.title)}"`);
    return `<section class="hero detail__hero" style="--c:${accent(p.code)}">`
      + thumbImg('hero__bg', picture(p, 'background'), thumbOf(p, 'background'))
      + '<div class="hero__body">'
      + buttonHtml('btn--sm btn--glass hero__back', t('common.back'), 'fa-arrow-left', ' data-action="back"')
      + (logo || `<h1 class="hero__title">${esc(p.title)}</h1>`)
      + (missing(p.tagline) ? '' : `<p class="hero__tag">${esc(p.tagline)}</p>`)
      + `<div class="hero__meta">${heroFigures(p)}</div>`
      + `<div class="detail__actions">${projectActions(p, inst)}</div>`
      + '</div></section>';
  }

  // -- action buttons, in their order of importance

  function mainActions(p, inst) {
    const code = ` data-code="${esc(p.code)}"`;
    if (p.coming_soon && !inst) {
      const when = missing(p.release_date) ? '' : ' · ' + date(p.release_date);
      return `<span class="detail__soon"><i class="fa-solid fa-hourglass-half"></i>${esc(t('soon.title') + when)}</span>`;
    }
    if (kindOf(p) !== 'file') {
      if (missing(p.play_url)) return '';
      return buttonHtml('btn--primary btn--lg', t('common.play'), 'fa-play', ` data-action="play" data-url="${esc(p.play_url)}"${code}`);
    }
    if (own(S.jobs, p.code)) return buttonHtml('is-busy btn--lg', t('common.queued'), 'fa-spinner fa-spin', ' disabled');
    if (inst) {
      let out = '';
      if (hasUpdate(p.code)) {
        const entry = S.updates[p.code];
        const latest = (isObj(entry.latest) && entry.latest.version) || (p.latest && p.latest.version);
        out += buttonHtml('btn--primary btn--lg', t('common.update') + (missing(latest) ? '' : ' · v' + latest),
          'fa-arrow-down', ` data-action="install"${code}`);
      } else if (inst.mode === 'game') {
        out += primaryAction(p, 'lg');
      }
      out += buttonHtml('btn--lg', t('common.open_folder'), 'fa-regular fa-folder-open',
        ` data-action="open-folder" data-path="${esc(inst.target_dir)}"`);
      if (inst.mode === 'files' || inst.mode === 'dlcpack') {
        const off = inst.disabled === true;
        out += buttonHtml('btn--lg', t(off ? 'mod.enable' : 'mod.disable'), off ? 'fa-toggle-off' : 'fa-toggle-on',
          ` data-action="set-enabled" data-on="${off ? 1 : 0}"${code}`);
      }
      return out + buttonHtml('btn--danger btn--lg', t('common.uninstall'), 'fa-regular fa-trash-can', ` data-action="uninstall"${code}`);
    }
    if (locked(p)) {
      const price = p.tebex && Number(p.tebex.price);
      const known = p.tebex && !missing(p.tebex.price) && Number.isFinite(price);
      const currency = p.tebex && !missing(p.tebex.currency) ? String(p.tebex.currency) : '€';
      return buttonHtml('btn--primary btn--lg', t('common.buy') + (known ? ' · ' + money(price) + ' ' + currency : ''),
        'fa-cart-shopping', ` data-action="buy"${code}`);
    }
    if (p.purchased === true && !hasArchive(p)) return chip('chip--owned detail__owned', t('buy.owned_cfx'), 'fa-bag-shopping');
    if (hasArchive(p)) {
      const download = installMode(p) === 'download';
      const size = p.latest && !missing(p.latest.size) ? ' · ' + bytes(p.latest.size) : '';
      return buttonHtml('btn--primary btn--lg', t(download ? 'common.download' : 'common.install') + size,
        download ? 'fa-download' : 'fa-arrow-down', ` data-action="install"${code}`);
    }
    return '';
  }

  function projectActions(p, inst) {
    let out = mainActions(p, inst);
    if (S.user && !p._offline) {
      if (p.coming_soon && !inst) {
        out += primaryAction(p, 'lg');
      } else {
        const on = S.libraryCodes.has(p.code) || p.in_library === true;
        const tip = esc(t(on ? 'common.in_lib' : 'common.add_lib'));
        out += `<button type="button" class="btn btn--lg btn--icon btn--glass detail__heart${on ? ' is-on' : ''}" data-action="toggle-lib"`
          + ` data-code="${esc(p.code)}" data-on="${on ? 1 : 0}" title="${tip}" aria-label="${tip}" aria-pressed="${on}">`
          + `<i class="${on ? 'fa-solid' : 'fa-regular'} fa-heart"></i></button>`;
      }
    }
    if (p.can_edit === true) {
      out += `<a class="btn btn--lg btn--ghost" href="#/edit/${esc(encodeURIComponent(p.code))}">`
        + `<i class="fa-solid fa-pen"></i><span>${esc(t('st.edit'))}</span></a>`;
    }
    // The pages outside are icon buttons named by their tooltip, so that the
    // head's buttons hold one row at 1280 px in every language.
    const outside = (label, iconName, url) => `<button type="button" class="btn btn--lg btn--icon btn--glass" data-action="open-url"`
      + ` data-url="${esc(url)}" title="${esc(label)}" aria-label="${esc(label)}"><i class="${esc(iconClass(iconName))}"></i></button>`;
    if (!p._offline) {
      if (!missing(p.official_page)) out += outside(t('show.official'), 'fa-arrow-up-right-from-square', p.official_page);
      if (!missing(p.url)) out += outside(t('common.view_site'), 'fa-globe', p.url);
      const extra = feature('detailActions', [p, inst], '');
      if (typeof extra === 'string') out += extra;
    }
    return out;
  }

  // -- main column

  const notice = (cls, icon, html) => `<div class="callout ${cls}"><i class="${esc(iconClass(icon))}"></i><div>${html}</div></div>`;

  function mainNotices(p, inst) {
    let out = '';
    if (p.coming_soon) {
      const when = missing(p.release_date) ? '' : ' · ' + date(p.release_date);
      out += notice('callout--soon detail__notice', 'fa-hourglass-half',
        `<strong>${esc(t('soon.title') + when)}</strong><p>${esc(t(S.user ? 'soon.text' : 'soon.text_guest'))}</p>`);
    }
    if (!p._offline) {
      const top = feature('detailTop', [p, inst], '');
      if (typeof top === 'string') out += top;
    }
    if (p.free === false && p.purchased === true) {
      out += notice('callout--ok detail__notice', 'fa-bag-shopping', `<p>${esc(t(p.tebex ? 'buy.owned_text' : 'buy.owned'))}</p>`);
    }
    if (!missing(p.audio)) {
      out += `<div class="detail__audio"><span><i class="fa-solid fa-headphones"></i>${esc(t('detail.listen'))}</span>`
        + `<audio controls preload="none" src="${esc(p.audio)}" aria-label="${esc(t('detail.listen'))}"></audio></div>`;
    }
    if (!missing(p.status) && p.status !== 'approuve') {
      const key = 'st.status.' + p.status;
      const label = t(key) === key ? String(p.status) : t(key);
      out += notice('callout--warn detail__notice', 'fa-eye-slash', `<p>${esc(t('st.private_preview', { s: label }))}</p>`);
    }
    if (kindOf(p) !== 'file' && !missing(p.game_code)) {
      out += '<div class="detail__code">'
        + `<span class="detail__code-label">${esc(t('detail.game_code'))}</span>`
        + `<span class="code-box selectable">${esc(p.game_code)}</span>`
        + buttonHtml('btn--sm', t('common.copy'), 'fa-regular fa-copy', ` data-action="copy" data-text="${esc(p.game_code)}"`)
        + `<p>${esc(t('detail.online'))}</p></div>`;
    }
    return out;
  }

  function tabBar(p) {
    const tab = (name, label, count) => `<button type="button" class="tab${p._tab === name ? ' is-active' : ''}" role="tab"`
      + ` data-tab="${name}" aria-selected="${p._tab === name}">${esc(label)}`
      + (missing(count) ? '' : ` <span class="count">${esc(count)}</span>`) + '</button>';
    const r = p.rating;
    return `<div class="tabs detail__tabs" role="tablist">`
      + tab('overview', t('detail.overview'))
      + tab('versions', t('detail.versions'), versionsOf(p).length)
      + tab('install', t('detail.install'))
      + (p._offline ? '' : tab('reviews', t('rv.tab'), rated(r) ? ratingText(r.average) + ' ★' : null))
      + '</div>';
  }

  // -- tabs

  function overviewTab(p) {
    let out = '';
    const id = youtubeId(p.video);
    if (id) {
      out += '<div class="video">'
        + `<iframe class="video__frame" src="https://www.youtube-nocookie.com/embed/${esc(id)}?rel=0" title="${esc(p.title)}"`
        + ` loading="lazy" referrerpolicy="strict-origin-when-cross-origin" allow="${VIDEO_ALLOW}" allowfullscreen></iframe>`
        + '</div>'
        + buttonHtml('btn--sm btn--ghost video__open', t('detail.video_open'), 'fa-brands fa-youtube',
          ` data-action="open-url" data-url="https://www.youtube.com/watch?v=${esc(id)}"`);
    } else if (!missing(p.video)) {
      out += buttonHtml('video__open', t('detail.video'), 'fa-solid fa-circle-play', ` data-action="open-url" data-url="${esc(p.video)}"`);
    }
    // Site markup: only through the sanitiser (no attribute of the page's
    // own actions, no frame, form or <base>).
    const description = safeHtml(p.description_html);
    out += description.trim() ? `<div class="md detail__desc">${description}</div>`
      : `<p class="page__lead detail__nodesc">${esc(t('detail.no_desc'))}</p>`;
    const gallery = listOf(p.gallery).filter((src) => typeof src === 'string' && src);
    if (gallery.length) {
      out += '<div class="gallery">' + gallery.map((src) => `<button type="button" class="gallery__item" data-zoom="${esc(src)}">`
        + `<img src="${esc(src)}" alt="" loading="lazy" decoding="async" draggable="false"></button>`).join('') + '</div>';
    }
    return out;
  }

  function versionEntry(p, v, i, inst, variants) {
    const installed = !!inst && !missing(inst.version_id) && String(inst.version_id) === String(v.id);
    let chips = '';
    if (i === 0) chips += chip('chip--violet', t('detail.latest'));
    if (installed) chips += chip('chip--ok', t('detail.current'), 'fa-check');
    if (variants.length > 1) {
      const wanted = missing(v.variant) ? 0 : v.variant;
      const named = variants.find((x) => String(x.id) === String(wanted));
      const name = !missing(v.variant_name) ? v.variant_name : named ? named.name : '';
      if (!missing(name)) chips += chip('chip--mute', name, 'fa-file');
    }
    if (v.channel === 'beta') chips += chip('chip--hot', t('beta.chip'));
    if (v.yanked) chips += chip('chip--warn', t('yank.chip'), 'fa-ban');
    const line = [date(v.released_at), bytes(v.size)];
    if (!paid(p)) line.push(num(v.downloads) + ' ' + t('detail.downloads').toLowerCase());
    if (!missing(v.author)) line.push(t('common.by').toLowerCase() + ' ' + v.author);
    const offered = !installed && !v.yanked && !locked(p) && kindOf(p) === 'file' && !own(S.jobs, p.code) && !missing(v.id);
    const notes = mdLite(v.changelog);
    return '<article class="version">'
      + '<div class="version__head">'
      + `<strong class="version__name">v${esc(v.version)}</strong>${chips}`
      + (offered ? buttonHtml('btn--sm version__install', t('detail.install_this'), 'fa-arrow-down',
        ` data-action="install" data-code="${esc(p.code)}" data-version="${esc(v.id)}"`) : '')
      + '</div>'
      + `<p class="version__meta">${esc(line.join(' · '))}</p>`
      + (v.yanked && !missing(v.yank_reason) ? `<p class="version__yank">${esc(v.yank_reason)}</p>` : '')
      + (notes ? `<div class="md version__notes">${notes}</div>` : '')
      + '</article>';
  }

  function versionsTab(p, inst) {
    const versions = versionsOf(p);
    if (!versions.length) return empty('fa-box-open', t('detail.no_file'));
    const variants = listOf(p.variants).filter(isObj);
    return `<div class="versions">${versions.map((v, i) => versionEntry(p, v, i, inst, variants)).join('')}</div>`;
  }

  const MODE_ICONS = {
    download: 'fa-file-zipper', oiv: 'fa-box-open', dlcpack: 'fa-cubes', files: 'fa-wand-magic-sparkles',
  };

  // What installing will do. Without the site, the copy on the PC says how
  // it was installed.
  function installNotice(p, inst) {
    const ty = typeOf(p) || {};
    let target = ty.install_target || p.install_target;
    let mode = installMode(p);
    let method = !missing(ty.install_method || p.method);
    if (p._offline && inst) {
      target = inst.install_target;
      mode = ['download', 'oiv', 'dlcpack'].includes(inst.mode) ? inst.mode : 'files';
      method = inst.reason !== 'no_method';
    }
    const ed = editionOf(target);
    let key;
    if (target === 'download') key = 'detail.creation';
    else if (mode === 'download') key = method ? 'detail.manual' : 'detail.no_method';
    else if (mode === 'oiv') key = 'detail.oiv';
    else if (mode === 'dlcpack') key = 'detail.dlcpack';
    else key = 'detail.auto';
    return notice(`${mode === 'download' ? 'callout--warn' : 'callout--ok'} detail__notice`, MODE_ICONS[mode],
      `<p>${esc(t(key, { ed }))}</p>`);
  }

  function installedPanel(inst) {
    const files = listOf(inst.files).length;
    const line = ['v' + (missing(inst.version) ? '—' : inst.version), t('detail.files', { n: files }), bytes(inst.size), date(inst.installed_at)];
    if (inst.has_code === true) line.push(t('detail.code_files'));
    const resources = listOf(inst.resources).filter((r) => !missing(r));
    const saved = inst.mode === 'download' || inst.mode === 'oiv';
    return '<section class="panel detail__installed">'
      + `<h3 class="panel__title">${esc(t(saved ? 'detail.saved_in' : 'detail.installed_in'))}</h3>`
      + `<p class="detail__path selectable">${esc(inst.target_dir)}</p>`
      + `<p class="detail__line">${esc(line.join(' · '))}</p>`
      + (resources.length ? `<p class="detail__line detail__cfg selectable">${esc('server.cfg : ' + resources.map((r) => ENSURE + r).join(', '))}</p>` : '')
      + '<div class="detail__tools">'
      + buttonHtml('btn--sm', t('common.open_folder'), 'fa-regular fa-folder-open', ` data-action="open-folder" data-path="${esc(inst.target_dir)}"`)
      + buttonHtml('btn--sm', t('detail.verify'), 'fa-shield-halved', ` data-action="verify" data-code="${esc(inst.code)}"`)
      + '</div></section>';
  }

  function installTab(p, inst) {
    let out = '';
    if (kindOf(p) !== 'file') out += notice('detail__notice', 'fa-globe', `<p>${esc(t('detail.online'))}</p>`);
    else if (locked(p)) out += notice('callout--warn detail__notice', 'fa-lock', `<p>${esc(t(p.tebex ? 'buy.detail_tebex' : 'detail.paid'))}</p>`);
    else out += installNotice(p, inst);
    if (inst && inst.mode === 'dlcpack' && listOf(inst.dlc_items).length) {
      out += '<section class="panel detail__dlc"><h3 class="panel__title">dlclist.xml</h3>'
        + `<p>${esc(t('dlc.text', { ed: editionOf(inst.install_target) }))}</p>${dlclistBlock(inst.dlc_items)}</section>`;
    }
    if (inst) out += installedPanel(inst);
    const requirements = listOf(p.requirements).filter((r) => !missing(r));
    if (requirements.length) {
      out += `<section class="detail__section"><h3 class="detail__h">${esc(t('detail.requirements'))}</h3>`
        + `<ul class="detail__reqs">${requirements.map((r) => `<li>${esc(r)}</li>`).join('')}</ul></section>`;
    }
    const steps = mdLite(p.install);
    if (steps) {
      out += `<section class="detail__section"><h3 class="detail__h">${esc(t('detail.instructions'))}</h3><div class="md">${steps}</div></section>`;
    }
    return out;
  }

  // The markup of one tab of the project page.
  function projectTab(p, tab) {
    if (!p) return '';
    const inst = isInstalled(p.code);
    if (tab === 'reviews') {
      const box = feature('reviewsTab', [p], '');
      return typeof box === 'string' ? box : '';
    }
    if (tab === 'versions') return versionsTab(p, inst);
    if (tab === 'install') return installTab(p, inst);
    return overviewTab(p);
  }

  // A tab click: only the tab's content is drawn again.
  function openTab(name) {
    const p = shownProject();
    if (!p) return;
    const tab = PROJECT_TABS.includes(name) && !(name === 'reviews' && p._offline) ? name : 'overview';
    p._tab = tab;
    $$('.detail__tabs [data-tab]').forEach((el) => {
      const on = el.getAttribute('data-tab') === tab;
      el.classList.toggle('is-active', on);
      el.setAttribute('aria-selected', String(on));
    });
    const box = document.getElementById('detail-tab');
    if (box) box.innerHTML = projectTab(p, tab);
  }

  // -- side column

  function projectSide(p, inst) {
    const rows = [];
    const fact = (label, value) => {
      if (!missing(value)) rows.push(`<div class="facts__row"><dt>${esc(label)}</dt><dd>${esc(value)}</dd></div>`);
    };
    const version = !missing(p.version) ? p.version : inst && inst.version;
    fact(t('detail.version'), missing(version) ? null : 'v' + version);
    fact(t('detail.updated'), missing(p.updated_at) ? null : date(p.updated_at));
    fact(t('detail.size'), p.latest && !missing(p.latest.size) ? bytes(p.latest.size) : null);
    if (kindOf(p) === 'file' && !paid(p) && !missing(p.downloads)) fact(t('detail.downloads'), num(p.downloads));
    if (!missing(p.launches) && Number(p.launches) !== 0) fact(t('stats.launches'), num(p.launches));
    const duration = (seconds) => feature('duration', [seconds], null);
    if (p.official && Number(p.play_time) > 0) fact(t('game.playtime_all'), duration(p.play_time));
    if (inst && inst.mode === 'game' && Number(inst.play_seconds) > 0) fact(t('game.my_time'), duration(inst.play_seconds));
    fact(t('detail.type'), typeLabel(p) || null);
    fact(t('detail.installs_to'), installHint(p) || null);
    fact(t('detail.category'), isObj(p.category) && !missing(p.category.name) ? p.category.name : null);
    fact(t('detail.language'), missing(p.language) ? null : String(p.language).toUpperCase());
    let out = rows.length ? `<section class="panel facts"><dl>${rows.join('')}</dl></section>` : '';
    if (!p._offline) {
      const side = feature('detailSide', [p, inst], '');
      if (typeof side === 'string') out += side;
    }
    const team = listOf(p.team).filter((m) => isObj(m) && !missing(m.username));
    if (team.length) {
      const member = (name, picture, under) => `<li class="team__member">${avatar(name, picture)}`
        + `<div class="team__who"><a data-user="${esc(name)}">${esc(name)}</a>`
        + (missing(under) ? '' : `<small>${esc(under)}</small>`) + '</div></li>';
      const who = creatorName(p);
      out += `<section class="panel team"><h3 class="panel__title">${esc(t('detail.team'))}</h3><ul class="team__list">`
        + (who ? member(who, p.creator_avatar, t('st.role.owner')) : '')
        + team.map((m) => member(m.username, m.avatar, !missing(m.credit) ? m.credit : isCoauthor(m) ? t('st.role.editeur') : null)).join('')
        + '</ul></section>';
    }
    return out;
  }

  // -- the page

  function renderProjectView(p) {
    if (!p) return;
    if (!PROJECT_TABS.includes(p._tab) || (p._tab === 'reviews' && p._offline)) p._tab = p._offline ? 'install' : 'overview';
    const inst = isInstalled(p.code);
    const stats = uiCall('detailStats', [p, inst]);
    view().innerHTML = projectShell(p.code, hero(p, inst)
      + '<div class="detail__wrap">'
      + (typeof stats === 'string' ? stats : '')
      + '<div class="detail__body"><div class="detail__main">'
      + mainNotices(p, inst)
      + tabBar(p)
      + `<div id="detail-tab" class="detail__tab" role="tabpanel">${projectTab(p, p._tab)}</div>`
      + `</div><aside class="detail__side">${projectSide(p, inst)}</aside></div></div>`);
  }

  // Re-hashes the installed files.
  async function verifyProject(el) {
    const code = attr(el, 'data-code');
    el.disabled = true;
    try {
      const r = await invoke('verify_project', { code });
      if (isObj(r) && r.ok === true) {
        toast(t('detail.verify_ok'), 'ok', 6000);
      } else {
        toast(t('detail.verify_bad', { m: listOf(r && r.missing).length, x: listOf(r && r.modified).length }), 'error', 6000);
      }
    } catch (err) {
      toast(errMsg(err), 'error');
    } finally {
      el.disabled = false;
    }
  }

  // ------------------------------------------------- screens to come

  // A screen of a module that is missing shows an empty page under its name.
  function placeholder(name) {
    view().innerHTML = `<div class="page" data-screen="${esc(name)}"></div>`;
  }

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
      const p = shownProject();
      if (p) renderProjectView(p);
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
    buy: (el) => buy(attr(el, 'data-code')),
    'open-url': (el) => openUrl(attr(el, 'data-url')),
    'open-folder': (el) => invoke('open_folder', { path: attr(el, 'data-path') })
      .catch((err) => toast(errMsg(err), 'error')),
    copy: (el) => copyText(attr(el, 'data-text')),
    'toggle-lib': (el) => toggleLibrary(el),
    'cancel-job': (el) => invoke('cancel_install', { code: attr(el, 'data-code') })
      .catch((err) => toast(errMsg(err), 'error')),
    back: () => {
      if (history.length > 1) history.back();
      else location.hash = '#/explore';
    },
    'check-updates': (el) => busy(el, () => checkUpdates(false)).then(refresh),
    'check-updates-loud': (el) => busy(el, () => checkUpdates(false)).then(() => renderUpdates(true)),
    'update-all': () => {
      S.installed.filter((r) => r && hasUpdate(r.code)).forEach((r) => install(r.code));
    },
    'explore-page': (el) => explorePage(el),
    'retry-explore': () => loadExplore(),
    'explore-scope': (el) => exploreScope(el),
    logout: () => logout(),
    'show-login': () => showLogin(true),
    'pick-path': (el) => busy(el, () => pickPath(attr(el, 'data-slot'))),
    'use-path': (el) => setPath(el, attr(el, 'data-path')),
    'clear-path': (el) => setPath(el, null),
    detect: (el) => busy(el, () => detectGames(false)),
    'check-app': (el) => busy(el, () => checkAppUpdate(true)),
    verify: (el) => verifyProject(el),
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
      openTab(tab.getAttribute('data-tab'));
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
      const block = img.closest('[data-title]');
      span.textContent = title ? title.textContent : block ? block.getAttribute('data-title') : '';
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
    [['login-web', webLogin], ['login-web-reopen', reopenWebLogin], ['login-web-cancel', () => stopWebLogin(true)]]
      .forEach(([id, fn]) => {
        const el = document.getElementById(id);
        if (el) el.addEventListener('click', () => fn());
      });
    $$('[data-toggle-pw]').forEach((button) => {
      button.addEventListener('click', () => {
        const input = $('input', button.parentElement);
        if (input) input.type = input.type === 'password' ? 'text' : 'password';
      });
    });
  }

  function bindHandlers() {
    watchDialogForToasts();
    document.addEventListener('click', onClick);
    document.addEventListener('keydown', onKeydown);
    document.addEventListener('contextmenu', onContextMenu);
    document.addEventListener('error', onPictureError, true);
    window.addEventListener('hashchange', () => route());
    window.addEventListener('focus', onWindowFocus);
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

  // A call made now whose answer is taken later: a failure is the taker's,
  // never an unhandled rejection meanwhile.
  function asked(promise) {
    promise.catch(() => {});
    return promise;
  }

  async function boot() {
    let status;
    // The reads the first screen needs go out at once, while the later
    // scripts still load, so that their answers wait for the page rather
    // than the page for each in turn. They are taken in the order of the
    // steps, and the first failure in that order ends start-up.
    const info = asked(invoke('app_info'));
    const settings = asked(invoke('settings_get'));
    const session = asked(invoke('auth_status'));
    const installed = asked(invoke('installed_list'));
    const meta = loadMeta();
    try {
      S.info = await info;
      S.settings = await settings;
      await documentParsed();
      if (!S.settings.lang) await chooseLanguage();
      await I18N.load(S.settings.lang || 'en');
      I18N.set(S.settings.lang || 'en');
      appUpdateState(null);
      await listen('orbel://progress', updateJob);
      document.body.classList.toggle('is-compact', S.settings.compact === true);
      [status] = await Promise.all([session, installed.then(takeInstalled), meta]);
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
    safeHtml,
    dialogTurn,
    store,
    accent,
    bytes,
    decimal,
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
    youtubeId,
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
    setBadge,
    resetCaches,
    switchLanguage,
  };

  boot();
})();
