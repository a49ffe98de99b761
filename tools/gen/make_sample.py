#!/usr/bin/env python3
"""Writes assets/sample.bmp: the bundled sample picture for rgnedit and the editor.

A pill-shaped button face in the default fore colour on a clPurple background, with a round hole,
a bevelled rim, antialiased edges and a sprinkle of near-purple specks, so that accuracy (the rim,
the specks) and smoothing (the specks, the ragged edges) visibly change the region.
Deterministic: the same bytes on every run. Standard library only.
"""
import math
import struct
import sys
from pathlib import Path

W, H = 240, 180
PURPLE = (128, 0, 128)       # clPurple: the default back colour
FACE = (255, 191, 72)        # 0x48BFFF: the default fore colour
RIM = (196, 128, 40)         # the bevel shades the face towards this at its edge
DOT = (40, 160, 220)         # a small separate disc
SS = 4                       # supersampling per axis for the antialiased edges


def pill_distance(x, y):
    """Signed distance to the pill outline (negative inside)."""
    left, right, top, bottom, radius = 24.0, 196.0, 36.0, 148.0, 56.0
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return math.hypot(x - cx, y - cy) - radius


def hole_distance(x, y):
    return 24.0 - math.hypot(x - 78.0, y - 92.0)  # negative inside the face, outside the hole


def dot_distance(x, y):
    return math.hypot(x - 214.0, y - 28.0) - 13.0


def mix(a, b, t):
    return tuple(round(p + (q - p) * t) for p, q in zip(a, b))


def face_colour(x, y):
    depth = -max(pill_distance(x, y), hole_distance(x, y))  # distance into the face
    return mix(RIM, FACE, min(max(depth / 7.0, 0.0), 1.0))


def pixel(px, py):
    face = dot = 0
    for sy in range(SS):
        for sx in range(SS):
            x, y = px + (sx + 0.5) / SS, py + (sy + 0.5) / SS
            if pill_distance(x, y) < 0 and hole_distance(x, y) < 0:
                face += 1
            elif dot_distance(x, y) < 0:
                dot += 1
    n = SS * SS
    colour = mix(PURPLE, face_colour(px + 0.5, py + 0.5), face / n) if face else PURPLE
    if dot:
        colour = mix(colour, DOT, dot / n)
    return colour


def specks(pixels):
    """Near-purple single pixels on the background (a fixed linear congruential sequence)."""
    state = 12345
    def rand(n):
        nonlocal state
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        return (state >> 8) % n
    for _ in range(60):
        x, y = rand(W), rand(H)
        if pixels[y][x] != PURPLE:
            continue
        d = 2 + rand(10)
        pixels[y][x] = (PURPLE[0] + d, rand(d + 1), PURPLE[2] - d)


def bmp_bytes(pixels):
    stride = (W * 3 + 3) & ~3
    image = bytearray()
    for row in reversed(pixels):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        image += line + bytes(stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(image), 3937, 3937, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(image), 0, 0, 14 + len(info))
    return header + info + bytes(image)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "assets" / "sample.bmp"
    pixels = [[pixel(x, y) for x in range(W)] for y in range(H)]
    specks(pixels)
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_bytes(bmp_bytes(pixels))
    print(f"wrote {out} ({W}x{H}, 24-bit)")


if __name__ == "__main__":
    main()
