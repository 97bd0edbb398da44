// A large download through the page (not run by CTest; see README.md): the real application
// signed in to the stand-in service, the stand-in editor showing a document of 50 MB, its
// Download button clicked; from the click to the complete file in the Downloads folder
// (the injected script hands the reply's body to save_downloaded_file as it comes in), and
// the web process's peak resident memory beyond what it held before the click.
// Targets: at most 2 s; peak extra memory at most 4 × the file.
// Usage: node bench/download_page_bench.mjs [size in MB, default 50] [runs, default 3]
//   (after building `lumivane`; LUMIVANE_APP points elsewhere.)

import { randomBytes } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { webProcessesBelow } from './process_table.mjs';

const top = resolve(dirname(fileURLToPath(import.meta.url)), '..');
process.env.LUMIVANE_APP ||= join(top, 'build/native/shell/lumivane');
const { launchApp, sleep, waitFor } = await import('../tests/e2e/lib/app.mjs');
const { makeHome } = await import('../tests/e2e/lib/desktop.mjs');

const require = createRequire(import.meta.url);
const { startLocalService } = require('../tools/local-service/lib/server.js');
const { PDFDocument } = require('../tools/local-service/node_modules/pdf-lib');

const MB = Number(process.argv[2] || 50);
const RUNS = Number(process.argv[3] || 3);
const TIME_TARGET_S = 2;
const MEMORY_TARGET = 4;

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

const service = await startLocalService({ log: () => {} });
const home = await makeHome();
let app;
let failed = false;
try {
  const document = await largePdf(MB * 1e6);
  const uuid = service.app.documents.add(service.account.email, 'Large document.pdf', document).uuid;
  const downloads = join(home.dirs.home, 'Downloads');
  writeFileSync(join(home.dirs.config, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');

  app = await launchApp({ home, env: { LUMIVANE_EDITOR_URL: service.editorOrigin, LUMIVANE_BASE_URL: service.baseOrigin, LUMIVANE_LOG: 'info' } });
  await app.waitForUrl('lumivane://localhost/login.html', 30000);
  const { email, password } = service.account;
  await app.invokeAcrossNavigation('login', { email, password });
  await app.waitForUrl('lumivane://localhost/welcome.html', 30000);
  await app.invoke('open_cloud_document', { uuid });
  await waitFor('the editor with the document', () => app.execute(() => {
    const status = window.document.getElementById('status');
    return status && status.dataset.result === 'loaded';
  }), 120000);

  const runs = [];
  for (let run = 0; run < RUNS; run++) {
    const before = new Set(existsSync(downloads) ? readdirSync(downloads) : []);
    const webs = webProcessesBelow(app.driver.pid);
    await sleep(500); // let the page settle before the baseline
    webs.forEach(resetPeak);
    const baseline = webs.reduce((sum, pid) => sum + statusKiB(pid, 'VmRSS'), 0);
    const written = app.output.text.split('[download] wrote').length;
    const start = process.hrtime.bigint();
    await app.execute(() => window.document.getElementById('download').click());
    const file = await waitFor('the complete file', () => {
      if (app.output.text.split('[download] wrote').length === written) return null;
      const added = readdirSync(downloads).filter((name) => !before.has(name));
      return added.length === 1 && statSync(join(downloads, added[0])).size === document.length ? added[0] : null;
    }, 300000);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    const peak = webs.reduce((sum, pid) => sum + statusKiB(pid, 'VmHWM'), 0);
    const extra = ((peak - baseline) * 1024) / document.length;
    if (!readFileSync(join(downloads, file)).equals(document)) throw new Error(`run ${run + 1}: ${file} differs from the document`);
    console.log(`run ${run + 1}: ${seconds.toFixed(2)} s from the click to ${file}; web process peak extra ${((peak - baseline) / 1024).toFixed(0)} MiB (${extra.toFixed(2)} × the file)`);
    runs.push({ seconds, extra });
    await waitFor('the editor to be idle', () => app.execute(() => window.document.getElementById('status').dataset.result === 'Download ok'), 60000);
  }

  // What the engine alone costs for the same reply, for comparison (no target): the page
  // fetches the document's content address, which the injected script leaves alone, and
  // reads it whole, once by itself and once with a clone read beside it as the injected
  // script reads a download; from the fetch to the last byte, and the peak as above.
  for (const withClone of [false, true]) {
    const engine = [];
    for (let run = 0; run < RUNS; run++) {
      const webs = webProcessesBelow(app.driver.pid);
      await sleep(500);
      webs.forEach(resetPeak);
      const baseline = webs.reduce((sum, pid) => sum + statusKiB(pid, 'VmRSS'), 0);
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
      const peak = webs.reduce((sum, pid) => sum + statusKiB(pid, 'VmHWM'), 0);
      engine.push({ seconds: read.seconds, extra: ((peak - baseline) * 1024) / document.length });
    }
    console.log(`the engine alone, the reply read by the page${withClone ? ' and a clone of it' : ''}: best ${Math.min(...engine.map((r) => r.seconds)).toFixed(2)} s, `
      + `median peak extra ${median(engine.map((r) => r.extra)).toFixed(2)} × the file (for comparison, no target)`);
  }

  const seconds = Math.min(...runs.map((r) => r.seconds));
  const extra = median(runs.map((r) => r.extra));
  const report = (measurement, unit, value, target) => {
    const pass = value <= target;
    failed ||= !pass;
    console.log(JSON.stringify({ benchmark: 'download_page_bench', measurement, unit, ours: value, anchor: 'fixed target',
      anchor_value: target, ratio: value / target, bound: 'at_most', target: 1, pass }));
    return pass ? 'PASS' : 'FAIL';
  };
  console.log(`${MB} MB through the editor's Download button, best of ${RUNS}: ${seconds.toFixed(2)} s (target ≤ ${TIME_TARGET_S} s)  ${report(`${MB} MB page download, click to file`, 's', seconds, TIME_TARGET_S)}`);
  console.log(`web process peak extra memory, median: ${extra.toFixed(2)} × the file (target ≤ ${MEMORY_TARGET})  ${report('web process peak extra memory', '× file', extra, MEMORY_TARGET)}`);
} finally {
  if (app) await app.quit();
  await home.remove();
  await service.close();
}
process.exit(failed ? 1 : 0);
