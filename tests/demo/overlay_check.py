#!/usr/bin/env python3
"""The demo's overlay scene as a player meets it, real processes only: a copy of the build's tovrik-game in a fresh
folder, with the overlay_toolchain/ the build staged beside the program and the BIOS linked beside it and cache/
empty, plays the demo's disc mastered with "scene=5 frames=600" on its boot line, headless, with the demo's own
game.toml (whose [runtime] turns the overlay pipeline on) and no PSX_ switch, nothing in between the runs:

  run 1: overlays A and B are read from the disc and run in the interpreter; they are captured, and the compile that
         the run starts finishes before it exits, which it says: the cache holds a shard of each overlay;
  run 2 (--case native): its debug server asked for the recent native calls while it plays (the one switch, to
         watch it): both overlays (the two modules at one address, told apart by their CRCs) run native, none of
         their calls in the interpreter from the first on (the run report's dispatch counters), and the TTY is run
         1's.
  --case damaged: after run 1, the cache as a full disk or a copy cut short leaves it, one damage a run: a shard cut
         to half its size, then emptied, then its manifest emptied. Each run plays to its end (exit 0, run 1's TTY),
         names the shard in one line and builds it again before it exits; the run after the cut one, and the last,
         run that overlay native again (its CRC among the native calls).
  --case failing: no run 1; the toolchain beside the program is a copy whose compiler.txt names a compiler that
         fails. The run plays, says the compile failed with its exit status and the compiler's first error line, and
         does not leave the compile for the next start, whose start says nothing of an unfinished compile.

usage: overlay_check.py --game PROGRAM --game-toml FILE --stage DIR --mkdisc FILE --audio WAV --bios DIR
                        [--case native|damaged|failing]"""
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


def native_run(folder, disc):
    """A run whose debug server is asked for the recent native calls while it plays: its output, the number of
    native calls and the CRCs of those at the overlays' address."""
    port = free_port()
    with open(os.path.join(folder, "native_run.log"), "w+", encoding="utf-8") as log:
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
    check(p.returncode == 0, f"the watched run exited {p.returncode}:\n{out[-3000:]}")
    return out, calls, crcs


def entry_crc(library):
    """The CRC the manifest beside a shard gives the overlay's entry function (what a native call of it records)."""
    with open(library[:-3] + ".ranges", encoding="ascii") as f:
        for line in f:
            part = line.split()
            if len(part) == 3 and part[0] == "F" and int(part[1], 16) & 0x1FFFFFFF == OVERLAY:
                return f"0x{int(part[2], 16):08X}"
    raise Failure(f"{library}: no F record of the overlay's entry")


def pair_whole(library):
    """The library an ELF file of its old size and its manifest non-empty, as the compiler builds them."""
    with open(library, "rb") as f:
        head = f.read(4)
    return head == b"\x7fELF" and os.path.getsize(library[:-3] + ".ranges") > 0


def first_run(folder, disc, least):
    """Run 1: an empty cache, the overlays interpreted, at least `least` of their shards published before the run
    ends. Its TTY."""
    out = run(folder, disc)
    first = demo_lines(out)
    for want in ("demo: overlay A loaded", "demo: overlay B loaded", "demo: overlay A frame 599"):
        check(any(l.startswith(want) for l in first), f"run 1 lacks {want!r}: {first}")
    check(first[-1] == "demo: done", f"run 1 did not end: {first}")
    check(report(folder)["disp_interp"] > 0, f"run 1: nothing interpreted: {report(folder)}")
    m = re.search(r"^tovrik: overlay compile finished before exit: (\d+) shard\(s\) published", out, re.M)
    check(m is not None and int(m.group(1)) >= least, "run 1 does not say its shards were published:\n" + out[-3000:])
    check(len(shards(folder)) >= least, f"shards in the cache after run 1: {shards(folder)}")
    return first


def case_native(folder, disc):
    first = first_run(folder, disc, 2)
    # Run 2: the same cache; the native calls asked for while it plays.
    out, calls, crcs = native_run(folder, disc)
    check(demo_lines(out) == first, f"run 2's TTY {demo_lines(out)} is not run 1's {first}")
    check(calls > 0, "run 2: no native call seen")
    check(len(crcs) >= 2, f"run 2: native calls of {crcs} at the overlays' address; A and B both wanted")
    counters = report(folder)
    check(counters["disp_native"] > 0 and counters["disp_interp"] == 0, f"run 2: {counters}")
    return f"{len(first)} lines; native calls of {sorted(crcs)}"


def cut(path, size):
    """The file's first `size` bytes in a new file put in its place, as a copy cut short leaves it."""
    with open(path, "rb") as f:
        data = f.read(size)
    with open(path + ".cut", "wb") as f:
        f.write(data)
    shutil.copymode(path, path + ".cut")
    os.replace(path + ".cut", path)


def case_damaged(folder, disc):
    first = first_run(folder, disc, 1)
    library = os.path.realpath(sorted(shards(folder).values())[0])
    whole_size, crc = os.path.getsize(library), entry_crc(library)
    for name, damage in (("a library cut to half", lambda: cut(library, whole_size // 2)),
                         ("an empty library", lambda: cut(library, 0)),
                         ("an empty manifest", lambda: cut(library[:-3] + ".ranges", 0))):
        damage()
        out = run(folder, disc)
        check(demo_lines(out) == first, f"{name}: the TTY {demo_lines(out)} is not run 1's {first}")
        said = [l for l in out.splitlines() if os.path.basename(library) in l and "damaged" in l]
        check(len(said) == 1 and said[0].startswith(f"tovrik: overlay shard {library} is damaged (") and
              f"moved aside as {os.path.basename(library)}.bad" in said[0], f"{name}: the lines naming it: {said}")
        check(os.path.exists(library + ".bad"), f"{name}: nothing moved aside")
        check(pair_whole(library) and os.path.getsize(library) == whole_size,
              f"{name}: not built again before the run ended:\n" + out[-3000:])
        if name == "a library cut to half" or name == "an empty manifest":
            out, calls, crcs = native_run(folder, disc)
            check(demo_lines(out) == first, f"after {name}: the TTY {demo_lines(out)} is not run 1's {first}")
            check(crc in crcs, f"after {name}: no native call of {crc} (the shard built again) among {crcs}")
    return f"{os.path.basename(library)} set aside and built again three times"


def case_failing(folder, disc):
    toolchain = os.path.join(folder, "overlay_toolchain")
    staged = os.readlink(toolchain)
    os.unlink(toolchain)
    shutil.copytree(staged, toolchain, symlinks=True)
    broken = os.path.join(folder, "broken-cc")
    with open(broken, "w", encoding="ascii") as f:
        f.write("#!/bin/sh\necho 'broken-cc: error: this compiler cannot run' >&2\nexit 1\n")
    os.chmod(broken, 0o755)
    with open(os.path.join(toolchain, "compiler.txt"), "w", encoding="ascii") as f:
        f.write(broken + "\n")
    out = run(folder, disc)
    check(demo_lines(out)[-1:] == ["demo: done"], f"the run did not play to its end:\n{out[-3000:]}")
    failed = re.findall(r"^tovrik: overlay compile failed with exit status (\d+): (.*)$", out, re.M)
    check(failed and all(code == "1" and "broken-cc: error: this compiler cannot run" in first
                         for code, first in failed), "no failure line with the status and the error:\n" + out[-3000:])
    check("left unfinished" not in out, "a failed compile is called unfinished:\n" + out[-3000:])
    again = run(folder, disc, ["--frames", "30"])
    check("the last run ended before" not in again, "the next start says the last run ended early:\n" + again[-3000:])
    return f"{len(failed)} failed run(s): {failed[0][1]}"


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    for a in ("--game", "--game-toml", "--stage", "--mkdisc", "--audio", "--bios"):
        ap.add_argument(a, required=True)
    ap.add_argument("--case", choices=("native", "damaged", "failing"), default="native")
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
        done = {"native": case_native, "damaged": case_damaged, "failing": case_failing}[ARGS.case](folder, disc)
        print(f"overlay_check ({ARGS.case}): ok ({done})")
    except Failure as e:
        print(f"overlay_check ({ARGS.case}): FAIL: {e}", file=sys.stderr)
        print(f"(the run folder is kept: {folder})", file=sys.stderr)
        return 1
    shutil.rmtree(folder, ignore_errors=True)
    return 0


ARGS = None

if __name__ == "__main__":
    sys.exit(main())
