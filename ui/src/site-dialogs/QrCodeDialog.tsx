import { useCallback, useRef } from "react";
import type { Site } from "../bindings/generated";
import { Button } from "../components/Button";
import { copyText, openUrl, reportError } from "../components/shell";
import { DialogDescription, DialogFrame, DialogTitle } from "../dialogs/DialogFrame";
import { siteUrl } from "../presentation/site";
import { drawQrCode, QR_SIZE, saveQrPng } from "./qr";
import { useSite } from "./use-site";
import "./site-dialogs.css";

export function QrCodeDialog({ site, onOpenChange }: { site: Site; onOpenChange: (open: boolean) => void }) {
  const url = siteUrl(site) ?? "";
  const canvas = useRef<HTMLCanvasElement | null>(null);
  // The dialog's popup mounts after this component: the code is drawn when its canvas arrives.
  const drawOn = useCallback(
    (node: HTMLCanvasElement | null) => {
      canvas.current = node;
      if (node) drawQrCode(node, url);
    },
    [url],
  );
  return (
    <DialogFrame onOpenChange={onOpenChange} className="qr-dialog">
      <DialogTitle>Open on a phone</DialogTitle>
      <DialogDescription>
        {site.kind === "local" ? "The phone needs to be on the same Wi-Fi." : "Point the camera at the code."}
      </DialogDescription>
      <div className="qr-box">
        <canvas
          ref={drawOn}
          role="img"
          aria-label={`QR code for ${url}`}
          style={{ width: QR_SIZE, height: QR_SIZE }}
        />
      </div>
      <p className="qr-url selectable">{url}</p>
      <div className="qr-actions">
        <Button size="lg" onClick={() => void copyText(url)}>
          Copy
        </Button>
        <Button size="lg" onClick={() => openUrl(url).catch(reportError)}>
          Open
        </Button>
        <Button size="lg" onClick={() => saveQrPng(canvas.current, url).catch(reportError)}>
          Save PNG
        </Button>
      </div>
    </DialogFrame>
  );
}

/** The "qr" kind of the dialog host: the code of the site with that id, or nothing. */
export default function QrCodeDialogFor({ id, onOpenChange }: { id: string; onOpenChange: (open: boolean) => void }) {
  const { site } = useSite(id);
  return site ? <QrCodeDialog site={site} onOpenChange={onOpenChange} /> : null;
}
