// Small helpers of the start benchmark: plain W3C WebDriver over HTTP, a free loopback port and
// order statistics.
import { createServer } from 'node:net';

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
  return payload.value ?? payload;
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
