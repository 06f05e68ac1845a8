'use strict';
// FTP servers in the settings (list, form, test, delete) and sending an
// installed server resource from the project page, with the stand-in back
// end; the real FTP round trip is the back end's own test.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { booted, setups, withStorage } = require('./lib/boot.js');
const { flush, flushUntil } = require('./lib/clock.js');
const { logToasts, toasts, toasted } = require('./lib/toasts.js');
const { shoot, servePictures } = require('./lib/pictures.js');
const { SERVERS, ftpShell } = require('./fixtures/ftp.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// Each toast's duration as the page asked for it.
const logDurations = (context) => context.addInitScript(() => {
  if (window.top !== window) return;
  window.__durations = [];
  const fake = window.setTimeout;
  window.setTimeout = function (fn, ms, ...rest) {
    const stack = new Error().stack || '';
    if (/toast/.test(stack)) window.__durations.push(ms);
    return fake.call(this, fn, ms, ...rest);
  };
});

async function showSettings(page) {
  await page.evaluate(() => { window.location.hash = '#/settings'; });
  await page.waitForSelector('.settings #set-ftp');
}

const ftpRows = (page) => page.$$eval('#set-ftp .ftp-row', (rows) => rows.map((r) => [
  r.querySelector('strong').textContent, r.querySelector('small').textContent,
  [...r.querySelectorAll('.btn')].map((b) => b.dataset.action),
]));

async function until(page, fn) {
  await flushUntil(page, fn);
  assert.ok(fn());
}

const saves = (shell) => shell.callsOf('ftp_save').map((c) => c.server);

test('the server list: name or host, the access line, a missing password; delete after its confirmation', async () => {
  // A server without a user name: the line has no "@".
  const anonymous = {
    ...SERVERS[1], id: '1733990000003', name: 'Public', host: 'ftp.public.example', port: 21, user: '', remote_dir: '/resources', has_password: true,
  };
  const shell = ftpShell({ servers: [...SERVERS, anonymous] });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await showSettings(page);
    assert.deepEqual(await ftpRows(page), [
      ['Los Santos RP', 'FTPS · nadia@ftp.hebergeur.example:21/resources', ['ftp-test', 'ftp-edit', 'ftp-delete']],
      ['ftp.autre.example', 'FTP · admin@ftp.autre.example:2121/srv/resources · mot de passe manquant', ['ftp-test', 'ftp-edit', 'ftp-delete']],
      ['Public', 'FTP · ftp.public.example:21/resources', ['ftp-test', 'ftp-edit', 'ftp-delete']],
    ]);
    assert.equal(await page.textContent('#set-ftp .set-lead'),
      'Envoie une ressource installée sur ton serveur hébergé (FTP ou FTPS), avec « ensure » ajouté au server.cfg.');

    // Cancelled, then confirmed.
    await page.click('#set-ftp .ftp-row:nth-child(2) [data-action="ftp-delete"]');
    await page.waitForSelector('#modal[open] .modal__text');
    assert.deepEqual(await page.evaluate(() => [
      document.querySelector('#modal .modal__title').textContent, document.querySelector('#modal .modal__text').textContent,
      [...document.querySelectorAll('#modal .modal__foot button')].map((b) => b.textContent),
    ]), ['Supprimer le serveur', "Le serveur et son mot de passe seront oubliés par l'appli.", ['Annuler', 'Retirer']]);
    await page.click('#modal .modal__foot .btn--ghost');
    await flush(page);
    assert.deepEqual(shell.callsOf('ftp_delete'), []);
    await page.click('#set-ftp .ftp-row:nth-child(2) [data-action="ftp-delete"]');
    await page.click('#modal[open] .modal__foot .btn--danger');
    await page.waitForFunction(() => document.querySelectorAll('#set-ftp .ftp-row').length === 2);
    assert.deepEqual(shell.callsOf('ftp_delete'), [{ id: SERVERS[1].id }]);
  });
});

test('the server form: what ftp_save gets, case by case', async () => {
  const fill = async (page, values) => {
    for (const [name, value] of Object.entries(values)) {
      if (name === 'secure') await page.setChecked('#modal [name="secure"]', value);
      else await page.fill(`#modal [name="${name}"]`, value);
    }
  };
  const cases = [
    {
      name: 'new server, empty port and folder, a password with blanks kept as typed',
      open: 'ftp-add',
      values: {
        name: '  Mon serveur  ', host: ' ftp.nouveau.example ', port: '', user: ' nadia ', password: ' pw ', remote_dir: '  ', server_cfg: ' /server.cfg ',
      },
      sent: {
        id: '', name: 'Mon serveur', host: 'ftp.nouveau.example', port: 21, user: 'nadia', password: ' pw ', remote_dir: '/resources', server_cfg: '/server.cfg', secure: true,
      },
    },
    {
      name: 'new server, empty server.cfg stays empty, plain FTP',
      open: 'ftp-add',
      values: {
        host: 'ftp.b.example', port: '2121', remote_dir: '/res', server_cfg: '', secure: false,
      },
      sent: {
        id: '', name: '', host: 'ftp.b.example', port: 2121, user: '', password: '', remote_dir: '/res', server_cfg: '', secure: false,
      },
    },
    {
      name: 'an edit with an empty password keeps the stored one',
      open: 'ftp-edit',
      values: { name: 'Los Santos RP 2' },
      sent: { ...SERVERS[0], name: 'Los Santos RP 2', password: '' },
    },
  ];
  for (const c of cases) {
    const shell = ftpShell();
    await withPage(harness, { shell, setup: setups(SKIPPED, logToasts) }, async ({ page }) => {
      await booted(page);
      await showSettings(page);
      await page.click(`#set-ftp [data-action="${c.open}"]`);
      await page.waitForSelector('#modal[open] .ftp-form');
      await fill(page, c.values);
      await page.click('#modal .modal__foot .btn--primary');
      await until(page, () => saves(shell).length === 1);
      const expected = { ...c.sent };
      delete expected.has_password;
      assert.deepEqual(saves(shell)[0], expected, c.name);
      await page.waitForFunction(() => !document.getElementById('modal').open);
      await page.waitForFunction((n) => document.querySelectorAll('#set-ftp .ftp-row').length === n, shell.ftp.servers.length);
      assert.deepEqual(await toasts(page), ['ok: Enregistré.'], c.name);
    });
  }
});

test('the server form: defaults, the stored password never shown, a refused host and a bad port keep it open', async () => {
  const shell = ftpShell();
  await withPage(harness, { shell, setup: setups(SKIPPED, logToasts), viewport: { width: 1280, height: 900 } }, async (session) => {
    const { page } = session;
    await booted(page);
    await showSettings(page);
    const form = () => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#modal .ftp-form input')]
      .map((i) => [i.name, i.type === 'checkbox' ? i.checked : [i.value, i.placeholder]])));

    await page.click('#set-ftp [data-action="ftp-add"]');
    await page.waitForSelector('#modal[open] .ftp-form');
    assert.equal(await page.textContent('#modal .modal__title'), 'Ajouter un serveur');
    assert.deepEqual(await form(page), {
      name: ['', 'Mon serveur RP'],
      host: ['', 'ftp.monserveur.fr'],
      port: ['21', '21'],
      user: ['', ''],
      password: ['', ''],
      remote_dir: ['/resources', '/resources'],
      server_cfg: ['/server.cfg', '/server.cfg'],
      secure: true,
    });
    await shoot(session, 'ftp-form.png');

    // An empty host: the field's own message, nothing sent.
    await page.click('#modal .modal__foot .btn--primary');
    await flush(page);
    assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.name), 'host');
    // Port 70000: the same.
    await page.fill('#modal [name="host"]', 'ftp.a.example');
    await page.fill('#modal [name="port"]', '70000');
    await page.click('#modal .modal__foot .btn--primary');
    await flush(page);
    assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.name), 'port');
    assert.match(await page.evaluate(() => document.querySelector('#modal [name="port"]').validationMessage), /\S/);
    assert.equal(saves(shell).length, 0);
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), true);

    await page.fill('#modal [name="port"]', '21');

    // A host that is no name and no address: refused on the field, with the
    // example, nothing sent, the form as typed; typing again clears it.
    const hostNote = () => page.evaluate(() => {
      const input = document.querySelector('#modal [name="host"]');
      const note = input.closest('.field').querySelector('.field__error');
      return [note && !note.hidden ? note.textContent : null, input.getAttribute('aria-invalid'), document.activeElement === input];
    });
    const REFUSED = 'Adresse du serveur invalide (ex. ftp.monserveur.fr).';
    for (const host of ['pas un hôte valide!!', 'a b', 'ftp://ftp.a.example', 'ftp.a.example:2121', '-tiret.example', '1.2.3', '999.1.1.1', '[::1']) {
      await page.fill('#modal [name="host"]', host);
      await page.click('#modal .modal__foot .btn--primary');
      await flush(page);
      assert.deepEqual(await hostNote(), [REFUSED, 'true', true], host);
      assert.equal(await page.inputValue('#modal [name="host"]'), host);
    }
    await page.type('#modal [name="host"]', 'x');
    assert.deepEqual(await hostNote(), [null, null, true]);
    assert.equal(saves(shell).length, 0);
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), true);

    // Refused by the back end (its rule has the last word): the same on the
    // field, no toast, the form still open.
    shell.fail('ftp_save', { code: 'bad_request', message: REFUSED });
    await page.fill('#modal [name="host"]', 'ftp.a.example');
    await page.click('#modal .modal__foot .btn--primary');
    await until(page, () => saves(shell).length === 1);
    await page.waitForFunction(() => !!document.querySelector('#modal .field__error:not([hidden])'));
    assert.deepEqual(await hostNote(), [REFUSED, 'true', true]);
    assert.deepEqual(await toasts(page), []);
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), true);
    await page.keyboard.press('Escape');

    // Editing: every field but the password; its placeholder tells one is stored.
    await page.click('#set-ftp .ftp-row:nth-child(1) [data-action="ftp-edit"]');
    await page.waitForSelector('#modal[open] .ftp-form');
    assert.equal(await page.textContent('#modal .modal__title'), 'Modifier le serveur');
    const edit = await form(page);
    assert.deepEqual(edit.password, ['', '••••••••']);
    assert.deepEqual([edit.host[0], edit.port[0], edit.user[0], edit.secure], ['ftp.hebergeur.example', '21', 'nadia', true]);
    await page.keyboard.press('Escape');
    // Without a stored password, no mask.
    await page.click('#set-ftp .ftp-row:nth-child(2) [data-action="ftp-edit"]');
    await page.waitForSelector('#modal[open] .ftp-form');
    assert.deepEqual((await form(page)).password, ['', '']);
    assert.equal((await form(page)).secure, false);
  });
});

test('a password saved makes "mot de passe manquant" go', async () => {
  const shell = ftpShell();
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await showSettings(page);
    await page.click('#set-ftp .ftp-row:nth-child(2) [data-action="ftp-edit"]');
    await page.fill('#modal [name="password"]', 'nouveau');
    await page.click('#modal .modal__foot .btn--primary');
    await page.waitForFunction(() => ![...document.querySelectorAll('#set-ftp .ftp-row small')].some((s) => s.textContent.includes('manquant')));
    assert.equal(saves(shell)[0].password, 'nouveau');
  });
});

test('the test button: folder found, folder missing, a refused login; enabled again each time', async () => {
  const cases = [
    { answer: { ok: true, remote_dir_ok: true }, toast: 'ok: Connexion réussie : le dossier des ressources existe.', ms: 6000 },
    { answer: { ok: true, remote_dir_ok: false }, toast: 'info: Connexion réussie, mais le dossier des ressources est introuvable.', ms: 6000 },
    { error: { code: 'ftp_login', message: 'Connexion refusée : 530 Login incorrect.' }, toast: 'error: Connexion refusée : 530 Login incorrect.', ms: 8000 },
  ];
  const shell = ftpShell();
  await withPage(harness, { shell, setup: setups(SKIPPED, logToasts, logDurations) }, async ({ page }) => {
    await booted(page);
    await showSettings(page);
    for (const [i, c] of cases.entries()) {
      let release;
      shell.answer('ftp_test', () => new Promise((resolve, reject) => {
        release = () => (c.error ? reject(c.error) : resolve(c.answer));
      }));
      await page.click('#set-ftp .ftp-row:nth-child(1) [data-action="ftp-test"]');
      await until(page, () => !!release);
      assert.equal(await page.isDisabled('#set-ftp .ftp-row:nth-child(1) [data-action="ftp-test"]'), true);
      release();
      const got = await toasted(page, i + 1);
      assert.equal(got.at(-1), c.toast);
      await page.waitForFunction(() => !document.querySelector('#set-ftp .ftp-row [data-action="ftp-test"]').disabled);
      assert.equal((await page.evaluate(() => window.__durations)).at(-1), c.ms);
      release = null;
    }
    assert.deepEqual(shell.callsOf('ftp_test'), cases.map(() => ({ id: SERVERS[0].id })));
  });
});

// The project page's side panel of the installed resource, and the sending.
async function showProject(page, code) {
  await page.evaluate((c) => { window.location.hash = `#/project/${c}`; }, code);
  await page.waitForSelector('#view .detail');
}

test('detailSide: resources with a server, resources without one, no resources', async () => {
  const rows = [
    { name: 'with a server', code: 'lsrp-pack', servers: SERVERS, panel: ['Serveur hébergé', 'Ressources : lspd_cars, lspd_eup', 'Envoyer sur mon serveur'] },
    { name: 'no server', code: 'lsrp-pack', servers: [], panel: ['Serveur hébergé', 'Ajoute ton serveur FTP pour y envoyer cette ressource en un clic.', 'Configurer'] },
    { name: 'no resources', code: 'neon', servers: SERVERS, panel: null },
  ];
  for (const r of rows) {
    const shell = ftpShell({ servers: r.servers });
    await withPage(harness, { shell, setup: setups(SKIPPED, servePictures()), viewport: { width: 1280, height: 900 } }, async (session) => {
      const { page } = session;
      await booted(page);
      await showProject(page, r.code);
      const panel = await page.evaluate(() => {
        const p = document.querySelector('.ftp-side');
        return p ? [p.querySelector('.panel__title').textContent, p.querySelector('.ftp-side__text').textContent, p.querySelector('.btn').textContent] : null;
      });
      assert.deepEqual(panel, r.panel, r.name);
      if (r.name === 'no server') {
        await page.evaluate(() => document.querySelector('.ftp-side').scrollIntoView());
        await shoot(session, 'ftp-side-setup.png');
        await page.click('.ftp-side .btn');
        await page.waitForSelector('.settings #set-ftp');
      } else if (r.panel) {
        await page.evaluate(() => document.querySelector('.ftp-side').scrollIntoView());
        await shoot(session, 'ftp-side-deploy.png');
      }
    });
  }
});

test('deploy: one server asks only the confirmation; the result lists the lines added; a double click sends once', async () => {
  const shell = ftpShell({ servers: [SERVERS[0]] });
  await withPage(harness, { shell, setup: setups(SKIPPED, logToasts, logDurations, servePictures()), viewport: { width: 1280, height: 800 } }, async (session) => {
    const { page } = session;
    await booted(page);
    await showProject(page, 'lsrp-pack');
    let release;
    const answer = shell._answers.get('ftp_deploy').value;
    shell.answer('ftp_deploy', () => new Promise((resolve) => { release = () => resolve(answer); }));
    // Two clicks in a row: the second finds the button busy.
    await page.evaluate(() => {
      const b = document.querySelector('.ftp-side [data-action="ftp-deploy"]');
      b.click();
      b.click();
    });
    await page.waitForSelector('#modal[open] .modal__text');
    assert.deepEqual(await page.evaluate(() => [
      document.querySelector('#modal .modal__title').textContent, document.querySelector('#modal .modal__text').textContent,
      [...document.querySelectorAll('#modal .modal__foot button')].map((b) => b.textContent),
    ]), [
      'Envoyer sur mon serveur',
      'Envoyer lspd_cars, lspd_eup sur « Los Santos RP » ? Les fichiers existants du même nom seront remplacés.',
      ['Annuler', 'Envoyer'],
    ]);
    assert.equal(await page.isDisabled('.ftp-side [data-action="ftp-deploy"]'), true);
    await page.click('#modal .modal__foot .btn--primary');
    await until(page, () => !!release);
    assert.deepEqual(await toasted(page, 1), ['info: Envoi en cours…']);
    assert.equal((await page.evaluate(() => window.__durations)).at(-1), 3000);
    // Clicked again while it runs: nothing more.
    await page.evaluate(() => document.querySelector('.ftp-side [data-action="ftp-deploy"]').click());
    await flush(page);
    release();
    await page.waitForSelector('#modal[open] .modal__list');
    assert.deepEqual(await page.evaluate(() => [
      document.querySelector('#modal .modal__title').textContent, document.querySelector('#modal .modal__text').textContent,
      [...document.querySelectorAll('#modal .modal__list li')].map((li) => li.textContent),
    ]), [
      'Ressource envoyée',
      "14 fichier(s) envoyé(s) dans /resources/[orbel]. Redémarre la ressource ou le serveur pour l'activer.",
      ['ensure lspd_cars', 'ensure lspd_eup'],
    ]);
    await shoot(session, 'ftp-deploy-result.png');
    assert.deepEqual(shell.callsOf('ftp_deploy'), [{ id: SERVERS[0].id, code: 'lsrp-pack' }]);
    await page.click('#modal .modal__foot .btn--primary');
    assert.equal(await page.isDisabled('.ftp-side [data-action="ftp-deploy"]'), false);

    // Nothing added to server.cfg: no list. Cancelling the confirmation sends nothing.
    shell.answer('ftp_deploy', { files: 3, remote_dir: '/resources/[orbel]', cfg_added: [] });
    await page.click('.ftp-side [data-action="ftp-deploy"]');
    await page.click('#modal[open] .modal__foot .btn--ghost');
    await flush(page);
    assert.equal(shell.callsOf('ftp_deploy').length, 1);
    assert.equal(await page.isDisabled('.ftp-side [data-action="ftp-deploy"]'), false);
    await page.click('.ftp-side [data-action="ftp-deploy"]');
    await page.click('#modal[open] .modal__foot .btn--primary');
    await page.waitForFunction(() => /^3 fichier/.test((document.querySelector('#modal[open] .modal__text') || {}).textContent || ''));
    assert.equal(await page.$('#modal .modal__list'), null);
    await page.click('#modal .modal__foot .btn--primary');

    // A failure: its message for 9 s.
    shell.fail('ftp_deploy', { code: 'ftp', message: 'Serveur FTP : Connection refused' });
    await page.click('.ftp-side [data-action="ftp-deploy"]');
    await page.click('#modal[open] .modal__foot .btn--primary');
    await page.waitForFunction(() => window.__toasts.some((x) => x.startsWith('error:')));
    assert.equal((await toasts(page)).at(-1), 'error: Serveur FTP : Connection refused');
    assert.equal((await page.evaluate(() => window.__durations)).at(-1), 9000);
    assert.equal(await page.isDisabled('.ftp-side [data-action="ftp-deploy"]'), false);
  });
});

test('deploy with two servers: the choice first, the chosen id sent; no server goes to the settings', async () => {
  const shell = ftpShell();
  await withPage(harness, { shell, setup: setups(SKIPPED, servePictures()) }, async ({ page }) => {
    await booted(page);
    await showProject(page, 'lsrp-pack');
    await page.click('.ftp-side [data-action="ftp-deploy"]');
    await page.waitForSelector('#modal[open] .ftp-choices');
    assert.deepEqual(await page.$$eval('#modal .ftp-choice', (l) => l.map((c) => [c.querySelector('input').checked, c.innerText.replace(/\s+/g, ' ').trim()])), [
      [true, 'Los Santos RP ftp.hebergeur.example · /resources'],
      [false, 'ftp.autre.example ftp.autre.example · /srv/resources'],
    ]);
    // Cancelled: nothing.
    await page.click('#modal .modal__foot .btn--ghost');
    await flush(page);
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
    await page.click('.ftp-side [data-action="ftp-deploy"]');
    await page.click('#modal[open] .ftp-choice:nth-child(2)');
    await page.click('#modal .modal__foot .btn--primary');
    await page.waitForFunction(() => (document.querySelector('#modal[open] .modal__text') || {}).textContent
      === 'Envoyer lspd_cars, lspd_eup sur « ftp.autre.example » ? Les fichiers existants du même nom seront remplacés.');
    await page.click('#modal .modal__foot .btn--primary');
    await page.waitForSelector('#modal[open] .modal__list');
    assert.deepEqual(shell.callsOf('ftp_deploy'), [{ id: SERVERS[1].id, code: 'lsrp-pack' }]);
  });
  // No server at all: the action goes to the settings.
  const none = ftpShell({ servers: [] });
  await withPage(harness, { shell: none, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => {
      const b = document.createElement('button');
      b.setAttribute('data-code', 'lsrp-pack');
      window.ORBLNFeatures.action('ftp-deploy', b);
    });
    await page.waitForSelector('.settings #set-ftp');
  });
});
