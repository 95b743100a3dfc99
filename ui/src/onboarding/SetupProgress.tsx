import { Check } from "lucide-react";

export interface SetupProgressProps {
  steps: readonly string[];
  /** The index of the current step. */
  current: number;
}

/** The step indicator: passed steps checked, the current one marked, later ones numbered. */
export function SetupProgress({ steps, current }: SetupProgressProps) {
  return (
    <ol className="setup-progress" aria-label="Setup progress" data-first={current === 0 ? "" : undefined}>
      {steps.map((name, index) => {
        const state = index < current ? "passed" : index === current ? "current" : "upcoming";
        return (
          <li
            key={name}
            className="setup-progress-step"
            data-state={state}
            aria-current={state === "current" ? "step" : undefined}
          >
            <span className="setup-progress-badge" aria-hidden>
              {state === "passed" ? <Check size={11} strokeWidth={3} /> : index + 1}
            </span>
            {name}
            {state === "passed" ? <span className="sr-only">, passed</span> : null}
          </li>
        );
      })}
    </ol>
  );
}
