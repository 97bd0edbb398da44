// Every case of a suite file can run as a CTest entry of its own, so that the suite's cases
// spread over the machine's cores instead of running one after another in one process.
//
// LUMIVANE_E2E_CASE=k keeps only the k-th case the file declares (counted from 1, in the
// order of declaration, cases inside a describe block included); the others are not
// declared at all. LUMIVANE_E2E_CASES=n is the number of cases the build found in the
// file: a file that declares another number fails, naming both, so that a case the build
// did not count can never go unrun. Without LUMIVANE_E2E_CASE every case runs.

import { describe as declareSuite, test as declare } from 'node:test';

const chosen = Number(process.env.LUMIVANE_E2E_CASE || 0);
const expected = process.env.LUMIVANE_E2E_CASES === undefined ? null : Number(process.env.LUMIVANE_E2E_CASES);
let declared = 0;
// The reason the suite being declared is skipped, if it is.
let suiteSkipped = null;

process.on('exit', () => {
  const problem = expected !== null && declared !== expected
    ? `declares ${declared} cases, but the build registered ${expected}: configure the build again`
    : chosen > declared ? `declares ${declared} cases, so it has no case ${chosen}` : null;
  if (problem) {
    process.stderr.write(`${process.argv[1]} ${problem}\n`);
    process.exitCode = 1;
  }
});

// node:test's `test`, declaring the case only where this run keeps it.
export function test(name, options, body) {
  declared += 1;
  if (chosen && declared !== chosen) return;
  if (suiteSkipped) options = { ...options, skip: suiteSkipped };
  declare(name, options, body);
}

// node:test's `describe`. A suite skipped with `skip` still declares its cases, each
// skipped for the same reason (node:test would not run the suite's body at all, and its
// cases would go uncounted).
export function describe(name, options, body) {
  const skip = options && options.skip;
  declareSuite(name, { ...options, skip: false }, () => {
    suiteSkipped = skip || null;
    try {
      body();
    } finally {
      suiteSkipped = null;
    }
  });
}
