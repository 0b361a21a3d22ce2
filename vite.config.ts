import { createReadStream, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

import { vendorFile } from './tools/vendor/vendorFiles.mjs';

const repositoryRoot = fileURLToPath(new URL('.', import.meta.url));
// The deployment profile (origins, hosts) is fixed at build time; CMake passes the same file
// to the host, so both sides always agree.
const profileFile = process.env.VELMO_PROFILE_FILE ?? `${repositoryRoot}config/local.json`;
const profile = JSON.parse(readFileSync(profileFile, 'utf8')) as { profile?: unknown };

/** The development server answers /vendor/ as the host's asset table does. */
const vendorFolder: Plugin = {
  name: 'velmo-vendor-folder',
  apply: 'serve',
  configureServer(server) {
    server.middlewares.use('/vendor/', (request, response, next) => {
      let path: string;
      try {
        path = decodeURIComponent(new URL(request.originalUrl ?? '', 'http://dev').pathname);
      } catch {
        path = '';
      }
      const found = path === '' ? null : vendorFile(path);
      if (found === null) {
        next();
        return;
      }
      response.setHeader('Content-Type', found.type);
      createReadStream(found.file).pipe(response);
    });
  },
};

export default defineConfig({
  root: `${repositoryRoot}public`,
  publicDir: false,
  base: '/',
  plugins: [react(), vendorFolder],
  define: {
    __VELMO_PROFILE__: JSON.stringify(profile),
    // A literal, so a build leaves out whatever only the other profile uses.
    __VELMO_LOCAL_PROFILE__: JSON.stringify(profile.profile === 'local'),
  },
  resolve: {
    alias: { '/src': `${repositoryRoot}src` },
  },
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
    fs: { allow: [repositoryRoot] },
    // scripts/dev.sh passes the host's development policy so pages run under it here too.
    headers: process.env.VELMO_DEV_CSP
      ? { 'Content-Security-Policy': process.env.VELMO_DEV_CSP }
      : undefined,
  },
  build: {
    outDir: process.env.VELMO_INTERFACE_OUT ?? `${repositoryRoot}dist`,
    emptyOutDir: true,
    sourcemap: true,
    target: 'safari16',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    root: repositoryRoot,
    include: ['src/**/*.test.{ts,tsx}', 'tests/web/unit/**/*.test.{ts,tsx}'],
    environment: 'node',
    setupFiles: ['src/services/testing/settleEffects.ts'],
    restoreMocks: true,
  },
});
