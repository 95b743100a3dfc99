// The create-tunnel dialog: pick a kind of address, then name it, point it at
// the local server and create it. The dialog closes at once; the list shows a
// pending row until the daemon answers.

import { useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { AlertTriangle, ArrowLeft, Check, ChevronDown, Info } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { errorMessage, unwrap } from "../bindings/errors";
import { commands, type DomainGroup, type SiteKind, type TargetCheck } from "../bindings/generated";
import { domainsQuery, localCaQuery } from "../cache/keys";
import { Button } from "../components/Button";
import { useFormChecks } from "../components/form-checks";
import { bindHotkey } from "../components/hotkeys";
import { Menu, MenuGroup, MenuItem, MenuPopup, MenuRadioGroup, MenuRadioItem, MenuSeparator, MenuTrigger } from "../components/Menu";
import { TextInput } from "../components/parts";
import type { CreateDraft, CreateValues } from "../dialogs/dialog-store";
import { DialogDescription, DialogFooter, DialogFrame, DialogTitle } from "../dialogs/DialogFrame";
import { AddKeyDialog } from "../keys/AddKeyDialog";
import { formErrors, targetSchema, type FieldErrors } from "../presentation/rules";
import { targetUrl } from "../presentation/target";
import { TargetField } from "../site-dialogs/TargetField";
import {
  createSiteMutation,
  createSiteSchema,
  defaultValues,
  QUICK_DOMAIN,
} from "./create-site";
import { KindIcon } from "./KindIcon";
// The target field's styles live with the site dialogs that first used it.
import "../site-dialogs/site-dialogs.css";
import "./create-tunnel.css";

const KINDS: readonly SiteKind[] = ["local", "quick", "domain"];
const TARGET_FIELDS = ["scheme", "host", "port"] as const;

const CHOICES: Record<SiteKind, { title: string; text: string; example: string; tag: string }> = {
  local: {
    title: "Local domain",
    text: "On your Wi-Fi only. For your own devices.",
    example: "https://myapp.local",
    tag: "No account",
  },
  quick: {
    title: "Quick tunnel",
    text: "Public link in seconds. Changes every time.",
    example: `https://calm-river-maple.${QUICK_DOMAIN}`,
    tag: "No account",
  },
  domain: {
    title: "Custom domain",
    text: "Public and permanent, on your own domain.",
    example: "https://app.example.com",
    tag: "Cloudflare",
  },
};

const FORMS: Record<SiteKind, { title: string; text: string; submit: string }> = {
  local: {
    title: "Local domain",
    text: "A .local address for this app on your Wi-Fi. Phones and laptops on the same network can open it. Both http and https work.",
    submit: "Create",
  },
  quick: {
    title: "Quick tunnel",
    text: `A random public address on ${QUICK_DOMAIN}. Works right away, no account needed. Good for a quick share; the address changes each time it starts.`,
    submit: "Start",
  },
  domain: {
    title: "Custom domain",
    text: "A permanent public address on one of your domains. Everything is set up for you.",
    submit: "Create",
  },
};

/** Fetches a key when it has nothing, or only something older than the cache's freshness time. */
function refreshIfStale(client: QueryClient) {
  void client.prefetchQuery(localCaQuery());
  void client.prefetchQuery(domainsQuery());
}

export interface CreateTunnelDialogProps {
  initial?: SiteKind;
  draft?: CreateDraft;
  onOpenChange: (open: boolean) => void;
}

export function CreateTunnelDialog({ initial, draft, onOpenChange }: CreateTunnelDialogProps) {
  const client = useQueryClient();
  const [kind, setKind] = useState<SiteKind | undefined>(draft?.values.kind ?? initial);
  useEffect(() => refreshIfStale(client), [client]);
  return (
    <DialogFrame onOpenChange={onOpenChange} className="create-dialog">
      {kind === undefined ? (
        <KindPicker onPick={setKind} />
      ) : (
        <CreateSiteForm
          key={kind}
          kind={kind}
          draft={draft?.values.kind === kind ? draft : undefined}
          onBack={() => setKind(undefined)}
          onCreated={() => onOpenChange(false)}
        />
      )}
    </DialogFrame>
  );
}

export default CreateTunnelDialog;

export function KindPicker({ onPick }: { onPick: (kind: SiteKind) => void }) {
  return (
    <>
      <DialogTitle>Create tunnel</DialogTitle>
      <DialogDescription>Where should people open your app?</DialogDescription>
      <div className="kind-choices">
        {KINDS.map((kind) => {
          const choice = CHOICES[kind];
          return (
            <button key={kind} type="button" className="kind-choice" onClick={() => onPick(kind)}>
              <span className="kind-choice-tile">
                <KindIcon kind={kind} tinted size={22} />
              </span>
              <span className="kind-choice-texts">
                <span className="kind-choice-title">{choice.title}</span>
                <span className="kind-choice-text">{choice.text}</span>
                <span className="kind-choice-example">{choice.example}</span>
              </span>
              <span className="kind-choice-tag">{choice.tag}</span>
            </button>
          );
        })}
      </div>
    </>
  );
}

type TestState = { running: boolean; result?: TargetCheck; error?: string };

export interface CreateSiteFormProps {
  kind: SiteKind;
  draft?: CreateDraft;
  onBack: () => void;
  onCreated: () => void;
}

export function CreateSiteForm({ kind, draft, onBack, onCreated }: CreateSiteFormProps) {
  const client = useQueryClient();
  const [values, setValues] = useState<CreateValues>(() => draft?.values ?? defaultValues(kind));
  const checks = useFormChecks((fields: CreateValues) => formErrors(createSiteSchema, fields));
  const { errors } = checks;
  const [test, setTest] = useState<TestState>();
  const [addingKey, setAddingKey] = useState(false);
  const localCa = useQuery(localCaQuery()).data;
  const domains = useQuery({ ...domainsQuery(), enabled: kind === "domain" }).data;
  const form = useRef<HTMLFormElement>(null);
  const texts = FORMS[kind];

  // With one domain nobody needs to choose: the first zone is filled in.
  const firstZone = domains?.[0]?.zones[0]?.name;
  useEffect(() => {
    if (kind === "domain" && values.zone === "" && firstZone) setValues((current) => ({ ...current, zone: firstZone }));
  }, [kind, values.zone, firstZone]);

  const change = (next: CreateValues, fields?: readonly (keyof CreateValues)[]) => {
    setValues(next);
    checks.changed(next, fields);
  };

  const focusFirstInvalid = (found: FieldErrors<CreateValues>) => {
    const order: [keyof CreateValues, string][] = [
      ["name", "#site-name"],
      ["zone", '[aria-label="Choose domain"]'],
      ["scheme", '[aria-label="Target scheme"]'],
      ["host", '[aria-label="Target host"]'],
      ["port", '[aria-label="Target port"]'],
    ];
    const first = order.find(([field]) => found[field]);
    if (first) form.current?.querySelector<HTMLElement>(first[1])?.focus();
  };

  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    const result = createSiteSchema.check(values);
    checks.submit(values);
    if (!result.ok) {
      focusFirstInvalid(result.errors);
      return;
    }
    createSiteMutation(client).mutate({ values: result.value, input: values });
    onCreated();
  };
  bindHotkey("submit", () => submit(), !addingKey);

  const testConnection = async () => {
    const result = targetSchema.check(values);
    checks.checkOnly(values, TARGET_FIELDS);
    if (!result.ok) return;
    setTest({ running: true, ...(test?.result && { result: test.result }) });
    try {
      setTest({ running: false, result: await unwrap(commands.testTarget(targetUrl(result.value))) });
    } catch (failure) {
      setTest({ running: false, error: errorMessage(failure) });
    }
  };

  return (
    <form ref={form} className="create-form" aria-label={texts.title} onSubmit={submit} noValidate>
      <KindIcon kind={kind} size={40} />
      <DialogTitle>{texts.title}</DialogTitle>
      <DialogDescription>{texts.text}</DialogDescription>
      <DomainField
        kind={kind}
        values={values}
        onChange={change}
        domains={domains}
        error={errors.name || errors.zone}
        onAddKey={() => setAddingKey(true)}
      />
      <div className="proxy-connector" aria-hidden>
        <span className="proxy-line" />
        <span className="proxy-box">proxy pass</span>
        <span className="proxy-line" />
      </div>
      <p className="create-label">Target server</p>
      <TargetField
        values={values}
        onChange={(target) => change({ ...values, ...target })}
        errors={errors}
        placeholder={kind === "quick" ? "6006" : "3000"}
      />
      <KindHint kind={kind} name={values.name} trusted={localCa?.trusted === true} />
      <TargetCheckLine result={test?.result} error={test?.error} />
      {draft ? (
        <p role="alert" className="create-draft-error">
          {draft.error}
        </p>
      ) : null}
      <DialogFooter>
        <Button variant="ghost" size="lg" onClick={onBack}>
          <ArrowLeft size={16} aria-hidden /> Change type
        </Button>
        <Button variant="field" size="lg" className="create-test" disabled={test?.running} onClick={() => void testConnection()}>
          {test?.running ? "Testing…" : "Test connection"}
        </Button>
        <Button variant="primary" size="lg" type="submit">
          {texts.submit}
        </Button>
      </DialogFooter>
      {addingKey ? <AddKeyDialog onOpenChange={(open) => !open && setAddingKey(false)} /> : null}
    </form>
  );
}

function KindHint({ kind, name, trusted }: { kind: SiteKind; name: string; trusted: boolean }) {
  let text: string;
  if (kind === "local") {
    const shown = name.trim().toLowerCase() || "myapp";
    text = `Opens at https://${shown}.local and http://${shown}.local.`;
    if (!trusted) text += " The first time, your computer asks for your password once to trust the local certificate.";
  } else if (kind === "quick") {
    text = "Anyone with the link can open it while it runs. Want an address that stays the same? Use Custom domain.";
  } else return null;
  return (
    <p className="create-hint">
      <Info size={14} aria-hidden />
      <span>{text}</span>
    </p>
  );
}

export function TargetCheckLine({ result, error }: { result?: TargetCheck; error?: string }) {
  let content: ReactNode = null;
  if (result?.reachable) {
    content = (
      <span className="target-check-ok">
        <Check size={14} aria-hidden /> {result.message}
      </span>
    );
  } else if (result || error) {
    content = (
      <span className="target-check-warning">
        <AlertTriangle size={14} aria-hidden /> {result ? result.message : error}
      </span>
    );
  }
  return (
    <div role="status" className="target-check">
      {content}
    </div>
  );
}

interface DomainFieldProps {
  kind: SiteKind;
  values: CreateValues;
  /** `fields` are checked now, before any submit, as a chosen zone is. */
  onChange: (values: CreateValues, fields?: readonly (keyof CreateValues)[]) => void;
  domains?: DomainGroup[];
  error?: string;
  onAddKey: () => void;
}

function DomainField({ kind, values, onChange, domains, error, onAddKey }: DomainFieldProps) {
  const nameInput = (placeholder: string) => (
    <TextInput
      id="site-name"
      aria-label="Name"
      className="domain-name"
      placeholder={placeholder}
      spellCheck={false}
      autoComplete="off"
      value={values.name}
      onChange={(event) => onChange({ ...values, name: event.target.value })}
    />
  );
  return (
    <div className="domain-field-group">
      <p className="create-label create-label-domain">Domain</p>
      <div className="domain-field">
        {kind === "local" ? (
          <>
            <span className="domain-scheme domain-scheme-wide" title="http and https always">
              http(s)
            </span>
            {nameInput("myapp")}
            <span className="domain-suffix">.local</span>
          </>
        ) : kind === "quick" ? (
          <>
            <span className="domain-scheme">https</span>
            <output id="site-name" className="domain-random">
              random-words
            </output>
            <span className="domain-suffix">.{QUICK_DOMAIN}</span>
          </>
        ) : (
          <>
            <span className="domain-scheme">https</span>
            {nameInput("app")}
            <ZonePicker
              value={values.zone}
              domains={domains}
              onChange={(zone) => onChange({ ...values, zone }, ["zone"])}
              onAddKey={onAddKey}
            />
          </>
        )}
      </div>
      {error ? <p className="field-error">{error}</p> : null}
    </div>
  );
}

export interface ZonePickerProps {
  value: string;
  domains?: DomainGroup[];
  onChange: (zone: string) => void;
  onAddKey: () => void;
}

export function ZonePicker({ value, domains = [], onChange, onAddKey }: ZonePickerProps) {
  const withZones = domains.filter((group) => group.zones.length > 0);
  const viaKey = new Set(domains.map((group) => group.key)).size > 1;
  // A picker that shows its choice: named for what it does, with the chosen zone as its value, as a select-only
  // combobox is (a button's text would have to be its name).
  return (
    <Menu>
      <MenuTrigger className="zone-picker" role="combobox" aria-label="Choose domain">
        <span className="zone-picker-text">{value ? `.${value}` : "Pick a domain"}</span>
        <ChevronDown size={16} aria-hidden />
      </MenuTrigger>
      <MenuPopup className="zone-popup">
        {withZones.length > 0 ? (
          <>
            <MenuRadioGroup value={value} onValueChange={onChange}>
              {withZones.map((group) => (
                <MenuGroup
                  key={`${group.key}/${group.account.id}`}
                  label={group.account.name}
                  {...(viaKey && { note: `via ${group.key}` })}
                >
                  {group.zones.map((zone) => (
                    <MenuRadioItem key={zone.id} value={zone.name}>
                      {zone.name}
                    </MenuRadioItem>
                  ))}
                </MenuGroup>
              ))}
            </MenuRadioGroup>
            <MenuSeparator />
          </>
        ) : (
          <p className="zone-empty">
            {domains.length === 0 ? "Add an API key to see your domains here." : "Your Cloudflare accounts have no domains yet."}
          </p>
        )}
        <MenuItem tone="link" onSelect={onAddKey}>
          + Add API key
        </MenuItem>
      </MenuPopup>
    </Menu>
  );
}
