// A stand-in for the editor origin, for suites that need an editor page in the window: one
// page at /en/doc on a loopback server, and a service origin on which nothing listens, so
// the start-up check settles on the sign-in page at once.

import { after, before } from 'node:test';

import { FIXTURE_APP, waitFor } from './app.mjs';
import { closedPortOrigin, startPageServer } from './http_server.mjs';

// Call at the top of a suite; the server runs for the whole suite.
export function editorStandIn() {
  const standIn = {
    server: null,
    service: null,
    get origin() { return this.server.origin; },
    get page() { return `${this.server.origin}/en/doc`; },
    // The fixture application with this editor origin.
    launch() {
      return { binary: FIXTURE_APP, env: { LUMIVANE_EDITOR_URL: this.server.origin, LUMIVANE_BASE_URL: this.service } };
    },
    // Moves the window to the editor page, once the start-up check has routed it.
    async show(app) {
      await app.waitForStartUpCheck();
      await app.setLocation(this.page);
      await app.waitForUrl(this.page);
      await waitFor('the page bridge', () => app.execute(() => typeof window.__LUMIVANE__ === 'object'));
    },
  };
  before(async () => {
    standIn.service = await closedPortOrigin();
    standIn.server = await startPageServer({ '/en/doc': '<!doctype html><title>editor</title><h1>editor</h1>' });
  });
  after(() => standIn.server.close());
  return standIn;
}
