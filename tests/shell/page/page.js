// Drives the window test: each result is shown and logged.
(() => {
  const show = (id, text) => {
    document.getElementById(id).textContent = text;
    console.log(`ORBEL-TEST ${id} ${text}`);
  };
  document.addEventListener('securitypolicyviolation', (e) =>
    console.log(`ORBEL-TEST violation ${e.violatedDirective} ${e.blockedURI}`));

  const handlers = window.webkit && window.webkit.messageHandlers;
  show('world', typeof (handlers && handlers.orbel));

  // An inline script the page did not ship with: the policy has no hash for it.
  const inline = document.createElement('script');
  inline.textContent = "document.getElementById('inline').textContent = 'ran'; console.log('ORBEL-TEST inline ran');";
  document.body.appendChild(inline);

  // The page keeps its own settings in local storage.
  try {
    localStorage.setItem('orbln.test', 'kept');
    console.log(`ORBEL-TEST storage ${localStorage.getItem('orbln.test')}`);
  } catch (err) {
    console.log(`ORBEL-TEST storage ${err.name}`);
  }

  const shell = window.OrbelShell;
  const fill = document.getElementById('fill');
  fill.style.width = '60%';
  console.log(`ORBEL-TEST fill ${getComputedStyle(fill).width}`);

  const events = shell.event.listen('orbel://link', (e) => show('event', `${e.event} ${JSON.stringify(e.payload)}`));
  const command = shell.core.invoke('take_pending_link').then(
    (v) => show('command', `take_pending_link ${JSON.stringify(v)}`),
    (e) => show('command', `rejected ${JSON.stringify(e)}`));
  const rejection = shell.core.invoke('open_folder', { path: null }).then(
    () => show('rejection', 'resolved'),
    (e) => show('rejection', JSON.stringify(e)));
  const plugin = shell.__plugin('process', 'exit', {}).then(
    () => show('plugin', 'resolved'),
    (e) => show('plugin', JSON.stringify(e)));
  const fetched = fetch('http://127.0.0.1:9/').then(
    () => show('fetch', 'reached the network'),
    (e) => show('fetch', `blocked (${e.name})`));
  // A link for a new window goes to the system; the page stays.
  document.getElementById('external').click();
  const opener = shell.opener.openUrl('file:///etc/passwd').then(
    () => show('opener', 'opened'),
    (e) => show('opener', `${JSON.stringify(e)} at ${location.href}`));
  const plugins = Promise.all([shell.updater.check(), shell.deepLink.getCurrent(),
    shell.notification.isPermissionGranted()]).then(
    ([update, current, granted]) => console.log(`ORBEL-TEST plugins ${JSON.stringify({ update, current, granted })}`),
    (e) => console.log(`ORBEL-TEST plugins rejected ${JSON.stringify(e)}`));
  // A frame may show a video player; the page itself never leaves.
  const frame = document.createElement('iframe');
  frame.src = 'https://www.youtube-nocookie.com/embed/orbel-test';
  document.body.appendChild(frame);
  const home = location.href;
  const leave = (targets) => targets.reduce((done, target) => done.then((seen) => new Promise((resolve) => {
    location.href = target;
    setTimeout(() => resolve([...seen, `${target} ${location.href === home ? 'stayed' : `left for ${location.href}`}`]), 50);
  })), Promise.resolve([]));
  // Its result is read after the second start; "ready" does not wait for it.
  leave(['https://example.org/away', 'about:blank', 'about:srcdoc', 'https://www.youtube.com/watch?v=orbel-test'])
    .then((seen) => show('navigation', seen.join(', ')));
  Promise.allSettled([plugins, opener, events, command, rejection, plugin, fetched]).then(() => console.log('ORBEL-TEST ready'));
})();
