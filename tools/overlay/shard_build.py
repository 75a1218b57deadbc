#!/usr/bin/env python3
"""Builds one overlay shard from a window of guest RAM into an overlay cache folder, as the overlay compiler
publishes one: the code generator's overlay-mode bodies beside the shard prelude, compiled by gcc or tcc into
RRRRRRRR_HHHHHHHH.so (R the physical start of the window, H the CRC-32 of its bytes), with its `.ranges` manifest
(provenance hosted-v1, the segment, a fresh pair id, one F record per function with the CRC-32 of its code runs and
one R record per run, starts in KSEG0 form).

usage: shard_build.py WINDOW.BIN --base ADDR --entries A,B,...|@FILE --segment kuseg|kseg0|kseg1
                      --compiler gcc|tcc --cache-dir DIR [--gcc PATH] [--tcc PATH] [--pair-id HEX]
                      [--variant HEX8] [--resident] [--runtime-include DIR] [--prelude-dir DIR]

DIR is the build's cache-tag folder (.../<tier>/linux-x64/cgN_..._fF); kuseg and kseg1 shards go into its
seg-kuseg and seg-kseg1 subfolders. A function the loader could never validate (more than 16 code runs, or a branch
whose delay slot its runs do not cover or that the runtime's delay-slot rule refuses) stays in the library but not
in the manifest, so it runs interpreted; the summary line counts them. The manifest is moved into place before the
library, so a library in the cache always has its manifest. Prints "PSX_SHARD_PUBLISHED <path>" and a summary
line; errors go to standard error beginning "shard_build: " with exit code 1, and nothing is left in the cache.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
# Two layouts: the source tree (tools/overlay/ beside tools/codegen/, runtime/include/ and shard/) and the staged
# overlay_toolchain/ beside the program (codegen/ beside this file, include/ holding the headers and the prelude).
STAGED = os.path.isfile(os.path.join(HERE, "codegen", "codegen.py"))
ROOT = HERE if STAGED else os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "codegen") if STAGED else os.path.join(ROOT, "tools", "codegen"))

from tovrik_codegen import overlay  # noqa: E402

MAX_RANGES = 16
PROVENANCE = "# tovrik overlay provenance hosted-v1"
RESIDENT_TAG = "tovrik bios resident shard v1"
SEG_FOLDER = {"kuseg": "seg-kuseg", "kseg0": "", "kseg1": "seg-kseg1"}


class BuildError(Exception):
    pass


def word_class(w):
    """'ordinary', 'transfer' or 'fail', as the runtime's delay-slot rule classifies a word."""
    top, op = w >> 24, w >> 26
    if op == 0:
        return "transfer" if (w & 0x3F) in (8, 9) else "ordinary"
    if op == 1:
        return "transfer" if ((w >> 17) & 7) == 0 else "fail"
    if top < 0x20:
        return "transfer"
    if 0x50 <= top <= 0x5F:
        return "fail"
    if 16 <= op <= 19 and ((w >> 21) & 0x1F) == 0x08:
        return "fail"
    return "ordinary"


def delay_slots_ok(runs, word_at):
    """runs: [(physical start, length)]; word_at(physical) -> the window's word."""
    for start, length in runs:
        for a in range(start, start + length, 4):
            k = word_class(word_at(a))
            if k == "fail":
                return False
            if k != "transfer":
                continue
            slot = a + 4
            if slot > 0x7FFFFC or not any(s <= slot <= s + n - 4 for s, n in runs):
                return False
            if word_class(word_at(slot)) != "ordinary":
                return False
    return True


def parse_hex(text, what, bits):
    try:
        v = int(text, 16)
    except ValueError:
        raise BuildError(f"{what} {text!r} is not hexadecimal") from None
    if not 0 <= v < (1 << bits):
        raise BuildError(f"{what} {text!r} does not fit {bits} bits")
    return v


def compile_cmd(args, pair_id, out, sources):
    inc = ["-I" + args.runtime_include, "-I" + args.prelude_dir]
    pair = f"-DPSX_OVERLAY_PAIR_ID=0x{pair_id:016X}ULL"
    if args.compiler == "tcc":
        return [args.tcc, "-shared", "-O2", "-Wl,-Bsymbolic"] + inc + [pair, "-o", out] + sources
    return ([args.gcc, "-std=gnu11", "-O2", "-fPIC", "-fvisibility=hidden", "-shared", "-Wl,--no-undefined"] + inc +
            [pair, "-o", out] + sources)


def build(args):
    try:
        with open(args.window, "rb") as f:
            window = f.read()
    except OSError as e:
        raise BuildError(f"{args.window}: {e.strerror}") from None
    base = parse_hex(args.base, "base", 32)
    text = args.entries
    if text.startswith("@"):
        try:
            with open(text[1:]) as f:
                text = f.read()
        except OSError as e:
            raise BuildError(f"{text[1:]}: {e.strerror}") from None
    entries = [parse_hex(e.strip(), "entry", 32) for e in text.replace("\n", ",").split(",") if e.strip()]
    pair_id = parse_hex(args.pair_id, "pair id", 64) if args.pair_id else int.from_bytes(os.urandom(8), "little") | 1
    phys = base & 0x1FFFFFFF
    region, content = phys, zlib.crc32(window) & 0xFFFFFFFF
    name = f"{region:08x}_{content:08x}" + (f"_{parse_hex(args.variant, 'variant', 32):08x}" if args.variant else "")
    folder = os.path.join(args.cache_dir, SEG_FOLDER[args.segment]) if SEG_FOLDER[args.segment] else args.cache_dir

    work = tempfile.mkdtemp(prefix="shard_build_")
    try:
        try:
            _, an = overlay.generate_overlay(window, base, entries, args.segment, work, source=os.path.basename(
                args.window))
        except overlay.OverlayError as e:
            raise BuildError(str(e)) from None

        def word_at(p):
            off = p - phys
            return int.from_bytes(window[off:off + 4], "little")

        records, left_out = [], []
        for entry in sorted(an.functions):
            fn = an.functions[entry]
            runs = [(a & 0x1FFFFFFF, n) for a, n in fn.code_ranges()]
            if len(runs) > MAX_RANGES:
                left_out.append(f"0x{entry:08X} ({len(runs)} code runs)")
                continue
            if not delay_slots_ok(runs, word_at):
                left_out.append(f"0x{entry:08X} (delay slot)")
                continue
            crc = 0
            for s, n in runs:
                crc = zlib.crc32(window[s - phys:s - phys + n], crc)
            records.append((entry, crc & 0xFFFFFFFF, runs))
        if not records:
            raise BuildError("no function of the window can be validated by the loader")

        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o755)
        final_so = os.path.join(folder, name + ".so")
        tmp_so = os.path.join(folder, f".{name}.so.{os.getpid()}.tmp")
        cmd = compile_cmd(args, pair_id, tmp_so, [os.path.join(args.prelude_dir, "overlay_prelude.c"),
                                                   os.path.join(work, overlay.OUTPUT_FILE)])
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            if os.path.exists(tmp_so):
                os.unlink(tmp_so)
            raise BuildError(f"{args.compiler} failed ({r.returncode}): {(r.stderr or r.stdout).strip()[:2000]}")
        os.chmod(tmp_so, 0o755)

        seg = {"kuseg": 0x00000000, "kseg0": 0x80000000, "kseg1": 0xA0000000}[args.segment]
        lines = [PROVENANCE, f"S {seg:08X}", f"P {pair_id:016X}"]
        for entry, crc, runs in records:
            lines.append(f"F {entry:08X} {crc:08X}")
            lines += [f"R {0x80000000 | s:08X} {n:X}" for s, n in runs]
        tmp_ranges = os.path.join(folder, f".{name}.ranges.{os.getpid()}.tmp")
        with open(tmp_ranges, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(tmp_ranges, 0o644)
        if args.resident:
            with open(os.path.join(folder, name + ".resident"), "w") as f:
                f.write(RESIDENT_TAG + "\n")
        os.replace(tmp_ranges, os.path.join(folder, name + ".ranges"))
        os.replace(tmp_so, final_so)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"PSX_SHARD_PUBLISHED {final_so}")
    note = f" ({', '.join(left_out)})" if left_out else ""
    print(f"shard_build: {name}.so: {len(records)} function(s) in the manifest, {len(left_out)} left out{note}")
    return 0


def main(argv=None):
    ap = argparse.ArgumentParser(prog="shard_build.py", description=__doc__.splitlines()[0])
    ap.add_argument("window")
    ap.add_argument("--base", required=True, help="guest address of the window's first byte")
    ap.add_argument("--entries", required=True,
                    help="guest addresses of the functions, comma-separated, or @FILE holding them")
    ap.add_argument("--segment", required=True, choices=sorted(SEG_FOLDER))
    ap.add_argument("--compiler", required=True, choices=("gcc", "tcc"))
    ap.add_argument("--cache-dir", required=True)
    ap.add_argument("--gcc", default="gcc")
    ap.add_argument("--tcc", default="tcc")
    ap.add_argument("--pair-id", help="the pair identifier (hexadecimal); a fresh one by default")
    ap.add_argument("--variant", help="a third name group of 8 hexadecimal digits")
    ap.add_argument("--resident", action="store_true", help="mark the shard BIOS-resident")
    ap.add_argument("--runtime-include", default=os.path.join(ROOT, "include") if STAGED
                    else os.path.join(ROOT, "runtime", "include"))
    ap.add_argument("--prelude-dir", help="the folder of overlay_prelude.c: the include folder when it holds one "
                    "(the staged toolchain), else the source tree's shard/")
    args = ap.parse_args(argv)
    if not args.prelude_dir:
        staged = os.path.join(args.runtime_include, "overlay_prelude.c")
        args.prelude_dir = args.runtime_include if os.path.isfile(staged) else os.path.join(ROOT, "shard")
    try:
        return build(args)
    except BuildError as e:
        print(f"shard_build: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"shard_build: {e.filename or args.cache_dir}: {e.strerror}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
