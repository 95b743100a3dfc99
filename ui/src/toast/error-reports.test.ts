import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { commands } from "../bindings/generated";
import { RpcError } from "../bindings/errors";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { installErrorReports } from "./error-reports";

let fake: FakeBridge;
let uninstall: () => void;

beforeEach(() => {
  fake = installFakeBridge().answer("plugin:log|log", null);
  uninstall = installErrorReports(window);
});

afterEach(() => {
  uninstall();
});

function rejection(reason: unknown): Event {
  // jsdom has no PromiseRejectionEvent; the reports read only `reason`.
  return Object.assign(new Event("unhandledrejection"), { reason });
}

const logged = () => fake.callsOf("plugin:log|log").map((call) => call.args.message);

describe("page-wide error reports", () => {
  it.each([
    ["an RpcError", new RpcError({ code: "usage", message: "Bad id", hint: "secret hint" }), "unhandled rejection: RpcError: Bad id"],
    ["a page error", new TypeError("x is not a function"), "unhandled rejection: TypeError: x is not a function"],
    ["a text", "Command nope not found", "unhandled rejection: Command nope not found"],
    ["an object", { code: "usage" }, "unhandled rejection: [object Object]"],
    ["nothing", undefined, "unhandled rejection: undefined"],
  ])("log an unhandled rejection of %s", (_case, reason, text) => {
    window.dispatchEvent(rejection(reason));
    expect(logged()).toEqual([text]);
  });

  it("log a window error by its error's message", () => {
    window.dispatchEvent(new ErrorEvent("error", { error: new RangeError("too far"), message: "Uncaught RangeError: too far" }));
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
    expect(logged()).toEqual(["window error: too far", "window error: Script error."]);
  });

  it("a failed logsUnfollow that nobody handles is reported once", async () => {
    fake.fail("logs_unfollow", "Command logs_unfollow not allowed");
    const failure = await commands.logsUnfollow(4).catch((reason: unknown) => reason);
    window.dispatchEvent(rejection(failure));
    expect(logged()).toEqual(["unhandled rejection: Command logs_unfollow not allowed"]);
  });

  // A rejection left unhandled here would fail the test run itself.
  it("a failed log write feeds no further report", async () => {
    fake.handle("plugin:log|log", () => Promise.reject(new Error("log closed")));
    window.dispatchEvent(rejection("first"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fake.callsOf("plugin:log|log")).toHaveLength(1);
  });

  it("a bridge that throws while logging is no crash", () => {
    fake.handle("plugin:log|log", () => {
      throw new Error("no bridge");
    });
    expect(() => window.dispatchEvent(rejection("x"))).not.toThrow();
  });

  it("stop when removed", () => {
    uninstall();
    window.dispatchEvent(rejection("late"));
    expect(logged()).toEqual([]);
  });
});
