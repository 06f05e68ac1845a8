'use strict';
// The creators' studio: the home screen account by account, invitations,
// the upload progress, the package import, the take-over of a published mod
// and the editor's tab choice.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const {
  booted, eachCase, setups, withStorage,
} = require('./lib/boot.js');
const { PICTURES, servePictures, shoot } = require('./lib/pictures.js');
const {
  row, account, edited, StudioSite, studioShell,
} = require('./fixtures/studio.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });
const SETUP = setups(SKIPPED, servePictures());

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

async function go(page, hash) {
  await page.evaluate((h) => { location.hash = h; }, hash);
}

// Waits until the studio home is drawn (its skeleton gone).
async function studioDrawn(page) {
  await page.waitForFunction(() => {
    const screen = document.querySelector('[data-screen="studio"]');
    return screen && !screen.querySelector('.skeleton');
  });
}

const homeView = (page) => page.evaluate(() => {
  const text = (el) => (el ? el.innerText.replace(/\s+/g, ' ').trim() : null);
  const screen = document.querySelector('[data-screen="studio"]');
  return {
    actions: [...screen.querySelectorAll('.page__actions > *')].map(text),
    notes: [...screen.querySelectorAll('.st-notes .callout')].map(text),
    invitations: [...screen.querySelectorAll('.st-invite')].map(text),
    filters: [...screen.querySelectorAll('.st-filters .chip-btn')].map(text),
    rows: [...screen.querySelectorAll('.st-row')].map(text),
    empty: text(screen.querySelector('.empty')),
  };
});

const toasts = (page) => page.$$eval('#toasts .toast', (els) => els.map((el) => [el.className.replace('toast toast--', ''), el.textContent]));

const COMMUNITY = "tes projets sont vérifiés par la modération avant d'être publiés et sont moins mis en avant."
  + " Limites : ∞ projets, ? Mo par fichier, pas de projet payant. Demande la vérification à l'équipe Orbel pour les lever.";
const SUSPENDED = "La création de projets est suspendue pour ton compte. Contacte l'équipe Orbel sur Discord.";
const NO_ROLE = "Ton compte n'a pas encore le rôle créateur : tu peux modifier les projets où tu es co-auteur."
  + " Demande le rôle à l'équipe Orbel sur Discord pour publier les tiens.";
const CREATE = ['Reprendre un mod', 'Importer un .zip', 'Nouveau projet'];

const { can_create: dropped, ...NO_ROLE_ACCOUNT } = account({ projects: [] });

const HOME_CASES = [
  {
    name: 'guest',
    user: null,
    want: {
      actions: [], notes: [], invitations: [], filters: [], rows: [], empty: 'Connexion nécessaire Connecte-toi pour gérer tes projets. Se connecter',
    },
  },
  {
    name: 'community creator',
    account: account({
      tier: 'community',
      tier_label: 'Créateur communautaire',
      projects: [
        row('neon', 'Neon Drift'),
        row('draft', 'Sirènes', { status: 'brouillon', missing_method: true }),
        row('later', 'Île secrète', { status: 'brouillon', coming_soon: true, my_role: 'editeur', downloads: null }),
      ],
    }),
    want: {
      actions: CREATE,
      notes: [`Créateur communautaire — ${COMMUNITY}`],
      invitations: [],
      filters: ['Tous · 3', 'Brouillon · 2', 'Publié · 1', 'Bientôt · 1'],
      rows: [
        'Neon Drift Publié Mod GTA V Legacy · v1.2.0 · 1 840 · modifié le 28 mai 2025 Modifier Aperçu',
        'Sirènes Brouillon Méthode à préciser Mod GTA V Legacy · v1.2.0 · 1 840 · modifié le 28 mai 2025 Modifier Aperçu',
        'Île secrète Brouillon Bientôt Co-auteur Mod GTA V Legacy · v1.2.0 · modifié le 28 mai 2025 Modifier Aperçu',
      ],
      empty: null,
    },
  },
  {
    name: 'suspended creator',
    account: account({
      can_create: false,
      projects: [row('police', 'Police Pack', { status: 'rejete', status_note: 'Ajoute des <b>captures</b>.' })],
    }),
    want: {
      actions: [],
      notes: [SUSPENDED, NO_ROLE],
      invitations: [],
      filters: ['Tous · 1', 'Refusé · 1'],
      rows: ['Police Pack Refusé Mod GTA V Legacy · v1.2.0 · 1 840 · modifié le 28 mai 2025 Ajoute des <b>captures</b>. Modifier Aperçu'],
      empty: null,
    },
  },
  {
    name: 'member without the creator role',
    account: NO_ROLE_ACCOUNT,
    want: {
      actions: [], notes: [NO_ROLE], invitations: [], filters: [], rows: [], empty: "Aucun projet pour l'instant Les projets où tu es invité apparaîtront ici.",
    },
  },
  {
    name: 'moderator with a queue',
    account: account({
      is_mod: true,
      moderation_queue: 4,
      invitations: [{
        id: 9, code: 'harbor', title: 'Harbor Lights', invited_by: null, owner: 'zoe', role: 'credit',
      }],
    }),
    want: {
      actions: ['Modération 4', ...CREATE],
      notes: [],
      invitations: ['Harbor Lights Harbor Lights Crédité Invitation de zoe Accepter Refuser'],
      filters: [],
      rows: [],
      empty: "Aucun projet pour l'instant Crée ton premier projet : il sera publié sur le site et dans l'appli. Nouveau projet",
    },
  },
  {
    name: 'failed read',
    fail: true,
    want: {
      actions: [], notes: [], invitations: [], filters: [], rows: [], empty: 'Une erreur est survenue. Réessayer',
    },
  },
];

test('the studio home shows each account its call-outs, buttons and filters', async () => {
  await eachCase(HOME_CASES, async (c) => {
    let reads = 0;
    const site = new StudioSite({
      'GET studio': () => {
        reads += 1;
        if (c.fail && reads <= 2) throw { code: 'network', message: 'Erreur réseau : connexion refusée' };
        return c.account || account({ projects: [row('neon', 'Neon Drift')] });
      },
    });
    const shell = studioShell(site, c.user === null ? { user: null } : {});
    await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
      await booted(page);
      await go(page, '#/studio');
      await studioDrawn(page);
      assert.deepEqual(await homeView(page), c.want, c.name);
      if (c.name === 'moderator with a queue') {
        assert.equal(await page.getAttribute('.page__actions a[href="#/moderation"]', 'href'), '#/moderation');
      }
      if (c.name === 'community creator') {
        // A filter draws the matching rows only.
        await page.click('[data-filter="soon"]');
        assert.deepEqual((await homeView(page)).rows.map((r) => r.split(' Brouillon')[0]), ['Île secrète']);
        assert.equal(await page.getAttribute('.st-row a', 'href'), '#/edit/later');
        await page.click('.st-row [data-open="later"]');
        assert.equal(await page.evaluate(() => location.hash), '#/project/later');
      }
      if (c.fail) {
        await page.click('[data-st="reload"]');
        await studioDrawn(page);
        assert.deepEqual((await homeView(page)).filters, ['Tous · 1', 'Publié · 1']);
      }
    });
  });
});

// The tier's name opens a sentence of the page: it is in the page's
// language, whatever the site wrote.
test("the community tier's name is in the interface's language", async () => {
  const cases = [['fr', 'Créateur communautaire — tes projets'], ['en', 'Community creator — your projects'],
    ['de', 'Community-Creator — deine Projekte']];
  for (const [lang, start] of cases) {
    const site = new StudioSite({ 'GET studio': () => account({ tier: 'community', tier_label: 'Créateur communautaire' }) });
    await withPage(harness, { shell: studioShell(site, { settings: { lang } }), setup: SETUP }, async ({ page }) => {
      await booted(page);
      await go(page, '#/studio');
      await studioDrawn(page);
      const note = (await homeView(page)).notes[0];
      assert.ok(note.startsWith(start), `${lang}: ${note}`);
    });
  }
});

test('accepting an invitation opens its editor, declining draws the studio again', async () => {
  const invitation = {
    id: 9, code: 'harbor', title: 'Harbor Lights', invited_by: 'zoe', owner: 'zoe', role: 'editeur',
  };
  let invitations = [invitation, { ...invitation, id: 10, code: 'midnight', title: 'Midnight Garage' }];
  const site = new StudioSite({
    'GET studio': () => account({ invitations, projects: [row('neon', 'Neon Drift')] }),
    'POST studio/invitations/:id': ({ params, body }) => {
      invitations = invitations.filter((inv) => String(inv.id) !== params.id);
      return body.answer === 'accept'
        ? { message: 'Bienvenue dans l’équipe.', accepted: true, code: 'harbor' }
        : { message: 'Invitation refusée.', accepted: false };
    },
    'GET studio/projects/:code': ({ params }) => edited(params.code, 'Harbor Lights'),
  });
  const shell = studioShell(site);
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/studio');
    await studioDrawn(page);
    assert.equal(await page.textContent('[data-badge="studio"]'), '2');

    await page.click('.st-invite:nth-child(2) [data-answer="decline"]');
    await page.waitForFunction(() => document.querySelectorAll('.st-invite').length === 1);
    await studioDrawn(page);
    assert.deepEqual(site.requested('POST').map((r) => [r.path, r.body]), [['studio/invitations/10', { answer: 'decline' }]]);
    assert.deepEqual(await toasts(page), [['ok', 'Invitation refusée.']]);

    await page.click('.st-invite [data-answer="accept"]');
    await page.waitForSelector('#st-infos');
    assert.equal(await page.evaluate(() => location.hash), '#/edit/harbor');
    assert.deepEqual(site.requested('POST').map((r) => [r.path, r.body]).slice(1), [['studio/invitations/9', { answer: 'accept' }]]);
    // The navigation's count follows the studio account read again.
    await page.waitForSelector('[data-badge="studio"][hidden]', { state: 'attached' });
  });
});

test('an invitation answer the site refuses frees its button', async () => {
  const site = new StudioSite({
    'GET studio': account({ invitations: [{ id: 3, code: 'x1234', title: 'X', invited_by: 'zoe', role: 'editeur' }] }),
    'POST studio/invitations/:id': () => { throw { code: 'api_error', message: 'Invitation expirée.' }; },
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/studio');
    await studioDrawn(page);
    await page.click('[data-answer="accept"]');
    await page.waitForSelector('#toasts .toast--error');
    assert.deepEqual(await toasts(page), [['error', 'Invitation expirée.']]);
    assert.equal(await page.$eval('[data-answer="accept"]', (b) => b.disabled || b.classList.contains('is-busy')), false);
    assert.equal(await page.evaluate(() => location.hash), '#/studio');
  });
});

// The progress element's bar width and text.
const progress = (page, selector) => page.$eval(selector, (box) => ({
  hidden: box.hidden,
  width: box.querySelector('.bar__fill').style.width,
  text: box.querySelector('.st-upload__text').textContent,
}));

// An answer that waits until the test settles it.
function held() {
  let settle;
  let fail;
  const promise = new Promise((resolve, reject) => {
    settle = resolve;
    fail = reject;
  });
  return { answer: () => promise, settle, fail };
}

test('an upload shows its own progress and hides it when it ends', async () => {
  const pending = held();
  const site = new StudioSite({ 'POST studio/import': pending.answer });
  const shell = studioShell(site, { dialog: '/home/nadia/Téléchargements/mon-pack.zip' });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/studio');
    await studioDrawn(page);
    assert.equal((await progress(page, '#st-import-progress')).hidden, true);
    await page.click('[data-st="import"]');
    await page.waitForFunction(() => !document.getElementById('st-import-progress').hidden);
    assert.deepEqual(shell.dialogs, [{ directory: false, multiple: false, filters: [{ name: 'Paquet de projet (.zip)', extensions: ['zip'] }] }]);
    const [call] = shell.callsOf('api_upload');
    assert.match(call.id, /^u\d{13}[0-9a-f]{4}$/);
    assert.deepEqual({ ...call, id: null }, {
      id: null, path: 'studio/import', fields: {}, files: [{ field: 'package', path: '/home/nadia/Téléchargements/mon-pack.zip' }],
    });
    assert.deepEqual(await progress(page, '#st-import-progress'), { hidden: false, width: '0%', text: 'Envoi…' });
    assert.equal(await page.$eval('[data-st="import"]', (b) => b.disabled), true);

    const steps = [
      [{ id: call.id, sent: 0, total: 0 }, '0%', 'Envoi… 0 % · 0 o / 0 o'],
      [{ id: call.id, sent: 1536, total: 6144 }, '25%', 'Envoi… 25 % · 1,5 Ko / 6,0 Ko'],
      // Another upload's event changes nothing here.
      [{ id: 'u17000000000001234', sent: 6144, total: 6144 }, '25%', 'Envoi… 25 % · 1,5 Ko / 6,0 Ko'],
      [{ id: call.id, sent: 6144, total: 6144 }, '100%', 'Vérification par le serveur…'],
    ];
    for (const [event, width, text] of steps) {
      await shell.emit('orbel://upload', event);
      assert.deepEqual(await progress(page, '#st-import-progress'), { hidden: false, width, text }, JSON.stringify(event));
    }

    pending.fail({ code: 'too_large', message: 'Le fichier dépasse la taille maximale acceptée par le serveur.' });
    await page.waitForSelector('#toasts .toast--error');
    assert.equal((await progress(page, '#st-import-progress')).hidden, true);
    assert.deepEqual(await toasts(page), [['error', 'Le fichier dépasse la taille maximale acceptée par le serveur.']]);
    assert.equal(await page.$eval('[data-st="import"]', (b) => b.disabled), false);
    // The ended upload's events are ignored.
    await shell.emit('orbel://upload', { id: call.id, sent: 1, total: 2 });
    assert.equal((await progress(page, '#st-import-progress')).text, 'Vérification par le serveur…');
  });
});

test('two uploads at once fill their own bars', async () => {
  const answers = [held(), held()];
  const site = new StudioSite({ 'POST studio/projects/:code/media': ({ fields }) => answers[Number(fields.n)].answer() });
  const shell = studioShell(site);
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/studio');
    await studioDrawn(page);
    await page.evaluate(() => {
      ['one', 'two'].forEach((id, n) => {
        const box = document.createElement('div');
        box.id = id;
        box.hidden = true;
        box.innerHTML = '<div class="bar"><div class="bar__fill"></div></div><small class="st-upload__text"></small>';
        document.getElementById('view').appendChild(box);
        window.ORBLNStudio.upload('studio/projects/neon/media', { n: String(n) }, [{ field: 'galerie[]', path: `/p/${id}.png` }], box)
          .then(() => { box.dataset.done = '1'; });
      });
    });
    await page.waitForFunction(() => document.querySelectorAll('#one:not([hidden]), #two:not([hidden])').length === 2);
    const ids = shell.callsOf('api_upload').map((c) => c.id);
    assert.equal(new Set(ids).size, 2);
    await shell.emit('orbel://upload', { id: ids[0], sent: 50, total: 100 });
    await shell.emit('orbel://upload', { id: ids[1], sent: 10, total: 40 });
    assert.deepEqual([await progress(page, '#one'), await progress(page, '#two')], [
      { hidden: false, width: '50%', text: 'Envoi… 50 % · 50 o / 100 o' },
      { hidden: false, width: '25%', text: 'Envoi… 25 % · 10 o / 40 o' },
    ]);
    // One ends; the other goes on.
    answers[0].settle({ message: 'ok' });
    await page.waitForSelector('#one[data-done]', { state: 'attached' });
    await shell.emit('orbel://upload', { id: ids[1], sent: 30, total: 40 });
    assert.deepEqual([await progress(page, '#one'), await progress(page, '#two')], [
      { hidden: true, width: '50%', text: 'Envoi… 50 % · 50 o / 100 o' },
      { hidden: false, width: '75%', text: 'Envoi… 75 % · 30 o / 40 o' },
    ]);
    answers[1].settle({ message: 'ok' });
    await page.waitForSelector('#two[data-done][hidden]', { state: 'attached' });
  });
});

test('a package with errors lists every line and creates nothing', async () => {
  const errors = Array.from({ length: 70 }, (_, i) => `structure.26ET, ligne ${i + 1} : champ <inconnu>`);
  const site = new StudioSite({ 'POST studio/import': { errors, warnings: [] } });
  const shell = studioShell(site, { dialog: '/home/nadia/pack.zip' });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/studio');
    await studioDrawn(page);
    await page.click('[data-st="import"]');
    await page.waitForSelector('#modal[open] .st-errors');
    const shown = await page.evaluate(() => ({
      title: document.querySelector('#modal .modal__title').textContent,
      text: document.querySelector('#modal .modal__text').textContent,
      lines: [...document.querySelectorAll('#modal .st-errors li')].map((li) => li.textContent),
      buttons: [...document.querySelectorAll('#modal .modal__foot button')].map((b) => b.textContent),
    }));
    assert.deepEqual(shown, {
      title: 'Ce .zip ne peut pas être importé',
      text: 'Corrige ces points dans structure.26ET ou dans le .zip, puis réessaie :',
      lines: errors,
      buttons: ['Télécharger le modèle', 'Fermer'],
    });
    await page.click('#modal .modal__foot button:has-text("Télécharger le modèle")');
    await page.waitForFunction(() => !document.getElementById('modal').open);
    assert.deepEqual(shell.callsOf('open_url'), [{ url: 'https://www.kavrin.example/orbel_launcher/importer?modele=1' }]);
    assert.deepEqual(site.requests.filter((r) => r.via !== 'api_get').map((r) => r.path), ['studio/import']);
  });
});

const PREVIEW = {
  token: 'tk-42',
  warnings: ['Le logo fait moins de 256 px.'],
  errors: [],
  preview: {
    title: 'Patrouille <RP>',
    summary: '',
    category: 'GTA V',
    language: 'fr',
    translations: ['en', 'ru'],
    images: { logo: true, background: false, screenshots: 3 },
    online_type: null,
    files: [
      {
        name: 'patrouille.oiv', type_label: 'Mod GTA V Legacy', install_method: 'oiv', version: '1.4', size: 3145728,
      },
      {
        name: 'extras', folder: true, type_label: 'Mod GTA V Legacy', install_method: 'aucune', size: 10240,
      },
    ],
  },
};

test('the import preview lists what the package holds, then creates a draft or a submission', async () => {
  for (const intent of ['draft', 'submit']) {
    const site = new StudioSite({
      'POST studio/import': PREVIEW,
      'POST studio/import/:token': ({ body }) => ({ message: 'Projet importé.', project: { code: `imp-${body.intent}` } }),
      'GET studio/projects/:code': ({ params }) => edited(params.code, 'Patrouille'),
    });
    const shell = studioShell(site, { dialog: ['/home/nadia/patrouille.zip'] });
    await withPage(harness, { shell, setup: SETUP }, async (session) => {
      const { page } = session;
      await booted(page);
      await go(page, '#/studio');
      await studioDrawn(page);
      await page.click('[data-st="import"]');
      await page.waitForSelector('#modal[open] .st-facts');
      const shown = await page.evaluate(() => {
        const text = (el) => el.innerText.replace(/\s+/g, ' ').trim();
        return {
          title: text(document.querySelector('#modal .modal__title')),
          facts: [...document.querySelectorAll('#modal .st-facts dt')].map((dt) => [text(dt), text(dt.nextElementSibling)]),
          files: [...document.querySelectorAll('#modal .st-files li')].map(text),
          warning: text(document.querySelector('#modal .callout--warn')),
          note: text(document.querySelector('#modal .st-note')),
          buttons: [...document.querySelectorAll('#modal .modal__foot button')].map(text),
        };
      });
      assert.deepEqual(shown, {
        title: "Aperçu de l'import",
        facts: [
          ['Titre', 'Patrouille <RP>'],
          ['Catégorie', 'GTA V'],
          ['Langue', 'Français · traductions : EN, RU'],
          ['Images', 'logo · 3 capture(s)'],
        ],
        files: [
          "patrouille.oiv fichier d'origine Mod GTA V Legacy · OIV · v1.4 · 3,0 Mo",
          "extras Mod GTA V Legacy · AUCUNE · 10 Ko · dossier zippé à l'import",
        ],
        warning: 'Le logo fait moins de 256 px.',
        note: "Rien n'est encore créé. Tu pourras tout modifier ensuite dans l'éditeur.",
        buttons: ['Annuler', 'Enregistrer en brouillon', 'Soumettre à la validation'],
      });
      if (intent === 'draft') await shoot(session, 'studio-import-preview.png');
      await page.click(`#modal .modal__foot button:has-text("${intent === 'draft' ? 'Enregistrer en brouillon' : 'Soumettre à la validation'}")`);
      await page.waitForSelector('#st-infos');
      assert.equal(await page.evaluate(() => location.hash), `#/edit/imp-${intent}`);
      assert.deepEqual(site.requested('POST').map((r) => [r.path, r.body || r.fields]), [['studio/import', {}], ['studio/import/tk-42', { intent }]]);
      assert.deepEqual(await toasts(page), [['ok', 'Projet importé.']]);
    });
  }
});

const TRANSFER = {
  site: 'ModSite',
  url: 'https://mods.example.org/mods/4242-patrouille',
  title: 'Patrouille <b>',
  author: 'OldDev',
  author_is_you: false,
  version: null,
  images: [...Array.from({ length: 8 }, (_, i) => `${PICTURES}/bg/shot-${i}.svg`)],
  summary: 'Des véhicules de police.',
};

test('a take-over is refused until the attestation is ticked, and the dialog runs again', async () => {
  const site = new StudioSite({
    'POST studio/transfer': TRANSFER,
    'POST studio/transfer/create': () => ({ message: 'Brouillon créé.', project: { code: 'patrouille' } }),
    'GET studio/projects/:code': ({ params }) => edited(params.code, 'Patrouille'),
  });
  const shell = studioShell(site);
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/studio');
    await studioDrawn(page);

    // Cancelled or left empty: nothing is asked.
    await page.click('[data-st="transfer"]');
    await page.click('#modal .modal__foot button:has-text("Récupérer")');
    await page.waitForFunction(() => !document.getElementById('modal').open);
    assert.equal(site.requested('POST').length, 0);

    for (const tick of [false, true]) {
      await page.click('[data-st="transfer"]');
      await page.waitForSelector('#modal[open] #st-tr2-url');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'st-tr2-url');
      await page.fill('#st-tr2-url', '  https://mods.example.org/mods/4242  ');
      await page.press('#st-tr2-url', 'Enter');
      await page.waitForSelector('#modal[open] .st-facts');
      const shown = await page.evaluate(() => {
        const text = (el) => el.innerText.replace(/\s+/g, ' ').trim();
        return {
          title: text(document.querySelector('#modal .modal__title')),
          facts: [...document.querySelectorAll('#modal .st-facts dt')].map((dt) => [text(dt), text(dt.nextElementSibling)]),
          shots: [...document.querySelectorAll('#modal .st-shots img')].map((img) => img.referrerPolicy),
          attest: text(document.querySelector('#modal .st-attest')),
        };
      });
      assert.deepEqual(shown, {
        title: 'ModSite · Aperçu de l\'import',
        facts: [['Titre', 'Patrouille <b>'], ["Auteur d'origine", 'OldDev'], ['Version', '1.0.0'], ['Images', '8']],
        shots: Array(6).fill('no-referrer'),
        attest: "Je certifie être l'auteur de ce mod (publié par « OldDev » sur ModSite) ou avoir son accord écrit. Le projet sera vérifié par la modération.",
      });
      if (tick) await page.check('#st-tr2-attest');
      await page.click('#modal .modal__foot button:has-text("Créer le brouillon")');
      if (!tick) {
        await page.waitForSelector('#toasts .toast--error');
        assert.deepEqual((await toasts(page)).pop(), ['error', "Coche la case pour certifier que tu en es l'auteur ou que tu as son accord."]);
        assert.deepEqual(site.requested('POST').map((r) => r.path), ['studio/transfer']);
      }
    }
    await page.waitForSelector('#st-infos');
    assert.equal(await page.evaluate(() => location.hash), '#/edit/patrouille');
    assert.deepEqual(site.requested('POST').map((r) => [r.path, r.body]), [
      ['studio/transfer', { url: 'https://mods.example.org/mods/4242' }],
      ['studio/transfer', { url: 'https://mods.example.org/mods/4242' }],
      ['studio/transfer/create', { url: TRANSFER.url, attest: true }],
    ]);
  });
});

// Being the author is the attestation: no box to tick, and the site, which
// wants one, gets attest true.
test('the author of a mod takes it over without the box, attesting by being its author', async () => {
  const site = new StudioSite({
    'POST studio/transfer': {
      ...TRANSFER, author_is_you: true, author: 'nadia', version: '2.1', images: ['http://insecure.example/a.png', `${PICTURES}/bg/one.svg`],
    },
    'POST studio/transfer/create': ({ body }) => {
      if (body.attest !== true) throw { code: 'validation', message: "Confirme que tu es l'auteur du mod." };
      return { message: 'Brouillon créé.', project: { code: 'patrouille' } };
    },
    'GET studio/projects/:code': ({ params }) => edited(params.code, 'Patrouille'),
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/studio');
    await studioDrawn(page);
    await page.click('[data-st="transfer"]');
    await page.fill('#st-tr2-url', 'https://mods.example.org/mods/4242');
    await page.click('#modal .modal__foot button:has-text("Récupérer")');
    await page.waitForSelector('#modal[open] .st-facts');
    assert.deepEqual(await page.evaluate(() => ({
      author: document.querySelector('#modal .st-facts dd:nth-of-type(2)').innerText.replace(/\s+/g, ' ').trim(),
      attest: !!document.querySelector('#st-tr2-attest'),
      // Only addresses the page may load are shown.
      shots: document.querySelectorAll('#modal .st-shots img').length,
    })), { author: "nadia c'est toi", attest: false, shots: 1 });
    await page.click('#modal .modal__foot button:has-text("Créer le brouillon")');
    await page.waitForSelector('#st-infos');
    assert.deepEqual(site.requested('POST', 'studio/transfer/create').map((r) => r.body), [{ url: TRANSFER.url, attest: true }]);
    assert.deepEqual(await toasts(page), [['ok', 'Brouillon créé.']]);
  });
});

// The editor's open tab as the page shows it.
const openTab = (page) => page.evaluate(() => [
  document.querySelector('.st-tabs .tab.is-active').getAttribute('data-key'),
  document.querySelector('.st-body').getAttribute('data-tab'),
]);

async function editorOf(page, hash, code) {
  await go(page, hash);
  await page.waitForFunction((c) => {
    const title = document.querySelector('[data-screen="edit"] .page__title');
    return title && title.textContent === c && !document.querySelector('[data-screen="edit"] .skeleton');
  }, code);
}

test('the editor opens on the asked tab, keeps it for the same project and starts another on its information', async () => {
  const site = new StudioSite({ 'GET studio/projects/:code': ({ params }) => edited(params.code, params.code) });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    const steps = [
      ['#/edit/neon?tab=versions', 'neon', 'versions'],
      ['#/studio', null, null],
      ['#/edit/neon', 'neon', 'versions'],
      ['#/edit/harbor', 'harbor', 'infos'],
      ['#/edit/neon?tab=equipe', 'neon', 'equipe'],
      ['#/edit/harbor?tab=retours', 'harbor', 'retours'],
      ['#/edit/harbor?tab=nope', 'harbor', 'infos'],
    ];
    for (const [hash, code, tab] of steps) {
      if (!code) {
        await go(page, hash);
        await studioDrawn(page);
        continue;
      }
      await editorOf(page, hash, code);
      assert.deepEqual(await openTab(page), [tab, tab], hash);
    }
    // A tab switch draws from memory.
    const reads = site.requested('GET').filter((r) => r.path.startsWith('studio/projects/')).length;
    await page.click('[data-st="tab"][data-key="medias"]');
    assert.deepEqual(await openTab(page), ['medias', 'medias']);
    assert.equal(site.requested('GET').filter((r) => r.path.startsWith('studio/projects/')).length, reads);
    assert.deepEqual(await page.$$eval('.st-tabs .tab', (tabs) => tabs.map((b) => b.innerText.replace(/\s+/g, ' ').trim())),
      ['Informations', 'Médias 0', 'Versions 0', 'Statistiques', 'Retours', 'Équipe 0', 'Paramètres']);
  });
});

test('a project the site cannot give shows the error with a way back', async () => {
  const site = new StudioSite({ 'GET studio/projects/:code': () => { throw { code: 'not_found', message: 'Projet introuvable.' }; } });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/edit/ghost');
    await page.waitForSelector('[data-screen="edit"] .empty');
    assert.equal(await page.$eval('[data-screen="edit"] .empty', (e) => e.innerText.replace(/\s+/g, ' ').trim()),
      'Une erreur est survenue. Projet introuvable. Retour');
    assert.equal(await page.getAttribute('[data-screen="edit"] .empty a', 'href'), '#/studio');
  });
});

test('an expired session on the studio signs the page out', async () => {
  let expired = false;
  const site = new StudioSite({
    'GET studio/projects/:code': () => {
      expired = true;
      throw { code: 'unauthorized', message: 'Ta session a expiré : reconnecte-toi.' };
    },
    'GET studio': () => {
      if (expired) throw { code: 'unauthorized', message: 'Ta session a expiré : reconnecte-toi.' };
      return account();
    },
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/edit/neon');
    await page.waitForSelector('[data-screen="studio"] .empty');
    assert.equal(await page.$eval('[data-screen="studio"] .empty h2', (e) => e.textContent), 'Connexion nécessaire');
    assert.deepEqual(await toasts(page), [['info', 'Connecte-toi pour utiliser ta bibliothèque.']]);
    assert.equal(await page.$eval('[data-nav="studio"]', (a) => a.hidden), true);
  });
});

test('the reference data is read again only in another interface language', async () => {
  const site = new StudioSite();
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    const reads = () => site.requested('GET', 'studio/meta').length;
    const open = async (title) => {
      await go(page, '#/studio');
      await studioDrawn(page);
      await go(page, '#/edit/new');
      await page.waitForFunction((want) => {
        const h = document.querySelector('[data-screen="edit"] .page__title');
        return h && h.textContent === want && document.querySelector('.st-pick');
      }, title);
    };
    await open('Nouveau projet');
    await open('Nouveau projet');
    assert.equal(reads(), 1);
    await page.evaluate(() => window.I18N.set('en'));
    await open('New project');
    assert.equal(reads(), 2);
    assert.equal(await page.textContent('.st-pick__title'), 'What do you want to publish?');
  });
});

test('screenshot: the studio home with projects and an invitation', async () => {
  const site = new StudioSite({
    'GET studio': account({
      tier: 'community',
      tier_label: 'Créateur communautaire',
      limits: { max_projects: 5, max_file_mb: 200 },
      is_mod: true,
      moderation_queue: 3,
      invitations: [{
        id: 9, code: 'harbor', title: 'Harbor Lights', invited_by: 'zoe', role: 'editeur', background: `${PICTURES}/bg/Harbor.svg`, logo: `${PICTURES}/logo/Harbor.svg`,
      }],
      projects: [
        row('neon', 'Neon Drift', { featured: true }),
        row('police', 'Police Pack', { status: 'rejete', status_note: 'Ajoute au moins deux captures du mod en jeu.', missing_method: true }),
        row('island', 'Île secrète', { status: 'en_attente', coming_soon: true, my_role: 'editeur', downloads: null }),
        row('sirens', 'Sirènes réalistes', { status: 'brouillon', version: '0.9.0' }),
      ],
    }),
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP, viewport: { width: 1280, height: 900 } }, async (session) => {
    const { page } = session;
    await booted(page);
    await go(page, '#/studio');
    await studioDrawn(page);
    await shoot(session, 'studio-home.png');
  });
});
