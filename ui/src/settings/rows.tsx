// The settings rows. Each row reads its own queries and keeps only the state of
// its own calls, so the settings dialog and the onboarding place the same rows.

import { useIsMutating, useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useState, type ReactNode } from "react";
import { INSTALL_CLOUDFLARED_MUTATION_KEY, installCloudflaredAction } from "../actions/daemon-actions";
import { chooseCloudflaredAction, saveSettingsAction } from "../actions/settings-actions";
import { openFileDialog } from "../bindings/facilities";
import type { Settings } from "../bindings/generated";
import {
  cliQuery,
  cloudflaredQuery,
  downloadQuery,
  launchAtLoginQuery,
  localCaQuery,
  settingsQuery,
  skillsQuery,
} from "../cache/keys";
import { Button, buttonClass } from "../components/Button";
import { Menu, MenuItem, MenuPopup, MenuTrigger } from "../components/Menu";
import { reportError } from "../components/shell";
import { Switch } from "../components/Switch";
import { MAKER_COMPANY, MAKER_SUPPORT_EMAIL } from "../maker";
import { PREFERENCE_KEYS, readFlagPreference } from "../prefs/preferences";
import { SignupDialog } from "../signup/SignupDialog";
import {
  addSkills,
  changeCli,
  changeLocalCa,
  CLOUDFLARED_CHOICE_LABELS,
  cliRowView,
  cloudflaredChoices,
  cloudflaredDescription,
  cloudflaredInstallLabel,
  copySkillText,
  localCaDescription,
  setAutoInstallUpdates,
  setLaunchAtLogin,
  skillsLine,
  skillsToAdd,
  switchToManagedCloudflared,
  switchToSystemCloudflared,
  type CloudflaredChoice,
} from "./settings-logic";
import "./settings.css";

export interface SettingsRowProps {
  title: string;
  description: ReactNode;
  /** One line in monospace under the description, cut to fit; a plain text shows in full as a tooltip. */
  detail?: ReactNode;
  controls?: ReactNode;
}

export function SettingsRow({ title, description, detail, controls }: SettingsRowProps) {
  return (
    <div className="settings-row" role="group" aria-label={title}>
      <div className="settings-row-text">
        <div className="settings-row-title">{title}</div>
        <div className="settings-row-description">{description}</div>
        {detail !== undefined && detail !== null ? (
          <div className="settings-row-detail" title={typeof detail === "string" ? detail : undefined}>
            {detail}
          </div>
        ) : null}
      </div>
      {controls ? <div className="settings-row-controls">{controls}</div> : null}
    </div>
  );
}

/** A row whose switch edits one field of the settings record. */
function SettingsSwitchRow({
  title,
  description,
  field,
  onChange,
}: {
  title: string;
  description: string;
  field: "notify_on_down" | "usage_counts" | "auto_install_updates";
  onChange?: (on: boolean) => void;
}) {
  const client = useQueryClient();
  const settings = useQuery(settingsQuery());
  const loaded: Settings | undefined = settings.data;
  return (
    <SettingsRow
      title={title}
      description={description}
      controls={
        <Switch
          label={title}
          checked={loaded?.[field] ?? false}
          disabled={!loaded}
          onCheckedChange={(on) => (onChange ? onChange(on) : saveSettingsAction(client, { [field]: on }))}
        />
      }
    />
  );
}

/** Runs a call that never rejects and says whether it is still running. */
function useRunning(): [boolean, (call: () => Promise<void>) => void] {
  const [running, setRunning] = useState(false);
  const run = (call: () => Promise<void>) => {
    setRunning(true);
    void call().finally(() => setRunning(false));
  };
  return [running, run];
}

export function OpenAtLoginRow() {
  const client = useQueryClient();
  const state = useQuery(launchAtLoginQuery());
  return (
    <SettingsRow
      title="Open at login"
      description="Your tunnels come back after a restart."
      controls={
        <Switch
          label="Open at login"
          checked={state.data ?? false}
          onCheckedChange={(on) => setLaunchAtLogin(client, on)}
        />
      }
    />
  );
}

export function NotifyOnDownRow() {
  return (
    <SettingsSwitchRow
      title="Tell me when a tunnel stops working"
      description="A notification names the tunnel and what went wrong."
      field="notify_on_down"
    />
  );
}

export function CommandLineRow() {
  const client = useQueryClient();
  const cli = useQuery(cliQuery());
  const [running, run] = useRunning();
  const view = cliRowView(cli.data);
  let controls: ReactNode = null;
  if (view.controls === "install") {
    controls = (
      <Button size="sm" disabled={running} onClick={() => run(() => changeCli(client, true))}>
        Install
      </Button>
    );
  } else if (view.controls === "remove") {
    controls = (
      <>
        <span className="settings-row-installed">✓ Installed</span>
        <Button
          size="sm"
          aria-label="Remove the varlo command"
          disabled={running}
          onClick={() => run(() => changeCli(client, false))}
        >
          Remove
        </Button>
      </>
    );
  }
  return <SettingsRow title="Command line" description={view.description} detail={view.detail} controls={controls} />;
}

export function AgentSkillRow() {
  const client = useQueryClient();
  const skills = useQuery(skillsQuery());
  const [adding, runAdd] = useRunning();
  const list = skills.data ?? [];
  const line = skillsLine(list);
  const toAdd = skillsToAdd(list);
  return (
    <SettingsRow
      title="Agent skill"
      description={
        <>
          <span className="settings-row-line">Teaches coding agents to use Varlo.</span>
          {line ? <span className="settings-row-line">{line}</span> : null}
        </>
      }
      controls={
        <>
          {toAdd.length > 0 ? (
            <Button size="sm" disabled={adding} onClick={() => runAdd(() => addSkills(client, toAdd))}>
              Add for {toAdd.map((skill) => skill.label).join(", ")}
            </Button>
          ) : null}
          <Button size="sm" onClick={() => void copySkillText()}>
            Copy SKILL.md
          </Button>
        </>
      }
    />
  );
}

export function LocalCertificateRow() {
  const client = useQueryClient();
  const localCa = useQuery(localCaQuery());
  const [running, run] = useRunning();
  const trusted = localCa.data?.trusted ?? false;
  return (
    <SettingsRow
      title="Local certificate"
      description={localCaDescription(trusted)}
      controls={
        <Button size="sm" disabled={!localCa.data || running} onClick={() => run(() => changeLocalCa(client, !trusted))}>
          {trusted ? "Remove" : "Trust"}
        </Button>
      }
    />
  );
}

/** Whether an install this row started still runs. */
function useInstallStartedHere(): [boolean, () => void] {
  const running = useIsMutating({ mutationKey: INSTALL_CLOUDFLARED_MUTATION_KEY }) > 0;
  const [startedHere, setStartedHere] = useState(false);
  useEffect(() => {
    if (!running) setStartedHere(false);
  }, [running]);
  return [startedHere && running, () => setStartedHere(true)];
}

async function chooseCloudflaredFile(choose: (path: string) => void): Promise<void> {
  try {
    const path = await openFileDialog({ title: "Choose cloudflared", directory: false });
    if (path) choose(path);
  } catch (failure) {
    reportError(failure);
  }
}

export function CloudflaredRow() {
  const client = useQueryClient();
  const info = useQuery(cloudflaredQuery()).data;
  const settings = useQuery(settingsQuery()).data;
  const progress = useQuery(downloadQuery()).data;
  const anyInstall = useIsMutating({ mutationKey: INSTALL_CLOUDFLARED_MUTATION_KEY }) > 0;
  const [installingHere, markStarted] = useInstallStartedHere();
  const installLabel = cloudflaredInstallLabel(info, settings);
  const choose = (choice: CloudflaredChoice) => {
    switch (choice) {
      case "file":
        void chooseCloudflaredFile((path) => chooseCloudflaredAction(client, path));
        break;
      case "managed":
        switchToManagedCloudflared(client, settings);
        break;
      case "system":
        switchToSystemCloudflared(client);
        break;
    }
  };
  return (
    <SettingsRow
      title="cloudflared"
      description={cloudflaredDescription(info, settings, installingHere, progress)}
      detail={info?.path}
      controls={
        <>
          {installLabel ? (
            <Button
              size="sm"
              disabled={anyInstall}
              onClick={() => {
                markStarted();
                installCloudflaredAction(client);
              }}
            >
              {installLabel}
            </Button>
          ) : null}
          <Menu>
            <MenuTrigger className={buttonClass("default", "sm")}>Change</MenuTrigger>
            <MenuPopup>
              {cloudflaredChoices(info, settings).map((choice) => (
                <MenuItem key={choice} onSelect={() => choose(choice)}>
                  {CLOUDFLARED_CHOICE_LABELS[choice]}
                </MenuItem>
              ))}
            </MenuPopup>
          </Menu>
        </>
      }
    />
  );
}

export function AutoInstallUpdatesRow() {
  const client = useQueryClient();
  return (
    <SettingsSwitchRow
      title="Install updates automatically"
      description="Download new versions in the background and install them when you quit. When off, Varlo asks first."
      field="auto_install_updates"
      onChange={(on) => setAutoInstallUpdates(client, on)}
    />
  );
}

export function UsageCountsRow() {
  return (
    <SettingsSwitchRow
      title="Share anonymous usage counts"
      description="Once a day: Varlo's version, your system and how many tunnels you started. No names, addresses, keys or IDs."
      field="usage_counts"
    />
  );
}

export function ProductUpdatesRow() {
  const [signedUp, setSignedUp] = useState(() => readFlagPreference(PREFERENCE_KEYS.signedUp, false));
  const [signingUp, setSigningUp] = useState(false);
  return (
    <>
      <SettingsRow
        title="Product updates by email"
        description={
          signedUp
            ? `You signed up. To unsubscribe or delete it, write to ${MAKER_SUPPORT_EMAIL}.`
            : `Optional. News and help about Varlo from ${MAKER_COMPANY}.`
        }
        controls={
          <Button size="sm" onClick={() => setSigningUp(true)}>
            {signedUp ? "Use another email" : "Sign up"}
          </Button>
        }
      />
      {signingUp ? (
        <SignupDialog onOpenChange={(open) => setSigningUp(open)} onSignedUp={() => setSignedUp(true)} />
      ) : null}
    </>
  );
}
