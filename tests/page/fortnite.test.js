'use strict';
// The Fortnite pictures screen (js/fortnite.js) and the page's lazy loader of
// local pictures, against the stand-in bridge. Pictures are real JPEG and PNG
// files made by ImageMagick when the tests start.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { startHarness, withPage } = require('./lib/browser.js');
const { until } = require('./lib/wait.js');
const {
  bootShell, booted, serveScript, setups, withStorage,
} = require('./lib/boot.js');

const SHOTS = process.env.ORBEL_PAGE_SHOTS || path.join(os.tmpdir(), 'orbel-page-shots');

// `convert` writes the picture to its standard output.
function picture(w, h, spec, format = 'jpg') {
  return execFileSync('convert', ['-size', `${w}x${h}`, spec, `${format}:-`]);
}

let harness;
let THUMB;
let ICON;
before(async () => {
  THUMB = picture(320, 180, 'gradient:#9b6bff-#fe5ee3');
  ICON = picture(48, 48, 'radial-gradient:#3ddc97-#0d1117', 'png');
  harness = await startHarness();
});
after(async () => { if (harness) await harness.stop(); });

function item(i, extra = {}) {
  return {
    file: `f${String(i).padStart(4, '0')}`,
    url: `https://fortnite-cdn.example/cms/${i}.jpg`,
    label: `Image ${i}`,
    kind: 'art',
    key: `key${i}`,
    w: 512,
    h: 512,
    size: 48000,
    last_access: '2026-03-01T10:00:00Z',
    status: 'original',
    ...extra,
  };
}

const listing = (items, extra = {}) => ({
  available: true, dir: '/win/C/Users/nadia/AppData/Local/FortniteGame/Saved/PersistentDownloadDir/CMS/Files', running: false, items, replaced: 0, ...extra,
});

// Counts the page's command calls, and those still waiting for an answer,
// and logs its toasts.
const countCalls = (context) => context.addInitScript(() => {
  const core = window.OrbelShell && window.OrbelShell.core;
  if (!core) return;
  const invoke = core.invoke;
  window.__calls = 0;
  window.__inFlight = 0;
  core.invoke = function counted(...args) {
    window.__calls += 1;
    window.__inFlight += 1;
    const done = () => { window.__inFlight -= 1; };
    const answer = invoke.apply(this, args);
    answer.then(done, done);
    return answer;
  };
  // Toasts go away after a few seconds; the log keeps them.
  window.__toasts = [];
  document.addEventListener('DOMContentLoaded', () => {
    new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach((el) => {
      window.__toasts.push(`${el.className.replace('toast toast--', '')}: ${el.textContent}`);
    }))).observe(document.getElementById('toasts'), { childList: true });
  });
});

// The page started on the Fortnite screen, as a guest who skipped sign-in.
function screen({ list, answers = {}, settings = {}, dialog = null, setup = null }) {
  const shell = bootShell({
    settings,
    dialog,
    answers: {
      fortnite_images: list,
      fortnite_image: THUMB,
      ...answers,
    },
  });
  return {
    shell,
    path: '/index.html#/fortnite',
    setup: setups(withStorage({ 'orbln.skipLogin': '1' }), countCalls, setup),
  };
}

async function onScreen(page) {
  await booted(page);
  await page.waitForSelector('#view [data-screen="fortnite"]:not(:has(.skeleton))');
}

// Waits until the page has stopped calling: nothing in flight and no new
// call over two rounds of frames (pictures are asked for a frame after they
// come into view).
async function quiet(page) {
  let calm = 0;
  let last = -1;
  while (calm < 2) {
    const n = await page.evaluate(() => new Promise((r) => {
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => r(window.__inFlight ? -1 : window.__calls), 30)));
    }));
    calm = n >= 0 && n === last ? calm + 1 : 0;
    last = n;
  }
}

// Scrolls the main area at once (the theme scrolls it smoothly).
const scrollTo = (page, top) => page.evaluate((y) => document.getElementById('main').scrollTo({ top: y, behavior: 'instant' }), top);

const thumbsAsked = (shell) => shell.callsOf('fortnite_image');
const toasts = (page) => page.evaluate(() => window.__toasts);
const toasted = (page, n) => page.waitForFunction((count) => window.__toasts.length >= count, n);

test('the filter chips offer the kinds that have pictures, with their counts, and filter the grid', async () => {
  const list = listing([item(1), item(2, { kind: 'other' }), item(3)]);
  await withPage(harness, screen({ list }), async ({ page }) => {
    await onScreen(page);
    const chips = () => page.$$eval('.fni-chips .chip-btn', (els) => els.map((e) => `${e.textContent}${e.classList.contains('is-on') ? ' *' : ''}`));
    assert.deepEqual(await chips(), ['Illustrations2 *', 'Autres1', 'Tout3']);
    // Nothing replaced: only the folder button in the header.
    assert.deepEqual(await page.$$eval('.page__actions .btn', (els) => els.map((e) => e.textContent)), ['Ouvrir le dossier']);
    assert.deepEqual(await page.$$eval('#fni-grid .fni-item', (els) => els.map((e) => e.dataset.file)), ['f0001', 'f0003']);
    await page.click('.chip-btn[data-kind="other"]');
    assert.deepEqual(await chips(), ['Illustrations2', 'Autres1 *', 'Tout3']);
    assert.deepEqual(await page.$$eval('#fni-grid .fni-item', (els) => els.map((e) => e.dataset.file)), ['f0002']);
  });
});

test('250 pictures show 120 at a time, and only those near the view are asked for', async () => {
  const items = Array.from({ length: 250 }, (_, i) => item(i + 1, i % 7 === 3 ? { w: 1024, h: 512 } : {}));
  const s = screen({ list: listing(items) });
  await withPage(harness, s, async ({ page }) => {
    await onScreen(page);
    const state = () => page.evaluate(() => ({
      tiles: document.querySelectorAll('#fni-grid .fni-item').length,
      more: (document.querySelector('#fni-more button') || {}).textContent || null,
    }));
    assert.deepEqual(await state(), { tiles: 120, more: 'Afficher plus (130 restantes)' });
    assert.equal(await page.$$eval('.fni-item--wide', (els) => els.length), 17);

    await quiet(page);
    const first = thumbsAsked(s.shell);
    assert.ok(first.length > 0 && first.length < 60, `asked for ${first.length} thumbnails at first`);
    assert.ok(first.every((a) => a.max === 360));
    // Tiles are asked for in the grid's order, from the top.
    assert.deepEqual(first.map((a) => a.file), items.slice(0, first.length).map((i) => i.file));

    await scrollTo(page, 1e6);
    await quiet(page);
    const later = thumbsAsked(s.shell).slice(first.length);
    assert.ok(later.length > 0, 'scrolling asks for more');
    assert.ok(later.some((a) => a.file === 'f0120'), 'the last tile is asked for once it is in view');
    assert.ok(!later.some((a) => a.file === 'f0060'), 'tiles scrolled past are not');

    await page.click('#fni-more button');
    assert.deepEqual(await state(), { tiles: 240, more: 'Afficher plus (10 restantes)' });
    await page.click('#fni-more button');
    assert.deepEqual(await state(), { tiles: 250, more: null });
  });
});

test('the search matches the address as well as the label, in any case', async () => {
  const list = listing([
    item(1, { label: 'Bannière de saison', url: 'https://fortnite-cdn.example/cms/Season_BANNER.jpg' }),
    item(2, { label: 'Tenue Jonesy', url: 'https://fortnite-cdn.example/cms/skin.png' }),
    item(3, { label: 'Salon', url: 'https://fortnite-cdn.example/cms/lobby_banner.jpg' }),
  ]);
  await withPage(harness, screen({ list }), async ({ page }) => {
    await onScreen(page);
    // The grid follows the search field once the typing has paused.
    const search = async (q, want) => {
      await page.fill('#fni-q', q);
      await page.waitForFunction((files) => JSON.stringify([...document.querySelectorAll('#fni-grid .fni-item')]
        .map((e) => e.dataset.file)) === JSON.stringify(files), want);
    };
    await search('banner', ['f0001', 'f0003']);
    await search('  JONESY ', ['f0002']);
    await search('Bannière', ['f0001']);
    await search('absent', []);
    assert.equal(await page.textContent('#fni-grid'), '—');
    // The search stays while the filter changes.
    await page.click('.chip-btn[data-kind="all"]');
    assert.equal(await page.inputValue('#fni-q'), 'absent');
  });
});

test('replaced pictures show their state, and the header offers what can be done with them', async () => {
  let items = [item(1, { status: 'overwritten' }), item(2, { status: 'modified' }), item(3)];
  const s = screen({ list: () => listing(items) });
  await withPage(harness, s, async ({ page }) => {
    await onScreen(page);
    const seen = () => page.evaluate(() => ({
      actions: [...document.querySelectorAll('.page__actions .btn')].map((e) => e.textContent),
      chips: [...document.querySelectorAll('#fni-grid .fni-item')].map((e) => `${e.dataset.file} ${(e.querySelector('.chip') || {}).textContent || ''}`.trim()),
      filters: [...document.querySelectorAll('.chip-btn')].map((e) => e.dataset.kind),
    }));
    await page.click('.chip-btn[data-kind="all"]');
    assert.deepEqual(await seen(), {
      actions: ['Réappliquer mes images', 'Tout restaurer', 'Ouvrir le dossier'],
      chips: ['f0001 Remise par Fortnite', 'f0002 Modifiée', 'f0003'],
      filters: ['art', 'mine', 'all'],
    });
    items = [item(1, { status: 'modified' }), item(3)];
    await page.evaluate(() => window.ORBLN.route());
    await page.waitForSelector('.fni-item');
    assert.deepEqual((await seen()).actions, ['Tout restaurer', 'Ouvrir le dossier']);
    // The folder button opens the cache folder.
    await page.click('.page__actions [data-action="open-folder"]');
    assert.deepEqual(s.shell.callsOf('open_folder'), [{ path: listing([]).dir }]);
  });
});

test('replacing a picture: the dialog, the command, the fresh thumbnail, a cancel and a refusal', async () => {
  const items = [item(1, { w: 1024, h: 512, size: 1536 }), item(2, { kind: 'cosmetic', status: 'modified' }), item(3)];
  const s = screen({
    list: listing(items),
    answers: {
      fortnite_image_replace: ({ file }) => {
        if (file === 'f0002') throw { code: 'too_big', message: 'Image trop lourde (40 Mo maximum).' };
        return { ok: true, running: true };
      },
    },
  });
  await withPage(harness, s, async ({ page }) => {
    await onScreen(page);
    await quiet(page);
    const asked = (file) => thumbsAsked(s.shell).filter((a) => a.file === file && a.max === 360).length;
    assert.equal(asked('f0001'), 1);

    // The preview: its picture at 1200 once the dialog is open, and its lines.
    await page.click('.fni-item[data-file="f0001"]');
    await page.waitForSelector('#modal[open] .fni-preview__pic img');
    assert.deepEqual(thumbsAsked(s.shell).filter((a) => a.max === 1200), [{ file: 'f0001', max: 1200 }]);
    const dialog = await page.evaluate(() => ({
      title: document.querySelector('#modal .modal__title').textContent,
      icon: document.querySelector('#modal .modal__title i').className,
      lines: [...document.querySelectorAll('.fni-preview p')].map((p) => p.textContent),
      buttons: [...document.querySelectorAll('#modal .modal__foot button')].map((b) => b.textContent),
    }));
    assert.deepEqual(dialog, {
      title: 'Image 1',
      icon: 'fa-solid fa-image',
      lines: ['1024 × 512 px · 1,5 Ko', "Adresse d'origine : https://fortnite-cdn.example/cms/1.jpg",
        'Ton image sera recadrée au centre en 1024 × 512 px.'],
      buttons: ['Fermer', 'Remplacer…'],
    });

    // Cancelled: no command.
    s.shell.dialogAnswer = null;
    await page.click('#modal .btn--primary');
    await page.waitForFunction(() => !document.getElementById('modal').open);
    await quiet(page);
    assert.deepEqual(s.shell.dialogs, [{
      directory: false, multiple: false, filters: [{ name: 'Image (PNG, JPG, WebP, GIF)', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif'] }],
    }]);
    assert.deepEqual(s.shell.callsOf('fortnite_image_replace'), []);

    // Chosen (a list answer gives its first path): replaced, reloaded, asked again.
    s.shell.dialogAnswer = ['/home/nadia/Images/skin.png', '/home/nadia/Images/other.png'];
    await page.click('.fni-item[data-file="f0001"]');
    await page.click('#modal .btn--primary');
    await toasted(page, 1);
    await quiet(page);
    assert.deepEqual(s.shell.callsOf('fortnite_image_replace'), [{ file: 'f0001', source: '/home/nadia/Images/skin.png' }]);
    assert.deepEqual(await toasts(page), ['ok: Image remplacée. Fortnite est ouvert : tes changements s\'afficheront au prochain lancement du jeu.']);
    assert.equal(s.shell.callsOf('fortnite_images').length, 2);
    assert.equal(asked('f0001'), 2, 'the replaced picture is asked for again');
    assert.equal(asked('f0003'), 1, 'the other one comes from the cache');

    // Refused: an error toast, and the list is left as it was.
    s.shell.dialogAnswer = '/home/nadia/Images/huge.png';
    await page.click('.chip-btn[data-kind="all"]');
    await page.click('.fni-item[data-file="f0002"]');
    assert.equal(await page.getAttribute('#modal .modal__title i', 'class'), 'fa-solid fa-shirt');
    await page.click('#modal .btn--primary');
    await toasted(page, 2);
    assert.equal((await toasts(page))[1], 'error: Image trop lourde (40 Mo maximum).');
    assert.equal(s.shell.callsOf('fortnite_images').length, 2);
  });
});

test('restoring one picture forgets its thumbnails and reloads the list in place', async () => {
  let items = [
    ...Array.from({ length: 130 }, (_, i) => item(i + 1, i === 59 ? { status: 'modified' } : {})),
    ...Array.from({ length: 5 }, (_, i) => item(200 + i, { label: `Autre ${i}` })),
  ];
  const s = screen({
    list: () => listing(items),
    answers: {
      fortnite_image_restore: ({ file }) => {
        items = items.map((i) => (i.file === file ? { ...i, status: 'original' } : i));
        return { ok: true };
      },
    },
  });
  await withPage(harness, s, async ({ page }) => {
    await onScreen(page);
    await page.click('.chip-btn[data-kind="all"]');
    await page.waitForSelector('text=Afficher plus (15 restantes)');
    await page.fill('#fni-q', 'image');
    await page.click('text=Afficher plus (10 restantes)');
    await page.click('.fni-item[data-file="f0060"]');
    await quiet(page);
    const before = await page.evaluate(() => document.getElementById('main').scrollTop);
    assert.ok(before > 1000, `scrolled to ${before}`);
    assert.deepEqual(await page.$$eval('#modal .modal__foot button', (els) => els.map((b) => b.textContent)),
      ["Restaurer l'original", 'Fermer', 'Remplacer…']);
    await page.click('#modal .modal__foot button:first-child');
    await toasted(page, 1);
    await quiet(page);
    assert.deepEqual(await toasts(page), ['ok: Original restauré.']);
    assert.deepEqual(s.shell.callsOf('fortnite_image_restore'), [{ file: 'f0060' }]);
    const after = await page.evaluate(() => ({
      top: document.getElementById('main').scrollTop,
      tiles: document.querySelectorAll('#fni-grid .fni-item').length,
      q: document.getElementById('fni-q').value,
      kind: document.querySelector('.chip-btn.is-on').dataset.kind,
      chip: document.querySelector('.fni-item[data-file="f0060"] .chip'),
    }));
    assert.deepEqual(after, {
      top: before, tiles: 130, q: 'image', kind: 'all', chip: null,
    });
    assert.equal(thumbsAsked(s.shell).filter((a) => a.file === 'f0060' && a.max === 360).length, 2);
  });
});

test('a failed listing shows an error and the empty state', async () => {
  const s = screen({ list: null });
  s.shell.fail('fortnite_images', { code: 'internal', message: 'Erreur interne.' });
  await withPage(harness, s, async ({ page }) => {
    await onScreen(page);
    assert.deepEqual(await toasts(page), ['error: Erreur interne.']);
    assert.equal(await page.textContent('.empty h2'), 'Aucune image trouvée');
    assert.equal(await page.$('#fni-grid'), null);
  });
});

test('reapply and restore-all: the button waits, restore-all asks first, and both toast their counts', async () => {
  let release;
  const gate = new Promise((r) => { release = r; });
  let reapplied = 0;
  const s = screen({
    list: listing([item(1, { status: 'overwritten' }), item(2, { status: 'modified' })]),
    answers: {
      fortnite_image_reapply: async () => {
        await gate;
        return { reapplied };
      },
      fortnite_image_restore_all: { restored: 2 },
    },
  });
  await withPage(harness, s, async ({ page }) => {
    await onScreen(page);
    await quiet(page);
    await page.click('[data-action="fni-reapply"]');
    assert.equal(await page.getAttribute('[data-action="fni-reapply"]', 'disabled'), '');
    release();
    await toasted(page, 1);
    assert.deepEqual(await toasts(page), ['info: Toutes tes images sont déjà en place.']);
    reapplied = 3;
    await page.click('[data-action="fni-reapply"]');
    await toasted(page, 2);
    assert.equal((await toasts(page))[1], 'ok: 3 image(s) réappliquée(s).');
    // The whole picture cache was emptied: the tiles ask again.
    await quiet(page);
    assert.equal(thumbsAsked(s.shell).filter((a) => a.file === 'f0001').length, 3);

    await page.click('[data-action="fni-restore-all"]');
    await page.waitForSelector('#modal[open]');
    assert.equal(await page.textContent('#modal .modal__title'), "Remettre toutes les images d'origine ?");
    assert.equal(await page.getAttribute('[data-action="fni-restore-all"]', 'disabled'), '');
    await page.click('#modal .btn--ghost');
    await quiet(page);
    assert.deepEqual(s.shell.callsOf('fortnite_image_restore_all'), []);
    assert.equal(await page.getAttribute('[data-action="fni-restore-all"]', 'disabled'), null);

    await page.click('[data-action="fni-restore-all"]');
    await page.click('#modal .btn--danger');
    await toasted(page, 3);
    assert.equal((await toasts(page))[2], 'ok: 2 image(s) restaurée(s).');
    assert.deepEqual(s.shell.callsOf('fortnite_image_restore_all'), [{}]);
  });
});

test('the lazy loader shares calls, drops failed pictures, and serves icons and covers', async () => {
  const s = screen({
    list: { available: false },
    answers: {
      fortnite_image: ({ file }) => {
        if (file === 'bad') throw { code: 'not_found', message: "Cette image n'est plus dans le cache de Fortnite." };
        return THUMB;
      },
      app_icon: ({ id }) => {
        if (id === 'gone') throw { code: 'not_found', message: 'Introuvable.' };
        return ICON;
      },
    },
  });
  await withPage(harness, s, async ({ page }) => {
    await onScreen(page);
    await page.evaluate(() => {
      document.getElementById('view').insertAdjacentHTML('afterbegin', '<div id="probe">'
        + '<img data-fni="x1" alt=""><img data-fni="x1" alt=""><img data-fni="bad" alt="">'
        + '<img data-fn-cover="c1" alt="">'
        + '<span class="app-tile__icon" id="i1"><img data-app-icon="steam:1" alt=""></span>'
        + '<span class="app-tile__icon" id="i2"><img data-app-icon="steam:1" alt=""></span>'
        + '<span class="app-tile__icon" id="i3"><img data-app-icon="gone" alt=""></span>'
        + '<img src="img/icon.png" data-fni="given" alt="">'
        + '</div>');
    });
    await quiet(page);
    assert.deepEqual(thumbsAsked(s.shell), [{ file: 'x1', max: 360 }, { file: 'bad', max: 360 }, { file: 'c1', max: 700 }]);
    assert.deepEqual(s.shell.callsOf('app_icon'), [{ id: 'steam:1' }, { id: 'gone' }]);
    const probe = await page.evaluate(() => ({
      shown: [...document.querySelectorAll('#probe img')].map((i) => `${i.getAttribute('data-fni') || i.getAttribute('data-fn-cover') || i.getAttribute('data-app-icon')} ${i.src.slice(0, 5)} ${i.naturalWidth}`),
      marked: [...document.querySelectorAll('#probe .app-tile__icon')].map((b) => `${b.id} ${b.classList.contains('has-img')}`),
    }));
    assert.deepEqual(probe, {
      shown: ['x1 blob: 320', 'x1 blob: 320', 'c1 blob: 320', 'steam:1 blob: 48', 'steam:1 blob: 48', 'given http: 256'],
      marked: ['i1 true', 'i2 true', 'i3 false'],
    });
    // A failed picture is asked for again later; a failed icon is not.
    await page.evaluate(() => {
      document.getElementById('probe').insertAdjacentHTML('beforeend', '<img data-fni="bad" alt=""><img data-app-icon="gone" alt="">');
    });
    await quiet(page);
    assert.deepEqual(thumbsAsked(s.shell).map((a) => a.file), ['x1', 'bad', 'c1', 'bad']);
    assert.equal(s.shell.callsOf('app_icon').length, 2);
  });
});

test('forgetting a file releases its addresses, also of a request still running', async () => {
  let release;
  const gate = new Promise((r) => { release = r; });
  let slowCalls = 0;
  const s = screen({
    list: { available: false },
    answers: {
      fortnite_image: async ({ file }) => {
        if (file === 'slow' && (slowCalls += 1) === 1) await gate;
        return THUMB;
      },
    },
  });
  await withPage(harness, s, async ({ page, problems }) => {
    await onScreen(page);
    const done = await page.evaluate(async () => {
      const F = window.ORBLNFortnite;
      const loads = (url) => new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve(img.naturalWidth);
        img.onerror = () => resolve(0);
        img.src = url;
      });
      const a = await F.localUrl('a', 360);
      const again = await F.localUrl('a', 360);
      const before = await loads(a);
      F.forget('a');
      return {
        same: a === again, before, after: await loads(a), url: a,
      };
    });
    const { url, ...seen } = done;
    assert.deepEqual(seen, { same: true, before: 320, after: 0 });
    // The released address is gone: that failed load is this test's own doing.
    const gone = problems.findIndex((p) => p.startsWith(`request failed: ${url} `));
    assert.notEqual(gone, -1);
    problems.splice(gone, 1);

    await page.evaluate(() => {
      window.slow = window.ORBLNFortnite.localUrl('slow', 1200);
      window.ORBLNFortnite.forget('slow');
    });
    release();
    const slow = await page.evaluate(async () => {
      const url = await window.slow;
      const cached = await window.ORBLNFortnite.localUrl('slow', 1200);
      return { fresh: url === cached };
    });
    assert.deepEqual(slow, { fresh: true });
    assert.equal(slowCalls, 2, 'the dropped request asked again once it settled');
  });
});

test('"fn-images" anywhere goes to the Fortnite screen, ahead of the features module', async () => {
  const features = 'window.ORBLNFeatures = { action(name) { (window.handed = window.handed || []).push(name); } };';
  const s = screen({ list: listing([item(1)]), setup: serveScript({ 'js/features.js': features }) });
  s.path = '/index.html#/library';
  await withPage(harness, s, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => {
      document.getElementById('view').insertAdjacentHTML('afterbegin', '<button type="button" id="go" data-action="fn-images"><span>Images</span></button>');
    });
    await page.click('#go span');
    await page.waitForSelector('#view [data-screen="fortnite"] .fni-item');
    assert.equal(await page.evaluate(() => location.hash), '#/fortnite');
    assert.equal(await page.evaluate(() => window.handed || null), null);
  });
});

test('the screen reads in English and Russian, without a raw key', async () => {
  const list = listing([item(1, { status: 'overwritten' }), item(2, { kind: 'cosmetic' })], { running: true });
  for (const [lang, title, more] of [['en', 'Fortnite pictures', 'Put back by Fortnite'], ['ru', 'Картинки Fortnite', 'Fortnite вернул оригинал']]) {
    await withPage(harness, screen({ list, settings: { lang } }), async ({ page }) => {
      await onScreen(page);
      await page.click('.chip-btn[data-kind="all"]');
      await page.click('.fni-item[data-file="f0001"]');
      await page.waitForSelector('#modal[open]');
      const text = await page.evaluate(() => document.getElementById('view').innerText + document.getElementById('modal').innerText
        + [...document.querySelectorAll('[placeholder], [title]')].map((e) => e.getAttribute('placeholder') || e.getAttribute('title')).join(' '));
      assert.doesNotMatch(text, /fni\./);
      assert.equal(await page.textContent('.page__title'), title);
      assert.match(text, new RegExp(more));
      if (lang === 'ru') {
        fs.mkdirSync(SHOTS, { recursive: true });
        await page.screenshot({ path: path.join(SHOTS, 'fortnite-preview-ru.png') });
      }
    });
  }
});

test('the grid, the preview and the empty state, looked at', async (t) => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const looks = [
    ['gradient:#9b6bff-#fe5ee3', 1024, 512, 'Bannière Battle Royale', 'art', 'original'],
    ['radial-gradient:#f8a2ea-#241743', 512, 512, 'Tuile de mode Créatif', 'art', 'modified'],
    ['gradient:#3ddc97-#0d1117', 512, 512, 'Écran de chargement', 'art', 'overwritten'],
    ['radial-gradient:#ffc65c-#130d22', 256, 256, 'Tenue Jonesy', 'cosmetic', 'original'],
    ['gradient:#3b82f6-#06b6d4', 1920, 1080, 'Fond du salon saison 3', 'art', 'original'],
    ['radial-gradient:#ef4444-#1a1130', 256, 256, 'Pioche Arc-en-ciel', 'cosmetic', 'modified'],
    ['gradient:#a855f7-#f59e0b', 512, 256, 'Carte de la boutique', 'cosmetic', 'original'],
    ['radial-gradient:#06b6d4-#0d1117', 400, 400, 'Icône de quête hebdomadaire', 'other', 'original'],
    ['gradient:#fe5ee3-#3ddc97', 512, 640, 'Affiche de l’événement en direct', 'art', 'original'],
  ];
  const pics = new Map();
  const items = looks.map(([spec, w, h, label, kind, status], i) => {
    const scale = Math.min(1, 360 / Math.max(w, h));
    pics.set(`f${i}`, picture(Math.round(w * scale), Math.round(h * scale), spec));
    return item(i, { file: `f${i}`, w, h, label, kind, status, size: w * h / 3, url: `https://fortnite-cdn.example/cms/live/${label.toLowerCase().replace(/\W+/g, '_')}.jpg` });
  });
  const big = picture(1024, 512, 'gradient:#9b6bff-#fe5ee3');
  const s = screen({
    list: listing(items, { running: true }),
    answers: { fortnite_image: ({ file, max }) => (max === 1200 ? big : pics.get(file)) },
  });
  await withPage(harness, s, async ({ page }) => {
    await onScreen(page);
    await page.click('.chip-btn[data-kind="all"]');
    await quiet(page);
    await page.waitForFunction(() => [...document.querySelectorAll('#fni-grid img')].every((i) => i.complete && i.naturalWidth > 0));
    const widths = await page.$$eval('#fni-grid img', (els) => els.map((i) => i.naturalWidth));
    assert.deepEqual(widths, items.map((i) => Math.round(i.w * Math.min(1, 360 / Math.max(i.w, i.h)))));
    // Nothing spills out of its tile.
    const spilled = await page.$$eval('.fni-state, .fni-item__size', (els) => els.filter((e) => {
      const box = e.getBoundingClientRect();
      const tile = e.closest('.fni-item').getBoundingClientRect();
      return e.scrollWidth > e.clientWidth + 1 || box.right > tile.right || box.bottom > tile.bottom;
    }).map((e) => e.textContent));
    assert.deepEqual(spilled, []);
    // Each thumbnail fills its frame, neither lower nor cut at the bottom.
    const shifted = await page.$$eval('.fni-item__pic img', (els) => els.map((img) => {
      const own = img.getBoundingClientRect();
      const frame = img.closest('.fni-item__pic').getBoundingClientRect();
      return [Math.round(own.top - frame.top), Math.round(frame.bottom - own.bottom)];
    }).filter(([top, bottom]) => top !== 0 || bottom !== 0));
    assert.deepEqual(shifted, []);
    await page.screenshot({ path: path.join(SHOTS, 'fortnite-grid.png') });

    await page.click('.fni-item[data-file="f0"]');
    await page.waitForFunction(() => {
      const img = document.querySelector('#modal .fni-preview__pic img');
      return img && img.complete && img.naturalWidth === 1024;
    });
    await page.screenshot({ path: path.join(SHOTS, 'fortnite-preview.png') });
    await page.keyboard.press('Escape');
  });
  await withPage(harness, screen({ list: { available: false } }), async ({ page }) => {
    await onScreen(page);
    await page.screenshot({ path: path.join(SHOTS, 'fortnite-empty.png') });
  });
  t.diagnostic(`screenshots in ${SHOTS}`);
});

// The large picture may take the back end seconds on a loaded machine: until
// it is there the preview says it comes; a picture that never comes leaves
// the box empty and quiet.
test('the preview shows that its picture is coming, then the picture, or nothing when it fails', async () => {
  const big = picture(1024, 512, 'gradient:#9b6bff-#fe5ee3');
  let release = null;
  const s = screen({
    list: listing([item(1, { w: 1024, h: 512 }), item(2)]),
    answers: {
      fortnite_image: ({ file, max }) => {
        if (max !== 1200) return THUMB;
        if (file === 'f0002') throw { code: 'io', message: 'Erreur de fichier : illisible' };
        return new Promise((resolve) => { release = () => resolve(big); });
      },
    },
  });
  const sign = (page) => page.evaluate(() => {
    const pic = document.querySelector('#modal .fni-preview__pic');
    const wait = pic.querySelector('.fni-preview__wait');
    const img = pic.querySelector('img');
    return {
      busy: pic.getAttribute('aria-busy'),
      sign: !!wait && wait.checkVisibility(),
      picture: !!img && img.complete && img.naturalWidth > 0 && getComputedStyle(img).opacity === '1',
      height: Math.round(pic.getBoundingClientRect().height),
    };
  });
  await withPage(harness, s, async (session) => {
    const { page } = session;
    await onScreen(page);
    await page.click('.fni-item[data-file="f0001"]');
    await page.waitForSelector('#modal[open] .fni-preview');
    assert.ok(await until(() => release !== null));
    const waiting = await sign(page);
    assert.deepEqual({ ...waiting, height: waiting.height > 100 }, { busy: 'true', sign: true, picture: false, height: true });
    await session.settle();
    await page.screenshot({ path: path.join(SHOTS, 'fortnite-preview-waiting.png') });
    release();
    await page.waitForFunction(() => !document.querySelector('#modal .fni-preview__pic.is-loading'));
    await page.waitForFunction(() => {
      const img = document.querySelector('#modal .fni-preview__pic img');
      return img && img.complete && img.naturalWidth === 1024;
    });
    assert.deepEqual({ ...(await sign(page)), height: true }, { busy: null, sign: false, picture: true, height: true });
    await page.keyboard.press('Escape');

    await page.click('.fni-item[data-file="f0002"]');
    await page.waitForSelector('#modal[open] .fni-preview');
    await page.waitForFunction(() => !document.querySelector('#modal .fni-preview__pic.is-loading'));
    const failed = await sign(page);
    assert.deepEqual([failed.busy, failed.sign, failed.picture], [null, false, false]);
  });
});
