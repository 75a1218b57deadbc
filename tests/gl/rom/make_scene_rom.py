#!/usr/bin/env python3
"""Writes the BIOS ROM of the OpenGL renderer's windowed scene test: at the reset vector it sets a 320x240 NTSC
15-bit display from VRAM (0, 0), clears it, uploads a 16x16 15-bit texture to (640, 0) and draws flat rectangles
and raw sprites in every blend mode and under the mask bits, turns the display on, then counts vblanks on I_STAT
bit 0 forever (only --frames ends a run). The scene reads no VRAM back.

usage: make_scene_rom.py OUTDIR   (writes OUTDIR/scene_rom.bin and OUTDIR/scene_rom.json)
"""
import json
import os
import struct
import sys

ZERO, T0, T1, T3, T4 = 0, 8, 9, 11, 12
LUI, ORI, ANDI, LW, SW, BEQ = 0x0F, 0x0D, 0x0C, 0x23, 0x2B, 0x04
NOP = 0
GP0, GP1, I_STAT, I_MASK = 0x1810, 0x1814, 0x1070, 0x1074  # offsets from 0xBF800000


def I(op, rs, rt, imm):
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF)


def xy(x, y):
    return (y << 16) | x


def texel(x, y):
    if x == y:
        return 0  # transparent
    t = ((x * 2) & 31) | (((y * 2) & 31) << 5) | (((x + y) & 31) << 10)
    return t | (0x8000 if x > 12 else 0)


def gp0_words():
    page = 10 | (2 << 7)  # (640, 0), 15-bit
    w = [0xE1000000 | page, 0xE3000000, 0xE4000000 | (239 << 10) | 319, 0xE5000000, 0xE6000000]
    w += [0x02204080, xy(0, 0), xy(320, 240)]  # clear
    w += [0xA0000000, xy(640, 0), xy(16, 16)]
    px = [texel(x, y) for y in range(16) for x in range(16)]
    w += [px[i] | (px[i + 1] << 16) for i in range(0, len(px), 2)]
    w += [0x600000F8, xy(10, 10), xy(60, 40)]  # opaque red
    for m in range(4):
        w += [0xE1000000 | page | (m << 5)]
        w += [0x6240C020 + m * 0x101010, xy(20 + m * 70, 30), xy(60, 40)]  # semi flat, over the red and the clear
        w += [0x67808080, xy(20 + m * 70, 80), 0, xy(32, 24)]  # semi raw sprite, u v 0, 32 x 24 (wraps to empty)
        w += [0x7F808080, xy(30 + m * 70, 120), (3 << 8) | 2]  # semi raw 16 x 16 sprite at u 2, v 3
    w += [0xE1000000 | page, 0x65808080, xy(10, 160), 0, xy(16, 16), 0x7D808080, xy(40, 160), 0]
    w += [0xE6000001, 0x60F80000, xy(100, 160), xy(40, 40)]  # set-mask blue
    w += [0xE6000002, 0x6000F800, xy(120, 170), xy(60, 40), 0x65808080, xy(90, 190), 0, xy(16, 16)]
    w += [0xE6000000]
    return w


def program():
    code = []

    def emit(*words):
        code.extend(words)

    def store(word, port):
        emit(I(LUI, ZERO, T1, word >> 16), I(ORI, T1, T1, word & 0xFFFF), I(SW, T0, T1, port))

    emit(I(LUI, ZERO, T0, 0xBF80))
    for cmd in (0x00000000, 0x08000001, 0x05000000, 0x06C60260, 0x07040010):  # reset, mode, start, ranges
        store(cmd, GP1)
    for word in gp0_words():
        store(word, GP0)
    store(0x03000000, GP1)  # display on
    emit(I(SW, T0, ZERO, I_MASK))
    emit(I(LUI, ZERO, T4, 0xFFFF), I(ORI, T4, T4, 0xFFFE))
    emit(I(SW, T0, T4, I_STAT))
    poll = len(code)
    emit(I(LW, T0, T3, I_STAT), NOP, I(ANDI, T3, T3, 1))
    emit(I(BEQ, T3, ZERO, (poll - (len(code) + 1)) & 0xFFFF), NOP)
    emit(I(SW, T0, T4, I_STAT))
    emit(I(BEQ, ZERO, ZERO, (poll - (len(code) + 1)) & 0xFFFF), NOP)
    return code


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    code = program()
    rom = bytearray(512 * 1024)
    for k, w in enumerate(code):
        struct.pack_into("<I", rom, 4 * k, w)
    size = (4 * len(code) + 0xFF) & ~0xFF
    desc = {
        "name": "TOVRIK-GL-SCENE-ROM",
        "regions": [{"name": "rom", "rom": "0x1FC00000", "size": f"0x{size:X}", "run": "0xBFC00000"}],
        "entries": ["0xBFC00000"],
        "patch_ranges": [],
    }
    with open(os.path.join(out, "scene_rom.bin"), "wb") as f:
        f.write(rom)
    with open(os.path.join(out, "scene_rom.json"), "w") as f:
        json.dump(desc, f, indent=1, sort_keys=True)
        f.write("\n")


if __name__ == "__main__":
    main()
