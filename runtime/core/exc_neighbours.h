// What exception delivery, the scheduler and system calls call or read in other subsystems, declared with the names
// those subsystems give them. Included only by the core's exc_*, sched_* and syscall_* sources, poll_skip.cpp (whose
// skipped iterations stand for safe points), their defaults and the core tests' fakes. Emulation thread.
#pragma once
#include <stdint.h>

#include "core/machine_hook_calls.h"  // diagnostics and the debug server
#include "cpu_state.h"
#include "psx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- CPU execution: dirty-RAM dispatcher, lockstep (dispatch and the bail protocol are in psx_contract.h) -----------
extern uint32_t g_dirty_safe_resume_pc;  // resume PC the interpreter hands to a safe point (0 none)
extern int g_cosim_dirty_pump_site;      // interpreter pump site of that PC (0 none)
extern int g_dirty_interp_active;
extern int g_exec_phase;
void ls_note_exception_entry(void);

// ---- Idle skip ------------------------------------------------------------------------------------------------------
int psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState* ctx, uint32_t pc);

// ---- Overlay capture and loader -------------------------------------------------------------------------------------
extern int g_call_unit_depth;
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);
int overlay_loader_shadow_native_thread_switch_bail(void);
void ds_note_thread_switch(void);

// ---- Savestates, rewind, self-check, netplay ------------------------------------------------------------------------
extern int g_psx_savestate_pending;
void savestate_poll(CPUState* ctx, uint32_t hint_pc);
void psx_netplay_poll_snap(CPUState* ctx, uint32_t hint_pc);
void psx_selfcheck_poll(CPUState* ctx, uint32_t hint_pc);
void psx_rewind_poll(CPUState* ctx, uint32_t hint_pc);
int psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* out_pc);
int psx_netplay_active(void);
int psx_selfcheck_enabled(void);

// ---- Mod runtime: the plugin call context saved around a delivery (core/machine_hook_calls.h) -----------------------

#ifdef __cplusplus
}
#endif
