// The navigation table in the real engine: the window goes where the policy allows, stays
// where it refuses, and the log says which. Editor and service are loopback servers.

import assert from 'node:assert/strict';
import { after, before } from 'node:test';

import { APP, appTest, waitFor } from './lib/app.mjs';
import { webProcessesBelow } from '../../bench/process_table.mjs';
import { appPid, mapsLibrary } from './lib/desktop_session.mjs';
import { startPageServer } from './lib/http_server.mjs';

const page = (title) => `<!doctype html><title>${title}</title><h1 id="page">${title}</h1>`;

let editor, service, other;
before(async () => {
  other = await startPageServer({
    '/': page('elsewhere'),
    '/frame': `${page('a frame')}<script>parent.postMessage('frame loaded', '*')</script>`,
  });
  editor = await startPageServer({
    '/en/start': page('editor start'),
    '/en/doc-1': page('editor document'),
    '/en/framed': `<!doctype html><h1 id="page">editor with frames</h1>
      <script>window.frameMessages = []; addEventListener('message', (e) => frameMessages.push(e.data));</script>
      <iframe id="outside" src="${other.origin}/frame"></iframe><iframe id="blank" src="about:blank"></iframe>`,
    '/en/leave': { redirect: `${other.origin}/` },
  });
  service = await startPageServer({
    '/en/web-viewer': page('web viewer'),
    '/xx/web-viewer/abc': page('web viewer deeper'),
    '/en/account': page('account'),
    '/web-viewer': page('web viewer at the root'),
  });
});
after(async () => {
  await Promise.all([editor, service, other].map((server) => server.close()));
});

const launch = () => ({ binary: APP, env: { LUMIVANE_EDITOR_URL: editor.origin, LUMIVANE_BASE_URL: service.origin } });

// Each case starts on the editor's start page. `lands` is where the window must end up
// (the start page for a refusal), `line` the log line the decision writes, `opened` what the
// default browser receives.
const cases = () => [
  { url: `${editor.origin}/en/doc-1`, lands: `${editor.origin}/en/doc-1`, line: `[nav] allow ${editor.origin}/en/doc-1` },
  { url: `${service.origin}/en/web-viewer?doc=1`, lands: `${service.origin}/en/web-viewer?doc=1`,
    line: `[nav] allow ${service.origin}/en/web-viewer?doc=1` },
  { url: `${service.origin}/xx/web-viewer/abc`, lands: `${service.origin}/xx/web-viewer/abc`,
    line: `[nav] allow ${service.origin}/xx/web-viewer/abc` },
  // The start page, which stays: an unknown local path falls back to a page that moves on.
  { url: 'lumivane://localhost/loading.html', lands: 'lumivane://localhost/loading.html', line: null },
  // Other pages of the service go to the browser instead.
  { url: `${service.origin}/en/account`, line: `[nav] handing ${service.origin}/en/account to the browser`,
    opened: `${service.origin}/en/account` },
  { url: `${service.origin}/web-viewer`, line: `[nav] handing ${service.origin}/web-viewer to the browser`,
    opened: `${service.origin}/web-viewer` },
  { url: `${other.origin}/`, line: `[nav] BLOCK ${other.origin}/` },
  { url: `http://localhost:${editor.port}/en/doc-1`, line: `[nav] BLOCK http://localhost:${editor.port}/en/doc-1` },
  { url: 'about:blank', line: '[nav] BLOCK about:blank' },
  { url: 'data:text/html,<p>data</p>', line: '[nav] BLOCK data:text/html,<p>data</p>' },
  // Each redirect hop is judged before it is followed.
  { url: `${editor.origin}/en/leave`, line: `[nav] BLOCK ${other.origin}/` },
];

appTest('each kind of address is allowed or refused as the table says', { afterStartUpCheck: true, launch }, async (app) => {
  const start = `${editor.origin}/en/start`;
  const fence = `${editor.origin}/en/doc-1?after-a-refusal`;
  for (const item of cases()) {
    // A refusal leaves the window on the start page already; going there again would race
    // the next navigation.
    if ((await app.currentUrl()) !== start) {
      await app.open(start);
    }
    const before = app.log().length;
    const entries = await app.historyLength();
    await app.setLocation(item.url);
    if (item.lands) {
      await app.waitForUrl(item.lands);
    } else {
      await waitFor(`the log line ${item.line}`, () => app.log().slice(before).includes(item.line));
      assert.equal(await app.currentUrl(), start, `${item.url} must leave the window where it was`);
      assert.equal(await app.fenceNavigation(fence), entries + 1, `${item.url} must not have become the window's page`);
    }
    if (item.line)
      await waitFor(`the log line ${item.line}`, () => app.log().slice(before).includes(item.line));
    if (item.opened)
      await waitFor(`the browser opening ${item.opened}`, async () => (await app.opener.opened()).includes(item.opened));
  }
});

// libcurl's URL parser costs the content process its whole TLS stack, and the
// application's own pages are judged from their scheme alone.
appTest('the content process loads libcurl for the first address it must parse, not for the application\'s own pages',
  { afterStartUpCheck: true, launch }, async (app) => {
    assert.match(await app.currentUrl(), /^lumivane:\/\/localhost\//);
    const pid = await appPid(app, APP);
    const loaded = async () => {
      const flags = await Promise.all(webProcessesBelow(pid).map((web) => mapsLibrary(web, 'libcurl')));
      return flags.filter(Boolean).length;
    };
    assert.ok(webProcessesBelow(pid).length > 0);
    assert.equal(await loaded(), 0);
    // Only a parsed address can be told to be the service's web viewer.
    await app.setLocation(`${service.origin}/en/web-viewer?doc=1`);
    await app.waitForUrl(`${service.origin}/en/web-viewer?doc=1`);
    assert.ok(await loaded() > 0);
  });

appTest('the lines carry their levels and the library target', { afterStartUpCheck: true, launch }, async (app) => {
  await app.open(`${editor.origin}/en/doc-1`);
  await app.setLocation(`${other.origin}/`);
  await app.waitForLog(`[nav] BLOCK ${other.origin}/`);
  const lines = app.logLines();
  assert.ok(lines.some((line) => line.endsWith(`DEBUG lumivane_desktop_lib] [nav] allow ${editor.origin}/en/doc-1`)));
  assert.ok(lines.some((line) => line.endsWith(`WARN  lumivane_desktop_lib] [nav] BLOCK ${other.origin}/`)));
});

appTest('frames inside an editor page load freely: the policy is for the window\'s own page', { afterStartUpCheck: true, launch }, async (app) => {
  await app.open(`${editor.origin}/en/framed`);
  await app.waitForLog(`[nav] allow ${editor.origin}/en/framed`);
  // The outside frame's document loaded and ran: it wrote to the editor page.
  assert.deepEqual(await waitFor('the frame', () => app.execute(() => window.frameMessages.length && window.frameMessages)),
    ['frame loaded']);
  assert.ok(!app.log().includes(`[nav] BLOCK ${other.origin}/frame`));
  assert.ok(!app.log().includes('[nav] BLOCK about:blank'));
  assert.equal(await app.currentUrl(), `${editor.origin}/en/framed`);
});
