import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The page's shared modules, each a file of its own that both windows load:
// the bindings with the cache (and the libraries under them), and the shared
// controls with the actions. Screens and dialogs become chunks of their own,
// loaded on first use.
const SHARED_CHUNKS: [string, RegExp][] = [
  ["components", /\/src\/(components|actions)\//],
  ["site-cache", /\/src\/(bridge|bindings|cache|presentation|prefs|toast)\/|\/node_modules\/(@base-ui|@floating-ui|lucide-react)\//],
];

function sharedChunk(id: string): string | undefined {
  return SHARED_CHUNKS.find(([, pattern]) => pattern.test(id))?.[0];
}

/** Preloads every shared module from index.html, not only those the entry imports. */
function preloadSharedChunks(): Plugin {
  return {
    name: "varlo-preload-shared",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, context) {
        const files = Object.values(context.bundle ?? {})
          .filter((chunk) => chunk.type === "chunk" && SHARED_CHUNKS.some(([name]) => chunk.name === name))
          .map((chunk) => `/${chunk.fileName}`)
          .filter((href) => !html.includes(`href="${href}"`));
        return files.map((href) => ({
          tag: "link",
          attrs: { rel: "modulepreload", crossorigin: true, href },
          injectTo: "head" as const,
        }));
      },
    },
  };
}

export default defineConfig({
  esbuild: { jsx: "automatic" },
  plugins: [preloadSharedChunks()],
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
      output: { manualChunks: sharedChunk },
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
    include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.mjs"],
    setupFiles: ["src/test/setup.ts"],
    // Local-time formatting is tested in a zone with daylight saving.
    env: { TZ: "Europe/Berlin" },
    restoreMocks: true,
    // Files that show the lazily loaded screens and dialogs load those modules before their tests run
    // (src/test/lazy-modules.ts); the bound only ends a run that hangs on a machine the gui tests share.
    testTimeout: 30_000,
  },
});
