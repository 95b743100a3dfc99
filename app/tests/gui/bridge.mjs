// Drives the real app's two windows through Qt WebEngine's remote debugging (how the pages load under their policy is
// page_policy.mjs's): calls pass the permission gate per window to the app's dispatcher or the shell's facilities,
// events pushed from the native side reach `listen` handlers, dialogs answer what the person chose, and the pages
// never leave the app.
//
// node bridge.mjs <debugging port> <path of ui/package.json> <folder for files>

import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";

import { call, check, expectEqual, pageBindingsScript, refused, until, withWindows } from "./bridge_lib.mjs";

const [port, uiPackage, work] = process.argv.slice(2);
// The events the app sends its pages itself, in registry order.
const NATIVE_EVENTS = ["daemon-connection", "daemon-event", "followed-log", "navigate", "update-progress", "update-requested"];
// What the desktop's handlers were given so far, one JSON line a run (gui_lib.sh installs the recorder).
const record = process.env.VARLO_DESKTOP_RECORD;
const opened = () => (existsSync(record) ? readFileSync(record, "utf8") : "");

await withWindows(port, uiPackage, async ({ browser, main, popover }) => {
  // ---- own commands: answered by the app's dispatcher, at once or from a task on a worker thread ----
  const connection = await call(main, "daemon_connection", {});
  check(
    "daemon_connection answers the connection at once",
    ["connecting", "down"].includes(connection.value?.state) && "error" in connection.value,
    JSON.stringify(connection),
  );
  const notConnected = {
    code: "daemon_down",
    message: "varlo daemon is not reachable: not connected",
    hint: "varlo daemon start",
  };
  const small = { value: { Logical: { width: 420, height: 200 } } };
  const acl = (cmd) => refused(`Command ${cmd} not allowed by ACL`);
  // In order: [what, page, command, arguments, settled outcome].
  const calls = [
    ["a daemon call without a daemon", popover, "sites", {}, { failure: notConnected, isError: false }],
    ["an own command missing its argument", main, "site", {},
      refused("invalid args `id` for command `site`: command site missing required key id")],
    ["an unknown own command", main, "Sites", {}, refused("Command Sites not found")],
    // The permission table per window.
    ["start at login from the popover", popover, "plugin:autostart|enable", {}, acl("plugin:autostart|enable")],
    ["resizing the main window", main, "plugin:window|set_size", small, acl("plugin:window|set_size")],
    ["saving from the popover", popover, "plugin:dialog|save", {}, acl("plugin:dialog|save")],
    ["a notification", main, "plugin:notification|notify", {}, acl("plugin:notification|notify")],
    ["a granted command the shell lacks", main, "plugin:path|join", {}, refused("Command plugin:path|join not found")],
    ["the popover sizes itself", popover, "plugin:window|set_size", small, { value: null }],
    // Facility commands whose effects the shell script checks afterwards.
    ["start at login is off", main, "plugin:autostart|is_enabled", {}, { value: false }],
    ["turning start at login on", main, "plugin:autostart|enable", {}, { value: null }],
    ["start at login is on", main, "plugin:autostart|is_enabled", {}, { value: true }],
    ["a log record", popover, "plugin:log|log",
      { level: 5, message: "bridge check from the page", location: "bridge.mjs" }, { value: null }],
    ["opening a web address", popover, "plugin:opener|open_url", { url: "https://example.com/opened" },
      { value: null }],
    ["opening a file address", main, "plugin:opener|open_url", { url: "file:///etc/passwd" },
      refused("Not allowed to open url file:///etc/passwd")],
    ["copying", popover, "plugin:clipboard-manager|write_text", { text: "https://a.example.com" }, { value: null }],
  ];
  for (const [what, page, cmd, args, expected] of calls) expectEqual(what, await call(page, cmd, args), expected);

  // ---- each call comes back as one message from the channel: its answer, with no reply to the call itself ----
  const messages = await main.evaluate(async () => {
    const transport = qt.webChannelTransport;
    const handle = transport.onmessage;
    let count = 0;
    transport.onmessage = (message) => {
      count += 1;
      handle(message);
    };
    try {
      for (let i = 0; i < 20; i += 1) await window.__VARLO__.invoke("app_edition", {});
      await window.__VARLO__.invoke("settings_get", {}).catch(() => {});
    } finally {
      transport.onmessage = handle;
    }
    return count;
  });
  expectEqual("messages from the channel for 21 calls", messages, 21);

  // ---- events pushed from the native side reach listen handlers, until they stop listening ----
  await main.evaluate(async () => {
    window.__events = [];
    window.__stop = await window.__VARLO__.listen("bridge-check", (event) => window.__events.push(event));
    await window.__VARLO__.listen("bridge-fence", (event) => window.__events.push(event));
  });
  await popover.evaluate(async () => {
    window.__events = [];
    await window.__VARLO__.listen("bridge-check", (event) => window.__events.push(event));
  });
  await main.evaluate(() => window.__VARLO__.listen("navigate", (event) => window.__events.push(event)));
  const pushes = [
    ["the popover hands over to the main window", popover, "show_main_window", { to: "/?dialog=settings" }],
    ["an event to the main window", popover, "plugin:event|emit_to",
      { target: "main", event: "bridge-check", payload: { n: 1 } }],
    ["an event to every window", main, "plugin:event|emit", { event: "bridge-check", payload: [2, "two"] }],
  ];
  for (const [what, page, cmd, args] of pushes) expectEqual(what, await call(page, cmd, args), { value: null });
  await main.evaluate(() => window.__stop());
  await call(main, "plugin:event|emit", { event: "bridge-check", payload: 3 });
  await call(main, "plugin:event|emit_to", { target: "main", event: "bridge-fence", payload: null });
  const fenced = () => window.__events.some(({ event }) => event === "bridge-fence");
  await until("the fence event", () => main.evaluate(fenced));
  // The page's own screens listen too, so subscription ids are compared with each other rather than with numbers.
  const withoutIds = (deliveries) => deliveries.map(({ event, payload }) => ({ event, payload }));
  const mainDeliveries = await main.evaluate(() => window.__events);
  expectEqual("the main window's deliveries", withoutIds(mainDeliveries), [
    { event: "navigate", payload: { to: "/?dialog=settings" } },
    { event: "bridge-check", payload: { n: 1 } },
    { event: "bridge-check", payload: [2, "two"] },
    { event: "bridge-fence", payload: null },
  ]);
  const [, first, second, fence] = mainDeliveries.map(({ id }) => id);
  check("one subscription's deliveries share its id", first === second && first !== fence, JSON.stringify(mainDeliveries));
  await until("the popover's deliveries", () => popover.evaluate(() => window.__events.length === 2));
  const popoverDeliveries = await popover.evaluate(() => window.__events);
  expectEqual("the popover's deliveries", withoutIds(popoverDeliveries), [
    { event: "bridge-check", payload: [2, "two"] },
    { event: "bridge-check", payload: 3 },
  ]);

  // ---- a burst arrives whole and in order, and no answer overtakes the events sent before it ----
  const BURST = 300;
  const burst = await main.evaluate(async (count) => {
    const seen = [];
    const stop = await window.__VARLO__.listen("bridge-burst", ({ payload }) => seen.push(payload));
    const sends = [];
    for (let n = 0; n < count; n += 1) {
      const send = window.__VARLO__.invoke("plugin:event|emit_to", { target: "main", event: "bridge-burst", payload: n });
      sends.push(send.then(() => seen.includes(n)));
    }
    const seenAtAnswer = await Promise.all(sends);
    stop();
    return { seen, overtaken: seenAtAnswer.filter((delivered) => !delivered).length };
  }, BURST);
  expectEqual("a burst's deliveries", burst.seen, [...Array(BURST).keys()]);
  expectEqual("answers that overtook their event", burst.overtaken, 0);

  // ---- the events the app sends itself are refused from the page, through the page's own bindings ----
  const bindings = await pageBindingsScript(uiPackage);
  for (const page of [main, popover]) await page.evaluate(bindings);
  await main.evaluate(async (names) => {
    window.__events = [];
    for (const name of names) await window.__VARLO__.listen(name, (event) => window.__events.push(event));
  }, NATIVE_EVENTS);
  const members = ["daemonConnection", "daemonEvent", "followedLog", "navigate", "updateProgress", "updateRequested"];
  const sends = (page, member, form) =>
    page.evaluate(
      (member, form) => {
        const binding = window.__bindings.events[member];
        const sent = {
          emit: () => binding.emit({ to: "/?dialog=settings" }),
          emitTo: () => binding.emitTo("main", { state: "connected", error: null }),
          windowEmit: () => binding({ label: "main" }).emit(null),
        }[form]();
        return sent.then(
          () => ({ value: null }),
          (failure) => ({ failure: failure instanceof Error ? failure.message : failure, isError: failure instanceof Error }),
        );
      },
      member,
      form,
    );
  expectEqual("the six event bindings", await main.evaluate(() => Object.keys(window.__bindings.events)), members);
  for (const [index, member] of members.entries()) {
    const name = NATIVE_EVENTS[index];
    for (const [page, form] of [[popover, "emit"], [popover, "emitTo"], [main, "emit"], [main, "windowEmit"]])
      expectEqual(`${member}.${form} from ${page === main ? "main" : "the popover"} is refused`, await sends(page, member, form),
        refused(`Not allowed to send ${name}: only the app itself sends it`));
  }
  await call(main, "plugin:event|emit_to", { target: "main", event: "bridge-fence", payload: 2 });
  await until("the second fence", () => main.evaluate(() => window.__events.length > 0));
  expectEqual("nothing the page sent posed as the app", await main.evaluate(() => window.__events.map((e) => e.event)),
    ["bridge-fence"]);

  // ---- the save dialog answers the chosen file, which alone may then be written ----
  const saving = call(main, "plugin:dialog|save", {
    options: { title: "Save QR code", defaultPath: `${work}/qr.png`, filters: [{ name: "PNG", extensions: ["png"] }] },
  });
  const dialog = await until("the save dialog", () => {
    try {
      return execFileSync("xdotool", ["search", "--name", "^Save QR code$"], { encoding: "utf8" }).split("\n")[0];
    } catch {
      return undefined;
    }
  });
  execFileSync("xdotool", ["windowfocus", "--sync", dialog, "key", "Return"]);
  expectEqual("the save dialog's answer", await saving, { value: `${work}/qr.png` });
  const bytes = (path) =>
    window.__VARLO__.invoke("plugin:fs|write_file", { path, data: new Uint8Array([137, 80, 78, 71, 13, 10]) });
  expectEqual("writing the chosen file, bytes as a Uint8Array", await main.evaluate(bytes, `${work}/qr.png`), null);
  const write = (path, data) => call(main, "plugin:fs|write_file", { path, data });
  const once = (path) => refused(`Not allowed to write ${path}: only the file last chosen in the save dialog, once`);
  expectEqual("writing the chosen file again", await write(`${work}/qr.png`, [1]), once(`${work}/qr.png`));
  expectEqual("writing another file", await write(`${work}/other.png`, [1]), once(`${work}/other.png`));

  // ---- the page stays on the app's pages; links for new windows go to the desktop ----
  await main.evaluate(() => {
    window.__stayed = true;
    const link = (id, href) => {
      const a = Object.assign(document.createElement("a"), { id, href, target: "_blank", textContent: id });
      const top = 40 * document.querySelectorAll("a[target]").length;
      a.style = `position:fixed;left:0;top:${top}px;z-index:99999;font-size:30px;background:white`;
      document.body.append(a);
    };
    link("web", "https://example.com/from-link");
    link("own", "varlo://localhost/elsewhere");
    link("fence", "mailto:fence@example.com");
    location.href = "https://example.com/away";
  });
  await main.click("#own");
  await main.click("#web");
  await main.click("#fence");
  await until("the fence link at the desktop", () => opened().includes("fence@example.com"));
  const stayed = [main.url(), await main.evaluate(() => window.__stayed)];
  expectEqual("the main window stayed on its page", stayed, ["varlo://localhost/", true]);
  expectEqual("no window was opened", (await browser.pages()).length, 2);

  // ---- a main frame that ends on a blank document goes back to the window's route, bridge and all ----
  await main.goto("about:blank").catch(() => undefined);
  await until("the main window back on its route", async () => {
    if (main.url() !== "varlo://localhost/") return false;
    return main.evaluate(() => typeof window.__VARLO__?.invoke === "function").catch(() => false);
  });
  expectEqual("the bridge answers again", await call(main, "plugin:autostart|is_enabled", {}), { value: true });
});
