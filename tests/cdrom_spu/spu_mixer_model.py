#!/usr/bin/env python3
"""A model of the whole SPU as the guest sees it, written from the console's rules alone: 24 hardware voices (from
spu_voice_model), the noise generator, the CD audio input, the capture buffers, the reverb unit at half rate, the
main volume, the register file with key on and off, the transfer FIFO and the address-hit interrupt.

It mixes one frame at a time; nothing in it is shared with the runtime's code.
"""
from spu_voice_model import (ADSR1, ADSR2, PITCH, VOL_L, VOL_R, Sweep, Voice, as_s16, clamp16, volume_of)

BASE = 0x1F801C00
SPUCNT, SPUSTAT = 0xD5, 0xD7


class Spu:
    def __init__(self):
        self.regs = [0] * 256
        self.ram = bytearray(0x80000)
        self.voices = [Voice() for _ in range(24)]
        self.sweeps = [[Sweep(), Sweep()] for _ in range(24)]
        self.main = [Sweep(), Sweep()]
        self.endx = 0
        self.irq_flag = False
        self.irqs = []  # byte addresses of the interrupts raised
        self.capture = 0
        self.transfer = 0
        self.noise = 0
        self.noise_timer = 0
        self.rev_cur = 0
        self.rev_phase = 0
        self.hold = [0, 0]
        self.rev_out = [0, 0]
        self.cd = []  # pending CD frames, oldest first
        self.cd_pushed = 0
        self.key_ons = 0

    # ---- registers ------------------------------------------------------------------------------------------
    def voice_regs(self, v):
        return self.regs[v * 8:v * 8 + 8]

    def touch(self, addr, size):
        """The address-hit check before an access."""
        if not (self.regs[SPUCNT] & 0x40) or self.irq_flag:
            return
        addr &= 0x7FFFF
        for unit in range(addr // 8, (addr + size - 1) // 8 + 1):
            if unit == self.regs[0xD2]:
                self.irq_flag = True
                self.irqs.append(unit * 8)
                return

    def write(self, addr, value):
        value &= 0xFFFF
        i = (addr - BASE) // 2
        self.regs[i] = value
        if i < 0xC0:
            v, r = divmod(i, 8)
            if r in (VOL_L, VOL_R):
                self.sweeps[v][r].write(value)
            elif r == 7:
                self.voices[v].repeat = (value * 8) & 0x7FFF0
            return
        if i in (0xC0, 0xC1):
            self.main[i - 0xC0].write(value)
        elif i in (0xC4, 0xC5):
            first = 0 if i == 0xC4 else 16
            for b in range(16):
                if value >> b & 1 and first + b < 24:
                    v = first + b
                    regs = self.voice_regs(v)
                    self.voices[v].key_on(regs)
                    self.endx &= ~(1 << v)
                    self.key_ons += 1
        elif i in (0xC6, 0xC7):
            first = 0 if i == 0xC6 else 16
            for b in range(16):
                if value >> b & 1 and first + b < 24:
                    self.voices[first + b].key_off()
        elif i == 0xD1:
            self.rev_cur = value * 8
        elif i == 0xD2:
            self.touch(self.transfer, 2)
        elif i == 0xD3:
            self.transfer = value * 8
            self.touch(self.transfer, 2)
        elif i == 0xD4:
            self.touch(self.transfer, 2)
            if self.transfer + 1 <= 0x7FFFF:
                self.ram[self.transfer] = value & 0xFF
                self.ram[self.transfer + 1] = value >> 8
            self.transfer = (self.transfer + 2) & 0x7FFFF
        elif i == SPUCNT:
            if not value & 0x40:
                self.irq_flag = False
            else:
                self.touch(self.transfer, 2)

    def read(self, addr):
        if 0x1F801E00 <= addr < 0x1F801E60:
            v, side = (addr - 0x1F801E00) // 4, (addr >> 1) & 1
            return volume_of(self.regs[v * 8 + side], self.sweeps[v][side].level) & 0xFFFF
        i = (addr - BASE) // 2
        if i < 0xC0:
            v, r = divmod(i, 8)
            if r in (0, 1) and self.regs[i] & 0x8000:
                return self.sweeps[v][r].level & 0xFFFF
            if r == 6:
                return self.voices[v].level
            return self.regs[i]
        if i in (0xC0, 0xC1) and self.regs[i] & 0x8000:
            return self.main[i - 0xC0].level & 0xFFFF
        if i == 0xCE:
            return self.endx & 0xFFFF
        if i == 0xCF:
            return (self.endx >> 16) & 0xFF
        if i == SPUSTAT:
            c = self.regs[SPUCNT]
            return (c & 0x3F) | (0x40 if self.irq_flag else 0) | ((c >> 5 & 1) << 7) | ((self.capture >> 9 & 1) << 11)
        if i in (0xDC, 0xDD):
            side = i - 0xDC
            return volume_of(self.regs[0xC0 + side], self.main[side].level) & 0xFFFF
        return self.regs[i]

    def cd_push(self, frames):
        self.cd.extend(frames)
        self.cd_pushed += len(frames)
        assert len(self.cd) <= 352800

    # ---- RAM ------------------------------------------------------------------------------------------------
    def ram16(self, a):
        return as_s16(self.ram[a] | self.ram[a + 1] << 8)

    def put16(self, a, v):
        self.ram[a] = v & 0xFF
        self.ram[(a + 1) & 0x7FFFF] = (v >> 8) & 0xFF

    # ---- reverb -----------------------------------------------------------------------------------------------
    def reverb(self, in_l, in_r, on):
        r = self.regs
        base = r[0xD1] * 8
        size = 0x80000 - base

        def at(reg, d=0):
            return (base + (self.rev_cur - base + r[reg] * 8 + d) % size) & 0x7FFFE

        def rd(a):
            self.touch(a, 2)
            return self.ram16(a)

        def wr(a, v):
            self.touch(a, 2)
            self.put16(a, v)

        def vol(reg):
            return as_s16(r[reg])

        lin = (vol(0xFE) * in_l) >> 15
        rin = (vol(0xFF) * in_r) >> 15
        # (m, d, input) per reflection: same side left, right; different side left, right.
        for m, d, x in ((0xEA, 0xF0, lin), (0xEB, 0xF1, rin), (0xF2, 0xF9, lin), (0xF3, 0xF8, rin)):
            prev = rd(at(m, -2))
            if on:
                delayed = rd(at(d))
                wr(at(m), clamp16(prev + ((vol(0xE2) * (x + ((vol(0xE7) * delayed) >> 15) - prev)) >> 15)))
            else:
                self.touch(at(d), 2)
        left = sum((vol(0xE3 + k) * rd(at(m))) >> 15 for k, m in enumerate((0xEC, 0xEE, 0xF4, 0xF6)))
        right = sum((vol(0xE3 + k) * rd(at(m))) >> 15 for k, m in enumerate((0xED, 0xEF, 0xF5, 0xF7)))

        d1 = -r[0xE0] * 8
        left = clamp16(left - ((vol(0xE8) * rd(at(0xFA, d1))) >> 15))
        if on:
            wr(at(0xFA), left)
        a1l = rd(at(0xFA, d1))
        right = clamp16(right - ((vol(0xE8) * rd(at(0xFB, d1))) >> 15))
        if on:
            wr(at(0xFB), right)
        a1r = rd(at(0xFB, d1))

        d2 = -r[0xE1] * 8
        left = ((vol(0xE8) * left) >> 15) + a1l
        left = clamp16(left - ((vol(0xE9) * rd(at(0xFC, d2))) >> 15))
        if on:
            wr(at(0xFC), left)
        a2l = rd(at(0xFC, d2))
        right = ((vol(0xE8) * right) >> 15) + a1r
        right = clamp16(right - ((vol(0xE9) * rd(at(0xFD, d2))) >> 15))
        if on:
            wr(at(0xFD), right)
        a2r = rd(at(0xFD, d2))

        self.rev_out = [(vol(0xC2) * clamp16(a2l + ((vol(0xE9) * left) >> 15))) >> 15,
                        (vol(0xC3) * clamp16(a2r + ((vol(0xE9) * right) >> 15))) >> 15]
        nxt = (self.rev_cur + 2) & 0x7FFFE
        self.rev_cur = nxt if nxt > base else base

    # ---- one output frame ---------------------------------------------------------------------------------------
    def frame(self):
        c = self.regs[SPUCNT]
        if not c & 0x8000:
            return (0, 0)
        mains = [volume_of(self.regs[0xC0 + s], self.main[s].level) for s in (0, 1)]
        for s in (0, 1):
            self.main[s].step(self.regs[0xC0 + s])
        noise_mask = self.regs[0xCA] | self.regs[0xCB] << 16
        rev_mask = self.regs[0xCC] | self.regs[0xCD] << 16
        dry = [0, 0]
        wet = [0, 0]
        captured = {1: 0, 3: 0}
        any_runs = any(self.voices[v].runs(self.regs[v * 8:v * 8 + 8]) for v in range(24))
        if any_runs:
            for v in range(24):
                regs = self.regs[v * 8:v * 8 + 8]
                for s in (0, 1):
                    self.sweeps[v][s].step(regs[s])
                vols = [volume_of(regs[s], self.sweeps[v][s].level) for s in (0, 1)]
                voice = self.voices[v]
                if not voice.runs(regs):
                    continue
                noise = self.noise if noise_mask >> v & 1 else None
                s, ended = voice.sample(self.ram, regs, noise, self.touch)
                self.regs[v * 8 + 7] = regs[7]  # a loop-start block sets the repeat register
                if ended:
                    self.endx |= 1 << v
                if v in captured:
                    captured[v] = s
                for side in (0, 1):
                    part = (vols[side] * s) >> 15
                    dry[side] += part
                    if rev_mask >> v & 1:
                        wet[side] += part
        if self.cd:
            cd = self.cd.pop(0)
        else:
            cd = (0, 0)
        if c & 1:
            for side in (0, 1):
                part = (cd[side] * as_s16(self.regs[0xD8 + side])) >> 15
                dry[side] += part
                if c & 4:
                    wet[side] += part
        for offset, value in ((0, cd[0]), (0x400, cd[1]), (0x800, captured[1]), (0xC00, captured[3])):
            a = (self.capture + offset) & 0x7FFFF
            self.touch(a, 2)
            self.put16(a, value)
        self.capture = (self.capture + 2) & 0x3FF

        self.noise_timer -= ((c >> 8) & 3) + 4
        if self.noise_timer < 0:
            n = self.noise
            self.noise = ((n << 1) | (((n >> 15) ^ (n >> 12) ^ (n >> 11) ^ (n >> 10) ^ 1) & 1)) & 0xFFFF
            self.noise_timer += 0x20000 >> ((c >> 10) & 0xF)
            if self.noise_timer < 0:
                self.noise_timer += 0x20000 >> ((c >> 10) & 0xF)

        if self.rev_phase == 0:
            self.hold = list(wet)
            rev = list(self.rev_out)
        else:
            before = list(self.rev_out)
            self.reverb(clamp16((wet[0] + self.hold[0]) >> 1), clamp16((wet[1] + self.hold[1]) >> 1),
                        bool(c & 0x80))
            rev = [(before[s] + self.rev_out[s]) >> 1 for s in (0, 1)]
        self.rev_phase ^= 1
        return tuple(min((mains[s] * clamp16(dry[s] + rev[s])) >> 15, 0x7FFF) for s in (0, 1))
