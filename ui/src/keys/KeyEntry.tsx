// The two-step key entry shared by the add-key dialog and the onboarding:
// open Cloudflare's token page, paste the key, have the daemon verify it, save.
// The key text lives only in this form's state and the password field, and
// goes away with them.

import { useQuery, useQueryClient } from "@tanstack/react-query";
import { AlertTriangle, Check, ExternalLink } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { errorMessage, unwrap } from "../bindings/errors";
import { commands, type TokenCheck } from "../bindings/generated";
import { keysQuery } from "../cache/keys";
import { Button } from "../components/Button";
import { useFormChecks } from "../components/form-checks";
import { TextInput } from "../components/parts";
import { openUrl, reportError } from "../components/shell";
import { countNoun } from "../presentation/time";
import {
  checkedAccounts,
  defaultKeyName,
  KEY_MESSAGES,
  nameProblem,
  permissionLabels,
  saveKey,
  tokenPageUrl,
} from "./key-actions";
import "./keys.css";

type Verification =
  | { text: string; state: "running" }
  | { text: string; state: "succeeded"; check: TokenCheck }
  | { text: string; state: "failed"; error: string };

export interface KeyEntryErrors {
  name?: string;
  token?: string;
}

export interface KeyEntryOptions {
  /** The key whose text this replaces; its name is kept. */
  replacing?: string;
  /** Called as soon as a submit has started the save. */
  onSaved: () => void;
}

export interface KeyEntry {
  name: string;
  setName(name: string): void;
  defaultName: string;
  token: string;
  setToken(token: string): void;
  verification?: Verification;
  verified: boolean;
  /** Starts a verification of `text` unless it is empty or already verified or being verified. */
  check(text: string): void;
  submit(): Promise<void>;
  errors: KeyEntryErrors;
  openTokenPage(): void;
}

function validate({ name, token }: { name: string; token: string }): KeyEntryErrors {
  const errors: KeyEntryErrors = {};
  const problem = nameProblem(name);
  if (problem) errors.name = problem;
  if (token.trim().length === 0) errors.token = KEY_MESSAGES.tokenEmpty;
  return errors;
}

export function useKeyEntry({ replacing, onSaved }: KeyEntryOptions): KeyEntry {
  const client = useQueryClient();
  const keys = useQuery(keysQuery()).data;
  const defaultName = replacing ?? defaultKeyName(keys ?? []);
  const [typedName, setTypedName] = useState<string>();
  const name = typedName ?? defaultName;
  const [token, setTokenText] = useState("");
  const [verification, setVerification] = useState<Verification>();
  const checks = useFormChecks(validate);
  // Only the latest verification counts; an older answer arriving late is dropped.
  const latest = useRef<{ text: string; answer: Promise<TokenCheck | undefined>; failed: boolean }>(undefined);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const start = (text: string): Promise<TokenCheck | undefined> => {
    const answer = unwrap(commands.keyVerify(text)).then(
      (check) => {
        if (mounted.current && latest.current?.answer === answer) setVerification({ text, state: "succeeded", check });
        return check;
      },
      (failure: unknown) => {
        if (latest.current?.answer === answer) latest.current.failed = true;
        if (mounted.current && latest.current?.answer === answer) {
          setVerification({ text, state: "failed", error: errorMessage(failure) });
        }
        return undefined;
      },
    );
    latest.current = { text, answer, failed: false };
    setVerification({ text, state: "running" });
    return answer;
  };

  const check = (raw: string) => {
    const text = raw.trim();
    if (text.length === 0) return;
    // Read from the ref: a paste and the blur after it can come before a redraw.
    if (latest.current?.text === text && !latest.current.failed) return;
    void start(text);
  };

  const verified = verification?.state === "succeeded" && verification.text === token.trim();

  const submit = async () => {
    if (!checks.submit({ name, token })) return;
    const text = token.trim();
    let result: TokenCheck | undefined;
    if (verified && verification.state === "succeeded") result = verification.check;
    else if (latest.current?.text === text && !latest.current.failed) result = await latest.current.answer;
    else result = await start(text);
    if (!result || !mounted.current) return;
    saveKey(client, { name: name.trim(), ...(replacing !== undefined && { replacing }), check: result }, text);
    onSaved();
  };

  return {
    name,
    setName: (next) => {
      setTypedName(next);
      checks.changed({ name: next, token });
    },
    defaultName,
    token,
    setToken: (next) => {
      setTokenText(next);
      checks.changed({ name, token: next });
    },
    verification,
    verified,
    check,
    submit,
    errors: checks.errors,
    openTokenPage: () => {
      const trimmed = name.trim();
      openUrl(tokenPageUrl(trimmed.length > 0 ? trimmed : defaultName)).catch(reportError);
    },
  };
}

function StepCard({ step, title, children }: { step: number; title: string; children: ReactNode }) {
  return (
    <section className="key-step" aria-label={title}>
      <span className="key-step-badge" aria-hidden>
        {step}
      </span>
      <div className="key-step-body">
        <h3 className="key-step-title">{title}</h3>
        {children}
      </div>
    </section>
  );
}

function VerificationLine({ verification }: { verification?: Verification }) {
  let content: ReactNode = null;
  if (verification?.state === "running") content = <p className="key-verify-line">Checking the key…</p>;
  else if (verification?.state === "failed") {
    content = (
      <p className="key-verify-line key-verify-warning">
        <AlertTriangle size={14} aria-hidden /> {verification.error}
      </p>
    );
  } else if (verification?.state === "succeeded") {
    const accounts = checkedAccounts(verification.check);
    const listed = accounts.map((account) => `${account.name} (${countNoun(account.zone_count, "domain")})`).join(", ");
    content = (
      <>
        <p className="key-verify-line key-verify-ok">
          <Check size={14} aria-hidden /> Opens {countNoun(accounts.length, "account")}: {listed}
        </p>
        {verification.check.missing.length > 0 ? (
          <p className="key-verify-line key-verify-warning">
            <AlertTriangle size={14} aria-hidden /> Missing permission: {permissionLabels(verification.check.missing)}
          </p>
        ) : null}
      </>
    );
  }
  return (
    <div role="status" className="key-verify">
      {content}
    </div>
  );
}

export interface KeyEntryStepsProps {
  entry: KeyEntry;
  /** The paragraph under step 1. */
  openText: string;
  /** The paragraph under step 2. */
  pasteText: string;
}

/** The two step cards: open Cloudflare, then paste the key. */
export function KeyEntrySteps({ entry, openText, pasteText }: KeyEntryStepsProps) {
  return (
    <div className="key-steps">
      <StepCard step={1} title="Create a key in Cloudflare">
        <p className="key-step-text">{openText}</p>
        <Button size="md" onClick={entry.openTokenPage}>
          Open Cloudflare <ExternalLink size={14} aria-hidden />
        </Button>
      </StepCard>
      <StepCard step={2} title="Paste it here">
        <p className="key-step-text">{pasteText}</p>
        <TextInput
          type="password"
          aria-label="API key"
          className="key-token-input"
          autoComplete="off"
          spellCheck={false}
          autoCorrect="off"
          autoCapitalize="off"
          value={entry.token}
          onChange={(event) => entry.setToken(event.target.value)}
          onPaste={(event) => entry.check(event.clipboardData.getData("text"))}
          onBlur={(event) => entry.check(event.target.value)}
        />
        {entry.errors?.token ? <p className="field-error">{entry.errors.token}</p> : null}
        <VerificationLine verification={entry.verification} />
      </StepCard>
    </div>
  );
}
