"""The MDEC against independent references: (a) the plain model of its formulas, byte for byte, for random streams
at every depth and sign; (b) a textbook floating-point transform and colour conversion, within a sample and a few
levels; and a round trip of a small picture through our own encoder. The device runs in mdec_probe (path in
MDEC_PROBE), fed through the data port and through the DMA calls."""
import math
import os
import random
import struct
import subprocess
import unittest

import mdec_model as mm

PROBE = os.environ.get("MDEC_PROBE", "")


def run_probe(words, mode="dma"):
    data = struct.pack("<%dI" % len(words), *words)
    r = subprocess.run([PROBE, mode], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if r.returncode != 0:
        raise AssertionError("mdec_probe failed (%d): %s" % (r.returncode, r.stderr.decode(errors="replace")))
    return r.stdout


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return "byte %d: device 0x%02X, model 0x%02X" % (i, x, y)
    return "lengths %d and %d" % (len(a), len(b))


@unittest.skipUnless(PROBE, "MDEC_PROBE is not set")
class ModelMatchesDevice(unittest.TestCase):
    def test_random_streams_at_every_depth_and_sign(self):
        rng = random.Random(40)
        for trial in range(2):
            model = mm.Mdec()
            words = []
            # An arbitrary matrix exercises the 16-bit truncation and the nine-bit wrap; the textbook one the
            # ordinary range. Random tables, with zero entries, take the v * 32 branch too.
            params = [rng.randrange(0, 0x10000) for _ in range(64)] if trial == 0 else mm.standard_matrix()
            words += mm.matrix_command(params)
            model.set_matrix([p & 0xFFFF for p in params])
            tables = bytes(rng.choice((0, 1, 2, 7, 16, 31, 255)) if rng.random() < 0.3 else rng.randrange(1, 64)
                           for _ in range(128))
            words += mm.tables_command(tables, True)
            model.set_tables(tables, True)
            expected = {"dma": b"", "reg": b""}
            for depth in range(4):
                for signed in (0, 1):
                    for bit15 in (0, 1):
                        flags = depth << 27 | signed << 26 | bit15 << 25
                        # Colour streams may end inside a macroblock; that one is dropped.
                        hw = mm.random_stream(rng, rng.randrange(6, 30))
                        cmd, _ = mm.decode_command(flags, hw)
                        words += cmd
                        out = model.decode(cmd[0], mm.halfwords(cmd[1:]))
                        expected["dma"] += out
                        expected["reg"] += mm.port_order(out, depth)
            for mode in ("reg", "dma"):
                got = run_probe(words, mode)
                self.assertEqual(got, expected[mode],
                                 "trial %d through %s: %s" % (trial, mode, first_difference(got, expected[mode])))

    def test_luminance_only_tables_serve_both(self):
        rng = random.Random(7)
        model = mm.Mdec()
        words = mm.matrix_command(mm.standard_matrix())
        model.set_matrix(mm.standard_matrix())
        table = bytes(rng.randrange(1, 40) for _ in range(64))
        words += mm.tables_command(table, False)
        model.set_tables(table, False)
        cmd, _ = mm.decode_command(2 << 27, mm.random_stream(rng, 12))
        self.assertEqual(run_probe(words + cmd), model.decode(cmd[0], mm.halfwords(cmd[1:])))


def float_reference(coefficients):
    """Samples of the orthonormal inverse transform of stored coefficients / 16: stored position ZIGZAG[k] holds the
    k-th coefficient, which the JPEG scan puts at JPEG_ZIGZAG[k]."""
    jpeg = [0.0] * 64
    for i in range(64):
        jpeg[mm.JPEG_ZIGZAG[i]] = coefficients[mm.ZIGZAG[i]]
    return [v / 16 for v in mm.idct(jpeg)]


@unittest.skipUnless(PROBE, "MDEC_PROBE is not set")
class TextbookReference(unittest.TestCase):
    def setUp(self):
        self.rng = random.Random(1234)
        self.model = mm.Mdec()  # only for the dequantised coefficients
        self.tables = bytes([8] * 64 + [6] * 64)
        self.model.set_tables(self.tables, True)
        self.head = mm.matrix_command(mm.standard_matrix()) + mm.tables_command(self.tables, True)

    def coefficient_blocks(self, hw, count, colour):
        pos, out = 0, []
        for i in range(count):
            q = self.model.chroma if colour and i % 6 < 2 else self.model.luma
            x, pos = self.model.coefficients(hw, pos, q)
            out.append(x)
        return out

    def test_samples_within_one_of_the_float_transform(self):
        blocks = 60
        hw = mm.random_stream(self.rng, blocks, small=True)
        cmd, _ = mm.decode_command(1 << 27 | 1 << 26, hw)  # monochrome, signed: the samples themselves
        got = run_probe(self.head + cmd)
        # An odd stream is padded with one 0xFE00, which decodes as one more block.
        self.assertEqual(len(got), 64 * (blocks + len(hw) % 2))
        worst, compared = 0.0, 0
        for b, x in enumerate(self.coefficient_blocks(hw, blocks, False)):
            ref = float_reference(x)
            for i in range(64):
                if -128 <= ref[i] <= 127:
                    dev = struct.unpack("b", got[64 * b + i:64 * b + i + 1])[0]
                    worst = max(worst, abs(dev - ref[i]))
                    compared += 1
        self.assertGreater(compared, 64 * blocks // 2)
        self.assertLessEqual(worst, 1.0, "a sample is %.3f from the float transform" % worst)

    def test_pixels_within_three_of_the_float_colour_formulas(self):
        mbs = 12
        hw = mm.random_stream(self.rng, 6 * mbs, small=True)
        cmd, _ = mm.decode_command(2 << 27 | 1 << 26, hw)  # 24-bit, signed
        got = run_probe(self.head + cmd)
        self.assertEqual(len(got), 768 * mbs)
        blocks = [float_reference(x) for x in self.coefficient_blocks(hw, 6 * mbs, True)]
        worst, compared = 0.0, 0
        for n in range(mbs):
            cr, cb, ys = blocks[6 * n], blocks[6 * n + 1], blocks[6 * n + 2:6 * n + 6]
            for y in range(16):
                for x in range(16):
                    yy = ys[(1 if x >= 8 else 0) + (2 if y >= 8 else 0)][8 * (y % 8) + x % 8]
                    c = 8 * (y // 2) + x // 2
                    ref = (yy + 1.402 * cr[c], yy - 0.344 * cb[c] - 0.714 * cr[c], yy + 1.772 * cb[c])
                    if not all(-128 <= v <= 127 for v in (yy, cb[c], cr[c]) + ref):
                        continue
                    at = 768 * n + 48 * y + 3 * x
                    dev = struct.unpack("3b", got[at:at + 3])
                    worst = max(worst, max(abs(d - r) for d, r in zip(dev, ref)))
                    compared += 1
        self.assertGreater(compared, 256 * mbs // 2)
        self.assertLessEqual(worst, 3.0, "a pixel component is %.3f from the float colour formulas" % worst)


def psnr(a, b):
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    return float("inf") if mse == 0 else 10 * math.log10(255 * 255 / mse)


@unittest.skipUnless(PROBE, "MDEC_PROBE is not set")
class RoundTrip(unittest.TestCase):
    def test_encoded_picture_decodes_close_to_its_reconstruction(self):
        img = mm.test_image()
        hw, recon = mm.encode_image(img)
        head = mm.matrix_command(mm.standard_matrix()) + mm.tables_command(bytes(mm.ENCODER_TABLES * 2), True)
        ref = [c for y in range(32) for x in range(32) for c in recon[y][x]]
        for depth, floor in ((2, 40.0), (3, 35.0)):
            cmd, _ = mm.decode_command(depth << 27, hw)
            got = run_probe(head + cmd)
            mb = 768 if depth == 2 else 512
            self.assertEqual(len(got), 4 * mb)
            dev = []
            for y in range(32):
                for x in range(32):
                    n, py, px = 2 * (y // 16) + x // 16, y % 16, x % 16
                    if depth == 2:
                        at = mb * n + 48 * py + 3 * px
                        dev += list(got[at:at + 3])
                    else:
                        v = struct.unpack_from("<H", got, mb * n + 32 * py + 2 * px)[0]
                        dev += [8 * (v & 31), 8 * (v >> 5 & 31), 8 * (v >> 10 & 31)]
            p = psnr(dev, ref)
            self.assertGreaterEqual(p, floor, "depth %d: PSNR %.1f dB" % (depth, p))


class GuestFrameFixture(unittest.TestCase):
    def test_header_is_what_the_encoder_writes(self):
        here = os.path.dirname(os.path.abspath(__file__))
        header = os.path.join(here, "..", "guest", "programs", "mdec_frame_stream.h")
        self.assertEqual(mm.read_frame_header(header), mm.frame_fixture(),
                         "regenerate it: mdec_model.py frame-header " + header)


if __name__ == "__main__":
    unittest.main()
