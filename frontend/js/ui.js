/* The parts of the interface around the screens: the side-bar counters and
   play-time foot, the top bar's avatar and account menu, the home picture
   with its "Surprends-moi" draw, the key figures under a project's hero, the
   page of one store game, the play history kept on this PC, the favourites
   and the search-everywhere palette. Favourites and sessions live in local
   storage only; they never reach the back end or the site. */
(function () {
  'use strict';

  const O = window.ORBLN;
  if (!O) return;
  const {
    S, t, esc, invoke, listen, store, accent, num, bytes, date, ago, avatar, empty, skeletonGrid, view, currentRoute, setBadge,
  } = O;

  // Steam's picture host: the wide picture and logo of a Steam game live
  // under "steam/apps/<appid>/" there.
  const STEAM_CDN = 'https://cdn.akamai.steamstatic.com/';

  const DAY = 86400;
  const MIN_SESSION = 30;
  const MAX_SESSIONS = 3000;
  const SITE_SEARCH_MS = 260;
  const SPIN_MS = 700;

  const U = { heroPick: null, pal: null, gameWait: false };

  const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const listOf = (v) => (Array.isArray(v) ? v : []);
  const missing = (v) => v === null || v === undefined || v === '';
  const text = (v) => (missing(v) ? '' : String(v));
  const lang = () => (window.I18N && window.I18N.lang) || 'fr';
  const ic = (name) => (/\bfa-(solid|regular|brands)\b/.test(name) ? name : 'fa-solid ' + name);
  const icon = (name) => `<i class="${esc(ic(name))}"></i>`;
  const nowSeconds = () => Math.floor(Date.now() / 1000);

  // ------------------------------------------------------ features module

  const F = () => window.ORBLNFeatures || null;

  function feat(member, args, fallback) {
    const f = F();
    if (f && typeof f[member] === 'function') return f[member].apply(f, args || []);
    return fallback;
  }

  const storeGames = () => listOf(feat('storeGames', [], [])).filter(isObj);
  const findGame = (id) => storeGames().find((g) => g.id === id) || null;
  const isRunning = (id) => {
    const set = feat('storeRunning', [], null);
    return !!set && typeof set.has === 'function' && set.has(id);
  };
  const storesLoaded = () => {
    const f = F();
    return !!f && !!f.X && f.X.stores !== null && f.X.stores !== undefined;
  };
  const loadStores = (force) => Promise.resolve(feat('loadStores', [force], null)).catch(() => null);
  const duration = (seconds) => feat('duration', [seconds], null) || '—';
  const storeInfo = (key) => {
    const table = F() && F().STORES;
    if (table && Object.prototype.hasOwnProperty.call(table, key)) return table[key];
    return { key: text(key), label: text(key), icon: 'fa-solid fa-gamepad' };
  };
  const storeCard = (g) => text(feat('storeCard', [g], ''));

  // An RFC 3339 time or Unix seconds, as Unix seconds (0 when unknown).
  function secondsOf(value) {
    if (missing(value)) return 0;
    if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
    const ms = Date.parse(value);
    return Number.isNaN(ms) ? 0 : ms / 1000;
  }

  // ------------------------------------------------------ stored lists

  function readJson(key) {
    try {
      return JSON.parse(store.get(key));
    } catch (err) {
      return null;
    }
  }

  function favs() {
    return new Set(listOf(readJson('favGames')).filter((id) => typeof id === 'string'));
  }

  const isFav = (id) => favs().has(id);

  const validSession = (x) => isObj(x) && typeof x.k === 'string' && Number.isFinite(x.s) && Number.isFinite(x.d);

  function sessions() {
    return listOf(readJson('sessions')).filter(validSession).map((x) => ({
      k: x.k, n: typeof x.n === 'string' && x.n ? x.n : x.k, s: x.s, d: x.d,
    }));
  }

  function logSession(key, name, seconds) {
    let d = Math.round(Number(seconds));
    if (!Number.isFinite(d)) d = 0;
    if (d < MIN_SESSION) return false;
    const list = sessions();
    list.push({ k: String(key), n: missing(name) ? String(key) : String(name), s: nowSeconds() - d, d });
    store.set('sessions', JSON.stringify(list.slice(-MAX_SESSIONS)));
    sync();
    if (currentRoute() === 'history') renderHistory();
    return true;
  }

  // ------------------------------------------------------ local days

  // Local midnight of the day holding `seconds`, in seconds.
  function midnight(seconds) {
    const d = new Date(seconds * 1000);
    d.setHours(0, 0, 0, 0);
    return d.getTime() / 1000;
  }

  const today = () => midnight(nowSeconds());

  // The local calendar date of a time, as a set key.
  function dayKey(seconds) {
    const d = new Date(seconds * 1000);
    return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
  }

  // The starts of the last `n` local days, oldest first. Each start is found
  // from one hour after the previous one's day ends, so that a day of 23 or
  // 25 hours still counts once.
  function dayStarts(n) {
    const starts = [midnight(today() - (n - 1) * DAY + 3600)];
    while (starts.length < n) starts.push(midnight(starts[starts.length - 1] + DAY + 3600));
    return starts;
  }

  // Day and short month, in the interface language.
  function shortDate(seconds) {
    try {
      return new Date(seconds * 1000).toLocaleDateString(lang(), { day: 'numeric', month: 'short' });
    } catch (err) {
      return date(seconds * 1000);
    }
  }

  function clock(seconds) {
    try {
      return new Date(seconds * 1000).toLocaleTimeString(lang(), { hour: '2-digit', minute: '2-digit' });
    } catch (err) {
      return '';
    }
  }

  const total = (list) => list.reduce((sum, x) => sum + x.d, 0);
  const timeOr = (seconds) => (seconds > 0 ? duration(seconds) : '—');

  // ------------------------------------------------------ sync

  function lastPlayedStore(games) {
    let best = null;
    games.forEach((g) => {
      const at = secondsOf(g.last_played);
      if (at > 0 && (!best || at > best.at)) best = { g, at };
    });
    return best;
  }

  function syncFoot(games) {
    const foot = document.getElementById('side-time');
    if (!foot) return;
    const list = sessions();
    const from = nowSeconds() - 14 * DAY;
    const sum = total(list.filter((x) => x.s >= from));
    const last = list.length ? list[list.length - 1] : null;
    const played = lastPlayedStore(games);
    let name = null;
    if (last && (!played || last.s + last.d >= played.at)) name = last.n;
    else if (played) name = text(played.g.name) || played.g.id;
    foot.hidden = sum <= 0 && !name;
    if (foot.hidden) {
      foot.innerHTML = '';
      foot.removeAttribute('title');
      return;
    }
    // In a low window the block keeps one line of label: the tooltip
    // says it all.
    foot.title = [t('side.time2w'), timeOr(sum), name ? t('side.last', { n: name }) : ''].filter(Boolean).join('\n');
    foot.innerHTML = `${icon('fa-regular fa-clock')}<span class="side__time-text">`
      + `<small>${esc(t('side.time2w'))}</small><strong>${esc(timeOr(sum))}</strong>`
      + (name ? `<small class="side__time-last" title="${esc(name)}">${esc(t('side.last', { n: name }))}</small>` : '')
      + '</span>';
  }

  let shownMe = null;

  function syncTop() {
    const me = document.getElementById('top-me');
    if (me) {
      const u = S.user;
      const label = u ? text(u.username) : t('user.login');
      const key = JSON.stringify(u ? [u.username, u.avatar || null] : null);
      if (key !== shownMe) {
        shownMe = key;
        me.innerHTML = u ? avatar(u.username, u.avatar) : icon('fa-regular fa-circle-user');
      }
      me.title = label;
      me.setAttribute('aria-label', label);
    }
    const settings = document.getElementById('top-settings');
    if (settings) settings.setAttribute('aria-label', t('nav.settings'));
    const reload = document.getElementById('top-reload');
    if (reload) reload.setAttribute('aria-label', t('common.retry'));
  }

  // The list the history, favourites and game page were drawn from: a new
  // one (a rescan, the end of a session) draws them again.
  let syncedList = null;

  function sync() {
    const games = storeGames();
    const f = favs();
    setBadge('games', games.length);
    setBadge('favorites', games.filter((g) => f.has(g.id)).length + listOf(S.library).length);
    syncFoot(games);
    syncTop();
    const list = F() && F().X ? F().X.stores : null;
    if (list && syncedList && list !== syncedList) {
      syncedList = list;
      redrawAfterList();
    } else if (list) {
      syncedList = list;
    }
  }

  function redrawAfterList() {
    const name = currentRoute();
    if (name === 'game' && !U.gameWait) renderGame(routeArg());
    else if (name === 'history') renderHistory();
    else if (name === 'favorites') renderFavorites();
    else if (name === 'home' && feat('home', [], null)) feat('renderHome', [true]);
  }

  const routeArg = () => {
    const whole = currentRoute(true);
    const name = currentRoute();
    return whole.length > name.length ? whole.slice(name.length + 1) : '';
  };

  // ------------------------------------------------------ game pictures

  function steamAppId(g) {
    const own = /^steam:(\d+)$/.exec(text(g.id));
    if (own) return own[1];
    const cover = /\/steam\/apps\/(\d+)\//.exec(text(g.cover));
    return cover ? cover[1] : null;
  }

  // The wide picture of a game and whether it is a small one stretched
  // (softened), with its logo when there is one.
  function gameArt(g) {
    const app = steamAppId(g);
    const cover = text(g.cover);
    const header = text(g.header);
    const plain = header || (cover.startsWith('local:') ? '' : cover);
    if (app) {
      const base = `${STEAM_CDN}steam/apps/${app}/`;
      const fallback = plain ? ` data-fallback="${esc(plain)}"` : '';
      return {
        bg: `<img class="fy__bg" src="${esc(base + 'library_hero.jpg')}"${fallback} alt="" decoding="async" draggable="false">`,
        logo: `<img class="fy__logo" src="${esc(base + 'logo.png')}" data-fallback-title="${esc(g.name)}" alt="${esc(g.name)}" decoding="async" draggable="false">`,
        soft: false,
      };
    }
    if (cover.startsWith('local:fortnite/')) {
      return {
        bg: `<img class="fy__bg" data-fn-cover="${esc(cover.slice('local:fortnite/'.length))}" alt="" draggable="false">`,
        logo: '',
        soft: false,
      };
    }
    return {
      bg: plain ? `<img class="fy__bg" src="${esc(plain)}" alt="" decoding="async" draggable="false">` : '',
      logo: '',
      soft: !!plain,
    };
  }

  const titleHtml = (name) => `<h1 class="hero__title fy__title">${esc(name)}</h1>`;

  function playButton(g, size) {
    const running = isRunning(g.id);
    return `<button type="button" class="btn btn--${size}${running ? '' : ' btn--primary'}" data-action="store-launch" data-id="${esc(g.id)}"${running ? ' disabled' : ''}>`
      + icon(running ? 'fa-circle-play' : 'fa-play') + `<span>${esc(t(running ? 'game.running' : 'common.play'))}</span></button>`;
  }

  function favButton(id, cls) {
    const on = isFav(id);
    return `<button type="button" class="btn ${cls}${on ? ' is-on' : ''}" data-action="ui-fav" data-id="${esc(id)}" aria-pressed="${on}" title="${esc(t(on ? 'fav.remove' : 'fav.add'))}">`
      + icon(on ? 'fa-solid fa-heart' : 'fa-regular fa-heart') + '</button>';
  }

  function modsButton(g, long) {
    const type = text(g.orbel_type);
    if (!type) return '';
    const island = type === 'fortnite_island';
    const label = long ? t(island ? 'lib.islands_for' : 'lib.mods_for') : t(island ? 'lib.islands' : 'lib.mods');
    return `<button type="button" class="btn${long ? ' btn--block' : ' btn--glass'}" data-action="store-mods" data-type="${esc(type)}"${long ? '' : ` title="${esc(t(island ? 'lib.islands_for' : 'lib.mods_for'))}"`}>`
      + icon(island ? 'fa-mountain-sun' : 'fa-puzzle-piece') + `<span>${esc(label)}</span></button>`;
  }

  const surpriseButton = () => `<button type="button" class="btn btn--glass" data-action="ui-surprise">${icon('fa-shuffle')}<span>${esc(t('hero.surprise'))}</span></button>`;
  const sheetLink = (href) => `<a class="btn btn--ghost fy__sheet" href="${esc(href)}">${esc(t('hero.sheet'))}${icon('fa-angle-right')}</a>`;
  const gameHref = (id) => '#/game/' + encodeURIComponent(id);
  const projectHref = (code) => '#/project/' + encodeURIComponent(code);

  // ------------------------------------------------------ home picture

  function greeting() {
    const hour = new Date().getHours();
    const hi = t(hour < 6 ? 'home.night' : hour < 18 ? 'home.day' : 'home.evening');
    return S.user ? t('home.hello_u', { hi, u: S.user.username }) : hi;
  }

  const playedGames = () => listOf(S.installed).filter((r) => isObj(r) && r.mode === 'game' && !missing(r.code));
  const projectLists = (h) => ['for_you', 'trending', 'new'].map((k) => listOf(h && h[k]).filter((p) => isObj(p) && !missing(p.code)));
  const backgroundOf = (p) => text((isObj(p.images) && p.images.background) || p.background);
  const logoOf = (p) => text((isObj(p.images) && p.images.logo) || p.logo);

  // What the home picture shows: the drawn pick, else the game played last,
  // else a project to discover.
  function heroChoice(h) {
    if (U.heroPick !== null) {
      const g = findGame(U.heroPick);
      if (g) return { kind: 'store', g, key: g.id, drawn: true };
      const r = playedGames().find((x) => x.code === U.heroPick) || listOf(S.installed).find((x) => isObj(x) && x.code === U.heroPick);
      if (r) return { kind: 'orbel', r, key: r.code, drawn: true };
    }
    let best = null;
    storeGames().forEach((g) => {
      const at = secondsOf(g.last_played);
      if (at > 0 && (!best || at > best.at)) best = { kind: 'store', g, key: g.id, at };
    });
    playedGames().forEach((r) => {
      const at = secondsOf(r.last_played);
      if (at > 0 && (!best || at > best.at)) best = { kind: 'orbel', r, key: r.code, at };
    });
    if (best) return best;
    const lists = projectLists(h);
    for (const list of lists) {
      const p = list.find((x) => backgroundOf(x));
      if (p) return { kind: 'project', p, key: null };
    }
    const first = lists.find((list) => list.length);
    return first ? { kind: 'project', p: first[0], key: null } : { kind: 'none', key: null };
  }

  const eyebrow = (label, iconName) => `<p class="page__eyebrow fy__eyebrow">${icon(iconName)}<span>${esc(label)}</span></p>`;

  // A sentence that a filled-in text begins ("… à l'instant. moins d'une
  // minute de jeu …") starts with a capital.
  const sentences = (line) => line.replace(/([.!?]\s+)(\p{Ll})/gu, (m, end, first) => end + first.toLocaleUpperCase());

  function storeHero(c) {
    const g = c.g;
    const info = storeInfo(g.store);
    const art = gameArt(g);
    const last = secondsOf(g.last_played);
    const minutes = Number(g.playtime_min) || 0;
    // Played seconds ago: under a minute, not "—".
    const played = minutes > 0 || last > 0 ? duration(minutes * 60) : '—';
    const line = last > 0 ? sentences(t('hero.played', { d: ago(last * 1000), h: played })) : t('hero.never');
    return `<section class="fy fy--home${art.soft ? ' fy--soft' : ''}" data-hero="store" data-id="${esc(g.id)}" style="--c:${accent(g.id)}">`
      + art.bg
      + '<div class="fy__body">'
      + eyebrow(c.drawn ? t('hero.pick') : greeting(), c.drawn ? 'fa-shuffle' : 'fa-regular fa-star')
      + (art.logo || titleHtml(g.name))
      + `<p class="fy__text">${esc(line)}</p>`
      + `<p class="fy__meta"><span class="fy__store chip--${esc(info.key)}">${icon(info.icon)}${esc(info.label)}</span>`
      + `<span>${icon('fa-regular fa-clock')}${esc(played)}</span></p>`
      + '<div class="fy__actions">'
      + playButton(g, 'lg') + surpriseButton() + modsButton(g, false) + sheetLink(gameHref(g.id))
      + '</div></div></section>';
  }

  function orbelHero(c) {
    const r = c.r;
    const p = { code: r.code, title: r.title, kind: 'file', free: true };
    const seconds = Number(r.play_seconds) || 0;
    const last = secondsOf(r.last_played);
    const line = seconds > 0 || last > 0
      ? sentences(t('hero.played', { d: last > 0 ? ago(last * 1000) : '—', h: duration(seconds) })) : t('hero.never');
    const bg = text(r.background);
    const logo = text(r.logo);
    return `<section class="fy fy--home" data-hero="orbel" data-code="${esc(r.code)}" style="--c:${accent(r.code)}">`
      + (bg ? `<img class="fy__bg" src="${esc(bg)}" alt="" decoding="async" draggable="false">` : '')
      + '<div class="fy__body">'
      + eyebrow(c.drawn ? t('hero.pick') : greeting(), c.drawn ? 'fa-shuffle' : 'fa-regular fa-star')
      + (logo ? `<img class="fy__logo" src="${esc(logo)}" data-fallback-title="${esc(r.title)}" alt="${esc(r.title)}" draggable="false">` : titleHtml(r.title))
      + `<p class="fy__text">${esc(line)}</p>`
      + `<div class="fy__actions">${O.primaryAction(p, 'lg')}${surpriseButton()}${sheetLink(projectHref(r.code))}</div>`
      + '</div></section>';
  }

  function typeLabel(p) {
    const type = p.type;
    if (isObj(type)) return text(type.label);
    const known = listOf(S.types).find((x) => isObj(x) && x.key === type);
    return known ? text(known.label) : '';
  }

  function projectHero(p) {
    const bg = backgroundOf(p);
    const logo = logoOf(p);
    const meta = [text(p.creator), typeLabel(p)].filter(Boolean);
    return `<section class="fy fy--home" data-hero="project" data-code="${esc(p.code)}" style="--c:${accent(p.code)}">`
      + (bg ? `<img class="fy__bg" src="${esc(bg)}" alt="" decoding="async" draggable="false">` : '')
      + '<div class="fy__body">'
      + eyebrow(greeting() + ' · ' + t('hero.discover'), 'fa-regular fa-compass')
      + (logo ? `<img class="fy__logo" src="${esc(logo)}" data-fallback-title="${esc(p.title)}" alt="${esc(p.title)}" draggable="false">` : titleHtml(p.title))
      + (missing(p.tagline) ? '' : `<p class="fy__text">${esc(p.tagline)}</p>`)
      + (meta.length ? `<p class="fy__meta">${meta.map((m) => `<span>${esc(m)}</span>`).join('')}</p>` : '')
      + `<div class="fy__actions">${O.primaryAction(p, 'lg')}${surpriseButton()}${sheetLink(projectHref(p.code))}</div>`
      + '</div></section>';
  }

  function homeHero(h) {
    const c = heroChoice(isObj(h) ? h : {});
    if (c.kind === 'store') return storeHero(c);
    if (c.kind === 'orbel') return orbelHero(c);
    if (c.kind === 'project') return projectHero(c.p);
    return '<section class="fy fy--home fy--empty" data-hero="none">'
      + '<div class="fy__body">'
      + eyebrow(greeting(), 'fa-regular fa-star')
      + titleHtml('Orbel Launcher')
      + `<div class="fy__actions"><a class="btn btn--primary btn--lg" href="#/explore">${icon('fa-regular fa-compass')}<span>${esc(t('nav.explore'))}</span></a></div>`
      + '</div></section>';
  }

  // A wide picture that fails takes its fallback once, softened; one that
  // still fails goes. The toolkit's picture handler may have swapped it
  // already: it runs first, in the capture phase.
  function bindHero() {
    O.$$('.fy').forEach((hero) => {
      const img = O.$('.fy__bg', hero);
      if (!img || img.hasAttribute('data-fn-cover') || img.dataset.bound) return;
      img.dataset.bound = '1';
      const fallback = img.getAttribute('data-fallback');
      let used = false;
      img.addEventListener('error', () => {
        if (fallback && !used) {
          used = true;
          hero.classList.add('fy--soft');
          if (img.getAttribute('src') !== fallback) {
            img.removeAttribute('data-fallback');
            img.src = fallback;
          }
          return;
        }
        img.remove();
      });
    });
  }

  function scrollTop() {
    const main = document.getElementById('main');
    if (main) main.scrollTo({ top: 0, behavior: 'instant' });
  }

  function surprise() {
    const shown = currentRoute() === 'home' ? heroChoice(feat('home', [], null) || {}).key : U.heroPick;
    const pool = storeGames().map((g) => g.id).concat(playedGames().map((r) => r.code))
      .filter((key, i, all) => key !== shown && key !== U.heroPick && all.indexOf(key) === i);
    if (pool.length) {
      U.heroPick = pool[Math.floor(Math.random() * pool.length)];
      if (currentRoute() === 'home') {
        feat('renderHome', [true]);
        scrollTop();
      } else {
        location.hash = '#/home';
      }
      return;
    }
    const projects = [].concat(...projectLists(feat('home', [], null) || {}));
    if (projects.length) location.hash = projectHref(projects[Math.floor(Math.random() * projects.length)].code);
    else location.hash = '#/explore';
  }

  // ------------------------------------------------------ key figures

  const kpi = (label, value, sub, extra) => `<div class="kpi${extra ? ' ' + extra : ''}"><span class="kpi__label">${esc(label)}</span>`
    + `<strong class="kpi__value">${esc(value)}</strong>${missing(sub) ? '' : `<small>${esc(sub)}</small>`}</div>`;

  const ratingText = (average) => O.decimal(average, 1);

  function detailStats(p, inst) {
    if (!isObj(p)) return '';
    const cells = [];
    const file = O.kindOf(p) === 'file';
    const free = p.free !== false && !(Number(p.price) > 0);
    if (file && free && p.official !== true && !missing(p.downloads) && Number.isFinite(Number(p.downloads))) {
      cells.push(kpi(t('detail.downloads'), num(p.downloads)));
    }
    if (!missing(p.launches) && Number(p.launches) !== 0 && Number.isFinite(Number(p.launches))) {
      cells.push(kpi(t('stats.launches'), num(p.launches)));
    }
    const r = p.rating;
    if (isObj(r) && Number(r.count) > 0 && Number.isFinite(Number(r.average))) {
      cells.push(kpi(t('stat.rating'), ratingText(r.average) + ' ★', t('stat.reviews', { n: num(r.count) })));
    }
    if (inst && inst.mode === 'game' && Number(inst.play_seconds) > 0) {
      const last = secondsOf(inst.last_played);
      cells.push(kpi(t('game.my_time'), duration(inst.play_seconds), last > 0 ? ago(last * 1000) : null));
    }
    const live = p.live;
    if (isObj(live) && !missing(live.players) && live.online !== false) cells.push(kpi(t('game.running'), num(live.players)));
    const size = isObj(p.latest) ? p.latest.size : null;
    if (!missing(size) && Number(size) > 0) cells.push(kpi(t('detail.size'), bytes(size)));
    const version = text(p.version) || (inst ? text(inst.version) : '');
    if (version) {
      const other = inst && !missing(inst.version) && !missing(p.version) && String(inst.version) !== String(p.version);
      cells.push(kpi(t('detail.version'), 'v' + version, other ? `v${inst.version} · ${t('common.installed')}` : null));
    }
    if (secondsOf(p.updated_at) > 0) cells.push(kpi(t('detail.updated'), ago(p.updated_at), date(p.updated_at)));
    if (cells.length < 3) return '';
    return `<div class="kpis detail__kpis">${cells.slice(0, 6).join('')}</div>`;
  }

  // ------------------------------------------------------ store-game page

  function gameShell(id, inner) {
    return `<div class="page gm" data-screen="game" data-id="${esc(id)}">${inner}</div>`;
  }

  const backButton = () => `<button type="button" class="btn btn--sm btn--glass hero__back" data-action="back">${icon('fa-arrow-left')}<span>${esc(t('common.back'))}</span></button>`;

  function gameLoading(id) {
    return gameShell(id, '<section class="fy fy--game is-loading"><div class="fy__body">' + backButton()
      + '<div class="skeleton hero__ghost hero__ghost--title"></div>'
      + '<div class="skeleton hero__ghost hero__ghost--buttons"></div></div></section>'
      + `<div class="gm__wrap">${skeletonGrid(4)}</div>`);
  }

  function sessionRow(x) {
    return `<li class="sess"><span class="sess__when">${icon('fa-regular fa-calendar')}<span>${esc(date(x.s * 1000))}</span>`
      + `<small>${esc(clock(x.s))}</small></span><strong class="sess__time">${esc(duration(x.d))}</strong></li>`;
  }

  function drawGame(g) {
    const info = storeInfo(g.store);
    const art = gameArt(g);
    const key = 'store:' + g.id;
    const mine = sessions().filter((x) => x.k === key);
    const from = nowSeconds() - 30 * DAY;
    const month = mine.filter((x) => x.s >= from);
    const minutes = Number(g.playtime_min) || 0;
    const last = secondsOf(g.last_played);
    const figures = [
      kpi(t('game.my_time'), minutes > 0 || last > 0 ? duration(minutes * 60) : '—'),
      last > 0 ? kpi(t('gm.last'), ago(last * 1000), date(last * 1000)) : kpi(t('gm.last'), t('game.never')),
      kpi(t('hist.sessions'), num(month.length), timeOr(total(month))),
      kpi(t('gm.platform'), info.label),
      Number(g.size) > 0 ? kpi(t('detail.size'), bytes(g.size)) : '',
    ].join('');
    const recent = mine.slice(-12).reverse();
    const dir = text(g.install_dir);
    const side = modsButton(g, true)
      + (g.workshop === true ? `<button type="button" class="btn btn--block" data-action="store-workshop" data-id="${esc(g.id)}">${icon('fa-screwdriver-wrench')}<span>${esc(t('mg.workshop'))}</span></button>` : '')
      + (dir ? `<div class="gm__folder"><button type="button" class="btn btn--block" data-action="open-folder" data-path="${esc(dir)}">${icon('fa-regular fa-folder-open')}<span>${esc(t('mg.folder'))}</span></button>`
        + `<p class="gm__path selectable" title="${esc(dir)}">${esc(dir)}</p></div>` : '');
    view().innerHTML = gameShell(g.id,
      `<section class="fy fy--game${art.soft ? ' fy--soft' : ''}" style="--c:${accent(g.id)}">`
      + art.bg
      + '<div class="fy__body">'
      + backButton()
      + `<p class="page__eyebrow fy__eyebrow fy__store chip--${esc(info.key)}">${icon(info.icon)}<span>${esc(info.label)}</span></p>`
      + (art.logo || titleHtml(g.name))
      + '</div>'
      + `<div class="fy__side">${playButton(g, 'lg')}${favButton(g.id, 'btn--lg btn--glass btn--icon gm__fav')}`
      + `<button type="button" class="btn btn--lg btn--glass btn--icon" data-action="store-manage" data-id="${esc(g.id)}" title="${esc(t('mg.title'))}">${icon('fa-ellipsis')}</button></div>`
      + '</section>'
      + '<div class="gm__wrap">'
      + `<div class="kpis gm__kpis">${figures}</div>`
      + '<div class="gm__body"><div class="gm__main">'
      + `<h2 class="h2">${icon('fa-clock-rotate-left')}<span>${esc(t('gm.sessions'))}</span></h2>`
      + (recent.length
        ? `<ul class="sess__list">${recent.map(sessionRow).join('')}</ul>`
        : `<p class="gm__none">${icon('fa-circle-info')}<span>${esc(t('hist.empty'))}</span></p>`)
      + '</div>'
      + (side ? `<aside class="gm__side panel">${side}</aside>` : '')
      + '</div></div>');
    bindHero();
  }

  function gameMissing(id) {
    view().innerHTML = gameShell(id, `<div class="gm__wrap gm__wrap--empty">${backButton()}`
      + empty('fa-ghost', t('pal.none'), null,
        `<a class="btn btn--primary" href="#/games">${icon('fa-gamepad')}<span>${esc(t('nav.games'))}</span></a>`)
      + '</div>');
  }

  // A game missing from the list gets one rescan, then the empty state.
  async function renderGame(id) {
    const asked = currentRoute(true);
    const stillHere = () => currentRoute(true) === asked;
    const gameId = text(id);
    if (!storesLoaded()) {
      view().innerHTML = gameLoading(gameId);
      await loadStores(false);
      if (!stillHere()) return;
    }
    let g = findGame(gameId);
    if (!g) {
      if (U.gameWait) {
        view().innerHTML = gameLoading(gameId);
        return;
      }
      U.gameWait = true;
      view().innerHTML = gameLoading(gameId);
      try {
        await loadStores(true);
      } finally {
        U.gameWait = false;
      }
      if (!stillHere()) return;
      g = findGame(gameId);
      if (!g) {
        gameMissing(gameId);
        return;
      }
    }
    drawGame(g);
  }

  // A screen drawn from the store list: placeholders until the list is in,
  // and nothing when the user has gone elsewhere by then.
  async function whenStores(placeholder, draw) {
    if (!storesLoaded()) {
      const asked = currentRoute(true);
      view().innerHTML = placeholder;
      await loadStores(false);
      if (currentRoute(true) !== asked) return;
    }
    draw();
  }

  // ------------------------------------------------------ history

  function pageHead(iconName, title, lead) {
    return '<div class="page__head"><div>'
      + `<p class="page__eyebrow">${icon(iconName)}<span>${esc(t('nav.activity'))}</span></p>`
      + `<h1 class="page__title">${esc(title)}</h1>`
      + `<p class="page__lead">${esc(lead)}</p></div></div>`;
  }

  function streak(list) {
    const days = new Set(list.map((x) => dayKey(x.s)));
    const d = new Date(today() * 1000);
    if (!days.has(dayKey(d.getTime() / 1000))) d.setDate(d.getDate() - 1);
    let n = 0;
    while (days.has(dayKey(d.getTime() / 1000))) {
      n += 1;
      d.setDate(d.getDate() - 1);
    }
    return n;
  }

  function chart(list) {
    const starts = dayStarts(30);
    const ends = starts.slice(1).concat([midnight(starts[29] + DAY + 3600)]);
    const totals = starts.map((from, i) => total(list.filter((x) => x.s >= from && x.s < ends[i])));
    const top = Math.max(0, ...totals);
    const bars = totals.map((sum, i) => {
      const height = sum > 0 ? Math.max(3, (sum / top) * 100) : 0;
      const tip = `${shortDate(starts[i])} · ${timeOr(sum)}`;
      return `<span class="bars__bar${i === 29 ? ' is-today' : ''}" data-day="${starts[i]}" title="${esc(tip)}">`
        + `<span class="bars__fill" style="height:${height.toFixed(2)}%"></span></span>`;
    }).join('');
    return `<div class="bars" role="img" aria-label="${esc(t('hist.sessions'))}">${bars}</div>`
      + `<div class="bars__axis"><span>${esc(shortDate(starts[0]))}</span><span>${esc(shortDate(starts[15]))}</span>`
      + `<span>${esc(t('hist.today'))}</span></div>`;
  }

  function monthTop(list) {
    const d = new Date();
    const first = new Date(d.getFullYear(), d.getMonth(), 1).getTime() / 1000;
    const byName = new Map();
    list.filter((x) => x.s >= first).forEach((x) => byName.set(x.n, (byName.get(x.n) || 0) + x.d));
    const rows = [...byName.entries()].sort((a, b) => b[1] - a[1]).slice(0, 6);
    if (!rows.length) return '<p class="hist__none">—</p>';
    const top = rows[0][1];
    return '<ul class="meter__list">' + rows.map(([name, sum]) => `<li class="meter"><span class="meter__name" title="${esc(name)}">${esc(name)}</span>`
      + `<strong class="meter__time">${esc(duration(sum))}</strong>`
      + `<span class="meter__track" style="--p:${Math.max(4, (sum / top) * 100).toFixed(2)}%"></span></li>`).join('')
      + '</ul>';
  }

  function drawHistory() {
    const list = sessions();
    const day0 = today();
    const weekFrom = day0 - 6 * DAY;
    const week = total(list.filter((x) => x.s >= weekFrom));
    const before = total(list.filter((x) => x.s >= day0 - 13 * DAY && x.s < weekFrom));
    const first = list.reduce((m, x) => Math.min(m, x.s), Infinity);
    const fresh = !list.length || first >= weekFrom;
    const days = streak(list);
    const month = list.filter((x) => x.s >= day0 - 29 * DAY).length;
    const recent = storeGames().filter((g) => secondsOf(g.last_played) > 0)
      .sort((a, b) => secondsOf(b.last_played) - secondsOf(a.last_played)).slice(0, 24);
    view().innerHTML = '<div class="page hist" data-screen="history">'
      + pageHead('fa-clock-rotate-left', t('nav.history'), t('hist.lead'))
      + '<div class="kpis hist__kpis">'
      + kpi(t('hist.week'), timeOr(week), fresh ? t('hist.first') : t('hist.vs', { d: timeOr(before) }), 'hist__week')
      + kpi(t('hist.streak'), t(days === 1 ? 'hist.day1' : 'hist.days', { n: num(days) }), t('hist.streak_sub'), 'hist__streak')
      + kpi(t('hist.sessions'), num(month), t('hist.sessions_sub'), 'hist__count')
      + '</div>'
      + '<div class="hist__grid">'
      + `<section class="panel hist__chart">${chart(list)}`
      + (list.length ? '' : `<p class="hist__empty">${icon('fa-circle-info')}<span>${esc(t('hist.empty'))}</span></p>`)
      + '</section>'
      + `<section class="panel hist__month"><h3 class="panel__title">${esc(t('hist.month'))}</h3>${monthTop(list)}</section>`
      + '</div>'
      + (recent.length
        ? `<h2 class="h2">${icon('fa-gamepad')}<span>${esc(t('hist.recent'))}</span><span class="count">${recent.length}</span></h2>`
          + `<div class="grid">${recent.map(storeCard).join('')}</div>`
        : '')
      + '</div>';
  }

  function renderHistory() {
    const head = pageHead('fa-clock-rotate-left', t('nav.history'), t('hist.lead'));
    return whenStores(`<div class="page hist" data-screen="history">${head}${skeletonGrid(4)}</div>`, drawHistory);
  }

  // ------------------------------------------------------ favourites

  function drawFavorites() {
    const f = favs();
    const games = storeGames().filter((g) => f.has(g.id));
    const projects = listOf(S.library).filter((p) => isObj(p) && !missing(p.code));
    let out = pageHead('fa-regular fa-heart', t('nav.favorites'), t('fav.lead'));
    if (!games.length && !projects.length) {
      out += empty('fa-regular fa-heart', t('fav.empty'), t('fav.empty_text'),
        `<a class="btn btn--primary" href="#/games">${icon('fa-gamepad')}<span>${esc(t('nav.games'))}</span></a>`);
    }
    if (games.length) {
      out += `<h2 class="h2">${icon('fa-gamepad')}<span>${esc(t('top.games'))}</span><span class="count">${games.length}</span></h2>`
        + `<div class="grid" data-section="games">${games.map(storeCard).join('')}</div>`;
    }
    if (projects.length) {
      out += `<h2 class="h2">${icon('fa-cubes')}<span>${esc(t('fav.projects'))}</span><span class="count">${projects.length}</span></h2>`
        + `<div class="grid" data-section="projects">${projects.map((p) => O.card(p)).join('')}</div>`;
    }
    view().innerHTML = `<div class="page favs" data-screen="favorites">${out}</div>`;
  }

  function renderFavorites() {
    const head = pageHead('fa-regular fa-heart', t('nav.favorites'), t('fav.lead'));
    return whenStores(`<div class="page favs" data-screen="favorites">${head}${skeletonGrid(4)}</div>`, drawFavorites);
  }

  // Every heart of one id, found by comparing attributes: store-game ids
  // come from files on disk and may hold quotes or brackets.
  function updateHearts(id, on) {
    O.$$('[data-action="ui-fav"]').forEach((button) => {
      if (button.getAttribute('data-id') !== id) return;
      button.classList.toggle('is-on', on);
      button.setAttribute('aria-pressed', String(on));
      button.title = t(on ? 'fav.remove' : 'fav.add');
      const i = O.$('i', button);
      if (i) i.className = on ? 'fa-solid fa-heart' : 'fa-regular fa-heart';
      const cardEl = button.closest('.card');
      if (cardEl) cardEl.classList.toggle('is-fav', on);
    });
  }

  function toggleFav(id) {
    if (missing(id)) return;
    const set = favs();
    const on = !set.has(id);
    if (on) set.add(id);
    else set.delete(id);
    store.set('favGames', JSON.stringify([...set]));
    // The games list's favourites chip goes with the last favourite: a
    // filter left on would hide every game with no way to turn it off.
    const f = F();
    if (!set.size && f && typeof f.storeView === 'function' && f.storeView().fav) f.saveStoreView({ fav: false });
    sync();
    const name = currentRoute();
    if (name === 'favorites') drawFavorites();
    else if (name === 'history') drawHistory();
    else if (name === 'games') feat('redrawStores');
    else if (name === 'game') renderGame(routeArg());
    else updateHearts(id, on);
  }

  // ------------------------------------------------------ palette

  const fold = (value) => text(value).normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();

  const PAGES = [
    ['home.eyebrow', '#/home', 'fa-regular fa-star'],
    ['nav.library', '#/library', 'fa-layer-group'],
    ['nav.explore', '#/explore', 'fa-regular fa-compass'],
    ['nav.games', '#/games', 'fa-gamepad'],
    ['nav.packs', '#/packs', 'fa-boxes-stacked'],
    ['nav.updates', '#/updates', 'fa-arrow-down-long'],
    ['nav.history', '#/history', 'fa-clock-rotate-left'],
    ['nav.favorites', '#/favorites', 'fa-regular fa-heart'],
    ['nav.settings', '#/settings', 'fa-gear'],
  ];

  function picture(url, fallbackIcon) {
    return '<span class="pal__pic">'
      + (url ? `<img src="${esc(url)}" alt="" loading="lazy" decoding="async" draggable="false">` : icon(fallbackIcon))
      + '</span>';
  }

  const thumbOf = (p) => text((isObj(p.thumbs) && p.thumbs.background) || backgroundOf(p));

  // A project's row: its picture, its title and a line under it.
  const projectRow = (prefix, p, sub) => ({
    key: prefix + p.code,
    kind: 'project',
    code: p.code,
    html: picture(thumbOf(p), 'fa-cube')
      + `<span class="pal__text"><strong>${esc(p.title)}</strong>${sub ? `<small>${esc(sub)}</small>` : ''}</span>`,
  });

  function localGroups(query) {
    const q = fold(query.trim());
    const has = q !== '';
    const match = (value) => !has || fold(value).includes(q);
    const groups = [];
    const games = storeGames().filter((g) => match(g.name))
      .sort((a, b) => secondsOf(b.last_played) - secondsOf(a.last_played)).slice(0, has ? 6 : 4);
    if (games.length) {
      groups.push({
        title: t('top.games'),
        rows: games.map((g) => {
          const info = storeInfo(g.store);
          return {
            key: 'game:' + g.id,
            kind: 'game',
            id: g.id,
            html: `<span class="pal__pic pal__pic--store chip--${esc(info.key)}">${icon(info.icon)}</span>`
              + `<span class="pal__text"><strong>${esc(g.name)}</strong><small>${esc(info.label)}</small></span>`
              + `<span class="pal__key">${esc(t('common.play'))}${icon('fa-arrow-turn-down fa-rotate-90')}</span>`,
          };
        }),
      });
    }
    const seen = new Set();
    const projects = [];
    listOf(S.installed).concat(listOf(S.library)).forEach((p) => {
      if (!isObj(p) || missing(p.code) || seen.has(p.code)) return;
      seen.add(p.code);
      if (match(p.title)) projects.push(p);
    });
    const shown = projects.slice(0, has ? 6 : 3);
    const listed = new Set(shown.map((p) => p.code));
    if (shown.length) {
      groups.push({
        title: t('nav.library'),
        rows: shown.map((p) => projectRow('project:', p, text(p.creator))),
      });
    }
    const pages = PAGES.filter(([key]) => match(t(key)));
    if (pages.length) {
      groups.push({
        title: t('pal.pages'),
        rows: pages.map(([key, href, iconName]) => ({
          key: 'page:' + href,
          kind: 'page',
          href,
          html: `<span class="pal__pic">${icon(iconName)}</span><span class="pal__text"><strong>${esc(t(key))}</strong></span>`,
        })),
      });
    }
    return { groups, codes: listed };
  }

  function drawPalette(pal) {
    const local = localGroups(pal.query);
    const groups = local.groups.slice();
    const extra = pal.site.filter((p) => isObj(p) && !missing(p.code) && !local.codes.has(p.code));
    if (extra.length) {
      groups.push({
        title: t('pal.store'),
        rows: extra.map((p) => projectRow('site:', p, [typeLabel(p), text(p.creator)].filter(Boolean).join(' · '))),
      });
    }
    const q = pal.query.trim();
    if (q) {
      groups.push({
        title: t('top.store'),
        rows: [{
          key: 'store',
          kind: 'store',
          q,
          html: `<span class="pal__pic">${icon('fa-magnifying-glass')}</span><span class="pal__text"><strong>${esc(t('pal.search_store', { q }))}</strong></span>`,
        }],
      });
    }
    const rows = [];
    let html = '';
    groups.forEach((group) => {
      html += `<p class="pal__head" role="presentation">${esc(group.title)}</p>`;
      group.rows.forEach((row) => {
        html += `<div class="pal__row" role="option" id="pal-row-${rows.length}" data-pal-row="${rows.length}">${row.html}</div>`;
        rows.push(row);
      });
    });
    pal.rows = rows;
    const before = pal.selected;
    pal.selected = rows.length ? Math.max(0, rows.findIndex((r) => r.key === pal.keep)) : -1;
    pal.list.innerHTML = rows.length ? html : `<p class="pal__none">${esc(t('pal.none'))}</p>`;
    select(pal, pal.selected, before !== pal.selected);
  }

  function select(pal, index, reveal) {
    pal.selected = index;
    pal.keep = index >= 0 && pal.rows[index] ? pal.rows[index].key : null;
    O.$$('.pal__row', pal.list).forEach((row, i) => {
      row.classList.toggle('is-on', i === index);
      row.setAttribute('aria-selected', String(i === index));
    });
    pal.input.setAttribute('aria-activedescendant', index >= 0 ? 'pal-row-' + index : '');
    if (reveal && index >= 0) {
      const row = O.$(`[data-pal-row="${index}"]`, pal.list);
      if (row) row.scrollIntoView({ block: 'nearest' });
    }
  }

  function move(pal, step) {
    const n = pal.rows.length;
    if (!n) return;
    select(pal, (Math.max(0, pal.selected) + step + n) % n, true);
  }

  async function siteSearch(pal, q, seq) {
    let reply;
    try {
      reply = await invoke('api_get', { path: 'projects', query: { q, per_page: '6', scope: 'all' } });
    } catch (err) {
      return;
    }
    if (U.pal !== pal || pal.seq !== seq) return;
    pal.site = listOf(reply && reply.data).filter(isObj);
    drawPalette(pal);
  }

  function onPaletteInput(pal) {
    pal.query = pal.input.value;
    pal.site = [];
    pal.keep = null;
    pal.seq += 1;
    clearTimeout(pal.timer);
    drawPalette(pal);
    const q = pal.query.trim();
    if (Array.from(q).length < 2) return;
    const seq = pal.seq;
    pal.timer = setTimeout(() => siteSearch(pal, q, seq), SITE_SEARCH_MS);
  }

  function runRow(pal, row) {
    if (!row) return;
    closePalette();
    if (row.kind === 'game') {
      const el = document.createElement('button');
      el.setAttribute('data-id', row.id);
      feat('action', ['store-launch', el]);
    } else if (row.kind === 'project') {
      location.hash = projectHref(row.code);
    } else if (row.kind === 'page') {
      location.hash = row.href;
    } else if (row.kind === 'store') {
      Object.assign(S.explore, { q: row.q, scope: 'projects', type: '', cat: '', page: 1, items: [] });
      if (currentRoute() === 'explore') O.route();
      else location.hash = '#/explore';
    }
  }

  function openPalette() {
    const root = document.createElement('div');
    root.className = 'pal';
    root.innerHTML = `<div class="pal__box" role="dialog" aria-modal="true" aria-label="${esc(t('top.search'))}">`
      + `<label class="pal__field">${icon('fa-magnifying-glass')}`
      + `<input class="pal__input" type="text" role="combobox" aria-expanded="true" aria-controls="pal-list" placeholder="${esc(t('pal.placeholder'))}"`
      + ' autocomplete="off" autocorrect="off" autocapitalize="off" spellcheck="false">'
      + '<kbd class="kbd">Esc</kbd></label>'
      + '<div id="pal-list" class="pal__list" role="listbox"></div>'
      + `<p class="pal__hint">${esc(t('pal.hint'))}</p></div>`;
    const pal = {
      root, input: O.$('.pal__input', root), list: O.$('.pal__list', root),
      query: '', site: [], rows: [], selected: -1, keep: null, seq: 0, timer: null,
      focus: document.activeElement,
    };
    pal.input.addEventListener('input', () => onPaletteInput(pal));
    pal.input.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        closePalette();
      } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        e.stopPropagation();
        move(pal, e.key === 'ArrowDown' ? 1 : -1);
      } else if (e.key === 'Enter') {
        e.preventDefault();
        e.stopPropagation();
        runRow(pal, pal.rows[pal.selected]);
      }
    });
    root.addEventListener('click', (e) => {
      e.stopPropagation();
      const target = e.target instanceof Element ? e.target : null;
      if (!target || !O.$('.pal__box', root).contains(target)) {
        closePalette();
        return;
      }
      const row = target.closest('[data-pal-row]');
      if (row) runRow(pal, pal.rows[Number(row.getAttribute('data-pal-row'))]);
    });
    document.body.appendChild(root);
    U.pal = pal;
    drawPalette(pal);
    pal.input.focus();
  }

  function closePalette() {
    const pal = U.pal;
    if (!pal) return;
    U.pal = null;
    pal.seq += 1;
    clearTimeout(pal.timer);
    pal.root.remove();
    if (pal.focus && document.contains(pal.focus) && typeof pal.focus.focus === 'function') pal.focus.focus();
  }

  function palette() {
    if (U.pal) closePalette();
    else openPalette();
  }

  // ------------------------------------------------------ clicks

  function setMenu(open) {
    const menu = document.getElementById('top-menu');
    const me = document.getElementById('top-me');
    if (menu) menu.hidden = !open;
    if (me) me.setAttribute('aria-expanded', String(open));
  }

  function spin(button) {
    const i = O.$('i', button);
    if (!i) return;
    i.classList.remove('is-spin');
    void i.offsetWidth;
    i.classList.add('is-spin');
    setTimeout(() => i.classList.remove('is-spin'), SPIN_MS);
  }

  const UI_ACTIONS = {
    'ui-fav': (el) => toggleFav(el.getAttribute('data-id')),
    'ui-fav-filter': () => {
      const f = F();
      if (!f) return;
      f.saveStoreView({ fav: !f.storeView().fav });
      f.redrawStores();
    },
    'ui-surprise': () => surprise(),
    'ui-reload': (el) => {
      spin(el);
      feat('reload');
    },
    'ui-me': () => {
      const menu = document.getElementById('top-menu');
      setMenu(!!menu && menu.hidden);
    },
  };

  function onClick(e) {
    const target = e.target instanceof Element ? e.target : null;
    if (!target) return;
    const menu = document.getElementById('top-menu');
    if (menu && !menu.hidden) {
      const inMenu = menu.contains(target);
      const onMe = !!target.closest('#top-me');
      if ((!inMenu && !onMe) || (inMenu && target.closest('a[href], [data-action], [data-user]'))) setMenu(false);
    }
    const action = target.closest('[data-action^="ui-"]');
    if (action) {
      const name = action.getAttribute('data-action');
      if (Object.prototype.hasOwnProperty.call(UI_ACTIONS, name)) {
        e.stopPropagation();
        UI_ACTIONS[name](action, e);
      }
      return;
    }
    const cardEl = target.closest('.card--store[data-game]');
    if (cardEl && !target.closest('button, a, input, select, [data-action]')) {
      location.hash = gameHref(cardEl.getAttribute('data-game'));
    }
  }

  // ------------------------------------------------------ events

  // Another module's listener of the same event may come after this one:
  // the screens are drawn once every listener has seen it.
  const afterListeners = (fn) => Promise.resolve().then(fn);

  function onStoreGame(payload) {
    const p = isObj(payload) ? payload : {};
    if (typeof p.id !== 'string') return;
    if (p.running !== true) {
      const g = findGame(p.id);
      logSession('store:' + p.id, g && !missing(g.name) ? g.name : p.id, p.seconds);
    }
    afterListeners(() => {
      const name = currentRoute();
      if (name === 'home' && feat('home', [], null)) feat('renderHome', [true]);
      else if (name === 'game' && routeArg() === p.id && !U.gameWait) renderGame(p.id);
    });
  }

  function onGame(payload) {
    const p = isObj(payload) ? payload : {};
    if (typeof p.code !== 'string' || p.running === true) return;
    const inst = O.isInstalled(p.code);
    const title = (inst && !missing(inst.title) && String(inst.title)) || feat('titleOf', [p.code], null) || p.code;
    logSession('orbel:' + p.code, title, p.seconds);
  }

  function onRoute() {
    closePalette();
    if (currentRoute() !== 'home') U.heroPick = null;
    sync();
  }

  document.addEventListener('click', onClick, true);
  window.addEventListener('hashchange', onRoute);
  listen('orbel://store-game', onStoreGame).catch(() => {});
  listen('orbel://game', onGame).catch(() => {});

  window.ORBLNUi = {
    U,
    STEAM_CDN,
    renderGame,
    sync,
    homeHero,
    bindHero,
    surprise,
    detailStats,
    renderHistory,
    renderFavorites,
    palette,
    favs,
    isFav,
    sessions,
    logSession,
  };

  sync();
})();
