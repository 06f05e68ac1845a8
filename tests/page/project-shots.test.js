'use strict';
// Screenshots of the project page: the overview with its video and
// gallery, the versions, the install tab of an installed DLC pack, and the
// page of an installed project while the site cannot be reached.

const { test, before, after } = require('node:test');
const { startHarness, withPage } = require('./lib/browser.js');
const { booted, setups, withStorage } = require('./lib/boot.js');
const { servePictures, shoot } = require('./lib/pictures.js');
const { fullProject, installedCopy, projectShell } = require('./fixtures/project.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

// The video site's player, drawn here: the page may frame it, the test may
// not reach it.
const PLAYER = '<!doctype html><html><body style="margin:0;height:100vh;display:grid;place-items:center;'
  + 'background:linear-gradient(135deg,#1b1b1b,#3a0d2a);font:600 18px sans-serif;color:#eee">'
  + '<div style="display:flex;flex-direction:column;align-items:center;gap:14px">'
  + '<div style="width:68px;height:48px;border-radius:12px;background:#f00;display:grid;place-items:center">'
  + '<div style="border-left:20px solid #fff;border-top:12px solid transparent;border-bottom:12px solid transparent;margin-left:5px"></div>'
  + '</div><span>Neon Drift — bande-annonce</span></div></body></html>';

const servePlayer = () => (context) => context.route((url) => url.origin === 'https://www.youtube-nocookie.com',
  (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: PLAYER }));

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// Scrolls the main area until `selector` sits just under the top bar.
const scrollTo = (page, selector) => page.evaluate((sel) => {
  const main = document.getElementById('main');
  const top = document.querySelector(sel).getBoundingClientRect().top - main.getBoundingClientRect().top;
  main.scrollTo({ top: main.scrollTop + top - 76, behavior: 'instant' });
}, selector);

const open = async (page, code) => {
  await page.evaluate((c) => { location.hash = '#/project/' + c; }, code);
  await page.waitForSelector(`.detail[data-code="${code}"] .detail__tabs`);
};

test('screenshots: overview, versions, the install tab of a DLC pack, the offline page', async () => {
  const neon = fullProject('neon', 'Neon Drift', {
    team: [
      { username: 'Kael', avatar: null, role: 'coauthor', credit: '' },
      { username: 'Mira', avatar: null, role: 'credit', credit: 'Sons des moteurs' },
    ],
  });
  const harbor = fullProject('harbor', 'Harbor Lights', {
    type: {
      key: 'gtav_sp_vehicle', kind: 'file', label: 'Pack DLC GTA V', icon: 'fa-cubes', install_target: 'gtav_enhanced', install_method: 'dlcpack',
    },
    video: null,
    version: '1.3.0',
    latest: { id: 13, version: '1.3.0', size: 73400320 },
    versions: [{
      id: 13, version: '1.3.0', released_at: '2025-05-01T10:00:00Z', size: 73400320, downloads: 2201, changelog: '- Quais éclairés',
    }],
  });
  const shell = projectShell({
    projects: {
      neon,
      harbor,
      // The site cannot be reached for this one.
      tundra: () => { throw { code: 'offline', message: 'Impossible de joindre le site de Kavrin Interactive.' }; },
    },
    installed: [
      installedCopy('neon', 'Neon Drift', { version_id: 290, version: '2.4.0' }),
      installedCopy('harbor', 'Harbor Lights', {
        mode: 'dlcpack', install_target: 'gtav_enhanced', version: '1.3.0', version_id: 13,
        target_dir: 'C:\\Games\\GTA V Enhanced\\mods\\update\\x64\\dlcpacks\\harborlights', dlc_items: ['harborlights'],
      }),
      installedCopy('tundra', 'Tundra Trails', { version: '0.9.2', mode: 'files', resources: [] }),
    ],
  });
  const setup = setups(SKIPPED, servePictures(), servePlayer());
  await withPage(harness, { shell, setup, viewport: { width: 1280, height: 900 } }, async (session) => {
    const { page } = session;
    await booted(page);
    await open(page, 'neon');
    await shoot(session, 'project-overview.png');
    await scrollTo(page, '.video__open');
    await shoot(session, 'project-overview-foot.png');

    await page.click('[data-tab="versions"]');
    await page.waitForSelector('.version');
    await scrollTo(page, '.detail__tabs');
    await shoot(session, 'project-versions.png');

    await open(page, 'harbor');
    await page.click('[data-tab="install"]');
    await page.waitForSelector('.detail__dlc');
    await scrollTo(page, '.detail__tabs');
    await shoot(session, 'project-install-dlcpack.png');

    await open(page, 'tundra');
    await shoot(session, 'project-offline.png');
  });
});
