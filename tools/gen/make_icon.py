#!/usr/bin/env python3
"""Writes assets/stone-icon.bmp: the region editor dialog's icon.

32 x 32, 16 colours (4-bit BMP, the 16 standard colours). An irregular stone: a lumpy outline
from a few harmonics around a centre, filled silver (192, 192, 192), with its lower-right rim and
a couple of cracks in grey (128, 128, 128). Transparency is by key colour: palette entry 0 is
clFuchsia (255, 0, 255), and every pixel outside the stone uses it.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bmpwrite  # noqa: E402

SIZE = 32
PALETTE = [
    (255, 0, 255),  # 0: transparent key
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192),  # 8: silver
    (128, 128, 128),  # 9: grey
    (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (0, 255, 255), (255, 255, 255),
]
KEY, SILVER, GREY = 0, 8, 9


def radius(angle):
    return 12.5 + 1.6 * math.sin(3 * angle + 0.4) + 1.1 * math.sin(5 * angle + 2.1) + 0.7 * math.cos(7 * angle)


def inside(x, y):
    dx, dy = x + 0.5 - 16.0, (y + 0.5 - 16.5) * 1.15  # a little flatter than it is wide
    return math.hypot(dx, dy) <= radius(math.atan2(dy, dx))


def crack(x, y):
    # Two short jagged lines across the face.
    if 9 <= x <= 17 and abs(y - (11 + (x - 9) * 0.6 + (1 if x % 3 == 0 else 0))) < 0.6:
        return True
    return 15 <= y <= 22 and abs(x - (20 + (y - 15) * 0.35 - (1 if y % 3 == 1 else 0))) < 0.6


def index(x, y):
    if not inside(x, y):
        return KEY
    # The rim away from the light (lower right) is in shadow.
    if not inside(x + 2, y + 2) or crack(x, y):
        return GREY
    return SILVER


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "stone-icon.bmp")
    bmpwrite.write_4(out, SIZE, SIZE, PALETTE, index)
    counts = [sum(index(x, y) == i for y in range(SIZE) for x in range(SIZE)) for i in (KEY, SILVER, GREY)]
    print(f"make_icon: {out}: key {counts[0]}, silver {counts[1]}, grey {counts[2]} pixels")


if __name__ == "__main__":
    main()
