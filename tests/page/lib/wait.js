'use strict';
// Waiting for what a test expects from the page, the stand-in shell or the
// test site, however slow the machine: a condition is polled on Node's own
// clock (the page's may be held) until it holds. The limit only ends a wait
// for something that will never come.

const LIMIT_MS = 120000;

// Resolves true once `done()` (which may return a promise) holds, false
// when it still does not after `limit` ms; the caller's assertion then says
// what was missing.
async function until(done, limit = LIMIT_MS) {
  const end = Date.now() + limit;
  while (!(await done())) {
    if (Date.now() > end) return false;
    await new Promise((r) => setTimeout(r, 10));
  }
  return true;
}

module.exports = { until, LIMIT_MS };
