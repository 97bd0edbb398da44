// The window's first page: the start page, spinning, with the initialization script run
// before any page script; it stays there while nothing moves it on.

import assert from 'node:assert/strict';

import { APP, FIXTURE_APP, appTest, waitFor } from './lib/app.mjs';
import { silentOrigin } from './lib/http_server.mjs';

// The service of the latest launch.
let service;
const silent = async () => {
  service = await silentOrigin();
  return { env: { LUMIVANE_BASE_URL: service.origin, LUMIVANE_EDITOR_URL: service.origin } };
};

appTest('the application opens on loading.html and stays there while the service does not answer',
  { launch: async () => ({ binary: APP, ...(await silent()) }) }, async (app) => {
    assert.equal(await app.currentUrl(), 'lumivane://localhost/loading.html');
    // The session check has asked the service, which keeps it waiting.
    await waitFor('the session check at the service', () => service.received().some((text) => /^[A-Z]+ \S+ HTTP\/1\.[01]\r\n/.test(text)), 30000);
    assert.equal(await app.currentUrl(), 'lumivane://localhost/loading.html');
    // Nothing asked to go anywhere else.
    const elsewhere = app.logLines().filter((line) => line.includes('[nav] ') && !line.endsWith(' lumivane://localhost/loading.html'));
    assert.deepEqual(elsewhere, []);
  });

appTest('the start page spins, on the window\'s white, at the window\'s size',
  { launch: async () => ({ binary: FIXTURE_APP, ...(await silent()) }) }, async (app) => {
    const spinner = await waitFor('the spinner', () => app.execute(() => {
      const element = document.querySelector('[role="progressbar"]');
      if (!element) return null;
      const style = getComputedStyle(element);
      return { label: element.getAttribute('aria-label'), animation: style.animationName,
        transform: style.transform, title: document.title, width: innerWidth, height: innerHeight };
    }));
    assert.equal(spinner.label, 'Loading');
    assert.equal(spinner.animation, 'spin');
    assert.equal(spinner.title, 'Lumivane');
    // The page gets the whole 1280 x 860 of the window's content; the menu bar sits above it.
    assert.deepEqual([spinner.width, spinner.height], [1280, 860]);
    // A spinning element's transform changes from one moment to the next.
    const transforms = new Set();
    await waitFor('the spinner to turn', async () => {
      transforms.add(await app.execute(() => getComputedStyle(document.querySelector('.spinner')).transform));
      return transforms.size > 1;
    });
    assert.equal(await app.currentUrl(), 'lumivane://localhost/loading.html');
  });

appTest('the injected script runs first, after the bridge and the three globals',
  { launch: async () => ({ binary: FIXTURE_APP, ...(await silent()) }) }, async (app) => {
    const seen = await waitFor('the injected script', () => app.execute(() => window.__fixtureInject));
    const origin = (await app.execute(() => window.__lumivaneBaseOrigin));
    assert.deepEqual(seen, {
      bridge: true,
      isDev: false,
      editorOrigin: origin,
      baseOrigin: origin,
      builtInEditor: 'https://editor.lumivane.example',
      builtInBase: 'https://www.lumivane.example',
      beforePageScripts: true,
    });
    assert.match(origin, /^http:\/\/127\.0\.0\.1:\d+$/);
  });
