// The page bridge judges each call by the calling document's address at the moment of the
// call, not by the address the window loaded: the service's web viewer may move its own
// address within its origin (history.pushState, no navigation, so no policy decision) to a
// service page the window would never show, and its calls are then refused until it moves
// back.

import assert from 'node:assert/strict';
import { after, before } from 'node:test';

import { APP, appTest } from './lib/app.mjs';
import { startPageServer } from './lib/http_server.mjs';

const PAGE_NOT_SHOWN = 'call refused: the calling page is not one the main window may show';
const page = (title) => `<!doctype html><title>${title}</title><h1 id="page">${title}</h1>`;

let editor, service;
before(async () => {
  editor = await startPageServer({ '/en/start': page('editor start') });
  service = await startPageServer({ '/en/web-viewer': page('web viewer') });
});
after(async () => {
  await Promise.all([editor, service].map((server) => server.close()));
});

const launch = () => ({ binary: APP, env: { LUMIVANE_EDITOR_URL: editor.origin, LUMIVANE_BASE_URL: service.origin } });

// Moves the document's address to `path` of its origin, then calls a command through the
// bridge: answers the document's address and what the call settled to.
const callFrom = (app, path) => app.session.executeAsync((path, done) => {
  history.pushState(null, '', path);
  window.__LUMIVANE__.core.invoke('platform_name')
    .then((value) => done({ at: location.pathname, ok: true, value }), (error) => done({ at: location.pathname, ok: false, error: String(error) }));
}, path);

appTest('a call from a document whose address moved off the pages the window may show is refused, and served again once back',
  { afterStartUpCheck: true, launch }, async (app) => {
    const viewer = `${service.origin}/en/web-viewer`;
    await app.open(viewer);
    assert.deepEqual(await callFrom(app, '/en/web-viewer'), { at: '/en/web-viewer', ok: true, value: 'linux' });
    // Twice off, then back: each call is judged by itself.
    for (const path of ['/en/account', '/en/pricing']) {
      assert.deepEqual(await callFrom(app, path), { at: path, ok: false, error: PAGE_NOT_SHOWN });
    }
    assert.deepEqual(await callFrom(app, '/en/web-viewer?doc=2'), { at: '/en/web-viewer', ok: true, value: 'linux' });
    // The window never left the document: no navigation was decided for the moves.
    assert.ok(!app.log().includes(`${service.origin}/en/account`), 'a move of the address reached the policy');
  });
