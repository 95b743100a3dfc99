// The onboarding's steps. Each step ends with a footer row pushed to the bottom
// of the column; "Back" shows only where there is a step before.

import { Radio } from "@base-ui/react/radio";
import { RadioGroup } from "@base-ui/react/radio-group";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { AlertTriangle, Check, Info, ShieldCheck } from "lucide-react";
import { useId, useState, type ComponentType, type FormEvent, type ReactNode } from "react";
import { changeLocalCaTrust } from "../actions/local-ca";
import { errorMessage } from "../bindings/errors";
import type { CloudflaredInfo, Edition } from "../bindings/generated";
import { cloudflaredQuery, keysQuery, localCaQuery, settingsQuery } from "../cache/keys";
import { Button } from "../components/Button";
import { LogoMark } from "../components/LogoMark";
import { KeyEntrySteps, useKeyEntry } from "../keys/KeyEntry";
import { countNoun } from "../presentation/time";
import {
  AgentSkillRow,
  AutoInstallUpdatesRow,
  CommandLineRow,
  NotifyOnDownRow,
  OpenAtLoginRow,
  UsageCountsRow,
} from "../settings/rows";
import { applyCloudflaredChoice, choiceInForce, type CloudflaredChoice } from "./cloudflared-choice";

/** The example addresses the steps show. */
const LOCAL_EXAMPLE = "myapp.local";
const OWN_DOMAIN_EXAMPLE = "myapp.yourdomain.com";
const CUSTOM_DOMAIN_EXAMPLE = "app.example.com";

export interface StepMoves {
  /** Absent on the first step. */
  back?: () => void;
  next: () => void;
}

function StepFooter({ back, children }: { back?: () => void; children: ReactNode }) {
  return (
    <>
      <div className="onboarding-footer-space" />
      <div className="onboarding-footer">
        {back ? (
          <Button size="xl" onClick={back}>
            Back
          </Button>
        ) : null}
        <div className="onboarding-footer-end">{children}</div>
      </div>
    </>
  );
}

function Step({ label, children }: { label: string; children: ReactNode }) {
  return (
    <section className="onboarding-step" aria-label={label}>
      {children}
    </section>
  );
}

// ---- cloudflared ----

const KIND_CARDS: { title: string; tone: "teal" | "warning" | "link"; text: ReactNode }[] = [
  {
    title: "Local domain",
    tone: "teal",
    text: (
      <>
        {LOCAL_EXAMPLE} for your phone and laptop on the same <span className="onboarding-nowrap">Wi-Fi</span>.
      </>
    ),
  },
  { title: "Quick tunnel", tone: "warning", text: "A random public link in seconds. No account." },
  { title: "Custom domain", tone: "link", text: `${OWN_DOMAIN_EXAMPLE}, permanent. Needs a Cloudflare API key.` },
];

function ChoiceCard({ value, title, children }: { value: CloudflaredChoice; title: string; children: ReactNode }) {
  return (
    <Radio.Root value={value} className="onboarding-choice">
      <span className="onboarding-choice-head">
        <span className="radio onboarding-choice-radio" aria-hidden />
        <span className="onboarding-choice-title">{title}</span>
      </span>
      {children}
    </Radio.Root>
  );
}

function systemText(info: CloudflaredInfo): string {
  const found = info.system_version ? `Found version ${info.system_version}.` : "Found it.";
  return `${found} You keep updating it yourself.`;
}

function downloadText(info: CloudflaredInfo | undefined): string {
  const have = info?.source === "managed" ? `Downloaded, version ${info.version ?? "unknown"}.` : "About 40 MB.";
  return `${have} Varlo keeps it up to date for you.`;
}

export function CloudflaredStep({ next }: StepMoves) {
  const client = useQueryClient();
  const info = useQuery(cloudflaredQuery()).data;
  const settings = useQuery(settingsQuery()).data;
  const [chosen, setChosen] = useState<CloudflaredChoice>();
  const choice = choiceInForce(chosen, info);
  const headingId = useId();
  const proceed = () => {
    applyCloudflaredChoice(client, choice, info, settings);
    next();
  };
  return (
    <Step label="cloudflared">
      <div className="onboarding-welcome">
        <LogoMark size={64} />
        <h1 className="onboarding-brand-title">Welcome to Varlo</h1>
        <p className="onboarding-text">
          Give your local apps an address. On your Wi-Fi, as a quick public link, or on your own domain.
        </p>
      </div>
      <ul className="onboarding-kinds">
        {KIND_CARDS.map((card) => (
          <li key={card.title} className="onboarding-kind">
            <span className="onboarding-kind-title">
              <span className="onboarding-kind-dot" data-tone={card.tone} aria-hidden>
                ●
              </span>
              {card.title}
            </span>
            <span className="onboarding-kind-text">{card.text}</span>
          </li>
        ))}
      </ul>
      <div className="onboarding-choice-section">
        <h2 id={headingId} className="onboarding-section-title">
          cloudflared <span className="onboarding-note">the Cloudflare program that runs your tunnels</span>
        </h2>
        <RadioGroup
          className="onboarding-choices"
          aria-labelledby={headingId}
          value={choice}
          onValueChange={(value) => setChosen(value as CloudflaredChoice)}
        >
          {info?.system_path ? (
            <ChoiceCard value="system" title="Use the one on this computer">
              <span className="onboarding-choice-text">{systemText(info)}</span>
              <span className="onboarding-choice-path" title={info.system_path}>
                {info.system_path}
              </span>
            </ChoiceCard>
          ) : null}
          <ChoiceCard value="download" title="Download a copy for Varlo">
            <span className="onboarding-choice-text">{downloadText(info)}</span>
          </ChoiceCard>
        </RadioGroup>
      </div>
      <StepFooter>
        <Button variant="primary" size="xl" onClick={proceed}>
          Continue
        </Button>
      </StepFooter>
    </Step>
  );
}

// ---- Local certificate ----

export function CertificateStep({ back, next }: StepMoves) {
  const client = useQueryClient();
  const trusted = useQuery(localCaQuery()).data?.trusted === true;
  const [trusting, setTrusting] = useState(false);
  const [failure, setFailure] = useState<string>();
  const trust = async () => {
    setTrusting(true);
    setFailure(undefined);
    try {
      await changeLocalCaTrust(client, true);
      next();
    } catch (error) {
      setFailure(errorMessage(error));
    } finally {
      setTrusting(false);
    }
  };
  return (
    <Step label="Local certificate">
      <ShieldCheck className="onboarding-picture" size={44} aria-hidden />
      <h1 className="onboarding-title">Trust a local certificate</h1>
      <p className="onboarding-text">
        So .local addresses open over https without browser warnings. Varlo creates a certificate that only works on
        this computer, and your computer asks for your password once to trust it.
      </p>
      <ul className="onboarding-points">
        <li>
          <Check className="onboarding-point-ok" aria-hidden />
          <span>
            <code className="onboarding-code">https://{LOCAL_EXAMPLE}</code> opens with a padlock in every browser on
            this computer.
          </span>
        </li>
        <li>
          <Check className="onboarding-point-ok" aria-hidden />
          <span>Needed for things that only work on https, like camera, service workers and secure cookies.</span>
        </li>
        <li>
          <Info className="onboarding-point-info" aria-hidden />
          <span>
            Other devices on your Wi-Fi can still use <code className="onboarding-code">http://{LOCAL_EXAMPLE}</code>.
            Remove the certificate any time in Settings.
          </span>
        </li>
      </ul>
      {trusted ? (
        <p className="onboarding-status-line">
          <Check aria-hidden /> This computer already trusts the local certificate.
        </p>
      ) : null}
      {!trusted && failure !== undefined ? (
        <p role="alert" className="onboarding-alert">
          <AlertTriangle aria-hidden /> {failure}
        </p>
      ) : null}
      <StepFooter back={back}>
        {trusted ? (
          <Button variant="primary" size="xl" onClick={next}>
            Continue
          </Button>
        ) : (
          <>
            <Button variant="quiet" size="xl" onClick={next}>
              Skip, use http only
            </Button>
            <Button variant="primary" size="xl" disabled={trusting} onClick={() => void trust()}>
              Trust certificate
            </Button>
          </>
        )}
      </StepFooter>
    </Step>
  );
}

// ---- Cloudflare ----

function CloudflareIntro() {
  return (
    <>
      <h1 className="onboarding-title">Add a Cloudflare API key</h1>
      <p className="onboarding-text">
        Only needed for custom domains like <span className="onboarding-example">{CUSTOM_DOMAIN_EXAMPLE}</span>. Local
        domains and quick tunnels work without it. You can add more keys later.
      </p>
    </>
  );
}

function KeyForm({ back, next }: StepMoves) {
  const entry = useKeyEntry({ onSaved: next });
  const checking = entry.verification?.state === "running";
  const submit = (event: FormEvent) => {
    event.preventDefault();
    void entry.submit();
  };
  return (
    <form className="onboarding-step onboarding-key-form" aria-label="Cloudflare" onSubmit={submit} noValidate>
      <CloudflareIntro />
      <KeyEntrySteps
        entry={entry}
        openText="Opens Cloudflare with the right permissions filled in. Pick your accounts, then press Create."
        pasteText="Saved in your keychain. Varlo shows which accounts and domains it opens."
      />
      <StepFooter back={back}>
        <Button variant="quiet" size="xl" onClick={next}>
          Skip for now
        </Button>
        <Button variant="primary" size="xl" type="submit" disabled={checking}>
          {checking ? "Checking…" : "Add key"}
        </Button>
      </StepFooter>
    </form>
  );
}

export function CloudflareStep({ back, next }: StepMoves) {
  const keys = useQuery(keysQuery()).data;
  if (!keys || keys.length === 0) return <KeyForm back={back} next={next} />;
  return (
    <Step label="Cloudflare">
      <CloudflareIntro />
      <p className="onboarding-status-box">
        <Check aria-hidden />
        <span>
          You already have {countNoun(keys.length, "API key")}: {keys.map((key) => key.name).join(", ")}. Custom domains
          are ready to use.
        </span>
      </p>
      <StepFooter back={back}>
        <Button variant="primary" size="xl" onClick={next}>
          Continue
        </Button>
      </StepFooter>
    </Step>
  );
}

// ---- Finish ----

const FINISH_ROWS: Readonly<Record<Edition, readonly ComponentType[]>> = {
  direct: [OpenAtLoginRow, NotifyOnDownRow, CommandLineRow, AgentSkillRow, AutoInstallUpdatesRow, UsageCountsRow],
  app_store: [NotifyOnDownRow, UsageCountsRow],
};

/** The last step; its rows are the settings dialog's own, the full set until the edition is known. */
export function FinishStep({ edition, back, finish }: { edition?: Edition; back?: () => void; finish: () => void }) {
  return (
    <Step label="Finish">
      <h1 className="onboarding-title">Almost done</h1>
      <p className="onboarding-text">A few defaults. All of these can be changed in Settings.</p>
      <div className="onboarding-rows">
        {FINISH_ROWS[edition ?? "direct"].map((Row, index) => (
          <Row key={index} />
        ))}
      </div>
      <StepFooter back={back}>
        <Button variant="primary" size="xl" onClick={finish}>
          Create your first tunnel
        </Button>
      </StepFooter>
    </Step>
  );
}
