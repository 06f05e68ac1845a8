'use strict';
// Screenshots: the home screen's packs, a member page, the packs, an owner's pack page, the pack
// install dialog, a project page with its files, beta call-out, live
// figures and reviews, and the bug-report and report forms.

const { test, before, after } = require('node:test');
const { startHarness, withPage } = require('./lib/browser.js');
const {
  booted, setups, withStorage, settingsView,
} = require('./lib/boot.js');
const { servePictures, shoot } = require('./lib/pictures.js');
const {
  TYPE_GTAV, TYPE_FIVEM, card, file, fullRecord, installedCopy, cover, packCard, member, communityShell,
} = require('./fixtures/community.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const go = (page, hash) => page.evaluate((h) => { location.hash = h; }, hash);

const scrollTo = (page, selector) => page.evaluate((sel) => {
  const main = document.getElementById('main');
  const top = document.querySelector(sel).getBoundingClientRect().top - main.getBoundingClientRect().top;
  main.scrollTo({ top: main.scrollTop + top - 76, behavior: 'instant' });
}, selector);

const PACK = {
  ...packCard('NUIT2024', 'Nuits de Los Santos', {
    author: 'nadia',
    installs: 214,
    covers: [cover('neon', 'Neon Drift'), cover('harbor', 'Harbor Lights'), cover('lowrider', 'Lowrider Pack'), cover('tundra', 'Tundra Trails')],
  }),
  mine: true,
  total_size: 73400320,
  description: 'Tout pour rouler **de nuit** à Los Santos :\n- voitures et éclairages\n- la circulation qui va avec',
  projects: [
    card('neon', 'Neon Drift'),
    card('harbor', 'Harbor Lights', { latest: { id: 2, version: '2.0.0', size: 31457280 } }),
    card('lowrider', 'Lowrider Pack', { creator: 'Kael', type: TYPE_FIVEM, for: 'FiveM' }),
    card('tundra', 'Tundra Trails', { free: false, price: 4.99 }),
  ],
};

const REVIEWS = {
  average: 4.46,
  count: 38,
  distribution: {
    5: 24, 4: 9, 3: 3, 2: 1, 1: 1,
  },
  can_comment: true,
  can_rate: true,
  rate_block: null,
  mine: 4,
  comments: [
    {
      id: 91, user: 'Kael', avatar: null, note: 5, date: new Date(Date.now() - 2 * 3600e3).toISOString(), text: 'Les sons des moteurs sont superbes, et les réglages de conduite aussi. Merci !', can_delete: false, mine: false,
    },
    {
      id: 92, user: 'nadia', avatar: null, note: 4, date: new Date(Date.now() - 3 * 86400e3).toISOString(), text: 'Très bien la nuit, un peu sombre sous la pluie.', can_delete: true, mine: true,
    },
    {
      id: 93, user: 'Mira', avatar: null, note: 0, date: new Date(Date.now() - 9 * 86400e3).toISOString(), text: 'Est-ce que ça marche avec le pack de circulation de Kael ?', can_delete: false, mine: false,
    },
  ],
};

async function tour(session, suffix) {
  const { page } = session;
  await page.waitForSelector('.home [data-section="packs"] .pack');
  await scrollTo(page, '[data-section="packs"]');
  await shoot(session, `home-packs${suffix}.png`);

  await go(page, '#/user/Zo%C3%A9');
  await page.waitForSelector('.profile__head');
  await shoot(session, `member${suffix}.png`);
  await shoot(session, `member-foot${suffix}.png`, { scroll: 'bottom' });

  await go(page, '#/packs');
  await page.waitForSelector('.packs-page .pack');
  await shoot(session, `packs${suffix}.png`);

  await go(page, '#/pack/NUIT2024');
  await page.waitForSelector('.pack-page .pack-row');
  await shoot(session, `pack-page${suffix}.png`);

  await page.click('[data-action="pack-install"]');
  await page.waitForSelector('#modal[open] .pack-install');
  await shoot(session, `pack-install${suffix}.png`);
  await page.keyboard.press('Escape');

  await go(page, '#/project/neon');
  await page.waitForSelector('.detail[data-code="neon"] .files');
  await shoot(session, `project-extras${suffix}.png`);
  await scrollTo(page, '.files');
  await shoot(session, `project-files${suffix}.png`);
  await page.click('[data-tab="reviews"]');
  await page.waitForSelector('.rv__summary');
  await scrollTo(page, '.detail__tabs');
  await shoot(session, `project-reviews${suffix}.png`);

  await page.click('[data-action="feedback"]');
  await page.waitForSelector('#modal[open] .fb');
  await page.click('#modal .fb__context summary');
  await shoot(session, `feedback${suffix}.png`);
  await page.keyboard.press('Escape');

  await page.click('.rv__comment [data-action="report-user"]');
  await page.waitForSelector('#modal[open] .rep');
  await shoot(session, `report-comment${suffix}.png`);
  await page.keyboard.press('Escape');
}

test('screenshots: member page, packs, pack page, pack install, project extras, forms', async () => {
  const neon = fullRecord('neon', 'Neon Drift', {
    creator: 'Zoé',
    is_tester: true,
    variants: [
      file(11, 'Édition solo', TYPE_GTAV, { version: '2.4.1', size: 20971520 }),
      file(12, 'Version FiveM', TYPE_FIVEM, { version: '2.4.0', size: 18874368 }),
      file(13, 'Sons seuls', { ...TYPE_GTAV, label: 'Sons', icon: 'fa-volume-high' }, { version: '1.1.0', size: 3145728 }),
    ],
    live: {
      online: true,
      players: 1284,
      max: 2048,
      kind: 'fortnite',
      name: 'neon-drift-7291',
      source: 'Fortnite Ecosystem',
      updated_at: new Date(Date.now() - 5 * 3600e3).toISOString(),
      metrics: {
        uniquePlayers: 48210, plays: 91345, averageMinutesPerPlayer: 12.34, favorites: 2210, recommendations: 845, unknownThing: 3,
      },
    },
    terms: {
      cgu_version: '3', hash: 'h1', cgu_url: 'https://www.kavrin.example/cgu',
      project_html: '<p>Pas de revente. Citez <strong>Zoé</strong> dans vos vidéos.</p>',
    },
  });
  const harbor = fullRecord('harbor', 'Harbor Lights', {
    variants: [file(21, 'Quais', TYPE_GTAV), file(22, 'Quais FiveM', TYPE_FIVEM)],
    terms: { cgu_version: '3', hash: 'h2', project_html: '<p>Usage personnel seulement.</p>' },
  });
  const lowrider = fullRecord('lowrider', 'Lowrider Pack', {
    creator: 'Kael',
    variants: [file(31, 'Pack', TYPE_FIVEM)],
    terms: { cgu_version: '3', hash: 'h3', project_html: '<p>Ne pas republier sans accord.</p>' },
  });
  const shell = communityShell({
    settings: { beta: [] },
    installed: [installedCopy('neon', 'Neon Drift', { variant: 11 })],
    routes: {
      'GET users': ({ query }) => (query.name === 'Zoé' ? member('Zoé') : null),
      'GET packs': [
        PACK,
        packCard('PK01', 'Police de Los Santos', { count: 4, installs: 12, covers: [cover('skyline', 'Skyline Police')] }),
        packCard('RP2025', 'Serveur RP complet', { author: 'Mira', count: 12, installs: 1320, covers: [cover('ember', 'Ember City RP'), cover('orbit', 'Orbit Beats'), cover('midnight', 'Midnight Garage')] }),
        packCard('VIDE01', 'Un pack sans image', { author: 'Lou', count: 0 }),
      ],
      'GET me/packs': [PACK, packCard('BROUILLON', 'Mes essais', { author: 'nadia', public: false, count: 1 })],
      'GET packs/NUIT2024': PACK,
      'GET projects/neon': neon,
      'GET projects/harbor': harbor,
      'GET projects/lowrider': lowrider,
      'GET projects/neon/reviews': REVIEWS,
      'GET home': {
        for_you: [card('neon', 'Neon Drift'), card('harbor', 'Harbor Lights')],
        packs: [PACK, packCard('PK01', 'Police de Los Santos', { count: 4, installs: 12, covers: [cover('skyline', 'Skyline Police')] }),
          packCard('VIDE01', 'Un pack sans image', { author: 'Lou', count: 0, public: false })],
      },
    },
  });
  const setup = setups(SKIPPED, servePictures());
  // The same tour at the window's usual size and at a small one.
  await withPage(harness, { shell, setup, viewport: { width: 1280, height: 800 } }, async (session) => {
    const { page } = session;
    await booted(page);
    await tour(session, '');
    await go(page, '#/home');
    await page.setViewportSize({ width: 960, height: 620 });
    await tour(session, '-960');
  });
});
