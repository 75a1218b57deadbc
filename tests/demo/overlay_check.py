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
  --case slow: no run 1; the toolchain's compiler.txt names a compiler that waits three seconds before each compile.
         A run that ends by the game's own end, and one that ends at --frames, each finish the compile before they exit
         and leave no freeze dump: a game that stops drawing while it waits for its compile at exit is not frozen.

usage: overlay_check.py --game PROGRAM --game-toml FILE --stage DIR --mkdisc FILE --audio WAV --bios DIR
                        [--case native|damaged|failing|slow]"""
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


def native_modules(folder):
    """The CRCs of the modules at the overlays' address that ran native in the last run, by its run report."""
    return {e["crc"] for e in report(folder)["native_calls"] if int(e["addr"], 16) & 0x1FFFFFFF == OVERLAY}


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
    check(crcs, "run 2: no native call at the overlays' address seen while it played")
    counters = report(folder)
    check(counters["disp_native"] > 0 and counters["disp_interp"] == 0, f"run 2: {counters}")
    # The ring shows only the latest calls at each question, so which modules ran native is read from the run's
    # own count: both overlays, one of them the module the ring showed.
    ran = native_modules(folder)
    check(len(ran) >= 2 and crcs <= ran, f"run 2: modules run native at the overlays' address {ran} (the ring saw "
          f"{crcs}); A and B both wanted")
    return f"{len(first)} lines; native calls of {sorted(ran)}"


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
            out, _, _ = native_run(folder, disc)
            check(demo_lines(out) == first, f"after {name}: the TTY {demo_lines(out)} is not run 1's {first}")
            ran = native_modules(folder)
            check(crc in ran, f"after {name}: no native call of {crc} (the shard built again) among {ran}")
    return f"{os.path.basename(library)} set aside and built again three times"


def compile_with(folder, name, script):
    """The toolchain beside the program made a copy whose compiler.txt names folder/NAME, a shell script of `script`
    (which may run the staged compiler as $CC)."""
    toolchain = os.path.join(folder, "overlay_toolchain")
    staged = os.readlink(toolchain)
    os.unlink(toolchain)
    shutil.copytree(staged, toolchain, symlinks=True)
    with open(os.path.join(toolchain, "compiler.txt"), encoding="utf-8") as f:
        cc = f.readline().strip()
    wrapper = os.path.join(folder, name)
    with open(wrapper, "w", encoding="utf-8") as f:
        f.write(f"#!/bin/sh\nCC='{cc}'\n{script}")
    os.chmod(wrapper, 0o755)
    with open(os.path.join(toolchain, "compiler.txt"), "w", encoding="utf-8") as f:
        f.write(wrapper + "\n")


def case_failing(folder, disc):
    compile_with(folder, "broken-cc", "echo 'broken-cc: error: this compiler cannot run' >&2\nexit 1\n")
    out = run(folder, disc)
    check(demo_lines(out)[-1:] == ["demo: done"], f"the run did not play to its end:\n{out[-3000:]}")
    failed = re.findall(r"^tovrik: overlay compile failed with exit status (\d+): (.*)$", out, re.M)
    check(failed and all(code == "1" and "broken-cc: error: this compiler cannot run" in first
                         for code, first in failed), "no failure line with the status and the error:\n" + out[-3000:])
    check("left unfinished" not in out, "a failed compile is called unfinished:\n" + out[-3000:])
    again = run(folder, disc, ["--frames", "30"])
    check("the last run ended before" not in again, "the next start says the last run ended early:\n" + again[-3000:])
    return f"{len(failed)} failed run(s): {failed[0][1]}"


def freeze_dumps(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith("psx_freeze_dump_"))


def case_slow(folder, disc):
    # Each compile outlasts the freeze watchdog's two-second window by a second, whatever the machine's speed.
    compile_with(folder, "slow-cc", 'sleep 3\nexec "$CC" "$@"\n')
    said = []
    for name, extra in (("the game's own end", []), ("the --frames limit", ["--frames", "300"])):
        shutil.rmtree(os.path.join(folder, "cache"), ignore_errors=True)
        out = run(folder, disc, extra)
        check(re.search(r"^tovrik: overlay compile finished before exit: [1-9]", out, re.M) is not None,
              f"{name}: no compile finished before exit:\n" + out[-3000:])
        check(not freeze_dumps(folder), f"{name}: the wait for the compile left freeze dumps {freeze_dumps(folder)}")
        said.append(name)
    return "no freeze dump after " + " or ".join(said)


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    for a in ("--game", "--game-toml", "--stage", "--mkdisc", "--audio", "--bios"):
        ap.add_argument(a, required=True)
    ap.add_argument("--case", choices=("native", "damaged", "failing", "slow"), default="native")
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
        done = {"native": case_native, "damaged": case_damaged, "failing": case_failing,
                "slow": case_slow}[ARGS.case](folder, disc)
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
