// The menu bar in the real window: keys typed into the window (xdotool) choose its items,
// the own items reach every listening page as events with a null payload, and the
// predefined items act natively.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { FIXTURE_APP, appTest, waitFor } from './lib/app.mjs';
import { ACCESSIBILITY_BRIDGE, appPid, isRunning, pressKeys, visibleWindows } from './lib/desktop_session.mjs';
import { editorStandIn } from './lib/editor_stand_in.mjs';

const run = promisify(execFile);
const ICON = join(process.cwd(), 'data/icons/32x32/com.lumivane.desktop.png');

const EVENTS = {
  open_pdf: 'lumivane://menu/open-pdf',
  go_home: 'lumivane://menu/go-home',
  save: 'lumivane://menu/save',
  save_as: 'lumivane://menu/save-as',
  sign_out: 'lumivane://menu/sign-out',
  open_website: 'lumivane://menu/open-website',
};

// Each accelerator with the event it must send.
const ACCELERATORS = [
  ['ctrl+o', EVENTS.open_pdf],
  ['ctrl+shift+h', EVENTS.go_home],
  ['ctrl+s', EVENTS.save],
  ['ctrl+shift+s', EVENTS.save_as],
];

// Items without an accelerator, reached from the keyboard: F10 opens the first menu, the
// arrows move through the menus and items (separators are skipped), Return chooses. Each
// key with what the menu bar shows after it, or the item it chooses.
const SIGN_OUT = [{ key: 'F10', menu: 'File' }, { key: 'Up', menu: 'File > Exit' }, { key: 'Up', menu: 'File > Sign Out' },
  { key: 'Return', chooses: 'sign_out' }];
const EXIT = [{ key: 'F10', menu: 'File' }, { key: 'Up', menu: 'File > Exit' }, { key: 'Return', chooses: 'quit' }];
const WEBSITE = [{ key: 'F10', menu: 'File' }, { key: 'Left', menu: 'Help' }, { key: 'Down', menu: 'Help > Lumivane Website' },
  { key: 'Return', chooses: 'open_website' }];

const editor = editorStandIn();
const launch = () => editor.launch();
// The menu bar is read through the accessibility bus while keys move through it.
const launchReadingMenus = () => {
  const options = editor.launch();
  return { ...options, env: { ...options.env, ...ACCESSIBILITY_BRIDGE } };
};

// Listens for the six events in the current page; each one heard is kept in the page and
// reported to the editor server.
function listenForMenuEvents(app) {
  return app.session.executeAsync((names, report, done) => {
    window.heard = [];
    Promise.all(names.map((name) => window.__LUMIVANE__.event.listen(name, (event) => {
      window.heard.push({ event: event.event, payload: event.payload });
      fetch(`${report}/heard?${encodeURIComponent(event.event)}`, { mode: 'no-cors' }).catch(() => {});
    }))).then(() => done('listening'), (error) => done(String(error)));
  }, Object.values(EVENTS), editor.origin);
}

const heard = (app) => app.execute(() => window.heard);

// Waits for `expected`, then for the event of one more key pressed after them: no other
// event came before it.
async function expectHeard(app, pid, expected) {
  await waitFor(`${expected.length} events`, async () => (await heard(app)).length >= expected.length);
  await pressKeys(app, pid, 'ctrl+s');
  const all = [...expected, EVENTS.save];
  await waitFor('the event of the key pressed after them', async () => (await heard(app)).length >= all.length);
  assert.deepEqual(await heard(app), all.map((event) => ({ event, payload: null })));
}

appTest('each accelerator of an own item sends its event to a local page and to an editor page', { launch }, async (app) => {
  const pid = await appPid(app, FIXTURE_APP);
  await app.waitForStartUpCheck();
  assert.match(await app.currentUrl(), /^lumivane:\/\/localhost\//);
  for (const page of ['local', 'editor']) {
    if (page === 'editor') await editor.show(app);
    assert.equal(await listenForMenuEvents(app), 'listening', page);
    for (const [key, event] of ACCELERATORS) {
      const before = (await heard(app)).length;
      await pressKeys(app, pid, key);
      await waitFor(`${event} on the ${page} page`, async () => (await heard(app)).length > before);
    }
    await expectHeard(app, pid, ACCELERATORS.map(([, event]) => event));
  }
});

appTest('Sign Out and Lumivane Website send their events and nothing else happens', { launch: launchReadingMenus }, async (app) => {
  const pid = await appPid(app, FIXTURE_APP);
  await editor.show(app);
  assert.equal(await listenForMenuEvents(app), 'listening');
  const logBefore = app.log().length;
  await pressKeys(app, pid, ...SIGN_OUT);
  await pressKeys(app, pid, ...WEBSITE);
  await expectHeard(app, pid, [EVENTS.sign_out, EVENTS.open_website]);
  // No native sign-out, navigation or browser: the page stays, nothing is opened.
  assert.equal(await app.currentUrl(), editor.page);
  assert.deepEqual(await app.openedBeforeFence(), []);
  assert.deepEqual(app.log().slice(logBefore).split('\n').filter((line) => /\[(nav|auth)\]/.test(line)), []);
});

appTest('Exit ends the application without sending an event', { launch: launchReadingMenus }, async (app) => {
  const pid = await appPid(app, FIXTURE_APP);
  await editor.show(app);
  assert.equal(await listenForMenuEvents(app), 'listening');
  const reportsBefore = editor.server.requests.length;
  await pressKeys(app, pid, ...EXIT);
  await waitFor('the application to end', () => !isRunning(pid), 10000);
  // The engine's page goes with it; whatever it sent has arrived by then.
  await waitFor('the engine to end', () => app.appProcesses().length === 0, 10000);
  assert.deepEqual(editor.server.requests.slice(reportsBefore).filter((request) => request.url.startsWith('/heard')), []);
});

appTest('Undo to Select All act on the focused field of the page', { launch }, async (app) => {
  const pid = await appPid(app, FIXTURE_APP);
  await editor.show(app);
  await app.execute(() => {
    document.body.innerHTML = '<input id="a" value="first"><input id="b" value="">';
    document.getElementById('a').focus();
    return true;
  });
  const values = () => app.execute(() => [document.getElementById('a').value, document.getElementById('b').value]);
  // Select All then Copy in the first field, Paste into the second, Cut it again, Undo the
  // cut, Redo it.
  await pressKeys(app, pid, 'ctrl+a', 'ctrl+c');
  await app.execute(() => { document.getElementById('b').focus(); return true; });
  await pressKeys(app, pid, 'ctrl+v');
  await waitFor('the paste', async () => (await values())[1] === 'first');
  await pressKeys(app, pid, 'ctrl+a', 'ctrl+x');
  await waitFor('the cut', async () => (await values())[1] === '');
  await pressKeys(app, pid, 'ctrl+z');
  await waitFor('the undo', async () => (await values())[1] === 'first');
  await pressKeys(app, pid, 'ctrl+y');
  await waitFor('the redo', async () => (await values())[1] === '');
  assert.deepEqual(await values(), ['first', '']);
});

appTest('the window carries the application\'s 32 px icon', { launch }, async (app) => {
  const pid = await appPid(app, FIXTURE_APP);
  const [window] = await waitFor('the main window', () => visibleWindows(app, { pid }).then((w) => w.length && w));
  const { stdout } = await run('xprop', ['-id', window, '-notype', '32c', '_NET_WM_ICON'],
    { env: { ...process.env, DISPLAY: app.display.display } });
  const numbers = stdout.slice(stdout.indexOf('=') + 1).split(',').map((text) => Number(text.trim()) >>> 0);
  assert.deepEqual(numbers.slice(0, 2), [32, 32]);
  // The artwork installed for the launcher, pixel for pixel (ARGB in the property).
  const { stdout: rgba } = await run('convert', [ICON, '-depth', '8', 'rgba:-'], { encoding: 'buffer' });
  const expected = [];
  for (let i = 0; i < rgba.length; i += 4)
    expected.push(((rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]) >>> 0);
  assert.deepEqual(numbers.slice(2, 2 + 32 * 32), expected);
});
