// The main window's page: the site list screen with its header, banners and
// dialogs. The onboarding has no screen yet, so its gate lets the list show.

import { useQuery } from "@tanstack/react-query";
import { sitesQuery } from "../cache/keys";
import { bindHotkey } from "../components/hotkeys";
import "./main-window.css";
import { PREFERENCE_KEYS, readFlagPreference } from "../prefs/preferences";
import { useSignupPrompt } from "../signup/signup";
import { openDialog, useDialog } from "./dialog-store";
import { DialogHost } from "./DialogHost";
import { EmptyState } from "./EmptyState";
import { MainHeader } from "./MainHeader";
import { SiteList } from "./SiteList";
import { StatusBanners } from "./StatusBanners";
import { useDialogRoutes } from "./use-dialog-routes";

export function MainWindow() {
  bindHotkey("create", () => openDialog({ kind: "create" }));
  bindHotkey("settings", () => openDialog({ kind: "settings" }));
  useDialogRoutes();
  const sites = useQuery(sitesQuery());
  const loadedEmpty = sites.isSuccess && sites.data.length === 0;
  const dialogOpen = useDialog() !== undefined;
  useSignupPrompt(
    sites.isSuccess && (sites.data.length > 0 || readFlagPreference(PREFERENCE_KEYS.welcome, false)),
    dialogOpen,
  );
  return (
    <main data-route="main" className="site-list-screen">
      <MainHeader showCreate={!loadedEmpty} />
      <StatusBanners />
      {loadedEmpty ? <EmptyState /> : <SiteList sites={sites.data ?? []} />}
      <DialogHost />
    </main>
  );
}
