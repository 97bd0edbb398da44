// The local origin's serving rules in the real engine, over the fixture front end
// (tests/e2e/fixtures/site): fallbacks, percent-decoding, content types, no CSP.

import assert from 'node:assert/strict';

import { APP, FIXTURE_APP, appTest, waitFor } from './lib/app.mjs';
import { silentOrigin } from './lib/http_server.mjs';

const launch = async () => {
  const { origin } = await silentOrigin();
  return { binary: FIXTURE_APP, env: { LUMIVANE_BASE_URL: origin, LUMIVANE_EDITOR_URL: origin } };
};

const pageHeading = (app) => app.execute(() => {
  const heading = document.getElementById('page');
  return heading ? heading.textContent : null;
});

// Each request path, typed into the window, and the page it must end on.
const PAGES = [
  { path: '/login', url: 'lumivane://localhost/login', heading: 'fixture sign-in page' },
  { path: '/login/', url: 'lumivane://localhost/login/', heading: 'fixture sign-in page' },
  { path: '/login%2Ehtml', url: 'lumivane://localhost/login%2Ehtml', heading: 'fixture sign-in page' },
  { path: '/welcome', url: 'lumivane://localhost/welcome', heading: 'fixture home page' },
  { path: '/welcome.html', url: 'lumivane://localhost/welcome.html', heading: 'fixture home page' },
  // The redirect page answers the bare origin and every unknown path, then goes on.
  { path: '', url: 'lumivane://localhost/login.html', heading: 'fixture sign-in page' },
  { path: '/nothing-here', url: 'lumivane://localhost/login.html', heading: 'fixture sign-in page' },
];

appTest('every serving rule answers its page', { launch }, async (app) => {
  for (const page of PAGES) {
    await app.setLocation(`lumivane://localhost${page.path}`);
    await app.waitForUrl(page.url);
    if (page.heading !== null)
      assert.equal(await waitFor(`the page of ${page.path}`, () => pageHeading(app)), page.heading, page.path);
  }
});

// The application's own redirect page, which also answers paths below unknown folders: it
// must send them to the sign-in page at the root, not to one beside the unknown path.
appTest('an unknown nested path ends on the application\'s sign-in page', {
  launch: async () => ({ ...(await launch()), binary: APP }),
}, async (app) => {
  for (const path of ['/a/b', '/a/b/c.html', '/nothing-here']) {
    await app.setLocation('lumivane://localhost/welcome.html');
    await app.waitForUrl('lumivane://localhost/welcome.html');
    await app.setLocation(`lumivane://localhost${path}`);
    await app.waitForUrl('lumivane://localhost/login.html');
    assert.equal(await waitFor('the sign-in page', () => app.execute(() => document.title)), 'Sign in to Lumivane', path);
  }
});

appTest('the redirect page replaces itself, leaving no history entry', { launch }, async (app) => {
  await app.setLocation('lumivane://localhost/');
  await app.waitForUrl('lumivane://localhost/login.html');
  assert.equal(await app.execute(() => history.length), 2); // loading.html, login.html
});

appTest('files come with the content type of their extension and without a policy', { launch }, async (app) => {
  await app.setLocation('lumivane://localhost/login.html');
  await app.waitForUrl('lumivane://localhost/login.html');
  const answers = await app.session.executeAsync((done) => {
    const paths = ['/login.html', '/login.css', '/login.js', '/icon.png', '/'];
    Promise.all(paths.map((path) => fetch(path).then(async (response) => ({
      path,
      status: response.status,
      type: response.headers.get('content-type'),
      policy: response.headers.get('content-security-policy'),
      size: (await response.arrayBuffer()).byteLength,
    })))).then(done, (error) => done(String(error)));
  });
  assert.deepEqual(answers.map(({ path, status, type, policy }) => ({ path, status, type, policy })), [
    { path: '/login.html', status: 200, type: 'text/html', policy: null },
    { path: '/login.css', status: 200, type: 'text/css', policy: null },
    { path: '/login.js', status: 200, type: 'text/javascript', policy: null },
    { path: '/icon.png', status: 200, type: 'image/png', policy: null },
    { path: '/', status: 200, type: 'text/html', policy: null },
  ]);
  // The page's style, script and image took effect.
  const page = await app.execute(() => ({
    colour: getComputedStyle(document.getElementById('page')).color,
    script: window.__fixtureLoginScript,
    logo: document.getElementById('logo').naturalWidth,
  }));
  assert.deepEqual(page, { colour: 'rgb(1, 2, 3)', script: 'ran', logo: 8 });
});

appTest('the injected script is the front end\'s, with the built-in origins substituted', { launch }, async (app) => {
  const text = await app.session.executeAsync((done) => {
    fetch('/inject.js').then((response) => response.text()).then(done, (error) => done(String(error)));
  });
  assert.match(text, /builtInEditor: 'https:\/\/editor\.lumivane\.example'/);
  assert.match(text, /builtInBase: 'https:\/\/www\.lumivane\.example'/);
  assert.doesNotMatch(text, /@LUMIVANE_DEFAULT_/);
});
