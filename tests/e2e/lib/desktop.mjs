// A throw-away desktop for one run of the application: its own home and XDG folders, an
// X display, and a stand-in for the system's default handlers that records what it opens.

import { spawn } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export async function makeHome() {
  const root = await mkdtemp(join(tmpdir(), 'lumivane-e2e-'));
  const dirs = {
    root,
    home: join(root, 'home'),
    data: join(root, 'home/.local/share'),
    config: join(root, 'home/.config'),
    cache: join(root, 'home/.cache'),
    state: join(root, 'home/.local/state'),
    runtime: join(root, 'runtime'),
  };
  for (const dir of Object.values(dirs))
    await mkdir(dir, { recursive: true });
  await chmod(dirs.runtime, 0o700);
  return {
    dirs,
    env: {
      HOME: dirs.home,
      XDG_DATA_HOME: dirs.data,
      XDG_CONFIG_HOME: dirs.config,
      XDG_CACHE_HOME: dirs.cache,
      XDG_STATE_HOME: dirs.state,
      XDG_RUNTIME_DIR: dirs.runtime,
      GSETTINGS_BACKEND: 'memory',
      NO_AT_BRIDGE: '1',
      GDK_BACKEND: 'x11',
    },
    remove: () => rm(root, { recursive: true, force: true }),
  };
}

const HANDLED_TYPES = ['x-scheme-handler/http', 'x-scheme-handler/https', 'application/pdf', 'inode/directory',
  'application/x-desktop', 'application/x-shellscript', 'text/plain', 'application/octet-stream'];

// Makes a recording program the default handler for web links, PDF files, folders, and the
// kinds of file a default handler might run (desktop entries, scripts, plain text): every
// URI it is asked to open is appended, one a line, to the returned file.
export async function installRecordingOpener(home) {
  const record = join(home.dirs.root, 'opened.txt');
  const program = join(home.dirs.root, 'record-open');
  await writeFile(program, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  await chmod(program, 0o755);
  const applications = join(home.dirs.data, 'applications');
  await mkdir(applications, { recursive: true });
  await writeFile(join(applications, 'lumivane-test-opener.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Recording opener', `Exec=${program} %u`, 'NoDisplay=true',
    `MimeType=${HANDLED_TYPES.join(';')};`, '',
  ].join('\n'));
  await writeFile(join(home.dirs.config, 'mimeapps.list'), [
    '[Default Applications]', ...HANDLED_TYPES.map((type) => `${type}=lumivane-test-opener.desktop`), '',
  ].join('\n'));
  return {
    async opened() {
      try {
        return (await readFile(record, 'utf8')).split('\n').filter(Boolean);
      } catch (error) {
        if (error.code === 'ENOENT') return [];
        throw error;
      }
    },
  };
}

// An Xvfb server on a display number it picks itself (-displayfd), so parallel runs never
// race for one. -noreset keeps the server as it is when its last client leaves, as between
// the launches of one test. -r turns key repeat off: on a busy machine xdotool may hold a
// key down longer than the repeat delay, and a typed path then gets the key twice.
export async function startDisplay() {
  const server = spawn(process.env.XVFB || 'Xvfb', ['-displayfd', '3', '-noreset', '-r', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let errors = '';
  server.stderr.on('data', (bytes) => { errors += bytes; });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (bytes) => {
      text += bytes;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    server.on('exit', (code) => reject(new Error(`Xvfb ended (${code}): ${errors}`)));
  });
  let stopping = false;
  let ended = null;
  server.once('exit', (code, signal) => {
    if (!stopping) ended = signal || code;
  });
  return {
    display,
    // What the server said, and whether it ended under a running test (which takes the
    // application with it, so that the failure is not read as the application's).
    report: () => `Xvfb ${display}${ended === null ? '' : ` ended while in use (${ended})`}: ${errors.trim() || 'no messages'}`,
    stop: () => new Promise((resolve) => {
      stopping = true;
      if (server.exitCode !== null || server.signalCode !== null) return resolve();
      server.once('exit', resolve);
      server.kill('SIGTERM');
    }),
  };
}
