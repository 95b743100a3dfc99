// Which form the update banner takes: a running install first, then a failed
// one, then whether the person put this version off, then what the record says.

export type BannerForm = "installing" | "downloading" | "failed" | "dismissed" | "ready" | "available";

export interface BannerState {
  /** An install of this version runs (or waits for the one before it). */
  installing: boolean;
  /** The last install failed. */
  failed: boolean;
  /** The person chose "Later" for this version. */
  hidden: boolean;
  /** The package is downloaded and verified. */
  downloaded: boolean;
  /** The install's download, in whole per cent; none while its size is unknown. */
  percent: number | undefined;
}

export function bannerForm({ installing, failed, hidden, downloaded, percent }: BannerState): BannerForm {
  if (installing) return downloaded || percent === 100 ? "installing" : "downloading";
  if (failed) return "failed";
  if (hidden) return "dismissed";
  return downloaded ? "ready" : "available";
}
