// Small helpers of the start benchmark: plain W3C WebDriver over HTTP, a free loopback port and
// order statistics.
import { readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { setTimeout as delay } from 'node:timers/promises';

export async function webdriver(base, method, path, body, timeoutMs = 30_000) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const payload = await response.json();
  if (!response.ok) {
    throw new Error(
      `WebDriver ${method} ${path}: ${payload.value?.error} ${payload.value?.message}`,
    );
  }
  return payload.value;
}

export async function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

/** The value at quantile q (0..1) of sorted values, by linear interpolation. */
export function quantile(sorted, q) {
  if (sorted.length === 0) throw new Error('no values');
  const position = (sorted.length - 1) * q;
  const below = Math.floor(position);
  const above = Math.ceil(position);
  return sorted[below] + (sorted[above] - sorted[below]) * (position - below);
}

export function median(values) {
  return Math.round(
    quantile(
      [...values].sort((a, b) => a - b),
      0.5,
    ),
  );
}

/** Minimum, quartiles and maximum, rounded to whole milliseconds. */
export function spread(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return {
    min: Math.round(sorted[0]),
    q1: Math.round(quantile(sorted, 0.25)),
    q3: Math.round(quantile(sorted, 0.75)),
    max: Math.round(sorted[sorted.length - 1]),
  };
}

/** Ids of every living process below `pid` (the browser the driver spawned, its helpers). */
export function descendants(pid) {
  const found = [];
  const visit = (parent) => {
    let tasks;
    try {
      tasks = readdirSync(`/proc/${parent}/task`);
    } catch {
      return;
    }
    for (const task of tasks) {
      let children = '';
      try {
        children = readFileSync(`/proc/${parent}/task/${task}/children`, 'utf8');
      } catch {
        continue;
      }
      for (const child of children.split(' ').filter(Boolean).map(Number)) {
        found.push(child);
        visit(child);
      }
    }
  };
  visit(pid);
  return found;
}

function alive(pid) {
  try {
    // The state follows the command name in parentheses; a zombie has finished.
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

/** Waits until the given processes have ended; ends the stragglers by their ids. */
export async function awaitExit(pids, graceMs = 10_000) {
  const deadline = Date.now() + graceMs;
  while (pids.some(alive) && Date.now() < deadline) await delay(50);
  for (const pid of pids.filter(alive)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  while (pids.some(alive)) await delay(50);
  return pids.length;
}

/**
 * When a process started, in ms since the epoch, from /proc (clock ticks since boot, 100 per
 * second here), so good to about 10 ms.
 */
export function processStartedAt(pid, ticksPerSecond = 100) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const startTicks = Number(fields[19]); // field 22 of the whole line
  const uptimeSeconds = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptimeSeconds - startTicks / ticksPerSecond) * 1000;
}

/** The first-level children of a process. */
export function children(pid) {
  const found = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      const list = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8');
      found.push(...list.split(' ').filter(Boolean).map(Number));
    } catch {
      // the thread ended meanwhile
    }
  }
  return found;
}
