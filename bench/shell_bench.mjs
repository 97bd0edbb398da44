// The window shell's benchmark (not run by CTest; see README.md):
//  1. time from process start to the first paint of "loading.html", Lumivane against
//     WebKitGTK's MiniBrowser showing the same page, alternating in one run (target ≤ 1.15×);
//  2. resident memory of the application and its web process on "loading.html", against
//     MiniBrowser's with its window brought to the application's window size (target ≤ 1.05×);
//  3. round trip of invoke('platform_name') from the page: median and 99th percentile over
//     1,000 calls (target: median ≤ 1 ms).
// Usage: node bench/shell_bench.mjs [runs, default 5]   (after building `lumivane` and
// `first_paint_probe`; LUMIVANE_APP, FIRST_PAINT_PROBE and MINIBROWSER override the paths.)

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchApp, sleep } from '../tests/e2e/lib/app.mjs';
import { makeHome, startDisplay } from '../tests/e2e/lib/desktop.mjs';
import { webProcessesBelow } from './process_table.mjs';

const top = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const APP = process.env.LUMIVANE_APP || join(top, 'build/native/shell/lumivane');
const PROBE = process.env.FIRST_PAINT_PROBE || join(top, 'build/bench/first_paint_probe');
const MINIBROWSER = process.env.MINIBROWSER || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const RUNS = Number(process.argv[2] || 5);
const MEMORY_TARGET = 1.05;
const START_PAGE_BACKGROUND = 'f5f6fb';
const PIXEL = [400, 400]; // inside both windows' web views, away from the spinner

for (const [name, path] of [['lumivane', APP], ['first_paint_probe', PROBE], ['MiniBrowser', MINIBROWSER]]) {
  if (!existsSync(path)) {
    console.error(`shell_bench: ${name} not found at ${path}`);
    process.exit(2);
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.ceil(values.length * p) - 1)];

// A service that accepts connections and never answers: the start-up session check waits,
// so the window stays on the start page for the whole measurement.
async function silentService() {
  const sockets = new Set();
  const server = createServer((socket) => { sockets.add(socket); });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => { for (const socket of sockets) socket.destroy(); server.close(); },
  };
}

function sessionBus(env) {
  const output = execFileSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], { env, encoding: 'utf8' });
  const [address, pid] = output.trim().split('\n');
  return { address, stop: () => { try { process.kill(Number(pid)); } catch { /* gone */ } } };
}

function residentKiB(pid) {
  const match = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) : 0;
}

// The program's own resident memory and that of every web process below it.
function programAndWebProcessKiB(pid) {
  const program = residentKiB(pid);
  const web = webProcessesBelow(pid).reduce((sum, process) => sum + residentKiB(process), 0);
  return { program, web, total: program + web };
}

function xdotool(env, ...args) {
  return execFileSync('xdotool', args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
}

// The largest window of the process that is shown (its toplevel; GTK's 10×10 group leader
// and the 1×1 helpers are never larger), with its size; null while it has none.
function largestWindow(pid, env) {
  let ids = [];
  try {
    ids = xdotool(env, 'search', '--onlyvisible', '--pid', String(pid)).split('\n').filter(Boolean);
  } catch { /* xdotool exits 1 while there is none */ }
  let largest = null;
  for (const id of ids) {
    let geometry = null;
    try {
      geometry = /Geometry: (\d+)x(\d+)/.exec(xdotool(env, 'getwindowgeometry', id));
    } catch { /* gone meanwhile */ }
    if (!geometry) continue;
    const [width, height] = geometry.slice(1).map(Number);
    if (!largest || width * height > largest.width * largest.height) largest = { id, width, height };
  }
  return largest;
}

async function mainWindow(pid, env) {
  for (const deadline = performance.now() + 30000; performance.now() < deadline; await sleep(100)) {
    const window = largestWindow(pid, env);
    if (window && window.width > 100 && window.height > 100) return window;
  }
  let tree = '';
  try { tree = execFileSync('xwininfo', ['-root', '-tree'], { env, encoding: 'utf8' }); } catch { /* none */ }
  throw new Error(`no window of process ${pid} was shown; the screen's windows:\n${tree}`);
}

// `size`: the window size to bring the program's window to before it is measured.
async function measure(program, args, env, size = null) {
  const probe = spawn(PROBE, [String(PIXEL[0]), String(PIXEL[1]), START_PAGE_BACKGROUND, '--', program, ...args],
    { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let text = '';
  probe.stdout.on('data', (bytes) => { text += bytes; });
  const code = await new Promise((done) => probe.on('exit', done));
  if (code !== 0) throw new Error(`${program} did not paint the start page`);
  const { pid, ms } = JSON.parse(text);
  let window = await mainWindow(pid, env);
  if (size && (window.width !== size.width || window.height !== size.height)) {
    xdotool(env, 'windowsize', '--sync', window.id, String(size.width), String(size.height));
    window = await mainWindow(pid, env);
    if (window.width !== size.width || window.height !== size.height)
      throw new Error(`${program}'s window is ${window.width}×${window.height}, not ${size.width}×${size.height}`);
  }
  await sleep(3000); // let the page and its processes settle (and repaint at the new size)
  const resident = programAndWebProcessKiB(pid);
  console.log(`${program.split('/').pop()}: first paint ${ms.toFixed(0)} ms; window ${window.width}×${window.height}; resident ${(resident.total / 1024).toFixed(1)} MiB `
    + `(program ${(resident.program / 1024).toFixed(1)}, web process ${(resident.web / 1024).toFixed(1)})`);
  try { process.kill(-pid, 'SIGTERM'); } catch { /* gone */ }
  while (existsSync(`/proc/${pid}`) && !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z')) await sleep(50);
  // Its window off the screen before the next program starts, whose first paint is watched
  // on the same pixel.
  for (const deadline = performance.now() + 10000; performance.now() < deadline && largestWindow(pid, env); ) await sleep(50);
  return { ms, kib: resident.total, size: { width: window.width, height: window.height } };
}

async function startupAndMemory(service) {
  const display = await startDisplay();
  const results = { lumivane: [], minibrowser: [] };
  try {
    const base = { PATH: process.env.PATH, LANG: 'C.UTF-8', DISPLAY: display.display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };
    const bus = sessionBus(base);
    try {
      const page = `file://${join(top, 'src/loading.html')}`;
      for (let run = 0; run < RUNS; run++) {
        // The application goes first in the first run, so that its window's size is known.
        for (const which of run % 2 ? ['minibrowser', 'lumivane'] : ['lumivane', 'minibrowser']) {
          const home = await makeHome();
          const env = { ...base, ...home.env, DBUS_SESSION_BUS_ADDRESS: bus.address,
            LUMIVANE_BASE_URL: service.origin, LUMIVANE_EDITOR_URL: service.origin };
          try {
            // MiniBrowser's size option does nothing: its window is resized once shown.
            results[which].push(which === 'lumivane' ? await measure(APP, [], env)
              : await measure(MINIBROWSER, [page], env, results.lumivane[0].size));
          } finally {
            await home.remove();
          }
        }
      }
    } finally {
      bus.stop();
    }
  } finally {
    await display.stop();
  }
  return results;
}

async function roundTrip(service) {
  const app = await launchApp({ binary: APP, env: { LUMIVANE_BASE_URL: service.origin, LUMIVANE_EDITOR_URL: service.origin, LUMIVANE_LOG: 'off' } });
  try {
    return await app.session.executeAsync((calls, done) => {
      // The page's clock ticks in whole milliseconds, so single calls are timed for the
      // tail and runs of ten calls for the median.
      const invoke = window.__LUMIVANE__.core.invoke;
      const single = [];
      const tens = [];
      (async () => {
        for (let i = 0; i < 50; i++) await invoke('platform_name');
        for (let i = 0; i < calls; i++) {
          const start = performance.now();
          await invoke('platform_name');
          single.push(performance.now() - start);
        }
        for (let i = 0; i < calls / 10; i++) {
          const start = performance.now();
          for (let j = 0; j < 10; j++) await invoke('platform_name');
          tens.push((performance.now() - start) / 10);
        }
        done({ single, tens });
      })().catch((error) => done(String(error)));
    }, 1000);
  } finally {
    await app.quit();
  }
}

const service = await silentService();
let failed = false;
try {
  const { lumivane, minibrowser } = await startupAndMemory(service);
  const ours = { ms: median(lumivane.map((r) => r.ms)), kib: median(lumivane.map((r) => r.kib)) };
  const theirs = { ms: median(minibrowser.map((r) => r.ms)), kib: median(minibrowser.map((r) => r.kib)) };
  const sizes = (rows) => [...new Set(rows.map((r) => `${r.size.width}×${r.size.height}`))].join(', ');
  const timeRatio = ours.ms / theirs.ms;
  const memoryRatio = ours.kib / theirs.kib;
  const times = await roundTrip(service);
  if (typeof times !== 'object') throw new Error(`round trip failed: ${times}`);
  const roundMedian = median(times.tens);
  const round99 = percentile(times.single, 0.99);

  const verdict = (ok) => { failed ||= !ok; return ok ? 'PASS' : 'FAIL'; };
  // One JSON line per measurement for scripts/bench (the ratio is ours / anchor).
  const report = (measurement, unit, value, anchor, anchorValue, bound, target) => {
    const ratio = value / anchorValue;
    const pass = bound === 'at_most' ? ratio <= target : ratio >= target;
    console.log(JSON.stringify({ benchmark: 'shell_bench', measurement, unit, ours: value, anchor, anchor_value: anchorValue, ratio, bound, target, pass }));
  };
  report('first paint of loading.html', 'ms', ours.ms, 'MiniBrowser', theirs.ms, 'at_most', 1.15);
  report(`app + web process resident, windows ${sizes(lumivane)} and ${sizes(minibrowser)}`, 'MiB', ours.kib / 1024, 'MiniBrowser', theirs.kib / 1024, 'at_most', MEMORY_TARGET);
  report("invoke('platform_name') median", 'ms', roundMedian, 'fixed target', 1, 'at_most', 1);
  console.log(`runs: ${RUNS} each, alternating; medians`);
  console.log(`first paint of loading.html  lumivane ${ours.ms.toFixed(0)} ms  MiniBrowser ${theirs.ms.toFixed(0)} ms  ratio ${timeRatio.toFixed(2)} (target ≤ 1.15)  ${verdict(timeRatio <= 1.15)}`);
  console.log(`app + web process resident   windows compared: lumivane ${sizes(lumivane)}, MiniBrowser ${sizes(minibrowser)}`);
  console.log(`app + web process resident   lumivane ${(ours.kib / 1024).toFixed(1)} MiB  MiniBrowser ${(theirs.kib / 1024).toFixed(1)} MiB  ratio ${memoryRatio.toFixed(2)} (target ≤ ${MEMORY_TARGET})  ${verdict(memoryRatio <= MEMORY_TARGET)}`);
  console.log(`invoke('platform_name') x1000  median ${roundMedian.toFixed(3)} ms (runs of ten)  p99 ${round99.toFixed(0)} ms (1 ms clock) (target median ≤ 1 ms)  ${verdict(roundMedian <= 1)}`);
} finally {
  service.close();
}
process.exit(failed ? 1 : 0);
