#!/usr/bin/env python3
"""Draws the installer's pictures and writes them as GIF files beside this script.

The installer draws both opaque, on black: the logo above the status line
and the tile that fills the progress bar. Run it again after changing a
drawing; the GIF files are what the build embeds.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "ui", "images"))
from make_images import write_gif  # noqa: E402  (the toolkit's GIF writer)

BLACK = (0, 0, 0)


def here(name):
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), name)


def near_segment(px, py, ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy)) <= width


def logo(x, y):
    # A rounded blue badge with a white "M" and a downward arrow beside it:
    # the product taking in an update.
    left, top, right, bottom, r = 30, 8, 130, 92, 14
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    if math.hypot(x - cx, y - cy) > r:
        return BLACK
    strokes = [(48, 76, 48, 26), (48, 26, 66, 54), (66, 54, 84, 26), (84, 26, 84, 76),
               (106, 26, 106, 70), (96, 60, 106, 72), (116, 60, 106, 72)]
    for ax, ay, bx, by in strokes:
        if near_segment(x, y, ax, ay, bx, by, 3.2):
            return (255, 255, 255)
    shade = int(40 * (y - top) / (bottom - top))
    return (20, 80 - shade // 2, 190 - shade)


def tile(x, y):
    shade = 255 - abs(y - 5) * 16
    return (int(shade * 0.25), int(shade * 0.75), shade)


def main():
    write_gif(here("logo.gif"), 160, 100, logo)
    write_gif(here("tile.gif"), 8, 12, tile)


if __name__ == "__main__":
    main()
