#!/usr/bin/env python3
"""Converts a disc dump with 2448 bytes per sector (2352 bytes of sector data, then 96 bytes of subchannel data)
into one MODE2/2352 track file and its cue sheet, which the disc reader mounts.

usage: prepare_disc.py SOURCE --out-dir DIR

Writes DIR/prepared.bin and DIR/prepared.cue (the names the launcher's disc preparation looks for) and exits 0.
Exits 2 when SOURCE is empty or its size is not a multiple of 2448, and 1 when it cannot be read or DIR cannot be
written; nothing is left at the two names then.
"""
import argparse
import os
import sys

FRAME = 2448
SECTOR = 2352
BASE_NAME = "prepared"  # the launcher's kPrepareDiscBaseName
CHUNK_SECTORS = 4096


def fail(code, text):
    print(f"prepare_disc: error: {text}", file=sys.stderr, flush=True)
    return code


def remove_quietly(path):
    try:
        os.remove(path)
    except OSError:
        pass


def main(argv=None):
    ap = argparse.ArgumentParser(prog="prepare_disc.py", description=__doc__.splitlines()[0])
    ap.add_argument("source")
    ap.add_argument("--out-dir", required=True)
    a = ap.parse_args(argv)
    try:
        size = os.path.getsize(a.source)
    except OSError as e:
        return fail(1, f"{a.source}: {e.strerror}")
    if size == 0 or size % FRAME:
        return fail(2, f"{a.source}: {size} bytes is not a whole number of {FRAME}-byte sectors")
    bin_path = os.path.join(a.out_dir, BASE_NAME + ".bin")
    cue_path = os.path.join(a.out_dir, BASE_NAME + ".cue")
    tmp_bin, tmp_cue = bin_path + ".part", cue_path + ".part"
    try:
        os.makedirs(a.out_dir, exist_ok=True)
        with open(a.source, "rb") as src, open(tmp_bin, "wb") as dst:
            while True:
                block = src.read(FRAME * CHUNK_SECTORS)
                if not block:
                    break
                if len(block) % FRAME:
                    raise OSError(0, "the dump changed size while it was read")
                dst.write(b"".join(block[i:i + SECTOR] for i in range(0, len(block), FRAME)))
        with open(tmp_cue, "w", newline="\n") as cue:
            cue.write(f'FILE "{BASE_NAME}.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
        os.replace(tmp_bin, bin_path)
        os.replace(tmp_cue, cue_path)
    except OSError as e:
        for p in (tmp_bin, tmp_cue, bin_path, cue_path):
            remove_quietly(p)
        return fail(1, e.strerror or str(e))
    print(f"prepare_disc: wrote {cue_path} ({size // FRAME} sectors)", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
