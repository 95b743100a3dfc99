// A small site factory: a running local site, changed by what a test names.
import type { Site } from "../bindings/generated";

export function makeSite(change: Partial<Site> = {}): Site {
  return {
    id: "myapp",
    kind: "local",
    urls: ["http://myapp.local"],
    target: "http://127.0.0.1:3000",
    status: "running",
    enabled: true,
    auto_start: false,
    started_by: { kind: "desktop" },
    requests: 0,
    ...change,
  };
}
