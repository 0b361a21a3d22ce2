// The built interface over loopback HTTP for MiniBrowser, laid out as the host's asset table
// lays it out: the Vite output and public/ both at the root (the Vite output first), so
// index.html, the bundle and the logo under /assets/brand/ all resolve. Paths that leave every
// folder are 404; the server records every request it could not answer.
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.webp': 'image/webp',
  '.woff2': 'font/woff2',
  '.map': 'application/json',
};

/** The file a request path names in the first folder that has it, or null. */
export function resolvePagePath(roots, requestPath) {
  let path;
  try {
    path = decodeURIComponent(new URL(requestPath, 'http://localhost').pathname);
  } catch {
    return null;
  }
  if (path.includes('\0')) return null;
  if (path === '/') path = '/index.html';
  for (const root of roots) {
    const file = normalize(join(root, path));
    if (!file.startsWith(root.endsWith(sep) ? root : root + sep)) continue;
    try {
      if (statSync(file).isFile()) return file;
    } catch {
      // not in this folder
    }
  }
  return null;
}

/** Serves `pageDir` (pages of a benchmark's own, optional) before the interface and public/. */
export async function startPageServer({ interfaceDir, publicDir, pageDir }) {
  const roots = [...(pageDir ? [pageDir] : []), interfaceDir, publicDir];
  const misses = [];
  const server = createServer((request, response) => {
    const file = resolvePagePath(roots, request.url ?? '/');
    if (request.method !== 'GET' || file === null) {
      // Browsers ask for a favicon the page never names; the host has no such request.
      if (request.url === '/favicon.ico') {
        response.writeHead(204).end();
        return;
      }
      misses.push(`${request.method} ${request.url}`);
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
      'cache-control': 'no-store',
    });
    createReadStream(file).pipe(response);
  });
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', done);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/index.html`,
    /** Requests answered with 404 so far. */
    misses,
    stop: () =>
      new Promise((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}
