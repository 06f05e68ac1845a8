'use strict';
// The reviews tab and the reports: the summary, what a send carries (or why
// it is refused), deleting, an answer that comes too late, a comment's
// report prefilled, and a report on a project.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { until } = require('./lib/wait.js');
const {
  USER, booted, setups, withStorage, eachCase,
} = require('./lib/boot.js');
const { logToasts, toasts, toasted } = require('./lib/toasts.js');
const { fullRecord, communityShell } = require('./fixtures/community.js');

const SETUP = setups(withStorage({ 'orbln.skipLogin': '1' }), logToasts);

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const go = (page, hash) => page.evaluate((h) => { location.hash = h; }, hash);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const LONG = 'Très bien. '.repeat(40);

function reviews(fields = {}) {
  return {
    average: 4.46,
    count: 38,
    distribution: {
      5: 24, 4: 9, 3: 3, 2: 0, 1: 2,
    },
    can_comment: true,
    can_rate: true,
    rate_block: null,
    mine: 4,
    comments: [
      {
        id: 91, user: 'Kael Dupont', avatar: null, note: 5, date: '2025-05-18T10:00:00Z', text: LONG, can_delete: false, mine: false,
      },
      {
        id: 92, user: 'nadia', avatar: null, note: 0, date: '2025-05-17T10:00:00Z', text: 'Le mien.', can_delete: true, mine: true,
      },
    ],
    ...fields,
  };
}

// The project page on its reviews tab, once they are drawn.
async function openReviews(page) {
  await go(page, '#/project/neon');
  await page.waitForSelector('.detail[data-code="neon"] [data-tab="reviews"]');
  await page.click('[data-tab="reviews"]');
  await page.waitForSelector('.rv__summary');
}

const reviewsShell = (data, extra = {}) => communityShell({
  ...extra,
  routes: {
    'GET projects/neon': fullRecord('neon', 'Neon Drift'),
    'GET projects/neon/reviews': data,
    'POST projects/:code/reviews': { message: 'Avis publié.' },
    'DELETE projects/:code/reviews': { message: 'Supprimé.' },
    ...(extra.routes || {}),
  },
});

test("the summary and the form: each language's decimal mark, bars, stars, states", async () => {
  const cases = [
    {
      name: 'signed in, rated before, French',
      data: reviews(),
      view: {
        avg: '4,5', lit: 4, count: '38 avis', bars: [['5', '100%', '24'], ['4', '37.5%', '9'], ['3', '12.5%', '3'], ['2', '0%', '0'], ['1', '8.3%', '2']], label: 'Ta note (modifiable)', stars: 4, unrate: true, placeholder: 'Ton avis sur ce projet (facultatif)…', callout: null,
      },
    },
    {
      name: 'English, own project',
      lang: 'en',
      data: reviews({
        average: 3.25, can_rate: false, rate_block: 'member', mine: 0, distribution: {},
      }),
      view: {
        avg: '3.3', lit: 3, count: '38 review(s)', bars: [['5', '0%', '0'], ['4', '0%', '0'], ['3', '0%', '0'], ['2', '0%', '0'], ['1', '0%', '0']], label: null, stars: 0, unrate: false, placeholder: 'Reply to the community…', callout: null, help: true,
      },
    },
    {
      name: 'not published yet',
      data: reviews({ can_comment: false, count: 0, average: null }),
      view: {
        avg: '—', lit: 0, count: '0 avis', label: null, stars: 0, unrate: false, placeholder: null, callout: 'Les avis ouvriront quand le projet sera publié.',
      },
    },
    {
      name: 'a guest',
      user: null,
      data: reviews({ mine: 0 }),
      view: {
        avg: '4,5', lit: 4, count: '38 avis', label: null, stars: 0, unrate: false, placeholder: null, callout: 'Connecte-toi pour noter et commenter.Se connecter',
      },
    },
  ];
  await eachCase(cases, async (c) => {
    const shell = reviewsShell(c.data, { user: c.user === undefined ? USER : c.user, settings: { lang: c.lang || 'fr' } });
    await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
      await booted(page);
      await openReviews(page);
      const view = await page.evaluate(() => {
        const box = document.querySelector('.rv');
        const text = (el) => (el ? el.textContent.replace(/\s+/g, ' ').trim() : null);
        const area = box.querySelector('.rv__text');
        return {
          avg: text(box.querySelector('.rv__avg')),
          lit: box.querySelectorAll('.rv__score .fa-solid.fa-star').length,
          count: text(box.querySelector('.rv__score small')),
          bars: [...box.querySelectorAll('.rv__bar')].map((b) => [b.firstChild.textContent, b.querySelector('.rv__fill').style.width, text(b.querySelector('.rv__n'))]),
          label: text(box.querySelector('.rv__label')),
          stars: box.querySelectorAll('.rv__star.is-on').length,
          unrate: !!box.querySelector('[data-action="rv-unrate"]'),
          placeholder: area ? area.placeholder : null,
          callout: text(box.querySelector('.callout')),
          help: !!box.querySelector('.rv__help'),
        };
      });
      const want = { bars: view.bars, help: false, ...c.view };
      assert.deepEqual(view, want, c.name);
    });
  });
});

test('sending: the same rating with no text is refused, a new one is sent alone', async () => {
  const cases = [
    { name: 'the same rating, no text', data: reviews(), star: 4, words: '  ', sent: null },
    { name: 'no rating picked, no text', data: reviews(), star: null, words: '', sent: null },
    { name: 'a new rating, no text', data: reviews(), star: 5, words: '', sent: { note: 5, text: '' } },
    { name: 'the same rating with text', data: reviews(), star: 4, words: ' Super ! ', sent: { note: 0, text: 'Super !' } },
    { name: 'first rating', data: reviews({ mine: 0 }), star: 2, words: 'Bof', sent: { note: 2, text: 'Bof' } },
    { name: 'no right to rate, text only', data: reviews({ can_rate: false, rate_block: 'member', mine: 0 }), star: null, words: 'Merci', sent: { note: 0, text: 'Merci' } },
    { name: 'no right to rate, no text', data: reviews({ can_rate: false, mine: 0 }), star: null, words: '', sent: null },
  ];
  await eachCase(cases, async (c) => {
    const shell = reviewsShell(c.data);
    await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
      await booted(page);
      await openReviews(page);
      if (c.star) {
        await page.click(`.rv__star[data-n="${c.star}"]`);
        assert.equal(await page.locator('.rv__star.is-on').count(), c.star, c.name);
      }
      await page.fill('.rv__text', c.words);
      await page.click('[data-action="rv-send"]');
      if (c.sent === null) {
        assert.deepEqual(await toasted(page, 1), ['error: Choisis une note ou écris un commentaire.'], c.name);
        assert.equal(shell.site.requested('POST').length, 0, c.name);
        return;
      }
      // Sent, then the tab reads the reviews again.
      await page.waitForFunction(() => window.__toasts.length >= 1);
      await page.waitForFunction(() => document.querySelector('.rv__summary'));
      assert.deepEqual(shell.site.requested('POST', 'projects/neon/reviews').map((r) => r.body), [c.sent], c.name);
      assert.deepEqual(await toasts(page), ['ok: Avis publié.'], c.name);
      await until(() => shell.site.requested('GET', 'projects/neon/reviews').length >= 2);
      assert.equal(shell.site.requested('GET', 'projects/neon/reviews').length, 2, c.name);
    });
  });
});

test('deleting a comment and removing one\'s rating ask first', async () => {
  const shell = reviewsShell(reviews());
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openReviews(page);
    await page.click('.rv__comment [data-action="rv-delete"]');
    await page.waitForSelector('#modal[open]');
    assert.equal(await page.locator('#modal .modal__title').innerText(), 'Supprimer ce commentaire ?');
    await page.locator('#modal .modal__foot button', { hasText: 'Supprimer' }).click();
    await page.waitForFunction(() => window.__toasts.length >= 1);
    await page.waitForSelector('.rv [data-action="rv-unrate"]');
    await page.click('.rv [data-action="rv-unrate"]');
    await page.waitForSelector('#modal[open]');
    assert.equal(await page.locator('#modal .modal__title').innerText(), 'Retirer ta note ?');
    await page.locator('#modal .modal__foot button', { hasText: 'Retirer ma note' }).click();
    // The site's message, the same as the first one's, may say it again in
    // the toast still shown.
    assert.ok(await until(() => shell.site.requested('DELETE').length >= 2));
    assert.deepEqual(shell.site.requested('DELETE').map((r) => [r.path, r.body]), [
      ['projects/neon/reviews', { comment_id: 92 }],
      ['projects/neon/reviews', {}],
    ]);
  });
});

test('an answer that comes after the box is gone is dropped', async () => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const shell = reviewsShell(async () => {
    await held;
    return reviews();
  }, { routes: { 'GET projects/other': fullRecord('other', 'Other') } });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/project/neon');
    await page.waitForSelector('.detail[data-code="neon"] [data-tab="reviews"]');
    await page.click('[data-tab="reviews"]');
    await page.waitForSelector('.rv .skeleton');
    await go(page, '#/project/other');
    await page.waitForSelector('.detail[data-code="other"]');
    release();
    await sleep(200);
    assert.equal(await page.locator('.rv__summary').count(), 0);
  });
});

test('a comment\'s report comes prefilled; a reason is required', async () => {
  const shell = reviewsShell(reviews(), { routes: { 'POST users/:rest': { message: 'Signalement envoyé.' } } });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await openReviews(page);
    // One's own comment carries no flag.
    assert.equal(await page.locator('.rv__comment [data-action="report-user"]').count(), 1);
    await page.click('.rv__comment [data-action="report-user"]');
    await page.waitForSelector('#modal[open] .rep');
    assert.equal(await page.locator('#modal .modal__title').innerText(), 'Signaler Kael Dupont');
    const details = await page.inputValue('#modal [name="rep-details"]');
    assert.equal(details, `Commentaire sur neon : « ${LONG.slice(0, 300)} »`);
    assert.equal(await page.locator('#modal input[name="rep-reason"]').count(), 6);
    assert.equal(await page.locator('#modal input[name="rep-reason"]:checked').count(), 0);

    const send = () => page.locator('#modal .modal__foot button', { hasText: 'Signaler' }).click();
    await send();
    assert.deepEqual(await toasted(page, 1), ['info: Choisis une raison.']);
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), true);
    await page.click('#modal label:has([value="harassment"])');
    await send();
    await page.waitForFunction(() => !document.getElementById('modal').open);
    assert.deepEqual(shell.site.requested('POST').map((r) => [r.path, r.body]), [
      ['users/report?name=Kael%20Dupont', { reason: 'harassment', details: details.trim() }],
    ]);
    assert.deepEqual((await toasted(page, 2))[1], 'ok: Signalement envoyé.');
  });
});

test('a report on a project: its reasons, and a refusal keeps the form', async () => {
  let refuse = true;
  const shell = reviewsShell(reviews(), {
    routes: {
      'POST projects/:code/report': () => {
        if (refuse) {
          refuse = false;
          throw { code: 'bad_request', message: 'Déjà signalé.' };
        }
        return { message: 'Merci, la modération va regarder.' };
      },
    },
  });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/project/neon');
    await page.waitForSelector('.detail [data-action="report"]');
    await page.click('.detail [data-action="report"]');
    await page.waitForSelector('#modal[open] .rep');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#modal .rep__reasons label')].map((l) => l.textContent)), [
      'Contient un virus ou un logiciel malveillant', 'Ne fonctionne pas / fichier cassé', 'Travail volé (pas l\'auteur)',
      'Contenu inapproprié', 'Spam ou publicité', 'Autre',
    ]);
    await page.click('#modal label:has([value="broken"])');
    await page.fill('#modal [name="rep-details"]', '  Plante au lancement. ');
    const send = () => page.locator('#modal .modal__foot button', { hasText: 'Signaler' }).click();
    await send();
    assert.deepEqual(await toasted(page, 1), ['error: Déjà signalé.']);
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), true);
    await send();
    await page.waitForFunction(() => !document.getElementById('modal').open);
    assert.deepEqual(shell.site.requested('POST', 'projects/neon/report').map((r) => r.body),
      [{ reason: 'broken', details: 'Plante au lancement.' }, { reason: 'broken', details: 'Plante au lancement.' }]);
  });
});
