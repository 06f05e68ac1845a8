'use strict';
// The menu music: its start from the settings, the side bar's control, the
// fades, the pauses for games, hidden windows and other media of the page,
// the saved choice, and once a real short sound played by Chromium.
//
// Most tests replace the media element's play() and pause() with a scripted
// stand-in (Chromium does not play the site's stream here); the last ones
// play fixtures/menu-theme.mp3, one second of a 440 Hz tone made with
// `lame -m m -b 16 --resample 16` from a generated WAV file.

const fs = require('fs');
const path = require('path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const {
  USER, bootShell, booted, eachCase, serveScript, setups, withStorage,
} = require('./lib/boot.js');
const { onClock, withClock, holdClock } = require('./lib/clock.js');
const { shoot } = require('./lib/pictures.js');
const { pcShell } = require('./fixtures/stores.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });
const MUSIC = 'https://www.kavrin.example/orbel_launcher/music/Orbel%20Launcher%20Menu.mp3';
const TONE = fs.readFileSync(path.join(__dirname, 'fixtures', 'menu-theme.mp3'));

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const gain = (v) => (v / 100) ** 1.7;

// Media elements that "play" as the test says: play() resolves (mode
// "resolve"), waits for the test (`hold`: __media.release()), or is refused
// as without a user gesture (`refuse`); pause() cuts a waiting play() as
// Chromium does (AbortError). An element that leaves the document pauses,
// as in the browser. The page's visibility is the test's (__setHidden).
function mediaStandIn(mode = 'resolve') {
  return (context) => context.addInitScript((initial) => {
    const playing = new WeakSet();
    const media = { mode: initial, plays: 0, held: [] };
    window.__media = media;
    const fire = (el, type) => el.dispatchEvent(new Event(type));
    Object.defineProperty(HTMLMediaElement.prototype, 'paused', {
      configurable: true,
      get() { return !playing.has(this); },
    });
    HTMLMediaElement.prototype.play = function play() {
      media.plays += 1;
      if (media.mode === 'refuse') return Promise.reject(new DOMException('A user gesture is needed.', 'NotAllowedError'));
      playing.add(this);
      fire(this, 'play');
      if (media.mode !== 'hold') return Promise.resolve();
      return new Promise((resolve, reject) => media.held.push({ el: this, resolve, reject }));
    };
    HTMLMediaElement.prototype.pause = function pause() {
      const was = playing.delete(this);
      media.held.filter((h) => h.el === this).forEach((h) => h.reject(new DOMException('Interrupted by pause().', 'AbortError')));
      media.held = media.held.filter((h) => h.el !== this);
      if (was) fire(this, 'pause');
    };
    media.release = () => media.held.splice(0).forEach((h) => h.resolve());
    // The end of a preview: "pause", then "ended".
    media.end = (el) => {
      playing.delete(el);
      fire(el, 'pause');
      fire(el, 'ended');
    };
    document.addEventListener('DOMContentLoaded', () => {
      new MutationObserver((records) => records.forEach((r) => r.removedNodes.forEach((n) => {
        const list = n instanceof HTMLMediaElement ? [n] : (n.querySelectorAll ? [...n.querySelectorAll('audio, video')] : []);
        list.forEach((m) => { if (!m.isConnected) m.pause(); });
      }))).observe(document.body, { childList: true, subtree: true });
    });
    let hidden = false;
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    window.__setHidden = (h) => {
      hidden = h;
      document.dispatchEvent(new Event('visibilitychange'));
    };
  }, mode);
}

function musicShell({ settings = {}, running = [], answers = {}, ...options } = {}) {
  return bootShell({
    settings,
    ...options,
    answers: { store_running: running, ...answers },
  });
}

// The player and the side bar's control as they stand.
const music = (page) => page.evaluate(() => {
  const M = window.ORBLNMusic.state;
  const box = document.getElementById('side-music');
  const button = box.querySelector('[data-music="toggle"]');
  return {
    volume: Math.round(M.audio.volume * 1000) / 1000,
    paused: M.audio.paused,
    enabled: M.enabled,
    level: M.volume,
    games: [...M.games],
    preview: M.preview,
    blocked: M.blocked,
    plays: window.__media ? window.__media.plays : null,
    icon: button.querySelector('i').className.replace('fa-solid ', ''),
    pressed: button.getAttribute('aria-pressed'),
    label: button.title,
    off: box.classList.contains('is-off'),
    note: box.querySelector('.side__music-note').textContent,
    range: box.querySelector('input').value,
  };
});

const round = (v) => Math.round(v * 1000) / 1000;

// Starts the page and lets the music come in (2 s), then holds the clock.
async function started(page) {
  await booted(page);
  await page.waitForFunction(() => window.ORBLNMusic && window.ORBLNMusic.state.audio);
  await holdClock(page);
  await page.clock.runFor(2000);
}

test('the side bar\'s control: the slider at 0 mutes, the button brings 35 back', async () => {
  const shell = musicShell();
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, mediaStandIn()) }, async ({ page }) => {
    await started(page);
    let m = await music(page);
    assert.deepEqual([m.volume, m.paused, m.icon, m.pressed, m.label, m.off, m.note, m.range],
      [round(gain(35)), false, 'fa-volume-low', 'true', 'Couper la musique', false, 'Musique du menu', '35']);
    // The control sits in the side bar's foot, before the play-time link.
    assert.equal(await page.evaluate(() => document.getElementById('side-music').nextElementSibling.id), 'side-time');

    await page.locator('#side-music input').fill('0');
    await page.clock.runFor(200);
    m = await music(page);
    assert.deepEqual([m.volume, m.paused, m.enabled, m.icon, m.pressed, m.label, m.off, m.range],
      [0, true, false, 'fa-volume-xmark', 'false', 'Remettre la musique', true, '0']);

    await page.click('#side-music [data-music="toggle"]');
    // A fast start: 8 steps of 40 ms.
    await page.clock.runFor(320);
    m = await music(page);
    assert.deepEqual([m.volume, m.paused, m.enabled, m.level, m.icon, m.off, m.range], [round(gain(35)), false, true, 35, 'fa-volume-low', false, '35']);
    // One save, 350 ms after the last change, with both values.
    assert.equal(shell.callsOf('settings_set').length, 0);
    await page.clock.runFor(30);
    assert.deepEqual(shell.callsOf('settings_set'), [{ patch: { music_enabled: true, music_volume: 35 } }]);

    await page.locator('#side-music input').fill('60');
    await page.clock.runFor(150);
    assert.equal((await music(page)).icon, 'fa-volume-high');
  });
});

// Fades move every 40 ms over the duration's number of steps, rounded:
// "700 ms" is 18 steps, the last one at 720 ms.
test('a game started from the launcher fades the music out in 700 ms; its end brings it back from 0 over 2 s', async () => {
  const shell = musicShell();
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, mediaStandIn()) }, async ({ page }) => {
    await started(page);
    await shell.emit('orbel://game', { code: 'stellar', running: true });
    await page.clock.runFor(680);
    let m = await music(page);
    assert.ok(m.volume > 0 && m.volume < 0.02, `fading: ${m.volume}`);
    assert.equal(m.note, 'En pause : tu joues');
    await page.clock.runFor(40);
    m = await music(page);
    assert.deepEqual([m.volume, m.paused, m.games], [0, true, ['orbel:stellar']]);

    await shell.emit('orbel://game', { code: 'stellar', running: false, seconds: 600 });
    m = await music(page);
    assert.deepEqual([m.volume, m.paused, m.plays, m.note], [0, false, 2, 'Musique du menu']);
    await page.clock.runFor(1000);
    assert.equal((await music(page)).volume, round(gain(35) / 2));
    await page.clock.runFor(1000);
    assert.equal((await music(page)).volume, round(gain(35)));
  });
});

test('store games: running at start, then two at once; the music waits for the last one', async () => {
  const shell = musicShell({ running: ['epic:fortnite'] });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, mediaStandIn()) }, async ({ page }) => {
    await started(page);
    let m = await music(page);
    assert.deepEqual([m.volume, m.paused, m.games, m.note], [0, true, ['store:epic:fortnite'], 'En pause : tu joues']);

    await shell.emit('orbel://store-game', { id: 'steam:271590', running: true });
    await shell.emit('orbel://store-game', { id: 'epic:fortnite', running: false, seconds: 60 });
    await page.clock.runFor(2000);
    m = await music(page);
    assert.deepEqual([m.volume, m.paused, m.games], [0, true, ['store:steam:271590']]);
    await shell.emit('orbel://store-game', { id: 'steam:271590', running: false, seconds: 60 });
    await page.clock.runFor(2000);
    m = await music(page);
    assert.deepEqual([m.volume, m.paused, m.games], [round(gain(35)), false, []]);
  });
});

test('a hidden window pauses the music; shown again, it fades back in', async () => {
  const shell = musicShell();
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, mediaStandIn()) }, async ({ page }) => {
    await started(page);
    await page.evaluate(() => window.__setHidden(true));
    await page.clock.runFor(720);
    assert.deepEqual((await music(page)).paused, true);
    await page.evaluate(() => window.__setHidden(false));
    await page.clock.runFor(1000);
    assert.equal((await music(page)).volume, round(gain(35) / 2));
    await page.clock.runFor(1000);
    assert.deepEqual([(await music(page)).volume, (await music(page)).paused], [round(gain(35)), false]);
  });
});

test('previews: one playing pauses the music; paused, removed while playing, or ended beside another, each is counted once', async () => {
  const shell = musicShell();
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, mediaStandIn()) }, async ({ page }) => {
    await started(page);
    const addPreview = (id) => page.evaluate((name) => {
      const el = document.createElement('audio');
      el.id = name;
      document.getElementById('view').appendChild(el);
      el.play();
    }, id);
    const silent = async () => {
      const m = await music(page);
      return [m.volume, m.paused, m.preview];
    };
    const playingAgain = async () => {
      await page.clock.runFor(2000);
      const m = await music(page);
      return [m.volume, m.paused, m.preview];
    };

    await addPreview('p1');
    await page.clock.runFor(200);
    assert.deepEqual(await silent(), [0, true, 1]);
    await page.evaluate(() => document.getElementById('p1').pause());
    assert.deepEqual(await playingAgain(), [round(gain(35)), false, 0]);

    // A redraw takes the playing preview away: the music comes back.
    await page.evaluate(() => document.getElementById('p1').play());
    await page.clock.runFor(200);
    assert.deepEqual(await silent(), [0, true, 1]);
    await page.evaluate(() => { document.getElementById('view').innerHTML = ''; });
    assert.deepEqual(await playingAgain(), [round(gain(35)), false, 0]);

    // Two previews; one ends ("pause" and "ended"): the other still plays.
    await addPreview('p2');
    await addPreview('p3');
    await page.clock.runFor(200);
    assert.deepEqual(await silent(), [0, true, 2]);
    await page.evaluate(() => window.__media.end(document.getElementById('p2')));
    await page.clock.runFor(2000);
    assert.deepEqual(await silent(), [0, true, 1]);
    await page.evaluate(() => document.getElementById('p3').pause());
    assert.deepEqual(await playingAgain(), [round(gain(35)), false, 0]);
  });
});

test('a start that resolves after the music stopped being wanted stays silent', async () => {
  for (const stop of ['game', 'hidden']) {
    const shell = musicShell();
    await withClock(harness, { shell, setup: setups(SKIPPED, onClock, mediaStandIn('hold')) }, async ({ page }) => {
      await booted(page);
      await page.waitForFunction(() => window.__media.held.length === 1);
      await holdClock(page);
      if (stop === 'game') await shell.emit('orbel://game', { code: 'stellar', running: true });
      else await page.evaluate(() => window.__setHidden(true));
      await page.clock.runFor(200);
      // Still fading out when the start comes through: it never rises again.
      const then = (await music(page)).volume;
      await page.evaluate(() => window.__media.release());
      let rise = false;
      let last = then;
      for (let i = 0; i < 30; i += 1) {
        await page.clock.runFor(100);
        const now = (await music(page)).volume;
        rise = rise || now > last;
        last = now;
      }
      const m = await music(page);
      assert.deepEqual([rise, m.volume, m.paused, m.blocked], [false, 0, true, false], stop);
    });
  }
});

test('a start refused for want of a gesture waits for the next click; a pause cutting a start is no refusal', async () => {
  const shell = musicShell();
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, mediaStandIn('refuse')) }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => window.ORBLNMusic && window.ORBLNMusic.state.blocked);
    await holdClock(page);
    const refused = await music(page);
    assert.equal(refused.paused, true);
    await page.evaluate(() => { window.__media.mode = 'hold'; });
    await page.mouse.click(700, 500);
    let m = await music(page);
    assert.deepEqual([m.plays, m.paused], [refused.plays + 1, false]);
    // Muted while the start waits: pause() cuts it.
    await page.locator('#side-music input').fill('0');
    await page.clock.runFor(200);
    m = await music(page);
    assert.deepEqual([m.paused, m.blocked], [true, false]);
  });
});

test('the slider moved from 10 to 80 saves once, 350 ms after the last move', async () => {
  const shell = musicShell();
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, mediaStandIn()) }, async ({ page }) => {
    await started(page);
    for (let v = 10; v <= 80; v += 10) {
      await page.locator('#side-music input').fill(String(v));
      await page.clock.runFor(100);
    }
    assert.equal(await page.evaluate(() => window.ORBLN.S.settings.music_volume), 80);
    await page.clock.runFor(249);
    assert.equal(shell.callsOf('settings_set').length, 0);
    await page.clock.runFor(1);
    assert.deepEqual(shell.callsOf('settings_set'), [{ patch: { music_enabled: true, music_volume: 80 } }]);
  });
});

test('the saved choice: a volume out of range, missing values, music off', async () => {
  const cases = [
    [{ music_enabled: true, music_volume: 250 }, true, 100, 1],
    [{}, true, 35, 1],
    [{ music_volume: 'loud' }, true, 35, 1],
    [{ music_volume: 0 }, true, 0, 0],
    [{ music_enabled: false, music_volume: 60 }, false, 60, 0],
  ];
  await eachCase(cases, async ([settings, enabled, level, plays]) => {
    const shell = musicShell({ settings });
    await withClock(harness, { shell, setup: setups(SKIPPED, onClock, mediaStandIn()) }, async ({ page }) => {
      await started(page);
      const m = await music(page);
      assert.deepEqual([m.enabled, m.level, m.plays, m.off], [enabled, level, plays, plays === 0], JSON.stringify(settings));
    });
  });
});

test('an unreachable stream is loaded again when the system is back online', async () => {
  let asked = 0;
  const shell = musicShell();
  const stream = (context) => context.route(MUSIC, (route) => {
    asked += 1;
    return route.abort('internetdisconnected');
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, mediaStandIn(), stream) }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => window.ORBLNMusic && window.ORBLNMusic.state.offline === true);
    const before = asked;
    await page.evaluate(() => window.dispatchEvent(new Event('online')));
    await page.waitForFunction(() => window.ORBLNMusic.state.offline === true);
    assert.ok(asked > before, 'the stream was asked for again');
  });
});

// A features module of the test's own, with the music's rows in its
// comfort section.
const WITH_ROWS = serveScript({
  'js/features.js': `window.ORBLNFeatures = {
    settingsSections: () => '<section class="panel" id="comfort"><h2 class="panel__title">Confort</h2>'
      + window.ORBLNMusic.settingsHtml() + '</section>',
    bindSettings: () => window.ORBLNMusic.bindSettings(),
  };`,
});

test('the settings rows follow the player and drive it', async () => {
  const shell = musicShell({ settings: { music_volume: 50 } });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, mediaStandIn(), WITH_ROWS) }, async ({ page }) => {
    await started(page);
    await page.evaluate(() => { location.hash = '#/settings'; });
    await page.waitForSelector('#set-music-vol');
    const rows = () => page.evaluate(() => {
      const vol = document.getElementById('set-music-vol');
      return [document.getElementById('set-music').checked, vol.value, vol.style.getPropertyValue('--p'),
        document.getElementById('set-music-val').textContent, vol.getAttribute('aria-label')];
    });
    assert.deepEqual(await rows(), [true, '50', '50%', '50 %', 'Volume de la musique']);

    await page.locator('#set-music-vol').fill('20');
    assert.deepEqual(await rows(), [true, '20', '20%', '20 %', 'Volume de la musique']);
    assert.equal((await music(page)).range, '20');

    await page.uncheck('#set-music');
    await page.clock.runFor(200);
    // Off: the side bar's slider reads 0, the settings' keeps the volume.
    assert.deepEqual(await rows(), [false, '20', '20%', '20 %', 'Volume de la musique']);
    const m = await music(page);
    assert.deepEqual([m.enabled, m.paused, m.range], [false, true, '0']);

    await page.check('#set-music');
    await page.clock.runFor(400);
    assert.deepEqual(shell.callsOf('settings_set'), [{ patch: { music_enabled: true, music_volume: 20 } }]);
    assert.equal((await music(page)).paused, false);
  });
});

test('a real short sound plays at the music address, and a real preview removed while playing gives the music back', async () => {
  const serveTone = (context) => context.route((url) => url.href === MUSIC || url.href.endsWith('/preview.mp3'), (route) => {
    const range = /bytes=(\d+)-(\d*)/.exec(route.request().headers().range || '');
    if (!range) {
      return route.fulfill({ status: 200, headers: { 'Content-Type': 'audio/mpeg', 'Accept-Ranges': 'bytes' }, body: TONE });
    }
    const start = Number(range[1]);
    const end = range[2] ? Math.min(Number(range[2]), TONE.length - 1) : TONE.length - 1;
    return route.fulfill({
      status: 206,
      headers: {
        'Content-Type': 'audio/mpeg', 'Accept-Ranges': 'bytes', 'Content-Range': `bytes ${start}-${end}/${TONE.length}`,
      },
      body: TONE.subarray(start, end + 1),
    });
  });
  const shell = musicShell();
  await withPage(harness, { shell, setup: setups(SKIPPED, serveTone) }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => window.ORBLNMusic && window.ORBLNMusic.state.audio);
    // Without a user gesture the start may be refused: a click starts it.
    await page.mouse.click(700, 500);
    await page.waitForFunction(() => window.ORBLNMusic.state.audio.currentTime > 0.3);
    assert.equal(await page.evaluate(() => window.ORBLNMusic.state.offline), undefined);

    await page.evaluate(() => {
      const el = document.createElement('audio');
      el.src = 'https://www.kavrin.example/preview.mp3';
      el.loop = true;
      document.getElementById('view').appendChild(el);
      return el.play();
    });
    await page.waitForFunction(() => window.ORBLNMusic.state.audio.paused);
    await page.evaluate(() => { document.getElementById('view').innerHTML = ''; });
    await page.waitForFunction(() => !window.ORBLNMusic.state.audio.paused && window.ORBLNMusic.state.preview === 0);
  });
});

// The side bar's control in the language shown: its note, its button's
// tooltip and label, its slider's label, and whether the note fits.
const controlTexts = (page) => page.evaluate(() => {
  const box = document.getElementById('side-music');
  const button = box.querySelector('[data-music="toggle"]');
  const note = box.querySelector('.side__music-note');
  return {
    lang: document.documentElement.lang,
    note: note.textContent,
    tooltip: button.title,
    label: button.getAttribute('aria-label'),
    range: box.querySelector('input').getAttribute('aria-label'),
    fits: note.scrollWidth <= note.clientWidth,
  };
});

const CONTROL = {
  fr: { on: 'Couper la musique', off: 'Remettre la musique', range: 'Volume de la musique', title: 'Musique du menu', game: 'En pause : tu joues' },
  en: { on: 'Mute the music', off: 'Turn the music back on', range: 'Music volume', title: 'Menu music', game: 'Paused while you play' },
  de: { on: 'Musik stummschalten', off: 'Musik wieder einschalten', range: 'Musiklautstärke', title: 'Menümusik', game: 'Pausiert: du spielst' },
};

function inLanguage(code, { on = true, game = false } = {}) {
  const c = CONTROL[code];
  const tip = on ? c.on : c.off;
  return {
    lang: code, note: game ? c.game : c.title, tooltip: tip, label: tip, range: c.range, fits: true,
  };
}

test('the side bar\'s control takes a language chosen in the first-start assistant or in the settings at once', async () => {
  const shell = pcShell({ settings: { onboarded: false, music_volume: 50 } });
  await withPage(harness, { shell, setup: setups(SKIPPED, mediaStandIn()) }, async (session) => {
    const { page } = session;
    await booted(page);
    await page.waitForSelector('#modal[open] .ob[data-step="lang"]');
    await page.waitForSelector('#side-music');
    assert.deepEqual(await controlTexts(page), inLanguage('fr'));

    // The assistant's language buttons, the dialog still open.
    for (const code of ['de', 'en']) {
      await page.click(`#modal [data-ob-lang="${code}"]`);
      await page.waitForFunction((c) => document.querySelector('#modal .ob__lang.is-on').getAttribute('data-ob-lang') === c, code);
      assert.deepEqual(await controlTexts(page), inLanguage(code), `assistant: ${code}`);
    }
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('modal').open);

    // Muted, with a game running: the other tooltip and the other note.
    await page.click('#side-music [data-music="toggle"]');
    await shell.emit('orbel://store-game', { id: 'steam:730', running: true });
    assert.deepEqual(await controlTexts(page), inLanguage('en', { on: false, game: true }));

    // The settings' language list; the control follows before the screen is
    // drawn again, and on any screen the user goes to next.
    await page.evaluate(() => { location.hash = '#/settings'; });
    await page.waitForSelector('#set-lang');
    for (const code of ['de', 'fr']) {
      await page.selectOption('#set-lang', code);
      await page.waitForFunction((c) => document.documentElement.lang === c, code);
      assert.deepEqual(await controlTexts(page), inLanguage(code, { on: false, game: true }), `settings: ${code}`);
    }
    await page.evaluate(() => { location.hash = '#/library'; });
    await page.waitForSelector('[data-screen="library"], .library');
    assert.deepEqual(await controlTexts(page), inLanguage('fr', { on: false, game: true }));
  });
});

test('the control\'s note fits the side bar in every language, at 1280 × 800 and 960 × 620', async () => {
  const shell = musicShell();
  await withPage(harness, { shell, setup: setups(SKIPPED, mediaStandIn()) }, async ({ page }) => {
    await booted(page);
    await page.waitForSelector('#side-music');
    const cut = [];
    for (const size of [{ width: 1280, height: 800 }, { width: 960, height: 620 }]) {
      await page.setViewportSize(size);
      cut.push(...await page.evaluate(async () => {
        const out = [];
        const note = document.querySelector('#side-music .side__music-note');
        for (const [code] of window.I18N.LANGS) {
          await window.I18N.load(code);
          window.I18N.set(code);
          for (const key of ['music.title', 'music.paused_game']) {
            note.textContent = window.t(key);
            if (note.scrollWidth > note.clientWidth) out.push(`${innerWidth} ${code} ${key} "${note.textContent}"`);
          }
        }
        return out;
      }));
    }
    assert.deepEqual(cut, []);
  });
});

test('the side bar fits a 1280 × 800 window with every link, the update block, the music and the play time', async () => {
  const shell = musicShell({ user: USER, update: { version: '0.9.0' }, settings: { check_updates_on_start: true } });
  shell.answer('api_get', ({ path: p }) => {
    if (p === 'studio') return { ok: true, data: { can_create: true, projects: [], invitations: [], is_mod: true, moderation_queue: 3 } };
    return { ok: true, data: [] };
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, mediaStandIn()) }, async (session) => {
    const { page } = session;
    await booted(page);
    await page.waitForSelector('[data-nav="moderation"]:not([hidden])');
    await page.waitForSelector('#app-update.is-ready:not([hidden])');
    await page.evaluate(() => {
      const time = document.getElementById('side-time');
      time.hidden = false;
      time.textContent = 'Temps de jeu sur 2 semaines : 3 h 20';
    });
    const boxes = await page.evaluate(() => {
      const rect = (el) => el.getBoundingClientRect();
      const nav = document.querySelector('.side__nav');
      return {
        foot: rect(document.querySelector('.side__foot')).bottom,
        last: rect(document.querySelector('[data-nav="moderation"]')).bottom,
        navBottom: rect(nav).bottom,
        scrolls: nav.scrollHeight > nav.clientHeight,
      };
    });
    assert.ok(boxes.foot <= 800, `foot ends at ${boxes.foot}`);
    assert.ok(boxes.last <= boxes.navBottom, 'the last link is in sight');
    assert.equal(boxes.scrolls, false);
    await shoot(session, 'side-bar-music.png');
  });
});

test('screenshot: the settings screen with the music rows', async () => {
  const shell = musicShell({
    user: USER,
    settings: {
      valid: ['gta5_legacy'],
      music_volume: 42,
      slots: [
        {
          key: 'gta5_legacy', label_fr: 'GTA V Legacy', label_en: 'GTA V Legacy', label_ru: 'GTA V Legacy', manual: false,
          path: 'C:\\Program Files\\Rockstar Games\\Grand Theft Auto V', valid: true, edition: 'Legacy',
          alternatives: [{ path: 'D:\\SteamLibrary\\steamapps\\common\\Grand Theft Auto V', edition: 'Steam' }],
        },
        {
          key: 'rdr2', label_fr: 'Red Dead Redemption 2', label_en: 'Red Dead Redemption 2', label_ru: 'Red Dead Redemption 2',
          manual: false, path: 'E:\\Jeux\\RDR2', valid: false, edition: null, alternatives: [],
        },
        {
          key: 'fivem_server', label_fr: 'Serveur FiveM', label_en: 'FiveM server', label_ru: 'Сервер FiveM', manual: true,
          path: null, valid: false, edition: null, alternatives: [],
        },
      ],
    },
    answers: { autostart_get: true },
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, mediaStandIn(), WITH_ROWS), viewport: { width: 1280, height: 900 } }, async (session) => {
    const { page } = session;
    await booted(page);
    await page.evaluate(() => { location.hash = '#/settings'; });
    await page.waitForSelector('#set-music-vol');
    await page.waitForFunction(() => !document.getElementById('set-autostart').disabled);
    await shoot(session, 'settings.png');
    await page.evaluate(() => document.getElementById('comfort').scrollIntoView({ block: 'center', behavior: 'instant' }));
    await shoot(session, 'settings-music.png');
  });
});
