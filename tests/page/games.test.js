'use strict';
// The games screen of js/features.js: the store games with their tool bar,
// the owned games, Unreal projects and programs with their cuts, covers,
// the manage menus, hiding, launches and the session events.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { until } = require('./lib/wait.js');
const {
  booted, setups, serveScript, withStorage, eachCase,
} = require('./lib/boot.js');
const { shoot } = require('./lib/pictures.js');
const { logToasts, toasts, toasted } = require('./lib/toasts.js');
const {
  onClock, withClock, holdClock, scheduled,
} = require('./lib/clock.js');
const {
  pcShell, GAMES, OWNED, APPS, UNREAL, SLOTS, game, storeGames, unrealProjects, picture, localIcon,
} = require('./fixtures/stores.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });
const GAMES_PAGE = '/index.html#/games';

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// A stand-in for js/ui.js: favourites from local storage and its
// favourites filter, as the real module handles it.
const UI_STUB = `(() => {
  let favs;
  try { favs = new Set(JSON.parse(localStorage.getItem('orbln.favGames') || '[]')); } catch (e) { favs = new Set(); }
  window.ORBLNUi = { sync() {}, favs: () => favs, isFav: (id) => favs.has(id) };
  document.addEventListener('click', (e) => {
    const el = e.target.closest('[data-action="ui-fav-filter"]');
    if (!el) return;
    e.stopPropagation();
    const F = window.ORBLNFeatures;
    F.saveStoreView({ fav: !F.storeView().fav });
    F.redrawStores();
  }, true);
})();`;

// The games screen once the store list, the programs and the projects are in.
async function onGames(page) {
  await booted(page);
  await page.waitForFunction(() => {
    const X = window.ORBLNFeatures && window.ORBLNFeatures.X;
    return X && X.stores && X.apps && X.unreal && document.getElementById('store-box')
      && !document.querySelector('#store-box .skeleton');
  });
}

const text = (page, selector) => page.evaluate((s) => [...document.querySelectorAll(s)]
  .map((el) => el.innerText.replace(/\s+/g, ' ').trim()), selector);

const cards = (page) => page.evaluate(() => [...document.querySelectorAll('#store-box .games__grid .card--store')]
  .map((c) => c.getAttribute('data-game')));

const chips = (page) => text(page, '.toolbar--games .chip-btn');

async function settled(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 30))));
}

// Waits until the stand-in shell has seen `n` calls of `cmd`.
async function calls(shell, cmd, n) {
  await until(() => shell.callsOf(cmd).length >= n);
  assert.equal(shell.callsOf(cmd).length, n, `${cmd} calls`);
  return shell.callsOf(cmd);
}

test('the store list: chips in order of first appearance, store filter, sort, and a search that keeps the caret', async () => {
  const shell = pcShell();
  await withPage(harness, { shell, path: GAMES_PAGE, setup: SKIPPED }, async ({ page }) => {
    await onGames(page);
    assert.deepEqual(await chips(page), ['Tous 10', 'EA app 1', 'Ubisoft Connect 1', 'itch 1', 'Steam 3', 'Battle.net 1',
      'Epic Games 1', 'Rockstar 1', 'GOG 1']);
    // A key the table does not know shows as itself, with the gamepad icon.
    assert.equal(await page.getAttribute('[data-store="itch"] i', 'class'), 'fa-solid fa-gamepad');
    assert.deepEqual(await cards(page), GAMES.map((g) => g.id));
    assert.deepEqual(await text(page, '#store-box .games__h2'), ['Tous mes jeux 10 Actualiser',
      'Possédés, pas installés 14', 'Projets Unreal Engine et UEFN 10', 'Mes applications 20']);

    await page.click('[data-action="store-filter"][data-store="steam"]');
    assert.deepEqual(await cards(page), ['steam:730', 'steam:271590', 'steam:1145350']);
    assert.deepEqual(await text(page, '.chip-btn.is-on'), ['Steam 3']);
    // The owned games follow the chosen store; the other lists do not.
    assert.equal((await text(page, '[data-section="owned"] .games__h2'))[0], 'Possédés, pas installés 9');

    await page.selectOption('#games-sort', 'time');
    assert.deepEqual(await cards(page), ['steam:271590', 'steam:730', 'steam:1145350']);
    await page.click('[data-action="store-filter"][data-store=""]');
    await page.selectOption('#games-sort', 'recent');
    assert.deepEqual((await cards(page)).slice(0, 4), ['epic:Fortnite', 'steam:271590', 'steam:730', 'steam:1145350']);
    assert.deepEqual((await cards(page)).slice(-3), ['itch:celeste', 'battlenet:fen', 'gog:1207664643']);
    await page.selectOption('#games-sort', 'name');

    // Typing redraws the list at every key; the field keeps the focus and
    // the caret stays at the end.
    await page.click('#games-q');
    for (const key of ['R', 'e', 'd']) {
      await page.keyboard.type(key);
      assert.deepEqual(await page.evaluate(() => {
        const q = document.activeElement;
        return [q.id, q.selectionStart, q.selectionEnd, q.value.length];
      }), ['games-q', ...Array(3).fill(await page.evaluate(() => document.getElementById('games-q').value.length))]);
    }
    assert.deepEqual(await cards(page), ['rockstar:rdr2']);
    assert.deepEqual(await text(page, '#store-box .games__h2'), ['Tous mes jeux 10 Actualiser', 'Possédés, pas installés 1']);
    await page.fill('#games-q', 'zzz');
    assert.deepEqual(await text(page, '.games__nomatch'), ['Aucun jeu ne correspond.']);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('orbln.storeView'))).q, 'zzz');
  });
});

// Store cards at 1280 × 800: "Jouer" shows without the pointer and never
// over the name of a game without a picture; the feet of a row stand at one
// height, whatever the names' lines ("Assassin's Creed Mirage" wraps).
test('store cards: the play button always shown and clear of the name; the feet of a row at one height', async () => {
  for (const lang of ['fr', 'de']) {
    const shell = pcShell({ settings: { lang } });
    await withPage(harness, { shell, path: GAMES_PAGE, setup: SKIPPED, viewport: { width: 1280, height: 800 } }, async ({ page }) => {
      await onGames(page);
      const got = await page.evaluate(() => {
        const cards = [...document.querySelectorAll('#store-box .games__grid .card--store')];
        const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        const rows = new Map();
        cards.forEach((c) => {
          const top = Math.round(c.getBoundingClientRect().top);
          if (!rows.has(top)) rows.set(top, []);
          rows.get(top).push(Math.round(c.querySelector('.card__foot').getBoundingClientRect().bottom));
        });
        return {
          hidden: cards.filter((c) => getComputedStyle(c.querySelector('.card__play')).opacity !== '1').map((c) => c.dataset.game),
          covered: cards.filter((c) => {
            const name = c.querySelector('.card__name--under');
            return getComputedStyle(name).display !== 'none'
              && overlap(name.getBoundingClientRect(), c.querySelector('.card__play .btn').getBoundingClientRect());
          }).map((c) => c.dataset.game),
          pictureless: cards.filter((c) => getComputedStyle(c.querySelector('.card__name--under')).display !== 'none').length,
          rows: [...rows.values()].map((bottoms) => new Set(bottoms).size),
          wrapped: cards.some((c) => c.querySelector('.card__title').getBoundingClientRect().height > 30),
          // The play time and the last session are read whole ("vor 4 Tg.").
          cut: cards.map((c) => c.querySelector('.card__author'))
            .filter((a) => a.scrollHeight > a.clientHeight + 1 || a.scrollWidth > a.clientWidth + 1).map((a) => a.textContent),
        };
      });
      assert.deepEqual(got.hidden, [], lang);
      assert.ok(got.pictureless >= 3, `${lang}: games without a picture on screen: ${got.pictureless}`);
      assert.deepEqual(got.covered, [], lang);
      assert.ok(got.wrapped, `${lang}: a name wraps`);
      assert.deepEqual(got.rows, got.rows.map(() => 1), lang);
      assert.deepEqual(got.cut, [], lang);
    });
  }
});

test('the view stays across a reload, and the favourites chip filters through the ui module', async () => {
  const shell = pcShell();
  const setup = setups(SKIPPED, withStorage({ 'orbln.favGames': JSON.stringify(['steam:730', 'epic:Fortnite', 'gone:1']) }),
    serveScript({ 'js/ui.js': UI_STUB }));
  await withPage(harness, { shell, path: GAMES_PAGE, setup }, async ({ page }) => {
    await onGames(page);
    assert.deepEqual((await chips(page)).slice(0, 2), ['Tous 10', 'Favoris 2']);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.card--store.is-fav')].map((c) => c.getAttribute('data-game'))),
      ['steam:730', 'epic:Fortnite']);
    await page.click('[data-action="ui-fav-filter"]');
    assert.deepEqual(await cards(page), ['steam:730', 'epic:Fortnite']);
    await page.click('[data-store="epic"]');
    await page.selectOption('#games-sort', 'time');
    await page.fill('#games-q', 'fort');

    await page.reload();
    await onGames(page);
    assert.deepEqual(await page.evaluate(() => ({
      view: window.ORBLNFeatures.storeView(),
      q: document.getElementById('games-q').value,
      sort: document.getElementById('games-sort').value,
      on: [...document.querySelectorAll('.chip-btn.is-on')].map((c) => c.innerText.replace(/\s+/g, ' ').trim()),
    })), {
      view: {
        q: 'fort', store: 'epic', sort: 'time', fav: true,
      },
      q: 'fort',
      sort: 'time',
      on: ['Favoris 2', 'Epic Games 1'],
    });
    assert.deepEqual(await cards(page), ['epic:Fortnite']);
  });
});

test('the stores shown: none or every key shows all, others hide; an unreadable view gives the defaults', async () => {
  const all = ['steam', 'epic', 'gog', 'ubisoft', 'ea', 'battlenet', 'rockstar', 'itch'];
  const cases = [
    [[], 10],
    [all, 10],
    [['steam', 'epic', 'gog', 'ubisoft', 'ea', 'battlenet', 'rockstar'], 9],
    [['steam'], 3],
  ];
  await eachCase(cases, async ([stores, n]) => {
    const shell = pcShell({ settings: { stores } });
    const setup = setups(SKIPPED, withStorage({ 'orbln.storeView': '{not json' }));
    await withPage(harness, { shell, path: GAMES_PAGE, setup }, async ({ page }) => {
      await onGames(page);
      assert.equal((await cards(page)).length, n, JSON.stringify(stores));
      assert.deepEqual(await page.evaluate(() => window.ORBLNFeatures.storeView()), {
        q: '', store: '', sort: 'name', fav: false,
      });
    });
  });
});

test('no store game at all shows the call-out only; detected games show until a visible store game has a mods type', async () => {
  const plain = GAMES.map((g) => ({ ...g, orbel_type: null }));
  const slots = [SLOTS[0], {
    key: 'rdr2', label_fr: 'Red Dead (fr)', label_en: 'Red Dead (en)', label_ru: '',
  }];
  const cases = [
    // store list, settings, the slot buttons shown, the sections after the store box
    ['none', storeGames([], OWNED), {}, ['GTA V Legacy', 'Red Dead (fr)']],
    ['typed', storeGames(GAMES, []), {}, []],
    ['plain', storeGames(plain, []), {}, ['GTA V Legacy', 'Red Dead (fr)']],
    // GTA V hidden and Fortnite's store not shown: no visible game is typed.
    ['hidden', storeGames(GAMES.filter((g) => g.id !== 'rockstar:rdr2'), []),
      { hidden_games: ['steam:271590'], stores: ['steam', 'gog'] }, ['GTA V Legacy', 'Red Dead (fr)']],
    ['english', storeGames(plain, []), { lang: 'en' }, ['GTA V Legacy', 'Red Dead (en)']],
    ['russian', storeGames(plain, []), { lang: 'ru' }, ['GTA V Legacy', 'Red Dead (en)']],
  ];
  await eachCase(cases, async ([name, stores, settings, buttons]) => {
    const shell = pcShell({ stores, slots, settings });
    await withPage(harness, { shell, path: GAMES_PAGE, setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
      await onGames(page);
      assert.deepEqual(await text(page, '.slots__list .btn'), buttons, name);
      if (name === 'none') {
        assert.deepEqual(await text(page, '#store-box > *'), ['Tous mes jeux 0 Actualiser',
          'Aucun jeu trouvé dans Steam, Epic Games, GOG, Ubisoft Connect, EA app, Battle.net ou Rockstar. Installe un jeu puis clique « Actualiser ».']);
        await page.click('.slots__list .btn');
        assert.deepEqual(await calls(shell, 'launch_slot', 1), [{ key: 'gta5_legacy' }]);
        assert.deepEqual(await toasted(page, 1), ['ok: Lancement du jeu…']);
      }
    });
  });
});

test('the owned, Unreal and program lists are cut at 12, 8 and 18, each with its own toggle; a search shows every match', async () => {
  const owned = Array.from({ length: 15 }, (_, i) => ({
    id: `steam:${900 + i}`, store: 'steam', name: `Owned game ${i}`, cover: null, header: null, install_url: `steam://install/${900 + i}`,
  }));
  const unreal = UNREAL.map((p, i) => ({ ...p, name: `Project ${i}` }));
  const apps = APPS.map((a, i) => ({ ...a, name: `Tool ${i}` }));
  const shell = pcShell({ stores: storeGames(GAMES, owned), unreal: unrealProjects(unreal), apps });
  const counts = (page) => page.evaluate(() => Object.fromEntries(['owned', 'unreal', 'apps'].map((s) => {
    const section = document.querySelector(`[data-section="${s}"]`);
    if (!section) return [s, null];
    const more = section.querySelector('.games__more');
    return [s, [section.querySelectorAll('.card, .app-tile').length, more ? more.innerText.trim() : null]];
  })));
  await withPage(harness, { shell, path: GAMES_PAGE, setup: SKIPPED }, async ({ page }) => {
    await onGames(page);
    assert.deepEqual(await counts(page), {
      owned: [12, 'Tout afficher (15)'], unreal: [8, 'Tout afficher (10)'], apps: [18, 'Tout afficher (20)'],
    });
    await page.click('[data-action="owned-all"]');
    await page.click('[data-action="unreal-all"]');
    await page.click('[data-action="apps-all"]');
    assert.deepEqual(await counts(page), { owned: [15, 'Réduire'], unreal: [10, 'Réduire'], apps: [20, 'Réduire'] });
    await page.click('[data-action="unreal-all"]');
    await page.click('[data-action="owned-all"]');
    // Searching: every match, no toggle; the programs' toggle stays while
    // the full list is asked for.
    await page.fill('#games-q', 'o');
    assert.deepEqual(await counts(page), { owned: [15, null], unreal: [10, null], apps: [20, 'Réduire'] });
    await page.click('[data-action="apps-all"]');
    assert.deepEqual(await counts(page), { owned: [15, null], unreal: [10, null], apps: [20, null] });
    await page.fill('#games-q', 'game 1');
    assert.deepEqual(await counts(page), { owned: [6, null], unreal: null, apps: null });
  });
});

test('a program tile shows the first letter or digit of its name', async () => {
  const names = ['7-Zip', 'éditeur', '(Beta) Tool', '— ★ —', '', 'ßeta', 'Ωmega', '¹²³ x'];
  const apps = names.map((name, i) => ({
    id: `app:${i}`, name, publisher: '', can_uninstall: false,
  }));
  const shell = pcShell({ apps, answers: { app_icon: () => { throw { code: 'not_found', message: "Pas d'icône." }; } } });
  await withPage(harness, { shell, path: GAMES_PAGE, setup: SKIPPED }, async ({ page }) => {
    await onGames(page);
    assert.deepEqual(await text(page, '.app-tile .app-tile__letter'), ['7', 'É', 'B', '?', '?', 'S', 'Ω', 'X']);
  });
});

test('covers are asked for games without one, never for Steam games; a late answer after a rescan changes nothing', async () => {
  const list = [
    game('steam', '10', 'Old Steam Game', { cover: null, header: null }),
    game('gog', '11', 'Gog Game', { cover: null, header: null }),
    game('epic', 'Fortnite', 'Fortnite', { cover: 'local:fortnite/f1', header: null }),
    game('epic', '12', 'Covered', {}),
  ];
  const asked = [];
  let release;
  const shell = pcShell({
    stores: storeGames(list, []),
    answers: {
      store_covers: (args) => {
        asked.push(args);
        if (asked.length === 1) return { 'Gog Game': picture('gog', 60, 90), Unasked: picture('x', 60, 90) };
        if (asked.length === 2) return new Promise((resolve) => { release = () => resolve({ 'Gog Game': picture('late', 60, 90) }); });
        return {};
      },
    },
  });
  const coverOf = (page, id) => page.evaluate((g) => {
    const img = document.querySelector(`.card--store[data-game="${g}"] .card__bg`);
    return img ? img.getAttribute('src') || img.getAttribute('data-fn-cover') : null;
  }, id);
  await withPage(harness, { shell, path: GAMES_PAGE, setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
    await onGames(page);
    await page.waitForFunction(() => document.querySelector('.card--store[data-game="gog:11"] .card__bg'));
    assert.deepEqual(asked[0], { names: ['Gog Game', 'Fortnite'], lang: 'fr' });
    assert.equal(await coverOf(page, 'gog:11'), picture('gog', 60, 90));
    assert.equal(await coverOf(page, 'steam:10'), null);

    // A rescan asks again; its answer comes after the next rescan.
    await page.click('[data-action="store-rescan"]');
    await calls(shell, 'store_covers', 2);
    await page.click('[data-action="store-rescan"]');
    await calls(shell, 'store_covers', 3);
    await settled(page);
    release();
    await settled(page);
    assert.equal(await coverOf(page, 'gog:11'), null);
    assert.equal(await page.evaluate(() => window.ORBLNFeatures.X.stores.games[1].cover), null);
    // The second rescan's message, the same as the first one's while it is
    // shown, keeps that toast rather than stacking a copy.
    const said = await toasted(page, 1);
    assert.ok(said.every((x) => x === 'ok: 4 jeu(x) trouvé(s) sur ton PC.'), said.join());
    assert.equal(await page.locator('#toasts .toast').count(), 1);
  });
});

test('the manage menus offer what each game and program allows, and send the matching action', async () => {
  const folder = (g) => `Ouvrir le dossier ${GAMES.find((x) => x.id === g).install_dir}`;
  const cases = [
    // game, items shown, item chosen, confirmation (null: none), calls, toast
    ['steam:271590', ['Jouer', folder('steam:271590'), 'Voir les mods disponibles pour ce jeu', 'Mes mods installés',
      'Vérifier les fichiers Steam répare les fichiers modifiés ou manquants.', 'Page Steam', 'Masquer ce jeu',
      'Désinstaller Steam va demander de confirmer la désinstallation.'], 'verify', null, [{ id: 'steam:271590', what: 'verify' }], null],
    ['steam:730', ['Jouer', folder('steam:730'), 'Vérifier les fichiers Steam répare les fichiers modifiés ou manquants.', 'Page Steam',
      'Workshop Steam Mods et contenus de la communauté pour ce jeu', 'Masquer ce jeu',
      'Désinstaller Steam va demander de confirmer la désinstallation.'], 'uninstall',
    'Steam va demander de confirmer la désinstallation.', [{ id: 'steam:730', what: 'uninstall' }],
    "info: Désinstallation lancée. Clique sur « Actualiser » quand c'est fini."],
    ['epic:Fortnite', ['Jouer', folder('epic:Fortnite'), 'Îles Orbel pour ce jeu', 'Remplace les images de Fortnite sur ce PC',
      'Ouvrir Epic Games', 'Masquer ce jeu',
      "Désinstaller Epic Games ne permet pas de désinstaller depuis une autre appli : le launcher Epic s'ouvre, fais-le depuis ta bibliothèque."],
    'uninstall', null, [{ id: 'epic:Fortnite', what: 'uninstall' }],
    "info: Epic Games ne permet pas de désinstaller depuis une autre appli : le launcher Epic s'ouvre, fais-le depuis ta bibliothèque."],
    ['epic:Fortnite', null, 'launcher', null, [{ id: 'epic:Fortnite', what: 'launcher' }], null],
    ['gog:1207664643', ['Jouer', folder('gog:1207664643'), 'Masquer ce jeu', 'Désinstaller'], 'uninstall',
      "Le programme de désinstallation va s'ouvrir : suis ses étapes. Actualise ensuite la liste.",
      [{ id: 'gog:1207664643', what: 'uninstall' }], "info: Désinstallation lancée. Clique sur « Actualiser » quand c'est fini."],
    ['steam:730', null, 'workshop', null, [{ id: 'steam:730', what: 'workshop' }], null],
    ['itch:celeste', ['Jouer', folder('itch:celeste'), 'Masquer ce jeu'], false, null, [], null],
  ];
  await eachCase(cases, async ([id, items, choice, confirm, sent, note]) => {
    const shell = pcShell();
    await withPage(harness, { shell, path: GAMES_PAGE, setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
      await onGames(page);
      await page.click(`.card--store[data-game="${id}"] [data-action="store-manage"]`);
      await page.waitForSelector('#modal[open] .manage');
      assert.equal(await page.textContent('#modal .modal__title'), GAMES.find((g) => g.id === id).name);
      if (items) assert.deepEqual(await text(page, '#modal .manage__item'), items, id);
      if (choice === false) await page.click('#modal .modal__foot .btn');
      else await page.click(`#modal [data-dialog-pick="${choice}"]`);
      if (confirm) {
        await page.waitForSelector('#modal[open] .modal__text');
        assert.equal(await page.textContent('#modal .modal__text'), confirm);
        assert.equal(await page.textContent('#modal .modal__title'), `Désinstaller ${GAMES.find((g) => g.id === id).name} ?`);
        await page.click('#modal .btn--danger');
      }
      await calls(shell, 'store_action', sent.length);
      assert.deepEqual(shell.callsOf('store_action'), sent, `${id} ${choice}`);
      if (note) assert.deepEqual(await toasted(page, 1), [note]);
      assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
    });
  });
});

test('a program\'s menu launches, opens its folder, hides it or uninstalls it', async () => {
  const shell = pcShell();
  await withPage(harness, { shell, path: GAMES_PAGE, setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
    await onGames(page);
    const open = async (id) => {
      await page.click(`.app-tile [data-action="app-manage"][data-id="${id}"]`);
      await page.waitForSelector('#modal[open] .manage');
      return text(page, '#modal .manage__item');
    };
    assert.deepEqual(await open(APPS[0].id), ['Lancer 7-Zip', 'Ouvrir le dossier', 'Masquer cette application']);
    await page.click('#modal [data-dialog-pick="folder"]');
    assert.deepEqual(await calls(shell, 'app_action', 1), [{ id: APPS[0].id, what: 'folder' }]);

    assert.deepEqual(await open(APPS[1].id), ['Lancer Ableton Live 12', 'Ouvrir le dossier', 'Masquer cette application', 'Désinstaller']);
    await page.click('#modal [data-dialog-pick="uninstall"]');
    await page.waitForSelector('#modal[open] .btn--danger');
    await page.click('#modal .btn--danger');
    assert.deepEqual((await calls(shell, 'app_action', 2))[1], { id: APPS[1].id, what: 'uninstall' });

    await open(APPS[2].id);
    await page.click('#modal [data-dialog-pick="launch"]');
    assert.deepEqual(await calls(shell, 'app_launch', 1), [{ id: APPS[2].id }]);
    assert.deepEqual(await toasted(page, 2), ["info: Désinstallation lancée. Clique sur « Actualiser » quand c'est fini.", 'ok: Audacity se lance…']);

    // Hidden programs share the games' list.
    await open(APPS[3].id);
    await page.click('#modal [data-dialog-pick="hide"]');
    assert.deepEqual(await calls(shell, 'settings_set', 1), [{ patch: { hidden_games: [APPS[3].id] } }]);
    await page.waitForFunction((id) => !document.querySelector(`.app-tile [data-id="${id}"]`), APPS[3].id);
  });
});

test('hiding and showing again send hidden_games, and the store box follows', async () => {
  const shell = pcShell({ settings: { hidden_games: ['steam:620'] } });
  await withPage(harness, { shell, path: GAMES_PAGE, setup: SKIPPED }, async ({ page }) => {
    await onGames(page);
    assert.deepEqual(await text(page, '.games__hidden'), ['1 jeu(x) masqué(s). Tout réafficher']);
    await page.click('.card--owned [data-action="store-hide"][data-id="steam:1091500"]');
    await calls(shell, 'settings_set', 1);
    await page.waitForFunction(() => !document.querySelector('[data-action="store-hide"][data-id="steam:1091500"]'));
    assert.deepEqual(await text(page, '.games__hidden'), ['2 jeu(x) masqué(s). Tout réafficher']);

    await page.click(`.card--store[data-game="steam:730"] [data-action="store-manage"]`);
    await page.click('#modal [data-dialog-pick="hide"]');
    await calls(shell, 'settings_set', 2);
    await page.waitForFunction(() => !document.querySelector('.card--store[data-game="steam:730"]'));
    // The side bar counts the games shown, at once.
    const badge = () => page.textContent('[data-badge="games"]');
    assert.equal(await badge(), '9');

    await page.click('[data-action="store-unhide"]');
    await calls(shell, 'settings_set', 3);
    assert.deepEqual(shell.callsOf('settings_set'), [
      { patch: { hidden_games: ['steam:620', 'steam:1091500'] } },
      { patch: { hidden_games: ['steam:620', 'steam:1091500', 'steam:730'] } },
      { patch: { hidden_games: [] } },
    ]);
    await page.waitForFunction(() => document.querySelector('.card--store[data-game="steam:730"]'));
    assert.equal(await page.$('.games__hidden'), null);
    assert.equal(await badge(), '10');
  });
});

test('a double click launches once; a failure shows why and enables the button again', async () => {
  let answer;
  const shell = pcShell({
    answers: {
      launch_store_game: () => new Promise((resolve, reject) => { answer = { resolve, reject }; }),
    },
  });
  const button = '.card--store[data-game="steam:730"] [data-action="store-launch"]';
  await withPage(harness, { shell, path: GAMES_PAGE, setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
    await onGames(page);
    await page.dblclick(button);
    await settled(page);
    assert.deepEqual(shell.callsOf('launch_store_game'), [{ id: 'steam:730' }]);
    assert.equal(await page.isDisabled(button), true);
    answer.reject({ code: 'launch', message: "Impossible d'ouvrir le launcher : pas de programme pour steam://" });
    await page.waitForFunction((s) => !document.querySelector(s).disabled, button);
    assert.deepEqual(await toasts(page), ["error: Impossible d'ouvrir le launcher : pas de programme pour steam://"]);

    await page.click(button);
    await calls(shell, 'launch_store_game', 2);
    answer.resolve(null);
    assert.deepEqual((await toasted(page, 2))[1], 'ok: Counter-Strike 2 est lancé. Bon jeu !');
    assert.equal(await page.isDisabled(button), true);
  });
});

test('store-game sessions: the running mark, a toast above 60 s, and a fresh store list at the end', async () => {
  const shell = pcShell();
  await withPage(harness, { shell, path: GAMES_PAGE, setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
    await onGames(page);
    assert.equal(shell.callsOf('store_games').length, 1);
    await shell.emit('orbel://store-game', { id: 'steam:730', running: true });
    const card = '.card--store[data-game="steam:730"]';
    assert.deepEqual(await text(page, `${card} .chip--live, ${card} [data-action="store-launch"]`), ['En cours', 'En cours']);
    assert.equal(await page.isDisabled(`${card} [data-action="store-launch"]`), true);

    await shell.emit('orbel://store-game', { id: 'steam:730', running: false, seconds: 3600 });
    await calls(shell, 'store_games', 2);
    assert.deepEqual(await toasted(page, 1), ['info: Session terminée : 1 h de jeu.']);
    await page.waitForFunction((c) => !document.querySelector(`${c} .chip--live`), card);
    assert.equal(await page.isDisabled(`${card} [data-action="store-launch"]`), false);

    await shell.emit('orbel://store-game', { id: 'steam:730', running: true });
    await shell.emit('orbel://store-game', { id: 'steam:730', running: false, seconds: 50 });
    await calls(shell, 'store_games', 3);
    await settled(page);
    assert.equal((await toasts(page)).length, 1);
  });
});

test('the maker\'s games launch, show as running, and end with their session', async () => {
  const shell = pcShell();
  await withPage(harness, { shell, path: GAMES_PAGE, setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
    await onGames(page);
    assert.deepEqual(await text(page, '.game'), [
      // Without a logo, the picture carries the title.
      'Stellar Odyssey Installé · v1.0.0 Jeu Orbel Stellar Odyssey 2 h 1 min joué il y a 2 h 35 k partie(s) Jouer',
      'Dusk Runner Jeu Orbel Dusk Runner Installer',
    ]);
    await page.click('.game [data-action="launch-game"]');
    assert.deepEqual(await calls(shell, 'launch_game', 1), [{ code: 'stellar' }]);
    assert.deepEqual(await toasted(page, 1), ['ok: Stellar Odyssey est lancé. Bon jeu !']);
    assert.equal(await page.evaluate(() => window.ORBLNFeatures.isRunning('stellar')), true);

    await shell.emit('orbel://game', { code: 'stellar', running: true });
    await page.waitForFunction(() => document.querySelector('.game .game__action .btn').disabled);
    assert.deepEqual(await text(page, '.game .game__action'), ['En cours', 'Installer']);
    const before = shell.callsOf('installed_list').length;
    await shell.emit('orbel://game', { code: 'stellar', running: false, seconds: 125 });
    await calls(shell, 'installed_list', before + 1);
    assert.deepEqual((await toasted(page, 2))[1], 'info: Session terminée : 2 min de jeu.');
    await page.waitForFunction(() => !document.querySelector('.game .game__action .btn').disabled);
    assert.equal(await page.evaluate(() => window.ORBLNFeatures.isRunning('stellar')), false);
  });
});

test('owned games, Unreal projects, programs and mods buttons do what they say', async () => {
  const shell = pcShell();
  await withPage(harness, { shell, path: GAMES_PAGE, setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
    await onGames(page);
    await page.click('.card--owned [data-action="store-install"][data-id="steam:1091500"] >> nth=0');
    assert.deepEqual(await calls(shell, 'store_install', 1), [{ id: 'steam:1091500' }]);
    await page.click(`[data-action="unreal-open"][data-id="${UNREAL[0].id}"]`);
    assert.deepEqual(await calls(shell, 'unreal_open', 1), [{ id: UNREAL[0].id }]);
    assert.equal(await page.isDisabled(`[data-action="unreal-open"][data-id="${UNREAL[0].id}"]`), true);
    await page.click(`[data-action="unreal-folder"][data-id="${UNREAL[0].id}"]`);
    assert.deepEqual(await calls(shell, 'open_folder', 1), [{ path: `C:\\Users\\nadia\\Documents\\Unreal Projects\\${UNREAL[0].id}` }]);
    await page.click(`.app-tile__main[data-id="${APPS[4].id}"]`);
    assert.deepEqual(await calls(shell, 'app_launch', 1), [{ id: APPS[4].id }]);
    assert.equal(await page.isDisabled(`.app-tile__main[data-id="${APPS[4].id}"]`), true);
    assert.deepEqual(await toasted(page, 3), [
      "info: Cyberpunk 2077 : le launcher s'ouvre sur l'installation.",
      "info: Neon City s'ouvre dans l'éditeur (ça peut prendre un moment).",
      'ok: Discord se lance…',
    ]);
    // The Unreal cards: engine chip, the warning for another version.
    assert.deepEqual((await text(page, '.card--ue .card__chips')).slice(0, 3), ['Unreal Engine 5.3', 'Unreal Engine Autre version', 'UEFN']);

    await page.click('.card--store[data-game="epic:Fortnite"] [data-action="store-mods"]');
    await page.waitForSelector('#view [data-screen="explore"]');
    assert.deepEqual(await page.evaluate(() => [window.ORBLN.S.explore.type, window.ORBLN.S.explore.page]), ['fortnite_island', 1]);
  });
});

test('toasts and buttons keep their times: launches, sessions, Unreal projects and programs', async () => {
  const shell = pcShell({
    answers: {
      launch_store_game: () => { throw { code: 'launch', message: 'Impossible de lancer le jeu : refusé' }; },
      unreal_open: () => { throw { code: 'not_found', message: 'Projet introuvable : il a peut-être été déplacé.' }; },
    },
  });
  await withClock(harness, { shell, path: GAMES_PAGE, setup: setups(SKIPPED, onClock) }, async ({ page }) => {
    await onGames(page);
    await holdClock(page);
    // An error toast of a launch stays 7 s.
    await page.click('.card--store[data-game="steam:730"] [data-action="store-launch"]');
    await scheduled(page, 7000, 1);
    // The end of a session: 6 s.
    await shell.emit('orbel://store-game', { id: 'steam:730', running: false, seconds: 61 });
    await scheduled(page, 6000, 1);
    // An Unreal project that does not open: 8 s, and its button back after 4 s.
    const open = `[data-action="unreal-open"][data-id="${UNREAL[0].id}"]`;
    await page.click(open);
    await scheduled(page, 8000, 1);
    await scheduled(page, 4000, 1);
    assert.equal(await page.isDisabled(open), true);
    await page.clock.runFor(4000);
    assert.equal(await page.isDisabled(open), false);
    // A program's tile comes back after 2.5 s.
    const tile = `.app-tile__main[data-id="${APPS[0].id}"]`;
    await page.click(tile);
    await scheduled(page, 2500, 1);
    await page.clock.runFor(2499);
    assert.equal(await page.isDisabled(tile), true);
    await page.clock.runFor(1);
    assert.equal(await page.isDisabled(tile), false);
  });
});

test('screenshots: the games screen, a search, and a manage menu', async () => {
  const icon = localIcon();
  const shell = pcShell({
    answers: {
      // Some programs have no icon: their letter shows.
      app_icon: ({ id }) => {
        if (/[3579]$/.test(id) || id.startsWith('uproj:')) throw { code: 'not_found', message: "Pas d'icône." };
        return icon;
      },
    },
  });
  const setup = setups(SKIPPED, withStorage({ 'orbln.favGames': JSON.stringify(['steam:271590']) }), serveScript({ 'js/ui.js': UI_STUB }));
  await withPage(harness, { shell, path: GAMES_PAGE, setup, viewport: { width: 1280, height: 900 } }, async (session) => {
    const { page } = session;
    await onGames(page);
    await shell.emit('orbel://store-game', { id: 'steam:271590', running: true });
    await shoot(session, 'games.png');
    const scrollTo = (selector) => page.evaluate((s) => {
      const main = document.getElementById('main');
      main.scrollTo({ top: main.scrollTop + document.querySelector(s).getBoundingClientRect().top - 90, behavior: 'instant' });
    }, selector);
    await scrollTo('#store-box');
    await page.hover('.card--store[data-game="steam:730"]');
    await shoot(session, 'games-stores.png');
    await scrollTo('[data-section="unreal"]');
    await shoot(session, 'games-lists.png');

    await scrollTo('#store-box');
    await page.click('#games-q');
    await page.keyboard.type('de');
    await shoot(session, 'games-search.png');

    await page.fill('#games-q', '');
    await page.click('.card--store[data-game="steam:271590"] [data-action="store-manage"]');
    await page.waitForSelector('#modal[open] .manage');
    await shoot(session, 'games-manage.png');
  });
});
