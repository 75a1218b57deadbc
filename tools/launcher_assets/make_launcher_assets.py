#!/usr/bin/env python3
"""The launcher's files beside the program: placeholder images drawn here (the pad on a magenta key colour as a
24-bit TGA, its analog and digital variants and the memory card as opaque 24-bit TGAs, and a country-flag sheet of 26 x 26 cells as a PNG) and the two fonts taken from Debian's packages (Lato
as the main font, DejaVu Sans for the symbols). A font that is not installed is left out; the launcher then falls
back to its built-in one.

usage: make_launcher_assets.py OUT_DIR [--main-font PATH] [--symbol-font PATH]
"""
import argparse
import os
import shutil
import struct
import sys
import zlib

MAGENTA = (255, 0, 255)
CELL = 8  # pixels per flag cell: the sheet is 208 x 208


def write_tga24(path, width, height, pixel):
    """An uncompressed 24-bit TGA, rows top to bottom, of pixel(x, y) -> (r, g, b)."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0x20)
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b = pixel(x, y)
            rows += bytes((b, g, r))
    with open(path, "wb") as f:
        f.write(header + bytes(rows))


def pad_pixel(x, y):
    """A controller silhouette: a body with two grips, a cross and four buttons, on the key colour."""
    body = (56, 60, 72)
    in_body = 16 <= x < 176 and 24 <= y < 72
    in_grip = (20 <= x < 60 or 132 <= x < 172) and 60 <= y < 104
    if not (in_body or in_grip):
        return MAGENTA
    if (44 <= x < 52 and 32 <= y < 56) or (36 <= x < 60 and 40 <= y < 48):
        return (200, 204, 214)
    for cx, cy in ((148, 36), (160, 48), (136, 48), (148, 60)):
        if (x - cx) ** 2 + (y - cy) ** 2 <= 25:
            return (200, 204, 214)
    return body


def pad_variant_pixel(analog):
    """The pad of one mode on the panel colour: the analog one with its two sticks (accent rings), the digital one
    without them."""
    def pixel(x, y):
        p = pad_pixel(x, y)
        if p == MAGENTA:
            return (40, 44, 58)
        if analog:
            for cx, cy in ((72, 76), (120, 76)):
                if (x - cx) ** 2 + (y - cy) ** 2 <= 100:
                    return (46, 125, 255)
        return p
    return pixel


def memcard_pixel(x, y):
    """A memory card 74 x 82: a grey body with a label stripe and contacts along the bottom."""
    if 10 <= y < 34 and 8 <= x < 66:
        return (46, 125, 255)
    if y >= 70 and (x // 6) % 2 == 1 and 6 <= x < 68:
        return (200, 170, 60)
    return (150, 156, 170)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def write_png_rgba(path, width, height, pixel):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixel(x, y))
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


# A few tricolours (public flag facts): code -> three colours and whether the bands are vertical.
FLAGS = {
    "FR": (((0, 85, 164), (255, 255, 255), (239, 65, 53)), True),
    "IT": (((0, 146, 70), (255, 255, 255), (206, 43, 55)), True),
    "DE": (((0, 0, 0), (221, 0, 0), (255, 206, 0)), False),
    "NL": (((174, 28, 40), (255, 255, 255), (33, 70, 139)), False),
}


def flag_pixel(x, y):
    row, col = y // CELL, x // CELL
    code = chr(ord("A") + row) + chr(ord("A") + col)
    if code not in FLAGS:
        return (0, 0, 0, 0)
    colours, vertical = FLAGS[code]
    band = (x % CELL if vertical else y % CELL) * 3 // CELL
    return colours[band] + (255,)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out_dir")
    ap.add_argument("--main-font", default="")
    ap.add_argument("--symbol-font", default="")
    a = ap.parse_args()
    img = os.path.join(a.out_dir, "img")
    fonts = os.path.join(a.out_dir, "fonts")
    os.makedirs(img, exist_ok=True)
    os.makedirs(fonts, exist_ok=True)
    write_tga24(os.path.join(img, "pad.tga"), 192, 112, pad_pixel)
    write_tga24(os.path.join(img, "pad_analog.tga"), 192, 112, pad_variant_pixel(True))
    write_tga24(os.path.join(img, "pad_digital.tga"), 192, 112, pad_variant_pixel(False))
    write_tga24(os.path.join(img, "memcard.tga"), 74, 82, memcard_pixel)
    write_png_rgba(os.path.join(img, "flags.png"), 26 * CELL, 26 * CELL, flag_pixel)
    for src, name in ((a.main_font, "LatoLatin-Regular.ttf"), (a.symbol_font, "NotoSansSymbols2-Regular.ttf")):
        dst = os.path.join(fonts, name)
        if src and os.path.isfile(src):
            shutil.copyfile(src, dst)
        elif os.path.exists(dst):
            os.remove(dst)
    return 0


if __name__ == "__main__":
    sys.exit(main())
