// Addresses of TEST-NET-1 (192.0.2.0/24) on the loopback interface. Servers on them are
// ordinary http origins to the engine, as a real deployment's are: unlike 127.0.0.0/8 they
// are not potentially trustworthy, so the engine sends them no fetch metadata.

import { execFileSync } from 'node:child_process';

function loopbackAddresses() {
  return execFileSync('ip', ['-o', '-4', 'addr', 'show', 'dev', 'lo'], { encoding: 'utf8' });
}

// Adds each address of `addresses` that the loopback interface lacks. Answers null when they
// are all there, or the reason they cannot be (no `ip`, not permitted), for a skip message.
export function ensureTestNetAddresses(addresses) {
  try {
    const present = loopbackAddresses();
    for (const address of addresses) {
      if (present.includes(` ${address}/`)) continue;
      try {
        execFileSync('ip', ['addr', 'add', `${address}/32`, 'dev', 'lo'], { stdio: ['ignore', 'ignore', 'pipe'] });
      } catch (error) {
        // Another suite running beside this one may have added it in the meantime.
        if (!loopbackAddresses().includes(` ${address}/`)) throw error;
      }
    }
    return null;
  } catch (error) {
    return `the loopback interface cannot be given the TEST-NET addresses ${addresses.join(', ')}: ` +
      `${String(error.stderr || error.message).trim()}`;
  }
}
