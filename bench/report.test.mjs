// The table of scripts/bench: its verdict is the run's exit status, so a missed target or a
// benchmark that broke down must fail it, and a clean run must not.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const REPORT = join(dirname(fileURLToPath(import.meta.url)), 'report.mjs');

const line = (benchmark, measurement, ours, anchorValue, bound, target) => {
  const ratio = ours / anchorValue;
  const pass = bound === 'at_most' ? ratio <= target : ratio >= target;
  return JSON.stringify({ benchmark, measurement, unit: 'ms', ours, anchor: 'find -printf', anchor_value: anchorValue, ratio, bound, target, pass });
};

function report(results, runs, ...extra) {
  const folder = mkdtempSync(join(tmpdir(), 'lumivane-bench-report-'));
  try {
    writeFileSync(join(folder, 'results'), results.join('\n'));
    writeFileSync(join(folder, 'runs'), runs.map(([name, status]) => `${name}\t${status}`).join('\n'));
    const args = extra.map((arg) => (arg === 'JSON' ? join(folder, 'table.json') : arg));
    const run = spawnSync(process.execPath, [REPORT, join(folder, 'results'), join(folder, 'runs'), ...args], { encoding: 'utf8' });
    const json = extra.includes('JSON') ? JSON.parse(readFileSync(join(folder, 'table.json'), 'utf8')) : null;
    return { status: run.status, stdout: run.stdout, json };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const rowOf = (stdout, text) => stdout.split('\n').find((row) => row.includes(text));

test('the exit status follows the targets and the benchmarks that ran', () => {
  const cases = [
    { rule: 'every target met', results: [line('a_bench', 'listing', 20, 10, 'at_most', 2), line('b_bench', 'speed', 95, 100, 'at_least', 0.9)],
      runs: [['a_bench', 0], ['b_bench', 0]], status: 0 },
    { rule: 'one target missed', results: [line('a_bench', 'listing', 30, 10, 'at_most', 2), line('b_bench', 'speed', 95, 100, 'at_least', 0.9)],
      runs: [['a_bench', 1], ['b_bench', 0]], status: 1 },
    { rule: 'a benchmark that printed nothing', results: [line('a_bench', 'listing', 20, 10, 'at_most', 2)],
      runs: [['a_bench', 0], ['b_bench', 2]], status: 1 },
    { rule: 'a benchmark that broke down after measuring', results: [line('a_bench', 'listing', 20, 10, 'at_most', 2)],
      runs: [['a_bench', 2]], status: 1 },
  ];
  for (const { rule, results, runs, status } of cases) {
    assert.equal(report(results, runs).status, status, rule);
  }
});

test('each measurement is a row with both values, the ratio, the target and the verdict', () => {
  const { stdout } = report(
    [line('a_bench', 'listing', 30, 10, 'at_most', 2), line('b_bench', 'speed', 95, 100, 'at_least', 0.9)],
    [['a_bench', 1], ['b_bench', 0], ['c_bench', 2]]);
  assert.match(rowOf(stdout, 'listing'), /^a_bench\s+listing\s+30\.0 ms\s+find -printf 10\.0 ms\s+3\.00\s+<= 2\.00\s+FAIL$/);
  assert.match(rowOf(stdout, 'speed'), /^b_bench\s+speed\s+95\.0 ms\s+find -printf 100 ms\s+0\.95\s+>= 0\.90\s+PASS$/);
  assert.match(rowOf(stdout, 'c_bench'), /^c_bench\s+no measurement \(exit status 2\)\s.*FAIL$/);
  assert.match(stdout, /2 of 3 missed/);
});

test('--json writes the rows for comparing runs', () => {
  const { json } = report([line('a_bench', 'listing', 20, 10, 'at_most', 2)], [['a_bench', 0]], '--json', 'JSON');
  assert.equal(json.results.length, 1);
  assert.deepEqual({ ...json.results[0] }, JSON.parse(line('a_bench', 'listing', 20, 10, 'at_most', 2)));
  assert.match(json.date, /^\d{4}-\d\d-\d\dT/);
});
