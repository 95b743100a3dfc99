// The QR code of a site's address: error correction L raised as far as the
// same version allows, the smallest version, one module of quiet zone.

import { encode, type QrCodeGenerateResult } from "uqr";
import { saveFileDialog, writeFile } from "../bindings/facilities";
import { withoutScheme } from "../presentation/site";
import { toast } from "../toast/toasts";

/** The code's size on screen, in CSS pixels. */
export const QR_SIZE = 220;

export function qrCode(text: string): QrCodeGenerateResult {
  return encode(text, { ecc: "L", boostEcc: true, minVersion: 1, maxVersion: 40, border: 1 });
}

/** Draws the code filling a square canvas of `QR_SIZE` × the device pixel ratio. */
export function drawQrCode(canvas: HTMLCanvasElement, text: string, pixelRatio: number = window.devicePixelRatio || 1): void {
  const side = Math.round(QR_SIZE * pixelRatio);
  canvas.width = side;
  canvas.height = side;
  const context = canvas.getContext("2d");
  if (!context) return;
  const { data, size } = qrCode(text);
  context.fillStyle = "#fff";
  context.fillRect(0, 0, side, side);
  context.fillStyle = "#000";
  const module = side / size;
  data.forEach((row, y) =>
    row.forEach((dark, x) => {
      // Whole-pixel edges, so neighbouring modules leave no seams.
      if (dark) context.fillRect(Math.floor(x * module), Math.floor(y * module), Math.ceil(module), Math.ceil(module));
    }),
  );
}

function pngBytes(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => {
      if (!blob) return reject(new Error("Could not draw the QR code"));
      blob.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)), reject);
    }, "image/png"),
  );
}

/** Saves the drawn code as a PNG where the person chooses; a cancel does nothing. */
export async function saveQrPng(canvas: HTMLCanvasElement | null, url: string): Promise<void> {
  if (!canvas) return;
  const path = await saveFileDialog({
    defaultPath: `${withoutScheme(url)}.png`,
    filters: [{ name: "PNG image", extensions: ["png"] }],
  });
  if (!path) return;
  await writeFile(path, await pngBytes(canvas));
  toast("Saved the QR code", { tone: "success" });
}
