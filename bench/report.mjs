// The table of one scripts/bench run, from the JSON lines the benchmarks printed.
// Usage: node bench/report.mjs RESULTS RUNS [--json FILE]
//   RESULTS: the collected lines {"benchmark", "measurement", "unit", "ours", "anchor",
//            "anchor_value", "ratio", "bound", "target", "pass"}, one per measurement;
//   RUNS:    one line per benchmark that ran: its name, a tab, its exit status.
// Prints the table and exits 1 when a target is missed or a benchmark gave no measurement
// or failed on its own (an exit status other than 0 or 1).

import { readFileSync, writeFileSync } from 'node:fs';

const [resultsFile, runsFile, ...rest] = process.argv.slice(2);
const jsonAt = rest.indexOf('--json');
const jsonFile = jsonAt >= 0 ? rest[jsonAt + 1] : null;

const lines = (file) => readFileSync(file, 'utf8').split('\n').filter((line) => line.trim() !== '');
const rows = lines(resultsFile).map((line) => JSON.parse(line));
const runs = lines(runsFile).map((line) => {
  const [benchmark, status] = line.split('\t');
  return { benchmark, status: Number(status) };
});

// A benchmark that broke down is a row of its own, so that it cannot pass unnoticed.
for (const { benchmark, status } of runs) {
  const measured = rows.some((row) => row.benchmark === benchmark);
  if (!measured || (status !== 0 && status !== 1)) {
    rows.push({ benchmark, measurement: measured ? `exit status ${status}` : `no measurement (exit status ${status})`, pass: false, broken: true });
  }
}

const figure = (value) => {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '-';
  const digits = Math.abs(value) >= 100 ? 0 : Math.abs(value) >= 10 ? 1 : Math.abs(value) >= 1 ? 2 : 3;
  return value.toFixed(digits);
};
const table = rows.map((row) => row.broken
  ? [row.benchmark, row.measurement, '-', '-', '-', '-', 'FAIL']
  : [
    row.benchmark,
    row.measurement,
    `${figure(row.ours)} ${row.unit}`,
    `${row.anchor} ${figure(row.anchor_value)} ${row.unit}`,
    Number.isFinite(row.ratio) ? row.ratio.toFixed(2) : '-',
    `${row.bound === 'at_least' ? '>=' : '<='} ${row.target.toFixed(2)}`,
    row.pass ? 'PASS' : 'FAIL',
  ]);
const head = ['benchmark', 'measurement', 'ours', 'anchor', 'ratio', 'target', 'result'];
const widths = head.map((title, column) => Math.max(title.length, ...table.map((cells) => cells[column].length)));
const print = (cells) => console.log(cells.map((cell, column) => cell.padEnd(widths[column])).join('  ').trimEnd());
print(head);
print(widths.map((width) => '-'.repeat(width)));
table.forEach(print);

const failed = rows.filter((row) => !row.pass).length;
console.log(failed ? `\n${failed} of ${rows.length} missed` : `\nall ${rows.length} targets met`);
if (jsonFile) {
  const record = { date: new Date().toISOString(), commit: process.env.BENCH_COMMIT || null, results: rows };
  writeFileSync(jsonFile, `${JSON.stringify(record, null, 2)}\n`);
}
process.exit(failed ? 1 : 0);
