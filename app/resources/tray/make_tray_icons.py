#!/usr/bin/env python3
"""Draws the four tray pictures: 32x32 8-bit RGBA PNGs on a dark rounded tile.

Each picture has a fixed file size, so a private ancillary chunk pads the file to it. Run it from this folder;
the PNGs it writes are committed and embedded into the executable.
"""
import math
import struct
import zlib

SIZE = 32
SS = 4  # supersampling per axis
TILE = (36, 36, 39)
WHITE = (245, 245, 247)
GREEN = (52, 199, 89)
ORANGE = (255, 149, 0)
DIM = (120, 120, 128)

TARGETS = {
    "nothing_running.png": 773,
    "running.png": 881,
    "needs_attention.png": 1062,
    "not_running.png": 841,
}


def inside_tile(x, y):
    r = 7.0
    cx = min(max(x, r), SIZE - r)
    cy = min(max(y, r), SIZE - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def glyph_distance(x, y):
    """Signed distance-ish test for the product glyph: a chevron 'V' inside a ring."""
    cx, cy = 16.0, 16.5
    # Ring
    d = math.hypot(x - cx, y - cy)
    ring = abs(d - 10.0) <= 1.6
    # V: two strokes from (10,11) and (22,11) down to (16,22)
    def seg(px, py, ax, ay, bx, by):
        vx, vy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - (ax + t * vx), py - (ay + t * vy))
    v = min(seg(x, y, 11.0, 11.5, 16.0, 21.5), seg(x, y, 21.0, 11.5, 16.0, 21.5)) <= 1.6
    disc = d <= 8.4
    return ring, v, disc


def render(kind):
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    colour, alpha = None, 0.0
                    if inside_tile(x, y):
                        colour, alpha = TILE, 1.0
                        ring, v, disc = glyph_distance(x, y)
                        if kind == "nothing_running":
                            if ring or v:
                                colour = WHITE
                        elif kind == "running":
                            if disc:
                                colour = GREEN
                            if ring:
                                colour = GREEN
                            if v:
                                colour = WHITE
                        elif kind == "needs_attention":
                            if ring or v:
                                colour = WHITE
                            bd = math.hypot(x - 25.0, y - 7.0)
                            if bd <= 6.0:
                                colour = ORANGE
                                # exclamation mark
                                if abs(x - 25.0) <= 0.9 and (3.5 <= y <= 8.2 or 9.4 <= y <= 10.8):
                                    colour = WHITE
                        elif kind == "not_running":
                            if ring or v:
                                colour = DIM
                            # diagonal strike from top left to bottom right
                            if abs((x - y)) / math.sqrt(2) <= 1.3 and 5 <= x <= 27:
                                colour = WHITE
                    if colour:
                        for i in range(3):
                            acc[i] += colour[i] * alpha
                        acc[3] += alpha
            n = SS * SS
            a = acc[3] / n
            if acc[3] > 0:
                rgb = [int(round(acc[i] / acc[3])) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            row.append((rgb[0], rgb[1], rgb[2], int(round(a * 255))))
        pixels.append(row)
    return pixels


def chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)


def encode(pixels, target):
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in pixels)
    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
    tail = chunk(b"IEND", b"")
    pad = target - len(head) - len(tail) - 12  # a chunk costs 12 bytes besides its data
    if pad < 0:
        raise SystemExit(f"picture too large for {target} bytes: {len(head) + len(tail)}")
    # vaRo: a private, ancillary, safe-to-copy chunk that decoders skip.
    return head + chunk(b"vaRo", b"\x00" * pad) + tail


for name, target in TARGETS.items():
    data = encode(render(name[:-4]), target)
    assert len(data) == target
    with open(name, "wb") as f:
        f.write(data)
    print(name, len(data))
