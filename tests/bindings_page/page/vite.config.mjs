// The test page is built on its own, never into the product's bundle.
export default {
  logLevel: 'warn',
  build: { assetsInlineLimit: 0, modulePreload: false },
};
