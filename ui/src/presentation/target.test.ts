import { describe, expect, it } from "vitest";
import { domainLabelsSchema, hostRule, localNameSchema, portRule, targetSchema } from "./rules";
import { DEFAULT_TARGET_HOST, parseTarget, targetPort, targetUrl, type TargetFields } from "./target";

describe("parseTarget", () => {
  it.each<[string, TargetFields]>([
    ["3000", { scheme: "http", host: DEFAULT_TARGET_HOST, port: "3000" }],
    ["  8080 ", { scheme: "http", host: DEFAULT_TARGET_HOST, port: "8080" }],
    ["localhost", { scheme: "http", host: "localhost", port: "80" }],
    ["MyHost.Lan:5173/path?q=1", { scheme: "http", host: "myhost.lan", port: "5173" }],
    ["https://example.com", { scheme: "https", host: "example.com", port: "443" }],
    ["https://example.com:443/", { scheme: "https", host: "example.com", port: "443" }],
    ["https://user:pw@example.com:8443/x", { scheme: "https", host: "example.com", port: "8443" }],
    ["http://127.0.0.1:80", { scheme: "http", host: "127.0.0.1", port: "80" }],
    ["ws://example.com:9000", { scheme: "http", host: "example.com", port: "9000" }],
    ["ftp://files.example.com", { scheme: "http", host: "files.example.com", port: "80" }],
    ["http://[::1]:3000", { scheme: "http", host: "[::1]", port: "3000" }],
    ["[::1]", { scheme: "http", host: "[::1]", port: "80" }],
    ["http://exa mple.com", { scheme: "http", host: DEFAULT_TARGET_HOST, port: "" }],
    ["http://host:99999", { scheme: "http", host: DEFAULT_TARGET_HOST, port: "" }],
    ["", { scheme: "http", host: DEFAULT_TARGET_HOST, port: "" }],
  ])("%j", (text, fields) => {
    expect(parseTarget(text)).toEqual(fields);
  });

  it("targetUrl joins the fields and targetPort reads the port back", () => {
    const url = targetUrl({ scheme: "https", host: "app.lan", port: "8443" });
    expect(url).toBe("https://app.lan:8443");
    expect(targetPort(url)).toBe("8443");
    expect(targetPort("http://localhost")).toBe("80");
  });
});

describe("field rules", () => {
  const message = (result: { ok: boolean; message?: string }) => (result.ok ? undefined : result.message);

  it.each([
    ["", "Enter a host, for example 127.0.0.1"],
    ["   ", "Enter a host, for example 127.0.0.1"],
    ["app-", "Use a host name or IP address"],
    ["app_", "Use a host name or IP address"],
    ["a..b", "Use a host name or IP address"],
    ["-app", "Use a host name or IP address"],
    [`${"a".repeat(64)}.lan`, "Use a host name or IP address"],
    ["[::1", "Use a host name or IP address"],
    ["localhost", undefined],
    ["_dmarc.Example.com", undefined],
    ["_", undefined],
    ["192.168.1.20", undefined],
    ["[fe80::1]", undefined],
    [`${"a".repeat(63)}.lan`, undefined],
  ])("host %j", (host, expected) => {
    expect(message(hostRule.check(host))).toBe(expected);
  });

  it.each([
    ["", "Enter a port, for example 3000"],
    ["30a0", "Enter a port, for example 3000"],
    ["123456", "Enter a port, for example 3000"],
    ["0", "Ports go from 1 to 65535"],
    ["65536", "Ports go from 1 to 65535"],
    ["99999", "Ports go from 1 to 65535"],
    ["1", undefined],
    [" 65535 ", undefined],
  ])("port %j", (port, expected) => {
    expect(message(portRule.check(port))).toBe(expected);
  });

  it("targetSchema answers the trimmed fields or one message per failing field", () => {
    expect(targetSchema.check({ scheme: "https", host: " app.lan ", port: " 443 " })).toEqual({
      ok: true,
      value: { scheme: "https", host: "app.lan", port: "443" },
    });
    expect(targetSchema.check({ scheme: "http", host: "", port: "0" })).toEqual({
      ok: false,
      errors: { host: "Enter a host, for example 127.0.0.1", port: "Ports go from 1 to 65535" },
    });
    expect(targetSchema.check({ scheme: "gopher" as "http", host: "a", port: "1" })).toEqual({
      ok: false,
      errors: { scheme: "" },
    });
  });

  const NAME_MESSAGE = "Letters, digits and hyphens only, for example myapp";
  it.each([
    ["  MyApp ", { ok: true, value: "myapp" }],
    ["my-app2", { ok: true, value: "my-app2" }],
    ["-app", { ok: false, message: NAME_MESSAGE }],
    ["app-", { ok: false, message: NAME_MESSAGE }],
    ["my_app", { ok: false, message: NAME_MESSAGE }],
    ["my.app", { ok: false, message: NAME_MESSAGE }],
    ["", { ok: false, message: NAME_MESSAGE }],
    ["a".repeat(64), { ok: false, message: NAME_MESSAGE }],
  ])("local name %j", (text, result) => {
    expect(localNameSchema.check(text)).toEqual(result);
  });

  const LABELS_MESSAGE = "Letters, digits and hyphens only, for example app";
  it.each([
    ["app", { ok: true, value: "app" }],
    [" API.eu ", { ok: true, value: "api.eu" }],
    ["", { ok: false, message: LABELS_MESSAGE }],
    ["a..b", { ok: false, message: LABELS_MESSAGE }],
    [".app", { ok: false, message: LABELS_MESSAGE }],
    ["app.", { ok: false, message: LABELS_MESSAGE }],
    ["app.-eu", { ok: false, message: LABELS_MESSAGE }],
  ])("domain labels %j", (text, result) => {
    expect(domainLabelsSchema.check(text)).toEqual(result);
  });
});
