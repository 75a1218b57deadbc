#!/usr/bin/env python3
"""A plain model of one SPU voice, written from the console's formulas alone: ADPCM block decode, loop flags, pitch
stepping, 4-point Gaussian interpolation, the ADSR envelope, the volume sweeps, and the voice and main volume.

It knows nothing of the runtime's code. `play_voice_alone` gives the SPU's output frames for one hardware voice that
plays by itself (no reverb, no CD audio), which the SPU must reproduce sample for sample; the fuller mixer model
(spu_mixer_model.py) builds on the same pieces.
"""

GAUSS = [
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 3,
    3, 4, 4, 5, 5, 6, 7, 7, 8, 9, 9, 10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 21, 22, 24, 25, 27, 28, 30, 32, 33, 35, 37,
    39, 41, 44, 46, 48, 51, 53, 56, 58, 61, 64, 67, 70, 73, 77, 80,
    84, 87, 91, 95, 99, 103, 107, 111, 116, 120, 125, 130, 135, 140, 145, 150,
    156, 161, 167, 173, 179, 186, 192, 199, 205, 212, 219, 227, 234, 242, 250, 257,
    266, 274, 283, 291, 300, 309, 319, 328, 338, 348, 358, 369, 379, 390, 401, 412,
    424, 436, 448, 460, 473, 485, 498, 512, 525, 539, 553, 567, 582, 597, 612, 627,
    643, 659, 675, 692, 708, 726, 743, 761, 779, 797, 816, 835, 854, 874, 894, 914,
    935, 956, 977, 999, 1020, 1043, 1066, 1089, 1112, 1136, 1160, 1184, 1209, 1234, 1260, 1286,
    1312, 1339, 1366, 1394, 1422, 1450, 1479, 1508, 1537, 1567, 1598, 1628, 1660, 1691, 1723, 1756,
    1789, 1822, 1856, 1890, 1924, 1959, 1995, 2031, 2067, 2104, 2141, 2179, 2217, 2256, 2295, 2334,
    2374, 2415, 2456, 2497, 2539, 2582, 2624, 2668, 2712, 2756, 2801, 2846, 2892, 2938, 2985, 3032,
    3079, 3128, 3176, 3225, 3275, 3325, 3376, 3427, 3479, 3531, 3584, 3637, 3691, 3745, 3799, 3855,
    3910, 3967, 4023, 4081, 4138, 4197, 4255, 4315, 4374, 4435, 4495, 4557, 4619, 4681, 4744, 4807,
    4871, 4935, 5000, 5065, 5131, 5197, 5264, 5332, 5399, 5468, 5536, 5606, 5676, 5746, 5817, 5888,
    5959, 6032, 6104, 6177, 6251, 6325, 6400, 6475, 6550, 6626, 6702, 6779, 6856, 6934, 7012, 7091,
    7170, 7249, 7329, 7409, 7490, 7571, 7653, 7735, 7817, 7900, 7983, 8066, 8150, 8234, 8319, 8404,
    8489, 8575, 8661, 8748, 8834, 8922, 9009, 9097, 9185, 9273, 9362, 9451, 9541, 9630, 9720, 9811,
    9901, 9992, 10083, 10174, 10266, 10358, 10450, 10542, 10635, 10727, 10820, 10913, 11007, 11100, 11194, 11288,
    11382, 11476, 11571, 11665, 11760, 11855, 11950, 12045, 12140, 12236, 12331, 12427, 12522, 12618, 12714, 12809,
    12905, 13001, 13097, 13193, 13289, 13385, 13481, 13577, 13673, 13769, 13865, 13961, 14056, 14152, 14248, 14343,
    14439, 14534, 14630, 14725, 14820, 14915, 15010, 15104, 15199, 15293, 15387, 15481, 15575, 15669, 15762, 15855,
    15948, 16041, 16133, 16226, 16317, 16409, 16500, 16592, 16682, 16773, 16863, 16953, 17042, 17131, 17220, 17308,
    17396, 17484, 17571, 17658, 17744, 17830, 17916, 18001, 18086, 18170, 18254, 18337, 18420, 18502, 18584, 18665,
    18746, 18826, 18905, 18985, 19063, 19141, 19219, 19295, 19372, 19447, 19522, 19597, 19671, 19744, 19816, 19888,
    19959, 20030, 20100, 20169, 20238, 20306, 20373, 20439, 20505, 20570, 20634, 20698, 20760, 20822, 20884, 20944,
    21004, 21063, 21121, 21178, 21235, 21290, 21345, 21399, 21452, 21505, 21556, 21607, 21657, 21706, 21754, 21801,
    21848, 21893, 21938, 21982, 22025, 22066, 22107, 22148, 22187, 22225, 22262, 22299, 22334, 22369, 22402, 22435,
    22467, 22498, 22527, 22556, 22584, 22611, 22637, 22662, 22686, 22709, 22731, 22752, 22772, 22791, 22809, 22826,
    22842, 22857, 22872, 22885, 22897, 22908, 22918, 22927, 22935, 22942, 22948, 22953, 22957, 22960, 22962, 22963,
]
assert len(GAUSS) == 512

FILTER_POS = (0, 60, 115, 98, 122)
FILTER_NEG = (0, 0, -52, -55, -60)

# Voice register order within a voice's block of eight.
VOL_L, VOL_R, PITCH, START, ADSR1, ADSR2, ENV, REPEAT = range(8)

ATTACK, DECAY, SUSTAIN, RELEASE = range(4)


def clamp16(x):
    return -32768 if x < -32768 else 32767 if x > 32767 else x


def as_s16(x):
    x &= 0xFFFF
    return x - 0x10000 if x >= 0x8000 else x


def volume_of(register, sweep_level):
    """The volume a register gives: the sweep's level in sweep mode, else the register doubled as a signed value."""
    return sweep_level if register & 0x8000 else as_s16(register * 2)


def rate_step(level, counter, rate, decreasing, exponential):
    """One sample of the envelope rule; returns (level, counter, stepped)."""
    shift = rate >> 2
    if decreasing:
        base = -8 + (rate & 3)
    else:
        base = 7 - (rate & 3)
    step = base * (2 ** (11 - shift)) if rate < 44 else base
    period = 1 if rate < 48 else 2 ** (shift - 11)
    if exponential and not decreasing and level > 0x6000:
        period *= 4
    if exponential and decreasing:
        step = (step * level) >> 15
    counter += 1
    if counter < period:
        return level, counter, False
    level = min(max(level + step, 0), 0x7FFF)
    return level, 0, True


class Sweep:
    def __init__(self):
        self.level = 0
        self.counter = 0

    def write(self, value):
        """A volume register write: fixed mode sets the level at once; either way the counter restarts."""
        if not value & 0x8000:
            self.level = as_s16(value * 2)
        self.counter = 0

    def step(self, register):
        if not register & 0x8000:
            return
        negative = bool(register & 0x1000)
        level = -self.level if negative else self.level
        level = min(max(level, 0), 0x7FFF)
        level, self.counter, stepped = rate_step(level, self.counter, register & 0x7F,
                                                 bool(register & 0x2000), bool(register & 0x4000))
        if stepped:
            self.level = -level if negative else level


def decode_block(block, hist1, hist2):
    """16 bytes of ADPCM to 28 samples; returns (samples, flags, hist1, hist2)."""
    shift = block[0] & 0x0F
    if shift > 12:
        shift = 12
    filt = block[0] >> 4
    if filt > 4:
        filt = 0
    out = []
    for byte in block[2:16]:
        for nibble in (byte & 0x0F, byte >> 4):
            signed = nibble - 16 if nibble >= 8 else nibble
            value = (signed * 4096) >> shift
            value += (FILTER_POS[filt] * hist1 + FILTER_NEG[filt] * hist2 + 32) >> 6
            value = clamp16(value)
            hist2, hist1 = hist1, value
            out.append(value)
    return out, block[1], hist1, hist2


class Voice:
    """One voice's playing state. `events` collects (kind, address) of loop ends and stops."""

    def __init__(self):
        self.active = False
        self.cur = 0
        self.repeat = 0
        self.samples = [0] * 28
        self.tail = [0, 0, 0]
        self.index = 0
        self.counter = 0
        self.h1 = 0
        self.h2 = 0
        self.flags = 0
        self.level = 0
        self.env_counter = 0
        self.phase = ATTACK
        self.events = []

    def key_on(self, regs):
        self.__init__()
        self.active = True
        self.cur = (regs[START] & 0xFFFE) * 8
        self.repeat = (regs[REPEAT] & 0xFFFE) * 8
        self.index = 28

    def key_off(self):
        if self.active:
            self.phase = RELEASE
            self.env_counter = 0

    def runs(self, regs):
        return self.active or (regs[PITCH] & 0x3FFF) != 0 or self.index >= 28

    def fetch(self, ram, regs, touch):
        """Decodes the next block; `touch(address, size)` sees the sound RAM access. Returns whether the new block
        carries the loop-end flag."""
        if self.flags & 1:
            self.cur = self.repeat & 0x7FFFF
            if self.flags & 2:
                if self.active:
                    self.events.append(("end_loop", self.cur))
            else:
                if self.active:
                    self.events.append(("end_stop", self.cur))
                self.phase = RELEASE
                self.env_counter = 0
                self.level = 0
        addr = self.cur if self.cur < 0x7FFF1 else 0
        touch(addr, 16)
        block = ram[addr:addr + 16]
        self.tail = self.samples[25:28]
        self.samples, flags, self.h1, self.h2 = decode_block(block, self.h1, self.h2)
        if flags & 4:
            self.repeat = addr
            regs[REPEAT] = addr // 8
        self.flags = flags
        self.index = 0
        self.cur = (addr + 16) & 0x7FFFF
        return bool(flags & 1)

    def interpolate(self):
        frac = (self.counter >> 4) & 0xFF
        window = self.tail + self.samples  # window[3 + k] is sample k
        n = self.index + 3
        total = (GAUSS[0xFF - frac] * window[n - 3] + GAUSS[0x1FF - frac] * window[n - 2] +
                 GAUSS[0x100 + frac] * window[n - 1] + GAUSS[frac] * window[n])
        return as_s16(total >> 15)

    def envelope(self, adsr1, adsr2):
        level, counter = self.level, self.env_counter
        if self.phase == ATTACK and level >= 0x7FFF:
            self.phase = DECAY
        if self.phase == ATTACK:
            level, counter, _ = rate_step(level, counter, (adsr1 >> 8) & 0x7F, False, bool(adsr1 & 0x8000))
        elif self.phase == DECAY:
            level, counter, stepped = rate_step(level, counter, ((adsr1 >> 4) & 0xF) * 4, True, True)
            if stepped and level < ((adsr1 & 0xF) + 1) * 0x800:
                self.phase = SUSTAIN
        elif self.phase == SUSTAIN:
            level, counter, _ = rate_step(level, counter, (adsr2 >> 6) & 0x7F, bool(adsr2 & 0x4000),
                                          bool(adsr2 & 0x8000))
        else:
            level, counter, _ = rate_step(level, counter, (adsr2 & 0x1F) * 4, True, bool(adsr2 & 0x20))
        self.level, self.env_counter = level, counter
        if self.phase == RELEASE and level == 0:
            self.active = False

    def sample(self, ram, regs, noise_level=None, touch=lambda a, n: None):
        """One output sample; returns (enveloped sample, whether a loop-end block was fetched)."""
        ended = False
        if self.index >= 28:
            ended = self.fetch(ram, regs, touch)
        out = 0
        if self.active:
            raw = as_s16(noise_level) if noise_level is not None else self.interpolate()
            out = clamp16((raw * self.level) >> 15)
            self.envelope(regs[ADSR1], regs[ADSR2])
        self.counter += regs[PITCH] & 0x3FFF
        while self.counter >= 0x1000 and self.index < 28:
            self.counter -= 0x1000
            self.index += 1
        return out, ended


def play_voice_alone(ram, regs, main_regs, frames, writes=()):
    """The SPU's output when one hardware voice plays alone with the SPU enabled and the reverb silent.

    regs: the voice's eight registers (list, updated as the voice sets its repeat register); main_regs: the two main
    volume registers. writes: (frame, what, value) applied before that frame is mixed, what being a voice register
    index, "main_l", "main_r", "key_on" or "key_off". Returns a list of (left, right) frames."""
    voice = Voice()
    sweeps = [Sweep(), Sweep()]
    main = [Sweep(), Sweep()]
    for side in (0, 1):
        sweeps[side].write(regs[side])
        main[side].write(main_regs[side])
    pending = sorted(writes, key=lambda w: w[0])
    out = []
    for f in range(frames):
        while pending and pending[0][0] == f:
            _, what, value = pending.pop(0)
            if what == "key_on":
                voice.key_on(regs)
            elif what == "key_off":
                voice.key_off()
            elif what in ("main_l", "main_r"):
                side = 0 if what == "main_l" else 1
                main_regs[side] = value
                main[side].write(value)
            else:
                regs[what] = value
                if what in (VOL_L, VOL_R):
                    sweeps[what].write(value)
        mains = [volume_of(main_regs[s], main[s].level) for s in (0, 1)]
        for s in (0, 1):
            main[s].step(main_regs[s])
        vols = []
        for s in (0, 1):
            sweeps[s].step(regs[s])
            vols.append(volume_of(regs[s], sweeps[s].level))
        s, _ = voice.sample(ram, regs) if voice.runs(regs) else (0, False)
        frame = []
        for side in (0, 1):
            dry = clamp16((vols[side] * s) >> 15)
            frame.append(min((mains[side] * dry) >> 15, 0x7FFF))
        out.append(tuple(frame))
    return out
