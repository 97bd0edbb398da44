// The injected script on the stand-in editor in the real application: the back button,
// the editor's saves and downloads of a document bound to a local file and of a cloud
// document, the menu's Save and Save As on an editor page, and the lock-down of the
// developer shortcuts and of the context menu.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { APP, appTest, waitFor } from './lib/app.mjs';
import { appPid, pressKeys, visibleWindows } from './lib/desktop_session.mjs';
import {
  CHOOSER_SETTINGS, answerDialog, boundFileName, chooserStartsInFolder, downloadsFolder, editorReady, libraryHome,
  localPage, standInService, writePdf,
} from './lib/stand_in_service.mjs';

const run = promisify(execFile);
const stand = standInService();
const { signIn, editorUuid, serviceCopy, scriptReply, homeTest } = stand;

const SAVED_ACTIONS = ['Show in folder', 'Open'];

const editorPage = (uuid) => `${stand.service.editorOrigin}/en/${uuid}`;

// The injected script logs through the page's console, which the engine keeps to itself:
// from now on every line is also kept in the page, to be taken with takeConsole.
function recordConsole(app) {
  return app.execute(() => {
    const lines = [];
    window.__consoleRecord = lines;
    const text = (value) => (typeof value === 'string' ? value : JSON.stringify(value));
    for (const level of ['log', 'info', 'warn', 'error']) {
      const original = console[level];
      console[level] = function (...args) {
        lines.push({ level, text: args.map(text).join(' ') });
        return original.apply(this, args);
      };
    }
    return true;
  });
}

const takeConsole = (app) => app.execute(() => window.__consoleRecord.splice(0));

// The toasts on the page (the editor's own status line is no toast).
const shownToasts = (app) => app.execute(() => Array.from(document.body.children)
  .filter((node) => node.tagName === 'DIV' && /^(status|alert)$/.test(node.getAttribute('role')))
  .map((node) => ({
    role: node.getAttribute('role'),
    text: node.firstChild.textContent,
    actions: Array.from(node.querySelectorAll('button'), (button) => button.textContent),
  })));

const clearToasts = (app) => app.execute(() => {
  for (const node of Array.from(document.body.children))
    if (node.tagName === 'DIV' && node.getAttribute('role')) node.remove();
  return true;
});

function waitForToast(app, text) {
  return waitFor(`the toast "${text}"`, async () => (await shownToasts(app)).find((toast) => toast.text === text), 30000);
}

async function filesIn(folder) {
  try {
    return (await readdir(folder)).sort();
  } catch (error) {
    if (error.code === 'ENOENT') return [];
    throw error;
  }
}

// Clicks one of the editor's buttons as a user would (or presses `keys` in the window) and
// waits for the editor's own report of the result. The injected script handles a reply
// before the editor's code receives it, so by then every command that the script meant to
// call for that reply has been called.
async function editorAction(app, { button, keys, pid }, result) {
  await app.execute(() => { document.getElementById('status').dataset.result = ''; return true; });
  if (keys) await pressKeys(app, pid, keys);
  else await app.session.click(await app.session.findElement(`#${button}`));
  const reported = await waitFor(`the editor's "${result}"`, () => app.execute(() => document.getElementById('status').dataset.result), 30000);
  assert.equal(reported, result);
}

async function mainWindow(app, pid) {
  const [window] = await waitFor('the main window', () => visibleWindows(app, { pid }).then((found) => found.length && found));
  return window;
}

// What a save or a download of a bound document must and must not do. `line` is the
// script's console line that precedes its call of the save in place; rows without one call
// nothing at all.
const MIRRORING = (uuid) => `[lumivane] save detected, mirroring uuid ${uuid}`;
const IN_PLACE = () => '[lumivane] download of the local document, saving in place';
const BOUND_ACTIONS = [
  { name: 'Autosave', button: 'autosave', result: 'autosave ok' },
  {
    name: 'Save answered 500', button: 'save', result: 'Save 500',
    reply: (uuid) => ({ path: `/en/document/${uuid}`, method: 'PUT', status: 500, json: { message: 'Server Error' } }),
    warning: (uuid) => `[lumivane] save URL matched but response was not ok PUT ${stand.service.baseOrigin}/en/document/${uuid}`,
  },
  { name: 'Save', button: 'save', result: 'save ok', line: MIRRORING },
  { name: 'Download', button: 'download', result: 'Download ok', line: IN_PLACE },
  { name: 'Download (XHR)', button: 'download-xhr', result: 'Download (XHR) ok', line: IN_PLACE },
  { name: 'menu Save', keys: 'ctrl+s', result: 'save ok', line: MIRRORING, screenshot: true },
];

const CALLING_LINES = /\[lumivane\] (save detected|download of the local document|save_downloaded_file)/;

homeTest('a document bound to a local file: autosaves and failed saves write nothing, saves and downloads write the file in place',
  async (home) => {
    const library = join(home.dirs.home, 'Library');
    await mkdir(library, { recursive: true });
    await writePdf(join(library, 'contract.pdf'), 'contract');
    await libraryHome(home, [library]);
    await downloadsFolder(home);
    await mkdir(join(home.dirs.home, 'Out'));
    await chooserStartsInFolder(home);
  },
  async (home, launch) => {
    const app = await launch([], CHOOSER_SETTINGS);
    const pid = await appPid(app, APP);
    await signIn(app);
    await app.waitForUrl(localPage('welcome.html'));
    const contract = join(home.dirs.home, 'Library', 'contract.pdf');
    assert.deepEqual(await app.invoke('upload_local_file', { path: contract }), { ok: true, value: null });
    const uuid = await editorUuid(app);
    await editorReady(app);
    assert.equal(await boundFileName(app), 'contract.pdf');
    await recordConsole(app);

    let writes = 0;
    for (const row of BOUND_ACTIONS) {
      // A stale copy on disk, so that a write shows.
      const stale = Buffer.from(`%PDF-1.4\n% stale before ${row.name}\n`);
      await writeFile(contract, stale);
      await clearToasts(app);
      if (row.reply) await scriptReply(row.reply(uuid));
      await editorAction(app, { ...row, pid }, row.result);

      const lines = await takeConsole(app);
      const calling = lines.filter((line) => CALLING_LINES.test(line.text)).map((line) => line.text);
      if (!row.line) {
        assert.deepEqual(calling, [], row.name);
        assert.deepEqual(lines.filter((line) => line.level === 'warn').map((line) => line.text), row.warning ? [row.warning(uuid)] : [], row.name);
        assert.deepEqual(await shownToasts(app), [], row.name);
        assert.deepEqual(await readFile(contract), stale, row.name);
        continue;
      }
      writes += 1;
      assert.deepEqual(calling, [row.line(uuid)], row.name);
      assert.deepEqual(await waitForToast(app, 'Saved to contract.pdf'), { role: 'status', text: 'Saved to contract.pdf', actions: SAVED_ACTIONS }, row.name);
      assert.deepEqual(await readFile(contract), await serviceCopy(uuid), row.name);
      if (row.screenshot) await app.windowScreenshot('editor with the saved toast', await mainWindow(app, pid));
    }
    // Each write was one save in place of the bound file; none went to the Downloads folder.
    const mirrored = app.logLines().filter((line) => line.includes('[mirror] downloading'));
    assert.equal(mirrored.length, writes);
    for (const line of mirrored) assert.ok(line.endsWith(`[mirror] downloading ${uuid} → ${contract}`), line);
    assert.deepEqual(await filesIn(join(home.dirs.home, 'Downloads')), []);

    // The menu's Save As on the editor page opens the save dialog for this document:
    // cancelled, it writes nothing; answered, the copy gets the service's document.
    const before = await readFile(contract);
    await clearToasts(app);
    await pressKeys(app, pid, 'ctrl+shift+s');
    await answerDialog(app, 'Save PDF As', [{ key: 'Escape' }]);
    await waitFor('the save dialog to close', async () => (await visibleWindows(app, { name: 'Save PDF As' })).length === 0);
    const copy = join(home.dirs.home, 'Out', 'copy.pdf');
    await pressKeys(app, pid, 'ctrl+shift+s');
    await answerDialog(app, 'Save PDF As', [{ key: 'ctrl+a' }, { text: copy }, { key: 'Return' }]);
    assert.deepEqual(await waitForToast(app, 'Saved to copy.pdf'), { role: 'status', text: 'Saved to copy.pdf', actions: SAVED_ACTIONS });
    assert.deepEqual(await readFile(copy), await serviceCopy(uuid));
    assert.deepEqual((await shownToasts(app)).map((toast) => toast.text), ['Saved to copy.pdf']);
    assert.deepEqual(await readFile(contract), before);
    assert.deepEqual(await filesIn(join(home.dirs.home, 'Out')), ['copy.pdf']);
  });

// A download reply whose Content-Disposition the editor's page may not read: the service
// does not expose it across origins.
const hiddenName = (uuid, type, body) => ({
  path: `/api/document/${uuid}/download`, method: 'GET', body,
  headers: [['Content-Type', type], ['Content-Disposition', 'attachment; filename="hidden.pdf"'], ['Access-Control-Expose-Headers', 'X-Unused']],
});

// The editor's downloads of a cloud document, each landing in the Downloads folder under
// `file`, with the bytes of the service's reply; `saved` is the script's console line for
// the way the editor fetched it.
const UNBOUND_DOWNLOADS = [
  {
    name: 'Download (XHR), name readable', button: 'download-xhr', result: 'Download (XHR) ok', file: () => 'Sample document.pdf',
    saved: '[lumivane] saved (xhr) to',
  },
  {
    name: 'Download, name hidden', button: 'download', result: 'Download ok', file: (uuid) => `${uuid.slice(0, 8)}.pdf`,
    saved: '[lumivane] saved to', reply: (uuid) => hiddenName(uuid, 'application/pdf', '%PDF-1.4\n% hidden name\n'), open: true,
  },
  {
    name: 'Download (XHR), name hidden, unknown type', button: 'download-xhr', result: 'Download (XHR) ok', file: (uuid) => `${uuid.slice(0, 8)}.bin`,
    saved: '[lumivane] saved (xhr) to', reply: (uuid) => hiddenName(uuid, 'application/x-lumivane-test', 'not a known type'),
  },
];

homeTest('a cloud document: the editor\'s downloads land in the Downloads folder, a JSON download is left alone',
  (home) => downloadsFolder(home),
  async (home, launch) => {
    const app = await launch();
    const uuid = await stand.openSampleDocument(app);
    await recordConsole(app);
    const downloads = join(home.dirs.home, 'Downloads');

    const landed = [];
    for (const row of UNBOUND_DOWNLOADS) {
      await clearToasts(app);
      if (row.reply) await scriptReply(row.reply(uuid));
      await editorAction(app, row, row.result);
      const file = row.file(uuid);
      landed.push(file);
      const toast = await waitForToast(app, `Saved to ${file}`);
      assert.deepEqual(toast, { role: 'status', text: `Saved to ${file}`, actions: SAVED_ACTIONS }, row.name);
      assert.deepEqual(await filesIn(downloads), [...landed].sort(), row.name);
      const expected = row.reply ? Buffer.from(row.reply(uuid).body) : await serviceCopy(uuid);
      assert.deepEqual(await readFile(join(downloads, file)), expected, row.name);
      const saved = (await takeConsole(app)).map((line) => line.text).filter((text) => text.startsWith('[lumivane] saved'));
      assert.deepEqual(saved, [`${row.saved} ${join(downloads, file)}`], row.name);
      if (row.open) {
        // The toast's "Open" hands the written file to the default handler and closes it.
        await app.execute(() => { document.querySelector('body > div[role="status"] button:last-child').click(); return true; });
        await waitFor('the opener', async () => (await app.opener.opened()).includes(join(downloads, file)));
        assert.deepEqual(await shownToasts(app), []);
      }
    }
    // A name the page cannot read comes from the uuid, even though the reply carries one.
    assert.ok(!(await filesIn(downloads)).includes('hidden.pdf'));

    // The editor's own choice of a JSON response stays, and the reply is not saved.
    const request = await app.session.executeAsync((url, done) => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', url);
      xhr.withCredentials = true;
      xhr.responseType = 'json';
      xhr.send();
      // Added after send, so it runs after the injected script's own listener.
      xhr.addEventListener('load', () => done({ status: xhr.status, responseType: xhr.responseType, forced: Boolean(xhr.__lumivaneForcedType) }));
      xhr.addEventListener('error', () => done({ error: 'no reply' }));
    }, `${stand.service.baseOrigin}/api/document/${uuid}/download`);
    assert.deepEqual(request, { status: 200, responseType: 'json', forced: false });
    const lines = await takeConsole(app);
    assert.deepEqual(lines.filter((line) => line.level === 'warn').map((line) => line.text),
      ['[lumivane] xhr response not binary, skipping download mirror']);
    assert.ok(!lines.some((line) => line.text.startsWith('[lumivane] save_downloaded_file')), JSON.stringify(lines));
    assert.deepEqual(await filesIn(downloads), [...landed].sort());
  });

const backButton = (app) => app.execute(() => {
  const button = document.getElementById('lumivane-back');
  if (!button) return null;
  const style = getComputedStyle(button);
  return { text: button.textContent, type: button.type, parent: button.parentElement.tagName, position: style.position, top: style.top, left: style.left, zIndex: style.zIndex };
});

appTest('the back button of an editor page comes back after the page removes it, and leads home',
  { launch: () => ({ env: stand.environment() }), afterStartUpCheck: true },
  async (app) => {
    await app.open(editorPage(stand.service.sampleDocument));
    const expected = { text: '← My files', type: 'button', parent: 'BODY', position: 'fixed', top: '12px', left: '12px', zIndex: '2147483646' };
    assert.deepEqual(await waitFor('the back button', () => backButton(app)), expected);
    for (const round of ['first', 'second']) {
      assert.equal(await app.execute(() => { document.getElementById('lumivane-back').remove(); return document.getElementById('lumivane-back'); }), null);
      // The page's check runs every 2 s; the margin is for a loaded machine.
      assert.deepEqual(await waitFor(`the button back after the ${round} removal`, () => backButton(app), 5000), expected);
    }
    await app.session.click(await app.session.findElement('#lumivane-back'));
    await app.waitForUrl(localPage('welcome.html'));
  });

// Keys typed into the window (xdotool), the key the page's own handler then sees, and
// whether the injected script has taken the browser's default action from it.
const SHORTCUTS = [
  ['F12', 'F12', true],
  ['ctrl+u', 'u', true],
  ['ctrl+shift+i', 'I', true],
  ['ctrl+alt+j', 'j', true],
  ['ctrl+shift+c', 'C', true],
  ['ctrl+i', 'i', false],
  ['a', 'a', false],
];

// The page's own handlers: keys and context menus as they reach the window, after the
// injected script's capture listeners. On the right half of the page a listener ahead of
// those (on the window, capturing) stops the context menu event, so there the web view's
// own menu opens: what an open menu looks like on the display.
function watchPage(app) {
  return app.execute(() => {
    window.seen = [];
    window.addEventListener('keydown', (event) => {
      if (!['Control', 'Shift', 'Alt'].includes(event.key)) seen.push({ key: event.key, prevented: event.defaultPrevented });
    });
    window.addEventListener('contextmenu', (event) => seen.push({ key: 'contextmenu', prevented: event.defaultPrevented }));
    const free = document.createElement('div');
    free.id = 'free';
    free.style.cssText = 'position:fixed;top:0;right:0;width:50%;height:100%';
    document.body.append(free);
    window.addEventListener('contextmenu', (event) => { if (event.target === free) event.stopImmediatePropagation(); }, true);
    const copied = document.createElement('p');
    copied.id = 'copied';
    copied.textContent = 'copy these words';
    const field = document.createElement('input');
    field.id = 'field';
    document.body.prepend(copied, field);
    return true;
  });
}

async function rightClick(app, window, x, y) {
  const env = { ...process.env, DISPLAY: app.display.display };
  await run('xdotool', ['mousemove', '--window', window, String(x), String(y)], { env });
  await run('xdotool', ['click', '3'], { env });
}

appTest('the developer shortcuts and the context menu lose their default on a local page and an editor page; Ctrl+C still copies',
  { launch: () => ({ env: stand.environment() }), afterStartUpCheck: true },
  async (app) => {
    const pid = await appPid(app, APP);
    const window = await mainWindow(app, pid);
    const geometry = (await run('xdotool', ['getwindowgeometry', window], { env: { ...process.env, DISPLAY: app.display.display } })).stdout;
    const [width, height] = /Geometry: (\d+)x(\d+)/.exec(geometry).slice(1).map(Number);
    for (const page of [localPage('login.html'), editorPage(stand.service.sampleDocument)]) {
      await app.open(page);
      await waitFor('the page bridge', () => app.execute(() => typeof window.__LUMIVANE__ === 'object'));
      await watchPage(app);
      await app.execute(() => { document.activeElement.blur(); return true; });

      await pressKeys(app, pid, ...SHORTCUTS.map(([keys]) => keys));
      const expected = SHORTCUTS.map(([, key, prevented]) => ({ key, prevented }));
      await waitFor(`the keys on ${page}`, async () => (await app.execute(() => seen.length)) >= expected.length);
      assert.deepEqual(await app.execute(() => seen.splice(0)), expected, page);
      // No inspector or source window came up.
      assert.deepEqual(await visibleWindows(app, { pid, name: '.*' }), [window], page);

      // Where the page lets the event through the menu opens; where the script prevents it,
      // no menu opens before the next one does.
      await rightClick(app, window, Math.round(width * 0.75), Math.round(height / 2));
      const menus = await waitFor('the context menu', async () => {
        const found = (await visibleWindows(app, { pid, name: '.*' })).filter((id) => id !== window);
        return found.length && found;
      });
      await pressKeys(app, { window }, 'Escape');
      await waitFor('the menu to close', async () => (await visibleWindows(app, { pid, name: '.*' })).length === 1);
      await rightClick(app, window, Math.round(width * 0.25), Math.round(height / 2));
      await waitFor('the prevented context menu event', async () => (await app.execute(() => seen.length)) >= 1);
      assert.deepEqual(await app.execute(() => seen.splice(0)), [{ key: 'contextmenu', prevented: true }], page);
      await rightClick(app, window, Math.round(width * 0.75), Math.round(height / 2));
      await waitFor('the next context menu', async () => (await visibleWindows(app, { pid, name: '.*' })).length > 1);
      // Only that one menu: none was left open by the prevented click.
      assert.equal((await visibleWindows(app, { pid, name: '.*' })).length, menus.length + 1, page);
      await pressKeys(app, { window }, 'Escape');
      await waitFor('the menu to close', async () => (await visibleWindows(app, { pid, name: '.*' })).length === 1);

      // Ctrl+C copies the selected words; Ctrl+V puts them into the field.
      await app.execute(() => {
        const range = document.createRange();
        range.selectNodeContents(document.getElementById('copied'));
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        return true;
      });
      await pressKeys(app, pid, 'ctrl+c');
      await app.execute(() => { document.getElementById('field').focus(); return true; });
      await pressKeys(app, pid, 'ctrl+v');
      await waitFor(`the paste on ${page}`, () => app.execute(() => document.getElementById('field').value === 'copy these words'));
    }
  });
