// The policy decides each top-level navigation of the window, and each redirect hop,
// before its request leaves: a refused one reaches no server, a service page for the
// browser is never asked for by the window, and frames load as their page wants. Every
// server here records the requests it receives.

import assert from 'node:assert/strict';
import { after, before } from 'node:test';

import { APP, appTest, waitFor } from './lib/app.mjs';
import { closedPortOrigin, startPageServer } from './lib/http_server.mjs';

const page = (title) => `<!doctype html><title>${title}</title><h1 id="page">${title}</h1>`;

let editor, service, refused, closed;
before(async () => {
  refused = await startPageServer({
    '/': page('refused'),
    '/post': page('posted'),
    '/hop': page('hop'),
    '/frame': `${page('a frame')}<script>parent.postMessage('frame loaded', '*')</script>`,
  });
  editor = await startPageServer({
    '/en/start': page('editor start'),
    '/en/landed': page('landed'),
    '/en/to-refused': { redirect: `${refused.origin}/hop` },
    '/en/to-unresolvable': { redirect: 'http://refused.invalid/hop' },
    '/en/framed': `<!doctype html><h1 id="page">framed</h1>
      <script>window.frameMessages = []; addEventListener('message', (e) => frameMessages.push(e.data));</script>
      <iframe src="${refused.origin}/frame"></iframe>`,
  });
  service = await startPageServer({
    '/en/web-viewer': page('web viewer'),
    '/en/pricing': page('pricing'),
    '/en/web-viewer/leave': { redirect: '/en/pricing' },
  });
  refused.pages['/to-editor'] = { redirect: `${editor.origin}/en/landed` };
  editor.pages['/en/to-viewer'] = { redirect: `${service.origin}/en/web-viewer?from=editor` };
  closed = await closedPortOrigin();
});
after(async () => {
  await Promise.all([editor, service, refused].map((server) => server.close()));
});

const launch = () => ({ binary: APP, env: { LUMIVANE_EDITOR_URL: editor.origin, LUMIVANE_BASE_URL: service.origin } });
const start = () => `${editor.origin}/en/start`;
const requested = (server) => server.requests.map((request) => `${request.method} ${request.url}`);

// Shows the editor's start page with a mark that only this document carries, so that a
// reload or another document shows.
async function showStart(app) {
  await app.open(start());
  await app.execute(() => { window.mark = 'still this document'; return true; });
}

// In the page: a script's way to leave it, run a moment later so that the driver has its
// answer first.
const runLater = (act) => { setTimeout(() => (0, eval)(act), 20); return true; };
const go = (url) => `location.href = ${JSON.stringify(url)}`;

// Ways of leaving the start page for a refused address, and the line each refusal writes.
const REFUSALS = () => [
  { name: 'a link clicked', line: `[nav] BLOCK ${refused.origin}/?link`,
    act: (app) => app.clickNewLink(`${refused.origin}/?link`) },
  { name: 'a form posted', line: `[nav] BLOCK ${refused.origin}/post`,
    script: `const f = document.createElement('form'); f.method = 'POST'; f.action = ${JSON.stringify(`${refused.origin}/post`)};
      f.innerHTML = '<input name="secret" value="posted-body">'; document.body.append(f); f.submit()` },
  { name: 'a location change', line: `[nav] BLOCK ${refused.origin}/?location`, script: go(`${refused.origin}/?location`) },
  { name: 'a redirect hop from the editor', line: `[nav] BLOCK ${refused.origin}/hop`, script: go(`${editor.origin}/en/to-refused`),
    allowed: `[nav] allow ${editor.origin}/en/to-refused` },
  { name: 'a refused page that redirects to the editor', line: `[nav] BLOCK ${refused.origin}/to-editor`,
    script: go(`${refused.origin}/to-editor`) },
  { name: 'a port where nothing listens', line: `[nav] BLOCK ${closed}/`, script: go(`${closed}/`) },
  // Plain http to a name outside loopback carries no fetch metadata; refused before any
  // name look-up, directly and as a redirect hop.
  { name: 'a plain-http host', line: '[nav] BLOCK http://refused.invalid/', script: go('http://refused.invalid/') },
  { name: 'a redirect hop to a plain-http host', line: '[nav] BLOCK http://refused.invalid/hop',
    script: go(`${editor.origin}/en/to-unresolvable`), allowed: `[nav] allow ${editor.origin}/en/to-unresolvable` },
  { name: 'about:blank', line: '[nav] BLOCK about:blank', script: go('about:blank') },
];

appTest('a refused navigation sends nothing and leaves the window on its page', { afterStartUpCheck: true, launch }, async (app) => {
  for (const item of REFUSALS()) {
    await showStart(app);
    const history = await app.execute(() => history.length);
    const before = app.log().length;
    if (item.act) await item.act(app);
    else await app.execute(runLater, item.script);
    // The line is written once the navigation has been stopped.
    await waitFor(`the refusal of ${item.name}`, () => app.log().slice(before).includes(item.line));
    if (item.allowed) assert.ok(app.log().slice(before).includes(item.allowed), item.name);
    assert.equal(await app.currentUrl(), start(), item.name);
    assert.deepEqual(await app.execute(() => [window.mark, history.length]), ['still this document', history], item.name);
  }
  assert.ok(!app.log().includes(`[nav] allow ${editor.origin}/en/landed`));

  // Frames are the page's own business: one from the refused server loads, unjudged. Its
  // request comes after every refusal above, so nothing of theirs can still be on its way.
  await app.open(`${editor.origin}/en/framed`);
  assert.deepEqual(await waitFor('the frame', () => app.execute(() => window.frameMessages.length && window.frameMessages)),
    ['frame loaded']);
  assert.deepEqual(requested(refused), ['GET /frame']);
  assert.ok(!app.log().includes(`${refused.origin}/frame`), 'the frame must not be judged');
  assert.equal(requested(editor).filter((line) => line === 'GET /en/to-refused').length, 1);
  assert.ok(!requested(editor).includes('GET /en/landed'));
});

appTest('service pages go to the browser without the window asking for them; each hop is judged', { afterStartUpCheck: true, launch }, async (app) => {
  const pricing = `${service.origin}/en/pricing`;
  const opened = async (count) => (await app.opener.opened()).filter((url) => url === pricing).length === count;

  // Asked for directly, and reached by a redirect from a web-viewer page.
  for (const [count, url] of [[1, pricing], [2, `${service.origin}/en/web-viewer/leave`]]) {
    await showStart(app);
    await app.execute(runLater, go(url));
    await waitFor(`the browser opening ${pricing}`, () => opened(count));
    assert.equal(await app.currentUrl(), start());
    assert.equal(await app.execute(() => window.mark), 'still this document');
  }
  const log = app.log();
  assert.equal(log.split(`[nav] handing ${pricing} to the browser`).length - 1, 2);
  assert.ok(log.includes(`[nav] allow ${service.origin}/en/web-viewer/leave`));

  // An editor page that redirects to the web viewer: both hops allowed, in order.
  const before = app.log().length;
  await showStart(app);
  await app.execute(runLater, go(`${editor.origin}/en/to-viewer`));
  await app.waitForUrl(`${service.origin}/en/web-viewer?from=editor`);
  const first = app.log().indexOf(`[nav] allow ${editor.origin}/en/to-viewer`, before);
  const second = app.log().indexOf(`[nav] allow ${service.origin}/en/web-viewer?from=editor`, before);
  assert.ok(first >= 0 && second > first, app.log().slice(before));

  // The viewer's load came after both hand-offs: the window never asked for the pricing page.
  assert.ok(requested(service).includes('GET /en/web-viewer?from=editor'));
  assert.ok(!requested(service).includes('GET /en/pricing'), requested(service).join(', '));
  assert.equal(requested(service).filter((line) => line === 'GET /en/web-viewer/leave').length, 1);
});
