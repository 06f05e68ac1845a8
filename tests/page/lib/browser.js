'use strict';
// Debian's Chromium driven by playwright-core, and pages opened under guard:
// a policy violation, a missing file, a page error or a refused command call
// is a problem, and `withPage` fails the test on any problem.

const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');
const { startServer, FRONTEND } = require('./server.js');
const { ShellStub } = require('./shell.js');
const { LIMIT_MS } = require('./wait.js');

const CHROMIUM = '/usr/bin/chromium';
const ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// The page's scripts in their loading order (a language's own file is
// fetched once that language is chosen). Those of screens not built yet are
// allowed to be missing; once a file exists, it must load.
const LANG_FILES = ['de', 'es', 'mx', 'it', 'br', 'pl', 'tr', 'ja', 'kr', 'zh'].map((c) => `js/lang/${c}.js`);
const PAGE_SCRIPTS = [
  'js/i18n.js', 'js/i18n_studio.js',
  'js/app.js', 'js/studio.js', 'js/i18n_features.js', 'js/features.js', 'js/fortnite.js', 'js/ui.js', 'js/music.js',
];

function notBuiltYet(pathname) {
  const rel = pathname.replace(/^\//, '');
  return (PAGE_SCRIPTS.includes(rel) || LANG_FILES.includes(rel)) && !fs.existsSync(path.join(FRONTEND, rel));
}

// Addresses that never leave the machine: the loopback interface, and
// data: or blob: addresses, which are not requests at all.
function staysLocal(url) {
  try {
    const u = new URL(url);
    if (!/^(https?|wss?):$/.test(u.protocol)) return true;
    return u.hostname === '127.0.0.1' || u.hostname === 'localhost' || u.hostname === '[::1]';
  } catch (err) {
    return false;
  }
}

// Every launch gets a fresh profile in a temporary user-data folder, which
// playwright removes when the browser closes.
async function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: ARGS });
}

// Opens `pagePath` in a fresh browser context with the stand-in shell.
async function openPage(browser, server, {
  shell = new ShellStub(),
  path: pagePath = '/index.html',
  viewport = { width: 1280, height: 800 },
  reducedMotion = 'no-preference',
  waitUntil = 'load',
  locale = 'fr-FR',
  // The system's time zone (an IANA name); the machine's own when absent.
  timezoneId = undefined,
  // Runs with the fresh context before the page opens (routes, init scripts).
  setup = null,
} = {}) {
  const context = await browser.newContext({
    viewport, reducedMotion, serviceWorkers: 'block', locale, ...(timezoneId ? { timezoneId } : {}),
  });
  // Playwright's 30 s for a load or a wait is short on a loaded machine.
  context.setDefaultTimeout(LIMIT_MS);
  context.setDefaultNavigationTimeout(LIMIT_MS);
  const problems = [];
  const consolePolicy = [];
  const notBuilt = [];
  const external = [];

  // Nothing leaves the loopback interface.
  await context.route((url) => !staysLocal(url.href), (route) => {
    external.push(route.request().url());
    return route.abort('blockedbyclient');
  });
  await context.exposeBinding('__orbelPolicy', (source, v) => {
    problems.push(`policy violation: ${v.directive} refused ${v.blocked || '(inline)'} at ${v.where}`);
  });
  await context.addInitScript(() => {
    window.addEventListener('securitypolicyviolation', (e) => {
      window.__orbelPolicy({
        directive: e.effectiveDirective || e.violatedDirective,
        blocked: e.blockedURI,
        where: `${e.sourceFile || ''}:${e.lineNumber || 0}`,
      });
    }, true);
  });
  await shell.attach(context);

  context.on('response', (res) => {
    if (res.status() < 400 || !staysLocal(res.url())) return;
    const { pathname } = new URL(res.url());
    if (notBuiltYet(pathname)) notBuilt.push(pathname);
    else problems.push(`missing file: ${pathname} (${res.status()})`);
  });
  context.on('requestfailed', (req) => {
    const reason = req.failure() ? req.failure().errorText : '';
    if (staysLocal(req.url()) && !/ERR_ABORTED/.test(reason)) problems.push(`request failed: ${req.url()} ${reason}`);
  });

  if (setup) await setup(context);

  const page = await context.newPage();
  shell.page = page;
  page.on('pageerror', (err) => problems.push(`page error: ${err.stack || err.message || err}`));
  page.on('console', (msg) => {
    if (msg.type() === 'error' && /Content Security Policy/i.test(msg.text())) consolePolicy.push(`policy: ${msg.text()}`);
  });
  await page.goto(server.url(pagePath), { waitUntil });

  return {
    page,
    context,
    shell,
    problems,
    notBuilt,
    external,
    // Every problem so far, the stand-in shell's included.
    allProblems() {
      // The console's policy messages back up the violation events, which
      // say the same more briefly.
      const events = problems.some((p) => p.startsWith('policy violation'));
      return [
        ...problems,
        ...(events ? [] : consolePolicy),
        ...shell.shapeErrors.map((e) => `refused command call: ${e}`),
        ...shell.errors,
      ];
    },
    // Waits until fonts and pending frames have settled.
    async settle() {
      await page.evaluate(() => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));
    },
    async close() {
      await context.close();
    },
  };
}

// Starts the server and the browser for one test file.
async function startHarness() {
  const server = await startServer();
  const browser = await launchBrowser();
  return {
    server,
    browser,
    open: (options) => openPage(browser, server, options),
    async stop() {
      await browser.close();
      await server.close();
    },
  };
}

// Runs `fn` on a fresh page and fails on any problem the page had.
async function withPage(harness, options, fn) {
  const session = await harness.open(options);
  try {
    await fn(session);
    await session.settle();
    const found = session.allProblems();
    if (found.length) throw new Error(`the page had problems:\n  ${found.join('\n  ')}`);
  } finally {
    await session.close();
  }
}

module.exports = { startHarness, withPage, openPage, launchBrowser, PAGE_SCRIPTS, staysLocal, CHROMIUM };
