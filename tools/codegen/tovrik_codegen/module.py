"""Module mode of the BIOS flavour: the generated BIOS as a shared library that imports nothing from the program.

Generated code names the runtime's globals and functions directly (the generated-code contract). In a module
those names are bound at init instead of at link time:
  - every contract global is renamed by psx_bios_module_bind.h to a dereferenced pointer the prelude fills, so
    `psx_cycle_count += n` reads and writes the runtime's own clock;
  - every contract function is a module-local thunk (hidden) that calls through a pointer the prelude fills.
The pointers come from the two tables psx_bios_module_init receives: the BIOS callback table
(PsxBiosModuleCallbacks, fixed order) for the names it carries, and the runtime's service list (name, address)
for the rest. A name the runtime does not offer makes init refuse, so a module never runs half bound.

The prelude declares everything with explicit types and includes the contract headers last: each header
declaration is then a redeclaration of the prelude's own, which the compiler checks, so a thunk or pointer that
drifts from the contract fails to compile instead of miscalling.
"""

# Contract globals: (declarator with {} for the name, name). The callback table carries the ones marked True.
GLOBALS = [
    ("uint64_t {}", "psx_cycle_count", False),
    ("uint64_t {}", "psx_next_service_cycle", False),
    ("int {}", "psx_in_device_service", False),
    ("uint32_t {}", "g_psx_cyc_batch", False),
    ("uint32_t {}", "g_psx_cyc_batch_limit", False),
    ("int {}", "g_psx_cyc_bb_defer", False),
    ("uint32_t* {}", "g_psx_cyc_local_acc", False),
    ("uint32_t {}", "g_psx_gcs_recip_q16", False),
    ("uint32_t {}", "g_psx_gcs_frac", False),
    ("uint32_t {}", "g_psx_gcs_batch", False),
    ("int {}", "g_event_step_conservative", False),
    ("uint64_t {}", "g_psx_cycle_fast_limit", False),
    ("int {}", "g_psx_load_delay", False),
    ("int {}", "g_dma_exec_depth", False),
    ("uint8_t* {}", "g_psx_ram", False),
    ("uint32_t {}", "g_psx_ram_mask", True),
    ("int {}", "g_ls_mode", False),
    ("int {}", "g_ls_replay_active", False),
    ("int {}", "g_ds_recording", False),
    ("int {}", "g_ram_read_watch_active", False),
    ("uint32_t {}", "g_psx_last_fn_entry", False),
    ("uint32_t {}", "g_debug_last_store_pc", False),
    ("int {}", "g_psx_cps_mode", False),
    ("int {}", "g_psx_precise_slice", False),
    ("int {}", "g_psx_call_bail", False),
    ("int {}", "g_psx_dispatch_depth", True),
    ("uint64_t {}", "g_psx_bail_first", False),
    ("uint64_t {}", "g_psx_bail_resolved", False),
    ("uint64_t {}", "g_psx_bail_flattened", True),
    ("int {}", "g_pc0_reason", False),
    ("int {}", "g_psx_mod_guest_functions", True),
    ("int (*{})(CPUState*, uint32_t)", "g_psx_bios_hle_hook", True),
    ("int (*{})(CPUState*, uint32_t)", "g_psx_func_override_hook", False),
    ("uint32_t {}", "g_debug_current_func_addr", True),
    ("uint64_t {}", "g_dispatch_static_hits", True),
    ("uint64_t {}", "s_frame_count", True),
    ("int {}", "g_pgxp_active", False),
]

# Contract functions: (result, name, parameter list, from the callback table).
FUNCTIONS = [
    ("void", "psx_devices_service_to_now", "void", False),
    ("void", "psx_advance_cycles_slow", "uint32_t n", False),
    ("int", "psx_load_delay_enabled", "void", False),
    ("uint32_t", "psx_cyc_load_word_slow", "CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask",
     False),
    ("uint32_t", "psx_cyc_load_half_slow", "CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask",
     False),
    ("void", "psx_bail_record", "uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp", False),
    ("int", "psx_slice_block_impl", "CPUState* ctx, uint32_t block_addr, uint32_t insn_count, int force", False),
    ("uint32_t", "psx_mult_latency_s", "uint32_t rs", False),
    ("uint32_t", "psx_mult_latency_u", "uint32_t rs", False),
    ("void", "psx_muldiv_set", "CPUState* ctx, uint32_t latency", False),
    ("void", "psx_muldiv_stall", "CPUState* ctx", False),
    ("void", "psx_gte_stall", "CPUState* ctx", False),
    ("void", "psx_gte_read", "CPUState* ctx, uint32_t rt", False),
    ("void", "psx_icache_fetch", "CPUState* ctx, uint32_t addr", False),
    ("void", "psx_pgxp_alu", "CPUState* ctx, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b", False),
    ("void", "psx_pgxp_load", "CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value", False),
    ("void", "psx_pgxp_store", "CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value", False),
    ("void", "psx_pgxp_muldiv",
     "CPUState* ctx, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt", False),
    ("void", "psx_pgxp_cop2", "CPUState* ctx, uint32_t instruction, uint32_t value, uint32_t address", False),
    ("void", "gte_execute", "CPUState* ctx, uint32_t command", False),
    ("uint32_t", "gte_read_data", "CPUState* ctx, uint32_t reg", False),
    ("uint32_t", "gte_read_ctrl", "CPUState* ctx, uint32_t reg", False),
    ("void", "gte_write_data", "CPUState* ctx, uint32_t reg, uint32_t value", False),
    ("void", "gte_write_ctrl", "CPUState* ctx, uint32_t reg, uint32_t value", False),
    ("void", "gte_precision_store_word", "uint32_t address, uint32_t reg", False),
    ("void", "psx_mod_instruction", "CPUState* ctx, uint32_t pc, uint32_t instruction", False),
    ("int", "psx_syscall", "CPUState* ctx, uint32_t code", False),
    ("void", "psx_break", "CPUState* ctx, uint32_t code", True),
    ("void", "psx_arith_overflow", "CPUState* ctx", True),
    ("void", "psx_unaligned_access", "CPUState* ctx, uint32_t address, uint32_t pc", True),
    ("void", "psx_unknown_dispatch", "CPUState* ctx, uint32_t target, uint32_t phys_key", False),
    ("void", "trap_crash", "const char* message", False),
    ("void", "psx_check_interrupts", "CPUState* ctx", False),
    ("void", "psx_check_interrupts_at", "CPUState* ctx, uint32_t resume_pc", False),
    ("void", "psx_check_interrupts_dispatch_entry", "CPUState* ctx, uint32_t pc", False),
    ("void", "psx_rfe_mark_escape", "void", False),
    ("void", "psx_rfe_escape_check", "CPUState* ctx", True),
    ("void", "psx_exception_longjmp", "void", False),
    ("void", "psx_dispatch", "CPUState* ctx, uint32_t target", False),
    ("void", "psx_dispatch_call", "CPUState* ctx, uint32_t target, uint32_t return_addr", False),
    ("int", "dirty_ram_dispatch", "CPUState* ctx, uint32_t target, uint32_t return_addr", True),
    ("int", "psx_game_text_native_ok", "uint32_t address", False),
    ("int", "psx_mod_dispatch_guest_function", "CPUState* ctx, uint32_t target", True),
    ("void", "fntrace_record", "CPUState* ctx, uint32_t target", True),
    ("int", "fntrace_is_game_started", "void", True),
    ("void", "debug_server_trace_dispatch", "uint32_t key", True),
    ("void", "debug_server_log_probe", "void", True),
    ("void", "psx_segment_miss_record_kind",
     "uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame, uint32_t kind", True),
    ("int", "dirty_ram_is_dirty", "uint32_t addr", True),
    ("int", "dirty_ram_text_native_ok", "uint32_t pos", True),
    ("int", "psx_kernel_bless_dispatchable", "uint32_t addr", True),
    ("int", "psx_game_address_in_text", "uint32_t address", True),
    ("int", "psx_get_in_exception", "void", False),
    ("int", "psx_vsync_query_hle_try", "CPUState* ctx, uint32_t target", False),
]

BIND_HEADER = "psx_bios_module_bind.h"
PRELUDE_FILE = "psx_bios_module.c"


def _args(params):
    if params == "void":
        return ""
    return ", ".join(p.split()[-1].lstrip("*") for p in params.split(","))


def bind_header():
    lines = ["/* Module mode: every contract global names the runtime's variable through a pointer the prelude",
             " * binds at init. Included before the contract headers; generated by tools/codegen; do not edit. */",
             "#ifndef TOVRIK_PSX_BIOS_MODULE_BIND_H", "#define TOVRIK_PSX_BIOS_MODULE_BIND_H", "#include <stdint.h>",
             "#if defined(__TINYC__)",
             "/* The small compiler a toolchain may ship has no bit-scan builtin; the helper family uses one. */",
             "static inline int psx_module_ctz(uint32_t v) {",
             "    int n = 0;", "    while (!(v & 1u)) {", "        v >>= 1;", "        ++n;", "    }", "    return n;", "}",
             "#define __builtin_ctz psx_module_ctz", "#endif"]
    lines += [f"#define {name} (*psx_modp_{name})" for _, name, _ in GLOBALS]
    lines += ["#endif", ""]
    return "\n".join(lines)


def prelude(abi, codegen_hash, note):
    d = [note,
         "/* The module's prelude: its four exports and the binding of every runtime name generated code uses. */",
         "#include <stddef.h>", "#include <stdint.h>", "#include <string.h>", "",
         '#include "psx_bios_backend.h"', '#include "psx_bios_module_services.h"', "",
         '#define PSX_MODULE_LOCAL __attribute__((visibility("hidden")))',
         '#define PSX_MODULE_EXPORT __attribute__((visibility("default")))', "",
         "/* The runtime's variables, bound at init (the bind header renames each name to its pointer). */"]
    d += [f"PSX_MODULE_LOCAL {decl.format('*psx_modp_' + name)};" for decl, name, _ in GLOBALS]
    d += ["", "/* The runtime's functions: a pointer each, and a local thunk of the contract's name. */"]
    for ret, name, params, _ in FUNCTIONS:
        call = f"s_fn_{name}({_args(params)});"
        body = call if ret == "void" else "return " + call
        d.append(f"static {ret} (*s_fn_{name})({params});")
        d.append(f"PSX_MODULE_LOCAL {ret} {name}({params}) {{ {body} }}")
    d += ["",
          "static const void* service(const PsxBiosModuleServices* s, const char* name) {",
          "    for (uint32_t i = 0; s && i < s->count; ++i)",
          "        if (strcmp(s->entries[i].name, name) == 0) return s->entries[i].address;",
          "    return NULL;", "}", "",
          f"PSX_MODULE_EXPORT uint32_t psx_bios_module_abi(void) {{ return 0x{abi:08X}u; }}",
          f"PSX_MODULE_EXPORT uint32_t psx_bios_module_codegen_hash(void) {{ return 0x{codegen_hash:08X}u; }}",
          "PSX_MODULE_EXPORT const PsxBiosBackend* psx_bios_module_backend(void) { return &OpenBIOS_psx_bios_backend; }",
          "",
          "/* Binds every name, or refuses (0) at the first one the runtime does not offer; the loader then unloads",
          " * the library, so a module never runs half bound. */",
          "PSX_MODULE_EXPORT int psx_bios_module_init(const void* services, const PsxBiosModuleCallbacks* cb) {",
          "    const PsxBiosModuleServices* s = (const PsxBiosModuleServices*)services;",
          "    if (!cb || cb->size != sizeof *cb || cb->pad != 0) return 0;",
          "    if (!s || s->size != sizeof *s || s->version != PSX_BIOS_MODULE_SERVICES_VERSION) return 0;",
          "    const void* p;"]
    for _, name, from_cb in GLOBALS:
        src = f"cb->{name}" if from_cb else f'service(s, "{name}")'
        d.append(f"    if (!(p = {src})) return 0;")
        d.append(f"    psx_modp_{name} = (__typeof__(psx_modp_{name}))p;")
    for _, name, _, from_cb in FUNCTIONS:
        if from_cb:
            d.append(f"    if (!(s_fn_{name} = cb->{name})) return 0;")
        else:
            d.append(f'    if (!(p = service(s, "{name}"))) return 0;')
            d.append(f"    s_fn_{name} = (__typeof__(s_fn_{name}))p;")
    d += ["    /* What the built-in BIOS's constructor does; a module has no runtime to reach before init. */",
          "    *psx_modp_g_psx_cps_mode = 1;", "    return 1;", "}", "",
          "/* Last: the contract's own declarations, each checked against the prelude's. */",
          '#include "psx_codegen_module.h"', ""]
    return "\n".join(d)
