"""The BIOS module builder as the runtime runs it: its refusals publish nothing and leave an existing module alone,
a failing compiler removes its work folder, and the small compiler's build passes the builder's own self-check."""
import io
import os
import shutil
import sys
import tempfile
import unittest
from contextlib import redirect_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tools", "codegen"))
sys.path.insert(0, HERE)

import bios_module_build  # noqa: E402
import make_module_rom  # noqa: E402


class Builder(unittest.TestCase):
    def setUp(self):
        base = os.environ.get("TOVRIK_TEST_TMP") or tempfile.gettempdir()
        os.makedirs(base, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="bios_module_build_", dir=base)
        self.addCleanup(shutil.rmtree, self.root, True)
        rom_dir = os.path.join(self.root, "rom")
        sys.argv, saved = ["make_module_rom.py", rom_dir], sys.argv
        try:
            make_module_rom.main()
        finally:
            sys.argv = saved
        self.rom = os.path.join(rom_dir, "test_bios.bin")
        self.tc = os.path.join(self.root, "overlay_toolchain")
        os.makedirs(os.path.join(self.tc, "bios"))
        os.symlink(os.path.join(SOURCE, "tools", "codegen"), os.path.join(self.tc, "codegen"))
        os.symlink(os.path.join(SOURCE, "runtime", "include"), os.path.join(self.tc, "include"))
        shutil.copy(os.path.join(rom_dir, "test_bios.json"), os.path.join(self.tc, "bios", "TESTROM.json"))
        self.out_dir = os.path.join(self.root, "cache")
        os.makedirs(self.out_dir)
        self.out = os.path.join(self.out_dir, "TESTROM_12345678.so")

    def build(self, **over):
        args = {"--dump": self.rom, "--toolchain": self.tc, "--stem": "TESTROM", "--out": self.out,
                "--flavor": "2", "--arch-abi": "linux-x64", "--compiler": "gcc"}
        args.update(over)
        argv = [x for k, v in args.items() if v is not None for x in (k, v)]
        buf = io.StringIO()
        with redirect_stdout(buf):
            code = bios_module_build.main(argv)
        return code, buf.getvalue()

    def test_refusals_publish_nothing(self):
        short = os.path.join(self.root, "short.bin")
        with open(short, "wb") as f:
            f.write(b"\0" * 1000)
        with open(self.out, "wb") as f:
            f.write(b"the module built before")
        cases = [
            ("another flavour", {"--flavor": "1"}, "flavour 1 is not built here"),
            ("another platform", {"--arch-abi": "win-x64"}, "this builder makes linux-x64 modules"),
            ("an id that is a path", {"--stem": "../x"}, "image id '../x' is not a plain name"),
            ("a short image", {"--dump": short}, short + ": 1000 bytes; a BIOS image is 524288"),
            ("no description", {"--stem": "SCPH1001"}, "no code description of SCPH1001 in the toolchain"),
            ("tcc unnamed", {"--compiler": "tcc"}, "--compiler tcc needs --tcc"),
            ("a failing compiler", {"--gcc": shutil.which("false") or "/bin/false"}, "gcc failed on"),
        ]
        for name, over, want in cases:
            with self.subTest(name):
                code, out = self.build(**over)
                self.assertEqual(code, 1, out)
                self.assertIn("bios_module_build: error: " + want, out)
                self.assertNotIn("PSX_BIOS_MODULE_PUBLISHED", out)
                with open(self.out, "rb") as f:
                    self.assertEqual(f.read(), b"the module built before")
                self.assertEqual(sorted(os.listdir(self.out_dir)), ["TESTROM_12345678.so"], "no work folder left")

    @unittest.skipUnless(shutil.which("tcc"), "no tcc on this machine")
    def test_small_compiler_build_publishes(self):
        code, out = self.build(**{"--compiler": "tcc", "--tcc": shutil.which("tcc")})
        self.assertEqual(code, 0, out)
        steps = [line.split(":")[0].split(" ")[0] for line in out.splitlines() if line[:1].isalpha()]
        self.assertEqual(steps, ["dump", "emit", "compile", "self-check", "PSX_BIOS_MODULE_PUBLISHED"], out)
        self.assertIn("self-check: loads on its own; ABI 00020002, codegen hash 0df37b5a", out)
        self.assertTrue(os.path.isfile(self.out))
        self.assertEqual(os.listdir(self.out_dir), ["TESTROM_12345678.so"])


if __name__ == "__main__":
    unittest.main()
