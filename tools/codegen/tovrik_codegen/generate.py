"""The two generated modules: the title module from a PS-X EXE and the BIOS module from a ROM image.

Output files (PREFIX is the module's file prefix):
  psx_codegen_module.h       declarations the generated sources share (contract symbols, prototypes)
  PREFIX_funcs_NNN.c         function bodies, split over a fixed number of files (--split)
  PREFIX_dispatch.c          tables and glue (title: dispatch index, entries, code ranges, text image,
                             descriptor; BIOS: continuation stubs, sorted dispatch_table, copy mappings)
Every file is rewritten only when its bytes change, so a build that regenerates recompiles nothing new.
"""

import hashlib
import os
import struct
import zlib

from . import analysis, emit_c, module as module_mode
from .emit_c import hx
from .inputs import ROM_BASE

GAME_INDEX_LIMIT = 0xFFFF  # the dispatch index holds 1-based u16 entry numbers
KERNEL_BODY_LIMIT = 4096  # kernel bodies the runtime keeps a verified state for

DEFAULT_CODEGEN_CONFIG = [  # the fields of CodegenHostConfig, in order, with this generator's defaults
    ("display_name", "GORSKpsx"),
    ("project_root_env", "GORSKPSX_PROJECT_ROOT"),
    ("build_dir_env", "GORSKPSX_BUILD_DIR"),
    ("force_setup_env", "GORSKPSX_FORCE_SETUP"),
    ("cli_script", "tovrik/tovrik_cli.py"),
    ("project_marker", "game.toml"),
    ("game_toml", "game.toml"),
    ("game_dispatch_source", "generated/SCZZ_947.16_dispatch.c"),
    ("build_dir_name", "build-release"),
    ("cmake_target", "psx-runtime"),
    ("exe_basename", "GORSKpsx"),
    ("build_note_direct", "Uses your legal disc with the local tovrik SDK to generate BIOS + game C, then cmake --build. "
                          "The product lives under build-release/; reopening this setup exe forwards there."),
    ("generate_rebuild_note", "Uses your legal disc with the local tovrik SDK to generate BIOS + game C, then quits and "
                              "rebuilds via a helper. Afterward, this setup exe forwards to build-release/ (bios, mods, "
                              "settings)."),
    ("generate_only_note", "Uses your legal disc with the local tovrik SDK to generate BIOS + game C. Rebuild into "
                           "build-release/, then relaunch this setup exe (it forwards to the product build)."),
]


class GenerateError(Exception):
    pass


class TitleSpace:
    def __init__(self, exe):
        self.lo = exe.load
        self.hi = exe.load + len(exe.image)
        self.image = exe.image

    def word(self, addr):
        if addr & 3 or not self.lo <= addr < self.hi:
            return None
        return struct.unpack_from("<I", self.image, addr - self.lo)[0]

    def canonical_target(self, addr):
        # Only the KSEG0 alias is compiled code; other segments reach the dispatcher.
        return addr if self.lo <= addr < self.hi and not addr & 3 else None


class BiosSpace:
    def __init__(self, rom, regions):
        self.rom = rom
        self.regions = regions

    def region(self, run):
        for r in self.regions:
            if r.run <= run < r.run + r.size:
                return r
        return None

    def rom_phys(self, run):
        r = self.region(run)
        return r.rom + (run - r.run)

    def word(self, addr):
        if addr & 3:
            return None
        r = self.region(addr)
        if r is None:
            return None
        off = r.rom + (addr - r.run) - ROM_BASE
        return struct.unpack_from("<I", self.rom, off)[0]

    def canonical_target(self, addr):
        return addr if self.region(addr) is not None and not addr & 3 else None

    def is_ram_copy_kernel(self, run):
        """Code that runs from low RAM (the kernel copy) is keyed and named by its RAM address."""
        return (run & 0x1FFFFFFF) < 0x10000

    def key(self, run):
        if self.is_ram_copy_kernel(run):
            return run & 0x1FFFFFFF
        return self.rom_phys(run)


class BiosFlavour(emit_c.Flavour):
    bios = True

    def __init__(self, space):
        self.space = space

    def fn_name(self, run):
        return f"OpenBIOS_func_{self.space.key(run):08X}"

    def stub_name(self, run):
        return f"OpenBIOS_missing_{run & 0xFFFFFFFF:08X}"

    def resume_key(self, run):
        return 0xA0000000 | self.space.rom_phys(run)

    def last_entry_value(self, run):
        return self.space.key(run)


def _write(path, text, written):
    data = text.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                written.append(path)
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    written.append(path)


def _split(functions, n):
    """Deal functions into n files in address order, balanced by body count."""
    chunks = [[] for _ in range(n)]
    per = -(-len(functions) // n) if functions else 0
    for k, fn in enumerate(functions):
        chunks[min(k // per, n - 1) if per else 0].append(fn)
    return chunks


MODULE_HEADER = """\
/* Declarations shared by the generated sources of one module: the contract they are compiled against and the
 * prototypes of every generated function. Generated by tools/codegen; do not edit. */
#ifndef TOVRIK_PSX_CODEGEN_MODULE_H
#define TOVRIK_PSX_CODEGEN_MODULE_H
#include <stdint.h>
{bind_include}#include "psx_contract.h"
#include "{dispatch_header}"

#ifdef __cplusplus
extern "C" {{
#endif
/* Every PGXP hook starts by testing this switch; generated code tests it before the call. */
extern int g_pgxp_active;
"""


def _module_header(names, dispatch_header, module=False):
    bind = f'#include "{module_mode.BIND_HEADER}" /* module mode: contract globals through bound pointers */\n'
    lines = [MODULE_HEADER.format(dispatch_header=dispatch_header, bind_include=bind if module else "")]
    lines.extend(f"void {n}(CPUState* ctx);" for n in names)
    lines.append("#ifdef __cplusplus\n}\n#endif\n#endif")
    return "\n".join(lines) + "\n"


def _funcs_files(emitter, functions, stubs, prefix, split, source):
    chunks = _split(functions, split)
    files = []
    for k, chunk in enumerate(chunks):
        parts = [emit_c.HEADER_NOTE.format(source=source), emit_c.MODULE_PRELUDE if emitter.module else emit_c.PRELUDE]
        if k == 0:
            parts.extend(emitter.stub(a) for a in stubs)
        parts.extend(emitter.function(fn) for fn in chunk)
        files.append((f"{prefix}_funcs_{k:03d}.c", "\n".join(parts)))
    return files


def _c_string(s):
    out = []
    for ch in s.encode("utf-8"):
        if ch in (0x22, 0x5C):
            out.append("\\" + chr(ch))
        elif 0x20 <= ch < 0x7F:
            out.append(chr(ch))
        else:
            out.append(f"\\{ch:03o}")
    return '"' + "".join(out) + '"'


def _rows(values, fmt, per):
    rows = []
    for k in range(0, len(values), per):
        rows.append("    " + " ".join(fmt(v) + "," for v in values[k:k + per]))
    return "\n".join(rows)


def generate_title(exe, outdir, prefix="psx_game", split=1, entries=(), mod_sites=(), codegen_config=None,
                   source="title", charge="inline"):
    space = TitleSpace(exe)
    seeds = [exe.entry] + [0x80000000 | (e & 0x1FFFFFFF) for e in entries]
    an = analysis.Analysis(space, seeds, reserved_traps=True)
    for e in sorted(an.empty_entries):
        raise GenerateError(f"entry 0x{e:08X} has no code: its word 0x{space.word(e):08X} is no MIPS I instruction")
    fl = emit_c.Flavour()
    emitter = emit_c.Emitter(an, fl, mod_sites=mod_sites, charge=charge, poll_skip=True)
    functions = [an.functions[e] for e in sorted(an.functions)]
    stubs = sorted(a for a in an.missing if a not in an.functions)

    # Dispatch entries: each function entry, then every other block start as a resume point of the first
    # (lowest-addressed) function whose body holds it.
    ranges = []
    entry_of = {}
    for fn in functions:
        first = len(ranges)
        ranges.extend(fn.code_ranges())
        rng = (first, len(ranges) - first)
        entry_of[fn.entry] = (fn.entry, 0, rng, fl.fn_name(fn.entry), int(emitter.reads_run(fn)))
    for fn in functions:
        _, _, rng, name, cont = entry_of[fn.entry]
        for b in fn.blocks[1:]:
            if b.start not in entry_of:
                entry_of[b.start] = (b.start, b.start, rng, name, cont)
    records = [entry_of[a] for a in sorted(entry_of)]
    if len(records) > GAME_INDEX_LIMIT:
        raise GenerateError(f"{len(records)} dispatch entries exceed the {GAME_INDEX_LIMIT} the u16 index can "
                            f"number")
    words = len(exe.image) // 4
    index = [0] * (words + 1)
    for k, rec in enumerate(records):
        off = (rec[0] - space.lo) // 4
        if 0 <= off <= words:
            index[off] = k + 1

    os.makedirs(outdir, exist_ok=True)
    written = []
    names = sorted({fl.fn_name(fn.entry) for fn in functions} | {fl.stub_name(a) for a in stubs})
    _write(os.path.join(outdir, "psx_codegen_module.h"), _module_header(names, "psx_game_dispatch.h"), written)
    for name, text in _funcs_files(emitter, functions, stubs, prefix, split, source):
        _write(os.path.join(outdir, name), text, written)

    cfg = dict(DEFAULT_CODEGEN_CONFIG)
    cfg.update(codegen_config or {})
    d = [emit_c.HEADER_NOTE.format(source=source), '#include "psx_codegen_module.h"', "",
         "/* The title's text as compiled: the reference image of the text guard and the address range the",
         " * dispatch index covers (one entry per word, plus one for the address just past the end). */",
         f"const uint32_t k_psx_game_text_start = {hx(space.lo)};",
         f"const uint32_t k_psx_game_text_size = {hx(len(exe.image))};",
         f"const uint32_t k_psx_game_index_count = {words + 1}u;",
         f"const uint32_t k_psx_game_dispatch_count = {len(records)}u;",
         f"const uint32_t k_psx_game_code_range_count = {len(ranges)}u;",
         f"const uint32_t k_psx_game_function_count = {len(functions)}u;",
         f"const uint8_t k_psx_game_text_image[{len(exe.image)}] = {{",
         _rows(list(exe.image), lambda v: f"0x{v:02X}", 16), "};", "",
         f"const uint16_t k_psx_game_dispatch_index[{words + 1}] = {{",
         _rows(index, str, 20), "};", "",
         f"const PsxGameDispatchEntry k_psx_game_dispatch[{max(1, len(records))}] = {{"]
    for a, resume, (first, count), name, cont in records:
        d.append(f"    {{{hx(a)}, {hx(resume)}, {first}u, {count}u, {name}, {cont}u}},")
    if not records:
        d.append("    {0u, 0u, 0u, 0u, 0, 0u},")
    d += ["};", "", f"const PsxCodeRange k_psx_game_code_ranges[{max(1, len(ranges))}] = {{"]
    d += [f"    {{{hx(s)}, {hx(n)}}}," for s, n in ranges] or ["    {0u, 0u},"]
    d += ["};", "",
          "/* The code-generation host's descriptor of this title and the glue that hands it over. */",
          '#include "codegen_host_config.h"',
          "struct RecompLauncherCGameInfo;",
          "int tovrik_codegen_host_apply(struct RecompLauncherCGameInfo* info, const CodegenHostConfig* cfg);",
          "void tovrik_codegen_host_relaunch_or_exit(const char* argument);",
          "void tovrik_codegen_host_forward_if_built(const CodegenHostConfig* cfg, int argc, char** argv);",
          "const CodegenHostConfig kCodegenConfig = {"]
    d += [f"    {_c_string(cfg[k])}, /* {k} */" for k, _ in DEFAULT_CODEGEN_CONFIG]
    unknown = sorted(set(codegen_config or {}) - {name for name, _ in DEFAULT_CODEGEN_CONFIG})
    if unknown:
        raise GenerateError(f"codegen_config: unknown fields {', '.join(unknown)}")
    d += ["};",
          "int psx_game_codegen_setup_apply(struct RecompLauncherCGameInfo* info) {",
          "    return tovrik_codegen_host_apply(info, &kCodegenConfig);", "}",
          "void psx_game_codegen_relaunch_or_exit(const char* argument) { "
          "tovrik_codegen_host_relaunch_or_exit(argument); }",
          "void psx_game_codegen_forward_if_built(int argc, char** argv) {",
          "    tovrik_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);", "}", "",
          "/* The tables the runtime's title glue answers over, installed before main. */",
          "static const PsxGameModule k_psx_game_module = {",
          f"    {hx(space.lo & 0x1FFFFFFF)}, {hx(len(exe.image))}, k_psx_game_dispatch_index, k_psx_game_dispatch,",
          f"    {len(records)}u, k_psx_game_code_ranges, {len(ranges)}u,", "};",
          "__attribute__((constructor)) void psx_cps_mark_game_ctor(void) {",
          "    g_psx_cps_mode = 1;", "    psx_game_module_install(&k_psx_game_module);", "}", ""]
    _write(os.path.join(outdir, f"{prefix}_dispatch.c"), "\n".join(d), written)
    return written, an


def generate_bios(rom, desc, outdir, prefix="psx_bios", split=1, source="bios", charge="inline", module=None):
    """module: None links the BIOS into the program (its constructor marks continuation style); (abi, hash)
    generates a module library instead, with its prelude and bind header (see module.py)."""
    space = BiosSpace(rom, desc.regions)
    kernel = [r for r in desc.regions if space.is_ram_copy_kernel(r.run)]
    shell = [r for r in desc.regions if not space.is_ram_copy_kernel(r.run) and (r.run & 0x1FFFFFFF) < 0x800000]
    if len(kernel) > 1 or len(shell) > 1:
        raise GenerateError("at most one kernel copy (running below 0x10000) and one shell copy (running in RAM "
                            "above it) can be described")
    an = analysis.Analysis(space, desc.entries)
    fl = BiosFlavour(space)
    emitter = emit_c.Emitter(an, fl, mod_sites=desc.mod_sites, charge=charge, module=bool(module), poll_skip=True,
                             poll_functions=[space.canonical_target(e) for e in desc.poll_functions])
    functions = [an.functions[e] for e in sorted(an.functions, key=lambda e: (space.key(e), e))]
    stubs = sorted(a for a in an.missing if a not in an.functions)

    table = {}
    conts = []
    for fn in functions:
        k = space.key(fn.entry)
        if k in table:
            raise GenerateError(f"two BIOS functions share the dispatch key 0x{k:08X}")
        table[k] = fl.fn_name(fn.entry)
    for fn in functions:
        for b in fn.blocks[1:]:
            k = space.key(b.start)
            if k in table:
                continue
            name = f"{fl.fn_name(fn.entry)}_cont_{fl.resume_key(b.start):08X}"
            table[k] = name
            conts.append((name, fl.resume_key(b.start), fl.fn_name(fn.entry)))
    # Every entry the description names must be reachable through the table, or the runtime would report its
    # first call as an unknown dispatch.
    for e in desc.entries:
        c = space.canonical_target(e)
        if c in an.empty_entries:
            raise GenerateError(f"entry 0x{e:08X} is no dispatch_table key: its word 0x{space.word(c):08X} is no "
                                f"MIPS I instruction")
        if space.key(c) not in table:
            raise GenerateError(f"entry 0x{e:08X} is no dispatch_table key")
    if desc.table_size is not None and desc.table_size != len(table):
        raise GenerateError(f"the description expects {desc.table_size} dispatch entries, the ROM gives "
                            f"{len(table)}")

    os.makedirs(outdir, exist_ok=True)
    written = []
    names = sorted({fl.fn_name(fn.entry) for fn in functions} | {fl.stub_name(a) for a in stubs} |
                   {c[0] for c in conts})
    _write(os.path.join(outdir, "psx_codegen_module.h"), _module_header(names, "psx_bios_dispatch.h", bool(module)),
           written)
    if module:
        _write(os.path.join(outdir, module_mode.BIND_HEADER), module_mode.bind_header(), written)
        _write(os.path.join(outdir, module_mode.PRELUDE_FILE),
               module_mode.prelude(module[0], module[1], emit_c.HEADER_NOTE.format(source=source)), written)
    for name, text in _funcs_files(emitter, functions, stubs, prefix, split, source):
        _write(os.path.join(outdir, name), text, written)

    # The kernel guard: one record per dispatch key of the RAM kernel, with the code of the body it enters.
    kbodies = []
    for fn in functions:
        if not space.is_ram_copy_kernel(fn.entry):
            continue
        lo = min(fn.addrs) & 0x1FFFFFFF
        hi = (max(fn.addrs) & 0x1FFFFFFF) + 4
        for b in fn.blocks:
            k = space.key(b.start)
            if table.get(k, "").startswith(fl.fn_name(fn.entry)):
                kbodies.append((k, lo, hi))
    kbodies = sorted(set(kbodies))
    if len(kbodies) > KERNEL_BODY_LIMIT:
        raise GenerateError(f"{len(kbodies)} kernel bodies exceed the {KERNEL_BODY_LIMIT} whose RAM copy the runtime "
                            f"can verify")
    kr = kernel[0] if kernel else None
    sr = shell[0] if shell else None
    words = struct.unpack_from(f"<{len(rom) // 4}I", rom)
    name = desc.name or "OpenBIOS"

    d = [emit_c.HEADER_NOTE.format(source=source),
         "/* The dispatch file's own copy of the helper family (its psx_cpu_charge charges one scaled cycle). */",
         "#define PSX_HELPERS_DISPATCH_FILE 1", '#include "psx_codegen_module.h"', "",
         "/* Continuation stubs: re-enter a body at the block a return address names (its KSEG1 ROM address). */"]
    d += [f"void {n}(CPUState* ctx) {{ ctx->pc = {hx(a)}; {f}(ctx); }}" for n, a, f in sorted(conts)]
    d += ["", "/* Sorted by key: the canonical physical address of a function entry or continuation. */",
          f"const uint32_t dispatch_table_count = {len(table)}u;",
          f"const PsxBiosDispatchEntry dispatch_table[{max(1, len(table))}] = {{"]
    d += [f"    {{{hx(k)}, 0u, {table[k]}}}," for k in sorted(table)] or ["    {0u, 0u, 0},"]
    d += ["};", "",
          "/* The ROM this module was compiled from and where its kernel copy runs. */",
          "static const PsxBiosImage k_psx_bios_image = {",
          f"    {hx(kr.run & 0x1FFFFFFF if kr else 0)}, {hx((kr.run & 0x1FFFFFFF) + kr.size if kr else 0)}, "
          f"{hx(kr.rom - ROM_BASE if kr else 0)}, /* kernel RAM start, end, ROM offset */",
          f"    {hx(desc.shell_entry)}, {hx(desc.deliver_event_ret)}, /* shell entry, DeliverEvent anchor */",
          f"    {len(rom)}u, {hx(zlib.crc32(rom))}, {hx(sum(words) & 0xFFFFFFFF)}, /* size, CRC-32, word sum */",
          f"    {_c_string(hashlib.sha256(rom).hexdigest())},",
          f"    {_c_string(name)}, {0 if module else 1}u, /* built in: linked into the program */", "};", "",
          "/* Kernel dispatch keys with the RAM range of the body each enters (sorted by key). */",
          f"static const PsxBiosKernelBody k_psx_bios_kernel_bodies[{max(1, len(kbodies))}] = {{"]
    d += [f"    {{{hx(k)}, {hx(lo)}, {hx(hi)}}}," for k, lo, hi in kbodies] or ["    {0u, 0u, 0u},"]
    pr = desc.patch_ranges
    d += ["};", ""]
    if pr:
        d += ["/* Kernel ranges the guest may patch without making the bodies around them stale (sorted by start). */",
              f"static const PsxBiosKernelPatchRange k_psx_bios_kernel_patch_ranges[{len(pr)}] = {{"]
        d += [f"    {{{hx(a)}, {hx(b)}}}," for a, b in pr]
        d += ["};", ""]
    d += ["/* Names the ROM this module was compiled from, so code written for one ROM image links only beside it. */",
          f"const uint32_t OpenBIOS_rom_crc32_{zlib.crc32(rom):08X} = {hx(zlib.crc32(rom))};", "",
          "static const PsxBiosDispatchModule k_psx_bios_module = {",
          f"    dispatch_table, {len(table)}u, &k_psx_bios_image,",
          f"    {hx(sr.run & 0x1FFFFFFF if sr else 0)}, {hx(sr.size if sr else 0)}, {hx(sr.rom if sr else 0)},"
          " /* shell RAM start, size, ROM start */", "};", "",
          "static void psx_dispatch_impl(CPUState* ctx, uint32_t target, uint32_t ret) {",
          "    psx_bios_dispatch_frame(&k_psx_bios_module, ctx, target, ret);", "}",
          "void OpenBIOS_psx_dispatch(CPUState* ctx, uint32_t target) { psx_dispatch_impl(ctx, target, 0); }",
          "void OpenBIOS_psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t return_addr) {",
          "    psx_dispatch_impl(ctx, target, return_addr);", "}", "",
          "const PsxBiosBackend OpenBIOS_psx_bios_backend = {",
          "    &k_psx_bios_image, OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call,",
          f"    k_psx_bios_kernel_bodies, {len(kbodies)}u, {'k_psx_bios_kernel_patch_ranges' if pr else '0'}, "
          f"{len(pr)}u, 0u,", "};", ""]
    if not module:
        d += ["__attribute__((constructor)) void psx_cps_mark_bios_ctor(void) { g_psx_cps_mode = 1; }", ""]
    _write(os.path.join(outdir, f"{prefix}_dispatch.c"), "\n".join(d), written)
    return written, an
