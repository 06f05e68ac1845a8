'use strict';
// The keyboard shortcuts of js/features.js, in their order, inside and
// outside fields, and the help window.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const {
  booted, setups, withStorage, serveScript,
} = require('./lib/boot.js');
const {
  onClock, withClock, holdClock, flush, flushUntil,
} = require('./lib/clock.js');
const { shoot } = require('./lib/pictures.js');
const { note, notifShell, stubFocus } = require('./fixtures/notifications.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// Each key's default, as the window sees it after the page's handlers.
const logKeys = (context) => context.addInitScript(() => {
  if (window.top !== window) return;
  window.keys = [];
  window.addEventListener('keydown', (e) => window.keys.push([e.key, e.defaultPrevented]));
});

const lastKey = (page) => page.evaluate(() => window.keys.at(-1));
const hashOf = (page) => page.evaluate(() => window.location.hash);

async function onRoute(page, hash, route) {
  await page.evaluate((h) => { window.location.hash = h; }, hash);
  await page.waitForFunction((r) => document.body.dataset.route === r, route);
}

test('Ctrl+1…7 change screens, in a field too, and stop the browser\'s own key', async () => {
  const shell = notifShell({ user: null });
  await withPage(harness, { shell, setup: setups(SKIPPED, logKeys) }, async ({ page }) => {
    await booted(page);
    const screens = ['home', 'library', 'explore', 'games', 'packs', 'updates', 'settings'];
    for (const [i, name] of screens.entries()) {
      await onRoute(page, i === 0 ? '#/library' : '#/home', i === 0 ? 'library' : 'home');
      await page.keyboard.press(`Control+${i + 1}`);
      await page.waitForFunction((n) => document.body.dataset.route === n, name);
      assert.equal(await hashOf(page), `#/${name}`);
      assert.deepEqual(await lastKey(page), [String(i + 1), true]);
    }
    // Inside the catalogue's search field.
    await onRoute(page, '#/explore', 'explore');
    await page.focus('#ex-q');
    await page.keyboard.press('Control+2');
    await page.waitForFunction(() => document.body.dataset.route === 'library');
    // Ctrl+8 is no shortcut.
    await page.keyboard.press('Control+8');
    assert.deepEqual(await lastKey(page), ['8', false]);
    assert.equal(await hashOf(page), '#/library');
  });
});

test('Ctrl+K: the catalogue\'s search, focused and selected 40 ms later, or the palette when there is one', async () => {
  // Without js/ui.js's palette.
  const shell = notifShell({ user: null });
  const noUi = serveScript({ 'js/ui.js': '' });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, logKeys, noUi) }, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => { window.ORBLN.S.explore.q = 'neon'; });
    await onRoute(page, '#/library', 'library');
    await holdClock(page);
    await page.keyboard.press('Control+k');
    await page.waitForFunction(() => document.body.dataset.route === 'explore');
    assert.deepEqual(await lastKey(page), ['k', true]);
    await page.clock.runFor(39);
    await flush(page);
    assert.notEqual(await page.evaluate(() => document.activeElement && document.activeElement.id), 'ex-q');
    await page.clock.runFor(1);
    assert.deepEqual(await page.evaluate(() => {
      const q = document.activeElement;
      return [q.id, q.value.slice(q.selectionStart, q.selectionEnd)];
    }), ['ex-q', 'neon']);
  });

  const palette = notifShell({ user: null });
  const ui = 'window.ORBLNUi = { palette() { window.palettes = (window.palettes || 0) + 1; } };';
  await withPage(harness, { shell: palette, setup: setups(SKIPPED, logKeys, serveScript({ 'js/ui.js': ui })) }, async ({ page }) => {
    await booted(page);
    await onRoute(page, '#/library', 'library');
    await page.keyboard.press('Control+K');
    await page.click('.top__search');
    assert.equal(await page.evaluate(() => window.palettes), 2);
    assert.equal(await hashOf(page), '#/library');
  });
});

test('F5 reloads the screen in place; Alt+←/→ go back and forward', async () => {
  const shell = notifShell({ user: null });
  await withPage(harness, { shell, setup: setups(SKIPPED, logKeys) }, async ({ page }) => {
    await booted(page);
    await page.waitForSelector('#view .home:not(:has(.skeleton))');
    await page.evaluate(() => { window.stays = true; });
    const homes = shell.site.requested('GET', 'home').length;
    await page.keyboard.press('F5');
    await flushUntil(page, () => shell.site.requested('GET', 'home').length !== homes);
    assert.equal(shell.site.requested('GET', 'home').length, homes + 1);
    assert.deepEqual(await lastKey(page), ['F5', true]);
    assert.equal(await page.evaluate(() => window.stays), true);

    await onRoute(page, '#/library', 'library');
    await onRoute(page, '#/games', 'games');
    await page.keyboard.press('Alt+ArrowLeft');
    await page.waitForFunction(() => document.body.dataset.route === 'library');
    assert.deepEqual(await lastKey(page), ['ArrowLeft', true]);
    await page.keyboard.press('Alt+ArrowRight');
    await page.waitForFunction(() => document.body.dataset.route === 'games');
    assert.deepEqual(await lastKey(page), ['ArrowRight', true]);
  });
});

test('Escape closes the notification panel; "?" opens the help, but not in a search field', async () => {
  const shell = notifShell();
  shell.feed.answer = { items: [note(1, 'Kael te suit')], unread: 1 };
  await withPage(harness, { shell, setup: setups(SKIPPED, logKeys, stubFocus) }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => !document.getElementById('bell').hidden);
    await page.click('#bell');
    await page.waitForSelector('#notifs');
    await page.keyboard.press('Escape');
    assert.equal(await page.$('#notifs'), null);
    assert.deepEqual(await lastKey(page), ['Escape', false]);

    await onRoute(page, '#/explore', 'explore');
    await page.focus('#ex-q');
    await page.keyboard.type('?');
    await flush(page);
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
    assert.equal(await page.inputValue('#ex-q'), '?');

    await page.click('#view .page__title');
    await page.keyboard.type('?');
    await page.waitForSelector('#modal[open] .shortcuts');
    assert.deepEqual(await lastKey(page), ['?', false]);
  });
});

// The screens as the side bar names them ("Pour toi" for home), the Escape
// key as each language's keyboard names it.
test('the help lists the keys and the seven screens, in French, English, German and Russian; screenshot', async () => {
  const expected = {
    fr: {
      title: 'Raccourcis clavier',
      rows: [
        ['Ctrl + 1…7', "Changer d'écran"], ['Ctrl + K / Ctrl + F', 'Rechercher un projet'], ['F5', "Recharger l'écran"],
        ['Alt + ← / →', 'Précédent / suivant'], ['?', 'Afficher cette aide'], ['Échap', 'Fermer une fenêtre'],
      ],
      nav: 'Ctrl+1 Pour toi · Ctrl+2 Ma bibliothèque · Ctrl+3 Explorer · Ctrl+4 Mes jeux · Ctrl+5 Packs · Ctrl+6 Mises à jour · Ctrl+7 Paramètres',
      close: 'Fermer',
    },
    en: {
      title: 'Keyboard shortcuts', nav: /^Ctrl\+1 For you · Ctrl\+2 My library · .* · Ctrl\+7 Settings$/, close: 'Close', escape: 'Esc',
    },
    de: { title: 'Tastenkürzel', nav: /^Ctrl\+1 Für dich · Ctrl\+2 Meine Bibliothek · .* · Ctrl\+7 Einstellungen$/, close: 'Schließen', escape: 'Esc' },
    ru: { title: 'Горячие клавиши', nav: /^Ctrl\+1 Для тебя · .* · Ctrl\+7 Настройки$/, close: 'Закрыть', escape: 'Esc' },
  };
  for (const [lang, want] of Object.entries(expected)) {
    const shell = notifShell({ user: null, settings: { lang } });
    await withPage(harness, { shell, setup: SKIPPED, viewport: { width: 1280, height: 720 } }, async (session) => {
      const { page } = session;
      await booted(page);
      await page.waitForSelector('#view .home:not(:has(.skeleton))');
      await page.evaluate(() => { window.ORBLNFeatures.action('shortcuts', document.body); });
      await page.waitForSelector('#modal[open] .shortcuts');
      const got = await page.evaluate(() => ({
        title: document.querySelector('#modal .modal__title').textContent,
        rows: [...document.querySelectorAll('#modal .shortcuts__row')].map((r) => [r.querySelector('dt').textContent, r.querySelector('dd').textContent]),
        nav: document.querySelector('#modal .shortcuts__nav').textContent,
        close: document.querySelector('#modal .modal__foot button').textContent,
      }));
      assert.equal(got.title, want.title, lang);
      assert.equal(got.close, want.close, lang);
      assert.equal(got.rows.length, 6, lang);
      if (want.rows) assert.deepEqual(got.rows, want.rows);
      if (typeof want.nav === 'string') assert.equal(got.nav, want.nav);
      else assert.match(got.nav, want.nav, lang);
      if (lang !== 'fr') assert.deepEqual([got.rows[0][0], got.rows[5][0]], ['Ctrl + 1…7', want.escape], lang);
      // Each screen's name is the side bar's own.
      const side = await page.evaluate(() => ['home', 'library', 'explore', 'games', 'packs', 'updates']
        .map((nav) => document.querySelector(`.side__link[data-nav="${nav}"] span`).textContent));
      side.forEach((name, i) => assert.ok(got.nav.includes(`Ctrl+${i + 1} ${name} ·`), `${lang}: ${name}`));
      await shoot(session, `shortcuts-${lang}.png`);
    });
  }
});
