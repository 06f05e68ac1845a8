'use strict';
// Deep links "zediverarevov://…" of js/features.js: what each kind opens,
// the links that do nothing, a link on the sign-in screen, the link taken
// at start-up and the install question.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { booted, setups, withStorage } = require('./lib/boot.js');
const {
  onClock, withClock, holdClock, flush, flushUntil,
} = require('./lib/clock.js');
const {
  pcShell, Site, HOME, ORBEL_GAMES,
} = require('./fixtures/stores.js');
const { fullProject } = require('./fixtures/project.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

function linkShell(options = {}) {
  const site = new Site({
    'GET home': HOME,
    'GET games': ORBEL_GAMES,
    'GET projects/neon': fullProject('neon', 'Neon Drift'),
  });
  return pcShell({ site, ...options });
}

const hashOf = (page) => page.evaluate(() => window.location.hash);

test('each kind of link opens its screen; a bad argument or escape does nothing', async () => {
  const rows = [
    ['zediverarevov://project/abcd1234', '#/project/abcd1234'],
    // The prefix in any case, with one "/".
    ['ZEDIVERAREVOV:/PROJECT/ABCD1234', '#/project/ABCD1234'],
    ['zediverarevov://projet/neon-drift_2?from=site#top', '#/project/neon-drift_2'],
    ['zediverarevov://project/abc', null],
    ['zediverarevov://project/ab%2Fcd1234', null],
    ['zediverarevov://install/abc', null],
    ['zediverarevov://pack/Pack2025', '#/pack/Pack2025'],
    ['zediverarevov://pack/ABCDEFGHIJ1234567', null],
    ['zediverarevov://pack/abc-1234', null],
    ['zediverarevov://user/nadia%20k', '#/user/nadia%20k'],
    ['zediverarevov://u/Zo%C3%A9', '#/user/Zo%C3%A9'],
    ['zediverarevov://user/', null],
    ['zediverarevov://user/%zz', null],
    ['zediverarevov://%zz', null],
    ['zediverarevov://games', '#/games'],
    ['zediverarevov://games/anything', '#/games'],
    ['zediverarevov://', '#/home'],
    ['zediverarevov://somewhere/else', '#/home'],
  ];
  const shell = linkShell();
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    for (const [link, expected] of rows) {
      await page.evaluate(() => { window.location.hash = '#/library'; });
      await page.waitForFunction(() => document.body.dataset.route === 'library');
      assert.equal(await shell.emit('orbel://link', link), 1);
      await flush(page);
      assert.equal(await hashOf(page), expected || '#/library', link);
    }
    // A link to the screen already shown draws it again.
    await page.evaluate(() => { window.location.hash = '#/home'; });
    await page.waitForSelector('#view .home:not(:has(.skeleton))');
    const homes = shell.site.requested('GET', 'home').length;
    await shell.emit('orbel://link', 'zediverarevov://');
    await flushUntil(page, () => shell.site.requested('GET', 'home').length !== homes);
    assert.equal(shell.site.requested('GET', 'home').length, homes + 1);
  });
});

test('a link on the sign-in screen skips it for good and shows its screen', async () => {
  const shell = linkShell();
  await withPage(harness, { shell }, async ({ page }) => {
    await booted(page);
    assert.equal(await page.isVisible('#login'), true);
    // A link that does nothing leaves the sign-in screen.
    await shell.emit('orbel://link', 'zediverarevov://pack/abc');
    await flush(page);
    assert.equal(await page.isVisible('#login'), true);
    await shell.emit('orbel://link', 'zediverarevov://games');
    await page.waitForSelector('#view .games');
    assert.equal(await page.isVisible('#login'), false);
    assert.equal(await page.isVisible('#shell'), true);
    assert.equal(await page.evaluate(() => window.localStorage.getItem('orbln.skipLogin')), '1');
    assert.equal(await hashOf(page), '#/games');
  });
});

test('the link the program was started with opens after start-up, over the sign-in screen', async () => {
  const shell = linkShell({ answers: { take_pending_link: 'zediverarevov://project/neon' } });
  await withPage(harness, { shell }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => window.location.hash === '#/project/neon');
    await page.waitForSelector('#view .detail');
    assert.equal(shell.callsOf('take_pending_link').length, 1);
    assert.equal(await page.isVisible('#login'), false);
    assert.equal(await page.evaluate(() => window.localStorage.getItem('orbln.skipLogin')), '1');
  });
  // A failing take counts as no link.
  const failing = linkShell();
  failing.fail('take_pending_link', { code: 'internal', message: 'Erreur interne.' });
  await withPage(harness, { shell: failing, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await page.waitForSelector('#view .home');
    assert.equal(await hashOf(page), '');
  });
});

test('an install link opens the project, then asks 900 ms later with its title', async () => {
  const shell = linkShell();
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock) }, async ({ page }) => {
    await booted(page);
    await holdClock(page);
    await shell.emit('orbel://link', 'zediverarevov://install/neon');
    await page.waitForSelector('#view .detail');
    await page.clock.runFor(899);
    await flush(page);
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
    await page.clock.runFor(1);
    await page.waitForSelector('#modal[open] .modal__title');
    assert.deepEqual(await page.evaluate(() => ({
      title: document.querySelector('#modal .modal__title').textContent,
      text: document.querySelector('#modal .modal__text').textContent,
      buttons: [...document.querySelectorAll('#modal .modal__foot button')].map((b) => b.textContent),
    })), {
      title: 'Installer depuis un lien',
      text: "Un lien du site demande l'installation de « Neon Drift ». Installer maintenant ?",
      buttons: ['Annuler', 'Installer'],
    });
    // "Installer" starts the install, which shows its own dialog first.
    await page.click('#modal .modal__foot .btn--primary');
    await page.waitForSelector('#modal[open] .inst');
  });
});

test('an install link to a project not loaded names its code; "Annuler" installs nothing', async () => {
  const shell = linkShell();
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await shell.emit('orbel://link', 'zediverarevov://install/gone-1234');
    await page.waitForSelector('#modal[open] .modal__text');
    assert.equal(await page.textContent('#modal .modal__text'),
      "Un lien du site demande l'installation de « gone-1234 ». Installer maintenant ?");
    await page.click('#modal .modal__foot .btn--ghost');
    await flush(page);
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
    assert.equal(shell.callsOf('install_project').length, 0);
  });
});
