#!/usr/bin/env python3
"""Packs a little-endian MIPS ELF executable into a PS-X EXE file.

The image spans every PT_LOAD segment from the lowest address; file bytes are copied in, the space past the
last segment's file bytes is BSS. The image is padded with zeros to a multiple of 2048 bytes, as console
loaders read whole sectors. Header (2048 bytes, little-endian): "PS-X EXE" at 0x000, entry PC 0x010,
GP 0x014, load address 0x018, image size 0x01C, BSS address 0x028, BSS size 0x02C, stack base 0x030,
region text at 0x04C.

usage: psxexe_pack.py input.elf output.exe [--stack 0x801FFF00]
"""
import argparse
import struct
import sys

PT_LOAD = 1
SECTOR = 2048


def fail(msg):
    print(f"psxexe_pack: {msg}", file=sys.stderr)
    sys.exit(1)


def read_elf(data):
    if data[:4] != b"\x7fELF":
        fail("not an ELF file")
    if data[4] != 1 or data[5] != 1:
        fail("not a 32-bit little-endian ELF file")
    (e_type, e_machine, _ver, e_entry, e_phoff, _shoff, _flags, _ehsize, e_phentsize, e_phnum) = struct.unpack_from(
        "<HHIIIIIHHH", data, 16)
    if e_machine != 8:
        fail(f"not a MIPS ELF file (machine {e_machine})")
    segs = []
    for i in range(e_phnum):
        p_type, p_offset, p_vaddr, _paddr, p_filesz, p_memsz, _flags, _align = struct.unpack_from(
            "<IIIIIIII", data, e_phoff + i * e_phentsize)
        if p_type == PT_LOAD and p_memsz > 0:
            segs.append((p_vaddr, data[p_offset:p_offset + p_filesz], p_memsz))
    if not segs:
        fail("no loadable segment")
    return e_entry, sorted(segs)


def pack(elf_bytes, stack):
    entry, segs = read_elf(elf_bytes)
    base = segs[0][0]
    file_end = max(v + len(b) for v, b, _ in segs)
    mem_end = max(v + m for v, _, m in segs)
    image = bytearray(file_end - base)
    for vaddr, body, _ in segs:
        image[vaddr - base:vaddr - base + len(body)] = body
    if len(image) % SECTOR:
        image += bytes(SECTOR - len(image) % SECTOR)
    bss_addr = base + len(image)
    bss_size = max(0, mem_end - bss_addr)
    header = bytearray(SECTOR)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, entry, 0, base, len(image))
    struct.pack_into("<II", header, 0x28, bss_addr if bss_size else 0, bss_size)
    struct.pack_into("<II", header, 0x30, stack, 0)
    marker = b"Tovrik guest test program"
    header[0x4C:0x4C + len(marker)] = marker
    return bytes(header) + bytes(image)


def main():
    ap = argparse.ArgumentParser(description="Pack a MIPS ELF into a PS-X EXE")
    ap.add_argument("input")
    ap.add_argument("output")
    ap.add_argument("--stack", default="0x801FFF00")
    args = ap.parse_args()
    with open(args.input, "rb") as f:
        data = f.read()
    out = pack(data, int(args.stack, 0))
    with open(args.output, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
