'use strict';
// The project page's extras: the member buttons of its head, the files list
// with its install buttons, the beta call-out, the live figures, and the
// context that a bug report carries.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const {
  USER, booted, setups, withStorage, eachCase,
} = require('./lib/boot.js');
const { logToasts, toasted } = require('./lib/toasts.js');
const {
  TYPE_GTAV, TYPE_FIVEM, file, fullRecord, installedCopy, communityShell,
} = require('./fixtures/community.js');

const SETUP = setups(withStorage({ 'orbln.skipLogin': '1' }), logToasts);

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const go = (page, hash) => page.evaluate((h) => { location.hash = h; }, hash);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const openProject = async (page, code) => {
  await go(page, '#/project/' + code);
  await page.waitForSelector(`.detail[data-code="${code}"]`);
};

const SOUNDS = { ...TYPE_GTAV, label: 'Sons', icon: 'fa-volume-high' };
const THREE = [
  file(11, 'Édition solo', TYPE_GTAV, { version: '2.4.1', size: 20971520 }),
  file(12, 'Version FiveM', TYPE_FIVEM, { version: '2.4.0' }),
  { id: 13, name: 'Ancienne', type: SOUNDS, latest: null },
];

// Each row of the files list: name, its line, and what ends it.
const filesView = (page) => page.evaluate(() => {
  const box = document.querySelector('.detail .files');
  if (!box) return null;
  const text = (el) => (el ? el.textContent.replace(/\s+/g, ' ').trim() : null);
  return {
    title: text(box.querySelector('.panel__title')),
    rows: [...box.querySelectorAll('.files__row')].map((row) => [
      text(row.querySelector('strong')),
      text(row.querySelector('.files__end')),
      row.querySelector('[data-action="install-variant"]') ? row.querySelector('[data-action="install-variant"]').getAttribute('data-variant') : null,
    ]),
  };
});

test('files list: shown with two installable files, buttons by state', async () => {
  const cases = [
    { name: 'one file', fields: { variants: [THREE[0], THREE[2]] }, view: null },
    { name: 'an online project', fields: { type: { kind: 'code', label: 'Serveur' }, variants: THREE }, view: null },
    {
      name: 'not installed',
      fields: { variants: THREE },
      view: { title: 'Fichiers disponibles (2)', rows: [['Édition solo', 'Installer', '11'], ['Version FiveM', 'Installer', '12']] },
    },
    {
      name: 'installed: the installed file is marked, the other offered in its place',
      fields: { variants: THREE },
      installed: [installedCopy('neon', 'Neon Drift', { variant: 12 })],
      view: { title: 'Fichiers disponibles (2)', rows: [['Édition solo', 'Installer celui-ci', '11'], ['Version FiveM', 'Installé', null]] },
    },
    {
      name: 'paid: the files without buttons',
      fields: { variants: THREE, free: false, price: 4.99 },
      view: { title: 'Fichiers disponibles (2)', rows: [['Édition solo', '', null], ['Version FiveM', '', null]] },
    },
  ];
  await eachCase(cases, async (c) => {
    const shell = communityShell({
      installed: c.installed || [],
      routes: { 'GET projects/neon': fullRecord('neon', 'Neon Drift', c.fields) },
    });
    await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
      await booted(page);
      await openProject(page, 'neon');
      assert.deepEqual(await filesView(page), c.view, c.name);
    });
  });
});

test('a file\'s install button asks with that file preset; while queued, no buttons', async () => {
  const shell = communityShell({
    routes: { 'GET projects/neon': fullRecord('neon', 'Neon Drift', { variants: THREE }) },
    answers: { install_project: () => new Promise(() => {}) },
  });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openProject(page, 'neon');
    await page.click('.files [data-variant="12"]');
    await page.waitForSelector('#modal[open] .inst');
    assert.equal(await page.evaluate(() => document.querySelector('#modal input[name="inst-variant"]:checked').value), '12');
    await page.check('#modal input[name="inst-accept"]');
    await page.click('#modal .modal__foot .btn--primary');
    await page.waitForFunction(() => window.ORBLN.S.jobs.neon);
    await page.waitForFunction(() => !document.querySelector('.files [data-action="install-variant"]'));
    assert.deepEqual((await filesView(page)).rows, [['Édition solo', '', null], ['Version FiveM', '', null]]);
    assert.equal(shell.callsOf('install_project')[0].options.variant_id, 12);
  });
});

test('head buttons by member: another creator, one\'s own project, a guest', async () => {
  const shell = communityShell();
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    const actions = (p, user) => page.evaluate(([project, who]) => {
      const S = window.ORBLN.S;
      const was = S.user;
      S.user = who;
      const box = document.createElement('div');
      box.innerHTML = window.ORBLNFeatures.detailActions(project, null);
      S.user = was;
      return [...box.children].map((el) => el.getAttribute('data-action') + (el.title ? ':' + el.title : ''));
    }, [p, user]);
    assert.deepEqual(await actions({ code: 'neon', creator: 'Zoé' }, USER), [
      'pack-add:Ajouter à un pack', 'follow', 'feedback:Signaler un bug ou proposer une idée', 'report:Signaler à la modération',
    ]);
    // The creator's name in another case is still the member.
    assert.deepEqual(await actions({ code: 'neon', creator: { username: 'NADIA' } }, USER), [
      'pack-add:Ajouter à un pack', 'feedback:Signaler un bug ou proposer une idée',
    ]);
    assert.deepEqual(await actions({ code: 'neon', creator: 'Zoé' }, null), []);
  });
});

test('beta: joining saves the list, checks for updates quietly and redraws', async () => {
  const shell = communityShell({
    settings: { beta: ['other'] },
    installed: [installedCopy('neon', 'Neon Drift')],
    routes: { 'GET projects/neon': fullRecord('neon', 'Neon Drift', { is_tester: true }) },
    answers: { check_updates: [] },
  });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openProject(page, 'neon');
    const callout = () => page.evaluate(() => {
      const box = document.querySelector('.detail .beta');
      return [box.querySelector('p').textContent, box.querySelector('button').textContent];
    });
    assert.deepEqual(await callout(), ['Active les bêtas pour tester les nouvelles versions avant tout le monde.', 'Recevoir les bêtas']);
    const checks = shell.callsOf('check_updates').length;
    await page.click('.detail [data-action="beta"]');
    await page.waitForFunction(() => document.querySelector('.detail .beta button').textContent === 'Revenir aux versions stables');
    assert.deepEqual(await callout(), ['Tu reçois les versions bêta dès leur sortie.', 'Revenir aux versions stables']);
    assert.deepEqual(shell.callsOf('settings_set').map((a) => a.patch), [{ beta: ['other', 'neon'] }]);
    assert.equal(shell.callsOf('check_updates').length, checks + 1);
    // Quiet: no "no update" toast.
    assert.deepEqual(await toasted(page, 1), ['ok: Bêtas activées pour ce projet.']);

    await page.click('.detail [data-action="beta"]');
    await page.waitForFunction(() => document.querySelector('.detail .beta button').textContent === 'Recevoir les bêtas');
    assert.deepEqual(shell.callsOf('settings_set').map((a) => a.patch)[1], { beta: ['other'] });
  });
});

test('live figures: status, players, labelled metrics, the notes', async () => {
  const shell = communityShell();
  const cases = [
    { name: 'only offline', live: { online: false }, view: { status: 'Hors ligne', off: true, sub: null, players: null, metrics: [], note: false } },
    { name: 'nothing known', live: { metrics: { unknownThing: 3 } }, view: null },
    {
      name: 'roblox: no "playing"',
      live: {
        kind: 'roblox', players: 320, metrics: { playing: 320, visits: 1234567, favorites: 88.6 },
      },
      view: {
        status: 'Statistiques en direct', off: false, sub: null, players: '320 joueurs connectés', metrics: [['Visites', '1,2 M'], ['Favoris', '89']], note: false,
      },
    },
    {
      name: 'fortnite, with its note',
      live: {
        online: true,
        kind: 'fortnite',
        name: 'neon-drift-7291',
        source: 'Fortnite Ecosystem',
        stale: true,
        players: 1284,
        max: 2048,
        metrics: {
          averageMinutesPerPlayer: 12.34, plays: 91345, version: 'v12', unknownThing: 3, peakCCU: 410.4,
        },
      },
      view: {
        status: 'En ligne · neon-drift-7291',
        off: false,
        sub: 'Fortnite Ecosystem · données anciennes',
        players: '1 284 / 2 048 joueurs simultanés (pic du dernier jour)',
        metrics: [['Durée moyenne', '12,3 min'], ['Parties', '91 k'], ['Version', 'v12'], ['Pic de joueurs', '410']],
        note: true,
      },
    },
  ];
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    for (const c of cases) {
      const view = await page.evaluate((live) => {
        const box = document.createElement('div');
        box.innerHTML = window.ORBLNFeatures.detailTop({ code: 'neon', live }, null);
        const block = box.querySelector('.live');
        if (!block) return box.innerHTML === '' ? null : box.innerHTML;
        const text = (el) => (el ? el.textContent.replace(/\s+/g, ' ').trim() : null);
        return {
          status: text(block.querySelector('.live__status')),
          off: !!block.querySelector('.live__dot.is-off'),
          sub: text(block.querySelector('.live__sub')),
          players: text(block.querySelector('.live__players')),
          metrics: [...block.querySelectorAll('.live__metric')].map((m) => [text(m.querySelector('dt')), text(m.querySelector('dd'))]),
          note: !!block.querySelector('.live__note'),
        };
      }, c.live);
      assert.deepEqual(view, c.view, c.name);
    }
    // The interface language's decimal mark: a point in English.
    const english = await page.evaluate(async () => {
      await window.I18N.set('en');
      const box = document.createElement('div');
      box.innerHTML = window.ORBLNFeatures.liveBlock({ live: { metrics: { averageMinutesPerPlayer: 7.06 } } });
      return box.querySelector('dd').textContent;
    });
    assert.equal(english, '7.1 min');
  });
});

test('bug report context: the game slot of each install target', async () => {
  const cases = [
    { target: 'gtav_legacy', game: { slot: 'gta5_legacy', edition: null } },
    { target: 'gtav_mods', game: { slot: 'gta5_legacy', edition: null } },
    { target: 'fivem_resources', game: { slot: 'fivem_server', edition: null } },
    // A slot without a valid folder.
    { target: 'rdr2_lml', game: null },
    { target: 'redm_resources', game: null },
    { target: 'gtav_legacy_extra', game: null },
  ];
  for (const c of cases) {
    const shell = communityShell({
      settings: { valid: ['gta5_legacy', 'fivem_server'] },
      installed: [
        installedCopy('neon', 'Neon Drift', { install_target: c.target, mode: 'files', disabled: true }),
        installedCopy('other', 'Other', { install_target: c.target }),
        installedCopy('third', 'Third', { install_target: 'elsewhere' }),
      ],
    });
    await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
      await booted(page);
      const context = await page.evaluate(() => window.ORBLNFeatures.feedbackContext('neon'));
      assert.deepEqual(context, {
        app: '0.8.3',
        os: 'Linux',
        lang: 'fr',
        installed: {
          version: '1.2.0', mode: 'files', target: c.target, disabled: true,
        },
        game: c.game,
        other_mods: 1,
      }, c.target);
      if (c.target !== 'gtav_legacy') return;
      const missing = await page.evaluate(() => window.ORBLNFeatures.feedbackContext('absent'));
      assert.deepEqual([missing.installed, missing.game, missing.other_mods], [null, null, 0]);
    });
  }
});

test('a bug report or idea: the body sent, a short message stopped on the field, a site refusal keeps the form', async () => {
  let refuse = true;
  const shell = communityShell({
    installed: [installedCopy('neon', 'Neon Drift', { version: '1.1.0' })],
    routes: {
      'GET projects/neon': fullRecord('neon', 'Neon Drift'),
      'POST projects/:code/feedback': () => {
        if (refuse) {
          refuse = false;
          throw { code: 'rate_limited', message: 'Attends un peu avant de renvoyer.' };
        }
        return { message: 'Message envoyé au créateur.' };
      },
    },
  });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openProject(page, 'neon');
    await page.click('.detail [data-action="feedback"]');
    await page.waitForSelector('#modal[open] .fb');
    const shown = JSON.parse(await page.locator('#modal .fb__json').textContent());
    const send = () => page.locator('#modal .modal__foot button', { hasText: 'Envoyer' }).click();

    // Empty, then too short: the field says so, nothing is sent.
    await send();
    await page.fill('#modal [name="fb-message"]', 'court');
    await send();
    assert.equal(await page.evaluate(() => document.querySelector('#modal [name="fb-message"]').validity.tooShort), true);
    assert.equal(shell.site.requested('POST').length, 0);

    await page.click('#modal .fb__type label:has([value="idee"])');
    await page.fill('#modal [name="fb-message"]', '  Ajouter une version de jour, svp.  ');
    await send();
    assert.deepEqual(await toasted(page, 1), ['error: Attends un peu avant de renvoyer.']);
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), true);
    await send();
    await page.waitForFunction(() => !document.getElementById('modal').open);
    const sent = shell.site.requested('POST', 'projects/neon/feedback').map((r) => r.body);
    assert.equal(sent.length, 2);
    assert.deepEqual(sent[1], {
      type: 'idee', message: 'Ajouter une version de jour, svp.', version: '1.1.0', context: shown,
    });
    assert.deepEqual((await toasted(page, 2))[1], 'ok: Message envoyé au créateur.');
    await sleep(0);
  });
});
