"""The kernel's description tool on the built kernel: the description it gives (regions, entries, anchors), and the
refusals that stop the build (an image of another size, each CRC-32 the runtime treats specially, a call-out
without its JALR), each as one line naming the problem, with nothing written."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

import mkdesc

ELF = os.environ.get("TOVRIK_OPENBIOS_ELF", "")
ROM = os.environ.get("TOVRIK_OPENBIOS_ROM", "")
TOOL = os.path.join(os.path.dirname(mkdesc.__file__), "mkdesc.py")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def with_crc(rom, target, at):
    """rom with the four bytes at `at` chosen so that its CRC-32 is `target` (CRC-32 is affine in those bits)."""
    base = bytearray(rom)
    base[at:at + 4] = b"\0\0\0\0"
    c0 = zlib.crc32(base)
    columns = []
    for bit in range(32):
        probe = bytearray(base)
        probe[at + bit // 8] ^= 1 << (bit % 8)
        columns.append(zlib.crc32(probe) ^ c0)
    # Solve sum(x_bit * column_bit) = target ^ c0 over GF(2) by elimination on (column, bit mask) rows.
    rows = [(columns[b], 1 << b) for b in range(32)]
    want, pick = target ^ c0, 0
    for pos in range(31, -1, -1):
        k = next((i for i, (v, _) in enumerate(rows) if v >> pos & 1), None)
        if k is None:
            continue
        pv, pm = rows.pop(k)
        rows = [(v ^ pv, m ^ pm) if v >> pos & 1 else (v, m) for v, m in rows]
        if want >> pos & 1:
            want ^= pv
            pick ^= pm
    assert want == 0
    out = bytearray(base)
    struct.pack_into("<I", out, at, pick)
    assert zlib.crc32(out) == target
    return bytes(out)


@unittest.skipUnless(os.path.isfile(ELF) and os.path.isfile(ROM), "the kernel is not built")
class MkdescTest(unittest.TestCase):
    def setUp(self):
        root = os.environ.get("TOVRIK_TEST_TMP") or None
        if root:
            os.makedirs(root, exist_ok=True)
        self.tmp = tempfile.mkdtemp(prefix="mkdesc_", dir=root)
        self.elf, self.rom = read(ELF), read(ROM)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def run_tool(self, rom_bytes, elf_bytes=None):
        rom_path, elf_path = os.path.join(self.tmp, "rom.bin"), os.path.join(self.tmp, "k.elf")
        with open(rom_path, "wb") as f:
            f.write(rom_bytes)
        with open(elf_path, "wb") as f:
            f.write(self.elf if elf_bytes is None else elf_bytes)
        out = os.path.join(self.tmp, "desc.json")
        r = subprocess.run([sys.executable, TOOL, elf_path, rom_path, out], capture_output=True, text=True)
        return r, out

    def test_the_description_of_the_built_kernel(self):
        d = mkdesc.describe(self.elf, self.rom)
        self.assertEqual(d["name"], "OPENBIOS")
        rom_region, window = d["regions"]
        self.assertEqual((rom_region["rom"], rom_region["run"]), ("0x1FC00000", "0xBFC00000"))
        self.assertEqual(window["run"], "0x00000500")
        sym = mkdesc.elf_symbols(self.elf, "k.elf")
        functions = sorted(f"0x{v:08X}" for v, _, fn in sym.values() if fn)
        self.assertEqual(d["entries"], functions)
        for name in ("kernel_reset_vector", "kernel_bev_exception", "kernel_exception", "kernel_a0_dispatch",
                     "shell_main"):
            self.assertIn(f"0x{sym[name][0]:08X}", d["entries"], name)
        self.assertEqual(sym["kernel_reset_vector"][0], 0xBFC00000)
        self.assertEqual(sym["kernel_bev_exception"][0], 0xBFC00180)
        self.assertEqual(int(d["shell_entry"], 16), sym["shell_main"][0] & 0x1FFFFFFF)
        # The anchor is the word after the call-out's JALR and its delay slot.
        callout = sym["kernel_event_callout"][0]
        ret = int(d["deliver_event_ret"], 16)
        off = int(window["rom"], 16) - 0x1FC00000 + (ret - 8 - 0x500)
        word, = struct.unpack_from("<I", self.rom, off)
        self.assertEqual(word & 0xFC00003F, 0x09, "a JALR 8 bytes before the anchor")
        self.assertTrue(callout < ret < callout + sym["kernel_event_callout"][1])
        self.assertEqual(d["patch_ranges"], [])

    def test_the_tool_writes_what_describe_gives(self):
        r, out = self.run_tool(self.rom)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out) as f:
            self.assertEqual(json.load(f), mkdesc.describe(self.elf, self.rom))

    def test_the_layout_header_names_the_link_addresses_and_keeps_its_time(self):
        rom_path, elf_path = os.path.join(self.tmp, "rom.bin"), os.path.join(self.tmp, "k.elf")
        with open(rom_path, "wb") as f:
            f.write(self.rom)
        with open(elf_path, "wb") as f:
            f.write(self.elf)
        out, header = os.path.join(self.tmp, "desc.json"), os.path.join(self.tmp, "layout.h")
        argv = [sys.executable, TOOL, elf_path, rom_path, out, "--layout", header]
        r = subprocess.run(argv, capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        sym = mkdesc.elf_symbols(self.elf, "k.elf")
        with open(header) as f:
            text = f.read()
        self.assertIn(f"#define OPENBIOS_BOOT_RECORD 0x{sym['kernel_boot_record'][0]:08X}u", text)
        self.assertIn(f"#define OPENBIOS_EXEC_RETURN 0x{sym['kernel_exec_return'][0]:08X}u", text)
        self.assertIn(f"#define OPENBIOS_BOOT_FAILED 0x{sym['kernel_boot_failed'][0]:08X}u", text)
        self.assertIn(f"#define OPENBIOS_ROM_CRC32 0x{zlib.crc32(self.rom):08X}u", text)
        os.utime(header, (1000000000, 1000000000))
        self.assertEqual(subprocess.run(argv, capture_output=True, text=True).returncode, 0)
        self.assertEqual(os.stat(header).st_mtime, 1000000000, "an unchanged header is not rewritten")

    def test_refusals_name_the_problem_and_write_nothing(self):
        # The last word of the ROM is the image's own padding: the forged bytes change no code.
        cases = [(f"CRC-32 0x{crc:08X}", with_crc(self.rom, crc, len(self.rom) - 4)) for crc in mkdesc.RESERVED_CRCS]
        cases.append(("has 524292 bytes, not 524288", self.rom + b"\0\0\0\0"))
        cases.append(("has 4 bytes, not 524288", b"\0\0\0\0"))
        for phrase, rom in cases:
            with self.subTest(phrase=phrase):
                r, out = self.run_tool(rom)
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stderr.startswith("tovrik-mkdesc: "), r.stderr)
                self.assertIn(phrase, r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1)
                self.assertFalse(os.path.exists(out))

    def test_a_callout_without_its_jalr_is_refused(self):
        sym = mkdesc.elf_symbols(self.elf, "k.elf")
        d = mkdesc.describe(self.elf, self.rom)
        window_rom = int(d["regions"][1]["rom"], 16) - 0x1FC00000
        jalr_at = int(d["deliver_event_ret"], 16) - 8
        self.assertGreater(jalr_at, sym["kernel_event_callout"][0])
        rom = bytearray(self.rom)
        struct.pack_into("<I", rom, window_rom + jalr_at - 0x500, 0)
        with self.assertRaisesRegex(mkdesc.DescError, "0 JALR instructions, not one"):
            mkdesc.describe(self.elf, bytes(rom))


if __name__ == "__main__":
    unittest.main()
