// What the start benchmarks share: WebKitGTK's MiniBrowser as the peer, and the screen watcher
// (build/bench/startup/velmo_bench_first_pixels), which grabs a region of the screen (the middle
// by default) on every X damage report and reports the wall-clock time of the first grab that
// shows `colour` in at least `pixels` pixels.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { buildDir } from '../../tests/native/harness.mjs';

export const MINI_BROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
export const watcherBinary = join(buildDir, 'bench/startup/velmo_bench_first_pixels');

/** Wall clock in ms with the sub-millisecond part, the same clock the watcher prints. */
export const wallNow = () => performance.timeOrigin + performance.now();

/**
 * Starts the watcher and waits until it is subscribed; `seen` resolves with a wall time.
 * `region` is [left, top, width, height] in screen pixels, or null for the middle of the screen.
 */
export async function watchScreen(display, colour, pixels, timeoutMs = 60_000, region = null) {
  const args = [colour, String(pixels), String(timeoutMs), ...(region ?? []).map(String)];
  const watcher = spawn(watcherBinary, args, {
    env: { ...process.env, DISPLAY: display },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: watcher.stdout })[Symbol.asyncIterator]();
  const first = await lines.next();
  if (first.value !== 'watching') throw new Error('the screen watcher did not start');
  const seen = lines.next().then(({ value }) => {
    const match = /^seen ([\d.]+) (\d+)$/.exec(value ?? '');
    if (!match) throw new Error(`the page did not appear on screen within ${timeoutMs / 1000} s`);
    return Number(match[1]);
  });
  return { seen, stop: () => watcher.exitCode === null && watcher.kill('SIGTERM') };
}
