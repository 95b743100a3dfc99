// The modal shell every dialog is drawn in, and the confirmation
// dialog. Base UI's dialog keeps the focus inside, returns it on close, closes
// on Escape and on a press on the backdrop, and stacks a dialog opened inside another.
// A dialog opened inside another draws its own backdrop too (Base UI leaves it out
// unless forced), so the one below is dimmed as well.

import { AlertDialog } from "@base-ui/react/alert-dialog";
import { Dialog } from "@base-ui/react/dialog";
import { X } from "lucide-react";
import type { ReactNode } from "react";
import { Button, type ButtonVariant } from "../components/Button";
import "./dialogs.css";

export interface DialogFrameProps {
  onOpenChange: (open: boolean) => void;
  className?: string;
  children: ReactNode;
}

/** Mounted only while open: the host unmounts it on close. */
export function DialogFrame({ onOpenChange, className, children }: DialogFrameProps) {
  return (
    <Dialog.Root open onOpenChange={(open) => onOpenChange(open)}>
      <Dialog.Portal>
        <Dialog.Backdrop className="dialog-backdrop" forceRender />
        <Dialog.Popup className={["dialog-popup", className].filter(Boolean).join(" ")}>
          {children}
          <Dialog.Close className="dialog-close button button-ghost button-icon" aria-label="Close">
            <X aria-hidden />
          </Dialog.Close>
        </Dialog.Popup>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function DialogTitle({ children }: { children: ReactNode }) {
  return <Dialog.Title className="dialog-title">{children}</Dialog.Title>;
}

export function DialogDescription({ children }: { children: ReactNode }) {
  return <Dialog.Description className="dialog-description">{children}</Dialog.Description>;
}

export function DialogFooter({ children }: { children: ReactNode }) {
  return <div className="dialog-footer">{children}</div>;
}

export function DialogCard({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={["dialog-card", className].filter(Boolean).join(" ")}>{children}</div>;
}

/** A button that closes its dialog ("Cancel", "Done"). */
export function DialogClose({ children, variant }: { children: ReactNode; variant?: ButtonVariant }) {
  return <Dialog.Close render={<Button size="lg" variant={variant} />}>{children}</Dialog.Close>;
}

export interface ConfirmDialogProps {
  title: string;
  description: ReactNode;
  confirm: string;
  onConfirm: () => void;
  onOpenChange: (open: boolean) => void;
}

/** Asks before something that cannot be undone; a press outside does not close it, Escape does. */
export function ConfirmDialog({ title, description, confirm, onConfirm, onOpenChange }: ConfirmDialogProps) {
  return (
    <AlertDialog.Root open onOpenChange={(open) => onOpenChange(open)}>
      <AlertDialog.Portal>
        <AlertDialog.Backdrop className="dialog-backdrop" forceRender />
        <AlertDialog.Popup className="confirm-popup">
          <AlertDialog.Title className="confirm-title">{title}</AlertDialog.Title>
          <AlertDialog.Description className="dialog-description">{description}</AlertDialog.Description>
          <div className="confirm-actions">
            <AlertDialog.Close render={<Button size="lg" />}>Cancel</AlertDialog.Close>
            <Button size="lg" className="confirm-danger" onClick={onConfirm}>
              {confirm}
            </Button>
          </div>
        </AlertDialog.Popup>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
