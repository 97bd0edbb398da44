// A large download through the page (not run by CTest; see README.md): the real application
// signed in to the stand-in service, the stand-in editor showing a document of each size, its
// Download button clicked; from the click to the complete file in the Downloads folder
// (the injected script hands the reply's body to save_downloaded_file as it comes in, and
// the bridge passes its bytes on through the content process's byte channel), and the peak
// resident memory of the web process and of the application beyond what each held before
// the click.
// Targets for each size: click to file and the web process's peak extra memory at most 1.25 ×
// what the engine itself takes to read the same reply and a clone of it, as the injected
// script reads a download, in the same run; the application's at most 1.1 × the file.
// Usage: node bench/download_page_bench.mjs [sizes in MB, default 50,500] [runs, default 3]
//   (after building `lumivane`; LUMIVANE_APP points elsewhere.)

import { randomBytes } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { processesBelow, webProcessesBelow } from './process_table.mjs';

const top = resolve(dirname(fileURLToPath(import.meta.url)), '..');
process.env.LUMIVANE_APP ||= join(top, 'build/native/shell/lumivane');
const { launchApp, sleep, waitFor } = await import('../tests/e2e/lib/app.mjs');
const { makeHome } = await import('../tests/e2e/lib/desktop.mjs');

const require = createRequire(import.meta.url);
const { startLocalService } = require('../tools/local-service/lib/server.js');
const { PDFDocument } = require('../tools/local-service/node_modules/pdf-lib');

const SIZES_MB = String(process.argv[2] || '50,500').split(',').map(Number);
const RUNS = Number(process.argv[3] || 3);
// How far above the engine's own read of the reply and its clone the click-to-file and
// web-memory rows may be.
const CLONE_RATIO_TARGET = 1.25;
const APP_MEMORY_TARGET = 1.1;

if (!existsSync(process.env.LUMIVANE_APP)) {
  console.error(`download_page_bench: lumivane not found at ${process.env.LUMIVANE_APP}`);
  process.exit(2);
}

// A valid one-page PDF of the given size: the bulk is a stream of random bytes (every byte
// value) that no page refers to, so the editor opens it quickly.
async function largePdf(size) {
  const document = await PDFDocument.create();
  document.addPage([200, 200]).drawText('large document', { x: 20, y: 100, size: 12 });
  const small = (await document.save({ useObjectStreams: false })).length;
  document.context.register(document.context.stream(randomBytes(Math.max(0, size - small - 200))));
  return Buffer.from(await document.save({ useObjectStreams: false }));
}

const statusKiB = (pid, field) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
// From now on VmHWM reports the peak since this call.
const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, '5');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const sumKiB = (pids, field) => pids.reduce((sum, pid) => sum + statusKiB(pid, field), 0);

// What the web processes' resident memory is made of, from smaps_rollup, in KiB: all of it,
// the anonymous part (the engine's and the script heap's), and shared memory.
const ROLLUP_FIELDS = ['Rss', 'Anonymous', 'Pss_Shmem'];
function rollupKiB(pids) {
  const sums = Object.fromEntries(ROLLUP_FIELDS.map((field) => [field, 0]));
  for (const pid of pids) {
    let text = '';
    try { text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'); } catch { continue; }
    for (const field of ROLLUP_FIELDS) {
      const match = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(text);
      if (match) sums[field] += Number(match[1]);
    }
  }
  return sums;
}

// The growth from `before` to `after` (rollupKiB samples) as multiples of `size` bytes.
const describeGrowth = (before, after, size) => ROLLUP_FIELDS
  .map((field) => `${field === 'Pss_Shmem' ? 'shared' : field.toLowerCase()} +${(((after[field] - before[field]) * 1024) / size).toFixed(2)} ×`).join(', ');

// The script heap lets go of a run's garbage in steps, seconds apart, when its collector's
// timers fire; a baseline that still holds some would hide what the collector frees during
// the next run. So the first baseline of a page waits until its resident size has not fallen
// by more than 1 MB for 15 s (at most 60 s), and every later one until it is back within 5 %
// of the file of the lowest seen (at most 60 s). `floor` keeps that lowest size. An idle page
// may keep a run's garbage longer than that (3 × the file after 60 s was seen): then the
// collector frees it early in the next run, whose own allocations reuse its pages, and that
// run reads too low (0.1 × the file was seen, less than the one copy the page's own read
// keeps); or it keeps it through the run, and the run reads right. A run whose baseline is
// not back at the floor is therefore done but not counted, and another takes its place
// (at most 2 × the runs in all). settle answers whether the baseline is back.
async function settle(pids, floor, size) {
  if (floor.kib === null) {
    const samples = [];
    for (const deadline = performance.now() + 60000; performance.now() < deadline; await sleep(250)) {
      samples.push(sumKiB(pids, 'VmRSS'));
      if (samples.length > 60 && samples[samples.length - 61] - samples[samples.length - 1] < 1024) break;
    }
  } else {
    for (const deadline = performance.now() + 60000; performance.now() < deadline; await sleep(250)) {
      if (sumKiB(pids, 'VmRSS') <= floor.kib + size / 20 / 1024) break;
    }
  }
  const now = sumKiB(pids, 'VmRSS');
  floor.kib = floor.kib === null ? now : Math.min(floor.kib, now);
  return now <= floor.kib + size / 20 / 1024;
}

// Runs `measure` until `RUNS` of them started from a baseline back at the floor; answers
// those, or, when none did, all of them.
async function cleanRuns(measure) {
  const all = [];
  for (let attempt = 0; attempt < 2 * RUNS && all.filter((run) => run.clean).length < RUNS; attempt++)
    all.push(await measure(all.length));
  const clean = all.filter((run) => run.clean);
  if (clean.length === 0) console.log('  (no run started back at the floor: all of them count)');
  return clean.length > 0 ? clean : all;
}

// How far the web processes were above their floor at the start of a run, for its line.
const aboveFloor = (kib, floor, size) => `${(((kib - floor.kib) * 1024) / size).toFixed(2)} × above the floor at the start`
  + (kib <= floor.kib + size / 20 / 1024 ? '' : ', not counted');

// One size in an application of its own: the runs through the Download button, then the
// engine's own cost for the same reply.
async function measureSize(service, mb) {
  // A home of its own, so that nothing of one size's application (its sign-in, its downloads,
  // its caches) carries over to the next.
  const home = await makeHome();
  writeFileSync(join(home.dirs.config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  try {
    return await measureSizeIn(service, home, mb);
  } finally {
    await home.remove();
  }
}

async function measureSizeIn(service, home, mb) {
  const document = await largePdf(mb * 1e6);
  const uuid = service.app.documents.add(service.account.email, `Large document ${mb}.pdf`, document).uuid;
  const downloads = join(home.dirs.home, 'Downloads');
  const app = await launchApp({ home, env: { LUMIVANE_EDITOR_URL: service.editorOrigin, LUMIVANE_BASE_URL: service.baseOrigin, LUMIVANE_LOG: 'info' } });
  try {
    await app.waitForUrl('lumivane://localhost/login.html', 180000);
    const { email, password } = service.account;
    await app.invokeAcrossNavigation('login', { email, password });
    await app.waitForUrl('lumivane://localhost/welcome.html', 180000);
    await app.invoke('open_cloud_document', { uuid });
    await waitFor('the editor with the document', () => app.execute(() => {
      const status = window.document.getElementById('status');
      return status && status.dataset.result === 'loaded';
    }), 300000);
    // The engine's own read of a large reply runs as one script; on a busy machine it may
    // take longer than the tests' bound.
    await app.session.setTimeouts({ script: 600000 });
    const [program] = processesBelow(app.driver.pid, 'lumivane');
    if (!program) throw new Error('the application process was not found');

    const floor = { kib: null };
    const runs = await cleanRuns(async (run) => {
      const before = new Set(existsSync(downloads) ? readdirSync(downloads) : []);
      const webs = webProcessesBelow(app.driver.pid);
      const clean = await settle(webs, floor, document.length);
      [...webs, program].forEach(resetPeak);
      const webBaseline = sumKiB(webs, 'VmRSS');
      const appBaseline = statusKiB(program, 'VmRSS');
      const written = app.output.text.split('[download] wrote').length;
      const composition = rollupKiB(webs);
      const start = process.hrtime.bigint();
      await app.execute(() => window.document.getElementById('download').click());
      // Looked for every 5 ms: the anchor is timed inside the page to the millisecond, and
      // waitFor's default tenth of a second would add up to 0.1 s to a row of about 1 s.
      const file = await waitFor('the complete file', () => {
        if (app.output.text.split('[download] wrote').length === written) return null;
        const added = readdirSync(downloads).filter((name) => !before.has(name));
        return added.length === 1 && statSync(join(downloads, added[0])).size === document.length ? added[0] : null;
      }, 600000, 5);
      const seconds = Number(process.hrtime.bigint() - start) / 1e9;
      // Read once the file is complete: smaps_rollup of a large process takes the better
      // part of 0.1 s and its memory map's lock, too much to sample during the run.
      const after = rollupKiB(webs);
      const web = ((sumKiB(webs, 'VmHWM') - webBaseline) * 1024) / document.length;
      const ui = ((statusKiB(program, 'VmHWM') - appBaseline) * 1024) / document.length;
      if (!readFileSync(join(downloads, file)).equals(document)) throw new Error(`${mb} MB, run ${run + 1}: ${file} differs from the document`);
      console.log(`${mb} MB, run ${run + 1}: ${seconds.toFixed(2)} s from the click to ${file}; peak extra: web process ${web.toFixed(2)} ×, application ${ui.toFixed(2)} × the file; `
        + `the web process's growth then: ${describeGrowth(composition, after, document.length)}; ${aboveFloor(webBaseline, floor, document.length)}`);
      await waitFor('the editor to be idle', () => app.execute(() => window.document.getElementById('status').dataset.result === 'Download ok'), 120000);
      return { seconds, web, ui, clean };
    });

    // What the engine alone costs for the same reply (the reply with its clone is the rows'
    // anchor; the reply alone is for comparison): the page
    // fetches the document's content address, which the injected script leaves alone, and
    // reads it whole, once by itself and once with a clone read beside it as the injected
    // script reads a download; from the fetch to the last byte, and the peak as above.
    const engine = {};
    for (const withClone of [false, true]) {
      const measured = await cleanRuns(async (run) => {
        const webs = webProcessesBelow(app.driver.pid);
        const clean = await settle(webs, floor, document.length);
        webs.forEach(resetPeak);
        const baseline = sumKiB(webs, 'VmRSS');
        const composition = rollupKiB(webs);
        const read = await app.session.executeAsync((uuid, withClone, done) => {
          const service = window.document.querySelector('[data-service]').dataset.service;
          const start = performance.now();
          fetch(`${service}/api/document/${uuid}/content`, { credentials: 'include' }).then(async (reply) => {
            const drained = withClone ? (async (reader) => {
              for (let n = 0; ; ) {
                const { done: end, value } = await reader.read();
                if (end) return n;
                n += value.length;
              }
            })(reply.clone().body.getReader()) : Promise.resolve(null);
            const size = (await reply.arrayBuffer()).byteLength;
            const cloned = await drained;
            done({ seconds: (performance.now() - start) / 1000, size, cloned });
          }, (failure) => done({ failure: String(failure) }));
        }, uuid, withClone);
        if (read.failure || read.size !== document.length || (withClone && read.cloned !== document.length))
          throw new Error(`the engine's own read failed: ${JSON.stringify(read)}`);
        const after = rollupKiB(webs);
        const extra = ((sumKiB(webs, 'VmHWM') - baseline) * 1024) / document.length;
        console.log(`${mb} MB, the engine alone${withClone ? ' with a clone' : ''}, run ${run + 1}: ${read.seconds.toFixed(2)} s, peak extra ${extra.toFixed(2)} × the file; `
          + `growth then: ${describeGrowth(composition, after, document.length)}; ${aboveFloor(baseline, floor, document.length)}`);
        return { seconds: read.seconds, extra, clean };
      });
      engine[withClone ? 'clone' : 'alone'] = { seconds: Math.min(...measured.map((r) => r.seconds)), extra: median(measured.map((r) => r.extra)) };
    }
    return {
      seconds: Math.min(...runs.map((r) => r.seconds)),
      web: median(runs.map((r) => r.web)),
      ui: median(runs.map((r) => r.ui)),
      engine,
    };
  } finally {
    await app.quit();
  }
}

const service = await startLocalService({ log: () => {} });
let failed = false;
try {
  const results = [];
  for (const mb of SIZES_MB) results.push({ mb, ...(await measureSize(service, mb)) });

  // A row against a fixed target, or (anchor given) against a figure of the same run.
  const report = (measurement, unit, value, target, anchor = null) => {
    const anchorValue = anchor ? anchor.value : target;
    const ratio = value / anchorValue;
    const pass = anchor ? ratio <= anchor.ratio : value <= target;
    failed ||= !pass;
    console.log(JSON.stringify({ benchmark: 'download_page_bench', measurement, unit, ours: value,
      anchor: anchor ? anchor.name : 'fixed target', anchor_value: anchorValue, ratio, bound: 'at_most',
      target: anchor ? anchor.ratio : 1, pass }));
    return pass ? 'PASS' : 'FAIL';
  };
  for (const { mb, seconds, web, ui, engine } of results) {
    const name = `${mb} MB page download`;
    console.log(`${name}, the engine alone: the reply read by the page ${engine.alone.seconds.toFixed(2)} s, peak extra ${engine.alone.extra.toFixed(2)} ×; `
      + `with a clone read beside it ${engine.clone.seconds.toFixed(2)} s, ${engine.clone.extra.toFixed(2)} × the file`);
    // The download reads the reply from a clone, and the engine's own read of a reply and its
    // clone is most of the cost at every size; it varies several-fold from one run of the
    // machine to another (6 s to 25 s for 500 MB), so the rows are held against that read in
    // the same run.
    const clone = (value) => ({ name: 'the engine, reply and clone', value, ratio: CLONE_RATIO_TARGET });
    console.log(`${name}, click to file, best of ${RUNS}: ${seconds.toFixed(2)} s (target ≤ `
      + `${CLONE_RATIO_TARGET} × the engine's clone read, ${engine.clone.seconds.toFixed(2)} s)  `
      + report(`${name}, click to file`, 's', seconds, null, clone(engine.clone.seconds)));
    console.log(`${name}, web process peak extra memory, median: ${web.toFixed(2)} × the file (target ≤ `
      + `${CLONE_RATIO_TARGET} × the engine's clone read, ${engine.clone.extra.toFixed(2)} ×)  `
      + report(`${name}, web process peak extra memory`, '× file', web, null, clone(engine.clone.extra)));
    console.log(`${name}, UI process peak extra memory, median: ${ui.toFixed(2)} × the file (target ≤ ${APP_MEMORY_TARGET})  `
      + report(`${name}, UI process peak extra memory`, '× file', ui, APP_MEMORY_TARGET));
  }
} finally {
  await service.close();
}
process.exit(failed ? 1 : 0);
