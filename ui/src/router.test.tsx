import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "./cache/query-client";
import { createAppRouter } from "./router";
import { installFakeBridge, type FakeBridge } from "./test/fake-bridge";
import { waitForPage } from "./test/render";
import { loadLazyModules } from "./test/lazy-modules";

await loadLazyModules();

let fake: FakeBridge;

beforeEach(() => {
  // The router restores scroll positions; jsdom has no layout to scroll.
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
  fake = installFakeBridge().answer("daemon_connection", { state: "down", error: null }).answer("sites", []);
});

afterEach(() => {
  document.body.innerHTML = "";
  window.history.replaceState(null, "", "/");
});

async function renderAt(path: string) {
  window.history.replaceState(null, "", path);
  const queryClient = createQueryClient();
  const router = createAppRouter(queryClient);
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  await act(async () => {
    root.render(
      <QueryClientProvider client={queryClient}>
        <RouterProvider router={router} />
      </QueryClientProvider>,
    );
  });
  // Each screen's code loads on first use.
  await waitForPage(() => expect(container.querySelector("[data-route]")).not.toBeNull());
  return { container, unmount: () => act(() => root.unmount()) };
}

describe("page root", () => {
  it.each([
    ["/", "main"],
    ["/menubar", "menubar"],
    ["/menubar/", "menubar"],
    ["/?dialog=settings", "main"],
    ["/?dialog=detail&id=12&edit=true", "main"],
    ["/?dialog=nope", "error"],
    ["/?edit=yes", "error"],
  ])("%s shows the %s screen and the toast area", async (path, route) => {
    // The router reports the invalid search on the console as well; the screen is what counts here.
    if (route === "error") for (const level of ["error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
    const { container, unmount } = await renderAt(path);
    expect(container.querySelector("[data-route]")?.getAttribute("data-route")).toBe(route);
    expect(document.querySelector(".toast-viewport")).not.toBeNull();
    unmount();
  });

  it("the root listens to the cache's three events while mounted", async () => {
    const { unmount } = await renderAt("/");
    expect(["daemon-connection", "daemon-event", "followed-log"].map((event) => fake.openListeners(event))).toEqual([1, 1, 1]);
    unmount();
    await act(() => Promise.resolve());
    expect(fake.openListeners()).toBe(0);
  });
});

describe("route loading", () => {
  it.each([
    ["/", 1],
    ["/menubar", 0],
  ])("%s asks for the sites %i time(s) as its route loads, before any screen draws", async (path, calls) => {
    window.history.replaceState(null, "", path);
    const router = createAppRouter(createQueryClient());
    await router.load();
    expect(document.querySelector("[data-route]")).toBeNull();
    expect(fake.callsOf("sites")).toHaveLength(calls);
  });
});
