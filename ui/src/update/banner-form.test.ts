import { describe, expect, it } from "vitest";
import { bannerForm, type BannerForm, type BannerState } from "./banner-form";

const idle: BannerState = { installing: false, failed: false, hidden: false, downloaded: false, percent: undefined };

describe("the update banner's form", () => {
  it.each<[string, Partial<BannerState>, BannerForm]>([
    ["a found version", {}, "available"],
    ["a downloaded version", { downloaded: true }, "ready"],
    ["a version put off", { hidden: true }, "dismissed"],
    ["a downloaded version put off", { hidden: true, downloaded: true }, "dismissed"],
    ["a failed install", { failed: true }, "failed"],
    ["a failed install of a version put off", { failed: true, hidden: true }, "failed"],
    ["a failed install of a downloaded version", { failed: true, downloaded: true }, "failed"],
    ["an install without a package yet", { installing: true }, "downloading"],
    ["an install part way", { installing: true, percent: 99 }, "downloading"],
    ["an install at 100 %", { installing: true, percent: 100 }, "installing"],
    ["an install of a downloaded version", { installing: true, downloaded: true }, "installing"],
    ["an install started after the version was put off", { installing: true, hidden: true }, "downloading"],
    ["a retry after a failure", { installing: true, failed: true, percent: 40 }, "downloading"],
    ["a retry of a downloaded version put off", { installing: true, failed: true, hidden: true, downloaded: true }, "installing"],
  ])("%s: %s", (_what, state, form) => {
    expect(bannerForm({ ...idle, ...state })).toBe(form);
  });
});
