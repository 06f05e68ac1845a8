// The page's channel to the program. Runs in a script world of its own, in
// the application's top frame only: other frames never see the message
// handler, and the page's world reaches it through events on its document.
(() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.orbel;
  if (!port) return;
  const answer = (id, reply) =>
    document.dispatchEvent(new CustomEvent('orbel:reply', { detail: JSON.stringify({ id, reply }) }));
  document.addEventListener('orbel:call', (e) => {
    if (typeof e.detail !== 'string') return;
    let id;
    try {
      id = JSON.parse(e.detail).id;
    } catch (_) {
      return;
    }
    port.postMessage(e.detail).then(
      (reply) => answer(id, String(reply)),
      (err) => answer(id, JSON.stringify({ ok: false, error: String((err && err.message) || err) })),
    );
  });
  // Called by the program for every event.
  globalThis.__orbelDeliver = (event, payload) =>
    document.dispatchEvent(new CustomEvent('orbel:event', { detail: JSON.stringify({ event, payload }) }));
})();
