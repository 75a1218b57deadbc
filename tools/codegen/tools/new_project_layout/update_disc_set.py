#!/usr/bin/env python3
"""Records a title's disc set in its game.toml: the [game] section's `discs` array becomes the given paths, in
order (a path under the project root, the folder of game.toml, is written relative to it). Every other line stays
as it was; the file is replaced whole only once the new text is written.

usage: update_disc_set.py --game-toml FILE DISC...

Exit 0 on success; 1 with one line "update_disc_set: error: ..." when the file cannot be read or written."""
import argparse
import json
import os
import sys


def main(argv=None):
    ap = argparse.ArgumentParser(prog="update_disc_set.py")
    ap.add_argument("--game-toml", required=True)
    ap.add_argument("discs", nargs="+")
    args = ap.parse_args(argv)
    root = os.path.dirname(os.path.abspath(args.game_toml))
    paths = []
    for d in args.discs:
        a = os.path.abspath(d)
        paths.append(os.path.relpath(a, root) if a.startswith(root + os.sep) else a)
    # json.dumps quotes a string the way a TOML basic string reads it back.
    line = "discs = [" + ", ".join(json.dumps(p) for p in paths) + "]\n"
    try:
        with open(args.game_toml, encoding="utf-8") as f:
            lines = f.readlines()
    except OSError as e:
        print(f"update_disc_set: error: {args.game_toml}: {e.strerror}", file=sys.stderr)
        return 1
    out, section, placed, skipping = [], None, False, False
    for text in lines:
        s = text.strip()
        if skipping:
            if "]" in s.split("#", 1)[0]:
                skipping = False
            continue
        if s.startswith("["):
            if section == "game" and not placed:
                out.append(line)
                placed = True
            section = s[1:].split("]", 1)[0].strip()
        elif section == "game" and s.split("=", 1)[0].strip() == "discs" and "=" in s:
            if not placed:
                out.append(line)
                placed = True
            skipping = "]" not in s.split("=", 1)[1].split("#", 1)[0]
            continue
        out.append(text)
    if not placed:
        if section != "game":
            out.append("\n[game]\n")
        out.append(line)
    tmp = args.game_toml + ".tmp"
    try:
        with open(tmp, "w", encoding="utf-8") as f:
            f.writelines(out)
        os.replace(tmp, args.game_toml)
    except OSError as e:
        print(f"update_disc_set: error: {args.game_toml}: {e.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
