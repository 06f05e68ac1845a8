'use strict';
// The pre-install dialog of the features module (which file, automatic or
// manual, the terms), and the toolkit's sanitiser that the creator's terms
// go through.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const {
  booted, bootShell, setups, withStorage, eachCase,
} = require('./lib/boot.js');
const {
  TYPE_GTAV, TYPE_FIVEM, variant, siteProject, installedRecord, installShell, installLogs, modalView, shownToasts,
} = require('./fixtures/install.js');

const SKIPPED = withStorage({ 'orbln.skipLogin': '1' });

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const TWO_FILES = [
  variant(21, 'FiveM', TYPE_FIVEM, { version: '2.0.0', size: 3145728 }),
  variant(22, 'GTA V solo', TYPE_GTAV, { version: '2.0.1', size: 0 }),
  // No latest version: never offered.
  { id: 23, name: 'Ancienne', type: TYPE_GTAV, latest: null },
];

// What the open pre-install dialog offers.
const dialogView = (page) => page.evaluate(() => {
  const dlg = document.getElementById('modal');
  if (!dlg.open || !dlg.querySelector('.inst')) return null;
  const text = (el) => (el ? el.innerText.replace(/\s+/g, ' ').trim() : null);
  const radios = (name) => [...dlg.querySelectorAll(`input[name="${name}"]`)]
    .map((r) => [r.value, text(r.closest('label')), r.checked]);
  return {
    title: text(dlg.querySelector('.modal__title')),
    files: radios('inst-variant'),
    modes: radios('inst-mode'),
    remember: !!dlg.querySelector('input[name="inst-remember"]'),
    creator: text(dlg.querySelector('.inst-terms__box')),
    cguLink: dlg.querySelector('.inst-terms__link') ? dlg.querySelector('.inst-terms__link').getAttribute('data-url') : null,
    accept: text(dlg.querySelector('.inst-accept')),
    buttons: [...dlg.querySelectorAll('.modal__foot button')].map(text),
  };
});

// Runs prepareInstall in the page; `window.prepared` gets its answer.
function prepare(page, code, opts) {
  return page.evaluate(([c, o]) => {
    window.prepared = undefined;
    window.ORBLNFeatures.prepareInstall(c, o).then((v) => { window.prepared = v; });
  }, [code, opts || {}]);
}

const answered = async (page) => {
  await page.waitForFunction(() => window.prepared !== undefined);
  return page.evaluate(() => window.prepared);
};

// Cases: the project, what is installed, the options, the settings; the
// dialog offered (null: none), what the user does, and the step's answer.
const CASES = [
  {
    name: 'one file: no choice of file; automatic preset',
    project: siteProject('neon', 'Neon Drift'),
    dialog: {
      title: 'Installer « Neon Drift »',
      files: [],
      modes: [['auto', 'Automatique (recommandé) Orbel Launcher pose les fichiers au bon endroit et peut tout retirer proprement.', true],
        ['manual', "Manuelle L'archive est enregistrée dans Téléchargements : tu l'installes toi-même.", false]],
      remember: true,
      creator: null,
      cguLink: 'https://www.kavrin.example/cgu',
      accept: "J'accepte les conditions générales",
      buttons: ['Annuler', 'Installer'],
    },
    answer: { variantId: 11, manual: false },
    patch: [{ patch: { cgu_accepted: '3' } }],
  },
  {
    name: 'two files: the one whose game is on the PC is suggested; manual remembered',
    project: siteProject('duo', 'Duo', { variants: TWO_FILES, terms: { cgu_version: 5, hash: 'x', project_html: '<p>Pas de revente.</p>' } }),
    settings: { install_mode: 'manual' },
    dialog: {
      title: 'Installer « Duo »',
      files: [['21', 'FiveM Mod FiveM · v2.0.0 · 3,0 Mo', false], ['22', 'GTA V solo Véhicule GTA V · v2.0.1 jeu trouvé sur ton PC', true]],
      modes: [['auto', 'Automatique (recommandé) Orbel Launcher pose les fichiers au bon endroit et peut tout retirer proprement.', false],
        ['manual', "Manuelle L'archive est enregistrée dans Téléchargements : tu l'installes toi-même.", true]],
      remember: true,
      creator: 'Pas de revente.',
      cguLink: null,
      accept: "J'accepte les conditions générales et celles du créateur",
      buttons: ['Annuler', 'Installer'],
    },
    remember: true,
    answer: { variantId: 22, manual: true },
    patch: [{ patch: { cgu_accepted: 5, install_mode: 'manual' } }],
  },
  {
    name: 'two files: the options choose, then the installed file; the user picks another',
    project: siteProject('duo', 'Duo', { variants: TWO_FILES }),
    installed: [installedRecord('duo', 'Duo', { variant: 22, cgu_version: '2' })],
    opts: { variantId: 21 },
    pick: '21',
    dialogCheck: (d) => assert.deepEqual(d.files.map((f) => f[2]), [true, false]),
    buttons: ['Annuler', 'Mettre à jour'],
    answer: { variantId: 21, manual: false },
  },
  {
    name: "an official game: no automatic or manual choice, never manual",
    project: siteProject('stellar', 'Stellar Odyssey', { official: true }),
    settings: { install_mode: 'manual' },
    dialogCheck: (d) => assert.deepEqual([d.modes, d.remember], [[], false]),
    answer: { variantId: 11, manual: false },
  },
  {
    name: 'a chosen version imposes its file: no choice of file',
    project: siteProject('duo', 'Duo', { variants: TWO_FILES, versions: [{ id: 301, variant: 21 }, { id: 302, variant: 22 }] }),
    opts: { versionId: 301 },
    dialogCheck: (d) => assert.deepEqual(d.files, []),
    answer: { variantId: 21, manual: false },
  },
  {
    name: 'a version of no listed file imposes none',
    project: siteProject('duo', 'Duo', { variants: TWO_FILES, versions: [{ id: 301, variant: 21 }] }),
    opts: { versionId: 999 },
    dialogCheck: (d) => assert.deepEqual(d.files, []),
    answer: { variantId: 0, manual: false },
  },
  {
    name: 'an update with unchanged terms: no dialog, the installed file and the manual install kept',
    project: siteProject('duo', 'Duo', { variants: TWO_FILES, terms: { cgu_version: '3', project_html: '<p>x</p>' } }),
    installed: [installedRecord('duo', 'Duo', {
      variant: 21, mode: 'download', reason: 'user_manual', terms_hash: '',
    })],
    dialog: null,
    answer: { variantId: 21, manual: true },
    patch: [],
  },
  {
    name: 'an update with unchanged terms and a chosen version: that version\'s file',
    project: siteProject('duo', 'Duo', { variants: TWO_FILES, versions: [{ id: 302, variant: 22 }] }),
    installed: [installedRecord('duo', 'Duo', { variant: 21 })],
    opts: { versionId: 302 },
    dialog: null,
    answer: { variantId: 22, manual: false },
  },
  {
    name: 'unchanged terms, but asked for: the dialog',
    project: siteProject('neon', 'Neon Drift'),
    installed: [installedRecord('neon', 'Neon Drift')],
    opts: { ask: true },
    dialogCheck: (d) => assert.equal(d.title, 'Installer « Neon Drift »'),
    answer: { variantId: 11, manual: false },
  },
  {
    name: 'terms of another version: the dialog',
    project: siteProject('neon', 'Neon Drift', { terms: { cgu_version: '3', hash: 'h2' } }),
    installed: [installedRecord('neon', 'Neon Drift')],
    dialogCheck: (d) => assert.equal(d.title, 'Installer « Neon Drift »'),
    answer: { variantId: 11, manual: false },
  },
  {
    name: 'cancelled: nothing',
    project: siteProject('neon', 'Neon Drift'),
    cancel: true,
    answer: null,
    patch: [],
  },
];

test('the pre-install step: what it offers and what it answers', async () => {
  await eachCase(CASES, async (c) => {
    const shell = installShell({ projects: { [c.project.code]: c.project }, installed: c.installed || [], settings: c.settings || {} });
    await withPage(harness, { shell, setup: setups(SKIPPED, installLogs()) }, async ({ page }) => {
      await booted(page);
      await prepare(page, c.project.code, c.opts);
      if (c.dialog === null) {
        assert.deepEqual(await answered(page), c.answer, c.name);
        assert.equal(await page.evaluate(() => window.instDialogs), 0, c.name);
      } else {
        await page.waitForSelector('#modal[open] .inst');
        const shown = await dialogView(page);
        if (c.dialog) assert.deepEqual(shown, c.dialog, c.name);
        if (c.dialogCheck) c.dialogCheck(shown);
        if (c.buttons) assert.deepEqual(shown.buttons, c.buttons, c.name);
        if (c.cancel) {
          await page.click('#modal .modal__foot .btn--ghost');
        } else {
          if (c.pick) await page.check(`#modal input[name="inst-variant"][value="${c.pick}"]`);
          if (c.remember) await page.check('#modal input[name="inst-remember"]');
          await page.check('#modal input[name="inst-accept"]');
          await page.click('#modal .modal__foot .btn--primary');
        }
        assert.deepEqual(await answered(page), c.answer, c.name);
        assert.equal(await page.evaluate(() => document.getElementById('modal').open), false, c.name);
      }
      if (c.patch) assert.deepEqual(shell.callsOf('settings_set'), c.patch, c.name);
    });
  });
});

test('the dialog stays open until the terms are accepted; a project that cannot be read ends the step', async () => {
  const shell = installShell({ projects: { neon: siteProject('neon', 'Neon Drift') } });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await prepare(page, 'neon');
    await page.waitForSelector('#modal[open] .inst');
    await page.click('#modal .modal__foot .btn--primary');
    await page.waitForSelector('#toasts .toast--info');
    assert.deepEqual(await shownToasts(page), [['info', "Coche la case pour accepter les conditions d'utilisation."]]);
    assert.equal(await page.evaluate(() => document.querySelector('#modal .inst-accept').classList.contains('is-required')), true);
    assert.equal(await page.evaluate(() => document.getElementById('modal').open && window.prepared), undefined);
    assert.equal(shell.callsOf('settings_set').length, 0);
    await page.check('#modal input[name="inst-accept"]');
    await page.click('#modal .modal__foot .btn--primary');
    assert.deepEqual(await answered(page), { variantId: 11, manual: false });

    await prepare(page, 'ghost');
    assert.equal(await answered(page), null);
    assert.equal(await page.textContent('#toasts .toast--error'), 'Introuvable.');
  });
});

// The acceptance box below the fold of the dialog's scroll area (two files,
// long terms): a refused click brings it into view and gives it the focus,
// at both window sizes the launcher is used at.
test('a refused install brings the unticked terms box into view and focuses it', async () => {
  const longTerms = '<p>Les musiques restent la propriété de leurs auteurs.</p>'.repeat(8);
  const project = siteProject('duo', 'Duo', { variants: TWO_FILES, terms: { cgu_version: 5, hash: 'x', project_html: longTerms } });
  for (const viewport of [{ width: 1280, height: 800 }, { width: 960, height: 620 }]) {
    const shell = installShell({ projects: { duo: project } });
    await withPage(harness, { shell, setup: SKIPPED, viewport }, async ({ page }) => {
      const where = `${viewport.width} × ${viewport.height}`;
      await booted(page);
      await prepare(page, 'duo');
      await page.waitForSelector('#modal[open] .inst');
      // Whole inside the dialog's scrolling body.
      const inView = () => page.evaluate(() => {
        const body = document.querySelector('#modal .modal__body').getBoundingClientRect();
        const box = document.querySelector('#modal .inst-accept').getBoundingClientRect();
        return box.top >= body.top - 1 && box.bottom <= body.bottom + 1;
      });
      assert.equal(await inView(), false, `${where}: the box starts below the fold`);
      await page.click('#modal .modal__foot .btn--primary');
      await page.waitForFunction(() => {
        const body = document.querySelector('#modal .modal__body').getBoundingClientRect();
        const box = document.querySelector('#modal .inst-accept').getBoundingClientRect();
        return box.top >= body.top - 1 && box.bottom <= body.bottom + 1;
      });
      assert.deepEqual(await page.evaluate(() => [document.activeElement.name, document.getElementById('modal').open,
        document.querySelector('#modal .inst-accept').classList.contains('is-required')]), ['inst-accept', true, true], where);
      // The space bar then ticks it, and the install goes on.
      await page.keyboard.press('Space');
      await page.click('#modal .modal__foot .btn--primary');
      assert.deepEqual(await answered(page), { variantId: 22, manual: false }, where);
    });
  }
});

// The sanitiser: site markup in, what reaches the page out.
const MARKUP = [
  ['<p>Salut <strong>toi</strong>, <em>lis</em> <u>bien</u> <s>ça</s><br><b>B</b> <i>I</i></p><hr>',
    '<p>Salut <strong>toi</strong>, <em>lis</em> <u>bien</u> <s>ça</s><br><b>B</b> <i>I</i></p><hr>'],
  ['<h2 id="t" class="x" style="color:red" onclick="go()">Titre</h2><ul><li data-x="1">un</li></ul><ol><li>deux</li></ol>',
    '<h2>Titre</h2><ul><li>un</li></ul><ol><li>deux</li></ol>'],
  ['<blockquote title="cité">c</blockquote><pre><code>x = 1</code></pre>', '<blockquote title="cité">c</blockquote><pre><code>x = 1</code></pre>'],
  ['<script>alert(1)</script><style>p{}</style><p>reste</p>', '<p>reste</p>'],
  ['<iframe src="https://evil.example"></iframe><object data="x"><p>o</p></object><form action="/x"><input name="a">f</form>ok', 'ok'],
  ['<base href="https://evil.example/"><meta http-equiv="refresh" content="0"><link rel="stylesheet" href="x">ok', 'ok'],
  ['<svg><a href="https://x.example">s</a><script>1</script></svg><math><mi>x</mi></math>fin', 'fin'],
  ['<div class="row"><span style="x">texte</span> <font color="red">rouge</font></div>', 'texte rouge'],
  ['<button data-action="uninstall" data-code="neon">Désinstaller</button>', 'Désinstaller'],
  ['<a href="https://kavrin.example/x" target="_blank" data-open="neon" rel="x" title="T">lien</a>', '<a href="https://kavrin.example/x" title="T">lien</a>'],
  ['<a href="mailto:zoe@kavrin.example">écrire</a><a href="http://x.example">h</a>', '<a href="mailto:zoe@kavrin.example">écrire</a><a href="http://x.example">h</a>'],
  ['<a href="javascript:alert(1)">j</a><a href=" JaVaScRiPt:alert(1)">k</a><a href="/local">r</a><a href="data:text/html,x">d</a>',
    '<a>j</a><a>k</a><a>r</a><a>d</a>'],
  ['<img src="https://cdn.kavrin.example/a.png" alt="A" onerror="go()" width="9" title="t">', '<img src="https://cdn.kavrin.example/a.png" alt="A" title="t">'],
  ['<img src="http://cdn.kavrin.example/a.png" alt="A"><img src="data:image/png;base64,AAAA"><img src="javascript:x">', '<img alt="A"><img><img>'],
  ['<table data-x="1"><caption>c</caption><thead><tr><th colspan="2">h</th></tr></thead><tr><td onclick="x">d</td></tr></table>',
    '<table><caption>c</caption><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>'],
  ['<!-- note --><p>p</p>', '<p>p</p>'],
  ['<textarea><img src=x onerror=alert(1)></textarea><noscript><p>n</p></noscript>', '&lt;img src=x onerror=alert(1)&gt;<p>n</p>'],
  ['<p>a &amp; b &lt;c&gt;</p>', '<p>a &amp; b &lt;c&gt;</p>'],
  [null, ''],
  ['', ''],
];

test('site markup keeps its text formatting and nothing else', async () => {
  // Opened by hand: reading an inline handler, even in an inert template,
  // makes the browser report it as refused by the policy (which is the
  // second guard); those reports are expected here, and nothing else.
  const session = await harness.open({ shell: bootShell({}), setup: SKIPPED });
  try {
    const { page } = session;
    await booted(page);
    const out = await page.evaluate((inputs) => inputs.map((html) => window.ORBLN.safeHtml(html)), MARKUP.map((m) => m[0]));
    out.forEach((got, i) => assert.equal(got, MARKUP[i][1], String(MARKUP[i][0])));
    const ran = await page.evaluate(() => {
      window.ORBLN.safeHtml('<img src="https://x.invalid/x.png" onerror="window.ran = 1"><script>window.ran = 2</script>');
      return new Promise((resolve) => setTimeout(() => resolve(window.ran), 200));
    });
    assert.equal(ran, undefined);
    await session.settle();
    assert.deepEqual(session.allProblems().filter((p) => !/^policy violation: script-src-attr refused inline/.test(p)), []);
  } finally {
    await session.close();
  }
});

test("a creator's button in the terms runs none of the page's actions", async () => {
  const terms = {
    cgu_version: '4',
    hash: 'h9',
    project_html: '<p>Conditions.</p><button data-action="uninstall" data-code="neon">Cliquer ici</button>'
      + '<span data-action="install" data-code="neon" id="sneaky">ou là</span>',
  };
  const shell = installShell({
    projects: { neon: siteProject('neon', 'Neon Drift', { terms }) },
    installed: [installedRecord('neon', 'Neon Drift')],
  });
  await withPage(harness, { shell, setup: SKIPPED }, async ({ page }) => {
    await booted(page);
    await prepare(page, 'neon');
    await page.waitForSelector('#modal[open] .inst');
    assert.equal(await page.$$eval('#modal .inst-terms__box [data-action], #modal .inst-terms__box button, #sneaky', (els) => els.length), 0);
    await page.click('#modal .inst-terms__box >> text=Cliquer ici');
    await page.click('#modal .inst-terms__box >> text=ou là');
    await new Promise((r) => setTimeout(r, 100));
    // Still the pre-install dialog; no uninstall dialog, no install.
    assert.equal((await dialogView(page)).title, 'Installer « Neon Drift »');
    assert.equal(shell.callsOf('uninstall_project').length + shell.callsOf('install_project').length, 0);
    assert.equal(await modalView(page).then((m) => m.title), 'Installer « Neon Drift »');
  });
});
