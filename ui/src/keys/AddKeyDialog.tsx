// Adding a key, or replacing the text of a named one, nested in whatever
// dialog opened it.

import type { FormEvent } from "react";
import { Button } from "../components/Button";
import { bindHotkey } from "../components/hotkeys";
import { TextInput } from "../components/parts";
import { DialogDescription, DialogFooter, DialogFrame, DialogTitle } from "../dialogs/DialogFrame";
import { KeyEntrySteps, useKeyEntry } from "./KeyEntry";
import "./keys.css";

export interface AddKeyDialogProps {
  /** The key whose text this replaces; adds a new key when absent. */
  replacing?: string;
  onOpenChange: (open: boolean) => void;
}

export function AddKeyDialog({ replacing, onOpenChange }: AddKeyDialogProps) {
  const entry = useKeyEntry({ replacing, onSaved: () => onOpenChange(false) });
  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    // Never reaches a form of the dialog this one is nested in.
    event?.stopPropagation();
    void entry.submit();
  };
  bindHotkey("submit", () => submit());
  const checking = entry.verification?.state === "running";
  return (
    <DialogFrame onOpenChange={onOpenChange} className="add-key-dialog">
      <DialogTitle>{replacing === undefined ? "Add API key" : `Replace ${replacing}`}</DialogTitle>
      <DialogDescription>
        {replacing === undefined
          ? "Two steps. The key stays in your computer's keychain."
          : "Paste a new key for it. The old one is forgotten."}
      </DialogDescription>
      <form className="add-key-form" aria-label={replacing === undefined ? "Add API key" : `Replace ${replacing}`} onSubmit={submit} noValidate>
        <KeyEntrySteps
          entry={entry}
          openText="Opens Cloudflare in your browser with the right permissions already filled in. Pick the accounts you want here, then press Create."
          pasteText="Cloudflare shows the key once. Copy it and paste below."
        />
        <DialogFooter>
          <div className="add-key-name">
            {replacing === undefined ? (
              <label className="add-key-name-label">
                Name:
                <TextInput
                  className="add-key-name-input"
                  placeholder="e.g. Work laptop"
                  autoComplete="off"
                  value={entry.name}
                  onChange={(event) => entry.setName(event.target.value)}
                />
              </label>
            ) : (
              <span className="add-key-name-label">Name: {replacing}</span>
            )}
            {entry.errors?.name ? (
              <p role="alert" className="field-error">
                {entry.errors.name}
              </p>
            ) : null}
          </div>
          <Button size="lg" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button size="lg" variant="primary" type="submit" disabled={!entry.verified}>
            {checking ? "Checking…" : replacing === undefined ? "Add key" : "Replace key"}
          </Button>
        </DialogFooter>
      </form>
    </DialogFrame>
  );
}

export default AddKeyDialog;
