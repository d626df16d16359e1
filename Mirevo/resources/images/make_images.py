#!/usr/bin/env python3
"""Draws the main program's pictures and writes them as GIF files beside this script.

Pure green (0, 255, 0) is the transparent key of every picture. Run it again
after changing a drawing; the GIF files are what the build embeds.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "ui", "images"))
from make_images import KEY, write_gif  # noqa: E402  (the toolkit's GIF writer)


def here(name):
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), name)


def live_marker(x, y):
    # A small red dot with a white rim: the widget shows live content.
    d = math.hypot(x - 7.5, y - 7.5)
    if d <= 5:
        return (230, 30, 30)
    if d <= 6.5:
        return (255, 255, 255)
    return KEY


def header_icon(x, y):
    # The product's mark at the root of the header strip: an orange "M" on a
    # dark rounded square.
    if math.hypot(max(abs(x - 9.5) - 6, 0), max(abs(y - 9.5) - 6, 0)) > 3:
        return KEY
    stroke = (4 <= x <= 5 or 14 <= x <= 15) and 4 <= y <= 15
    diagonal = 4 <= y <= 11 and (abs(x - (y + 2)) <= 0.5 or abs(x - (17 - y)) <= 0.5)
    return (255, 150, 20) if stroke or diagonal else (40, 40, 60)


def selection_pattern(x, y):
    # The brush of a selected row: a fine blue weave.
    return (20, 60, 150) if (x + y) % 2 == 0 else (40, 90, 190)


def main():
    write_gif(here("live.gif"), 16, 16, live_marker)
    write_gif(here("header.gif"), 20, 20, header_icon)
    write_gif(here("selection.gif"), 8, 8, selection_pattern)


if __name__ == "__main__":
    main()
