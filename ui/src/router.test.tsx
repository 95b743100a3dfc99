import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppRouter } from "./router";

beforeEach(() => {
  // The router restores scroll positions; jsdom has no layout to scroll.
  vi.spyOn(window, "scrollTo").mockImplementation(() => {});
});

afterEach(() => {
  document.body.innerHTML = "";
  window.history.replaceState(null, "", "/");
});

async function renderAt(path: string) {
  window.history.replaceState(null, "", path);
  const queryClient = new QueryClient();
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
  // Each screen's code loads on first use; wait for it inside act so its
  // rendering counts as part of this step.
  await act(() => vi.waitFor(() => expect(container.querySelector("[data-route]")).not.toBeNull()));
  return { container, unmount: () => act(() => root.unmount()) };
}

describe("page root", () => {
  it.each([
    ["/", "main"],
    ["/menubar", "menubar"],
    ["/menubar/", "menubar"],
    ["/?dialog=settings", "main"],
  ])("%s shows the %s screen and the toast area", async (path, route) => {
    const { container, unmount } = await renderAt(path);
    expect(container.querySelector("[data-route]")?.getAttribute("data-route")).toBe(route);
    expect(document.querySelector(".toast-viewport")).not.toBeNull();
    unmount();
  });
});
