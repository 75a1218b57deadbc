"""The demo's disc mastered again for a run of the tests' scripts (scenes_check.py, overlay_check.py,
freeze_trial.py): the build's disc folder with arguments after the boot path of its SYSTEM.CNF, through
tools/mkdisc as the build masters the demo's own disc."""
import os
import shutil
import subprocess
import sys

BOOT = "cdrom:\\TVRK_000.01;1"


def master(mkdisc, stage, folder, name, boot_args, audio):
    """folder/NAME.cue from the disc folder `stage` with `boot_args` after the boot path, the CD-DA tracks `audio`
    after the data track. Returns (cue path, None), or (None, why) when SYSTEM.CNF has no boot path or mkdisc
    failed."""
    work = os.path.join(folder, "stage_" + name)
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(stage, work)
    cnf_path = os.path.join(work, "SYSTEM.CNF")
    with open(cnf_path, "rb") as f:
        cnf = f.read().decode("ascii")
    if BOOT not in cnf:
        return None, f"SYSTEM.CNF has no {BOOT}: {cnf!r}"
    with open(cnf_path, "wb") as f:
        f.write(cnf.replace(BOOT, BOOT + " " + boot_args, 1).encode("ascii"))
    r = subprocess.run([sys.executable, mkdisc, work, "--out", os.path.join(folder, name), "--volume", "TOVRIK_DEMO",
                        "--region", "NTSC-U", "--mode2", "MOVIE.STR"] + [x for a in audio for x in ("--audio", a)],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    shutil.rmtree(work, ignore_errors=True)
    if r.returncode != 0:
        return None, f"mkdisc: {r.stdout}"
    return os.path.join(folder, name + ".cue"), None
