#!/usr/bin/env python3
"""Writes assets/wood.bmp: the wood-grain face of the dialog's command buttons.

100 x 63, 24 bits, 3937 pixels per metre. Grain lines run along the width, bent by a slow wave
and roughened by value noise; the colours are then scaled so the mean lands on the brown the
buttons were designed with (R 129, G 69, B 64). Deterministic: the same file on every run.
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bmpwrite  # noqa: E402

WIDTH, HEIGHT = 100, 63
TARGET = (129, 69, 64)
TOLERANCE = 1.0


def noise_grid(rng, cols, rows):
    return [[rng.random() for _ in range(cols + 1)] for _ in range(rows + 1)]


def smooth_noise(grid, x, y, cell):
    gx, gy = x / cell, y / cell
    ix, iy = int(gx), int(gy)
    fx, fy = gx - ix, gy - iy
    fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    a = grid[iy][ix] * (1 - fx) + grid[iy][ix + 1] * fx
    b = grid[iy + 1][ix] * (1 - fx) + grid[iy + 1][ix + 1] * fx
    return a * (1 - fy) + b * fy


def shade(x, y, coarse, fine):
    # Distance across the grain, bent so the lines wander like growth rings.
    t = y + 4.0 * math.sin(x * 0.045 + 0.8) + 6.0 * smooth_noise(coarse, x, y, 16)
    ring = 0.5 + 0.5 * math.sin(t * 2 * math.pi / 7.5)
    ring = ring ** 3  # narrow dark late-wood lines on a lighter ground
    fibre = smooth_noise(fine, x * 0.25, y * 2.0, 2)  # streaks stretched along the grain
    return 1.0 - 0.45 * ring + 0.18 * (fibre - 0.5)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "wood.bmp")
    rng = random.Random(1998)
    coarse = noise_grid(rng, WIDTH // 16 + 2, HEIGHT // 16 + 2)
    fine = noise_grid(rng, WIDTH // 8 + 2, HEIGHT + 2)
    base = (1.0, 0.52, 0.47)  # red-brown: green and blue fall off a little faster in dark lines
    raw = []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            s = shade(x, y, coarse, fine)
            raw.append(tuple(base[c] * s ** (1.0 + 0.3 * c) for c in range(3)))
    # Scale each channel so its mean hits the target; clamping is checked by the mean test below.
    means = [sum(p[c] for p in raw) / len(raw) for c in range(3)]
    pixels = [tuple(min(255, max(0, round(p[c] * TARGET[c] / means[c]))) for c in range(3)) for p in raw]
    got = [sum(p[c] for p in pixels) / len(pixels) for c in range(3)]
    for c in range(3):
        if abs(got[c] - TARGET[c]) > TOLERANCE:
            sys.exit(f"make_wood: mean {got} is off the target {TARGET}")
    bmpwrite.write_24(out, WIDTH, HEIGHT, lambda x, y: pixels[y * WIDTH + x])
    print(f"make_wood: {out}: mean R {got[0]:.1f} G {got[1]:.1f} B {got[2]:.1f}")


if __name__ == "__main__":
    main()
