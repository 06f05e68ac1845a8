'use strict';
// Buying a paid project: from its page only, the site's checkout in the
// browser, and the check when the user comes back to the window.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness } = require('./lib/browser.js');
const {
  USER, SITE, booted, setups, withStorage,
} = require('./lib/boot.js');
const {
  onClock, withClock, holdClock, calls,
} = require('./lib/clock.js');
const { siteProject, installShell, installLogs } = require('./fixtures/install.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const HARBOR = siteProject('harbor', 'Harbor Lights', { free: false, tebex: { price: 12.5, currency: 'EUR' }, owned: false });

// Opens the project's page, shows `project` there on its versions tab and
// puts a buy button on it.
async function onProjectPage(page, project) {
  await page.evaluate((p) => { location.hash = '#/project/' + p.code; }, project);
  await page.waitForSelector(`.detail[data-code="${project.code}"] .detail__tabs`);
  await page.evaluate((p) => {
    window.ORBLN.S.detail = { ...p, _tab: 'versions' };
    document.getElementById('main').insertAdjacentHTML('beforeend', `<button id="buy" data-action="buy" data-code="${p.code}">Acheter</button>`);
  }, project);
  await page.waitForSelector('#buy');
}

const toastLog = (page) => page.evaluate(() => window.toastLog);

test('a guest is asked to sign in; a project not sold through the site opens its own page', async () => {
  const shell = installShell({ user: null, projects: { harbor: HARBOR } });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, installLogs()) }, async ({ page }) => {
    await booted(page);
    await holdClock(page);
    await onProjectPage(page, HARBOR);
    await page.click('#buy');
    await page.clock.runFor(10000);
    assert.deepEqual(await toastLog(page), [['info', 'Connecte-toi pour acheter ce projet.', 6000]]);
    assert.equal(shell.callsOf('api_send').length, 0);

    for (const [fields, url] of [
      [{ external_url: 'https://store.example/harbor' }, 'https://store.example/harbor'],
      [{}, 'https://www.kavrin.example/p/harbor'],
      [{ url: null }, `${SITE}/orbel_launcher/projet?v=harbor`],
    ]) {
      await page.evaluate(() => document.getElementById('buy').remove());
      await onProjectPage(page, { ...HARBOR, tebex: null, ...fields });
      const before = shell.callsOf('open_url').length;
      await page.click('#buy');
      await calls(shell, 'open_url', before + 1);
      assert.deepEqual(shell.callsOf('open_url').at(-1), { url });
    }
  });
});

test('the checkout opens in the browser; back on the window, the purchase is seen once', async () => {
  let owned = false;
  const shell = installShell({
    projects: { harbor: () => ({ ...HARBOR, owned }) },
    answers: {
      api_send: ({ path }) => (path === 'projects/harbor/buy' ? { url: 'https://checkout.kavrin.example/c/81' } : null),
    },
  });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, installLogs()) }, async ({ page }) => {
    await booted(page);
    await holdClock(page);
    await onProjectPage(page, HARBOR);
    // The reads of the project after the one that opened its page.
    const reads = () => shell.callsOf('api_get').filter((a) => a.path === 'projects/harbor').length - 1;
    await page.click('#buy');
    await page.waitForFunction(() => window.ORBLN.S.buyWatch === 'harbor');
    assert.deepEqual(shell.callsOf('api_send'), [{ method: 'POST', path: 'projects/harbor/buy', body: {} }]);
    await calls(shell, 'open_url', 1);
    assert.deepEqual(shell.callsOf('open_url'), [{ url: 'https://checkout.kavrin.example/c/81' }]);

    const focus = () => page.evaluate(() => window.dispatchEvent(new Event('focus')));
    // Not bought yet: the watch stays.
    await focus();
    await page.clock.runFor(599);
    assert.equal(reads(), 0);
    await page.evaluate(() => { window.ORBLN.S.detail.seen = true; });
    await page.clock.runFor(1);
    // The page's record is replaced by the fresh one.
    await page.waitForFunction(() => !window.ORBLN.S.detail.seen);
    assert.equal(await page.evaluate(() => [window.ORBLN.S.buyWatch, window.ORBLN.S.detail.owned].join()), 'harbor,false');

    // Bought: two focus events, one toast.
    owned = true;
    await focus();
    await focus();
    await page.clock.runFor(600);
    await page.waitForFunction(() => window.ORBLN.S.buyWatch === undefined);
    await page.waitForFunction(() => window.ORBLN.S.detail.owned === true);
    assert.equal(reads(), 3);
    // The project page keeps its tab.
    assert.equal(await page.evaluate(() => window.ORBLN.S.detail._tab), 'versions');
    await focus();
    await page.clock.runFor(10000);
    assert.equal(reads(), 3);
    // In the order they went away.
    assert.deepEqual(await toastLog(page), [
      ['ok', "« Harbor Lights » est à toi : tu peux l'installer.", 7000],
      ['info', "Termine l'achat dans ton navigateur : la page se met à jour à ton retour.", 9000],
    ]);
  });
});

test('a checkout without an address, or a refusal, is told; an expired session turns the page guest', async () => {
  let answer = {};
  const shell = installShell({
    projects: { harbor: HARBOR },
    answers: {
      api_send: () => {
        if (answer.error) throw answer.error;
        return answer.value;
      },
    },
  });
  await withClock(harness, { shell, setup: setups(SKIPPED, onClock, installLogs()) }, async ({ page }) => {
    await booted(page);
    await holdClock(page);
    await onProjectPage(page, HARBOR);
    answer = { value: { id: 4 } };
    await page.click('#buy');
    await calls(shell, 'api_send', 1);
    answer = { error: { code: 'tebex', message: 'Paiement indisponible.' } };
    await page.click('#buy');
    await calls(shell, 'api_send', 2);
    answer = { error: { code: 'unauthorized', message: 'Ta session a expiré : reconnecte-toi.' } };
    await page.click('#buy');
    await page.waitForFunction(() => window.ORBLN.S.user === null);
    await page.clock.runFor(10000);
    assert.deepEqual(await toastLog(page), [
      ['info', 'Connecte-toi pour utiliser ta bibliothèque.', 4200],
      ['error', 'Une erreur est survenue.', 8000],
      ['error', 'Paiement indisponible.', 8000],
    ]);
    assert.equal(await page.evaluate(() => window.ORBLN.S.buyWatch), undefined);
    assert.equal(shell.callsOf('open_url').length, 0);
  });
});
