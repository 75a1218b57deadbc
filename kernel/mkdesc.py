#!/usr/bin/env python3
"""Makes the code generator's BIOS description of our kernel from its linked ELF and its ROM image.

usage: mkdesc.py KERNEL.elf ROM.bin OUT.json [--layout OUT.h]

The description names the two code regions (the ROM run in place at 0xBFC00000 and the RAM kernel's window,
copied to 0x500), every function symbol as an entry, the image name "OPENBIOS", the shell's physical entry (the
boot-skip anchor), DeliverEvent's return anchor (the instruction after the JALR of its call-out) and the functions
whose loops poll kernel RAM that only the interrupt handling changes (WaitEvent's). The ROM must
be exactly 524288 bytes and must not carry the CRC-32 of an image the runtime treats specially. Errors are one line
on standard error beginning "tovrik-mkdesc: " and exit code 1; nothing is written then.

With --layout, a C header of the kernel's addresses the host needs from its link is written too: the boot record
the host fills when it launches a program itself, the return path of the program Exec runs, the word that tells a
disc boot that could not start its program, and the ROM's CRC-32 (those addresses mean something only in this ROM).
"""
import json
import os
import struct
import sys
import zlib

ROM_BASE = 0x1FC00000
ROM_SIZE = 0x80000
ROM_RUN = 0xBFC00000
IMAGE_NAME = "OPENBIOS"

# CRC-32s the runtime gives a meaning of their own; a kernel that happened to match one would be mistaken for it.
RESERVED_CRCS = {
    0x37157331: "SCPH-1001's (the bus applies store suppressions for it)",
    0xFF3EEB8C: "SCPH-5500's (a retail image BIOS modules are built for)",
    0x8D8CB7E4: "SCPH-5501's (a retail image BIOS modules are built for)",
    0xD786F0B9: "SCPH-5552's (a retail image BIOS modules are built for)",
    0x9C1E9108: "the image the hand-written BIOS fast path belongs to",
}

# Kernel functions whose loops poll kernel RAM that only an interrupt's handling writes (the code generator lets
# them run ahead to the next device event as it does a device register's polls).
POLL_FUNCTIONS = ("kernel_wait_event",)

STT_FUNC = 2
SHT_SYMTAB = 2


class DescError(Exception):
    pass


def elf_symbols(data, path):
    """{name: (value, size, is_function)} of an ELF32 little-endian file's symbol table."""
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        raise DescError(f"{path}: not a 32-bit little-endian ELF file")
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x2E)
    sections = [struct.unpack_from("<IIIIIIIIII", data, shoff + k * shentsize) for k in range(shnum)]
    out = {}
    for sh in sections:
        if sh[1] != SHT_SYMTAB:
            continue
        strtab = sections[sh[6]]
        for off in range(sh[4], sh[4] + sh[5], 16):
            name_off, value, size, info, _other, _shndx = struct.unpack_from("<IIIBBH", data, off)
            end = data.index(b"\0", strtab[4] + name_off)
            name = data[strtab[4] + name_off:end].decode("ascii", "replace")
            if name:
                out[name] = (value, size, (info & 0xF) == STT_FUNC)
    if not out:
        raise DescError(f"{path}: no symbol table")
    return out


def need(symbols, name, path):
    if name not in symbols:
        raise DescError(f"{path}: symbol {name} is missing")
    return symbols[name][0]


def describe(elf, rom, elf_path="kernel.elf", rom_path="rom.bin"):
    """The description (a dict) of a linked kernel and its ROM image; raises DescError."""
    base = os.path.basename(rom_path)
    if len(rom) != ROM_SIZE:
        raise DescError(f"{base}: the ROM image has {len(rom)} bytes, not {ROM_SIZE}")
    crc = zlib.crc32(rom)
    if crc in RESERVED_CRCS:
        raise DescError(f"{base}: CRC-32 0x{crc:08X} is {RESERVED_CRCS[crc]}; change any byte of the kernel")
    sym = elf_symbols(elf, elf_path)
    rom_end = need(sym, "__rom_code_end", elf_path)
    win_start = need(sym, "__kwin_start", elf_path)
    win_end = need(sym, "__kwin_end", elf_path)
    win_lma = need(sym, "__kwin_lma", elf_path)
    if not ROM_RUN < rom_end <= ROM_RUN + ROM_SIZE or rom_end & 3:
        raise DescError(f"{elf_path}: __rom_code_end 0x{rom_end:08X} is not a word inside the ROM")
    if not 0 < win_end - win_start or win_end > 0x10000 or (win_start | win_end) & 3:
        raise DescError(f"{elf_path}: the window 0x{win_start:08X}-0x{win_end:08X} must be non-empty words below "
                        f"0x10000")
    win_rom = win_lma & 0x1FFFFFFF
    if not (ROM_BASE <= win_rom and win_rom + (win_end - win_start) <= ROM_BASE + ROM_SIZE):
        raise DescError(f"{elf_path}: the window's ROM image 0x{win_lma:08X} lies outside the ROM")

    def in_rom(a):
        return ROM_RUN <= a < rom_end

    def in_window(a):
        return win_start <= a < win_end

    entries = sorted(v for v, _, fn in sym.values() if fn)
    for name, (v, _, fn) in sorted(sym.items()):
        if fn and not (in_rom(v) or in_window(v)):
            raise DescError(f"{elf_path}: function {name} at 0x{v:08X} lies in neither the ROM code nor the window")

    shell = need(sym, "shell_main", elf_path)
    if not in_rom(shell):
        raise DescError(f"{elf_path}: shell_main 0x{shell:08X} does not run in place from the ROM")

    # DeliverEvent's anchor: where a handler called by the call-out returns, the word after the JALR's delay slot.
    callout, callout_size, _ = sym.get("kernel_event_callout", (0, 0, False))
    if not callout or not in_window(callout):
        raise DescError(f"{elf_path}: kernel_event_callout is missing or not in the window")
    jalrs = []
    for a in range(callout, callout + callout_size, 4):
        w, = struct.unpack_from("<I", rom, win_rom - ROM_BASE + (a - win_start))
        if w >> 26 == 0 and w & 0x3F == 0x09:
            jalrs.append(a)
    if len(jalrs) != 1:
        raise DescError(f"{elf_path}: kernel_event_callout has {len(jalrs)} JALR instructions, not one")

    # The waits on kernel RAM that only the interrupt handling changes: an event's status, set by its delivery.
    polls = []
    for name in POLL_FUNCTIONS:
        at = need(sym, name, elf_path)
        if not in_window(at):
            raise DescError(f"{elf_path}: {name} 0x{at:08X} is not in the window")
        polls.append(f"0x{at:08X}")

    return {
        "name": IMAGE_NAME,
        "regions": [
            {"name": "rom", "rom": f"0x{ROM_BASE:08X}", "size": f"0x{rom_end - ROM_RUN:X}", "run": f"0x{ROM_RUN:08X}"},
            {"name": "kernel", "rom": f"0x{win_rom:08X}", "size": f"0x{win_end - win_start:X}",
             "run": f"0x{win_start:08X}"},
        ],
        "entries": [f"0x{e:08X}" for e in entries],
        "mod_sites": [],
        "shell_entry": f"0x{shell & 0x1FFFFFFF:08X}",
        "deliver_event_ret": f"0x{jalrs[0] + 8:08X}",
        "patch_ranges": [],
        "poll_functions": polls,
    }


# The symbols the host reads from the link, and the names it knows them by.
LAYOUT_SYMBOLS = [
    ("kernel_boot_record", "OPENBIOS_BOOT_RECORD", "the exec record the shell's caller hands to Exec"),
    ("kernel_exec_return", "OPENBIOS_EXEC_RETURN", "where a program Exec runs returns to"),
    ("kernel_boot_failed", "OPENBIOS_BOOT_FAILED", "a word, non-zero when the disc in the drive could not boot"),
]


def layout(elf, rom, elf_path="kernel.elf"):
    """The text of the layout header: one #define per LAYOUT_SYMBOLS entry, and the ROM's CRC-32, by which the host
    knows that the BIOS it runs is this link; raises DescError."""
    sym = elf_symbols(elf, elf_path)
    lines = ["/* Generated by kernel/mkdesc.py from the kernel's link: addresses the host reads. */",
             "#pragma once"]
    for name, macro, what in LAYOUT_SYMBOLS:
        lines.append(f"#define {macro} 0x{need(sym, name, elf_path):08X}u /* {what} */")
    lines.append(f"#define OPENBIOS_ROM_CRC32 0x{zlib.crc32(rom):08X}u /* the ROM these addresses belong to */")
    return "\n".join(lines) + "\n"


def write_atomically(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    layout_path = None
    if len(argv) == 5 and argv[3] == "--layout":
        layout_path = argv[4]
        argv = argv[:3]
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    elf_path, rom_path, out_path = argv
    try:
        try:
            with open(elf_path, "rb") as f:
                elf = f.read()
            with open(rom_path, "rb") as f:
                rom = f.read()
        except OSError as e:
            raise DescError(f"{e.filename}: {e.strerror}") from None
        desc = describe(elf, rom, elf_path, rom_path)
        header = layout(elf, rom, elf_path) if layout_path else None
    except DescError as e:
        print(f"tovrik-mkdesc: {e}", file=sys.stderr)
        return 1
    write_atomically(out_path, json.dumps(desc, indent=1, sort_keys=True) + "\n")
    if header is not None:
        try:
            with open(layout_path) as f:
                same = f.read() == header
        except OSError:
            same = False
        if not same:  # an unchanged header keeps its time, so nothing that includes it is rebuilt
            write_atomically(layout_path, header)
    return 0


if __name__ == "__main__":
    sys.exit(main())
