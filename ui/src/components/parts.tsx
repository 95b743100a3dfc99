// Small shared pieces: the warning banner, the progress bar and
// the text input that the forms draw inside their own boxes.

import { forwardRef, type InputHTMLAttributes, type ReactNode } from "react";
import "./components.css";

export function AlertBanner({ children, actions }: { children: ReactNode; actions?: ReactNode }) {
  return (
    <div role="alert" className="alert-banner">
      <span className="alert-banner-dot" aria-hidden />
      <div className="alert-banner-text">{children}</div>
      {actions ? <div className="alert-banner-actions">{actions}</div> : null}
    </div>
  );
}

/** A bar `value` per cent full; without a value it shows work of unknown length. */
export function ProgressBar({ value, label }: { value?: number; label: string }) {
  const known = value !== undefined;
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={known ? value : undefined}
      className="progress-bar"
      data-indeterminate={known ? undefined : ""}
    >
      <div className="progress-bar-indicator" style={known ? { width: `${value}%` } : undefined} />
    </div>
  );
}

export const TextInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function TextInput(
  { className, type = "text", ...props },
  ref,
) {
  return <input ref={ref} type={type} className={["text-input", className].filter(Boolean).join(" ")} {...props} />;
});
