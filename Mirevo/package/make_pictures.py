#!/usr/bin/env python3
"""Draws the pictures the package lays down in the support folder.

Run it again after changing a drawing; the files it writes beside it (under
support/) are what the build copies into the package:
  support/graphics/gotoprefs.png            the home list's subscriptions row
  support/graphics/categories/default.png   a widget or category without its own icon
  support/errors/images/default.jpg         the picture of a server error's message
Pure green (0, 255, 0) is the key colour the program draws the PNG icons with.
"""
import math
import os
import struct
import zlib

KEY = (0, 255, 0)


def here(*parts):
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), *parts)


def write_png(path, width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


# A baseline JPEG (one scan, 4:4:4, the standard tables at quality 90).
ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34,
          27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37,
          44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63]
LUMA_Q = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57,
          69, 56, 14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55,
          64, 81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100,
          103, 99]
CHROMA_Q = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99,
            99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32
DC_LUMA = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DC_CHROMA = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
AC_LUMA = ([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D], bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a"
    "25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a"
    "838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2"
    "d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa"))
AC_CHROMA = ([0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], bytes.fromhex(
    "000102031104052131061241510761711322328108144291a1b1c109233352f0156272d10a162434e125f11718"
    "191a262728292a35363738393a434445464748494a535455565758595a636465666768696a737475767778797a"
    "82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9ca"
    "d2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9fa"))


def scaled(table, quality=90):
    scale = 200 - quality * 2
    return [min(255, max(1, (q * scale + 50) // 100)) for q in table]


def huffman_codes(table):
    counts, symbols = table
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            codes[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.value = 0
        self.count = 0

    def put(self, code, length):
        self.value = (self.value << length) | code
        self.count += length
        while self.count >= 8:
            byte = (self.value >> (self.count - 8)) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)
            self.count -= 8

    def flush(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)


def magnitude(value):
    size = abs(value).bit_length()
    return size, (value if value >= 0 else value + (1 << size) - 1)


def encode_block(bits, block, quant, previous_dc, dc_codes, ac_codes):
    coefficients = []
    for v in range(8):
        for u in range(8):
            cu = math.sqrt(0.5) if u == 0 else 1.0
            cv = math.sqrt(0.5) if v == 0 else 1.0
            total = sum(block[y * 8 + x] * math.cos((2 * x + 1) * u * math.pi / 16) *
                        math.cos((2 * y + 1) * v * math.pi / 16) for y in range(8) for x in range(8))
            coefficients.append(0.25 * cu * cv * total)
    zz = [int(round(coefficients[ZIGZAG[i]] / quant[i])) for i in range(64)]
    size, bits_value = magnitude(zz[0] - previous_dc)
    bits.put(*dc_codes[size])
    if size:
        bits.put(bits_value, size)
    run = 0
    for value in zz[1:]:
        if value == 0:
            run += 1
            continue
        while run > 15:
            bits.put(*ac_codes[0xF0])
            run -= 16
        size, bits_value = magnitude(value)
        bits.put(*ac_codes[(run << 4) | size])
        bits.put(bits_value, size)
        run = 0
    if run:
        bits.put(*ac_codes[0x00])
    return zz[0]


def write_jpeg(path, width, height, pixel):
    assert width % 8 == 0 and height % 8 == 0
    planes = [[], [], []]
    for y in range(height):
        for x in range(width):
            r, g, b = pixel(x, y)
            planes[0].append(0.299 * r + 0.587 * g + 0.114 * b - 128)
            planes[1].append(-0.168736 * r - 0.331264 * g + 0.5 * b)
            planes[2].append(0.5 * r - 0.418688 * g - 0.081312 * b)
    luma_q, chroma_q = scaled(LUMA_Q), scaled(CHROMA_Q)
    tables = [(luma_q, huffman_codes(DC_LUMA), huffman_codes(AC_LUMA)),
              (chroma_q, huffman_codes(DC_CHROMA), huffman_codes(AC_CHROMA)),
              (chroma_q, huffman_codes(DC_CHROMA), huffman_codes(AC_CHROMA))]
    bits = Bits()
    dc = [0, 0, 0]
    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            for c in range(3):
                block = [planes[c][(by + y) * width + bx + x] for y in range(8) for x in range(8)]
                quant, dc_codes, ac_codes = tables[c]
                dc[c] = encode_block(bits, block, quant, dc[c], dc_codes, ac_codes)
    bits.flush()

    def segment(marker, data):
        return struct.pack(">BBH", 0xFF, marker, len(data) + 2) + data

    def huffman_segment(kind_id, table):
        counts, symbols = table
        return bytes([kind_id]) + bytes(counts) + bytes(symbols)

    data = b"\xFF\xD8"
    data += segment(0xE0, b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0")
    data += segment(0xDB, b"\0" + bytes(luma_q) + b"\x01" + bytes(chroma_q))
    data += segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) +
                    b"\x01\x11\x00\x02\x11\x01\x03\x11\x01")
    data += segment(0xC4, huffman_segment(0x00, DC_LUMA) + huffman_segment(0x10, AC_LUMA) +
                    huffman_segment(0x01, DC_CHROMA) + huffman_segment(0x11, AC_CHROMA))
    data += segment(0xDA, b"\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00")
    data += bytes(bits.out) + b"\xFF\xD9"
    with open(path, "wb") as out:
        out.write(data)


def subscriptions_icon(x, y):
    # A white plus on a blue rounded square: more widgets to subscribe to.
    if math.hypot(max(abs(x - 15.5) - 11, 0), max(abs(y - 15.5) - 11, 0)) > 4:
        return KEY
    if (abs(x - 15.5) <= 2.5 and 7 <= y <= 24) or (abs(y - 15.5) <= 2.5 and 7 <= x <= 24):
        return (255, 255, 255)
    return (30, 90, 200)


def default_icon(x, y):
    # A grey page with a folded corner and three text lines: any widget.
    if not (6 <= x <= 25 and 3 <= y <= 28) or (x - 19) + (8 - y) > 6:
        return KEY
    if (x - 19) + (8 - y) >= 5 or x in (6, 25) or y in (3, 28):
        return (120, 120, 120)
    if x >= 10 and x <= 21 and y in (13, 17, 21):
        return (90, 90, 90)
    return (225, 225, 225)


def error_picture(x, y):
    # A red disc with a white exclamation mark, on black.
    d = math.hypot(x - 23.5, y - 23.5)
    mark = abs(x - 23.5) <= 2.5 and (10 <= y <= 28 or 33 <= y <= 37)
    if d <= 20:
        return (255, 255, 255) if mark else (200, 30, 30)
    return (0, 0, 0)


def main():
    write_png(here("support", "graphics", "gotoprefs.png"), 32, 32, subscriptions_icon)
    write_png(here("support", "graphics", "categories", "default.png"), 32, 32, default_icon)
    write_jpeg(here("support", "errors", "images", "default.jpg"), 48, 48, error_picture)


if __name__ == "__main__":
    main()
