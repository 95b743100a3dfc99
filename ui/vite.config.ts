import { defineConfig } from "vitest/config";

export default defineConfig({
  esbuild: { jsx: "automatic" },
  build: {
    // The page runs in Qt WebEngine 6.4, whose engine is Chromium 102.
    target: "chrome102",
    outDir: "dist",
    // Every asset stays a file of its own so the embedded table and the page's
    // security policy see exactly the files the build wrote.
    assetsInlineLimit: 0,
    // Module preloading is native in the web view; the polyfill would only add code.
    modulePreload: { polyfill: false },
    rollupOptions: {
      onwarn(warning, warn) {
        // Libraries mark their modules "use client" for server renderers; a
        // page that only renders in the browser has nothing to do with it.
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
    },
  },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // Local-time formatting is tested in a zone with daylight saving.
    env: { TZ: "Europe/Berlin" },
    restoreMocks: true,
  },
});
