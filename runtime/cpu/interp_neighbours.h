// What the interpreter, the dirty-RAM dispatcher, precise slices and dispatch diagnostics call in other parts of the
// runtime, declared once with the names their owners give them. Owners that are not built yet are stood in for by
// weak defaults in runtime/core/defaults/. Emulation thread only.
#pragma once
#include <stdint.h>

#include "cpu_state.h"
#include "psx_contract.h"
#include "psx_exceptions.h"
#include "psx_game_dispatch.h"
#include "psx_mod_sites.h"

// What psx_mod_function_replacements_any and psx_vsync_query_hle_function answer from, for the hottest callers:
// the replacements in place, and the vsync query HLE's function (0: none).
__attribute__((visibility("hidden"))) extern uint32_t g_psx_mod_replacement_count;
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

// ---- Mod runtime and plugins -----------------------------------------------------------------------------------
extern uint32_t g_psx_mod_function_entry_hooks;
extern uint32_t g_psx_mod_instruction_hooks;
extern int g_psx_mod_immediate_live;
extern int g_psx_draw_distance_clamp_live;
int psx_mod_function_entry(CPUState* ctx, uint32_t target);
int psx_mod_try_function_replacement(CPUState* ctx, uint32_t target);
int psx_mod_function_replacements_any(void);
void psx_mod_instruction(CPUState* ctx, uint32_t pc, uint32_t word);
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word);
uint32_t psx_mod_memory_address(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address);
const PSXDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);
void mod_runtime_on_dispatch(uint32_t target);
/* Nonzero while the mod runtime still waits for the boot entry (initialised, plan not applied yet): the dispatch
 * calls mod_runtime_on_dispatch only then. Kept by the mod session. */
extern int g_mod_boot_plan_pending;

// ---- Lockstep shadow (cpu/lockstep_api.h) ----------------------------------------------------------------------
extern int g_ls_mode, g_ls_replay_active;

// ---- Diagnostics and debug server, front end, other subsystems -------------------------------------------------
void debug_server_poll(void);
void debug_server_wait_if_paused(void);
void psx_fatal_halt(const char* reason);
int parity_trace_is_armed(void);
extern int32_t g_parity_trace_armed; /* parity_trace_is_armed() as a word the dispatch reads without a call */
void parity_trace_record(int kind, uint32_t target, uint32_t ra, uint32_t sp, uint32_t value,
                         uint32_t (*read_cb)(CPUState* ctx, uint32_t address), CPUState* ctx);
void text_xlate_on_dispatch(CPUState* ctx, uint32_t target);
/* Nonzero while text translation watches dispatches: the dispatch calls text_xlate_on_dispatch only then. Kept by
 * the owner of text_xlate_on_dispatch. */
extern int g_text_xlate_dispatch_watch;
void cdrom_notify_game_started(void);
void boot_state_trigger_capture(CPUState* ctx);
extern uint64_t s_frame_count;

#ifdef __cplusplus
}
#endif
