'use strict';
// Member pages and follows: the follow request for each state and name, the
// follower count and the project page's button after it, one's own page,
// an unknown member, a member with nothing public, and a late answer.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { until } = require('./lib/wait.js');
const {
  USER, booted, withStorage, eachCase,
} = require('./lib/boot.js');
const { logToasts, toasted } = require('./lib/toasts.js');
const { setups } = require('./lib/boot.js');
const { fullRecord, member, communityShell } = require('./fixtures/community.js');

const SETUP = setups(withStorage({ 'orbln.skipLogin': '1' }), logToasts);

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const go = (page, hash) => page.evaluate((h) => { location.hash = h; }, hash);
const openMember = async (page, name) => {
  await go(page, '#/user/' + encodeURIComponent(name));
  await page.waitForSelector('.profile:not(:has(.skeleton))');
};

// What the member page shows.
const profileView = (page) => page.evaluate(() => {
  const text = (el) => (el ? el.innerText.replace(/\s+/g, ' ').trim() : null);
  const all = (sel) => [...document.querySelectorAll(sel)];
  return {
    name: text(document.querySelector('.profile__name')),
    line: text(document.querySelector('.profile__line')),
    online: !!document.querySelector('.profile__dot'),
    badges: all('.badge').map(text),
    actions: all('.profile__actions > *').map((el) => el.getAttribute('data-action') || el.getAttribute('data-open-site') || el.getAttribute('title')),
    stats: all('.pstat').map((el) => [el.getAttribute('data-stat'), text(el.querySelector('strong'))]),
    cards: all('.profile__projects .card__title').map(text),
    empty: text(document.querySelector('.profile__projects .empty h2')),
    packs: all('.profile__packs .pack__title').map(text),
    headings: all('.profile .h2').map(text),
  };
});

// Each name, followed or not: the request's method and exact path, the
// button's state and the count after the answer.
test('follow: the request by state and name, the button and the count', async () => {
  const cases = [
    { name: 'Zoé', following: false, method: 'POST', path: 'users/follow?name=Zo%C3%A9', after: true, count: '1 205' },
    { name: 'Jean Paul', following: true, method: 'DELETE', path: 'users/follow?name=Jean%20Paul', after: false, count: '1 203' },
    { name: 'A&B', following: false, method: 'POST', path: 'users/follow?name=A%26B', after: true, count: '1 205' },
  ];
  await eachCase(cases, async (c) => {
    const shell = communityShell({
      routes: {
        'GET users': ({ query }) => (query.name === c.name ? member(c.name, { following: c.following }) : null),
        [`${c.method} users/:rest`]: () => ({ following: c.after, counts: { followers: c.after ? 1205 : 1203 } }),
      },
    });
    await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
      await booted(page);
      await openMember(page, c.name);
      const button = page.locator('.profile__actions [data-action="follow"]');
      assert.equal(await button.innerText(), c.following ? 'Abonné' : 'Suivre', c.name);
      await button.click();
      await page.waitForFunction((on) => document.querySelector('[data-action="follow"]').getAttribute('data-on') === on, c.after ? '1' : '0');
      const sent = shell.site.requests.filter((r) => r.via === 'api_send');
      assert.deepEqual(sent.map((r) => [r.method, r.path, r.body]), [[c.method, c.path, {}]], c.name);
      assert.equal(await button.innerText(), c.after ? 'Abonné' : 'Suivre', c.name);
      assert.equal(await button.evaluate((b) => b.classList.contains('btn--primary')), !c.after, c.name);
      assert.equal(await button.isDisabled(), false, c.name);
      const v = await profileView(page);
      assert.deepEqual(v.stats.find(([k]) => k === 'followers'), ['followers', c.count], c.name);
      const log = await toasted(page, 1);
      assert.deepEqual(log, [c.after ? `ok: Tu suis ${c.name} : ses nouveautés arriveront sur ton accueil.` : `ok: Tu ne suis plus ${c.name}.`], c.name);
    });
  });
});

test('following from the project page: its button follows, the home screen is read again', async () => {
  const shell = communityShell({
    routes: {
      'GET projects/neon': fullRecord('neon', 'Neon Drift', { creator: 'Zoé', following_creator: false }),
      'GET home': { for_you: [] },
      'POST users/:rest': { following: true, counts: { followers: 9 } },
    },
  });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await page.waitForSelector('.home');
    assert.equal(shell.site.requested('GET', 'home').length, 1);
    await go(page, '#/project/neon');
    await page.waitForSelector('.detail[data-code="neon"] [data-action="follow"]');
    await page.click('.detail [data-action="follow"]');
    await page.waitForFunction(() => document.querySelector('.detail [data-action="follow"]').getAttribute('data-on') === '1');
    assert.equal(await page.evaluate(() => window.ORBLN.S.detail.following_creator), true);
    // Drawn again from memory (a tab, an install...): still followed.
    await page.evaluate(() => window.ORBLN.refresh());
    assert.equal(await page.locator('.detail [data-action="follow"]').innerText(), 'Abonné');
    // The followed creators' feed changed.
    await go(page, '#/home');
    await page.waitForSelector('.home:not(:has(.skeleton))');
    assert.equal(shell.site.requested('GET', 'home').length, 2);
  });
});

test('member pages: a full page, one\'s own, a guest\'s view, nothing public, unknown', async () => {
  const cases = [
    {
      name: 'another member, signed in',
      who: member('Zoé', { online: true }),
      check: (v) => {
        assert.equal(v.name, 'Zoé Créatrice');
        // Online: no "vu".
        assert.equal(v.line, 'Membre depuis 12 avr. 2023');
        assert.equal(v.online, true);
        assert.deepEqual(v.badges, ['Créatrice vérifiée', 'Membre de la première heure']);
        assert.deepEqual(v.actions, ['follow', 'report-user', 'open-url', 'open-url', 'open-url', 'open-url']);
        assert.deepEqual(v.stats, [['projects', '3'], ['downloads', '48 k'], ['rating', '4,5 ★'], ['followers', '1 204'], ['following', '12']]);
        assert.deepEqual(v.cards, ['Neon Drift', 'Harbor Lights', 'Canyon Run']);
        assert.deepEqual(v.packs, ['Nuits de Los Santos']);
        assert.deepEqual(v.headings, ['Projets 3', 'Packs 1']);
      },
    },
    {
      name: 'one\'s own page',
      who: member('nadia', {
        is_me: true, socials: [], url: null, stats: { projects: 0, downloads: 0, launches: 12, followers: 0, following: 3 },
      }),
      check: (v) => {
        assert.match(v.line, /^Membre depuis 12 avr\. 2023 · vu il y a 3 h$/);
        assert.deepEqual(v.actions, ['/edit_profile']);
        assert.deepEqual(v.stats, [['projects', '0'], ['downloads', '0'], ['launches', '12'], ['followers', '0'], ['following', '3']]);
      },
    },
    {
      name: 'a guest sees no follow or report',
      user: null,
      who: member('Zoé'),
      check: (v) => assert.deepEqual(v.actions, ['open-url', 'open-url', 'open-url', 'open-url']),
    },
    {
      name: 'nothing public',
      who: member('Lou', { projects: [], packs: [], badges: [], socials: [] }),
      check: (v) => {
        assert.equal(v.empty, 'Aucun projet public');
        assert.deepEqual(v.cards, []);
        assert.deepEqual(v.headings, []);
        assert.deepEqual(v.badges, []);
      },
    },
  ];
  await eachCase(cases, async (c) => {
    const shell = communityShell({
      user: c.user === undefined ? USER : c.user,
      routes: { 'GET users': ({ query }) => (query.name === c.who.username ? c.who : null) },
    });
    await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
      await booted(page);
      await openMember(page, c.who.username);
      c.check(await profileView(page));
      assert.deepEqual(shell.site.requested('GET', 'users').map((r) => r.query), [{ name: c.who.username }], c.name);
    });
  });

  // Unknown: the empty state with the site's message and a way back.
  const shell = communityShell({
    routes: { 'GET users': () => { throw { code: 'not_found', message: 'Membre inconnu.' }; } },
  });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/user/personne');
    await page.waitForSelector('.profile .empty');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.profile .empty h2, .profile .empty p, .profile .empty [data-action]')]
      .map((el) => el.innerText.trim())), ['Membre introuvable', 'Membre inconnu.', 'Retour']);
  });
});

// The words under the counts: singular when the number reads as one in the
// interface's language ("0 abonné" in French, "21 подписчик" in Russian).
test("a member's counts take their singular where the language has one", async () => {
  const labels = (page) => page.$$eval('.pstat', (els) => els.filter((el) => el.dataset.stat !== 'rating')
    .map((el) => `${el.querySelector('strong').textContent} ${el.querySelector('span').textContent}`));
  const cases = [
    ['fr', [1, 1, 1, 1, 1], ['1 Projet', '1 Téléchargement', '1 Partie lancée', '1 abonné', '1 abonnement']],
    ['fr', [2, 0, 3, 0, 5], ['2 Projets', '0 Téléchargement', '3 Parties lancées', '0 abonné', '5 abonnements']],
    ['en', [1, 1, 1, 1, 1], ['1 Project', '1 Download', '1 Launch', '1 follower', '1 following']],
    ['en', [2, 0, 3, 0, 5], ['2 Projects', '0 Downloads', '3 Launches', '0 followers', '5 following']],
    ['ru', [21, 2, 5, 21, 11], ['21 Проект', '2 Загрузки', '5 Запуски', '21 подписчик', '11 подписки']],
  ];
  await eachCase(cases.map(([lang, n, want]) => ({ name: `${lang} ${n.join(',')}`, lang, n, want })), async (c) => {
    const [projects, downloads, launches, followers, following] = c.n;
    const who = member('Zoé', {
      stats: {
        projects, downloads, launches, rating: 0, ratings: 0, followers, following,
      },
    });
    const shell = communityShell({ settings: { lang: c.lang }, routes: { 'GET users': () => who } });
    await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
      await booted(page);
      await openMember(page, 'Zoé');
      assert.deepEqual(await labels(page), c.want, c.name);
    });
  });
});

// The site out of reach is no unknown member: the error, and a way to try
// again that draws the page once the site answers.
test('a member page the site could not give shows the error and a retry', async () => {
  let down = true;
  const shell = communityShell({
    routes: {
      'GET users': () => {
        if (down) throw { code: 'offline', message: 'Impossible de joindre le site Kavrin Interactive. Vérifie ta connexion.' };
        return member('Zoé');
      },
    },
  });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await go(page, '#/user/Zo%C3%A9');
    await page.waitForSelector('.profile .empty');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.profile .empty h2, .profile .empty p, .profile .empty button')]
      .map((el) => el.innerText.trim())), ['Une erreur est survenue.', 'Impossible de joindre le site Kavrin Interactive. Vérifie ta connexion.',
      'Réessayer', 'Retour']);
    down = false;
    await page.click('.profile .empty [data-action="screen-retry"]');
    await page.waitForSelector('.profile .profile__name');
    assert.equal((await profileView(page)).name, 'Zoé Créatrice');
    assert.equal(shell.site.requested('GET', 'users').length, 2);
  });
});

test('a guest who follows is asked to sign in; a late member answer draws nothing', async () => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const shell = communityShell({
    user: null,
    routes: {
      'GET users': async ({ query }) => {
        if (query.name === 'Lent') await held;
        return member(query.name);
      },
    },
  });
  await withPage(harness, { shell, setup: SETUP }, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => window.ORBLNFeatures.follow(document.body, 'Zoé'));
    assert.deepEqual(await toasted(page, 1), ['info: Connecte-toi pour utiliser ta bibliothèque.']);
    assert.deepEqual(shell.site.requests.filter((r) => r.via === 'api_send'), []);

    await go(page, '#/user/Lent');
    await page.waitForFunction(() => document.querySelector('.profile .skeleton'));
    await openMember(page, 'Zoé');
    release();
    await page.waitForFunction(() => window.ORBLNFeatures.X.profile && window.ORBLNFeatures.X.profile.username === 'Zoé');
    await until(() => shell.site.requested('GET', 'users').length >= 2);
    await new Promise((r) => setTimeout(r, 100));
    assert.equal((await profileView(page)).name, 'Zoé Créatrice');
    assert.equal(await page.evaluate(() => window.ORBLNFeatures.X.profile.username), 'Zoé');
  });
});
