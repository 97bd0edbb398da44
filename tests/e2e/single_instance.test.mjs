// One instance per session: a later launch on the same session bus hands its command line
// to the running instance and ends; a launch whose running instance does not answer runs
// on its own.

import assert from 'node:assert/strict';
import { mkdir, readFile, readdir, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { FIXTURE_APP, appTest, waitFor } from './lib/app.mjs';
import { appPid, environmentOf, focusRootWindow, isRunning, launchAgain, visibleWindows } from './lib/desktop_session.mjs';
import { closedPortOrigin } from './lib/http_server.mjs';

const launch = async () => {
  const origin = await closedPortOrigin();
  return { binary: FIXTURE_APP, env: { LUMIVANE_EDITOR_URL: origin, LUMIVANE_BASE_URL: origin } };
};

async function snapshot(folder) {
  const files = {};
  for (const name of (await readdir(folder)).sort()) {
    const info = await stat(join(folder, name));
    files[name] = { mtime: info.mtimeMs, size: info.size, bytes: info.isFile() ? await readFile(join(folder, name), 'base64') : null };
  }
  return files;
}

appTest('a later launch hands over its arguments and working directory, exits 0, and opens nothing', { launch }, async (app) => {
  const pid = await appPid(app, FIXTURE_APP);
  await app.waitForStartUpCheck();
  const data = join(app.home.dirs.data, 'com.lumivane.desktop');
  await mkdir(data, { recursive: true });
  await writeFile(join(data, 'cookies.json'), 'LUMIVANE-SECRETBOX-1\nnot really sealed');
  await writeFile(join(data, 'folders.json'), '["/nowhere"]\n');
  const before = await snapshot(data);
  const windows = await visibleWindows(app);
  assert.equal(windows.length, 1);

  const cwd = join(app.home.dirs.root, 'a folder');
  await mkdir(cwd);
  await writeFile(join(cwd, 'Scan.PDF'), '%PDF-1.4\n%%EOF\n');
  const later = await launchAgain(FIXTURE_APP, await environmentOf(pid), { args: ['report.txt', 'Scan.PDF'], cwd });
  assert.equal(later.running, false, 'the later launch must end by itself');
  assert.equal(later.code, 0, later.output());
  // It was answered by the running instance, not given up on it.
  assert.ok(!later.output().includes('[single-instance] the running instance does not answer'), later.output());

  await app.waitForLog(`[single-instance] later launch: ${JSON.stringify([FIXTURE_APP, 'report.txt', 'Scan.PDF'])} in ${JSON.stringify(cwd)}`);
  // The running instance goes on serving its page: a call through its main loop, after the
  // later launch was handled there, is answered before anything is looked at.
  assert.deepEqual(await app.invoke('platform_name'), { ok: true, value: 'linux' });
  assert.deepEqual(await visibleWindows(app), windows);
  assert.deepEqual(await snapshot(data), before);
  assert.ok(isRunning(pid));
});

appTest('a later launch brings the main window back into focus', { launch }, async (app) => {
  const pid = await appPid(app, FIXTURE_APP);
  await app.waitForStartUpCheck();
  const focused = async () => (await app.invoke('window.is_focused')).value;
  await waitFor('the window to have the focus', focused);
  await focusRootWindow(app);
  await waitFor('the window to lose the focus', async () => !(await focused()));
  const later = await launchAgain(FIXTURE_APP, await environmentOf(pid));
  assert.equal(later.code, 0);
  await waitFor('the focus back on the main window', focused);
});

appTest('a launch whose running instance does not answer runs as an instance of its own', { launch }, async (app) => {
  const pid = await appPid(app, FIXTURE_APP);
  await app.waitForStartUpCheck();
  const env = await environmentOf(pid);
  process.kill(pid, 'SIGSTOP');
  let own;
  try {
    own = await launchAgain(FIXTURE_APP, env, { timeout: 60000, until: (output) => output.includes('[single-instance] the running instance does not answer') });
    assert.equal(own.running, true, `the launch ended: ${own.code} ${own.output && own.output()}`);
    assert.match(own.output(), /WARN {2}lumivane_desktop_lib\] \[single-instance\] the running instance does not answer \(.+\); starting one of our own/);
    await waitFor('a window of its own', async () => (await visibleWindows(app, { pid: own.pid })).length === 1, 20000);
  } finally {
    if (own && own.running) own.child.kill('SIGTERM');
    process.kill(pid, 'SIGCONT');
  }
  assert.deepEqual(await app.invoke('platform_name'), { ok: true, value: 'linux' });
});
