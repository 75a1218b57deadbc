#!/usr/bin/env python3
"""A plain model of the MDEC decoder, written from its formulas alone, with the pieces the MDEC tests build on:
random run-length streams, the textbook matrix, a small encoder for the round trip, and the guest frame fixture.

Usage:
  mdec_model.py frame-header OUT.h          writes the guest program's stream header (tests/guest/programs)
  mdec_model.py frame-expect HEADER OUT24 OUT15
                                            the model's output for that header's stream, 24-bit and 15-bit
  mdec_model.py encode W H IN.rgb OUT.hw    encodes a W x H picture (RGB bytes, rows top-down; W, H multiples of
                                            16) as macroblocks row by row: little-endian run-length halfwords
                                            for the tables Q[0] = 2, Q[1-63] = 16
"""
import math
import re
import struct
import sys

# Transmission order k -> stored position (the JPEG scan with rows and columns exchanged).
ZIGZAG = [0, 8, 1, 2, 9, 16, 24, 17, 10, 3, 4, 11, 18, 25, 32, 40, 33, 26, 19, 12, 5, 6, 13, 20, 27, 34, 41, 48,
          56, 49, 42, 35, 28, 21, 14, 7, 15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60,
          53, 46, 39, 47, 54, 61, 62, 55, 63]
EOB = 0xFE00


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def sx10(h):
    v = h & 0x3FF
    return v - 0x400 if v & 0x200 else v


def sx9(v):
    v &= 0x1FF
    return v - 0x200 if v & 0x100 else v


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def adj(v):
    return 0 if v == 0 else (8 if v < 0 else -8)


class Mdec:
    """The decoder's tables and matrix after start-up, and its three commands."""

    def __init__(self):
        self.luma = [1] * 64
        self.chroma = [1] * 64
        self.matrix = [0] * 64  # stored transposed, as command 3 leaves it

    def set_matrix(self, params):
        for n in range(64):
            self.matrix[8 * (n % 8) + n // 8] = s16(params[n]) >> 3

    def set_tables(self, data, both):
        self.luma = list(data[:64])
        self.chroma = list(data[64:128]) if both else list(self.luma)

    # -- the block decoder: coefficients (before the transform) and the next read position, or None
    def coefficients(self, hw, pos, q):
        x = [0] * 64
        if pos >= len(hw):
            return None, pos
        while hw[pos] == EOB and pos + 1 < len(hw):
            pos += 1
        dc = hw[pos]
        pos += 1
        scale, v = dc >> 10, sx10(dc)
        c = v * q[0] * 16 + adj(v) if q[0] else v * 32
        x[0] = clamp(c, -16384, 16383)
        k = 0
        while pos < len(hw):
            h = hw[pos]
            pos += 1
            if h == EOB:
                break
            k += (h >> 10) + 1
            if k > 63:
                break
            v = sx10(h)
            qs = q[k] * scale
            c = ((v * qs) & ~7) * 2 + adj(v) if qs else v * 32
            x[ZIGZAG[k]] = clamp(c, -16384, 16383)
            if k == 63:
                break
        return x, pos

    def transform(self, x):
        m = self.matrix
        u = [0] * 64
        for r in range(8):
            for j in range(8):
                s = s32(sum(m[8 * j + k] * x[8 * r + k] for k in range(8)))
                u[8 * j + r] = s16(s32(s + 0x4000) >> 15)
        out = [0] * 64
        for i in range(8):
            for j in range(8):
                s = s32(sum(m[8 * j + k] * u[8 * i + k] for k in range(8)))
                out[8 * i + j] = clamp(sx9(s32(s + 0x4000) >> 15), -128, 127)
        return out

    def block(self, hw, pos, q):
        x, pos = self.coefficients(hw, pos, q)
        return (None if x is None else self.transform(x)), pos

    # -- a decode command: its output bytes
    def decode(self, word, hw):
        depth, signed, bit15 = (word >> 27) & 3, (word >> 26) & 1, (word >> 25) & 1
        out = bytearray()
        pos = 0
        if depth < 2:
            while pos < len(hw):
                b, pos = self.block(hw, pos, self.luma)
                samples = bytes((v if signed else v + 128) & 0xFF for v in b)
                if depth == 0:  # 4-bit: the top four bits of two samples to a byte, the first in the low nibble
                    samples = bytes(samples[i] >> 4 | (samples[i + 1] & 0xF0) for i in range(0, 64, 2))
                out += samples
            return bytes(out)
        while pos < len(hw):
            blocks = []
            for i in range(6):
                b, pos = self.block(hw, pos, self.chroma if i < 2 else self.luma)
                if b is None:
                    return bytes(out)
                blocks.append(b)
            out += macroblock(blocks, depth, signed, bit15)
        return bytes(out)


def port_order(out, depth):
    """Output as the data port hands it out: 15-bit macroblocks block by block (Y1, Y2, Y3, Y4, eight rows of 16
    bytes each), everything else in the order decode() gives (DMA channel 1's)."""
    if depth != 3:
        return out
    ordered = bytearray()
    for m in range(0, len(out) - len(out) % 512, 512):
        for block in range(4):
            for row in range(8):
                at = m + ((block >> 1) * 8 + row) * 32 + (block & 1) * 16
                ordered += out[at:at + 16]
    return bytes(ordered + out[len(out) - len(out) % 512:])


def rgb(y, cb, cr):
    r = clamp(sx9(y + ((359 * cr + 128) >> 8)), -128, 127)
    g = clamp(sx9(y + ((((-88 * cb) & ~31) + ((-183 * cr) & ~7) + 128) >> 8)), -128, 127)
    b = clamp(sx9(y + ((454 * cb + 128) >> 8)), -128, 127)
    return r, g, b


def c5(v):
    return min(31, (((v + 128) & ~3) + 4) >> 3)


def macroblock(blocks, depth, signed, bit15):
    cr, cb = blocks[0], blocks[1]
    out = bytearray()
    for y in range(16):
        for x in range(16):
            yb = blocks[2 + (1 if x >= 8 else 0) + (2 if y >= 8 else 0)]
            c = 8 * (y // 2) + x // 2
            r, g, b = rgb(yb[8 * (y % 8) + x % 8], cb[c], cr[c])
            if depth == 2:
                out += bytes((v if signed else v + 128) & 0xFF for v in (r, g, b))
            else:
                px = c5(r) | c5(g) << 5 | c5(b) << 10
                px ^= (0x8000 if bit15 else 0) ^ (0x4210 if signed else 0)
                out += struct.pack("<H", px)
    return bytes(out)


# ---- streams ---------------------------------------------------------------------------------------------------
def words_from_halfwords(hw):
    if len(hw) % 2:
        hw = hw + [EOB]
    return [hw[i] | hw[i + 1] << 16 for i in range(0, len(hw), 2)]


def matrix_command(params):
    return [0x60000000] + words_from_halfwords([p & 0xFFFF for p in params])


def tables_command(data, both):
    data = bytes(data[: 128 if both else 64])
    return [0x40000000 | (1 if both else 0)] + list(struct.unpack("<%dI" % (len(data) // 4), data))


def decode_command(flags, hw):
    words = words_from_halfwords(hw)
    return [0x20000000 | flags | len(words)] + words, words


def random_block(rng, small=False):
    """Run-length halfwords of one block: padding, a DC word, AC terms, and an end (0xFE00, k = 63 or a run past
    63). `small` keeps the values moderate for the float reference."""
    hw = [EOB] * (rng.random() < 0.1)
    if small:
        hw.append(rng.randrange(1, 4) << 10 | (rng.randrange(-30, 31) & 0x3FF))
    else:
        hw.append(rng.randrange(0, 0x10000) if rng.random() < 0.1 else rng.randrange(0, 64) << 10 | rng.randrange(0, 0x400))
    k = 0
    for _ in range(rng.randrange(0, 12 if small else 20)):
        run = rng.randrange(0, 4 if small else 12)
        if not small and rng.random() < 0.03:
            run = 63  # a run past the end of the block
        v = rng.randrange(-12, 13) if small else rng.randrange(-512, 512)
        hw.append(run << 10 | (v & 0x3FF))
        k += run + 1
        if k >= 63:
            return hw
    hw.append(EOB)
    return hw


def random_stream(rng, blocks, small=False):
    hw = []
    for _ in range(blocks):
        hw += random_block(rng, small)
    return hw


# ---- the textbook matrix and a small encoder ---------------------------------------------------------------------
def k(u):
    return 1 / math.sqrt(2) if u == 0 else 1.0


def standard_matrix():
    """M[u][x] = round(32768 k(u) cos((2x + 1) u pi / 16)), row by row as command 3 takes it."""
    return [round(32768 * k(u) * math.cos((2 * x + 1) * u * math.pi / 16)) for u in range(8) for x in range(8)]


def jpeg_zigzag():
    """The JPEG scan as row-major positions (row = vertical frequency), walked diagonal by diagonal."""
    order = []
    for s in range(15):
        cells = [(i, s - i) for i in range(8) if 0 <= s - i < 8]
        order += cells if s % 2 else cells[::-1]
    return [8 * i + j for i, j in order]


JPEG_ZIGZAG = jpeg_zigzag()


# COS[u][x] = cos((2x + 1) u pi / 16), taken once: the forward transform sums the same products in the same order.
COS = [[math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)] for u in range(8)]


def fdct(block):
    """Orthonormal 2-D forward DCT of an 8x8 row-major block; result row-major with row = vertical frequency."""
    out = [0.0] * 64
    for v in range(8):
        cv = COS[v]
        for u in range(8):
            cu = COS[u]
            s = 0.0
            for y in range(8):
                row, c = 8 * y, cv[y]
                for x in range(8):
                    s += block[row + x] * cu[x] * c
            out[8 * v + u] = s * k(u) * k(v) / 4
    return out


def idct(coef):
    """Orthonormal 2-D inverse DCT, the same layout as fdct."""
    out = [0.0] * 64
    for y in range(8):
        for x in range(8):
            s = 0.0
            for v in range(8):
                for u in range(8):
                    s += k(u) * k(v) * coef[8 * v + u] * math.cos((2 * x + 1) * u * math.pi / 16) * math.cos((2 * y + 1) * v * math.pi / 16)
            out[8 * y + x] = s / 4
    return out


def test_image(w=32, h=32):
    return [[(128 + 100 * math.sin(2 * math.pi * x / 32), 128 + 100 * math.sin(2 * math.pi * y / 32),
              128 + 80 * math.cos(2 * math.pi * (x + y) / 32)) for x in range(w)] for y in range(h)]


ENCODER_TABLES = [2] + [16] * 63  # Q[0] = 2, Q[1-63] = 16, sent for both luminance and chrominance


def encode_block(samples):
    """Run-length halfwords of one block at scale 1: with these tables a coefficient v decodes to about 32 v,
    and a decoded sample is the orthonormal transform of the coefficients / 16, so v = F / 2."""
    f = fdct(samples)
    v = [int(round(f[JPEG_ZIGZAG[i]] / 2)) for i in range(64)]
    hw = [1 << 10 | (clamp(v[0], -512, 511) & 0x3FF)]
    run = 0
    for i in range(1, 64):
        if v[i] == 0:
            run += 1
            continue
        hw.append(run << 10 | (clamp(v[i], -512, 511) & 0x3FF))
        run = 0
    hw.append(EOB)
    return hw


def encode_image(img):
    """Macroblocks left to right, top to bottom: 4:2:0 chroma by 2x2 averages. Returns the halfwords and the
    encoder's own float reconstruction (original luma, averaged chroma, float colour formulas) as RGB rows."""
    h, w = len(img), len(img[0])
    ys = [[0.299 * r + 0.587 * g + 0.114 * b for (r, g, b) in row] for row in img]
    cbs = [[(b - ys[y][x]) / 1.772 for x, (r, g, b) in enumerate(row)] for y, row in enumerate(img)]
    crs = [[(r - ys[y][x]) / 1.402 for x, (r, g, b) in enumerate(row)] for y, row in enumerate(img)]
    hw = []
    recon = [[None] * w for _ in range(h)]
    for my in range(0, h, 16):
        for mx in range(0, w, 16):
            cb = [sum(cbs[my + 2 * j + dy][mx + 2 * i + dx] for dy in (0, 1) for dx in (0, 1)) / 4 for j in range(8) for i in range(8)]
            cr = [sum(crs[my + 2 * j + dy][mx + 2 * i + dx] for dy in (0, 1) for dx in (0, 1)) / 4 for j in range(8) for i in range(8)]
            hw += encode_block(cr) + encode_block(cb)
            for by, bx in ((0, 0), (0, 8), (8, 0), (8, 8)):
                hw += encode_block([ys[my + by + j][mx + bx + i] - 128 for j in range(8) for i in range(8)])
            for y in range(16):
                for x in range(16):
                    yy = ys[my + y][mx + x]
                    c = 8 * (y // 2) + x // 2
                    recon[my + y][mx + x] = tuple(clamp(v, 0, 255) for v in (
                        yy + 1.402 * cr[c], yy - 0.344 * cb[c] - 0.714 * cr[c], yy + 1.772 * cb[c]))
    return hw, recon


# ---- the guest frame fixture -------------------------------------------------------------------------------------
def frame_fixture():
    """The guest program's matrix, tables and decode stream: the test image, padded with 0xFE00 so that the
    command word and its parameters fill whole 32-word DMA blocks."""
    hw, _ = encode_image(test_image())
    words = words_from_halfwords(hw)
    while (len(words) + 1) % 32:
        words.append(EOB | EOB << 16)
    matrix = words_from_halfwords([p & 0xFFFF for p in standard_matrix()])
    tables = list(struct.unpack("<32I", bytes(ENCODER_TABLES * 2)))
    return matrix, tables, words


def c_array(name, words):
    lines = ["static const uint32_t %s[%d] = {" % (name, len(words))]
    for i in range(0, len(words), 8):
        lines.append("    " + " ".join("0x%08Xu," % w for w in words[i:i + 8]))
    return "\n".join(lines) + "\n};\n"


def write_frame_header(path):
    matrix, tables, words = frame_fixture()
    text = ("/* Generated by tests/cdrom_spu/mdec_model.py frame-header: the 32x32 test image encoded as four colour\n"
            "   macroblocks, the textbook transform matrix (command 3) and the tables Q[0] = 2, Q[1-63] = 16\n"
            "   (command 2). Regenerate with the script; never edit by hand. */\n"
            "#ifndef MDEC_FRAME_STREAM_H\n#define MDEC_FRAME_STREAM_H\n#include <stdint.h>\n\n"
            "#define MDEC_FRAME_MACROBLOCKS 4u\n"
            "#define MDEC_FRAME_STREAM_WORDS %du /* parameter words after the command word */\n\n" % len(words))
    text += c_array("mdec_frame_matrix", matrix) + "\n" + c_array("mdec_frame_tables", tables) + "\n"
    text += c_array("mdec_frame_stream", words) + "\n#endif\n"
    with open(path, "w") as f:
        f.write(text)


def read_frame_header(path):
    with open(path) as f:
        text = f.read()
    arrays = {}
    for name, body in re.findall(r"(mdec_frame_\w+)\[\d+\] = \{(.*?)\};", text, re.S):
        arrays[name] = [int(v, 16) for v in re.findall(r"0x([0-9A-F]+)u", body)]
    return arrays["mdec_frame_matrix"], arrays["mdec_frame_tables"], arrays["mdec_frame_stream"]


def halfwords(words):
    return [h for w in words for h in (w & 0xFFFF, w >> 16)]


def frame_expect(header):
    matrix, tables, words = read_frame_header(header)
    m = Mdec()
    m.set_matrix(halfwords(matrix))
    m.set_tables(struct.pack("<32I", *tables), True)
    return m.decode(0x30000000, halfwords(words)), m.decode(0x3A000000, halfwords(words))


def main(argv):
    if len(argv) == 3 and argv[1] == "frame-header":
        write_frame_header(argv[2])
        return 0
    if len(argv) == 5 and argv[1] == "frame-expect":
        out24, out15 = frame_expect(argv[2])
        for path, data in ((argv[3], out24), (argv[4], out15)):
            with open(path, "wb") as f:
                f.write(data)
        return 0
    if len(argv) == 6 and argv[1] == "encode":
        w, h = int(argv[2]), int(argv[3])
        with open(argv[4], "rb") as f:
            raw = f.read()
        if w <= 0 or h <= 0 or w % 16 or h % 16 or len(raw) != 3 * w * h:
            sys.stderr.write("mdec_model.py encode: %s is not a %d x %d RGB picture in 16-pixel macroblocks\n"
                             % (argv[4], w, h))
            return 2
        img = [[tuple(raw[3 * (y * w + x):3 * (y * w + x) + 3]) for x in range(w)] for y in range(h)]
        hw, _ = encode_image(img)
        with open(argv[5], "wb") as f:
            f.write(struct.pack("<%dH" % len(hw), *hw))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
