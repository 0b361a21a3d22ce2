// Proportional set sizes read from /proc, for the memory figures of the benchmarks.
import { readdirSync, readFileSync } from 'node:fs';

/** Proportional set size of a process in KiB (0 once it has ended). */
export function pssKiB(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

/** PSS in KiB of every process whose environment names `home` (the host and its engine). */
export function pssOfHome(home) {
  const marker = `HOME=${home}\0`;
  let total = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').includes(marker)) total += pssKiB(pid);
    } catch {
      // gone while we looked
    }
  }
  return total;
}
