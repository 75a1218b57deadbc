#!/usr/bin/env python3
"""Writes the ROM image and code description the real module build compiles: the code generator's small test ROM
plus one function without load hazards (a counted loop, a multiply, a store), whose compiled and interpreted runs
must end alike, and an event handler that counts its calls, delivered through the image's DeliverEvent anchor.

usage: make_module_rom.py OUTDIR   (writes OUTDIR/test_bios.bin and OUTDIR/test_bios.json)
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "codegen"))
import make_test_bios as base  # noqa: E402

R, I = base.R, base.I
ZERO, V0, A0, A1, T0, T1, RA = base.ZERO, base.V0, base.A0, base.A1, base.T0, base.T1, base.RA
T2, T3 = 10, 11

# 0xBFC00100: [a0 + 4] = v0 = (n + (n - 1) + ... + 1) * a1 with n = [a0]
LOOP = {
    0x100: I(9, ZERO, T0, 0),              # addiu t0, zero, 0
    0x104: I(0x23, A0, T1, 0),             # lw t1, 0(a0)
    0x108: base.NOP,
    0x10C: R(0x21, rs=T0, rt=T1, rd=T0),   # addu t0, t0, t1
    0x110: I(9, T1, T1, -1),               # addiu t1, t1, -1
    0x114: I(5, T1, ZERO, -3),             # bne t1, zero, 0x10C
    0x118: base.NOP,
    0x11C: R(0x19, rs=T0, rt=A1),          # multu t0, a1
    0x120: R(0x12, rd=V0),                 # mflo v0
    0x124: I(0x2B, A0, V0, 4),             # sw v0, 4(a0)
    0x128: R(8, rs=RA),                    # jr ra
    0x12C: base.NOP,
    # 0xBFC00140: an event handler: [0x80100008] += 1
    0x140: I(0x0F, 0, T2, 0x8010),         # lui t2, 0x8010
    0x144: I(0x23, T2, T3, 8),             # lw t3, 8(t2)
    0x148: base.NOP,
    0x14C: I(9, T3, T3, 1),                # addiu t3, t3, 1
    0x150: I(0x2B, T2, T3, 8),             # sw t3, 8(t2)
    0x154: R(8, rs=RA),                    # jr ra
    0x158: base.NOP,
}
DELIVER_EVENT_ANCHOR = "0xBFC00170"  # where a handler returns to; never executed


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rom = bytearray(512 * 1024)
    for off, w in {**base.PROGRAM, **LOOP}.items():
        struct.pack_into("<I", rom, off, w)
    desc = json.loads(json.dumps(base.DESCRIPTION))
    desc["regions"][0]["size"] = "0x180"
    desc["entries"] += ["0xBFC00100", "0xBFC00140"]
    desc["deliver_event_ret"] = DELIVER_EVENT_ANCHOR
    with open(os.path.join(out, "test_bios.bin"), "wb") as f:
        f.write(rom)
    with open(os.path.join(out, "test_bios.json"), "w") as f:
        json.dump(desc, f, indent=1, sort_keys=True)
        f.write("\n")


if __name__ == "__main__":
    main()
