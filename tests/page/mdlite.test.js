'use strict';
// The toolkit's light Markdown, as the page runs it.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startHarness, withPage } = require('./lib/browser.js');
const { bootShell, booted } = require('./lib/boot.js');

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

const CASES = [
  ['# Titre\n- un\n- deux\n\n**gras** et `code`',
    '<h3>Titre</h3><ul><li>un</li><li>deux</li></ul><p><strong>gras</strong> et <code>code</code></p>'],
  // Any of the three bullets, one list while the items follow each other.
  ['* a\r\n+ b\n-c\n- d', '<ul><li>a</li><li>b</li></ul><p>-c</p><ul><li>d</li></ul>'],
  // One to three "#", then a space; more or none is a paragraph.
  ['### trois\n#### quatre\n#collé', '<h3>trois</h3><p>#### quatre</p><p>#collé</p>'],
  ['1. premier\n2. second', '<p>1. premier</p><p>2. second</p>'],
  // The source's markup shows as text.
  ['<img src=x onerror=alert(1)> & "q"', '<p>&lt;img src=x onerror=alert(1)&gt; &amp; &quot;q&quot;</p>'],
  ['- **a** `<b>`', '<ul><li><strong>a</strong> <code>&lt;b&gt;</code></li></ul>'],
  // Shortest match; an empty pair stays as written.
  ['**a** b **c** ****', '<p><strong>a</strong> b <strong>c</strong> ****</p>'],
  ['  indentée  \n\n\n', '<p>indentée</p>'],
  ['', ''],
  [null, ''],
];

test('mdLite turns its small Markdown subset into markup, escaping the source', async () => {
  await withPage(harness, { shell: bootShell() }, async ({ page }) => {
    await booted(page);
    const got = await page.evaluate((cases) => cases.map(([src]) => window.ORBLN.mdLite(src)), CASES);
    CASES.forEach(([src, want], i) => assert.equal(got[i], want, JSON.stringify(src)));
  });
});
