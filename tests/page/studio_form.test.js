'use strict';
// The studio's information form: the type picker and the wizard of a new
// project, the fields each type shows, the category picked from the type,
// the bodies sent when saving, and the translations of a project.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { booted, setups, withStorage } = require('./lib/boot.js');
const { servePictures, shoot } = require('./lib/pictures.js');
const {
  META, account, edited, StudioSite, studioShell,
} = require('./fixtures/studio.js');

const SETUP = setups(withStorage({ 'orbln.skipLogin': '1' }), servePictures());

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

async function go(page, hash) {
  await page.evaluate((h) => { location.hash = h; }, hash);
}

async function newProject(page) {
  await go(page, '#/edit/new');
  await page.waitForSelector('.st-pick');
}

async function pickType(page, key) {
  await page.click(`.st-type[data-type="${key}"]`);
  await page.waitForSelector('#st-infos');
}

async function openProject(page, code) {
  await go(page, `#/edit/${code}`);
  await page.waitForSelector('#st-infos');
}

// The wizard as shown: its step, the visible sections' steps, the stepper
// and the buttons on view.
const wizard = (page) => page.evaluate(() => {
  const form = document.getElementById('st-infos');
  const visible = (el) => !!el && !el.hidden && el.offsetParent !== null;
  return {
    step: form.getAttribute('data-step'),
    sections: [...form.querySelectorAll('.st-sec')].filter(visible).map((s) => s.getAttribute('data-step')),
    stepper: [...document.querySelectorAll('.st-step')].map((li) => {
      const state = li.classList.contains('is-done') ? 'done' : li.classList.contains('is-current') ? 'current' : 'next';
      return state + (li.querySelector('button') ? '*' : '');
    }),
    buttons: [...form.querySelectorAll('.st-savebar button')].filter(visible).map((b) => b.innerText.trim()),
  };
});

// The fields a user sees, by name.
const shownFields = (page) => page.evaluate(() => [...document.querySelectorAll('#st-infos [name]')]
  .filter((el) => el.closest('[hidden]') === null && el.getClientRects().length > 0)
  .map((el) => el.name)
  .filter((name, i, all) => all.indexOf(name) === i));

const toasts = (page) => page.$$eval('#toasts .toast', (els) => els.map((el) => [el.className.replace('toast toast--', ''), el.textContent]));

// Notes the delay of every timer the page sets from now on.
const logTimers = (page) => page.evaluate(() => {
  window.timerLog = [];
  const set = window.setTimeout;
  window.setTimeout = function (fn, ms, ...rest) {
    window.timerLog.push(ms);
    return set.call(this, fn, ms, ...rest);
  };
});

test('the wizard walks through its steps and brings back an emptied required field', async () => {
  const site = new StudioSite();
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async (session) => {
    const { page } = session;
    await booted(page);
    await newProject(page);
    // The preset type is marked, and nothing else is asked yet.
    assert.deepEqual(await page.$$eval('.st-type.is-on', (els) => els.map((e) => e.getAttribute('data-type'))), ['gtav_legacy']);
    assert.deepEqual(await page.$$eval('.st-step', (els) => els.map((e) => e.className)), [
      'st-step is-current', 'st-step', 'st-step', 'st-step', 'st-step',
    ]);
    assert.deepEqual(await page.$$eval('.st-group__title', (els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim())), [
      'FICHIER À INSTALLER', 'CODE DE JEU', 'LIEN', 'CRÉATIONS musique, art, 3D, polices, outils… (rangées à part des projets)',
    ]);
    // The official type is offered only with the right.
    assert.equal(await page.$('[data-type="orbel_game"]'), null);
    assert.deepEqual(await page.$$eval('.st-type small', (els) => els.map((e) => e.textContent)), [
      "S'installe dans : GTA V Legacy", "S'installe dans : ton serveur FiveM", '.py', 'Code ou lien, sans fichier',
      'Code ou lien, sans fichier', '.mp3 .ogg', 'Pas de fichier obligatoire',
    ]);
    await shoot(session, 'studio-type-picker.png');

    await pickType(page, 'fivem_server');
    assert.deepEqual(await wizard(page), {
      step: '2', sections: ['2'], stepper: ['done*', 'current', 'next', 'next', 'next'], buttons: ['Retour', 'Continuer'],
    });
    await page.fill('#st-f-titre', 'Serveur RP Los Santos');
    await page.fill('#st-f-resume', 'Un serveur complet, prêt à lancer.');
    await page.fill('#st-f-tags', 'fivem, rp, serveur');
    await shoot(session, 'studio-wizard-2.png');
    await page.click('[data-st="step-next"]');
    assert.deepEqual(await wizard(page), {
      step: '3', sections: ['3'], stepper: ['done*', 'done*', 'current', 'next', 'next'], buttons: ['Retour', 'Continuer'],
    });
    // Too short: the description's own check stops the wizard here.
    await page.fill('#st-f-description', 'Trop court');
    await page.click('[data-st="step-next"]');
    assert.equal((await wizard(page)).step, '3');
    assert.equal(await page.evaluate(() => document.activeElement.name), 'description');
    await page.fill('#st-f-description', '## Le serveur\n- Jobs et métiers\n- Économie **équilibrée**');
    await shoot(session, 'studio-wizard-3.png');
    await page.press('#st-f-video', 'Enter');
    assert.deepEqual(await wizard(page), {
      step: '4', sections: ['4', '4'], stepper: ['done*', 'done*', 'done*', 'current', 'next'],
      buttons: ['Retour', 'Enregistrer en brouillon', 'Soumettre à la validation'],
    });
    await page.fill('#st-f-prix', '4.99');
    await shoot(session, 'studio-wizard-4.png');

    // The title emptied behind the user's back: saving shows step 2 again
    // with the field's message, and sends nothing.
    await page.evaluate(() => { document.getElementById('st-f-titre').value = ''; });
    await page.click('[data-intent="draft"]');
    assert.deepEqual(await wizard(page), {
      step: '2', sections: ['2'], stepper: ['done*', 'current', 'next', 'next', 'next'], buttons: ['Retour', 'Continuer'],
    });
    assert.deepEqual(await page.evaluate(() => {
      const title = document.getElementById('st-f-titre');
      return [document.activeElement === title, title.validity.valueMissing, title.validationMessage !== ''];
    }), [true, true, true]);
    assert.equal(site.requested('POST').length, 0);
  });
});

test('a type with install methods needs one chosen before going on', async () => {
  const site = new StudioSite();
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await newProject(page);
    await pickType(page, 'gtav_legacy');
    assert.deepEqual(await page.$$eval('.st-method:not([hidden]) strong', (els) => els.map((e) => e.textContent)),
      ['Paquet .oiv', 'dlcpack', "Ni l'un ni l'autre"]);
    await page.fill('#st-f-titre', 'Sirènes réalistes');
    await logTimers(page);
    await page.click('[data-st="step-next"]');
    await page.waitForSelector('#toasts .toast--error');
    assert.deepEqual(await toasts(page), [['error', "Choisis la méthode d'installation : .oiv, dlcpack ou ni l'un ni l'autre."]]);
    assert.ok(await page.evaluate(() => window.timerLog.includes(6000)));
    assert.equal((await wizard(page)).step, '2');
    await page.check('input[name="methode_install"][value="dlcpack"]');
    await page.click('[data-st="step-next"]');
    assert.equal((await wizard(page)).step, '3');
  });
});

test('going back to the type picker keeps what was typed', async () => {
  const site = new StudioSite();
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await newProject(page);
    await pickType(page, 'fivem_server');
    await page.fill('#st-f-titre', 'Garage partagé');
    await page.fill('#st-f-version', '0.3.0');
    await page.click('[data-st="step-next"]');
    await page.fill('#st-f-description', 'Un garage que toute la ville partage, avec ses mécaniciens.');
    await page.fill('#st-f-video', 'https://www.youtube.com/watch?v=abcdefghijk');
    // The stepper's first step leads back to the picker.
    await page.click('[data-st="step-go"][data-step="1"]');
    await page.waitForSelector('.st-pick');
    assert.deepEqual(await page.$$eval('.st-type.is-on', (els) => els.map((e) => e.getAttribute('data-type'))), ['fivem_server']);
    await pickType(page, 'blender');
    const kept = await page.evaluate(() => {
      const f = document.getElementById('st-infos').elements;
      return [f.titre.value, f.plateforme.value, f.version.value, f.description.value, f.video.value];
    });
    assert.deepEqual(kept, ['Garage partagé', 'blender', '0.3.0', 'Un garage que toute la ville partage, avec ses mécaniciens.',
      'https://www.youtube.com/watch?v=abcdefghijk']);
    // "Changer" beside the type does the same.
    await page.click('[data-st="type-change"]');
    await page.waitForSelector('.st-pick');
    await pickType(page, 'music');
    assert.equal(await page.inputValue('#st-f-titre'), 'Garage partagé');
  });
});

test('each type shows its own fields, and a sale through Tebex only with a price', async () => {
  const site = new StudioSite();
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await newProject(page);
    await pickType(page, 'fivem_code');
    const ref = await page.evaluate(() => {
      const input = document.getElementById('st-f-plateforme_ref');
      return [input.closest('.st-field').querySelector('label').textContent, input.placeholder, input.required,
        document.querySelector('.st-install').textContent];
    });
    assert.deepEqual(ref, ['Code du serveur *', 'cfx.re/join/abc123', true,
      'Pas de fichier : les joueurs rejoignent le jeu avec le code ou le lien.']);
    // The category is picked from the type ("fivem"), so its select is away.
    assert.deepEqual(await shownFields(page), ['titre', 'resume', 'plateforme', 'plateforme_ref', 'sous_categorie_id', 'langue', 'tags']);
    await page.fill('#st-f-titre', 'Serveur Vice');
    await page.click('[data-st="step-next"]');
    assert.equal((await wizard(page)).step, '2');
    assert.equal(await page.evaluate(() => document.activeElement.name), 'plateforme_ref');
    await page.fill('#st-f-plateforme_ref', 'cfx.re/join/vice42');
    await page.click('[data-st="step-next"]');
    await page.fill('#st-f-description', 'Le serveur de la ville de Vice, ouvert à tous.');
    await page.click('[data-st="step-next"]');
    assert.deepEqual(await shownFields(page), ['lien_externe', 'page_officielle', 'webhook_discord', 'bientot']);

    // A file type that sells through Tebex: the block follows the price.
    await page.click('[data-st="step-go"][data-step="2"]');
    await page.selectOption('#st-f-plateforme', 'fivem_server');
    assert.equal(await page.$eval('#st-f-plateforme_ref', (i) => i.required), false);
    await page.click('[data-st="step-next"]');
    await page.click('[data-st="step-next"]');
    const tebex = () => page.$eval('.st-tebex', (b) => !b.hidden);
    assert.equal(await tebex(), false);
    await page.fill('#st-f-prix', '4');
    assert.equal(await tebex(), true);
    assert.deepEqual(await shownFields(page), ['prix', 'lien_externe', 'tebex_token', 'tebex_package', 'page_officielle', 'webhook_discord',
      'prerequis', 'instructions_install', 'conditions', 'bientot']);
    await page.fill('#st-f-prix', '0');
    assert.equal(await tebex(), false);
    // A type without Tebex keeps the block hidden whatever the price.
    await page.fill('#st-f-prix', '4');
    await page.click('[data-st="step-go"][data-step="2"]');
    await page.selectOption('#st-f-plateforme', 'blender');
    await page.click('[data-st="step-next"]');
    await page.click('[data-st="step-next"]');
    assert.equal(await tebex(), false);
    // The release date shows while the box is ticked.
    const dateShown = () => page.$eval('#st-f-date_sortie', (i) => i.closest('.st-field').hidden === false);
    assert.equal(await dateShown(), false);
    await page.check('#st-f-bientot');
    assert.equal(await dateShown(), true);
    await page.uncheck('#st-f-bientot');
    assert.equal(await dateShown(), false);
  });
});

test('an account that may not sell has no price and no Tebex fields', async () => {
  const site = new StudioSite({ 'GET studio/meta': { ...META, can: { paid: false, official_page: false, webhook: false } } });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await newProject(page);
    await pickType(page, 'fivem_server');
    assert.deepEqual(await page.evaluate(() => ['prix', 'tebex_token', 'page_officielle', 'webhook_discord']
      .map((n) => !!document.getElementById('st-infos').elements[n])), [false, false, false, false]);
  });
});

// The category as shown: the select's value and, when picked from the
// type, the name in the automatic display.
const category = (page) => page.evaluate(() => {
  const select = document.getElementById('st-f-categorie_id');
  const auto = document.querySelector('.st-cat-auto');
  return [select.value, auto.hidden ? null : auto.querySelector('strong').textContent, select.hidden];
});

test('the category follows the type until the member picks one', async () => {
  const site = new StudioSite();
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await newProject(page);
    await pickType(page, 'gtav_legacy');
    const steps = [
      // "gta" is a word of "GTA V" but not of "GTAV Classics", listed first.
      [null, ['2', 'GTA V', true]],
      // Accents and case never matter: "elements" picks "Éléments graphiques".
      ['music', ['4', 'Éléments graphiques', true]],
      // No category for this type: the one picked before goes.
      ['blender', ['', null, false]],
      ['fivem_server', ['3', 'FiveM', true]],
      ['gtav_legacy', ['2', 'GTA V', true]],
    ];
    for (const [type, want] of steps) {
      if (type) await page.selectOption('#st-f-plateforme', type);
      assert.deepEqual(await category(page), want, String(type));
    }
    assert.deepEqual(await page.$$eval('#st-f-sous_categorie_id option', (o) => o.map((x) => x.textContent)), ['—', 'Véhicules', 'Cartes']);

    // An automatic pick dropped on the way to the picker is picked again
    // for the next type.
    await page.click('[data-st="type-change"]');
    await pickType(page, 'fivem_server');
    assert.deepEqual(await category(page), ['3', 'FiveM', true]);

    // Chosen by hand, it stays through type changes and the picker.
    await page.click('[data-st="cat-change"]');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'st-f-categorie_id');
    await page.selectOption('#st-f-categorie_id', '5');
    await page.selectOption('#st-f-plateforme', 'gtav_legacy');
    assert.deepEqual(await category(page), ['5', null, false]);
    await page.click('[data-st="step-prev"]');
    await pickType(page, 'music');
    assert.deepEqual(await category(page), ['5', null, false]);
  });
});

test('a saved project keeps its category when the type changes', async () => {
  const site = new StudioSite({
    'GET studio/projects/:code': ({ params }) => (params.code === 'tools'
      ? edited('tools', 'Outils de carte', { category_id: 5, subcategory_id: null })
      : edited('bare', 'Sans catégorie', { category_id: null, subcategory_id: null })),
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openProject(page, 'tools');
    assert.deepEqual(await category(page), ['5', null, false]);
    await page.selectOption('#st-f-plateforme', 'fivem_server');
    assert.deepEqual(await category(page), ['5', null, false]);
    await openProject(page, 'bare');
    assert.deepEqual(await category(page), ['2', 'GTA V', true]);
    await page.selectOption('#st-f-plateforme', 'fivem_server');
    assert.deepEqual(await category(page), ['3', 'FiveM', true]);
  });
});

const NEW_BODY = {
  titre: 'Serveur RP Los Santos',
  resume: 'Un serveur complet.',
  plateforme: 'fivem_server',
  methode_install: '',
  jeu_exe: '',
  plateforme_ref: '',
  categorie_id: '3',
  sous_categorie_id: '31',
  langue: 'fr',
  version: '1.0.0',
  tags: 'fivem, rp',
  description: 'Jobs, métiers et économie équilibrée.',
  video: '',
  prix: '0',
  lien_externe: 'https://shop.example.org/rp',
  tebex_token: '',
  tebex_package: '',
  page_officielle: '',
  webhook_discord: '',
  prerequis: 'oxmysql',
  instructions_install: '',
  conditions: '',
  bientot: '0',
  date_sortie: '',
};

test('saving a new project sends the form with its intent and opens it without reading it again', async () => {
  for (const intent of ['submit', 'draft']) {
    const site = new StudioSite({
      'POST studio/projects': () => ({
        message: 'Projet créé.', project: edited('rp-ls', 'Serveur RP Los Santos', { type: 'fivem_server', status: 'brouillon', versions: [] }),
      }),
      'GET studio/projects/:code': ({ params }) => edited(params.code, 'Serveur RP Los Santos'),
    });
    await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
      await booted(page);
      await go(page, '#/studio');
      await page.waitForSelector('[data-screen="studio"] .page__actions a');
      await page.click('.page__actions a[href="#/edit/new"]');
      await page.waitForSelector('.st-pick');
      const length = await page.evaluate(() => history.length);
      await pickType(page, 'fivem_server');
      await page.fill('#st-f-titre', NEW_BODY.titre);
      await page.fill('#st-f-resume', NEW_BODY.resume);
      await page.selectOption('#st-f-sous_categorie_id', '31');
      await page.fill('#st-f-tags', NEW_BODY.tags);
      await page.click('[data-st="step-next"]');
      await page.fill('#st-f-description', NEW_BODY.description);
      await page.click('[data-st="step-next"]');
      await page.fill('#st-f-lien_externe', NEW_BODY.lien_externe);
      await page.fill('#st-f-prerequis', NEW_BODY.prerequis);
      // A release date without the box ticked is not sent.
      await page.check('#st-f-bientot');
      await page.fill('#st-f-date_sortie', '2025-09-01');
      await page.uncheck('#st-f-bientot');
      await logTimers(page);
      await page.click(`[data-intent="${intent}"]`);
      await page.waitForFunction(() => location.hash === '#/edit/rp-ls');
      await page.waitForSelector('.st-tabs');
      assert.deepEqual(site.requested('POST').map((r) => [r.path, r.body]), [['studio/projects', { ...NEW_BODY, intent }]]);
      assert.deepEqual(await page.evaluate(() => document.querySelector('.st-tabs .tab.is-active').getAttribute('data-key')),
        intent === 'draft' ? 'versions' : 'medias');
      assert.equal(await page.evaluate(() => history.length), length);
      assert.equal(site.requested('GET', 'studio/projects/rp-ls').length, 0);
      assert.deepEqual(await toasts(page), [['ok', 'Projet créé.']]);
      assert.ok(await page.evaluate(() => window.timerLog.includes(6000)));
      assert.equal(await page.textContent('.st-head .page__title'), 'Serveur RP Los Santos');
    });
  }
});

test('saving a project sends its form, redraws from the answer and reads nothing again', async () => {
  let project = edited('police', 'Police Pack', { coming_soon: true, release_date: '2025-08-15' });
  const site = new StudioSite({
    'GET studio/projects/:code': () => project,
    'POST studio/projects/:code/infos': ({ body }) => {
      project = { ...project, title: body.titre, coming_soon: body.bientot === '1' };
      return { message: 'Modifications enregistrées.', project };
    },
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openProject(page, 'police');
    // The description's preview.
    await page.click('[data-st="md"][data-mode="preview"]');
    assert.equal(await page.$eval('.st-md__preview', (p) => p.innerHTML),
      '<h3>Contenu</h3><ul><li>12 véhicules</li><li>Sirènes <strong>réalistes</strong></li></ul>');
    await page.click('[data-st="md"][data-mode="write"]');
    await page.fill('#st-f-description', '   ');
    await page.click('[data-st="md"][data-mode="preview"]');
    assert.equal(await page.textContent('.st-md__preview'), 'Rien à afficher.');
    await page.click('[data-st="md"][data-mode="write"]');
    await page.fill('#st-f-description', 'Douze véhicules de police, sirènes comprises.');

    // Checked trimmed, like the description.
    await page.fill('#st-f-titre', '  ab  ');
    await page.click('.st-savebar button[type="submit"]');
    assert.deepEqual(await toasts(page), [['error', 'Le titre doit faire au moins 3 caractères.']]);
    assert.equal(site.requested('POST').length, 0);

    await page.fill('#st-f-titre', 'Police Pack II');
    assert.equal(await page.$eval('#st-f-date_sortie', (i) => i.value), '2025-08-15');
    await page.uncheck('#st-f-bientot');
    await page.click('.st-savebar button[type="submit"]');
    await page.waitForFunction(() => document.querySelector('.st-head .page__title').textContent === 'Police Pack II');
    const [sent] = site.requested('POST');
    assert.equal(sent.path, 'studio/projects/police/infos');
    assert.deepEqual(sent.body, {
      titre: 'Police Pack II',
      resume: 'Des voitures de police réalistes.',
      plateforme: 'gtav_legacy',
      methode_install: 'oiv',
      jeu_exe: '',
      plateforme_ref: '',
      categorie_id: '2',
      sous_categorie_id: '21',
      langue: 'fr',
      tags: 'police, voitures',
      description: 'Douze véhicules de police, sirènes comprises.',
      video: '',
      prix: '0',
      lien_externe: '',
      tebex_token: '',
      tebex_package: '',
      page_officielle: '',
      webhook_discord: '',
      prerequis: '',
      instructions_install: '',
      conditions: '',
      bientot: '0',
      date_sortie: '',
    });
    assert.equal(site.requested('GET', 'studio/projects/police').length, 1);
    assert.deepEqual((await toasts(page)).pop(), ['ok', 'Modifications enregistrées.']);
  });
});

test('a refused save keeps the form as typed', async () => {
  const site = new StudioSite({
    'GET studio/projects/:code': () => edited('police', 'Police Pack', { install_method: null, type: 'gtav_legacy' }),
    'POST studio/projects/:code/infos': () => { throw { code: 'validation', message: 'La vidéo doit être une adresse YouTube ou Vimeo.' }; },
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openProject(page, 'police');
    // No method yet: the page says where the archive goes meanwhile, and
    // asks for one before sending.
    assert.equal(await page.$eval('.st-method-missing', (p) => p.hidden), false);
    await page.click('.st-savebar button[type="submit"]');
    assert.deepEqual(await toasts(page), [['error', "Choisis la méthode d'installation : .oiv, dlcpack ou ni l'un ni l'autre."]]);
    assert.equal(site.requested('POST').length, 0);
    await page.check('input[name="methode_install"][value="oiv"]');
    assert.equal(await page.$eval('.st-method-missing', (p) => p.hidden), true);
    await page.fill('#st-f-video', 'https://example.org/clip');
    await page.click('.st-savebar button[type="submit"]');
    await page.waitForSelector('#toasts .toast--error >> nth=1');
    assert.deepEqual((await toasts(page))[1], ['error', 'La vidéo doit être une adresse YouTube ou Vimeo.']);
    assert.equal(await page.inputValue('#st-f-video'), 'https://example.org/clip');
    assert.equal(await page.$eval('.st-savebar button[type="submit"]', (b) => b.disabled), false);
  });
});

test('translations are added, removed, and never sent blank', async () => {
  let project = edited('police', 'Police Pack', {
    translations: [{
      langue: 'en', titre: 'Police Pack', resume: 'Realistic police cars.', description: '## Content',
    }],
  });
  const site = new StudioSite({
    'GET studio/projects/:code': () => project,
    'POST studio/projects/:code/translations': ({ body }) => {
      const rest = project.translations.filter((tr) => tr.langue !== body.langue);
      project = { ...project, translations: body.delete ? rest : [...rest, body] };
      return { message: body.delete ? 'Traduction supprimée.' : 'Traduction enregistrée.', project };
    },
  });
  await withPage(harness, {
    shell: studioShell(site), setup: SETUP, viewport: { width: 1280, height: 1100 }, reducedMotion: 'reduce',
  }, async (session) => {
    const { page } = session;
    await booted(page);
    await openProject(page, 'police');
    const panel = () => page.evaluate(() => ({
      title: document.querySelector('.st-trs__title').innerText.replace(/\s+/g, ' ').trim(),
      lead: document.querySelector('.st-trs > .st-help').textContent,
      blocks: [...document.querySelectorAll('.st-tr > summary')].map((s) => s.innerText.replace(/\s+/g, ' ').trim()),
      free: [...document.querySelectorAll('#st-tr-lang option')].map((o) => o.value),
    }));
    assert.deepEqual(await panel(), {
      title: 'Traductions 1',
      lead: "Langue d'origine : Français. Les joueurs qui utilisent une autre langue voient ta traduction (site et appli) ; sinon le texte d'origine.",
      blocks: ['English Police Pack'],
      free: ['de', 'ru'],
    });
    await page.click('.st-tr > summary');
    // The save bar, then the panel, under the top bar.
    await page.evaluate(() => {
      const main = document.getElementById('main');
      const bar = document.querySelector('.st-savebar').getBoundingClientRect().top;
      main.scrollTo({ top: main.scrollTop + bar - 160, behavior: 'instant' });
    });
    await shoot(session, 'studio-infos-translations.png');

    // Blank: refused on the page.
    await page.fill('#st-tr-new-titre', '   ');
    await page.click('.st-tr--new [data-st="tr-save"]');
    assert.deepEqual(await toasts(page), [['error', 'Remplis au moins le titre, le résumé ou la description.']]);
    assert.equal(site.requested('POST').length, 0);

    // What is typed in the form above stays through a translation's save.
    await page.fill('#st-f-titre', 'Police Pack (en cours)');
    await page.fill('#st-tr-new-titre', '');
    await page.selectOption('#st-tr-lang', 'de');
    await page.fill('#st-tr-new-resume', 'Realistische Polizeiautos.');
    await page.click('.st-tr--new [data-st="tr-save"]');
    await page.waitForFunction(() => document.querySelectorAll('.st-tr > summary').length === 2);
    assert.deepEqual((await panel()).free, ['ru']);
    assert.equal(await page.inputValue('#st-f-titre'), 'Police Pack (en cours)');

    await page.click('.st-tr[data-lang="en"] > summary');
    await page.click('.st-tr[data-lang="en"] [data-st="tr-delete"]');
    await page.waitForSelector('#modal[open]');
    assert.equal(await page.textContent('#modal .modal__title'), 'Supprimer la traduction English ?');
    await page.click('#modal .modal__foot .btn--danger');
    await page.waitForFunction(() => document.querySelectorAll('.st-tr > summary').length === 1);
    assert.deepEqual(site.requested('POST').map((r) => [r.path, r.body]), [
      ['studio/projects/police/translations', {
        langue: 'de', titre: '', resume: 'Realistische Polizeiautos.', description: '',
      }],
      ['studio/projects/police/translations', { langue: 'en', delete: 1 }],
    ]);
    assert.deepEqual(await panel(), {
      title: 'Traductions 1',
      lead: "Langue d'origine : Français. Les joueurs qui utilisent une autre langue voient ta traduction (site et appli) ; sinon le texte d'origine.",
      blocks: ['Deutsch Police Pack'],
      free: ['en', 'ru'],
    });
  });
});

test('a co-author without editing rights sees no translations panel', async () => {
  const site = new StudioSite({
    'GET studio/projects/:code': () => edited('police', 'Police Pack', {
      permissions: {
        role: 'editeur', can_admin: false, can_edit: false, is_mod: false, publish_direct: false,
      },
      owner: { username: 'zoe' },
      type: 'orbel_game',
    }),
    'GET studio': account({ projects: [] }),
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openProject(page, 'police');
    assert.equal(await page.$('#st-translations'), null);
    assert.equal(await page.$eval('.st-head__line', (l) => l.innerText.replace(/\s+/g, ' ').trim()),
      'Publié v1.2.0 Jeu Orbel Co-auteur · projet de zoe');
    // The project's own official type stays offered and asks for its game's executable.
    assert.deepEqual(await page.evaluate(() => {
      const exe = document.getElementById('st-f-jeu_exe');
      return [document.getElementById('st-f-plateforme').value, exe.required, exe.closest('.st-field').hidden];
    }), ['orbel_game', true, false]);
  });
});
