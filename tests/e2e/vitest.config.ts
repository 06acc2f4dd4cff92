import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['scenarios/**/*.test.ts'],
    globalSetup: ['src/global-setup.ts'],
    // One desktop at a time per process: the stand-in service's ports are built
    // into the app. src/run-files.ts runs files side by side in namespaces.
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
