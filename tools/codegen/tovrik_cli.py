#!/usr/bin/env python3
"""The code generator's command line as the code-generation host calls it from the launcher:

  ensure-toolchain --project-root R
      exit 0 when cmake and a C compiler run (the activated pack's, else the system's), 1 otherwise.
  rebuild --project-root R --config T --build-dir B --target X --exe-basename E
          (--no-pgo [--prune-after build-intermediates] | --disc D --force-pgo --pgo-video)
      configures B from R when it has no cache yet, builds X, writes B/tovrik_exe_name-X.txt with E and prunes
      object files when asked. With --force-pgo (gcc builds): builds X with -fprofile-generate, runs B/E headless
      on D for a fixed number of frames, then builds X again with -fprofile-use from that profile.
  generate --project-root R --config T --disc D [--bios B] --gen-marker F [--json-progress]
      reads the disc (cue/bin or a 2048-byte image, ISO9660, SYSTEM.CNF's BOOT); exits 3 when its boot serial is
      not the one T names ([game] id); generates the boot EXE into R/generated/ (the dispatch file named F, the
      bodies over as many files as the project's build left there) and the BIOS (B with its code description B's
      stem + ".json", else our kernel from R/tovrik/kernel/) into R/tovrik/generated/OpenBIOS_full.c and
      OpenBIOS_dispatch.c. Exit 1 on any other failure; files whose bytes did not change are left alone.

Messages begin "tovrik-codegen: "; with --json-progress, progress is one JSON object per line. Every outside
program is started from an argument vector."""
import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import tomllib

HERE = os.path.dirname(os.path.realpath(__file__))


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


PGO_FRAMES = 1800  # host frames of the training run: half a minute of play at 60 Hz


def cache_value(build_dir, key):
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ""


def configure(cmake, args, extra=()):
    """A configured folder keeps the source folder it was made from (an in-tree project's root is its build
    folder, which holds no CMakeLists.txt); a new one is made from the project root."""
    if os.path.isfile(os.path.join(args.build_dir, "CMakeCache.txt")):
        return subprocess.call([cmake, "-B", args.build_dir] + list(extra)) == 0
    return subprocess.call([cmake, "-S", args.project_root, "-B", args.build_dir] + list(extra)) == 0


def build(cmake, args):
    return subprocess.call([cmake, "--build", args.build_dir, "--target", args.target]) == 0


def profile_files(build_dir):
    return [os.path.join(top, f) for top, _d, files in os.walk(build_dir) for f in files if f.endswith(".gcda")]


def pgo_rebuild(cmake, args):
    """Instrument, train on a headless run of the disc, rebuild with the profile. One build folder throughout, so
    the profile files sit beside the objects the second build compiles again."""
    if not args.disc or not os.path.isfile(args.disc):
        say(f"PGO needs the disc to train on: {args.disc or '(none)'}")
        return 1
    if not os.path.isfile(os.path.join(args.build_dir, "CMakeCache.txt")) and not configure(cmake, args):
        say("configuring failed")
        return 1
    if cache_value(args.build_dir, "CMAKE_C_COMPILER_ID") not in ("GNU", ""):
        say("PGO rebuilds need gcc (the build's C compiler is "
            f"{cache_value(args.build_dir, 'CMAKE_C_COMPILER_ID')})")
        return 1
    gen = "-fprofile-generate -fprofile-update=atomic"
    use = "-fprofile-use -fprofile-partial-training -Wno-missing-profile"
    for f in profile_files(args.build_dir):
        os.remove(f)
    print("PGO: instrumented build", flush=True)
    if not configure(cmake, args, [f"-DCMAKE_C_FLAGS={gen}", f"-DCMAKE_CXX_FLAGS={gen}"]) or not build(cmake, args):
        say("the instrumented build failed")
        return 1
    exe = os.path.join(args.build_dir, args.exe_basename)
    print(f"PGO: training on {args.disc} ({PGO_FRAMES} frames, headless)", flush=True)
    try:
        code = subprocess.call([exe, "--headless", "--no-launcher", "--frames", str(PGO_FRAMES), "--disc", args.disc],
                               cwd=args.build_dir, stdin=subprocess.DEVNULL, timeout=1800)
    except (OSError, subprocess.TimeoutExpired) as e:
        say(f"the training run failed: {e}")
        return 1
    if code != 0:
        say(f"the training run failed (exit {code})")
        return 1
    if not profile_files(args.build_dir):
        say("the training run left no profile")
        return 1
    print("PGO: optimised build", flush=True)
    if not configure(cmake, args, [f"-DCMAKE_C_FLAGS={use}", f"-DCMAKE_CXX_FLAGS={use}"]) or not build(cmake, args):
        say("the optimised build failed")
        return 1
    return 0


def cmd_rebuild(args):
    cmake = tool("cmake")
    if not runs(cmake):
        say("cmake does not run")
        return 1
    os.makedirs(args.build_dir, exist_ok=True)
    if args.force_pgo:
        if pgo_rebuild(cmake, args) != 0:
            return 1
    else:
        if not os.path.isfile(os.path.join(args.build_dir, "CMakeCache.txt")) and not configure(cmake, args):
            say("configuring failed")
            return 1
        if not build(cmake, args):
            say("build failed")
            return 1
    with open(os.path.join(args.build_dir, f"tovrik_exe_name-{args.target}.txt"), "w", encoding="utf-8") as f:
        f.write(args.exe_basename + "\n")
    if args.prune_after == "build-intermediates":
        prune_objects(args.build_dir)
    return 0


class DiscError(Exception):
    pass


class Disc:
    """The data track of a disc image: cue sheets with one data track (MODE1/MODE2 2352, MODE1/2048) or a bare
    2048-byte image."""

    def __init__(self, path):
        self.path = path
        image, self.sector, self.offset = path, 2048, 0
        if path.lower().endswith(".cue"):
            image = None
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    words = line.split()
                    if not words:
                        continue
                    if words[0].upper() == "FILE" and image is None:
                        m = re.match(r'\s*FILE\s+"([^"]+)"|\s*FILE\s+(\S+)', line, re.I)
                        name = m.group(1) or m.group(2)
                        image = os.path.join(os.path.dirname(os.path.abspath(path)), name)
                    elif words[0].upper() == "TRACK" and len(words) >= 3 and words[1] == "01":
                        mode = words[2].upper()
                        if mode in ("MODE2/2352",):
                            self.sector, self.offset = 2352, 24
                        elif mode == "MODE1/2352":
                            self.sector, self.offset = 2352, 16
                        elif mode == "MODE1/2048":
                            self.sector, self.offset = 2048, 0
                        else:
                            raise DiscError(f"{path}: track 1 is {words[2]}, not a data track")
            if image is None:
                raise DiscError(f"{path}: the cue sheet names no image file")
        try:
            self.f = open(image, "rb")
        except OSError as e:
            raise DiscError(f"{image}: {e.strerror}") from None

    def read(self, lba, size):
        out = bytearray()
        while len(out) < size:
            self.f.seek(lba * self.sector + self.offset)
            chunk = self.f.read(2048)
            if len(chunk) < 2048:
                raise DiscError(f"{self.path}: sector {lba} lies past the end of the image")
            out += chunk
            lba += 1
        return bytes(out[:size])

    def find(self, iso_path):
        """The bytes of a file given as DIR\\NAME;1 (separators \\ or /, version optional, case ignored)."""
        pvd = self.read(16, 2048)
        if pvd[1:6] != b"CD001" or pvd[0] != 1:
            raise DiscError(f"{self.path}: no ISO9660 volume descriptor at sector 16")
        lba, size = struct.unpack_from("<I", pvd, 156 + 2)[0], struct.unpack_from("<I", pvd, 156 + 10)[0]
        parts = [p for p in re.split(r"[\\/]", iso_path) if p]
        for i, part in enumerate(parts):
            want = part.upper().split(";")[0]
            data, at, hit = self.read(lba, size), 0, None
            while at < len(data):
                n = data[at]
                if n == 0:
                    at = (at // 2048 + 1) * 2048
                    continue
                name = data[at + 33:at + 33 + data[at + 32]].decode("ascii", "replace").upper().split(";")[0]
                if name.endswith(".") and "." not in want:
                    name = name[:-1]
                if name == want:
                    hit = (struct.unpack_from("<I", data, at + 2)[0], struct.unpack_from("<I", data, at + 10)[0],
                           data[at + 25] & 2)
                    break
                at += n
            if hit is None or (i < len(parts) - 1 and not hit[2]):
                raise DiscError(f"{self.path}: {iso_path} is not on the disc")
            lba, size = hit[0], hit[1]
        return self.read(lba, size)


def boot_file(disc):
    """The boot path of SYSTEM.CNF (without "cdrom:") and the serial it names (ABCD-12345)."""
    cnf = disc.find("SYSTEM.CNF").decode("ascii", "replace")
    m = re.search(r"^\s*BOOT\s*=\s*cdrom:?\\?\\?([^\s]+)", cnf, re.M | re.I)
    if not m:
        raise DiscError(f"{disc.path}: SYSTEM.CNF has no BOOT line")
    path = m.group(1)
    return path, serial_of(re.split(r"[\\/]", path)[-1])


def serial_of(text):
    """ABCD-12345 from names such as TVRK_000.01;1 or TVRK-00001; "" when it holds none."""
    m = re.match(r"([A-Za-z]{4})[-_ ]?(\d{3})\.?(\d{2})", text) or re.match(r"([A-Za-z]{4})[-_ ]?(\d{3})(\d{2})", text)
    return f"{m.group(1).upper()}-{m.group(2)}{m.group(3)}" if m else ""


def copy_if_changed(src, dst):
    with open(src, "rb") as f:
        data = f.read()
    try:
        with open(dst, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    tmp = dst + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, dst)


def project_split(gen, prefix):
    """How many files the project's build compiles the title's bodies from: as many PREFIX_funcs_NNN.c as its own
    generation left in generated/ (a build may split the code so that its jobs share the compile), 1 when there are
    none yet. Writing fewer would leave the build compiling the old bodies beside the new ones."""
    n = 0
    while os.path.isfile(os.path.join(gen, f"{prefix}_funcs_{n:03d}.c")):
        n += 1
    return max(n, 1)


def run_codegen(args, argv):
    """Our generator, started from an argument vector; its lines become log events."""
    p = subprocess.run([sys.executable, os.path.join(HERE, "codegen.py")] + argv, capture_output=True, text=True)
    for line in (p.stdout + p.stderr).splitlines():
        if line.strip():
            emit(args, event="log", message=line)
            say(line[len("tovrik-codegen: "):] if line.startswith("tovrik-codegen: ") else line)
    if p.returncode != 0:
        raise DiscError("the code generator failed")


def cmd_generate(args):
    root = os.path.abspath(args.project_root)
    try:
        with open(args.config, "rb") as f:
            title = tomllib.load(f)
    except (OSError, tomllib.TOMLDecodeError) as e:
        emit(args, event="error", message=f"{args.config}: {e}")
        say(f"{args.config}: {e}")
        return 1
    game = title.get("game", {})
    expected = serial_of(str(game.get("id", "")))
    try:
        emit(args, event="phase", phase="disc", pct=0.05, message="Reading the disc")
        disc = Disc(args.disc)
        boot, serial = boot_file(disc)
        if expected and serial != expected:
            msg = f"the disc boots {serial or boot}, this game is {expected}"
            emit(args, event="error", message=msg)
            say(msg)
            return 3
        exe = disc.find(boot)
        seeds = title.get("recompiler", {}).get("seeds", "")
        with tempfile.TemporaryDirectory(prefix="tovrik-generate-") as tmp:
            exe_path = os.path.join(tmp, re.split(r"[\\/]", boot)[-1].split(";")[0])
            with open(exe_path, "wb") as f:
                f.write(exe)
            emit(args, event="phase", phase="game", pct=0.2, message="Generating the game code")
            # The marker's stem is the module's file prefix, as the project's own build names the files.
            marker = os.path.basename(args.gen_marker)
            prefix = marker[:-len("_dispatch.c")] if marker.endswith("_dispatch.c") else "psx_game"
            gen = os.path.join(root, "generated")
            argv = ["title", exe_path, "--out", os.path.join(tmp, "game"), "--prefix", prefix,
                    "--split", str(project_split(gen, prefix))]
            if seeds:
                argv += ["--desc", os.path.join(root, seeds)]
            run_codegen(args, argv)
            for name in sorted(os.listdir(os.path.join(tmp, "game"))):
                target = marker if name == f"{prefix}_dispatch.c" else name
                copy_if_changed(os.path.join(tmp, "game", name), os.path.join(gen, target))

            emit(args, event="phase", phase="bios", pct=0.6, message="Generating the BIOS code")
            if args.bios:
                rom, desc = args.bios, os.path.splitext(args.bios)[0] + ".json"
            else:
                rom = os.path.join(root, "tovrik", "kernel", "openbios.bin")
                desc = os.path.join(root, "tovrik", "kernel", "openbios.json")
            for need in (rom, desc):
                if not os.path.isfile(need):
                    raise DiscError(f"{need}: not found (the BIOS image and its code description)")
            run_codegen(args, ["bios", rom, "--desc", desc, "--out", os.path.join(tmp, "bios")])
            out = os.path.join(root, "tovrik", "generated")
            renames = {"psx_bios_dispatch.c": "OpenBIOS_dispatch.c", "psx_bios_funcs_000.c": "OpenBIOS_full.c"}
            for name in sorted(os.listdir(os.path.join(tmp, "bios"))):
                copy_if_changed(os.path.join(tmp, "bios", name), os.path.join(out, renames.get(name, name)))
    except DiscError as e:
        emit(args, event="error", message=str(e))
        say(str(e))
        return 1
    except OSError as e:
        emit(args, event="error", message=f"{e.filename}: {e.strerror}")
        say(f"{e.filename}: {e.strerror}")
        return 1
    emit(args, event="phase", phase="done", pct=1.0, message="Sources generated")
    return 0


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
