// Reaching the running application from outside, as the desktop does: its process and
// environment (found among the processes this test started), its windows and the keyboard
// on its display (xdotool), and later launches of the same program on the same session bus.

import { execFile, spawn } from 'node:child_process';
import { mkdir, readFile, readdir, readlink, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { waitFor, withDetail } from './app.mjs';

const run = promisify(execFile);

async function childrenOf(pid) {
  const children = [];
  for (const task of await readdir(`/proc/${pid}/task`).catch(() => [])) {
    const text = await readFile(`/proc/${pid}/task/${task}/children`, 'utf8').catch(() => '');
    children.push(...text.split(' ').filter(Boolean).map(Number));
  }
  return children;
}

// The application's process: the descendant of the driver that runs `binary`.
export async function appPid(app, binary) {
  return waitFor('the application process', async () => {
    const queue = [app.driver.pid];
    while (queue.length) {
      const pid = queue.shift();
      if ((await readlink(`/proc/${pid}/exe`).catch(() => '')) === binary) return pid;
      queue.push(...await childrenOf(pid));
    }
    return null;
  });
}

// Whether the process has a shared library of that name mapped, whichever version.
export async function mapsLibrary(pid, name) {
  const maps = await readFile(`/proc/${pid}/maps`, 'utf8').catch(() => '');
  return maps.split('\n').some((line) => line.split('/').pop().startsWith(`${name}.so.`));
}

export async function environmentOf(pid) {
  const text = await readFile(`/proc/${pid}/environ`, 'utf8');
  return Object.fromEntries(text.split('\0').filter(Boolean).map((entry) => {
    const at = entry.indexOf('=');
    return [entry.slice(0, at), entry.slice(at + 1)];
  }));
}

export function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

function xdotool(app, ...args) {
  return run('xdotool', args, { env: { ...process.env, DISPLAY: app.display.display } });
}

// The visible windows named `name` (all when `pid` is not given).
export async function visibleWindows(app, { name = 'Lumivane', pid } = {}) {
  // Every condition must hold (xdotool's default is any of them).
  const args = ['search', '--all', '--onlyvisible'];
  if (pid) args.push('--pid', String(pid));
  args.push('--name', `^${name}$`);
  try {
    const { stdout } = await xdotool(app, ...args);
    return stdout.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool answers 1 when nothing matches
  }
}

// The item each accelerator of the application's menu chooses (window/menu_layout.cpp), as
// the log names it.
const CHOSEN_BY_ACCELERATOR = {
  'ctrl+o': 'open_pdf', 'ctrl+shift+h': 'go_home', 'ctrl+s': 'save', 'ctrl+shift+s': 'save_as',
  'ctrl+z': 'undo', 'ctrl+y': 'redo', 'ctrl+x': 'cut', 'ctrl+c': 'copy', 'ctrl+v': 'paste', 'ctrl+a': 'select-all',
  'ctrl+m': 'minimize',
};

// The key a page hears (KeyboardEvent.key, in lower case) for an xdotool key name: the key
// without its modifiers, under the page's name where the two names differ.
const PAGE_KEY_NAMES = { return: 'enter', space: ' ', backspace: 'backspace', up: 'arrowup', down: 'arrowdown', left: 'arrowleft', right: 'arrowright' };
function pageKeyOf(key) {
  const name = key.split('+').pop().toLowerCase();
  return PAGE_KEY_NAMES[name] || name;
}

// How many releases of `key` the page has heard since it first was asked; the first
// question starts the count.
function releasesHeard(app, key) {
  return app.execute((key) => {
    if (!window.lumivaneKeysReleased) {
      window.lumivaneKeysReleased = [];
      window.addEventListener('keyup', (event) => window.lumivaneKeysReleased.push(event.key.toLowerCase()), true);
    }
    return window.lumivaneKeysReleased.filter((heard) => heard === key).length;
  }, key);
}

const linesOf = (app, line) => app.logLines().filter((written) => written.endsWith(line)).length;

// Notes what the key of `step` is to change, before it goes in; answers a wait until it has.
async function effectOf(app, step, menuProbe) {
  const { key } = step;
  if (step.menu !== undefined) {
    const probe = await menuProbe();
    return () => windowShows(probe, 'menu', step.menu, { what: `the menu bar, after ${key},` });
  }
  const chosen = step.chooses || CHOSEN_BY_ACCELERATOR[key];
  if (chosen) {
    const line = `[menu] ${chosen} chosen`;
    const before = linesOf(app, line);
    return () => waitFor(`the log line "${line}" after ${key}`, () => linesOf(app, line) > before);
  }
  const heard = pageKeyOf(key);
  const before = await releasesHeard(app, heard);
  return () => waitFor(`the page to hear the release of ${key}`, async () => (await releasesHeard(app, heard)) > before);
}

// Types keys into the application's main window (of the process `target`) as a user would,
// each once the key before it has taken effect. A key is an xdotool key name ("ctrl+s",
// "Return") or a step { key, menu } or { key, chooses }, and is done once
//   { key, menu }     the menu bar shows `menu`: the open menu ("File"), then the item
//                     selected in it ("File > Exit"), read through the accessibility bus
//                     (the application needs ACCESSIBILITY_BRIDGE);
//   { key, chooses }  the log says that the menu item `chooses` was chosen;
//   an accelerator    the log says that its item was chosen;
//   any other key     the page has heard it released.
// `target` may be { window } instead, another window of the application (a script dialog,
// a context menu): it takes one key, and the caller waits for what the key does there.
export async function pressKeys(app, target, ...keys) {
  if (typeof target === 'object') {
    if (keys.length !== 1) throw new Error(`one key at a time into another window, not ${keys.length}`);
    await xdotool(app, 'windowfocus', '--sync', target.window);
    await xdotool(app, 'key', '--clearmodifiers', keys[0]);
    return;
  }
  const window = (await waitFor('the main window on the display', () => visibleWindows(app, { pid: target }).then((w) => w.length && w)))[0];
  let probe = null;
  const menuProbe = async () => {
    probe = probe || await accessibilityProbe(app, target, 'Lumivane');
    return probe;
  };
  await xdotool(app, 'windowfocus', '--sync', window);
  // What the menu bar shows before each key, the menus being closed at first: a menu step
  // must change it, or its wait would pass before the key has gone in.
  let shown = '';
  for (const key of keys) {
    const step = typeof key === 'string' ? { key } : key;
    if (step.menu === shown) throw new Error(`${step.key} would leave the menu bar showing "${shown}": nothing to wait for`);
    shown = step.menu === undefined ? '' : step.menu;
    const done = await effectOf(app, step, menuProbe);
    await xdotool(app, 'key', '--clearmodifiers', step.key);
    await done();
  }
}

// Starts the program again beside the running instance, with its environment (so the same
// display, home and session bus). Answers at once: `output()` is what it wrote so far and
// `ended` settles with { code, signal, elapsed } when it ends; `onOutput` hears the whole
// output each time more arrives.
export function startAgain(binary, environment, { args = [], cwd = '/', onOutput = () => {} } = {}) {
  const started = performance.now();
  const child = spawn(binary, args, { cwd, env: environment, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const read = (bytes) => {
    output += bytes;
    onOutput(output);
  };
  child.stdout.on('data', read);
  child.stderr.on('data', read);
  const ended = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal, elapsed: performance.now() - started }));
  });
  return { child, pid: child.pid, output: () => output, ended };
}

// As startAgain, then waits until the launch ends, its output satisfies `until`, or
// `timeout` ms pass.
export function launchAgain(binary, environment, { args = [], cwd = '/', timeout = 30000, until = () => false } = {}) {
  return new Promise((resolve) => {
    let later = null;
    const running = () => resolve({ running: true, child: later.child, pid: later.pid, output: later.output });
    later = startAgain(binary, environment, { args, cwd, onOutput: (text) => { if (until(text)) running(); } });
    const timer = setTimeout(running, timeout);
    later.ended.then((outcome) => {
      clearTimeout(timer);
      resolve({ running: false, ...outcome, output: later.output });
    });
  });
}

// Takes the keyboard focus away from every window: the display's root window gets it.
export async function focusRootWindow(app) {
  const { stdout } = await xdotool(app, 'search', '--maxdepth', '0', '');
  await xdotool(app, 'windowfocus', stdout.trim().split('\n')[0]);
}

// The accessibility bridge on in the application, so that the state of its windows (the
// main window's menu bar, a file dialog) can be read through the accessibility bus.
export const ACCESSIBILITY_BRIDGE = { NO_AT_BRIDGE: undefined };

// GTK's file chooser opens on "Recent" unless told otherwise; starting in the working
// folder lets a typed path be taken at once, as in a user's usual setup. The settings come
// from a key file in the test home (CHOOSER_SETTINGS in the application's environment)
// instead of the memory backend. The accessibility bridge is on, so that the dialog's
// state can be read through the accessibility bus.
export const CHOOSER_SETTINGS = { GSETTINGS_BACKEND: 'keyfile', ...ACCESSIBILITY_BRIDGE };
export async function chooserStartsInFolder(home) {
  const folder = join(home.dirs.config, 'glib-2.0', 'settings');
  await mkdir(folder, { recursive: true });
  await writeFile(join(folder, 'keyfile'), "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
}

// What reads the windows titled `title` of the process `pid` through its accessibility bus.
async function accessibilityProbe(app, pid, title) {
  const environment = await environmentOf(pid);
  if (environment.NO_AT_BRIDGE && environment.NO_AT_BRIDGE !== '0')
    throw new Error(`the window "${title}" is read through the accessibility bus, which the application was started without: launch it with ACCESSIBILITY_BRIDGE`);
  return {
    pid, title,
    env: { ...process.env, DISPLAY: app.display.display, DBUS_SESSION_BUS_ADDRESS: environment.DBUS_SESSION_BUS_ADDRESS, NO_AT_BRIDGE: '0' },
  };
}

// Waits, through the accessibility bus of the window's process, until the window shows
// `until` (see helpers/atspi_probe.py); answers the state last seen.
const PROBE = fileURLToPath(new URL('../helpers/atspi_probe.py', import.meta.url));
async function windowShows(probe, until, value, { timeout = 20000, what = `the dialog "${probe.title}"` } = {}) {
  const args = [PROBE, String(probe.pid), probe.title, String(timeout), until, ...(value === undefined ? [] : [value])];
  try {
    const { stdout } = await run('/usr/bin/python3', args, { env: probe.env, timeout: timeout + 10000 });
    return JSON.parse(stdout);
  } catch (error) {
    throw withDetail(new Error(`${what} never showed ${until}${value === undefined ? '' : ` "${value}"`}`),
      ` (last seen: ${`${error.stdout}`.trim() || error.message})`);
  }
}

// What each step does to the dialog, as the accessibility bus shows it.
function dialogEffectOf(step, answering) {
  if (answering) return ['gone'];
  if (step.text !== undefined) return ['text', step.text];
  if (step.key === 'ctrl+l') return ['focused-text'];
  if (step.key === 'ctrl+a') return ['all-selected'];
  throw new Error(`no known effect of the key ${step.key} in a file dialog`);
}

// Types into the native file dialog titled `title` and presses keys, as a user would:
// each step is { key } (an xdotool key name) or { text }. The last step answers the dialog,
// and the dialog is gone once this returns. Each step waits until the dialog shows what it
// did (the location field focused, its text selected or typed, the dialog gone), so no key
// goes in before the previous one took effect.
export async function answerDialog(app, title, keys) {
  const env = { ...process.env, DISPLAY: app.display.display };
  // Only a shown dialog takes the keyboard; one of an earlier answer may linger unmapped.
  const { stdout } = await run('xdotool', ['search', '--sync', '--onlyvisible', '--name', `^${title}$`], { env, timeout: 20000 });
  const window = stdout.trim().split('\n')[0];
  const pid = Number((await run('xdotool', ['getwindowpid', window], { env })).stdout.trim());
  const probe = await accessibilityProbe(app, pid, title);
  const shown = async () => (await visibleWindows(app, { name: title })).includes(window);
  const send = async (step, answering) => {
    try {
      if (step.key) await run('xdotool', ['key', '--window', window, '--clearmodifiers', step.key], { env });
      else await run('xdotool', ['type', '--window', window, '--delay', '20', step.text], { env });
    } catch (error) {
      // The answering key closes the dialog, which may be gone before xdotool has sent the
      // key's release to its window. Any other step needs the dialog still there.
      if (!(answering && /BadWindow/.test(`${error.stderr}`) && !(await shown()))) throw error;
    }
  };
  await run('xdotool', ['windowfocus', '--sync', window], { env });
  await windowShows(probe, 'shown');
  for (const [index, step] of keys.entries()) {
    const answering = index === keys.length - 1;
    try {
      await send(step, answering);
      await windowShows(probe, ...dialogEffectOf(step, answering));
    } catch (error) {
      // What the dialog shows says where the typed answer went.
      const file = !(await shown()) ? null
        : await app.windowScreenshot(`dialog ${title}`, window).catch(() => null);
      throw withDetail(error, file ? ` (dialog: ${file})` : '');
    }
  }
  await waitFor(`the dialog "${title}" to close`, async () => !(await shown()), 20000);
}
