#!/usr/bin/env python3
"""The overlay pipeline end to end, real processes only: a copy of the e2e game program in a fresh folder (the
build's staged overlay_toolchain/ and bundled BIOS linked beside it, cache/ empty, no PSX_OVERLAY_* variable, no
compiler command: the set-up builds it) boots our e2e disc through our kernel. Overlay A comes from the disc by
CD-ROM DMA, B is copied by the program; both run every frame and their results are printed.

  run 1: until the shards are bound; history, autocompile status, the published shards (ctypes) and native
         dispatches are checked;
  run 2: same cache, the disc whose boot line says rewrite=300: native from the cached shards, then an
         invalidation and results that follow the rewritten instruction;
  run 3: PSX_OVERLAY_NATIVE_OFF=1: the same results, no native dispatch;
  inspected run, watched through the program's debug server: the overlay loader inspection commands (the region
         files of the pages written at run time, the status and counters, candidates, the native-call ring, the
         capture file) and the native overlay controls (interrupt-check suppression, native execution off and on,
         the blocklist, a manual compile run, a rescan) while the results stay right;
  shadow runs, PSX_OVERLAY_DIFF=1, watched through the program's debug server: with the cached shards every
         function passes its 32 comparisons with the interpreter and then runs native; with A's shard built from
         its window with one instruction changed (and its real manifest), A's comparison diverges and A is never
         run native again, while the results stay right.
Every printed result is compared with values computed here from the overlay files and the program's arithmetic.

It also prints the time from the first capture written to the first shard published ("capture to first native
call"), the benchmark scripts/overlay-e2e reports, and with --bench the host time of the guest loop (a disc whose
loop makes 16384 calls of each overlay a frame) native against interpreted.

usage: e2e_check.py --game PROGRAM --toolchain DIR --bios DIR --discs DIR --compiler gcc|tcc [--long] [--bench]"""
import argparse
import base64
import contextlib
import ctypes
import glob
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from debug_client import ask, free_port  # noqa: E402

CALLS = 64                       # e2e.h: E2E_CALLS
BENCH_CALLS = 16384              # the e2e_bench disc's "calls=" (tests/overlay/CMakeLists.txt)
A_BASE, B_BASE = 0x80100000, 0x80140000
A_PATCH, A_PATCHED = 0x80100018, 0x24420011
A_SHIFT = 0x80100028                 # A's "sll t3, t1, 4", changed in the wrong shard
M = 0xFFFFFFFF


def ova(x, plus=3):
    v = 0
    for i in range(8):
        v = (v + ((((x * 7) & M) + i) ^ (i << 4))) & M
    return (v + plus) & M


def ovb(x):
    return ((((x ^ 0x5A5A) + ((x << 2) & M)) & M) * 3) & M


def expected(frame, rewritten, calls=CALLS):
    ra = rb = 0
    for k in range(calls):
        ra ^= ova(frame + k, 17 if rewritten else 3)
        rb = (rb + ovb(frame + k)) & M
    return ra, rb


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def program_env(env_extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_OVERLAY_") and k != "PSX_DEBUG_SERVER"}
    env.update(env_extra or {})
    return env


def command(disc, frames, extra=()):
    return ["./" + GAME_NAME, "--headless", "--no-launcher", "--frames", str(frames), "--disc", disc, *extra]


def outcome(folder, returncode, out):
    # The guest's TTY lines come on standard error, the program's own on standard output: read them together.
    check(returncode == 0, f"the program exited {returncode}:\n{out[-3000:]}")
    results = [(int(m.group(1)), int(m.group(2), 16), int(m.group(3), 16))
               for m in re.finditer(r"^tty: e2e: (\d+) ([0-9A-F]{8}) ([0-9A-F]{8})$", out, re.M)]
    with open(os.path.join(folder, "psx_last_run_report.json"), encoding="utf-8") as f:
        report = json.load(f)
    status = None
    m = re.search(r"^tovrik: overlay autocompile status (\{.*\})$", out, re.M)
    if m:
        status = json.loads(m.group(1))
    return out, results, report["overlay_loader"], status


def run(folder, disc, frames, env_extra=None):
    p = subprocess.run(command(disc, frames), cwd=folder, env=program_env(env_extra), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, timeout=600)
    return outcome(folder, p.returncode, p.stdout)


SHADOW_QUERIES = (("candidates", "overlay_candidates", {}), ("a", "overlay_candidates", {"pc": f"0x{A_BASE:08X}"}),
                  ("shadow", "overlay_shadow_dump", {}))


class RunLog:
    """A served run's output file: read() gives what it holds so far; text, what it held when the run ended."""

    def __init__(self, f):
        self.f, self.text = f, ""

    def read(self):
        self.f.seek(0)
        return self.f.read()


@contextlib.contextmanager
def served_run(folder, log_name, disc, frames, env_extra):
    """The program playing disc with its debug server on a free port, its output in folder/log_name: yields
    (process, port, RunLog); on the way out the process is killed if it still runs and the log's text is kept."""
    port = free_port()
    with open(os.path.join(folder, log_name), "w+", encoding="utf-8") as f:
        p = subprocess.Popen(command(disc, frames, ("--debug-port", str(port))), cwd=folder,
                             env=program_env({"PSX_DEBUG_SERVER": "1", **env_extra}), stdout=f,
                             stderr=subprocess.STDOUT, text=True)
        log = RunLog(f)
        try:
            yield p, port, log
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
            log.text = log.read()


def run_shadowed(folder, disc, frames, done):
    """A run with PSX_OVERLAY_DIFF=1 whose loader state is read through the debug server while it plays: all
    candidates, A's candidate and the shadow dump, asked until done(state) holds or the program ends. Returns the
    run's outcome and the last state read ({"candidates": [...], "a": [...], "shadow": {...}}, or None)."""
    state = None
    deadline = time.monotonic() + 300
    with served_run(folder, "shadow_run.log", disc, frames, {"PSX_OVERLAY_DIFF": "1"}) as (p, port, log):
        while p.poll() is None and time.monotonic() < deadline:
            replies = {name: ask(port, cmd, **keys) for name, cmd, keys in SHADOW_QUERIES}
            if all(r and r.get("ok") for r in replies.values()):
                state = {name: r[name if name == "shadow" else "candidates"] for name, r in replies.items()}
                if done(state):
                    break
            time.sleep(0.1)
        p.wait(timeout=max(1, deadline - time.monotonic()))
    return outcome(folder, p.returncode, log.text), state


def ask_raw(port, cmd, **keys):
    """One request, the reply's raw text as the server wrote it (the connection ends with it)."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall((json.dumps({"id": 5, "cmd": cmd, **keys}) + "\n").encode())
        s.shutdown(socket.SHUT_WR)
        data = b""
        while True:
            b = s.recv(1 << 16)
            if not b:
                return data.decode()
            data += b


def reply(port, cmd, trailing_lf, **keys):
    """A reply checked for its form: its lines joined parse as one JSON object beginning with "id" and "ok", and a
    reply whose template ends in a line feed ends with an empty line (that line feed and the server's own)."""
    text = ask_raw(port, cmd, **keys)
    check(text.endswith("\n\n") == trailing_lf, f"{cmd}: reply ends {text[-3:]!r}")
    r = json.loads(text.replace("\n", " "))
    check(list(r)[:2] == ["id", "ok"], f"{cmd}: keys {list(r)[:3]}")
    return r


STATUS_KEYS = ("id ok active registered regions_checked last_crc file_found cache_dir game_id last_msg regions loads "
               "invalidations revalidations unregistered_funcs dispatch_native dispatch_interp_fallback stale_blocked "
               "last_write_pc last_write_addr last_write_size r0_valid r0_writes_since_invalid r0_fn_lo r0_fn_hi "
               "r0_crc_live reval_attempts reval_crc_miss last_reval_crc gen_fastpath range_links "
               "range_index_overflow lazy_manifests lazy_manifest_overflow candidate_overflow pair_aliases "
               "segment_alias_interp segment_native irq_need_defer irq_need_delivery irq_skip_none irq_skip_sr "
               "irq_skip_cooldown irq_skip_nested ci_skip_unit ci_skip_supp ci_skip_none ci_skip_sr ci_skip_deliv "
               "ci_enter call_unit_depth image_warm_loaded image_warm_pending").split()


def run_inspected(folder, disc, frames, a_bytes):
    """A run with cached shards whose overlay handling is looked into and switched through the debug server once A
    and B run native. Returns the run's outcome. The program plays on while it is looked into: a run that reached
    its last frame and ended before the looking was done (on a loaded machine this script falls behind it) is
    made again four times as long, so that the check judges what the program answered, not how fast it ran."""
    longest = frames * 16
    while True:
        ended_early = False
        with served_run(folder, "inspected_run.log", disc, frames, {}) as (p, port, log):
            try:
                inspect(port, folder, a_bytes, p)
            except (Failure, OSError, LookupError, TypeError, ValueError) as failed:  # a reply wrong or missing
                try:
                    p.wait(timeout=30)  # an ending run closes its server a moment before it exits
                except subprocess.TimeoutExpired:
                    raise failed from None
                ran_out = p.returncode == 0 and re.search(r"^tovrik: frames=\d+ ", log.read(), re.M)
                if not ran_out or frames >= longest:
                    raise
                ended_early = True
            if not ended_early:
                p.wait(timeout=300)
        if not ended_early:
            return outcome(folder, p.returncode, log.text)
        frames *= 4


def inspect(port, folder, a_bytes, p):
    def status():
        return reply(port, "overlay_loader_status", True)

    def frame():
        return ask(port, "frame")["frame"]

    def after_frames(n):
        until = frame() + n
        deadline = time.monotonic() + 120
        while frame() < until:
            check(p.poll() is None and time.monotonic() < deadline, f"the run ended before {n} more frames")
            time.sleep(0.05)

    deadline = time.monotonic() + 120
    st = None
    while time.monotonic() < deadline and p.poll() is None:
        st = ask(port, "overlay_loader_status")
        if st and st.get("ok"):
            break
        time.sleep(0.1)
    check(st is not None and st.get("ok"), "inspected: the debug server never answered")
    while time.monotonic() < deadline:
        st = status()
        check(("checked" in st) == (st["regions_checked"] > 0), f"inspected: checked regions {st}")
        if st["loads"] >= 1 and st["dispatch_native"] > 0:
            break
        check(p.poll() is None, "inspected: the run ended before A and B ran native")
        time.sleep(0.1)
    check([k for k in st if k != "checked"] == STATUS_KEYS, f"inspected: status keys {list(st)}")
    check(st["regions"] == st["loads"] >= 1, f"inspected: loads {st['loads']}, regions {st['regions']}")

    # The region files: the pages written at run time from the start page on, each file the RAM bytes its CRC-32
    # names; A's page holds A's file as loaded.
    hexed = reply(port, "overlay_dump", True, lo="0x100000", dir="ovl")
    bare = json.loads(ask_raw(port, "overlay_dump", lo=0x100000, dir="ovl").replace("\n", " "))
    where = lambda r: [(x["addr"], x["size"]) for x in r["regions"]]
    check(where(hexed) == where(bare), f"overlay_dump: {where(hexed)} and {where(bare)}")
    check(hexed["regions"] and int(hexed["regions"][0]["addr"], 16) >= 0x100000, f"overlay_dump: {hexed}")
    a_phys = A_BASE & 0x1FFFFFFF
    held = False
    for r in hexed["regions"]:
        with open(os.path.join(folder, "ovl", r["file"]), "rb") as f:
            data = f.read()
        check(len(data) == r["size"] and r["file"] == f"{zlib.crc32(data):08X}.bin" and
              r["crc32"] == f"0x{zlib.crc32(data):08X}", f"overlay_dump: region {r}")
        at = int(r["addr"], 16)
        if at <= a_phys < at + r["size"]:
            held = data[a_phys - at:a_phys - at + len(a_bytes)] == a_bytes
    check(held, "overlay_dump: no region holds A's bytes")
    default = reply(port, "overlay_dump", True)
    check(all(int(r["addr"], 16) >= 0x98000 for r in default["regions"]), f"overlay_dump: {default}")
    check(os.path.isdir(os.path.join(folder, "overlays")), "overlay_dump: no default folder")
    outside = reply(port, "overlay_dump", False, dir="../o")
    check(outside["ok"] is False and not os.path.exists(os.path.join(folder, "..", "o")), f"overlay_dump: {outside}")

    lazy = reply(port, "overlay_candidates", True, pc=f"0x{A_BASE:08X}", lazy=1)["candidates"]
    check(any(e["entry"] == f"0x{A_BASE:08X}" for e in lazy.get("entries", [])), f"overlay_candidates lazy: {lazy}")
    check(reply(port, "overlay_static_entries", False)["error"] ==
          "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)", "overlay_static_entries")
    ring = ask_raw(port, "overlay_native_ring")
    check(ring.count("\n") == 1 and ring.endswith("\n") and json.loads(ring)["ok"], f"overlay_native_ring: {ring[:200]}")
    check(reply(port, "overlay_capture_dump", True)["capture_entries"] >= 1, "overlay_capture_dump")
    fp = reply(port, "overlay_fp_dump", True, path="fp.json")
    check(fp["file"] == "fp.json" and os.path.exists(os.path.join(folder, "fp.json")), f"overlay_fp_dump: {fp}")
    ac = reply(port, "autocompile_status", True)
    check(list(ac["autocapture"])[:2] == ["wedged", "gate"] and isinstance(ac["compile"], dict),
          f"autocompile_status: {ac}")
    for cmd, keys in (("overlay_diff_on", {}), ("overlay_diff_off", {}), ("overlay_cps_probe", {"addr": f"{A_BASE:08X}"}),
                      ("overlay_irq_ratelimit", {"n": 0}), ("overlay_native_event_granularity", {"mode": "normal"})):
        r = reply(port, cmd, True, **keys)
        check(r["ok"] is True, f"{cmd}: {r}")

    # Interrupt checks in shard code suppressed for 60 frames of native calls.
    reply(port, "overlay_irq_suppress_on", True)
    after_frames(60)
    off = reply(port, "overlay_irq_suppress_off", True)
    check(off["was_suppressed"] > 0, f"overlay_irq_suppress_off: {off}")
    check(reply(port, "overlay_irq_suppress_off", True)["was_suppressed"] == 0, "suppression set again zeroes its count")

    # Native execution off: the calls fall back to the interpreter (the results printed stay right); on again.
    before = status()
    reply(port, "overlay_native_off", True)
    after_frames(20)
    mid = status()
    check(mid["dispatch_interp_fallback"] > before["dispatch_interp_fallback"], f"native off: {before} {mid}")
    reply(port, "overlay_native_on", True)
    after_frames(20)
    check(status()["dispatch_native"] > mid["dispatch_native"], "native on: no native call")

    blocked = reply(port, "overlay_native_block", True, clear=1, addr=f"0x{A_BASE:08X}")
    check(blocked["blocked"] == [f"0x{a_phys:08X}"], f"overlay_native_block: {blocked}")
    reply(port, "overlay_native_block", True, clear=1)

    # A compile run automatic capture started itself must end first: a busy provider refuses a second. The game
    # plays on between the question and the request, so automatic capture may start a run in that gap: a refusal
    # counts only when the compiler's run count shows that run, and the request is made again once it is idle.
    deadline = time.monotonic() + 120
    while True:
        while (idle := reply(port, "autocompile_status", True)["compile"])["state"] != "idle":
            check(p.poll() is None and time.monotonic() < deadline, "autocompile_run: the compiler never fell idle")
            time.sleep(0.1)
        run = reply(port, "autocompile_run", True)
        if run["started"] == 1:
            break
        runs = reply(port, "autocompile_status", True)["compile"]["runs"]
        check(runs > idle["runs"] and time.monotonic() < deadline,
              f"autocompile_run refused with no other run started: {run}")
    check(run["backend"], f"autocompile_run: {run}")
    check(reply(port, "autocompile_run", True)["started"] == 0, "autocompile_run while busy")
    check(reply(port, "overlay_rescan", True)["ok"] is True, "overlay_rescan")
    print(f"e2e_check: inspected: {len(hexed['regions'])} regions from 0x100000, {off['was_suppressed']} interrupt "
          f"checks suppressed in 60 frames, {mid['dispatch_interp_fallback'] - before['dispatch_interp_fallback']} "
          f"calls interpreted with native execution off, done at frame {frame()}", flush=True)


def build_wrong_shard(args, folder, tier, a_bytes):
    """A's shard rebuilt from its window with one instruction changed, under the real library's name and pair id, so
    that its real manifest (the CRCs of the bytes in RAM) binds it. Returns the library's path and a copy of the
    real one."""
    lib = glob.glob(os.path.join(tier, f"{A_BASE & 0x1FFFFFFF:08x}_*.so"))
    check(len(lib) == 1, f"A's shard in {os.listdir(tier)}")
    with open(lib[0][:-3] + ".ranges", encoding="utf-8") as f:
        pair = [line.split()[1] for line in f if line.startswith("P ")][0]
    word = struct.unpack_from("<I", a_bytes, A_SHIFT - A_BASE)[0]
    check(word == 0x00095900 | (4 << 6), f"A's word at 0x{A_SHIFT:08X} is sll t3, t1, 4 (0x{word:08X})")
    wrong = bytearray(a_bytes)
    struct.pack_into("<I", wrong, A_SHIFT - A_BASE, word ^ (1 << 6))  # sll t3, t1, 5
    work = tempfile.mkdtemp(prefix="wrong_", dir=folder)
    window = os.path.join(work, "ova_wrong.bin")
    with open(window, "wb") as f:
        f.write(wrong)
    with open(os.path.join(args.toolchain, "compiler.txt"), encoding="utf-8") as f:
        gcc = f.read().strip() or "gcc"
    tcc = os.path.join(args.toolchain, "tcc", "tcc")
    cmd = [sys.executable, os.path.join(args.toolchain, "shard_build.py"), window, "--base", f"0x{A_BASE:08X}",
           "--entries", f"0x{A_BASE:08X}", "--segment", "kseg0", "--compiler", args.compiler, "--cache-dir", work,
           "--pair-id", pair, "--gcc", gcc, "--tcc", tcc if os.path.exists(tcc) else "tcc"]
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    check(r.returncode == 0, f"the wrong shard did not build: {r.stdout}")
    built = [ln.split(" ", 1)[1] for ln in r.stdout.splitlines() if ln.startswith("PSX_SHARD_PUBLISHED ")]
    real = os.path.join(work, "real.so")
    shutil.copy2(lib[0], real)
    replace_library(built[0], lib[0])
    return lib[0], real


def replace_library(src, dst):
    """dst's contents become src's under a new inode: this process has dst mapped (the pair checks above), and
    writing a mapped library in place would change the pages under it."""
    tmp = dst + ".new"
    shutil.copy2(src, tmp)
    os.replace(tmp, dst)


def seconds_of(out):
    m = re.search(r"^tovrik: frames=\d+ seconds=([0-9.]+)", out, re.M)
    check(m is not None, "no frames= line:\n" + out[-2000:])
    return float(m.group(1))


def bench_guest_loop(folder, rounds=3):
    """Host seconds of 600 frames of the benchmark disc's loop, native and interpreted: the runs of 900 frames less
    those of 300 (which hold the boot, the kernel's intro and the loading), the least of a few rounds each."""
    times = {}
    for mode, env in (("native", None), ("interpreted", {"PSX_OVERLAY_NATIVE_OFF": "1"})):
        best = None
        for _ in range(rounds):
            spans = []
            for frames in (300, 900):
                out, results, loader, _status = run(folder, "e2e_bench.cue", frames, env)
                for frame, ra, rb in results:
                    check((ra, rb) == expected(frame, False, BENCH_CALLS),
                          f"bench ({mode}): frame {frame} printed {ra:08X} {rb:08X}")
                if mode == "native":
                    check(loader["disp_native"] > 0, f"bench: no native dispatch: {loader}")
                spans.append(seconds_of(out))
            t = spans[1] - spans[0]
            best = t if best is None else min(best, t)
        times[mode] = best
    return times


def check_results(results, rewrite_at=None, label=""):
    check(len(results) > 100, f"{label}: only {len(results)} result lines")
    for frame, ra, rb in results:
        want = expected(frame, rewrite_at is not None and frame >= rewrite_at)
        check((ra, rb) == want, f"{label}: frame {frame} printed {ra:08X} {rb:08X}, expected "
                                f"{want[0]:08X} {want[1]:08X}")


def main():
    global GAME_NAME
    ap = argparse.ArgumentParser()
    for a in ("--game", "--toolchain", "--bios", "--discs", "--compiler"):
        ap.add_argument(a, required=True)
    ap.add_argument("--long", action="store_true", help="longer runs (scripts/, not CI)")
    ap.add_argument("--bench", action="store_true", help="time the guest loop native and interpreted")
    args = ap.parse_args()
    for a in ("game", "toolchain", "bios", "discs"):
        setattr(args, a, os.path.abspath(getattr(args, a)))  # the links in the run folder must not dangle
    scale = 4 if args.long else 1
    GAME_NAME = os.path.basename(args.game)
    with open(os.path.join(args.discs, "ova.bin"), "rb") as f:
        a_bytes = f.read()
    with open(os.path.join(args.discs, "e2e_ovb.bin"), "rb") as f:
        b_bytes = f.read()
    check(struct.unpack_from("<I", a_bytes, A_PATCH - A_BASE)[0] == 0x24420003, "A's patched word is addiu v0, v0, 3")

    # The system's temporary folder, outside the source and build trees: the program resolves game.toml's paths
    # against the first folder above it that looks like a project, which a folder inside the build would find.
    folder = tempfile.mkdtemp(prefix=f"tovrik_e2e_{args.compiler}_")
    try:
        shutil.copy2(args.game, folder)
        os.symlink(args.toolchain, os.path.join(folder, "overlay_toolchain"))
        os.symlink(args.bios, os.path.join(folder, "bios"))
        for name in ("e2e.cue", "e2e.bin", "e2e_rw.cue", "e2e_rw.bin", "e2e_bench.cue", "e2e_bench.bin",
                     "OVLY_000.01"):
            shutil.copy2(os.path.join(args.discs, name), folder)
        with open(os.path.join(folder, "game.toml"), "w", encoding="utf-8") as f:
            f.write('[game]\nname = "overlay e2e"\nid = "OVLY-00001"\nregion = "NTSC-U"\nexe = "OVLY_000.01"\n'
                    'discs = ["e2e.cue"]\nplayers = 1\n\n[recompiler]\nseeds = ""\n\n[runtime]\n'
                    f'overlay_cache = true\noverlay_backend = "{args.compiler}"\n'
                    # the kernel's own boot, which hands the program its boot-line arguments
                    'bios_hle_keep_intro = true\n')
        cache = os.path.join(folder, "cache")
        check(not glob.glob(os.path.join(cache, "**", "*.so"), recursive=True), "the cache starts empty")

        # Run 1.
        # Long enough for every compiler run it starts to end before the program does (a second run follows when the
        # first capture did not hold every window); the status describes the last run, whose shards are either new
        # or already published (skipped).
        out, results, loader, status = run(folder, "e2e.cue", 2400 * scale)
        retried = False
        if status and (status["state"] == "running" or status["last_exit"] == 137):
            # A run the program's end cut short (its compiler is killed with it): once more on the same cache.
            check_results(results, label="run 1 (cut short)")
            out, results, loader, status = run(folder, "e2e.cue", 2400 * scale)
            retried = True
        elif loader and loader["disp_native"] == 0 and re.search(
                r"overlay compile finished before exit: \d+ shard\(s\) published this run, [1-9]\d* at exit", out):
            # A compiler slower than the run (a busy machine) publishes as the program ends, which waits for it:
            # the next run on the same cache takes the shards up.
            check_results(results, label="run 1 (its shards published at its end)")
            out, results, loader, status = run(folder, "e2e.cue", 2400 * scale)
            retried = True
        check_results(results, label="run 1")
        check(status is not None, "run 1: no autocompile status line:\n" + out[-2000:])
        if retried:
            # The second run loads what the cut-short run's compiler published before it was killed, and may have
            # nothing left to compile, or be cut short in turn: no compile may fail, and the loader's and the
            # cache's checks below hold the shards to account.
            check(status["fails"] == 0 and status["state"] != "running", f"run 1 (again): status {status}")
        else:
            check(status["runs"] >= 1 and status["fails"] == 0 and status["shard_ok"] + status["shard_skipped"] >= 2
                  and status["last_exit"] == 0
                  and status["state"] != "running", f"run 1: status {status}")
            check("PSX_SHARD_RESULT ok=" in status["output_tail"],
                  f"run 1: no result line in {status['output_tail']!r}")
        check(loader["loads"] >= 2 and loader["disp_native"] > 0, f"run 1: loader {loader}")
        tier = glob.glob(os.path.join(cache, "OVLY-00001", args.compiler, "linux-x64", "cg18_0df37b5a_*_f2"))
        check(len(tier) == 1, f"run 1: tier folders {tier}")
        shards = sorted(glob.glob(os.path.join(tier[0], "*.so")))
        names = [os.path.basename(s)[:8] for s in shards]
        check("00100000" in names and "00140000" in names, f"run 1: shards {names}")
        for so in shards:
            lib = ctypes.CDLL(so)
            lib.overlay_pair_id.restype = ctypes.c_uint64
            with open(so[:-3] + ".ranges", encoding="utf-8") as f:
                pair = [line.split()[1] for line in f if line.startswith("P ")]
            check(pair == [f"{lib.overlay_pair_id():016X}"], f"{so}: P {pair} vs {lib.overlay_pair_id():016X}")
        # Capture to first native call: the first capture written (its history file) to the first shard published
        # (the library is renamed into place as the compiler announces it); the commit and the call follow within
        # one host frame of that.
        first_capture = min(os.path.getmtime(h) for h in glob.glob(os.path.join(folder, "overlay_captures.json.d",
                                                                                    "*.json")))
        first_shard = min(os.path.getmtime(so) for so in shards)
        print(f"e2e_check ({args.compiler}): capture to first native call {first_shard - first_capture:.3f} s "
              f"(+ at most one frame)", flush=True)
        windows = {}
        for h in glob.glob(os.path.join(folder, "overlay_captures.json.d", "*.json")):
            with open(h, encoding="utf-8") as f:
                for rec in json.load(f):
                    data = base64.b64decode(rec["bytes_b64"])
                    windows.setdefault(int(rec["load_addr"], 16), []).append(data[:rec["size"] - rec["guard_bytes"]])
        for addr, want in ((A_BASE, a_bytes), (B_BASE, b_bytes)):
            check(any(w[:len(want)] == want for w in windows.get(addr, [])),
                  f"history holds no window of 0x{addr:08X} with its bytes ({list(map(hex, windows))})")

        # The inspected run, on the cached shards.
        out, results, loader, _status = run_inspected(folder, "e2e.cue", 1200 * scale, a_bytes)
        check_results(results, label="inspected")

        # Shadow comparison with the cached shards: every function, A, B and the helper B calls, passes its 32
        # comparisons (B's native half follows its call of the helper back into B), and then runs native.
        def all_trusted(st):
            return len(st["candidates"]) >= 3 and all(c["diff_passes"] == 32 for c in st["candidates"])
        (out, results, loader, _status), st = run_shadowed(folder, "e2e.cue", 600 * scale, all_trusted)
        check_results(results, label="shadow")
        check(st is not None and all_trusted(st), f"shadow: the loader's state {st}")
        shadow, n = st["shadow"], len(st["candidates"])
        check(shadow["divergences"] == 0 and shadow["skipped_device"] == 0 and not shadow["records"],
              f"shadow: {shadow}")
        check(shadow["shadow_calls"] == 32 * n, f"shadow: {shadow['shadow_calls']} comparisons for {n} functions")
        check(loader["disp_native"] > 100 * n, f"shadow: the trusted functions did not run native: {loader}")

        # A shard built wrong is caught by its first comparison, and A is never run native again.
        lib, real = build_wrong_shard(args, folder, tier[0], a_bytes)

        def a_caught(st):
            return st["shadow"]["divergences"] >= 1 and len(st["a"]) == 1 and st["a"][0]["device_touch"] == 1
        (out, results, loader, _status), st = run_shadowed(folder, "e2e.cue", 300 * scale, a_caught)
        check_results(results, label="wrong shard")
        check(st is not None and a_caught(st), f"wrong shard: the loader's state {st}")
        check(st["a"][0]["diff_passes"] == 0, f"wrong shard: A {st['a']}")
        check({int(r["addr"], 16) for r in st["shadow"]["records"]} == {A_BASE & 0x1FFFFFFF},
              f"wrong shard: divergences {st['shadow']['records']}")
        replace_library(real, lib)

        # Run 2.
        out, results, loader, status = run(folder, "e2e_rw.cue", 700 * scale)
        check_results(results, rewrite_at=300, label="run 2")
        check(any(f >= 300 for f, _a, _b in results), "run 2 ended before the rewrite")
        check(loader["loads"] >= 2 and loader["disp_native"] > 0, f"run 2: loader {loader}")
        check(loader["invalidations"] >= 1, f"run 2: no invalidation: {loader}")

        # Run 3.
        out, results, loader, _status = run(folder, "e2e.cue", 400 * scale, {"PSX_OVERLAY_NATIVE_OFF": "1"})
        check_results(results, label="native off")
        check(loader["disp_native"] == 0, f"native off: loader {loader}")

        if args.bench:
            t = bench_guest_loop(folder)
            print(f"e2e_check ({args.compiler}): guest loop, 600 frames of {BENCH_CALLS} calls of each overlay: "
                  f"native {t['native']:.2f} s, interpreted {t['interpreted']:.2f} s, "
                  f"interpreted over native {t['interpreted'] / t['native']:.2f}", flush=True)
    except Failure as e:
        print(f"e2e_check ({args.compiler}): FAIL: {e}", file=sys.stderr)
        print(f"(the run folder is kept: {folder})", file=sys.stderr)
        return 1
    shutil.rmtree(folder, ignore_errors=True)
    print(f"e2e_check ({args.compiler}): ok")
    return 0


GAME_NAME = ""

if __name__ == "__main__":
    sys.exit(main())
