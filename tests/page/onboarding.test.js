'use strict';
// The first-start assistant of js/features.js: when it starts, its three
// steps (language, games found, interests), what finishing it saves and what
// leaves it unsaved.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { booted, settingsView, withStorage } = require('./lib/boot.js');
const {
  onClock, withClock, holdClock, flush, flushUntil,
} = require('./lib/clock.js');
const { shoot } = require('./lib/pictures.js');
const { pcShell, Site, HOME, ORBEL_GAMES } = require('./fixtures/stores.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

// Server resources first (by audience), then mods (by kind), then the rest,
// each group in the order of its first type.
const TYPES = [
  { key: 'script', label: 'Script serveur', kind: 'file', audience: 'serveur', icon: 'fa-server' },
  { key: 'mod', label: 'Mod', kind: 'file', icon: 'fa-puzzle-piece' },
  { key: 'map', label: 'Carte de serveur', kind: 'file', audience: 'serveur' },
  { key: 'code', label: 'Code créatif', kind: 'link', icon: 'fa-hashtag' },
  { key: 'vehicle', label: 'Véhicule', kind: 'file', icon: 'fa-car' },
];

// What a detection gives in the first test: one more valid slot.
const DETECTED = settingsView({ valid: ['gta5_legacy', 'rdr2'], onboarded: false, interests: ['mod'] });
DETECTED.slots[0].edition = 'Enhanced';

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

function obShell({ settings = {}, ...options } = {}) {
  const site = new Site({ 'GET home': HOME, 'GET games': ORBEL_GAMES, 'GET types': TYPES });
  const shell = pcShell({
    site, settings: { onboarded: false, interests: ['mod'], ...settings }, ...options,
  });
  return shell;
}

const opened = (page) => page.evaluate(() => document.getElementById('modal').open);

const step = (page) => page.evaluate(() => {
  const form = document.querySelector('#modal[open] .ob');
  if (!form) return null;
  return {
    step: form.dataset.step,
    title: form.querySelector('.ob__title').textContent,
    text: form.querySelector('.ob__text').textContent,
    dots: [...form.querySelectorAll('.ob__dot')].map((d) => (d.classList.contains('is-on') ? 'on' : d.classList.contains('is-done') ? 'done' : '')),
    foot: [...form.querySelectorAll('.ob__foot button')].map((b) => b.textContent),
  };
});

const saved = (shell) => shell.callsOf('settings_set').map((c) => c.patch);

async function waitSaved(page, shell, n) {
  await flushUntil(page, () => saved(shell).length >= n);
  assert.equal(saved(shell).length, n, 'settings_set calls');
}

test('after a first start: the language, the games found and the interests; Escape saves like "Passer"', async () => {
  // The detection at start-up finds nothing new; the assistant's finds rdr2.
  let found = false;
  const shell = obShell({ answers: { detect_games: () => (found ? DETECTED : settingsView({ onboarded: false, interests: ['mod'] })) } });
  await withPage(harness, { shell, setup: SKIPPED, viewport: { width: 1280, height: 720 } }, async (session) => {
    const { page } = session;
    await booted(page);
    await page.waitForSelector('#modal[open] .ob[data-step="lang"]');
    assert.deepEqual(await step(page), {
      step: 'lang',
      title: 'Bienvenue dans Orbel Launcher',
      text: "Trois étapes pour que le launcher soit prêt. Choisis d'abord ta langue.",
      dots: ['on', '', ''],
      foot: ['Passer', 'Suivant'],
    });
    assert.equal(await page.$$eval('#modal .ob__lang', (b) => b.length), 13);
    assert.equal(await page.textContent('#modal .ob__lang.is-on'), 'Français');
    assert.ok(await page.evaluate(() => document.getElementById('modal').classList.contains('modal--wide')));
    await shoot(session, 'onboarding-lang.png');

    // A language is saved, switched at once, the account box follows; so
    // does the page behind, drawn again with the site's texts asked again
    // (the types of the interests step among them).
    const types = shell.site.requested('GET', 'types').length;
    const homeReads = () => shell.site.requested('GET', 'home').length;
    const homesBefore = homeReads();
    await page.click('#modal [data-ob-lang="en"]');
    await page.waitForFunction(() => document.querySelector('#modal .ob__title').textContent === 'Welcome to Orbel Launcher');
    assert.deepEqual(saved(shell), [{ lang: 'en' }]);
    assert.equal(await page.textContent('#side-user [data-action="show-login"]'), 'Sign in');
    assert.equal(await page.textContent('#modal .ob__lang.is-on'), 'English');
    await page.waitForFunction(() => {
      const all = [...document.querySelectorAll('#view .home__all')];
      return all.length > 0 && all.every((a) => a.textContent === 'See all');
    });
    assert.equal(await page.textContent('.side__link[data-nav="home"] span'), 'For you');
    assert.equal(shell.site.requested('GET', 'types').length, types + 1);
    assert.equal(homeReads(), homesBefore + 1);
    assert.equal(await opened(page), true);
    await page.click('#modal [data-ob-lang="fr"]');
    await page.waitForFunction(() => document.querySelector('#modal .ob__title').textContent === 'Bienvenue dans Orbel Launcher');

    // The games found, then a detection that finds one more.
    await page.click('#modal [data-ob="next"]');
    assert.deepEqual(await step(page), {
      step: 'games',
      title: 'Tes jeux',
      text: "1 jeu(x) trouvé(s) sur ton PC : les mods s'installeront au bon endroit.",
      dots: ['done', 'on', ''],
      foot: ['Retour', 'Suivant'],
    });
    const slots = shell.callsOf('launchable_slots').length;
    const detections = shell.callsOf('detect_games').length;
    found = true;
    await page.click('#modal [data-ob="detect"]');
    await page.waitForFunction(() => document.querySelectorAll('#modal .ob__game').length === 2);
    assert.equal(shell.callsOf('detect_games').length, detections + 1);
    assert.equal(shell.callsOf('launchable_slots').length, slots + 1);
    assert.deepEqual(await page.$$eval('#modal .ob__game', (li) => li.map((x) => x.textContent)),
      ['GTA V LegacyEnhanced', 'Red Dead Redemption 2']);
    assert.equal((await step(page)).text, "2 jeu(x) trouvé(s) sur ton PC : les mods s'installeront au bon endroit.");
    await shoot(session, 'onboarding-games.png');

    // The interests, grouped; the set starts from the settings.
    await page.click('#modal [data-ob="next"]');
    const s = await step(page);
    assert.equal(s.step, 'interests');
    assert.deepEqual(s.foot, ['Retour', "C'est parti !"]);
    assert.deepEqual(s.dots, ['done', 'done', 'on']);
    assert.deepEqual(await page.$$eval('#modal .ob__group', (groups) => groups.map((g) => [
      g.querySelector('.ob__group-title').textContent,
      [...g.querySelectorAll('.ob__chip')].map((c) => [c.dataset.obType, c.classList.contains('is-on'), c.querySelector('i').className]),
    ])), [
      ['Ressources de serveur', [['script', false, 'fa-solid fa-server'], ['map', false, 'fa-solid fa-cube']]],
      ['Mods à installer', [['mod', true, 'fa-solid fa-puzzle-piece'], ['vehicle', false, 'fa-solid fa-car']]],
      ['Jeux en ligne (codes et liens)', [['code', false, 'fa-solid fa-hashtag']]],
    ]);
    await page.click('#modal [data-ob-type="script"]');
    await page.click('#modal [data-ob-type="mod"]');
    await page.click('#modal [data-ob-type="code"]');
    await shoot(session, 'onboarding-interests.png');

    // "Retour" keeps the choice; the backdrop does nothing.
    await page.click('#modal [data-ob="prev"]');
    assert.equal((await step(page)).step, 'games');
    await page.click('#modal [data-ob="next"]');
    assert.equal(await page.$$eval('#modal .ob__chip.is-on', (c) => c.map((x) => x.dataset.obType).join()), 'script,code');
    await page.mouse.click(4, 4);
    await flush(page);
    assert.equal(await opened(page), true);

    const homes = shell.site.requested('GET', 'home').length;
    await page.keyboard.press('Escape');
    await waitSaved(page, shell, 3);
    assert.equal(await opened(page), false);
    assert.deepEqual(saved(shell).at(-1), { onboarded: true, interests: ['script', 'code'] });
    // The home screen is drawn again, its list reloaded.
    await flushUntil(page, () => shell.site.requested('GET', 'home').length !== homes);
    assert.equal(shell.site.requested('GET', 'home').length, homes + 1);
  });
});

test('pending behind the sign-in screen, it starts 300 ms after "Continuer sans compte"; "Passer" saves', async () => {
  const shell = obShell({ settings: { interests: [] } });
  await withClock(harness, { shell, setup: onClock }, async ({ page }) => {
    await booted(page);
    assert.equal(await page.isVisible('#login'), true);
    await flush(page);
    await holdClock(page);
    await page.clock.runFor(2000);
    assert.equal(await opened(page), false);
    await page.click('#login-skip');
    await page.clock.runFor(299);
    await flush(page);
    assert.equal(await opened(page), false);
    await page.clock.runFor(1);
    await page.waitForSelector('#modal[open] .ob[data-step="lang"]');
    await page.click('#modal [data-ob="skip"]');
    await waitSaved(page, shell, 1);
    assert.deepEqual(saved(shell), [{ onboarded: true, interests: [] }]);
    assert.equal(await opened(page), false);
  });
});

test('pending behind the sign-in screen, it starts 400 ms after a sign-in', async () => {
  const shell = obShell();
  await withClock(harness, { shell, setup: onClock }, async ({ page }) => {
    await booted(page);
    await flush(page);
    await holdClock(page);
    await page.evaluate(() => window.ORBLNFeatures.onLogin());
    await page.clock.runFor(399);
    await flush(page);
    assert.equal(await opened(page), false);
    await page.clock.runFor(1);
    await page.waitForSelector('#modal[open] .ob[data-step="lang"]');
  });
});

test('another dialog in its place saves nothing; "interests" opens the last step and "C\'est parti !" finishes', async () => {
  const shell = obShell({ settings: { onboarded: true } });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await page.waitForSelector('#view .home');
    await flush(page);
    // Already done: it does not start by itself.
    assert.equal(await opened(page), false);

    await page.evaluate(() => { window.ORBLNFeatures.action('onboarding', document.body); });
    await page.waitForSelector('#modal[open] .ob[data-step="lang"]');
    await page.evaluate(() => { window.ORBLN.modal({ title: 'Autre', text: 'Une autre question', buttons: [{ label: 'OK', value: true }] }); });
    await page.waitForSelector('#modal[open] .modal__text');
    assert.equal(await page.$('#modal .ob'), null);
    await page.click('#modal .modal__foot button');
    await flush(page);
    assert.deepEqual(saved(shell), []);

    await page.evaluate(() => { window.ORBLNFeatures.action('interests', document.body); });
    await page.waitForSelector('#modal[open] .ob[data-step="interests"]');
    await page.click('#modal [data-ob-type="vehicle"]');
    await page.click('#modal [data-ob="next"]');
    await waitSaved(page, shell, 1);
    assert.deepEqual(saved(shell), [{ onboarded: true, interests: ['mod', 'vehicle'] }]);
    assert.equal(await opened(page), false);
  });
});

test('two languages chosen in a row: the last one wins, though the first one\'s texts come in after it', async () => {
  let held = null;
  let label = 'Mod';
  const shell = obShell();
  shell.site.route({
    'GET types': async () => {
      const mine = label;
      if (held) await held.promise;
      return [{ key: 'mod', label: mine, kind: 'file' }];
    },
  });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await page.waitForSelector('#modal[open] .ob[data-step="lang"]');
    let release;
    held = { promise: new Promise((resolve) => { release = resolve; }) };
    label = 'Mod (de)';
    await page.click('#modal [data-ob-lang="de"]');
    await page.waitForFunction(() => document.documentElement.lang === 'de');
    held = null;
    label = 'Mod (fr)';
    await page.click('#modal [data-ob-lang="fr"]');
    await page.waitForFunction(() => {
      const b = document.querySelector('#modal [data-ob-lang="fr"]');
      return b && b.classList.contains('is-on') && !b.disabled;
    });
    // The German answers come in last, and change nothing.
    release();
    await flush(page);
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'fr');
    assert.equal(await page.textContent('#modal .ob__title'), 'Bienvenue dans Orbel Launcher');
    assert.equal(await page.textContent('#modal .ob__lang.is-on'), 'Français');
    await page.click('#modal [data-ob="next"]');
    await page.click('#modal [data-ob="next"]');
    await page.waitForSelector('#modal[open] .ob[data-step="interests"]');
    assert.deepEqual(await page.$$eval('#modal .ob__chip', (c) => c.map((x) => x.textContent)), ['Mod (fr)']);
    assert.deepEqual(saved(shell), [{ lang: 'de' }, { lang: 'fr' }]);
  });
});
