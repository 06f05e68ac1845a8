'use strict';
// Screenshots of the studio editor's tabs (media, versions, statistics,
// feedback, team, settings) and of the moderation screen's tabs.

const { test, before, after } = require('node:test');
const { startHarness, withPage } = require('./lib/browser.js');
const { booted, setups, withStorage } = require('./lib/boot.js');
const { PICTURES, servePictures, shoot } = require('./lib/pictures.js');
const {
  account, edited, row, StudioSite, studioShell, VERSIONS, VARIANTS, STATS, FEEDBACK, MODERATION,
} = require('./fixtures/studio.js');

const SETUP = setups(withStorage({ 'orbln.skipLogin': '1' }), servePictures());
const VIEW = { width: 1280, height: 900 };

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const PROJECT = edited('neon', 'Neon Drift', {
  status: 'approuve',
  featured: true,
  next_version: '1.3.0',
  images: { background: `${PICTURES}/bg/Neon.svg`, logo: null },
  logo_mode: 'title',
  gallery: [1, 2, 3, 4].map((id) => ({ id, url: `${PICTURES}/bg/shot-${id}.svg` })),
  versions: VERSIONS,
  variants: VARIANTS,
  variant_types: [],
  feedback_new: 1,
  team: [
    { id: 11, username: 'zoe', avatar: null, status: 'accepte', role: 'editeur', credit: 'Scripts' },
    { id: 12, username: 'marco', avatar: null, status: 'accepte', role: 'credit', credit: 'Textures' },
    { id: 13, username: 'lina', avatar: null, status: 'invite', role: 'editeur', credit: '' },
  ],
  testers: [{ username: 'alex', avatar: null }, { username: 'sam', avatar: null }],
  permissions: {
    role: 'owner', can_admin: true, can_edit: true, is_mod: true, publish_direct: false,
  },
});

const EDITOR_TABS = ['medias', 'versions', 'stats', 'retours', 'equipe', 'parametres'];

test('screenshots: every tab of the editor', async () => {
  const site = new StudioSite({
    'GET studio': account({ is_mod: true, moderation_queue: 2, projects: [row('neon', 'Neon Drift')] }),
    'GET studio/projects/:code': () => PROJECT,
    'GET studio/projects/:code/stats': STATS,
    'GET studio/projects/:code/feedback': FEEDBACK,
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP, viewport: VIEW }, async (session) => {
    const { page } = session;
    await booted(page);
    for (const tab of EDITOR_TABS) {
      await page.evaluate((h) => { location.hash = h; }, `#/edit/neon?tab=${tab}`);
      await page.waitForFunction((k) => {
        const body = document.querySelector(`.st-body[data-tab="${k}"]`);
        return body && !body.querySelector('.skeleton');
      }, tab);
      await shoot(session, `studio-tab-${tab}.png`);
      if (tab !== 'retours') await shoot(session, `studio-tab-${tab}-end.png`, { scroll: 'bottom' });
    }
  });
});

test('screenshots: the moderation tabs', async () => {
  const site = new StudioSite({
    'GET studio': account({ is_mod: true, is_admin: true, moderation_queue: 2 }),
    'GET moderation': ({ query }) => MODERATION(query.tab),
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP, viewport: VIEW }, async (session) => {
    const { page } = session;
    await booted(page);
    await page.evaluate(() => { location.hash = '#/moderation'; });
    for (const tab of ['queue', 'reports', 'scans', 'journal']) {
      if (tab !== 'queue') await page.click(`[data-st="mod-tab"][data-key="${tab}"]`);
      await page.waitForFunction((k) => document.querySelector(`.st-mod__body[data-tab="${k}"]`), tab);
      await shoot(session, `moderation-${tab}.png`);
    }
  });
});
