import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { recordToasts, type RaisedToast } from "../test/cache";
import { copyText, openUrl, reportError } from "./shell";
import { RpcError } from "../bindings/errors";

let fake: FakeBridge;
let toasts: RaisedToast[];

beforeEach(() => {
  fake = installFakeBridge().answer("plugin:log|log", null);
  toasts = recordToasts();
});

describe("shell bridges", () => {
  it.each([
    ["https://myapp.example.com/", undefined, "Copied myapp.example.com"],
    ["http://myapp.local", undefined, "Copied myapp.local"],
    ["secret text", "the key", "Copied the key"],
  ])("copying %s says %s", async (text, label, said) => {
    fake.answer("plugin:clipboard-manager|write_text", null);
    await copyText(text, label);
    expect(fake.callsOf("plugin:clipboard-manager|write_text")[0]?.args).toEqual({ text });
    expect(toasts).toEqual([{ text: said, tone: "success" }]);
  });

  it("a failed copy is a neutral toast, never an error to the caller", async () => {
    fake.fail("plugin:clipboard-manager|write_text", "no clipboard");
    await expect(copyText("x")).resolves.toBeUndefined();
    expect(toasts).toEqual([{ text: "Could not copy: no clipboard" }]);
  });

  it("openUrl passes the shell's failure on", async () => {
    fake.fail("plugin:opener|open_url", "Not allowed to open url file:///x");
    await expect(openUrl("file:///x")).rejects.toBe("Not allowed to open url file:///x");
    expect(fake.callsOf("plugin:opener|open_url")[0]?.args).toEqual({ url: "file:///x" });
  });

  it("reportError shows the message alone and logs it", () => {
    reportError(new RpcError({ code: "daemon_down", message: "varlo daemon is not reachable: not connected", hint: "varlo daemon start" }));
    expect(toasts).toEqual([{ text: "varlo daemon is not reachable: not connected", tone: "error" }]);
    expect(fake.callsOf("plugin:log|log")[0]?.args.message).toBe("varlo daemon is not reachable: not connected");
  });
});
