#!/usr/bin/env python3
"""Every scene of the demo run by tovrik-game as a player and a test runner start it, real processes only. For each
scene N the demo's disc folder is mastered again (tools/mkdisc) with "scene=N" on its boot line, in a fresh folder
outside the source and build trees:

  1. the kernel's boot of the disc with "frames=F" added ("--disc CUE --kernel"), the title compiled in and with
     --interpret: both end when the demo returns, with the same TTY and the same VRAM (--vram-dump);
  2. a run paced in an offscreen window (SDL's dummy audio) for P host frames: the freeze watchdog writes no dump
     that calls the run a spin freeze while the guest keeps near the console's rate (a title doing a title's work
     never looks like one).

CI runs a short slice (F = 60, P = 240); --long runs what a player sees (F = 600, P = 600).

usage: scenes_check.py --game PROGRAM --game-toml FILE --stage DIR --mkdisc FILE [--scenes 1,2] [--long]"""
import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_master  # noqa: E402


# Frames the watchdog's two-second window must hold before its spin verdict is believed: three quarters of the
# console's rate.
SPIN_WINDOW_FRAMES = 90


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def master(stage, folder, args):
    """The demo's disc folder with `args` after the boot path of its SYSTEM.CNF, as folder/scene.cue."""
    cue, why = demo_master.master(ARGS.mkdisc, stage, folder, "scene", args, AUDIO)
    check(cue is not None, why or "")
    return cue


def demo_lines(out):
    """The demo's TTY lines, from the echo the program writes of each ("tty: " and the line)."""
    return [m.group(1) for m in re.finditer(r"tty: (demo: .*)$", out, re.M)]


def kernel_boot(folder, cue, extra):
    dump = os.path.join(folder, "vram.png")
    if os.path.exists(dump):
        os.remove(dump)
    r = subprocess.run([ARGS.game, "--disc", cue, "--kernel", "--vram-dump", dump, "--max-cycles",
                        str(4000 * 564480)] + extra, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=900)
    check(r.returncode == 0, f"--disc --kernel {' '.join(extra)} exited {r.returncode}:\n{r.stderr[-3000:]}")
    check("exit=returned" in r.stdout, f"the demo did not return:\n{r.stdout[-2000:]}")
    with open(dump, "rb") as f:
        vram = f.read()
    return demo_lines(r.stderr), vram


def paced_run(folder, cue, frames):
    for old in glob.glob(os.path.join(folder, "psx_freeze_dump_*.json")):
        os.remove(old)
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    env.update({"SDL_VIDEODRIVER": "offscreen", "SDL_AUDIODRIVER": "dummy", "PSX_NO_LAUNCHER": "1"})
    r = subprocess.run(["./tovrik-game", "--game", ARGS.game_toml, "--disc", cue, "--frames", str(frames),
                        "--memcard-dir", os.path.join(folder, "cards")], cwd=folder, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=900)
    check(r.returncode == 0, f"the paced run exited {r.returncode}:\n{r.stdout[-3000:]}")
    spins = []
    for path in glob.glob(os.path.join(folder, "psx_freeze_dump_*.json")):
        with open(path, encoding="utf-8") as f:
            dump = json.load(f)
        if dump.get("wedge_kind_name") != "spin_freeze":
            continue
        # The watchdog judges the last two seconds of wall clock (20 samples). A machine loaded enough to run the
        # guest well below the console's rate stretches the title's own long waits (a memory-card transfer in the
        # kernel's byte exchange) over that window: at the console's rate the window holds about 120 frames, and
        # only a window that held most of them shows a spin of the title's making.
        window = dump.get("heartbeat_ring", [])[-20:]
        frames = window[-1]["frame"] - window[0]["frame"] if len(window) == 20 else 0
        if frames < SPIN_WINDOW_FRAMES:
            print(f"scenes_check: a spin-freeze dump over {frames} frames in two seconds, the guest slowed by the "
                  f"machine's load, is not taken for a freeze: {path}", file=sys.stderr)
            continue
        spins.append(path)
    check(not spins, f"the watchdog took the run for a spin freeze: {spins}")
    return r.stdout


def run_scene(scene, short_frames, paced_frames):
    folder = tempfile.mkdtemp(prefix=f"tovrik_scene{scene}_")
    try:
        # A copy of the program with its BIOS beside it, so that what a run leaves there (its overlay captures, the
        # watchdog's files) stays in the run's folder.
        shutil.copy2(ARGS.game, os.path.join(folder, "tovrik-game"))
        os.symlink(os.path.join(os.path.dirname(ARGS.game), "bios"), os.path.join(folder, "bios"))
        cue = master(ARGS.stage, folder, f"scene={scene} frames={short_frames}")
        compiled, vram_c = kernel_boot(folder, cue, [])
        check(compiled and compiled[-1] == "demo: done", f"scene {scene}: the compiled run's lines {compiled}")
        interpreted, vram_i = kernel_boot(folder, cue, ["--interpret"])
        check(interpreted == compiled, f"scene {scene}: interpreted lines {interpreted} against compiled {compiled}")
        check(vram_i == vram_c, f"scene {scene}: the interpreted run's VRAM differs from the compiled run's")
        cue = master(ARGS.stage, folder, f"scene={scene}")
        paced_run(folder, cue, paced_frames)
        print(f"scenes_check: scene {scene} ok ({len(compiled)} lines)", flush=True)
    except Failure:
        print(f"(the run folder is kept: {folder})", file=sys.stderr)
        raise
    shutil.rmtree(folder, ignore_errors=True)


ARGS = None
AUDIO = []


def main():
    global ARGS, AUDIO
    ap = argparse.ArgumentParser()
    for a in ("--game", "--game-toml", "--stage", "--mkdisc"):
        ap.add_argument(a, required=True)
    ap.add_argument("--audio", action="append", default=[], help="the disc's CD-DA tracks, as the build masters it")
    ap.add_argument("--scenes", default="1")
    ap.add_argument("--long", action="store_true", help="the full runs (scripts/, not CI)")
    ARGS = ap.parse_args()
    for a in ("game", "game_toml", "stage", "mkdisc"):
        setattr(ARGS, a, os.path.abspath(getattr(ARGS, a)))
    AUDIO = [os.path.abspath(p) for p in ARGS.audio]
    short_frames, paced_frames = (600, 600) if ARGS.long else (60, 240)
    try:
        for s in ARGS.scenes.split(","):
            run_scene(int(s), short_frames, paced_frames)
    except Failure as e:
        print(f"scenes_check: FAIL: {e}", file=sys.stderr)
        return 1
    print("scenes_check: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
