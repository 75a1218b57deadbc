"""The shard builder (tools/overlay/shard_build.py): which functions reach the manifest; and the overlay compiler's
reading of the capture history (tools/overlay/compile_overlays.py). Its delay-slot rule must
agree with the runtime's (the loader refuses what the builder lets through, and a function the builder leaves out
is one the loader could never validate), and a function of more than 16 code runs or failing the rule is left out
and counted while the others are published with their manifest. Run by ctest with the test window's paths in the
environment (OV_WINDOW_BIN, OV_WINDOW_ENTRIES, CC); TOVRIK_TEST_TMP is the scratch folder."""
import io
import os
import struct
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "overlay"))

import shard_build  # noqa: E402

NOP = 0
JR_RA = 0x03E00008
ADDU = 0x00851021          # addu v0, a0, a1
BEQ = 0x10850002           # beq a0, a1, +2
J = 0x08024000             # j 0x80090000
BLTZAL = 0x04900002        # bltzal a0, +2
BEQL = 0x50000001
BC2F = 0x49000001
REGIMM_OTHER = 0x04020001  # bltzl: a REGIMM word that is no plain branch


def slots_ok(words, runs):
    """The rule over `words` laid out from physical 0x90000; runs as (offset, length)."""
    base = 0x90000

    def word_at(p):
        return words[(p - base) // 4] if 0 <= p - base < 4 * len(words) else 0

    return shard_build.delay_slots_ok([(base + o, n) for o, n in runs], word_at)


class DelaySlotRule(unittest.TestCase):
    def test_one_table_as_the_runtime_has_it(self):
        rows = [
            ("ALU words only", [ADDU, ADDU], [(0, 8)], True),
            ("a covered slot", [BEQ, ADDU, JR_RA, NOP], [(0, 16)], True),
            ("a branch as the last word, its slot outside", [ADDU, BEQ], [(0, 8)], False),
            ("the slot in a second range", [BEQ, NOP, JR_RA, NOP], [(0, 4), (4, 12)], True),
            ("a branch-likely word", [BEQL, NOP], [(0, 8)], False),
            ("a coprocessor branch", [BC2F, NOP], [(0, 8)], False),
            ("a REGIMM word that is no branch", [REGIMM_OTHER, NOP], [(0, 8)], False),
            ("BLTZAL, a REGIMM branch", [BLTZAL, NOP], [(0, 8)], True),
            ("JR in a delay slot", [JR_RA, JR_RA, NOP], [(0, 12)], False),
            ("J in a delay slot", [BEQ, J, NOP], [(0, 12)], False),
        ]
        for name, words, runs, want in rows:
            with self.subTest(name):
                self.assertEqual(slots_ok(words, runs), want)


class LeftOut(unittest.TestCase):
    def setUp(self):
        self.window_bin = os.environ.get("OV_WINDOW_BIN")
        if not self.window_bin:
            self.skipTest("OV_WINDOW_BIN is not set (run through ctest)")
        with open(os.environ["OV_WINDOW_ENTRIES"]) as f:
            self.entries = [int(e, 16) for e in f.read().strip().split(",")]
        scratch = os.environ.get("TOVRIK_TEST_TMP") or tempfile.gettempdir()
        os.makedirs(scratch, exist_ok=True)
        self.cache = tempfile.mkdtemp(prefix="shard_build_", dir=scratch)

    def build(self, extra_functions):
        """Runs the builder with the code generator's analysis given extra functions (entry -> code runs)."""
        real = shard_build.overlay.generate_overlay

        class Fake:
            def __init__(self, runs):
                self.runs = runs

            def code_ranges(self):
                return self.runs

        def generate(*a, **k):
            out = real(*a, **k)
            for entry, runs in extra_functions.items():
                out[1].functions[entry] = Fake(runs)
            return out

        shard_build.overlay.generate_overlay = generate
        try:
            text = io.StringIO()
            with redirect_stdout(text):
                rc = shard_build.main([self.window_bin, "--base", "0x80100000", "--entries",
                                       ",".join(f"0x{e:08X}" for e in self.entries), "--segment", "kseg0",
                                       "--compiler", "gcc", "--gcc", os.environ.get("CC", "gcc"),
                                       "--cache-dir", self.cache, "--pair-id", "1234"])
        finally:
            shard_build.overlay.generate_overlay = real
        return rc, text.getvalue()

    def manifest(self):
        names = [n for n in os.listdir(self.cache) if n.endswith(".ranges")]
        self.assertEqual(len(names), 1)
        with open(os.path.join(self.cache, names[0])) as f:
            return f.read()

    def test_functions_the_loader_could_never_validate_are_counted_and_left_out(self):
        with open(self.window_bin, "rb") as f:
            window = f.read()
        # A function of 17 one-word runs, and one whose last word is a branch with its slot outside its runs.
        branch_at = next(o for o in range(0, len(window) - 4, 4)
                         if shard_build.word_class(struct.unpack_from("<I", window, o)[0]) == "transfer")
        many_at = 0x80100000 + branch_at + 8
        many = [(many_at + 8 * i, 4) for i in range(17)]
        dangling = [(0x80100000 + branch_at, 4)]
        self.assertNotIn(many_at, self.entries + [0x80100000])
        self.assertNotIn(0x80100000 + branch_at, self.entries + [0x80100000])
        rc, out = self.build({many_at: many, 0x80100000 + branch_at: dangling})
        self.assertEqual(rc, 0, out)
        why = sorted([(many_at, "17 code runs"), (0x80100000 + branch_at, "delay slot")])
        self.assertIn("3 function(s) in the manifest, 2 left out (" +
                      ", ".join(f"0x{e:08X} ({w})" for e, w in why) + ")", out)
        m = self.manifest()
        self.assertEqual(m.count("\nF "), 3)
        for entry, _ in why:
            self.assertNotIn(f"F {entry:08X}", m)
        self.assertTrue(m.startswith("# tovrik overlay provenance hosted-v1\nS 80000000\nP 0000000000001234\n"))

    def test_sixteen_runs_stay_in(self):
        with open(self.window_bin, "rb") as f:
            window = f.read()
        # Sixteen runs of plain words (no control transfer) pass.
        plain = [o for o in range(0, len(window) - 4, 4)
                 if shard_build.word_class(struct.unpack_from("<I", window, o)[0]) == "ordinary"]
        runs = [(0x80100000 + o, 4) for o in plain[1:17]]
        entry = runs[0][0]
        self.assertNotIn(entry, self.entries)
        rc, out = self.build({entry: runs})
        self.assertEqual(rc, 0, out)
        self.assertIn("4 function(s) in the manifest, 0 left out", out)
        self.assertIn(f"F {entry:08X}", self.manifest())


if __name__ == "__main__":
    unittest.main()


class CaptureHistory(unittest.TestCase):
    """The overlay compiler reads every kept version of the capture file, not the newest alone: an overlay the
    title loaded over another lives on only in the version written before it was replaced."""

    def window(self, base, words, entries):
        import base64
        data = struct.pack(f"<{len(words)}I", *words) + b"\0\0\0\0"
        return {"schema": "tovrik overlay capture v3", "load_addr": f"0x{base:08X}", "size": len(data),
                "guard_bytes": 4, "bytes_b64": base64.b64encode(data).decode("ascii"),
                "executed_pcs": [], "dispatch_entry_pcs": [f"0x{e:08X}" for e in entries],
                "dispatch_entry_segments": {"kuseg": [], "kseg0": [f"0x{e:08X}" for e in entries], "kseg1": []},
                "function_entry_pcs": [], "seeds": [f"0x{e:08X}" for e in entries]}

    def test_every_version_is_read_and_one_window_is_one(self):
        import compile_overlays
        import json
        base = os.environ.get("TOVRIK_TEST_TMP") or tempfile.gettempdir()
        os.makedirs(base, exist_ok=True)
        with tempfile.TemporaryDirectory(dir=base) as d:
            path = os.path.join(d, "overlay_captures.json")
            a = self.window(0x80180000, [ADDU, JR_RA, NOP], [0x80180000])
            b = self.window(0x80180000, [JR_RA, ADDU], [0x80180000])
            a_later = self.window(0x80180000, [ADDU, JR_RA, NOP], [0x80180004])
            with open(path, "w") as f:
                json.dump([a], f)
            os.makedirs(path + ".d")
            for name, records in (("01.json", [b]), ("02.json", [a_later])):
                with open(os.path.join(path + ".d", name), "w") as f:
                    json.dump(records, f)
            with open(os.path.join(path + ".d", "03.json"), "w") as f:
                f.write("[{\"schema\"")
            err = io.StringIO()
            from contextlib import redirect_stderr
            with redirect_stderr(err):
                windows = compile_overlays.read_all_windows(path)
            self.assertEqual(len(windows), 2, "A and B; A's two versions are one window")
            entries = {bytes(data[:4]): segs["kseg0"] for _base, data, segs in windows}
            self.assertEqual(entries[struct.pack("<I", ADDU)], [0x80180000, 0x80180004], "entries merged")
            self.assertEqual(entries[struct.pack("<I", JR_RA)], [0x80180000], "B from the history alone")
            self.assertIn("history version passed over", err.getvalue(), "a damaged version is said and skipped")

    def test_two_windows_of_one_start_build_apart(self):
        """An overlay and the one loaded over it, both found in one run, build at once: each shard from its own
        bytes."""
        import compile_overlays
        import json
        import re
        base = os.environ.get("TOVRIK_TEST_TMP") or tempfile.gettempdir()
        os.makedirs(base, exist_ok=True)
        with tempfile.TemporaryDirectory(dir=base) as d:
            path = os.path.join(d, "overlay_captures.json")
            with open(path, "w") as f:
                json.dump([self.window(0x80180000, [ADDU, JR_RA, NOP], [0x80180000])], f)
            os.makedirs(path + ".d")
            with open(os.path.join(path + ".d", "01.json"), "w") as f:
                json.dump([self.window(0x80180000, [JR_RA, ADDU, NOP], [0x80180000])], f)
            toml = os.path.join(d, "game.toml")
            with open(toml, "w") as f:
                f.write("[game]\nid = \"TWO\"\n")
            out, err = io.StringIO(), io.StringIO()
            from contextlib import redirect_stderr
            with redirect_stdout(out), redirect_stderr(err):
                code = compile_overlays.main(["--captures", path, "--game-toml", toml, "--out-dir",
                                              os.path.join(d, "cache"), "--compiler", "gcc", "--gcc",
                                              os.environ.get("CC", "gcc"), "--jobs", "2"])
            self.assertEqual(code, 0, err.getvalue())
            names = sorted(os.path.basename(p) for p in re.findall(r"^PSX_SHARD_PUBLISHED (.*)$", out.getvalue(), re.M))
            self.assertEqual(len(names), 2, out.getvalue())
            self.assertNotEqual(names[0], names[1], "one shard per window, each named by its own bytes")
