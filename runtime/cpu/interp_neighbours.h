// What the interpreter, the dirty-RAM dispatcher, precise slices and dispatch diagnostics call in other parts of the
// runtime, declared once with the names their owners give them; the floors above the machine are called through the
// machine's hook tables (core/machine_hooks.h). Emulation thread only.
#pragma once
#include <stdint.h>

#include "core/machine_hook_calls.h"
#include "cpu_state.h"
#include "psx_contract.h"
#include "psx_exceptions.h"
#include "psx_game_dispatch.h"
#include "psx_mod_sites.h"

// What psx_vsync_query_hle_function answers from, for the hottest callers: the vsync query HLE's function (0: none).
extern uint32_t g_psx_vsync_query_hle_func;

#ifdef __cplusplus
extern "C" {
#endif

// ---- Contract, exceptions and the guest scheduler beyond psx_contract.h -----------------------------------------
// (psx_exceptions.h has the cycle-check query.) Non-zero while an RFE escape waits for psx_rfe_escape_check.
extern int g_rfe_escape_pending;
uint32_t psx_vsync_query_hle_function(void);  // the vsync query HLE's function (core idle_skip.h)

// ---- Overlay loader and capture ----------------------------------------------------------------------------------
typedef struct OverlayRegsSnapshot {
    uint32_t gpr[32], hi, lo;
} OverlayRegsSnapshot;
int overlay_fp_enabled(void);
int overlay_loader_is_candidate(uint32_t phys_addr);
void overlay_regs_snap(OverlayRegsSnapshot* out, CPUState* ctx);
int overlay_loader_dispatch(CPUState* ctx, uint32_t target);
// The return address of the dispatcher frame the next overlay_loader_dispatch runs in (0 when none), set just
// before it and taken by it.
extern uint32_t g_overlay_dispatch_frame_ret;
uint32_t overlay_fp_log(uint32_t target, const OverlayRegsSnapshot* before, CPUState* ctx, int ran);
int psx_overlay_resident_crc_at(uint32_t address, uint32_t* crc);
int overlay_loader_call_native(CPUState* ctx, uint32_t target);

// ---- Mod runtime and plugins: core/machine_hooks.h (the gate words) and core/machine_hook_calls.h (the hooks) ----

// ---- Lockstep shadow (cpu/lockstep_api.h) ----------------------------------------------------------------------
extern int g_ls_mode, g_ls_replay_active;

// ---- Diagnostics and debug server, front end, other subsystems -------------------------------------------------
// (The debug server's poll and pause, the fatal stop and the parity trace: core/machine_hook_calls.h. The armed
// word g_parity_trace_armed is parity_trace_is_armed() as the dispatch reads it without a call.)
/* Title translation's dispatch watch, while g_text_xlate_dispatch_watch (core/machine_hooks.h) is set. */
static inline void text_xlate_on_dispatch(CPUState* ctx, uint32_t target) {
    if (g_psx_title_hooks.text_xlate_on_dispatch) g_psx_title_hooks.text_xlate_on_dispatch(ctx, target);
}
void cdrom_notify_game_started(void);
void boot_state_trigger_capture(CPUState* ctx);
extern uint64_t s_frame_count;

#ifdef __cplusplus
}
#endif
