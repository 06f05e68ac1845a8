'use strict';
// The toolkit of js/app.js: formatting, error texts, toasts, the dialog,
// storage, counters and the document-wide handlers.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { ShellStub } = require('./lib/shell.js');
const { onClock, withClock, holdClock } = require('./lib/clock.js');
const {
  USER, bootShell, serveScript, withStorage, withoutStorage, booted, SITE,
} = require('./lib/boot.js');

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

// The toolkit is in place before start-up's first answer.
const atSplash = (extra = {}) => ({ shell: new ShellStub().hold('app_info'), ...extra });

// Runs rows of [language, expression, expected] in the page; each
// expression is a function body over the toolkit `O`.
async function table(page, rows) {
  const got = await page.evaluate((list) => list.map(([code, body]) => {
    window.I18N.set(code);
    // eslint-disable-next-line no-new-func
    return new Function('O', `return (${body});`)(window.ORBLN);
  }), rows);
  rows.forEach(([code, body, expected], i) => assert.equal(got[i], expected, `${code}: ${body}`));
}

test('bytes, num, date and ago format in the interface language', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    // Dates a fixed time before now, for ago; German exists as a language.
    await page.evaluate(() => {
      window.I18N.extend('de', {});
      window.before = (s) => new Date(Date.now() - s * 1000).toISOString();
    });
    await table(page, [
      ['fr', 'O.bytes(null)', '—'],
      ['fr', 'O.bytes(undefined)', '—'],
      ['fr', "O.bytes('')", '—'],
      ['fr', 'O.bytes(0)', '0 o'],
      ['fr', 'O.bytes(512)', '512 o'],
      ['fr', 'O.bytes(1023)', '1023 o'],
      // The decimal mark is the interface language's, as in ratings.
      ['fr', 'O.bytes(1024)', '1,0 Ko'],
      ['fr', 'O.bytes(1536)', '1,5 Ko'],
      ['fr', 'O.bytes(10485760)', '10 Mo'],
      ['fr', "O.bytes('2048')", '2,0 Ko'],
      ['fr', 'O.bytes(5 * 1024 ** 4)', '5120 Go'],
      ['de', 'O.bytes(1536)', '1,5 KB'],
      ['en', 'O.bytes(0)', '0 B'],
      ['en', 'O.bytes(1536)', '1.5 KB'],
      ['en', 'O.bytes(3 * 1024 ** 3)', '3.0 GB'],
      ['ru', 'O.bytes(12 * 1024 ** 2)', '12 МБ'],
      ['ru', 'O.bytes(1536)', '1,5 КБ'],
      ['fr', 'O.decimal(4.5, 1)', '4,5'],
      ['en', 'O.decimal(4.5, 1)', '4.5'],
      ['de', 'O.decimal(4, 1)', '4,0'],
      ['en', 'O.decimal(12345.678, 2)', '12345.68'],

      ['fr', 'O.num(null)', '0'],
      ['fr', 'O.num(9999)', '9\u202f999'],
      ['fr', 'O.num(12500)', '13\u00a0k'],
      ['en', 'O.num(9999)', '9,999'],
      ['en', 'O.num(12500)', '13k'],
      ['en', 'O.num(2500000)', '2.5m'],
      ['ru', 'O.num(1500)', '1\u00a0500'],
      ['ru', 'O.num(12500)', '13\u00a0тыс.'],
      ['de', 'O.num(12500)', '13\u00a0k'],

      ['fr', 'O.date(null)', '—'],
      ['fr', "O.date('pas une date')", '—'],
      ['fr', "O.date('2026-03-05T12:00:00Z')", '05 mars 2026'],
      ['de', "O.date('2026-03-05T12:00:00Z')", '05. März 2026'],
      ['en', "O.date('2026-03-05T12:00:00Z')", '05 Mar 2026'],
      ['ru', "O.date('2026-03-05T12:00:00Z')", '05 мар. 2026 г.'],

      ['fr', 'O.ago(before(5))', "à l'instant"],
      ['fr', 'O.ago(before(59))', "à l'instant"],
      ['fr', 'O.ago(before(60))', 'il y a 1 min'],
      ['fr', 'O.ago(before(3599))', 'il y a 59 min'],
      ['fr', 'O.ago(before(3600))', 'il y a 1 h'],
      ['fr', 'O.ago(before(86399))', 'il y a 23 h'],
      ['fr', 'O.ago(before(86400 * 3 + 5))', 'il y a 3 j'],
      ['en', 'O.ago(before(7200))', '2 h ago'],
      ['fr', 'O.ago(null)', '—'],
    ]);
  });
});

test('sizes: each of the 13 languages writes its own units with its own decimal mark', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    // Each language's file as the page loads it when the language is chosen.
    const got = await page.evaluate(async () => {
      const out = {};
      for (const [code] of window.I18N.LANGS) {
        await window.I18N.load(code);
        window.I18N.set(code);
        const O = window.ORBLN;
        out[code] = [window.I18N.lang, O.bytes(442), O.bytes(1434), O.bytes(200 * 1024 ** 2), O.bytes(5 * 1024 ** 4)];
      }
      return out;
    });
    assert.deepEqual(got, {
      en: ['en', '442 B', '1.4 KB', '200 MB', '5120 GB'],
      fr: ['fr', '442 o', '1,4 Ko', '200 Mo', '5120 Go'],
      de: ['de', '442 B', '1,4 KB', '200 MB', '5120 GB'],
      es: ['es', '442 B', '1,4 KB', '200 MB', '5120 GB'],
      mx: ['mx', '442 B', '1.4 KB', '200 MB', '5120 GB'],
      it: ['it', '442 B', '1,4 KB', '200 MB', '5120 GB'],
      br: ['br', '442 B', '1,4 KB', '200 MB', '5120 GB'],
      pl: ['pl', '442 B', '1,4 KB', '200 MB', '5120 GB'],
      tr: ['tr', '442 B', '1,4 KB', '200 MB', '5120 GB'],
      ru: ['ru', '442 Б', '1,4 КБ', '200 МБ', '5120 ГБ'],
      ja: ['ja', '442 B', '1.4 KB', '200 MB', '5120 GB'],
      kr: ['kr', '442 B', '1.4 KB', '200 MB', '5120 GB'],
      zh: ['zh', '442 B', '1.4 KB', '200 MB', '5120 GB'],
    });
  });
});

test('accent gives each code a steady colour of the list, by its code points', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    // h = h * 31 + unit, kept to 32 bits, then h mod 8.
    const reference = (code) => {
      let h = 0;
      for (const ch of code) h = Number((BigInt(h) * 31n + BigInt(ch.charCodeAt(0))) % 4294967296n);
      return ['#9b6bff', '#fe5ee3', '#3ddc97', '#f59e0b', '#3b82f6', '#06b6d4', '#ef4444', '#a855f7'][h % 8];
    };
    // Long codes overflow 32 bits; an astral character counts once.
    const codes = ['', 'a', 'b', 'abcd', 'mon-mod_42', 'x'.repeat(32), 'ZZZZZZZZZZZZZZZZ', 'é😀z', 'steam:271590'];
    const got = await page.evaluate((list) => list.map((c) => window.ORBLN.accent(c)), codes);
    assert.deepEqual(got, codes.map(reference));
    assert.equal(new Set(got).size > 3, true);
    assert.deepEqual(await page.evaluate(() => [window.ORBLN.accent(null), window.ORBLN.accent(undefined)]),
      [reference(''), reference('')]);
  });
});

test('errMsg shows the translated text of a known code outside French, else the message', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    await page.evaluate(() => {
      // An empty text counts as missing: German then reads the English one.
      window.I18N.extend('de', { 'err.checksum': 'Das Archiv ist beschädigt.', 'err.network': '' });
      window.failures = {
        checksum: { code: 'checksum', message: "L'archive téléchargée est corrompue." },
        io: { code: 'io', message: 'Erreur de fichier : refusé' },
        network: { code: 'network', message: 'Erreur réseau.' },
        noMessage: { code: 'io' },
        error: new Error('échec'),
      };
    });
    await table(page, [
      ['de', 'O.errMsg(failures.checksum)', 'Das Archiv ist beschädigt.'],
      // German without a text of its own falls back to the English one.
      ['de', 'O.errMsg(failures.network)', 'Network error.'],
      ['de', 'O.errMsg(failures.io)', 'Erreur de fichier : refusé'],
      ['en', 'O.errMsg(failures.checksum)', 'The downloaded archive is corrupted (SHA-256 mismatch): it was deleted, nothing was installed. Try again.'],
      ['fr', 'O.errMsg(failures.checksum)', "L'archive téléchargée est corrompue."],
      ['fr', 'O.errMsg(failures.network)', 'Erreur réseau.'],
      ['fr', "O.errMsg('Le dialogue a échoué')", 'Le dialogue a échoué'],
      ['de', "O.errMsg('Le dialogue a échoué')", 'Le dialogue a échoué'],
      ['fr', 'O.errMsg(failures.error)', 'échec'],
      ['fr', 'O.errMsg(null)', 'Une erreur est survenue.'],
      ['en', 'O.errMsg(undefined)', 'Something went wrong.'],
      ['fr', 'O.errMsg(failures.noMessage)', 'Une erreur est survenue.'],
    ]);
  });
});

test('esc, avatar, head, empty and skeletonGrid build safe markup', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    await page.evaluate(() => window.I18N.extend('fr', { 'zz.eyebrow': 'Œil <b>', 'zz.title': 'Titre & co' }));
    await table(page, [
      ['fr', 'O.esc(`<a href="x" title=\'y\'>&</a>`)', '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;'],
      ['fr', 'O.esc(null) + O.esc(undefined)', ''],
      ['fr', 'O.esc(0)', '0'],
      ['fr', "O.avatar('  nadia ')", '<span class="avatar">NA</span>'],
      ['fr', "O.avatar('')", '<span class="avatar">?</span>'],
      ['fr', "O.avatar('<x')", '<span class="avatar">&lt;X</span>'],
      ['fr', "O.avatar('😀bc')", '<span class="avatar">😀B</span>'],
      ['fr', "O.avatar('n', 'https://cdn.example/a.png?\"')", '<span class="avatar"><img src="https://cdn.example/a.png?&quot;" alt="" draggable="false"></span>'],
      ['fr', "O.head('zz', 'fa-star', '<b>x</b>')",
        '<div class="page__head"><div><p class="page__eyebrow"><i class="fa-solid fa-star"></i><span>Œil &lt;b&gt;</span></p>'
        + '<h1 class="page__title">Titre &amp; co</h1></div><div class="page__actions"><b>x</b></div></div>'],
      ['fr', "O.head('upd', 'fa-regular fa-bell').includes('<p class=\"page__lead\">Compare les versions')", true],
      ['fr', "O.empty('fa-box-open', 'Rien <ici>', 'Va voir & reviens', '<a>go</a>')",
        '<div class="empty"><i class="fa-solid fa-box-open"></i><h2>Rien &lt;ici&gt;</h2><p>Va voir &amp; reviens</p><a>go</a></div>'],
      ['fr', "O.empty('fa-box-open', 'Seul')", '<div class="empty"><i class="fa-solid fa-box-open"></i><h2>Seul</h2></div>'],
    ]);
    // Grey 4:6 tiles in the cover grid.
    const tiles = await page.evaluate(() => {
      const box = document.createElement('div');
      box.style.width = '900px';
      box.innerHTML = window.ORBLN.skeletonGrid(5);
      document.body.appendChild(box);
      return [...box.querySelectorAll('.grid > .skeleton')].map((el) => el.getBoundingClientRect().height / el.getBoundingClientRect().width);
    });
    assert.equal(tiles.length, 5);
    for (const ratio of tiles) assert.ok(Math.abs(ratio - 1.5) < 0.02, `ratio ${ratio}`);
  });
});

test('toasts stack in order with the icon of their kind and leave after their time', async () => {
  await withClock(harness, atSplash({ setup: onClock }), async ({ page }) => {
    const rows = () => page.$$eval('#toasts > .toast', (els) => els.map((el) => [el.className, el.querySelector('i').className, el.textContent]));
    // Held: each toast leaves when the test moves the clock, however slow
    // the machine.
    await holdClock(page);
    const shown = await page.evaluate(() => {
      window.ORBLN.toast('Fait <b>');
      window.ORBLN.toast('Raté', 'error', 300);
      window.ORBLN.toast('Pour info', 'info');
      window.ORBLN.toast('Autre', 'odd');
      return [...document.querySelectorAll('#toasts > .toast')].map((el) => [el.className, el.querySelector('i').className, el.textContent]);
    });
    assert.deepEqual(shown, [
      ['toast toast--ok', 'fa-solid fa-circle-check', 'Fait <b>'],
      ['toast toast--error', 'fa-solid fa-triangle-exclamation', 'Raté'],
      ['toast toast--info', 'fa-solid fa-circle-info', 'Pour info'],
      ['toast toast--odd', 'fa-solid fa-circle-info', 'Autre'],
    ]);
    await page.clock.runFor(300);
    assert.deepEqual((await rows()).map((r) => r[2]), ['Fait <b>', 'Pour info', 'Autre']);
    await page.clock.runFor(3899);
    assert.equal((await rows()).length, 3);
    await page.clock.runFor(1);
    assert.deepEqual(await rows(), []);
  });
});

test('the dialog: long lists, buttons, focus and every way to close it', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    const list = Array.from({ length: 75 }, (_, i) => `fichier-${i + 1}.dll`);
    await page.evaluate((entries) => {
      window.answer = window.ORBLN.modal({
        title: 'Code <exécutable>',
        text: 'Continuer ?',
        list: entries,
        html: '<p class="extra">ajout</p>',
        icon: 'fa-triangle-exclamation',
        buttons: [
          { label: 'Annuler', value: false, cls: 'btn--ghost' },
          { label: 'Caché', value: 'hidden', hidden: true },
          { label: 'Installer quand même', value: { go: true }, cls: 'btn--primary' },
        ],
      });
    }, list);
    const shown = await page.evaluate(() => {
      const dlg = document.getElementById('modal');
      return {
        open: dlg.open,
        className: dlg.className,
        title: dlg.querySelector('.modal__title').textContent,
        icon: dlg.querySelector('.modal__title i').className,
        text: dlg.querySelector('.modal__text').textContent,
        items: [...dlg.querySelectorAll('.modal__list li')].map((li) => li.textContent),
        extra: !!dlg.querySelector('.extra'),
        buttons: [...dlg.querySelectorAll('.modal__foot button')].map((b) => [b.className, b.textContent]),
        focused: document.activeElement.textContent,
      };
    });
    assert.deepEqual({ ...shown, items: shown.items.length }, {
      open: true,
      className: 'modal',
      title: 'Code <exécutable>',
      icon: 'fa-solid fa-triangle-exclamation',
      text: 'Continuer ?',
      items: 61,
      extra: true,
      buttons: [['btn btn--ghost', 'Annuler'], ['btn btn--primary', 'Installer quand même']],
      focused: 'Installer quand même',
    });
    assert.deepEqual(shown.items.slice(58), ['fichier-59.dll', 'fichier-60.dll', '… +15']);

    await page.click('#modal .btn--primary');
    assert.deepEqual(await page.evaluate(() => window.answer), { go: true });
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);

    // Escape and the backdrop answer null; without buttons nothing is focused
    // inside the foot.
    for (const close of ['escape', 'backdrop']) {
      await page.evaluate(() => { window.answer = window.ORBLN.modal({ title: 'Info', buttons: [{ label: 'OK', value: 1 }] }); });
      if (close === 'escape') await page.keyboard.press('Escape');
      else await page.mouse.click(5, 5);
      assert.equal(await page.evaluate(() => window.answer), null, close);
      assert.equal(await page.evaluate(() => document.getElementById('modal').open), false, close);
    }
  });
});

test('a dialog replaced by another one answers null instead of waiting for ever', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    const got = await page.evaluate(async () => {
      const { modal } = window.ORBLN;
      const first = modal({ title: 'Premier', buttons: [{ label: 'A', value: 'a' }] });
      const second = modal({ title: 'Second', buttons: [{ label: 'B', value: 'b', cls: 'btn--violet' }] });
      const firstAnswer = await first;
      const title = document.querySelector('#modal .modal__title').textContent;
      const stillOpen = document.getElementById('modal').open;
      document.querySelector('#modal .btn--violet').click();
      return [firstAnswer, title, stillOpen, await second];
    });
    assert.deepEqual(got, [null, 'Second', true, 'b']);

    // A picture zoomed while a question is open replaces it as well.
    const zoomed = await page.evaluate(async () => {
      const question = window.ORBLN.modal({ title: 'Question', buttons: [{ label: 'Oui', value: true }] });
      const img = document.createElement('img');
      img.setAttribute('data-zoom', 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7');
      document.body.appendChild(img);
      img.click();
      const answer = await question;
      const dlg = document.getElementById('modal');
      return [answer, dlg.className, dlg.open, dlg.querySelector('img').getAttribute('src')];
    });
    assert.deepEqual(zoomed, [null, 'modal lightbox', true, 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7']);
    await page.click('#modal');
    assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);

    // Another module's own dialog, drawn into the same element.
    const other = await page.evaluate(async () => {
      const question = window.ORBLN.modal({ title: 'Question', buttons: [{ label: 'Oui', value: true }] });
      document.getElementById('modal').innerHTML = '<form class="modal__body">formulaire</form>';
      return question;
    });
    assert.equal(other, null);
    await page.keyboard.press('Escape');
  });
});

test('a flow that answers one dialog and opens the next at once waits for the next answer', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    const got = await page.evaluate(async () => {
      const { modal } = window.ORBLN;
      const first = modal({ title: 'Code', buttons: [{ label: 'Continuer', value: 'go', cls: 'btn--primary' }] });
      document.querySelector('#modal .btn--primary').click();
      const firstAnswer = await first;
      // Opened in the same turn as the answer, as the install confirmations do.
      let secondAnswer = 'waiting';
      const second = modal({ title: 'Conflits', buttons: [{ label: 'Remplacer', value: 'replace', cls: 'btn--danger' }] });
      second.then((v) => { secondAnswer = v; });
      await new Promise((r) => setTimeout(r, 200));
      const dlg = document.getElementById('modal');
      const meanwhile = [secondAnswer, dlg.open, dlg.querySelector('.modal__title').textContent];
      dlg.querySelector('.btn--danger').click();
      return [firstAnswer, meanwhile, await second, dlg.open];
    });
    assert.deepEqual(got, ['go', ['waiting', true, 'Conflits'], 'replace', false]);
  });
});

test('store keeps texts under "orbln." and behaves as empty when storage fails', async () => {
  await withPage(harness, atSplash({ setup: withStorage({ 'orbln.favGames': '["steam:1"]', favGames: 'other' }) }), async ({ page }) => {
    const got = await page.evaluate(() => {
      const { store } = window.ORBLN;
      store.set('skipLogin', 1);
      return [store.get('favGames'), store.get('skipLogin'), localStorage.getItem('orbln.skipLogin'), store.get('nothing')];
    });
    assert.deepEqual(got, ['["steam:1"]', '1', '1', null]);
  });
  await withPage(harness, atSplash({ setup: withoutStorage() }), async ({ page }) => {
    const got = await page.evaluate(() => {
      const { store } = window.ORBLN;
      store.set('skipLogin', '1');
      return store.get('skipLogin');
    });
    assert.equal(got, null);
  });
  // A full storage drops the write silently.
  await withPage(harness, atSplash(), async ({ page }) => {
    const got = await page.evaluate(() => {
      Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
      window.ORBLN.store.set('sessions', '[]');
      return window.ORBLN.store.get('sessions');
    });
    assert.equal(got, null);
  });
});

test('debounce runs once with the last arguments after the quiet time', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    const got = await page.evaluate(async () => {
      const calls = [];
      const fn = window.ORBLN.debounce((...a) => calls.push(a), 80);
      fn(1);
      fn(2);
      await new Promise((r) => setTimeout(r, 40));
      fn(3, 'x');
      await new Promise((r) => setTimeout(r, 40));
      const early = calls.length;
      await new Promise((r) => setTimeout(r, 120));
      return [early, calls];
    });
    assert.deepEqual(got, [0, [[3, 'x']]]);
  });
});

test('counters, studio navigation and the data helpers follow the state', async () => {
  const shell = bootShell({
    user: USER,
    settings: { valid: [] },
    installed: [{ code: 'abcd', title: 'A' }, { code: 'constructor', title: 'C' }],
    answers: {
      api_get: ({ path }) => {
        if (path === 'studio') return { ok: true, data: { can_create: false, projects: [], invitations: [{ id: 1 }, { id: 2 }], is_mod: true, moderation_queue: 4 } };
        return { ok: true };
      },
    },
  });
  await withPage(harness, { shell }, async ({ page }) => {
    await booted(page);
    await page.waitForSelector('[data-nav="studio"]:not([hidden])');
    const badges = () => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('[data-badge]')]
      .map((el) => [el.getAttribute('data-badge'), el.hidden ? null : el.textContent])));
    assert.deepEqual(await badges(), {
      library: '2', games: null, updates: null, favorites: null, studio: '2', moderation: '4', settings: '!',
    });
    assert.deepEqual(await page.evaluate(() => [
      !document.querySelector('[data-side-create]').hidden,
      !document.querySelector('[data-nav="moderation"]').hidden,
      // Answers without data leave empty lists.
      window.ORBLN.S.types, window.ORBLN.S.categories,
      window.ORBLN.isInstalled('constructor').title, window.ORBLN.isInstalled('nope'),
      window.ORBLN.hasUpdate('constructor'),
    ]), [true, true, [], [], 'C', null, false]);

    // A studio answer of "unauthorized" ends the session and hides the links.
    shell.fail('api_get', { code: 'unauthorized', message: 'Session expirée.' });
    await page.evaluate(() => window.ORBLN.loadStudioInfo());
    assert.deepEqual(await page.evaluate(() => [
      window.ORBLN.S.user, window.ORBLN.S.studio,
      document.querySelector('[data-nav="studio"]').hidden, document.querySelector('[data-side-create]').hidden,
      document.querySelector('#toasts .toast--info').textContent,
    ]), [null, null, true, true, 'Connecte-toi pour utiliser ta bibliothèque.']);

    await page.evaluate(() => {
      const { S } = window.ORBLN;
      S.explore.items = [{ code: 'x' }];
      S.showcase = [{ code: 'y' }];
      window.ORBLN.resetCaches();
    });
    assert.deepEqual(await page.evaluate(() => [window.ORBLN.S.explore.items, window.ORBLN.S.showcase]), [[], null]);
  });
});

test('links, site links, actions, profiles and projects are handled by the document', async () => {
  const features = `window.ORBLNFeatures = {
    action(name, el) { (window.got = window.got || []).push(['action', name, el.id]); },
    keydown(e) { (window.keys = window.keys || []).push(e.key); },
    countPlay(code) { (window.got = window.got || []).push(['countPlay', code]); },
  };`;
  const shell = bootShell({ user: USER, answers: { open_folder: () => { throw { code: 'open', message: "Impossible d'ouvrir le dossier." }; } } });
  await withPage(harness, { shell, setup: serveScript({ 'js/features.js': features }) }, async ({ page }) => {
    await booted(page);
    // Outside the view, which every change of address redraws.
    await page.evaluate(() => {
      document.getElementById('main').insertAdjacentHTML('beforeend', `<div id="fixture">
        <a id="ext" href="HTTPS://example.org/page"><span id="ext-in">site</span></a>
        <a id="reg" data-open-site="/register">inscription</a>
        <article id="card" data-open="mon mod/é" tabindex="0">
          <a id="author" data-user="Zoé &amp; co">auteur</a>
          <button id="inner" data-action="mystery">?</button>
          <button id="play" data-action="play" data-code="abcd" data-url="https://play.example/abcd">jouer</button>
        </article>
        <button id="folder" data-action="open-folder" data-path="/games/gta">dossier</button>
        <a id="nobody" data-user="">personne</a></div>`);
    });
    await page.click('#ext-in');
    await page.click('#reg');
    await page.click('#inner');
    await page.click('#play');
    assert.deepEqual(shell.callsOf('open_url'), [
      { url: 'HTTPS://example.org/page' }, { url: `${SITE}/register` }, { url: 'https://play.example/abcd' },
    ]);
    assert.deepEqual(await page.evaluate(() => window.got), [['action', 'mystery', 'inner'], ['countPlay', 'abcd']]);
    // The outside link did not navigate the page.
    assert.deepEqual(await page.evaluate(() => [location.origin, location.pathname]), [new URL(page.url()).origin, '/index.html']);

    await page.click('#folder');
    assert.deepEqual(shell.callsOf('open_folder'), [{ path: '/games/gta' }]);
    const err = await page.waitForSelector('#toasts .toast--error');
    assert.equal(await err.textContent(), "Impossible d'ouvrir le dossier.");

    await page.click('#author');
    assert.equal(await page.evaluate(() => location.hash), '#/user/Zo%C3%A9%20%26%20co');
    assert.equal(await page.evaluate(() => window.ORBLN.currentRoute(true)), 'user/Zoé & co');
    await page.evaluate(() => { location.hash = '#/library'; });
    await page.evaluate(() => document.getElementById('nobody').click());
    assert.equal(await page.evaluate(() => location.hash), '#/library');

    await page.focus('#card');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => location.hash), '#/project/mon%20mod%2F%C3%A9');
    assert.equal(await page.evaluate(() => window.ORBLN.currentRoute(true)), 'project/mon mod/é');
    assert.deepEqual(await page.evaluate(() => window.keys), ['Enter']);
  });
});

test('copy shows a toast, or the text itself when the clipboard refuses; cancel-job cancels', async () => {
  const shell = bootShell({ user: USER, answers: { cancel_install: null } });
  await withPage(harness, { shell }, async ({ page }) => {
    await booted(page);
    const toasts = await page.evaluate(async () => {
      const written = [];
      let refuse = false;
      Object.defineProperty(navigator, 'clipboard', {
        configurable: true,
        value: { writeText: (text) => (refuse ? Promise.reject(new Error('denied')) : (written.push(text), Promise.resolve())) },
      });
      document.getElementById('main').insertAdjacentHTML('beforeend',
        '<button id="copy" data-action="copy" data-text="ABCD-1234 &lt;x&gt;">copier</button>'
        + '<button id="cancel" data-action="cancel-job" data-code="mon-mod">annuler</button>');
      const shown = () => [...document.querySelectorAll('#toasts .toast')].map((el) => [el.className, el.textContent]);
      const settle = () => new Promise((r) => setTimeout(r, 50));
      document.getElementById('copy').click();
      await settle();
      refuse = true;
      document.getElementById('copy').click();
      await settle();
      // No clipboard at all.
      Object.defineProperty(navigator, 'clipboard', { configurable: true, value: undefined });
      document.getElementById('copy').click();
      document.getElementById('cancel').click();
      await settle();
      return [written, shown()];
    });
    // The text shown twice: the one toast says it again.
    assert.deepEqual(toasts, [['ABCD-1234 <x>'], [
      ['toast toast--ok', 'Copié !'],
      ['toast toast--info is-again', 'ABCD-1234 <x>'],
    ]]);
    assert.deepEqual(shell.callsOf('cancel_install'), [{ code: 'mon-mod' }]);
  });
});

test('Ctrl+F goes to the catalogue search, and the browser menu stays out of plain text', async () => {
  const shell = bootShell({ user: USER });
  await withPage(harness, { shell }, async ({ page }) => {
    await booted(page);
    await page.evaluate(() => {
      location.hash = '#/library';
      // Stands for the catalogue's search field.
      document.getElementById('main').insertAdjacentHTML('beforeend', '<input id="ex-q">');
    });
    await page.keyboard.press('Control+f');
    await page.waitForFunction(() => location.hash === '#/explore');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'ex-q');

    const menus = await page.evaluate(() => {
      document.getElementById('view').innerHTML = '<p id="plain">texte</p><div class="md"><p id="md">desc</p></div>'
        + '<span class="selectable" id="sel">code</span><textarea id="area"></textarea>';
      return ['plain', 'md', 'sel', 'area', 'ex-q'].map((id) => {
        const el = document.getElementById(id) || document.body;
        const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
        el.dispatchEvent(e);
        return [id, e.defaultPrevented];
      });
    });
    assert.deepEqual(menus, [['plain', true], ['md', false], ['sel', false], ['area', false], ['ex-q', false]]);
  });
});

test('a broken picture falls back once, turns into its title, or goes away', async () => {
  await withPage(harness, atSplash(), async ({ page }) => {
    const BAD = 'data:image/png;base64,AAAA';
    const GOOD = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
    await page.evaluate(([bad, good]) => {
      document.body.insertAdjacentHTML('beforeend', `<div id="pics">
        <img id="fb" src="${bad}" data-fallback="${good}">
        <img id="fb-bad" src="${bad}" data-fallback="${bad}">
        <img id="hero" src="${bad}" data-fallback-title="Mon &lt;mod&gt;">
        <article class="card"><div class="art"><img class="art__logo" src="${bad}"></div><div class="card__body"><h3 class="card__title">Titre de carte</h3></div></article>
        <div class="art" id="lone"><img class="art__logo" src="${bad}"></div>
        <img id="plain" src="${bad}">
      </div>`);
    }, [BAD, GOOD]);
    await page.waitForFunction(() => document.querySelectorAll('#pics img').length === 1
      && document.getElementById('fb').complete && document.getElementById('fb').naturalWidth === 1);
    const got = await page.evaluate(() => ({
      fb: [document.getElementById('fb').hasAttribute('data-fallback')],
      html: [...document.querySelectorAll('#pics h1, #pics span')].map((el) => [el.tagName, el.className, el.textContent]),
      left: [...document.querySelectorAll('#pics img')].map((img) => img.id),
    }));
    assert.deepEqual(got, {
      fb: [false],
      html: [['H1', 'hero__title', 'Mon <mod>'], ['SPAN', 'art__name', 'Titre de carte'], ['SPAN', 'art__name', '']],
      left: ['fb'],
    });
  });
});
