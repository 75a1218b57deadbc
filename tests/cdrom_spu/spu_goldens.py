#!/usr/bin/env python3
"""Writes the SPU tests' golden scenarios, computed by the Python models (never recorded from the runtime):

  voice.scn, voice.out   one looping voice alone through attack, decay, sustain and key off (spu_voice_model)
  mix.scn, mix.out,      24 voices with noise, reverb, CD input, capture, transfers and the interrupt
  mix.ram                (spu_mixer_model); mix.ram is sound RAM at the end
  tone_peak.txt          the steady peak of spu_tone.exe's voice (spu_voice_model)

Usage: spu_goldens.py <output folder> <path of tests/guest/programs/spu_tone.h>

Scenario lines, applied in order once the SPU has mixed <frame> frames (.out: every frame as int16 left, right):
  ram <addr> <hex bytes>          sound RAM before the run (addresses 8-aligned, lengths a multiple of 4)
  w <frame> <addr> <value>        register write
  r <frame> <addr> <value>        register read and the value it must give
  cd <frame> <hex int16 pairs>    CD audio push
  end <frames> <interrupts> <key ons>
"""
import math
import os
import random
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from spu_mixer_model import Spu  # noqa: E402
from spu_voice_model import play_voice_alone  # noqa: E402

SPUCNT, MAIN_L, MAIN_R, KON_LO, KON_HI, KOFF_LO, KOFF_HI = 0x1F801DAA, 0x1F801D80, 0x1F801D82, 0x1F801D88, \
    0x1F801D8A, 0x1F801D8C, 0x1F801D8E


def voice_reg(v, r):
    return 0x1F801C00 + 16 * v + 2 * r


def random_block(rng, flags):
    header = rng.randint(0, 7) << 4 | rng.randint(0, 15)
    return bytes([header, flags] + [rng.randint(0, 255) for _ in range(14)])


def write_frames(path, frames):
    with open(path, "wb") as f:
        f.write(b"".join(struct.pack("<hh", l, r) for l, r in frames))


# ---- One voice alone -------------------------------------------------------------------------------------------
def voice_scenario(out_dir):
    rng = random.Random(30)
    start = 0x2000
    blocks = [random_block(rng, 0x04)] + [random_block(rng, 0x00) for _ in range(4)] + [random_block(rng, 0x03)]
    blocks[2] = bytes([0x5D]) + blocks[2][1:]  # shift 13 and filter 5, both out of range
    data = b"".join(blocks)
    ram = bytearray(0x80000)
    ram[start:start + len(data)] = data

    regs = [0] * 8
    regs[0] = 0xC033      # left: sweep, exponential, increasing, rate 0x33
    regs[1] = 0x2800      # right: fixed
    regs[2] = 0x0E37
    regs[3] = start // 8
    regs[4] = 0x9C69      # attack exponential rate 0x1C, decay shift 6, sustain level 9
    regs[5] = 0xCC25      # sustain exponential decreasing rate 0x30, release exponential shift 5
    regs[7] = 0
    main = [0x3FFF, 0x3FFF]
    writes = [(0, "main_r", 0xA038), (0, "key_on", 0), (1500, 2, 0x2345), (2000, 0, 0x9020),
              (3000, "key_off", 0)]
    lines = ["ram %05X %s" % (start, data.hex())]
    lines.append("w 0 %08X 8000" % SPUCNT)
    lines += ["w 0 %08X %04X" % (MAIN_L, main[0]), "w 0 %08X %04X" % (MAIN_R, main[1])]
    for r in (0, 1, 2, 3, 4, 5, 7):
        lines.append("w 0 %08X %04X" % (voice_reg(0, r), regs[r]))
    for frame, what, value in writes:
        if what == "key_on":
            lines.append("w %d %08X 0001" % (frame, KON_LO))
        elif what == "key_off":
            lines.append("w %d %08X 0001" % (frame, KOFF_LO))
        elif what == "main_r":
            lines.append("w %d %08X %04X" % (frame, MAIN_R, value))
        else:
            lines.append("w %d %08X %04X" % (frame, voice_reg(0, what), value))
    frames = play_voice_alone(ram, list(regs), list(main), 4096, writes)
    lines.append("end 4096 0 1")
    with open(os.path.join(out_dir, "voice.scn"), "w") as f:
        f.write("\n".join(lines) + "\n")
    write_frames(os.path.join(out_dir, "voice.out"), frames)


# ---- The whole SPU -------------------------------------------------------------------------------------------------
REVERB = {  # register index: value (a room-like setting made up for the test, work area 0x60000-0x7FFFF)
    0xE0: 0x00E3, 0xE1: 0x00A9, 0xE2: 0x6F60, 0xE3: 0x4FA8, 0xE4: 0xBCE0, 0xE5: 0x4510, 0xE6: 0xBEF0,
    0xE7: 0xB4C0, 0xE8: 0x5280, 0xE9: 0x4EC0, 0xEA: 0x0904, 0xEB: 0x0876, 0xEC: 0x0824, 0xED: 0x0803,
    0xEE: 0x07C3, 0xEF: 0x079B, 0xF0: 0x0725, 0xF1: 0x06D9, 0xF2: 0x0697, 0xF3: 0x0641, 0xF4: 0x05E7,
    0xF5: 0x057F, 0xF6: 0x0513, 0xF7: 0x04BF, 0xF8: 0x0467, 0xF9: 0x0425, 0xFA: 0x03B6, 0xFB: 0x0303,
    0xFC: 0x01E3, 0xFD: 0x0135, 0xFE: 0x7000, 0xFF: 0x7000,
}


def mix_scenario(out_dir):
    rng = random.Random(39)
    spu = Spu()
    events = []  # (frame, line kind, payload)

    def w(frame, addr, value):
        events.append((frame, "w", (addr, value & 0xFFFF)))

    def r(frame, addr):
        events.append((frame, "r", addr))

    def cd(frame, frames):
        events.append((frame, "cd", frames))

    # Sample data: one stream per voice; some loop from their first block, some from a middle one, four end.
    ram_lines = []
    streams = []
    for v in range(24):
        start = 0x2000 + 0x400 * v
        n = rng.randint(2, 12)
        flags = [rng.choice((0, 0, 0, 4)) for _ in range(n)]
        flags[0] = 0x04 if v % 3 else 0x00
        flags[-1] = 0x01 if v >= 20 else 0x03
        data = b"".join(random_block(rng, f) for f in flags)
        spu.ram[start:start + len(data)] = data
        ram_lines.append("ram %05X %s" % (start, data.hex()))
        streams.append((start, n))

    cnt = 0xB185  # on, noise step 1 shift 12, reverb on, CD audio heard and sent to reverb
    w(0, 0x1F801DA2, 0xC000)
    for index, value in REVERB.items():
        w(0, 0x1F801C00 + 2 * index, value)
    w(0, 0x1F801D84, 0x3000)
    w(0, 0x1F801D86, 0x3000)
    for v in range(24):
        for side in (0, 1):
            if rng.random() < 0.5:
                value = rng.randint(0, 0x7FFF)
            else:
                value = 0x8000 | rng.randint(0, 7) << 12 | rng.randint(0, 0x7F)
            w(0, voice_reg(v, side), value)
        w(0, voice_reg(v, 2), 0x1000 if v % 5 == 0 else rng.randint(0x100, 0x3FFF))
        w(0, voice_reg(v, 3), streams[v][0] // 8)
        w(0, voice_reg(v, 4), rng.randint(0, 0xFFFF))
        w(0, voice_reg(v, 5), rng.randint(0, 0xFFFF))
    w(0, 0x1F801D94, 1 << 5)          # noise: voices 5 and 17
    w(0, 0x1F801D96, 1 << 1)
    w(0, 0x1F801D98, rng.randint(0, 0xFFFF))
    w(0, 0x1F801D9A, rng.randint(0, 0xFF))
    w(0, 0x1F801D90, 0xFFFF)          # pitch modulation: no effect
    w(0, 0x1F801DB0, 0x5000)
    w(0, 0x1F801DB2, 0xB000)
    w(0, MAIN_L, 0x3000)
    w(0, MAIN_R, 0x3800)
    w(0, SPUCNT, cnt)
    cd(0, [(int(9000 * math.sin(k / 13.0)), int(-7000 * math.cos(k / 29.0))) for k in range(3000)])
    w(0, KON_LO, 0x0FFF)
    w(97, KON_LO, 0xF000)
    w(97, KON_HI, 0x00FF)

    watch = [0x1F801D9C, 0x1F801D9E, 0x1F801DAE, 0x1F801DB8, 0x1F801DBA, MAIN_L, MAIN_R]
    for f in range(256, 8192, 512):
        for addr in watch:
            r(f, addr)
        for v in rng.sample(range(24), 6):
            r(f, voice_reg(v, 6))
            r(f, voice_reg(v, 0))
            r(f, 0x1F801E00 + 4 * v + 2)
            r(f, voice_reg(v, 7))

    w(500, KOFF_LO, 0x0215)
    w(500, KOFF_HI, 0x0011)
    for v in (2, 9, 14):
        w(1000, voice_reg(v, 2), rng.randint(0x200, 0x3FFF))
        w(1000, voice_reg(v, 0), 0x8000 | rng.randint(0, 7) << 12 | rng.randint(0, 0x7F))
    w(1000, KON_LO, (1 << 2) | (1 << 9) | (1 << 14))
    w(1000, MAIN_R, 0xE05A)  # sweep: exponential, decreasing

    # A new block written through the FIFO over voice 4's second block.
    w(1500, 0x1F801DA6, (streams[4][0] + 16) // 8)
    for k in range(8):
        w(1500, 0x1F801DA8, rng.randint(0, 0xFFFF))

    # The interrupt on a unit of voice 7's stream, acknowledged and armed again later.
    w(2000, 0x1F801DA4, (streams[7][0] + 8) // 8)
    w(2000, SPUCNT, cnt | 0x40)
    r(2600, 0x1F801DAE)
    w(2601, SPUCNT, cnt)
    w(2602, SPUCNT, cnt | 0x40)
    r(3500, 0x1F801DAE)

    cd(3000, [(rng.randint(-32768, 32767), rng.randint(-32768, 32767)) for _ in range(4000)])
    w(4000, KOFF_LO, 0xFFFF)
    w(4000, KOFF_HI, 0x00FF)
    w(4500, KON_LO, 0x8421)
    w(4500, KON_HI, 0x0042)
    w(5000, 0x1F801DA2, 0xD000)  # a smaller work area, moving the reverb position
    w(6000, SPUCNT, cnt & 0x7FFF)  # SPU off for 200 frames
    w(6200, SPUCNT, cnt)
    w(7000, SPUCNT, (cnt & ~(0xF << 10) & ~(3 << 8)) | (3 << 8) | (5 << 10))
    w(7000, 0x1F801D98, 0xFFFF)
    w(7001, SPUCNT, ((cnt & ~(0xF << 10) & ~(3 << 8)) | (3 << 8) | (5 << 10)) & ~0x80)  # reverb off, still heard
    cd(7100, [(rng.randint(-32768, 32767), rng.randint(-32768, 32767)) for _ in range(500)])

    total = 8192
    events.sort(key=lambda e: e[0])
    out = []
    lines = list(ram_lines)
    i = 0
    for f in range(total + 1):
        while i < len(events) and events[i][0] == f:
            _, kind, payload = events[i]
            if kind == "w":
                spu.write(*payload)
                lines.append("w %d %08X %04X" % (f, payload[0], payload[1]))
            elif kind == "r":
                lines.append("r %d %08X %04X" % (f, payload, spu.read(payload)))
            else:
                spu.cd_push(payload)
                lines.append("cd %d %s" % (f, b"".join(struct.pack("<hh", a, b) for a, b in payload).hex()))
            i += 1
        if f < total:
            out.append(spu.frame())
    lines.append("end %d %d %d" % (total, len(spu.irqs), spu.key_ons))
    with open(os.path.join(out_dir, "mix.scn"), "w") as fh:
        fh.write("\n".join(lines) + "\n")
    write_frames(os.path.join(out_dir, "mix.out"), out)
    with open(os.path.join(out_dir, "mix.ram"), "wb") as fh:
        fh.write(bytes(spu.ram))


# ---- spu_tone.exe's steady peak -----------------------------------------------------------------------------------
def tone_peak(out_dir, header):
    text = open(header).read()
    block = bytes(int(x, 16) for x in re.search(r"#define SPU_TONE_BLOCK ([^\n]+)", text).group(1).split(","))

    def num(name):
        return int(re.search(r"#define %s\s+(0x[0-9A-Fa-f]+)" % name, text).group(1), 16)

    addr = num("SPU_TONE_ADDR")
    ram = bytearray(0x80000)
    ram[addr:addr + 16] = block
    regs = [num("SPU_TONE_VOLUME"), num("SPU_TONE_VOLUME"), num("SPU_TONE_PITCH"), addr // 8,
            num("SPU_TONE_ADSR1"), num("SPU_TONE_ADSR2"), 0, 0]
    main = [num("SPU_TONE_MAIN_VOLUME")] * 2
    frames = play_voice_alone(ram, regs, main, 1200, [(0, "key_on", 0)])
    steady = frames[200:]
    with open(os.path.join(out_dir, "tone_peak.txt"), "w") as fh:
        fh.write("%d %d\n" % (max(abs(l) for l, _ in steady), max(abs(r) for _, r in steady)))


def main():
    out_dir, header = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    voice_scenario(out_dir)
    mix_scenario(out_dir)
    tone_peak(out_dir, header)


if __name__ == "__main__":
    main()
