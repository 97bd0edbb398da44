// The processes of this machine from /proc, for the benchmarks that measure the application
// and its web processes.

import { readdirSync, readFileSync } from 'node:fs';

// Every process as { pid, ppid, name }.
export function processTable() {
  const table = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      table.push({ pid: Number(entry), ppid, name });
    } catch { /* ended meanwhile */ }
  }
  return table;
}

// The pids of the processes anywhere below `root` whose name starts with `name`.
export function processesBelow(root, name, table = processTable()) {
  const below = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const row of table) {
      if (below.has(row.ppid) && !below.has(row.pid)) { below.add(row.pid); grew = true; }
    }
  }
  return table.filter((row) => below.has(row.pid) && row.name.startsWith(name)).map((row) => row.pid);
}

// The pids of the web processes anywhere below `root`.
export function webProcessesBelow(root, table = processTable()) {
  return processesBelow(root, 'WebKitWebProces', table);
}
