"""Module mode of the BIOS flavour: the generated BIOS as a shared library that imports nothing from the program.

A module reaches the runtime only through the two tables psx_bios_module_init receives: the overlay service table
(PsxOverlayCallbacks, psx_overlay_abi.h), whose slots it binds by number as shards do, and its BIOS callback table
(PsxBiosModuleCallbacks), whose fields it binds by name. Nothing else is offered, so nothing else is named:
  - the bodies' block charges go to the module's own counter, reported through the cycle sink (slot 3) before
    every store, safe point, call out, trap and return (the PGXP hooks, which never look at the clock, excepted);
  - loads read through the context (the block charge counts them; a timed-load slot would charge twice), except
    LWL/LWR, which the linked flavour times too and which go through the timed-load slot;
  - the bail flag and counters (slots 9-11), the last-store PC (slot 46) and the PGXP hooks (slot 43) are bound
    as in shards; the dispatcher's globals are the callback table's pointers;
  - every runtime function is a module-local thunk of the contract's name that calls its slot or callback.
A module needs every slot and callback it uses: init refuses (and the loader unloads the library) when one is
missing, so a module never runs half bound. The runtime sets g_psx_cps_mode once init has accepted.

The prelude declares everything with explicit types and includes the contract headers last: each header
declaration is then a redeclaration of the prelude's own, which the compiler checks, so a thunk or pointer that
drifts from the contract fails to compile instead of miscalling.
"""

# Contract globals the BIOS callback table carries: (declarator with {} for the name, name).
CALLBACK_GLOBALS = [
    ("int (*{})(CPUState*, uint32_t)", "g_psx_bios_hle_hook"),
    ("int {}", "g_psx_dispatch_depth"),
    ("uint64_t {}", "g_dispatch_static_hits"),
    ("uint32_t {}", "g_debug_current_func_addr"),
    ("uint64_t {}", "g_psx_bail_flattened"),
    ("uint32_t {}", "g_psx_ram_mask"),
    ("uint64_t {}", "s_frame_count"),
    ("int {}", "g_psx_mod_guest_functions"),
]

# Contract globals the service table carries: (declarator, name, slot, field).
SLOT_GLOBALS = [
    ("int {}", "g_psx_call_bail", 9, "call_bail"),
    ("uint64_t {}", "g_psx_bail_first", 10, "bail_first"),
    ("uint64_t {}", "g_psx_bail_resolved", 11, "bail_resolved"),
    ("uint32_t {}", "g_debug_last_store_pc", 46, "last_store_pc"),
]

# Runtime functions through the service table: (result, name, parameters, slot, field, reports cycles first).
SLOT_FUNCTIONS = [
    ("void", "psx_check_interrupts", "CPUState* ctx", 1, "psx_check_interrupts", True),
    ("void", "psx_check_interrupts_at", "CPUState* ctx, uint32_t resume_pc", 2, "psx_check_interrupts_at", True),
    ("void", "gte_execute", "CPUState* ctx, uint32_t command", 4, "gte_execute", True),
    ("int", "psx_syscall", "CPUState* ctx, uint32_t code", 5, "psx_syscall", True),
    ("void", "psx_unknown_dispatch", "CPUState* ctx, uint32_t target, uint32_t phys_key", 6, "psx_unknown_dispatch",
     True),
    ("uint32_t", "psx_mod_timed_word", "CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask", 17,
     "psx_cyc_load_word", True),
    ("void", "psx_icache_fetch", "CPUState* ctx, uint32_t addr", 21, "psx_icache_fetch", True),
    ("void", "psx_muldiv_set", "CPUState* ctx, uint32_t latency", 22, "psx_muldiv_set", True),
    ("void", "psx_muldiv_stall", "CPUState* ctx", 23, "psx_muldiv_stall", True),
    ("uint32_t", "psx_mult_latency_s", "uint32_t rs", 24, "psx_mult_latency_s", False),
    ("uint32_t", "psx_mult_latency_u", "uint32_t rs", 25, "psx_mult_latency_u", False),
    ("void", "psx_gte_stall", "CPUState* ctx", 26, "psx_gte_stall", True),
    ("void", "psx_gte_read", "CPUState* ctx, uint32_t rt", 27, "psx_gte_read", True),
    ("uint32_t", "gte_read_data", "CPUState* ctx, uint32_t reg", 29, "gte_read_data", True),
    ("uint32_t", "gte_read_ctrl", "CPUState* ctx, uint32_t reg", 30, "gte_read_ctrl", True),
    ("void", "gte_write_data", "CPUState* ctx, uint32_t reg, uint32_t value", 31, "gte_write_data", True),
    ("void", "gte_write_ctrl", "CPUState* ctx, uint32_t reg, uint32_t value", 32, "gte_write_ctrl", True),
    ("void", "psx_rfe_mark_escape", "void", 33, "psx_rfe_mark_escape", True),
    ("void", "gte_precision_store_word", "uint32_t address, uint32_t reg", 35, "gte_precision_store_word", True),
    ("void", "psx_mod_instruction", "CPUState* ctx, uint32_t pc, uint32_t instruction", 51, "psx_mod_instruction",
     True),
]

# The five PGXP hooks, entries of slot 43's record: (name, parameters, entry).
PGXP_HOOKS = [
    ("psx_pgxp_load", "CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value", "load"),
    ("psx_pgxp_store", "CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value", "store"),
    ("psx_pgxp_alu", "CPUState* ctx, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b", "alu"),
    ("psx_pgxp_muldiv", "CPUState* ctx, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt",
     "muldiv"),
    ("psx_pgxp_cop2", "CPUState* ctx, uint32_t instruction, uint32_t value, uint32_t address", "cop2"),
]

# Runtime functions through the BIOS callback table (field = name): (result, name, parameters). All report cycles.
CALLBACK_FUNCTIONS = [
    ("void", "psx_arith_overflow", "CPUState* ctx"),
    ("void", "psx_break", "CPUState* ctx, uint32_t code"),
    ("void", "psx_unaligned_access", "CPUState* ctx, uint32_t address, uint32_t pc"),
    ("void", "psx_rfe_escape_check", "CPUState* ctx"),
    ("int", "dirty_ram_dispatch", "CPUState* ctx, uint32_t target, uint32_t return_addr"),
    ("int", "dirty_ram_is_dirty", "uint32_t addr"),
    ("int", "dirty_ram_text_native_ok", "uint32_t pos"),
    ("int", "psx_kernel_bless_dispatchable", "uint32_t addr"),
    ("int", "psx_game_address_in_text", "uint32_t address"),
    ("int", "fntrace_is_game_started", "void"),
    ("void", "fntrace_record", "CPUState* ctx, uint32_t target"),
    ("void", "debug_server_trace_dispatch", "uint32_t key"),
    ("void", "debug_server_log_probe", "void"),
    ("void", "psx_segment_miss_record_kind",
     "uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame, uint32_t kind"),
    ("int", "psx_mod_dispatch_guest_function", "CPUState* ctx, uint32_t target"),
]

BIND_HEADER = "psx_bios_module_bind.h"
PRELUDE_FILE = "psx_bios_module.c"


def _args(params):
    if params == "void":
        return ""
    return ", ".join(p.split()[-1].lstrip("*") for p in params.split(","))


def bind_header():
    lines = ["/* Module mode: the names generated BIOS code and the dispatcher headers use, bound to the module's two",
             " * tables, and the module's own cycle counter. Included before the contract headers; generated by",
             " * tools/codegen; do not edit. */",
             "#ifndef TOVRIK_PSX_BIOS_MODULE_BIND_H", "#define TOVRIK_PSX_BIOS_MODULE_BIND_H", "#include <stdint.h>", "",
             '#include "cpu_state.h"', '#include "psx_overlay_abi.h"', "",
             "/* The dispatcher headers leave out what only the program's own dispatcher has. */",
             "#define PSX_BIOS_DISPATCH_MODULE 1", "",
             "#if defined(__TINYC__)",
             "/* The small compiler a toolchain may ship has no bit-scan builtin; the helper family uses one. */",
             "static inline int psx_module_ctz(uint32_t v) {",
             "    int n = 0;", "    while (!(v & 1u)) {", "        v >>= 1;", "        ++n;", "    }", "    return n;", "}",
             "#define __builtin_ctz psx_module_ctz", "#endif", "",
             '#define PSX_MODULE_LOCAL __attribute__((visibility("hidden")))', "",
              "/* The service table as init copied it, and the cycles charged here and not yet reported (slot 3). */",
              "PSX_MODULE_LOCAL extern PsxOverlayCallbacks psx_mod_cbs;",
              "PSX_MODULE_LOCAL extern uint32_t psx_mod_pending_cycles;", "",
              "static inline void psx_mod_flush(void) {",
              "    const uint32_t p = psx_mod_pending_cycles;",
              "    psx_mod_pending_cycles = 0;",
              "    if (p) psx_mod_cbs.cpu_charge(p);", "}", "",
              "/* A block's charge: an add, unless 32 bits would overflow (then what was pending is reported first). */",
              "static inline void psx_mod_charge(uint32_t n) {",
              "    const uint32_t p = psx_mod_pending_cycles;",
              "    if (p + n < p) psx_mod_flush();",
              "    psx_mod_pending_cycles += n;", "}", "",
              "/* The dispatcher's timed step of an emulated call vector, charging the module's counter. */",
              "static inline void psx_mod_cyc_step(CPUState* ctx, uint32_t clear_mask) {",
              "    uint8_t i = ctx->load_delay_index;",
              "    if (ctx->load_delay_countdown[i])",
              "        ctx->load_delay_countdown[i]--;",
              "    else",
              "        psx_mod_charge(1);",
              "    for (uint32_t r = 1; r < 32; ++r)",
              "        if (clear_mask & (1u << r)) ctx->load_delay_countdown[r] = 0;",
              "    uint32_t r = ctx->load_delay_last_reg;",
              "    ctx->load_delay_countdown[r] = (uint8_t)ctx->load_delay_last_latency;",
              "    ctx->load_delay_armed_reg = (uint8_t)r;",
              "    ctx->load_delay_index |= (uint8_t)(r & 0x1F);",
              "    ctx->load_delay_last_reg = 32;", "}",
              "#define PSX_DISPATCH_STEP psx_mod_cyc_step", "",
              "/* LWL and LWR: the timed word load of the aligned word (slot 17), merged. */",
              "PSX_MODULE_LOCAL uint32_t psx_mod_lwl(CPUState* ctx, uint32_t addr, uint32_t old, uint32_t dest_reg,",
              "                                      uint32_t clear_mask);",
              "PSX_MODULE_LOCAL uint32_t psx_mod_lwr(CPUState* ctx, uint32_t addr, uint32_t old, uint32_t dest_reg,",
              "                                      uint32_t clear_mask);",
              "#endif", "",
              "/* Globals of the callback table and of the service table, through the pointers init binds. The",
              " * prelude binds the tables by their field names, which are these names, before it asks for them. */",
              "#if !defined(PSX_MODULE_PRELUDE_BINDING) && !defined(TOVRIK_PSX_BIOS_MODULE_RENAMES)",
              "#define TOVRIK_PSX_BIOS_MODULE_RENAMES"]
    lines += [f"#define {name} (*psx_modp_{name})" for _, name in CALLBACK_GLOBALS]
    lines += [f"#define {name} (*psx_modp_{name})" for _, name, _, _ in SLOT_GLOBALS]
    lines += ["#endif", ""]
    return "\n".join(lines)


def prelude(abi, codegen_hash, note):
    d = [note,
         "/* The module's prelude: its four exports, the binding of its two tables and a thunk of the contract's",
         " * name for every runtime function generated code and the dispatcher call. */",
         "#include <stddef.h>", "#include <stdint.h>", "",
         "#define PSX_MODULE_PRELUDE_BINDING 1 /* the tables' field names stay field names until the end */",
         '#include "psx_bios_module_bind.h"', '#include "psx_bios_backend.h"', "",
         '#define PSX_MODULE_EXPORT __attribute__((visibility("default")))', "",
         "PSX_MODULE_LOCAL PsxOverlayCallbacks psx_mod_cbs;",
         "PSX_MODULE_LOCAL uint32_t psx_mod_pending_cycles;", "",
         "/* The runtime's variables, bound at init (the bind header renames each name to its pointer). */"]
    d += [f"PSX_MODULE_LOCAL {decl.format('*psx_modp_' + name)};" for decl, name in CALLBACK_GLOBALS]
    d += [f"PSX_MODULE_LOCAL {decl.format('*psx_modp_' + name)};" for decl, name, _, _ in SLOT_GLOBALS]
    d += ["", "/* The service table's functions, by slot. */"]
    for ret, name, params, slot, field, flush in SLOT_FUNCTIONS:
        call = f"psx_mod_cbs.{field}({_args(params)});"
        body = ("psx_mod_flush(); " if flush else "") + (call if ret == "void" else "return " + call)
        d.append(f"PSX_MODULE_LOCAL {ret} {name}({params}) {{ {body} }} /* slot {slot} */")
    d += ["", "/* PGXP, through slot 43's record, as in shards: the hooks never look at the clock, so no report comes",
          " * first (and each hook tests whether PGXP is on). */"]
    for name, params, entry in PGXP_HOOKS:
        d.append(f"PSX_MODULE_LOCAL void {name}({params}) {{ psx_mod_cbs.pgxp_hooks->{entry}({_args(params)}); }}")
    d += ["", "/* The BIOS callback table's functions. */"]
    for ret, name, params in CALLBACK_FUNCTIONS:
        call = f"s_cb_{name}({_args(params)});"
        body = "psx_mod_flush(); " + (call if ret == "void" else "return " + call)
        d.append(f"static {ret} (*s_cb_{name})({params});")
        d.append(f"PSX_MODULE_LOCAL {ret} {name}({params}) {{ {body} }}")
    d += ["",
          "uint32_t psx_mod_lwl(CPUState* ctx, uint32_t addr, uint32_t old, uint32_t dest_reg, uint32_t clear_mask) {",
          "    const uint32_t w = psx_mod_timed_word(ctx, addr & ~3u, dest_reg, clear_mask);",
          "    switch (addr & 3u) {",
          "    case 0: return (w << 24) | (old & 0x00FFFFFFu);",
          "    case 1: return (w << 16) | (old & 0x0000FFFFu);",
          "    case 2: return (w << 8) | (old & 0x000000FFu);",
          "    default: return w;",
          "    }", "}",
          "uint32_t psx_mod_lwr(CPUState* ctx, uint32_t addr, uint32_t old, uint32_t dest_reg, uint32_t clear_mask) {",
          "    const uint32_t w = psx_mod_timed_word(ctx, addr & ~3u, dest_reg, clear_mask);",
          "    switch (addr & 3u) {",
          "    case 0: return w;",
          "    case 1: return (w >> 8) | (old & 0xFF000000u);",
          "    case 2: return (w >> 16) | (old & 0xFFFF0000u);",
          "    default: return (w >> 24) | (old & 0xFFFFFF00u);",
          "    }", "}", "",
          f"PSX_MODULE_EXPORT uint32_t psx_bios_module_abi(void) {{ return 0x{abi:08X}u; }}",
          f"PSX_MODULE_EXPORT uint32_t psx_bios_module_codegen_hash(void) {{ return 0x{codegen_hash:08X}u; }}",
          "PSX_MODULE_EXPORT const PsxBiosBackend* psx_bios_module_backend(void) { return &OpenBIOS_psx_bios_backend; }",
          "",
          "/* Binds both tables, or refuses (0) when either lacks what the module uses; the loader then unloads the",
          " * library, so a module never runs half bound. Nothing is bound before everything has been checked. */",
          "PSX_MODULE_EXPORT int psx_bios_module_init(const PsxOverlayCallbacks* services,",
          "                                           const PsxBiosModuleCallbacks* cb) {",
          "    if (!services || !cb || cb->size != sizeof *cb || cb->pad != 0) return 0;",
          "    if (!services->cpu_charge || !services->pgxp_hooks) return 0;"]
    slots = [f"!services->{field}" for _, _, _, field in SLOT_GLOBALS]
    slots += [f"!services->{field}" for _, _, _, _, field, _ in SLOT_FUNCTIONS]
    slots += [f"!services->pgxp_hooks->{entry}" for _, _, entry in PGXP_HOOKS]
    for k in range(0, len(slots), 4):
        d.append(f"    if ({' || '.join(slots[k:k + 4])}) return 0;")
    fields = [f"!cb->{name}" for _, name in CALLBACK_GLOBALS] + [f"!cb->{name}" for _, name, _ in CALLBACK_FUNCTIONS]
    for k in range(0, len(fields), 4):
        d.append(f"    if ({' || '.join(fields[k:k + 4])}) return 0;")
    d.append("    psx_mod_cbs = *services;")
    d += [f"    psx_modp_{name} = services->{field};" for _, name, _, field in SLOT_GLOBALS]
    d += [f"    psx_modp_{name} = cb->{name};" for _, name in CALLBACK_GLOBALS]
    d += [f"    s_cb_{name} = cb->{name};" for _, name, _ in CALLBACK_FUNCTIONS]
    d += ["    return 1;", "}", "",
          "/* Last: the contract's own declarations, each checked against the prelude's. */",
          "#undef PSX_MODULE_PRELUDE_BINDING",
          '#include "psx_codegen_module.h"', ""]
    return "\n".join(d)
