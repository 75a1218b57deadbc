#!/usr/bin/env python3
"""Reads and writes boot-state images ("BXSP"), the runtime's savestate container, with the standard library only.

An image is a 36-byte header of nine little-endian u32 (magic, version, BIOS identity, entry PC, codegen hash, ABI
tag, codegen version, section count, layout cookie) and that many sections: u32 id, u32 encoding (0 stored, 1 zlib),
u64 payload length, then the payload. A zlib payload is a u32 uncompressed length followed by the stream.

    bxsp.py info IMAGE                 the header and one line per section (id, name, encoding, length, CRC-32)
    bxsp.py repack IN OUT [--store | --compress]
                                       writes the image again: every section stored, or compressed as the
                                       runtime's file sink does, or (neither) each in its own encoding
    bxsp.py extract IMAGE ID OUT       the decoded payload of the first section with that id
    bxsp.py poke IN OUT ID OFFSET VALUE
                                       writes the u32 VALUE at byte OFFSET of the first section with that id
                                       (decoded), every section in its own encoding

Errors name what is wrong and exit with status 1.
"""
import argparse
import struct
import sys
import zlib

MAGIC = 0x50535842
HEADER = struct.Struct("<9I")
SECTION = struct.Struct("<IIQ")
MAX_BYTES = 64 << 20
NAMES = {
    1: "cpu", 2: "ram", 3: "scratchpad", 4: "interrupts", 5: "root_counters", 6: "clock", 7: "gpu", 8: "vram",
    9: "spu", 10: "spu_ram", 11: "cdrom", 12: "dma", 13: "sio", 14: "dirty_ram", 15: "mdec", 16: "icache",
    17: "mod_memory", 18: "game_started", 19: "cycle_scale", 20: "cpu_timing", 21: "spu_cd_input",
    22: "mod_snapshot_blob",
}
HEADER_FIELDS = ("magic", "version", "bios", "entry", "codegen_hash", "abi_tag", "codegen_version", "sections",
                 "cookie")
# The runtime stores these whatever their length, and everything shorter than 256 bytes.
ALWAYS_STORED = {5, 18, 19}


class ImageError(ValueError):
    pass


class Section:
    def __init__(self, ident, encoding, payload):
        self.id = ident
        self.encoding = encoding
        self.payload = payload  # decoded bytes


class Image:
    def __init__(self, header, sections, trailing=b""):
        self.header = dict(zip(HEADER_FIELDS, header))
        self.sections = sections
        self.trailing = trailing


def read(data):
    """Parses an image; raises ImageError for anything the runtime's loader would not frame."""
    if len(data) < HEADER.size:
        raise ImageError("%d bytes: shorter than the 36-byte header" % len(data))
    header = HEADER.unpack_from(data, 0)
    if header[0] != MAGIC:
        raise ImageError("magic %08X, not BXSP" % header[0])
    count = header[7]
    if not 1 <= count <= 256:
        raise ImageError("section count %d (want 1..256)" % count)
    sections, off = [], HEADER.size
    for n in range(count):
        if len(data) - off < SECTION.size:
            raise ImageError("section %d of %d truncated" % (n + 1, count))
        ident, encoding, length = SECTION.unpack_from(data, off)
        off += SECTION.size
        if length > MAX_BYTES or length > len(data) - off:
            raise ImageError("section %d (id %d): payload of %d bytes does not fit" % (n + 1, ident, length))
        payload = bytes(data[off:off + length])
        off += length
        if encoding == 1:
            if length < 4:
                raise ImageError("section %d (id %d): compressed payload without its length" % (n + 1, ident))
            (raw,) = struct.unpack_from("<I", payload, 0)
            try:
                inflated = zlib.decompressobj().decompress(payload[4:], raw + 1)
            except zlib.error as e:
                raise ImageError("section %d (id %d): %s" % (n + 1, ident, e))
            if len(inflated) != raw:
                raise ImageError("section %d (id %d): inflates to %d bytes, not %d" % (n + 1, ident,
                                                                                       len(inflated), raw))
            payload = inflated
        elif encoding != 0:
            raise ImageError("section %d (id %d): encoding %d" % (n + 1, ident, encoding))
        sections.append(Section(ident, encoding, payload))
    return Image(header, sections, bytes(data[off:]))


def write(image, mode=None):
    """Frames an image: mode "store" stores every section, "compress" follows the runtime's file sink, None keeps
    each section's own encoding. The section count is the number of sections given."""
    out = bytearray()
    header = dict(image.header)
    header["sections"] = len(image.sections)
    out += HEADER.pack(*(header[f] for f in HEADER_FIELDS))
    for s in image.sections:
        if mode == "store":
            encoding = 0
        elif mode == "compress":
            encoding = 1 if len(s.payload) >= 256 and s.id not in ALWAYS_STORED else 0
        else:
            encoding = s.encoding
        body = s.payload
        if encoding == 1:
            body = struct.pack("<I", len(s.payload)) + zlib.compress(s.payload, 1)
        out += SECTION.pack(s.id, encoding, len(body)) + body
    return bytes(out + image.trailing)


def describe(image):
    lines = ["%s=%08X" % (f, image.header[f]) if f not in ("version", "sections", "codegen_version")
             else "%s=%d" % (f, image.header[f]) for f in HEADER_FIELDS]
    for s in image.sections:
        lines.append("section %d %s encoding=%d length=%d crc=%08X" % (
            s.id, NAMES.get(s.id, "unknown"), s.encoding, len(s.payload), zlib.crc32(s.payload)))
    if image.trailing:
        lines.append("trailing=%d" % len(image.trailing))
    return "\n".join(lines) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(description="Boot-state image reader and writer.")
    sub = parser.add_subparsers(dest="command", required=True)
    info = sub.add_parser("info")
    info.add_argument("image")
    repack = sub.add_parser("repack")
    repack.add_argument("input")
    repack.add_argument("output")
    group = repack.add_mutually_exclusive_group()
    group.add_argument("--store", action="store_const", dest="mode", const="store")
    group.add_argument("--compress", action="store_const", dest="mode", const="compress")
    extract = sub.add_parser("extract")
    extract.add_argument("image")
    extract.add_argument("id", type=int)
    extract.add_argument("output")
    poke = sub.add_parser("poke")
    poke.add_argument("input")
    poke.add_argument("output")
    poke.add_argument("id", type=int)
    poke.add_argument("offset", type=lambda t: int(t, 0))
    poke.add_argument("value", type=lambda t: int(t, 0))
    args = parser.parse_args(argv)
    try:
        with open(args.input if args.command in ("repack", "poke") else args.image, "rb") as f:
            image = read(f.read())
        if args.command == "info":
            sys.stdout.write(describe(image))
        elif args.command == "repack":
            with open(args.output, "wb") as f:
                f.write(write(image, args.mode))
        elif args.command == "poke":
            found = [s for s in image.sections if s.id == args.id]
            if not found:
                raise ImageError("no section with id %d" % args.id)
            payload = bytearray(found[0].payload)
            if args.offset < 0 or args.offset + 4 > len(payload):
                raise ImageError("offset %d outside section %d (%d bytes)" % (args.offset, args.id, len(payload)))
            struct.pack_into("<I", payload, args.offset, args.value & 0xFFFFFFFF)
            found[0].payload = bytes(payload)
            with open(args.output, "wb") as f:
                f.write(write(image))
        else:
            found = [s for s in image.sections if s.id == args.id]
            if not found:
                raise ImageError("no section with id %d" % args.id)
            with open(args.output, "wb") as f:
                f.write(found[0].payload)
    except (OSError, ImageError) as e:
        sys.stderr.write("bxsp: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
