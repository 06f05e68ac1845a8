'use strict';
// The shared parts of js/features.js: its form dialog, the library's launch
// bar with vanilla mode and the enable button, and the toolkit's desktop
// notifications.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { until } = require('./lib/wait.js');
const { booted, setups, withStorage } = require('./lib/boot.js');
const { shoot } = require('./lib/pictures.js');
const { logToasts, toasts, toasted } = require('./lib/toasts.js');
const { pcShell, INSTALLED } = require('./fixtures/stores.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

async function calls(shell, cmd, n) {
  await until(() => shell.callsOf(cmd).length >= n);
  assert.equal(shell.callsOf(cmd).length, n, `${cmd} calls`);
  return shell.callsOf(cmd);
}

// Opens a form dialog in the page; its answer lands in window.answer, and
// window.finishCheck() ends the check of a button that has one.
const openDialog = (page, spec) => page.evaluate((s) => {
  window.answer = undefined;
  window.checks = 0;
  const buttons = s.buttons.map((b) => ({
    ...b,
    check: b.check === undefined ? undefined : async () => {
      window.checks += 1;
      await new Promise((r) => { window.finishCheck = r; });
      if (b.check === 'throw') throw { code: 'io', message: 'Disque plein.' };
      return b.check === 'undefined' ? undefined : b.check;
    },
  }));
  // Only the latest dialog's answer counts: opening one settles the last.
  const id = (window.dialogs = (window.dialogs || 0) + 1);
  window.ORBLNFeatures.dialog({ ...s, buttons }).then((v) => {
    if (window.dialogs === id) window.answer = v === undefined ? 'undefined' : v;
  });
}, spec);

const answer = (page) => page.evaluate(() => window.answer);

async function answered(page) {
  await page.waitForFunction(() => window.answer !== undefined);
  return answer(page);
}

const FORM = {
  title: 'Nouveau pack',
  icon: 'fa-boxes-stacked',
  html: '<label class="field"><span class="field__label">Nom</span><input class="input" name="titre"></label>',
  buttons: [{ label: 'Annuler', cls: 'btn--ghost', value: false }, { label: 'Créer', cls: 'btn--primary', value: 'made' }],
};

test('the form dialog: values, Enter, backdrop, Escape, and a dialog that replaces it', async () => {
  const shell = pcShell();
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await openDialog(page, { ...FORM, wide: true });
    assert.deepEqual(await page.evaluate(() => [
      document.getElementById('modal').className, document.activeElement.name,
      document.querySelector('#modal .modal__title').textContent,
    ]), ['modal modal--wide', 'titre', 'Nouveau pack']);
    // Enter in the form submits nothing.
    await page.keyboard.type('Mes mods');
    await page.keyboard.press('Enter');
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.deepEqual([await answer(page), await page.evaluate(() => document.getElementById('modal').open)], [undefined, true]);
    await page.click('#modal .btn--primary');
    assert.equal(await answered(page), 'made');
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);

    await openDialog(page, FORM);
    await page.mouse.click(20, 20);
    assert.equal(await answered(page), null);

    await openDialog(page, FORM);
    await page.keyboard.press('Escape');
    assert.equal(await answered(page), null);

    // Another dialog takes the element: this one answers null, and the other
    // one works.
    await openDialog(page, FORM);
    const other = page.evaluate(() => window.ORBLN.modal({ title: 'Autre', buttons: [{ label: 'OK', value: 'ok', cls: 'btn--primary' }] }));
    assert.equal(await answered(page), null);
    await page.click('#modal .btn--primary');
    assert.equal(await other, 'ok');

    // And the other way round.
    const replaced = page.evaluate(() => window.ORBLN.modal({ title: 'Avant', buttons: [{ label: 'OK', value: 'ok' }] }));
    await openDialog(page, FORM);
    assert.equal(await replaced, null);
    await page.evaluate(() => document.getElementById('modal').close());
    assert.equal(await answered(page), null);
  });
});

test('the form dialog\'s checks: false keeps it open, a throw shows the error, the button comes back each time', async () => {
  const shell = pcShell();
  await withPage(harness, { shell, setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
    await booted(page);
    // How long each toast is asked to stay.
    await page.evaluate(() => {
      const toast = document.getElementById('toasts');
      const timer = window.setTimeout;
      window.toastTimes = [];
      window.setTimeout = function (fn, ms, ...rest) {
        if (toast.lastElementChild && !toast.lastElementChild.dataset.timed) {
          toast.lastElementChild.dataset.timed = '1';
          window.toastTimes.push(ms);
        }
        return timer.call(this, fn, ms, ...rest);
      };
    });
    const cases = [
      // what the check gives, the dialog's answer (undefined: still open)
      [false, undefined],
      ['throw', undefined],
      [true, 'made'],
      ['undefined', 'made'],
      [{ id: 7 }, { id: 7 }],
    ];
    for (const [check, expected] of cases) {
      await openDialog(page, { ...FORM, buttons: [FORM.buttons[0], { ...FORM.buttons[1], check }] });
      await page.click('#modal .btn--primary');
      // Disabled while the check runs: a second click starts no other.
      assert.equal(await page.isDisabled('#modal .btn--primary'), true);
      await page.click('#modal .btn--primary', { force: true });
      await page.evaluate(() => window.finishCheck());
      await page.evaluate(() => new Promise((r) => setTimeout(r, 30)));
      assert.equal(await page.evaluate(() => window.checks), 1, JSON.stringify(check));
      assert.deepEqual(await answer(page), expected, JSON.stringify(check));
      if (expected === undefined) {
        assert.equal(await page.isDisabled('#modal .btn--primary'), false);
        assert.equal(await page.evaluate(() => document.getElementById('modal').open), true);
      }
    }
    assert.deepEqual(await toasts(page), ['error: Disque plein.']);
    assert.equal(await page.evaluate(() => window.toastTimes.join()), '6000');

    // A check still running when the dialog is replaced settles nothing.
    await openDialog(page, { ...FORM, buttons: [{ ...FORM.buttons[1], check: true }] });
    await page.click('#modal .btn--primary');
    const other = page.evaluate(() => window.ORBLN.modal({ title: 'Autre', buttons: [{ label: 'OK', value: 'ok', cls: 'btn--primary' }] }));
    assert.equal(await answered(page), null);
    await page.evaluate(() => window.finishCheck());
    await page.evaluate(() => new Promise((r) => setTimeout(r, 30)));
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), true);
    await page.click('#modal .btn--primary');
    assert.equal(await other, 'ok');
  });
});

// A back end whose installed list follows set_enabled; the calls for the
// codes of `hold` never end.
function modsShell({ hold = [] } = {}) {
  const records = INSTALLED.map((r) => ({ ...r }));
  let running = 0;
  const shell = pcShell({
    installed: records,
    answers: {
      installed_list: () => records,
      set_enabled: async ({ code, enabled }) => {
        running += 1;
        shell.overlap = Math.max(shell.overlap, running);
        try {
          if (hold.includes(code)) await new Promise(() => {});
          const r = records.find((x) => x.code === code);
          if (!r) throw { code: 'not_installed', message: "Ce projet n'est pas installé." };
          r.disabled = !enabled;
          return null;
        } finally {
          running -= 1;
        }
      },
    },
  });
  shell.overlap = 0;
  shell.records = records;
  return shell;
}

const onLibrary = async (page) => {
  await booted(page);
  await page.waitForSelector('.launchbar');
};

const bar = (page) => page.evaluate(() => [...document.querySelectorAll('.launchbar .btn')]
  .map((b) => b.innerText.trim()));

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('orbln.vanilla') || 'null'));

test('vanilla mode disables the GTA V and FiveM mods one at a time, and puts back what it can', async () => {
  const shell = modsShell();
  await withPage(harness, { shell, path: '/index.html#/library', setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
    await onLibrary(page);
    assert.deepEqual(await bar(page), ['GTA V Legacy', 'Red Dead Redemption 2', 'Mode vanilla']);
    assert.equal(await page.getAttribute('[data-action="vanilla"]', 'title'),
      "Désactive tous tes mods GTA V / FiveM d'un coup (pour jouer en ligne, par exemple).");
    await page.click('[data-action="vanilla"]');
    await page.waitForSelector('#modal[open] .modal__text');
    assert.equal(await page.textContent('#modal .modal__text'),
      '2 mod(s) seront désactivés : leurs fichiers sont mis de côté, puis remis en place quand tu quittes le mode vanilla.');
    await page.click('#modal .btn--primary');
    await page.waitForFunction(() => /Remettre/.test(document.querySelector('[data-action="vanilla"]').innerText));
    // The disabled one is left alone; the other two go one after the other.
    assert.deepEqual(shell.callsOf('set_enabled'), [{ code: 'neon', enabled: false }, { code: 'lowrider', enabled: false }]);
    assert.equal(shell.overlap, 1);
    assert.deepEqual(await stored(page), ['neon', 'lowrider']);
    assert.deepEqual(await toasted(page, 1), ['ok: Mode vanilla : 2 mod(s) désactivé(s).']);
    assert.deepEqual((await bar(page)).slice(-1), ['Remettre mes mods (2)']);

    // Leaving: one mod refuses; it stays in the list, offered again.
    shell.answer('set_enabled', ({ code, enabled }) => {
      if (code === 'lowrider') throw { code: 'io', message: 'Fichier verrouillé : lowrider.asi' };
      shell.records.find((r) => r.code === code).disabled = !enabled;
      return null;
    });
    await page.click('[data-action="vanilla"]');
    await page.waitForFunction(() => /\(1\)/.test(document.querySelector('[data-action="vanilla"]').innerText));
    assert.deepEqual(shell.callsOf('set_enabled').slice(2), [{ code: 'neon', enabled: true }, { code: 'lowrider', enabled: true }]);
    assert.deepEqual(await stored(page), ['lowrider']);
    assert.deepEqual((await toasted(page, 3)).slice(1), ['error: Fichier verrouillé : lowrider.asi', 'ok: 1 mod(s) réactivé(s).']);

    // A mod uninstalled meanwhile leaves the list.
    shell.records.splice(shell.records.findIndex((r) => r.code === 'lowrider'), 1);
    shell.answer('set_enabled', () => { throw { code: 'not_installed', message: "Ce projet n'est pas installé." }; });
    await page.click('[data-action="vanilla"]');
    await page.waitForFunction(() => /Mode vanilla/.test(document.querySelector('[data-action="vanilla"]').innerText));
    assert.deepEqual(await stored(page), []);
    assert.equal((await toasted(page, 5))[4], 'ok: 0 mod(s) réactivé(s).');
  });
});

test('vanilla mode keeps its list after each mod, so that a reload part-way still offers to put them back', async () => {
  const shell = modsShell({ hold: ['lowrider'] });
  await withPage(harness, { shell, path: '/index.html#/library', setup: SKIPPED }, async ({ page }) => {
    await onLibrary(page);
    await page.click('[data-action="vanilla"]');
    await page.click('#modal .btn--primary');
    await calls(shell, 'set_enabled', 2);
    assert.deepEqual(await stored(page), ['neon']);
    // A second click while it runs starts nothing.
    await page.evaluate(() => window.ORBLNFeatures.vanilla(true));
    assert.equal(shell.callsOf('set_enabled').length, 2);
    await page.reload();
    await onLibrary(page);
    assert.deepEqual((await bar(page)).slice(-1), ['Remettre mes mods (1)']);
  });
});

test('the library\'s enable button enables a disabled mod and says so', async () => {
  const shell = modsShell();
  await withPage(harness, { shell, path: '/index.html#/library', setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
    await onLibrary(page);
    await page.click('[data-action="set-enabled"][data-code="police"]');
    assert.deepEqual(await calls(shell, 'set_enabled', 1), [{ code: 'police', enabled: true }]);
    assert.deepEqual(await toasted(page, 1), ['ok: Mod réactivé.']);
    await page.waitForFunction(() => !document.querySelector('[data-action="set-enabled"][data-code="police"]'));

    shell.fail('set_enabled', { code: 'not_installed', message: "Ce projet n'est pas installé." });
    assert.equal(await page.evaluate(() => window.ORBLNFeatures.setEnabled('police', false)), false);
    assert.deepEqual((await toasted(page, 2))[1], "error: Ce projet n'est pas installé.");
  });
});

test('screenshot: the library\'s launch bar', async () => {
  const shell = modsShell();
  const setup = setups(SKIPPED, withStorage({ 'orbln.vanilla': JSON.stringify(['neon', 'lowrider']) }));
  await withPage(harness, { shell, path: '/index.html#/library', setup, viewport: { width: 1280, height: 720 } }, async (session) => {
    await onLibrary(session.page);
    assert.deepEqual(await bar(session.page), ['GTA V Legacy', 'Red Dead Redemption 2', 'Remettre mes mods (2)']);
    await shoot(session, 'library-launchbar.png');
  });
});

test('the toolkit\'s desktop notifications ask, then send; without the facility they refuse', async () => {
  for (const [permission, omit, expected] of [
    ['granted', [], [true, 'granted', 'sent']],
    ['denied', [], [false, 'denied', 'sent']],
    ['granted', ['notification'], ['missing', 'missing', 'missing']],
  ]) {
    const shell = pcShell({ permission, omit });
    await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
      await booted(page);
      const got = await page.evaluate(async () => {
        const n = window.ORBLN.notify;
        const settle = (p) => p.then((v) => (v === null || v === undefined ? 'sent' : v), (e) => (/missing/.test(String(e)) ? 'missing' : String(e)));
        return [await settle(n.granted()), await settle(n.request()), await settle(n.send({ title: 'Orbel Launcher', body: 'Nouveau' }))];
      });
      assert.deepEqual(got, expected, `${permission} ${omit}`);
      assert.deepEqual(shell.notifications, omit.length ? [] : [{ title: 'Orbel Launcher', body: 'Nouveau' }]);
    });
  }
});
