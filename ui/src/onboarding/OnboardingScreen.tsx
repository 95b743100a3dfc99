// The first-run setup the main window shows while it has no sites and the
// person has not finished it: which cloudflared to use, trust of the local
// certificate, a Cloudflare API key and a few defaults, ending with the
// create-tunnel dialog. The step shown lives only as long as the screen.

import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import type { Edition } from "../bindings/generated";
import { editionQuery } from "../cache/keys";
import { dragWindow } from "../components/drag-window";
import { openDialog } from "../dialogs/dialog-store";
import { PREFERENCE_KEYS, writeFlagPreference } from "../prefs/preferences";
import "./onboarding.css";
import { SetupProgress } from "./SetupProgress";
import { CertificateStep, CloudflaredStep, CloudflareStep, FinishStep } from "./steps";

export type StepName = "cloudflared" | "Local certificate" | "Cloudflare" | "Finish";

const DIRECT_STEPS: readonly StepName[] = ["cloudflared", "Local certificate", "Cloudflare", "Finish"];
const APP_STORE_STEPS: readonly StepName[] = ["Cloudflare", "Finish"];

/** The steps of an edition; the direct edition's until the edition is known. */
export function onboardingSteps(edition: Edition | undefined): readonly StepName[] {
  return edition === "app_store" ? APP_STORE_STEPS : DIRECT_STEPS;
}

export interface OnboardingScreenProps {
  /** Called when the person finishes the last step. */
  done: () => void;
}

export function OnboardingScreen({ done }: OnboardingScreenProps) {
  const edition = useQuery(editionQuery()).data;
  const steps = onboardingSteps(edition);
  const last = steps.length - 1;
  const [index, setIndex] = useState(0);
  const current = Math.min(index, last);
  const back = current > 0 ? () => setIndex(current - 1) : undefined;
  const next = () => setIndex((shown) => Math.min(Math.min(shown, last) + 1, last));
  const finish = () => {
    writeFlagPreference(PREFERENCE_KEYS.welcome, true);
    done();
    openDialog({ kind: "create" });
  };

  let step;
  switch (steps[current]) {
    case "cloudflared":
      step = <CloudflaredStep next={next} />;
      break;
    case "Local certificate":
      step = <CertificateStep back={back} next={next} />;
      break;
    case "Cloudflare":
      step = <CloudflareStep back={back} next={next} />;
      break;
    default:
      step = <FinishStep edition={edition} back={back} finish={finish} />;
  }
  return (
    <div className="onboarding">
      <div className="onboarding-drag" data-drag-region onMouseDown={dragWindow} />
      <div className="onboarding-column">
        <SetupProgress steps={steps} current={current} />
        {step}
      </div>
    </div>
  );
}

export default OnboardingScreen;
