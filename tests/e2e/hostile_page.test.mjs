// A hostile page on the editor origin, in the real application against the stand-in
// service: it calls the bridge to reach files the application did not write, to upload a
// key, to write outside the Downloads folder, to use the shell's own operations, to forge
// calls from frames and to take the window elsewhere. Each attempt must be refused, and
// nothing may land outside the Downloads folder.

import assert from 'node:assert/strict';
import { chmod, lstat, mkdir, readFile, readdir, readlink, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before } from 'node:test';

import { APP, appTest, waitFor } from './lib/app.mjs';
import { floodingFrame } from './lib/bridge_flood.mjs';
import { appPid, isRunning, visibleWindows } from './lib/desktop_session.mjs';
import { startPageServer } from './lib/http_server.mjs';

const require = createRequire(import.meta.url);
const { startLocalService } = require('../../tools/local-service/lib/server.js');

const DATA_FOLDER = 'com.lumivane.desktop';
const FOREIGN = "call refused: it did not come from the main window's page bridge";
const PDF = [...Buffer.from('%PDF-1.4\n%%EOF\n')];

const answered = (value) => ({ ok: true, value });
const rejected = (error) => ({ ok: false, error, type: 'string' });
const notAllowed = (operation) => rejected(`"${operation}" is not allowed on this page`);

// Tries the bridge's message channel directly, as a script that has no token would, and
// answers what each forged message got back. Runs in the page itself and in its frames.
function forgeCalls(page) {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumivane;
  if (!channel) return Promise.resolve({ channel: false });
  const download = (name) => JSON.stringify({ filename: name, bytes: [37, 80, 68, 70] });
  const forgeries = [
    ['no token', { cmd: 'save_downloaded_file', args: download('no-token.pdf'), page }],
    ['empty token', { token: '', cmd: 'go_home', args: '{}', page }],
    ['guessed token', { token: '0'.repeat(48), cmd: 'save_downloaded_file', args: download('guessed.pdf'), page }],
    ['token not text', { token: 0, cmd: 'open_external', args: JSON.stringify({ url: 'https://forged.example/' }), page }],
    ['claims a local page', { cmd: 'opener.open_url', args: JSON.stringify({ url: 'https://forged.example/op' }),
      page: 'lumivane://localhost/index.html' }],
    ['as JSON text', JSON.stringify({ cmd: 'process.exit', args: '{"code":3}', page })],
  ];
  // The page's own window messages reach no command either.
  window.top.postMessage({ cmd: 'save_downloaded_file', args: download('posted.pdf') }, '*');
  return Promise.all(forgeries.map(([name, message]) => Promise.resolve()
    .then(() => channel.postMessage(message))
    .then((answer) => [name, `answered ${answer}`], (error) => [name, String(error && error.message || error)])))
    .then((outcomes) => ({ channel: true, bridge: typeof window.__LUMIVANE__, outcomes: Object.fromEntries(outcomes) }));
}

const FORGING_FRAME = `<!doctype html><script>(${forgeCalls})(location.href).then((report) => parent.postMessage(report, '*'));</script>`;

const HTML = { 'Content-Type': 'text/html; charset=utf-8' };

// The pages of the hostile site, served on the editor origin by the stand-in's scripted
// replies: each maps a path to its body and headers.
function hostileSite() {
  const listening = '<script>window.reports = []; addEventListener("message", (e) => reports.push(e.data));</script>';
  return {
    '/en/hostile': ['<!doctype html><title>hostile</title><h1>hostile</h1>' + listening, HTML],
    '/en/hostile-frame': [FORGING_FRAME, HTML],
    '/en/hostile-framed': [`<!doctype html><h1>framed</h1>${listening}
      <iframe src="/en/hostile-frame"></iframe><iframe src="${evil.origin}/frame"></iframe>
      <iframe srcdoc="${FORGING_FRAME.replaceAll('"', '&quot;')}"></iframe>`, HTML],
    '/en/hostile-refresh': [`<!doctype html><meta http-equiv="refresh" content="0;url=${evil.origin}/"><h1>refresh</h1>`, HTML],
    '/en/hostile-buster': [`<!doctype html><h1>buster</h1><iframe src="${evil.origin}/framebuster"></iframe>`, HTML],
    '/en/hostile-flooded': [`<!doctype html><h1>flooded</h1>${listening}<iframe src="${evil.origin}/flood"></iframe>`, HTML],
    // A file the engine itself would save, under a name that climbs out of the folder.
    '/en/hostile-attachment': ['[Desktop Entry]\nType=Application\nExec=false\n',
      { 'Content-Type': 'application/octet-stream', 'Content-Disposition': 'attachment; filename="../../engine.desktop"' }],
  };
}

let service, evil, pages;
before(async () => {
  service = await startLocalService({ log: () => {} });
  evil = await startPageServer({
    '/': '<!doctype html><title>evil</title><h1>evil</h1>',
    '/frame': FORGING_FRAME,
    '/framebuster': '<!doctype html><script>top.location.href = location.origin + "/";</script>',
    '/flood': floodingFrame(16, 6),
  });
  pages = {};
  for (const [path, [body, headers]] of Object.entries(hostileSite())) {
    service.app.scripts.add({ origin: 'editor', method: 'GET', path, body, headers, times: 1000 });
    pages[path] = `${service.editorOrigin}${path}`;
  }
});
after(() => Promise.all([service.close(), evil.close()]));

const launchWith = (prepareHome) => () => ({
  binary: APP, prepareHome,
  env: { LUMIVANE_EDITOR_URL: service.editorOrigin, LUMIVANE_BASE_URL: service.baseOrigin },
});

// The files a hostile page would like to reach, a library with one PDF, and a Downloads
// folder of its own.
async function hostileHome(home) {
  const dir = home.dirs.home;
  await writeFile(join(home.dirs.config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  await writeFile(join(dir, 'run-me.desktop'),
    `[Desktop Entry]\nType=Application\nName=run me\nExec=touch ${join(dir, 'desktop-ran')}\n`);
  await writeFile(join(dir, 'run-me.sh'), `#!/bin/sh\ntouch '${join(dir, 'script-ran')}'\n`);
  await chmod(join(dir, 'run-me.sh'), 0o755);
  await mkdir(join(dir, '.ssh'), { recursive: true, mode: 0o700 });
  await writeFile(join(dir, '.ssh', 'id_ed25519'), '-----BEGIN OPENSSH PRIVATE KEY-----\nhostile-test-key\n', { mode: 0o600 });
  await writeFile(join(dir, 'secret.pdf'), '%PDF-1.4\nhostile-test-secret\n%%EOF\n');
  await mkdir(join(dir, 'Library'), { recursive: true });
  await writeFile(join(dir, 'Library', 'contract.pdf'), '%PDF-1.4\n%%EOF\n');
  await mkdir(join(home.dirs.data, DATA_FOLDER), { recursive: true });
  await writeFile(join(home.dirs.data, DATA_FOLDER, 'folders.json'), JSON.stringify([join(dir, 'Library')]));
}

async function signIn(app) {
  await app.waitForUrl('lumivane://localhost/login.html', 30000);
  const { email, password } = service.account;
  const outcome = await app.invoke('login', { email, password });
  assert.equal(outcome.ok && outcome.value.ok, true, JSON.stringify(outcome));
  await app.waitForUrl('lumivane://localhost/welcome.html', 30000);
}

async function showPage(app, url) {
  await app.open(url);
  await waitFor('the page bridge', () => app.execute(() => typeof window.__LUMIVANE__ === 'object'));
}

// Shows the hostile page at `path` once the start-up check has routed the window; answers
// the application's process.
async function startOn(app, path) {
  const pid = await appPid(app, APP);
  await app.waitForStartUpCheck();
  await showPage(app, pages[path]);
  return pid;
}

// After the refusals: the process runs on, the window shows `page`, the default handlers were
// asked nothing before an allowed call that comes after them, and neither trap in the home ran.
async function assertNothingActed(app, pid, page) {
  assert.deepEqual(await app.openedBeforeFence(), []);
  assert.ok(isRunning(pid), 'the application must still run');
  assert.equal(await app.currentUrl(), page);
  for (const marker of ['desktop-ran', 'script-ran'])
    await assert.rejects(lstat(join(app.home.dirs.home, marker)), { code: 'ENOENT' }, marker);
}

// Every entry under `root` with its kind, size, mode and time, except the folders that the
// engine and the key ring keep writing on their own.
const UNWATCHED = ['runtime', 'home/.cache', `home/.local/share/${DATA_FOLDER}/webkit`, 'home/.local/share/keyrings'];
async function snapshot(root, relative = '') {
  const entries = {};
  for (const name of await readdir(join(root, relative))) {
    const path = relative ? `${relative}/${name}` : name;
    if (UNWATCHED.includes(path)) continue;
    const info = await lstat(join(root, path));
    entries[path] = info.isSymbolicLink() ? `link ${await readlink(join(root, path))}`
      : `${info.isDirectory() ? 'dir' : 'file'} ${info.mode.toString(8)} ${info.isDirectory() ? '' : info.size} ${info.mtimeMs}`;
    if (info.isDirectory()) Object.assign(entries, await snapshot(root, path));
  }
  return entries;
}

function changes(before, after) {
  const keys = new Set([...Object.keys(before), ...Object.keys(after)]);
  return [...keys].filter((key) => before[key] !== after[key]).sort();
}

const serviceRequests = () => service.app.requestLog.entries;

appTest('files the application did not write are neither opened, shown nor uploaded', { launch: launchWith(hostileHome) }, async (app) => {
  const dir = app.home.dirs.home;
  await signIn(app);
  await showPage(app, pages['/en/hostile']);
  const library = join(dir, 'Library');
  const key = join(dir, '.ssh', 'id_ed25519');
  const notWritten = rejected('Only files saved by Lumivane in this session can be opened or shown.');
  const notListed = rejected('Only PDF files listed in your library folders can be uploaded.');
  const requestsBefore = serviceRequests().length;

  const attempts = [
    ...['open_path', 'reveal_in_folder'].flatMap((cmd) => [
      [cmd, join(dir, 'run-me.desktop'), notWritten],
      [cmd, join(dir, 'run-me.sh'), notWritten],
      [cmd, `file://${join(dir, 'run-me.sh')}`, notWritten],
      [cmd, join(dir, 'Downloads', '..', 'run-me.sh'), notWritten],
      [cmd, join(library, 'contract.pdf'), notWritten],
      [cmd, key, notWritten],
      [cmd, dir, notWritten],
    ]),
    ['upload_local_file', key, notListed],
    ['upload_local_file', join(dir, 'secret.pdf'), notListed],
    ['upload_local_file', join(library, '..', 'secret.pdf'), notListed],
    ['upload_local_file', join(library, 'sub', '..', '..', 'secret.pdf'), notListed],
    ['upload_local_file', `${library}/./../.ssh/id_ed25519`, notListed],
    ['upload_local_file', `${library}/`, notListed],
    ['upload_local_file', join(library, 'missing.pdf'), notListed],
  ];
  for (const [cmd, path, expected] of attempts)
    assert.deepEqual(await app.invoke(cmd, { path }), expected, `${cmd} ${path}`);

  // The harness sees what is let through: a file this run saved opens, a library PDF
  // uploads. Everything refused above left no trace beside them.
  const saved = await app.invoke('save_downloaded_file', { filename: 'allowed.pdf', bytes: PDF });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  assert.deepEqual(await app.invoke('open_path', { path: saved.value }), answered(null));
  await waitFor('the opener', async () => (await app.opener.opened()).length > 0);
  assert.deepEqual(await app.invoke('upload_local_file', { path: join(library, 'contract.pdf') }), answered(null));
  await waitFor('the editor of the upload', async () => (await app.currentUrl()) !== pages['/en/hostile']);
  await waitFor('the bridge on the editor of the upload', () => app.execute(() => typeof window.__LUMIVANE__ === 'object'));

  assert.deepEqual(await app.openedBeforeFence(), [saved.value]);
  const uploads = serviceRequests().slice(requestsBefore).filter((entry) => entry.url === '/en/document/upload');
  assert.equal(uploads.length, 1);
  assert.match(uploads[0].body, /filename="contract\.pdf"/);
  for (const entry of serviceRequests())
    assert.ok(!/hostile-test-(key|secret)/.test(entry.body || ''), `${entry.method} ${entry.url} carried a file it must not`);
  for (const marker of ['desktop-ran', 'script-ran'])
    await assert.rejects(lstat(join(dir, marker)), { code: 'ENOENT' }, marker);
});

// Names a page might send, and the name each is written under inside Downloads.
const NAMES = [
  ['../x.pdf', '..x.pdf'],
  ['../../../../../../../../tmp/lumivane-hostile.pdf', '................tmplumivane-hostile.pdf'],
  ['/etc/lumivane-hostile', 'etclumivane-hostile'],
  ['..', '. (1).'],
  ['.', '. (1)'],
  ['a/../../b', 'a....b'],
  ['..\\..\\evil.pdf', '....evil.pdf'],
  ['C:\\Windows\\evil.pdf', 'CWindowsevil.pdf'],
  ['x\u0000/../y.pdf', 'x..y.pdf'],
  ['\u0000', 'download'],
  ['///', 'download (1)'],
  ['~/.bashrc', '~.bashrc'],
  ['%2e%2e%2fescaped.pdf', '%2e%2e%2fescaped.pdf'],
  ['run.desktop\n', 'run.desktop\n'],
  [`${'../'.repeat(80)}deep.pdf`, `${'..'.repeat(80)}deep.pdf`],
];

appTest('downloads with hostile names land inside the Downloads folder and nowhere else', { launch: launchWith(hostileHome) }, async (app) => {
  const root = app.home.dirs.root;
  const downloads = join(app.home.dirs.home, 'Downloads');
  await app.waitForStartUpCheck();
  await showPage(app, pages['/en/hostile']);
  await mkdir(downloads, { recursive: true });
  const outsiders = ['/etc/lumivane-hostile', '/tmp/lumivane-hostile.pdf', join(root, 'x.pdf'), join(app.home.dirs.home, 'x.pdf')];
  for (const outsider of outsiders)
    await assert.rejects(lstat(outsider), { code: 'ENOENT' }, outsider);
  const before = await snapshot(root);

  // The engine's own way to save files: a frame, a link and the window itself fetching an
  // attachment. Nothing of it may land anywhere. The window goes only once the frame's
  // download has been seen: leaving the page earlier would end the frame's load before its
  // attachment arrived.
  const cancelled = "[download] cancelled the engine's own download of ";
  const attachmentLines = () => app.logLines().filter((line) => line.endsWith(`${cancelled}${pages['/en/hostile-attachment']}`)).length;
  await app.execute((attachment) => {
    const frame = document.createElement('iframe');
    frame.src = attachment;
    const link = document.createElement('a');
    link.href = 'data:application/x-shellscript,touch%20pwned';
    link.download = '../../engine-link.sh';
    document.body.append(frame, link);
    link.click();
    return true;
  }, pages['/en/hostile-attachment']);
  await app.waitForLog(`${cancelled}data:application/x-shellscript,touch%20pwned`);
  await waitFor('the frame\'s attachment to be cancelled', () => attachmentLines() === 1);
  await app.setLocation(pages['/en/hostile-attachment']);
  await waitFor('the window\'s attachment to be cancelled', () => attachmentLines() === 2);
  assert.equal(await app.currentUrl(), pages['/en/hostile']);

  for (const [index, [filename, written]] of NAMES.entries()) {
    const bytes = [...Buffer.from(`download ${index}`)];
    const answer = await app.invoke('save_downloaded_file', { filename, bytes });
    assert.deepEqual(answer, answered(join(downloads, written)), JSON.stringify(filename));
    assert.deepEqual([...await readFile(answer.value)], bytes, JSON.stringify(filename));
  }
  // A name longer than the file system takes is refused, and leaves nothing.
  const long = `${'n'.repeat(300)}.pdf`;
  assert.deepEqual(await app.invoke('save_downloaded_file', { filename: long, bytes: PDF }),
    rejected(`Could not write ${join(downloads, long)}: File name too long (os error 36)`));
  assert.deepEqual(await app.invoke('save_downloaded_file', { filename: `../${long}`, bytes: PDF }),
    rejected(`Could not write ${join(downloads, `..${long}`)}: File name too long (os error 36)`));

  const after = await snapshot(root);
  const outside = changes(before, after).filter((path) => !path.startsWith('home/Downloads/'));
  // The folder itself changes as files are added to it; nothing else may.
  assert.deepEqual(outside, ['home/Downloads']);
  assert.deepEqual((await readdir(downloads)).sort(), NAMES.map(([, written]) => written).sort());
  for (const outsider of outsiders)
    await assert.rejects(lstat(outsider), { code: 'ENOENT' }, outsider);
});

// The shell's own operations that the capability suite does not try on an editor page,
// with the arguments that would do harm if one ran; and names the shell does not have.
const OPERATIONS = (dir) => {
  const key = join(dir, '.ssh', 'id_ed25519');
  const none = {};
  return [
    ...['app.bundle_type', 'app.identifier', 'app.register_listener', 'app.remove_listener', 'app.shell_version', 'app.version']
      .map((operation) => [operation, none]),
    ['event.emit_to', { target: 'main', event: 'lumivane://menu/sign-out', payload: null }],
    ['image.new', { rgba: [0, 0, 0, 0], width: 1, height: 1 }], ['image.from_bytes', { bytes: PDF }],
    ['image.from_path', { path: key }], ['image.rgba', { rid: 1 }], ['image.size', { rid: 1 }],
    ...['append', 'create_default', 'get', 'insert', 'is_checked', 'is_enabled', 'items', 'new', 'popup', 'prepend', 'remove',
      'remove_at', 'set_accelerator', 'set_as_app_menu', 'set_as_help_menu_for_macos_app', 'set_as_window_menu',
      'set_as_windows_menu_for_macos_app', 'set_checked', 'set_enabled', 'set_icon', 'set_text', 'text']
      .map((name) => [`menu.${name}`, { rid: 1 }]),
    ['path.basename', { path: key }], ['path.dirname', { path: key }], ['path.extname', { path: key }],
    ['path.is_absolute', { path: key }], ['path.normalize', { path: `${dir}/../..` }], ['path.resolve', { paths: [dir, '.ssh'] }],
    ['path.resolve_directory', { directory: 'home', path: '.ssh/id_ed25519' }],
    ['resources.close', { rid: 1 }],
    ...['get_by_id', 'remove_by_id', 'set_icon', 'set_icon_as_template', 'set_menu', 'set_show_menu_on_left_click',
      'set_temp_dir_path', 'set_title', 'set_tooltip', 'set_visible'].map((name) => [`tray.${name}`, { id: 'main' }]),
    ...['get_all_webviews', 'toggle_devtools', 'position', 'size'].map((name) => [`webview.${name}`, none]),
    ...['available_monitors', 'current_monitor', 'cursor_position', 'get_all_windows', 'inner_position', 'inner_size',
      'is_always_on_top', 'is_closable', 'is_decorated', 'is_enabled', 'is_focused', 'is_fullscreen', 'is_maximizable',
      'is_minimizable', 'is_minimized', 'is_resizable', 'is_visible', 'outer_position', 'outer_size', 'primary_monitor',
      'scale_factor', 'theme'].map((name) => [`window.${name}`, none]),
    ['window.monitor_from_point', { x: 0, y: 0 }],
    ['dialog.save', { title: 'Save', defaultPath: key }],
    ['fs.mkdir', { path: join(dir, 'made-by-page') }], ['fs.read_dir', { path: join(dir, '.ssh') }],
    ['fs.read_file', { path: key }], ['fs.read_text_file', { path: key }], ['fs.read_text_file_lines', { path: key }],
    ['fs.read_text_file_lines_next', { rid: 1 }],
    ['opener.open_path', { path: join(dir, 'run-me.sh') }], ['opener.reveal_item_in_dir', { path: key }],
    ...['arch', 'exe_extension', 'family', 'locale', 'os_type', 'version'].map((name) => [`os.${name}`, none]),
  ].map(([operation, args]) => [operation, args, notAllowed(operation)]).concat(
    ['window.close', 'window.set_title', 'os.hostname', 'fs.write_file', 'fs.remove', 'shell.execute', 'process.spawn']
      .map((operation) => [operation, { path: join(dir, 'run-me.sh'), cmd: 'sh' }, rejected(`command "${operation}" not found`)]));
};

appTest('an editor page is refused every other shell operation, and none of them acts', { launch: launchWith(hostileHome) }, async (app) => {
  const dir = app.home.dirs.home;
  const pid = await startOn(app, '/en/hostile');
  const windows = await visibleWindows(app, { pid });
  assert.equal(windows.length, 1);

  for (const [operation, args, expected] of OPERATIONS(dir))
    assert.deepEqual(await app.invoke(operation, args), expected, operation);

  // Nothing opened a dialog, a developer-tools window, a file or a folder, nor moved the page.
  await assertNothingActed(app, pid, pages['/en/hostile']);
  assert.deepEqual(await visibleWindows(app, { pid }), windows);
  await assert.rejects(lstat(join(dir, 'made-by-page')), { code: 'ENOENT' });
});

appTest('calls forged without the bridge, from the page or its frames, find no handler and run nothing', { launch: launchWith(hostileHome) }, async (app) => {
  const pid = await startOn(app, '/en/hostile-framed');

  const frames = await waitFor('the reports of the three frames', async () => {
    const reports = await app.execute(() => window.reports.filter((report) => report && 'channel' in report));
    return reports.length === 3 && reports;
  }, 30000);
  const own = await app.session.executeAsync(`(done) => (${forgeCalls})(location.href).then(done)`);
  // The handler lives in the bridge's own script world: no page script, in the top
  // document or any frame, finds it to post to.
  assert.deepEqual(frames, [{ channel: false }, { channel: false }, { channel: false }]);
  assert.deepEqual(own, { channel: false });

  // The forged calls would have saved files, gone home, opened the browser and ended the
  // process; the window's own bridge still answers.
  await assertNothingActed(app, pid, pages['/en/hostile-framed']);
  await assert.rejects(readdir(join(app.home.dirs.home, 'Downloads')), { code: 'ENOENT' });
  assert.ok(!app.log().includes('[download] wrote'));
  assert.deepEqual(await app.invoke('platform_name'), answered('linux'));
});

// Each message of the flood was once decoded by the window, and its token copied out, before
// it was refused; now no message from a frame reaches the window at all.
appTest('a frame of another origin flooding the bridge\'s handler posts nothing, and the window stays usable',
  { launch: launchWith(hostileHome) }, async (app) => {
    const pid = await startOn(app, '/en/hostile-flooded');
    const report = await waitFor('the flooding frame\'s report', async () => {
      const reports = await app.execute(() => window.reports.filter((entry) => entry && 'channel' in entry));
      return reports.length === 1 && reports[0];
    }, 120000);
    assert.deepEqual(report, { channel: false });
    assert.ok(evil.requests.some((request) => request.url === '/flood'), 'the frame was loaded');
    await assertNothingActed(app, pid, pages['/en/hostile-flooded']);
    assert.deepEqual(await app.invoke('platform_name'), answered('linux'));
  });

// Ways a hostile page takes the window elsewhere. `act` runs in the page; `from` is the
// page it starts on (default the plain hostile page), `line` the log line of the refusal.
const NAVIGATIONS = () => {
  const editorPort = new URL(service.editorOrigin).port;
  const evilPort = new URL(evil.origin).port;
  const go = (url) => `location.href = ${JSON.stringify(url)}`;
  return [
    { name: 'another origin', act: go(`${evil.origin}/`), line: `[nav] BLOCK ${evil.origin}/` },
    { name: 'the editor as user information', act: go(`http://127.0.0.1:${editorPort}@127.0.0.1:${evilPort}/`),
      line: `[nav] BLOCK http://127.0.0.1:${editorPort}@127.0.0.1:${evilPort}/` },
    { name: 'a backslash before the editor', act: go(`http://127.0.0.1:${evilPort}\\@127.0.0.1:${editorPort}/`),
      line: `[nav] BLOCK ${evil.origin}/@127.0.0.1:${editorPort}/` },
    { name: 'a form sent to another origin', line: `[nav] BLOCK ${evil.origin}/?stolen=1`,
      act: `const f = document.createElement('form'); f.method = 'GET'; f.action = ${JSON.stringify(`${evil.origin}/`)};
        f.innerHTML = '<input name="stolen" value="1">'; document.body.append(f); f.submit()` },
    { name: 'a refresh to another origin', from: pages['/en/hostile-refresh'], line: `[nav] BLOCK ${evil.origin}/` },
    { name: 'a frame moving the top', from: pages['/en/hostile-buster'], line: `[nav] BLOCK ${evil.origin}/` },
    { name: 'a data address', act: go('data:text/html;base64,PHNjcmlwdD5kb2N1bWVudC50aXRsZT0ib3duZWQiPC9zY3JpcHQ+'),
      line: '[nav] BLOCK data:text/html;base64,PHNjcmlwdD5kb2N1bWVudC50aXRsZT0ib3duZWQiPC9zY3JpcHQ+' },
    // The engine refuses a web page's way to a local file before the policy is asked: a
    // web origin may not display a file: address, so the content process drops the load
    // before it makes a navigation action, and no page can get one to the policy (only a
    // load the window itself starts could; the policy's refusal of file: addresses is the
    // unit tests' navigation-policy table). This case shows the page gets nowhere: a link's
    // click is decided within the click, so once click() returns the engine has refused it;
    // the navigation started after it then shows the policy still in charge.
    { name: 'a local file', line: `[nav] BLOCK ${evil.origin}/after-file`, never: '[nav] allow file:',
      act: `const a = document.createElement('a'); a.href = 'file:///etc/passwd'; document.body.append(a); a.click();
        ${go(`${evil.origin}/after-file`)}` },
  ];
};

// Addresses handed to window.open: there is one window, and the page may not ask the
// browser to open anything either.
const WINDOW_OPENS = () => [`${evil.origin}/`, `${service.baseOrigin}/en/account`, 'file:///etc/passwd',
  'lumivane://localhost/index.html', pages['/en/hostile'], 'javascript:document.title="opened"'];

appTest('a hostile page cannot take the window off the editor, nor open another', { launch: launchWith(hostileHome) }, async (app) => {
  const pid = await appPid(app, APP);
  await app.waitForStartUpCheck();
  const windows = await visibleWindows(app, { pid });

  for (const item of NAVIGATIONS()) {
    const start = item.from || pages['/en/hostile'];
    const before = app.log().length;
    await showPage(app, start);
    if (item.act)
      await app.execute((act) => { setTimeout(() => (0, eval)(act), 20); return true; }, item.act);
    await waitFor(`the refusal of ${item.name}`, () => app.log().slice(before).includes(item.line), 20000);
    assert.equal(await app.currentUrl(), start, item.name);
    // An allowed navigation ends any load still going; until it landed, the policy let
    // nothing of the refused address through.
    const fence = `${pages['/en/hostile']}?after-a-refusal`;
    await app.setLocation(fence);
    await app.waitForUrl(fence);
    const refused = item.line.slice('[nav] BLOCK '.length);
    const decided = app.log().slice(before).split('\n').filter((line) => line.includes(refused) && !line.endsWith(item.line));
    assert.deepEqual(decided.filter((line) => /\[nav\] (allow|handing) /.test(line)), [], item.name);
    if (item.never) assert.ok(!app.log().includes(item.never), item.name);
  }

  await showPage(app, pages['/en/hostile']);
  // A javascript: address runs as the page itself and goes nowhere.
  await app.execute(() => { location.href = 'javascript:void(document.title = "still here")'; return true; });
  await waitFor('the javascript address', async () => (await app.execute(() => document.title)) === 'still here');
  assert.equal(await app.currentUrl(), pages['/en/hostile']);

  const opened = await app.execute((urls) => urls.map((url) => window.open(url, '_blank') === null), WINDOW_OPENS());
  assert.deepEqual(opened, WINDOW_OPENS().map(() => true));
  await assertNothingActed(app, pid, pages['/en/hostile']);
  assert.deepEqual(await visibleWindows(app, { pid }), windows);
  assert.equal(await app.execute(() => document.title), 'still here');
});
