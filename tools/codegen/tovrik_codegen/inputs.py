"""Readers of the generator's inputs: PS-X EXE files, raw BIOS ROM images and their JSON descriptions.

Every problem is reported as an InputError with one line that names the file; nothing is written then.
"""

import json
import struct

EXE_HEADER = 0x800
ROM_SIZE = 512 * 1024
ROM_BASE = 0x1FC00000


class InputError(Exception):
    pass


def _u32(text, what, path):
    if isinstance(text, int) and not isinstance(text, bool):
        v = text
    elif isinstance(text, str):
        try:
            v = int(text, 0)
        except ValueError:
            raise InputError(f"{path}: {what}: not a number: {text!r}") from None
    else:
        raise InputError(f"{path}: {what}: expected a number or a hexadecimal string")
    if not 0 <= v <= 0xFFFFFFFF:
        raise InputError(f"{path}: {what}: out of range: {text!r}")
    return v


class ExeImage:
    """The parts of a PS-X EXE the generator uses."""

    def __init__(self, entry, gp, load, image, stack):
        self.entry = entry
        self.gp = gp
        self.load = load      # KSEG0 load address
        self.image = image    # bytes, as copied to RAM
        self.stack = stack


def read_exe(data, path="<exe>"):
    if len(data) < EXE_HEADER:
        raise InputError(f"{path}: too short for a PS-X EXE header ({len(data)} bytes)")
    if data[:8] != b"PS-X EXE":
        raise InputError(f"{path}: not a PS-X EXE (missing the \"PS-X EXE\" magic)")
    entry, gp, load, size = struct.unpack_from("<IIII", data, 0x10)
    stack = struct.unpack_from("<I", data, 0x30)[0]
    if size == 0 or size % 4:
        raise InputError(f"{path}: image size 0x{size:X} is not a non-zero multiple of 4")
    if len(data) < EXE_HEADER + size:
        raise InputError(f"{path}: image of 0x{size:X} bytes runs past the end of the file")
    if load & 3 or entry & 3:
        raise InputError(f"{path}: load address 0x{load:08X} or entry 0x{entry:08X} is not word-aligned")
    phys = load & 0x1FFFFFFF
    if phys + size > 0x800000:
        raise InputError(f"{path}: image 0x{load:08X}+0x{size:X} does not lie in RAM")
    kseg0 = 0x80000000 | phys
    if not kseg0 <= (0x80000000 | (entry & 0x1FFFFFFF)) < kseg0 + size:
        raise InputError(f"{path}: entry 0x{entry:08X} lies outside the image")
    return ExeImage(0x80000000 | (entry & 0x1FFFFFFF), gp, kseg0, bytes(data[EXE_HEADER:EXE_HEADER + size]), stack)


class BiosRegion:
    """Code of the ROM as it runs: rom is the ROM physical address of the first byte, run the guest address the
    CPU executes it at (KSEG1 ROM for code run in place, RAM for the kernel and shell copies)."""

    def __init__(self, name, rom, size, run):
        self.name = name
        self.rom = rom
        self.size = size
        self.run = run


class BiosDescription:
    def __init__(self, regions, entries, mod_sites, table_size, name="", shell_entry=0, deliver_event_ret=0,
                 patch_ranges=(), poll_functions=()):
        self.regions = regions
        self.entries = entries
        self.mod_sites = mod_sites
        self.table_size = table_size
        self.name = name
        self.shell_entry = shell_entry
        self.deliver_event_ret = deliver_event_ret
        # Kernel RAM ranges [start, end) the guest may patch without making the compiled bodies around them stale,
        # sorted by start and disjoint.
        self.patch_ranges = list(patch_ranges)
        # Entries of functions whose loops wait on kernel RAM that only the kernel's interrupt handling changes
        # (an event's status): their loops are polls, which may run ahead to the next device event.
        self.poll_functions = list(poll_functions)


def _patch_ranges(desc, regions, path):
    """The description's "patch_ranges": [[start, end], ...] in kernel RAM (physical, as the kernel copy runs)."""
    raw = desc.get("patch_ranges", [])
    if not isinstance(raw, list):
        raise InputError(f"{path}: patch_ranges: expected a list of [start, end] pairs")
    kernel = [r for r in regions if (r.run & 0x1FFFFFFF) < 0x10000]
    out = []
    for k, pair in enumerate(raw):
        if not isinstance(pair, list) or len(pair) != 2:
            raise InputError(f"{path}: patch_ranges[{k}]: expected a [start, end] pair")
        start = _u32(pair[0], f"patch_ranges[{k}][0]", path) & 0x1FFFFFFF
        end = _u32(pair[1], f"patch_ranges[{k}][1]", path) & 0x1FFFFFFF
        inside = any(r.run & 0x1FFFFFFF <= start and end <= (r.run & 0x1FFFFFFF) + r.size for r in kernel)
        if start >= end or not inside:
            raise InputError(f"{path}: patch_ranges[{k}]: 0x{start:08X}-0x{end:08X} must be a non-empty range "
                             f"inside the kernel copy")
        out.append((start, end))
    out.sort()
    for a, b in zip(out, out[1:]):
        if b[0] < a[1]:
            raise InputError(f"{path}: patch_ranges 0x{a[0]:08X}-0x{a[1]:08X} and 0x{b[0]:08X}-0x{b[1]:08X} "
                             f"overlap")
    return out


def read_bios(rom_bytes, desc_text, rom_path="<rom>", desc_path="<description>"):
    if len(rom_bytes) < ROM_SIZE:
        raise InputError(f"{rom_path}: a BIOS ROM image has 524288 bytes, this one {len(rom_bytes)}")
    rom = bytes(rom_bytes[:ROM_SIZE])
    try:
        desc = json.loads(desc_text)
    except json.JSONDecodeError as e:
        raise InputError(f"{desc_path}: not valid JSON: {e}") from None
    if not isinstance(desc, dict):
        raise InputError(f"{desc_path}: expected a JSON object")
    regions = []
    for k, r in enumerate(desc.get("regions", [])):
        if not isinstance(r, dict):
            raise InputError(f"{desc_path}: regions[{k}]: expected an object")
        name = str(r.get("name", f"region{k}"))
        start = _u32(r.get("rom"), f"regions[{k}].rom", desc_path) & 0x1FFFFFFF
        size = _u32(r.get("size"), f"regions[{k}].size", desc_path)
        run = _u32(r.get("run", 0xA0000000 | start), f"regions[{k}].run", desc_path)
        if start < ROM_BASE or start + size > ROM_BASE + ROM_SIZE or size == 0 or (start | size | run) & 3:
            raise InputError(f"{desc_path}: regions[{k}] ({name}): ROM range 0x{start:08X}+0x{size:X} must be "
                             f"word-aligned, non-empty and inside the ROM")
        regions.append(BiosRegion(name, start, size, run))
    if not regions:
        raise InputError(f"{desc_path}: no code regions")
    spans = sorted((r.run, r.run + r.size, r.name) for r in regions)
    for a, b in zip(spans, spans[1:]):
        if b[0] < a[1]:
            raise InputError(f"{desc_path}: regions {a[2]} and {b[2]} overlap where they run")
    entries = [_u32(e, f"entries[{k}]", desc_path) for k, e in enumerate(desc.get("entries", []))]
    if not entries:
        raise InputError(f"{desc_path}: no entry points")
    mod_sites = [_u32(e, f"mod_sites[{k}]", desc_path) for k, e in enumerate(desc.get("mod_sites", []))]
    table_size = desc.get("table_size")
    if table_size is not None:
        table_size = _u32(table_size, "table_size", desc_path)
    name = desc.get("name", "")
    if not isinstance(name, str):
        raise InputError(f"{desc_path}: name: expected a string")
    shell_entry = _u32(desc.get("shell_entry", 0), "shell_entry", desc_path)
    deliver = _u32(desc.get("deliver_event_ret", 0), "deliver_event_ret", desc_path)
    patches = _patch_ranges(desc, regions, desc_path)
    polls = [_u32(e, f"poll_functions[{k}]", desc_path) for k, e in enumerate(desc.get("poll_functions", []))]
    for k, e in enumerate(polls):
        if e not in entries:
            raise InputError(f"{desc_path}: poll_functions[{k}]: 0x{e:08X} is not one of the entries")
    return rom, BiosDescription(regions, entries, mod_sites, table_size, name, shell_entry, deliver, patches, polls)


def read_title_description(text, path="<description>"):
    """Optional JSON description of a title: extra entry points, mod instruction sites, descriptor strings."""
    try:
        desc = json.loads(text)
    except json.JSONDecodeError as e:
        raise InputError(f"{path}: not valid JSON: {e}") from None
    if not isinstance(desc, dict):
        raise InputError(f"{path}: expected a JSON object")
    entries = [_u32(e, f"entries[{k}]", path) for k, e in enumerate(desc.get("entries", []))]
    mod_sites = [_u32(e, f"mod_sites[{k}]", path) for k, e in enumerate(desc.get("mod_sites", []))]
    config = desc.get("codegen_config", {})
    if not isinstance(config, dict) or not all(isinstance(v, str) for v in config.values()):
        raise InputError(f"{path}: codegen_config: expected an object of strings")
    return {"entries": entries, "mod_sites": mod_sites, "codegen_config": config}
