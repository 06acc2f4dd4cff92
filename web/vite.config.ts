/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { Features } from 'lightningcss';

// The built folder is embedded into the program file by file, so every asset
// stays a file of its own (no inlining) and carries an 8-character hex content
// hash in its name. The output folder is chosen by the caller (--outDir).
export default defineConfig({
  plugins: [react(), tailwindcss()],
  // Vendor prefixes stay as written: the page shell's selection rules keep
  // their -webkit- and -moz- forms for every engine.
  css: { lightningcss: { exclude: Features.VendorPrefixes } },
  build: {
    assetsInlineLimit: 0,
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
});
