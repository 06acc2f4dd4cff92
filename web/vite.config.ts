/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { Features } from 'lightningcss';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

// The profile is the one the native side is built with (CMake passes
// --mode profile-<name>); the dev server and the tests use "local".
function profileName(mode: string): string {
  const match = /^profile-([a-z]+)$/.exec(mode);
  if (match) return match[1];
  if (mode === 'development' || mode === 'test') return 'local';
  throw new Error(`unknown build mode "${mode}": use --mode profile-local or profile-release`);
}

// The front end's constants come from the same profile file that feeds the
// native HTTP scope, and the version from the application configuration.
export function buildConfig(mode: string) {
  const configDir = resolve(import.meta.dirname, '../config');
  const readJson = (path: string) => JSON.parse(readFileSync(resolve(configDir, path), 'utf8'));
  const profile = profileName(mode);
  return { profile, version: readJson('app.json').version, ...readJson(`profiles/${profile}.json`).frontEnd };
}

// The built folder is embedded into the program file by file, so every asset
// stays a file of its own (no inlining) and carries an 8-character hex content
// hash in its name. The output folder is chosen by the caller (--outDir).
export default defineConfig(({ mode }) => ({
  plugins: [react(), tailwindcss()],
  define: { __TALVEXIA_BUILD_CONFIG__: JSON.stringify(buildConfig(mode)) },
  // Vendor prefixes stay as written: the page shell's selection rules keep
  // their -webkit- and -moz- forms for every engine.
  css: { lightningcss: { exclude: Features.VendorPrefixes } },
  build: {
    assetsInlineLimit: 0,
    // WebKitGTK preloads modules itself; the polyfill would be dead weight.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        hashCharacters: 'hex',
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name]-[hash:8][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test-setup.ts'],
  },
}));
