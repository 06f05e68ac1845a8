// The window left alone for a minute: each round makes and drops web-engine
// objects (a few hundred command promises through the bridge, DOM nodes,
// in-page history entries), stays quiet long enough for the program to let go
// of its own script context, then loads the next round as a new document.
(() => {
  const ROUND_MS = 12000;
  const CALLS = 300;
  const round = Number(new URLSearchParams(location.search).get('round') || '0');
  document.getElementById('round').textContent = String(round);

  const shell = window.OrbelShell;
  const started = performance.now();
  const calls = [];
  for (let i = 0; i < CALLS; i += 1) {
    calls.push(shell.core.invoke(i % 2 ? 'app_info' : 'take_pending_link').then(() => 1, () => 0));
  }
  const list = document.getElementById('items');
  for (let i = 0; i < 200; i += 1) {
    const li = document.createElement('li');
    li.textContent = `item ${round}.${i}`;
    list.appendChild(li);
  }
  list.replaceChildren();
  for (let i = 0; i < 5; i += 1) history.pushState({ round, i }, '', `idle.html?round=${round}#step${i}`);
  history.back();

  Promise.all(calls).then((answers) => {
    const ok = answers.reduce((a, b) => a + b, 0);
    document.getElementById('calls').textContent = `${ok} of ${CALLS} answered`;
    console.log(`ORBEL-IDLE round ${round} ${ok}/${CALLS}`);
    const wait = Math.max(0, ROUND_MS - (performance.now() - started));
    setTimeout(() => { location.href = `idle.html?round=${round + 1}`; }, wait);
  });
})();
