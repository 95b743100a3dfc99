// A site's details: address, target (with its editor), auto start, its live
// activity, and the actions on it.

import { Copy, QrCode } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { useSiteMutations } from "../actions/site-actions";
import type { Site } from "../bindings/generated";
import { Button } from "../components/Button";
import { useFormChecks } from "../components/form-checks";
import { bindHotkey } from "../components/hotkeys";
import { copyText } from "../components/shell";
import { Switch } from "../components/Switch";
import {
  ConfirmDialog,
  DialogCard,
  DialogClose,
  DialogDescription,
  DialogFooter,
  DialogFrame,
  DialogTitle,
} from "../dialogs/DialogFrame";
import { formErrors, targetSchema } from "../presentation/rules";
import { deleteWarning, kindLabel, siteName, siteTone, siteUrl, statusLabel } from "../presentation/site";
import { parseTarget, targetUrl, type TargetFields } from "../presentation/target";
import { ActivityLog } from "./ActivityLog";
import { QrCodeDialog } from "./QrCodeDialog";
import { TargetField } from "./TargetField";
import { useSite } from "./use-site";
import "./site-dialogs.css";

export function kindLine(site: Site): string {
  switch (site.kind) {
    case "domain":
      return `${kindLabel(site.kind)} · ${site.account?.name ?? "Cloudflare"}`;
    case "local":
      return `${kindLabel(site.kind)} · on your Wi-Fi`;
    case "quick":
      return `${kindLabel(site.kind)} · random public link`;
  }
}

export function StatusPill({ site }: { site: Site }) {
  return (
    <span className="status-pill" data-tone={siteTone(site)}>
      {statusLabel(site.status)}
    </span>
  );
}

export interface SiteDetailDialogProps {
  id: string;
  edit?: boolean;
  onOpenChange: (open: boolean) => void;
}

export function SiteDetailDialog({ id, edit = false, onOpenChange }: SiteDetailDialogProps) {
  const { site, loaded } = useSite(id);
  const [editing, setEditing] = useState(edit);
  const [confirming, setConfirming] = useState(false);
  const [showingQr, setShowingQr] = useState(false);
  const mutations = useSiteMutations(id);
  const gone = loaded && !site;
  useEffect(() => {
    if (gone) onOpenChange(false);
  }, [gone, onOpenChange]);
  if (!site) return null;
  const url = siteUrl(site);
  return (
    <DialogFrame onOpenChange={onOpenChange} className="site-detail">
      <DialogTitle>
        <span className="site-detail-name">{siteName(site)}</span>
        <StatusPill site={site} />
      </DialogTitle>
      <DialogDescription>{kindLine(site)}</DialogDescription>
      <DialogCard className="detail-rows">
        <div className="detail-row">
          <span className="detail-label">Address</span>
          <span className="detail-value">{url ?? "Waiting for an address…"}</span>
          <Button variant="ghost" size="icon" aria-label="Copy address" disabled={!url} onClick={() => url && void copyText(url)}>
            <Copy aria-hidden />
          </Button>
          <Button variant="ghost" size="icon" aria-label="Show QR code" disabled={!url} onClick={() => setShowingQr(true)}>
            <QrCode aria-hidden />
          </Button>
        </div>
        <div className="detail-row">
          <span className="detail-label">Target server</span>
          {editing ? (
            <TargetEditor site={site} covered={showingQr || confirming} onDone={() => setEditing(false)} />
          ) : (
            <span className="detail-value detail-target">{site.target}</span>
          )}
        </div>
        <div className="detail-row">
          <span className="detail-label">Auto start</span>
          <span className="detail-value">Starts when you log in</span>
          <Switch
            label="Auto start"
            checked={site.auto_start}
            onCheckedChange={(on) => mutations.update.mutate({ auto_start: on })}
          />
        </div>
      </DialogCard>
      <ActivityLog id={id} />
      <DialogFooter>
        <Button variant="danger" size="lg" className="detail-delete" onClick={() => setConfirming(true)}>
          Delete
        </Button>
        <Button size="lg" className="detail-edit" disabled={editing} onClick={() => setEditing(true)}>
          Edit
        </Button>
        <Button size="lg" onClick={() => (site.enabled ? mutations.stop.mutate() : mutations.start.mutate())}>
          {site.enabled ? "Stop" : "Start"}
        </Button>
        <DialogClose variant="primary">Done</DialogClose>
      </DialogFooter>
      {showingQr ? <QrCodeDialog site={site} onOpenChange={setShowingQr} /> : null}
      {confirming ? (
        <ConfirmDialog
          title={`Delete ${siteName(site)}?`}
          description={deleteWarning(site)}
          confirm="Delete"
          onConfirm={() => {
            setConfirming(false);
            mutations.remove.mutate();
            onOpenChange(false);
          }}
          onOpenChange={setConfirming}
        />
      ) : null}
    </DialogFrame>
  );
}

/** `covered`: a dialog stands above the detail, so the submit hotkey belongs to it, not to this form. */
function TargetEditor({ site, covered, onDone }: { site: Site; covered: boolean; onDone: () => void }) {
  const { update } = useSiteMutations(site.id);
  const [values, setValues] = useState<TargetFields>(() => parseTarget(site.target));
  const checks = useFormChecks((fields: TargetFields) => formErrors(targetSchema, fields));
  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    const result = targetSchema.check(values);
    if (!checks.submit(values) || !result.ok) return;
    update.mutate({ target: targetUrl(result.value) });
    onDone();
  };
  bindHotkey("submit", () => submit(), !covered);
  return (
    <form aria-label="Edit target server" className="target-editor" onSubmit={submit} noValidate>
      <TargetField
        values={values}
        errors={checks.errors}
        onChange={(next) => {
          setValues(next);
          checks.changed(next);
        }}
      />
      {site.kind === "quick" ? <p className="target-note">The address changes when it restarts.</p> : null}
      <div className="target-editor-actions">
        <Button size="sm" onClick={onDone}>
          Cancel
        </Button>
        <Button variant="primary" size="sm" type="submit">
          Save
        </Button>
      </div>
    </form>
  );
}

export default SiteDetailDialog;
