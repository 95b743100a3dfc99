import { describe, expect, it } from "vitest";
import { clockTime, countNoun, relativeTime, shortDate } from "./time";

const SECOND = 1_000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

// A moment far from any daylight-saving change of the test zone.
const NOW = Date.parse("2025-01-15T12:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const ahead = (ms: number) => new Date(NOW + ms).toISOString();

describe("relativeTime", () => {
  it("runs in a zone with daylight saving", () => {
    expect(new Date("2025-01-15T12:00:00Z").getTimezoneOffset()).toBe(-60);
    expect(new Date("2025-07-15T12:00:00Z").getTimezoneOffset()).toBe(-120);
  });

  it.each([
    ["now", ago(0), "0 seconds ago"],
    ["1 second", ago(SECOND), "1 second ago"],
    ["59.6 s (unit chosen before rounding)", ago(59.6 * SECOND), "60 seconds ago"],
    ["60 s", ago(MINUTE), "1 minute ago"],
    ["90 s (halves round up)", ago(90 * SECOND), "2 minutes ago"],
    ["59 min 29 s", ago(59 * MINUTE + 29 * SECOND), "59 minutes ago"],
    ["90 min", ago(90 * MINUTE), "2 hours ago"],
    ["23 h 59 min", ago(23 * HOUR + 59 * MINUTE), "24 hours ago"],
    ["1 day", ago(DAY), "1 day ago"],
    ["29 days", ago(29 * DAY), "29 days ago"],
    ["30 days", ago(30 * DAY), "1 month ago"],
    ["45 days", ago(45 * DAY), "2 months ago"],
    ["360 days (12 months read as a year)", ago(360 * DAY), "1 year ago"],
    ["2 years", ago(730 * DAY), "2 years ago"],
    ["5 minutes ahead", ahead(5 * MINUTE), "in 5 minutes"],
    ["1 hour ahead", ahead(HOUR), "in 1 hour"],
  ])("%s", (_case, time, phrase) => {
    expect(relativeTime(time, NOW)).toBe(phrase);
  });

  // The zone moves its clocks forward on 2024-03-31 and back on 2024-10-27.
  it.each([
    // 30 wall-clock days across the spring change are 1 hour short of 30 real days.
    ["30 calendar days over the spring change", "2024-03-30T11:00:00Z", "2024-04-29T10:00:00Z", "1 month ago"],
    // 30 days and 30 minutes of real time are under 30 wall-clock days over the autumn change.
    ["30 days 30 min over the autumn change", "2024-10-26T10:00:00Z", "2024-11-25T10:30:00Z", "30 days ago"],
    ["the same, looking ahead", "2024-11-25T10:30:00Z", "2024-10-26T10:00:00Z", "in 30 days"],
    // Hours count real time: the spring night that lost an hour is 23 hours.
    ["hours over the spring change", "2024-03-30T23:00:00Z", "2024-03-31T22:00:00Z", "23 hours ago"],
  ])("%s", (_case, time, now, phrase) => {
    expect(relativeTime(time, Date.parse(now))).toBe(phrase);
  });
});

describe("clockTime and shortDate", () => {
  it.each([
    ["2025-01-15T07:05:00Z", "08:05", "Jan 15"],
    ["2025-07-04T22:30:00Z", "00:30", "Jul 5"],
    ["2025-12-31T23:59:59Z", "00:59", "Jan 1"],
    ["2025-03-09T00:00:00.123456789Z", "01:00", "Mar 9"],
  ])("%s is %s on %s in local time", (time, clock, date) => {
    expect(clockTime(time)).toBe(clock);
    expect(shortDate(time)).toBe(date);
  });
});

describe("countNoun", () => {
  it.each([
    [0, "site", undefined, "0 sites"],
    [1, "site", undefined, "1 site"],
    [2, "site", undefined, "2 sites"],
    [1, "address", "addresses", "1 address"],
    [3, "address", "addresses", "3 addresses"],
  ])("%i %s", (count, word, plural, text) => {
    expect(countNoun(count, word, plural)).toBe(text);
  });
});
