import type { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AgentSkill, CliInstall, CloudflaredInfo, Edition, Settings } from "../bindings/generated";
import { queryKeys } from "../cache/keys";
import { PREFERENCE_KEYS, readFlagPreference, writeFlagPreference } from "../prefs/preferences";
import { dropClient, makeClient, recordToasts, type RaisedToast } from "../test/cache";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { buttonNamed, byLabel, press, renderWithCache, typeInto, waitForPage, type Rendered } from "../test/render";
import {
  AgentSkillRow,
  AutoInstallUpdatesRow,
  CloudflaredRow,
  CommandLineRow,
  LocalCertificateRow,
  NotifyOnDownRow,
  OpenAtLoginRow,
  ProductUpdatesRow,
  UsageCountsRow,
} from "./rows";
import { SettingsDialog } from "./SettingsDialog";
import {
  cliRowView,
  cloudflaredChoices,
  cloudflaredDescription,
  cloudflaredInstallLabel,
  cloudflaredStatus,
  rowsForEdition,
  skillsLine,
} from "./settings-logic";

const base: Settings = { notify_on_down: true, use_system_cloudflared: false, usage_counts: true, auto_install_updates: true };
const info = (change: Partial<CloudflaredInfo> = {}): CloudflaredInfo => ({
  source: "managed",
  path: "/home/a/.varlo/bin/cloudflared",
  version: "2026.2.0",
  below_minimum: false,
  ...change,
});
const skill = (target: AgentSkill["target"], label: string, state: AgentSkill["state"]): AgentSkill => ({
  target,
  label,
  state,
  path: `/home/a/.${target}/skills/varlo`,
});
const cli = (state: CliInstall["state"], link: string | null = null): CliInstall => ({ state, link, target: null });
const refused = (message: string) => ({ code: "internal", message, hint: "never shown" });

describe("rows by edition", () => {
  it.each<[Edition | undefined, number, string[]]>([
    [undefined, 9, []],
    ["direct", 9, []],
    ["app_store", 3, ["notifyOnDown", "usageCounts", "productUpdates"]],
  ])("the %s edition shows %i rows", (edition, count, only) => {
    const rows = rowsForEdition(edition);
    expect(rows).toHaveLength(count);
    if (only.length > 0) expect(rows).toEqual(only);
  });
});

describe("command-line row", () => {
  it.each<[CliInstall | undefined, string, string | undefined, string]>([
    [undefined, "Checking…", undefined, "none"],
    [cli("installed", "/usr/local/bin/varlo"), "Run varlo from your terminal.", "/usr/local/bin/varlo", "remove"],
    [cli("installed"), "Run varlo from your terminal.", undefined, "remove"],
    [cli("not_installed"), "Run varlo from your terminal.", undefined, "install"],
    [cli("other_binary"), "Another varlo command is already on your PATH.", undefined, "none"],
    [
      cli("unsupported"),
      "Not available on this computer yet. Coding agents can still use the agent skill.",
      undefined,
      "none",
    ],
  ])("%j", (cli, description, detail, controls) => {
    expect(cliRowView(cli)).toEqual({ description, controls, ...(detail !== undefined && { detail }) });
  });
});

describe("cloudflared row", () => {
  const chosen: Settings = { ...base, cloudflared_path: "/opt/cf/cloudflared" };
  const systemPath = "/usr/bin/cloudflared";
  it.each<[string, CloudflaredInfo | undefined, Settings | undefined, string, string | undefined, string[]]>([
    ["not loaded", undefined, base, "Checking…", undefined, ["file", "managed"]],
    [
      "a chosen file",
      info({ source: "system", path: chosen.cloudflared_path, system_path: systemPath }),
      chosen,
      "Your chosen copy · 2026.2.0",
      "Update now",
      ["file", "managed"],
    ],
    [
      "the managed copy",
      info(),
      base,
      "Managed by Varlo · 2026.2.0 · updates on its own",
      "Update now",
      ["file"],
    ],
    [
      "the managed copy with a system one present",
      info({ system_path: systemPath }),
      base,
      "Managed by Varlo · 2026.2.0 · updates on its own",
      "Update now",
      ["file", "system"],
    ],
    [
      "the system copy",
      info({ source: "system", path: systemPath, system_path: systemPath, version: undefined }),
      { ...base, use_system_cloudflared: true },
      "The one on this computer · unknown version · you keep it updated",
      undefined,
      ["file", "managed"],
    ],
    ["missing", info({ source: "missing", path: undefined, version: undefined }), base, "Not installed yet", "Download", ["file", "managed"]],
  ])("%s", (_case, cloudflared, settings, status, install, choices) => {
    expect(cloudflaredStatus(cloudflared, settings)).toBe(status);
    expect(cloudflaredInstallLabel(cloudflared, settings)).toBe(install);
    expect(cloudflaredChoices(cloudflared, settings)).toEqual(choices);
  });

  it.each<[string, { downloaded: number; total?: number } | null, string]>([
    ["no progress yet", null, "Downloading…"],
    ["a total of 0", { downloaded: 10, total: 0 }, "Downloading…"],
    ["no total", { downloaded: 10 }, "Downloading…"],
    ["a quarter", { downloaded: 50, total: 200 }, "Downloading… 25%"],
    ["past its total", { downloaded: 300, total: 200 }, "Downloading… 100%"],
    ["nothing yet of a known total", { downloaded: 0, total: 200 }, "Downloading… 0%"],
  ])("while installing, %s reads %s", (_case, progress, text) => {
    expect(cloudflaredDescription(info(), base, true, progress)).toBe(text);
    expect(cloudflaredDescription(info(), base, false, progress)).toBe(cloudflaredStatus(info(), base));
  });
});

it("the skills line names each skill with its state word", () => {
  expect(skillsLine([])).toBeUndefined();
  expect(
    skillsLine([
      skill("claude_code", "Claude Code", "installed"),
      skill("codex", "Codex", "outdated"),
      skill("cursor", "Cursor", "detected_not_installed"),
      skill("moldry", "Moldry", "not_detected"),
    ]),
  ).toBe("Claude Code ✓ · Codex needs an update · Cursor not added · Moldry not found");
});

let fake: FakeBridge;
let client: QueryClient;
let shown: Rendered | undefined;
let toasts: RaisedToast[];

beforeEach(() => {
  fake = installFakeBridge().answer("plugin:log|log", null);
  client = makeClient();
  toasts = recordToasts();
});

afterEach(() => {
  shown?.unmount();
  shown = undefined;
  dropClient(client);
  vi.restoreAllMocks();
});

const errors = () => toasts.filter((t) => t.tone === "error").map((t) => t.text);
const notices = () => toasts.filter((t) => t.tone !== "error").map((t) => t.text);
const row = (title: string) => byLabel(title);
const switchOf = (title: string) => row(title).querySelector<HTMLElement>('[role="switch"]')!;
const checked = (title: string) => switchOf(title).getAttribute("aria-checked") === "true";
const commandsCalled = () => fake.calls.map((call) => call.cmd).filter((cmd) => !cmd.startsWith("plugin:log"));

describe("the settings dialog", () => {
  it("shows every row until the edition answers, then the store edition's three", async () => {
    fake.hold("app_edition");
    shown = renderWithCache(client, <SettingsDialog onClose={() => {}} />);
    const titles = () => [...document.querySelectorAll(".settings-row-title")].map((title) => title.textContent);
    await waitForPage(() => expect(titles()).toHaveLength(9));
    expect(titles()).toEqual([
      "Open at login",
      "Tell me when a tunnel stops working",
      "Command line",
      "Agent skill",
      "Local certificate",
      "cloudflared",
      "Install updates automatically",
      "Share anonymous usage counts",
      "Product updates by email",
    ]);
    fake.take("app_edition").resolve("app_store");
    await waitForPage(() =>
      expect(titles()).toEqual([
        "Tell me when a tunnel stops working",
        "Share anonymous usage counts",
        "Product updates by email",
      ]),
    );
  });
});

describe("settings switches", () => {
  it("are off and disabled until the settings load", async () => {
    fake.hold("settings_get");
    shown = renderWithCache(client, <NotifyOnDownRow />);
    await waitForPage(() => expect(switchOf("Tell me when a tunnel stops working")).toBeTruthy());
    expect(checked("Tell me when a tunnel stops working")).toBe(false);
    expect(switchOf("Tell me when a tunnel stops working").hasAttribute("data-disabled")).toBe(true);
    fake.take("settings_get").resolve(base);
    await waitForPage(() => expect(checked("Tell me when a tunnel stops working")).toBe(true));
    expect(switchOf("Tell me when a tunnel stops working").hasAttribute("data-disabled")).toBe(false);
  });

  /** Shows two rows once the settings load and turns both off, the notifications first; the writes are held. */
  const flipTwoRows = async () => {
    fake.answer("settings_get", base).hold("settings_set");
    shown = renderWithCache(
      client,
      <>
        <NotifyOnDownRow />
        <UsageCountsRow />
      </>,
    );
    await waitForPage(() => expect(checked("Share anonymous usage counts")).toBe(true));
    press(switchOf("Tell me when a tunnel stops working"));
    press(switchOf("Share anonymous usage counts"));
  };

  it("two rows' changes go out one after the other, each write carrying the earlier one", async () => {
    await flipTwoRows();
    await waitForPage(() => expect(checked("Tell me when a tunnel stops working")).toBe(false));
    expect(checked("Share anonymous usage counts")).toBe(false);
    await waitForPage(() => expect(fake.held).toHaveLength(1));
    const first = fake.take("settings_set");
    expect(first.args.settings).toMatchObject({ notify_on_down: false });
    first.resolve({ ...base, notify_on_down: false });
    await waitForPage(() => expect(fake.held).toHaveLength(1));
    const second = fake.take("settings_set");
    expect(second.args.settings).toEqual({ ...base, notify_on_down: false, usage_counts: false });
    second.resolve(second.args.settings);
    await waitForPage(() => expect(client.isMutating()).toBe(0));
    expect(client.getQueryData(queryKeys.settings)).toEqual({ ...base, notify_on_down: false, usage_counts: false });
  });

  it("a write that fails while a later one is pending leaves the later value on screen", async () => {
    await flipTwoRows();
    await waitForPage(() => expect(fake.held).toHaveLength(1));
    fake.take("settings_set").reject(refused("Could not save"));
    await waitForPage(() => expect(errors()).toEqual(["Could not save"]));
    await waitForPage(() => expect(fake.held).toHaveLength(1));
    expect(checked("Share anonymous usage counts")).toBe(false);
    const later = fake.take("settings_set");
    expect(later.args.settings).toMatchObject({ usage_counts: false });
    later.resolve(later.args.settings);
    await waitForPage(() => expect(client.isMutating()).toBe(0));
    expect(checked("Share anonymous usage counts")).toBe(false);
  });

  it.each<[boolean, string[]]>([
    [false, ["settings_set", "update_discard"]],
    [true, ["settings_set"]],
  ])("turning automatic updates to %s sends %j", async (on, sent) => {
    fake
      .answer("settings_get", { ...base, auto_install_updates: !on })
      .handle("settings_set", ({ settings }) => settings)
      .fail("update_discard", "no update to discard");
    shown = renderWithCache(client, <AutoInstallUpdatesRow />);
    await waitForPage(() => expect(switchOf("Install updates automatically").hasAttribute("data-disabled")).toBe(false));
    expect(checked("Install updates automatically")).toBe(!on);
    press(switchOf("Install updates automatically"));
    await waitForPage(() => expect(fake.callsOf("settings_set")).toHaveLength(1));
    await waitForPage(() => expect(client.isMutating()).toBe(0));
    const sentNow = commandsCalled().filter((cmd) => cmd !== "settings_get" && cmd !== "cloudflared_info");
    expect(sentNow.sort()).toEqual(sent);
    expect(fake.callsOf("settings_set")[0]!.args.settings).toEqual({ ...base, auto_install_updates: on });
    // A failed discard is nobody's concern: nothing is reported.
    expect(errors()).toEqual([]);
    expect(checked("Install updates automatically")).toBe(on);
  });
});

describe("open at login", () => {
  it("shows the change at once and reads the state again afterwards", async () => {
    let enabled = false;
    fake
      .handle("plugin:autostart|is_enabled", () => enabled)
      .handle("plugin:autostart|enable", () => {
        enabled = true;
        return null;
      });
    shown = renderWithCache(client, <OpenAtLoginRow />);
    await waitForPage(() => expect(fake.callsOf("plugin:autostart|is_enabled")).toHaveLength(1));
    expect(switchOf("Open at login").hasAttribute("data-disabled")).toBe(false);
    press(switchOf("Open at login"));
    await waitForPage(() => expect(checked("Open at login")).toBe(true));
    await waitForPage(() => expect(fake.callsOf("plugin:autostart|is_enabled")).toHaveLength(2));
    expect(commandsCalled()).toEqual([
      "plugin:autostart|is_enabled",
      "plugin:autostart|enable",
      "plugin:autostart|is_enabled",
    ]);
    expect(checked("Open at login")).toBe(true);
  });

  it("a refused change puts the old state back and reports the failure", async () => {
    fake.answer("plugin:autostart|is_enabled", true).hold("plugin:autostart|disable");
    shown = renderWithCache(client, <OpenAtLoginRow />);
    await waitForPage(() => expect(checked("Open at login")).toBe(true));
    press(switchOf("Open at login"));
    await waitForPage(() => expect(checked("Open at login")).toBe(false));
    await waitForPage(() => expect(fake.held).toHaveLength(1));
    fake.take("plugin:autostart|disable").reject("starting at login is not available here");
    await waitForPage(() => expect(errors()).toEqual(["starting at login is not available here"]));
    await waitForPage(() => expect(fake.callsOf("plugin:autostart|is_enabled")).toHaveLength(2));
    expect(checked("Open at login")).toBe(true);
  });

  it("quick changes reach the launcher one at a time in the order made", async () => {
    fake.answer("plugin:autostart|is_enabled", false).hold("plugin:autostart|enable").answer("plugin:autostart|disable", null);
    shown = renderWithCache(client, <OpenAtLoginRow />);
    await waitForPage(() => expect(fake.callsOf("plugin:autostart|is_enabled")).toHaveLength(1));
    press(switchOf("Open at login"));
    await waitForPage(() => expect(checked("Open at login")).toBe(true));
    press(switchOf("Open at login"));
    await waitForPage(() => expect(checked("Open at login")).toBe(false));
    await waitForPage(() => expect(fake.held).toHaveLength(1));
    expect(fake.callsOf("plugin:autostart|disable")).toHaveLength(0);
    fake.take("plugin:autostart|enable").resolve(null);
    await waitForPage(() => expect(fake.callsOf("plugin:autostart|disable")).toHaveLength(1));
  });
});

describe("command-line row", () => {
  it("installs, puts the answer in place, and is disabled while the call runs", async () => {
    fake.answer("cli_status", cli("not_installed")).hold("cli_install");
    shown = renderWithCache(client, <CommandLineRow />);
    await waitForPage(() => expect(buttonNamed("Install").disabled).toBe(false));
    press(buttonNamed("Install"));
    expect(buttonNamed("Install").disabled).toBe(true);
    fake.take("cli_install").resolve(cli("installed", "/home/a/.local/bin/varlo"));
    await waitForPage(() => expect(row("Command line").textContent).toContain("✓ Installed"));
    expect(row("Command line").querySelector(".settings-row-detail")!.getAttribute("title")).toBe(
      "/home/a/.local/bin/varlo",
    );
    expect(byLabel("Remove the varlo command").textContent).toBe("Remove");
  });

  it("reports a failed removal and keeps the state", async () => {
    fake.answer("cli_status", cli("installed")).fail("cli_uninstall", refused("Could not remove the link"));
    shown = renderWithCache(client, <CommandLineRow />);
    await waitForPage(() => expect(byLabel("Remove the varlo command")).toBeTruthy());
    press(byLabel("Remove the varlo command"));
    await waitForPage(() => expect(errors()).toEqual(["Could not remove the link"]));
    expect(byLabel<HTMLButtonElement>("Remove the varlo command").disabled).toBe(false);
  });
});

describe("agent skill row", () => {
  const listed = [
    skill("claude_code", "Claude Code", "detected_not_installed"),
    skill("codex", "Codex", "outdated"),
    skill("cursor", "Cursor", "not_detected"),
  ];
  const skillText = () => row("Agent skill").querySelector(".settings-row-description")!.textContent;

  it("adds both agents at the same time and names both in one toast", async () => {
    fake.answer("skills", listed).hold("skill_install");
    shown = renderWithCache(client, <AgentSkillRow />);
    await waitForPage(() => expect(buttonNamed("Add for Claude Code, Codex")).toBeTruthy());
    press(buttonNamed("Add for Claude Code, Codex"));
    await waitForPage(() => expect(fake.held).toHaveLength(2));
    expect(skillText()).toContain("Claude Code ✓ · Codex ✓ · Cursor not found");
    expect(fake.held.map((call) => call.args.target)).toEqual(["claude_code", "codex"]);
    fake.take("skill_install").resolve({ ...listed[0], state: "installed" });
    fake.take("skill_install").resolve({ ...listed[1], state: "installed" });
    await waitForPage(() => expect(notices()).toEqual(["Added the agent skill for Claude Code, Codex"]));
    expect(errors()).toEqual([]);
  });

  it("one failed install puts both back", async () => {
    fake.answer("skills", listed).hold("skill_install");
    shown = renderWithCache(client, <AgentSkillRow />);
    await waitForPage(() => expect(buttonNamed("Add for Claude Code, Codex")).toBeTruthy());
    press(buttonNamed("Add for Claude Code, Codex"));
    await waitForPage(() => expect(fake.held).toHaveLength(2));
    expect(buttonNamed("Copy SKILL.md")).toBeTruthy();
    fake.take("skill_install").resolve({ ...listed[0], state: "installed" });
    fake.take("skill_install").reject(refused("Codex's folder is read-only"));
    await waitForPage(() => expect(errors()).toEqual(["Codex's folder is read-only"]));
    expect(client.getQueryData(queryKeys.skills)).toEqual(listed);
    expect(notices()).toEqual([]);
  });

  it("copies SKILL.md, and reports a failure to fetch it", async () => {
    fake.answer("skills", []).answer("skill_text", "# Varlo\n").answer("plugin:clipboard-manager|write_text", null);
    shown = renderWithCache(client, <AgentSkillRow />);
    await waitForPage(() => expect(skillText()).toBe("Teaches coding agents to use Varlo."));
    press(buttonNamed("Copy SKILL.md"));
    await waitForPage(() => expect(notices()).toEqual(["Copied SKILL.md"]));
    expect(fake.callsOf("plugin:clipboard-manager|write_text")[0]!.args).toEqual({ text: "# Varlo\n" });
    fake.fail("skill_text", refused("The daemon has no skill text"));
    press(buttonNamed("Copy SKILL.md"));
    await waitForPage(() => expect(errors()).toEqual(["The daemon has no skill text"]));
  });
});

describe("local certificate row", () => {
  it.each<[boolean, string, string, string]>([
    [false, "Trust", "local_ca_trust", "This computer trusts the local certificate"],
    [true, "Remove", "local_ca_remove", "Removed the local certificate"],
  ])("trusted %s: %s calls %s", async (trusted, button, command, notice) => {
    fake.answer("local_ca", { created: true, trusted }).answer(command, { created: true, trusted: !trusted });
    shown = renderWithCache(client, <LocalCertificateRow />);
    await waitForPage(() => expect(buttonNamed(button).disabled).toBe(false));
    press(buttonNamed(button));
    await waitForPage(() => expect(notices()).toEqual([notice]));
    expect(buttonNamed(trusted ? "Trust" : "Remove")).toBeTruthy();
  });

  it("the button waits for the record", async () => {
    fake.hold("local_ca");
    shown = renderWithCache(client, <LocalCertificateRow />);
    await waitForPage(() => expect(buttonNamed("Trust").disabled).toBe(true));
  });
});

describe("cloudflared row", () => {
  const openMenu = async () => {
    press(buttonNamed("Change"));
    await waitForPage(() => expect(document.querySelector('[role="menu"]')).not.toBeNull());
  };
  const menuItems = () => [...document.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent);
  const choose = async (label: string) => {
    const item = [...document.querySelectorAll('[role="menuitem"]')].find((one) => one.textContent === label)!;
    press(item);
  };

  it("a chosen file goes to cloudflared_use; cancelling sends nothing", async () => {
    fake
      .answer("settings_get", base)
      .answer("cloudflared_info", info())
      .handle("plugin:dialog|open", () => null)
      .answer("cloudflared_use", info({ source: "system", path: "/opt/cf" }));
    shown = renderWithCache(client, <CloudflaredRow />);
    await waitForPage(() => expect(row("cloudflared").textContent).toContain("Managed by Varlo"));
    await openMenu();
    expect(menuItems()).toEqual(["Choose a file…"]);
    await choose("Choose a file…");
    await waitForPage(() => expect(fake.callsOf("plugin:dialog|open")).toHaveLength(1));
    expect(fake.callsOf("plugin:dialog|open")[0]!.args).toEqual({
      options: { title: "Choose cloudflared", directory: false, multiple: false },
    });
    expect(fake.callsOf("cloudflared_use")).toHaveLength(0);
    fake.answer("plugin:dialog|open", "/opt/cf");
    await openMenu();
    await choose("Choose a file…");
    await waitForPage(() => expect(fake.callsOf("cloudflared_use")).toHaveLength(1));
    expect(fake.callsOf("cloudflared_use")[0]!.args).toEqual({ path: "/opt/cf" });
  });

  it("going back to the managed copy from the system one writes the settings first", async () => {
    const system = { ...base, use_system_cloudflared: true };
    fake
      .answer("settings_get", system)
      .answer("cloudflared_info", info({ source: "system", system_path: "/usr/bin/cloudflared" }))
      .handle("settings_set", ({ settings }) => settings)
      .answer("cloudflared_use", info());
    shown = renderWithCache(client, <CloudflaredRow />);
    await waitForPage(() => expect(row("cloudflared").textContent).toContain("The one on this computer"));
    expect(() => buttonNamed("Update now")).toThrow();
    await openMenu();
    expect(menuItems()).toEqual(["Choose a file…", "Use the copy Varlo manages"]);
    await choose("Use the copy Varlo manages");
    await waitForPage(() => expect(fake.callsOf("cloudflared_use")).toHaveLength(1));
    expect(commandsCalled().filter((cmd) => cmd === "settings_set" || cmd === "cloudflared_use")).toEqual([
      "settings_set",
      "cloudflared_use",
    ]);
    expect(fake.callsOf("settings_set")[0]!.args.settings).toEqual(base);
    expect(fake.callsOf("cloudflared_use")[0]!.args).toEqual({ path: null });
  });

  it("a refused file dialog is reported", async () => {
    fake
      .answer("settings_get", base)
      .answer("cloudflared_info", info())
      .fail("plugin:dialog|open", "the dialog could not open");
    shown = renderWithCache(client, <CloudflaredRow />);
    await waitForPage(() => expect(row("cloudflared").textContent).toContain("Managed by Varlo"));
    await openMenu();
    await choose("Choose a file…");
    await waitForPage(() => expect(errors()).toEqual(["the dialog could not open"]));
  });

  it("an install started here shows its download and disables the button", async () => {
    fake
      .answer("settings_get", base)
      .answer("cloudflared_info", info({ source: "missing", path: undefined, version: undefined }))
      .hold("cloudflared_install");
    shown = renderWithCache(client, <CloudflaredRow />);
    await waitForPage(() => expect(buttonNamed("Download").disabled).toBe(false));
    press(buttonNamed("Download"));
    const description = () => row("cloudflared").querySelector(".settings-row-description")!.textContent;
    await waitForPage(() => expect(description()).toBe("Downloading…"));
    expect(buttonNamed("Download").disabled).toBe(true);
    client.setQueryData(queryKeys.download, { downloaded: 30, total: 40 });
    await waitForPage(() => expect(description()).toBe("Downloading… 75%"));
    fake.take("cloudflared_install").resolve(info());
    await waitForPage(() => expect(description()).toBe("Managed by Varlo · 2026.2.0 · updates on its own"));
  });
});

describe("product updates row", () => {
  it.each<[boolean, string, string]>([
    [false, "Optional. News and help about Varlo from Varlo HQ.", "Sign up"],
    [true, "You signed up. To unsubscribe or delete it, write to privacy@varlohq.io.", "Use another email"],
  ])("signed up %s", async (signedUp, description, button) => {
    if (signedUp) writeFlagPreference(PREFERENCE_KEYS.signedUp, true);
    shown = renderWithCache(client, <ProductUpdatesRow />);
    await waitForPage(() => expect(buttonNamed(button)).toBeTruthy());
    expect(row("Product updates by email").querySelector(".settings-row-description")!.textContent).toBe(description);
  });

  it("a sign-up from the row switches it to the signed-up texts at once", async () => {
    fake.answer("signup", null);
    shown = renderWithCache(client, <ProductUpdatesRow />);
    press(buttonNamed("Sign up"));
    await waitForPage(() => expect(document.querySelector('form[aria-label="Sign up for product updates"]')).not.toBeNull());
    typeInto(document.querySelector<HTMLInputElement>("#signup-name")!, "Ada");
    typeInto(document.querySelector<HTMLInputElement>("#signup-email")!, "ada@example.com");
    press(document.querySelector('form[aria-label="Sign up for product updates"] button[type="submit"]')!);
    await waitForPage(() => expect(buttonNamed("Use another email")).toBeTruthy());
    expect(document.querySelector('form[aria-label="Sign up for product updates"]')).toBeNull();
    expect(readFlagPreference(PREFERENCE_KEYS.signedUp, false)).toBe(true);
  });
});
