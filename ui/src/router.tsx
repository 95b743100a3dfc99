// The two windows load the same page; the path picks the screen: "/" for the
// main window, "/menubar" for the tray popover. Each screen's code loads on
// first use.

import type { QueryClient } from "@tanstack/react-query";
import {
  createBrowserHistory,
  createRootRouteWithContext,
  createRoute,
  createRouter,
  lazyRouteComponent,
  Outlet,
} from "@tanstack/react-router";
import { ToastRoot } from "./toast/ToastRoot";

export interface RouterContext {
  queryClient: QueryClient;
}

function RootComponent() {
  return (
    <>
      <Outlet />
      <ToastRoot />
    </>
  );
}

const rootRoute = createRootRouteWithContext<RouterContext>()({ component: RootComponent });

export const indexRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/",
  component: lazyRouteComponent(() => import("./routes/MainWindow")),
});

export const menubarRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/menubar",
  component: lazyRouteComponent(() => import("./routes/Menubar")),
});

const routeTree = rootRoute.addChildren([indexRoute, menubarRoute]);

export function createAppRouter(queryClient: QueryClient) {
  return createRouter({
    routeTree,
    context: { queryClient },
    history: createBrowserHistory(),
    defaultPreload: false,
  });
}

declare module "@tanstack/react-router" {
  interface Register {
    router: ReturnType<typeof createAppRouter>;
  }
}
