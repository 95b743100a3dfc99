import { afterEach, beforeEach, expect, it } from "vitest";
import { dropClient, makeClient } from "../test/cache";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { buttonNamed, mouseDown, renderWithCache, type Rendered } from "../test/render";
import { MainHeader } from "./MainHeader";

const client = makeClient();
let fake: FakeBridge;
let shown: Rendered | undefined;

beforeEach(() => {
  fake = installFakeBridge().answer("plugin:window|start_dragging", null).answer("plugin:window|internal_toggle_maximize", null);
  shown = renderWithCache(client, <MainHeader showCreate />);
});

afterEach(() => {
  shown?.unmount();
  shown = undefined;
  dropClient(client);
});

const windowCalls = () => fake.calls.map((call) => call.cmd.replace("plugin:window|", ""));

it.each<[string, () => Element, number, string[]]>([
  ["a press on the bar", () => document.querySelector(".main-header")!, 1, ["start_dragging"]],
  ["a press on the brand's name", () => document.querySelector(".main-brand-name")!, 1, ["start_dragging"]],
  ["the second press of a double click on the bar", () => document.querySelector(".main-header")!, 2, ["internal_toggle_maximize"]],
  ["the second press of a double click on the brand", () => document.querySelector(".main-brand")!, 2, ["internal_toggle_maximize"]],
  ["a press on a button", () => buttonNamed("API keys"), 1, []],
  ["a double click on a button", () => buttonNamed("Create tunnel"), 2, []],
])("%s asks the window for %j", (_case, target, detail, calls) => {
  mouseDown(target(), detail);
  expect(windowCalls()).toEqual(calls);
});
