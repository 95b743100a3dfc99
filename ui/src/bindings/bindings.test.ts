import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { commands, events, type Commands } from "./generated";
import { errorCode, errorMessage, RpcError, unwrap } from "./errors";
import type { EventBinding } from "./runtime";
import { callerLocation, disableLaunchAtLogin, enableLaunchAtLogin, isLaunchAtLoginEnabled, logError } from "./facilities";

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge();
});

type Form = "envelope" | "plain";
type Row = [member: keyof Commands, params: unknown[], cmd: string, args: Record<string, unknown>, form: Form];

const settings = { notify_on_down: true, use_system_cloudflared: false, usage_counts: true, auto_install_updates: false };
const query = { source: "myapp", tail: 50 };
const addKey = { name: "work", token: "t" };

// The whole command surface in registry order: binding, parameters, native name,
// arguments object and answer form.
const REGISTRY: Row[] = [
  ["status", [], "status", {}, "envelope"],
  ["shutdown", [], "shutdown", {}, "envelope"],
  ["doctor", [], "doctor", {}, "envelope"],
  ["settingsGet", [], "settings_get", {}, "envelope"],
  ["settingsSet", [settings], "settings_set", { settings }, "envelope"],
  ["portsListening", [], "ports_listening", {}, "envelope"],
  ["signup", [{ name: "A", email: "a@b.c", consent_text: "ok" }], "signup", { request: { name: "A", email: "a@b.c", consent_text: "ok" } }, "envelope"],
  ["cloudflaredInfo", [], "cloudflared_info", {}, "envelope"],
  ["cloudflaredInstall", [], "cloudflared_install", {}, "envelope"],
  ["cloudflaredUse", [null], "cloudflared_use", { path: null }, "envelope"],
  ["sites", [], "sites", {}, "envelope"],
  ["site", ["myapp"], "site", { id: "myapp" }, "envelope"],
  ["siteCreate", [{ kind: "quick", target: "http://127.0.0.1:3000", auto_start: false }], "site_create", { request: { kind: "quick", target: "http://127.0.0.1:3000", auto_start: false } }, "envelope"],
  ["siteUpdate", ["myapp", { auto_start: true }], "site_update", { id: "myapp", update: { auto_start: true } }, "envelope"],
  ["siteStart", ["myapp"], "site_start", { id: "myapp" }, "envelope"],
  ["siteStop", ["myapp"], "site_stop", { id: "myapp" }, "envelope"],
  ["siteRemove", ["myapp"], "site_remove", { id: "myapp" }, "envelope"],
  ["testTarget", ["http://127.0.0.1:3000"], "test_target", { target: "http://127.0.0.1:3000" }, "envelope"],
  ["logs", [query], "logs", { query }, "envelope"],
  ["keys", [], "keys", {}, "envelope"],
  ["keyVerify", ["t"], "key_verify", { token: "t" }, "envelope"],
  ["keyAdd", [addKey], "key_add", { request: addKey }, "envelope"],
  ["keyReplace", [addKey], "key_replace", { request: addKey }, "envelope"],
  ["keyRename", [{ from: "a", to: "b" }], "key_rename", { request: { from: "a", to: "b" } }, "envelope"],
  ["keyRemove", ["work"], "key_remove", { name: "work" }, "envelope"],
  ["domains", [], "domains", {}, "envelope"],
  ["localCa", [], "local_ca", {}, "envelope"],
  ["localCaTrust", [], "local_ca_trust", {}, "envelope"],
  ["localCaRemove", [], "local_ca_remove", {}, "envelope"],
  ["skills", [], "skills", {}, "envelope"],
  ["skillText", [], "skill_text", {}, "envelope"],
  ["skillInstall", ["codex"], "skill_install", { target: "codex" }, "envelope"],
  ["skillRemove", ["cursor"], "skill_remove", { target: "cursor" }, "envelope"],
  ["appEdition", [], "app_edition", {}, "plain"],
  ["daemonConnection", [], "daemon_connection", {}, "plain"],
  ["daemonStart", [], "daemon_start", {}, "envelope"],
  ["revealDaemonLogs", [], "reveal_daemon_logs", {}, "envelope"],
  ["openFolder", ["/tmp"], "open_folder", { path: "/tmp" }, "envelope"],
  ["logsFollow", [query], "logs_follow", { query }, "envelope"],
  ["logsUnfollow", [3], "logs_unfollow", { follow: 3 }, "plain"],
  ["showMainWindow", [null], "show_main_window", { to: null }, "plain"],
  ["quitApp", [], "quit_app", {}, "plain"],
  ["cliStatus", [], "cli_status", {}, "plain"],
  ["cliInstall", [], "cli_install", {}, "envelope"],
  ["cliUninstall", [], "cli_uninstall", {}, "envelope"],
  ["updateCheck", [], "update_check", {}, "envelope"],
  ["updateDownload", [], "update_download", {}, "envelope"],
  ["updateInstall", [], "update_install", {}, "envelope"],
  ["updateNotify", ["0.4.0"], "update_notify", { version: "0.4.0" }, "plain"],
  ["updateDiscard", [], "update_discard", {}, "plain"],
];

function invokeMember(member: keyof Commands, params: unknown[]): Promise<unknown> {
  return (commands[member] as (...args: unknown[]) => Promise<unknown>)(...params);
}

describe("command bindings", () => {
  it("bind the 50 commands in registry order: 42 enveloped, 8 plain", () => {
    expect(Object.keys(commands)).toEqual(REGISTRY.map(([member]) => member));
    expect(REGISTRY.filter((row) => row[4] === "envelope")).toHaveLength(42);
  });

  it.each(REGISTRY)("%s invokes its command with exactly its arguments", async (member, params, cmd, args, form) => {
    fake.answer(cmd, { answered: cmd });
    const answer = await invokeMember(member, params);
    expect(fake.calls).toEqual([{ cmd, args }]);
    expect(answer).toEqual(form === "envelope" ? { status: "ok", data: { answered: cmd } } : { answered: cmd });
  });

  it.each(REGISTRY.filter((row) => row[4] === "envelope"))("%s wraps a rejection in the envelope", async (member, params, cmd) => {
    fake.fail(cmd, { code: "daemon_down", message: "varlo daemon is not reachable: not connected" });
    await expect(invokeMember(member, params)).resolves.toEqual({
      status: "error",
      error: { code: "daemon_down", message: "varlo daemon is not reachable: not connected" },
    });
  });

  it("a plain binding rejects with the raw value", async () => {
    fake.fail("logs_unfollow", "Command logs_unfollow not found");
    await expect(commands.logsUnfollow(1)).rejects.toBe("Command logs_unfollow not found");
  });

  it("a failure of the bridge itself passes through the envelope as the same exception", async () => {
    const broken = new Error("transport closed");
    fake.handle("sites", () => Promise.reject(broken));
    await expect(commands.sites()).rejects.toBe(broken);
  });

  it("without a bridge every call fails with a page error, not an envelope", async () => {
    const { setBridge } = await import("../bridge/bridge");
    setBridge(undefined);
    await expect(commands.sites()).rejects.toBeInstanceOf(Error);
  });

  it("answers arrive in whatever order the native side gives them", async () => {
    fake.hold("site_start");
    const first = commands.siteStart("a");
    const second = commands.siteStart("b");
    fake.held[1]!.resolve("b done");
    fake.held[0]!.reject({ code: "conflict", message: "busy" });
    await expect(second).resolves.toEqual({ status: "ok", data: "b done" });
    await expect(first).resolves.toEqual({ status: "error", error: { code: "conflict", message: "busy" } });
  });
});

describe("unwrap", () => {
  const ok = <T>(data: T) => Promise.resolve({ status: "ok" as const, data });
  const failed = (error: unknown) => Promise.resolve({ status: "error" as const, error });

  it("answers the data, including null", async () => {
    await expect(unwrap(ok({ id: "a" }))).resolves.toEqual({ id: "a" });
    await expect(unwrap(ok(null))).resolves.toBeNull();
  });

  it.each([
    ["a plain error", { code: "not_found", message: "No site a" }, { code: "not_found", message: "No site a" }],
    [
      "hint and account kept, other members dropped",
      { code: "token_revoked", message: "Revoked", hint: "add it again", account: "acc", extra: 1 },
      { code: "token_revoked", message: "Revoked", hint: "add it again", account: "acc" },
    ],
    [
      "an unknown code",
      { code: "teapot", message: "new daemon" },
      { code: "internal", message: '{"code":"teapot","message":"new daemon"}' },
    ],
    [
      "a null hint",
      { code: "usage", message: "m", hint: null },
      { code: "internal", message: '{"code":"usage","message":"m","hint":null}' },
    ],
    ["an account that is no text", { code: "usage", message: "m", account: 7 }, { code: "internal", message: '{"code":"usage","message":"m","account":7}' }],
    ["a missing message", { code: "usage" }, { code: "internal", message: '{"code":"usage"}' }],
    ["a shell text", "Command nope not found", { code: "internal", message: '"Command nope not found"' }],
    ["a number", 42, { code: "internal", message: "42" }],
    ["null", null, { code: "internal", message: "null" }],
    ["an array", ["usage", "m"], { code: "internal", message: '["usage","m"]' }],
  ])("raises RpcError for %s", async (_case, error, tunnel) => {
    const raised = await unwrap(failed(error)).catch((failure: unknown) => failure);
    expect(raised).toBeInstanceOf(RpcError);
    expect(raised).toBeInstanceOf(Error);
    const rpc = raised as RpcError;
    expect(rpc.name).toBe("RpcError");
    expect(rpc.tunnel).toEqual(tunnel);
    expect(rpc.message).toBe(tunnel.message);
    expect(errorCode(rpc)).toBe(tunnel.code);
  });

  it("a command failure round-trips from the bridge to the person's text", async () => {
    fake.fail("site_start", { code: "daemon_down", message: "varlo daemon is not reachable: not connected", hint: "varlo daemon start" });
    const raised = await unwrap(commands.siteStart("a")).catch((failure: unknown) => failure);
    expect(errorCode(raised)).toBe("daemon_down");
    expect(errorMessage(raised)).toBe("varlo daemon is not reachable: not connected");
  });
});

describe("errorCode and errorMessage", () => {
  it.each([
    ["an RpcError, without its hint", new RpcError({ code: "usage", message: "Bad name", hint: "try another" }), "usage", "Bad name"],
    ["a page error", new TypeError("x is undefined"), undefined, "x is undefined"],
    ["a text", "plain words", undefined, "plain words"],
    ["a number", 7, undefined, "7"],
    ["an object", { code: "usage", message: "not read" }, undefined, "[object Object]"],
    ["an object without prototype", Object.create(null) as unknown, undefined, "[object Object]"],
  ])("of %s", (_case, error, code, message) => {
    expect(errorCode(error)).toBe(code);
    expect(errorMessage(error)).toBe(message);
  });
});

describe("event bindings", () => {
  const NAMES: [keyof typeof events, string][] = [
    ["daemonConnection", "daemon-connection"],
    ["daemonEvent", "daemon-event"],
    ["followedLog", "followed-log"],
    ["navigate", "navigate"],
    ["updateProgress", "update-progress"],
    ["updateRequested", "update-requested"],
  ];

  it("bind the 6 events in registry order", () => {
    expect(Object.keys(events)).toEqual(NAMES.map(([member]) => member));
  });

  it.each(NAMES)("%s listens to %s and passes the delivery on unchanged", async (member, name) => {
    const seen: unknown[] = [];
    const stop = await events[member].listen((event) => seen.push(event));
    const payload = { to: "/?dialog=settings" };
    expect(fake.emit(name, payload)).toBe(1);
    expect(seen).toEqual([{ event: name, id: expect.any(Number), payload }]);
    stop();
    expect(fake.openListeners(name)).toBe(0);
    expect(fake.emit(name, payload)).toBe(0);
  });

  it("once delivers the first event only and closes its subscription", async () => {
    const seen: unknown[] = [];
    await events.navigate.once((event) => seen.push(event.payload));
    fake.emit("navigate", { to: "/a" });
    fake.emit("navigate", { to: "/b" });
    expect(seen).toEqual([{ to: "/a" }]);
    expect(fake.openListeners()).toBe(0);
  });

  it.each(NAMES)("%s sends %s to every window and to one, also in a window's form", async (member, name) => {
    fake.answer("plugin:event|emit", null).answer("plugin:event|emit_to", null);
    const payload = { n: 1 };
    const binding = events[member] as unknown as EventBinding<unknown>;
    await binding.emit(payload);
    await binding.emitTo("menubar", payload);
    await binding({ label: "main" }).emit(payload);
    await binding({ label: "main" }).emitTo("main", null);
    expect(fake.calls).toEqual([
      { cmd: "plugin:event|emit", args: { event: name, payload } },
      { cmd: "plugin:event|emit_to", args: { target: "menubar", event: name, payload } },
      { cmd: "plugin:event|emit", args: { event: name, payload } },
      { cmd: "plugin:event|emit_to", args: { target: "main", event: name, payload: null } },
    ]);
  });

  it("a refused send rejects with the shell's text", async () => {
    fake.fail("plugin:event|emit", "Not allowed to send navigate: the app sends it itself");
    await expect(events.navigate.emit({ to: "/" })).rejects.toBe("Not allowed to send navigate: the app sends it itself");
  });

  it("a window's form listens like the page's own", async () => {
    const seen: unknown[] = [];
    const stop = await events.navigate({ label: "main" }).listen((event) => seen.push(event.payload));
    fake.emit("navigate", { to: "/a" });
    stop();
    expect(seen).toEqual([{ to: "/a" }]);
    expect(fake.openListeners()).toBe(0);
  });

  it("once can be stopped before anything arrives", async () => {
    const seen: unknown[] = [];
    const stop = await events.updateRequested.once((event) => seen.push(event));
    stop();
    stop();
    fake.emit("update-requested", { version: "1.0.0" });
    expect(seen).toEqual([]);
    expect(fake.openListeners()).toBe(0);
  });
});

describe("facility bindings", () => {
  it.each([
    ["isLaunchAtLoginEnabled", isLaunchAtLoginEnabled, "plugin:autostart|is_enabled"],
    ["enableLaunchAtLogin", enableLaunchAtLogin, "plugin:autostart|enable"],
    ["disableLaunchAtLogin", disableLaunchAtLogin, "plugin:autostart|disable"],
  ] as const)("%s invokes %s", async (_name, binding, cmd) => {
    fake.answer(cmd, cmd.endsWith("is_enabled") ? true : null);
    const answer = await binding();
    expect(fake.calls).toEqual([{ cmd, args: {} }]);
    expect(answer).toBe(cmd.endsWith("is_enabled") ? true : undefined);
  });

  it("launch at login reads as off unless the facility says true", async () => {
    fake.answer("plugin:autostart|is_enabled", "yes");
    await expect(isLaunchAtLoginEnabled()).resolves.toBe(false);
  });

  it("logError writes one record at level Error with the caller's location", async () => {
    fake.answer("plugin:log|log", null);
    await logError("window error: boom");
    const [call] = fake.callsOf("plugin:log|log");
    expect(call?.args).toMatchObject({ level: 5, message: "window error: boom" });
    expect(call?.args.location).toEqual(expect.stringContaining("bindings.test.ts"));
  });

  it("callerLocation picks the frame of logError's caller", () => {
    const stack = "Error\n    at logError (a.js:1:1)\n    at Component (b.js:2:3)\n    at run (c.js:4:5)";
    expect(callerLocation(stack)).toBe("Component (b.js:2:3)");
    expect(callerLocation("Error")).toBeUndefined();
    expect(callerLocation(undefined)).toBeUndefined();
  });
});
