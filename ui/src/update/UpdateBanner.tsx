// The banner under the connection banners that offers a newer version, shows
// its download and install, and a failed install. The tray's update item
// reaches it through "update-requested", also while it is hidden.

import { useMutation, useQuery } from "@tanstack/react-query";
import { useEffect, useState, type ReactNode } from "react";
import { errorMessage, unwrap } from "../bindings/errors";
import { commands, events, type AvailableUpdate } from "../bindings/generated";
import { APP_UPDATE_SCOPE, updateQuery } from "../cache/keys";
import { stopAll } from "../cache/listeners";
import { Button } from "../components/Button";
import { ProgressBar } from "../components/parts";
import { DialogCard, DialogFrame, DialogTitle } from "../dialogs/DialogFrame";
import { PREFERENCE_KEYS, readVersionPreference, writeVersionPreference } from "../prefs/preferences";
import { downloadPercent } from "../presentation/download";
import { bannerForm } from "./banner-form";
import "./update.css";

export function UpdateBanner() {
  const update = useQuery(updateQuery()).data;
  // Read once: a version put off in an earlier run stays put off.
  const [dismissed, setDismissed] = useState(() => readVersionPreference(PREFERENCE_KEYS.updateDismissed));
  if (!update) return null;
  const later = () => {
    writeVersionPreference(PREFERENCE_KEYS.updateDismissed, update.version);
    setDismissed(update.version);
  };
  // A new version starts with no percentage and no failure.
  return <VersionBanner key={update.version} update={update} hidden={dismissed === update.version} onLater={later} />;
}

interface VersionBannerProps {
  update: AvailableUpdate;
  hidden: boolean;
  onLater: () => void;
}

function VersionBanner({ update, hidden, onLater }: VersionBannerProps) {
  const [percent, setPercent] = useState<number | undefined>();
  const install = useMutation({
    scope: { id: APP_UPDATE_SCOPE },
    mutationFn: () => {
      setPercent(undefined);
      return unwrap(commands.updateInstall());
    },
  });
  const start = install.mutate;

  useEffect(
    () =>
      stopAll([
        events.updateProgress.listen(({ payload }) => setPercent(downloadPercent(payload))),
        events.updateRequested.listen(() => start()),
      ]),
    [start],
  );

  const form = bannerForm({
    installing: install.isPending,
    failed: install.isError,
    hidden,
    downloaded: update.downloaded,
    percent,
  });
  const { version } = update;
  const later = (
    <Button variant="quiet" size="sm" onClick={onLater}>
      Later
    </Button>
  );
  switch (form) {
    case "dismissed":
      return null;
    case "installing":
      return <UpdateBox>{`Installing Varlo ${version}…`}</UpdateBox>;
    case "downloading":
      return (
        <UpdateBox>
          <div className="banner-progress">
            <span>{percent === undefined ? "Downloading…" : `Downloading… ${percent}%`}</span>
            <ProgressBar value={percent} label={`Downloading Varlo ${version}`} />
          </div>
        </UpdateBox>
      );
    case "failed":
      return (
        <UpdateBox
          actions={
            <>
              <Button
                variant="quiet"
                size="sm"
                onClick={() => {
                  install.reset();
                  onLater();
                }}
              >
                Later
              </Button>
              <Button size="sm" onClick={() => start()}>
                Retry
              </Button>
            </>
          }
        >
          {errorMessage(install.error)}
        </UpdateBox>
      );
    case "ready":
    case "available":
      return (
        <UpdateBox
          actions={
            <>
              {update.notes !== null ? <WhatsNewDialog update={update} /> : null}
              {later}
              <Button variant="primary" size="sm" onClick={() => start()}>
                {form === "ready" ? "Restart to update" : "Update"}
              </Button>
            </>
          }
        >
          {form === "ready" ? `Varlo ${version} is ready. It installs when you quit.` : `Varlo ${version} is available`}
        </UpdateBox>
      );
  }
}

/** The banner box: laid out as the warning banners are, in the calm colours of an offer. */
function UpdateBox({ children, actions }: { children: ReactNode; actions?: ReactNode }) {
  return (
    <div role="status" aria-label="Varlo update" className="alert-banner update-banner">
      <span className="alert-banner-dot" aria-hidden />
      <div className="alert-banner-text">{children}</div>
      {actions ? <div className="alert-banner-actions">{actions}</div> : null}
    </div>
  );
}

/** "What's new" and the dialog with the release notes, laid out as they were written. */
export function WhatsNewDialog({ update }: { update: AvailableUpdate }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button variant="link" size="sm" onClick={() => setOpen(true)}>
        What's new
      </Button>
      {open ? (
        <DialogFrame onOpenChange={setOpen}>
          <DialogTitle>{`What's new in Varlo ${update.version}`}</DialogTitle>
          <DialogCard className="whats-new-notes">{update.notes}</DialogCard>
        </DialogFrame>
      ) : null}
    </>
  );
}
