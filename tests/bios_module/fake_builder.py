#!/usr/bin/env python3
"""Stands in for the BIOS module builder in the loader's tests: takes the builder's arguments, prints its progress
lines and publishes the module named by TOVRIK_FIXTURE_MODULE at --out. TOVRIK_FIXTURE_EXIT sets the exit code;
TOVRIK_FIXTURE_NO_OUTPUT=1 succeeds without writing anything."""
import argparse
import os
import shutil
import sys

p = argparse.ArgumentParser()
for name in ("--dump", "--toolchain", "--stem", "--out", "--flavor", "--arch-abi", "--compiler", "--tcc", "--gcc"):
    p.add_argument(name)
a = p.parse_args()
print(f"dump: {a.dump} as {a.stem}", flush=True)
print("emit: 1 functions", flush=True)
print("warning: opcode 0x2F at 0xBFC00000", flush=True)
print(f"  compile: {a.compiler} for {a.arch_abi} flavour {a.flavor}", flush=True)
code = int(os.environ.get("TOVRIK_FIXTURE_EXIT", "0"))
if code:
    print("error: the build failed", flush=True)
    sys.exit(code)
print("self-check: ok", flush=True)
if os.environ.get("TOVRIK_FIXTURE_NO_OUTPUT") != "1":
    shutil.copyfile(os.environ["TOVRIK_FIXTURE_MODULE"], a.out)
print("PSX_BIOS_MODULE_PUBLISHED " + a.out, flush=True)
