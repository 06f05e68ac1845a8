'use strict';
// The studio editor's team, statistics, feedback and settings tabs: what
// each role sees and sends, the bar charts' geometry, the count of new
// feedback, the publication buttons and the share snippets.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { until } = require('./lib/wait.js');
const {
  booted, eachCase, serveScript, setups, withStorage,
} = require('./lib/boot.js');
const { servePictures } = require('./lib/pictures.js');
const { logToasts, toasted } = require('./lib/toasts.js');
const {
  account, edited, StudioSite, studioShell, openTab, mark, redrawn, writes, STATS, FEEDBACK, days30,
} = require('./fixtures/studio.js');

const SETUP = setups(withStorage({ 'orbln.skipLogin': '1' }), servePictures(), logToasts);

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

async function answer(page, fill) {
  await page.waitForSelector('#modal[open]');
  if (fill !== undefined) await page.fill('#st-ask', fill);
  await page.click('#modal .modal__foot button:last-child');
  await page.waitForFunction(() => !document.getElementById('modal').open);
}

const TEAM = [
  {
    id: 11, username: 'zoe', avatar: null, status: 'accepte', role: 'editeur', credit: 'Scripts',
  },
  {
    id: 12, username: 'marco', avatar: null, status: 'accepte', role: 'credit', credit: 'Textures',
  },
  {
    id: 13, username: 'lina', avatar: null, status: 'invite', role: 'editeur', credit: '',
  },
];

const teamView = (page) => page.evaluate(() => {
  const text = (el) => (el ? el.innerText.replace(/\s+/g, ' ').trim() : null);
  const body = document.querySelector('.st-body');
  return {
    members: [...body.querySelectorAll('.st-member')].map((m) => [
      text(m.querySelector('.st-member__who')),
      m.tagName === 'FORM' ? 'form' : text(m.querySelector('.st-member__role') || m.querySelector(':scope > .chip')),
      [...m.querySelectorAll('[data-st]')].map((b) => b.getAttribute('data-st')),
    ]),
    panels: [...body.querySelectorAll('.panel__title')].map((h) => h.textContent),
    leave: !!body.querySelector('[data-st="team-leave"]'),
    ownerOnly: text(body.querySelector('.st-owner-only .st-callout__text')),
  };
});

// The team as a member who does not manage it sees it.
const READ_ONLY = [
  ['nadia', 'Propriétaire', []],
  ['zoe', 'Co-auteur · Scripts', []],
  ['marco', 'Crédité · Textures', []],
  ['lina Invité', 'Co-auteur', []],
];

const TEAM_CASES = [
  {
    name: 'owner',
    permissions: { role: 'owner', can_admin: true, can_edit: true },
    want: {
      members: [
        ['nadia', 'Propriétaire', []],
        ['zoe', 'form', ['team-transfer', 'team-remove']],
        ['marco', 'form', ['team-remove']],
        ['lina Invité', 'form', ['team-remove']],
      ],
      panels: ['Équipe', 'Inviter un membre', 'Testeurs (bêta)'],
      leave: false,
      ownerOnly: null,
    },
  },
  {
    name: 'co-author',
    permissions: { role: 'editeur', can_admin: false, can_edit: true },
    want: {
      members: READ_ONLY,
      panels: ['Équipe', 'Testeurs (bêta)'],
      leave: true,
      ownerOnly: "Seul le propriétaire gère l'équipe.",
    },
  },
  {
    name: 'credited member',
    permissions: { role: 'credit', can_admin: false, can_edit: false },
    leaves: true,
    want: {
      members: READ_ONLY,
      panels: ['Équipe'],
      leave: true,
      ownerOnly: "Seul le propriétaire gère l'équipe.",
    },
  },
];

test('the team tab by role, and leaving a project returns to the studio', async () => {
  await eachCase(TEAM_CASES, async (c) => {
    const site = new StudioSite({
      'GET studio/projects/:code': edited('neon', 'Neon Drift', { team: TEAM, testers: [], permissions: c.permissions }),
      'POST studio/projects/:code/team': () => ({ message: 'Tu as quitté le projet.', left: true }),
    });
    await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
      await booted(page);
      await openTab(page, 'neon', 'equipe');
      assert.deepEqual(await teamView(page), c.want, c.name);
      if (!c.leaves) return;
      await page.click('[data-st="team-leave"]');
      assert.equal(await page.textContent('#modal .modal__title'), 'Quitter ce projet ?');
      await answer(page);
      await page.waitForFunction(() => location.hash === '#/studio' && document.querySelector('[data-screen="studio"]'));
      assert.deepEqual(await writes(site, 1), [['POST', 'studio/projects/neon/team', { action: 'leave' }]]);
      assert.deepEqual(await toasted(page, 1), ['ok: Tu as quitté le projet.']);
    });
  });
});

test('an owner invites, updates, hands over and removes members, and manages testers', async () => {
  let project = edited('neon', 'Neon Drift', { team: TEAM, testers: [{ username: 'alex', avatar: null }] });
  const reply = (p) => {
    project = p;
    return { message: 'Équipe mise à jour.', project };
  };
  const site = new StudioSite({
    'GET studio/projects/:code': () => project,
    'POST studio/projects/:code/team': ({ body }) => {
      if (body.pseudo === 'personne') throw { code: 'api_error', message: 'Membre introuvable.' };
      return reply(project);
    },
    'POST studio/projects/:code/testers': ({ body }) => reply({
      ...project, testers: body.add === '1' ? [...project.testers, { username: body.pseudo }] : project.testers.filter((x) => x.username !== body.pseudo),
    }),
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openTab(page, 'neon', 'equipe');

    // A name nobody has: the site's message, the form kept as typed.
    await page.fill('[data-st-form="invite"] [name="pseudo"]', ' personne ');
    await page.click('[data-st-form="invite"] button[type="submit"]');
    assert.deepEqual(await toasted(page, 1), ['error: Membre introuvable.']);
    assert.equal(await page.inputValue('[data-st-form="invite"] [name="pseudo"]'), ' personne ');

    await page.fill('[data-st-form="invite"] [name="pseudo"]', '  Kira ');
    await page.selectOption('[data-st-form="invite"] [name="role"]', 'credit');
    await page.fill('[data-st-form="invite"] [name="credit"]', 'Sons');
    await mark(page);
    await page.click('[data-st-form="invite"] button[type="submit"]');
    await writes(site, 2);
    await redrawn(page);

    await page.selectOption('[data-st-form="member"][data-id="12"] [name="role"]', 'editeur');
    await page.fill('[data-st-form="member"][data-id="12"] [name="credit"]', 'Modèles 3D');
    await mark(page);
    await page.press('[data-st-form="member"][data-id="12"] [name="credit"]', 'Enter');
    await writes(site, 3);
    await redrawn(page);

    await mark(page);
    await page.click('[data-st="team-transfer"][data-id="11"]');
    assert.deepEqual(await page.$$eval('#modal .modal__title, #modal .modal__text', (els) => els.map((e) => e.textContent)),
      ['Transférer le projet à zoe ?', 'zoe devient propriétaire. Tu restes co-auteur.']);
    await answer(page);
    await writes(site, 4);
    await redrawn(page);

    await mark(page);
    await page.click('[data-st="team-remove"][data-id="13"]');
    assert.equal(await page.textContent('#modal .modal__title'), "Retirer lina de l'équipe ?");
    await answer(page);
    await writes(site, 5);
    await redrawn(page);

    await mark(page);
    await page.fill('[data-st-form="tester"] [name="pseudo"]', 'sam');
    await page.press('[data-st-form="tester"] [name="pseudo"]', 'Enter');
    await writes(site, 6);
    await redrawn(page);
    assert.deepEqual(await page.$$eval('.st-tester', (els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim())), ['AL alex', 'SA sam']);
    await mark(page);
    await page.click('[data-st="tester-remove"][data-name="alex"]');
    await redrawn(page);

    assert.deepEqual((await writes(site, 7)).map((w) => [w[1].split('/').pop(), w[2]]), [
      ['team', {
        action: 'invite', pseudo: 'personne', role: 'editeur', credit: '',
      }],
      ['team', {
        action: 'invite', pseudo: 'Kira', role: 'credit', credit: 'Sons',
      }],
      ['team', {
        action: 'update', member_id: 12, role: 'editeur', credit: 'Modèles 3D',
      }],
      ['team', { action: 'transfer', member_id: 11 }],
      ['team', { action: 'remove', member_id: 13 }],
      ['testers', { pseudo: 'sam', add: '1' }],
      ['testers', { pseudo: 'alex', add: '0' }],
    ]);
  });
});

// The bars of every chart: x, y, width, height, colour and tooltip, with
// the caption and the axis.
const charts = (page) => page.$$eval('.chart', (figs) => figs.map((fig) => ({
  caption: fig.querySelector('figcaption').innerText.replace(/\s+/g, ' ').trim(),
  bars: [...fig.querySelectorAll('rect')].map((r) => ['x', 'y', 'width', 'height', 'fill'].map((a) => r.getAttribute(a))
    .concat(r.querySelector('title').textContent)),
  axis: [...fig.querySelectorAll('text')].map((x) => [x.getAttribute('x'), x.getAttribute('y'), x.getAttribute('text-anchor'), x.textContent]),
})));

const LINE = 'rgba(243, 238, 251, .08)';

test('bar charts: thirty days with one, a single day, and all zero', async () => {
  const lastOnly = days30((i) => (i === 29 ? 42 : 0));
  const site = new StudioSite({
    'GET studio/projects/:code': edited('neon', 'Neon Drift'),
    'GET studio/projects/:code/stats': {
      totals: { downloads: 42, views: 3 },
      daily: { downloads: lastOnly, launches: { '2025-06-02': 7 } },
      history: { visits: { '2025-06-01': 0, '2025-06-02': 'n/a' } },
    },
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openTab(page, 'neon', 'stats');
    const [downloads, launches, visits] = await charts(page);

    assert.equal(downloads.caption, 'Téléchargements 42 sur 30 jours');
    assert.equal(downloads.bars.length, 30);
    // Width (900 − 3 × 29) / 30 = 27.1; bar i at i × 30.1.
    assert.deepEqual(downloads.bars[0], ['0.0', '109.0', '27.1', '1.0', LINE, '04 mai 2025 : 0']);
    assert.deepEqual(downloads.bars[1], ['30.1', '109.0', '27.1', '1.0', LINE, '05 mai 2025 : 0']);
    assert.deepEqual(downloads.bars.slice(0, 29).filter((b) => b[3] === '1.0' && b[4] === LINE).length, 29);
    assert.deepEqual(downloads.bars[29], ['872.9', '0.0', '27.1', '110.0', '#9b6bff', '02 juin 2025 : 42']);
    // The days as the interface writes dates, never the site's "2025-05-04".
    assert.deepEqual(downloads.axis, [['0.0', '124.0', null, '04 mai 2025'], ['900.0', '124.0', 'end', '02 juin 2025']]);

    assert.deepEqual(launches, {
      caption: 'Parties lancées 7 sur 30 jours',
      bars: [['0.0', '0.0', '900.0', '110.0', '#3ddc97', '02 juin 2025 : 7']],
      axis: [['0.0', '124.0', null, '02 juin 2025'], ['900.0', '124.0', 'end', '02 juin 2025']],
    });

    // All zero (a non-number counts as 0): every bar 1 high in the line colour.
    assert.deepEqual(visits, {
      caption: 'Visites 0 sur 30 jours',
      bars: [['0.0', '109.0', '448.5', '1.0', LINE, '01 juin 2025 : 0'], ['451.5', '109.0', '448.5', '1.0', LINE, '02 juin 2025 : 0']],
      axis: [['0.0', '124.0', null, '01 juin 2025'], ['900.0', '124.0', 'end', '02 juin 2025']],
    });
    assert.equal(await page.textContent('.st-charts .panel__title'), ' Statistiques en direct');
  });
});

// The axis and the bars' titles in the interface's own date format.
test('bar charts: the days in English and German', async () => {
  for (const [lang, axis] of [['en', ['01 Jun 2025', '02 Jun 2025']], ['de', ['01. Juni 2025', '02. Juni 2025']]]) {
    const site = new StudioSite({
      'GET studio/projects/:code': edited('neon', 'Neon Drift'),
      'GET studio/projects/:code/stats': { totals: { downloads: 3 }, daily: { downloads: { '2025-06-01': 1, '2025-06-02': 2 } } },
    });
    await withPage(harness, { shell: studioShell(site, { settings: { lang } }), setup: SETUP }, async ({ page }) => {
      await booted(page);
      await openTab(page, 'neon', 'stats');
      const [downloads] = await charts(page);
      assert.deepEqual(downloads.axis.map((a) => a[3]), axis, lang);
      assert.deepEqual(downloads.bars.map((b) => b[5]), [`${axis[0]} : 1`, `${axis[1]} : 2`], lang);
    });
  }
});

// A value just above zero keeps a visible height.
test('bar charts: a small value keeps three units and a large one its share', async () => {
  const site = new StudioSite({
    'GET studio/projects/:code': edited('neon', 'Neon Drift'),
    'GET studio/projects/:code/stats': { totals: {}, daily: { downloads: { a: 1, b: 1000, c: 250 } } },
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openTab(page, 'neon', 'stats');
    const [chart] = await charts(page);
    assert.deepEqual(chart.bars.map((b) => [b[1], b[3]]), [['107.0', '3.0'], ['0.0', '110.0'], ['82.5', '27.5']]);
    assert.equal(chart.caption, 'Téléchargements 1 251 sur 30 jours');
  });
});

const tiles = (page) => page.$$eval('.st-kpis .kpi', (els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim()));

const STATS_CASES = [
  {
    name: 'file project',
    type: 'gtav_legacy',
    tiles: ['Téléchargements 2 507', 'Parties lancées 912', 'Temps de jeu (tous les joueurs) 51 h', 'Vues 14 k', 'Dans les bibliothèques 311'],
    charts: ['Téléchargements', 'Parties lancées', 'Joueurs uniques', 'Parties'],
    live: ' Statistiques en direct · cfx.re',
    none: false,
  },
  {
    name: 'server without live figures',
    type: 'fivem_code',
    stats: { ...STATS, live: undefined, history: {} },
    tiles: ['Parties lancées 912', 'Temps de jeu (tous les joueurs) 51 h', 'Vues 14 k', 'Dans les bibliothèques 311'],
    charts: ['Parties lancées'],
    live: null,
    none: true,
  },
  {
    name: 'without the features module',
    type: 'gtav_legacy',
    noFeatures: true,
    stats: { totals: { play_time: 3725, views: 0 } },
    tiles: ['Temps de jeu (tous les joueurs) 62 min', 'Vues 0', 'Dans les bibliothèques 0'],
    charts: [],
    live: null,
    none: false,
  },
];

test('statistics tiles and panels by kind of project', async () => {
  await eachCase(STATS_CASES, async (c) => {
    const site = new StudioSite({
      'GET studio/projects/:code': edited('neon', 'Neon Drift', { type: c.type }),
      'GET studio/projects/:code/stats': c.stats || STATS,
    });
    const setup = c.noFeatures ? setups(SETUP, serveScript({ 'js/features.js': '/* absent */' })) : SETUP;
    await withPage(harness, { shell: studioShell(site), setup }, async ({ page }) => {
      await booted(page);
      await openTab(page, 'neon', 'stats');
      assert.deepEqual({
        tiles: await tiles(page),
        charts: await page.$$eval('.chart strong', (els) => els.map((e) => e.textContent)),
        live: await page.evaluate(() => {
          const h = document.querySelector('.st-charts .panel__title');
          return h ? h.textContent : null;
        }),
        none: !!(await page.$('.st-live-none')),
      }, {
        tiles: c.tiles, charts: c.charts, live: c.live, none: c.none,
      }, c.name);
    });
  });
});

test('a statistics answer that comes after the tab was left is dropped', async () => {
  let release;
  const late = new Promise((resolve) => { release = resolve; });
  const site = new StudioSite({
    'GET studio/projects/:code': edited('neon', 'Neon Drift'),
    'GET studio/projects/:code/stats': () => late,
    'GET studio/projects/:code/feedback': [],
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => { location.hash = '#/edit/neon?tab=stats'; });
    await page.waitForSelector('#st-stats .skeleton');
    await page.click('[data-st="tab"][data-key="retours"]');
    await page.waitForSelector('#st-feedback .empty');
    release(STATS);
    // A later call's answer comes after the late one; then a few tasks more.
    await page.evaluate(() => window.ORBLN.invoke('api_get', { path: 'studio' }));
    for (let i = 0; i < 5; i += 1) await page.evaluate(() => new Promise((r) => setTimeout(r, 20)));
    assert.equal(await page.$('.kpis'), null);
    assert.equal(await page.textContent('.st-body h2'), 'Aucun retour');
  });
});

test('feedback: each change of status keeps the count of new items right', async () => {
  let items = [
    { ...FEEDBACK[0], id: 1, status: 'nouveau' },
    { ...FEEDBACK[0], id: 2, status: 'nouveau', context: null },
    { ...FEEDBACK[1], id: 3, status: 'lu' },
    { ...FEEDBACK[2], id: 4, status: 'resolu' },
  ];
  const site = new StudioSite({
    // The site counts one fewer than the list holds: the page never goes below 0.
    'GET studio/projects/:code': edited('neon', 'Neon Drift', { feedback_new: 1 }),
    'GET studio/projects/:code/feedback': () => items,
    'POST studio/projects/:code/feedback/:id': ({ params, body }) => {
      items = items.map((f) => (String(f.id) === params.id ? { ...f, status: body.status } : f));
      return { message: 'Retour mis à jour.' };
    },
  });
  const badge = (page) => page.evaluate(() => {
    const count = document.querySelector('[data-st="tab"][data-key="retours"] .count');
    return count ? count.textContent : null;
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openTab(page, 'neon', 'retours');
    assert.equal(await badge(page), '1');
    assert.deepEqual(await page.$$eval('.st-fb', (els) => els.map((e) => [
      e.classList.contains('is-done'),
      [...e.querySelectorAll('[data-st="fb-status"]')].map((b) => `${b.textContent}:${b.getAttribute('data-status')}`),
    ])), [
      [false, ['Marquer lu:lu', 'Résolu:resolu']],
      [false, ['Marquer lu:lu', 'Résolu:resolu']],
      [false, ['Résolu:resolu']],
      [true, ['Rouvrir:nouveau']],
    ]);
    assert.equal(JSON.parse(await page.textContent('.st-fb .st-fb__ctx pre')).game.slot, 'gta5_legacy');
    assert.equal(await page.$$eval('.st-fb__ctx', (els) => els.length), 2);

    const steps = [
      [1, 'lu', '1 nouveau → lu', null],
      [2, 'resolu', '2 nouveau → resolu (never below 0)', null],
      [3, 'resolu', '3 lu → resolu', null],
      [4, 'nouveau', '4 resolu → nouveau', '1'],
    ];
    let reads = site.requested('GET', 'studio/projects/neon/feedback').length;
    for (const [id, status, name, want] of steps) {
      await page.click(`.st-fb[data-id="${id}"] [data-status="${status}"]`);
      reads += 1;
      await until(() => site.requested('GET', 'studio/projects/neon/feedback').length >= reads);
      await page.waitForFunction(([i, s]) => document.querySelector(`.st-fb[data-id="${i}"] [data-from="${s}"]`), [id, status]);
      assert.equal(await badge(page), want, name);
    }
    assert.deepEqual(site.requested('POST').map((r) => [r.path, r.body]), [
      ['studio/projects/neon/feedback/1', { status: 'lu' }],
      ['studio/projects/neon/feedback/2', { status: 'resolu' }],
      ['studio/projects/neon/feedback/3', { status: 'resolu' }],
      ['studio/projects/neon/feedback/4', { status: 'nouveau' }],
    ]);
  });
});

const SETTINGS_CASES = [
  ['brouillon', false, 'Soumettre à la validation', 'submit', false],
  ['brouillon', true, 'Publier', 'submit', false],
  ['en_attente', false, 'Retirer (brouillon)', 'draft', false],
  ['approuve', true, 'Retirer (brouillon)', 'draft', true],
  ['rejete', false, 'Soumettre à la validation', 'submit', false],
  ['rejete', true, 'Publier', 'submit', false],
];

test('the settings tab: the status button by status, moderation, links and the share panel only once published', async () => {
  const projects = {};
  SETTINGS_CASES.forEach(([status, direct], i) => {
    projects[`p${i}`] = edited(`p${i}`, `Projet ${i}`, {
      status,
      permissions: {
        role: 'owner', can_admin: i !== 2, can_edit: true, is_mod: i === 3, publish_direct: direct,
      },
    });
  });
  const site = new StudioSite({
    'GET studio/projects/:code': ({ params }) => projects[params.code],
    'POST studio/projects/:code/status': ({ params, body }) => ({
      message: 'Statut mis à jour.', project: { ...projects[params.code], status: body.to === 'draft' ? 'brouillon' : 'en_attente' },
    }),
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    for (const [i, [status, direct, label, to, share]] of SETTINGS_CASES.entries()) {
      const name = `${status}${direct ? ' (publishes directly)' : ''}`;
      await openTab(page, `p${i}`, 'parametres');
      assert.deepEqual(await page.evaluate(() => {
        const b = document.querySelector('[data-st="status"]');
        return [b.innerText.trim(), b.getAttribute('data-to')];
      }), [label, to], name);
      assert.equal(!!(await page.$('.st-share')), share, name);
      assert.equal(!!(await page.$('.st-danger')), i !== 2, name);
      assert.deepEqual(await page.$$eval('.st-mod-actions [data-st="mod"]', (els) => els.map((e) => e.getAttribute('data-do'))),
        i === 3 ? ['reject', 'feature'] : [], name);
    }
    await page.click('[data-action="copy"][data-text="p5"]');
    await mark(page);
    await page.click('[data-st="status"]');
    await redrawn(page);
    assert.deepEqual(site.requested('POST').map((r) => [r.path, r.body]), [['studio/projects/p5/status', { to: 'submit' }]]);
    assert.equal(await page.textContent('.st-publication__status .chip'), 'En attente');
    assert.equal(await page.textContent('.st-head__line .chip'), 'En attente');
  });
});

test('deleting a project sends the title as typed, and returns to the studio once done', async () => {
  const site = new StudioSite({
    'GET studio/projects/:code': edited('neon', 'Neon Drift'),
    'DELETE studio/projects/:code': ({ body }) => {
      if (body.confirm_title !== 'Neon Drift') throw { code: 'api_error', message: 'Le titre ne correspond pas.' };
      return { message: 'Projet supprimé.' };
    },
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openTab(page, 'neon', 'parametres');
    await page.click('[data-st="delete"]');
    await page.waitForSelector('#modal[open] #st-ask');
    assert.deepEqual(await page.$$eval('#modal .modal__title, #modal .modal__text, #modal label', (els) => els.map((e) => e.textContent)),
      ['Supprimer définitivement ?', 'Cette action ne peut pas être annulée.', 'Tape le titre « Neon Drift » pour confirmer']);
    await page.click('#modal .modal__foot .btn--ghost');
    await page.waitForFunction(() => !document.getElementById('modal').open);
    await page.click('[data-st="delete"]');
    await answer(page, 'neon drift');
    assert.deepEqual(await toasted(page, 1), ['error: Le titre ne correspond pas.']);
    assert.equal(await page.evaluate(() => location.hash), '#/edit/neon?tab=parametres');
    await page.click('[data-st="delete"]');
    await answer(page, 'Neon Drift');
    await page.waitForFunction(() => location.hash === '#/studio');
    assert.deepEqual(site.requested('DELETE').map((r) => r.body), [{ confirm_title: 'neon drift' }, { confirm_title: 'Neon Drift' }]);
    assert.deepEqual(await toasted(page, 2), ['error: Le titre ne correspond pas.', 'ok: Projet supprimé.']);
  });
});

test('share snippets survive a title made of quotes, brackets and markup', async () => {
  const title = 'Le "meilleur" [mod] & <b>';
  const site = new StudioSite({ 'GET studio/projects/:code': edited('neon', title, { url: 'https://www.kavrin.example/orbel_launcher/projet/neon' }) });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openTab(page, 'neon', 'parametres');
    const snippets = await page.$$eval('.st-snippet', (els) => els.map((e) => [
      e.querySelector('.field__label').textContent,
      e.querySelector('code').textContent,
      e.querySelector('[data-action="copy"]').getAttribute('data-text'),
    ]));
    assert.deepEqual(snippets.map((s) => s[0]), ['Carte (iframe)', 'Badge (Markdown)', "Lien qui ouvre l'appli"]);
    snippets.forEach(([label, shown, copied]) => assert.equal(copied, shown, label));
    const iframe = await page.evaluate((html) => {
      const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
      const frames = doc.body.querySelectorAll('iframe');
      return {
        children: doc.body.children.length,
        frames: frames.length,
        title: frames[0].getAttribute('title'),
        src: frames[0].getAttribute('src'),
        size: [frames[0].getAttribute('width'), frames[0].getAttribute('height'), frames[0].getAttribute('loading'), frames[0].getAttribute('style')],
      };
    }, snippets[0][1]);
    assert.deepEqual(iframe, {
      children: 1,
      frames: 1,
      title,
      src: 'https://www.kavrin.example/orbel_launcher/embed?v=neon',
      size: ['420', '150', 'lazy', 'border:0;border-radius:8px'],
    });
    // One image link: the alt text ends at the first unescaped "]".
    const badge = /^\[!\[((?:\\.|[^\\\]])*)\]\(([^)\s]+)\)\]\(([^)\s]+)\)$/.exec(snippets[1][1]);
    assert.ok(badge, snippets[1][1]);
    assert.equal(badge[1].replace(/\\(.)/g, '$1'), title);
    assert.deepEqual(badge.slice(2), ['https://www.kavrin.example/orbel_launcher/badge?v=neon', 'https://www.kavrin.example/orbel_launcher/projet/neon']);
    assert.equal(snippets[2][1], 'zediverarevov://project/neon');
  });
});

test('a co-author who gets a failed team answer keeps the editor and its button', async () => {
  const site = new StudioSite({
    'GET studio': account(),
    'GET studio/projects/:code': edited('neon', 'Neon Drift', { team: TEAM, permissions: { role: 'editeur', can_admin: false, can_edit: true } }),
    'POST studio/projects/:code/team': () => { throw { code: 'api_error', message: 'Le propriétaire ne peut pas partir.' }; },
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openTab(page, 'neon', 'equipe');
    await page.click('[data-st="team-leave"]');
    await answer(page);
    assert.deepEqual(await toasted(page, 1), ['error: Le propriétaire ne peut pas partir.']);
    assert.equal(await page.evaluate(() => location.hash), '#/edit/neon?tab=equipe');
    assert.equal(await page.$eval('[data-st="team-leave"]', (b) => b.disabled), false);
  });
});
