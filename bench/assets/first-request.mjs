// The first request of the table's largest asset in a new process (nothing decoded or cached
// yet) against a plain read of the same uncompressed bytes from a file, each in a new process,
// alternated in pairs after one untimed run of each (the page cache holds both afterwards, the
// file read's best case). Times are those of the one request, inside the process.
//
//   VELMO_BUILD_DIR=build node bench/assets/first-request.mjs [pairs]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, release, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { formatSummary, pairRatios, summarize } from '../stats.mjs';

const build = resolve(process.env.VELMO_BUILD_DIR ?? join(import.meta.dirname, '../../build'));
const tool = join(build, 'bench/assets/velmo_bench_first_asset');
const pairs = Number(process.argv[2] ?? 15);
const folder = mkdtempSync(join(tmpdir(), 'velmo-first-asset-'));
const file = join(folder, 'largest.bin');
try {
  const [path, size] = execFileSync(tool, ['prepare', file], { encoding: 'utf8' })
    .trim()
    .split(' ');
  const once = (side) => {
    const args = side === 'table' ? ['table'] : ['file', file];
    const [micros, bytes] = execFileSync(tool, args, { encoding: 'utf8' }).trim().split(' ');
    if (bytes !== size) throw new Error(`${side}: ${bytes} bytes, not ${size}`);
    return Number(micros) / 1000;
  };
  once('table');
  once('file');
  const times = { table: [], file: [] };
  for (let pair = 0; pair < pairs; pair += 1) {
    for (const side of pair % 2 === 0 ? ['table', 'file'] : ['file', 'table']) {
      times[side].push(once(side));
    }
  }
  console.log(
    `First request of ${path} (${size} bytes) in a new process, ${pairs} alternated pairs`,
  );
  console.log(`  asset table, first request: ${formatSummary(summarize(times.table), 2, 'ms')}`);
  console.log(`  plain file read:            ${formatSummary(summarize(times.file), 2, 'ms')}`);
  console.log(
    `  table / file per pair: ${formatSummary(pairRatios(times.table, times.file), 2)} (goal <= 2)`,
  );
  console.log(
    `machine: ${cpus().length} cores, Linux ${release()}; load average ` +
      `${loadavg()
        .map((value) => value.toFixed(1))
        .join(' ')}; ${new Date().toISOString().slice(0, 10)}`,
  );
} finally {
  rmSync(folder, { recursive: true, force: true });
}
