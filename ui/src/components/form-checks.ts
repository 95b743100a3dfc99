// When a form shows its messages, the same for every form of the page: all
// fields are checked on submit, and once a submit found a problem, again on
// every change. Checking a few fields on their own (a chosen zone, the target
// before a connection test) shows only their messages and leaves that timing
// as it was.

import { useState } from "react";
import type { FieldErrors } from "../presentation/rules";

export interface FormChecks<V, F = V> {
  /** The messages shown, by field. */
  errors: FieldErrors<F>;
  /** Checks every field; answers whether the form may be sent. */
  submit(values: V): boolean;
  /** After a failed submit checks every field; before one only `fields`, when given. */
  changed(values: V, fields?: readonly (keyof F)[]): void;
  /** Checks `fields` only, keeping the other messages; answers whether they pass. */
  checkOnly(values: V, fields: readonly (keyof F)[]): boolean;
}

const hasProblem = <F>(errors: FieldErrors<F>) => Object.values(errors).some(Boolean);

export function useFormChecks<V, F = V>(check: (values: V) => FieldErrors<F>): FormChecks<V, F> {
  const [errors, setErrors] = useState<FieldErrors<F>>({});
  // Whether a submit found a problem; from then on every change is checked.
  const [submitFailed, setSubmitFailed] = useState(false);

  const checkOnly = (values: V, fields: readonly (keyof F)[]) => {
    const found = check(values);
    setErrors((shown) => {
      const next = { ...shown };
      for (const field of fields) {
        if (found[field]) next[field] = found[field];
        else delete next[field];
      }
      return next;
    });
    return !fields.some((field) => found[field]);
  };

  return {
    errors,
    submit(values) {
      const found = check(values);
      setErrors(found);
      if (!hasProblem(found)) return true;
      setSubmitFailed(true);
      return false;
    },
    changed(values, fields) {
      if (submitFailed) setErrors(check(values));
      else if (fields) checkOnly(values, fields);
    },
    checkOnly,
  };
}
