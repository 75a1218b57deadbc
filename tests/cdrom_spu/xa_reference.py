#!/usr/bin/env python3
"""An independent XA-ADPCM reference, written from the public CD-ROM XA format, for the CD-ROM tests.

It encodes PCM into mode-2 form-2 XA audio sectors and decodes them again with its own decoder. The C++ test feeds
the sectors to the controller's decode step and expects the decoded samples (before any resampling) bit for bit.

The format as used here: a sector's audio area starts at raw byte 24 (after sync, header and the two subheader
copies) and holds 18 sound groups of 128 bytes. A group's bytes 0-15 are the parameters of its 8 sound units
(bytes 4-11 are units 0-7 in order; bytes 0-3 and 12-15 repeat units 0-3 and 4-7): the low nibble is the range, bits
4-5 the filter number. Bytes 16-127 are 28 words of 4 bytes; unit u takes from word k the low (even u) or high
(odd u) nibble of byte u / 2. A sample is the signed nibble shifted left by 12 - range (0 for ranges 13-15) plus the
prediction (F0 x h0 + F1 x h1 + 32) >> 6 from the two previous samples of its channel, with the filter pairs
(0, 0), (60, 0), (115, -52), (98, -55) in 64ths, clamped to 16 bits. Stereo sectors (coding bit 0) interleave:
even units are left, odd units right, in unit pairs of 28 frames; mono sectors give units 0-7 in order, and the
right history follows the left at the end of each sector.

Usage: xa_reference.py OUTDIR
Writes, per case, OUTDIR/<case>.sectors (the raw 2352-byte sectors, one stream) and OUTDIR/<case>.pcm (the decoded
frames of every sector in turn, 16-bit little-endian left, right; a mono sample in both), plus OUTDIR/cases.txt with
one line per case: name, sector count, frames per sector.
"""
import math
import os
import random
import struct
import sys

F0 = (0, 60, 115, 98)
F1 = (0, 0, -52, -55)


def clamp16(v):
    return -32768 if v < -32768 else 32767 if v > 32767 else v


def shift_of(rng):
    return 0 if rng > 12 else 12 - rng


# ---- Encoding ---------------------------------------------------------------------------------------------------
def encode_unit(samples, hist):
    """Best (filter, range, nibbles, new history) for 28 samples from `hist` = [h0, h1]."""
    best = None
    for f in range(4):
        # The residual peak against an ideal prediction picks the range; its neighbour is tried as well.
        h0, h1 = hist
        peak = 0
        for x in samples:
            p = (F0[f] * h0 + F1[f] * h1 + 32) >> 6
            peak = max(peak, abs(x - p))
            h1, h0 = h0, x
        shift = 0
        while shift < 12 and peak > 7 * (1 << shift):
            shift += 1
        for s in {shift, min(shift + 1, 12)}:
            rng = 12 - s
            h0, h1 = hist
            err = 0
            nibbles = []
            for x in samples:
                p = (F0[f] * h0 + F1[f] * h1 + 32) >> 6
                n = int(round((x - p) / float(1 << s)))
                n = max(-8, min(7, n))
                y = clamp16(n * (1 << s) + p)
                err += (x - y) ** 2
                nibbles.append(n & 0x0F)
                h1, h0 = h0, y
            if best is None or err < best[0]:
                best = (err, f, rng, nibbles, [h0, h1])
    return best[1:]


def encode_sector_audio(frames, stereo, state):
    """The 2304-byte audio area for 2016 stereo frames or 4032 mono samples; `state` holds the two histories."""
    area = bytearray(18 * 128)
    pos = 0
    for g in range(18):
        grp = memoryview(area)[128 * g:128 * (g + 1)]
        params = [0] * 8
        for u in range(8):
            if stereo:
                pair, ch = u // 2, u & 1
                chunk = [frames[pos + pair * 28 + k][ch] for k in range(28)]
                hist = state[ch]
            else:
                chunk = [frames[pos + u * 28 + k] for k in range(28)]
                hist = state[0]
            f, rng, nibbles, new_hist = encode_unit(chunk, hist)
            hist[:] = new_hist
            params[u] = f << 4 | rng
            for k in range(28):
                i = 16 + 4 * k + u // 2
                grp[i] |= nibbles[k] << 4 if u & 1 else nibbles[k]
        grp[0:4] = bytes(params[0:4])
        grp[4:12] = bytes(params)
        grp[12:16] = bytes(params[4:8])
        pos += 112 if stereo else 224
    if not stereo:
        state[1][:] = state[0]
    return area


def bcd(v):
    return (v // 10) << 4 | v % 10


def make_sector(lba, file_no, channel, coding, area):
    s = bytearray(2352)
    s[0:12] = b"\x00" + b"\xff" * 10 + b"\x00"
    a = lba + 150
    s[12:16] = bytes([bcd(a // 4500), bcd(a // 75 % 60), bcd(a % 75), 2])
    sub = bytes([file_no, channel, 0x64, coding])  # audio, form 2, real time
    s[16:20] = sub
    s[20:24] = sub
    s[24:24 + len(area)] = area
    return s


# ---- Decoding ---------------------------------------------------------------------------------------------------
def decode_sector(raw, hist_l, hist_r):
    """Frames (left, right) of one sector; the histories are updated in place."""
    stereo = raw[19] & 1
    out = []

    def unit(grp, u, hist):
        param = grp[4 + u]
        rng, f = param & 0x0F, (param >> 4) & 3
        s = shift_of(rng)
        res = []
        for k in range(28):
            b = grp[16 + 4 * k + u // 2]
            n = (b >> 4) if u & 1 else (b & 0x0F)
            if n >= 8:
                n -= 16
            v = n * (1 << s) + ((F0[f] * hist[0] + F1[f] * hist[1] + 32) >> 6)
            v = clamp16(v)
            hist[1], hist[0] = hist[0], v
            res.append(v)
        return res

    for g in range(18):
        grp = raw[24 + 128 * g:24 + 128 * (g + 1)]
        if stereo:
            for pair in range(4):
                left = unit(grp, 2 * pair, hist_l)
                right = unit(grp, 2 * pair + 1, hist_r)
                out.extend(zip(left, right))
        else:
            for u in range(8):
                out.extend((v, v) for v in unit(grp, u, hist_l))
    if not stereo:
        hist_r[:] = hist_l
    return out


# ---- Cases ------------------------------------------------------------------------------------------------------
def tone(hz, rate, n, amp, phase=0.0):
    return [int(round(amp * math.sin(2 * math.pi * hz * i / rate + phase))) for i in range(n)]


def encoded_case(stereo, rate, sectors, seed):
    per = 2016 if stereo else 4032
    n = per * sectors
    rnd = random.Random(seed)
    if stereo:
        left = tone(1000, rate, n, 12000)
        right = tone(3000, rate, n, 9000, 0.5)
        # A loud burst near full scale so large ranges and the clamp are used too.
        for i in range(per // 2, per // 2 + 300):
            left[i] = clamp16(int(left[i] * 2.7))
        pcm = [(left[i] + rnd.randint(-40, 40), right[i]) for i in range(n)]
        pcm = [(clamp16(a), clamp16(b)) for a, b in pcm]
    else:
        pcm = [clamp16(int(20000 * math.sin(2 * math.pi * (200 + i / 20.0) * i / rate))) for i in range(n)]
    state = [[0, 0], [0, 0]]
    coding = (1 if stereo else 0) | (0 if rate == 37800 else 1) << 2
    out = []
    for k in range(sectors):
        chunk = pcm[k * per:(k + 1) * per]
        out.append(make_sector(100 + k, 1, 0, coding, encode_sector_audio(chunk, stereo, state)))
    return out


def random_case(stereo, sectors, seed):
    """Arbitrary bytes: every filter and range (13-15 too), the clamp, and parameter bits 6-7 that mean nothing."""
    rnd = random.Random(seed)
    out = []
    coding = 1 if stereo else 0
    for k in range(sectors):
        area = bytearray(rnd.getrandbits(8) for _ in range(18 * 128))
        out.append(make_sector(200 + k, 1, 1, coding, area))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: xa_reference.py OUTDIR")
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    cases = [
        ("stereo_37800", encoded_case(True, 37800, 4, 1)),
        ("mono_37800", encoded_case(False, 37800, 3, 2)),
        ("stereo_18900", encoded_case(True, 18900, 3, 3)),
        ("mono_18900", encoded_case(False, 18900, 3, 4)),
        ("stereo_random", random_case(True, 3, 5)),
        ("mono_random", random_case(False, 3, 6)),
    ]
    lines = []
    for name, sectors in cases:
        hist_l, hist_r = [0, 0], [0, 0]
        pcm = bytearray()
        per = 0
        for raw in sectors:
            frames = decode_sector(raw, hist_l, hist_r)
            per = len(frames)
            for l, r in frames:
                pcm += struct.pack("<hh", l, r)
        with open(os.path.join(outdir, name + ".sectors"), "wb") as f:
            f.write(b"".join(sectors))
        with open(os.path.join(outdir, name + ".pcm"), "wb") as f:
            f.write(pcm)
        lines.append("%s %d %d\n" % (name, len(sectors), per))
    with open(os.path.join(outdir, "cases.txt"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
