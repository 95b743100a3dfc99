// The API keys dialog: every key with the accounts it opens, and renaming,
// replacing, removing and adding keys.

import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import type { ApiKey, CloudflareAccount } from "../bindings/generated";
import { keysQuery } from "../cache/keys";
import { Button } from "../components/Button";
import {
  ConfirmDialog,
  DialogDescription,
  DialogFooter,
  DialogFrame,
  DialogTitle,
} from "../dialogs/DialogFrame";
import { TextInput } from "../components/parts";
import { countNoun, shortDate } from "../presentation/time";
import { AddKeyDialog } from "./AddKeyDialog";
import { keyAccounts, nameProblem, permissionLabels, removeKey, renameKey } from "./key-actions";
import "./keys.css";

/** How many accounts a card shows before its toggle is opened. */
export const ACCOUNTS_SHOWN = 3;
const TILE_COLOURS = ["var(--link)", "var(--purple)", "var(--teal)", "var(--warning)", "var(--success)"];

type Adding = { replacing?: string } | undefined;

export function ApiKeysDialog({ onClose }: { onClose: () => void }) {
  const keys = useQuery(keysQuery());
  const client = useQueryClient();
  const [adding, setAdding] = useState<Adding>();
  const [removing, setRemoving] = useState<string>();
  const list = keys.isSuccess ? keys.data : undefined;
  const cards = list ? keyAccounts(list) : [];
  return (
    <DialogFrame onOpenChange={(open) => !open && onClose()} className="keys-dialog">
      <DialogTitle>API keys</DialogTitle>
      <DialogDescription>
        Each key can open one or more Cloudflare accounts. Your domains show up grouped by account when you create a
        tunnel.
      </DialogDescription>
      {list && list.length === 0 ? (
        <p className="keys-empty">No API keys yet. Add one to put apps on your own domains.</p>
      ) : null}
      {cards.length > 0 ? (
        <div className="keys-list">
          {cards.map(({ key, shown, elsewhere }) => (
            <ApiKeyCard
              key={key.name}
              apiKey={key}
              shown={shown}
              elsewhere={elsewhere}
              otherNames={list!.filter((other) => other.name !== key.name).map((other) => other.name)}
              onReplace={() => setAdding({ replacing: key.name })}
              onRemove={() => setRemoving(key.name)}
              onRename={(to) => renameKey(client, key.name, to)}
            />
          ))}
        </div>
      ) : null}
      <DialogFooter>
        <span className="keys-footer-note">Quick tunnels and local domains never need a key.</span>
        {cards.length > 0 ? (
          <Button variant="link" onClick={() => setAdding({})}>
            + Add another key
          </Button>
        ) : (
          <Button variant="primary" size="lg" onClick={() => setAdding({})}>
            Add API key
          </Button>
        )}
      </DialogFooter>
      {adding ? (
        <AddKeyDialog replacing={adding.replacing} onOpenChange={(open) => !open && setAdding(undefined)} />
      ) : null}
      {removing !== undefined ? (
        <ConfirmDialog
          title={`Remove ${removing}?`}
          description="The key is deleted from your keychain. Custom domains in accounts only this key opens stop working until you add a key for them again."
          confirm="Remove"
          onConfirm={() => {
            setRemoving(undefined);
            removeKey(client, removing);
          }}
          onOpenChange={(open) => !open && setRemoving(undefined)}
        />
      ) : null}
    </DialogFrame>
  );
}

export default ApiKeysDialog;

/** The card's warning line, when the key's health calls for one. */
export function healthLine(key: ApiKey): string | undefined {
  if (key.health === "token_revoked") {
    return "Cloudflare no longer accepts this key. Replace it to keep custom domains working.";
  }
  if (key.missing.length > 0) return `Missing permission: ${permissionLabels(key.missing)}`;
  return undefined;
}

interface ApiKeyCardProps {
  apiKey: ApiKey;
  shown: CloudflareAccount[];
  elsewhere: number;
  otherNames: string[];
  onReplace: () => void;
  onRemove: () => void;
  onRename: (to: string) => void;
}

function ApiKeyCard({ apiKey, shown, elsewhere, otherNames, onReplace, onRemove, onRename }: ApiKeyCardProps) {
  const [renaming, setRenaming] = useState(false);
  const [showAll, setShowAll] = useState(false);
  const { name } = apiKey;
  const health = healthLine(apiKey);
  const visible = showAll ? shown : shown.slice(0, ACCOUNTS_SHOWN);
  return (
    <section className="key-card" aria-label={name}>
      {renaming ? (
        <RenameForm
          name={name}
          otherNames={otherNames}
          onDone={(to) => {
            setRenaming(false);
            if (to !== undefined && to !== name) onRename(to);
          }}
        />
      ) : (
        <div className="key-card-header">
          <div className="key-card-heading">
            <span className="key-card-name">{name}</span>
            <span className="key-card-meta">
              Opens {countNoun(apiKey.accounts.length, "account")} · added {shortDate(apiKey.added_at)} · in your
              keychain
            </span>
          </div>
          <div className="key-card-actions">
            <Button variant="quiet" size="sm" aria-label={`Rename ${name}`} onClick={() => setRenaming(true)}>
              Rename
            </Button>
            <Button variant="quiet" size="sm" aria-label={`Replace ${name}`} onClick={onReplace}>
              Replace
            </Button>
            <Button variant="quiet" size="sm" aria-label={`Remove ${name}`} onClick={onRemove}>
              Remove
            </Button>
          </div>
        </div>
      )}
      {health ? <p className="key-card-health">{health}</p> : null}
      {shown.length > 0 ? (
        <ul className="key-accounts" aria-label={`Accounts ${name} opens`}>
          {visible.map((account, position) => (
            <li key={account.id} className="key-account">
              <span className="key-account-tile" style={{ backgroundColor: TILE_COLOURS[position % TILE_COLOURS.length] }}>
                {account.name.charAt(0).toUpperCase()}
              </span>
              <span className="key-account-name">{account.name}</span>
              <span className="key-account-counts">
                {account.zone_count === 0 ? "no domains" : countNoun(account.zone_count, "domain")} ·{" "}
                {account.tunnel_count === 0 ? "no tunnels" : countNoun(account.tunnel_count, "tunnel")}
              </span>
            </li>
          ))}
        </ul>
      ) : null}
      {shown.length > ACCOUNTS_SHOWN ? (
        <button type="button" className="key-accounts-toggle" aria-expanded={showAll} onClick={() => setShowAll(!showAll)}>
          {showAll ? "Show fewer accounts" : `Show ${countNoun(shown.length - ACCOUNTS_SHOWN, "more account")}`}
        </button>
      ) : null}
      {elsewhere > 0 ? (
        <p className="key-card-elsewhere">Also opens {countNoun(elsewhere, "account")} listed under another key.</p>
      ) : null}
    </section>
  );
}

function RenameForm({
  name,
  otherNames,
  onDone,
}: {
  name: string;
  otherNames: string[];
  onDone: (to?: string) => void;
}) {
  const [text, setText] = useState(name);
  const [error, setError] = useState<string>();
  const [submitted, setSubmitted] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    event.stopPropagation();
    setSubmitted(true);
    const problem = nameProblem(text, otherNames);
    setError(problem);
    if (!problem) onDone(text.trim());
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    // The dialog stays open: only the rename ends.
    event.preventDefault();
    event.stopPropagation();
    event.nativeEvent.stopImmediatePropagation();
    onDone();
  };
  return (
    <form className="key-rename" aria-label={`Rename ${name}`} onSubmit={submit} noValidate>
      <div className="key-rename-row">
        <TextInput
          ref={input}
          aria-label="Key name"
          placeholder="e.g. Work laptop"
          autoComplete="off"
          spellCheck={false}
          value={text}
          onKeyDown={onKeyDown}
          onChange={(event) => {
            setText(event.target.value);
            if (submitted) setError(nameProblem(event.target.value, otherNames));
          }}
        />
        <Button size="sm" type="submit">
          Save
        </Button>
        <Button size="sm" variant="quiet" onClick={() => onDone()}>
          Cancel
        </Button>
      </div>
      {error ? (
        <p role="alert" className="field-error">
          {error}
        </p>
      ) : null}
    </form>
  );
}
