// Start-up of each window's page: cache, router, page-wide error reports, root.

import "./start-screen";
import "@fontsource-variable/inter";
import "./theme/theme.css";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "@tanstack/react-router";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createQueryClient } from "./cache/query-client";
import { createAppRouter } from "./router";
import { installErrorReports } from "./toast/error-reports";

const queryClient = createQueryClient();
const router = createAppRouter(queryClient);

installErrorReports(window);

const container = document.getElementById("root");
if (container) {
  createRoot(container).render(
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <RouterProvider router={router} />
      </QueryClientProvider>
    </StrictMode>,
  );
}
