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
  stringifySearchWith,
} from "@tanstack/react-router";
import { sitesQuery } from "./cache/keys";
import { useRootListeners } from "./cache/listeners";
import { parseSearch, validateMainSearch } from "./routes/search";
import { ToastRoot } from "./toast/ToastRoot";

export interface RouterContext {
  queryClient: QueryClient;
}

function RootComponent() {
  useRootListeners();
  return (
    <>
      <Outlet />
      <ToastRoot />
    </>
  );
}

/** What a route shows when its address cannot be read. */
export function RouteError() {
  return (
    <main data-route="error" className="route-error">
      This page’s address is not valid.
    </main>
  );
}

/** Each route's screen module. */
export const SCREEN_MODULES = {
  main: () => import("./routes/MainWindow"),
  menubar: () => import("./routes/Menubar"),
} as const;

const rootRoute = createRootRouteWithContext<RouterContext>()({ component: RootComponent });

export const indexRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/",
  validateSearch: validateMainSearch,
  errorComponent: RouteError,
  // The site list is what the window shows first: it is asked for as the route loads, while the screen's code still
  // loads, and the screen does not wait for it.
  loader: ({ context }) => {
    void context.queryClient.prefetchQuery(sitesQuery());
  },
  component: lazyRouteComponent(SCREEN_MODULES.main),
});

export const menubarRoute = createRoute({
  getParentRoute: () => rootRoute,
  path: "/menubar",
  errorComponent: RouteError,
  component: lazyRouteComponent(SCREEN_MODULES.menubar),
});

const routeTree = rootRoute.addChildren([indexRoute, menubarRoute]);

export function createAppRouter(queryClient: QueryClient) {
  return createRouter({
    routeTree,
    context: { queryClient },
    history: createBrowserHistory(),
    defaultPreload: false,
    parseSearch,
    stringifySearch: stringifySearchWith(JSON.stringify, JSON.parse),
  });
}

declare module "@tanstack/react-router" {
  interface Register {
    router: ReturnType<typeof createAppRouter>;
  }
}
