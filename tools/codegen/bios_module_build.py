#!/usr/bin/env python3
"""Builds a BIOS module library from a BIOS image: generates the BIOS flavour in module mode with our code
generator, compiles it with gcc (or tcc) into a shared library with the four module exports, checks that it loads
on its own and publishes it at --out.

usage:
  bios_module_build.py --dump BIOS.BIN --toolchain DIR --stem ID --out MODULE.so --flavor 2 --arch-abi linux-x64
                       --compiler gcc|tcc [--gcc PATH] [--tcc PATH]

The toolchain folder holds codegen/codegen.py (the generator), include/ (the runtime headers a module is compiled
against) and bios/ID.json (the code description of each image this toolchain can build). Progress is one line per
step, read by the runtime: "dump:", "emit:", "compile:", "self-check:" and "PSX_BIOS_MODULE_PUBLISHED <path>".
A failure prints "bios_module_build: error: ..." and exits 1; nothing is published then, and a module already at
--out is left as it was.
"""
import argparse
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

FLAVOUR = "2"
ARCH_ABI = "linux-x64"
IMAGE_SIZE = 0x80000
EXPORTS = ("psx_bios_module_abi", "psx_bios_module_codegen_hash", "psx_bios_module_init", "psx_bios_module_backend")


class BuildError(Exception):
    pass


def say(line):
    print(line, flush=True)


def header_constant(include, name):
    """A module's tags come from the headers it is compiled against, so builder and runtime never disagree."""
    path = os.path.join(include, "psx_bios_backend.h")
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise BuildError(f"{path}: {e.strerror}") from None
    m = re.search(rf"#define\s+{name}\s+0x([0-9A-Fa-f]+)u?\b", text)
    if not m:
        raise BuildError(f"{path} defines no {name}")
    return int(m.group(1), 16)


def run(argv, what):
    try:
        r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, errors="replace")
    except OSError as e:
        raise BuildError(f"cannot start {argv[0]}: {e.strerror}") from None
    out = r.stdout.rstrip("\n")
    if r.returncode != 0:
        if out:
            say(out)
        raise BuildError(f"{what} failed (exit {r.returncode})")
    return out


def compile_module(a, include, work, sources, target):
    if a.compiler == "tcc":
        if not a.tcc or not os.path.isfile(a.tcc):
            raise BuildError("--compiler tcc needs --tcc naming the compiler")
        # tcc has no hidden visibility: -Bsymbolic binds the module's own names to itself first, so a program
        # that exports its symbols (its built-in BIOS has the same names) never captures the module's references.
        run([a.tcc, "-shared", "-O2", "-Wl,-Bsymbolic", "-I", include, "-I", work, "-o", target] + sources, "tcc")
        return
    cc = a.gcc or shutil.which("gcc")
    if not cc or not os.path.isfile(cc):
        raise BuildError("no gcc found (name one with --gcc)")
    objects = []
    flags = ["-std=gnu11", "-O2", "-fPIC", "-fvisibility=hidden", "-I", include, "-I", work]
    # One compiler per source, a few at a time: a retail BIOS is thousands of functions.
    pending = list(sources)
    running = []
    limit = max(1, min(4, os.cpu_count() or 1))
    failed = None
    while pending or running:
        while pending and len(running) < limit and not failed:
            src = pending.pop(0)
            obj = src[:-2] + ".o"
            objects.append(obj)
            p = subprocess.Popen([cc] + flags + ["-c", src, "-o", obj], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
            running.append((p, src))
        if failed and not running:
            break
        p, src = running.pop(0)
        out, _ = p.communicate()
        if out.strip():
            say(out.rstrip("\n"))
        if p.returncode != 0 and not failed:
            failed = f"gcc failed on {os.path.basename(src)} (exit {p.returncode})"
            pending.clear()
    if failed:
        raise BuildError(failed)
    # --no-undefined: a module imports nothing from the program that loads it.
    run([cc, "-shared", "-Wl,--no-undefined", "-o", target] + objects, "gcc (link)")


def self_check(path, abi, codegen_hash):
    try:
        lib = ctypes.CDLL(os.path.abspath(path), mode=os.RTLD_NOW | os.RTLD_LOCAL)
    except OSError as e:
        raise BuildError(f"the module does not load on its own: {e}") from None
    missing = [n for n in EXPORTS if not hasattr(lib, n)]
    if missing:
        raise BuildError("the module lacks " + ", ".join(missing))
    lib.psx_bios_module_abi.restype = ctypes.c_uint32
    lib.psx_bios_module_codegen_hash.restype = ctypes.c_uint32
    got_abi, got_hash = lib.psx_bios_module_abi(), lib.psx_bios_module_codegen_hash()
    if (got_abi, got_hash) != (abi, codegen_hash):
        raise BuildError(f"the module reports ABI {got_abi:08x} and codegen hash {got_hash:08x}, "
                         f"expected {abi:08x} and {codegen_hash:08x}")
    return got_abi, got_hash


def build(a):
    if a.flavor != FLAVOUR:
        raise BuildError(f"flavour {a.flavor} is not built here (only {FLAVOUR})")
    if a.arch_abi != ARCH_ABI:
        raise BuildError(f"this builder makes {ARCH_ABI} modules, not {a.arch_abi}")
    if not re.fullmatch(r"[A-Za-z0-9_-]+", a.stem):
        raise BuildError(f"image id {a.stem!r} is not a plain name")
    try:
        with open(a.dump, "rb") as f:
            rom = f.read(IMAGE_SIZE + 1)
    except OSError as e:
        raise BuildError(f"{a.dump}: {e.strerror}") from None
    if len(rom) != IMAGE_SIZE:
        raise BuildError(f"{a.dump}: {len(rom)} bytes; a BIOS image is {IMAGE_SIZE}")
    say(f"dump: {a.dump} ({len(rom)} bytes, CRC {zlib.crc32(rom):08X}) as {a.stem}")

    generator = os.path.join(a.toolchain, "codegen", "codegen.py")
    include = os.path.join(a.toolchain, "include")
    desc = os.path.join(a.toolchain, "bios", a.stem + ".json")
    for path, what in ((generator, "code generator"), (desc, f"code description of {a.stem}")):
        if not os.path.isfile(path):
            raise BuildError(f"no {what} in the toolchain (expected {path})")
    abi = header_constant(include, "PSX_BIOS_MODULE_ABI")
    codegen_hash = header_constant(include, "PSX_BIOS_MODULE_CODEGEN_HASH")

    outdir = os.path.dirname(os.path.abspath(a.out))
    os.makedirs(outdir, exist_ok=True)
    work = tempfile.mkdtemp(prefix=f".{a.stem}_build_", dir=outdir)
    try:
        summary = run([sys.executable, generator, "bios", a.dump, "--desc", desc, "--out", work, "--split", "4",
                       "--module", f"{abi:08X}:{codegen_hash:08X}"], "the code generator")
        say("emit: " + (summary.splitlines()[-1] if summary else "done"))
        sources = sorted(os.path.join(work, n) for n in os.listdir(work) if n.endswith(".c"))
        say(f"compile: {len(sources)} sources with {a.compiler}")
        target = os.path.join(work, "module" + os.path.splitext(a.out)[1])
        compile_module(a, include, work, sources, target)
        got_abi, got_hash = self_check(target, abi, codegen_hash)
        say(f"self-check: loads on its own; ABI {got_abi:08x}, codegen hash {got_hash:08x}")
        os.replace(target, a.out)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    say("PSX_BIOS_MODULE_PUBLISHED " + a.out)


def main(argv=None):
    ap = argparse.ArgumentParser(prog="bios_module_build.py", description=__doc__.splitlines()[0])
    ap.add_argument("--dump", required=True)
    ap.add_argument("--toolchain", required=True)
    ap.add_argument("--stem", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--flavor", required=True)
    ap.add_argument("--arch-abi", required=True)
    ap.add_argument("--compiler", required=True, choices=("gcc", "tcc"))
    ap.add_argument("--tcc")
    ap.add_argument("--gcc")
    a = ap.parse_args(argv)
    try:
        build(a)
    except BuildError as e:
        say(f"bios_module_build: error: {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
