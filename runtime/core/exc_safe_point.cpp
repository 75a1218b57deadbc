// The interrupt safe point: the check generated code makes before every taken branch and function exit, its fast
// paths and evaluation, the resume latches, snapshot safety and the diagnostics getters. Called by generated code,
// the dispatchers, the interpreter and savestates. Emulation thread; the fast paths allocate nothing and lock nothing.
#include <cstdlib>
#include <cstring>

#include "core/exc_internal.h"
#include "core/idle_skip.h"
#include "core/idle_skip_quick.h"
#include "core/machine_hook_calls.h"
#include "core/machine_hooks.h"
#include "core/machine_state_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu/lockstep_api.h"
#include "cpu_state.h"
#include "psx_contract.h"
#include "psx_safe_point.h"
#include "psx_safe_point_slow.h"
#include "psx_relaxed.h"

extern "C" {
uint32_t s_last_interrupt_check_pc = 0;
uint32_t s_compiled_interrupt_resume_pc = 0;
uint64_t s_last_interrupt_check_cycle = ~0ull;
uint8_t s_defer_switch_pending = 0;
uint32_t s_defer_switch_target = 0, s_defer_switch_from = 0;
uint64_t exception_entries_total = 0, exception_reentry_blocks = 0, post_exception_cooldown_until = 0;
uint32_t dispatch_count = 0;
uint64_t g_nestgate_depth = 0, g_nestgate_rfepend = 0, g_nestgate_escreason = 0, g_nestgate_iec = 0;
uint64_t s_fast_checks_base = 0, s_irq_path_fast_sr = 0;
uint32_t s_fast_polls_left = PSX_SAFE_POINT_POLL_MASK + 1u;
uint32_t g_psx_safe_point_slow = PSX_SAFE_POINT_SLOW_IDLE_SKIP;  // idle skip starts undecided
}

static uint64_t total_checks = 0;
static uint64_t s_fast_maintenance_base = 0;  // the fast checks' total at the last reset, for the getter
static uint32_t s_snapshot_host_call_depth = 0;
static uint64_t s_need_defer, s_need_irq, s_skip_none, s_skip_sr, s_skip_cooldown, s_skip_nested;
// Path entries are the fast checks plus the entries that went past them; the nothing-pending
// fast checks are the fast checks less the masked ones.
static uint64_t s_irq_path_slow_entries, s_irq_path_eval;
static uint32_t s_last_outcome = 0;
static uint32_t s_last_seen_istat = 0;
static uint32_t s_ls_locks_held = 0;  // lockstep recording locks this safe point holds right now

// The safe point keeps lockstep recording locked from its full check to the end of the delivery. A poll, a deferred
// switch or the handler may leave through the scheduler instead, so the locks held are counted and the scheduler's
// landing gives back those whose frames it abandoned.
static inline void ls_lock(void) {
    g_ls_suppress_record++;
    s_ls_locks_held++;
}
static inline void ls_unlock(void) {
    if (g_ls_suppress_record > 0) g_ls_suppress_record--;
    if (s_ls_locks_held) s_ls_locks_held--;
}

static constexpr uint32_t kPollPeriodMask = PSX_SAFE_POINT_POLL_MASK;  // host polls on every 16384th check

static inline uint32_t pending_hw(void) { return i_stat & i_mask & 0x7FFu; }
static inline uint32_t pending_sw(const CPUState* ctx) { return ctx->cop0[13] & ctx->cop0[12] & 0x300u; }

uint32_t exc_resume_hint(void) {
    return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc;
}

__attribute__((noinline)) static void maintenance_polls(CPUState* ctx, uint32_t pc, bool with_debug) {
    savestate_poll(ctx, pc);
    psx_netplay_poll_snap(ctx, pc);
    psx_selfcheck_poll(ctx, pc);
    psx_rewind_poll(ctx, pc);
    if (with_debug) debug_server_poll();
    // A state loaded, a debug command served: any device may have been written behind the bus's back.
    psx_devices_event_stale(PSX_DEV_EV_ALL);
}

static inline uint32_t fast_maintenance(void) {
    return uint32_t(psx_inl_safe_point_fast_checks_total() - s_fast_maintenance_base);
}

// A fast check the full path took: counted, then its polls when due.
static void fast_check(CPUState* ctx) {
    if (psx_inl_safe_point_count() == 2 || g_psx_savestate_pending)
        maintenance_polls(ctx, s_compiled_interrupt_resume_pc, true);
}

static void set_outcome(uint32_t code, uint32_t hint) {
    if (code != s_last_outcome && (code & 0x200u)) event_ring_record_aux(2, int(code & 0xFu), int(hint));
    s_last_outcome = code;
}

static void note_istat_change(void) {
    if (i_stat != s_last_seen_istat) {
        s_last_seen_istat = i_stat;
        event_ring_record_aux(4, 0, int(i_stat));
    }
}

// Step 10: decides whether this check delivers; records why not.
static bool evaluate(CPUState* ctx, uint32_t hint) {
    s_irq_path_eval++;
    uint32_t hw = pending_hw(), sw = pending_sw(ctx), sr = ctx->cop0[12];
    if (!hw && !sw) {
        s_last_outcome = 0;
        return false;
    }
    if (g_psx_in_exception) {
        bool refuse = false;
        if (exception_nest_depth > 1) g_nestgate_depth++, refuse = true;
        if (g_rfe_escape_pending) g_nestgate_rfepend++, refuse = true;
        if (g_exc_escape_reason) g_nestgate_escreason++, refuse = true;
        if (!(sr & PSX_SR_IEC)) g_nestgate_iec++, refuse = true;
        if (refuse) {
            PSX_RELAXED_ADD(exception_reentry_blocks, 1);
            set_outcome(0x201, hint);
            return false;
        }
    }
    if (post_exception_cooldown_until) {
        if (psx_inl_get_cycle_count() < post_exception_cooldown_until) {
            set_outcome(0x202, hint);
            return false;
        }
        PSX_RELAXED_STORE(post_exception_cooldown_until, 0);
    }
    if (!(sr & PSX_SR_IEC)) {
        set_outcome(0x203, hint);
        return false;
    }
    if (((sr & PSX_SR_IM2) && hw) || sw) return true;
    set_outcome(0x204, hint);
    return false;
}

extern "C" {

// Steps 8 to 11: the full or pending-hardware check, the evaluation and the delivery.
__attribute__((noinline)) static void check_full(CPUState* ctx, uint32_t hint, bool full) {
    s_irq_path_slow_entries++;
    s_last_interrupt_check_pc = hint;
    ls_lock();
    s_last_interrupt_check_cycle = psx_inl_get_cycle_count();
    PSX_RELAXED_ADD(total_checks, 1);
    if (full) {
        if ((total_checks & kPollPeriodMask) == 0) {
            debug_server_poll();
            psx_devices_event_stale(PSX_DEV_EV_ALL);
        }
        interrupts_service_scheduled_events();
        if (!pending_hw()) psx_idle_note_check(ctx, s_last_interrupt_check_pc);
        if (!g_psx_in_exception) {
            maintenance_polls(ctx, s_last_interrupt_check_pc, false);
            if (s_defer_switch_pending && psx_hle_scheduler_enabled()) {
                exc_deferred_switch(ctx);
            } else {
                PSX_RELAXED_ADD(dispatch_count, 1);
            }
        }
        note_istat_change();
    } else if ((total_checks & kPollPeriodMask) == 0 || g_psx_savestate_pending) {
        maintenance_polls(ctx, hint, true);
    }
    if (evaluate(ctx, hint)) exc_deliver(ctx);
    ls_unlock();
}

// Everything past the two fast paths; kept out of line so the fast paths stay a handful of loads and compares.
// Its commonest outcomes (a masked interrupt, nothing pending with idle skip noting the check) end here, the rest
// in check_full.
__attribute__((noinline)) static void check_slow(CPUState* ctx) {
    uint32_t hint = exc_resume_hint();
    if (!g_psx_in_exception && g_psx_savestate_pending) savestate_poll(ctx, hint);
    uint32_t sr = ctx->cop0[12];
    if (!g_psx_in_exception && !s_defer_switch_pending && pending_hw() &&
        (sr & (PSX_SR_IEC | PSX_SR_IM2)) != (PSX_SR_IEC | PSX_SR_IM2)) {
        s_irq_path_fast_sr++;
        fast_check(ctx);
        return;
    }
    int idle = psx_inl_idle_skip_is_enabled();
    bool full;
    if (g_psx_in_exception) {
        if (!(sr & PSX_SR_IEC)) return;
        full = true;
    } else if (!pending_hw() && !pending_sw(ctx) && !s_defer_switch_pending) {
        bool woke = false;
        if (idle) {
            s_last_interrupt_check_pc = hint;
            s_last_interrupt_check_cycle = psx_inl_get_cycle_count();
            psx_idle_note_check(ctx, hint);
            woke = pending_hw() != 0;
        }
        if (!woke) {
            fast_check(ctx);
            return;
        }
        full = s_defer_switch_pending != 0;
    } else {
        full = s_defer_switch_pending || !pending_hw();
    }
    check_full(ctx, hint, full);
}

// Hot path (the header's inline decision): true when the check is complete.
static inline bool check_fast(CPUState* ctx) {
    int r = psx_inl_safe_point_fast(ctx);
    if (r == 2) maintenance_polls(ctx, s_compiled_interrupt_resume_pc, true);
    return r != 0;
}

void psx_safe_point_fast_polls(CPUState* ctx) { maintenance_polls(ctx, s_compiled_interrupt_resume_pc, true); }

void psx_safe_point_fast_polls_at(CPUState* ctx, uint32_t resume_pc) {
    uint32_t saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume_pc;
    maintenance_polls(ctx, resume_pc, true);
    s_compiled_interrupt_resume_pc = saved;
}

// Everything but a fast check with nothing to flush, kept out of the exported forms so that their check needs no
// stack frame (it is inlined into the out-of-line halves below). r is the inline decision
// (psx_inl_safe_point_fast), -1 when a flush must come first.
__attribute__((always_inline)) static inline void check_rest(CPUState* ctx, int r) {
    if (r == 2) {
        maintenance_polls(ctx, s_compiled_interrupt_resume_pc, true);
    } else if (r == 0) {
        check_slow(ctx);
    } else {
        psx_cyc_batch_flush();
        if (!check_fast(ctx)) check_slow(ctx);
    }
}

__attribute__((noinline)) static void check_rest_out(CPUState* ctx, int r) { check_rest(ctx, r); }

// A flush may service devices, which read the resume PC: it runs armed.
__attribute__((noinline)) static void check_rest_at(CPUState* ctx, uint32_t resume_pc, int r) {
    uint32_t saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume_pc;
    check_rest(ctx, r);
    s_compiled_interrupt_resume_pc = saved;
}

void psx_check_interrupts(CPUState* ctx) {
    if (g_psx_guest_time_frozen) return;
    int r = psx_inl_safe_point_nothing_to_flush() ? psx_inl_safe_point_fast(ctx) : -1;
    if (r != 1) check_rest_out(ctx, r);
}

// Idle skip on with no other switch, nothing to flush and nothing pending: the check with idle skip's note, as
// check_rest_at and check_slow would make it, without their frames and the tests the caller's already settled.
// With idle skip on that is nearly every check, and the detector's note must see each one.
__attribute__((noinline)) static void idle_check_at(CPUState* ctx, uint32_t resume_pc) {
    const uint32_t saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = resume_pc;
    const uint32_t hint = exc_resume_hint();
    if (psx_inl_idle_skip_is_enabled()) {
        s_last_interrupt_check_pc = hint;
        s_last_interrupt_check_cycle = psx_inl_get_cycle_count();
        psx_idle_note_check(ctx, hint);
    }
    if (pending_hw())
        check_full(ctx, hint, s_defer_switch_pending != 0);
    else
        fast_check(ctx);
    s_compiled_interrupt_resume_pc = saved;
}

// idle_check_at's commonest outcome, without arming the resume PC (nothing in it reads one): the quick note, then a
// fast check that runs no host polls; the rest goes to idle_check_at. `open`: the note's gates are known open and no
// interpreter's resume PC is armed (the hint is the resume PC itself); without it both are tested, and a 0 answer
// says they were so.
static inline int idle_edge(CPUState* ctx, uint32_t resume_pc, bool open) {
#ifndef NDEBUG
    assert(psx_inl_safe_point_slow() == PSX_SAFE_POINT_SLOW_IDLE_SKIP && psx_inl_safe_point_nothing_to_flush() &&
           !psx_inl_safe_point_pending(ctx));
    assert(!open || (psx_idle_note_gates_open() && g_dirty_safe_resume_pc == 0));
#endif
    const uint32_t left = s_fast_polls_left;
    const uint64_t now = psx_cycle_count;  // no batch or account open
    if (PSX_SAFE_POINT_RARE(left <= 1u || !(open || (g_dirty_safe_resume_pc == 0 && psx_idle_note_gates_open())) ||
                            !psx_idle_note_quick_restart(resume_pc, now))) {
        idle_check_at(ctx, resume_pc);
        return 1;
    }
    s_last_interrupt_check_pc = resume_pc;
    s_last_interrupt_check_cycle = now;
    s_fast_polls_left = left - 1u;
    return 0;
}

int psx_safe_point_idle_edge(CPUState* ctx, uint32_t resume_pc) { return idle_edge(ctx, resume_pc, false); }
int psx_safe_point_idle_edge_open(CPUState* ctx, uint32_t resume_pc) { return idle_edge(ctx, resume_pc, true); }

void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc) {
    if (g_psx_guest_time_frozen) return;
    if (psx_inl_safe_point_slow() == PSX_SAFE_POINT_SLOW_IDLE_SKIP && psx_inl_safe_point_nothing_to_flush() &&
        !psx_inl_safe_point_pending(ctx)) {
        (void)psx_safe_point_idle_edge(ctx, resume_pc);
        return;
    }
    int r = psx_inl_safe_point_nothing_to_flush() ? psx_inl_safe_point_fast(ctx) : -1;
    if (r != 1) check_rest_at(ctx, resume_pc, r);
}

void psx_safe_point_flush_check_at(CPUState* ctx, uint32_t resume_pc) {
    psx_inl_cyc_batch_flush_rest();
    psx_check_interrupts_at(ctx, resume_pc);
}

uint32_t psx_safe_point_slow_fold(void) {
    return (g_psx_guest_time_frozen ? PSX_SAFE_POINT_SLOW_FROZEN : 0u) |
           (g_psx_in_exception ? PSX_SAFE_POINT_SLOW_EXCEPTION : 0u) |
           (s_defer_switch_pending ? PSX_SAFE_POINT_SLOW_DEFER : 0u) |
           (g_psx_savestate_pending ? PSX_SAFE_POINT_SLOW_SAVESTATE : 0u) |
           (g_idle_skip_enabled ? PSX_SAFE_POINT_SLOW_IDLE_SKIP : 0u);
}

void psx_safe_point_slow_refold(void) { g_psx_safe_point_slow = psx_safe_point_slow_fold(); }

int psx_interrupts_checked_at_current_cycle(uint32_t pc) { return psx_inl_interrupts_checked_at_current_cycle(pc); }

void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc) {
    if (psx_interrupts_checked_at_current_cycle(pc)) return;
    psx_check_interrupts_at(ctx, pc);
}

int psx_interrupt_delivery_needed(CPUState* ctx) {
    if (g_psx_guest_time_frozen) return 0;
    if (s_defer_switch_pending) {
        s_need_defer++;
        return 1;
    }
    uint32_t hw = pending_hw(), sw = pending_sw(ctx), sr = ctx->cop0[12];
    if (!hw && !sw) {
        s_skip_none++;
        return 0;
    }
    if (!(sr & PSX_SR_IEC) || (!sw && !(sr & PSX_SR_IM2))) {
        s_skip_sr++;
        return 0;
    }
    if (post_exception_cooldown_until && psx_inl_get_cycle_count() < post_exception_cooldown_until) {
        s_skip_cooldown++;
        return 0;
    }
    if (g_psx_in_exception && (exception_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason)) {
        s_skip_nested++;
        return 0;
    }
    s_need_irq++;
    return 1;
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (!pc || (pc & 3)) return;
    s_compiled_interrupt_resume_pc = pc;
    s_last_interrupt_check_pc = pc;
}

void psx_irq_clear_resume_latches(void) {
    s_compiled_interrupt_resume_pc = 0;
    s_last_interrupt_check_pc = 0;
    s_last_interrupt_check_cycle = ~0ull;
}

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXCEPTION_SENTINEL; }

// ---- Snapshot safety ------------------------------------------------------------------------------------------------
void psx_snapshot_host_call_begin(void) { s_snapshot_host_call_depth++; }
uint32_t psx_snapshot_host_call_end(void) {
    if (s_snapshot_host_call_depth) s_snapshot_host_call_depth--;
    return s_snapshot_host_call_depth;
}
void psx_snapshot_host_call_reset(void) { s_snapshot_host_call_depth = 0; }
uint32_t psx_snapshot_host_call_depth(void) { return s_snapshot_host_call_depth; }
void psx_snapshot_host_call_restore(uint32_t depth) { s_snapshot_host_call_depth = depth; }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    if (psx_mod_function_entry_active() || s_snapshot_host_call_depth) return 0;
    int site = g_cosim_dirty_pump_site;
    if (site == 0) return 1;
    if (g_psx_in_exception || g_call_unit_depth || g_psx_dispatch_depth > 1 || pc == 0 || (pc & 3)) return 0;
    // Site 5 (return from a call into native code) resumes in the middle of a native frame: never safe.
    static const int kSafeAtSite[7] = {0, 1, 1, 1, 1, 0, 1};
    if (exc_same_pc(pc, g_dirty_safe_resume_pc) && site >= 1 && site <= 6) return kSafeAtSite[site];
    return 0;
}

int psx_irq_resume_context_snapshot_safe(void) {
    return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc);
}

// ---- Getters --------------------------------------------------------------------------------------------------------
int psx_get_in_exception(void) { return g_psx_in_exception; }
uint64_t psx_exception_setjmp_epoch(void) { return g_exc_setjmp_epoch; }
uint32_t psx_last_irq_check_pc(void) { return s_last_interrupt_check_pc; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_interrupt_resume_pc; }
uint64_t psx_last_irq_check_cycle(void) { return s_last_interrupt_check_cycle; }
uint64_t psx_interrupt_total_checks(void) { return total_checks; }
uint32_t psx_interrupt_fast_maintenance(void) { return fast_maintenance(); }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }
int psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
uint32_t psx_irq_last_outcome(void) { return s_last_outcome; }

int psx_exc_deferred_switch_pending(uint32_t* from, uint32_t* target) {
    if (from) *from = s_defer_switch_from;
    if (target) *target = s_defer_switch_target;
    return s_defer_switch_pending;
}

void psx_get_freeze_diag(uint64_t* checks, uint32_t* dcount, int* in_exc, uint64_t* cooldown_left, uint64_t* entries,
                         uint64_t* reentry_blocks) {
    // Also the freeze watchdog's reading, from its own thread: each word whole (the clock by its exported form).
    const uint64_t now = psx_get_cycle_count();
    const uint64_t until = PSX_RELAXED_LOAD(post_exception_cooldown_until);
    if (checks) *checks = PSX_RELAXED_LOAD(total_checks);
    if (dcount) *dcount = PSX_RELAXED_LOAD(dispatch_count);
    if (in_exc) *in_exc = PSX_RELAXED_LOAD(g_psx_in_exception);
    if (cooldown_left) *cooldown_left = until > now ? until - now : 0;
    if (entries) *entries = PSX_RELAXED_LOAD(exception_entries_total);
    if (reentry_blocks) *reentry_blocks = PSX_RELAXED_LOAD(exception_reentry_blocks);
}

void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none, uint64_t* skip_sr,
                                 uint64_t* skip_cooldown, uint64_t* skip_nested) {
    if (need_defer) *need_defer = s_need_defer;
    if (need_irq) *need_irq = s_need_irq;
    if (skip_none) *skip_none = s_skip_none;
    if (skip_sr) *skip_sr = s_skip_sr;
    if (skip_cooldown) *skip_cooldown = s_skip_cooldown;
    if (skip_nested) *skip_nested = s_skip_nested;
}

void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none, uint64_t* total,
                                   uint64_t* eval, uint64_t* deliveries) {
    const uint64_t fast_checks = psx_inl_safe_point_fast_checks_total();
    if (entry) *entry = fast_checks + s_irq_path_slow_entries;
    if (fast_sr) *fast_sr = s_irq_path_fast_sr;
    if (fast_none) *fast_none = fast_checks - s_irq_path_fast_sr;
    if (total) *total = total_checks;
    if (eval) *eval = s_irq_path_eval;
    if (deliveries) *deliveries = g_irq_deliver_count;
}

void psx_exc_safe_point_reset(int diagnostics) {
    s_last_interrupt_check_pc = 0;
    s_compiled_interrupt_resume_pc = 0;
    s_last_interrupt_check_cycle = ~0ull;
    s_defer_switch_pending = 0;
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_DEFER, 0);
    s_defer_switch_target = s_defer_switch_from = 0;
    PSX_RELAXED_STORE(exception_entries_total, 0);
    PSX_RELAXED_STORE(exception_reentry_blocks, 0);
    PSX_RELAXED_STORE(post_exception_cooldown_until, 0);
    PSX_RELAXED_STORE(dispatch_count, 0);
    PSX_RELAXED_STORE(total_checks, 0);
    // The countdown starts again; the total it carried moves into the base.
    s_fast_checks_base = s_fast_maintenance_base = psx_inl_safe_point_fast_checks_total();
    s_fast_polls_left = kPollPeriodMask + 1u;
    s_last_seen_istat = i_stat;
    if (!diagnostics) return;
    g_nestgate_depth = g_nestgate_rfepend = g_nestgate_escreason = g_nestgate_iec = 0;
    s_snapshot_host_call_depth = 0;
    s_need_defer = s_need_irq = s_skip_none = s_skip_sr = s_skip_cooldown = s_skip_nested = 0;
    s_irq_path_slow_entries = s_fast_checks_base = s_irq_path_fast_sr = s_irq_path_eval = 0;
    s_fast_maintenance_base = 0;
    s_fast_polls_left = kPollPeriodMask + 1u;
    s_last_outcome = 0;
    s_ls_locks_held = 0;
}

void exc_release_abandoned_locks(void) {
    uint32_t n = s_ls_locks_held < uint32_t(g_ls_suppress_record > 0 ? g_ls_suppress_record : 0)
                     ? s_ls_locks_held
                     : uint32_t(g_ls_suppress_record > 0 ? g_ls_suppress_record : 0);
    g_ls_suppress_record -= int(n);
    s_ls_locks_held = 0;
}

void exc_forget_held_locks(void) { s_ls_locks_held = 0; }

}  // extern "C"
