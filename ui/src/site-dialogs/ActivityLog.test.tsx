import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { LogLine } from "../bindings/generated";
import { applyConnection, listenToCache } from "../cache/listeners";
import { queryKeys } from "../cache/keys";
import { dropClient, makeClient } from "../test/cache";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { renderWithCache, waitForPage, type Rendered } from "../test/render";
import { ActivityLog } from "./ActivityLog";

let fake: FakeBridge;
let client: QueryClient;
let shown: Rendered | undefined;

const line = (message: string, level: LogLine["level"] = "info", source = "myapp"): LogLine => ({
  at: "2026-01-01T09:05:00Z",
  level,
  source,
  message,
});

beforeEach(() => {
  fake = installFakeBridge().answer("logs", [line("ready")]).answer("logs_unfollow", null).hold("logs_follow");
  client = makeClient();
  client.setQueryData(queryKeys.connection, { state: "connected", error: null });
});

afterEach(() => {
  shown?.unmount();
  shown = undefined;
  dropClient(client);
});

const follows = () => fake.callsOf("logs_follow").map((call) => call.args.query);
const unfollows = () => fake.callsOf("logs_unfollow").map((call) => call.args.follow);
const texts = () => [...document.querySelectorAll(".activity-line")].map((el) => [el.textContent, el.getAttribute("data-level")]);

describe("ActivityLog", () => {
  it("fetches the last lines, follows the log and shows followed lines as they come", async () => {
    shown = renderWithCache(client, <ActivityLog id="myapp" />);
    await waitForPage(() => expect(texts()).toEqual([["10:05 ready", "info"]]));
    expect(fake.callsOf("logs")[0]?.args).toEqual({ query: { source: "myapp", tail: 50 } });
    expect(follows()).toEqual([{ source: "myapp" }]);
    fake.take("logs_follow").resolve(7);
    await waitForPage(() => {});
    const stopListening = listenToCache(client);
    await waitForPage(() => {});
    fake.emit("followed-log", { follow: 7, line: line("a  warning\nsecond", "warn") });
    stopListening();
    await waitForPage(() => expect(texts()).toEqual([["10:05 ready", "info"], ["10:05 a  warning\nsecond", "warn"]]));
    shown.unmount();
    shown = undefined;
    expect(unfollows()).toEqual([7]);
  });

  it("a follow answered after the dialog closed is let go at once", async () => {
    shown = renderWithCache(client, <ActivityLog id="myapp" />);
    await waitForPage(() => expect(follows()).toHaveLength(1));
    shown.unmount();
    shown = undefined;
    expect(unfollows()).toEqual([]);
    fake.take("logs_follow").resolve(9);
    await waitForPage(() => expect(unfollows()).toEqual([9]));
  });

  it("a connection change unfollows, and a new connection follows anew", async () => {
    shown = renderWithCache(client, <ActivityLog id="myapp" />);
    await waitForPage(() => expect(follows()).toHaveLength(1));
    fake.take("logs_follow").resolve(1);
    await waitForPage(() => {});
    applyConnection(client, { state: "down", error: "gone" });
    await waitForPage(() => expect(unfollows()).toEqual([1]));
    applyConnection(client, { state: "connected", error: null });
    await waitForPage(() => expect(follows()).toHaveLength(2));
    fake.take("logs_follow").resolve(2);
    await waitForPage(() => {});
    // The lines it had stay on screen while down.
    expect(texts()).toHaveLength(1);
  });

  it("an id change unfollows the old site, even when its handle comes late, and follows the new one", async () => {
    shown = renderWithCache(client, <ActivityLog id="myapp" />);
    await waitForPage(() => expect(follows()).toHaveLength(1));
    shown.rerender(<ActivityLog id="other" />);
    await waitForPage(() => expect(follows()).toEqual([{ source: "myapp" }, { source: "other" }]));
    fake.take("logs_follow").resolve(3);
    await waitForPage(() => expect(unfollows()).toEqual([3]));
    fake.take("logs_follow").resolve(4);
    await waitForPage(() => {});
    expect(unfollows()).toEqual([3]);
  });

  it("while not connected nothing is fetched or followed, and an empty log says so", async () => {
    client.setQueryData(queryKeys.connection, { state: "down", error: null });
    shown = renderWithCache(client, <ActivityLog id="myapp" />);
    await waitForPage(() => expect(document.querySelector('[role="log"]')?.textContent).toBe("Nothing yet."));
    expect(fake.callsOf("logs")).toEqual([]);
    expect(follows()).toEqual([]);
  });

  it("a failed follow keeps the lines fetched", async () => {
    shown = renderWithCache(client, <ActivityLog id="myapp" />);
    await waitForPage(() => expect(follows()).toHaveLength(1));
    fake.take("logs_follow").reject({ code: "daemon_down", message: "not connected" });
    await waitForPage(() => expect(texts()).toHaveLength(1));
    shown.unmount();
    shown = undefined;
    expect(unfollows()).toEqual([]);
  });
});
