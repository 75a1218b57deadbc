"""Overlay mode of the code generator: the command line and its refusals, names and resume keys in the segment's
form, the interpreter's register roles, the forms a shard body takes where only the interpreter can act, and a
compile of the output against the shard prelude. (The shard run against the interpreter is tests/overlay.)"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from tovrik_codegen import overlay

from make_test_bios import I, J, R  # noqa: E402

SRC = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CODEGEN = os.path.join(SRC, "tools", "codegen", "codegen.py")
BASE = 0x80100000
NOP = 0
JR_RA = R(8, rs=31)


def window(words_at, size=0x80):
    buf = bytearray(size)
    for off, w in words_at.items():
        struct.pack_into("<I", buf, off, w)
    return bytes(buf)


# f: a load, a call to g, a BREAK after the call's return point, and a misaligned-prone store; g returns.
PROGRAM = {
    0x00: I(0x23, 4, 8, 0),            # lw t0, 0(a0)
    0x04: J(3, BASE + 0x40),           # jal g
    0x08: NOP,
    0x0C: R(0x0D),                     # break (the return point of the call)
    0x10: I(0x29, 4, 8, 2),            # sh t0, 2(a0)
    0x14: JR_RA,
    0x18: NOP,
    0x40: R(0x21, rs=4, rt=5, rd=2),   # g: addu v0, a0, a1
    0x44: JR_RA,
    0x48: NOP,
}


class OverlayMode(unittest.TestCase):
    def setUp(self):
        base = os.environ.get("TOVRIK_TEST_TMP") or tempfile.gettempdir()
        os.makedirs(base, exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix="overlay_mode_", dir=base)
        self.bin = os.path.join(self.dir, "window.bin")
        with open(self.bin, "wb") as f:
            f.write(window(PROGRAM))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_cli(self, *args):
        return subprocess.run([sys.executable, CODEGEN, "overlay", *args], capture_output=True, text=True)

    def generate(self, segment="kseg0", base=BASE, entries=(BASE,)):
        out = os.path.join(self.dir, segment)
        r = self.run_cli(self.bin, "--base", f"0x{base:08X}", "--entries", ",".join(f"0x{e:08X}" for e in entries),
                         "--segment", segment, "--out", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(out, overlay.OUTPUT_FILE)) as f:
            return f.read()

    def test_refusals_write_nothing(self):
        cases = [
            ("a misaligned base", ["--base", "0x80100002", "--entries", "0x80100002"], "start on a word"),
            ("an entry outside the window", ["--base", "0x80100000", "--entries", "0x80200000"],
             "entry 0x80200000 is not a word of the window"),
            ("a window beyond RAM", ["--base", "0x807FFFF0", "--entries", "0x807FFFF0"], "does not lie in main RAM"),
            ("an address that is no number", ["--base", "base", "--entries", "0x80100000"], "not a hexadecimal"),
            ("no entry", ["--base", "0x80100000", "--entries", ","], "no entry given"),
        ]
        for name, args, want in cases:
            with self.subTest(name):
                out = os.path.join(self.dir, "refused")
                r = self.run_cli(self.bin, *args, "--segment", "kseg0", "--out", out)
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stderr.startswith("tovrik-codegen: "), r.stderr)
                self.assertIn(want, r.stderr)
                self.assertFalse(os.path.exists(out))
        r = self.run_cli(self.bin, "--base", "0x80100000", "--entries", "0x80100000", "--segment", "kseg2",
                         "--out", self.dir)
        self.assertNotEqual(r.returncode, 0)

    def test_names_and_resume_keys_follow_the_segment(self):
        for segment, seg in (("kuseg", 0x00000000), ("kseg0", 0x80000000), ("kseg1", 0xA0000000)):
            with self.subTest(segment):
                # The base and entries may be given in any segment's form.
                text = self.generate(segment, base=0xA0100000, entries=(0x00100000,))
                names = re.findall(r"void (func_[0-9A-F]{8})\(CPUState\* ctx\)", text)
                self.assertEqual(names, [f"func_{seg | 0x100000:08X}", f"func_{seg | 0x100040:08X}"])
                self.assertIn(f"case 0x{seg | 0x100010:08X}u:", text)
                self.assertIn(f"ctx->pc = 0x{seg | 0x100040:08X}u;", text, "the call leaves with pc on the callee")

    def test_break_is_no_resume_point_and_only_the_interpreter_raises_address_errors(self):
        text = self.generate()
        self.assertNotIn("case 0x8010000Cu:", text, "a block starting at a BREAK cannot be resumed")
        self.assertIn("ctx->pc = 0x8010000Cu;\n    goto L_exit;", text, "the BREAK ends the body with pc on it")
        self.assertNotIn("psx_break", text)
        # The halfword store hands a misaligned address back to the interpreter before doing anything.
        self.assertIn("if ((r4_ + 0x00000002u) & 1u) { ctx->pc = 0x80100010u; PSX_SHARD_SYNC(); "
                      "g_shard_svc.psx_native_bad_entry(ctx, 0x80100000u, 0x80100010u); goto L_exit; }", text)
        self.assertIn("default:\n            ctx->pc = resume;\n            psx_shard_report(0);\n"
                      "            g_shard_svc.psx_native_bad_entry(ctx, 0x80100000u, resume);", text)
        # The load is timed through its slot with its destination register and 1 << rs; it takes no step.
        self.assertIn("psx_cyc_load_word(ctx, addr, 8u, 0x00000010u)", text)
        self.assertEqual(self.generate(), text, "the same input gives the same bytes")

    def test_uncached_segment_fetches_every_word(self):
        cached, uncached = self.generate("kseg0"), self.generate("kseg1")
        # Nine instructions run there (the BREAK only leaves, for the interpreter).
        self.assertEqual(uncached.count("psx_icache_fetch("), 9, "one fetch per instruction")
        self.assertLess(cached.count("psx_icache_fetch("), uncached.count("psx_icache_fetch("))

    def test_named_registers_follow_the_interpreters_roles(self):
        cases = [
            ("ADDU names rs, rt, rd", R(0x21, rs=4, rt=5, rd=2), [4, 5, 2]),
            ("SLL names rt, rd", R(0x00, rt=9, rd=10, sa=3), [9, 10]),
            ("JALR names rs, rd", R(0x09, rs=8, rd=31), [8, 31]),
            ("MFLO names rd", R(0x12, rd=3), [3]),
            ("MULT names rs, rt", R(0x18, rs=6, rt=7), [6, 7]),
            ("J names ra", J(2, 0), [31]),
            ("BGEZAL names rs and ra", I(1, 5, 0x11, 0), [5, 31]),
            ("BLTZ names rs", I(1, 5, 0x00, 0), [5]),
            ("LUI names rt", I(0x0F, 0, 12, 0x8000), [12]),
            ("SW names rs, rt", I(0x2B, 29, 31, 4), [29, 31]),
            ("r0 is never named", R(0x21, rs=0, rt=0, rd=0), []),
            ("SYSCALL names none", R(0x0C), []),
            ("LWC2 names none", I(0x32, 4, 1, 0), []),
        ]
        for name, word, want in cases:
            with self.subTest(name):
                self.assertEqual(overlay.named_registers(word), want)

    def test_output_compiles_against_the_prelude(self):
        cc = shutil.which("gcc") or shutil.which("cc")
        if not cc:
            self.skipTest("no C compiler")
        text = self.generate()
        self.assertIn('#include "overlay_prelude.h"', text)
        src = os.path.join(self.dir, "kseg0", overlay.OUTPUT_FILE)
        r = subprocess.run([cc, "-std=gnu11", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
                            "-I", os.path.join(SRC, "runtime", "include"), "-I", os.path.join(SRC, "shard"), src],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    unittest.main()
