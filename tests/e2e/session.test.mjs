// The account session in the real application against the stand-in service: the first
// start, signing in through the page bridge, the saved session across restarts, signing
// out, an unreachable service at start-up, and service pages handed to the browser.

import assert from 'node:assert/strict';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { test } from './lib/cases.mjs';

import { APP, launchApp, waitFor } from './lib/app.mjs';
import { makeHome } from './lib/desktop.mjs';
import { closedPortOrigin, headOnlyOrigin } from './lib/http_server.mjs';

const { startLocalService } = createRequire(import.meta.url)('../../tools/local-service/lib/server.js');

const LOGIN = 'lumivane://localhost/login.html';
const WELCOME = 'lumivane://localhost/welcome.html';
const MARKER = 'LUMIVANE-SECRETBOX-1\n';
// The sealed form of "[]\n": the marker, a 24-byte nonce, a 16-byte MAC and three bytes.
const SEALED_EMPTY_ARRAY_SIZE = MARKER.length + 24 + 16 + 3;

let service;
before(async () => {
  service = await startLocalService({ log: () => {} });
});
after(() => service.close());

const serviceEnv = () => ({ LUMIVANE_BASE_URL: service.baseOrigin, LUMIVANE_EDITOR_URL: service.editorOrigin });
const cookieFile = (home) => join(home.dirs.data, 'com.lumivane.desktop', 'cookies.json');

async function exists(path) {
  try {
    await stat(path);
    return true;
  } catch {
    return false;
  }
}

// What the stand-in received from the application, oldest first. Each request is kept as
// it arrives, before the reply that the application acts on.
async function serviceRequests() {
  const reply = await fetch(`${service.baseOrigin}/__test/requests?origin=base`);
  return (await reply.json()).requests;
}

const clearServiceRequests = () => fetch(`${service.baseOrigin}/__test/requests`, { method: 'DELETE' });

const headerOf = (request, name) => {
  const found = request.headers.find(([key]) => key.toLowerCase() === name.toLowerCase());
  return found ? found[1] : undefined;
};

const cookieOf = (header, name) => {
  const pair = (header || '').split('; ').find((p) => p.startsWith(`${name}=`));
  return pair ? pair.slice(name.length + 1) : undefined;
};

// Whether the service takes this session cookie for a signed-in one.
async function signedInWith(sessionCookie) {
  const reply = await fetch(`${service.baseOrigin}/en/account`, {
    headers: { Accept: 'application/json', Cookie: `lumivane_session=${sessionCookie}` },
  });
  return reply.status === 200 ? (await reply.json()).email : null;
}

// Follows a hand-off URL as a browser would: the service redeems the token and answers
// with the new session's cookie.
async function redeemedSession(url) {
  const reply = await fetch(url, { redirect: 'manual' });
  assert.equal(reply.status, 302, `the hand-off URL ${url} was not redeemed`);
  const cookie = reply.headers.getSetCookie().find((line) => line.startsWith('lumivane_session='));
  return cookie.split(';')[0].slice('lumivane_session='.length);
}

async function launch(home, env = serviceEnv()) {
  return launchApp({ binary: APP, env, home });
}

async function withApp(home, env, body) {
  const app = await launch(home, env);
  try {
    await body(app);
  } catch (error) {
    try {
      error.message += `\n(screenshot: ${await app.screenshot(`session ${Date.now()}`)})`;
    } catch {
      // The window is gone; the failure itself says why.
    }
    throw error;
  } finally {
    await app.quit();
  }
}

// A home kept across the launches of one test, removed at its end.
async function withHome(body) {
  const home = await makeHome();
  try {
    await body(home);
  } finally {
    await home.remove();
  }
}

async function signIn(app) {
  const answer = await app.invokeAcrossNavigation('login', { email: service.account.email, password: service.account.password });
  if (answer !== null) assert.deepEqual(answer, { ok: true, value: { ok: true, message: null, isSubscribed: true } });
  await app.waitForUrl(WELCOME);
}

test('a session from the first start through sign-in, a restart and sign-out', { timeout: 300000 }, () => withHome(async (home) => {
  // First start: no saved jar, so the start-up check finds no session.
  await withApp(home, serviceEnv(), async (app) => {
    await app.waitForUrl(LOGIN);
    assert.equal(await exists(cookieFile(home)), false);

    await signIn(app);
    const file = await stat(cookieFile(home));
    assert.equal(file.mode & 0o777, 0o600);
    assert.equal((await stat(join(home.dirs.data, 'com.lumivane.desktop'))).mode & 0o777, 0o700);
    const content = await readFile(cookieFile(home));
    assert.equal(content.subarray(0, MARKER.length).toString(), MARKER, 'cookies.json is not sealed');
    assert.ok(content.length > SEALED_EMPTY_ARRAY_SIZE + 50, 'cookies.json holds no cookie');

    // The editor, on its own origin, opens signed in: the web view holds the session
    // cookie that the native side signed in with.
    const editorPage = `${service.editorOrigin}/en/${service.sampleDocument}`;
    await app.setLocation(editorPage);
    await app.waitForUrl(editorPage);
    const cookies = await app.session.cookies();
    const session = cookies.find((cookie) => cookie.name === 'lumivane_session');
    assert.ok(session, `no session cookie in the web view: ${JSON.stringify(cookies.map((c) => c.name))}`);
    assert.equal(session.httpOnly, true);
    assert.equal(session.path, '/');
    assert.equal(await signedInWith(session.value), service.account.email);
    assert.equal(await waitFor('the editor to open the document',
      () => app.execute(() => document.getElementById('status').dataset.result)), 'loaded');
  });

  // Restart: the saved session goes straight to the home page.
  await clearServiceRequests();
  await withApp(home, serviceEnv(), async (app) => {
    await app.waitForUrl(WELCOME);
    assert.ok(!app.log().includes(`[nav] allow ${LOGIN}`), 'the sign-in page was shown first');
    const [check] = (await serviceRequests()).filter((r) => r.url === '/en/account');
    assert.equal(await signedInWith(cookieOf(headerOf(check, 'Cookie'), 'lumivane_session')), service.account.email);

    const answer = await app.invoke('sign_out');
    assert.deepEqual(answer, { ok: true, value: null });
    await app.waitForUrl(LOGIN);
    const sealed = await readFile(cookieFile(home));
    assert.equal(sealed.subarray(0, MARKER.length).toString(), MARKER);
    assert.equal(sealed.length, SEALED_EMPTY_ARRAY_SIZE, 'cookies.json does not hold an empty array');
    assert.ok((await serviceRequests()).some((r) => r.method === 'POST' && r.url === '/logout'));
  });

  // The next start has nothing saved to ask with.
  await clearServiceRequests();
  await withApp(home, serviceEnv(), async (app) => {
    await app.waitForUrl(LOGIN);
    const [check] = (await serviceRequests()).filter((r) => r.url === '/en/account');
    assert.equal(headerOf(check, 'Cookie'), undefined);
  });
}));

// A saved jar in its plain form, as an earlier version wrote it: one Secure cookie and one
// plain cookie of the stand-in's host (the plain-http service itself never sets a Secure one).
async function writePlainJar(home, rawCookies) {
  const host = new URL(service.editorOrigin).hostname;
  const records = rawCookies.map((raw) => ({ raw_cookie: raw, path: ['/', true], domain: { HostOnly: host }, expires: { AtUtc: '2099-01-01T00:00:00Z' } }));
  await mkdir(join(home.dirs.data, 'com.lumivane.desktop'), { recursive: true, mode: 0o700 });
  await writeFile(cookieFile(home), `${JSON.stringify(records, null, 2)}\n`, { mode: 0o600 });
}

test('a Secure cookie of the jar stays Secure in the web view\'s cookie manager', { timeout: 300000 }, () => withHome(async (home) => {
  await writePlainJar(home, ['secure_probe=s; Secure; Path=/; Expires=Thu, 01 Jan 2099 00:00:00 GMT',
    'plain_probe=p; Path=/; Expires=Thu, 01 Jan 2099 00:00:00 GMT']);
  await withApp(home, serviceEnv(), async (app) => {
    await app.waitForUrl(LOGIN);
    await signIn(app);
    const editorPage = `${service.editorOrigin}/en/${service.sampleDocument}`;
    await app.setLocation(editorPage);
    await app.waitForUrl(editorPage);
    const cookies = await app.session.cookies();
    const named = (name) => cookies.find((cookie) => cookie.name === name);
    // The jar reached the web view...
    assert.ok(named('plain_probe'), `no plain cookie in the web view: ${JSON.stringify(cookies.map((c) => c.name))}`);
    assert.equal(named('plain_probe').secure, false);
    // ...and the Secure one is either kept from this plain-http page or listed as Secure:
    // never a cookie that would go over plain http.
    const secure = named('secure_probe');
    assert.ok(!secure || secure.secure === true, JSON.stringify(secure));
  });
}));

test('an unreachable service at start-up shows the sign-in page and leaves the saved jar alone', { timeout: 300000 }, () => withHome(async (home) => {
  await withApp(home, serviceEnv(), async (app) => {
    await app.waitForUrl(LOGIN);
    await signIn(app);
  });
  const saved = await readFile(cookieFile(home));
  const unreachable = await closedPortOrigin();
  await withApp(home, { LUMIVANE_BASE_URL: unreachable, LUMIVANE_EDITOR_URL: service.editorOrigin }, async (app) => {
    await app.waitForUrl(LOGIN);
  });
  // Once that run has ended nothing more can write the jar.
  assert.deepEqual(await readFile(cookieFile(home)), saved);
  // The jar was kept whole: with the service back, the session is still there.
  await withApp(home, serviceEnv(), async (app) => {
    await app.waitForUrl(WELCOME);
  });
}));

test('an account check whose reply body never comes shows the sign-in page on its head', { timeout: 300000 }, () => withHome(async (home) => {
  const service401 = await headOnlyOrigin(401);
  try {
    await withApp(home, { LUMIVANE_BASE_URL: service401.origin, LUMIVANE_EDITOR_URL: service.editorOrigin }, async (app) => {
      await app.waitForUrl(LOGIN);
      // The check went by the head alone: the body was never sent.
      assert.deepEqual(service401.requests(), ['GET /en/account HTTP/1.1']);
    });
  } finally {
    await service401.close();
  }
}));

test('a service page outside the web viewer goes to the browser, signed in or as asked', { timeout: 300000 }, () => withHome(async (home) => {
  await withApp(home, serviceEnv(), async (app) => {
    await app.waitForUrl(LOGIN);
    await signIn(app);
    const pricing = `${service.baseOrigin}/en/pricing?plan=pro#billing`;
    await app.setLocation(pricing);
    const [opened] = await waitFor('the browser to open the page', async () => {
      const seen = await app.opener.opened();
      return seen.length > 0 && seen;
    });
    const url = new URL(opened);
    assert.equal(`${url.origin}${url.pathname}`, `${service.baseOrigin}/en/pricing`);
    assert.deepEqual([...url.searchParams.keys()], ['plan', 'accessToken']);
    assert.equal(url.hash, '#billing');
    const token = url.searchParams.get('accessToken');
    assert.ok(token);
    // The window stays where it was (the policy refused the page before handing it on), and
    // the token is in no log line.
    assert.equal(await app.currentUrl(), WELCOME);
    assert.ok(app.log().includes(`[nav] handing ${pricing} to the browser`));
    assert.ok(!app.log().includes(token) && !app.log().includes(encodeURIComponent(token)), 'the token was logged');
    // The browser arrives signed in: the token opens a session of the account.
    assert.equal(await signedInWith(await redeemedSession(opened)), service.account.email);

    assert.deepEqual(await app.invoke('sign_out'), { ok: true, value: null });
    await app.waitForUrl(LOGIN);
    const help = `${service.baseOrigin}/en/help`;
    await app.setLocation(help);
    await waitFor('the browser to open the second page', async () => (await app.opener.opened()).length === 2);
    assert.equal((await app.opener.opened())[1], help);
  });
}));
