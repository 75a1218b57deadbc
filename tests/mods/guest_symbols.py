#!/usr/bin/env python3
"""Writes a C header of guest symbol addresses and sizes read with the cross nm from a guest ELF.

usage: guest_symbols.py NM ELF OUT.h PREFIX SYMBOL...
Each SYMBOL gives PREFIX_<SYMBOL>_ADDR and PREFIX_<SYMBOL>_SIZE (bytes); a missing symbol is an error.
"""
import subprocess
import sys


def main(argv):
    if len(argv) < 6:
        sys.stderr.write(__doc__)
        return 2
    nm, elf, out, prefix, names = argv[1], argv[2], argv[3], argv[4], argv[5:]
    text = subprocess.run([nm, "-S", "--defined-only", elf], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 4:
            found[parts[3]] = (int(parts[0], 16) & 0xFFFFFFFF, int(parts[1], 16))
        elif len(parts) == 3 and parts[2] not in found:
            found[parts[2]] = (int(parts[0], 16) & 0xFFFFFFFF, 0)
    lines = ["/* Generated from " + elf + " by guest_symbols.py: do not edit. */", "#pragma once", ""]
    for name in names:
        if name not in found:
            sys.stderr.write(f"guest_symbols.py: {elf}: no symbol {name}\n")
            return 1
        addr, size = found[name]
        up = name.upper()
        lines.append(f"#define {prefix}_{up}_ADDR 0x{addr:08X}u")
        lines.append(f"#define {prefix}_{up}_SIZE {size}u")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
