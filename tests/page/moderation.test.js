'use strict';
// The moderation screen: its tabs read the site each time, the queue count
// reaches the navigation, the moderation buttons by status, refusals that
// need a reason, reports with their kind, and a screen that draws without
// the studio account.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { booted, setups, withStorage } = require('./lib/boot.js');
const { servePictures } = require('./lib/pictures.js');
const { logToasts, toasted } = require('./lib/toasts.js');
const {
  account, edited, row, StudioSite, studioShell, MODERATION,
} = require('./fixtures/studio.js');

const SETUP = setups(withStorage({ 'orbln.skipLogin': '1' }), servePictures(), logToasts);

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// Opens the screen, or switches its tab, and waits for the answer drawn.
async function modTab(page, tab) {
  await page.evaluate(() => { const b = document.querySelector('.st-mod__body'); if (b) b.dataset.old = '1'; });
  if (tab) await page.click(`[data-st="mod-tab"][data-key="${tab}"]`);
  else await page.evaluate(() => { location.hash = '#/moderation'; });
  await page.waitForFunction(() => {
    const body = document.querySelector('.st-mod__body');
    return body && !body.dataset.old;
  });
}

const badge = (page) => page.$eval('[data-badge="moderation"]', (b) => (b.hidden ? null : b.textContent));

test('every tab reads the site again, and the navigation badge follows the queue count', async () => {
  let queue = 5;
  const site = new StudioSite({
    'GET studio': account({ is_mod: true, moderation_queue: 2 }),
    'GET moderation': ({ query }) => ({ ...MODERATION(query.tab), counts: { ...MODERATION().counts, queue } }),
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await page.waitForFunction(() => document.querySelector('[data-badge="moderation"]').textContent === '2');
    await modTab(page);
    assert.equal(await badge(page), '5');
    assert.deepEqual(await page.$$eval('.st-mod__tabs .tab', (els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim())),
      ['À valider 5', 'Signalements 3', 'Analyses 1', 'À la une 4', 'Bientôt 1', 'Tous', 'Journal']);
    // Only site administrators get the maintenance page.
    assert.deepEqual(await page.$$eval('.page__actions [data-action="open-url"]', (els) => els.map((e) => e.getAttribute('data-url'))),
      ['https://www.kavrin.example/orbel_launcher/moderation?tab=creators']);

    for (const [tab, count, want] of [['reports', 0, null], ['reports', 3, '3'], ['journal', 1, '1'], ['soon', 0, null]]) {
      queue = count;
      await modTab(page, tab);
      assert.equal(await badge(page), want, `${tab} ${count}`);
    }
    assert.deepEqual(site.requested('GET', 'moderation').map((r) => r.query), [
      { tab: 'queue' }, { tab: 'reports' }, { tab: 'reports' }, { tab: 'journal' }, { tab: 'soon' },
    ]);
    assert.equal(await page.textContent('.st-mod__body .empty h2'), 'Aucun projet');
  });
});

test('the moderation buttons by status, and a refusal that is never sent without a reason', async () => {
  const projects = [
    row('live', 'Live Star', { status: 'approuve', featured: true }),
    row('plain', 'Plain Live', { status: 'approuve' }),
    row('wait', 'Waiting <Room>', { status: 'en_attente' }),
    row('draft', 'Draft', { status: 'brouillon' }),
    row('refused', 'Refused', { status: 'rejete' }),
  ];
  const site = new StudioSite({
    'GET studio': account({ is_mod: true, is_admin: true }),
    'GET moderation': () => ({ ...MODERATION('all'), projects }),
    'POST moderation/:code': () => ({ message: 'Projet refusé.' }),
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await modTab(page);
    assert.deepEqual(await page.$$eval('.st-row', (rows) => rows.map((r) => [
      r.getAttribute('data-code'),
      [...r.querySelectorAll('[data-st="mod"]')].map((b) => b.textContent),
    ])), [
      ['live', ['Refuser', 'Retirer de la une']],
      ['plain', ['Refuser', 'Mettre à la une']],
      ['wait', ['Approuver', 'Refuser']],
      ['draft', ['Approuver', 'Refuser']],
      ['refused', ['Approuver']],
    ]);
    assert.equal(await page.$$eval('.page__actions [data-action="open-url"]', (els) => els.length), 2);

    const reject = async (reason) => {
      await page.click('.st-row[data-code="wait"] [data-do="reject"]');
      await page.waitForSelector('#modal[open] textarea#st-ask');
      assert.equal(await page.textContent('#modal .modal__title'), 'Refuser « Waiting <Room> »');
      if (reason !== null) await page.fill('#st-ask', reason);
      await page.click(`#modal .modal__foot button:has-text("${reason === null ? 'Annuler' : 'Refuser'}")`);
      await page.waitForFunction(() => !document.getElementById('modal').open);
    };
    await reject(null);
    await reject('   \n ');
    assert.deepEqual(await toasted(page, 1), ['error: Indique un motif de refus.']);
    assert.deepEqual(site.requested('POST'), []);

    const reads = site.requested('GET', 'moderation').length;
    const accounts = site.requested('GET', 'studio').length;
    await reject('  Ajoute des captures.  ');
    await toasted(page, 2);
    await page.waitForFunction(() => !document.querySelector('.st-mod .skeleton'));
    assert.deepEqual(site.requested('POST').map((r) => [r.path, r.body]), [['moderation/wait', { do: 'reject', note: 'Ajoute des captures.' }]]);
    assert.equal(site.requested('GET', 'moderation').length, reads + 1);
    assert.equal(site.requested('GET', 'studio').length, accounts + 1);
  });
});

test('reports: their reason text, the reason key when it has none, and actions that carry their kind', async () => {
  const reports = [
    ...MODERATION('reports').reports,
    {
      id: 4, project: { code: 'ghost', title: 'Ghost' }, reason: 'spam', reporter: 'kim', date: null, details: '',
    },
  ];
  const site = new StudioSite({
    'GET studio': account({ is_mod: true }),
    'GET moderation': () => ({ ...MODERATION('reports'), reports }),
    'POST moderation/reports/:id': () => ({ message: 'Signalement traité.' }),
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => { location.hash = '#/moderation'; });
    await modTab(page, 'reports');
    assert.deepEqual(await page.$$eval('.st-report', (els) => els.map((e) => [
      e.querySelector('.st-row__title').innerText.replace(/\s+/g, ' ').trim(),
      e.querySelector('a.btn') ? e.querySelector('a.btn').getAttribute('href') : null,
    ])), [
      ['Police Pack Contient un virus ou un logiciel malveillant', '#/edit/police?tab=parametres'],
      ['spammer42 Harcèlement ou insultes', null],
      ['Neon Drift weird_reason', '#/edit/neon?tab=parametres'],
      ['Ghost Spam ou publicité', '#/edit/ghost?tab=parametres'],
    ]);
    assert.equal(await page.getAttribute('.st-report__user', 'title'), 'Signaler ce membre');
    for (const [id, status] of [[2, 'resolved'], [1, 'dismissed'], [4, 'resolved']]) {
      await page.evaluate(() => { document.querySelector('.st-mod__body').dataset.old = '1'; });
      await page.click(`[data-st="report"][data-id="${id}"][data-status="${status}"]`);
      await page.waitForFunction(() => !document.querySelector('.st-mod__body[data-old]') && document.querySelector('.st-mod__body'));
    }
    assert.deepEqual(site.requested('POST').map((r) => [r.path, r.body]), [
      ['moderation/reports/2', { status: 'resolved', kind: 'user' }],
      ['moderation/reports/1', { status: 'dismissed', kind: 'project' }],
      ['moderation/reports/4', { status: 'resolved', kind: 'project' }],
    ]);
  });
});

test('without the studio account the screen still draws, and a failed read says why', async () => {
  let fail = false;
  const site = new StudioSite({
    'GET studio': () => { throw { code: 'network', message: 'Erreur réseau.' }; },
    'GET moderation': () => {
      if (fail) throw { code: 'api_error', message: 'Accès refusé.' };
      return MODERATION('queue');
    },
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await modTab(page);
    assert.equal(await page.evaluate(() => window.ORBLN.S.studio), null);
    assert.equal(await page.$$eval('.st-row', (els) => els.length), 2);
    // No account: no maintenance page, and no badge to keep.
    assert.equal(await page.$$eval('.page__actions [data-action="open-url"]', (els) => els.length), 1);
    fail = true;
    await page.click('[data-st="mod-tab"][data-key="all"]');
    await page.waitForSelector('.st-mod .empty');
    assert.equal(await page.$eval('.st-mod .empty', (e) => e.innerText.replace(/\s+/g, ' ').trim()), 'Une erreur est survenue. Accès refusé. Réessayer');
    fail = false;
    await page.click('.st-mod .empty [data-st="mod-tab"]');
    await page.waitForSelector('.st-mod__body[data-tab="all"]');
  });
});

test('moderating from a project’s settings reopens its editor', async () => {
  let status = 'en_attente';
  const site = new StudioSite({
    'GET studio': account({ is_mod: true }),
    'GET studio/projects/:code': () => edited('wait', 'Waiting', {
      status, permissions: { role: 'owner', can_admin: true, can_edit: true, is_mod: true },
    }),
    'POST moderation/:code': ({ body }) => {
      status = body.do === 'approve' ? 'approuve' : status;
      return { message: 'Projet approuvé.' };
    },
  });
  await withPage(harness, { shell: studioShell(site), setup: SETUP }, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => { location.hash = '#/edit/wait?tab=parametres'; });
    await page.waitForSelector('.st-mod-actions [data-do="approve"]');
    await page.click('.st-mod-actions [data-do="approve"]');
    await page.waitForFunction(() => document.querySelector('.st-mod-actions [data-do="feature"]'));
    assert.equal(await page.textContent('.st-publication__status .chip'), 'Publié');
    assert.equal(site.requested('GET', 'studio/projects/wait').length, 2);
    assert.deepEqual(await toasted(page, 1), ['ok: Projet approuvé.']);
  });
});
