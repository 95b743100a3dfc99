// Shows the dialog the store holds. Each dialog's code loads on first use; a
// kind whose dialog is not part of the page yet shows nothing.

import { lazy, Suspense } from "react";
import { closeDialog, useDialog } from "../dialogs/dialog-store";

/** Each dialog's module, by the dialog's kind. */
export const DIALOG_MODULES = {
  detail: () => import("../site-dialogs/SiteDetailDialog"),
  delete: () => import("../site-dialogs/DeleteSiteDialog"),
  qr: () => import("../site-dialogs/QrCodeDialog"),
  create: () => import("../create-tunnel/CreateTunnelDialog"),
  keys: () => import("../keys/ApiKeysDialog"),
  settings: () => import("../settings/SettingsDialog"),
  signup: () => import("../signup/SignupDialog"),
} as const;

const SiteDetailDialog = lazy(DIALOG_MODULES.detail);
const DeleteSiteDialog = lazy(DIALOG_MODULES.delete);
const QrCodeDialog = lazy(DIALOG_MODULES.qr);
const CreateTunnelDialog = lazy(DIALOG_MODULES.create);
const ApiKeysDialog = lazy(DIALOG_MODULES.keys);
const SettingsDialog = lazy(DIALOG_MODULES.settings);
const SignupDialog = lazy(DIALOG_MODULES.signup);

function onOpenChange(open: boolean): void {
  if (!open) closeDialog();
}

export function DialogHost() {
  const dialog = useDialog();
  if (!dialog) return null;
  let view;
  switch (dialog.kind) {
    case "create":
      view = <CreateTunnelDialog initial={dialog.type} draft={dialog.draft} onOpenChange={onOpenChange} />;
      break;
    case "keys":
      view = <ApiKeysDialog onClose={closeDialog} />;
      break;
    case "detail":
      // A new id is a new dialog: its editing state and log follow belong to one site.
      view = <SiteDetailDialog key={dialog.id} id={dialog.id} edit={dialog.edit} onOpenChange={onOpenChange} />;
      break;
    case "delete":
      view = <DeleteSiteDialog id={dialog.id} onOpenChange={onOpenChange} />;
      break;
    case "qr":
      view = <QrCodeDialog id={dialog.id} onOpenChange={onOpenChange} />;
      break;
    case "settings":
      view = <SettingsDialog onClose={closeDialog} />;
      break;
    case "signup":
      view = <SignupDialog onOpenChange={onOpenChange} />;
      break;
    default:
      return null;
  }
  return <Suspense fallback={null}>{view}</Suspense>;
}
