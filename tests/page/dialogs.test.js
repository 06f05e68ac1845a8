'use strict';
// Long dialogs at the window's usual and smallest sizes: the buttons stay in
// a foot at the bottom of the dialog, inside the window and reachable by a
// click, and only the body scrolls, in French, English and German.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { booted, withStorage } = require('./lib/boot.js');
const { shoot } = require('./lib/pictures.js');
const { ftpShell } = require('./fixtures/ftp.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });
const SIZES = [{ width: 1280, height: 800 }, { width: 960, height: 620 }];

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// Each visible button of the foot: whole inside the dialog and the window,
// and whether a click at its centre lands on it; and the body's scroll.
const reach = (page) => page.evaluate(() => {
  const dlg = document.getElementById('modal');
  const d = dlg.getBoundingClientRect();
  const body = dlg.querySelector('.modal__body');
  const buttons = [...dlg.querySelectorAll('.modal__foot button')].filter((b) => b.checkVisibility()).map((b) => {
    const r = b.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const whole = r.top >= d.top && r.bottom <= d.bottom + 0.5 && r.left >= d.left && r.right <= d.right
      && r.top >= 0 && r.bottom <= innerHeight;
    return `${b.textContent.trim()}: ${whole ? 'whole' : `cut (${Math.round(r.top)}–${Math.round(r.bottom)} in ${Math.round(d.top)}–${Math.round(d.bottom)})`}`
      + `, ${hit && b.contains(hit) ? 'reached' : `covered by ${hit ? hit.className || hit.tagName : 'nothing'}`}`;
  });
  return { buttons, scrolls: body.scrollHeight > body.clientHeight + 1 };
});

const expectReach = (got, labels, where) => assert.deepEqual(got.buttons, labels.map((l) => `${l}: whole, reached`), where);

// The ellipsis menu of a store game, the longest one (GTA V on Steam).
const GTA = '.card--store[data-game="steam:271590"] [data-action="store-manage"]';

const TEXTS = {
  fr: { cancel: 'Annuler', save: 'Enregistrer', close: 'Fermer' },
  en: { cancel: 'Cancel', save: 'Save', close: 'Close' },
  de: { cancel: 'Abbrechen', save: 'Speichern', close: 'Schließen' },
};

for (const lang of ['fr', 'en', 'de']) {
  test(`${lang}: the FTP form, refused or not, and the manage menu keep their buttons in reach`, async () => {
    const words = TEXTS[lang];
    const shell = ftpShell({ settings: { lang } });
    await withPage(harness, { shell, setup: SKIPPED, path: '/index.html#/settings' }, async (session) => {
      const { page } = session;
      await booted(page);
      await page.waitForSelector('#set-ftp [data-action=ftp-add]');
      for (const size of SIZES) {
        const where = `${lang} ${size.width} × ${size.height}`;
        await page.setViewportSize(size);
        await page.evaluate(() => { window.location.hash = '#/settings'; });
        await page.waitForSelector('#set-ftp [data-action=ftp-add]');
        await page.click('#set-ftp [data-action=ftp-add]');
        await page.waitForSelector('#modal[open] .ftp-form');
        await session.settle();
        const form = await reach(page);
        expectReach(form, [words.cancel, words.save], `${where}: the new server's form`);
        if (size.width === 960) assert.equal(form.scrolls, true, `${where}: the form's body scrolls`);

        // A host that is no name: refused on its field, which shows whole
        // in the body, the buttons still in reach.
        await page.fill('#modal [name=host]', 'pas un hôte valide!!');
        await page.click('#modal[open] .modal__foot .btn--primary');
        await page.waitForSelector('#modal .field__error:not([hidden])');
        await session.settle();
        expectReach(await reach(page), [words.cancel, words.save], `${where}: the refused host`);
        const shown = await page.evaluate(() => {
          const body = document.querySelector('#modal .modal__body').getBoundingClientRect();
          const error = document.querySelector('#modal .field__error:not([hidden])').getBoundingClientRect();
          return error.top >= body.top - 1 && error.bottom <= body.bottom + 1;
        });
        assert.equal(shown, true, `${where}: the host's reason in view`);
        await shoot(session, `dialog-ftp-refused-${lang}-${size.width}.png`);
        await page.click('#modal[open] .modal__foot .btn--ghost');
        await page.waitForFunction(() => !document.getElementById('modal').open);

        // The longest manage menu.
        await page.evaluate(() => { window.location.hash = '#/games'; });
        await page.waitForSelector(GTA);
        await page.click(GTA);
        await page.waitForSelector('#modal[open] .manage');
        await session.settle();
        const menu = await reach(page);
        expectReach(menu, [words.close], `${where}: the manage menu`);
        await shoot(session, `dialog-manage-${lang}-${size.width}.png`);
        // The last item is reached by scrolling the body, not the window.
        const last = await page.evaluate(() => {
          const body = document.querySelector('#modal .modal__body');
          const item = [...body.querySelectorAll('.manage__item')].pop();
          item.scrollIntoView({ block: 'nearest', behavior: 'instant' });
          const r = item.getBoundingClientRect();
          const b = body.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return [r.top >= b.top - 1 && r.bottom <= b.bottom + 1, !!hit && item.contains(hit)];
        });
        assert.deepEqual(last, [true, true], `${where}: the menu's last item`);
        await page.click('#modal[open] .modal__foot .btn');
        await page.waitForFunction(() => !document.getElementById('modal').open);
      }
    });
  });
}
