/* The contract globals that generated code, shards, the dispatchers and the interpreter share, defined once.
 * Compiled as C together with every contract header, which proves them C-clean. Emulation thread only. */
#include <stddef.h>

#include "psx_bios_backend.h"
#include "psx_bios_dispatch.h"
#include "psx_contract.h"
#include "psx_dispatch_frame.h"
#include "psx_game_dispatch.h"
#include "psx_game_glue.h"

#include "core/machine_hooks.h"

uint32_t g_psx_last_fn_entry = 0;
uint32_t g_psx_last_block = 0;
uint32_t g_debug_last_store_pc = 0;
int g_psx_cps_mode = 0;

int g_psx_call_bail = 0;
int g_psx_dispatch_depth = 0;
uint64_t g_psx_bail_first = 0, g_psx_bail_resolved = 0, g_psx_bail_flattened = 0;

/* Set by the overlay pipeline: a datashard recording is armed, and a running shard's pending-cycle flush (null
 * outside shard code). */
int g_ds_recording = 0;
void (*g_overlay_flush_pending_cycles)(void) = NULL;

PsxBiosHleHook g_psx_func_override_hook = NULL;
uint32_t g_debug_current_func_addr = 0;
uint64_t g_dispatch_static_hits = 0;
const PsxBiosDispatchModule* g_psx_dispatch_title_module = NULL;
uint64_t g_psx_title_continues = 0;
uint64_t g_psx_title_calls = 0;

/* The contract's entries that the floors above the machine implement, reached through the machine's hook tables
 * (core/machine_hooks.h): the per-dispatch trace and probe hooks (nothing listens to them in this build) and the
 * plugins' guest functions and instruction hooks (none without the mod runtime). */
void debug_server_trace_dispatch(uint32_t key) {
    if (g_psx_reports.debug_server_trace_dispatch) g_psx_reports.debug_server_trace_dispatch(key);
}
void debug_server_log_probe(void) {
    if (g_psx_reports.debug_server_log_probe) g_psx_reports.debug_server_log_probe();
}
int psx_mod_dispatch_guest_function(CPUState* ctx, uint32_t target) {
    return g_psx_mod_hooks.psx_mod_dispatch_guest_function ? g_psx_mod_hooks.psx_mod_dispatch_guest_function(ctx, target)
                                                           : 0;
}
void psx_mod_instruction(CPUState* ctx, uint32_t pc, uint32_t instruction) {
    if (g_psx_mod_hooks.psx_mod_instruction) g_psx_mod_hooks.psx_mod_instruction(ctx, pc, instruction);
}

_Static_assert(sizeof(PsxBiosDispatchEntry) == 16, "PsxBiosDispatchEntry is generated-code ABI");
_Static_assert(sizeof(PsxGameDispatchEntry) == 32, "PsxGameDispatchEntry is generated-code ABI");
_Static_assert(sizeof(PsxCodeRange) == 8, "PsxCodeRange is generated-code ABI");
_Static_assert(offsetof(PsxBiosModuleCallbacks, g_psx_bios_hle_hook) == 120, "callback table order is module ABI");
