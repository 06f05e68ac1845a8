'use strict';
// The test harness itself: the static server, the guard that fails a page
// on problems, and the stand-in shell that later page tests script.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('http');
const { startHarness, withPage } = require('./lib/browser.js');
const { ShellStub } = require('./lib/shell.js');
const { POLICY } = require('./lib/server.js');
const { COMMANDS, RAW_BYTES } = require('./lib/commands.js');

let harness;
before(async () => { harness = await startHarness(); });
after(async () => { if (harness) await harness.stop(); });

function get(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      res.resume();
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers }));
    }).on('error', reject);
  });
}

test('the server gives the policy to pages only, and 404 to anything it does not have', async () => {
  assert.equal(POLICY, "default-src 'self'; img-src 'self' https: data: blob:; style-src 'self' 'unsafe-inline'; "
    + "font-src 'self' data:; script-src 'self'; connect-src 'self' ipc: http://ipc.localhost; "
    + "media-src 'self' https://www.kavrin.example https://kavrin.example; "
    + 'frame-src https://www.youtube-nocookie.com https://www.youtube.com');
  const cases = [
    ['/', 200, POLICY, 'text/html; charset=utf-8'],
    ['/index.html', 200, POLICY, 'text/html; charset=utf-8'],
    ['/js/i18n.js', 200, undefined, 'text/javascript; charset=utf-8'],
    ['/vendor/fa/webfonts/fa-solid-900.woff2', 200, undefined, 'font/woff2'],
    ['/img/icon.png', 200, undefined, 'image/png'],
    ['/settings', 404],
    ['/JS/i18n.js', 404],
    ['/../tests/page/package.json', 404],
    ['/%2e%2e/tests/page/package.json', 404],
  ];
  for (const [p, status, policy, type] of cases) {
    const res = await get(harness.server.url(p));
    assert.equal(res.status, status, p);
    assert.equal(res.headers['content-security-policy'], policy, p);
    if (type) assert.equal(res.headers['content-type'], type, p);
  }
});

test('a policy violation, a missing file and a page error are each a problem', async () => {
  const session = await harness.open({ shell: new ShellStub().hold('app_info') });
  try {
    assert.deepEqual(session.allProblems(), []);
    await session.page.evaluate(async () => {
      const img = new Image();
      img.src = 'img/missing.png';
      document.body.append(img);
      await new Promise((r) => { img.onerror = r; });
      await fetch('https://www.kavrin.example/api').catch(() => {});
      const inline = document.createElement('script');
      inline.textContent = 'window.ran = true';
      document.body.append(inline);
      setTimeout(() => { throw new Error('boom'); }, 0);
      await new Promise((r) => setTimeout(r, 50));
    });
    await session.settle();
    const problems = session.allProblems().join('\n');
    assert.match(problems, /missing file: \/img\/missing\.png \(404\)/);
    assert.match(problems, /policy violation: connect-src refused https:\/\/www\.kavrin\.example\/api/);
    assert.match(problems, /policy violation: script-src(-elem)? refused inline/);
    assert.match(problems, /page error: Error: boom/);
    assert.equal(await session.page.evaluate(() => window.ran === true), false);
    assert.deepEqual(session.external, [], 'blocked by the policy before any request');
  } finally {
    await session.close();
  }
});

test('pictures from the web are allowed by the policy but never leave the machine', async () => {
  const session = await harness.open({ shell: new ShellStub().hold('app_info') });
  try {
    await session.page.evaluate(async () => {
      const img = new Image();
      img.src = 'https://cdn.kavrin.example/cover.jpg';
      document.body.append(img);
      await new Promise((r) => { img.onerror = r; img.onload = r; });
    });
    assert.deepEqual(session.external, ['https://cdn.kavrin.example/cover.jpg']);
    assert.deepEqual(session.allProblems(), []);
  } finally {
    await session.close();
  }
});

test('the stand-in answers commands in a later task, with values, errors and raw bytes', async () => {
  const shell = new ShellStub({
    answers: {
      autostart_get: true,
      // A command the page's start-up (held at app_info) does not reach.
      running_games: (args, stub) => ({ lang: 'de', asked: stub.callsOf('running_games').length }),
      // The reads start-up asks for beside app_info.
      settings_get: { lang: 'de' },
      installed_list: [],
      api_get: { ok: true, data: [] },
      uninstall_project: ({ code }) => { throw { code: 'not_installed', message: `${code} n'est pas installé.` }; },
      open_url: ShellStub.reject('Lien refusé.'),
      app_icon: Buffer.from([137, 80, 78, 71]),
    },
  });
  shell.fail('check_updates', { code: 'offline', message: 'Hors ligne.', details: { retry: true } });
  shell.hold('auth_status').hold('app_info');
  await withPage(harness, { shell }, async ({ page }) => {
    const got = await page.evaluate(async () => {
      const { invoke } = window.OrbelShell.core;
      const outcome = (p) => p.then((value) => ({ value }), (error) => ({ error }));
      let settled = false;
      const first = invoke('autostart_get').then((v) => { settled = true; return v; });
      await Promise.resolve();
      await Promise.resolve();
      const early = settled;
      let heldSettled = false;
      invoke('auth_status').then(() => { heldSettled = true; }, () => { heldSettled = true; });
      const icon = await invoke('app_icon', { id: 'steam:1' });
      return {
        early,
        info: await first,
        counted: await outcome(invoke('running_games')),
        uninstall: await outcome(invoke('uninstall_project', { code: 'abcd' })),
        openUrl: await outcome(invoke('open_url', { url: 'ftp://x' })),
        updates: await outcome(invoke('check_updates')),
        unscripted: await outcome(invoke('store_games')),
        icon: icon instanceof Uint8Array ? [...icon] : icon,
        heldSettled,
      };
    });
    assert.equal(got.early, false, 'an answer never arrives in the same task');
    assert.equal(got.info, true);
    assert.deepEqual(got.counted, { value: { lang: 'de', asked: 1 } });
    assert.deepEqual(got.uninstall, { error: { code: 'not_installed', message: "abcd n'est pas installé." } });
    assert.deepEqual(got.openUrl, { error: 'Lien refusé.' });
    assert.deepEqual(got.updates, { error: { code: 'offline', message: 'Hors ligne.', details: { retry: true } } });
    assert.deepEqual(got.unscripted, { error: 'stand-in shell: no answer scripted for store_games' });
    assert.deepEqual(got.icon, [137, 80, 78, 71]);
    assert.equal(got.heldSettled, false);
    assert.deepEqual(shell.callsOf('uninstall_project'), [{ code: 'abcd' }]);
    assert.deepEqual(shell.unanswered, ['store_games']);
  });
});

test('the stand-in refuses calls whose arguments the dispatcher would refuse, with its texts', async () => {
  assert.equal(Object.keys(COMMANDS).length, 54);
  const ok = null;
  const cases = [
    ['open_folder', { path: null }, 'invalid args `path` for command `open_folder`: invalid type: null, expected a string'],
    ['open_folder', { path: 'C:\\Games' }, ok],
    ['set_path', { key: 'gtaiv', path: null }, ok],
    ['set_path', { key: 'gtaiv' }, ok],
    ['apps_list', { game_dirs: [] }, 'invalid args `gameDirs` for command `apps_list`: command apps_list missing required key gameDirs'],
    ['apps_list', { gameDirs: ['C:\\A', 3] }, 'invalid args `gameDirs` for command `apps_list`: invalid type: integer `3`, expected a string'],
    ['fortnite_image', { file: 'a', max: -1 }, 'invalid args `max` for command `fortnite_image`: invalid value: integer `-1`, expected u32'],
    ['fortnite_image', { file: 'a', max: 4294967296 }, 'invalid args `max` for command `fortnite_image`: invalid value: integer `4294967296`, expected u32'],
    ['fortnite_image', { file: 'a', max: 1.5 }, 'invalid args `max` for command `fortnite_image`: invalid type: floating point `1.5`, expected u32'],
    ['fortnite_image', { file: 'a', max: 0 }, ok],
    ['fortnite_image', { file: 'a', max: 4294967295 }, ok],
    ['api_send', { method: 'POST', path: 'x' }, ok],
    ['api_send', { method: 'POST', path: 'x', body: null }, ok],
    ['settings_set', { patch: null }, ok],
    ['settings_set', {}, 'invalid args `patch` for command `settings_set`: command settings_set missing required key patch'],
    ['auth_status', { extra: 1 }, ok],
    ['cancel_install', [], 'invalid args `code` for command `cancel_install`: command cancel_install missing required key code'],
    ['library_set', { code: 'abcd', add: 'yes' }, 'invalid args `add` for command `library_set`: invalid type: string "yes", expected a boolean'],
    ['api_get', { path: 'projects', query: { page: 2 } }, 'invalid args `query` for command `api_get`: invalid type: integer `2`, expected a string'],
    ['api_get', { path: 'projects', query: { page: '2' } }, ok],
    ['api_upload', { id: 'u', path: 'p', files: [['new_file', 'C:\\a.zip'], { field: 'package', path: 'C:\\b.zip' }] }, ok],
    ['api_upload', { id: 'u', path: 'p', files: [{ field: 'package' }] }, 'invalid args `files` for command `api_upload`: missing field `path`'],
    ['install_project', { options: { code: 'abcd', version_id: null, allow_code: false, target_override: null, allow_conflicts: false, variant_id: 3, manual: false, accept_terms: true } }, ok],
    ['install_project', { options: { code: 'abcd', allow_code: 'no' } }, 'invalid args `options` for command `install_project`: invalid type: string "no", expected a boolean'],
    ['install_project', {}, 'invalid args `options` for command `install_project`: command install_project missing required key options'],
    ['App_Info', {}, 'Command App_Info not found'],
  ];
  const shell = new ShellStub().hold('app_info');
  for (const [cmd] of cases) if (COMMANDS[cmd]) shell.answer(cmd, RAW_BYTES.includes(cmd) ? Buffer.from('ran') : 'ran');
  const session = await harness.open({ shell });
  try {
    const got = await session.page.evaluate((rows) => Promise.all(rows.map(([cmd, args]) => window.OrbelShell.core
      .invoke(cmd, args).then((v) => ({ v: v instanceof Uint8Array ? new TextDecoder().decode(v) : v }), (e) => ({ e })))), cases.map(([cmd, args]) => [cmd, args]));
    cases.forEach(([cmd, args, refused], k) => {
      const label = `${cmd} ${JSON.stringify(args)}`;
      if (refused === ok) assert.deepEqual(got[k], { v: 'ran' }, label);
      else assert.deepEqual(got[k], { e: refused }, label);
    });
    // A refused call is a fault of the page: the guard reports it.
    const refusedCount = cases.filter(([, , refused]) => refused !== ok).length;
    assert.equal(session.allProblems().length, refusedCount, session.allProblems().join('\n'));
  } finally {
    await session.close();
  }
});

test('the stand-in delivers events on demand and stops after unlisten', async () => {
  const shell = new ShellStub().hold('app_info');
  await withPage(harness, { shell }, async ({ page }) => {
    await page.evaluate(async () => {
      window.got = [];
      window.stop = await window.OrbelShell.event.listen('orbel://progress', (e) => window.got.push(e));
      await window.OrbelShell.event.listen('orbel://progress', (e) => window.got.push(`second ${e.payload.phase}`));
    });
    assert.equal(shell.listening('orbel://progress'), 2);
    assert.equal(await shell.emit('orbel://progress', { code: 'abcd', phase: 'download', done: 5, total: 10 }), 2);
    await page.evaluate(() => window.stop());
    assert.equal(await shell.emit('orbel://progress', { code: 'abcd', phase: 'verify' }), 1);
    assert.equal(await shell.emit('orbel://link', 'zediverarevov://project/abcd'), 0);
    assert.deepEqual(await page.evaluate(() => window.got), [
      { event: 'orbel://progress', id: 0, payload: { code: 'abcd', phase: 'download', done: 5, total: 10 } },
      'second download',
      'second verify',
    ]);
    assert.equal(shell.listening('orbel://progress'), 1);
  });
});

test('the stand-in answers the dialog, updater, notification, relaunch and deep-link plugins', async () => {
  const shell = new ShellStub({
    dialog: (options) => (options.directory ? 'D:\\Jeux\\GTAV' : null),
    update: { version: '0.9.0', body: 'Notes' },
    deepLink: ['zediverarevov://pack/x'],
    permission: 'default',
  }).hold('app_info');
  await withPage(harness, { shell }, async ({ page }) => {
    const got = await page.evaluate(async () => {
      const s = window.OrbelShell;
      const update = await s.updater.check();
      await update.downloadAndInstall();
      await s.notification.sendNotification({ title: 'Orbel', body: 'Salut' });
      await s.process.relaunch();
      return {
        folder: await s.dialog.open({ directory: true, title: 'Dossier' }),
        file: await s.dialog.open({ filters: [{ name: 'Images', extensions: ['png'] }] }),
        version: update.version,
        granted: await s.notification.isPermissionGranted(),
        asked: await s.notification.requestPermission(),
        link: await s.deepLink.getCurrent(),
      };
    });
    assert.deepEqual(got, {
      folder: 'D:\\Jeux\\GTAV', file: null, version: '0.9.0', granted: false, asked: 'default',
      link: ['zediverarevov://pack/x'],
    });
    assert.equal(shell.installed, '0.9.0');
    assert.equal(shell.relaunches, 1);
    assert.deepEqual(shell.notifications, [{ title: 'Orbel', body: 'Salut' }]);
    assert.deepEqual(shell.dialogs.map((d) => d.title || 'file'), ['Dossier', 'file']);
  });
  const without = new ShellStub({ omit: ['updater'] }).hold('app_info');
  await withPage(harness, { shell: without }, async ({ page }) => {
    assert.deepEqual(await page.evaluate(() => Object.keys(window.OrbelShell).sort()),
      ['core', 'deepLink', 'dialog', 'event', 'notification', 'process']);
  });
});
