// The settings dialog: every preference of the app as one list of rows, with
// the rows the edition allows. Changes take effect at once.

import { useQuery } from "@tanstack/react-query";
import type { ComponentType } from "react";
import { editionQuery } from "../cache/keys";
import { DialogCard, DialogFrame, DialogTitle } from "../dialogs/DialogFrame";
import {
  AgentSkillRow,
  AutoInstallUpdatesRow,
  CloudflaredRow,
  CommandLineRow,
  LocalCertificateRow,
  NotifyOnDownRow,
  OpenAtLoginRow,
  ProductUpdatesRow,
  UsageCountsRow,
} from "./rows";
import { rowsForEdition, type SettingsRowName } from "./settings-logic";
import "./settings.css";

const ROWS: Readonly<Record<SettingsRowName, ComponentType>> = {
  openAtLogin: OpenAtLoginRow,
  notifyOnDown: NotifyOnDownRow,
  commandLine: CommandLineRow,
  agentSkill: AgentSkillRow,
  localCertificate: LocalCertificateRow,
  cloudflared: CloudflaredRow,
  autoInstallUpdates: AutoInstallUpdatesRow,
  usageCounts: UsageCountsRow,
  productUpdates: ProductUpdatesRow,
};

export function SettingsDialog({ onClose }: { onClose: () => void }) {
  const edition = useQuery(editionQuery());
  return (
    <DialogFrame onOpenChange={(open) => !open && onClose()} className="settings-dialog">
      <DialogTitle>Settings</DialogTitle>
      <DialogCard className="settings-list">
        {rowsForEdition(edition.isSuccess ? edition.data : undefined).map((name) => {
          const Row = ROWS[name];
          return <Row key={name} />;
        })}
      </DialogCard>
    </DialogFrame>
  );
}

export default SettingsDialog;
