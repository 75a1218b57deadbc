#!/usr/bin/env python3
"""Our overlay compiler: turns the windows of an overlay capture file into overlay shards in the shard cache.

usage: compile_overlays.py --captures FILE --game-toml FILE --out-dir CACHE --compiler gcc|tcc
                           [--recompiler PATH] [--runtime-include DIR] [--project-root DIR] [--cps] [--jobs N]
                           [--gcc PATH] [--tcc PATH]

The capture file is the runtime's "tovrik overlay capture v3" file; the versions kept in its history folder (the
file's path with ".d" added) are read too, since each holds only the code that ran since the one before it (an
overlay the title loaded over another lives on in the version written before it was replaced). A history version
that cannot be read is passed over with a message. Windows with the same start and bytes are one window, their
entries merged. Every window gives one shard per entry segment
(the segments its entries were dispatched through; kseg0 when none is named), built by shard_build.py beside this
script into the tier folder CACHE/<game id>/<compiler>/<arch>/cg<V>_<codegen hash>_gc<config hash>_f<flavour>, which
is the folder the runtime's loader reads: the game id and the configuration hash come from game.toml, the codegen
hash from the runtime include folder's overlay_codegen_hash.h. A shard already there is skipped when its pair is
whole (the library an ELF shared library whose load segments lie inside the file, its manifest well formed); one
that is not (a full disk, a copy cut short) is built again. Each published shard is announced as "PSX_SHARD_PUBLISHED <path>"; the last line is
"PSX_SHARD_RESULT ok=N failed=N skipped=N time_ms=N". The exit code is 1 when anything failed.

Environment (set by the runtime for live runs): PSX_OVERLAY_CAPTURES and PSX_OVERLAY_CACHE_DIR stand in for
--captures and --out-dir, PSX_OVERLAY_ARCH_ABI names the architecture folder (linux-x64), PSX_OVERLAY_FLAVOR the
flavour (2). Messages go to standard error beginning "compile_overlays: ".
"""
import argparse
import base64
import concurrent.futures
import json
import os
import platform
import re
import stat
import struct
import subprocess
import sys
import tempfile
import time
import tomllib
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from overlay_config_hash import config_hash  # noqa: E402

SCHEMA = "tovrik overlay capture v3"
CODEGEN_VERSION = 18
DEFAULT_CODEGEN_HASH = 0x0DF37B5A
SEG_FOLDER = {"kuseg": "seg-kuseg", "kseg0": "", "kseg1": "seg-kseg1"}


class CaptureError(Exception):
    pass


def log(msg):
    print(f"compile_overlays: {msg}", file=sys.stderr, flush=True)


def codegen_hash(include_dir):
    """The hash overlay_codegen_hash.h names, or this tool's own when the file is absent."""
    if include_dir:
        try:
            with open(os.path.join(include_dir, "overlay_codegen_hash.h"), "r", errors="replace") as f:
                m = re.search(r"PSX_OVERLAY_CODEGEN_HASH\s+(0[xX][0-9A-Fa-f]+|\d+)", f.read(1023))
            if m:
                return int(m.group(1), 0)
        except OSError:
            pass
    return DEFAULT_CODEGEN_HASH


def read_game(path):
    try:
        with open(path, "rb") as f:
            doc = tomllib.load(f)
    except (OSError, tomllib.TOMLDecodeError) as e:
        raise CaptureError(f"{path}: {e}") from None
    game_id = str(doc.get("game", {}).get("id", "")).strip()
    if not game_id:
        raise CaptureError(f"{path}: [game] id is missing")
    return game_id, config_hash(doc)


def addr(text, what):
    if not isinstance(text, str) or not re.fullmatch(r"0x[0-9A-Fa-f]{1,8}", text):
        raise CaptureError(f"{what} {text!r} is not an address")
    return int(text, 16)


def read_windows(path):
    """[(base kseg0 address, bytes, {segment: [kseg0 entries]})] of the capture file; CaptureError when damaged."""
    try:
        with open(path, "rb") as f:
            records = json.loads(f.read().decode("utf-8"))
    except (OSError, UnicodeDecodeError, ValueError) as e:
        raise CaptureError(f"{path}: {e}") from None
    if not isinstance(records, list):
        raise CaptureError(f"{path}: not a list of windows")
    out = []
    for i, r in enumerate(records):
        try:
            if r.get("schema") != SCHEMA:
                raise CaptureError(f"window {i}: schema {r.get('schema')!r}")
            base = addr(r["load_addr"], "load_addr")
            data = base64.b64decode(r["bytes_b64"], validate=True)
            if len(data) != r["size"] or r["guard_bytes"] not in (0, 4) or len(data) < r["guard_bytes"] + 4:
                raise CaptureError(f"window {i}: size does not match its bytes")
            end = base + len(data) - r["guard_bytes"]
            segs = {}
            named = r.get("dispatch_entry_segments", {})
            for seg in ("kuseg", "kseg0", "kseg1"):
                entries = sorted({(addr(a, seg) & 0x1FFFFFFF) | 0x80000000 for a in named.get(seg, [])})
                if entries:
                    segs[seg] = entries
            if not segs:
                entries = sorted({addr(a, "entry") for a in r.get("dispatch_entry_pcs", []) + r.get("seeds", [])})
                if entries:
                    segs["kseg0"] = entries
            for seg, entries in segs.items():
                if any(not base <= e < end for e in entries):
                    raise CaptureError(f"window {i}: a {seg} entry lies outside the window")
        except (KeyError, TypeError, AttributeError, ValueError) as e:
            raise CaptureError(f"window {i}: {e!r}") from None
        out.append((base, data, segs))
    return out


def read_all_windows(path):
    """The windows of the capture file and of every version in its history folder, one per (start, bytes), their
    entries merged; CaptureError when the capture file itself is damaged."""
    merged = {}

    def add(windows):
        for base, data, segs in windows:
            seen = merged.setdefault((base, data), {})
            for seg, entries in segs.items():
                seen[seg] = sorted(set(seen.get(seg, [])) | set(entries))

    add(read_windows(path))
    history = path + ".d"
    try:
        names = sorted(n for n in os.listdir(history) if n.endswith(".json"))
    except OSError:
        names = []
    for name in names:
        try:
            add(read_windows(os.path.join(history, name)))
        except CaptureError as e:
            log(f"history version passed over: {e}")
    return [(base, data, segs) for (base, data), segs in sorted(merged.items(), key=lambda kv: kv[0][0])]


ELF_MACHINE = {"x86_64": 62, "aarch64": 183}.get(platform.machine())
MANIFEST_MAX = 64 << 20
MANIFEST_HEADER = "# tovrik overlay provenance "
MANIFEST_RECORD = re.compile(r"([SP])[ \t]+[0-9A-Fa-f]{1,16}[ \t]*|([FR])[ \t]+[0-9A-Fa-f]{1,8}[ \t]+[0-9A-Fa-f]{1,8}[ \t]*")


def library_whole(path):
    """Whether the file is an ELF shared library of this machine whose program headers and load segments lie inside
    it (the runtime's loader refuses, and sets aside, one that is not)."""
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        head = f.read(64)
        if len(head) < 64 or head[:4] != b"\x7fELF" or head[4] != 2 or head[5] != 1:
            return False
        e_type, e_machine = struct.unpack_from("<HH", head, 16)
        (phoff,) = struct.unpack_from("<Q", head, 32)
        phentsize, phnum = struct.unpack_from("<HH", head, 54)
        if e_type != 3 or (ELF_MACHINE and e_machine != ELF_MACHINE) or phentsize != 56 or phnum == 0:
            return False
        if phoff + phnum * 56 > size:
            return False
        f.seek(phoff)
        table = f.read(phnum * 56)
    for i in range(phnum):
        p_type, _flags, p_offset, _vaddr, _paddr, p_filesz = struct.unpack_from("<IIQQQQ", table, i * 56)
        if p_type in (1, 2) and p_offset + p_filesz > size:  # PT_LOAD, PT_DYNAMIC
            return False
    return True


def manifest_whole(path):
    """Whether the manifest is one this tool writes, whole: its provenance line first, every line a record (S, P,
    F and its R lines) or a comment, at least one F, each with at least one R, and a line feed at its end."""
    st = os.stat(path)
    if not stat.S_ISREG(st.st_mode) or not 0 < st.st_size <= MANIFEST_MAX:
        return False
    with open(path, "rb") as f:
        data = f.read(MANIFEST_MAX + 1)
    if not data.endswith(b"\n") or any(b >= 0x80 or b == 0 for b in data):
        return False
    lines = data.decode("ascii").split("\n")[:-1]
    if not lines or not lines[0].startswith(MANIFEST_HEADER):
        return False
    functions, ranges_of_last = 0, 1
    for line in lines[1:]:
        text = line.rstrip("\r")
        if not text.strip() or text.lstrip().startswith("#"):
            continue
        m = MANIFEST_RECORD.fullmatch(text.strip(" \t"))
        if not m:
            return False
        letter = text.strip()[0]
        if letter == "F":
            if not ranges_of_last:
                return False
            functions, ranges_of_last = functions + 1, 0
        elif letter == "R":
            ranges_of_last += 1
    return functions > 0 and ranges_of_last > 0


def pair_whole(library):
    """Whether a cached shard needs no new build: its library and its manifest beside it are whole."""
    try:
        if not stat.S_ISREG(os.stat(library).st_mode):
            return False
        return library_whole(library) and manifest_whole(library[:-3] + ".ranges")
    except OSError:
        return False


def shard_name(base, data):
    return f"{base & 0x1FFFFFFF:08x}_{zlib.crc32(data) & 0xFFFFFFFF:08x}"


def build_one(args, tier_dir, work, base, data, seg, entries):
    """(published paths, ok) of one shard_build run."""
    # Two windows of one start (an overlay and the one loaded over it) may build at once: each its own file.
    tag = f"{shard_name(base, data)}_{seg}"
    win = os.path.join(work, tag + ".bin")
    with open(win, "wb") as f:
        f.write(data)
    cmd = [sys.executable, os.path.join(HERE, "shard_build.py"), win, "--base", f"0x{base:08X}",
           "--entries", ",".join(f"0x{e:08X}" for e in entries), "--segment", seg, "--compiler", args.compiler,
           "--cache-dir", tier_dir]
    if args.gcc:
        cmd += ["--gcc", args.gcc]
    if args.tcc:
        cmd += ["--tcc", args.tcc]
    if args.runtime_include:
        cmd += ["--runtime-include", args.runtime_include]
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    published = [ln[len("PSX_SHARD_PUBLISHED "):] for ln in r.stdout.splitlines()
                 if ln.startswith("PSX_SHARD_PUBLISHED ")]
    for ln in r.stderr.splitlines():
        log(f"{tag}: {ln}")
    return published, r.returncode == 0 and bool(published)


def main(argv=None):
    start = time.monotonic()
    ap = argparse.ArgumentParser(description="Overlay captures to overlay shards.")
    ap.add_argument("--captures", default=os.environ.get("PSX_OVERLAY_CAPTURES"))
    ap.add_argument("--game-toml", default="game.toml")
    ap.add_argument("--out-dir", default=os.environ.get("PSX_OVERLAY_CACHE_DIR"))
    ap.add_argument("--compiler", choices=("gcc", "tcc"), default="gcc")
    ap.add_argument("--recompiler", help="the code generator (this tool uses the one beside it)")
    ap.add_argument("--runtime-include")
    ap.add_argument("--project-root")
    ap.add_argument("--cps", action="store_true", help="continuation-passing generated code (no effect on shards)")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--gcc")
    ap.add_argument("--tcc")
    args = ap.parse_args(argv)

    ok = failed = skipped = 0

    def finish():
        ms = int((time.monotonic() - start) * 1000)
        print(f"PSX_SHARD_RESULT ok={ok} failed={failed} skipped={skipped} time_ms={ms}", flush=True)
        return 1 if failed else 0

    try:
        if not args.captures or not args.out_dir:
            raise CaptureError("--captures and --out-dir (or PSX_OVERLAY_CAPTURES and PSX_OVERLAY_CACHE_DIR) are needed")
        game_id, cfg = read_game(args.game_toml)
        windows = read_all_windows(args.captures)
    except CaptureError as e:
        log(str(e))
        failed = 1
        return finish()

    arch = os.environ.get("PSX_OVERLAY_ARCH_ABI") or "linux-x64"
    flavour = os.environ.get("PSX_OVERLAY_FLAVOR") or "2"
    tag = f"cg{CODEGEN_VERSION}_{codegen_hash(args.runtime_include):08x}_gc{cfg:08x}_f{flavour}"
    tier_dir = os.path.join(args.out_dir, game_id, args.compiler, arch, tag)

    jobs = []
    for base, data, segs in windows:
        if not segs:
            log(f"window 0x{base:08X}: no entry address, nothing to compile")
            skipped += 1
            continue
        for seg, entries in segs.items():
            folder = os.path.join(tier_dir, SEG_FOLDER[seg]) if SEG_FOLDER[seg] else tier_dir
            library = os.path.join(folder, shard_name(base, data) + ".so")
            if pair_whole(library):
                skipped += 1
                continue
            if os.path.lexists(library):
                log(f"{library} or its manifest is not whole: building it again")
            jobs.append((base, data, seg, entries))

    if jobs:
        with tempfile.TemporaryDirectory(prefix="compile_overlays_") as work:
            with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
                futures = [pool.submit(build_one, args, tier_dir, work, *j) for j in jobs]
                for fut in futures:
                    published, good = fut.result()
                    for p in published:
                        print(f"PSX_SHARD_PUBLISHED {p}", flush=True)
                    if good:
                        ok += 1
                    else:
                        failed += 1
    return finish()


if __name__ == "__main__":
    sys.exit(main())
