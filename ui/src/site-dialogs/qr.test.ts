import jsQR from "jsqr";
import { describe, expect, it } from "vitest";
import { qrCode } from "./qr";

/** The code's modules as an RGBA image, `scale` pixels a module, for the decoder. */
function image(data: boolean[][], scale = 4) {
  const side = data.length * scale;
  const pixels = new Uint8ClampedArray(side * side * 4);
  for (let y = 0; y < side; y++)
    for (let x = 0; x < side; x++) {
      const value = data[Math.floor(y / scale)]![Math.floor(x / scale)] ? 0 : 255;
      pixels.set([value, value, value, 255], (y * side + x) * 4);
    }
  return { pixels, side };
}

/** Adds white around the code for the decoder only: jsQR wants a wider quiet zone than the code has. */
function decode(data: boolean[][]) {
  const blank = () => Array<boolean>(data.length + 8).fill(false);
  const rows = data.map((row) => [false, false, false, false, ...row, false, false, false, false]);
  const { pixels, side } = image([blank(), blank(), blank(), blank(), ...rows, blank(), blank(), blank(), blank()]);
  return jsQR(pixels, side, side);
}

/** The error correction level written in the code's format information (behind the one-module border). */
function eccLevel(data: boolean[][]): string {
  const bit = (x: number, y: number) => (data[y + 1]![x + 1] ? 1 : 0);
  // Format bits 14 and 13 sit at (0, 8) and (1, 8), masked with 0b10.
  const level = ((bit(0, 8) << 1) | bit(1, 8)) ^ 0b10;
  return ["M", "L", "H", "Q"][level]!;
}

describe("the QR code", () => {
  it.each([
    ["http://a.local", 1, "M"],
    ["http://ab.local", 1, "L"],
    ["https://myapp.example.com", 2, "M"],
    ["https://wandering-sky-1234.trycloudflare.com", 3, "L"],
    ["1234567", 1, "H"],
  ])("%s: the smallest version %i, error correction raised to %s, one module of quiet zone, decodes back", (url, version, level) => {
    const code = qrCode(url);
    expect(code.version).toBe(version);
    expect(eccLevel(code.data)).toBe(level);
    expect(code.size).toBe(17 + 4 * version + 2);
    expect(code.data[0]!.every((dark) => !dark)).toBe(true);
    expect(code.data.every((row) => !row[0] && !row.at(-1))).toBe(true);
    const decoded = decode(code.data);
    expect(decoded?.data).toBe(url);
    expect(decoded?.version).toBe(version);
  });
});
