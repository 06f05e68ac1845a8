/* The features module: the home screen "Pour toi", the games screen "Mes
   jeux" (the maker's games, the store launchers' games, owned games, Unreal
   projects, programs and the game folders that start directly), launches and
   the session events, the manage menus, hiding, vanilla mode and the
   library's launch bar, and the install queue's steps (the pre-install
   dialog, the manual-install result, the hook after an install); the
   notification bell, the first-start assistant, deep links, the keyboard
   shortcuts and the hooks into boot, sign-in and sign-out. Its state `X`,
   form dialog and play-time text serve the module's later screens too. It
   reaches the back end only through the toolkit of js/app.js. */
(function () {
  'use strict';

  const O = window.ORBLN;
  if (!O) return;
  const {
    S, t, esc, invoke, listen, notify, store, $, toast, errMsg, modal, ago, num, bytes, accent, avatar, head, empty,
    skeletonGrid, view, currentRoute,
  } = O;

  const own = (obj, key) => obj !== null && obj !== undefined && Object.prototype.hasOwnProperty.call(obj, key);
  const listOf = (v) => (Array.isArray(v) ? v : []);
  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const missing = (v) => v === null || v === undefined || v === '';
  const text = (v) => (missing(v) ? '' : String(v));
  const attr = (el, name) => (el && el.getAttribute(name)) || '';
  const lang = () => (window.I18N && window.I18N.lang) || 'fr';
  // A bare "fa-x" gets the solid style.
  const ic = (icon) => (/\bfa-(solid|regular|brands)\b/.test(icon) ? icon : 'fa-solid ' + icon);
  const icon = (name) => `<i class="${esc(ic(name))}"></i>`;

  function uiCall(member, args) {
    const ui = window.ORBLNUi;
    if (ui && typeof ui[member] === 'function') return ui[member].apply(ui, args || []);
    return undefined;
  }
  const hasUi = (member) => !!window.ORBLNUi && typeof window.ORBLNUi[member] === 'function';

  // The site through the back end's proxy: reads answer {data, meta}.
  async function get(path, query) {
    const reply = await invoke('api_get', { path, query: query || null });
    return reply ? reply.data : undefined;
  }

  // Writes answer the reply's data alone.
  async function send(method, path, body) {
    return invoke('api_send', { method, path, body: body || {} });
  }

  // ---------------------------------------------------------------- state

  function readList(key) {
    try {
      const list = JSON.parse(store.get(key) || '[]');
      return Array.isArray(list) ? list.filter((v) => typeof v === 'string') : [];
    } catch (err) {
      return [];
    }
  }

  const X = {
    running: new Set(),
    storeRunning: new Set(),
    stores: null,
    home: null,
    games: null,
    slots: [],
    notif: { unread: 0, items: [], lastId: Number.parseInt(store.get('notifLast') || '0', 10) || 0, timer: null },
    myPacks: null,
    pendingOnboard: false,
    ownedAll: false,
    unrealAll: false,
    appsAll: false,
  };

  // Filled further down (deep links, the first-start assistant) and by the
  // packs screen; until then the home screen has no pack shelf.
  const later = { packCard: null, openLink: null, startOnboarding: null };

  const STORES = Object.freeze({
    steam: Object.freeze({ key: 'steam', label: 'Steam', icon: 'fa-brands fa-steam' }),
    epic: Object.freeze({ key: 'epic', label: 'Epic Games', icon: 'fa-solid fa-shield' }),
    gog: Object.freeze({ key: 'gog', label: 'GOG', icon: 'fa-solid fa-compact-disc' }),
    ubisoft: Object.freeze({ key: 'ubisoft', label: 'Ubisoft Connect', icon: 'fa-solid fa-circle-nodes' }),
    ea: Object.freeze({ key: 'ea', label: 'EA app', icon: 'fa-solid fa-gamepad' }),
    battlenet: Object.freeze({ key: 'battlenet', label: 'Battle.net', icon: 'fa-brands fa-battle-net' }),
    rockstar: Object.freeze({ key: 'rockstar', label: 'Rockstar', icon: 'fa-solid fa-star' }),
  });

  const storeOf = (key) => (own(STORES, key) ? STORES[key] : { key: text(key), label: text(key), icon: 'fa-solid fa-gamepad' });

  // ------------------------------------------------------ games list view

  const SORTS = ['name', 'recent', 'time'];

  function storeView() {
    let saved = null;
    try {
      saved = JSON.parse(store.get('storeView') || 'null');
    } catch (err) {
      saved = null;
    }
    const v = Object.assign({ q: '', store: '', sort: 'name' }, isObj(saved) ? saved : {});
    return {
      q: text(v.q), store: text(v.store), sort: SORTS.includes(v.sort) ? v.sort : 'name', fav: v.fav === true,
    };
  }

  function saveStoreView(patch) {
    store.set('storeView', JSON.stringify(Object.assign(storeView(), patch || {})));
  }

  // ---------------------------------------------------------- play time

  function duration(seconds) {
    const s = Number(seconds);
    if (!Number.isFinite(s) || s < 60) return t('dur.lt_min');
    const minutes = Math.round(s / 60);
    const h = Math.floor(minutes / 60);
    const m = minutes % 60;
    if (h === 0) return t('dur.min', { m });
    if (m === 0) return t('dur.h', { h: num(h) });
    return t('dur.hm', { h: num(h), m });
  }

  // An RFC 3339 time or Unix seconds, as Unix seconds (0 when unknown).
  function secondsOf(value) {
    if (missing(value)) return 0;
    if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
    const ms = Date.parse(value);
    return Number.isNaN(ms) ? 0 : ms / 1000;
  }

  // The play time of a game that was played: under a minute still reads as
  // a time ("moins d'une minute"), never as "not played yet"; null when it
  // was never played.
  function playedTime(seconds, lastPlayed) {
    const n = Number(seconds) || 0;
    return n > 0 || secondsOf(lastPlayed) > 0 ? duration(n) : null;
  }

  // ---------------------------------------------------------- form dialog

  // The page has one dialog element; js/app.js's `modal` fills it too. The
  // open form dialog resolves null when another dialog replaces it or the
  // element closes any other way.
  let openForm = null;
  const dialogEl = () => document.getElementById('modal');

  function finish(entry, value, close) {
    if (!entry || openForm !== entry) return;
    openForm = null;
    const dlg = dialogEl();
    if (close && dlg && dlg.open) dlg.close();
    entry.resolve(value);
  }

  function bindDialogElement() {
    const dlg = dialogEl();
    if (!dlg) return;
    dlg.addEventListener('click', (e) => {
      if (openForm && e.target === dlg) finish(openForm, null, true);
    });
    dlg.addEventListener('keydown', (e) => {
      if (!openForm || e.key !== 'Escape') return;
      e.preventDefault();
      finish(openForm, null, true);
    });
    // The close event comes a task after close(): by then the flow that got
    // its answer may have opened its next dialog, which stays.
    dlg.addEventListener('close', () => {
      if (openForm && !dlg.open) finish(openForm, null, false);
    });
    new MutationObserver(() => {
      if (openForm && !dlg.contains(openForm.node)) finish(openForm, null, false);
    }).observe(dlg, { childList: true });
  }

  async function runCheck(entry, spec, button) {
    if (button.disabled) return;
    button.disabled = true;
    let result;
    try {
      result = await spec.check(dialogEl());
    } catch (err) {
      toast(errMsg(err), 'error', 6000);
      return;
    } finally {
      button.disabled = false;
    }
    if (result === false) return;
    finish(entry, result === true || result === undefined ? spec.value : result, true);
  }

  // options: title, icon, html (escaped by the caller), buttons [{label, cls,
  // value, check}], onOpen(dialog), wide. An element of the html with
  // `data-dialog-pick` resolves with that attribute's value.
  function dialog(options) {
    const o = options || {};
    const buttons = listOf(o.buttons).filter(Boolean);
    const dlg = dialogEl();
    if (openForm) finish(openForm, null, false);
    return new Promise((resolve) => {
      const form = document.createElement('form');
      form.className = 'modal__form';
      form.noValidate = true;
      form.innerHTML = '<div class="modal__body">'
        + `<h2 class="modal__title">${icon(o.icon || 'fa-circle-info')}<span>${esc(o.title)}</span></h2>`
        + (o.html || '')
        + '</div><div class="modal__foot">'
        + buttons.map((b, i) => `<button type="button" class="btn${b.cls ? ' ' + esc(b.cls) : ''}" data-dialog-button="${i}">${esc(b.label)}</button>`).join('')
        + '</div>';
      const entry = { node: form, resolve };
      form.addEventListener('submit', (e) => e.preventDefault());
      form.addEventListener('click', (e) => {
        const target = e.target instanceof Element ? e.target : null;
        if (!target) return;
        const pick = target.closest('[data-dialog-pick]');
        if (pick && form.contains(pick)) {
          finish(entry, pick.getAttribute('data-dialog-pick'), true);
          return;
        }
        const button = target.closest('[data-dialog-button]');
        if (!button || !form.contains(button)) return;
        const spec = buttons[Number(button.getAttribute('data-dialog-button'))];
        if (!spec) return;
        if (typeof spec.check === 'function') runCheck(entry, spec, button);
        else finish(entry, spec.value, true);
      });
      dlg.className = 'modal' + (o.wide ? ' modal--wide' : '');
      dlg.replaceChildren(form);
      openForm = entry;
      if (!dlg.open) dlg.showModal();
      const field = $('input, textarea, select', form);
      if (field) field.focus();
      if (typeof o.onOpen === 'function') o.onOpen(dlg);
    });
  }

  // A list of large buttons {key, icon, label, hint, danger}: the chosen
  // key, false for "Fermer", null when dismissed.
  function menu(title, iconName, items) {
    const html = '<div class="manage">' + listOf(items).filter(Boolean).map((it) => `<button type="button" class="manage__item${it.danger ? ' manage__item--danger' : ''}" data-dialog-pick="${esc(it.key)}">`
      + icon(it.icon || 'fa-angle-right')
      + `<span class="manage__text"><strong>${esc(it.label)}</strong>${missing(it.hint) ? '' : `<small>${esc(it.hint)}</small>`}</span>`
      + '</button>').join('') + '</div>';
    return dialog({ title, icon: iconName, html, buttons: [{ label: t('common.close'), cls: 'btn--ghost', value: false }] });
  }

  async function confirmUninstall(name, message) {
    const answer = await modal({
      title: t('mg.uninstall_q', { n: name }),
      icon: 'fa-trash-can',
      text: message,
      buttons: [
        { label: t('common.cancel'), value: false, cls: 'btn--ghost' },
        { label: t('mg.uninstall'), value: true, cls: 'btn--danger' },
      ],
    });
    return answer === true;
  }

  function needLogin() {
    toast(t('toast.need_login'), 'info');
    return false;
  }

  // ------------------------------------------------------------ store list

  let storesSeq = 0;
  let storesPending = null;

  function readStores(answer) {
    const a = isObj(answer) ? answer : {};
    return {
      games: listOf(a.games).filter(isObj),
      owned: listOf(a.owned).filter(isObj),
      stores: listOf(a.stores).filter((s) => typeof s === 'string'),
    };
  }

  // One scan at a time unless forced; a forced scan supersedes the one
  // under way, whose answer is then dropped.
  function loadStores(force) {
    if (!force) {
      if (X.stores) return Promise.resolve(X.stores);
      if (storesPending) return storesPending;
    }
    const seq = (storesSeq += 1);
    const pending = invoke('store_games').then(readStores, () => readStores(null)).then((result) => {
      if (seq !== storesSeq) return storesPending || X.stores;
      storesPending = null;
      X.stores = result;
      storeCovers(result);
      uiCall('sync');
      loadApps(result);
      loadUnreal(result);
      return result;
    });
    storesPending = pending;
    return pending;
  }

  // Covers of the games that have none, or only one from Fortnite's cache.
  // Steam's own covers are always there.
  async function storeCovers(result) {
    const wanted = result.games.filter((g) => g.store !== 'steam' && (missing(g.cover) || String(g.cover).startsWith('local:')));
    if (!wanted.length) return;
    let answer;
    try {
      answer = await invoke('store_covers', { names: wanted.map((g) => text(g.name)), lang: lang() });
    } catch (err) {
      return;
    }
    if (X.stores !== result || !isObj(answer)) return;
    let changed = false;
    wanted.forEach((g) => {
      const url = own(answer, text(g.name)) ? answer[text(g.name)] : null;
      if (typeof url === 'string' && url) {
        g.cover = url;
        changed = true;
      }
    });
    if (changed) redrawStores();
  }

  async function loadApps(result) {
    let apps = [];
    try {
      const answer = await invoke('apps_list', { gameDirs: result.games.map((g) => (typeof g.install_dir === 'string' ? g.install_dir : '')) });
      apps = listOf(answer && answer.apps).filter(isObj);
    } catch (err) {
      apps = [];
    }
    if (X.stores !== result) return;
    X.apps = apps;
    redrawStores();
  }

  async function loadUnreal(result) {
    let unreal;
    try {
      unreal = await invoke('unreal_projects');
    } catch (err) {
      unreal = null;
    }
    if (X.stores !== result) return;
    X.unreal = isObj(unreal) ? Object.assign({}, unreal, { projects: listOf(unreal.projects).filter(isObj) }) : { projects: [] };
    redrawStores();
  }

  const hiddenIds = () => listOf(S.settings && S.settings.hidden_games);
  const shownStores = () => listOf(S.settings && S.settings.stores);
  const inShownStores = (key) => {
    const shown = shownStores();
    return !shown.length || shown.includes(key);
  };

  function storeGames() {
    const hidden = new Set(hiddenIds());
    return (X.stores ? X.stores.games : []).filter((g) => inShownStores(g.store) && !hidden.has(g.id));
  }

  const findGame = (id) => (X.stores ? X.stores.games.find((g) => g.id === id) : null) || null;
  const findApp = (id) => listOf(X.apps).find((a) => a.id === id) || null;
  const lower = (v) => text(v).toLowerCase();
  const matches = (name, q) => !q || lower(name).includes(q);

  // --------------------------------------------------------------- launches

  // Launch keys whose command runs: a second click starts nothing.
  const busy = new Set();

  function hold(el) {
    if (el) el.disabled = true;
  }

  function release(el) {
    if (el) el.disabled = false;
  }

  async function launch(key, el, call, done, failMs) {
    if (busy.has(key)) return false;
    busy.add(key);
    hold(el);
    try {
      await call();
      done();
      return true;
    } catch (err) {
      toast(errMsg(err), 'error', failMs);
      release(el);
      return false;
    } finally {
      busy.delete(key);
    }
  }

  // The button stays disabled until the next redraw.
  function launchGame(code, el) {
    return launch('game:' + code, el, () => invoke('launch_game', { code }), () => {
      X.running.add(code);
      const inst = O.isInstalled(code);
      toast(t('game.launched', { t: inst && !missing(inst.title) ? inst.title : code }));
    }, 7000);
  }

  function storeLaunch(id, el) {
    return launch('store:' + id, el, () => invoke('launch_store_game', { id }), () => {
      const g = findGame(id);
      toast(t('game.launched', { t: g && !missing(g.name) ? g.name : id }));
    }, 7000);
  }

  async function launchSlot(key, el) {
    const ok = await launch('slot:' + key, el, () => invoke('launch_slot', { key }), () => toast(t('game.launching')), 7000);
    if (ok) release(el);
  }

  async function appLaunch(el) {
    const id = attr(el, 'data-id');
    if (busy.has('app:' + id)) return;
    const a = findApp(id);
    await launch('app:' + id, el, () => invoke('app_launch', { id }), () => toast(t('apps.launched', { n: a ? a.name : id })));
    hold(el);
    setTimeout(() => release(el), 2500);
  }

  async function unrealOpen(el) {
    if (!el || el.disabled) return;
    const id = attr(el, 'data-id');
    const p = listOf(X.unreal && X.unreal.projects).find((x) => x.id === id);
    hold(el);
    try {
      await invoke('unreal_open', { id });
      toast(t('ue.opening', { n: p ? p.name : id }), 'info', 6000);
    } catch (err) {
      toast(errMsg(err), 'error', 8000);
    }
    setTimeout(() => release(el), 4000);
  }

  async function unrealFolder(id) {
    try {
      const dir = await invoke('unreal_folder', { id });
      await invoke('open_folder', { path: text(dir) });
    } catch (err) {
      toast(errMsg(err), 'error');
    }
  }

  async function storeAction(id, what) {
    try {
      await invoke('store_action', { id, what });
      return true;
    } catch (err) {
      toast(errMsg(err), 'error');
      return false;
    }
  }

  async function storeInstall(el) {
    const id = attr(el, 'data-id');
    const owned = X.stores ? X.stores.owned.find((g) => g.id === id) : null;
    hold(el);
    try {
      await invoke('store_install', { id });
      toast(t('own.opened', { n: owned ? owned.name : id }), 'info', 6000);
    } catch (err) {
      toast(errMsg(err), 'error');
    } finally {
      release(el);
    }
  }

  function countPlay(code) {
    if (missing(code)) return;
    send('POST', 'projects/' + encodeURIComponent(code) + '/play', { source: 'app' }).catch(() => {});
  }

  const isRunning = (code) => X.running.has(code);

  // The catalogue filtered on the mods of one game.
  function exploreType(type) {
    S.explore.type = text(type);
    S.explore.items = [];
    S.explore.page = 1;
    location.hash = '#/explore';
  }

  // ----------------------------------------------------- manage and hiding

  async function hideGames(list) {
    try {
      const settings = await invoke('settings_set', { patch: { hidden_games: list } });
      if (isObj(settings)) S.settings = settings;
    } catch (err) {
      toast(errMsg(err), 'error');
    }
    redrawStores();
    // The side bar counts the games shown.
    O.updateBadges();
  }

  function hideOne(id) {
    const hidden = hiddenIds();
    return hideGames(hidden.includes(id) ? hidden : hidden.concat([id]));
  }

  async function uninstallGame(g) {
    if (g.store === 'epic') {
      if (await storeAction(g.id, 'uninstall')) toast(t('mg.uninstall_epic'), 'info');
      return;
    }
    const ok = await confirmUninstall(g.name, t(g.store === 'steam' ? 'mg.uninstall_steam' : 'mg.uninstall_text'));
    if (ok && await storeAction(g.id, 'uninstall')) toast(t('mg.uninstall_started'), 'info');
  }

  async function manageGame(id) {
    const g = findGame(id);
    if (!g) return;
    const type = missing(g.orbel_type) ? '' : String(g.orbel_type);
    const island = type === 'fortnite_island';
    const steam = g.store === 'steam';
    const epic = g.store === 'epic';
    const items = [
      { key: 'play', icon: 'fa-play', label: t('common.play') },
      !missing(g.install_dir) && { key: 'folder', icon: 'fa-regular fa-folder-open', label: t('mg.folder'), hint: g.install_dir },
      type && { key: 'mods', icon: island ? 'fa-mountain-sun' : 'fa-puzzle-piece', label: t(island ? 'lib.islands_for' : 'lib.mods_for') },
      type && !island && { key: 'installed', icon: 'fa-layer-group', label: t('mg.installed') },
      island && { key: 'images', icon: 'fa-regular fa-image', label: t('fni.btn_help') },
      steam && { key: 'verify', icon: 'fa-shield-halved', label: t('mg.verify'), hint: t('mg.verify_hint') },
      steam && { key: 'store', icon: 'fa-brands fa-steam', label: t('mg.store') },
      g.workshop === true && { key: 'workshop', icon: 'fa-screwdriver-wrench', label: t('mg.workshop'), hint: t('mg.workshop_hint') },
      epic && { key: 'launcher', icon: 'fa-shield', label: t('mg.epic') },
      { key: 'hide', icon: 'fa-regular fa-eye-slash', label: t('lib.hide') },
      (g.can_uninstall === true || epic) && {
        key: 'uninstall', icon: 'fa-trash-can', label: t('mg.uninstall'), danger: true,
        hint: epic ? t('mg.uninstall_epic') : steam ? t('mg.uninstall_steam') : null,
      },
    ];
    const key = await menu(g.name, storeOf(g.store).icon, items);
    switch (key) {
      case 'play':
        return storeLaunch(g.id, null);
      case 'folder':
        return invoke('open_folder', { path: text(g.install_dir) }).catch((err) => toast(errMsg(err), 'error'));
      case 'mods':
        return exploreType(type);
      case 'installed':
        location.hash = '#/library';
        return undefined;
      case 'images':
        location.hash = '#/fortnite';
        return undefined;
      case 'verify':
      case 'store':
      case 'workshop':
      case 'launcher':
        return storeAction(g.id, key);
      case 'hide':
        return hideOne(g.id);
      case 'uninstall':
        return uninstallGame(g);
      default:
        return undefined;
    }
  }

  async function manageApp(id) {
    const a = findApp(id);
    if (!a) return;
    const items = [
      { key: 'launch', icon: 'fa-play', label: t('apps.launch', { n: a.name }) },
      { key: 'folder', icon: 'fa-regular fa-folder-open', label: t('mg.folder') },
      { key: 'hide', icon: 'fa-regular fa-eye-slash', label: t('apps.hide') },
      a.can_uninstall === true && { key: 'uninstall', icon: 'fa-trash-can', label: t('mg.uninstall'), danger: true },
    ];
    const key = await menu(a.name, 'fa-window-maximize', items);
    try {
      if (key === 'launch') {
        await invoke('app_launch', { id: a.id });
        toast(t('apps.launched', { n: a.name }));
      } else if (key === 'folder') {
        await invoke('app_action', { id: a.id, what: 'folder' });
      } else if (key === 'hide') {
        await hideOne(a.id);
      } else if (key === 'uninstall' && await confirmUninstall(a.name, t('mg.uninstall_text'))) {
        await invoke('app_action', { id: a.id, what: 'uninstall' });
        toast(t('mg.uninstall_started'), 'info');
      }
    } catch (err) {
      toast(errMsg(err), 'error');
    }
  }

  // ----------------------------------------------------------- games screen

  const OWNED_CUT = 12;
  const UNREAL_CUT = 8;
  const APPS_CUT = 18;

  function playButton(g, size) {
    const running = X.storeRunning.has(g.id);
    return `<button type="button" class="btn btn--${size || 'sm'}${running ? '' : ' btn--primary'}" data-action="store-launch" data-id="${esc(g.id)}"${running ? ' disabled' : ''}>`
      + icon(running ? 'fa-circle-play' : 'fa-play') + `<span>${esc(t(running ? 'game.running' : 'common.play'))}</span></button>`;
  }

  // The first letter or digit of a name, upper-cased.
  function letterOf(name) {
    const m = text(name).match(/[\p{L}\p{Nd}]/u);
    return m ? Array.from(m[0].toLocaleUpperCase())[0] : '?';
  }

  // A program's icon over its letter: the letter shows until the icon loads.
  const appIcon = (id, name, cls) => `<span class="app-tile__icon${cls ? ' ' + cls : ''}"><span class="app-tile__letter">${esc(letterOf(name))}</span>`
    + `<img data-app-icon="${esc(id)}" alt="" draggable="false"></span>`;

  // A store game's picture: its cover, a cover from Fortnite's cache, its
  // header, else (launchers whose games start from an executable) its icon.
  function gamePicture(g, prefer) {
    const cover = text(g.cover);
    const header = text(g.header);
    const wide = prefer === 'header' && header;
    if (!wide && cover.startsWith('local:fortnite/')) {
      return `<img class="card__bg" data-fn-cover="${esc(cover.slice('local:fortnite/'.length))}" alt="" draggable="false">`;
    }
    const first = wide ? header : (cover && !cover.startsWith('local:') ? cover : header);
    if (first) {
      const fallback = !wide && header && first !== header ? ` data-fallback="${esc(header)}"` : '';
      return `<img class="card__bg" src="${esc(first)}"${fallback} alt="" loading="lazy" decoding="async" draggable="false">`;
    }
    if (g.store !== 'steam' && g.store !== 'epic') return appIcon(g.id, g.name, 'card__icon');
    return '';
  }

  function storeCard(g) {
    if (!isObj(g)) return '';
    const info = storeOf(g.store);
    const running = X.storeRunning.has(g.id);
    const fav = hasUi('isFav') && uiCall('isFav', [g.id]) === true;
    const time = playedTime((Number(g.playtime_min) || 0) * 60, g.last_played);
    const last = secondsOf(g.last_played);
    const subtitle = last > 0 ? `${time} · ${ago(last * 1000)}` : info.label;
    const type = missing(g.orbel_type) ? '' : String(g.orbel_type);
    const island = type === 'fortnite_island';
    const heart = hasUi('isFav')
      ? `<button type="button" class="card__fav${fav ? ' is-on' : ''}" data-action="ui-fav" data-id="${esc(g.id)}" aria-pressed="${fav}" title="${esc(t(fav ? 'fav.remove' : 'fav.add'))}">`
        + icon(fav ? 'fa-solid fa-heart' : 'fa-regular fa-heart') + '</button>'
      : '';
    const tools = (g.workshop === true
      ? `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-action="store-workshop" data-id="${esc(g.id)}" title="${esc(t('mg.workshop'))}">${icon('fa-screwdriver-wrench')}</button>` : '')
      + (type
        ? `<button type="button" class="btn btn--sm btn--ghost" data-action="store-mods" data-type="${esc(type)}" title="${esc(t(island ? 'lib.islands_for' : 'lib.mods_for'))}">`
          + icon(island ? 'fa-mountain-sun' : 'fa-puzzle-piece') + `<span>${esc(t(island ? 'lib.islands' : 'lib.mods'))}</span></button>` : '')
      + `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-action="store-manage" data-id="${esc(g.id)}" title="${esc(t('mg.title'))}">${icon('fa-ellipsis')}</button>`;
    return `<article class="card card--store${fav ? ' is-fav' : ''}${running ? ' is-running' : ''}" data-game="${esc(g.id)}" style="--c:${accent(g.id)}">`
      + '<div class="card__media">'
      + `<span class="card__name card__name--under">${esc(g.name)}</span>`
      + gamePicture(g)
      + `<div class="card__chips">${running ? `<span class="chip chip--live">${esc(t('game.running'))}</span>` : ''}</div>`
      + heart
      + `<div class="card__play">${playButton(g)}</div>`
      + '</div>'
      + `<div class="card__body"><h3 class="card__title" title="${esc(g.name)}">${esc(g.name)}</h3>`
      + `<p class="card__author" title="${esc(subtitle)}">${icon(info.icon)} ${esc(subtitle)}</p></div>`
      + '<div class="card__foot">'
      + `<span class="stat" title="${esc(t('game.my_time'))}">${icon('fa-regular fa-clock')}${esc(time || '—')}</span>`
      + `<span class="card__tools">${tools}</span>`
      + '</div></article>';
  }

  const sectionTitle = (iconName, title, n, extra) => `<h2 class="h2 games__h2">${icon(iconName)}<span>${esc(title)}</span>`
    + (n === undefined ? '' : `<span class="count">${esc(n)}</span>`) + (extra || '') + '</h2>';

  function toggleButton(actionName, all, n) {
    return `<div class="games__more"><button type="button" class="btn btn--sm" data-action="${actionName}">`
      + esc(all ? t('apps.less') : t('apps.all', { n })) + '</button></div>';
  }

  function storeChip(key, n, on) {
    const info = key ? storeOf(key) : null;
    return `<button type="button" class="chip-btn${info ? ' chip--' + esc(info.key) : ''}${on ? ' is-on' : ''}" data-action="store-filter" data-store="${esc(key)}" aria-pressed="${on}">`
      + (info ? icon(info.icon) : '') + `<span>${esc(info ? info.label : t('lib.all_stores'))}</span><span class="count">${n}</span></button>`;
  }

  function favourites() {
    if (!hasUi('favs')) return null;
    const favs = uiCall('favs');
    return favs instanceof Set ? favs : new Set(listOf(favs));
  }

  function toolbar(visible, v) {
    const stores = [];
    visible.forEach((g) => {
      if (!stores.includes(g.store)) stores.push(g.store);
    });
    const favs = favourites();
    const favChip = favs && favs.size
      ? `<button type="button" class="chip-btn chip--fav${v.fav ? ' is-on' : ''}" data-action="ui-fav-filter" aria-pressed="${v.fav}">`
        + `${icon(v.fav ? 'fa-solid fa-heart' : 'fa-regular fa-heart')}<span>${esc(t('nav.favorites'))}</span>`
        + `<span class="count">${visible.filter((g) => favs.has(g.id)).length}</span></button>`
      : '';
    const option = (key) => `<option value="${key}"${v.sort === key ? ' selected' : ''}>${esc(t('lib.sort.' + key))}</option>`;
    return '<div class="toolbar toolbar--games">'
      + `<label class="toolbar__search">${icon('fa-magnifying-glass')}`
      + `<input id="games-q" class="input" type="search" value="${esc(v.q)}" placeholder="${esc(t('lib.search'))}" autocomplete="off" spellcheck="false"></label>`
      + '<div class="toolbar__chips">'
      + storeChip('', visible.length, !v.store)
      + favChip
      + stores.map((key) => storeChip(key, visible.filter((g) => g.store === key).length, v.store === key)).join('')
      + '</div>'
      + `<select id="games-sort" class="select" aria-label="${esc(t('lib.sort.name'))}">${SORTS.map(option).join('')}</select>`
      + '</div>';
  }

  function sortGames(list, sort) {
    const key = sort === 'recent' ? (g) => secondsOf(g.last_played) : sort === 'time' ? (g) => Number(g.playtime_min) || 0 : null;
    return key ? list.slice().sort((a, b) => key(b) - key(a)) : list;
  }

  function ownedCard(g) {
    const info = storeOf(g.store);
    const install = (cls) => `<button type="button" class="btn btn--sm ${cls}" data-action="store-install" data-id="${esc(g.id)}">`
      + `${icon('fa-download')}<span>${esc(t('own.install'))}</span></button>`;
    const cover = text(g.cover) || text(g.header);
    const fallback = text(g.cover) && text(g.header) ? ` data-fallback="${esc(g.header)}"` : '';
    return `<article class="card card--owned" style="--c:${accent(g.id)}">`
      + '<div class="card__media">'
      + `<span class="card__name card__name--under">${esc(g.name)}</span>`
      + (cover ? `<img class="card__bg" src="${esc(cover)}"${fallback} alt="" loading="lazy" decoding="async" draggable="false">` : '')
      + `<div class="card__chips"><span class="chip chip--store chip--${esc(info.key)}">${icon(info.icon)}${esc(info.label)}</span>`
      + `<span class="chip chip--mute">${esc(t('own.chip'))}</span></div>`
      + `<div class="card__play">${install('btn--glass')}</div>`
      + '</div>'
      + `<div class="card__body"><h3 class="card__title" title="${esc(g.name)}">${esc(g.name)}</h3>`
      + `<p class="card__author">${esc(t('own.not_installed'))}</p></div>`
      + `<div class="card__foot">${install('btn--ghost')}<span class="card__tools">`
      + `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-action="store-hide" data-id="${esc(g.id)}" title="${esc(t('lib.hide'))}">${icon('fa-regular fa-eye-slash')}</button>`
      + '</span></div></article>';
  }

  function ownedSection(v, q) {
    const hidden = new Set(hiddenIds());
    const list = (X.stores ? X.stores.owned : []).filter((g) => inShownStores(g.store) && !hidden.has(g.id)
      && (!v.store || g.store === v.store) && matches(g.name, q));
    if (!list.length) return '';
    const cut = !X.ownedAll && !q && list.length > OWNED_CUT;
    return '<section class="games__section" data-section="owned">'
      + sectionTitle('fa-cart-shopping', t('own.title'), list.length)
      + `<p class="page__lead games__lead">${esc(t('own.lead'))}</p>`
      + `<div class="grid games__grid">${(cut ? list.slice(0, OWNED_CUT) : list).map(ownedCard).join('')}</div>`
      + (list.length > OWNED_CUT && !q ? toggleButton('owned-all', X.ownedAll, list.length) : '')
      + '</section>';
  }

  function unrealCard(p) {
    const uefn = p.kind === 'uefn';
    const engine = text(p.engine);
    const label = uefn ? 'UEFN' : 'Unreal Engine' + (/^\d/.test(engine) ? ' ' + engine : '');
    const modified = secondsOf(p.modified);
    return `<article class="card card--ue" style="--c:${accent(p.id)}">`
      + '<div class="card__media">'
      + `<span class="card__name card__name--under">${esc(p.name)}</span>`
      + (p.has_thumb === true ? `<img class="card__bg" data-app-icon="${esc(p.id)}" alt="" draggable="false">` : '')
      + `<div class="card__chips"><span class="chip chip--store">${icon(uefn ? 'fa-solid fa-mountain-sun' : 'fa-solid fa-cube')}${esc(label)}</span>`
      + (!uefn && p.engine_ok !== true ? `<span class="chip chip--warn" title="${esc(t('ue.no_engine'))}">${icon('fa-triangle-exclamation')}${esc(t('ue.other_engine'))}</span>` : '')
      + '</div></div>'
      + `<div class="card__body"><h3 class="card__title" title="${esc(p.name)}">${esc(p.name)}</h3>`
      + `<p class="card__author">${esc(modified > 0 ? t('ue.modified', { d: ago(modified * 1000) }) : '')}</p></div>`
      + '<div class="card__foot">'
      + `<button type="button" class="btn btn--sm btn--primary" data-action="unreal-open" data-id="${esc(p.id)}">${icon('fa-up-right-from-square')}<span>${esc(t('ue.open'))}</span></button>`
      + `<span class="card__tools"><button type="button" class="btn btn--sm btn--ghost btn--icon" data-action="unreal-folder" data-id="${esc(p.id)}" title="${esc(t('mg.folder'))}">${icon('fa-regular fa-folder-open')}</button></span>`
      + '</div></article>';
  }

  function unrealSection(q) {
    const list = listOf(X.unreal && X.unreal.projects).filter((p) => matches(p.name, q));
    if (!list.length) return '';
    const cut = !X.unrealAll && !q && list.length > UNREAL_CUT;
    return '<section class="games__section" data-section="unreal">'
      + sectionTitle('fa-cube', t('ue.title'), list.length)
      + `<div class="grid games__grid games__grid--wide">${(cut ? list.slice(0, UNREAL_CUT) : list).map(unrealCard).join('')}</div>`
      + (list.length > UNREAL_CUT && !q ? toggleButton('unreal-all', X.unrealAll, list.length) : '')
      + '</section>';
  }

  function appTile(a) {
    return '<div class="app-tile">'
      + `<button type="button" class="app-tile__main" data-action="app-launch" data-id="${esc(a.id)}" title="${esc(t('apps.launch', { n: a.name }))}">`
      + appIcon(a.id, a.name)
      + `<span class="app-tile__name">${esc(a.name)}</span></button>`
      + `<button type="button" class="btn btn--sm btn--ghost btn--icon app-tile__manage" data-action="app-manage" data-id="${esc(a.id)}" title="${esc(t('mg.title'))}">${icon('fa-ellipsis-vertical')}</button>`
      + '</div>';
  }

  function appsSection(q) {
    const hidden = new Set(hiddenIds());
    const list = listOf(X.apps).filter((a) => !hidden.has(a.id) && matches(a.name, q));
    if (!list.length) return '';
    const cut = !X.appsAll && !q && list.length > APPS_CUT;
    return '<section class="games__section" data-section="apps">'
      + sectionTitle('fa-window-maximize', t('apps.title'), list.length)
      + `<div class="apps">${(cut ? list.slice(0, APPS_CUT) : list).map(appTile).join('')}</div>`
      + (cut || X.appsAll ? toggleButton('apps-all', X.appsAll, list.length) : '')
      + '</section>';
  }

  function storeSection() {
    const visible = storeGames();
    const heading = sectionTitle('fa-layer-group', t('lib.all_games'), visible.length,
      `<button type="button" class="btn btn--sm games__rescan" data-action="store-rescan">${icon('fa-rotate')}<span>${esc(t('lib.rescan'))}</span></button>`);
    if (!X.stores) return heading + skeletonGrid(4);
    if (!X.stores.games.length) {
      return heading + `<div class="callout games__none">${icon('fa-circle-info')}<p>${esc(t('lib.none'))}</p></div>`;
    }
    const v = storeView();
    const q = v.q.trim().toLowerCase();
    const favs = v.fav ? favourites() : null;
    const list = sortGames(visible.filter((g) => (!v.store || g.store === v.store)
      && (!favs || favs.has(g.id)) && matches(g.name, q)), v.sort);
    const hidden = hiddenIds();
    return heading + toolbar(visible, v)
      + (list.length
        ? `<div class="grid games__grid">${list.map(storeCard).join('')}</div>`
        : `<p class="games__nomatch">${esc(t('lib.no_match'))}</p>`)
      + (hidden.length
        ? `<p class="games__hidden">${icon('fa-regular fa-eye-slash')}<span>${esc(t('lib.hidden_n', { n: hidden.length }))}</span>`
          + `<button type="button" class="btn btn--sm btn--ghost" data-action="store-unhide">${esc(t('lib.unhide'))}</button></p>`
        : '')
      + ownedSection(v, q) + unrealSection(q) + appsSection(q);
  }

  function bindToolbar() {
    const q = document.getElementById('games-q');
    if (q) {
      q.addEventListener('input', () => {
        saveStoreView({ q: q.value });
        redrawStores();
      });
    }
    const sort = document.getElementById('games-sort');
    if (sort) {
      sort.addEventListener('change', () => {
        saveStoreView({ sort: sort.value });
        redrawStores();
      });
    }
  }

  function redrawStores() {
    const box = document.getElementById('store-box');
    if (!box) return;
    const before = document.getElementById('games-q');
    const focused = !!before && document.activeElement === before;
    box.innerHTML = storeSection();
    bindToolbar();
    const q = document.getElementById('games-q');
    if (focused && q) {
      q.focus();
      q.setSelectionRange(q.value.length, q.value.length);
    }
  }

  function slotLabel(s) {
    const l = lang();
    const local = l === 'fr' ? s.label_fr : l === 'en' ? s.label_en : l === 'ru' ? s.label_ru : null;
    return text(local) || text(s.label_en) || text(s.key);
  }

  const slotButton = (s) => `<button type="button" class="btn" data-action="launch-slot" data-slot="${esc(s.key)}">`
    + `${icon('fa-play')}<span>${esc(slotLabel(s))}</span></button>`;

  function gameCard(p) {
    const inst = O.isInstalled(p.code);
    const stats = [];
    if (inst && Number(inst.play_seconds) > 0) stats.push(icon('fa-regular fa-clock') + esc(duration(inst.play_seconds)));
    if (inst && secondsOf(inst.last_played) > 0) stats.push(esc(t('game.last', { d: ago(inst.last_played) })));
    if (typeof p.launches === 'number' && p.launches !== 0) stats.push(esc(t('game.sessions', { n: num(p.launches) })));
    return `<article class="game" tabindex="0" data-open="${esc(p.code)}" style="--c:${accent(p.code)}">`
      + `<div class="game__media">${O.art(p)}</div>`
      + '<div class="game__body">'
      + `<div class="game__chips">${O.statusChips(p, true)}</div>`
      + `<h3 class="game__title">${esc(p.title)}</h3>`
      + (stats.length ? `<p class="game__stats">${stats.map((s) => `<span>${s}</span>`).join('')}</p>` : '')
      + `<div class="game__action">${O.primaryAction(p, 'lg')}</div>`
      + '</div></article>';
  }

  function gamesHead(folder) {
    const dir = S.settings ? text(S.settings.games_dir) : '';
    return head('games', 'fa-gamepad', folder && dir
      ? `<button type="button" class="btn" data-action="open-folder" data-path="${esc(dir)}">${icon('fa-regular fa-folder-open')}<span>${esc(t('games.folder'))}</span></button>`
      : '');
  }

  function drawGames() {
    const games = listOf(X.games).filter(isObj);
    const dir = S.settings ? text(S.settings.games_dir) : '';
    const slots = listOf(X.slots).filter(isObj);
    let out = gamesHead(games.length > 0);
    if (games.length) {
      out += '<section class="games__section" data-section="orbel">' + sectionTitle('fa-gamepad', t('home.games'))
        + `<div class="games__orbel">${games.map(gameCard).join('')}</div></section>`;
    }
    out += '<div id="store-box" class="games__stores"></div>';
    if (slots.length && !storeGames().some((g) => !missing(g.orbel_type))) {
      out += '<section class="games__section slots" data-section="slots">' + sectionTitle('fa-hard-drive', t('games.detected'))
        + `<p class="page__lead games__lead">${esc(t('games.detected_lead'))}</p>`
        + `<div class="slots__list">${slots.map(slotButton).join('')}</div></section>`;
    }
    if (games.length && dir) out += `<p class="games__where">${icon('fa-circle-info')}<span>${esc(t('games.where', { d: dir }))}</span></p>`;
    view().innerHTML = `<div class="page games" data-screen="games">${out}</div>`;
    redrawStores();
  }

  async function renderGames(quick) {
    if (!quick || !X.games) {
      const asked = currentRoute(true);
      view().innerHTML = `<div class="page games" data-screen="games">${gamesHead(false)}${skeletonGrid(4)}</div>`;
      const [games, slots] = await Promise.all([
        get('games').then((list) => listOf(list).filter(isObj), () => []),
        invoke('launchable_slots').then((list) => listOf(list).filter(isObj), () => []),
        loadStores(),
      ]);
      X.games = games;
      X.slots = slots;
      if (currentRoute(true) !== asked) return;
    }
    drawGames();
  }

  async function rescan(el) {
    hold(el);
    try {
      const result = await loadStores(true);
      toast(t('lib.rescanned', { n: result ? result.games.length : 0 }));
    } finally {
      release(el);
    }
    if (currentRoute() === 'games') renderGames(true);
    else if (currentRoute() === 'settings') O.renderSettings();
  }

  // ----------------------------------------------------------------- home

  function greeting() {
    const hour = new Date().getHours();
    const hi = t(hour < 6 ? 'home.night' : hour < 18 ? 'home.day' : 'home.evening');
    const title = S.user ? t('home.hello_u', { hi, u: S.user.username }) : hi;
    return '<header class="home__head"><div>'
      + `<p class="page__eyebrow">${icon('fa-regular fa-star')}<span>${esc(t('home.eyebrow'))}</span></p>`
      + `<h1 class="page__title">${esc(title)}</h1></div>`
      + `<button type="button" class="btn home__search" data-action="quick-search">${icon('fa-magnifying-glass')}<span>${esc(t('home.search'))}</span>`
      + '<span class="home__keys"><kbd class="kbd">Ctrl</kbd><kbd class="kbd">K</kbd></span></button>'
      + '</header>';
  }

  const seeAll = (href, extra) => `<a class="home__all" href="${href}"${extra || ''}>${esc(t('home.see_all'))}${icon('fa-angle-right')}</a>`;

  function homeSection(name, iconName, title, body, link) {
    return `<section class="home__section" data-section="${name}"><div class="home__row">`
      + `<h2 class="h2">${icon(iconName)}<span>${esc(title)}</span></h2>${link || ''}</div>${body}</section>`;
  }

  const projects = (list) => listOf(list).filter((p) => isObj(p) && !missing(p.code));

  function shelf(name, iconName, key, list, link) {
    const items = projects(list);
    if (!items.length) return '';
    return homeSection(name, iconName, t(key), `<div class="shelf">${items.map((p) => O.card(p)).join('')}</div>`, link);
  }

  // Installed games of the maker and visible store games, newest play first.
  function resumeList() {
    const orbel = S.installed.filter((r) => r && r.mode === 'game' && !missing(r.code))
      .map((r) => ({ r, at: secondsOf(r.last_played) }));
    const games = storeGames().filter((g) => !missing(g.last_played))
      .map((g) => ({ g, at: secondsOf(g.last_played) }));
    return orbel.concat(games).sort((a, b) => b.at - a.at).slice(0, 6);
  }

  function resumeOrbel(r) {
    const p = { code: r.code, title: r.title, kind: 'file', free: true };
    const played = playedTime(r.play_seconds, r.last_played);
    return `<article class="resume__item" tabindex="0" data-open="${esc(r.code)}" style="--c:${accent(r.code)}">`
      + '<div class="resume__media">'
      + (missing(r.background) ? '' : `<img class="card__bg" src="${esc(r.background)}" alt="" loading="lazy" decoding="async" draggable="false">`)
      + '</div><div class="resume__body">'
      + `<strong title="${esc(r.title)}">${esc(r.title)}</strong>`
      + `<small>${icon('fa-gamepad')} ${esc(played || t('game.never'))}</small>`
      + '</div>'
      + `<div class="resume__action">${O.primaryAction(p, 'sm')}</div>`
      + '</article>';
  }

  function resumeStore(g) {
    const info = storeOf(g.store);
    const played = playedTime((Number(g.playtime_min) || 0) * 60, g.last_played);
    return `<article class="resume__item" data-game="${esc(g.id)}" style="--c:${accent(g.id)}">`
      + `<div class="resume__media">${gamePicture(g, 'header')}</div>`
      + '<div class="resume__body">'
      + `<strong title="${esc(g.name)}">${esc(g.name)}</strong>`
      + `<small>${icon(info.icon)} ${esc(info.label)} · ${esc(played || t('game.never'))}</small>`
      + '</div>'
      + `<div class="resume__action">${playButton(g)}</div>`
      + '</article>';
  }

  function feedItem(item) {
    const p = isObj(item.project) ? item.project : {};
    const who = text(p.creator);
    const update = item.type !== 'new_project';
    return `<div class="feed__item" tabindex="0" data-open="${esc(p.code)}">`
      + (who ? `<a class="feed__avatar" data-user="${esc(who)}">${avatar(who, p.creator_avatar)}</a>` : avatar('?'))
      + '<p class="feed__text">'
      + (who ? `<a class="feed__who" data-user="${esc(who)}">${esc(who)}</a> ` : '')
      + `${esc(t(update ? 'feed.updated' : 'feed.new'))} <strong>${esc(p.title)}</strong>`
      + (update && !missing(p.version) ? ` · v${esc(p.version)}` : '')
      + '</p>'
      + `<small class="feed__when">${esc(ago(item.date))}</small>`
      + '</div>';
  }

  function drawHome() {
    const h = isObj(X.home) ? X.home : {};
    S.showcase = listOf(h.showcase);
    const hero = hasUi('homeHero');
    let out = hero ? text(uiCall('homeHero', [h])) : greeting();

    const resume = resumeList();
    if (resume.length) {
      out += homeSection('continue', 'fa-clock-rotate-left', t('home.continue'),
        `<div class="resume">${resume.map((e) => (e.r ? resumeOrbel(e.r) : resumeStore(e.g))).join('')}</div>`, seeAll('#/games'));
    }
    out += shelf('games', 'fa-gamepad', 'home.games', h.games, seeAll('#/games'));
    const tune = `<button type="button" class="btn btn--sm btn--ghost home__tune" data-action="interests">${icon('fa-sliders')}<span>${esc(t('home.tune'))}</span></button>`;
    out += projects(h.for_you).length
      ? shelf('for_you', 'fa-wand-magic-sparkles', 'home.for_you', h.for_you, tune)
      : '<section class="home__section" data-section="for_you"><div class="callout callout--orbel home__interests">'
        + `${icon('fa-wand-magic-sparkles')}<p>${esc(t('home.pick_interests'))}</p>`
        + `<button type="button" class="btn btn--sm btn--violet" data-action="interests">${esc(t('home.pick'))}</button></div></section>`;
    const feed = listOf(h.feed).filter(isObj);
    if (S.user && feed.length) {
      out += homeSection('feed', 'fa-user-group', t('home.feed'), `<div class="feed">${feed.map(feedItem).join('')}</div>`);
    }
    out += shelf('trending', 'fa-fire', 'home.trending', h.trending,
      seeAll('#/explore', ' data-action="explore-sort" data-sort="trending"'));
    out += shelf('soon', 'fa-hourglass-half', 'home.soon', h.coming_soon);
    const packs = listOf(h.packs).filter(isObj);
    if (packs.length && typeof later.packCard === 'function') {
      out += homeSection('packs', 'fa-boxes-stacked', t('home.packs'),
        `<div class="shelf shelf--packs">${packs.map(later.packCard).join('')}</div>`, seeAll('#/packs'));
    }
    out += shelf('new', 'fa-bolt', 'home.new', h.new, seeAll('#/explore'));
    view().innerHTML = `<div class="page home${hero ? ' home--hero' : ''}" data-screen="home">${out}</div>`;
    uiCall('bindHero');
  }

  async function renderHome(quick) {
    if (!quick || !X.home) {
      const asked = currentRoute(true);
      view().innerHTML = `<div class="page home" data-screen="home">${skeletonGrid(4)}</div>`;
      const types = listOf(S.settings && S.settings.interests).join(',');
      let reply;
      try {
        reply = await get('home', { types });
      } catch (err) {
        if (currentRoute(true) !== asked) return;
        if (err && err.code === 'unauthorized' && S.user) O.sessionExpired();
        view().innerHTML = '<div class="page home" data-screen="home">'
          + empty('fa-plug-circle-xmark', t('common.error'), errMsg(err),
            `<button type="button" class="btn btn--primary" data-action="home-retry">${icon('fa-rotate-right')}<span>${esc(t('common.retry'))}</span></button>`)
          + '</div>';
        return;
      }
      X.home = isObj(reply) ? reply : {};
      if (currentRoute(true) !== asked) return;
    }
    drawHome();
  }

  // ------------------------------------------------ vanilla and launch bar

  const VANILLA_TARGETS = ['gtav', 'gta5', 'fivem_client'];

  function vanillaCandidates() {
    return S.installed.filter((r) => r && (r.mode === 'files' || r.mode === 'dlcpack')
      && VANILLA_TARGETS.some((prefix) => text(r.install_target).startsWith(prefix)));
  }

  const vanillaList = () => readList('vanilla');
  const saveVanilla = (list) => store.set('vanilla', JSON.stringify(list));

  function libraryTop() {
    const slots = listOf(X.slots).filter(isObj);
    const candidates = vanillaCandidates();
    if (!slots.length && !candidates.length) return '';
    let out = slots.map(slotButton).join('');
    if (candidates.length) {
      const stored = vanillaList();
      out += stored.length
        ? `<button type="button" class="btn btn--violet launchbar__vanilla" data-action="vanilla" data-on="0">${icon('fa-rotate-left')}<span>${esc(t('vanilla.restore', { n: stored.length }))}</span></button>`
        : `<button type="button" class="btn btn--ghost launchbar__vanilla" data-action="vanilla" data-on="1" title="${esc(t('vanilla.hint'))}">${icon('fa-power-off')}<span>${esc(t('vanilla.on'))}</span></button>`;
    }
    return `<div class="launchbar">${out}</div>`;
  }

  // set_enabled alone: null on success, else the error (already shown).
  async function switchMod(code, on, quiet) {
    try {
      await invoke('set_enabled', { code, enabled: !!on });
    } catch (err) {
      toast(errMsg(err), 'error', 7000);
      return err || {};
    }
    if (!quiet) toast(t(on ? 'mod.enabled' : 'mod.disabled_toast'));
    try {
      await O.loadInstalled();
    } catch (err) {
      // The list on screen stays as it was.
    }
    if (!quiet) O.refresh();
    return null;
  }

  async function setEnabled(code, on, quiet) {
    return (await switchMod(code, on, quiet)) === null;
  }

  // The stored list is written after every step, so that a reload part-way
  // still offers to put the mods back.
  async function enterVanilla() {
    const mods = vanillaCandidates().filter((r) => r.disabled !== true);
    if (mods.length) {
      const go = await modal({
        title: t('vanilla.on'),
        icon: 'fa-power-off',
        text: t('vanilla.confirm', { n: mods.length }),
        buttons: [
          { label: t('common.cancel'), value: false, cls: 'btn--ghost' },
          { label: t('vanilla.go'), value: true, cls: 'btn--primary' },
        ],
      });
      if (go !== true) return false;
    }
    const done = vanillaList();
    let n = 0;
    for (const r of mods) {
      if (await setEnabled(r.code, false, true)) {
        n += 1;
        if (!done.includes(r.code)) done.push(r.code);
        saveVanilla(done);
      }
    }
    toast(t('vanilla.done', { n }));
    return true;
  }

  // A mod that could not be enabled stays in the list, to be offered again;
  // one that is no longer installed leaves it.
  async function leaveVanilla() {
    const list = vanillaList();
    const rest = list.slice();
    let n = 0;
    for (const code of list) {
      const error = await switchMod(code, true, true);
      if (error === null) n += 1;
      if (error === null || error.code === 'not_installed') {
        rest.splice(rest.indexOf(code), 1);
        saveVanilla(rest);
      }
    }
    toast(t('vanilla.restored', { n }));
    return true;
  }

  let vanillaBusy = false;

  async function vanilla(on, el) {
    if (vanillaBusy) return;
    vanillaBusy = true;
    hold(el);
    let ran = false;
    try {
      ran = on ? await enterVanilla() : await leaveVanilla();
    } finally {
      vanillaBusy = false;
      release(el);
    }
    if (!ran) return;
    try {
      await O.loadInstalled();
    } catch (err) {
      // The list on screen stays as it was.
    }
    O.refresh();
  }

  // ---- Install steps ----
  // The pre-install dialog (which file, automatic or manual, the terms) and
  // the install queue's hooks; the queue itself lives in js/app.js.

  // The game slot that a project type's install target goes into.
  const TARGET_SLOT = Object.freeze({
    gtav_legacy: 'gta5_legacy',
    gtav_enhanced: 'gta5_enhanced',
    fivem_client_mods: 'fivem_app',
    fivem_resources: 'fivem_server',
    rdr2_lml: 'rdr2',
    redm_resources: 'redm_server',
    gtaiv_update: 'gtaiv',
    fallout_data: 'fallout',
    minecraft_mods: 'minecraft',
    blender_addons: 'blender_addons',
  });

  const idNum = (v) => (!missing(v) && Number.isSafeInteger(Number(v)) ? Number(v) : 0);
  const typeOfVariant = (v) => (isObj(v.type) ? v.type : {});

  // Whether the game that an install target goes into was found on the PC.
  function slotFound(target) {
    const key = own(TARGET_SLOT, target) ? TARGET_SLOT[target] : null;
    return !!key && listOf(S.settings && S.settings.slots).some((s) => isObj(s) && s.key === key && s.valid === true);
  }

  // The files of a project that can be installed: those with a latest version.
  const candidatesOf = (p) => listOf(p && p.variants).filter((v) => isObj(v) && isObj(v.latest));

  // The file to offer: the first whose game is on the PC, else the first
  // one; 0 when the project has none.
  function suggestVariant(p) {
    const list = candidatesOf(p);
    const found = list.find((v) => slotFound(typeOfVariant(v).install_target)) || list[0];
    return found ? idNum(found.id) : 0;
  }

  // The file of a chosen version; 0 when it has none or is not listed.
  function versionVariant(p, versionId) {
    const v = listOf(p.versions).find((x) => isObj(x) && String(x.id) === String(versionId));
    return v ? idNum(v.variant) : 0;
  }

  // An update whose terms the user accepted as they stand is not asked again.
  function termsUnchanged(inst, terms) {
    return !missing(inst.cgu_version) && text(inst.cgu_version) === text(terms.cgu_version)
      && text(inst.terms_hash) === text(terms.hash);
  }

  async function readProject(code) {
    if (isObj(S.detail) && S.detail.code === code && isObj(S.detail.terms)) return S.detail;
    const p = await get('projects/' + encodeURIComponent(code));
    if (!isObj(p)) throw null;
    return p;
  }

  function variantChoice(v, checked) {
    const ty = typeOfVariant(v);
    const latest = v.latest;
    const size = Number(latest.size);
    const line = [ty.label, missing(latest.version) ? null : 'v' + latest.version, size > 0 ? bytes(size) : null]
      .filter((part) => !missing(part)).join(' · ');
    const found = slotFound(ty.install_target)
      ? `<span class="inst-choice__found">${icon('fa-circle-check')}${esc(t('inst.detected'))}</span>` : '';
    return `<label class="inst-choice"><input type="radio" name="inst-variant" value="${idNum(v.id)}"${checked ? ' checked' : ''}>`
      + `<span class="inst-choice__icon">${icon(missing(ty.icon) ? 'fa-file' : String(ty.icon))}</span>`
      + `<span class="inst-choice__text"><strong>${esc(v.name)}</strong><small>${esc(line)}${found}</small></span></label>`;
  }

  function modeChoice(value, iconName, checked) {
    return `<label class="inst-choice"><input type="radio" name="inst-mode" value="${value}"${checked ? ' checked' : ''}>`
      + `<span class="inst-choice__icon">${icon(iconName)}</span>`
      + `<span class="inst-choice__text"><strong>${esc(t('inst.' + value))}</strong><small>${esc(t('inst.' + value + '_hint'))}</small></span></label>`;
  }

  // The terms block. `sections`: the creators' terms [{title, html}], html
  // already through the sanitiser; a title (a project of a pack of several)
  // heads its section, which then starts closed.
  function termsBlock(sections, cguUrl) {
    let out = `<div class="inst-part inst-terms"><p class="inst-label">${esc(t('terms.title'))}</p>`;
    sections.forEach((section) => {
      out += `<details class="inst-terms__creator"${missing(section.title) ? ' open' : ''}><summary>`
        + (missing(section.title) ? '' : `<strong>${esc(section.title)}</strong> — `)
        + `<span>${esc(t('terms.creator'))}</span></summary>`
        + `<div class="inst-terms__box md selectable">${section.html}</div></details>`;
    });
    out += `<p class="inst-terms__cgu">${esc(t('terms.cgu_text'))}</p>`;
    if (!missing(cguUrl)) {
      out += `<button type="button" class="btn btn--sm btn--ghost inst-terms__link" data-action="open-url" data-url="${esc(cguUrl)}">`
        + `${icon('fa-arrow-up-right-from-square')}<span>${esc(t('terms.cgu_link'))}</span></button>`;
    }
    return out + '<label class="check inst-accept"><input type="checkbox" name="inst-accept">'
      + `<span>${esc(t(sections.length ? 'terms.accept_both' : 'terms.accept_cgu'))}</span></label></div>`;
  }

  // A creator's terms, site markup through the sanitiser ('' when none).
  const creatorTerms = (terms) => O.safeHtml(isObj(terms) ? terms.project_html : null).trim();

  // Unticked, the acceptance box says so and is marked again at every
  // refused click; it may sit below the fold of the dialog's scroll area,
  // so it is brought into view and takes the focus.
  function termsAccepted(dlg) {
    const accept = $('input[name="inst-accept"]', dlg);
    if (accept && accept.checked) return true;
    toast(t('terms.must'), 'info');
    const label = accept ? accept.closest('label') : null;
    if (label) {
      label.classList.remove('is-required');
      void label.offsetWidth;
      label.classList.add('is-required');
      label.scrollIntoView({ block: 'center', behavior: 'smooth' });
    }
    if (accept) accept.focus({ preventScroll: true });
    return false;
  }

  // Automatic or manual, preset from the settings, with "remember".
  function modePart() {
    const manual = !!S.settings && S.settings.install_mode === 'manual';
    return `<div class="inst-part"><p class="inst-label">${esc(t('inst.how'))}</p><div class="inst-choices inst-choices--two">`
      + modeChoice('auto', 'fa-wand-magic-sparkles', !manual) + modeChoice('manual', 'fa-hand', manual) + '</div>'
      + '<label class="check inst-remember"><input type="checkbox" name="inst-remember">'
      + `<span>${esc(t('inst.remember'))}</span></label></div>`;
  }

  function chosenMode(dlg) {
    const mode = $('input[name="inst-mode"]:checked', dlg);
    const remember = $('input[name="inst-remember"]', dlg);
    return { mode: mode ? mode.value : null, remember: !!remember && remember.checked };
  }

  // A place in the install flows' queue of dialogs.
  const dialogTurn = () => (typeof O.dialogTurn === 'function' ? O.dialogTurn() : { wait: () => Promise.resolve(), release() {} });

  // The settings patch of the dialog: the accepted terms version, and the
  // install mode when the user asked to remember it. A failure is ignored.
  async function rememberChoices(terms, mode, remember) {
    const patch = {};
    if (!missing(terms.cgu_version)) patch.cgu_accepted = terms.cgu_version;
    if (remember && mode) patch.install_mode = mode;
    if (!Object.keys(patch).length) return;
    try {
      const view = await invoke('settings_set', { patch });
      if (isObj(view)) S.settings = view;
    } catch (err) {
      // Asked again next time.
    }
  }

  function installDialog(code, p, o, inst, imposed) {
    const candidates = candidatesOf(p);
    const terms = isObj(p.terms) ? p.terms : {};
    const official = p.official === true;
    let html = '';
    if (imposed === null && candidates.length >= 2) {
      const ids = candidates.map((v) => idNum(v.id));
      const wanted = [o.variantId, inst && inst.variant].map(idNum).find((id) => id && ids.includes(id));
      const preset = wanted || suggestVariant(p);
      html += `<div class="inst-part"><p class="inst-label">${esc(t('inst.which'))}</p><div class="inst-choices">`
        + candidates.map((v) => variantChoice(v, idNum(v.id) === preset)).join('') + '</div></div>';
    }
    if (!official) html += modePart();
    const creator = creatorTerms(terms);
    html += termsBlock(creator ? [{ title: '', html: creator }] : [], terms.cgu_url);

    async function confirm(dlg) {
      if (!termsAccepted(dlg)) return false;
      const radio = $('input[name="inst-variant"]:checked', dlg);
      let variantId = 0;
      if (imposed !== null) variantId = imposed;
      else if (radio) variantId = idNum(radio.value);
      else if (candidates.length) variantId = idNum(candidates[0].id);
      const { mode, remember } = chosenMode(dlg);
      await rememberChoices(terms, mode, remember);
      return { variantId, manual: mode === 'manual' };
    }

    return dialog({
      title: t('inst.title', { t: missing(p.title) ? code : p.title }),
      icon: 'fa-download',
      html: `<div class="inst">${html}</div>`,
      wide: true,
      buttons: [
        { label: t('common.cancel'), cls: 'btn--ghost', value: null },
        { label: t(inst ? 'common.update' : 'common.install'), cls: 'btn--primary', value: null, check: confirm },
      ],
    });
  }

  // {variantId, manual}, or null when the user cancelled or the project
  // could not be read.
  async function prepareInstall(code, opts) {
    const o = isObj(opts) ? opts : {};
    // Taken before the site is read: the dialogs of installs started
    // together show one after the other, in the order they were started.
    const turn = dialogTurn();
    try {
      let p;
      try {
        p = await readProject(code);
      } catch (err) {
        toast(errMsg(err), 'error');
        return null;
      }
      const imposed = missing(o.versionId) ? null : versionVariant(p, o.versionId);
      const inst = O.isInstalled(code);
      if (inst && !o.ask && termsUnchanged(inst, isObj(p.terms) ? p.terms : {})) {
        return {
          variantId: imposed !== null ? imposed : idNum(inst.variant),
          manual: inst.mode === 'download' && inst.reason === 'user_manual',
        };
      }
      await turn.wait();
      const answer = await installDialog(code, p, o, inst, imposed);
      return isObj(answer) ? answer : null;
    } finally {
      turn.release();
    }
  }

  // The install hint of the shown project's file that the record holds.
  function manualHint(r) {
    const p = S.detail;
    if (!isObj(p) || p.code !== r.code) return '';
    const v = listOf(p.variants).find((x) => isObj(x) && idNum(x.id) === idNum(r.variant));
    const hint = v && isObj(v.type) ? v.type.install_hint : null;
    return missing(hint) ? '' : String(hint);
  }

  // Where the archive of a manual install was saved.
  async function manualResult(entry, title) {
    const r = isObj(entry) ? entry : {};
    const hint = manualHint(r);
    const html = `<div class="inst-saved selectable">${esc(r.target_dir)}</div>`
      + (hint ? `<p class="inst-hint">${icon('fa-circle-info')}<span>${esc(hint)}</span></p>` : '');
    const open = await modal({
      title: t('inst.manual_done', { t: missing(title) ? text(r.title || r.code) : title }),
      icon: 'fa-hand',
      text: t('inst.manual_done_text'),
      html,
      buttons: [
        { label: t('common.close'), value: false, cls: 'btn--ghost' },
        { label: t('common.open_folder'), value: true, cls: 'btn--primary' },
      ],
    });
    if (open === true && !missing(r.target_dir)) invoke('open_folder', { path: String(r.target_dir) }).catch(() => {});
  }

  // A finished install may add a game of the maker: read the catalogue again.
  function afterInstall(entry) {
    X.games = null;
    if (isObj(entry) && entry.mode === 'game') toast(t('game.ready'), 'info', 6000);
  }

  // A read of the site that failed: the error and a way to try again (the
  // screen drawn anew), never an empty list or "not found" in its place.
  function failedState(err, extra) {
    return empty('fa-plug-circle-xmark', t('common.error'), errMsg(err), '<div class="empty__actions">'
      + `<button type="button" class="btn btn--primary" data-action="screen-retry">${icon('fa-rotate-right')}<span>${esc(t('common.retry'))}</span></button>`
      + (extra || '') + '</div>');
  }

  // ---- Site writes ----
  // Shared by members, packs and the project page's extras.

  const enc = encodeURIComponent;

  // A site write's message as a success toast, when it has one.
  function told(reply, ms) {
    if (isObj(reply) && !missing(reply.message)) toast(String(reply.message), 'ok', ms);
  }

  // A failed site request; an expired session signs the page out.
  function siteFailed(err, ms) {
    if (err && err.code === 'unauthorized' && S.user) O.sessionExpired();
    toast(errMsg(err), 'error', ms);
  }

  // One decimal (or `digits`), with the interface language's decimal mark.
  const decimalText = (value, digits) => O.decimal(value, digits === undefined ? 1 : digits);

  // The age of a site time (RFC 3339 text or Unix seconds); '' when unknown.
  function agoOf(value) {
    const seconds = secondsOf(value);
    return seconds > 0 ? ago(seconds * 1000) : '';
  }

  const nameOf = (who) => (isObj(who) ? text(who.username || who.name) : text(who));
  const sameName = (a, b) => !missing(a) && !missing(b) && lower(a) === lower(b);
  const isMe = (name) => !!S.user && sameName(S.user.username, name);

  // A site project's type label, from its own type or the site's list.
  function typeLabelOf(p) {
    const ty = isObj(p.type) ? p.type : listOf(S.types).find((x) => isObj(x) && x.key === p.type);
    return ty && !missing(ty.label) ? String(ty.label) : '';
  }

  const h2 = (iconName, title, n) => `<h2 class="h2">${icon(iconName)}<span>${esc(title)}</span>`
    + (n === undefined ? '' : `<span class="count">${esc(num(n))}</span>`) + '</h2>';

  // ---- Packs ----
  // Collections of catalogue projects that members assemble, share and
  // install in one go: the card, the list, the pack page and its changes,
  // the pack form, adding a project, and installing a whole pack.

  const packs = (() => {
    const packPath = (code) => 'packs/' + enc(code);
    const projectsOf = (pk) => listOf(pk && pk.projects).filter((p) => isObj(p) && !missing(p.code));
    const isPrivate = (pk) => pk.public === false || pk.public === 0;
    // Packs whose install runs: their button waits until it ends.
    const installing = new Set();

    // Files of the catalogue that the page can install for free.
    function packInstallable(pk) {
      return projectsOf(pk).filter((p) => O.kindOf(p) === 'file' && p.free !== false && p.coming_soon !== true
        && (!!p.has_file || isObj(p.latest)));
    }

    const toInstall = (pk) => packInstallable(pk).filter((p) => !O.isInstalled(p.code) || O.hasUpdate(p.code));

    function cover(c) {
      const bg = text(c.background);
      return `<span class="pack__cover" style="--c:${accent(c.code)}">`
        + (bg ? `<img src="${esc(bg)}" alt="" loading="lazy" decoding="async" draggable="false">` : '') + '</span>';
    }

    function packCard(pk) {
      if (!isObj(pk) || missing(pk.code)) return '';
      const covers = listOf(pk.covers).filter(isObj).slice(0, 4);
      const meta = [];
      if (!missing(pk.author)) meta.push(`<a class="pack__author" data-user="${esc(pk.author)}">${esc(pk.author)}</a>`);
      if (!missing(pk.count)) meta.push(`<span>${esc(t('pack.n', { n: num(pk.count) }))}</span>`);
      if (Number(pk.installs) > 0) meta.push(`<span class="stat">${icon('fa-download')}${esc(num(pk.installs))}</span>`);
      return `<article class="pack" tabindex="0" data-pack="${esc(pk.code)}" style="--c:${accent(pk.code)}">`
        + `<div class="pack__covers pack__covers--${covers.length || 1}">`
        + (covers.length ? covers.map(cover).join('') : `<span class="pack__none">${icon('fa-boxes-stacked')}</span>`)
        + '</div><div class="pack__body">'
        + `<h3 class="pack__title" title="${esc(pk.title)}"><span>${esc(pk.title)}</span>`
        + (isPrivate(pk) ? `<i class="fa-solid fa-lock pack__lock" title="${esc(t('pack.private'))}"></i>` : '') + '</h3>'
        + (meta.length ? `<p class="pack__meta">${meta.join('<span aria-hidden="true">·</span>')}</p>` : '')
        + '</div></article>';
    }

    const packGrid = (list) => `<div class="packs">${list.map(packCard).join('')}</div>`;

    // A click on a card opens its pack, unless it lands on a link or a
    // button inside it; so does Enter on the focused card.
    function bindCards() {
      const open = (el) => { location.hash = '#/pack/' + enc(el.getAttribute('data-pack')); };
      document.addEventListener('click', (e) => {
        const target = e.target instanceof Element ? e.target : null;
        const el = target ? target.closest('[data-pack]') : null;
        if (!el) return;
        const inner = target.closest('a, button, [data-user], [data-action]');
        if (inner && el.contains(inner)) return;
        open(el);
      });
      document.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' && e.target instanceof Element && e.target.matches('[data-pack]')) open(e.target);
      });
    }

    // -- the list

    function packsHead() {
      return head('packs', 'fa-boxes-stacked', S.user
        ? `<button type="button" class="btn btn--primary" data-action="pack-new">${icon('fa-plus')}<span>${esc(t('pack.new'))}</span></button>`
        : '');
    }

    async function renderPacks() {
      const asked = currentRoute(true);
      const who = S.user;
      view().innerHTML = `<div class="page packs-page" data-screen="packs">${packsHead()}${skeletonGrid(4)}</div>`;
      const cards = (list) => listOf(list).filter((pk) => isObj(pk) && !missing(pk.code));
      // The public list failing is no empty list: the screen says so.
      let failure = null;
      const [open, mine] = await Promise.all([
        get('packs').then(cards, (err) => {
          failure = isObj(err) ? err : { message: err };
          return [];
        }),
        who ? get('me/packs').then(cards, () => []) : Promise.resolve([]),
      ]);
      if (currentRoute(true) !== asked || S.user !== who) return;
      if (failure) {
        if (failure.code === 'unauthorized' && S.user) O.sessionExpired();
        view().innerHTML = `<div class="page packs-page" data-screen="packs">${packsHead()}${failedState(failure)}</div>`;
        return;
      }
      if (who) X.myPacks = mine;
      let out = packsHead();
      if (mine.length) out += '<section class="packs-page__mine">' + h2('fa-user', t('pack.mine'), mine.length) + packGrid(mine) + '</section>';
      out += open.length
        ? '<section class="packs-page__public">' + h2('fa-earth-europe', t('pack.public'), open.length) + packGrid(open) + '</section>'
        : empty('fa-boxes-stacked', t('pack.none'), t('pack.none_text'));
      view().innerHTML = `<div class="page packs-page" data-screen="packs">${out}</div>`;
    }

    // -- the pack page

    // The route the open pack was read for.
    let packRoute = null;
    const shownPack = () => (isObj(X.pack) && packRoute === currentRoute(true) ? X.pack : null);

    function packLead(pk) {
      const parts = [t('pack.n', { n: num(projectsOf(pk).length) })];
      if (Number(pk.total_size) > 0) parts.push(bytes(pk.total_size));
      if (Number(pk.installs) > 0) parts.push(t('pack.installs', { n: num(pk.installs) }));
      const by = missing(pk.author) ? ''
        : `${esc(t('common.by'))} <a data-user="${esc(pk.author)}">${esc(pk.author)}</a> · `;
      return `<p class="page__lead pack-page__lead">${by}${esc(parts.join(' · '))}</p>`;
    }

    function packActions(pk) {
      const code = ` data-code="${esc(pk.code)}"`;
      const wanted = toInstall(pk);
      let out = '';
      if (installing.has(pk.code)) {
        out += `<button type="button" class="btn btn--primary is-busy" disabled>${icon('fa-spinner fa-spin')}<span>${esc(t('common.queued'))}</span></button>`;
      } else if (wanted.length) {
        out += `<button type="button" class="btn btn--primary" data-action="pack-install"${code}>${icon('fa-download')}`
          + `<span>${esc(t('pack.install_all', { n: wanted.length }))}</span></button>`;
      } else if (packInstallable(pk).length) {
        out += `<span class="chip chip--ok pack-page__done">${icon('fa-check')}${esc(t('pack.all_installed'))}</span>`;
      }
      out += `<button type="button" class="btn" data-action="copy" data-text="${esc('zediverarevov://pack/' + pk.code)}">`
        + `${icon('fa-link')}<span>${esc(t('pack.copy_link'))}</span></button>`;
      if (pk.mine === true) {
        out += `<button type="button" class="btn" data-action="pack-edit"${code}>${icon('fa-pen')}<span>${esc(t('st.edit'))}</span></button>`
          + `<button type="button" class="btn btn--danger btn--icon" data-action="pack-delete"${code} title="${esc(t('common.remove'))}" aria-label="${esc(t('common.remove'))}">`
          + `${icon('fa-regular fa-trash-can')}</button>`;
      }
      return out;
    }

    function packRow(pk, p, i, n) {
      const size = p.latest && !missing(p.latest.size) ? p.latest.size : p.size;
      const who = nameOf(p.creator);
      const meta = [who ? `<a data-user="${esc(who)}">${esc(who)}</a>` : '', esc(typeLabelOf(p)),
        missing(size) ? '' : esc(bytes(size))].filter(Boolean);
      const at = ` data-code="${esc(pk.code)}" data-project="${esc(p.code)}"`;
      const tools = pk.mine === true
        ? `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-action="pack-move" data-dir="-1"${at} title="${esc(t('pack.up'))}" aria-label="${esc(t('pack.up'))}"${i === 0 ? ' disabled' : ''}>${icon('fa-arrow-up')}</button>`
          + `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-action="pack-move" data-dir="1"${at} title="${esc(t('pack.down'))}" aria-label="${esc(t('pack.down'))}"${i === n - 1 ? ' disabled' : ''}>${icon('fa-arrow-down')}</button>`
          + `<button type="button" class="btn btn--sm btn--ghost" data-action="pack-remove"${at}>${icon('fa-xmark')}<span>${esc(t('pack.remove'))}</span></button>`
        : '';
      return `<div class="row pack-row" data-project="${esc(p.code)}">`
        + `<div class="pack-row__art" data-open="${esc(p.code)}">${O.art(p)}</div>`
        + '<div class="pack-row__main">'
        + `<p class="pack-row__title"><span class="pack-row__n">${i + 1}.</span> <a data-open="${esc(p.code)}">${esc(p.title || p.code)}</a>`
        + `<span class="pack-row__chips">${O.statusChips(p, false)}</span></p>`
        + (meta.length ? `<p class="pack-row__meta">${meta.join(' · ')}</p>` : '')
        + '</div>'
        + `<div class="row__actions">${O.primaryAction(p, 'sm')}${tools}</div>`
        + '</div>';
    }

    function drawPack() {
      const pk = shownPack();
      if (!pk) return;
      const list = projectsOf(pk);
      const eyebrow = t('pack.eyebrow') + (isPrivate(pk) ? ' · ' + t('pack.private') : '');
      const notes = O.mdLite(pk.description);
      view().innerHTML = `<div class="page pack-page" data-screen="pack" data-code="${esc(pk.code)}" style="--c:${accent(pk.code)}">`
        + '<div class="page__head"><div>'
        + `<p class="page__eyebrow">${icon(isPrivate(pk) ? 'fa-lock' : 'fa-boxes-stacked')}<span>${esc(eyebrow)}</span></p>`
        + `<h1 class="page__title">${esc(pk.title)}</h1>${packLead(pk)}</div>`
        + `<div class="page__actions">${packActions(pk)}</div></div>`
        + (notes ? `<div class="md pack-page__desc">${notes}</div>` : '')
        + (list.length
          ? `<div class="rows pack-page__rows">${list.map((p, i) => packRow(pk, p, i, list.length)).join('')}</div>`
          : empty('fa-box-open', t('pack.empty'), t('pack.empty_text'),
            `<a class="btn btn--primary" href="#/explore">${icon('fa-compass')}<span>${esc(t('lib.go_explore'))}</span></a>`))
        + '</div>';
    }

    async function renderPack(code) {
      const asked = currentRoute(true);
      view().innerHTML = `<div class="page pack-page" data-screen="pack"><div class="skeleton pack-page__skeleton"></div>${skeletonGrid(4)}</div>`;
      let pk;
      try {
        pk = await get(packPath(code));
        if (!isObj(pk)) throw null;
      } catch (err) {
        if (currentRoute(true) !== asked) return;
        if (err && err.code === 'unauthorized' && S.user) O.sessionExpired();
        const back = `<a class="btn" href="#/packs">${icon('fa-arrow-left')}<span>${esc(t('common.back'))}</span></a>`;
        view().innerHTML = '<div class="page pack-page" data-screen="pack">'
          + (isObj(err) && err.code === 'not_found' ? empty('fa-box-open', t('pack.not_found'), errMsg(err), back) : failedState(err, back))
          + '</div>';
        return;
      }
      if (currentRoute(true) !== asked) return;
      X.pack = Object.assign({ code: String(code) }, pk);
      packRoute = asked;
      drawPack();
    }

    // -- changes on the pack page

    // Each answer brings the pack as it now stands.
    async function change(el, what, body) {
      const pk = X.pack;
      if (!isObj(pk)) return;
      hold(el);
      try {
        const reply = await send('POST', packPath(pk.code) + '/' + what, body);
        told(reply);
        X.myPacks = null;
        if (isObj(reply) && isObj(reply.pack) && X.pack === pk) X.pack = Object.assign({ code: pk.code }, reply.pack);
        drawPack();
      } catch (err) {
        siteFailed(err);
        release(el);
      }
    }

    function move(el) {
      const codes = [];
      projectsOf(X.pack).forEach((p) => {
        if (!codes.includes(p.code)) codes.push(p.code);
      });
      const i = codes.indexOf(attr(el, 'data-project'));
      const j = i + (Number(attr(el, 'data-dir')) < 0 ? -1 : 1);
      if (i < 0 || j < 0 || j >= codes.length) return undefined;
      [codes[i], codes[j]] = [codes[j], codes[i]];
      return change(el, 'order', { codes });
    }

    async function remove(el) {
      const pk = X.pack;
      if (!isObj(pk)) return;
      const sure = await modal({
        title: t('pack.delete'),
        icon: 'fa-trash-can',
        text: t('pack.delete_text', { t: text(pk.title) }),
        buttons: [
          { label: t('common.cancel'), value: false, cls: 'btn--ghost' },
          { label: t('common.remove'), value: true, cls: 'btn--danger' },
        ],
      });
      if (sure !== true) return;
      hold(el);
      try {
        await send('DELETE', packPath(pk.code), {});
      } catch (err) {
        siteFailed(err);
        release(el);
        return;
      }
      toast(t('pack.deleted'));
      X.myPacks = null;
      if (X.pack === pk) X.pack = null;
      location.hash = '#/packs';
    }

    // -- the pack form

    // The saved pack, or null when cancelled. A refusal of the site keeps
    // the form open with its message.
    async function packForm(pk, addCode) {
      const editing = isObj(pk) && !missing(pk.code);
      const html = '<div class="pack-form">'
        + `<label class="field"><span class="field__label">${esc(t('pack.f.title'))}</span>`
        + `<input class="input" name="titre" maxlength="100" required autocomplete="off" value="${esc(editing ? pk.title : '')}"></label>`
        + `<label class="field"><span class="field__label">${esc(t('pack.f.desc'))}</span>`
        + `<textarea class="input" name="description" rows="4" maxlength="3000">${esc(editing ? pk.description : '')}</textarea></label>`
        + `<label class="check pack-form__public"><input type="checkbox" name="public"${editing && isPrivate(pk) ? '' : ' checked'}>`
        + `<span><strong>${esc(t('pack.f.public'))}</strong><small>${esc(t('pack.f.public_hint'))}</small></span></label>`
        + '</div>';
      async function save(dlg) {
        const field = (name) => $(`[name="${name}"]`, dlg);
        const body = {
          titre: field('titre').value.trim(),
          description: field('description').value.trim(),
          public: field('public').checked ? 1 : 0,
        };
        if (!editing && !missing(addCode)) body.projects = [addCode];
        const reply = editing ? await send('PUT', packPath(pk.code), body) : await send('POST', 'packs', body);
        X.myPacks = null;
        told(reply);
        return { pack: isObj(reply) && isObj(reply.pack) ? reply.pack : null };
      }
      const answer = await dialog({
        title: t(editing ? 'pack.edit' : 'pack.new'),
        icon: 'fa-boxes-stacked',
        html,
        buttons: [
          { label: t('common.cancel'), cls: 'btn--ghost', value: null },
          { label: t(editing ? 'common.save' : 'pack.create'), cls: 'btn--primary', value: null, check: save },
        ],
      });
      return isObj(answer) ? answer.pack : null;
    }

    async function newPack() {
      const pk = await packForm(null);
      if (isObj(pk) && !missing(pk.code)) location.hash = '#/pack/' + enc(pk.code);
    }

    async function editPack() {
      const pk = X.pack;
      if (!isObj(pk)) return;
      const saved = await packForm(pk);
      if (!isObj(saved) || X.pack !== pk) return;
      X.pack = Object.assign({}, pk, saved);
      drawPack();
    }

    // -- adding a project from its page

    const NEW = '+new';

    async function createWith(code) {
      const pk = await packForm(null, code);
      if (isObj(pk)) toast(t('pack.added', { p: text(pk.title) }));
    }

    async function addToPack(code) {
      if (!S.user) return needLogin();
      if (missing(code)) return undefined;
      let mine = X.myPacks;
      if (!Array.isArray(mine)) {
        mine = await get('me/packs').then((list) => listOf(list).filter((pk) => isObj(pk) && !missing(pk.code)), () => []);
        X.myPacks = mine;
      }
      if (!mine.length) return createWith(code);
      const choice = (value, iconName, title, hint) => '<label class="inst-choice">'
        + `<input type="radio" name="pack-pick" value="${esc(value)}">`
        + `<span class="inst-choice__icon">${icon(iconName)}</span>`
        + `<span class="inst-choice__text"><strong>${esc(title)}</strong>${hint ? `<small>${esc(hint)}</small>` : ''}</span></label>`;
      const html = '<div class="inst-choices pack-pick">'
        + mine.map((pk) => choice(pk.code, isPrivate(pk) ? 'fa-lock' : 'fa-boxes-stacked', text(pk.title),
          t('pack.n', { n: num(Number(pk.count) || 0) }))).join('')
        + choice(NEW, 'fa-plus', t('pack.new'), '')
        + '</div>';
      const picked = await dialog({
        title: t('pack.add_to'),
        icon: 'fa-boxes-stacked',
        html,
        buttons: [
          { label: t('common.cancel'), cls: 'btn--ghost', value: null },
          {
            label: t('pack.add'),
            cls: 'btn--primary',
            value: null,
            check: (dlg) => {
              const radio = $('input[name="pack-pick"]:checked', dlg);
              return radio ? radio.value : false;
            },
          },
        ],
      });
      if (typeof picked !== 'string') return undefined;
      if (picked === NEW) return createWith(code);
      try {
        told(await send('POST', packPath(picked) + '/items', { code, add: 1 }));
        X.myPacks = null;
      } catch (err) {
        siteFailed(err);
      }
      return undefined;
    }

    // -- installing a pack

    function installHtml(list, full, size) {
      const names = full.map((p, i) => {
        const files = candidatesOf(p);
        const chosen = files.length > 1 ? files.find((v) => idNum(v.id) === suggestVariant(p)) : null;
        return `<li><strong>${esc(p.title || list[i].title || p.code)}</strong>`
          + (chosen ? ` <span class="pack-install__file">(${esc(chosen.name)})</span>` : '') + '</li>';
      });
      // Every creator's terms go through the sanitiser: they share the
      // dialog with the page's own delegated actions.
      const sections = [];
      full.forEach((p, i) => {
        const html = creatorTerms(p.terms);
        if (html) sections.push({ title: full.length > 1 ? text(p.title || list[i].title || p.code) : '', html });
      });
      const first = isObj(full[0].terms) ? full[0].terms : {};
      return '<div class="inst pack-install">'
        + `<p class="pack-install__lead">${esc(t('pack.install_text', { s: bytes(size) }))}</p>`
        + `<ol class="pack-install__list">${names.join('')}</ol>`
        + modePart()
        + termsBlock(sections, first.cgu_url)
        + '</div>';
    }

    async function runInstall(code) {
      let pk = isObj(X.pack) && X.pack.code === code ? X.pack : null;
      if (!pk) {
        try {
          pk = await get(packPath(code));
          if (!isObj(pk)) throw null;
        } catch (err) {
          siteFailed(err);
          return;
        }
      }
      const list = toInstall(pk);
      if (!list.length) {
        toast(t('pack.all_installed'), 'info');
        return;
      }
      const size = list.reduce((sum, p) => sum + (Number(p.latest && p.latest.size) || Number(p.size) || 0), 0);
      let full;
      try {
        full = await Promise.all(list.map((p) => readProject(p.code)));
      } catch (err) {
        siteFailed(err);
        return;
      }
      const firstTerms = isObj(full[0].terms) ? full[0].terms : {};
      const turn = dialogTurn();
      let answer;
      try {
        await turn.wait();
        answer = await dialog({
          title: t('pack.install_all', { n: list.length }),
          icon: 'fa-boxes-stacked',
          html: installHtml(list, full, size),
          wide: true,
          buttons: [
            { label: t('common.cancel'), cls: 'btn--ghost', value: null },
            {
              label: t('common.install'),
              cls: 'btn--primary',
              value: null,
              check: async (dlg) => {
                if (!termsAccepted(dlg)) return false;
                const { mode, remember } = chosenMode(dlg);
                await rememberChoices(firstTerms, mode, remember);
                return { manual: mode === 'manual' };
              },
            },
          ],
        });
      } finally {
        turn.release();
      }
      if (!isObj(answer)) return;
      send('POST', packPath(code) + '/installed', {}).catch(() => {});
      // One at a time, in the pack's order: a project that another needs
      // comes first. A failure does not stop the rest.
      for (let i = 0; i < full.length; i += 1) {
        const p = full[i];
        const official = p.official === true || list[i].official === true;
        await O.install(list[i].code, { prepared: true, variantId: suggestVariant(p), manual: official ? false : answer.manual });
      }
    }

    async function packInstall(code) {
      if (missing(code) || installing.has(code)) return;
      installing.add(code);
      drawPack();
      try {
        await runInstall(code);
      } finally {
        installing.delete(code);
        drawPack();
      }
    }

    bindCards();
    later.packCard = packCard;

    return {
      packCard,
      packInstallable,
      renderPacks,
      renderPack,
      redraw: drawPack,
      packInstall,
      packForm,
      addToPack,
      actions: {
        'pack-add': (el) => addToPack(attr(el, 'data-code')),
        'pack-new': () => newPack(),
        'pack-edit': () => editPack(),
        'pack-delete': (el) => remove(el),
        'pack-install': (el) => packInstall(attr(el, 'data-code')),
        'pack-remove': (el) => change(el, 'items', { code: attr(el, 'data-project'), add: 0 }),
        'pack-move': (el) => move(el),
      },
    };
  })();

  // ---- Members and follows ----
  // A member's public page (#/user/NAME) and the follow button, which the
  // project page shows for its creator too.

  const members = (() => {
    const SOCIAL_ICONS = {
      x: 'fa-brands fa-x-twitter',
      discord: 'fa-brands fa-discord',
      youtube: 'fa-brands fa-youtube',
      twitch: 'fa-brands fa-twitch',
      tiktok: 'fa-brands fa-tiktok',
      instagram: 'fa-brands fa-instagram',
      github: 'fa-brands fa-github',
      facebook: 'fa-brands fa-facebook',
      linkedin: 'fa-brands fa-linkedin',
      custom: 'fa-solid fa-link',
    };
    const socialIcon = (network) => (own(SOCIAL_ICONS, network) ? SOCIAL_ICONS[network] : 'fa-solid fa-link');

    // The route and account the open member page was read for.
    let profileRoute = null;
    let profileUser = null;
    const shownProfile = () => (isObj(X.profile) && profileRoute === currentRoute(true) && profileUser === S.user ? X.profile : null);

    function followButton(name, on, cls) {
      return `<button type="button" class="btn follow${on ? ' is-on' : ' btn--primary'}${cls ? ' ' + cls : ''}" data-action="follow"`
        + ` data-name="${esc(name)}" data-on="${on ? 1 : 0}" aria-pressed="${on}">`
        + `${icon(on ? 'fa-user-check' : 'fa-user-plus')}<span>${esc(t(on ? 'prof.following' : 'prof.follow'))}</span></button>`;
    }

    function setFollow(button, on) {
      button.setAttribute('data-on', on ? '1' : '0');
      button.setAttribute('aria-pressed', String(on));
      button.classList.toggle('is-on', on);
      button.classList.toggle('btn--primary', !on);
      const i = $('i', button);
      if (i) i.className = ic(on ? 'fa-user-check' : 'fa-user-plus');
      const label = $('span', button);
      if (label) label.textContent = t(on ? 'prof.following' : 'prof.follow');
    }

    async function follow(button, name) {
      if (!S.user) return needLogin();
      if (missing(name)) return undefined;
      const on = attr(button, 'data-on') === '1';
      hold(button);
      try {
        const reply = await send(on ? 'DELETE' : 'POST', 'users/follow?name=' + enc(name), {});
        const following = isObj(reply) && typeof reply.following === 'boolean' ? reply.following : !on;
        O.$$('[data-action="follow"]').filter((b) => sameName(b.getAttribute('data-name'), name)).forEach((b) => setFollow(b, following));
        const u = shownProfile();
        if (u && sameName(u.username, name)) {
          u.following = following;
          const followers = isObj(reply) && isObj(reply.counts) ? reply.counts.followers : undefined;
          if (!missing(followers)) {
            u.stats = Object.assign({}, isObj(u.stats) ? u.stats : {}, { followers });
            const cell = $('[data-stat="followers"] strong');
            if (cell) cell.textContent = num(followers);
          }
        }
        if (isObj(S.detail) && sameName(nameOf(S.detail.creator), name)) S.detail.following_creator = following;
        toast(t(following ? 'prof.toast_follow' : 'prof.toast_unfollow', { u: name }));
        // The followed creators' feed of the home screen changed.
        X.home = null;
      } catch (err) {
        siteFailed(err);
      } finally {
        release(button);
      }
      return undefined;
    }

    const pageOf = (inner) => `<div class="page profile" data-screen="user">${inner}</div>`;
    const backButton = (cls) => `<button type="button" class="btn ${cls || ''}" data-action="back">${icon('fa-arrow-left')}<span>${esc(t('common.back'))}</span></button>`;

    function profileHead(u) {
      const name = text(u.username);
      const online = u.online === true;
      const line = [];
      if (!missing(u.member_since)) line.push(esc(t('prof.since', { d: O.date(u.member_since) })));
      if (!online && !missing(u.last_seen)) line.push(esc(t('prof.seen', { d: agoOf(u.last_seen) })));
      const badges = listOf(u.badges).filter((b) => isObj(b) && !missing(b.label));
      return '<div class="profile__head">'
        + `<div class="profile__avatar">${avatar(name, u.avatar)}`
        + (online ? `<span class="profile__dot" title="${esc(t('live.online'))}"></span>` : '') + '</div>'
        + '<div class="profile__who">'
        + `<h1 class="profile__name">${esc(name)}`
        + (missing(u.role_label) ? '' : `<span class="chip chip--violet profile__role">${esc(u.role_label)}</span>`) + '</h1>'
        + (line.length ? `<p class="profile__line">${line.join(' · ')}</p>` : '')
        + (badges.length
          ? `<ul class="badges">${badges.map((b) => `<li class="badge" title="${esc(b.label)}">${icon(missing(b.icon) ? 'fa-award' : String(b.icon))}<span>${esc(b.label)}</span></li>`).join('')}</ul>`
          : '')
        + '</div></div>';
    }

    function profileActions(u) {
      const name = text(u.username);
      let out = '';
      if (u.is_me === true) {
        out += `<button type="button" class="btn btn--primary" data-open-site="/edit_profile">${icon('fa-pen')}<span>${esc(t('prof.edit'))}</span></button>`;
      } else if (S.user) {
        out += followButton(name, u.following === true);
        out += `<button type="button" class="btn btn--ghost" data-action="report-user" data-name="${esc(name)}" title="${esc(t('rep.user'))}">`
          + `${icon('fa-flag')}<span>${esc(t('rep.send'))}</span></button>`;
      }
      listOf(u.socials).filter((s) => isObj(s) && !missing(s.url)).forEach((s) => {
        const label = missing(s.label) ? text(s.network) : String(s.label);
        out += `<button type="button" class="btn btn--icon profile__social" data-action="open-url" data-url="${esc(s.url)}" title="${esc(label)}" aria-label="${esc(label)}">`
          + `${icon(socialIcon(s.network))}</button>`;
      });
      if (!missing(u.url)) {
        out += `<button type="button" class="btn btn--ghost" data-action="open-url" data-url="${esc(u.url)}">${icon('fa-globe')}<span>${esc(t('common.view_site'))}</span></button>`;
      }
      return out;
    }

    // A count's label, in its singular when the number reads as one in the
    // interface's language ("1 abonné", "21 подписчик").
    function countLabel(n, key, one) {
      const value = Number(n) || 0;
      let form = 'other';
      try {
        form = new Intl.PluralRules(document.documentElement.lang || lang()).select(value);
      } catch (err) {
        form = value === 1 ? 'one' : 'other';
      }
      return t(form === 'one' ? 'prof.one.' + one : key);
    }

    function profileStats(u) {
      const st = isObj(u.stats) ? u.stats : {};
      const tile = (key, value, label) => `<div class="pstat" data-stat="${key}"><strong>${esc(value)}</strong><span>${esc(label)}</span></div>`;
      const counted = (key, n, label, one) => tile(key, num(n), countLabel(n, label, one));
      const tiles = [counted('projects', st.projects, 'prof.projects', 'projects'), counted('downloads', st.downloads, 'detail.downloads', 'downloads')];
      if (Number(st.launches) > 0) tiles.push(counted('launches', st.launches, 'stats.launches', 'launches'));
      if (Number(st.rating) > 0) tiles.push(tile('rating', decimalText(st.rating) + ' ★', t('prof.rating', { n: num(st.ratings) })));
      tiles.push(counted('followers', st.followers, 'prof.followers', 'followers'), counted('following', st.following, 'prof.following_n', 'following'));
      return `<div class="profile__stats">${tiles.join('')}</div>`;
    }

    function drawUser() {
      const u = shownProfile();
      if (!u) return;
      const name = text(u.username);
      const projects = listOf(u.projects).filter((p) => isObj(p) && !missing(p.code));
      const userPacks = listOf(u.packs).filter((pk) => isObj(pk) && !missing(pk.code));
      view().innerHTML = pageOf(`<div class="profile__banner" style="--c:${accent(name)}">`
        + (missing(u.banner) ? '' : `<img class="profile__banner-img" src="${esc(u.banner)}" alt="" decoding="async" draggable="false">`)
        + backButton('btn--sm btn--glass profile__back') + '</div>'
        + '<div class="profile__top">' + profileHead(u)
        + `<div class="profile__actions">${profileActions(u)}</div></div>`
        + (missing(u.bio) ? '' : `<p class="profile__bio selectable">${esc(u.bio)}</p>`)
        + profileStats(u)
        + '<section class="profile__projects">'
        + (projects.length
          ? h2('fa-cubes', t('prof.projects'), projects.length) + `<div class="grid">${projects.map((p) => O.card(p)).join('')}</div>`
          : empty('fa-cube', t('prof.no_projects')))
        + '</section>'
        + (userPacks.length
          ? '<section class="profile__packs">' + h2('fa-boxes-stacked', t('nav.packs'), userPacks.length)
            + `<div class="packs">${userPacks.map(packs.packCard).join('')}</div></section>`
          : ''));
    }

    async function renderUser(name) {
      const asked = currentRoute(true);
      const who = S.user;
      view().innerHTML = pageOf(`<div class="profile__banner skeleton"></div>${skeletonGrid(4)}`);
      let u;
      try {
        u = await get('users', { name: text(name) });
        if (!isObj(u)) throw null;
      } catch (err) {
        if (currentRoute(true) !== asked || S.user !== who) return;
        if (err && err.code === 'unauthorized' && S.user) O.sessionExpired();
        view().innerHTML = pageOf(isObj(err) && err.code === 'not_found'
          ? empty('fa-user-slash', t('prof.not_found'), errMsg(err), backButton())
          : failedState(err, backButton()));
        return;
      }
      if (currentRoute(true) !== asked || S.user !== who) return;
      X.profile = u;
      profileRoute = asked;
      profileUser = who;
      drawUser();
    }

    return {
      renderUser,
      redraw: drawUser,
      follow,
      followButton,
      actions: {
        follow: (el) => follow(el, attr(el, 'data-name')),
      },
    };
  })();

  // ---- Project page extras ----
  // What the project page asks of this module: the member buttons of its
  // head, the files list, the beta call-out, the live figures, the reviews
  // tab, and the bug-report and report forms.

  const extras = (() => {
    const projectPath = (code) => 'projects/' + enc(code);
    const shownProject = (code) => isObj(S.detail) && S.detail.code === code;

    // Label keys of the live figures, in their order.
    const LIVE_METRICS = Object.freeze({
      uniquePlayers: 'live.m.unique',
      plays: 'live.m.plays',
      peakCCU: 'live.m.peak',
      minutesPlayed: 'live.m.minutes',
      averageMinutesPerPlayer: 'live.m.avg',
      favorites: 'live.m.favorites',
      recommendations: 'live.m.reco',
      playing: 'live.m.playing',
      visits: 'live.m.visits',
      version: 'live.m.version',
    });

    const PROJECT_REASONS = ['malware', 'broken', 'stolen', 'inappropriate', 'spam', 'other'];
    const MEMBER_REASONS = ['spam', 'inappropriate', 'harassment', 'impersonation', 'copyright', 'other'];

    const iconButton = (actionName, iconName, title, attrs) => `<button type="button" class="btn btn--lg btn--icon btn--glass"`
      + ` data-action="${actionName}"${attrs || ''} title="${esc(title)}" aria-label="${esc(title)}">${icon(iconName)}</button>`;

    function detailActions(p) {
      if (!S.user || !isObj(p)) return '';
      const code = ` data-code="${esc(p.code)}"`;
      const creator = nameOf(p.creator);
      let out = iconButton('pack-add', 'fa-boxes-stacked', t('pack.add_to'), code);
      if (creator && !isMe(creator)) out += members.followButton(creator, p.following_creator === true, 'btn--lg');
      out += iconButton('feedback', 'fa-bug', t('fb.title'), code);
      if (!isMe(creator)) {
        out += `<button type="button" class="btn btn--lg btn--icon btn--glass" data-action="report"${code} title="${esc(t('rep.title'))}"`
          + ` aria-label="${esc(t('rep.send'))}">${icon('fa-flag')}</button>`;
      }
      return out;
    }

    // -- files

    function filesList(p, inst) {
      const files = candidatesOf(p);
      if (files.length < 2 || O.kindOf(p) !== 'file') return '';
      const installed = inst ? idNum(inst.variant) : null;
      const offered = p.free !== false && !own(S.jobs, p.code);
      const rows = files.map((v) => {
        const ty = typeOfVariant(v);
        const line = [ty.label, missing(v.latest.version) ? null : 'v' + v.latest.version,
          missing(v.latest.size) ? null : bytes(v.latest.size)].filter((x) => !missing(x)).join(' · ');
        let end = '';
        if (installed !== null && idNum(v.id) === installed) {
          end = `<span class="chip chip--ok">${icon('fa-check')}${esc(t('common.installed'))}</span>`;
        } else if (offered) {
          end = `<button type="button" class="btn btn--sm${inst ? '' : ' btn--primary'}" data-action="install-variant" data-code="${esc(p.code)}" data-variant="${idNum(v.id)}">`
            + `${icon('fa-arrow-down')}<span>${esc(t(inst ? 'files.switch' : 'common.install'))}</span></button>`;
        }
        return '<li class="files__row">'
          + `<span class="files__icon">${icon(missing(ty.icon) ? 'fa-file' : String(ty.icon))}</span>`
          + `<span class="files__text"><strong>${esc(v.name)}</strong><small>${esc(line)}</small></span>`
          + `<span class="files__end">${end}</span></li>`;
      });
      return `<section class="panel files"><h3 class="panel__title">${esc(t('files.title', { n: files.length }))}</h3>`
        + `<ul class="files__list">${rows.join('')}</ul></section>`;
    }

    // -- beta

    const betaList = () => listOf(S.settings && S.settings.beta).filter((c) => typeof c === 'string');

    function betaBlock(p) {
      if (p.is_tester !== true) return '';
      const on = betaList().includes(p.code);
      return '<div class="callout callout--beta detail__notice beta">'
        + `${icon('fa-flask')}<div class="beta__text"><strong>${esc(t('beta.title'))}</strong>`
        + `<p>${esc(t(on ? 'beta.on_text' : 'beta.off_text'))}</p></div>`
        + `<button type="button" class="btn btn--sm${on ? '' : ' btn--violet'}" data-action="beta" data-code="${esc(p.code)}" data-on="${on ? 0 : 1}">`
        + `${esc(t(on ? 'beta.leave' : 'beta.join'))}</button></div>`;
    }

    async function toggleBeta(code, on, el) {
      if (missing(code)) return;
      const list = betaList().filter((c) => c !== code);
      if (on) list.push(code);
      hold(el);
      try {
        const saved = await invoke('settings_set', { patch: { beta: list } });
        if (isObj(saved)) S.settings = saved;
      } catch (err) {
        toast(errMsg(err), 'error');
        release(el);
        return;
      }
      toast(t(on ? 'beta.joined' : 'beta.left'));
      await O.checkUpdates(true);
      O.refresh();
    }

    // -- live figures

    function metricValue(key, value) {
      if (typeof value === 'number' && Number.isFinite(value)) {
        return key === 'averageMinutesPerPlayer' ? decimalText(value) + ' min' : num(Math.round(value));
      }
      return typeof value === 'string' ? value : null;
    }

    function liveBlock(p) {
      const live = isObj(p.live) ? p.live : null;
      if (!live) return '';
      const fortnite = live.kind === 'fortnite';
      const metrics = isObj(live.metrics) ? live.metrics : {};
      const shown = Object.keys(metrics)
        .filter((key) => own(LIVE_METRICS, key) && !(key === 'playing' && live.kind === 'roblox'))
        .map((key) => [key, metricValue(key, metrics[key])])
        .filter(([, value]) => !missing(value));
      const players = !missing(live.players);
      const state = live.online === true ? 'on' : live.online === false ? 'off' : null;
      if (!players && !shown.length && state === null) return '';
      const status = `<span class="live__dot${state === 'off' ? ' is-off' : ''}"></span>`
        + `<strong>${esc(t(state === 'on' ? 'live.online' : state === 'off' ? 'live.offline' : 'live.title'))}</strong>`
        + (missing(live.name) ? '' : ` · <span class="live__name selectable">${esc(live.name)}</span>`);
      const sub = [missing(live.source) ? null : text(live.source),
        agoOf(live.updated_at),
        live.stale === true ? t('live.stale') : null].filter((x) => !missing(x));
      return '<section class="panel live">'
        + `<p class="live__status">${status}</p>`
        + (sub.length ? `<p class="live__sub">${esc(sub.join(' · '))}</p>` : '')
        + (players
          ? '<p class="live__players">'
            + `<strong>${esc(num(live.players) + (missing(live.max) ? '' : ' / ' + num(live.max)))}</strong> `
            + `<span>${esc(t(fortnite ? 'live.peak_yday' : 'live.players'))}</span></p>`
          : '')
        + (shown.length
          ? `<dl class="live__metrics">${shown.map(([key, value]) => `<div class="live__metric"><dt>${esc(t(LIVE_METRICS[key]))}</dt><dd>${esc(value)}</dd></div>`).join('')}</dl>`
          : '')
        + (fortnite ? `<p class="live__note">${esc(t('live.fn_note'))}</p>` : '')
        + '</section>';
    }

    function detailTop(p, inst) {
      if (!isObj(p)) return '';
      return filesList(p, inst) + betaBlock(p) + liveBlock(p);
    }

    // -- reviews

    // The open reviews box: its number, project, reply and pending rating.
    let boxes = 0;
    let rv = null;
    const rvBox = (seq) => document.querySelector(`.rv[data-rv="${seq}"]`);

    const stars = (n, cls) => [1, 2, 3, 4, 5]
      .map((i) => `<i class="${i <= n ? 'fa-solid' : 'fa-regular'} fa-star${cls ? ' ' + cls : ''}"></i>`).join('');

    function summary(data) {
      const count = Number(data.count) || 0;
      const average = Number(data.average);
      const known = count > 0 && Number.isFinite(average);
      const dist = isObj(data.distribution) ? data.distribution : {};
      const counts = [5, 4, 3, 2, 1].map((n) => [n, Number(dist[n]) || 0]);
      const top = Math.max(1, ...counts.map(([, c]) => c));
      return '<div class="rv__summary">'
        + `<div class="rv__score"><strong class="rv__avg">${esc(known ? decimalText(average) : '—')}</strong>`
        + `<span class="rv__stars">${stars(known ? Math.round(average) : 0)}</span>`
        + `<small>${esc(t('rv.count', { n: num(count) }))}</small></div>`
        + '<div class="rv__bars">' + counts.map(([n, c]) => `<div class="rv__bar"><span>${n}</span>`
          + `<span class="rv__track"><span class="rv__fill" style="width:${((c / top) * 100).toFixed(1)}%"></span></span>`
          + `<span class="rv__n">${esc(num(c))}</span></div>`).join('') + '</div>'
        + '</div>';
    }

    function reviewForm(data) {
      if (!S.user) {
        return `<div class="callout rv__login">${icon('fa-right-to-bracket')}<p>${esc(t('rv.login'))}</p>`
          + `<button type="button" class="btn btn--sm btn--primary" data-action="show-login">${esc(t('user.login'))}</button></div>`;
      }
      if (data.can_comment === false) return `<div class="callout rv__closed">${icon('fa-lock')}<p>${esc(t('rv.unpublished'))}</p></div>`;
      const rate = data.can_rate === true;
      const mine = Number(data.mine) || 0;
      let out = '<div class="rv__form">';
      if (rate) {
        out += `<div class="rv__rate"><span class="rv__label">${esc(t(mine ? 'rv.your_edit' : 'rv.your'))}</span><span class="rv__pick">`
          + [1, 2, 3, 4, 5].map((n) => `<button type="button" class="rv__star${n <= mine ? ' is-on' : ''}" data-action="rv-star" data-n="${n}" aria-label="${n}/5" title="${n}/5">`
            + `<i class="${n <= mine ? 'fa-solid' : 'fa-regular'} fa-star"></i></button>`).join('')
          + '</span>'
          + (mine ? `<button type="button" class="btn btn--sm btn--ghost rv__unrate" data-action="rv-unrate">${esc(t('rv.unrate'))}</button>` : '')
          + '</div>';
      } else if (data.rate_block === 'member') {
        out += `<p class="rv__help">${icon('fa-circle-info')}<span>${esc(t('rv.own'))}</span></p>`;
      }
      out += `<textarea class="input rv__text" rows="3" maxlength="2000" placeholder="${esc(t(rate ? 'rv.placeholder' : 'rv.reply'))}"></textarea>`
        + `<div class="rv__send"><button type="button" class="btn btn--primary" data-action="rv-send">${icon('fa-paper-plane')}<span>${esc(t('rv.send'))}</span></button></div>`;
      return out + '</div>';
    }

    function comment(c, code) {
      const who = text(c.user);
      const note = Number(c.note) || 0;
      const body = text(c.text);
      let tools = '';
      if (c.can_delete === true) {
        tools += `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-action="rv-delete" data-id="${esc(c.id)}" title="${esc(t('rv.delete'))}" aria-label="${esc(t('rv.delete'))}">`
          + `${icon('fa-regular fa-trash-can')}</button>`;
      }
      if (S.user && c.mine !== true && who) {
        const quote = Array.from(body).slice(0, 300).join('');
        tools += `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-action="report-user" data-name="${esc(who)}"`
          + ` data-details="${esc(t('rep.comment_on', { p: code, x: quote }))}" title="${esc(t('rep.comment'))}" aria-label="${esc(t('rep.comment'))}">`
          + `${icon('fa-regular fa-flag')}</button>`;
      }
      return '<li class="rv__comment">'
        + (who ? `<a class="rv__avatar" data-user="${esc(who)}">${avatar(who, c.avatar)}</a>` : avatar('?'))
        + '<div class="rv__main"><p class="rv__head">'
        + (who ? `<a class="rv__who" data-user="${esc(who)}">${esc(who)}</a>` : '')
        + (note ? `<span class="rv__stars rv__stars--sm">${stars(note)}</span>` : '')
        + `<small class="rv__when">${esc(agoOf(c.date))}</small>`
        + (tools ? `<span class="rv__tools">${tools}</span>` : '')
        + '</p>'
        + (body ? `<p class="rv__body selectable">${esc(body)}</p>` : '')
        + '</div></li>';
    }

    function drawReviews(box) {
      const data = rv.data;
      const list = listOf(data.comments).filter(isObj);
      box.innerHTML = summary(data) + reviewForm(data)
        + (list.length
          ? `<ul class="rv__list">${list.map((c) => comment(c, rv.code)).join('')}</ul>`
          : `<p class="rv__none">${esc(t('rv.none'))}</p>`);
    }

    async function loadReviews(code, seq) {
      let data;
      try {
        data = await get(projectPath(code) + '/reviews');
      } catch (err) {
        const box = rvBox(seq);
        if (!box || !shownProject(code)) return;
        box.innerHTML = empty('fa-triangle-exclamation', t('common.error'), errMsg(err));
        return;
      }
      // Dropped once the box is gone or another project is open.
      const box = rvBox(seq);
      if (!box || !shownProject(code)) return;
      rv = { seq, code, data: isObj(data) ? data : {}, pending: 0 };
      drawReviews(box);
    }

    function reviewsTab(p) {
      if (!isObj(p)) return '';
      const seq = (boxes += 1);
      // Once the page has put the box in place.
      Promise.resolve().then(() => loadReviews(p.code, seq));
      return `<div class="rv" data-rv="${seq}"><div class="skeleton rv__skeleton"></div><div class="skeleton rv__skeleton"></div></div>`;
    }

    // The open box's state, when the control is in it.
    function openReviews(el) {
      const box = el ? el.closest('.rv') : null;
      return box && rv && String(rv.seq) === box.getAttribute('data-rv') ? box : null;
    }

    function pickStar(el) {
      const box = openReviews(el);
      if (!box) return;
      rv.pending = Number(attr(el, 'data-n')) || 0;
      O.$$('.rv__star', box).forEach((star, i) => {
        const on = i < rv.pending;
        star.classList.toggle('is-on', on);
        const glyph = $('i', star);
        if (glyph) glyph.className = (on ? 'fa-solid' : 'fa-regular') + ' fa-star';
      });
    }

    async function sendReview(el) {
      const box = openReviews(el);
      if (!box) return;
      const { code, data, pending } = rv;
      const area = $('.rv__text', box);
      const words = area ? area.value.trim() : '';
      const rate = data.can_rate === true;
      const mine = Number(data.mine) || 0;
      const rating = rate && pending > 0 && pending !== mine ? pending : 0;
      if (!words && !rating) {
        toast(t('rv.empty'), 'error');
        return;
      }
      hold(el);
      try {
        told(await send('POST', projectPath(code) + '/reviews', { note: rating, text: words }));
      } catch (err) {
        siteFailed(err);
        release(el);
        return;
      }
      loadReviews(code, rv.seq);
    }

    async function dropReview(el, commentId) {
      const box = openReviews(el);
      if (!box) return;
      const { code, seq } = rv;
      const sure = await modal({
        title: t(commentId === null ? 'rv.unrate_q' : 'rv.delete_q'),
        icon: 'fa-trash-can',
        buttons: [
          { label: t('common.cancel'), value: false, cls: 'btn--ghost' },
          { label: t(commentId === null ? 'rv.unrate' : 'rv.delete'), value: true, cls: 'btn--danger' },
        ],
      });
      if (sure !== true) return;
      try {
        told(await send('DELETE', projectPath(code) + '/reviews', commentId === null ? {} : { comment_id: commentId }));
      } catch (err) {
        siteFailed(err);
        return;
      }
      loadReviews(code, seq);
    }

    // -- bug reports and ideas

    // The game slot of an install target: its slot in the installer's
    // table, when the settings hold it with a valid folder.
    function slotOf(target) {
      const key = target === 'gtav_mods' ? 'gta5_legacy' : own(TARGET_SLOT, target) ? TARGET_SLOT[target] : null;
      if (!key) return null;
      return listOf(S.settings && S.settings.slots).find((s) => isObj(s) && s.key === key && s.valid === true) || null;
    }

    function feedbackContext(code) {
      const inst = O.isInstalled(code);
      const target = inst ? text(inst.install_target) : '';
      const slot = inst ? slotOf(target) : null;
      const ua = navigator.userAgent || '';
      const platform = (navigator.userAgentData && navigator.userAgentData.platform) || navigator.platform || '';
      return {
        app: S.info && !missing(S.info.version) ? S.info.version : null,
        os: /windows/i.test(ua) ? 'Windows' : platform,
        lang: lang(),
        installed: inst ? {
          version: missing(inst.version) ? null : inst.version, mode: missing(inst.mode) ? null : inst.mode, target, disabled: inst.disabled === true,
        } : null,
        game: slot ? { slot: slot.key, edition: missing(slot.edition) ? null : slot.edition } : null,
        other_mods: inst ? S.installed.filter((r) => r && r.code !== code && text(r.install_target) === target).length : 0,
      };
    }

    async function feedback(code) {
      if (!S.user) return needLogin();
      if (missing(code)) return undefined;
      const p = shownProject(code) ? S.detail : { code };
      const inst = O.isInstalled(code);
      const context = feedbackContext(code);
      const kind = (value, key, iconName, checked) => `<label><input type="radio" name="fb-type" value="${value}"${checked ? ' checked' : ''}>`
        + `${icon(iconName)}<span>${esc(t(key))}</span></label>`;
      const html = '<div class="fb">'
        + `<p class="modal__text">${esc(t('fb.lead', { t: missing(p.title) ? code : p.title }))}</p>`
        + `<div class="seg fb__type">${kind('bug', 'fb.bug', 'fa-bug', true)}${kind('idee', 'fb.idea', 'fa-lightbulb', false)}</div>`
        + `<label class="field"><span class="field__label">${esc(t('fb.message'))}</span>`
        + `<textarea class="input" name="fb-message" rows="5" required minlength="10" maxlength="4000" placeholder="${esc(t('fb.placeholder'))}"></textarea></label>`
        + `<details class="fb__context"><summary>${esc(t('fb.context'))}</summary>`
        + `<pre class="fb__json selectable">${esc(JSON.stringify(context, null, 2))}</pre></details>`
        + '</div>';
      const sent = await dialog({
        title: t('fb.title'),
        icon: 'fa-bug',
        html,
        buttons: [
          { label: t('common.cancel'), cls: 'btn--ghost', value: null },
          {
            label: t('fb.send'),
            cls: 'btn--primary',
            value: true,
            check: async (dlg) => {
              const type = $('input[name="fb-type"]:checked', dlg);
              const area = $('[name="fb-message"]', dlg);
              // Too short or empty: the browser says so on the field.
              if (!area.reportValidity()) return false;
              const message = area.value.trim();
              const version = inst && !missing(inst.version) ? inst.version : missing(p.version) ? '' : p.version;
              told(await send('POST', projectPath(code) + '/feedback', {
                type: type ? type.value : 'bug', message, version: String(version), context,
              }), 6000);
              return true;
            },
          },
        ],
      });
      return sent;
    }

    // -- reports

    // A report on a project (`member` null) or a member, with details given
    // beforehand (a comment).
    async function report(code, member, details) {
      if (!S.user) return needLogin();
      const onMember = !missing(member);
      if (!onMember && missing(code)) return undefined;
      const reasons = onMember ? MEMBER_REASONS : PROJECT_REASONS;
      const html = '<div class="rep">'
        + `<p class="modal__text">${esc(t(onMember ? 'rep.user_lead' : 'rep.lead'))}</p>`
        + '<div class="rep__reasons">' + reasons.map((r) => `<label class="check"><input type="radio" name="rep-reason" value="${r}"><span>${esc(t('rep.r.' + r))}</span></label>`).join('') + '</div>'
        + `<label class="field"><span class="field__label">${esc(t('rep.details'))}</span>`
        + `<textarea class="input" name="rep-details" rows="3" maxlength="2000">${esc(details)}</textarea></label>`
        + '</div>';
      return dialog({
        title: onMember ? t('rep.user_title', { u: member }) : t('rep.title'),
        icon: 'fa-flag',
        html,
        buttons: [
          { label: t('common.cancel'), cls: 'btn--ghost', value: null },
          {
            label: t('rep.send'),
            cls: 'btn--danger',
            value: true,
            check: async (dlg) => {
              const reason = $('input[name="rep-reason"]:checked', dlg);
              if (!reason) {
                toast(t('rep.pick'), 'info');
                return false;
              }
              const path = onMember ? 'users/report?name=' + enc(member) : projectPath(code) + '/report';
              told(await send('POST', path, { reason: reason.value, details: $('[name="rep-details"]', dlg).value.trim() }), 6000);
              return true;
            },
          },
        ],
      });
    }

    return {
      detailActions,
      detailTop,
      liveBlock,
      LIVE_METRICS,
      toggleBeta,
      reviewsTab,
      loadReviews,
      feedback,
      feedbackContext,
      report,
      actions: {
        'install-variant': (el) => O.install(attr(el, 'data-code'), { variantId: idNum(attr(el, 'data-variant')), ask: true }),
        beta: (el) => toggleBeta(attr(el, 'data-code'), attr(el, 'data-on') === '1', el),
        feedback: (el) => feedback(attr(el, 'data-code')),
        report: (el) => report(attr(el, 'data-code'), null, ''),
        'report-user': (el) => report(null, attr(el, 'data-name'), attr(el, 'data-details')),
        'rv-star': (el) => pickStar(el),
        'rv-send': (el) => sendReview(el),
        'rv-unrate': (el) => dropReview(el, null),
        'rv-delete': (el) => {
          const id = attr(el, 'data-id');
          return dropReview(el, /^\d+$/.test(id) ? Number(id) : id);
        },
      },
    };
  })();

  // ------------------------------------------------------------------ hooks

  function titleOf(code) {
    const find = (list) => {
      const p = listOf(list).find((x) => isObj(x) && x.code === code);
      return p && !missing(p.title) ? String(p.title) : null;
    };
    const h = isObj(X.home) ? X.home : {};
    const lists = [X.games, X.pack && X.pack.projects, X.profile && X.profile.projects,
      h.showcase, h.games, h.for_you, listOf(h.feed).map((item) => isObj(item) && item.project), h.trending, h.coming_soon, h.new];
    for (const list of lists) {
      const title = find(list);
      if (title) return title;
    }
    return null;
  }

  function refresh(route) {
    if (route === 'home') return renderHome(true);
    if (route === 'games') {
      const q = document.getElementById('games-q');
      if (q && document.activeElement === q) return undefined;
      return renderGames(true);
    }
    if (route === 'pack') return packs.redraw();
    if (route === 'user') return members.redraw();
    return undefined;
  }

  function reload() {
    X.home = null;
    X.games = null;
    O.resetCaches();
    return O.route();
  }

  function sessionToast(seconds) {
    if (Number(seconds) > 60) toast(t('game.session', { d: duration(seconds) }), 'info', 6000);
  }

  function onGameEvent(payload) {
    const p = isObj(payload) ? payload : {};
    if (typeof p.code !== 'string') return;
    if (p.running === true) {
      X.running.add(p.code);
      O.refresh();
      return;
    }
    X.running.delete(p.code);
    sessionToast(p.seconds);
    O.loadInstalled().catch(() => {}).then(() => O.refresh());
  }

  function onStoreGameEvent(payload) {
    const p = isObj(payload) ? payload : {};
    if (typeof p.id !== 'string') return;
    if (p.running === true) {
      X.storeRunning.add(p.id);
      if (currentRoute() === 'games') redrawStores();
      return;
    }
    X.storeRunning.delete(p.id);
    sessionToast(p.seconds);
    loadStores(true).then(() => {
      if (currentRoute() === 'games') redrawStores();
    });
  }

  async function init() {
    await listen('orbel://game', onGameEvent);
    await listen('orbel://link', (link) => {
      if (typeof later.openLink === 'function') later.openLink(link);
    });
    await listen('orbel://store-game', onStoreGameEvent);
    // Both asked at once: start-up waits for them. A failure means none
    // known as running.
    const [stores, games] = await Promise.allSettled([invoke('store_running'), invoke('running_games')]);
    if (stores.status === 'fulfilled') listOf(stores.value).forEach((id) => X.storeRunning.add(id));
    loadStores().then(() => {
      if (currentRoute() === 'home' && X.home) renderHome(true);
    });
    if (games.status === 'fulfilled') listOf(games.value).forEach((code) => X.running.add(code));
    invoke('launchable_slots').then((slots) => {
      X.slots = listOf(slots).filter(isObj);
      if (currentRoute() === 'library') O.refresh();
    }, () => {});
    const skip = document.getElementById('login-skip');
    if (skip) {
      skip.addEventListener('click', () => {
        if (X.pendingOnboard && typeof later.startOnboarding === 'function') setTimeout(later.startOnboarding, 300);
      });
    }
  }

  // ---- Notifications ----
  // The bell of the top bar, its panel and the desktop notifications. Every
  // poll, sign-in and sign-out takes the next number of `notifRun`: an answer
  // that comes back under an older number (an earlier poll, another account)
  // is dropped, so that it neither shows the bell nor schedules a poll.

  const POLL_MS = 90000;
  const DESKTOP_MAX = 3;
  // A site icon is used only as one Font Awesome class name.
  const NOTIF_ICON = /^fa-[a-z0-9-]+$/;
  const PROJECT_CODE = /^[A-Za-z0-9_-]{4,32}$/;
  // Pages of the site whose one-segment address is not a member's.
  const SITE_PAGES = ['admin', 'notifications', 'search', 'login', 'register', 'edit_profile', 'orbel_launcher', 'index', 'follow'];

  let notifRun = 0;

  const bellEl = () => document.getElementById('bell');
  const panelEl = () => document.getElementById('notifs');
  const notifIdOf = (item) => (Number.isFinite(Number(item.id)) ? Number(item.id) : 0);

  // Goes to a screen; the same address draws it again (the sign-in screen
  // may have hidden a shell that was never drawn).
  function go(hash) {
    if (location.hash === hash) O.route();
    else location.hash = hash;
  }

  function cancelPoll() {
    if (X.notif.timer !== null) clearTimeout(X.notif.timer);
    X.notif.timer = null;
  }

  function hideBell() {
    const bell = bellEl();
    if (!bell) return;
    bell.hidden = true;
    bell.classList.remove('has-new');
  }

  function drawBell() {
    const bell = bellEl();
    if (!bell) return;
    const n = X.notif.unread;
    bell.hidden = false;
    bell.classList.toggle('has-new', n > 0);
    const badge = document.getElementById('bell-n');
    if (badge) {
      badge.hidden = n <= 0;
      badge.textContent = n > 99 ? '99+' : String(n);
    }
  }

  async function ensureNotifPermission() {
    try {
      if ((await notify.granted()) === true) return true;
      return (await notify.request()) === 'granted';
    } catch (err) {
      return false;
    }
  }

  // In the foreground the bell suffices.
  async function desktopNotify(title, body) {
    if (!S.settings || S.settings.desktop_notifications !== true || document.hasFocus()) return false;
    if (!(await ensureNotifPermission())) return false;
    try {
      await notify.send({ title: text(title), body: text(body) });
      return true;
    } catch (err) {
      return false;
    }
  }

  // The first poll ever (no id stored) only notes where the list stands.
  async function announce(items) {
    const fresh = items.filter((item) => !item.read && notifIdOf(item) > X.notif.lastId);
    if (!fresh.length) return;
    const first = X.notif.lastId === 0;
    X.notif.lastId = Math.max(X.notif.lastId, ...items.map(notifIdOf));
    store.set('notifLast', String(X.notif.lastId));
    if (first) return;
    for (const item of fresh.slice(0, DESKTOP_MAX)) await desktopNotify('Orbel Launcher', item.text);
  }

  async function pollNotifs() {
    cancelPoll();
    const run = (notifRun += 1);
    if (!S.user) {
      hideBell();
      return;
    }
    let data;
    try {
      data = await get('me/notifications', { limit: '30' });
    } catch (err) {
      if (run !== notifRun) return;
      if (err && err.code === 'unauthorized') {
        hideBell();
        closeNotifPanel();
        return;
      }
      schedulePoll();
      return;
    }
    if (run !== notifRun) return;
    const d = isObj(data) ? data : {};
    X.notif.items = listOf(d.items).filter(isObj);
    X.notif.unread = Math.max(0, Math.floor(Number(d.unread)) || 0);
    drawBell();
    announce(X.notif.items);
    if (panelEl()) renderNotifPanel();
    schedulePoll();
  }

  function schedulePoll() {
    X.notif.timer = setTimeout(() => {
      X.notif.timer = null;
      pollNotifs();
    }, POLL_MS);
  }

  function notifItem(item) {
    const name = typeof item.icon === 'string' && NOTIF_ICON.test(item.icon) ? item.icon : 'fa-bell';
    return `<button type="button" class="notif${item.read ? '' : ' is-new'}" data-action="notif-open" data-id="${notifIdOf(item)}" data-url="${esc(text(item.url))}">`
      + `<span class="notif__icon">${icon(name)}</span>`
      + `<span class="notif__body"><span class="notif__text">${esc(item.text)}</span>`
      + (missing(item.date) ? '' : `<small class="notif__when">${esc(ago(item.date))}</small>`)
      + '</span></button>';
  }

  // Under the bell, its right edge on the bell's.
  function placePanel(panel) {
    const bell = bellEl();
    if (!bell || bell.hidden) return;
    const r = bell.getBoundingClientRect();
    panel.style.top = `${Math.round(r.bottom + 8)}px`;
    panel.style.right = `${Math.max(8, Math.round(document.documentElement.clientWidth - r.right))}px`;
  }

  function renderNotifPanel() {
    let panel = panelEl();
    if (!panel) {
      panel = document.createElement('section');
      panel.id = 'notifs';
      panel.className = 'notifs';
      document.body.appendChild(panel);
    }
    panel.setAttribute('aria-label', t('notif.title'));
    const items = X.notif.items;
    panel.innerHTML = '<header class="notifs__head">'
      + `<h2 class="notifs__title">${esc(t('notif.title'))}</h2>`
      + (X.notif.unread > 0
        ? `<button type="button" class="btn btn--sm btn--ghost" data-action="notifs-read">${icon('fa-check-double')}<span>${esc(t('notif.read_all'))}</span></button>`
        : '')
      + '</header>'
      + (items.length
        ? `<div class="notifs__list">${items.map(notifItem).join('')}</div>`
        : `<p class="notifs__none">${icon('fa-regular fa-bell')}<span>${esc(t('notif.none'))}</span></p>`);
    placePanel(panel);
    const bell = bellEl();
    if (bell) bell.setAttribute('aria-expanded', 'true');
  }

  function closeNotifPanel() {
    const panel = panelEl();
    if (panel) panel.remove();
    const bell = bellEl();
    if (bell) bell.setAttribute('aria-expanded', 'false');
  }

  function toggleNotifPanel() {
    if (panelEl()) closeNotifPanel();
    else renderNotifPanel();
  }

  async function readAllNotifs(el) {
    hold(el);
    try {
      await send('POST', 'me/notifications/read', {});
    } catch (err) {
      // The bell stays as it was.
    }
    release(el);
    return pollNotifs();
  }

  // Where a notification's address leads: {hash} of a screen, {url} for the
  // browser, or null. An address that is not absolute has no path, so it is
  // never a member's page; it is a page of the site.
  function notifTarget(address) {
    const a = text(address);
    if (!a) return null;
    let absolute = null;
    try {
      absolute = new URL(a);
    } catch (err) {
      absolute = null;
    }
    let v = null;
    try {
      v = new URL(a, O.siteUrl('/')).searchParams.get('v');
    } catch (err) {
      v = null;
    }
    if (v && PROJECT_CODE.test(v)) return { hash: (a.includes('edit_projet') ? '#/edit/' : '#/project/') + v };
    const one = absolute ? /^\/([^/]+)$/.exec(absolute.pathname) : null;
    if (one) {
      const name = one[1].replace(/\.php$/, '');
      if (name && !SITE_PAGES.includes(name) && !name.includes('.')) return { hash: '#/user/' + name };
    }
    return { url: absolute ? a : O.siteUrl(a.startsWith('/') ? a : '/' + a) };
  }

  function openNotif(id, address) {
    closeNotifPanel();
    send('POST', 'me/notifications/read', { id }).catch(() => {}).then(() => pollNotifs());
    const target = notifTarget(address);
    if (target && target.hash) go(target.hash);
    else if (target && target.url) O.openUrl(target.url);
  }

  // A click outside the panel and the bell closes it; other buttons and
  // member links leave it open.
  document.addEventListener('click', (e) => {
    const panel = panelEl();
    const target = e.target instanceof Element ? e.target : null;
    if (!panel || !target || panel.contains(target) || target.closest('#bell, [data-action], [data-user]')) return;
    closeNotifPanel();
  });

  // ---- First-start assistant ----
  // Three steps in the page's one dialog element: the language, the games
  // found, the interests. It ends (and is saved) by "C'est parti !",
  // "Passer" or Escape; another dialog that takes the element ends it
  // without saving, so it comes back at the next start.

  const OB_STEPS = ['lang', 'games', 'interests'];

  // The assistant on screen: {node, step, chosen, release}.
  let ob = null;

  function abandonOnboarding() {
    const run = ob;
    ob = null;
    if (run) run.release();
  }

  function obTitle(iconName, key) {
    return `<h2 class="modal__title ob__title">${icon(iconName)}<span>${esc(t(key))}</span></h2>`;
  }

  function obLangStep() {
    const langs = window.I18N && Array.isArray(window.I18N.LANGS) ? window.I18N.LANGS : [];
    return obTitle('fa-language', 'ob.welcome')
      + `<p class="ob__text">${esc(t('ob.welcome_text'))}</p>`
      + '<div class="ob__langs">' + langs.map(([code, name]) => {
        const on = code === lang();
        return `<button type="button" class="ob__lang${on ? ' is-on' : ''}" data-ob-lang="${esc(code)}" aria-pressed="${on}">`
          + `<span>${esc(name)}</span>${on ? icon('fa-check') : ''}</button>`;
      }).join('') + '</div>';
  }

  function obGamesStep() {
    const slots = listOf(S.settings && S.settings.slots).filter((s) => isObj(s) && s.valid === true);
    const n = slots.length;
    return obTitle('fa-gamepad', 'ob.games')
      + `<p class="ob__text">${esc(n ? t('ob.games_found', { n }) : t('ob.games_none'))}</p>`
      + (n ? '<ul class="ob__games">' + slots.map((s) => `<li class="ob__game">${icon('fa-circle-check')}<span>${esc(slotLabel(s))}</span>`
        + (missing(s.edition) ? '' : `<span class="chip">${esc(s.edition)}</span>`) + '</li>').join('') + '</ul>' : '')
      + `<div class="ob__row"><button type="button" class="btn" data-ob="detect">${icon('fa-magnifying-glass')}<span>${esc(t('set.detect'))}</span></button></div>`;
  }

  // Groups in the order of their first type.
  function obInterestsStep(chosen) {
    const groups = new Map();
    listOf(S.types).filter((ty) => isObj(ty) && !missing(ty.key)).forEach((ty) => {
      const group = ty.audience === 'serveur' ? 'server' : ty.kind === 'file' ? 'mods' : 'online';
      if (!groups.has(group)) groups.set(group, []);
      groups.get(group).push(ty);
    });
    const chip = (ty) => {
      const on = chosen.has(String(ty.key));
      return `<button type="button" class="chip-btn ob__chip${on ? ' is-on' : ''}" data-ob-type="${esc(ty.key)}" aria-pressed="${on}">`
        + `${icon(missing(ty.icon) ? 'fa-cube' : String(ty.icon))}<span>${esc(missing(ty.label) ? ty.key : ty.label)}</span></button>`;
    };
    return obTitle('fa-wand-magic-sparkles', 'ob.interests')
      + `<p class="ob__text">${esc(t('ob.interests_text'))}</p>`
      + [...groups].map(([group, types]) => `<section class="ob__group"><h3 class="ob__group-title">${esc(t('ob.g.' + group))}</h3>`
        + `<div class="ob__chips">${types.map(chip).join('')}</div></section>`).join('');
  }

  function drawOnboarding() {
    if (!ob) return;
    const step = ob.step;
    const last = step === OB_STEPS.length - 1;
    const body = step === 0 ? obLangStep() : step === 1 ? obGamesStep() : obInterestsStep(ob.chosen);
    const dots = '<div class="ob__dots" aria-hidden="true">'
      + OB_STEPS.map((name, i) => `<span class="ob__dot${i < step ? ' is-done' : i === step ? ' is-on' : ''}"></span>`).join('') + '</div>';
    const button = (name, key, cls) => `<button type="button" class="btn ${cls}" data-ob="${name}">${esc(t(key))}</button>`;
    ob.node.setAttribute('data-step', OB_STEPS[step]);
    ob.node.innerHTML = `<div class="modal__body ob__body">${dots}${body}</div>`
      + '<div class="modal__foot ob__foot">'
      + (step === 0 ? button('skip', 'ob.skip', 'btn--ghost') : button('prev', 'ob.prev', 'btn--ghost'))
      + button('next', last ? 'ob.finish' : 'ob.next', 'btn--primary')
      + '</div>';
    const next = $('[data-ob="next"]', ob.node);
    if (next) next.focus();
  }

  async function finishOnboarding() {
    const run = ob;
    if (!run) return;
    abandonOnboarding();
    const dlg = dialogEl();
    if (dlg && dlg.open && dlg.contains(run.node)) dlg.close();
    try {
      const view = await invoke('settings_set', { patch: { onboarded: true, interests: [...run.chosen] } });
      if (isObj(view)) S.settings = view;
    } catch (err) {
      // Asked again at the next start.
    }
    X.home = null;
    const route = currentRoute();
    if (route === 'home' || route === 'settings') O.route();
  }

  async function obChooseLang(button) {
    const run = ob;
    const code = attr(button, 'data-ob-lang');
    hold(button);
    try {
      const view = await invoke('settings_set', { patch: { lang: code } });
      if (isObj(view)) S.settings = view;
    } catch (err) {
      // The interface changes all the same.
    }
    // The page behind the assistant follows at once, with the site's
    // types (the interests step) in the new language.
    if (typeof O.switchLanguage === 'function') {
      if ((await O.switchLanguage(code)) === false) return;
    } else if (window.I18N) window.I18N.set(code);
    X.home = null;
    X.games = null;
    if (ob === run) drawOnboarding();
    O.route();
  }

  async function obDetect(button) {
    const run = ob;
    hold(button);
    await O.detectGames(true);
    X.slots = await invoke('launchable_slots').then((list) => listOf(list).filter(isObj), () => []);
    if (ob === run && run.step === 1) drawOnboarding();
  }

  function obToggle(button) {
    const key = attr(button, 'data-ob-type');
    const on = !ob.chosen.has(key);
    if (on) ob.chosen.add(key);
    else ob.chosen.delete(key);
    button.classList.toggle('is-on', on);
    button.setAttribute('aria-pressed', String(on));
  }

  function onOnboardingClick(e) {
    const target = e.target instanceof Element ? e.target : null;
    if (!ob || !target) return;
    const langButton = target.closest('[data-ob-lang]');
    if (langButton && !langButton.disabled) return obChooseLang(langButton);
    const type = target.closest('[data-ob-type]');
    if (type) return obToggle(type);
    const button = target.closest('[data-ob]');
    if (!button || button.disabled) return undefined;
    const what = button.getAttribute('data-ob');
    if (what === 'detect') return obDetect(button);
    if (what === 'skip' || (what === 'next' && ob.step === OB_STEPS.length - 1)) return finishOnboarding();
    ob.step = Math.max(0, Math.min(OB_STEPS.length - 1, ob.step + (what === 'prev' ? -1 : 1)));
    drawOnboarding();
    return undefined;
  }

  // `turn`: the place in the dialog queue that an automatic start waited
  // for; it is held until the assistant ends.
  function onboarding(startStep, turn) {
    const dlg = dialogEl();
    const release = turn ? () => turn.release() : () => {};
    if (!dlg) {
      release();
      return;
    }
    if (openForm) finish(openForm, null, false);
    abandonOnboarding();
    const form = document.createElement('form');
    form.className = 'modal__form ob';
    form.noValidate = true;
    form.addEventListener('submit', (e) => e.preventDefault());
    form.addEventListener('click', onOnboardingClick);
    const step = Math.max(0, Math.min(OB_STEPS.length - 1, Number(startStep) || 0));
    const chosen = new Set(listOf(S.settings && S.settings.interests).filter((k) => typeof k === 'string'));
    dlg.className = 'modal modal--wide';
    dlg.replaceChildren(form);
    ob = { node: form, step, chosen, release };
    if (!dlg.open) dlg.showModal();
    drawOnboarding();
  }

  async function autoOnboarding() {
    if (S.settings && S.settings.onboarded === true) return;
    const turn = typeof O.dialogTurn === 'function' ? O.dialogTurn() : null;
    if (turn) await turn.wait();
    onboarding(0, turn);
  }

  function startPendingOnboarding() {
    if (!X.pendingOnboard) return;
    X.pendingOnboard = false;
    autoOnboarding();
  }

  function bindOnboarding() {
    const dlg = dialogEl();
    if (!dlg) return;
    // The backdrop does nothing; Escape ends it as "Passer" does.
    dlg.addEventListener('keydown', (e) => {
      if (!ob || e.key !== 'Escape' || !dlg.contains(ob.node)) return;
      e.preventDefault();
      finishOnboarding();
    });
    dlg.addEventListener('close', () => {
      if (ob && !dlg.open) abandonOnboarding();
    });
    new MutationObserver(() => {
      if (ob && !dlg.contains(ob.node)) abandonOnboarding();
    }).observe(dlg, { childList: true });
  }

  // ---- Deep links ----
  // "zediverarevov://kind/argument" from the site, through the back end
  // ("orbel://link", or the link the program was started with).

  const LINK_PREFIX = /^zediverarevov:\/\/?/i;
  const PACK_CODE = /^[A-Za-z0-9]{4,16}$/;

  // {hash, install} of a link, or null when it does nothing.
  function linkTarget(link) {
    const rest = link.replace(LINK_PREFIX, '').split(/[?#]/)[0];
    let pieces;
    try {
      pieces = rest.split('/').filter((p) => p !== '').map(decodeURIComponent);
    } catch (err) {
      return null;
    }
    const kind = (pieces[0] || '').toLowerCase();
    const arg = pieces.length > 1 ? pieces[1] : '';
    switch (kind) {
      case 'project':
      case 'projet':
        return PROJECT_CODE.test(arg) ? { hash: '#/project/' + arg } : null;
      case 'install':
        return PROJECT_CODE.test(arg) ? { hash: '#/project/' + arg, install: arg } : null;
      case 'pack':
        return PACK_CODE.test(arg) ? { hash: '#/pack/' + arg } : null;
      case 'user':
      case 'u':
        return arg ? { hash: '#/user/' + encodeURIComponent(arg) } : null;
      case 'games':
        return { hash: '#/games' };
      default:
        return { hash: '#/home' };
    }
  }

  async function askInstall(code) {
    const turn = typeof O.dialogTurn === 'function' ? O.dialogTurn() : null;
    let yes = false;
    try {
      if (turn) await turn.wait();
      const p = S.detail;
      const title = isObj(p) && p.code === code && !missing(p.title) ? String(p.title) : code;
      yes = await modal({
        title: t('link.install_title'),
        icon: 'fa-link',
        text: t('link.install_text', { t: title }),
        buttons: [
          { label: t('common.cancel'), value: false, cls: 'btn--ghost' },
          { label: t('common.install'), value: true, cls: 'btn--primary' },
        ],
      });
    } finally {
      if (turn) turn.release();
    }
    if (yes === true) O.install(code);
  }

  function openLink(link) {
    if (typeof link !== 'string') return;
    const target = linkTarget(link);
    if (!target) return;
    const login = document.getElementById('login');
    if (login && !login.hidden) {
      store.set('skipLogin', '1');
      O.showLogin(false);
    }
    go(target.hash);
    if (target.install) setTimeout(() => askInstall(target.install), 900);
  }

  // ---- Keyboard shortcuts ----

  const NAV_KEYS = ['home', 'library', 'explore', 'games', 'packs', 'updates', 'settings'];

  const inField = (el) => el instanceof Element
    && (!!el.closest('input, textarea, select, [contenteditable]') || el.isContentEditable);

  // The digit of Ctrl+1…7, by the key's place too: on a French keyboard the
  // digits are shifted.
  function navDigit(e) {
    if (/^[1-7]$/.test(e.key)) return Number(e.key);
    const m = /^(?:Digit|Numpad)([1-7])$/.exec(e.code || '');
    return m ? Number(m[1]) : 0;
  }

  // The palette when js/ui.js is there, else the catalogue's search.
  function quickSearch() {
    if (hasUi('palette')) {
      uiCall('palette');
      return;
    }
    if (currentRoute() !== 'explore') location.hash = '#/explore';
    setTimeout(() => {
      const q = document.getElementById('ex-q');
      if (q) {
        q.focus();
        q.select();
      }
    }, 40);
  }

  function keydown(e) {
    const ctrl = e.ctrlKey || e.metaKey;
    const digit = ctrl ? navDigit(e) : 0;
    if (digit) {
      e.preventDefault();
      location.hash = '#/' + NAV_KEYS[digit - 1];
    } else if (ctrl && (e.key === 'k' || e.key === 'K')) {
      e.preventDefault();
      quickSearch();
    } else if (e.key === 'F5' && !e.ctrlKey) {
      e.preventDefault();
      reload();
    } else if (e.altKey && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
      e.preventDefault();
      if (e.key === 'ArrowLeft') history.back();
      else history.forward();
    } else if (e.key === 'Escape' && panelEl()) {
      closeNotifPanel();
    } else if (e.key === '?' && !ctrl && !inField(e.target)) {
      showShortcuts();
    }
  }

  // "Ctrl + K / Ctrl + F": each key in its box.
  const keysOf = (combo) => combo.split(' / ').map((alt) => alt.split(' + ').map((k) => `<kbd class="kbd">${esc(k)}</kbd>`).join(' + ')).join(' / ');

  // The Escape key goes by its name in the interface's language.
  const SHORTCUTS = [
    [() => 'Ctrl + 1…7', 'sc.nav'],
    [() => 'Ctrl + K / Ctrl + F', 'sc.search'],
    [() => 'F5', 'sc.reload'],
    [() => 'Alt + ← / →', 'sc.history'],
    [() => '?', 'sc.help'],
    [() => t('sc.esc'), 'sc.close'],
  ];

  // Each screen as the side bar names it ("Pour toi" for home); settings,
  // which only the top bar has, as its menu names it.
  const navName = (name) => t(name === 'home' ? 'home.eyebrow' : 'nav.' + name);

  function showShortcuts() {
    const html = '<dl class="shortcuts">'
      + SHORTCUTS.map(([combo, key]) => `<div class="shortcuts__row"><dt>${keysOf(combo())}</dt><dd>${esc(t(key))}</dd></div>`).join('')
      + '</dl><p class="shortcuts__nav">'
      + NAV_KEYS.map((name, i) => `<span><kbd class="kbd">Ctrl+${i + 1}</kbd> ${esc(navName(name))}</span>`).join(' · ')
      + '</p>';
    return modal({
      title: t('set.shortcuts'),
      icon: 'fa-keyboard',
      html,
      buttons: [{ label: t('common.close'), value: true, cls: 'btn--primary' }],
    });
  }

  // ---- Boot and account hooks ----

  async function afterBoot() {
    if (S.user) pollNotifs();
    let link = null;
    try {
      link = await invoke('take_pending_link');
    } catch (err) {
      link = null;
    }
    if (typeof link === 'string' && link) openLink(link);
    if (!S.settings || S.settings.onboarded !== false) return;
    const login = document.getElementById('login');
    if (login && !login.hidden) X.pendingOnboard = true;
    else setTimeout(autoOnboarding, 400);
  }

  function onLogin() {
    X.home = null;
    X.myPacks = null;
    pollNotifs();
    if (X.pendingOnboard) setTimeout(startPendingOnboarding, 400);
  }

  function onLogout() {
    notifRun += 1;
    cancelPoll();
    hideBell();
    closeNotifPanel();
    X.notif.items = [];
    X.notif.unread = 0;
    X.home = null;
    X.myPacks = null;
  }

  later.openLink = openLink;
  later.startOnboarding = startPendingOnboarding;

  // ---- Settings sections and FTP servers ----
  // The settings screen of js/app.js draws these four sections after its
  // preferences and binds them with its `save(patch)`. FTP servers live in
  // the back end (passwords in the desktop keyring); the page edits, tests
  // and sends, and never sees a password.

  const INSTALL_MODES = ['ask', 'auto', 'manual'];
  // The example host of the field and of the back end's refusal.
  const FTP_HOST_EXAMPLE = 'ftp.monserveur.fr';
  const FTP_PW_MASK = '••••••••';
  // Codes whose deployment runs: a second click sends nothing.
  const deploying = new Set();

  const ftpServers = () => listOf(S.settings && S.settings.ftp_servers).filter((s) => isObj(s) && !missing(s.id));
  const serverName = (s) => (missing(s.name) ? text(s.host) : text(s.name));
  const resourcesOf = (inst) => listOf(inst && inst.resources).filter((r) => typeof r === 'string' && r !== '');

  function setRow(id, title, hint, control) {
    return '<div class="set-row">'
      + `<label class="set-row__text"${id ? ` for="${id}"` : ''}><strong>${esc(title)}</strong>`
      + (hint ? `<small>${hint}</small>` : '') + `</label>${control}</div>`;
  }

  const switchBox = (id, on) => `<input type="checkbox" class="set-switch" id="${id}" role="switch"${on ? ' checked' : ''}>`;
  const smallButton = (cls, label, iconName, extra) => `<button type="button" class="btn btn--sm${cls ? ' ' + cls : ''}"${extra}>`
    + `${icon(iconName)}<span>${esc(label)}</span></button>`;

  function installSection(st) {
    const mode = INSTALL_MODES.includes(st.install_mode) ? st.install_mode : 'ask';
    const select = '<select id="set-install-mode" class="select set-select">'
      + INSTALL_MODES.map((m) => `<option value="${m}"${m === mode ? ' selected' : ''}>${esc(t('set.install_mode.' + m))}</option>`).join('')
      + '</select>';
    const cgu = missing(st.cgu_accepted) ? t('set.cgu_none') : t('set.cgu_ok', { d: st.cgu_accepted });
    return `<section class="panel set-panel" id="set-install"><h2 class="panel__title">${esc(t('set.install'))}</h2>`
      + setRow('set-install-mode', t('set.install_mode'), esc(t('set.install_mode_hint')), select)
      + setRow('', t('set.cgu'), esc(cgu), smallButton('btn--ghost', t('terms.cgu_link'), 'fa-arrow-up-right-from-square',
        ` data-action="open-url" data-url="${esc(O.siteUrl('/orbel_launcher/conditions'))}"`))
      + '</section>';
  }

  // On when no list is saved (every launcher) or the list holds the key.
  function storeToggle(s, chosen, found) {
    const on = !chosen.length || chosen.includes(s.key);
    const none = found && !found.has(s.key);
    return `<label class="chip-btn set-store${on ? ' is-on' : ''}" data-store="${esc(s.key)}">`
      + `<input type="checkbox" class="set-store__box" value="${esc(s.key)}"${on ? ' checked' : ''}>`
      + `${icon(s.icon)}<span>${esc(s.label)}</span>`
      + `<small class="set-store__none"${none ? '' : ' hidden'}>${esc(t('set.store_none'))}</small></label>`;
  }

  function storesSection(st) {
    const chosen = listOf(st.stores).filter((k) => typeof k === 'string');
    const found = X.stores ? new Set(X.stores.stores) : null;
    const hidden = hiddenIds().length;
    return `<section class="panel set-panel" id="set-stores"><h2 class="panel__title">${esc(t('set.stores'))}</h2>`
      + `<p class="set-lead">${esc(t('set.stores_hint'))}</p>`
      + `<div class="set-stores">${Object.values(STORES).map((s) => storeToggle(s, chosen, found)).join('')}</div>`
      + '<div class="set-actions">'
      + smallButton('', t('lib.rescan'), 'fa-rotate', ' data-action="store-rescan"')
      + (hidden ? smallButton('btn--ghost', `${t('lib.unhide')} (${hidden})`, 'fa-eye', ' data-action="store-unhide"') : '')
      + '</div></section>';
  }

  function interestsText(st) {
    const types = listOf(S.types).filter(isObj);
    const labels = listOf(st.interests).filter((k) => typeof k === 'string').map((key) => {
      const ty = types.find((x) => String(x.key) === key);
      return ty && !missing(ty.label) ? String(ty.label) : key;
    });
    return labels.length ? labels.join(', ') : t('set.interests_none');
  }

  function comfortSection(st) {
    const music = window.ORBLNMusic && typeof window.ORBLNMusic.settingsHtml === 'function' ? window.ORBLNMusic.settingsHtml() : '';
    const folder = text(st.games_dir);
    const reset = esc(t('set.reset'));
    return `<section class="panel set-panel" id="set-comfort"><h2 class="panel__title">${esc(t('set.v4'))}</h2>`
      + setRow('set-notif', t('set.notif'), esc(t('set.notif_hint')), switchBox('set-notif', st.desktop_notifications === true))
      + music
      + setRow('set-compact', t('set.compact'), esc(t('set.compact_hint')), switchBox('set-compact', st.compact === true))
      + setRow('', t('set.interests'), esc(interestsText(st)),
        smallButton('', t('home.pick'), 'fa-wand-magic-sparkles', ' data-action="interests"'))
      + setRow('', t('set.games_dir'), `<span class="selectable set-dir" title="${esc(folder)}">${esc(folder)}</span>`,
        '<span class="set-row__actions">'
        + smallButton('', t('common.browse'), 'fa-regular fa-folder-open', ' data-action="games-dir"')
        + (st.games_dir_custom === true ? `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-action="games-dir-reset" title="${reset}" aria-label="${reset}">${icon('fa-rotate-left')}</button>` : '')
        + '</span>')
      + setRow('', t('set.onboarding'), esc(t('set.onboarding_hint')),
        smallButton('', t('set.onboarding_btn'), 'fa-route', ' data-action="onboarding"'))
      + setRow('', t('set.shortcuts'), esc(t('set.shortcuts_hint')),
        smallButton('', t('set.shortcuts_btn'), 'fa-keyboard', ' data-action="shortcuts"'))
      + '</section>';
  }

  function ftpRow(s) {
    const id = esc(s.id);
    const address = (missing(s.user) ? '' : text(s.user) + '@') + `${text(s.host)}:${text(s.port)}${text(s.remote_dir)}`;
    const line = `${s.secure === true ? 'FTPS' : 'FTP'} · ${address}`;
    const edit = esc(t('ftp.edit'));
    const remove = esc(t('ftp.delete'));
    return `<div class="ftp-row" data-id="${id}">`
      + `<span class="ftp-row__icon">${icon('fa-server')}</span>`
      + `<div class="ftp-row__main"><strong>${esc(serverName(s))}</strong>`
      + `<small><span class="selectable">${esc(line)}</span>`
      + (s.has_password === false ? ` · <span class="ftp-row__warn">${esc(t('ftp.no_pw'))}</span>` : '')
      + '</small></div>'
      + '<div class="ftp-row__actions">'
      + smallButton('', t('ftp.test'), 'fa-plug-circle-check', ` data-action="ftp-test" data-id="${id}"`)
      + `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-action="ftp-edit" data-id="${id}" title="${edit}" aria-label="${edit}">${icon('fa-pen')}</button>`
      + `<button type="button" class="btn btn--sm btn--ghost btn--icon" data-action="ftp-delete" data-id="${id}" title="${remove}" aria-label="${remove}">${icon('fa-trash-can')}</button>`
      + '</div></div>';
  }

  function ftpSection() {
    const servers = ftpServers();
    return `<section class="panel set-panel" id="set-ftp"><h2 class="panel__title">${esc(t('ftp.title'))}</h2>`
      + `<p class="set-lead">${esc(t('ftp.lead'))}</p>`
      + (servers.length ? `<div class="ftp-list">${servers.map(ftpRow).join('')}</div>` : '')
      + `<div class="set-actions">${smallButton('btn--primary', t('ftp.add'), 'fa-plus', ' data-action="ftp-add"')}</div>`
      + '</section>';
  }

  function settingsSections(settings) {
    const st = isObj(settings) ? settings : {};
    return installSection(st) + storesSection(st) + comfortSection(st) + ftpSection();
  }

  // Ticking every launcher, or none, saves the empty list: every launcher,
  // those added later too.
  function storesPatch() {
    const boxes = O.$$('#set-stores .set-store__box');
    const keys = boxes.filter((b) => b.checked).map((b) => b.value);
    return { stores: keys.length === boxes.length ? [] : keys };
  }

  function markEmptyStores() {
    if (!X.stores) return;
    const found = new Set(X.stores.stores);
    O.$$('#set-stores .set-store').forEach((chip) => {
      const none = $('.set-store__none', chip);
      if (none) none.hidden = found.has(chip.getAttribute('data-store'));
    });
  }

  // A switch that saves its field; a refused save puts it back.
  function bindSwitchField(id, field, after) {
    const box = document.getElementById(id);
    if (!box) return;
    box.addEventListener('change', async () => {
      const on = box.checked;
      if (after) after(on);
      box.disabled = true;
      const saved = await saveSetting({ [field]: on });
      box.disabled = false;
      if (!saved) {
        box.checked = !on;
        if (after) after(!on);
      } else if (on && field === 'desktop_notifications') {
        await ensureNotifPermission();
      }
    });
  }

  let saveSetting = async () => false;

  function bindSettings(save) {
    if (typeof save === 'function') saveSetting = save;
    const mode = document.getElementById('set-install-mode');
    if (mode) {
      mode.addEventListener('change', async () => {
        mode.disabled = true;
        await saveSetting({ install_mode: mode.value });
        mode.disabled = false;
      });
    }
    O.$$('#set-stores .set-store__box').forEach((box) => {
      box.addEventListener('change', () => {
        const chip = box.closest('.set-store');
        if (chip) chip.classList.toggle('is-on', box.checked);
        saveSetting(storesPatch()).then(() => O.updateBadges());
      });
    });
    if (!X.stores) loadStores().then(markEmptyStores);
    bindSwitchField('set-notif', 'desktop_notifications');
    bindSwitchField('set-compact', 'compact', (on) => document.body.classList.toggle('is-compact', on));
    if (window.ORBLNMusic && typeof window.ORBLNMusic.bindSettings === 'function') window.ORBLNMusic.bindSettings();
  }

  async function settingsAfter(call) {
    try {
      const view = await call();
      if (isObj(view)) S.settings = view;
      toast(t('set.saved'));
    } catch (err) {
      toast(errMsg(err), 'error');
    }
    return O.renderSettings();
  }

  async function gamesDir(el) {
    let folder;
    try {
      folder = await O.pick({
        directory: true, multiple: false, title: t('set.games_dir'), defaultPath: text(S.settings && S.settings.games_dir) || undefined,
      });
    } catch (err) {
      toast(errMsg(err), 'error');
      return undefined;
    }
    if (typeof folder !== 'string' || !folder) return undefined;
    hold(el);
    return settingsAfter(() => invoke('settings_set', { patch: { games_dir: folder } }));
  }

  function gamesDirReset(el) {
    hold(el);
    return settingsAfter(() => invoke('settings_set', { patch: { games_dir: '' } }));
  }

  const formField = (id, label, input, help) => `<div class="field"><label class="field__label" for="${id}">${esc(label)}</label>${input}`
    + (help ? `<small class="field__help">${esc(help)}</small>` : '') + '</div>';

  // The same rule as the back end's (which has the last word, international
  // names included): a host name, an IPv4 address, or an IPv6 address with
  // or without brackets.
  const IPV4_PART = '(?:25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)';
  const IPV4 = new RegExp(`^${IPV4_PART}(?:\\.${IPV4_PART}){3}$`);
  const HOST_LABEL = /^[\p{L}\p{M}\p{Nd}](?:[\p{L}\p{M}\p{Nd}-]{0,61}[\p{L}\p{M}\p{Nd}])?$/u;

  function ipv6(textValue) {
    if (!/^[0-9A-Fa-f:.]+$/.test(textValue)) return false;
    try {
      return new URL(`http://[${textValue}]/`).hostname !== '';
    } catch (err) {
      return false;
    }
  }

  function validHost(host) {
    if (!host || host.length > 253) return false;
    if (host.startsWith('[')) return host.endsWith(']') && ipv6(host.slice(1, -1));
    if (host.includes(':')) return ipv6(host);
    if (/^[\d.]+$/.test(host)) return IPV4.test(host);
    const labels = (host.endsWith('.') ? host.slice(0, -1) : host).split('.');
    return labels.every((l) => HOST_LABEL.test(l)) && !/^\d+$/.test(labels[labels.length - 1]);
  }

  // A refused field says why under it, and takes the focus; typing clears it.
  function fieldError(input, message) {
    const field = input.closest('.field');
    let note = field ? $('.field__error', field) : null;
    if (field && !note) {
      note = document.createElement('small');
      note.className = 'field__error';
      note.id = input.id + '-error';
      note.setAttribute('role', 'alert');
      field.appendChild(note);
      input.addEventListener('input', () => {
        input.removeAttribute('aria-invalid');
        note.hidden = true;
      });
    }
    if (note) {
      note.textContent = message;
      note.hidden = false;
      input.setAttribute('aria-describedby', note.id);
    }
    input.setAttribute('aria-invalid', 'true');
    input.focus({ preventScroll: true });
    // The label, the field and the reason, whole in the dialog's scroll area.
    if (field) field.scrollIntoView({ block: 'nearest' });
  }

  // The record `ftp_save` takes, from the form: texts trimmed, the password
  // as typed (empty keeps the stored one).
  function ftpRecord(form, id) {
    const value = (name) => $(`[name="${name}"]`, form).value;
    const port = value('port').trim();
    return {
      id,
      name: value('name').trim(),
      host: value('host').trim(),
      port: port === '' ? 21 : Number(port),
      user: value('user').trim(),
      password: value('password'),
      remote_dir: value('remote_dir').trim() || '/resources',
      server_cfg: value('server_cfg').trim(),
      secure: $('[name="secure"]', form).checked,
    };
  }

  // Resolves the saved id, or null when the dialog was left.
  function ftpForm(server) {
    const s = isObj(server) ? server : null;
    const v = (field, fallback) => esc(s ? text(s[field]) : fallback);
    const html = `<p class="modal__text">${esc(t('ftp.lead'))}</p><div class="form-grid ftp-form">`
      + formField('ftp-name', t('ftp.f.name'), `<input class="input" id="ftp-name" name="name" maxlength="60" value="${v('name', '')}" placeholder="${esc(t('ftp.f.name_ph'))}">`)
      + formField('ftp-host', t('ftp.f.host'), `<input class="input" id="ftp-host" name="host" required spellcheck="false" autocomplete="off" value="${v('host', '')}" placeholder="${FTP_HOST_EXAMPLE}">`)
      + formField('ftp-port', t('ftp.f.port'), `<input class="input" id="ftp-port" name="port" type="number" min="1" max="65535" step="1" inputmode="numeric" value="${v('port', '21')}" placeholder="21">`)
      + formField('ftp-user', t('ftp.f.user'), `<input class="input" id="ftp-user" name="user" spellcheck="false" autocomplete="off" value="${v('user', '')}">`)
      + formField('ftp-password', t('ftp.f.password'), `<input class="input" id="ftp-password" name="password" type="password" autocomplete="new-password" value=""`
        + ` placeholder="${s && s.has_password === true ? FTP_PW_MASK : ''}">`)
      + formField('ftp-dir', t('ftp.f.dir'), `<input class="input" id="ftp-dir" name="remote_dir" spellcheck="false" value="${v('remote_dir', '/resources')}" placeholder="/resources">`)
      + formField('ftp-cfg', t('ftp.f.cfg'), `<input class="input" id="ftp-cfg" name="server_cfg" spellcheck="false" value="${v('server_cfg', '/server.cfg')}" placeholder="/server.cfg">`, t('ftp.f.cfg_help'))
      + '<label class="ftp-form__secure form-grid__wide">'
      + `<input type="checkbox" name="secure"${(s ? s.secure === true : true) ? ' checked' : ''}>`
      + `<span><strong>${esc(t('ftp.f.secure'))}</strong><small>${esc(t('ftp.f.secure_hint'))}</small></span></label>`
      + '</div>'
      + `<p class="ftp-form__note">${icon('fa-lock')}<span>${esc(t('ftp.pw_note'))}</span></p>`;
    const check = async (dlg) => {
      const form = $('.ftp-form', dlg);
      // The field's own message: a required host, a port from 1 to 65535.
      const host = $('[name="host"]', form);
      const badHost = () => fieldError(host, t('ftp.bad_host', { h: FTP_HOST_EXAMPLE }));
      if (!validHost(host.value.trim())) {
        badHost();
        return false;
      }
      const bad = O.$$('input', form).find((input) => !input.checkValidity());
      if (bad) {
        bad.reportValidity();
        return false;
      }
      let answer;
      try {
        answer = await invoke('ftp_save', { server: ftpRecord(form, s ? text(s.id) : '') });
      } catch (err) {
        // The host is the one field the back end refuses.
        if (isObj(err) && err.code === 'bad_request') {
          badHost();
          return false;
        }
        throw err;
      }
      return isObj(answer) && !missing(answer.id) ? String(answer.id) : true;
    };
    return dialog({
      title: t(s ? 'ftp.edit' : 'ftp.add'),
      icon: 'fa-server',
      html,
      wide: true,
      buttons: [
        { label: t('common.cancel'), cls: 'btn--ghost', value: null },
        { label: t('common.save'), cls: 'btn--primary', value: true, check },
      ],
    });
  }

  async function ftpEdit(id) {
    const server = id ? ftpServers().find((s) => String(s.id) === id) : null;
    if (id && !server) return O.renderSettings();
    const saved = await ftpForm(server);
    if (saved === null || saved === undefined) return undefined;
    toast(t('set.saved'));
    return O.renderSettings();
  }

  async function ftpDelete(id) {
    const yes = await modal({
      title: t('ftp.delete'),
      icon: 'fa-trash-can',
      text: t('ftp.delete_text'),
      buttons: [
        { label: t('common.cancel'), value: false, cls: 'btn--ghost' },
        { label: t('common.remove'), value: true, cls: 'btn--danger' },
      ],
    });
    if (yes !== true) return undefined;
    try {
      await invoke('ftp_delete', { id });
    } catch (err) {
      toast(errMsg(err), 'error');
    }
    return O.renderSettings();
  }

  async function ftpTest(el) {
    hold(el);
    try {
      const answer = await invoke('ftp_test', { id: attr(el, 'data-id') });
      if (isObj(answer) && answer.remote_dir_ok === true) toast(t('ftp.test_ok'), 'ok', 6000);
      else toast(t('ftp.test_nodir'), 'info', 6000);
    } catch (err) {
      toast(errMsg(err), 'error', 8000);
    } finally {
      release(el);
    }
  }

  // The project page's side panel: sending an installed server resource.
  function detailSide(p, inst) {
    const resources = resourcesOf(inst);
    if (!isObj(p) || !resources.length) return '';
    const head = `<h3 class="panel__title">${icon('fa-server')}<span>${esc(t('ftp.deploy_title'))}</span></h3>`;
    if (!ftpServers().length) {
      return `<section class="panel ftp-side">${head}<p class="ftp-side__text">${esc(t('ftp.none_yet'))}</p>`
        + `<a class="btn btn--sm" href="#/settings">${icon('fa-gear')}<span>${esc(t('ftp.setup'))}</span></a></section>`;
    }
    return `<section class="panel ftp-side">${head}`
      + `<p class="ftp-side__text">${esc(t('ftp.deploy_text', { r: resources.join(', ') }))}</p>`
      + `<button type="button" class="btn btn--primary btn--block" data-action="ftp-deploy" data-code="${esc(p.code)}"${deploying.has(p.code) ? ' disabled' : ''}>`
      + `${icon('fa-cloud-arrow-up')}<span>${esc(t('ftp.deploy'))}</span></button></section>`;
  }

  // Several servers: the one to send to (the first preset), or null.
  function chooseServer(servers) {
    const html = '<div class="ftp-choices">' + servers.map((s, i) => '<label class="ftp-choice">'
      + `<input type="radio" name="ftp-server" value="${esc(s.id)}"${i === 0 ? ' checked' : ''}>`
      + `<span><strong>${esc(serverName(s))}</strong><small>${esc(text(s.host) + ' · ' + text(s.remote_dir))}</small></span></label>`).join('')
      + '</div>';
    return dialog({
      title: t('ftp.deploy'),
      icon: 'fa-server',
      html,
      buttons: [
        { label: t('common.cancel'), cls: 'btn--ghost', value: null },
        {
          label: t('ftp.deploy'),
          cls: 'btn--primary',
          value: null,
          check: (dlg) => {
            const on = $('input[name="ftp-server"]:checked', dlg);
            return on ? on.value : false;
          },
        },
      ],
    }).then((id) => (id === null ? null : servers.find((s) => String(s.id) === id) || null));
  }

  async function sendResources(code, servers) {
    const server = servers.length === 1 ? servers[0] : await chooseServer(servers);
    if (!server) return;
    const resources = resourcesOf(O.isInstalled(code));
    const yes = await modal({
      title: t('ftp.deploy'),
      icon: 'fa-cloud-arrow-up',
      text: t('ftp.confirm', { r: resources.join(', '), s: serverName(server) }),
      buttons: [
        { label: t('common.cancel'), value: false, cls: 'btn--ghost' },
        { label: t('ftp.send'), value: true, cls: 'btn--primary' },
      ],
    });
    if (yes !== true) return;
    toast(t('ftp.sending'), 'info', 3000);
    let result;
    try {
      result = await invoke('ftp_deploy', { id: String(server.id), code });
    } catch (err) {
      toast(errMsg(err), 'error', 9000);
      return;
    }
    const r = isObj(result) ? result : {};
    const added = listOf(r.cfg_added).filter((line) => typeof line === 'string');
    await modal({
      title: t('ftp.done_title'),
      icon: 'fa-circle-check',
      text: t('ftp.done', { n: Number(r.files) || 0, d: text(r.remote_dir) }),
      list: added.length ? added : undefined,
      buttons: [{ label: t('common.close'), value: true, cls: 'btn--primary' }],
    });
  }

  // The button stays busy from the click until the answer (or the user
  // gave up on a dialog): one deployment of a project at a time.
  async function ftpDeploy(code, el) {
    if (missing(code) || deploying.has(code)) return;
    const servers = ftpServers();
    if (!servers.length) {
      location.hash = '#/settings';
      return;
    }
    deploying.add(code);
    if (el) el.disabled = true;
    try {
      await sendResources(code, servers);
    } finally {
      deploying.delete(code);
      O.$$('[data-action="ftp-deploy"]').filter((b) => b.getAttribute('data-code') === code).forEach((b) => { b.disabled = false; });
    }
  }

  // ---------------------------------------------------------------- actions

  function toggleList(flag) {
    X[flag] = !X[flag];
    redrawStores();
  }

  async function enableButton(el) {
    hold(el);
    await setEnabled(attr(el, 'data-code'), attr(el, 'data-on') === '1');
    release(el);
  }

  const ACTIONS = {
    'launch-game': (el) => launchGame(attr(el, 'data-code'), el),
    'store-launch': (el) => storeLaunch(attr(el, 'data-id'), el),
    'store-filter': (el) => {
      saveStoreView({ store: attr(el, 'data-store') });
      redrawStores();
    },
    'store-rescan': (el) => rescan(el),
    'store-hide': (el) => hideOne(attr(el, 'data-id')),
    'store-unhide': () => hideGames([]),
    'apps-all': () => toggleList('appsAll'),
    'store-manage': (el) => manageGame(attr(el, 'data-id')),
    'store-workshop': (el) => storeAction(attr(el, 'data-id'), 'workshop'),
    'store-install': (el) => storeInstall(el),
    'owned-all': () => toggleList('ownedAll'),
    'unreal-all': () => toggleList('unrealAll'),
    'unreal-open': (el) => unrealOpen(el),
    'unreal-folder': (el) => unrealFolder(attr(el, 'data-id')),
    'app-manage': (el) => manageApp(attr(el, 'data-id')),
    'app-launch': (el) => appLaunch(el),
    'store-mods': (el) => exploreType(attr(el, 'data-type')),
    'launch-slot': (el) => launchSlot(attr(el, 'data-slot'), el),
    'set-enabled': (el) => enableButton(el),
    vanilla: (el) => vanilla(attr(el, 'data-on') === '1', el),
    'home-retry': () => {
      X.home = null;
      return renderHome();
    },
    'screen-retry': () => O.route(),
    'explore-sort': (el) => {
      S.explore.sort = attr(el, 'data-sort');
      S.explore.items = [];
      S.explore.page = 1;
    },
    notifs: () => toggleNotifPanel(),
    'notifs-read': (el) => readAllNotifs(el),
    'notif-open': (el) => openNotif(Number(attr(el, 'data-id')), attr(el, 'data-url')),
    interests: () => onboarding(2),
    onboarding: () => onboarding(0),
    shortcuts: () => showShortcuts(),
    'quick-search': () => quickSearch(),
    ...packs.actions,
    ...members.actions,
    ...extras.actions,
    'games-dir': (el) => gamesDir(el),
    'games-dir-reset': (el) => gamesDirReset(el),
    'ftp-add': () => ftpEdit(''),
    'ftp-edit': (el) => ftpEdit(attr(el, 'data-id')),
    'ftp-delete': (el) => ftpDelete(attr(el, 'data-id')),
    'ftp-test': (el) => ftpTest(el),
    'ftp-deploy': (el) => ftpDeploy(attr(el, 'data-code'), el),
  };

  function action(name, button, event) {
    if (!own(ACTIONS, name) || (button && button.disabled)) return undefined;
    return ACTIONS[name](button, event);
  }

  bindDialogElement();
  bindOnboarding();

  window.ORBLNFeatures = {
    X,
    STORES,
    storeView,
    saveStoreView,
    duration,
    dialog,
    menu,
    confirmUninstall,
    needLogin,
    renderHome,
    home: () => X.home,
    loadStores,
    storeCovers,
    loadApps,
    loadUnreal,
    storeGames,
    storeRunning: () => X.storeRunning,
    renderGames,
    storeSection,
    storeCard,
    redrawStores,
    manageGame,
    manageApp,
    storeLaunch,
    launchGame,
    unrealOpen,
    hideGames,
    setEnabled,
    libraryTop,
    vanilla,
    countPlay,
    titleOf,
    TARGET_SLOT,
    suggestVariant,
    prepareInstall,
    manualResult,
    afterInstall,
    refresh,
    reload,
    isRunning,
    init,
    action,
    pollNotifs,
    desktopNotify,
    ensureNotifPermission,
    renderNotifPanel,
    openNotif,
    onboarding,
    openLink,
    keydown,
    showShortcuts,
    afterBoot,
    onLogin,
    onLogout,
    settingsSections,
    bindSettings,
    ftpForm,
    detailSide,
    ftpDeploy,
    renderUser: members.renderUser,
    follow: members.follow,
    packCard: packs.packCard,
    renderPacks: packs.renderPacks,
    renderPack: packs.renderPack,
    packInstallable: packs.packInstallable,
    packInstall: packs.packInstall,
    packForm: packs.packForm,
    addToPack: packs.addToPack,
    detailActions: extras.detailActions,
    detailTop: extras.detailTop,
    liveBlock: extras.liveBlock,
    LIVE_METRICS: extras.LIVE_METRICS,
    toggleBeta: extras.toggleBeta,
    reviewsTab: extras.reviewsTab,
    loadReviews: extras.loadReviews,
    feedback: extras.feedback,
    feedbackContext: extras.feedbackContext,
    report: extras.report,
  };
})();
