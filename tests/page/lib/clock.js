'use strict';
// The page's clock in tests (Playwright's fake timers): it flows while the
// page starts, then a test holds it and moves it on itself. Answers of the
// stand-in shell arrive through message ports, which the held clock does
// not stop.

const assert = require('node:assert/strict');
const { withPage } = require('./browser.js');
const { until } = require('./wait.js');

const T0 = new Date('2025-06-02T08:00:00Z').getTime();

// A context setup that gives the page a fake clock starting at T0.
const onClock = (context) => context.clock.install({ time: T0 });

// withPage on a fake clock, which flows again before the page is checked
// and closed (the checks wait for animation frames).
async function withClock(harness, options, fn) {
  await withPage(harness, options, async (session) => {
    try {
      await fn(session);
    } finally {
      await session.page.clock.resume();
    }
  });
}

// Holds the clock where it is and logs the delay of every timer the page
// schedules from then on.
async function holdClock(page) {
  // The clock still flows while this runs: on a loaded machine more than the
  // margin can pass between reading it and pausing, so read it again.
  for (let attempt = 0; ; attempt += 1) {
    const now = await page.evaluate(() => Date.now());
    try {
      await page.clock.pauseAt(now + 1000);
      break;
    } catch (err) {
      if (attempt >= 4 || !/to the past/.test(String(err && err.message))) throw err;
    }
  }
  await page.evaluate(() => {
    const fake = window.setTimeout;
    window.timerLog = [];
    window.setTimeout = function (fn, ms, ...rest) {
      window.timerLog.push(ms);
      return fake.call(this, fn, ms, ...rest);
    };
  });
}

// Waits until `n` timers of `ms` were scheduled since the clock was held.
async function scheduled(page, ms, n) {
  await page.waitForFunction(([d, k]) => window.timerLog.filter((x) => x === d).length >= k, [ms, n]);
}

// Waits until the stand-in shell has seen `n` calls of `cmd`, and no more.
async function calls(shell, cmd, n) {
  await until(() => shell.callsOf(cmd).length >= n);
  assert.equal(shell.callsOf(cmd).length, n, `${cmd} calls`);
}

// Lets the page run a few tasks, so that answers already sent arrive.
async function flush(page) {
  await page.evaluate(async () => {
    for (let i = 0; i < 5; i += 1) {
      await new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          channel.port1.close();
          resolve();
        };
        channel.port2.postMessage(null);
      });
    }
  });
}

// A context setup that keeps back every timer of `ms` the page sets, until
// `releaseTimers` runs them: what comes that long after start-up comes when
// the test says, however long start-up took.
const holdTimers = (ms) => (context) => context.addInitScript((delay) => {
  if (window.top !== window) return;
  const set = window.setTimeout;
  const held = [];
  Object.defineProperty(window, '__heldTimers', { value: held });
  window.setTimeout = function (fn, wait, ...rest) {
    if (wait !== delay || typeof fn !== 'function') return set.call(this, fn, wait, ...rest);
    held.push(() => fn(...rest));
    return -held.length;
  };
}, ms);

// Runs the timers held so far; gives their number.
const releaseTimers = (page) => page.evaluate(() => window.__heldTimers.splice(0).map((run) => run()).length);

// Lets the page run tasks until `done()` holds, so that answers and events
// on their way arrive; false if it still does not after wait.js's limit.
const flushUntil = (page, done) => until(async () => (await done()) || (await flush(page), false));

module.exports = {
  T0, onClock, withClock, holdClock, scheduled, calls, flush, flushUntil, holdTimers, releaseTimers,
};
