#!/usr/bin/env python3
"""Each shard named on the command line loads with RTLD_NOW in this process, which has no runtime in it, and
reports the shard ABI; its undefined dynamic symbols are the C library's only. A gcc-built shard shows nothing but
the four exports and its func_ bodies (and, in a test shard, the probe's entries)."""
import ctypes
import os
import re
import subprocess
import sys

ABI = 0x00020023
VISIBLE = re.compile(r"^(overlay_abi|overlay_init|overlay_flush_cycles|overlay_pair_id|func_[0-9A-F]{8}|probe_\w+)$")
# What the linker itself defines in every shared library.
LINKER_NAMES = {"_init", "_fini", "_edata", "_end", "__bss_start"}


def main(paths):
    failures = []
    for path in paths:
        try:
            lib = ctypes.CDLL(os.path.abspath(path), mode=os.RTLD_NOW | os.RTLD_LOCAL)
        except OSError as e:
            failures.append(f"{path}: does not load on its own: {e}")
            continue
        lib.overlay_abi.restype = ctypes.c_uint32
        if lib.overlay_abi() != ABI:
            failures.append(f"{path}: overlay_abi() = 0x{lib.overlay_abi():08X}")
        out = subprocess.run(["nm", "-D", "--undefined-only", path], capture_output=True, text=True)
        if out.returncode != 0:
            failures.append(f"{path}: nm failed: {out.stderr.strip()}")
            continue
        for line in out.stdout.splitlines():
            kind, name = line.split()[-2:]
            # Weak references (the C runtime's optional hooks) may stay unresolved; everything else must be
            # bound to a version of the C library.
            if kind != "w" and "@GLIBC_" not in name:
                failures.append(f"{path}: imports {name}, which is not the C library's")
        if "_gcc" in os.path.basename(path):
            out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True)
            for line in out.stdout.splitlines():
                name = line.split()[-1]
                if name not in LINKER_NAMES and not VISIBLE.match(name):
                    failures.append(f"{path}: shows {name}, which should be hidden")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
