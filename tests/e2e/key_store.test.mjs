// The cookie jar's key store is chosen after the window is up and never prompts: a keyring
// whose collection is locked counts as no Secret Service for the run.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { FIXTURE_APP, appTest, waitFor } from './lib/app.mjs';
import { appPid, environmentOf, isRunning, startAgain, visibleWindows } from './lib/desktop_session.mjs';
import { closedPortOrigin } from './lib/http_server.mjs';

const run = promisify(execFile);

const launch = async () => {
  const origin = await closedPortOrigin();
  return { binary: FIXTURE_APP, env: { LUMIVANE_EDITOR_URL: origin, LUMIVANE_BASE_URL: origin } };
};

appTest('a locked keyring is not unlocked: the next run shows its window and goes on with the key file', { launch }, async (app) => {
  const pid = await appPid(app, FIXTURE_APP);
  await app.waitForStartUpCheck();
  const env = { ...(await environmentOf(pid)), LUMIVANE_LOG: 'debug', LUMIVANE_LOG_STYLE: 'never' };
  // The first run made its key in the session's keyring; the keyring is then locked, as
  // after the screen was locked.
  await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.secrets', '--object-path', '/org/freedesktop/secrets',
    '--method', 'org.freedesktop.Secret.Service.Lock', "['/org/freedesktop/secrets/aliases/default']"], { env });
  process.kill(pid, 'SIGKILL');
  await waitFor('the first run to end', () => !isRunning(pid));

  const next = startAgain(FIXTURE_APP, env);
  try {
    await waitFor('a window of its own', async () => (await visibleWindows(app, { pid: next.pid })).length === 1, 30000);
    // The start-up task got past the key store: the check sent the window on to sign-in.
    await waitFor('the sign-in page', () => next.output().includes('[nav] allow lumivane://localhost/login.html'), 30000);
    // No prompt of the keyring's came up beside it: the one named window is its own.
    const every = await visibleWindows(app, { name: '.+' });
    const names = await Promise.all(every.map(async (id) => (await run('xdotool', ['getwindowname', id], { env: { ...process.env, DISPLAY: app.display.display } })).stdout.trim()));
    assert.deepEqual(names, ['Lumivane'], next.output());
    assert.deepEqual(every, await visibleWindows(app, { pid: next.pid }));
    assert.ok(isRunning(next.pid), next.output());
  } finally {
    next.child.kill('SIGTERM');
    await next.ended;
  }
});
