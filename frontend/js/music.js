/* The menu music: one looping theme streamed from the maker's site, a small
   control in the side bar's foot and two rows for the settings screen. It
   pauses while a launched game runs, while another audio or video element
   of the page plays, and while the window is hidden; the choice is kept in
   the settings file (`music_enabled`, `music_volume`). */
(function () {
  'use strict';

  const O = window.ORBLN;
  if (!O) return;
  const { S, t, esc, invoke } = O;

  const FILE = '/orbel_launcher/music/Orbel%20Launcher%20Menu.mp3';
  const DEFAULT_VOLUME = 35;
  const STEP_MS = 40;
  const SAVE_DELAY = 350;
  const WAIT_STEP = 100;
  const WAIT_TRIES = 150;

  const M = {
    audio: null,
    enabled: true,
    volume: DEFAULT_VOLUME,
    games: new Set(),
    preview: 0,
    fade: null,
    blocked: false,
    saveTimer: null,
  };

  // The other media elements that play. A count would drift: an element
  // removed while playing pauses outside the document, where the
  // document's listeners never hear it, and one that ends sends both
  // "pause" and "ended".
  const previews = new Set();
  const watched = new WeakSet();

  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const gain = (v) => Math.pow(clamp(v, 0, 100) / 100, 1.7);
  const isOn = () => M.enabled && M.volume > 0;

  function countPreviews() {
    previews.forEach((el) => {
      if (el.paused || el.ended || !el.isConnected) previews.delete(el);
    });
    M.preview = previews.size;
    return M.preview;
  }

  function wanted() {
    return isOn() && M.games.size === 0 && countPreviews() === 0 && document.visibilityState !== 'hidden';
  }

  function stopFade() {
    if (M.fade !== null) clearInterval(M.fade);
    M.fade = null;
  }

  function fadeTo(target, ms, then) {
    stopFade();
    const audio = M.audio;
    const start = audio.volume;
    const steps = Math.max(1, Math.round(ms / STEP_MS));
    let step = 0;
    const timer = setInterval(() => {
      step += 1;
      audio.volume = clamp(start + (target - start) * (step / steps), 0, 1);
      if (step < steps) return;
      clearInterval(timer);
      if (M.fade === timer) M.fade = null;
      if (then) then();
    }, STEP_MS);
    M.fade = timer;
  }

  // `started`: playback has just begun, so the music comes in with the
  // longer fade.
  function decide(fast, started) {
    const audio = M.audio;
    if (!audio) return;
    const want = wanted();
    if (want && audio.paused) {
      stopFade();
      audio.volume = 0;
      let playing;
      try {
        playing = Promise.resolve(audio.play());
      } catch (err) {
        playing = Promise.reject(err);
      }
      playing.then(() => {
        M.blocked = false;
        // Whatever happened meanwhile (a game, a hidden window) decides.
        decide(fast, true);
      }, (err) => {
        // A pause that cuts a pending start rejects it too: that one is no
        // refusal.
        M.blocked = !!err && err.name === 'NotAllowedError';
        paint();
      });
    } else if (want) {
      fadeTo(gain(M.volume), started ? (fast ? 300 : 2000) : (fast ? 150 : 600));
    } else if (!audio.paused) {
      fadeTo(0, fast ? 200 : 700, () => {
        if (!wanted()) audio.pause();
      });
    }
    paint();
  }

  const update = (fast) => decide(fast, false);

  // ------------------------------------------------------------ saving

  function save() {
    if (S.settings) {
      S.settings.music_enabled = M.enabled;
      S.settings.music_volume = M.volume;
    }
    clearTimeout(M.saveTimer);
    M.saveTimer = setTimeout(() => {
      M.saveTimer = null;
      invoke('settings_set', { patch: { music_enabled: M.enabled, music_volume: M.volume } }).then((view) => {
        if (view && typeof view === 'object' && !Array.isArray(view)) S.settings = view;
      }, () => {
        // The page's copy holds the values; the next change sends them again.
      });
    }, SAVE_DELAY);
  }

  function setEnabled(on) {
    M.enabled = !!on;
    if (M.enabled && M.volume === 0) M.volume = DEFAULT_VOLUME;
    save();
    update(true);
  }

  function setVolume(v) {
    const n = Number(v);
    M.volume = clamp(Math.round(Number.isFinite(n) ? n : 0), 0, 100);
    M.enabled = M.volume > 0;
    save();
    update(true);
  }

  // ----------------------------------------------------------- controls

  const control = () => document.getElementById('side-music');

  function mount() {
    if (control()) return;
    const foot = document.querySelector('.side__foot');
    if (!foot) return;
    const box = document.createElement('div');
    box.className = 'side__music';
    box.id = 'side-music';
    box.innerHTML = '<button type="button" class="side__music-btn" data-music="toggle"><i class="fa-solid fa-volume-low"></i></button>'
      + '<div class="side__music-main">'
      + `<span class="side__music-note">${esc(t('music.title'))}</span>`
      + '<input type="range" class="set-range side__music-range" min="0" max="100" step="1">'
      + '</div>';
    const before = document.getElementById('side-time') || document.getElementById('side-user');
    if (before && before.parentNode === foot) foot.insertBefore(box, before);
    else foot.appendChild(box);
    box.querySelector('[data-music="toggle"]').addEventListener('click', () => setEnabled(!isOn()));
    const range = box.querySelector('input[type="range"]');
    range.addEventListener('input', () => {
      range.style.setProperty('--p', range.value + '%');
      setVolume(range.value);
    });
  }

  const focused = (el) => document.activeElement === el;

  function paint() {
    const on = isOn();
    const box = control();
    if (box) {
      box.classList.toggle('is-off', !on);
      const button = box.querySelector('[data-music="toggle"]');
      const icon = button.querySelector('i');
      icon.className = 'fa-solid ' + (!on ? 'fa-volume-xmark' : M.volume < 40 ? 'fa-volume-low' : 'fa-volume-high');
      button.setAttribute('aria-pressed', String(on));
      const label = t(on ? 'music.mute' : 'music.unmute');
      button.title = label;
      button.setAttribute('aria-label', label);
      const range = box.querySelector('input[type="range"]');
      range.setAttribute('aria-label', t('music.volume'));
      if (!focused(range)) {
        const shown = M.enabled ? M.volume : 0;
        range.value = String(shown);
        range.style.setProperty('--p', shown + '%');
      }
      box.querySelector('.side__music-note').textContent = t(M.games.size ? 'music.paused_game' : 'music.title');
    }
    const check = document.getElementById('set-music');
    if (check) check.checked = on;
    const vol = document.getElementById('set-music-vol');
    if (vol && !focused(vol)) {
      vol.value = String(M.volume);
      vol.style.setProperty('--p', M.volume + '%');
    }
    const text = document.getElementById('set-music-val');
    if (text) text.textContent = M.volume + ' %';
  }

  function settingsHtml() {
    const on = isOn();
    const label = esc(t('music.volume'));
    return '<div class="set-row">'
      + `<label class="set-row__text" for="set-music"><strong>${esc(t('music.set'))}</strong><small>${esc(t('music.set_hint'))}</small></label>`
      + `<input type="checkbox" class="set-switch" id="set-music" role="switch"${on ? ' checked' : ''}>`
      + '</div>'
      + '<div class="set-row set-music">'
      + `<label class="set-row__text" for="set-music-vol"><strong>${label}</strong></label>`
      + '<div class="set-music__vol">'
      + `<span id="set-music-val" class="set-music__val">${M.volume} %</span>`
      + `<input type="range" class="set-range" id="set-music-vol" min="0" max="100" step="1" value="${M.volume}"`
      + ` style="--p:${M.volume}%" aria-label="${label}">`
      + '</div></div>';
  }

  function bindSettings() {
    const check = document.getElementById('set-music');
    if (check) check.addEventListener('change', () => setEnabled(check.checked));
    const vol = document.getElementById('set-music-vol');
    if (vol) {
      vol.addEventListener('input', () => {
        vol.style.setProperty('--p', vol.value + '%');
        const text = document.getElementById('set-music-val');
        if (text) text.textContent = vol.value + ' %';
        setVolume(vol.value);
      });
    }
    paint();
  }

  // ------------------------------------------------------------- events

  // A preview that starts is watched on the element itself: its "pause"
  // and "ended" reach us even after it left the document (a redraw), where
  // the browser pauses it.
  function onPlay(e) {
    const el = e.target;
    if (!(el instanceof HTMLMediaElement) || el === M.audio) return;
    previews.add(el);
    if (!watched.has(el)) {
      watched.add(el);
      el.addEventListener('pause', () => update());
      el.addEventListener('ended', () => update());
    }
    update(true);
  }

  function gameEvent(prefix, id, running) {
    if (id === null || id === undefined || id === '') return;
    const key = prefix + String(id);
    if (running === true) M.games.add(key);
    else M.games.delete(key);
    update();
  }

  function listenGames() {
    if (typeof O.listen !== 'function') return;
    O.listen('orbel://game', (p) => {
      if (p && typeof p === 'object') gameEvent('orbel:', p.code, p.running);
    }).catch(() => {});
    O.listen('orbel://store-game', (p) => {
      if (p && typeof p === 'object') gameEvent('store:', p.id, p.running);
    }).catch(() => {});
  }

  function start() {
    const st = S.settings;
    M.enabled = st.music_enabled !== false;
    const v = Number(st.music_volume);
    M.volume = typeof st.music_volume === 'number' && Number.isFinite(v) ? clamp(Math.round(v), 0, 100) : DEFAULT_VOLUME;

    const audio = new Audio();
    audio.loop = true;
    audio.preload = 'auto';
    audio.volume = 0;
    audio.src = O.siteUrl(FILE);
    M.audio = audio;

    mount();
    update();

    // The control's texts follow a language chosen later (settings, the
    // first-start assistant) at once, whoever switched it: the switch
    // always writes the document's language.
    new MutationObserver(() => paint()).observe(document.documentElement, { attributes: true, attributeFilter: ['lang'] });

    const retry = () => {
      if (M.blocked) update();
    };
    document.addEventListener('pointerdown', retry, true);
    document.addEventListener('keydown', retry, true);
    document.addEventListener('visibilitychange', () => update());

    audio.addEventListener('error', () => {
      M.offline = true;
    });
    window.addEventListener('online', () => {
      if (!M.offline) return;
      delete M.offline;
      audio.src = O.siteUrl(FILE);
      audio.load();
      update();
    });

    document.addEventListener('play', onPlay, true);

    listenGames();
    invoke('store_running').then((ids) => {
      (Array.isArray(ids) ? ids : []).forEach((id) => {
        if (typeof id === 'string' || typeof id === 'number') M.games.add('store:' + id);
      });
      update();
    }, () => {});
  }

  // The settings come with the page's start-up; the player waits for them
  // for 15 seconds at most.
  function waitForSettings(tries) {
    if (S.settings && typeof S.settings === 'object') {
      start();
      return;
    }
    if (tries >= WAIT_TRIES) return;
    setTimeout(() => waitForSettings(tries + 1), WAIT_STEP);
  }

  window.ORBLNMusic = {
    settingsHtml,
    bindSettings,
    setEnabled,
    setVolume,
    state: M,
  };

  waitForSettings(0);
})();
