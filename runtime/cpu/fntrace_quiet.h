// The dispatch tail note's common path, inline: every dispatch makes it, the title's direct calls and continued
// jumps without a call (fntrace_record_quiet). Owned by dispatch_diag.cpp. Emulation thread only.
#pragma once
#include <stdint.h>

#include "core/machine_hooks.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "psx_contract.h"
#include "psx_helpers.h"

// The stack domain's last stack pointer, the flattened-bail count last noted, the trace's arming (all, or a count
// of targets), the whole-trace switch (-1 until read), and the title's start mark (its entry, started or not).
extern uint32_t g_fntrace_spdom_prev_sp;
extern uint64_t g_fntrace_last_bail_flattened;
extern uint8_t g_fntrace_arm_record_all;
extern uint32_t g_fntrace_arm_count;
extern int g_fntrace_all_switch;
extern uint32_t g_fntrace_game_entry_phys;
extern int g_fntrace_game_started;

// The function-trace ring's note when it is armed or on.
extern "C" void fntrace_ring_note(CPUState* ctx, uint32_t target, uint32_t ra, uint32_t sp);

// The ring of recent dispatches, the freeze at the low vectors and the function-trace ring: what every dispatch does.
static inline void fntrace_record_tail(CPUState* ctx, uint32_t target, uint32_t ra, uint32_t sp) {
    const int was_frozen = g_insn_log_frozen;
    if ((target & 0x1FFFFFFFu) < 0x40u) g_insn_log_frozen = 1;
    if (was_frozen) return;
    // Off: nothing armed and the whole-trace switch read and off.
    if (__builtin_expect(g_fntrace_arm_record_all || g_fntrace_arm_count || g_fntrace_all_switch != 0, 0))
        fntrace_ring_note(ctx, target, ra, sp);
}

// A global array's address taken afresh at this use (one instruction): the host compiler otherwise keeps one taken
// earlier in a callee-saved register across calls, which costs a save and a restore for the instruction it spares.
#if defined(__x86_64__)
#define FNTRACE_FRESH_ADDRESS(ptr, array) asm volatile("lea %1, %0" : "=r"(ptr) : "m"(array))
#else
#define FNTRACE_FRESH_ADDRESS(ptr, array) ((ptr) = (array))
#endif

static inline void disp_tail_note(uint32_t target, uint32_t ra, uint32_t sp) {
    DispTailRecord* ring;
    FNTRACE_FRESH_ADDRESS(ring, g_disp_tail);
    ring[g_disp_tail_seq & 0x7F] = DispTailRecord{psx_cycle_count, target, ra, sp};
    g_disp_tail_seq++;
}

// Non-zero when a dispatch at stack pointer sp meets any watcher of fntrace_record_watched (or the title's start
// mark is still to come).
static inline uint64_t fntrace_watched(uint32_t sp) {
    return uint32_t(g_mod_boot_plan_pending | g_text_xlate_dispatch_watch | g_parity_trace_armed) |
           (g_psx_bail_flattened ^ g_fntrace_last_bail_flattened) |
           (g_fntrace_game_started ? 0u : g_fntrace_game_entry_phys) | ((sp ^ g_fntrace_spdom_prev_sp) >> 16);
}

// fntrace_record when no watcher is on: 1 when noted, 0 (nothing done) when one is.
static inline int fntrace_record_quiet_inl(CPUState* ctx, uint32_t target) {
    const uint32_t ra = ctx->gpr[31], sp = ctx->gpr[29];
    if (__builtin_expect(fntrace_watched(sp), 0)) return 0;
    disp_tail_note(target, ra, sp);
    fntrace_record_tail(ctx, target, ra, sp);
    return 1;
}

// The watchers and the trace's arming whose writers all move g_psx_title_path_gen (core/code_tracking.h): 0 when
// all are off (the whole-trace switch read), the title start mark made or not awaited.
static inline uint32_t fntrace_path_quiet_words() {
    return uint32_t(g_mod_boot_plan_pending | g_parity_trace_armed | g_fntrace_all_switch) |
           (g_fntrace_game_started ? 0u : g_fntrace_game_entry_phys) | g_fntrace_arm_count |
           g_fntrace_arm_record_all;
}

// fntrace_record_quiet_inl while fntrace_path_quiet_words() is known to be 0 and target lies above the low vectors
// (whose dispatch freezes the instruction log): only the words that move during a run are asked.
static inline int fntrace_record_kept_inl(CPUState* ctx, uint32_t target) {
    const uint32_t ra = ctx->gpr[31], sp = ctx->gpr[29];
    if (__builtin_expect(uint32_t(g_text_xlate_dispatch_watch) | (g_psx_bail_flattened ^ g_fntrace_last_bail_flattened) |
                             ((sp ^ g_fntrace_spdom_prev_sp) >> 16),
                         0))
        return 0;
    disp_tail_note(target, ra, sp);
    return 1;
}
