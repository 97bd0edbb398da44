'use strict';
// The browser helper's own waits: they are bounded by the monotonic clock, so a step of the
// system clock (as a virtual machine's time sync makes) neither ends a wait early nor
// stretches it.

const test = require('node:test');
const assert = require('node:assert/strict');

const { Browser } = require('../test-support/browser');

test('a wait outlives a forward step of the system clock', async (t) => {
  const realNow = Date.now;
  let stepped = 0;
  // Every reading of the wall clock is an hour later than the one before.
  Date.now = () => realNow() + ++stepped * 3_600_000;
  t.after(() => { Date.now = realNow; });

  const browser = new Browser('http://127.0.0.1:9', [], '/nonexistent');
  let calls = 0;
  browser.run = async () => (++calls >= 3 ? 'ready' : '');
  assert.equal(await browser.waitFor('ready', 5_000), 'ready');
  assert.equal(calls, 3);
});

test('a wait still ends at its bound when the page never answers', async () => {
  const browser = new Browser('http://127.0.0.1:9', [], '/nonexistent');
  browser.run = async (script) => (script === 'return location.href;' ? 'about:blank' : '');
  const started = performance.now();
  await assert.rejects(browser.waitFor('never', 300), /timed out waiting for never on about:blank/);
  assert.ok(performance.now() - started >= 300, 'the wait lasted its bound');
});
