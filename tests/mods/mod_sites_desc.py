#!/usr/bin/env python3
"""Writes a title description (JSON) whose mod_sites hold the one addiu with immediate IMM inside FUNC, and a C
header naming that site (MODS_SITE_ADDR) and its word (MODS_SITE_WORD) for the test plugin.

usage: mod_sites_desc.py NM ELF EXE OUT.json OUT.h FUNC IMM
The function's range comes from the cross nm, its words from the EXE (text address at 0x18, image after 2 KiB).
"""
import json
import struct
import subprocess
import sys


def main(argv):
    if len(argv) != 8:
        sys.stderr.write(__doc__)
        return 2
    nm, elf, exe_path, out, header, func, imm = argv[1:7] + [int(argv[7], 0)]
    text = subprocess.run([nm, "-S", "--defined-only", elf], check=True, capture_output=True, text=True).stdout
    start = size = None
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[3] == func:
            start, size = int(parts[0], 16) & 0xFFFFFFFF, int(parts[1], 16)
    if start is None:
        sys.stderr.write(f"mod_sites_desc.py: {elf}: no sized symbol {func}\n")
        return 1
    exe = open(exe_path, "rb").read()
    load = struct.unpack_from("<I", exe, 0x18)[0]
    sites = []
    for a in range(start, start + size, 4):
        word = struct.unpack_from("<I", exe, 0x800 + a - load)[0]
        if word & 0xFC00FFFF == 0x24000000 | imm:
            sites.append(a)
            site_word = word
    if len(sites) != 1:
        sys.stderr.write(f"mod_sites_desc.py: {func}: {len(sites)} addiu with immediate {imm:#x}, want 1\n")
        return 1
    with open(out, "w") as f:
        json.dump({"mod_sites": sites}, f)
        f.write("\n")
    with open(header, "w") as f:
        f.write(f"/* Generated from {exe_path} by mod_sites_desc.py: do not edit. */\n#pragma once\n\n")
        f.write(f"#define MODS_SITE_ADDR 0x{sites[0]:08X}u\n#define MODS_SITE_WORD 0x{site_word:08X}u\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
