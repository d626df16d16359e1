#!/usr/bin/env python3
"""Draws the pictures of the account, sync and settings screens and writes them
as GIF files beside this script.

Each picture is keyed with the colour its screen draws it with: pure green
(0, 255, 0) for most, pure red (255, 0, 0) for the splash background and
magenta (255, 0, 255) for the subscription state icons. Run it again after
changing a drawing; the GIF files are what the build embeds.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "ui", "images"))
from make_images import KEY, write_gif  # noqa: E402  (the toolkit's GIF writer)

RED_KEY = (255, 0, 0)
MAGENTA_KEY = (255, 0, 255)


def here(name):
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), name)


def splash_background(x, y):
    # A dark blue field with the product's orange arc; its corners are keyed
    # so that the window's black shows through.
    if math.hypot(max(abs(x - 99.5) - 88, 0), max(abs(y - 119.5) - 108, 0)) > 12:
        return RED_KEY
    d = math.hypot(x - 100, y - 150)
    if 60 <= d <= 68 and y < 150:
        return (255, 150, 20)
    return (10, 30, 70 + y // 4)


def header_icon(x, y):
    # The screens' root icon: a white gear on a grey disc.
    d = math.hypot(x - 9.5, y - 9.5)
    if d > 9:
        return KEY
    angle = math.degrees(math.atan2(y - 9.5, x - 9.5)) % 45
    if 3 <= d <= 7 and (d <= 5.5 or angle < 22):
        return (240, 240, 240)
    return (90, 90, 100)


def state_icon(fill, tick):
    def pixel(x, y):
        if not (2 <= x <= 17 and 2 <= y <= 17):
            return MAGENTA_KEY
        if x in (2, 17) or y in (2, 17):
            return (200, 200, 200)
        if tick and (abs(y - (x + 2)) <= 1 and 9 <= x <= 14 or abs(y - (18 - x)) <= 1 and 5 <= x <= 9):
            return (255, 255, 255)
        return fill
    return pixel


def organize_row_icon(x, y):
    # Three stacked bars: a row of the home page.
    if 3 <= x <= 16 and y in (4, 5, 9, 10, 14, 15):
        return (230, 230, 230)
    return KEY


def spare_icon(x, y):
    return (120, 120, 120) if abs(x - y) <= 1 else KEY


def move_selection(x, y):
    # The brush of a row being moved: an amber weave.
    return (170, 100, 10) if (x + y) % 2 == 0 else (210, 140, 30)


def row_selection(x, y):
    # The brush of a selected row: a fine blue weave.
    return (20, 60, 150) if (x + y) % 2 == 0 else (40, 90, 190)


def item_marker(x, y):
    # A white triangle pointing at the selected entry.
    if 10 <= y <= 20 and x <= (y - 10 if y <= 15 else 20 - y) + 4 and x >= 1:
        return (255, 255, 255)
    return KEY


def main():
    write_gif(here("splash.gif"), 200, 240, splash_background)
    write_gif(here("dialog_header.gif"), 20, 20, header_icon)
    write_gif(here("not_subscribed.gif"), 20, 20, state_icon((60, 60, 60), False))
    write_gif(here("subscribed.gif"), 20, 20, state_icon((30, 140, 40), True))
    write_gif(here("subscribed_settings.gif"), 20, 20, state_icon((30, 90, 200), True))
    write_gif(here("spare.gif"), 16, 16, spare_icon)
    write_gif(here("organize_row.gif"), 20, 20, organize_row_icon)
    write_gif(here("move_selection.gif"), 8, 8, move_selection)
    write_gif(here("row_selection.gif"), 8, 8, row_selection)
    write_gif(here("item_marker.gif"), 10, 30, item_marker)


if __name__ == "__main__":
    main()
