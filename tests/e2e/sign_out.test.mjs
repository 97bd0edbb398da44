// Sign Out is the user's last word: a reply that the service made before it and that
// arrives after it signs nothing in, moves the window nowhere and hands no token to the
// browser; a Sign Out on the start page while the key store is slow ends the saved session;
// requests that wait for ever on the service keep no other command from running. Also the
// data folder's repairs at start-up: a key file that holds no key is replaced, a stale
// temporary file is removed; and the wait for a silent Secret Service, shortened by the test
// setting, ends at the shortened bound.

import assert from 'node:assert/strict';
import { chmod, mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { test } from './lib/cases.mjs';

import { APP, launchApp, sleep, waitFor } from './lib/app.mjs';
import { makeHome } from './lib/desktop.mjs';
import { startReplyGate } from './lib/reply_gate.mjs';

const { startLocalService } = createRequire(import.meta.url)('../../tools/local-service/lib/server.js');

const LOGIN = 'lumivane://localhost/login.html';
const WELCOME = 'lumivane://localhost/welcome.html';
// Longer than the application waits for the Secret Service.
const SLOW_SECRET_SERVICE_MS = 8000;
// A stretch in which nothing may happen, begun after the event that could set it off.
const NOTHING_HAPPENS_MS = 1500;

let service;
let gate;
before(async () => {
  service = await startLocalService({ log: () => {} });
  gate = await startReplyGate(service.baseOrigin);
});
after(async () => {
  await gate.close();
  await service.close();
});

const env = () => ({ LUMIVANE_BASE_URL: gate.origin, LUMIVANE_EDITOR_URL: service.editorOrigin });
const dataFolder = (home) => join(home.dirs.data, 'com.lumivane.desktop');

async function serviceRequests() {
  const reply = await fetch(`${service.baseOrigin}/__test/requests?origin=base`);
  return (await reply.json()).requests;
}
const clearServiceRequests = () => fetch(`${service.baseOrigin}/__test/requests`, { method: 'DELETE' });
const headerOf = (request, name) => (request.headers.find(([key]) => key.toLowerCase() === name.toLowerCase()) || [])[1];
const sessionCookieOf = (request) => {
  const pair = (headerOf(request, 'Cookie') || '').split('; ').find((p) => p.startsWith('lumivane_session='));
  return pair && pair.slice('lumivane_session='.length);
};

async function signedInWith(sessionCookie) {
  const reply = await fetch(`${service.baseOrigin}/en/account`, {
    headers: { Accept: 'application/json', Cookie: `lumivane_session=${sessionCookie}` },
  });
  return reply.status === 200;
}

// A program that runs the application on a session bus of its own, on which a stand-in
// Secret Service answers every call with an error after `delay` milliseconds (at once with
// 0): the key file then keeps the jar's key.
async function privateBusProgram(home, delay) {
  const program = join(home.dirs.root, `lumivane-secret-service-after-${delay}-ms`);
  const bus = process.env.DBUS_RUN_SESSION || 'dbus-run-session';
  await writeFile(program, `#!/bin/sh\nexec '${bus}' -- '${process.env.LUMIVANE_SECRET_SERVICE_STAND_IN}' ${delay} '${APP}' "$@"\n`);
  await chmod(program, 0o755);
  return program;
}

// Runs `body` with the application on `home`; a failure keeps a screenshot and the log.
async function withApp(home, options, body) {
  const app = await launchApp({ binary: APP, env: env(), home, ...options });
  try {
    await body(app);
  } catch (error) {
    try {
      error.message += `\n(screenshot: ${await app.screenshot(`sign_out ${Date.now()}`)})`;
    } catch {
      // The window is gone; the failure says why.
    }
    throw error;
  } finally {
    await app.quit();
  }
}

async function withHome(body) {
  const home = await makeHome();
  try {
    await body(home);
  } finally {
    await home.remove();
  }
}

async function signIn(app) {
  await app.waitForUrl(LOGIN);
  const { email, password } = service.account;
  const answer = await app.invokeAcrossNavigation('login', { email, password });
  if (answer !== null) assert.deepEqual(answer, { ok: true, value: { ok: true, message: null, isSubscribed: true } });
  await app.waitForUrl(WELCOME);
}

async function signOut(app) {
  assert.deepEqual(await app.invoke('sign_out'), { ok: true, value: null });
  await app.waitForUrl(LOGIN);
}

// The window stays on the sign-in page for a stretch begun once the late reply was let go;
// nor did it go to the home page since the log held `since` characters.
async function staysOnSignInPage(app, since) {
  await sleep(NOTHING_HAPPENS_MS);
  assert.equal(await app.currentUrl(), LOGIN, app.log());
  assert.ok(!app.log().slice(since).includes(`[nav] allow ${WELCOME}`), 'the window went to the home page');
}

const nextLaunchIsSignedOut = (home, options = {}) => withApp(home, options, async (app) => {
  await app.waitForStartUpCheck(30000);
  assert.equal(await app.currentUrl(), LOGIN);
});

test('a sign-in answered after Sign Out signs nothing in', { timeout: 300000 }, () => withHome(async (home) => {
  await withApp(home, {}, async (app) => {
    await app.waitForUrl(LOGIN);
    const held = gate.holdReply('POST', '/login');
    const { email, password } = service.account;
    const answer = app.invokeAcrossNavigation('login', { email, password });
    await held.made;
    const since = app.log().length;
    await signOut(app);
    await held.release();
    // The sign-out's own navigation may have unloaded the page that asked (null).
    const answered = await answer;
    if (answered !== null)
      assert.deepEqual(answered, { ok: true, value: { ok: false, message: 'Please sign in first.', isSubscribed: false } });
    await staysOnSignInPage(app, since);
  });
  await nextLaunchIsSignedOut(home);
}));

test('a start-up check answered after Sign Out routes nothing', { timeout: 300000 }, () => withHome(async (home) => {
  await withApp(home, {}, signIn);
  const held = gate.holdReply('GET', '/en/account');
  await withApp(home, {}, async (app) => {
    await held.made;
    assert.equal(await app.currentUrl(), 'lumivane://localhost/loading.html');
    const since = app.log().length;
    await signOut(app);
    await held.release();
    await staysOnSignInPage(app, since);
  });
  await nextLaunchIsSignedOut(home);
}));

test('a hand-off answered after Sign Out hands the page on without its token', { timeout: 300000 }, () => withHome(async (home) => {
  await withApp(home, {}, async (app) => {
    await signIn(app);
    const held = gate.holdReply('POST', '/desktop-app/handoff');
    const pricing = `${gate.origin}/en/pricing`;
    await app.setLocation(pricing);
    await held.made;
    const since = app.log().length;
    await signOut(app);
    await held.release();
    const opened = await waitFor('the browser to be asked for the page', async () => {
      const seen = await app.opener.opened();
      return seen.length > 0 && seen;
    });
    assert.deepEqual(opened, [pricing]);
    await staysOnSignInPage(app, since);
  });
  await nextLaunchIsSignedOut(home);
}));

test('300 hand-offs held for ever keep neither the listing nor Sign Out from answering', { timeout: 300000 }, () => withHome(async (home) => {
  await withApp(home, {}, async (app) => {
    await signIn(app);
    const stalled = gate.stall('POST', '/desktop-app/handoff');
    // One service link after another, each handed off and its token asked for before the next.
    for (let page = 1; page <= 300; page += 1) {
      await app.setLocation(`${gate.origin}/en/pricing?page=${page}`);
      // The count is the gate's own, so it is read often.
      await waitFor(`hand-off ${page} to wait on the service`, () => stalled.count() >= page, 15000, 5);
    }
    await clearServiceRequests();
    const listing = await app.invoke('load_library');
    assert.equal(listing.ok, true, JSON.stringify(listing));
    assert.equal(listing.value.cloudError, null);
    await signOut(app);
    assert.ok((await serviceRequests()).some((r) => r.method === 'POST' && r.url === '/logout'));
  });
}));

test('Sign Out on the start page while the key store is slow ends the saved session for good', { timeout: 300000 }, () => withHome(async (home) => {
  const slow = await privateBusProgram(home, SLOW_SECRET_SERVICE_MS);
  // The launches before and after the slow one meet a Secret Service that refuses at once:
  // the key is in the key file either way, and only the middle launch waits.
  const refusing = await privateBusProgram(home, 0);
  await withApp(home, { binary: refusing }, signIn);
  await clearServiceRequests();
  await withApp(home, { binary: slow }, async (app) => {
    // The key store has not answered yet: the window is still on the start page.
    assert.equal(await app.currentUrl(), 'lumivane://localhost/loading.html', 'the start-up got past the key store before the test could sign out');
    const since = app.log().length;
    await signOut(app);
    // The logout carried the saved session and ended it at the service.
    const [logout] = (await serviceRequests()).filter((r) => r.method === 'POST' && r.url === '/logout');
    assert.ok(logout, 'no logout reached the service');
    const saved = sessionCookieOf(logout);
    assert.ok(saved, `the logout carried no session: ${headerOf(logout, 'Cookie')}`);
    assert.equal(await signedInWith(saved), false);
    await waitFor('the start-up check', async () => (await serviceRequests()).some((r) => r.url === '/en/account'), 30000);
    await staysOnSignInPage(app, since);
  });
  await nextLaunchIsSignedOut(home, { binary: refusing });
}));

test('a key file that holds no key is replaced and a stale temporary file is removed at start-up', { timeout: 300000 }, () => withHome(async (home) => {
  const folder = dataFolder(home);
  const stale = join(folder, '.lumivane-k2x9q0a1bc.tmp');
  const noSecretService = await privateBusProgram(home, 0);
  await mkdir(folder, { recursive: true });
  // The jar an earlier run sealed, and its key cut short.
  await writeFile(join(folder, 'cookies.json'), Buffer.concat([Buffer.from('LUMIVANE-SECRETBOX-1\n'), Buffer.alloc(80, 7)]));
  await writeFile(join(folder, 'cookies.key'), 'short-key!');
  await writeFile(stale, 'half a jar');
  await withApp(home, { binary: noSecretService }, async (app) => {
    await app.waitForLog(`the key file ${join(folder, 'cookies.key')} does not hold a key; moved it aside to ${join(folder, 'cookies.key.broken')}`, 30000);
    await signIn(app);
    assert.ok(!app.log().includes('could not save cookie jar'), app.log());
    await assert.rejects(stat(stale), { code: 'ENOENT' });
  });
  assert.equal((await readFile(join(folder, 'cookies.key'))).length, 32);
  assert.equal(await readFile(join(folder, 'cookies.key.broken'), 'utf8'), 'short-key!');
  await withApp(home, { binary: noSecretService }, async (app) => {
    await app.waitForUrl(WELCOME, 30000);
  });
}));

test('a Secret Service that never answers is given up on at the bound the test setting shortened', { timeout: 300000 }, () => withHome(async (home) => {
  // The jar is sealed with a key of the session's own keyring.
  await withApp(home, {}, signIn);
  const silent = await privateBusProgram(home, 600000);
  // A fifth of the users' 5 s.
  await withApp(home, { binary: silent, env: { ...env(), LUMIVANE_TEST_BOUND_SCALE: '0.2' } }, async (app) => {
    await app.waitForLog('could not load cookie jar', 30000);
    assert.match(app.log(), /\[auth\] could not load cookie jar from \S+cookies\.json: the Secret Service did not answer within 1 seconds/);
    await app.waitForUrl(LOGIN);
  });
}));
