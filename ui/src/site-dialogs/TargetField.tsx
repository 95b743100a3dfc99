// The target server as three fields in one box: scheme, host and port.

import { TextInput } from "../components/parts";
import type { FieldErrors } from "../presentation/rules";
import { TARGET_SCHEMES, type TargetFields } from "../presentation/target";

export interface TargetFieldProps {
  values: TargetFields;
  onChange: (values: TargetFields) => void;
  errors?: FieldErrors<TargetFields>;
  placeholder?: string;
}

export function TargetField({ values, onChange, errors = {}, placeholder = "3000" }: TargetFieldProps) {
  const message = errors.scheme || errors.host || errors.port;
  return (
    <div className="target-field-group">
      <div role="group" aria-label="Target server" className="target-field">
        <select
          aria-label="Target scheme"
          className="target-scheme"
          value={values.scheme}
          onChange={(event) => onChange({ ...values, scheme: event.target.value as TargetFields["scheme"] })}
        >
          {TARGET_SCHEMES.map((scheme) => (
            <option key={scheme} value={scheme}>
              {scheme}
            </option>
          ))}
        </select>
        <TextInput
          aria-label="Target host"
          spellCheck={false}
          autoComplete="off"
          value={values.host}
          onChange={(event) => onChange({ ...values, host: event.target.value })}
        />
        <div className="target-port">
          <TextInput
            aria-label="Target port"
            inputMode="numeric"
            autoComplete="off"
            placeholder={placeholder}
            value={values.port}
            onChange={(event) => onChange({ ...values, port: event.target.value })}
          />
        </div>
      </div>
      {message ? <p className="field-error">{message}</p> : null}
    </div>
  );
}
