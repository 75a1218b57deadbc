#!/usr/bin/env python3
"""Memory-card images in the public raw layout, for the end-to-end card test (our own tool, no outside one).

  mcd_tool.py create CARD      writes a 131072-byte card with one save: directory entry 1 in use (0x51, 8192
                               bytes, next block 0xFFFF, XOR checksum), its data in block 1 (frames 64-127);
                               prints frame 64 as hex
  mcd_tool.py frame CARD N     prints frame N as hex
  mcd_tool.py verify CARD      checks the public layout: the size, the header, the checksum of every directory
                               and broken-frame-list frame, and that each directory entry is free or a save whose
                               size and next-block link make sense; prints "ok"
"""
import sys

FRAME = 128
FRAMES = 1024
CARD_BYTES = FRAME * FRAMES


def seal(frame):
    x = 0
    for b in frame[:127]:
        x ^= b
    frame[127] = x


def build():
    card = bytearray(CARD_BYTES)
    header = bytearray(FRAME)
    header[0:2] = b"MC"
    seal(header)
    card[0:FRAME] = header
    for f in range(1, 16):
        d = bytearray(FRAME)
        if f == 1:
            d[0] = 0x51                                # in use, first block of a save
            d[4:8] = (8192).to_bytes(4, "little")      # one block
            d[8:10] = b"\xff\xff"                      # no next block
            name = b"BESLES-99999TOVRIK"
            d[10:10 + len(name)] = name
        else:
            d[0] = 0xA0                                # free
            d[8:10] = b"\xff\xff"
        seal(d)
        card[f * FRAME:(f + 1) * FRAME] = d
    for f in range(16, 36):                            # no broken frames
        d = bytearray(FRAME)
        d[0:4] = b"\xff\xff\xff\xff"
        d[8:10] = b"\xff\xff"
        seal(d)
        card[f * FRAME:(f + 1) * FRAME] = d
    card[63 * FRAME:64 * FRAME] = header
    for f in range(64, 128):                           # block 1: the save's data
        for i in range(FRAME):
            card[f * FRAME + i] = (f * 13 + i * 7 + 3) & 0xFF
    card[64 * FRAME:64 * FRAME + 2] = b"SC"
    for i in range(128 * FRAME, CARD_BYTES):
        card[i] = 0xFF
    return card


def frame_hex(card, n):
    return card[n * FRAME:(n + 1) * FRAME].hex()


# Directory entry states: in use as a save's first, middle or last block, or free (0xA0, or 0xA1-0xA3 for the
# blocks of a deleted save).
USED_FIRST = 0x51
STATES = (0x51, 0x52, 0x53, 0xA0, 0xA1, 0xA2, 0xA3)


def verify(card):
    if len(card) != CARD_BYTES:
        return "size %d, not %d" % (len(card), CARD_BYTES)
    if card[0:2] != b"MC":
        return "no MC header"
    for f in range(0, 36):
        d = card[f * FRAME:(f + 1) * FRAME]
        x = 0
        for b in d[:127]:
            x ^= b
        if x != d[127]:
            return "frame %d: checksum %02x, stored %02x" % (f, x, d[127])
    for f in range(1, 16):
        d = card[f * FRAME:(f + 1) * FRAME]
        if d[0] not in STATES:
            return "directory entry %d: state %02x" % (f, d[0])
        size = int.from_bytes(d[4:8], "little")
        if d[0] == USED_FIRST and (size == 0 or size % 8192):
            return "directory entry %d: a save of %d bytes" % (f, size)
        link = int.from_bytes(d[8:10], "little")
        if link != 0xFFFF and link > 14:
            return "directory entry %d: next block %d" % (f, link)
    return None


def main(argv):
    if len(argv) == 3 and argv[1] == "create":
        card = build()
        with open(argv[2], "wb") as f:
            f.write(card)
        print(frame_hex(card, 64))
        return 0
    if len(argv) == 4 and argv[1] == "frame":
        with open(argv[2], "rb") as f:
            print(frame_hex(f.read(), int(argv[3])))
        return 0
    if len(argv) == 3 and argv[1] == "verify":
        with open(argv[2], "rb") as f:
            problem = verify(f.read())
        print(problem or "ok")
        return 1 if problem else 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
