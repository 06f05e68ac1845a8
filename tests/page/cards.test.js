'use strict';
// Project cards and their parts: the main button (first matching rule), the
// chips, the counter, the price, the kind and the card's markup.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { USER, booted, withStorage } = require('./lib/boot.js');
const { TYPES, siteShell } = require('./fixtures/projects.js');

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const FILES = { key: 'fivem_client', kind: 'file', install_target: 'fivem' };
const GTAV = { key: 'gtav_sp_vehicle', kind: 'file', install_target: 'gtav_legacy' };
const base = (code, fields = {}) => ({
  code, title: code, type: FILES, free: true, has_file: true, latest: { id: 1 }, downloads: 1520, ...fields,
});

// name, project, page state (signed in, bought codes, installed records,
// updates, running jobs, games running, library codes), then what shows:
// main button [action, label, disabled], chips, counter, price.
const CASES = [
  ['free file project', base('a'), {},
    ['install', 'Installer', false], [], '1 520', 'Gratuit'],
  ['locked paid project', base('b', { free: false, price: 12.5 }), {},
    ['buy', 'Acheter', false], [], '', '12,50 €'],
  ['bought paid project', base('c', { free: false, price: 12.5 }), { bought: ['c'] },
    ['install', 'Installer', false], ['Acheté'], '', '12,50 €'],
  ['owned by the site', base('d', { free: false, price: 3, owned: true }), {},
    ['install', 'Installer', false], [], '', '3,00 €'],
  ['paid without a price', base('e', { free: false }), {},
    ['buy', 'Acheter', false], [], '', 'Payant'],
  ['coming soon, guest', base('f', { coming_soon: true, release_date: '2026-03-14', downloads: 0 }), { user: false },
    ['', '14 mars 2026', false], ['Bientôt · 14 mars 2026'], '', 'Gratuit'],
  ['coming soon without a date, guest', base('g', { coming_soon: true }), { user: false },
    ['', 'Bientôt', false], ['Bientôt'], '1 520', 'Gratuit'],
  ['coming soon, signed in', base('h', { coming_soon: true, downloads: 0 }), {},
    ['toggle-lib', 'Me prévenir', false], ['Bientôt'], '', 'Gratuit'],
  ['coming soon, in the library', base('i', { coming_soon: true }), { library: ['i'] },
    ['toggle-lib', 'Je serai prévenu', false], ['Bientôt'], '1 520', 'Gratuit'],
  ['online with a play address', base('j', { type: { key: 'fortnite_island', kind: 'island' }, play_url: 'https://play.example/j', launches: 12000 }), {},
    ['play', 'Jouer', false], [], '12 k', 'Gratuit'],
  ['online by the type key', base('k', { type: 'fortnite_island', launches: 7 }), {},
    ['', '', false], [], '7', 'Gratuit'],
  ['official game, installed', base('l', { official: true, launches: 42 }), { installed: [{ code: 'l', mode: 'game', version: '1.0' }] },
    ['launch-game', 'Jouer', false], ['Installé · v1.0', 'Jeu Orbel'], '42', 'Gratuit'],
  ['official game, running', base('m', { official: true }), { installed: [{ code: 'm', mode: 'game', version: '1.0' }], running: ['m'] },
    ['', 'En cours', true], ['Installé · v1.0', 'Jeu Orbel'], '', 'Gratuit'],
  ['official game with an update', base('n', { official: true }), { installed: [{ code: 'n', mode: 'game', version: '1.0' }], updates: ['n'] },
    ['install', 'Mettre à jour', false], ['Mise à jour', 'Jeu Orbel'], '', 'Gratuit'],
  ['installed, disabled', base('o'), { installed: [{ code: 'o', mode: 'files', version: '2.1', disabled: true }] },
    ['set-enabled', 'Activer', false], ['Désactivé'], '1 520', 'Gratuit'],
  ['installed with an update', base('p'), { installed: [{ code: 'p', mode: 'files', version: '2.1' }], updates: ['p'] },
    ['install', 'Mettre à jour', false], ['Mise à jour'], '1 520', 'Gratuit'],
  ['installed', base('q'), { installed: [{ code: 'q', mode: 'files', version: '2.1', target_dir: '/games/gta/mods/q' }] },
    ['open-folder', 'Ouvrir le dossier', false], ['Installé · v2.1'], '1 520', 'Gratuit'],
  ['saved to Downloads', base('r'), { installed: [{ code: 'r', mode: 'download', version: '3' }] },
    ['open-folder', 'Ouvrir le dossier', false], ['Téléchargé · v3'], '1 520', 'Gratuit'],
  ['install running', base('s'), { jobs: ['s'], installed: [{ code: 's', mode: 'files', version: '1' }] },
    ['', 'En attente', true], ['Installé · v1'], '1 520', 'Gratuit'],
  ['download mode of a GTA V archive', base('t', { type: { ...GTAV, install_method: 'files' } }), {},
    ['install', 'Télécharger', false], [], '1 520', 'Gratuit'],
  ['OpenIV package', base('u', { type: { ...GTAV, install_method: 'oiv' } }), {},
    ['install', 'Installer', false], [], '1 520', 'Gratuit'],
  ['creation saved to Downloads', base('v', { type: { key: 'font', kind: 'file', install_target: 'download' } }), {},
    ['install', 'Télécharger', false], [], '1 520', 'Gratuit'],
  ['flat install fields', base('w', { type: 'font', install_target: 'gtav_mods', method: 'dlcpack' }), {},
    ['install', 'Installer', false], [], '1 520', 'Gratuit'],
  ['no file and no version', base('x', { has_file: false, latest: null, featured: true }), {},
    ['', '', false], [], '1 520', 'Gratuit'],
  ['no downloads sent', base('y', { downloads: undefined }), {},
    ['install', 'Installer', false], [], '', 'Gratuit'],
];

test('one project at a time: main button, chips, counter and price', async () => {
  const shell = siteShell({ user: USER });
  await withPage(harness, { shell, setup: withStorage({ 'orbln.skipLogin': '1' }) }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => window.ORBLN.S.types.length > 0);
    const got = await page.evaluate(([cases, user]) => {
      const O = window.ORBLN;
      const { S } = O;
      const text = (html) => {
        const box = document.createElement('div');
        box.innerHTML = html;
        return box;
      };
      return cases.map(([, p, state]) => {
        S.user = state.user === false ? null : user;
        S.ownedCodes = new Set(state.bought || []);
        S.libraryCodes = new Set(state.library || []);
        S.installed = state.installed || [];
        S.updates = Object.fromEntries((state.updates || []).map((c) => [c, { status: 'update_available' }]));
        S.jobs = Object.fromEntries((state.jobs || []).map((c) => [c, { code: c, phase: 'download' }]));
        const running = state.running || [];
        window.ORBLNFeatures = { isRunning: (code) => running.includes(code) };
        const main = text(O.primaryAction(p, 'sm')).firstElementChild;
        const chips = [...text(O.statusChips(p, true)).querySelectorAll('.chip')].map((c) => c.textContent);
        return [
          main ? [main.getAttribute('data-action') || '', main.textContent.trim(), main.disabled === true] : ['', '', false],
          chips,
          text(O.countStat(p, false)).textContent.replace(/\s/g, ' '),
          text(O.priceTag(p)).textContent.replace(/\s/g, ' '),
        ];
      });
    }, [CASES.map(([name, p, state]) => [name, p, state]), USER]);
    CASES.forEach(([name, , , main, chips, count, price], i) => {
      assert.deepEqual(got[i], [main, chips, count, price], name);
    });
  });
});

test('prices follow the interface language, counters take their label, and kinds come from the types', async () => {
  const shell = siteShell({ user: USER });
  await withPage(harness, { shell, setup: withStorage({ 'orbln.skipLogin': '1' }) }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => window.ORBLN.S.types.length > 0);
    const got = await page.evaluate(() => {
      const O = window.ORBLN;
      const paid = { code: 'p', free: false, price: 1234.5 };
      const out = {};
      window.I18N.extend('de', {});
      window.I18N.extend('kr', {});
      for (const code of ['fr', 'en', 'ru', 'de', 'kr']) {
        window.I18N.set(code);
        const box = document.createElement('div');
        box.innerHTML = O.priceTag(paid);
        out[code] = box.textContent.replace(/\s/g, ' ');
      }
      window.I18N.set('fr');
      const label = document.createElement('div');
      label.innerHTML = O.countStat({ code: 'g', official: true, launches: 3 }, true);
      const featured = document.createElement('div');
      featured.innerHTML = O.statusChips({ code: 'f', featured: true }, false);
      return {
        prices: out,
        label: label.textContent,
        featured: featured.textContent,
        kinds: [O.kindOf({ type: 'fortnite_island' }), O.kindOf({ type: 'unknown', kind: 'link' }), O.kindOf({ type: { kind: 'server' } }), O.kindOf({})],
      };
    });
    assert.deepEqual(got, {
      prices: {
        fr: '1 234,50 €', en: '1,234.50 €', ru: '1 234,50 €', de: '1.234,50 €', kr: '1,234.50 €',
      },
      label: '3 parties lancées',
      featured: 'À la une',
      kinds: ['island', 'link', 'server', 'file'],
    });
    assert.ok(TYPES.some((ty) => ty.key === 'fortnite_island' && ty.kind === 'island'));
  });
});

test('a card carries its code, colour, pictures, creator and parts, all escaped', async () => {
  const shell = siteShell({ user: USER });
  await withPage(harness, { shell, setup: withStorage({ 'orbln.skipLogin': '1' }) }, async ({ page }) => {
    await booted(page);
    const got = await page.evaluate(() => {
      const O = window.ORBLN;
      const p = {
        code: 'mon"mod', title: 'Mod <b>gras</b>', creator: 'Zoé & co', creator_verified: true, for: 'GTA V <4>',
        type: { key: 'x', kind: 'file', icon: 'fa-car" onclick="x', install_target: 'gtav_legacy', install_method: 'oiv' },
        images: { background: 'https://cdn.example/bg.png', logo: 'https://cdn.example/logo.png' },
        thumbs: { background: 'https://cdn.example/bg-s.png' },
        free: true, has_file: true, latest: { id: 1 }, downloads: 12, rating: { average: 4.25, count: 3 },
      };
      const box = document.createElement('div');
      box.innerHTML = O.card(p);
      const card = box.firstElementChild;
      const bg = card.querySelector('.card__bg');
      const noLogo = document.createElement('div');
      noLogo.innerHTML = O.card({ code: 'n', title: 'Sans logo' }) + O.card({ code: 'm', title: 'Muet', logo_mode: 'none' });
      return {
        tag: card.tagName,
        open: card.getAttribute('data-open'),
        focus: card.tabIndex,
        colour: card.style.getPropertyValue('--c'),
        bg: [bg.getAttribute('src'), bg.getAttribute('data-fallback'), bg.loading, bg.decoding, bg.draggable],
        logo: [card.querySelector('.card__logo').getAttribute('src'), card.querySelector('.card__logo').hasAttribute('data-fallback')],
        title: [card.querySelector('.card__title').textContent, card.querySelector('.card__title').title],
        author: [card.querySelector('.card__author a').getAttribute('data-user'), !!card.querySelector('.card__verified')],
        forGame: [card.querySelector('.card__for').textContent, card.querySelector('.card__for i').getAttribute('class')],
        action: card.querySelector('.card__actions button').getAttribute('data-code'),
        foot: card.querySelector('.card__foot').textContent,
        injected: box.querySelectorAll('b, [onclick]').length,
        names: [...noLogo.querySelectorAll('.card__name')].map((n) => n.textContent),
        accent: O.accent('mon"mod'),
      };
    });
    assert.deepEqual(got, {
      tag: 'ARTICLE',
      open: 'mon"mod',
      focus: 0,
      colour: got.accent,
      bg: ['https://cdn.example/bg-s.png', 'https://cdn.example/bg.png', 'lazy', 'async', false],
      logo: ['https://cdn.example/logo.png', false],
      title: ['Mod <b>gras</b>', 'Mod <b>gras</b>'],
      author: ['Zoé & co', true],
      forGame: ['GTA V <4>', 'fa-solid fa-car" onclick="x'],
      action: 'mon"mod',
      foot: '124,3Gratuit',
      injected: 0,
      names: ['Sans logo'],
      accent: got.accent,
    });
  });
});

// A grid of cards as the catalogue draws them at 1280 × 800, in French and
// German: a rated card keeps counters, rating and price on one line, the
// feet of a row line up whatever the titles' lines, and a long game name is
// cut with an ellipsis inside its label.
test('a row of cards: one-line feet at one height, and the game label cut with an ellipsis', async () => {
  for (const lang of ['fr', 'de']) {
    const shell = siteShell({ user: USER, settings: { lang } });
    await withPage(harness, { shell, setup: withStorage({ 'orbln.skipLogin': '1' }), viewport: { width: 1280, height: 800 } }, async ({ page }) => {
      await booted(page);
      const got = await page.evaluate(() => {
        const O = window.ORBLN;
        const card = (code, fields) => O.card({
          code, title: code, creator: 'Brume', type: { key: 'x', kind: 'file' }, free: true, has_file: true, latest: { id: 1 }, downloads: 1607, ...fields,
        });
        O.view().innerHTML = '<div class="page"><div class="grid">'
          + card('rated', { rating: { average: 4.5, count: 2 } })
          + card('long', { title: 'Pack voitures françaises de collection', rating: { average: 5, count: 1 }, downloads: 21792 })
          + card('plain', {})
          + card('paid', { free: false, price: 14.99, downloads: null })
          + card('horses', { for: 'Red Dead Redemption 2', rating: { average: 5, count: 1 } })
          + '</div></div>';
        const cards = [...document.querySelectorAll('.grid .card')];
        const label = document.querySelector('[data-open="horses"] .card__for > span');
        return {
          perRow: cards.filter((c) => c.getBoundingClientRect().top === cards[0].getBoundingClientRect().top).length,
          feet: cards.map((c) => {
            const foot = c.querySelector('.card__foot').getBoundingClientRect();
            // Centred in the foot: one line gives one centre.
            const items = [...c.querySelectorAll('.card__foot > *')].map((el) => {
              const r = el.getBoundingClientRect();
              return Math.round((r.top + r.bottom) / 2);
            });
            return [Math.round(foot.bottom), Math.max(...items) - Math.min(...items) <= 1 ? 1 : 2];
          }),
          cut: [label.scrollWidth > label.clientWidth, getComputedStyle(label).textOverflow],
        };
      });
      assert.equal(got.perRow, 5, lang);
      assert.equal(new Set(got.feet.map((f) => f[0])).size, 1, `${lang}: the feet of the row at one height ${JSON.stringify(got.feet)}`);
      assert.deepEqual(got.feet.map((f) => f[1]), [1, 1, 1, 1, 1], `${lang}: each foot on one line`);
      assert.deepEqual(got.cut, [true, 'ellipsis'], lang);
    });
  }
});
