import type { QueryClient } from "@tanstack/react-query";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ApiKey, CloudflaredInfo, Edition, LocalCa, Settings, TokenCheck } from "../bindings/generated";
import { queryKeys } from "../cache/keys";
import { closeDialog, currentDialog } from "../dialogs/dialog-store";
import { dropClient, makeClient, recordToasts, type RaisedToast } from "../test/cache";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { buttonNamed, byLabel, mouseDown, press, renderWithCache, typeInto, waitForPage, type Rendered } from "../test/render";
import { choiceInForce, type CloudflaredChoice } from "./cloudflared-choice";
import { onboardingSteps, OnboardingScreen } from "./OnboardingScreen";

const SETTINGS: Settings = {
  notify_on_down: true,
  use_system_cloudflared: false,
  usage_counts: true,
  auto_install_updates: false,
};
const MANAGED: CloudflaredInfo = {
  source: "managed",
  path: "/home/me/.varlo/bin/cloudflared",
  version: "2025.4.0",
  system_path: "/usr/bin/cloudflared",
  system_version: "2024.1.5",
  below_minimum: false,
};
const SYSTEM_ONLY: CloudflaredInfo = {
  source: "system",
  path: "/usr/bin/cloudflared",
  version: "2024.1.5",
  system_path: "/usr/bin/cloudflared",
  system_version: "2024.1.5",
  below_minimum: false,
};
const MISSING: CloudflaredInfo = { source: "missing", below_minimum: false };
const UNTRUSTED: LocalCa = { created: true, trusted: false };
const TRUSTED: LocalCa = { created: true, trusted: true };

const key = (name: string): ApiKey => ({
  name,
  added_at: "2026-03-04T10:00:00Z",
  accounts: [],
  health: "connected",
  missing: [],
});
const CHECK: TokenCheck = {
  account_id: "acc-1",
  account_name: "Studio",
  zones: [{ id: "z1", name: "studio.dev", account: "Studio", account_id: "acc-1" }],
  present: ["tunnel_edit", "dns_edit", "zone_read", "account_settings_read"],
  missing: [],
  accounts: [],
};

let fake: FakeBridge;
let client: QueryClient;
let toasts: RaisedToast[];
let shown: Rendered | undefined;
let done: ReturnType<typeof vi.fn<() => void>>;

function answerFirstRun(edition: Edition = "direct"): FakeBridge {
  return fake
    .answer("app_edition", edition)
    .answer("cloudflared_info", MISSING)
    .answer("settings_get", SETTINGS)
    .answer("local_ca", UNTRUSTED)
    .answer("keys", [])
    .answer("domains", [])
    .answer("cli_status", { state: "not_installed", link: null, target: null })
    .answer("skills", [])
    .answer("plugin:autostart|is_enabled", false);
}

beforeEach(() => {
  fake = installFakeBridge().answer("plugin:log|log", null);
  client = makeClient();
  toasts = recordToasts();
  done = vi.fn<() => void>();
  closeDialog();
});

afterEach(() => {
  shown?.unmount();
  shown = undefined;
  dropClient(client);
  closeDialog();
});

function show(): Rendered {
  shown = renderWithCache(client, <OnboardingScreen done={done} />);
  return shown;
}

/** The steps as the indicator lists them, and the current one. */
function progress(): { steps: string[]; current: string | undefined } {
  const items = [...byLabel("Setup progress").querySelectorAll("li")];
  return {
    steps: items.map((item) => item.textContent ?? ""),
    current: items.find((item) => item.getAttribute("aria-current") === "step")?.textContent ?? undefined,
  };
}

function hasButton(text: string): boolean {
  return [...document.querySelectorAll("button")].some((button) => button.textContent?.trim() === text);
}

function footerButtons(): string[] {
  return [...document.querySelectorAll(".onboarding-footer button")].map((button) => button.textContent?.trim() ?? "");
}

/** Waits until the step named `name` is the current one. */
async function atStep(name: string): Promise<void> {
  await waitForPage(() => expect(progress().current?.replace(/^\d+/, "")).toBe(name));
}

describe("steps by edition", () => {
  it.each([
    [undefined, ["cloudflared", "Local certificate", "Cloudflare", "Finish"]],
    ["direct" as const, ["cloudflared", "Local certificate", "Cloudflare", "Finish"]],
    ["app_store" as const, ["Cloudflare", "Finish"]],
  ])("the %s edition has the steps %j", (edition, steps) => {
    expect(onboardingSteps(edition)).toEqual(steps);
  });

  it("the direct edition starts at cloudflared, step 1 of 4, without Back", async () => {
    answerFirstRun("direct");
    show();
    await waitForPage(() => expect(fake.callsOf("app_edition")).toHaveLength(1));
    expect(progress()).toEqual({
      steps: ["1cloudflared", "2Local certificate", "3Cloudflare", "4Finish"],
      current: "1cloudflared",
    });
    expect(document.querySelector("h1")?.textContent).toBe("Welcome to Varlo");
    expect(footerButtons()).toEqual(["Continue"]);
  });

  it("the app_store edition starts at Cloudflare, step 1 of 2, without Back", async () => {
    answerFirstRun("app_store");
    show();
    await waitForPage(() => expect(progress().steps).toEqual(["1Cloudflare", "2Finish"]));
    expect(progress().current).toBe("1Cloudflare");
    expect(document.querySelector("h1")?.textContent).toBe("Add a Cloudflare API key");
    expect(hasButton("Back")).toBe(false);
    expect(footerButtons()).toEqual(["Skip for now", "Add key"]);
  });

  it("passed steps are checked and read as passed; Back returns one step", async () => {
    answerFirstRun();
    show();
    press(buttonNamed("Continue"));
    press(buttonNamed("Skip, use http only"));
    await atStep("Cloudflare");
    const items = [...byLabel("Setup progress").querySelectorAll("li")];
    expect(items.map((item) => item.dataset.state)).toEqual(["passed", "passed", "current", "upcoming"]);
    expect(items[0]!.querySelector(".sr-only")?.textContent).toBe(", passed");
    press(buttonNamed("Back"));
    await atStep("Local certificate");
  });
});

describe("the cloudflared step", () => {
  it.each<[string, CloudflaredChoice | undefined, CloudflaredInfo | undefined, CloudflaredChoice]>([
    ["nothing loaded", undefined, undefined, "download"],
    ["a system copy, none managed", undefined, SYSTEM_ONLY, "system"],
    ["a system copy beside the managed one", undefined, MANAGED, "download"],
    ["nothing found", undefined, MISSING, "download"],
    ["the person's download over a system copy", "download", SYSTEM_ONLY, "download"],
    ["the person's system copy over the managed one", "system", MANAGED, "system"],
  ])("with %s the choice in force is the one given", (_case, chosen, info, expected) => {
    expect(choiceInForce(chosen, info)).toBe(expected);
  });

  function choices(): { title: string; checked: boolean; text: string }[] {
    return [...document.querySelectorAll('[role="radio"]')].map((radio) => ({
      title: radio.querySelector(".onboarding-choice-title")?.textContent ?? "",
      checked: radio.getAttribute("aria-checked") === "true",
      text: [...radio.querySelectorAll(".onboarding-choice-text, .onboarding-choice-path")]
        .map((part) => part.textContent)
        .join(" | "),
    }));
  }

  it("with a system copy and no managed one, the choice starts on the one on this computer", async () => {
    answerFirstRun().answer("cloudflared_info", SYSTEM_ONLY);
    show();
    await waitForPage(() => expect(choices()).toHaveLength(2));
    expect(choices()).toEqual([
      {
        title: "Use the one on this computer",
        checked: true,
        text: "Found version 2024.1.5. You keep updating it yourself. | /usr/bin/cloudflared",
      },
      { title: "Download a copy for Varlo", checked: false, text: "About 40 MB. Varlo keeps it up to date for you." },
    ]);
    expect(byLabel("Setup progress")).toBeTruthy();
    expect(document.querySelector('[role="radiogroup"]')?.getAttribute("aria-labelledby")).toBe(
      document.querySelector(".onboarding-section-title")?.id,
    );
  });

  it("without a system copy only the download shows, chosen", async () => {
    answerFirstRun();
    show();
    await waitForPage(() => expect(fake.callsOf("cloudflared_info")).toHaveLength(1));
    await waitForPage(() =>
      expect(choices()).toEqual([
        { title: "Download a copy for Varlo", checked: true, text: "About 40 MB. Varlo keeps it up to date for you." },
      ]),
    );
  });

  it("a system copy without a version reads Found it; a managed copy names its version", async () => {
    answerFirstRun().answer("cloudflared_info", { ...MANAGED, system_version: undefined });
    show();
    await waitForPage(() => expect(choices()).toHaveLength(2));
    expect(choices().map((choice) => [choice.checked, choice.text])).toEqual([
      [false, "Found it. You keep updating it yourself. | /usr/bin/cloudflared"],
      [true, "Downloaded, version 2025.4.0. Varlo keeps it up to date for you."],
    ]);
  });

  it.each<[string, CloudflaredInfo, boolean, CloudflaredChoice | undefined, unknown[], boolean]>([
    ["nothing found: the download starts", MISSING, false, undefined, [], true],
    ["the managed copy in use: nothing to do", MANAGED, false, undefined, [], false],
    ["the system copy taken: it is switched on", SYSTEM_ONLY, false, undefined, [true], false],
    ["the system copy already on: nothing to send", SYSTEM_ONLY, true, undefined, [], false],
    ["the download over a system copy in use", SYSTEM_ONLY, true, "download", [false], true],
    ["the system copy over the managed one", MANAGED, false, "system", [true], false],
  ])("Continue with %s", async (_case, info, useSystem, pick, writes, installs) => {
    answerFirstRun()
      .handle("settings_set", ({ settings }) => settings)
      .hold("cloudflared_install");
    // What the daemon said is in the cache before the step first draws.
    client.setQueryData(queryKeys.cloudflared, info);
    client.setQueryData(queryKeys.settings, { ...SETTINGS, use_system_cloudflared: useSystem });
    show();
    if (pick) {
      const title = pick === "system" ? "Use the one on this computer" : "Download a copy for Varlo";
      const radio = [...document.querySelectorAll('[role="radio"]')].find((r) => r.textContent?.includes(title))!;
      expect(radio.getAttribute("aria-checked")).toBe("false");
      press(radio);
      await waitForPage(() => expect(radio.getAttribute("aria-checked")).toBe("true"));
    }
    press(buttonNamed("Continue"));
    // The next step shows at once, while the download is still running.
    await atStep("Local certificate");
    const written = () =>
      fake.callsOf("settings_set").map((call) => (call.args.settings as Settings).use_system_cloudflared);
    await waitForPage(() => expect(written()).toEqual(writes));
    expect(fake.callsOf("cloudflared_install")).toHaveLength(installs ? 1 : 0);
    if (installs) fake.take("cloudflared_install").resolve({ ...MANAGED });
  });
});

describe("the local certificate step", () => {
  async function atCertificate() {
    client.setQueryData(queryKeys.cloudflared, MANAGED);
    show();
    press(buttonNamed("Continue"));
    await atStep("Local certificate");
  }

  it("an already trusted certificate says so and offers only Back and Continue", async () => {
    answerFirstRun().answer("local_ca", TRUSTED);
    await atCertificate();
    await waitForPage(() =>
      expect(document.querySelector(".onboarding-status-line")?.textContent).toBe(
        " This computer already trusts the local certificate.",
      ),
    );
    expect(footerButtons()).toEqual(["Back", "Continue"]);
    press(buttonNamed("Continue"));
    await atStep("Cloudflare");
    expect(fake.callsOf("local_ca_trust")).toHaveLength(0);
  });

  it("Trust certificate trusts, stores the answer and moves on; the button waits while it runs", async () => {
    answerFirstRun().hold("local_ca_trust");
    await atCertificate();
    await waitForPage(() => expect(client.getQueryData(queryKeys.localCa)).toEqual(UNTRUSTED));
    expect(footerButtons()).toEqual(["Back", "Skip, use http only", "Trust certificate"]);
    press(buttonNamed("Trust certificate"));
    await waitForPage(() => expect(buttonNamed("Trust certificate").disabled).toBe(true));
    fake.take("local_ca_trust").resolve(TRUSTED);
    await atStep("Cloudflare");
    expect(client.getQueryData(queryKeys.localCa)).toEqual(TRUSTED);
  });

  it("a refused trust shows its message inline, not as a toast, and the step stays", async () => {
    answerFirstRun()
      .fail("local_ca_trust", { code: "internal", message: "The password prompt was cancelled", hint: "try again" });
    await atCertificate();
    press(buttonNamed("Trust certificate"));
    await waitForPage(() =>
      expect(document.querySelector('[role="alert"]')?.textContent).toBe(" The password prompt was cancelled"),
    );
    expect(progress().current).toBe("2Local certificate");
    expect(buttonNamed("Trust certificate").disabled).toBe(false);
    expect(toasts).toEqual([]);
    press(buttonNamed("Skip, use http only"));
    await atStep("Cloudflare");
    expect(fake.callsOf("local_ca_trust")).toHaveLength(1);
  });
});

describe("the Cloudflare step", () => {
  async function atCloudflare(keys: ApiKey[] = []) {
    answerFirstRun("app_store").answer("keys", keys);
    show();
    await waitForPage(() => expect(progress().current).toBe("1Cloudflare"));
  }

  it("keys already present are listed and Continue moves on", async () => {
    await atCloudflare([key("personal"), key("work")]);
    await waitForPage(() =>
      expect(document.querySelector(".onboarding-status-box")?.textContent).toBe(
        "You already have 2 API keys: personal, work. Custom domains are ready to use.",
      ),
    );
    expect(document.querySelector('[aria-label="API key"]')).toBeNull();
    expect(footerButtons()).toEqual(["Continue"]);
    press(buttonNamed("Continue"));
    await atStep("Finish");
  });

  it("while the keys list has not answered, the key entry shows", async () => {
    answerFirstRun("app_store").hold("keys");
    show();
    await waitForPage(() => expect(fake.callsOf("keys")).toHaveLength(1));
    await waitForPage(() => expect(document.querySelector('[aria-label="API key"]')).not.toBeNull());
    expect(footerButtons()).toEqual(["Skip for now", "Add key"]);
  });

  it("one key reads in the singular", async () => {
    await atCloudflare([key("Key 1")]);
    await waitForPage(() =>
      expect(document.querySelector(".onboarding-status-box")?.textContent).toBe(
        "You already have 1 API key: Key 1. Custom domains are ready to use.",
      ),
    );
  });

  it("without keys a pasted key is verified, saved as Key 1, and the step moves on as the save starts", async () => {
    fake.answer("key_verify", CHECK).hold("key_add");
    await atCloudflare();
    await waitForPage(() => expect(client.getQueryData(queryKeys.keys)).toEqual([]));
    expect(document.querySelector(".key-step-text")?.textContent).toBe(
      "Opens Cloudflare with the right permissions filled in. Pick your accounts, then press Create.",
    );
    expect(document.querySelector('input[aria-label="Key name"], .add-key-name-input')).toBeNull();
    typeInto(byLabel<HTMLInputElement>("API key"), "  cf-token  ");
    press(buttonNamed("Add key"));
    await atStep("Finish");
    expect(fake.callsOf("key_verify").map((call) => call.args)).toEqual([{ token: "cf-token" }]);
    expect(fake.callsOf("key_add").map((call) => call.args)).toEqual([
      { request: { name: "Key 1", token: "cf-token" } },
    ]);
    fake.take("key_add").resolve(key("Key 1"));
  });

  it("Add key reads Checking… and is disabled only while a check runs; a failed one keeps the step", async () => {
    fake.hold("key_verify");
    await atCloudflare();
    expect(buttonNamed("Add key").disabled).toBe(false);
    typeInto(byLabel<HTMLInputElement>("API key"), "cf-token");
    press(buttonNamed("Add key"));
    await waitForPage(() => expect(buttonNamed("Checking…").disabled).toBe(true));
    fake.take("key_verify").reject({ code: "token_revoked", message: "Cloudflare did not accept this key" });
    await waitForPage(() =>
      expect(document.querySelector(".key-verify")?.textContent).toContain("Cloudflare did not accept this key"),
    );
    expect(buttonNamed("Add key").disabled).toBe(false);
    expect(progress().current).toBe("1Cloudflare");
    expect(fake.callsOf("key_add")).toHaveLength(0);
  });

  it("the key field submits its form with Enter; an empty key asks for one; Skip for now sends nothing", async () => {
    await atCloudflare();
    // Enter in a field submits its form through the form's submit button (jsdom does not act out that step).
    const submitButton = buttonNamed("Add key");
    expect(byLabel<HTMLInputElement>("API key").form).toBe(submitButton.form);
    expect(submitButton.type).toBe("submit");
    press(submitButton);
    await waitForPage(() =>
      expect(document.querySelector(".field-error")?.textContent).toBe("Paste the key from Cloudflare"),
    );
    press(buttonNamed("Skip for now"));
    await atStep("Finish");
    expect(fake.callsOf("key_verify")).toHaveLength(0);
    expect(fake.callsOf("key_add")).toHaveLength(0);
  });
});

describe("the window", () => {
  it("the strip above the steps drags the window, and its double click maximises it", async () => {
    answerFirstRun().answer("plugin:window|start_dragging", null).answer("plugin:window|internal_toggle_maximize", null);
    show();
    const strip = document.querySelector(".onboarding-drag")!;
    expect(strip.hasAttribute("data-drag-region")).toBe(true);
    mouseDown(strip, 1);
    mouseDown(strip, 2);
    const windowCalls = () => fake.calls.filter((call) => call.cmd.startsWith("plugin:window|")).map((call) => call.cmd);
    await waitForPage(() =>
      expect(windowCalls()).toEqual(["plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"]),
    );
  });
});

/** Moves from the first step to Finish, skipping what can be skipped. */
async function walkToFinish(edition: Edition): Promise<void> {
  await waitForPage(() => expect(progress().steps).toHaveLength(edition === "direct" ? 4 : 2));
  if (edition === "direct") {
    press(buttonNamed("Continue"));
    await atStep("Local certificate");
    press(buttonNamed("Skip, use http only"));
  }
  await atStep("Cloudflare");
  press(buttonNamed("Skip for now"));
  await atStep("Finish");
}

describe("the Finish step", () => {
  const rowTitles = () =>
    [...document.querySelectorAll(".onboarding-rows .settings-row-title")].map((row) => row.textContent);

  it.each<[Edition, string[]]>([
    [
      "direct",
      [
        "Open at login",
        "Tell me when a tunnel stops working",
        "Command line",
        "Agent skill",
        "Install updates automatically",
        "Share anonymous usage counts",
      ],
    ],
    ["app_store", ["Tell me when a tunnel stops working", "Share anonymous usage counts"]],
  ])("the %s edition's defaults are the settings rows %j", async (edition, titles) => {
    answerFirstRun(edition);
    client.setQueryData(queryKeys.cloudflared, MANAGED);
    show();
    await walkToFinish(edition);
    await waitForPage(() => expect(rowTitles()).toEqual(titles));
  });

  it("a row behaves as in the settings dialog: its switch writes the settings", async () => {
    answerFirstRun("app_store").handle("settings_set", ({ settings }) => settings);
    show();
    await walkToFinish("app_store");
    const row = await vi.waitFor(() => byLabel("Tell me when a tunnel stops working"));
    const notify = row.querySelector('[role="switch"]')!;
    await waitForPage(() => expect(notify.getAttribute("aria-checked")).toBe("true"));
    press(notify);
    await waitForPage(() => expect(fake.callsOf("settings_set")).toHaveLength(1));
    expect(fake.callsOf("settings_set")[0]!.args.settings).toEqual({ ...SETTINGS, notify_on_down: false });
  });

  it("Create your first tunnel sets the welcome flag, calls done and opens the create dialog", async () => {
    answerFirstRun("app_store");
    show();
    await walkToFinish("app_store");
    expect(document.querySelector("h1")?.textContent).toBe("Almost done");
    expect(footerButtons()).toEqual(["Back", "Create your first tunnel"]);
    expect(localStorage.getItem("varlo.welcome")).toBeNull();
    press(buttonNamed("Create your first tunnel"));
    expect(localStorage.getItem("varlo.welcome")).toBe('{"on":true}');
    expect(done).toHaveBeenCalledTimes(1);
    expect(currentDialog()).toEqual({ kind: "create" });
  });
});
