// The form that signs the person up for product news by e-mail, opened by the
// main window's one-time prompt or from the settings.

import { useState, type FormEvent, type ReactNode } from "react";
import { Button } from "../components/Button";
import { useFormChecks } from "../components/form-checks";
import { bindHotkey } from "../components/hotkeys";
import { TextInput } from "../components/parts";
import { reportError } from "../components/shell";
import { DialogDescription, DialogFooter, DialogFrame, DialogTitle } from "../dialogs/DialogFrame";
import { MAKER_SUPPORT_EMAIL } from "../maker";
import { toast } from "../toast/toasts";
import { CONSENT_TEXT, sendSignup, signupProblems, type SignupFields } from "./signup";
import "./signup.css";

export interface SignupDialogProps {
  onOpenChange: (open: boolean) => void;
  /** Called once the sign-up went through, before the dialog closes. */
  onSignedUp?: () => void;
}

export function SignupDialog({ onOpenChange, onSignedUp }: SignupDialogProps) {
  const [fields, setFields] = useState<SignupFields>({ name: "", email: "" });
  const checks = useFormChecks(signupProblems);
  const { errors } = checks;
  const [sending, setSending] = useState(false);

  const change = (field: keyof SignupFields, text: string) => {
    const next = { ...fields, [field]: text };
    setFields(next);
    checks.changed(next);
  };

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    // Never reaches a form of the dialog this one is nested in.
    event?.stopPropagation();
    if (sending) return;
    if (!checks.submit(fields)) return;
    setSending(true);
    try {
      await sendSignup(fields);
    } catch (failure) {
      setSending(false);
      reportError(failure);
      return;
    }
    onSignedUp?.();
    toast("Thanks. Varlo news will come to your inbox.", { tone: "success" });
    onOpenChange(false);
  };
  bindHotkey("submit", () => void submit());

  return (
    <DialogFrame onOpenChange={onOpenChange} className="signup-dialog">
      <DialogTitle>Stay in the loop</DialogTitle>
      <DialogDescription>{CONSENT_TEXT}</DialogDescription>
      <form className="signup-form" aria-label="Sign up for product updates" onSubmit={(event) => void submit(event)} noValidate>
        <SignupField
          label="Name"
          error={errors.name}
          input={
            <TextInput
              id="signup-name"
              name="name"
              autoComplete="name"
              aria-invalid={errors.name ? true : undefined}
              aria-describedby={errors.name ? "signup-name-error" : undefined}
              value={fields.name}
              onChange={(event) => change("name", event.target.value)}
            />
          }
          id="signup-name"
        />
        <SignupField
          label="Email"
          error={errors.email}
          input={
            <TextInput
              id="signup-email"
              name="email"
              type="email"
              autoComplete="email"
              spellCheck={false}
              aria-invalid={errors.email ? true : undefined}
              aria-describedby={errors.email ? "signup-email-error" : undefined}
              value={fields.email}
              onChange={(event) => change("email", event.target.value)}
            />
          }
          id="signup-email"
        />
        <p className="signup-note">
          Kept apart from usage counts. To delete your sign-up, write to {MAKER_SUPPORT_EMAIL}.
        </p>
        <DialogFooter>
          <span className="signup-footer-space" />
          <Button size="lg" variant="quiet" onClick={() => onOpenChange(false)}>
            Not now
          </Button>
          <Button size="lg" variant="primary" type="submit" disabled={sending}>
            Sign up
          </Button>
        </DialogFooter>
      </form>
    </DialogFrame>
  );
}

function SignupField({ id, label, error, input }: { id: string; label: string; error?: string; input: ReactNode }) {
  return (
    <div className="signup-field">
      <label className="signup-label" htmlFor={id}>
        {label}
      </label>
      <div className="signup-box" data-invalid={error ? "" : undefined}>
        {input}
      </div>
      {error ? (
        <p role="alert" id={`${id}-error`} className="signup-error">
          {error}
        </p>
      ) : null}
    </div>
  );
}

export default SignupDialog;
