'use strict';
// Packs: installing a mixed pack (which projects, which file, the terms, one
// install at a time in pack order), creator terms that try to act on the
// page, and the owner's changes: moving, removing, deleting, creating, and
// adding a project from its page.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const {
  booted, setups, withStorage,
} = require('./lib/boot.js');
const { logToasts, toasts, toasted } = require('./lib/toasts.js');
const {
  CGU_URL, TYPE_GTAV, TYPE_FIVEM, card, file, fullRecord, installedCopy, packCard, communityShell,
} = require('./fixtures/community.js');

const SETUP = setups(withStorage({ 'orbln.skipLogin': '1' }), logToasts);

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const go = (page, hash) => page.evaluate((h) => { location.hash = h; }, hash);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const openPack = async (page, code) => {
  await go(page, '#/pack/' + code);
  await page.waitForSelector(`.pack-page[data-code="${code}"]`);
};

const dialogOpen = (page) => page.evaluate(() => document.getElementById('modal').open);
const dialogButton = (page, label) => page.locator('#modal .modal__foot button', { hasText: label });

// A pack of every kind of project: an update, an online project, a file
// offered in two variants, a paid one, one coming soon, one up to date.
const MIX = {
  ...packCard('MIX1', 'Tout Los Santos', { count: 6 }),
  mine: false,
  projects: [
    card('upd', 'Mise à jour', { latest: { id: 5, version: '2.0.0', size: 2097152 } }),
    card('online', 'Serveur RP', { type: { kind: 'code', label: 'Serveur FiveM' }, has_file: false, latest: null }),
    card('duo', 'Duo', { latest: { id: 4, version: '1.0.0', size: 1048576 } }),
    card('paid', 'Payant', { free: false }),
    card('soon', 'Bientôt', { coming_soon: true }),
    card('fresh', 'À jour'),
  ],
};

const RECORDS = {
  upd: fullRecord('upd', 'Mise à jour'),
  duo: fullRecord('duo', 'Duo', {
    // The first file's game is not on this PC: the second one is offered.
    variants: [file(41, 'Version FiveM', TYPE_FIVEM), file(42, 'Édition solo', TYPE_GTAV), { id: 43, name: 'Ancienne', type: TYPE_GTAV, latest: null }],
    terms: { cgu_version: '4', hash: 'h', project_html: '<p>Pas de revente.</p>' },
  }),
};

test('a mixed pack installs its eligible projects one at a time, in pack order', async () => {
  let installed = [installedCopy('upd', 'Mise à jour', { version: '1.0.0' }), installedCopy('fresh', 'À jour')];
  const calls = [];
  const shell = communityShell({
    installed: () => installed,
    routes: {
      'GET packs/MIX1': MIX,
      'GET projects/upd': RECORDS.upd,
      'GET projects/duo': RECORDS.duo,
    },
    answers: {
      check_updates: [{ code: 'upd', status: 'update_available' }, { code: 'fresh', status: 'up_to_date' }],
      // Each install waits for the test; the first one fails.
      install_project: ({ options }) => new Promise((resolve, reject) => {
        calls.push({ options, resolve, reject });
      }),
    },
  });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => window.ORBLN.checkUpdates(true));
    assert.deepEqual(await toasted(page, 1), ['info: 1 mise(s) à jour disponible(s).']);
    await openPack(page, 'MIX1');
    assert.equal(await page.locator('[data-action="pack-install"]').innerText(), 'Tout installer (2)');

    await page.click('[data-action="pack-install"]');
    await page.waitForSelector('#modal[open] .pack-install');
    assert.deepEqual(await page.evaluate(() => ({
      title: document.querySelector('#modal .modal__title').textContent,
      lead: document.querySelector('#modal .pack-install__lead').textContent,
      list: [...document.querySelectorAll('#modal .pack-install__list li')].map((li) => li.textContent),
      sections: [...document.querySelectorAll('#modal details')].map((d) => [d.querySelector('summary').textContent, d.open]),
      accept: document.querySelector('#modal .inst-accept').textContent,
    })), {
      title: 'Tout installer (2)',
      lead: "Les projets s'installent les uns après les autres, dans l'ordre du pack (environ 3,0 Mo).",
      list: ['Mise à jour', 'Duo (Édition solo)'],
      // One creator's terms in a pack of several: under its title, closed.
      sections: [['Duo — conditions du créateur', false]],
      accept: "J'accepte les conditions générales et celles du créateur",
    });

    // The tick is required.
    await dialogButton(page, 'Installer').click();
    assert.deepEqual((await toasted(page, 2)).slice(1), ["info: Coche la case pour accepter les conditions d'utilisation."]);
    assert.equal(await dialogOpen(page), true);
    assert.equal(calls.length, 0);

    await page.check('#modal input[name="inst-accept"]');
    await page.check('#modal input[name="inst-remember"]');
    await dialogButton(page, 'Installer').click();
    await page.waitForFunction(() => !document.getElementById('modal').open);
    // The remembered choices carry the first project's terms version.
    assert.deepEqual(shell.callsOf('settings_set').map((a) => a.patch), [{ cgu_accepted: '3', install_mode: 'auto' }]);

    // Held until the previous install ends, even when it fails.
    while (calls.length < 1) await sleep(10);
    await sleep(150);
    assert.equal(calls.length, 1);
    calls[0].reject({ code: 'network', message: 'Connexion perdue.' });
    while (calls.length < 2) await sleep(10);
    installed = [...installed, installedCopy('duo', 'Duo', { variant: 42 })];
    calls[1].resolve(installedCopy('duo', 'Duo', { variant: 42 }));
    await page.waitForFunction(() => !document.querySelector('.pack-page .is-busy'));

    assert.deepEqual(calls.map((c) => [c.options.code, c.options.variant_id, c.options.manual]), [['upd', 11, false], ['duo', 42, false]]);
    assert.equal(shell.site.requested('POST', 'packs/MIX1/installed').length, 1);
    // Read again for each project; the pack page itself once.
    assert.deepEqual(shell.site.requested('GET').map((r) => r.path).filter((p) => /^(packs|projects)\//.test(p)), ['packs/MIX1', 'projects/upd', 'projects/duo']);
  });
});

test('pack page states: all installed, or neither button when nothing can be installed', async () => {
  const cases = [
    {
      name: 'every installable project up to date',
      pack: { ...MIX, projects: [MIX.projects[5], MIX.projects[1]] },
      installed: [installedCopy('fresh', 'À jour')],
      actions: ['Tout est installé', 'Copier le lien'],
    },
    {
      name: 'online and paid projects only',
      pack: { ...MIX, projects: [MIX.projects[1], MIX.projects[3]] },
      installed: [],
      actions: ['Copier le lien'],
    },
  ];
  for (const c of cases) {
    const shell = communityShell({ installed: c.installed, routes: { 'GET packs/MIX1': c.pack } });
    await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
      await booted(page);
      await openPack(page, 'MIX1');
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.pack-page .page__actions > *')]
        .map((el) => el.textContent.trim())), c.actions, c.name);
    });
  }
});

test('creator terms cannot act on the page from the pack dialog', async () => {
  const TRAP = '<p>Pas de revente.</p>'
    + '<button data-action="uninstall" data-code="victim" class="btn">Désinstaller</button>'
    + '<script>window.__pwned = 1</script>'
    + '<a href="javascript:window.__pwned = 2">Lire la suite</a>';
  const pack = { ...MIX, projects: [card('trap', 'Piège'), card('calm', 'Calme')] };
  const shell = communityShell({
    installed: [installedCopy('victim', 'Victime')],
    routes: {
      'GET packs/MIX1': pack,
      'GET projects/trap': fullRecord('trap', 'Piège', { terms: { cgu_version: '3', hash: 'h', project_html: TRAP, cgu_url: CGU_URL } }),
      'GET projects/calm': fullRecord('calm', 'Calme', { terms: { cgu_version: '3', hash: 'h', project_html: '<p>Cite-moi.</p>' } }),
    },
    answers: { uninstall_project: null },
  });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openPack(page, 'MIX1');
    await page.click('[data-action="pack-install"]');
    await page.waitForSelector('#modal[open] .pack-install');
    const view = await page.evaluate(() => {
      const sections = [...document.querySelectorAll('#modal details')];
      return {
        sections: sections.map((d) => [d.querySelector('summary').textContent, d.open]),
        boxes: sections.map((d) => d.querySelector('.inst-terms__box').innerHTML),
        actions: [...document.querySelectorAll('#modal .modal__body [data-action]')].map((el) => el.getAttribute('data-action')),
        accept: document.querySelector('#modal .inst-accept').textContent,
      };
    });
    // Several projects' terms: closed, each under its project's title.
    assert.deepEqual(view.sections, [['Piège — conditions du créateur', false], ['Calme — conditions du créateur', false]]);
    assert.doesNotMatch(view.boxes[0], /<button|<script|javascript:|data-action/i);
    assert.match(view.boxes[0], /Pas de revente\./);
    assert.deepEqual(view.actions, ['open-url']);
    assert.equal(view.accept, "J'accepte les conditions générales et celles du créateur");

    await page.click('#modal details summary');
    const where = page.locator('#modal .inst-terms__box', { hasText: 'Désinstaller' });
    if (await where.count()) await where.getByText('Désinstaller').click();
    else await page.click('#modal .inst-terms__box');
    await page.locator('#modal .inst-terms__box a', { hasText: 'Lire la suite' }).click().catch(() => {});
    await sleep(200);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.evaluate(() => !!document.querySelector('#modal[open] .pack-install')), true);
    assert.equal(shell.callsOf('uninstall_project').length, 0);
    assert.equal(shell.callsOf('open_url').length, 0);
  });
});

test('the owner moves, removes and deletes; each answer redraws the pack', async () => {
  const rows = [card('aaaa', 'Alpha'), card('bbbb', 'Bravo'), card('cccc', 'Charlie')];
  let pack = { ...packCard('MINE1', 'Mon pack', { author: 'nadia', count: 3 }), mine: true, projects: rows };
  const order = ({ body }) => {
    pack = { ...pack, projects: body.codes.map((c) => rows.find((p) => p.code === c)) };
    return { message: 'Ordre enregistré.', pack };
  };
  const shell = communityShell({
    routes: {
      'GET packs/MINE1': () => pack,
      'GET packs': [],
      'POST packs/:code/order': order,
      'POST packs/:code/items': ({ body }) => {
        pack = { ...pack, projects: pack.projects.filter((p) => p.code !== body.code) };
        return { message: 'Retiré du pack.', pack };
      },
      'DELETE packs/:code': null,
    },
  });
  const arrows = (page) => page.evaluate(() => [...document.querySelectorAll('.pack-row')].map((row) => [
    row.getAttribute('data-project'),
    row.querySelector('[data-dir="-1"]').disabled,
    row.querySelector('[data-dir="1"]').disabled,
  ]));
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openPack(page, 'MINE1');
    assert.deepEqual(await arrows(page), [['aaaa', true, false], ['bbbb', false, false], ['cccc', false, true]]);
    // The arrows say what they do.
    assert.deepEqual(await page.evaluate(() => ['-1', '1'].map((dir) => {
      const b = document.querySelector(`.pack-row [data-dir="${dir}"]`);
      return [b.title, b.getAttribute('aria-label')];
    })), [['Monter', 'Monter'], ['Descendre', 'Descendre']]);

    await page.click('.pack-row[data-project="aaaa"] [data-dir="1"]');
    await page.waitForFunction(() => document.querySelector('.pack-row').getAttribute('data-project') === 'bbbb');
    await page.click('.pack-row[data-project="aaaa"] [data-dir="1"]');
    await page.waitForFunction(() => document.querySelector('.pack-row:last-child').getAttribute('data-project') === 'aaaa');
    assert.deepEqual(shell.site.requested('POST', 'packs/MINE1/order').map((r) => r.body.codes),
      [['bbbb', 'aaaa', 'cccc'], ['bbbb', 'cccc', 'aaaa']]);
    assert.deepEqual(await arrows(page), [['bbbb', true, false], ['cccc', false, false], ['aaaa', false, true]]);
    // A move past the end, asked directly, sends nothing.
    await page.evaluate(() => {
      const b = document.querySelector('.pack-row:last-child [data-dir="1"]');
      b.disabled = false;
      b.click();
    });
    await sleep(100);
    assert.equal(shell.site.requested('POST', 'packs/MINE1/order').length, 2);

    await page.click('.pack-row[data-project="cccc"] [data-action="pack-remove"]');
    await page.waitForFunction(() => document.querySelectorAll('.pack-row').length === 2);
    assert.deepEqual(shell.site.requested('POST', 'packs/MINE1/items').map((r) => r.body), [{ code: 'cccc', add: 0 }]);

    // Under the last toast: clicked in the page.
    await page.evaluate(() => document.querySelector('[data-action="pack-delete"]').click());
    await page.waitForSelector('#modal[open]');
    assert.equal(await page.locator('#modal .modal__text').innerText(), 'Le pack « Mon pack » sera supprimé (les projets restent installés).');
    await dialogButton(page, 'Retirer').click();
    await page.waitForFunction(() => location.hash === '#/packs');
    assert.deepEqual(shell.site.requested('DELETE').map((r) => [r.path, r.body]), [['packs/MINE1', {}]]);
    // The second move's message comes while the first one's is shown: the
    // same toast says it again.
    const log = await toasts(page);
    assert.deepEqual(log.filter((x, i) => x !== log[i - 1]), ['ok: Ordre enregistré.', 'ok: Retiré du pack.', 'ok: Pack supprimé.']);
  });
});

// The site out of reach: no "Aucun pack pour l'instant" nor "Pack
// introuvable", but the error with a retry; a pack the site does not know
// is still "introuvable".
test('packs the site could not give show the error and a retry; an unknown pack is not found', async () => {
  let down = true;
  const offline = () => { throw { code: 'offline', message: 'Impossible de joindre le site Kavrin Interactive. Vérifie ta connexion.' }; };
  const shell = communityShell({
    routes: {
      'GET packs': () => (down ? offline() : [packCard('NUIT2024', 'Nuits de Los Santos')]),
      'GET packs/NUIT2024': () => (down ? offline() : { ...packCard('NUIT2024', 'Nuits de Los Santos'), mine: false, projects: [] }),
      'GET packs/GONE': () => { throw { code: 'not_found', message: 'Pack introuvable.' }; },
    },
  });
  const emptyState = (page) => page.evaluate(() => [...document.querySelectorAll('#view .empty h2, #view .empty p, #view .empty .btn')]
    .map((el) => el.innerText.trim()));
  const ERROR = ['Une erreur est survenue.', 'Impossible de joindre le site Kavrin Interactive. Vérifie ta connexion.', 'Réessayer'];
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/packs');
    await page.waitForSelector('[data-screen="packs"] .empty');
    assert.deepEqual(await emptyState(page), ERROR);
    await go(page, '#/pack/NUIT2024');
    await page.waitForSelector('[data-screen="pack"] .empty');
    assert.deepEqual(await emptyState(page), [...ERROR, 'Retour']);
    await go(page, '#/pack/GONE');
    await page.waitForFunction(() => /Pack introuvable/.test((document.querySelector('[data-screen="pack"] .empty') || {}).innerText || ''));
    assert.deepEqual(await emptyState(page), ['Pack introuvable', 'Pack introuvable.', 'Retour']);

    // Back online: the retry draws the list.
    await go(page, '#/packs');
    await page.waitForSelector('[data-screen="packs"] .empty');
    down = false;
    await page.click('[data-action="screen-retry"]');
    await page.waitForSelector('[data-screen="packs"] [data-pack="NUIT2024"]');
    assert.equal(shell.site.requested('GET', 'packs').length, 3);
  });
});

test('a refused creation keeps the form open; a created pack opens', async () => {
  const made = { ...packCard('NEUF01', 'Mes voitures', { author: 'nadia', count: 0 }), mine: true, projects: [] };
  const shell = communityShell({
    routes: {
      'GET packs': [],
      'POST packs': ({ body }) => {
        if (!body.titre) throw { code: 'bad_request', message: 'Donne un nom au pack.' };
        return { message: 'Pack créé.', pack: made };
      },
      'GET packs/NEUF01': made,
    },
  });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/packs');
    await page.click('[data-action="pack-new"]');
    await page.waitForSelector('#modal[open] .pack-form');
    assert.equal(await page.isChecked('#modal [name="public"]'), true);
    await page.fill('#modal [name="titre"]', '   ');
    await dialogButton(page, 'Créer le pack').click();
    assert.deepEqual(await toasted(page, 1), ['error: Donne un nom au pack.']);
    assert.equal(await dialogOpen(page), true);

    await page.fill('#modal [name="titre"]', '  Mes voitures ');
    await page.fill('#modal [name="description"]', ' De nuit. ');
    await page.uncheck('#modal [name="public"]');
    await dialogButton(page, 'Créer le pack').click();
    await page.waitForSelector('.pack-page[data-code="NEUF01"]');
    assert.deepEqual(shell.site.requested('POST', 'packs').map((r) => r.body), [
      { titre: '', description: '', public: 1 },
      { titre: 'Mes voitures', description: 'De nuit.', public: 0 },
    ]);
  });
});

test('a project goes into an existing pack, or into a new one', async () => {
  let mine = [];
  const shell = communityShell({
    routes: {
      'GET projects/neon': fullRecord('neon', 'Neon Drift'),
      'GET me/packs': () => mine,
      'POST packs/:code/items': { message: 'Ajouté.' },
      'POST packs': ({ body }) => ({ message: 'Pack créé.', pack: packCard('NEW2', body.titre) }),
    },
  });
  const pick = async (page, label) => {
    await page.click('.detail [data-action="pack-add"]');
    await page.waitForSelector('#modal[open] .pack-pick');
    if (label) await page.locator('#modal .pack-pick label', { hasText: label }).click();
  };
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/project/neon');
    await page.waitForSelector('.detail[data-code="neon"] [data-action="pack-add"]');

    // No pack yet: straight to the form, the project in the new pack.
    await page.click('.detail [data-action="pack-add"]');
    await page.waitForSelector('#modal[open] .pack-form');
    await page.fill('#modal [name="titre"]', 'Premier');
    await dialogButton(page, 'Créer le pack').click();
    await page.waitForFunction(() => !document.getElementById('modal').open);

    mine = [packCard('NUIT2024', 'Nuits', { count: 3 }), packCard('VIDE', 'Vide', { count: null })];
    await pick(page);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#modal .pack-pick label')].map((l) => l.innerText.replace(/\s+/g, ' ').trim())),
      ['Nuits 3 projet(s)', 'Vide 0 projet(s)', 'Nouveau pack']);
    // Nothing chosen: stays open.
    await dialogButton(page, 'Ajouter').click();
    await sleep(100);
    assert.equal(await dialogOpen(page), true);
    await page.locator('#modal .pack-pick label', { hasText: 'Nuits' }).click();
    await dialogButton(page, 'Ajouter').click();
    await page.waitForFunction(() => !document.getElementById('modal').open);

    await pick(page, 'Nouveau pack');
    await dialogButton(page, 'Ajouter').click();
    await page.waitForSelector('#modal[open] .pack-form');
    await page.fill('#modal [name="titre"]', 'Deuxième');
    await dialogButton(page, 'Créer le pack').click();
    await page.waitForFunction(() => !document.getElementById('modal').open);

    assert.deepEqual(shell.site.requested('POST', 'packs').map((r) => r.body), [
      { titre: 'Premier', description: '', public: 1, projects: ['neon'] },
      { titre: 'Deuxième', description: '', public: 1, projects: ['neon'] },
    ]);
    assert.deepEqual(shell.site.requested('POST', 'packs/NUIT2024/items').map((r) => r.body), [{ code: 'neon', add: 1 }]);
    // The member's packs are read again after each change.
    assert.equal(shell.site.requested('GET', 'me/packs').length, 3);
    await page.waitForFunction(() => window.__toasts.length >= 5);
    assert.deepEqual(await toasts(page), ['ok: Pack créé.', 'ok: Ajouté au pack « Premier ».', 'ok: Ajouté.', 'ok: Pack créé.', 'ok: Ajouté au pack « Deuxième ».']);
  });
});
