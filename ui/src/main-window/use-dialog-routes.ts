// How other windows and the native side open a dialog here: the route's search
// parameters, and the "navigate" event that pushes such a route.

import { useNavigate, useRouter, useSearch } from "@tanstack/react-router";
import { useEffect } from "react";
import { events } from "../bindings/generated";
import { stopAll } from "../cache/listeners";
import { openDialog, type DialogDescription } from "../dialogs/dialog-store";
import type { MainSearch } from "../routes/search";

/** The dialog a route's search names, if it names a whole one. */
export function dialogFromSearch({ dialog, id, edit }: MainSearch): DialogDescription | undefined {
  switch (dialog) {
    case undefined:
      return undefined;
    case "detail":
      return id === undefined ? undefined : { kind: "detail", id, ...(edit !== undefined && { edit }) };
    case "qr":
    case "delete":
      return id === undefined ? undefined : { kind: dialog, id };
    default:
      return { kind: dialog };
  }
}

export function useDialogRoutes(): void {
  const search = useSearch({ from: "/" });
  const navigate = useNavigate();
  const router = useRouter();
  const { dialog, id, edit } = search;

  useEffect(() => {
    if (dialog === undefined) return;
    const description = dialogFromSearch({ dialog, id, edit });
    if (description) openDialog(description);
    // The parameters are consumed once.
    void navigate({ to: "/", search: {}, replace: true });
  }, [dialog, id, edit, navigate]);

  useEffect(
    () => stopAll([events.navigate.listen(({ payload }) => router.history.push(payload.to))]),
    [router],
  );
}
