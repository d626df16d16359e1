#!/usr/bin/env python3
"""Draws the installer's pictures and writes them as GIF files beside this script.

The installer draws both opaque, on black: the logo above the status line
and the tile that fills the progress bar. Run it again after changing a
drawing; the GIF files are what the build embeds.
"""
import math
import os
import struct

BLACK = (0, 0, 0)


def write_gif(path, width, height, pixel):
    colours = []
    index = {}
    data = []
    for y in range(height):
        for x in range(width):
            c = pixel(x, y)
            if c not in index:
                index[c] = len(colours)
                colours.append(c)
            data.append(index[c])
    assert len(colours) <= 256
    table = colours + [(0, 0, 0)] * (256 - len(colours))
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0xF7, 0, 0)
    for r, g, b in table:
        out += bytes((r, g, b))
    out += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
    # Literal codes of 9 bits, with a clear code often enough that the
    # decoder's table never needs a tenth bit.
    out.append(8)
    codes = [256]
    run = 0
    for value in data:
        if run == 254:
            codes.append(256)
            run = 0
        codes.append(value)
        run += 1
    codes.append(257)
    bits = 0
    nbits = 0
    stream = bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += 9
        while nbits >= 8:
            stream.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        stream.append(bits & 0xFF)
    for i in range(0, len(stream), 255):
        block = stream[i:i + 255]
        out.append(len(block))
        out += block
    out += b"\x00;"
    with open(path, "wb") as f:
        f.write(out)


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
