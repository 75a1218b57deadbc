#!/usr/bin/env python3
"""Writes the small BIOS ROM the game-session tests boot as the built-in backend of a test build of tovrik-game:
at the reset vector it sets a 320x240 NTSC display from VRAM (0, 0), fills it with one colour, turns the display on,
counts FRAMES vblanks on I_STAT bit 0 with every interrupt masked, then jumps to PC 0 (the end of guest control).
Only the reset code is described, as one ROM region with one entry.

usage: make_session_rom.py OUTDIR FRAMES   (writes OUTDIR/session_rom.bin and OUTDIR/session_rom.json)
"""
import json
import os
import struct
import sys

ZERO, T0, T1, T2, T3, T4 = 0, 8, 9, 10, 11, 12


def R(funct, rs=0, rt=0, rd=0, sa=0):
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct


def I(op, rs, rt, imm):
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF)


LUI, ORI, ADDIU, ANDI, LW, SW, BEQ, BNE = 0x0F, 0x0D, 0x09, 0x0C, 0x23, 0x2B, 0x04, 0x05
NOP = 0
GP0, GP1, I_STAT, I_MASK = 0x1810, 0x1814, 0x1070, 0x1074  # offsets from 0xBF800000
FILL_COLOUR = 0x00204080  # 0xBBGGRR


def program(frames):
    code = []

    def emit(*words):
        code.extend(words)

    def li(reg, value):
        emit(I(LUI, ZERO, reg, value >> 16), I(ORI, reg, reg, value & 0xFFFF))

    emit(I(LUI, ZERO, T0, 0xBF80))
    for cmd in (0x00000000, 0x08000001, 0x05000000, 0x06C60260, 0x07040010):  # reset, mode, start, ranges
        li(T1, cmd)
        emit(I(SW, T0, T1, GP1))
    li(T1, 0x02000000 | FILL_COLOUR)
    emit(I(SW, T0, T1, GP0), I(SW, T0, ZERO, GP0))
    li(T1, (240 << 16) | 320)
    emit(I(SW, T0, T1, GP0))
    li(T1, 0x03000000)  # display on
    emit(I(SW, T0, T1, GP1))
    emit(I(SW, T0, ZERO, I_MASK))
    li(T4, 0xFFFFFFFE)
    emit(I(SW, T0, T4, I_STAT))
    li(T2, frames)
    poll = len(code)
    emit(I(LW, T0, T3, I_STAT), NOP, I(ANDI, T3, T3, 1))
    emit(I(BEQ, T3, ZERO, (poll - (len(code) + 1)) & 0xFFFF), NOP)
    emit(I(SW, T0, T4, I_STAT), I(ADDIU, T2, T2, -1))
    emit(I(BNE, T2, ZERO, (poll - (len(code) + 1)) & 0xFFFF), NOP)
    emit(R(8, rs=ZERO), NOP)  # jr zero
    return code


def main():
    out, frames = sys.argv[1], int(sys.argv[2])
    if not 1 <= frames <= 0xFFFFFFFF:
        sys.exit("make_session_rom.py: FRAMES must be 1..0xFFFFFFFF")
    os.makedirs(out, exist_ok=True)
    code = program(frames)
    rom = bytearray(512 * 1024)
    for k, w in enumerate(code):
        struct.pack_into("<I", rom, 4 * k, w)
    size = (4 * len(code) + 0xFF) & ~0xFF
    desc = {
        "name": "TOVRIK-SESSION-ROM",
        "regions": [{"name": "rom", "rom": "0x1FC00000", "size": f"0x{size:X}", "run": "0xBFC00000"}],
        "entries": ["0xBFC00000"],
        "patch_ranges": [],
    }
    with open(os.path.join(out, "session_rom.bin"), "wb") as f:
        f.write(rom)
    with open(os.path.join(out, "session_rom.json"), "w") as f:
        json.dump(desc, f, indent=1, sort_keys=True)
        f.write("\n")


if __name__ == "__main__":
    main()
