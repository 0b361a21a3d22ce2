// Lint rules of the interface, its tests and tools, and the host's page scripts. Warnings are
// errors (`npm run lint` passes --max-warnings 0).
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

/** The page global the host's bridge script defines; only `services/hostBridge` reads it. */
const BRIDGE_MARKER = '__VELMO_DESKTOP_BRIDGE__';

const markerOnlyInHostBridge = {
  'no-restricted-syntax': [
    'error',
    {
      selector: `Literal[value='${BRIDGE_MARKER}'], Identifier[name='${BRIDGE_MARKER}']`,
      message: 'Only src/services/hostBridge.ts touches the desktop bridge marker.',
    },
  ],
};

/**
 * Lower layers never import upper ones: services < hooks < components < pages < the root. Pages
 * and components may use the app's providers (theme), never the root itself.
 */
function importsRefused(patterns) {
  return { 'no-restricted-imports': ['error', { patterns }] };
}

const hostModules = {
  group: ['**/services/hostBridge', '**/services/hostRuntime'],
  message: 'Pages and components reach the host only through a service of src/services/.',
};
const theRoot = { group: ['**/app/App'], message: 'Only the entry module mounts the root.' };
const upperLayer = (names, layer) => ({
  group: names.flatMap((name) => [`**/${name}/**`, `../${name}`, `../../${name}`]),
  message: `${layer} may not import from ${names.join(', ')}.`,
});

export default defineConfig(
  {
    ignores: [
      // Other benchmarks keep their own conventions; the schema benchmark is linted.
      'bench/*',
      '!bench/schema/',
      'build/',
      'build-*/',
      'dist/',
      'node_modules/',
      'public/',
      'demo-output/',
      'tests/native/output/',
      'src/**/*.generated.ts',
    ],
  },
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
  },
  js.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    extends: [tseslint.configs.recommended],
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs['recommended-latest'].rules,
      ...markerOnlyInHostBridge,
    },
  },
  {
    files: ['src/services/hostBridge.ts'],
    rules: { 'no-restricted-syntax': 'off' },
  },
  {
    files: ['src/services/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.{ts,tsx}'],
    rules: importsRefused([upperLayer(['app', 'pages', 'components', 'hooks'], 'Services')]),
  },
  {
    files: ['src/hooks/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.{ts,tsx}'],
    rules: importsRefused([upperLayer(['app', 'pages', 'components'], 'Hooks')]),
  },
  {
    files: ['src/components/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.{ts,tsx}'],
    rules: importsRefused([hostModules, theRoot, upperLayer(['pages'], 'Components')]),
  },
  {
    files: ['src/pages/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.{ts,tsx}'],
    rules: importsRefused([hostModules, theRoot]),
  },
  {
    files: ['**/*.{mjs,js}', 'vite.config.ts', 'bench/**/*.ts'],
    languageOptions: { globals: globals.node },
  },
  {
    // Scripts that tests send into the page run in the browser.
    files: ['tests/native/**/*.mjs', 'tests/web/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    // The host's own page scripts (bridge world, page marker, link and dialog scripts): classic
    // browser scripts with the host's globals.
    files: ['host/**/*.js'],
    languageOptions: {
      sourceType: 'script',
      globals: {
        ...globals.browser,
        __velmoDeliverEvent: 'writable',
        __velmoBulkArrived: 'writable',
        // Replaced by the host with the 奥设计 credentials (or null) before injection.
        __VELMO_ORU_AUTO_LOGIN_CONFIG__: 'readonly',
      },
    },
  },
);
