// At most one banner under the header: the daemon is down, the computer is
// offline, or cloudflared is missing or downloading.

import { useIsMutating, useQuery, useQueryClient } from "@tanstack/react-query";
import {
  installCloudflaredAction,
  INSTALL_CLOUDFLARED_MUTATION_KEY,
  revealDaemonLogsAction,
  startDaemonAction,
} from "../actions/daemon-actions";
import { saveSettingsAction } from "../actions/settings-actions";
import { cloudflaredQuery, connectionQuery, downloadQuery, statusQuery } from "../cache/keys";
import { Button } from "../components/Button";
import { AlertBanner, ProgressBar } from "../components/parts";
import { downloadPercent } from "../presentation/download";

export function StatusBanners() {
  const connection = useQuery(connectionQuery()).data;
  const connected = connection?.state === "connected";
  const status = useQuery({ ...statusQuery(), enabled: connected }).data;
  if (connection?.state === "down") return <DaemonDownBanner />;
  if (!connected) return null;
  if (status?.online === false) return <OfflineBanner />;
  return <CloudflaredBanner />;
}

function DaemonDownBanner() {
  const client = useQueryClient();
  return (
    <AlertBanner
      actions={
        <>
          <Button size="sm" onClick={() => startDaemonAction(client)}>
            Start again
          </Button>
          <Button variant="quiet" size="sm" onClick={() => revealDaemonLogsAction(client)}>
            Show log
          </Button>
        </>
      }
    >
      Varlo stopped running in the background, so your addresses are offline.
    </AlertBanner>
  );
}

function OfflineBanner() {
  return <AlertBanner>You are offline. Public addresses come back when you reconnect.</AlertBanner>;
}

function CloudflaredBanner() {
  const client = useQueryClient();
  const progress = useQuery(downloadQuery()).data;
  const info = useQuery(cloudflaredQuery()).data;
  const installing = useIsMutating({ mutationKey: INSTALL_CLOUDFLARED_MUTATION_KEY }) > 0;
  if (progress) {
    const percent = downloadPercent(progress);
    return (
      <AlertBanner>
        <div className="banner-progress">
          <span>{percent === undefined ? "Downloading cloudflared…" : `Downloading cloudflared · ${percent}%`}</span>
          <ProgressBar value={percent} label="Downloading cloudflared" />
        </div>
      </AlertBanner>
    );
  }
  if (info?.source !== "missing") return null;
  return (
    <AlertBanner
      actions={
        <>
          <Button size="sm" disabled={installing} onClick={() => installCloudflaredAction(client)}>
            {installing ? "Downloading…" : "Download"}
          </Button>
          {info.system_path ? (
            <Button variant="quiet" size="sm" onClick={() => saveSettingsAction(client, { use_system_cloudflared: true })}>
              Use the one on this computer
            </Button>
          ) : null}
        </>
      }
    >
      cloudflared is missing, so quick tunnels and custom domains cannot start.
    </AlertBanner>
  );
}
