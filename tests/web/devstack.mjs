// Starts velmo-devstack of a build on free loopback ports for a test or a benchmark, and stops
// it again by its own process id.
import { spawn } from 'node:child_process';
import { existsSync, openSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

/** Gives the stack's addresses (the ready file) and `stop()`; its log goes to `logFile`. */
export async function startDevstack(buildDir, workDir, logFile) {
  const ready = join(workDir, 'ready.json');
  const stack = spawn(
    join(buildDir, 'velmo-devstack'),
    [
      '--data',
      join(buildDir, 'devstack/data'),
      '--tls',
      join(buildDir, 'devstack/tls'),
      '--ports',
      'ephemeral',
      '--ready-file',
      ready,
    ],
    { stdio: ['ignore', 'ignore', openSync(logFile, 'a')] },
  );
  const stop = async () => {
    if (stack.exitCode !== null || stack.signalCode !== null) return;
    const exited = new Promise((done) => stack.once('exit', done));
    stack.kill('SIGTERM');
    await exited;
  };
  try {
    for (let tries = 0; !existsSync(ready) || readFileSync(ready, 'utf8') === ''; tries += 1) {
      if (stack.exitCode !== null || tries > 600) throw new Error('velmo-devstack did not start');
      await new Promise((done) => setTimeout(done, 100));
    }
  } catch (error) {
    await stop();
    throw error;
  }
  return { addresses: JSON.parse(readFileSync(ready, 'utf8')), stop };
}
