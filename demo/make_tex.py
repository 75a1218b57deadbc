#!/usr/bin/env python3
"""Writes the demo's texture, data/TEX.BIN: 64 x 64 15-bit texels (little-endian, the console's VRAM order), a
diagonal gradient under a 4-texel frame and a ring, no texel 0x0000 (which the GPU draws as transparent).

usage: make_tex.py [OUT]    (default: data/TEX.BIN beside this script)
"""
import os
import struct
import sys


def texel(x, y):
    if x < 4 or y < 4 or x >= 60 or y >= 60:
        r, g, b = 31, 31, 31
    elif 14 * 14 <= (x - 32) ** 2 + (y - 32) ** 2 <= 20 * 20:
        r, g, b = 31, 24, 4
    else:
        r, g, b = (x * 31) // 63, ((63 - y) * 31) // 63, ((x + y) * 31) // 126
    v = r | g << 5 | b << 10
    return v or 1


def main(argv):
    out = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "TEX.BIN")
    data = b"".join(struct.pack("<H", texel(x, y)) for y in range(64) for x in range(64))
    with open(out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
