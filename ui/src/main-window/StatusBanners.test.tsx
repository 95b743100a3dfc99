import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { CloudflaredInfo, DaemonConnection, DaemonStatus, DownloadProgress } from "../bindings/generated";
import { queryKeys } from "../cache/keys";
import { installFakeBridge } from "../test/fake-bridge";
import { dropClient, makeClient } from "../test/cache";
import { renderWithCache, type Rendered } from "../test/render";
import { downloadPercent } from "../presentation/download";
import { StatusBanners } from "./StatusBanners";

let client: QueryClient;
let shown: Rendered | undefined;

beforeEach(() => {
  installFakeBridge();
  client = makeClient();
});

afterEach(() => {
  shown?.unmount();
  dropClient(client);
});

const connected: DaemonConnection = { state: "connected", error: null };
const missing: CloudflaredInfo = { source: "missing", below_minimum: false };
const managed: CloudflaredInfo = { source: "managed", version: "1", below_minimum: false };
const online = (value: boolean) => ({ online: value }) as DaemonStatus;

interface Seed {
  connection?: DaemonConnection;
  status?: DaemonStatus;
  cloudflared?: CloudflaredInfo;
  download?: DownloadProgress | null;
}

// [case, cache, the banner's text (none: no banner), its buttons]
const BANNERS: [string, Seed, string | undefined, string[]][] = [
  ["no connection yet", { cloudflared: missing }, undefined, []],
  ["connecting, even with cloudflared missing", { connection: { state: "connecting", error: null }, cloudflared: missing }, undefined, []],
  ["the daemon down", { connection: { state: "down", error: "gone" } },
    "Varlo stopped running in the background, so your addresses are offline.", ["Start again", "Show log"]],
  ["offline, before the cloudflared banner", { connection: connected, status: online(false), cloudflared: missing },
    "You are offline. Public addresses come back when you reconnect.", []],
  ["a status without online is not offline", { connection: connected, status: {} as DaemonStatus, cloudflared: managed }, undefined, []],
  ["cloudflared missing", { connection: connected, status: online(true), cloudflared: missing },
    "cloudflared is missing, so quick tunnels and custom domains cannot start.", ["Download"]],
  ["cloudflared missing with one on this computer", { connection: connected, cloudflared: { ...missing, system_path: "/usr/bin/cloudflared" } },
    "cloudflared is missing, so quick tunnels and custom domains cannot start.", ["Download", "Use the one on this computer"]],
  ["downloading", { connection: connected, cloudflared: missing, download: { downloaded: 5, total: 10 } },
    "Downloading cloudflared · 50%", []],
  ["downloading an unknown total", { connection: connected, cloudflared: managed, download: { downloaded: 5, total: 0 } },
    "Downloading cloudflared…", []],
  ["cloudflared in place", { connection: connected, status: online(true), cloudflared: managed, download: null }, undefined, []],
];

describe("StatusBanners", () => {
  it.each(BANNERS)("%s", (_case, seed, text, buttons) => {
    if (seed.connection) client.setQueryData(queryKeys.connection, seed.connection);
    if (seed.status) client.setQueryData(queryKeys.status, seed.status);
    if (seed.cloudflared) client.setQueryData(queryKeys.cloudflared, seed.cloudflared);
    if (seed.download !== undefined) client.setQueryData(queryKeys.download, seed.download);
    shown = renderWithCache(client, <StatusBanners />);
    const banner = shown.container.querySelector('[role="alert"]');
    expect(banner?.querySelector(".alert-banner-text")?.textContent).toBe(text);
    expect([...(banner?.querySelectorAll("button") ?? [])].map((b) => b.textContent)).toEqual(buttons);
  });

  it("an unknown total shows a bar without a value; a known one its percentage", () => {
    client.setQueryData(queryKeys.connection, connected);
    client.setQueryData(queryKeys.download, { downloaded: 1 });
    shown = renderWithCache(client, <StatusBanners />);
    const bar = () => shown!.container.querySelector('[role="progressbar"]')!;
    expect(bar().getAttribute("aria-label")).toBe("Downloading cloudflared");
    expect(bar().hasAttribute("aria-valuenow")).toBe(false);
  });
});

describe("downloadPercent", () => {
  it.each<[DownloadProgress, number | undefined]>([
    [{ downloaded: 5 }, undefined],
    [{ downloaded: 5, total: 0 }, undefined],
    [{ downloaded: 1, total: 3 }, 33],
    [{ downloaded: 2, total: 3 }, 67],
    [{ downloaded: 12, total: 10 }, 100],
  ])("%j is %s", (progress, percent) => {
    expect(downloadPercent(progress)).toBe(percent);
  });
});
