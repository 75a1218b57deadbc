#!/usr/bin/env python3
"""Generates the C sources of a title module (from a PS-X EXE) or a BIOS module (from a ROM image and its JSON
description of code regions and entry points).

usage:
  codegen.py title EXE --out DIR [--prefix psx_game] [--split N] [--desc title.json] [--charge inline|called]
  codegen.py bios ROM --desc bios.json --out DIR [--prefix psx_bios] [--split N] [--charge inline|called]
                  [--module ABI:HASH]
  codegen.py overlay WINDOW.BIN --base ADDR --entries A,B,... --segment kuseg|kseg0|kseg1 --out DIR

The same input always gives the same bytes; files whose bytes did not change are left untouched.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from tovrik_codegen import analysis, generate, inputs, overlay  # noqa: E402


def _read(path, mode="rb"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError as e:
        raise inputs.InputError(f"{path}: {e.strerror}") from None


def main(argv=None):
    ap = argparse.ArgumentParser(prog="codegen.py", description=__doc__.splitlines()[0])
    sub = ap.add_subparsers(dest="flavour", required=True)
    for name in ("title", "bios"):
        p = sub.add_parser(name)
        p.add_argument("input")
        p.add_argument("--out", required=True)
        p.add_argument("--prefix", default="psx_game" if name == "title" else "psx_bios")
        p.add_argument("--split", type=int, default=1)
        p.add_argument("--desc", required=(name == "bios"))
        p.add_argument("--charge", choices=("inline", "called"), default="inline")
        if name == "bios":
            p.add_argument("--module", metavar="ABI:HASH",
                           help="a module library (exports with these hexadecimal tags) instead of linked code")
    p = sub.add_parser("overlay")
    p.add_argument("input")
    p.add_argument("--base", required=True, help="guest address of the window's first byte")
    p.add_argument("--entries", required=True, help="guest addresses of the functions to export, comma-separated")
    p.add_argument("--segment", required=True, choices=sorted(overlay.SEGMENTS))
    p.add_argument("--out", required=True)
    args = ap.parse_args(argv)
    if getattr(args, "split", 1) < 1:
        ap.error("--split must be at least 1")
    try:
        source = os.path.basename(args.input)
        if args.flavour == "overlay":
            base = overlay.parse_address(args.base, "base")
            entries = [overlay.parse_address(e.strip(), "entry") for e in args.entries.split(",") if e.strip()]
            written, an = overlay.generate_overlay(_read(args.input), base, entries, args.segment, args.out,
                                                   source=source)
        elif args.flavour == "title":
            exe = inputs.read_exe(_read(args.input), args.input)
            desc = {"entries": [], "mod_sites": [], "codegen_config": {}}
            if args.desc:
                desc = inputs.read_title_description(_read(args.desc, "r"), args.desc)
            written, an = generate.generate_title(exe, args.out, prefix=args.prefix, split=args.split,
                                                  entries=desc["entries"], mod_sites=desc["mod_sites"],
                                                  codegen_config=desc["codegen_config"], source=source,
                                                  charge=args.charge)
        else:
            module = None
            if args.module:
                try:
                    abi, tag = (int(x, 16) for x in args.module.split(":"))
                except ValueError:
                    ap.error("--module takes ABI:HASH in hexadecimal")
                module = (abi, tag)
            rom, desc = inputs.read_bios(_read(args.input), _read(args.desc, "r"), args.input, args.desc)
            written, an = generate.generate_bios(rom, desc, args.out, prefix=args.prefix, split=args.split,
                                                 source=source, charge=args.charge, module=module)
    except (inputs.InputError, analysis.AnalysisError, generate.GenerateError, overlay.OverlayError) as e:
        print(f"tovrik-codegen: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"tovrik-codegen: {e.filename or args.out}: {e.strerror}", file=sys.stderr)
        return 1
    blocks = sum(len(f.blocks) for f in an.functions.values())
    print(f"tovrik-codegen: {source}: {len(an.functions)} functions, {blocks} blocks, {len(written)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
