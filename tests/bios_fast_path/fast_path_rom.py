#!/usr/bin/env python3
"""Writes a 512 KiB BIOS ROM of our own holding a small stand-in for the disc-read routine at 0xBFC03A78, and the
description the code generator reads it with. Usage: fast_path_rom.py <out_dir> -> rom.bin, rom.json.

The routine: v0 = 0x1111; when a0 is 0 it falls into v0 = 0x2222; either way it returns with v1 = 0x3333 set in
the delay slot, so a caller can tell which of its blocks ran. 0xBFC03A88 is a block of its own (a resume point).
"""
import json
import os
import struct
import sys

ROM_BASE = 0x1FC00000
ROUTINE = [
    (0x1FC03A78, 0x34021111),  # ori  v0, zero, 0x1111
    (0x1FC03A7C, 0x14800002),  # bne  a0, zero, 0x1FC03A88
    (0x1FC03A80, 0x00000000),  # nop
    (0x1FC03A84, 0x34022222),  # ori  v0, zero, 0x2222
    (0x1FC03A88, 0x03E00008),  # jr   ra
    (0x1FC03A8C, 0x34033333),  # ori  v1, zero, 0x3333
]


def main(out):
    os.makedirs(out, exist_ok=True)
    rom = bytearray(512 * 1024)
    for addr, word in ROUTINE:
        struct.pack_into("<I", rom, addr - ROM_BASE, word)
    with open(os.path.join(out, "rom.bin"), "wb") as f:
        f.write(rom)
    desc = {"regions": [{"name": "disc_read", "rom": "0x1FC03A00", "size": "0x100"}], "entries": ["0xBFC03A78"]}
    with open(os.path.join(out, "rom.json"), "w") as f:
        json.dump(desc, f)


if __name__ == "__main__":
    main(sys.argv[1])
