import type { QueryClient } from "@tanstack/react-query";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { closeDialog, currentDialog, openDialog, useDialog } from "../dialogs/dialog-store";
import { PREFERENCE_KEYS, readFlagPreference, writeFlagPreference } from "../prefs/preferences";
import { dropClient, makeClient, recordToasts, type RaisedToast } from "../test/cache";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { buttonNamed, press, renderWithCache, typeInto, waitForPage, type Rendered } from "../test/render";
import { CONSENT_TEXT, emailProblem, nameProblem, signupProblems, SIGNUP_MESSAGES, useSignupPrompt } from "./signup";
import { SignupDialog } from "./SignupDialog";

const { nameEmpty, nameLong, emailLong, emailInvalid } = SIGNUP_MESSAGES;

describe("sign-up rules", () => {
  it.each<[string, string | undefined]>([
    ["Ada", undefined],
    ["   ", nameEmpty],
    ["", nameEmpty],
    ["  Ada Lovelace  ", undefined],
    ["a".repeat(100), undefined],
    ["a".repeat(101), nameLong],
    // Padding does not count; characters outside the basic plane count once.
    [` ${"a".repeat(100)} `, undefined],
    ["😀".repeat(100), undefined],
  ])("name %j", (name, problem) => {
    expect(nameProblem(name)).toBe(problem);
  });

  const local = (length: number) => "a".repeat(length);
  it.each<[string, string, string | undefined]>([
    ["plain", "ada@example.com", undefined],
    ["dots, plus and tag", "ada.love+news@mail.example.org", undefined],
    ["apostrophe inside", "o'neil@example.ie", undefined],
    ["underscore and hyphen", "a_b-c@x-y.example.io", undefined],
    ["digit-led labels", "1@2fast.co", undefined],
    ["padded", "  ada@example.com  ", undefined],
    ["empty", "", emailInvalid],
    ["no dot after the at sign", "ada@example", emailInvalid],
    ["one-letter final label", "ada@example.c", emailInvalid],
    ["digit in the final label", "ada@example.c0m", emailInvalid],
    ["empty run", "ada..love@example.com", emailInvalid],
    ["leading dot", ".ada@example.com", emailInvalid],
    ["trailing dot", "ada.@example.com", emailInvalid],
    ["ending in an apostrophe", "ada'@example.com", emailInvalid],
    ["label led by a hyphen", "ada@-example.com", emailInvalid],
    ["empty label", "ada@example..com", emailInvalid],
    ["two at signs", "ada@@example.com", emailInvalid],
    ["a blank inside", "ada love@example.com", emailInvalid],
    ["a letter outside A to Z", "adä@example.com", emailInvalid],
    ["no local part", "@example.com", emailInvalid],
    ["254 characters", `${local(242)}@example.com`, undefined],
    ["255 characters", `${local(243)}@example.com`, emailLong],
    ["255 characters that are no address either", local(255), emailLong],
  ])("email %s", (_case, email, problem) => {
    expect(emailProblem(email)).toBe(problem);
  });

  it("checks both fields at once", () => {
    expect(signupProblems({ name: " ", email: "x" })).toEqual({ name: nameEmpty, email: emailInvalid });
    expect(signupProblems({ name: "Ada", email: "ada@example.com" })).toEqual({});
  });

  it("the consent names the maker", () => {
    expect(CONSENT_TEXT).toBe(
      "Get product updates and help from Varlo HQ. Optional. We email you only about Varlo and you can unsubscribe anytime.",
    );
  });
});

let fake: FakeBridge;
let client: QueryClient;
let shown: Rendered | undefined;
let toasts: RaisedToast[];

beforeEach(() => {
  fake = installFakeBridge().answer("plugin:log|log", null);
  client = makeClient();
  toasts = recordToasts();
  closeDialog();
});

afterEach(() => {
  shown?.unmount();
  shown = undefined;
  dropClient(client);
  closeDialog();
  vi.restoreAllMocks();
});

const field = (id: string) => document.querySelector<HTMLInputElement>(`#${id}`)!;
const messages = () => [...document.querySelectorAll('[role="alert"]')].map((alert) => alert.textContent);
const submit = () => press(buttonNamed("Sign up"));
const errors = () => toasts.filter((t) => t.tone === "error").map((t) => t.text);

describe("SignupDialog", () => {
  function showDialog() {
    const closed = vi.fn();
    const signedUp = vi.fn();
    shown = renderWithCache(client, <SignupDialog onOpenChange={closed} onSignedUp={signedUp} />);
    return { closed, signedUp };
  }

  it("validates on submit, then on every change", async () => {
    showDialog();
    await waitForPage(() => expect(field("signup-name")).not.toBeNull());
    typeInto(field("signup-email"), "ada@example");
    expect(messages()).toEqual([]);
    submit();
    expect(messages()).toEqual([nameEmpty, emailInvalid]);
    expect(field("signup-name").getAttribute("aria-invalid")).toBe("true");
    typeInto(field("signup-email"), "ada@example.com");
    expect(messages()).toEqual([nameEmpty]);
    expect(field("signup-email").hasAttribute("aria-invalid")).toBe(false);
    expect(fake.callsOf("signup")).toHaveLength(0);
  });

  it("sends the trimmed fields with the consent exactly as shown, then remembers and thanks", async () => {
    fake.hold("signup");
    const { closed, signedUp } = showDialog();
    await waitForPage(() => expect(field("signup-name")).not.toBeNull());
    const shownConsent = document.querySelector(".dialog-description")!.textContent;
    typeInto(field("signup-name"), "  Ada  ");
    typeInto(field("signup-email"), " ada@example.com ");
    submit();
    await waitForPage(() => expect(fake.held).toHaveLength(1));
    expect(buttonNamed("Sign up").disabled).toBe(true);
    const call = fake.take("signup");
    expect(call.args).toEqual({ request: { name: "Ada", email: "ada@example.com", consent_text: shownConsent } });
    expect(shownConsent).toBe(CONSENT_TEXT);
    call.resolve(null);
    await waitForPage(() => expect(closed).toHaveBeenCalledWith(false));
    expect(signedUp).toHaveBeenCalledTimes(1);
    expect(readFlagPreference(PREFERENCE_KEYS.signedUp, false)).toBe(true);
    expect(toasts).toEqual([{ text: "Thanks. Varlo news will come to your inbox.", tone: "success" }]);
  });

  it("a failed sign-up keeps the dialog and what was typed", async () => {
    fake.fail("signup", { code: "network", message: "Could not reach the sign-up service", hint: "never shown" });
    const { closed, signedUp } = showDialog();
    await waitForPage(() => expect(field("signup-name")).not.toBeNull());
    typeInto(field("signup-name"), "Ada");
    typeInto(field("signup-email"), "ada@example.com");
    submit();
    await waitForPage(() => expect(errors()).toEqual(["Could not reach the sign-up service"]));
    expect(closed).not.toHaveBeenCalled();
    expect(signedUp).not.toHaveBeenCalled();
    expect(field("signup-name").value).toBe("Ada");
    expect(field("signup-email").value).toBe("ada@example.com");
    expect(buttonNamed("Sign up").disabled).toBe(false);
    expect(readFlagPreference(PREFERENCE_KEYS.signedUp, false)).toBe(false);
  });

  it("shows the note with the support address, and Not now closes", async () => {
    const { closed } = showDialog();
    await waitForPage(() => expect(field("signup-name")).not.toBeNull());
    expect(document.querySelector(".signup-note")!.textContent).toBe(
      "Kept apart from usage counts. To delete your sign-up, write to privacy@varlohq.io.",
    );
    press(buttonNamed("Not now"));
    expect(closed).toHaveBeenCalledWith(false);
  });
});

describe("the sign-up prompt", () => {
  function Prompt({ ready }: { ready: boolean }) {
    useSignupPrompt(ready, useDialog() !== undefined);
    return null;
  }

  it("waits for the ready condition and for the open dialog to close, then asks once", async () => {
    openDialog({ kind: "create" });
    shown = renderWithCache(client, <Prompt ready={false} />);
    shown.rerender(<Prompt ready />);
    expect(currentDialog()).toEqual({ kind: "create" });
    expect(readFlagPreference(PREFERENCE_KEYS.signupPrompted, false)).toBe(false);
    act(() => closeDialog());
    expect(currentDialog()).toEqual({ kind: "signup" });
    expect(readFlagPreference(PREFERENCE_KEYS.signupPrompted, false)).toBe(true);
    act(() => closeDialog());
    expect(currentDialog()).toBeUndefined();
  });

  it("never asks again once asked", () => {
    writeFlagPreference(PREFERENCE_KEYS.signupPrompted, true);
    shown = renderWithCache(client, <Prompt ready />);
    expect(currentDialog()).toBeUndefined();
  });

  it("asks once per start even where the storage refuses to keep the flag", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    shown = renderWithCache(client, <Prompt ready />);
    expect(currentDialog()).toEqual({ kind: "signup" });
    act(() => closeDialog());
    expect(currentDialog()).toBeUndefined();
  });
});
