#!/usr/bin/env python3
"""The demo's overlay scene as a player meets it, real processes only: a copy of the build's tovrik-game in a fresh
folder, with the overlay_toolchain/ the build staged beside the program and the BIOS linked beside it and cache/
empty, plays the demo's disc mastered with "scene=5 frames=600" on its boot line, headless, with the demo's own
game.toml (whose [runtime] turns the overlay pipeline on) and no PSX_ switch, twice and nothing in between:

  run 1: overlays A and B are read from the disc and run in the interpreter; they are captured, and the compile that
         the run starts finishes before it exits, which it says: the cache holds a shard of each overlay;
  run 2: its debug server asked for the recent native calls while it plays (the one switch, to watch it): both
         overlays (the two modules at one address, told apart by their CRCs) run native, none of their calls in the
         interpreter from the first on (the run report's dispatch counters), and the TTY is run 1's.

usage: overlay_check.py --game PROGRAM --game-toml FILE --stage DIR --mkdisc FILE --audio WAV --bios DIR"""
import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from debug_client import ask, free_port  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_master  # noqa: E402

OVERLAY = 0x00180000  # DEMO_OVERLAY_BASE, physical


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def master(stage, folder, name, args):
    cue, why = demo_master.master(ARGS.mkdisc, stage, folder, name, args, [ARGS.audio])
    check(cue is not None, why or "")
    return cue


def env():
    e = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    e.update({"SDL_VIDEODRIVER": "offscreen", "SDL_AUDIODRIVER": "dummy"})
    return e


def command(cue, extra=()):
    return ["./tovrik-game", "--game", ARGS.game_toml, "--disc", cue, "--headless", "--no-launcher", "--memcard-dir",
            "cards", *extra]


def demo_lines(out):
    return [m.group(1) for m in re.finditer(r"tty: (demo: .*)$", out, re.M)]


def report(folder):
    with open(os.path.join(folder, "psx_last_run_report.json"), encoding="utf-8") as f:
        return json.load(f)["overlay_loader"]


def run(folder, cue, extra=()):
    """One run to its end; its whole output."""
    p = subprocess.run(command(cue, extra), cwd=folder, env=env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, timeout=600)
    check(p.returncode == 0, f"{cue} exited {p.returncode}:\n{p.stdout[-3000:]}")
    return p.stdout


def shards(folder):
    """The overlays' shard libraries in the cache: {crc name: path}."""
    found = glob.glob(os.path.join(folder, "cache", "TVRK-00001", "*", "linux-x64", "*", f"{OVERLAY:08x}_*.so"))
    return {os.path.basename(p)[9:17]: p for p in found}


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    for a in ("--game", "--game-toml", "--stage", "--mkdisc", "--audio", "--bios"):
        ap.add_argument(a, required=True)
    ARGS = ap.parse_args()
    for a in ("game", "game_toml", "stage", "mkdisc", "audio", "bios"):
        setattr(ARGS, a, os.path.abspath(getattr(ARGS, a)))
    toolchain = os.path.join(os.path.dirname(ARGS.game), "overlay_toolchain")
    folder = tempfile.mkdtemp(prefix="tovrik_demo_overlays_")
    try:
        check(os.path.isfile(os.path.join(toolchain, "compile_overlays.py")),
              f"the build left no overlay toolchain beside {ARGS.game}")
        shutil.copy2(ARGS.game, os.path.join(folder, "tovrik-game"))
        os.symlink(toolchain, os.path.join(folder, "overlay_toolchain"))
        os.symlink(ARGS.bios, os.path.join(folder, "bios"))
        disc = master(ARGS.stage, folder, "short", "scene=5 frames=600")

        # Run 1: an empty cache, the overlays interpreted, their shards published before the run ends.
        out = run(folder, disc)
        first = demo_lines(out)
        for want in ("demo: overlay A loaded", "demo: overlay B loaded", "demo: overlay A frame 599"):
            check(any(l.startswith(want) for l in first), f"run 1 lacks {want!r}: {first}")
        check(first[-1] == "demo: done", f"run 1 did not end: {first}")
        check(report(folder)["disp_interp"] > 0, f"run 1: nothing interpreted: {report(folder)}")
        m = re.search(r"^tovrik: overlay compile finished before exit: (\d+) shard\(s\) published", out, re.M)
        check(m is not None and int(m.group(1)) >= 2, "run 1 does not say its shards were published:\n" + out[-3000:])
        check(len(shards(folder)) >= 2, f"shards in the cache after run 1: {shards(folder)}")

        # Run 2: the same cache; the native calls asked for while it plays.
        port = free_port()
        log_path = os.path.join(folder, "run2.log")
        with open(log_path, "w+", encoding="utf-8") as log:
            p = subprocess.Popen(command(disc, ["--debug-port", str(port)]), cwd=folder,
                                 env={**env(), "PSX_DEBUG_SERVER": "1"}, stdout=log, stderr=subprocess.STDOUT, text=True)
            # The ring holds the last 16384 native calls (the overlays' inner functions among them), some frames'
            # worth: the entries' CRCs are gathered over the whole run.
            crcs, calls = set(), 0
            deadline = time.monotonic() + 300
            while p.poll() is None and time.monotonic() < deadline:
                r = ask(port, "overlay_native_ring")
                if r and r.get("ok"):
                    calls = max(calls, r["ring"]["calls_total"])
                    crcs |= {e["crc"] for e in r["ring"]["recent"] if int(e["addr"], 16) & 0x1FFFFFFF == OVERLAY}
                time.sleep(0.05)
            if p.poll() is None:
                p.kill()
            p.wait()
            log.seek(0)
            out = log.read()
        check(p.returncode == 0, f"run 2 exited {p.returncode}:\n{out[-3000:]}")
        check(demo_lines(out) == first, f"run 2's TTY {demo_lines(out)} is not run 1's {first}")
        check(calls > 0, "run 2: no native call seen")
        check(len(crcs) >= 2, f"run 2: native calls of {crcs} at the overlays' address; A and B both wanted")
        counters = report(folder)
        check(counters["disp_native"] > 0 and counters["disp_interp"] == 0, f"run 2: {counters}")
        print(f"overlay_check: ok ({len(first)} lines; native calls of {sorted(crcs)})")
    except Failure as e:
        print(f"overlay_check: FAIL: {e}", file=sys.stderr)
        print(f"(the run folder is kept: {folder})", file=sys.stderr)
        return 1
    shutil.rmtree(folder, ignore_errors=True)
    return 0


ARGS = None

if __name__ == "__main__":
    sys.exit(main())
