// The main window's page: the first-run onboarding while there are no sites
// and it was never finished, else the site list screen with its header,
// banners and dialogs.

import { useQuery } from "@tanstack/react-query";
import { lazy, Suspense, useEffect, useState } from "react";
import { sitesQuery } from "../cache/keys";
import { bindHotkey } from "../components/hotkeys";
import { openDialog, useDialog } from "../dialogs/dialog-store";
import { PREFERENCE_KEYS, readFlagPreference } from "../prefs/preferences";
import { useSignupPrompt } from "../signup/signup";
import { useUpdateFlow } from "../update/update-flow";
import { UpdateBanner } from "../update/UpdateBanner";
import { DialogHost } from "./DialogHost";
import { EmptyState } from "./EmptyState";
import { firstScreenShown } from "./first-screen";
import { MainHeader } from "./MainHeader";
import { SiteList } from "./SiteList";
import { StatusBanners } from "./StatusBanners";
import { useDialogRoutes } from "./use-dialog-routes";
import "./main-window.css";

export const loadOnboardingScreen = () => import("../onboarding/OnboardingScreen");
const OnboardingScreen = lazy(loadOnboardingScreen);

export function MainWindow() {
  bindHotkey("create", () => openDialog({ kind: "create" }));
  bindHotkey("settings", () => openDialog({ kind: "settings" }));
  useDialogRoutes();
  useUpdateFlow();
  const sites = useQuery(sitesQuery());
  const settled = !sites.isPending;
  useEffect(() => {
    if (settled) firstScreenShown();
  }, [settled]);
  const loadedEmpty = sites.isSuccess && sites.data.length === 0;
  // Read once per mount; set in memory when the onboarding is done (which also stores it).
  const [welcome, setWelcome] = useState(() => readFlagPreference(PREFERENCE_KEYS.welcome, false));
  const dialogOpen = useDialog() !== undefined;
  useSignupPrompt(sites.isSuccess && (sites.data.length > 0 || welcome), dialogOpen);
  if (loadedEmpty && !welcome) {
    return (
      <main data-route="main" className="onboarding-screen">
        <Suspense fallback={null}>
          <OnboardingScreen done={() => setWelcome(true)} />
        </Suspense>
        <DialogHost />
      </main>
    );
  }
  return (
    <main data-route="main" className="site-list-screen">
      <MainHeader showCreate={!loadedEmpty} />
      <StatusBanners />
      <UpdateBanner />
      {loadedEmpty ? <EmptyState /> : <SiteList sites={sites.data ?? []} />}
      <DialogHost />
    </main>
  );
}
