// The navigation guard with the second attempt, on ordinary http origins (TEST-NET
// addresses on the loopback interface, where the engine sends no fetch metadata): every
// navigation of the window is judged before its request leaves, whatever address the page
// shows at the time. A refused address asked for again, a service page asked for again, a
// form posted to the page's own address and redirected away, about:blank again, the local
// scheme on another host, and a credential prompt from a frame.

import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { describe } from './lib/cases.mjs';

import { APP, appTest, sleep, waitFor } from './lib/app.mjs';
import { ACCESSIBILITY_BRIDGE, appPid, pressKeys } from './lib/desktop_session.mjs';
import { silentOrigin, startPageServer } from './lib/http_server.mjs';
import { ensureTestNetAddresses } from './lib/test_net.mjs';

const EDITOR_HOST = '192.0.2.10';
const SERVICE_HOST = '192.0.2.11';
const SILENT_HOST = '192.0.2.13';
const unavailable = ensureTestNetAddresses([EDITOR_HOST, SERVICE_HOST, SILENT_HOST]);

const page = (title, extra = '') => `<!doctype html><title>${title}</title><h1 id="page">${title}</h1>${extra}`;

// A frame's or a page's credential challenge; its body tells the server that it was shown,
// which the engine does only once nobody is asked for a password.
const credentialsSent = [];
const challenge = (request, response) => {
  if (request.headers.authorization) credentialsSent.push(request.headers.authorization);
  response.writeHead(401, { 'content-type': 'text/html; charset=utf-8', 'www-authenticate': 'Basic realm="Type your Lumivane password"' });
  response.end(page('refused credentials', '<script>new Image().src = "/challenge-shown";</script>'));
};

let editor, service, thirdParty, silent;
before(async () => {
  if (unavailable) return;
  thirdParty = await startPageServer({
    '/posted': page('posted'),
    '/challenge': challenge,
    '/challenge-shown': '',
    // A frame that sends the window wherever the page tells it to; on the editor's host, so
    // that the engine lets it move the window without a user's gesture.
    '/mover': page('mover', '<script>onmessage = (event) => { top.location = event.data; }; parent.postMessage("mover ready", "*");</script>'),
  }, { host: EDITOR_HOST });
  service = await startPageServer({ '/en/pricing': page('pricing') }, { host: SERVICE_HOST });
  editor = await startPageServer({
    '/en/start': page('editor start'),
    '/en/fence': page('fence'),
    '/en/other': page('other'),
    // A form posted to the page's own address is redirected to another origin.
    '/en/posting': (request) => (request.method === 'POST'
      ? { redirect: `${thirdParty.origin}/posted`, status: 307 }
      : page('posting', '<form id="form" method="post"><input name="secret" value="form body"></form>')),
    '/en/framing-mover': page('framing', `<script>onmessage = (event) => { window.moverReady = event.data === 'mover ready'; };</script>
      <iframe src="${thirdParty.origin}/mover"></iframe>`),
    '/en/framing-challenge': page('framing', `<iframe src="${thirdParty.origin}/challenge"></iframe>`),
    // A connection dropped before any answer: the engine shows its error page at the address.
    '/en/broken': (request, response) => { response.socket.destroy(); },
  }, { host: EDITOR_HOST });
  silent = await silentOrigin(SILENT_HOST);
});
after(async () => {
  if (unavailable) return;
  await Promise.all([editor, service, thirdParty, silent].map((server) => server.close()));
});

// Sign Out has no accelerator: F10 opens the first menu, Up twice reaches it from the
// bottom (each key with what the menu bar shows after it, read through the accessibility
// bus), Return chooses it.
const SIGN_OUT = [{ key: 'F10', menu: 'File' }, { key: 'Up', menu: 'File > Exit' }, { key: 'Up', menu: 'File > Sign Out' },
  { key: 'Return', chooses: 'sign_out' }];

const launch = () => ({ binary: APP, env: { LUMIVANE_EDITOR_URL: editor.origin, LUMIVANE_BASE_URL: service.origin } });
const launchReadingMenus = () => ({ ...launch(), env: { ...launch().env, ...ACCESSIBILITY_BRIDGE } });
const fence = () => `${editor.origin}/en/fence`;
const occurrences = (text, part) => text.split(part).length - 1;

async function showMarked(app, url) {
  await app.open(url);
  return app.execute(() => { window.mark = 'still this document'; return history.length; });
}

// The window is still on `shown`, in the document it marked.
async function assertStayed(app, shown) {
  assert.equal(await app.currentUrl(), shown);
  assert.equal(await app.execute(() => window.mark), 'still this document');
}

// Asks for `url` as the page's script would, `times` times, each once the one before has
// been judged: waits for the `line` of each.
async function askRepeatedly(app, url, line, times) {
  for (let time = 1; time <= times; time += 1) {
    await app.setLocation(url);
    await waitFor(`"${line}" ${time} times`, () => occurrences(app.log(), line) >= time);
  }
}

describe('every navigation is judged, the second as the first', { skip: unavailable || false }, () => {
  appTest('a refused address asked for again is refused again and never connected to', { afterStartUpCheck: true, launch }, async (app) => {
    const refused = `${silent.origin}/twice`;
    const line = `[nav] BLOCK ${refused}`;
    const historyBefore = await showMarked(app, `${editor.origin}/en/start`);
    await askRepeatedly(app, refused, line, 3);
    await assertStayed(app, `${editor.origin}/en/start`);
    assert.equal(await app.fenceNavigation(fence()), historyBefore + 1, 'no refused address may enter the history');
    assert.equal(occurrences(app.log(), line), 3);

    assert.equal(silent.received().length, 0, 'the refused host must not be connected to');

    // A frame of the page sends the window to an address of its own origin, twice. (The
    // engine lets a frame move the window to its own site only, without a user's gesture.)
    const framing = `${editor.origin}/en/framing-mover`;
    const moved = `${thirdParty.origin}/moved`;
    const movedLine = `[nav] BLOCK ${moved}`;
    await showMarked(app, framing);
    await waitFor('the frame', () => app.execute(() => window.moverReady === true));
    for (let time = 1; time <= 2; time += 1) {
      await app.execute((url) => {
        setTimeout(() => document.querySelector('iframe').contentWindow.postMessage(url, '*'), 20);
        return true;
      }, moved);
      await waitFor(`"${movedLine}" ${time} times`, () => occurrences(app.log(), movedLine) >= time);
    }
    await assertStayed(app, framing);
    await app.fenceNavigation(fence());
    assert.deepEqual(thirdParty.requests.filter((request) => request.url === '/moved'), [], 'the frame\'s origin must not be asked');
  });

  appTest('a service page asked for again is handed off again and never requested by the window', { afterStartUpCheck: true, launch }, async (app) => {
    const pricing = `${service.origin}/en/pricing`;
    const handing = `[nav] handing ${pricing} to the browser`;
    await showMarked(app, `${editor.origin}/en/start`);
    await askRepeatedly(app, pricing, handing, 2);
    await waitFor('two hand-offs', async () => (await app.opener.opened()).filter((url) => url === pricing).length === 2);
    await assertStayed(app, `${editor.origin}/en/start`);
    await app.fenceNavigation(fence());
    assert.equal(occurrences(app.log(), handing), 2);
    assert.deepEqual(service.requests.filter((request) => request.url === '/en/pricing'), [], 'the window must not ask the service for it');
  });

  appTest('a form posted to the page\'s own address and redirected away reaches no other origin', { afterStartUpCheck: true, launch }, async (app) => {
    const posting = `${editor.origin}/en/posting`;
    const line = `[nav] BLOCK ${thirdParty.origin}/posted`;
    await showMarked(app, posting);
    for (let time = 1; time <= 2; time += 1) {
      await app.execute(() => { setTimeout(() => document.getElementById('form').submit(), 20); return true; });
      await waitFor(`"${line}" ${time} times`, () => occurrences(app.log(), line) >= time);
      await waitFor(`the post ${time}`, () => editor.requests.filter((r) => r.method === 'POST').length >= time);
    }
    await app.fenceNavigation(fence());
    assert.deepEqual(thirdParty.requests.filter((request) => request.url === '/posted'), [], 'the other origin must receive nothing');
  });

  appTest('about:blank and the local scheme on another host leave the page where it was', { afterStartUpCheck: true, launch }, async (app) => {
    const start = `${editor.origin}/en/start`;
    const historyBefore = await showMarked(app, start);
    await askRepeatedly(app, 'about:blank', '[nav] BLOCK about:blank', 2);
    for (const elsewhere of ['lumivane://evil.example/x', 'lumivane://localhost.evil.example/y']) {
      await askRepeatedly(app, elsewhere, `[nav] BLOCK ${elsewhere}`, 2);
    }
    await assertStayed(app, start);
    assert.equal(await app.fenceNavigation(fence()), historyBefore + 1, 'no refused address may enter the history');
    // The shell's own pages still load.
    await app.setLocation('lumivane://localhost/login.html');
    await app.waitForUrl('lumivane://localhost/login.html');
  });

  appTest('a frame\'s credential challenge shows no prompt and sends nothing', { afterStartUpCheck: true, launch }, async (app) => {
    for (let time = 1; time <= 2; time += 1) {
      await showMarked(app, `${editor.origin}/en/framing-challenge`);
      await waitFor(`the challenge's page shown in the frame (${time})`,
        () => thirdParty.requests.filter((request) => request.url === '/challenge-shown').length >= time);
      await app.fenceNavigation(fence());
    }
    assert.deepEqual(credentialsSent, [], 'no credentials may be sent');
  });

  appTest('the menu\'s My Files and Sign Out leave an engine error page, where no script of the page answers', { afterStartUpCheck: true, launch: launchReadingMenus }, async (app) => {
    const broken = `${editor.origin}/en/broken`;
    const pid = await appPid(app, APP);
    // Each item twice: the window is stuck again after the first has taken it away.
    for (const [keys, reached] of [[['ctrl+shift+h'], 'welcome.html'], [['ctrl+shift+h'], 'welcome.html'],
      [SIGN_OUT, 'login.html'], [SIGN_OUT, 'login.html']]) {
      await showMarked(app, `${editor.origin}/en/start`);
      await app.setLocation(broken);
      await waitFor('the engine\'s error page', async () => (await app.currentUrl()) === broken
        && (await app.execute(() => document.readyState === 'complete' && window.mark === undefined)));
      assert.equal(await app.execute(() => typeof window.__LUMIVANE__), 'undefined', 'the error page has no bridge');
      await pressKeys(app, pid, ...keys);
      await app.waitForUrl(`lumivane://localhost/${reached}`);
    }
    assert.equal(service.requests.filter((request) => request.method === 'POST' && request.url === '/logout').length, 2);
  });

  appTest('a refused address that asks for credentials is never connected to, the second time either', { afterStartUpCheck: true, launch }, async (app) => {
    const refused = `${thirdParty.origin}/challenge`;
    await showMarked(app, `${editor.origin}/en/start`);
    const before = thirdParty.requests.length;
    await askRepeatedly(app, refused, `[nav] BLOCK ${refused}`, 2);
    await app.fenceNavigation(fence());
    assert.deepEqual(thirdParty.requests.slice(before), []);
    assert.deepEqual(credentialsSent, []);
  });
});
