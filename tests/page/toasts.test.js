'use strict';
// Toasts never stand in the way: a click meant for the control under one
// reaches it (the header's "Vérifier", "Se déconnecter"), the pointer over
// one lets what it covers show, over a dialog they keep to a room of their
// own above its buttons, and the same message again stays one toast; in
// French, English and German, at both window sizes.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { until } = require('./lib/wait.js');
const {
  USER, bootShell, booted, setups, withStorage,
} = require('./lib/boot.js');
const { logToasts } = require('./lib/toasts.js');
const { shoot } = require('./lib/pictures.js');
const { installedRecord, siteProject, variant, installShell, TYPE_GTAV, TYPE_FIVEM } = require('./fixtures/install.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });
const SIZES = [{ width: 1280, height: 800 }, { width: 960, height: 620 }];
const LANGS = ['fr', 'en', 'de'];

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// An update notice and a long error, as a check and a failed command leave
// them, stacked for 12 seconds.
const stackToasts = (page) => page.evaluate(() => {
  document.querySelectorAll('#toasts .toast').forEach((el) => el.remove());
  window.ORBLN.toast('2 mises à jour disponibles.', 'info', 12000);
  window.ORBLN.toast('Windows refuse l\'écriture dans ce dossier. Lance Orbel Launcher en administrateur ou choisis un dossier accessible.',
    'error', 12000);
  document.querySelectorAll('#toasts .toast').forEach((el) => el.getAnimations().forEach((a) => a.finish()));
});

// Where the control is, whether a toast lies over it, and what a click at
// its centre reaches.
const underToasts = (page, selector) => page.evaluate((sel) => {
  const el = [...document.querySelectorAll(sel)].find((x) => x.checkVisibility());
  const r = el.getBoundingClientRect();
  const x = r.left + r.width / 2;
  const y = r.top + r.height / 2;
  const covered = [...document.querySelectorAll('#toasts .toast')].some((t) => {
    const b = t.getBoundingClientRect();
    return x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
  });
  const hit = document.elementFromPoint(x, y);
  return { x, y, covered, reached: !!hit && el.contains(hit), hit: hit ? hit.className || hit.tagName : null };
}, selector);

const faded = (page) => page.evaluate(() => [...document.querySelectorAll('#toasts .toast')]
  .map((t) => t.classList.contains('is-faded')));

for (const lang of LANGS) {
  test(`${lang}: a click on the header's button under two toasts reaches it, and the toast over it fades`, async () => {
    const installed = [installedRecord('neon', 'Neon Drift')];
    const shell = bootShell({
      settings: { lang }, user: USER, installed, answers: { auth_logout: null, api_get: () => ({ ok: true, data: [] }) },
    });
    await withPage(harness, { shell, setup: SKIPPED, path: '/index.html#/library' }, async (session) => {
      const { page } = session;
      await booted(page);
      for (const size of SIZES) {
        const where = `${lang} ${size.width} × ${size.height}`;
        await page.setViewportSize(size);
        await page.evaluate(() => { window.location.hash = '#/library'; });
        await page.waitForSelector('[data-screen=library] .page__actions [data-action=check-updates]');
        await page.mouse.move(1, size.height - 1);
        await stackToasts(page);
        await session.settle();
        const check = await underToasts(page, '.page__actions [data-action=check-updates]');
        assert.equal(check.covered, true, `${where}: the toasts lie over "Vérifier"`);
        assert.equal(check.reached, true, `${where}: a click at "Vérifier" reaches ${check.hit}`);
        assert.deepEqual(await faded(page), [false, false], where);
        await page.mouse.move(check.x, check.y);
        assert.ok((await faded(page)).includes(true), `${where}: the toast over the pointer fades`);
        await shoot(session, `toasts-library-${lang}-${size.width}.png`);
        const before = shell.callsOf('check_updates').length;
        await page.mouse.click(check.x, check.y);
        assert.ok(await until(() => shell.callsOf('check_updates').length > before), `${where}: the check ran`);

        await page.evaluate(() => { window.location.hash = '#/settings'; });
        await page.waitForSelector('.settings [data-action=logout]');
        await page.mouse.move(1, size.height - 1);
        await stackToasts(page);
        await session.settle();
        const logout = await underToasts(page, '.settings [data-action=logout]');
        assert.equal(logout.reached, true, `${where}: a click at "Se déconnecter" reaches ${logout.hit}`);
      }
    });
  });
}

// The German refusal over the install dialog at the smallest size hid the
// whole "Manuell" choice: the toasts now keep out of the dialog's body and
// buttons, inside the window.
const TWO_FILES = [
  variant(21, 'FiveM', TYPE_FIVEM, { version: '2.0.0', size: 3145728 }),
  variant(22, 'GTA V solo', TYPE_GTAV, { version: '2.0.1', size: 0 }),
];

const overlaps = (page) => page.evaluate(() => {
  const dlg = document.getElementById('modal');
  const parts = [dlg.querySelector('.modal__body'), ...dlg.querySelectorAll('.modal__foot button')];
  const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const out = [];
  for (const t of document.querySelectorAll('#toasts .toast')) {
    if (!t.checkVisibility()) continue;
    const r = t.getBoundingClientRect();
    if (r.top < 0 || r.bottom > innerHeight || r.left < 0 || r.right > innerWidth) out.push(`"${t.textContent}" past the window`);
    for (const p of parts) {
      if (meet(r, p.getBoundingClientRect())) out.push(`"${t.textContent}" over ${p.className || p.textContent}`);
    }
  }
  return out;
});

for (const lang of LANGS) {
  test(`${lang}: toasts over the install dialog keep out of its body and its buttons`, async () => {
    const longTerms = '<p>Les musiques restent la propriété de leurs auteurs.</p>'.repeat(8);
    const project = siteProject('duo', 'Duo', { variants: TWO_FILES, terms: { cgu_version: 5, hash: 'x', project_html: longTerms } });
    for (const viewport of SIZES) {
      const where = `${lang} ${viewport.width} × ${viewport.height}`;
      const shell = installShell({ projects: { duo: project }, settings: { lang } });
      await withPage(harness, { shell, setup: SKIPPED, viewport }, async (session) => {
        const { page } = session;
        await booted(page);
        await page.evaluate(() => { window.ORBLNFeatures.prepareInstall('duo', {}); });
        await page.waitForSelector('#modal[open] .inst');
        await page.click('#modal .modal__foot .btn--primary');
        await page.waitForSelector('#toasts .toast--info');
        // A second, longer one, as a check at start would leave.
        await page.evaluate(() => window.ORBLN.toast('2 mises à jour disponibles : Neon Drift, Los Santos Police Pack.', 'info', 12000));
        await page.evaluate(() => document.querySelectorAll('#toasts .toast').forEach((el) => el.getAnimations().forEach((a) => a.finish())));
        await session.settle();
        assert.deepEqual(await overlaps(page), [], where);
        // The terms box still in view with the focus, the buttons in reach.
        const state = await page.evaluate(() => {
          const body = document.querySelector('#modal .modal__body').getBoundingClientRect();
          const box = document.querySelector('#modal .inst-accept').getBoundingClientRect();
          const go = document.querySelector('#modal .modal__foot .btn--primary').getBoundingClientRect();
          const hit = document.elementFromPoint(go.left + go.width / 2, go.top + go.height / 2);
          return [document.activeElement.name, box.top >= body.top - 1 && box.bottom <= body.bottom + 1, !!hit && hit.closest('.btn--primary') !== null];
        });
        assert.deepEqual(state, ['inst-accept', true, true], where);
        await shoot(session, `toasts-install-${lang}-${viewport.width}.png`);
        // Scrolled back up: the choices are not under a toast either.
        await page.evaluate(() => document.querySelector('#modal input[name="inst-mode"][value="manual"]').closest('label')
          .scrollIntoView({ block: 'nearest', behavior: 'instant' }));
        assert.deepEqual(await overlaps(page), [], `${where}: scrolled to "Manuell"`);
        // Once the dialog closes, the toasts go back to the window's corner.
        await page.click('#modal .modal__foot .btn--ghost');
        await page.waitForFunction(() => !document.getElementById('modal').open);
        await page.evaluate(() => window.ORBLN.toast('Encore là.', 'info', 60000));
        const corner = await page.evaluate(() => {
          const r = document.querySelector('#toasts .toast').getBoundingClientRect();
          return [document.getElementById('toasts').classList.contains('is-docked'), Math.round(innerWidth - r.right) <= 20];
        });
        assert.deepEqual(corner, [false, true], where);
      });
    }
  });
}

const SAVED = { fr: 'Enregistré.', en: 'Saved.', de: 'Gespeichert.' };

for (const lang of LANGS) {
  test(`${lang}: six settings saved in a row leave one toast, which lasts from the last save`, async () => {
    const shell = bootShell({ settings: { lang }, answers: { autostart_get: false } });
    await withPage(harness, { shell, setup: setups(SKIPPED, logToasts), path: '/index.html#/settings' }, async ({ page }) => {
      await booted(page);
      await page.waitForSelector('#set-check-start');
      for (let i = 0; i < 6; i += 1) {
        const id = i % 2 ? '#set-clean' : '#set-check-start';
        await page.click(id);
        await until(() => shell.callsOf('settings_set').length === i + 1);
        await page.waitForFunction((sel) => !document.querySelector(sel).disabled, id);
      }
      await page.waitForFunction(() => window.__toasts.length >= 1);
      const shown = () => page.evaluate(() => [...document.querySelectorAll('#toasts .toast')].map((t) => t.textContent));
      assert.deepEqual(await shown(), [SAVED[lang]]);
      // Another message is a toast of its own; an error of the same text too.
      await page.evaluate((text) => {
        window.ORBLN.toast('Autre chose.', 'info');
        window.ORBLN.toast(text, 'error');
      }, SAVED[lang]);
      assert.deepEqual(await shown(), [SAVED[lang], 'Autre chose.', SAVED[lang]]);
      // The repeated toast is kept its full time from the last repeat.
      const kept = await page.evaluate((text) => new Promise((resolve) => {
        const first = window.ORBLN.toast(text, 'info', 300);
        setTimeout(() => {
          const again = window.ORBLN.toast(text, 'info', 600);
          setTimeout(() => resolve([again === first, first.isConnected]), 450);
        }, 200);
      }), 'Une fois.');
      assert.deepEqual(kept, [true, true]);
    });
  });
}
