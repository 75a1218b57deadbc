#!/usr/bin/env python3
"""Writes the small BIOS ROM image and description the BIOS-module test compiles: ROM functions run in place at
0xBFC00000 (a call through a continuation, a signed ADD, a misaligned load, a call into the kernel copy) and two
kernel functions copied from ROM offset 0x200 to RAM 0x500, the second with a word the guest may patch.

usage: make_test_bios.py OUTDIR   (writes OUTDIR/test_bios.bin and OUTDIR/test_bios.json)
"""
import json
import os
import struct
import sys


def R(funct, rs=0, rt=0, rd=0, sa=0):
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct


def I(op, rs, rt, imm):
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF)


def J(op, target):
    return (op << 26) | ((target >> 2) & 0x03FFFFFF)


NOP = 0
ZERO, V0, A0, A1, T0, T1, S0, S1, RA = 0, 2, 4, 5, 8, 9, 16, 17, 31

PROGRAM = {
    # 0xBFC00000: v0 = 2 * [a0] + a1 + 1, calling 0xBFC00040 for the "+ a1"
    0x000: R(0x21, rs=RA, rd=S0),          # move s0, ra
    0x004: I(0x23, A0, T0, 0),             # lw t0, 0(a0)
    0x008: R(0x21, rs=T0, rt=T0, rd=V0),   # addu v0, t0, t0 (compiled code has no load delay)
    0x00C: J(3, 0xBFC00040),               # jal 0xBFC00040
    0x010: NOP,
    0x014: I(9, V0, V0, 1),                # addiu v0, v0, 1 (the continuation)
    0x018: R(8, rs=S0),                    # jr s0
    0x01C: NOP,
    # 0xBFC00040: v0 = v0 + a1, trapping on signed overflow
    0x040: R(0x20, rs=V0, rt=A1, rd=V0),   # add v0, v0, a1
    0x044: R(8, rs=RA),
    0x048: NOP,
    # 0xBFC00080: a word load from a0 + 2
    0x080: I(0x23, A0, T0, 2),             # lw t0, 2(a0)
    0x084: R(8, rs=RA),
    0x088: NOP,
    # 0xBFC000C0: calls the kernel copy at 0x00000500
    0x0C0: R(0x21, rs=RA, rd=S1),          # move s1, ra
    0x0C4: I(0x0F, 0, T1, 0),              # lui t1, 0
    0x0C8: I(0x0D, T1, T1, 0x500),         # ori t1, t1, 0x500
    0x0CC: R(9, rs=T1, rd=RA),             # jalr t1
    0x0D0: NOP,
    0x0D4: R(8, rs=S1),                    # jr s1
    0x0D8: NOP,
    # kernel copy, runs at 0x00000500: v0 = [a0 + 4] + a1
    0x200: I(0x23, A0, T1, 4),             # lw t1, 4(a0)
    0x204: NOP,
    0x208: R(8, rs=RA),                    # jr ra
    0x20C: R(0x21, rs=T1, rt=A1, rd=V0),   # addu v0, t1, a1
    # kernel copy, runs at 0x00000520: v0 = a1 + 1, with a patchable word (a patch range) before the return
    0x220: I(9, A1, V0, 1),                # addiu v0, a1, 1
    0x224: NOP,                            # the patch range [0x524, 0x528)
    0x228: R(8, rs=RA),                    # jr ra
    0x22C: NOP,
}

DESCRIPTION = {
    "name": "codegen-test-bios",
    "regions": [
        {"name": "rom", "rom": "0x1FC00000", "size": "0x100", "run": "0xBFC00000"},
        {"name": "kernel", "rom": "0x1FC00200", "size": "0x40", "run": "0x00000500"},
    ],
    "entries": ["0xBFC00000", "0xBFC00080", "0xBFC000C0", "0x00000500", "0x00000520"],
    "patch_ranges": [["0x00000524", "0x00000528"]],
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rom = bytearray(512 * 1024)
    for off, w in PROGRAM.items():
        struct.pack_into("<I", rom, off, w)
    with open(os.path.join(out, "test_bios.bin"), "wb") as f:
        f.write(rom)
    with open(os.path.join(out, "test_bios.json"), "w") as f:
        json.dump(DESCRIPTION, f, indent=1, sort_keys=True)
        f.write("\n")


if __name__ == "__main__":
    main()
