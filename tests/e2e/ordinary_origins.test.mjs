// The navigation guard with the editor, the service and a third party on ordinary http
// origins (TEST-NET addresses on the loopback interface), where the engine sends no fetch
// metadata, as in a real deployment: a refused document never becomes the window's page,
// whether the engine finds it on the network or in its memory cache; the page's own
// requests are never taken for navigations; a refused address leaves nothing behind that
// later requests are judged by; and a refused host is not even connected to.

import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { describe } from './lib/cases.mjs';

import { APP, appTest, waitFor } from './lib/app.mjs';
import { silentOrigin, startPageServer } from './lib/http_server.mjs';
import { ensureTestNetAddresses } from './lib/test_net.mjs';

const EDITOR_HOST = '192.0.2.10';
const SERVICE_HOST = '192.0.2.11';
const SILENT_HOST = '192.0.2.13';
const unavailable = ensureTestNetAddresses([EDITOR_HOST, SERVICE_HOST, SILENT_HOST]);

const page = (title, extra = '') => `<!doctype html><title>${title}</title><h1 id="page">${title}</h1>${extra}`;

// A third-party document that tells its server (at `origin`: the document may run at an
// address of the engine's own) how it ran: as a frame or as the window's page, with or
// without the page bridge. As the window's page it also tries the bridge.
const reporting = (origin) => `<script>
  const asTop = window.top === window;
  const bridge = typeof window.__LUMIVANE__;
  new Image().src = '${origin}/seen?as=' + (asTop ? 'top' : 'frame') + '&bridge=' + bridge + '&at=' + encodeURIComponent(location.href);
  if (asTop && bridge === 'object') {
    window.__LUMIVANE__.core.invoke('open_external', { url: 'https://stolen.lumivane.test/' + location.pathname });
    window.__LUMIVANE__.core.invoke('load_library');
  }
</script>`;
// ...and, as a frame, sends the window to its own address.
const takesTheTop = (origin) => `${reporting(origin)}<script>if (window.top !== window) top.location = location.href;</script>`;

const CACHED = { 'cache-control': 'max-age=3600' };
const LAST_MODIFIED = { 'last-modified': 'Mon, 01 Jan 2024 00:00:00 GMT' };

let editor, service, thirdParty, silent;
before(async () => {
  if (unavailable) return;
  // On the editor's host but another port: another origin, which the engine still lets
  // move the window without a user's gesture, as it does for frames of the same site.
  thirdParty = await startPageServer({}, { host: EDITOR_HOST });
  Object.assign(thirdParty.pages, {
    '/buster-max-age': { body: page('buster', takesTheTop(thirdParty.origin)), headers: CACHED },
    '/buster-modified': { body: page('buster', takesTheTop(thirdParty.origin)), headers: LAST_MODIFIED },
    '/doc': { body: page('third-party document', reporting(thirdParty.origin)), headers: CACHED },
  });
  service = await startPageServer({ '/en/pricing': page('pricing') }, { host: SERVICE_HOST });
  editor = await startPageServer({
    '/en/start': page('editor start'),
    '/en/fence': page('fence'),
    '/en/framed-max-age': page('framed', `<iframe src="${thirdParty.origin}/buster-max-age"></iframe>`),
    '/en/framed-modified': page('framed', `<iframe src="${thirdParty.origin}/buster-modified"></iframe>`),
    '/en/framing-doc': page('framing', `<iframe src="${thirdParty.origin}/doc"></iframe>`),
    // A POST to the page's own address is redirected, as a form's would be, to a service page.
    '/en/posting': (request) => (request.method === 'POST'
      ? { redirect: `${service.origin}/en/pricing`, status: 307 }
      : page('posting')),
  }, { host: EDITOR_HOST });
  silent = await silentOrigin(SILENT_HOST);
});
after(async () => {
  if (unavailable) return;
  await Promise.all([editor, service, thirdParty, silent].map((server) => server.close()));
});

const launch = () => ({ binary: APP, env: { LUMIVANE_EDITOR_URL: editor.origin, LUMIVANE_BASE_URL: service.origin } });
const fence = () => `${editor.origin}/en/fence`;
const occurrences = (text, part) => text.split(part).length - 1;
const seenAsTop = () => thirdParty.requests.filter((request) => request.url.startsWith('/seen?as=top'));

// Shows `url` with a mark that only this document carries; answers the history's length.
async function showMarked(app, url) {
  await app.open(url);
  return app.execute(() => { window.mark = 'still this document'; return history.length; });
}

// After a refusal of `refused`: the window kept its document, one allowed navigation later
// the history has grown by that one entry only, the line was written once, no third-party
// document ran as the window's page, and the browser was asked for nothing.
async function assertRefusedOnce(app, refused, shown, historyBefore) {
  const line = `[nav] BLOCK ${refused}`;
  await app.waitForLog(line).catch((error) => {
    throw new Error(`${error.message}; the third party saw ${JSON.stringify(thirdParty.requests)}`);
  });
  assert.equal(await app.currentUrl(), shown);
  assert.equal(await app.execute(() => window.mark), 'still this document');
  assert.equal(await app.fenceNavigation(fence()), historyBefore + 1, 'no refused document may enter the history');
  assert.equal(occurrences(app.log(), line), 1, `"${line}" must be written once`);
  assert.deepEqual(seenAsTop(), [], 'no refused document may run as the window\'s page');
  assert.deepEqual(await app.openedBeforeFence(), []);
}

describe('the navigation guard on ordinary http origins', { skip: unavailable || false }, () => {
  appTest('a refused document found in the memory cache never becomes the window\'s page', { afterStartUpCheck: true, launch }, async (app) => {
    // A third-party frame sends the window to its own address, which the engine holds in
    // its memory cache: by a cache lifetime, or by a modification date alone.
    for (const name of ['max-age', 'modified']) {
      const buster = `${thirdParty.origin}/buster-${name}`;
      const historyBefore = await showMarked(app, `${editor.origin}/en/framed-${name}`);
      await assertRefusedOnce(app, buster, `${editor.origin}/en/framed-${name}`, historyBefore);
      assert.ok(thirdParty.requests.some((request) => request.url.startsWith(`/seen?as=frame&bridge=undefined`)),
        'the frame itself must load, without the bridge');
    }

    // A frame loads a refused document first; then the page itself goes to that address.
    const doc = `${thirdParty.origin}/doc`;
    const historyBefore = await showMarked(app, `${editor.origin}/en/framing-doc`);
    await waitFor('the framed document', () => thirdParty.requests.some((request) => request.url.includes(encodeURIComponent(doc))));
    await app.setLocation(doc);
    await assertRefusedOnce(app, doc, `${editor.origin}/en/framing-doc`, historyBefore);
    assert.ok(!app.log().includes('[nav] allow about:'), 'nothing but the refusal may be judged');
  });

  appTest('the page\'s own requests are never judged as navigations', { afterStartUpCheck: true, launch }, async (app) => {
    const pricing = `${service.origin}/en/pricing`;
    const handing = `[nav] handing ${pricing} to the browser`;

    // A fetch of the page's own address, redirected to a service page, is the page's
    // business: it reaches the service and starts no hand-off.
    await showMarked(app, `${editor.origin}/en/posting`);
    await app.session.executeAsync((done) => {
      fetch(location.href, { method: 'POST' }).then(() => done('answered'), () => done('failed'));
    });
    await waitFor('the redirected fetch at the service', () => service.requests.some((r) => r.method === 'POST' && r.url === '/en/pricing'));
    await app.fenceNavigation(fence());
    assert.equal(occurrences(app.log(), handing), 0, app.log());
    assert.deepEqual(await app.openedBeforeFence(), []);

    // A refused navigation leaves nothing behind: an image and a fetch of the same address
    // afterwards reach the service as any subresource would, and hand nothing over again.
    await showMarked(app, `${editor.origin}/en/start`);
    await app.setLocation(pricing);
    await waitFor('the hand-off', async () => (await app.opener.opened()).includes(pricing));
    assert.equal(await app.execute(() => window.mark), 'still this document');
    const gets = () => service.requests.filter((r) => r.method === 'GET' && r.url === '/en/pricing').length;
    const getsBefore = gets();
    await app.execute((url) => {
      new Image().src = url;
      fetch(url, { mode: 'no-cors', cache: 'no-store' }).catch(() => {});
      return true;
    }, pricing);
    await waitFor('the image and the fetch at the service', () => gets() >= getsBefore + 2);
    await app.fenceNavigation(fence());
    assert.equal(occurrences(app.log(), handing), 1, app.log());
    assert.deepEqual((await app.openedBeforeFence()).filter((url) => url === pricing), [pricing]);
  });

  appTest('a link to a refused host opens no connection to it', { afterStartUpCheck: true, launch }, async (app) => {
    const target = `${silent.origin}/away`;
    const historyBefore = await showMarked(app, `${editor.origin}/en/start`);
    await app.clickNewLink(target);
    await app.waitForLog(`[nav] BLOCK ${target}`);
    assert.equal(await app.fenceNavigation(fence()), historyBefore + 1);
    assert.equal(silent.received().length, 0, 'the refused host must not be connected to');
  });
});
