// A third-party frame flooding the page bridge's message handler (not run by CTest; see
// README.md): the real application on an editor page whose frame, from another origin,
// posts `{token: 'x'.repeat(200 MiB)}` to the handler six times, as a page script would
// find it. Measured: the application (UI) process's peak resident memory while the frame
// floods, beyond what it held before, and what it still holds once the frame is done.
// Target: the peak at most 64 MB above the start, whatever the frame sends.
// Usage: node bench/bridge_flood_bench.mjs [MiB per message, default 200] [messages, default 6]
//   (after building `lumivane`; LUMIVANE_APP points elsewhere.)

import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { processesBelow } from './process_table.mjs';

const top = resolve(dirname(fileURLToPath(import.meta.url)), '..');
process.env.LUMIVANE_APP ||= join(top, 'build/native/shell/lumivane');
const { launchApp, waitFor } = await import('../tests/e2e/lib/app.mjs');
const { startPageServer } = await import('../tests/e2e/lib/http_server.mjs');
const { floodingFrame } = await import('../tests/e2e/lib/bridge_flood.mjs');

const MIB_PER_MESSAGE = Number(process.argv[2] || 200);
const MESSAGES = Number(process.argv[3] || 6);
const PEAK_TARGET_MB = 64;

if (!existsSync(process.env.LUMIVANE_APP)) {
  console.error(`bridge_flood_bench: lumivane not found at ${process.env.LUMIVANE_APP}`);
  process.exit(2);
}

const statusMB = (pid, field) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
// From now on VmHWM reports the peak since this call.
const resetPeak = (pid) => writeFileSync(`/proc/${pid}/clear_refs`, '5');

const third = await startPageServer({
  '/flood': floodingFrame(MIB_PER_MESSAGE, MESSAGES),
});
const editor = await startPageServer({
  '/en/doc': '<!doctype html><h1>editor</h1><script>window.reports = []; addEventListener("message", (e) => reports.push(e.data));</script>',
});
let failed = false;
const app = await launchApp({ env: { LUMIVANE_EDITOR_URL: editor.origin, LUMIVANE_BASE_URL: editor.origin } });
try {
  await app.waitForStartUpCheck(60000);
  await app.open(`${editor.origin}/en/doc`);
  await waitFor('the page bridge', () => app.execute(() => typeof window.__LUMIVANE__ === 'object'));
  const [program] = processesBelow(app.driver.pid, 'lumivane');
  if (!program) throw new Error('the application process was not found');
  resetPeak(program);
  const start = statusMB(program, 'VmRSS');
  await app.execute((src) => {
    const frame = document.createElement('iframe');
    frame.src = src;
    document.body.append(frame);
    return true;
  }, `${third.origin}/flood`);
  const [report] = await waitFor('the frame\'s report', async () => {
    const reports = await app.execute(() => window.reports);
    return reports.length > 0 && reports;
  }, 600000);
  const peak = statusMB(program, 'VmHWM');
  const after = statusMB(program, 'VmRSS');
  const usable = await app.invoke('platform_name');
  console.log(`the frame's flood: ${JSON.stringify(report)}; the bridge afterwards: ${JSON.stringify(usable)}`);
  console.log(`UI process: ${start.toFixed(0)} MB before, peak ${peak.toFixed(0)} MB during the flood, ${after.toFixed(0)} MB resident after`);
  const extra = peak - start;
  const pass = extra <= PEAK_TARGET_MB && usable.ok;
  failed ||= !pass;
  console.log(`UI process peak extra memory during a frame's flood of ${MESSAGES} × ${MIB_PER_MESSAGE} MiB: ${extra.toFixed(0)} MB `
    + `(target ≤ ${PEAK_TARGET_MB} MB)  ${pass ? 'PASS' : 'FAIL'}`);
  console.log(JSON.stringify({ benchmark: 'bridge_flood_bench', measurement: 'UI process peak extra memory, frame flood', unit: 'MB',
    ours: Math.round(extra), anchor: 'fixed target', anchor_value: PEAK_TARGET_MB, ratio: extra / PEAK_TARGET_MB, bound: 'at_most', target: 1, pass }));
} finally {
  await app.quit();
  await editor.close();
  await third.close();
}
process.exit(failed ? 1 : 0);
