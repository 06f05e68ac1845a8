'use strict';
// The page's toasts as a log: they go away after a few seconds, the log
// keeps "type: text" of each, with the time it was asked to stay.

// A context setup that starts the log.
const logToasts = (context) => context.addInitScript(() => {
  // The page's own toasts, not a frame's (the video player).
  if (window.top !== window) return;
  window.__toasts = [];
  document.addEventListener('DOMContentLoaded', () => {
    new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach((el) => {
      if (el.classList && el.classList.contains('toast')) {
        window.__toasts.push(`${el.className.replace('toast toast--', '')}: ${el.textContent}`);
      }
    }))).observe(document.getElementById('toasts'), { childList: true });
  });
});

const toasts = (page) => page.evaluate(() => window.__toasts.slice());

// Waits until the log holds `n` toasts, and gives them.
async function toasted(page, n) {
  await page.waitForFunction((k) => window.__toasts.length >= k, n);
  return toasts(page);
}

module.exports = { logToasts, toasts, toasted };
