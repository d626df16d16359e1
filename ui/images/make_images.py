#!/usr/bin/env python3
"""Draws the toolkit's pictures and writes them as GIF files beside this script.

Pure green (0, 255, 0) is the transparent key of every picture. Run it again
after changing a drawing; the GIF files are what the build embeds.
"""
import math
import os
import struct

KEY = (0, 255, 0)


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


def message_picture(x, y):
    # The product's mark, shown above every box's text, the About text and
    # the update screen: a blue rounded square with a white "M".
    left, top, right, bottom, r = 2, 2, 45, 45, 8
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    if math.hypot(x - cx, y - cy) > r:
        return KEY
    strokes = [(10, 37, 10, 10), (10, 10, 23.5, 27), (23.5, 27, 37, 10), (37, 10, 37, 37)]
    for ax, ay, bx, by in strokes:
        if near_segment(x, y, ax, ay, bx, by, 2.0):
            return (255, 255, 255)
    return (30, 90, 200)


def near_segment(x, y, ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / float(dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= width


def sync_frame(step):
    def pixel(x, y):
        cx, cy = 9.5, 9.5
        d = math.hypot(x - cx, y - cy)
        if d < 5 or d > 8.5:
            return KEY
        angle = (math.degrees(math.atan2(y - cy, x - cx)) + 360) % 360
        lit = (angle - step * 90) % 360 < 90
        return (255, 200, 40) if lit else (90, 90, 90)
    return pixel


def second_frame(step):
    def pixel(x, y):
        d = math.hypot(x - 9.5, y - 9.5)
        return (60, 200, 255) if d <= 3 + 2.5 * step else KEY
    return pixel


def progress_tile(x, y):
    shade = 255 - abs(y - 4) * 18
    return (shade, int(shade * 0.55), 20)


def navbar_tile(x, y):
    return (10, 20 + y * 3, 60 + y * 4)


def main():
    write_gif(here("message.gif"), 48, 48, message_picture)
    for i in range(4):
        write_gif(here("sync%d.gif" % i), 20, 20, sync_frame(i))
    for i in range(3):
        write_gif(here("live%d.gif" % i), 20, 20, second_frame(i))
    write_gif(here("progress.gif"), 8, 10, progress_tile)
    write_gif(here("navbar.gif"), 8, 20, navbar_tile)


if __name__ == "__main__":
    main()
