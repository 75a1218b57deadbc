#!/usr/bin/env python3
"""The code generator's command line as the code-generation host calls it from the launcher:

  ensure-toolchain --project-root R
      exit 0 when cmake and a C compiler run (the activated pack's, else the system's), 1 otherwise.
  rebuild --project-root R --config T --build-dir B --target X --exe-basename E
          (--no-pgo [--prune-after build-intermediates] | --disc D --force-pgo --pgo-video)
      configures B from R when it has no cache yet, builds X, writes B/tovrik_exe_name-X.txt with E and prunes
      object files when asked.
  generate --project-root R --config T --disc D [--bios B] --gen-marker F [--json-progress]
      not part of this build yet: it says so and exits 1, so the launcher never takes it for a success.

Messages begin "tovrik-codegen: "; with --json-progress, progress is one JSON object per line. Every outside
program is started from an argument vector."""
import argparse
import json
import os
import shutil
import subprocess
import sys


def say(msg):
    print(f"tovrik-codegen: {msg}", file=sys.stderr, flush=True)


def emit(args, **event):
    if getattr(args, "json_progress", False):
        print(json.dumps(event, separators=(",", ":")), flush=True)


def tool(name):
    """A program from the activated pack first (ONDREL_TOOLCHAIN_DIR/bin), else from PATH."""
    pack = os.environ.get("ONDREL_TOOLCHAIN_DIR", "")
    if pack and os.path.isfile(os.path.join(pack, "bin", name)):
        return os.path.join(pack, "bin", name)
    return shutil.which(name)


def runs(program):
    if not program:
        return False
    try:
        return subprocess.call([program, "--version"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0
    except OSError:
        return False


def cmd_ensure_toolchain(args):
    cmake = tool("cmake")
    cc = next((c for c in (tool("clang"), tool("cc"), tool("gcc")) if runs(c)), None)
    if not runs(cmake) or not cc:
        say("no working cmake and C compiler: install the portable toolchain or the system's cmake and gcc")
        return 1
    emit(args, event="result", toolchain_bin=os.path.dirname(cmake))
    return 0


def prune_objects(build_dir):
    for top, _dirs, files in os.walk(build_dir):
        for f in files:
            if f.endswith((".o", ".obj")):
                try:
                    os.remove(os.path.join(top, f))
                except OSError:
                    pass


def cmd_rebuild(args):
    if args.force_pgo:
        say("PGO rebuilds are not part of this build yet")
        return 1
    cmake = tool("cmake")
    if not runs(cmake):
        say("cmake does not run")
        return 1
    os.makedirs(args.build_dir, exist_ok=True)
    if not os.path.isfile(os.path.join(args.build_dir, "CMakeCache.txt")):
        if subprocess.call([cmake, "-S", args.project_root, "-B", args.build_dir]) != 0:
            say("configuring failed")
            return 1
    if subprocess.call([cmake, "--build", args.build_dir, "--target", args.target]) != 0:
        say("build failed")
        return 1
    with open(os.path.join(args.build_dir, f"tovrik_exe_name-{args.target}.txt"), "w", encoding="utf-8") as f:
        f.write(args.exe_basename + "\n")
    if args.prune_after == "build-intermediates":
        prune_objects(args.build_dir)
    return 0


def cmd_generate(args):
    emit(args, event="error", message="generate is not part of this build yet")
    say("generate is not part of this build yet")
    return 1


def main(argv=None):
    ap = argparse.ArgumentParser(prog="tovrik_cli.py")
    sub = ap.add_subparsers(dest="command", required=True)
    e = sub.add_parser("ensure-toolchain")
    e.add_argument("--project-root", required=True)
    e.add_argument("--json-progress", action="store_true")
    r = sub.add_parser("rebuild")
    r.add_argument("--project-root", required=True)
    r.add_argument("--config", required=True)
    r.add_argument("--build-dir", required=True)
    r.add_argument("--target", required=True)
    r.add_argument("--exe-basename", required=True)
    r.add_argument("--no-pgo", action="store_true")
    r.add_argument("--prune-after", default="")
    r.add_argument("--disc")
    r.add_argument("--force-pgo", action="store_true")
    r.add_argument("--pgo-video", action="store_true")
    g = sub.add_parser("generate")
    for k in ("--project-root", "--config", "--disc", "--gen-marker"):
        g.add_argument(k, required=True)
    g.add_argument("--bios")
    g.add_argument("--json-progress", action="store_true")
    args = ap.parse_args(argv)
    return {"ensure-toolchain": cmd_ensure_toolchain, "rebuild": cmd_rebuild, "generate": cmd_generate}[
        args.command](args)


if __name__ == "__main__":
    sys.exit(main())
