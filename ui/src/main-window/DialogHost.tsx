// Shows the dialog the store holds. Each dialog's code loads on first use; a
// kind whose dialog is not part of the page yet shows nothing.

import { lazy, Suspense } from "react";
import { closeDialog, useDialog } from "../dialogs/dialog-store";

const SiteDetailDialog = lazy(() => import("../site-dialogs/SiteDetailDialog"));
const DeleteSiteDialog = lazy(() => import("../site-dialogs/DeleteSiteDialog"));
const QrCodeDialog = lazy(() => import("../site-dialogs/QrCodeDialog"));
const CreateTunnelDialog = lazy(() => import("../create-tunnel/CreateTunnelDialog"));
const ApiKeysDialog = lazy(() => import("../keys/ApiKeysDialog"));
const SettingsDialog = lazy(() => import("../settings/SettingsDialog"));
const SignupDialog = lazy(() => import("../signup/SignupDialog"));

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
