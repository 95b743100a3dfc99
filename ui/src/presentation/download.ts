import type { DownloadProgress } from "../bindings/generated";

/** How far a download is, in whole per cent up to 100; none while the total is unknown. */
export function downloadPercent(progress: DownloadProgress): number | undefined {
  if (!progress.total) return undefined;
  return Math.min(100, Math.round((progress.downloaded / progress.total) * 100));
}
