#!/usr/bin/env python3
"""The rebuild helper the code-generation host leaves behind when the player asks for a rebuild: the program that
asked cannot be rebuilt while it runs, so this waits for it to end, makes sure the toolchain is there, rebuilds
through the CLI, checks what the build produced and starts the product's launcher. Started by the host, detached,
with the job file {build folder}/recomp_deferred_rebuild.json as its only argument; every step is an argument
vector, never a shell line."""
import json
import os
import subprocess
import sys
import time


def running(pid):
    """True while the process exists and has not ended (a zombie waiting for its parent counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2:][:1] != "Z"


def fail(lines):
    print()
    for line in lines:
        print(line)
    sys.stdout.flush()
    if sys.stdin.isatty():
        input("Press Enter to close...")
    sys.exit(1)


def main():
    if len(sys.argv) != 2:
        print("usage: deferred_rebuild.py JOB.json", file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        job = json.load(f)
    if sys.stdout.isatty():
        sys.stdout.write(f"\033]0;{job.get('TITLE', '')}\007")
    display = job.get("DISPLAY", "Game")
    py, cli, root = job["PYTHON"], job["CLI"], job["ROOT"]
    print(f"Waiting for {display} to exit...", flush=True)
    pid = int(job["PARENT_PID"])
    while running(pid):
        time.sleep(1)

    print("Ensuring toolchain...", flush=True)
    env = dict(os.environ)
    if job.get("TC_BIN"):
        env["PATH"] = job["TC_BIN"] + os.pathsep + env.get("PATH", "")
    if subprocess.call([py, cli, "ensure-toolchain", "--project-root", root], cwd=root, env=env) != 0:
        fail(["Toolchain missing. Download cmake-clang-v1 or set",
              "ONDREL_TOOLCHAIN_DIR / pass --toolchain-zip on rebuild."])

    build, target = job["BUILD_DIR"], job["TARGET"]
    args = [py, cli, "rebuild", "--project-root", root, "--config", job["CONFIG"], "--build-dir", build,
            "--target", target, "--exe-basename", job["EXE_BASE"]]
    if "DISC" in job:
        print("PGO optimize (instrument + train + rebuild)...", flush=True)
        args += ["--disc", job["DISC"], "--force-pgo", "--pgo-video"]
    else:
        print("Building...", flush=True)
        args += ["--no-pgo", "--prune-after", "build-intermediates"]
    if subprocess.call(args, cwd=root, env=env) != 0:
        fail(["Build failed. Fix the errors above, then rebuild manually."])

    exe_final = job["EXE"]
    name_file = os.path.join(build, f"tovrik_exe_name-{target}.txt")
    if os.path.isfile(name_file):
        with open(name_file, encoding="utf-8") as f:
            published = f.readline().strip()
        if published and os.path.isfile(os.path.join(build, published)):
            exe_final = os.path.join(build, published)
    marker = job.get("GEN_MARKER")
    if marker and not os.path.exists(marker):
        fail(["Build finished but the generated game code is missing:", "  " + marker,
              "Launching now would reopen setup in a loop. Please report",
              "this to the port maintainer: the boot-EXE name in",
              "game.toml disagrees with GEN_MARKER in CMakeLists.txt."])
    if not os.path.isfile(exe_final):
        fail(["Build finished but the game executable is missing:", "  " + exe_final])
    print(f"Starting {display}...", flush=True)
    subprocess.Popen([exe_final, "--launcher"], cwd=root, env=env, start_new_session=True,
                     stdin=subprocess.DEVNULL)
    return 0


if __name__ == "__main__":
    sys.exit(main())
