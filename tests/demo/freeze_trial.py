#!/usr/bin/env python3
"""The freeze watchdog over ordinary play of the demo, at a player's length: each scene of the demo headless for
--headless-seconds of wall time (5 minutes by default), then the demo from its own boot in a window (an X window
under xvfb-run when there is no display; SDL's offscreen driver when neither is there) for --window-seconds
(2 minutes: as many frames at the console's 60 a second). Each run is tovrik-game as a player starts it, in a
scratch folder of its own (where the watchdog writes); a headless run is ended by SIGTERM as a player's Ctrl+C ends
it. A healthy run leaves no psx_freeze_dump_*.json; the trial prints one line per run (frames, frames a second, the
dumps with their kind and how many frames their two-second window held) and exits 1 when any run left a dump or did
not end cleanly (an empty --scenes runs the window alone). The machine's load is printed alongside:
the watchdog judges wall time, and a guest slowed far below the console's rate stretches the title's own waits.

usage: freeze_trial.py --game PROGRAM --game-toml FILE --stage DIR --mkdisc FILE --audio WAV --disc CUE
                       [--scenes 1,2,3,4,5] [--headless-seconds 300] [--window-seconds 120]"""
import argparse
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_master  # noqa: E402


def master(stage, folder, scene):
    """The demo's disc folder with "scene=N" after the boot path of its SYSTEM.CNF, as folder/scene.cue."""
    cue, why = demo_master.master(ARGS.mkdisc, stage, folder, "scene", f"scene={scene}", [ARGS.audio])
    if cue is None:
        raise RuntimeError(why)
    return cue


def run(name, folder, cue, seconds, extra_args, env_extra, wrapper=(), frames=0):
    """One run of `seconds` ended by SIGTERM, or with `frames` one the program ends itself at that host frame (a run
    under a wrapper, which a signal to its group would end too); its line of results and whether it was clean."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("PSX_")}
    env.update({"PSX_NO_LAUNCHER": "1", "SDL_AUDIODRIVER": "dummy"})
    env.update(env_extra)
    argv = list(wrapper) + ["./tovrik-game", "--game", ARGS.game_toml, "--disc", cue, "--memcard-dir",
                            os.path.join(folder, "cards")] + extra_args + (["--frames", str(frames)] if frames else [])
    log = open(os.path.join(folder, "run.log"), "w")
    p = subprocess.Popen(argv, cwd=folder, env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    load0 = os.getloadavg()[0]
    start = time.monotonic()
    try:
        p.wait(timeout=seconds * 3 if frames else seconds)
        ended_early = not frames
    except subprocess.TimeoutExpired:
        ended_early = False
        os.killpg(p.pid, signal.SIGTERM)  # the program's own group: under xvfb-run the game is its child
        try:
            p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
    log.close()
    load1 = os.getloadavg()[0]
    seconds = time.monotonic() - start
    with open(os.path.join(folder, "run.log"), errors="replace") as f:
        out = f.read()
    ended_at = frames
    frames = 0
    try:
        with open(os.path.join(folder, "psx_freeze_heartbeat.json")) as f:
            frames = int(json.load(f).get("frame_count", 0))
    except (OSError, ValueError, IndexError):
        pass
    dumps = []
    for path in sorted(glob.glob(os.path.join(folder, "psx_freeze_dump_*.json"))):
        with open(path, encoding="utf-8") as f:
            d = json.load(f)
        ring = d.get("heartbeat_ring", [])[-20:]
        held = ring[-1]["frame"] - ring[0]["frame"] if len(ring) >= 2 else 0
        dumps.append(f"{d.get('wedge_kind_name')} over {held} frames at frame {ring[-1]['frame'] if ring else '?'}")
    if ended_at and f"tovrik: frames={ended_at} " in out:
        frames = ended_at
    clean = not ended_early and p.returncode == 0 and not dumps
    status = "ok" if clean else "FAIL"
    why = ("ended by itself" if ended_early else "") + (f" status {p.returncode}" if p.returncode else "")
    print(f"freeze_trial: {status} {name}: {seconds:.0f} s, {frames} frames ({frames / seconds:.1f} a second), load "
          f"{load0:.0f}-{load1:.0f}; dumps: {', '.join(dumps) if dumps else 'none'}{(';' + why) if why.strip() else ''}",
          flush=True)
    if not clean:
        print(f"  (kept: {folder})\n" + "\n".join(out.splitlines()[-15:]), file=sys.stderr)
    return clean


def scratch(tag):
    folder = tempfile.mkdtemp(prefix=f"tovrik_freeze_{tag}_")
    shutil.copy2(ARGS.game, os.path.join(folder, "tovrik-game"))
    os.symlink(os.path.join(os.path.dirname(ARGS.game), "bios"), os.path.join(folder, "bios"))
    return folder


ARGS = None


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    for a in ("--game", "--game-toml", "--stage", "--mkdisc", "--audio", "--disc"):
        ap.add_argument(a, required=True)
    ap.add_argument("--scenes", default="1,2,3,4,5")
    ap.add_argument("--headless-seconds", type=int, default=300)
    ap.add_argument("--window-seconds", type=int, default=120)
    ARGS = ap.parse_args()
    for a in ("game", "game_toml", "stage", "mkdisc", "audio", "disc"):
        setattr(ARGS, a, os.path.abspath(getattr(ARGS, a)))
    print(f"freeze_trial: {os.cpu_count()} cores, load {os.getloadavg()[0]:.0f} at the start", flush=True)
    ok = True
    for s in filter(None, ARGS.scenes.split(",")):
        folder = scratch(f"scene{s}")
        if run(f"scene {s} headless", folder, master(ARGS.stage, folder, int(s)), ARGS.headless_seconds,
               ["--headless"], {"SDL_VIDEODRIVER": "offscreen"}):
            shutil.rmtree(folder, ignore_errors=True)
        else:
            ok = False
    folder = scratch("window")
    wrapper, env, where = (), {"SDL_VIDEODRIVER": "x11"}, "an X window"
    if not os.environ.get("DISPLAY"):
        if shutil.which("xvfb-run"):
            wrapper, where = ("xvfb-run", "-a", "-s", "-screen 0 1920x1080x24"), "an X window of xvfb-run"
        else:
            env, where = {"SDL_VIDEODRIVER": "offscreen"}, "an offscreen window"
    if run(f"demo in {where}", folder, ARGS.disc, ARGS.window_seconds, [], env, wrapper, 60 * ARGS.window_seconds):
        shutil.rmtree(folder, ignore_errors=True)
    else:
        ok = False
    print("freeze_trial: " + ("ok" if ok else "FAIL"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
