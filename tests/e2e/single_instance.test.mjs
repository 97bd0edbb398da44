// One instance per session: a later launch on the same session bus hands its command line
// to the running instance and ends, waiting for a busy one; only a launch that finds no
// owner of the application's name runs on its own.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, readFile, readdir, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { APP, FIXTURE_APP, appTest, sleep, waitFor } from './lib/app.mjs';
import { appPid, environmentOf, focusRootWindow, isRunning, launchAgain, startAgain, visibleWindows } from './lib/desktop_session.mjs';
import { closedPortOrigin } from './lib/http_server.mjs';
import { boundFileName, editorReady, localPage, standInService, writePdf } from './lib/stand_in_service.mjs';

const stand = standInService();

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

  // The later launch ends once the running instance has handled its command line. It goes
  // on serving its page: a call through its main loop is answered before anything is looked
  // at, and nothing of the later launch (its arguments, its folder) was logged.
  assert.deepEqual(await app.invoke('platform_name'), { ok: true, value: 'linux' });
  assert.ok(!app.log().includes('later launch'), app.log());
  assert.ok(!app.log().includes('Scan.PDF'), app.log());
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

const WAITING = 'lumivane: waiting for the running instance to answer...';

// Stops the running instance for the length of `body`, as a keyring prompt or a stalled
// disk would hold it, and lets it go on afterwards in every case.
async function whileStopped(pid, body) {
  process.kill(pid, 'SIGSTOP');
  try {
    return await body();
  } finally {
    process.kill(pid, 'SIGCONT');
  }
}

stand.homeTest('a later launch waits for a stopped instance, which opens its PDF once it resumes',
  async (home) => [await writePdf(join(home.dirs.home, 'late.pdf'), 'late')],
  async (home, launch, [late]) => {
    const app = await launch();
    await stand.signIn(app);
    await app.waitForUrl(localPage('welcome.html'));
    const pid = await appPid(app, APP);
    const windows = await visibleWindows(app);
    assert.equal(windows.length, 1);
    const env = await environmentOf(pid);

    let later;
    await whileStopped(pid, async () => {
      later = startAgain(APP, env, { args: [late] });
      await waitFor('the later launch to say that it waits', () => later.output().includes(WAITING), 20000);
      assert.equal(isRunning(later.pid), true, later.output());
      assert.deepEqual(await visibleWindows(app), windows);
    });
    const ended = await later.ended;
    assert.equal(ended.code, 0, later.output());
    const uuid = await stand.editorUuid(app);
    await editorReady(app);
    assert.equal(await boundFileName(app), 'late.pdf');
    assert.deepEqual(await stand.serviceCopy(uuid), await readFile(late));
    assert.deepEqual(await visibleWindows(app), windows);
  });

// The users' bounds (3 s before the notice, 60 s before giving up) shortened for the
// later launches of the cases that wait them out: a twentieth (3 s before giving up) where
// the running instance is stopped throughout, a tenth (6 s) where a launch must get as far
// as turning its bound off within it.
const bounds = (scale) => ({ env: { LUMIVANE_TEST_BOUND_SCALE: String(scale) }, giveUpMs: 60000 * scale });
const STOPPED_BOUNDS = bounds(0.05);
const SHORT_BOUNDS = bounds(0.1);

appTest('a later launch gives up on an instance that never answers, touching nothing', { launch }, async (app) => {
  const pid = await appPid(app, FIXTURE_APP);
  await app.waitForStartUpCheck();
  const data = join(app.home.dirs.data, 'com.lumivane.desktop');
  await mkdir(data, { recursive: true });
  await writeFile(join(data, 'folders.json'), '["/nowhere"]\n');
  const before = await snapshot(data);
  const env = await environmentOf(pid);

  const ended = await whileStopped(pid, async () => {
    const later = startAgain(FIXTURE_APP, { ...env, ...STOPPED_BOUNDS.env }, { args: ['given-up.pdf'] });
    const outcome = await later.ended;
    assert.notEqual(outcome.code, 0, later.output());
    assert.match(later.output(), /lumivane: the running Lumivane did not answer within 3 seconds; giving up without opening anything\n/);
    assert.ok(later.output().includes(WAITING));
    return outcome;
  });
  // It waited the bound out, and not much longer than the bound.
  assert.ok(ended.elapsed >= STOPPED_BOUNDS.giveUpMs - 100, `it gave up after ${ended.elapsed} ms`);
  assert.ok(ended.elapsed < STOPPED_BOUNDS.giveUpMs + 10000, `it gave up after ${ended.elapsed} ms`);
  assert.deepEqual(await snapshot(data), before);

  // Only the launch after it reaches the resumed instance.
  const next = await launchAgain(FIXTURE_APP, env, { args: ['next.pdf'] });
  assert.equal(next.code, 0, next.output());
  assert.ok(!app.log().includes('given-up.pdf'), 'the launch that gave up must not have been handed over');
  assert.equal((await visibleWindows(app)).length, 1);
});

appTest('a launch that finds no owner of the name runs as an instance of its own', { launch }, async (app) => {
  const pid = await appPid(app, FIXTURE_APP);
  await app.waitForStartUpCheck();
  const env = await environmentOf(pid);
  // The instance ends without a word; the bus takes its name back.
  process.kill(pid, 'SIGKILL');
  await waitFor('the instance to end', () => !isRunning(pid));
  const own = startAgain(FIXTURE_APP, env);
  try {
    await waitFor('a window of its own', async () => (await visibleWindows(app, { pid: own.pid })).length === 1, 30000);
    assert.ok(!own.output().includes(WAITING), own.output());
  } finally {
    own.child.kill('SIGTERM');
    await own.ended;
  }
});

// Owns the application's name on the session bus until the first call to its action list,
// which it answers as it leaves the bus: an instance that was quitting.
function quittingOwner(env) {
  const child = spawn(process.env.LUMIVANE_BUS_NAME_STAND_IN, ['com.lumivane.desktop'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (bytes) => { output += bytes; });
  child.stderr.on('data', (bytes) => { output += bytes; });
  const ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return { child, output: () => output, ended };
}

const TIME_OUT_OFF = '[single-instance] this launch became the running instance; the hand-over time-out is off';

appTest('a launch whose answering instance then leaves the bus becomes the instance and stays', { launch }, async (app) => {
  const pid = await appPid(app, FIXTURE_APP);
  await app.waitForStartUpCheck();
  const env = { ...(await environmentOf(pid)), LUMIVANE_LOG: 'info', ...SHORT_BOUNDS.env };
  process.kill(pid, 'SIGKILL');
  await waitFor('the instance to end', () => !isRunning(pid));

  const owner = quittingOwner(env);
  await waitFor('the stand-in to own the name', () => owner.output().includes('owning'));
  const started = performance.now();
  const own = startAgain(FIXTURE_APP, env);
  try {
    assert.equal(await owner.ended, 0, owner.output());
    assert.ok(owner.output().includes('answered'), owner.output());
    await waitFor('the launch to turn its hand-over time-out off', () => own.output().includes(TIME_OUT_OFF), 30000);
    await waitFor('a window of its own', async () => (await visibleWindows(app, { pid: own.pid })).length === 1, 30000);
    // Past the bound after which a hand-over gives up, nothing ends it.
    await sleep(Math.max(0, started + SHORT_BOUNDS.giveUpMs + 3000 - performance.now()));
    assert.ok(isRunning(own.pid), own.output());
    assert.ok(!own.output().includes('did not answer'), own.output());
    assert.equal((await visibleWindows(app, { pid: own.pid })).length, 1);
  } finally {
    owner.child.kill('SIGTERM');
    own.child.kill('SIGTERM');
    await own.ended;
  }
});
