// The main window's capability in the real application: a local page may use the shell's
// own operations, an editor page (a loopback stand-in for the editor origin) may only
// listen for events, and the facilities' default page script follows the same grants; a
// page's alert and confirm are native dialogs on every page.

import assert from 'node:assert/strict';

import { FIXTURE_APP, appTest, waitFor } from './lib/app.mjs';
import { appPid, isRunning, pressKeys, visibleWindows } from './lib/desktop_session.mjs';
import { editorStandIn } from './lib/editor_stand_in.mjs';

const editor = editorStandIn();
const launch = () => editor.launch();

const refused = (operation) => ({ ok: false, error: `"${operation}" is not allowed on this page`, type: 'string' });
const answered = (value) => ({ ok: true, value });
const rejected = (error) => ({ ok: false, error, type: 'string' });

async function onLocalPage(app) {
  await app.waitForStartUpCheck();
  assert.match(await app.currentUrl(), /^lumivane:\/\/localhost\//);
}

// Runs `fn` with the page's bridge object and `args`, and answers what its promise settles
// to: { ok, value } or { ok: false, error } with the rejection as text.
function withBridge(app, fn, ...args) {
  return app.session.executeAsync(`(...all) => {
    const done = all.pop();
    Promise.resolve((${fn})(window.__LUMIVANE__, ...all))
      .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));
  }`, ...args);
}

// Clicks the element with the keys held down (WebDriver actions).
async function clickWith(app, selector, keys = []) {
  const element = await app.session.findElement(selector);
  const origin = { 'element-6066-11e4-a52e-4f735466cecf': element };
  await app.session.command('POST', '/actions', { actions: [
    { type: 'key', id: 'keyboard', actions: [...keys.map((value) => ({ type: 'keyDown', value })), { type: 'pause', duration: 0 },
      { type: 'pause', duration: 0 }, { type: 'pause', duration: 0 }, ...keys.map((value) => ({ type: 'keyUp', value }))] },
    { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pause', duration: 0 }, { type: 'pointerMove', origin, x: 0, y: 0 },
      { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] },
  ] });
  await app.session.command('DELETE', '/actions');
}

const LINKS = `
  <a id="blank" target="_blank" href="https://example.test/blank">new window</a>
  <a id="plain" href="https://example.test/plain">same window</a>
  <a id="mail" target="_blank" href="mailto:someone@example.test">mail</a>
  <a id="ftp" target="_blank" href="ftp://example.test/file">ftp</a>
  <a id="handled" target="_blank" href="https://example.test/handled">handled by the page</a>`;

function putLinks(app) {
  return app.execute((html) => {
    document.body.innerHTML = html;
    document.getElementById('handled').addEventListener('click', (event) => event.preventDefault());
    for (const link of document.querySelectorAll('a')) link.style.display = 'block';
    return true;
  }, LINKS);
}

appTest('a local page may query the window, read the OS information, open web links and emit events', { launch }, async (app) => {
  await onLocalPage(app);
  assert.deepEqual(await app.invoke('window.title'), answered('Lumivane'));
  assert.deepEqual(await app.invoke('window.is_maximized'), answered(false));
  assert.deepEqual(await app.invoke('window.get_all_windows'), answered(['main']));
  // The settings size the content; the menu bar sits above it.
  assert.deepEqual(await app.invoke('window.inner_size'), answered({ width: 1280, height: 860 }));
  assert.deepEqual(await app.invoke('webview.size'), answered({ width: 1280, height: 860 }));
  assert.deepEqual(await app.invoke('os.platform'), answered('linux'));
  assert.deepEqual(await app.invoke('os.family'), answered('unix'));
  assert.deepEqual(await app.invoke('app.name'), answered('Lumivane'));
  assert.deepEqual(await app.invoke('app.version'), answered('0.1.0'));
  assert.deepEqual(await app.invoke('path.join', { paths: ['/a', 'b', '../c.pdf'] }), answered('/a/c.pdf'));
  // The page-side functions reach the same operations.
  assert.deepEqual(await withBridge(app, (bridge) => bridge.os.osType()), answered('linux'));
  assert.deepEqual(await withBridge(app, (bridge) => bridge.window.isResizable()), answered(true));
  // Each operation's name in camel case, every "_x" of it, in the facility's order.
  assert.deepEqual(await withBridge(app, (bridge) => Object.keys(bridge.fs)), answered(['exists', 'mkdir', 'readDir',
    'readFile', 'readTextFile', 'readTextFileLines', 'readTextFileLinesNext']));
  assert.deepEqual(await withBridge(app, (bridge) => Object.keys(bridge.menu).filter((name) => name.startsWith('setAs'))),
    answered(['setAsAppMenu', 'setAsHelpMenuForMacosApp', 'setAsWindowMenu', 'setAsWindowsMenuForMacosApp']));

  assert.deepEqual(await app.invoke('opener.open_url', { url: 'https://example.test/report' }), answered(null));
  await waitFor('the browser to be asked', async () => (await app.opener.opened()).length === 1);
  assert.deepEqual(await app.opener.opened(), ['https://example.test/report']);
  assert.deepEqual(await app.invoke('opener.open_url', { url: 'file:///etc/passwd' }),
    rejected('the URL "file:///etc/passwd" is outside the opener\'s scope'));

  // An event a page emits reaches the page's own listener with its payload.
  const heard = await withBridge(app, (bridge) => new Promise((resolve) => {
    bridge.event.listen('custom:ping', (event) => resolve(event.payload))
      .then(() => bridge.event.emit({ event: 'custom:ping', payload: { n: 1 } }));
  }));
  assert.deepEqual(heard, answered({ n: 1 }));
  assert.deepEqual(await app.invoke('event.emit', { event: 'bad name', payload: null }),
    rejected('invalid event name "bad name": only letters, digits, "-", "/", ":" and "_" are allowed'));
});

appTest('the file system refuses every path, and unsupported operations say so', { launch }, async (app) => {
  await onLocalPage(app);
  const home = app.home.dirs.home;
  for (const [operation, path] of [['fs.exists', '/'], ['fs.read_text_file', `${home}/notes.txt`], ['fs.read_dir', home],
    ['fs.mkdir', `${home}/new`], ['fs.read_file', '/etc/passwd'], ['opener.open_path', `${home}/a.pdf`],
    ['opener.reveal_item_in_dir', home]])
    assert.deepEqual(await app.invoke(operation, { path }), rejected(`the path "${path}" is outside the file-system scope`), operation);
  assert.deepEqual(await app.invoke('tray.new', {}), rejected('not supported on this platform'));
  assert.deepEqual(await app.invoke('menu.set_as_help_menu_for_macos_app', {}), rejected('not supported on this platform'));
  assert.deepEqual(await app.invoke('window.close', {}), rejected('command "window.close" not found'));
  assert.deepEqual(await app.invoke('os.hostname', {}), rejected('command "os.hostname" not found'));
});

appTest('an editor page may listen for events and nothing else', { launch }, async (app) => {
  const pid = await appPid(app, FIXTURE_APP);
  await editor.show(app);
  const listening = await withBridge(app, (bridge) => bridge.event.listen('lumivane://menu/save', () => {}).then((stop) => typeof stop));
  assert.deepEqual(listening, answered('function'));
  for (const [operation, args] of [
    ['window.title', {}], ['window.is_maximized', {}], ['window.toggle_maximize', {}], ['os.platform', {}], ['app.name', {}],
    ['dialog.message', { message: 'hello' }], ['dialog.open', {}], ['opener.open_url', { url: 'https://example.test/' }],
    ['fs.exists', { path: '/' }], ['event.emit', { event: 'custom:x' }], ['event.unlisten', { event: 'custom:x' }],
    ['path.join', { paths: ['a'] }], ['process.exit', { code: 3 }], ['process.restart', {}], ['tray.new', {}],
  ])
    assert.deepEqual(await app.invoke(operation, args), refused(operation), operation);
  assert.deepEqual(await withBridge(app, (bridge) => bridge.window.title()), { ok: false, error: '"window.title" is not allowed on this page' });
  // An allowed call after the refused ones is answered, and nothing reached the browser first.
  assert.deepEqual(await app.openedBeforeFence(), []);
  assert.ok(isRunning(pid), 'process.exit must not have run');
  // The application's own commands stay open to editor pages.
  assert.deepEqual(await app.invoke('platform_name'), answered('linux'));
});

// The page's script stands still while its dialog is open, so the dialog is opened from a
// timer, found and answered on the display, and the driver reads the page only afterwards.
async function answerScriptDialog(app, dialogs, key, open) {
  await app.execute(open);
  const [dialog] = await waitFor('the native dialog', async () => {
    const found = await dialogs();
    return found.length === 1 && found;
  });
  await pressKeys(app, { window: dialog }, key);
  await waitFor('the dialog to close', async () => (await dialogs()).length === 0);
  return waitFor(`the page's answer after ${key}`, () => app.execute(() => window.answer));
}

appTest('alert and confirm are native dialogs on local and editor pages, and confirm answers the user\'s choice', { launch }, async (app) => {
  const pid = await appPid(app, FIXTURE_APP);
  await onLocalPage(app);
  const main = await visibleWindows(app, { pid });
  assert.equal(main.length, 1);
  const dialogs = async () => (await visibleWindows(app, { pid })).filter((window) => !main.includes(window));
  const confirmFromPage = () => {
    window.answer = undefined;
    setTimeout(() => {
      let guarded = false;
      const value = window.confirm('Go on?');
      if (value) guarded = true;
      window.answer = { value, type: typeof value, guarded };
    });
    return true;
  };
  const alertFromPage = () => {
    window.answer = undefined;
    setTimeout(() => { window.answer = { value: window.alert('Saved.') === undefined ? 'undefined' : 'other' }; });
    return true;
  };

  for (const page of ['local', 'editor']) {
    if (page === 'editor') await editor.show(app);
    for (const [key, expected] of [['Return', true], ['Escape', false]]) {
      assert.deepEqual(await answerScriptDialog(app, dialogs, key, confirmFromPage),
        { value: expected, type: 'boolean', guarded: expected }, `${page} page, ${key}`);
    }
    assert.deepEqual(await answerScriptDialog(app, dialogs, 'Return', alertFromPage), { value: 'undefined' }, `${page} page`);
  }
});

appTest('links that would open a new window go to the system handler from local pages only', { launch }, async (app) => {
  await onLocalPage(app);
  const page = await app.currentUrl();
  await putLinks(app);
  await clickWith(app, '#blank');
  await clickWith(app, '#plain', ['\uE009']); // Ctrl
  await clickWith(app, '#plain', ['\uE008']); // Shift
  await clickWith(app, '#ftp');
  await clickWith(app, '#handled');
  await waitFor('the browser to be asked', async () => (await app.opener.opened()).length >= 3);
  const toBrowser = ['https://example.test/blank', 'https://example.test/plain', 'https://example.test/plain'];
  assert.deepEqual(await app.openedBeforeFence(), toBrowser);
  assert.equal(await app.currentUrl(), page);

  await editor.show(app);
  await putLinks(app);
  await clickWith(app, '#blank');
  await clickWith(app, '#plain', ['\uE009']);
  assert.deepEqual(await app.openedBeforeFence(), toBrowser);
  assert.equal(await app.currentUrl(), editor.page);
});
