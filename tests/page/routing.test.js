'use strict';
// Hash routing of js/app.js: screen names, arguments, highlighted links,
// screens handed to other modules, redraws and late answers.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const {
  USER, bootShell, serveScript, booted,
} = require('./lib/boot.js');

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// Goes to an address and reports what the page shows for it.
async function visit(page, hash) {
  return page.evaluate(async (h) => {
    const before = document.getElementById('view').firstElementChild;
    const changed = new Promise((resolve) => window.addEventListener('hashchange', resolve, { once: true }));
    const old = location.href;
    location.hash = h;
    if (location.href !== old) await changed;
    const screen = document.querySelector('#view > [data-screen]');
    return {
      route: document.body.getAttribute('data-route'),
      screen: screen ? screen.getAttribute('data-screen') : null,
      redrawn: document.getElementById('view').firstElementChild !== before,
      side: [...document.querySelectorAll('.side__link.is-active')].map((a) => a.getAttribute('data-nav')),
      top: [...document.querySelectorAll('.top__tab.is-active')].map((a) => a.getAttribute('data-top')),
      name: window.ORBLN.currentRoute(),
      whole: window.ORBLN.currentRoute(true),
    };
  }, hash);
}

test('addresses map to screens, arguments and highlighted links', async () => {
  const shell = bootShell({ user: USER });
  // Without the features module, as when its script is missing.
  const setup = serveScript({ 'js/features.js': '' });
  await withPage(harness, { shell, setup }, async ({ page }) => {
    await booted(page);
    // Start-up drew the home screen for the empty address; without the
    // features module that is the library.
    const { redrawn, ...first } = await visit(page, '');
    assert.deepEqual(first, {
      route: 'home', screen: 'library', side: ['home'], top: [], name: 'home', whole: 'home',
    });
    const cases = [
      // address, route, screen drawn, side links, top tabs, whole route
      ['#/library', 'library', 'library', ['library'], ['library'], 'library'],
      ['#', 'home', 'library', ['home'], [], 'home'],
      ['#/explore', 'explore', 'explore', ['explore'], ['explore'], 'explore'],
      ['#/', 'home', 'library', ['home'], [], 'home'],
      ['#/nowhere/x', 'nowhere', 'library', [], [], 'nowhere/x'],
      ['#settings', 'settings', 'settings', [], [], 'settings'],
      // A third segment is ignored.
      ['#/project/abcd/versions', 'project', 'project', ['explore'], ['explore'], 'project/abcd'],
      // The argument is decoded once: "%2F" stays inside it.
      ['#/project/mon%20mod%2Fv2', 'project', 'project', ['explore'], ['explore'], 'project/mon mod/v2'],
      ['#/project/a%2520b', 'project', 'project', ['explore'], ['explore'], 'project/a%20b'],
      // A broken escape is taken as written rather than drawing nothing.
      ['#/project/%E0%A4%A', 'project', 'project', ['explore'], ['explore'], 'project/%E0%A4%A'],
      ['#/project/100%', 'project', 'project', ['explore'], ['explore'], 'project/100%'],
      ['#/edit/', 'edit', 'edit', ['studio'], [], 'edit'],
      ['#/pack/starter', 'pack', 'pack', ['packs'], [], 'pack/starter'],
      ['#/fortnite', 'fortnite', 'fortnite', ['games'], ['games'], 'fortnite'],
      ['#/game/steam:271590', 'game', 'game', [], ['games'], 'game/steam:271590'],
      ['#/updates', 'updates', 'updates', ['updates'], [], 'updates'],
      ['#/history', 'history', 'history', ['history'], [], 'history'],
    ];
    for (const [hash, route, screen, side, top, whole] of cases) {
      assert.deepEqual(await visit(page, hash), {
        route, screen, redrawn: true, side, top, name: route, whole,
      }, hash);
    }
  });
});

test('screens of other modules get their argument decoded once, and "new" for an empty editor', async () => {
  const modules = {
    'js/studio.js': `window.ORBLNStudio = {
      renderStudio() { window.drawn.push(['studio']); },
      renderEditor(code) { window.drawn.push(['editor', code]); },
      renderModeration() { window.drawn.push(['moderation']); },
    };`,
    'js/features.js': `window.drawn = [];
    window.ORBLNFeatures = {
      renderHome() { window.drawn.push(['home']); },
      renderGames() { window.drawn.push(['games']); },
      renderUser(name) { window.drawn.push(['user', name]); },
      renderPacks() { window.drawn.push(['packs']); },
      renderPack(code) { window.drawn.push(['pack', code]); },
      refresh(route) { window.drawn.push(['refresh', route]); },
    };`,
    'js/fortnite.js': "window.ORBLNFortnite = { renderImages() { window.drawn.push(['fortnite']); } };",
    'js/ui.js': `window.ORBLNUi = {
      sync() {},
      renderGame(id) { window.drawn.push(['game', id]); },
      renderHistory() { window.drawn.push(['history']); },
      renderFavorites() { window.drawn.push(['favorites']); },
    };`,
  };
  const shell = bootShell({ user: USER });
  await withPage(harness, { shell, setup: serveScript(modules) }, async ({ page }) => {
    await booted(page);
    for (const hash of ['#/games', '#/user/Zo%C3%A9%20%26%20co', '#/user/100%25', '#/packs', '#/pack/a%2Fb',
      '#/game/epic%3Afortnite', '#/history', '#/favorites', '#/fortnite', '#/studio', '#/edit', '#/edit/abcd',
      '#/moderation', '#/']) {
      await visit(page, hash);
    }
    assert.deepEqual(await page.evaluate(() => window.drawn), [
      ['home'], ['games'], ['user', 'Zoé & co'], ['user', '100%'], ['packs'], ['pack', 'a/b'], ['game', 'epic:fortnite'],
      ['history'], ['favorites'], ['fortnite'], ['studio'], ['editor', 'new'], ['editor', 'abcd'], ['moderation'], ['home'],
    ]);
  });
});

test('a late answer is told apart by the whole route, not by the screen name alone', async () => {
  // A profile screen written the way every loader is: note the route,
  // ask, and draw only when the route is still the same.
  const module = `window.ORBLNFeatures = {
    async renderUser(name) {
      const { invoke, currentRoute, view, esc } = window.ORBLN;
      const asked = currentRoute(true);
      view().innerHTML = '<div data-screen="user" data-loading></div>';
      const answer = await invoke('api_get', { path: 'users/' + name });
      (window.late = window.late || []).push([name, currentRoute(), currentRoute(true) === asked]);
      if (currentRoute(true) !== asked) return;
      view().innerHTML = '<div data-screen="user" data-user-page="' + esc(answer.data.username) + '"></div>';
    },
  };`;
  let release;
  const gate = new Promise((resolve) => { release = resolve; });
  const shell = bootShell({
    user: USER,
    answers: {
      api_get: async ({ path }) => {
        if (path === 'users/anna') await gate;
        if (path.startsWith('users/')) return { ok: true, data: { username: path.slice(6) } };
        return { ok: true, data: [] };
      },
    },
  });
  await withPage(harness, { shell, setup: serveScript({ 'js/features.js': module }) }, async ({ page }) => {
    await booted(page);
    await visit(page, '#/user/anna');
    await visit(page, '#/user/boris');
    await page.waitForSelector('[data-user-page="boris"]', { state: 'attached' });
    release();
    await page.waitForFunction(() => window.late && window.late.length === 2);
    // The screen name alone would have let anna's answer through.
    assert.deepEqual(await page.evaluate(() => window.late), [['boris', 'user', true], ['anna', 'user', false]]);
    assert.equal(await page.getAttribute('[data-user-page]', 'data-user-page'), 'boris');
  });
});

test('refresh keeps the scroll position, a new address scrolls to the top, and back goes back', async () => {
  const module = `window.ORBLNFeatures = {
    renderGames() {
      document.getElementById('view').innerHTML = '<div data-screen="games" style="height: 4000px"></div>';
    },
    refresh(route) { (window.refreshed = window.refreshed || []).push(route); },
  };`;
  const shell = bootShell({ user: USER });
  await withPage(harness, { shell, setup: serveScript({ 'js/features.js': module }) }, async ({ page }) => {
    await booted(page);
    await visit(page, '#/explore');
    await visit(page, '#/games');
    const got = await page.evaluate(async () => {
      const main = document.getElementById('main');
      main.scrollTo({ top: 600, behavior: 'instant' });
      window.ORBLN.refresh();
      const kept = main.scrollTop;
      window.ORBLN.route();
      return [kept, main.scrollTop, window.refreshed];
    });
    assert.deepEqual(got, [600, 0, ['games']]);

    await page.evaluate(() => {
      document.getElementById('main').insertAdjacentHTML('beforeend', '<button id="back" data-action="back">retour</button>');
    });
    await page.click('#back');
    await page.waitForFunction(() => location.hash === '#/explore');
    assert.equal(await page.getAttribute('body', 'data-route'), 'explore');
  });
});

// The highlighted link is bold: a long name ("Meine Bibliothek") stays on
// one line, and the links below it stay where they were.
test('the highlighted side-bar link keeps one line and moves no other link, in French and German', async () => {
  for (const lang of ['fr', 'de']) {
    const shell = bootShell({ user: USER, settings: { lang } });
    await withPage(harness, { shell, viewport: { width: 1280, height: 800 } }, async ({ page }) => {
      await booted(page);
      const links = () => page.evaluate(() => [...document.querySelectorAll('.side__link')].filter((a) => a.checkVisibility())
        .map((a) => [a.getAttribute('data-nav'), Math.round(a.getBoundingClientRect().top), Math.round(a.getBoundingClientRect().height)]));
      await visit(page, '#/updates');
      const before = await links();
      for (const nav of ['library', 'games', 'explore']) {
        await visit(page, `#/${nav}`);
        assert.deepEqual(await links(), before, `${lang} ${nav}`);
      }
      assert.equal(new Set(before.map((l) => l[2])).size, 1, `${lang}: links of one height ${JSON.stringify(before)}`);
    });
  }
});
