'use strict';
// Screenshots of installing: the pre-install dialog, the queue, the
// executable-code dialog and the DLC pack's last step.

const { test, before, after } = require('node:test');
const { startHarness, withPage } = require('./lib/browser.js');
const { booted, setups, withStorage } = require('./lib/boot.js');
const { servePictures, picturesOf, shoot } = require('./lib/pictures.js');
const {
  TYPE_GTAV, TYPE_FIVEM, variant, siteProject, installedRecord, installShell, acceptInstall, startInstall,
} = require('./fixtures/install.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const withPictures = (code, title, fields) => installedRecord(code, title, { ...picturesOf(title).images, ...fields });

test('screenshots: the pre-install dialog, the queue, the code dialog and the dlclist block', async () => {
  const terms = {
    cgu_version: '4',
    hash: 'n2',
    cgu_url: 'https://www.kavrin.example/cgu',
    project_html: '<p><strong>Neon Drift</strong> est gratuit : ne le revends pas et ne le republie pas ailleurs.</p>'
      + '<ul><li>Tu peux l\'utiliser dans tes vidéos, en citant le créateur.</li><li>Pas de version modifiée sans accord.</li></ul>'
      + '<p>Questions : <a href="mailto:zoe@kavrin.example">zoe@kavrin.example</a></p>',
  };
  const neon = siteProject('neon', 'Neon Drift', {
    variants: [
      variant(21, 'Édition FiveM', TYPE_FIVEM, { version: '2.4.0', size: 18874368 }),
      variant(22, 'Édition solo (GTA V)', TYPE_GTAV, { version: '2.4.1', size: 20971520 }),
    ],
    terms,
  });
  const answers = {
    neon: { error: { code: 'needs_code_confirm', message: 'Code exécutable.', details: { files: ['plugins/NeonDrift.asi', 'plugins/NeonDrift.ini', 'dinput8.dll'] } } },
    lowrider: null,
    midnight: { error: { code: 'checksum', message: "L'archive téléchargée est corrompue (SHA-256 différent) : elle a été supprimée, rien n'est installé. Réessaie." } },
  };
  const pending = {};
  const shell = installShell({
    projects: { neon },
    installed: [
      withPictures('lowrider', 'Lowrider Pack', { version: '3.0' }),
      withPictures('midnight', 'Midnight Garage', { version: '1.1' }),
      withPictures('ember', 'Ember City RP', { type_key: 'fivem_client', version: '0.9.1' }),
      withPictures('stellar', 'Stellar Odyssey', { type_key: 'orbel_game', mode: 'game', version: '1.4.2' }),
    ],
    install: ({ options }) => {
      const a = answers[options.code];
      if (options.code === 'neon' && options.allow_code) {
        return installedRecord('neon', 'Neon Drift', { mode: 'dlcpack', dlc_items: ['neondrift', 'neondrift_audio'] });
      }
      if (a && a.error) throw a.error;
      return new Promise((resolve) => { pending[options.code] = resolve; });
    },
  });
  await withPage(harness, { shell, setup: setups(SKIPPED, servePictures()), viewport: { width: 1280, height: 860 } }, async (session) => {
    const { page } = session;
    await booted(page);
    await page.evaluate(() => {
      location.hash = '#/library';
      // Started from the catalogue, which names it.
      window.ORBLN.S.explore.items = [{ code: 'neon', title: 'Neon Drift' }];
    });
    await page.waitForSelector('.library .card');

    // The queue: a download under way, one waiting its turn, one failed.
    await startInstall(page, 'lowrider', { prepared: true });
    await startInstall(page, 'ember', { prepared: true });
    await page.waitForSelector('#queue .job[data-job="ember"]');
    await shell.emit('orbel://progress', { code: 'lowrider', phase: 'download', done: 30932992, total: 68157440 });
    await startInstall(page, 'midnight', { prepared: true });
    // A failed card stays six seconds: time enough.
    await page.waitForSelector('#queue .job.is-error');
    await shoot(session, 'install-queue.png');

    // The pre-install dialog, with two files and the creator's terms.
    await startInstall(page, 'neon');
    await page.waitForSelector('#modal[open] .inst');
    await shoot(session, 'install-dialog.png');
    // Its foot: the terms and the acceptance box, refused unticked.
    await page.evaluate(() => { const b = document.querySelector('#modal .modal__body'); b.scrollTop = b.scrollHeight; });
    await page.click('#modal .modal__foot .btn--primary');
    await page.waitForSelector('#modal .inst-accept.is-required');
    await shoot(session, 'install-dialog-terms.png');

    // Executable code, then the DLC pack's last step.
    await acceptInstall(page);
    await page.waitForSelector('#modal[open] .modal__list');
    await shoot(session, 'install-code.png');
    await page.click('#modal .modal__foot .btn--primary');
    await page.waitForSelector('#modal[open] .dlclist');
    await shoot(session, 'install-dlcpack.png');
  });
});
