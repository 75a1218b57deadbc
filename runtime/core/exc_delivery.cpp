// Exception delivery: runs the guest kernel's handler nested inside a safe point, lands its RFE or sentinel return
// by longjmp, restores what the interrupted code needs, applies the cooldown and hands a thread switch made by the
// handler to the scheduler (at once or deferred). Also the unwinding entry points and the delivery record ring.
// Called from the safe point, the interpreter and savestates. Emulation thread.
//
// Host pitfall: everything that must survive the longjmp back to the landing point lives in the per-level record
// s_levels[] (static storage) or in volatile locals; the delivery frame owns nothing with a destructor.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/exc_internal.h"
#include "core/machine_hook_calls.h"
#include "core/machine_hooks.h"
#include "core/machine_overlay_calls.h"
#include "core/machine_state_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu/lockstep_api.h"
#include "cpu_state.h"
#include "host/host_values.h"
#include "platform/plat_fiber.h"
#include "platform/plat_env.h"
#include "psx_contract.h"
#include "psx_relaxed.h"
#include "psx_safe_point_slow.h"

extern "C" {
jmp_buf exception_jmpbuf;
uint64_t g_exc_setjmp_epoch = 0;
PsxFiber* g_exception_owner_fiber = nullptr;
int g_pending_exception_longjmp = 0;
int g_rfe_escape_pending = 0;
uint32_t g_exc_escape_reason = 0;
uint32_t g_exception_real_epc = 0;
int exception_nest_depth = 0;
uint64_t g_irq_deliver_count = 0, g_vblank_deliver_count = 0, g_cdrom_deliver_count = 0;
uint64_t g_exc_cycles_total = 0, g_exc_exits_total = 0, g_exc_call_bail_anomalies = 0;
uint64_t g_exc_src_deliveries[12], g_exc_src_cycles[12];
PsxIrqCtxRecord g_irqctx_ring[4096];
uint64_t g_irqctx_seq = 0;
}

// What one delivery level keeps across its handler. Deliveries nest at most two deep; the spare levels only guard
// against a handler that re-enters in a way the nesting gate did not foresee.
struct ExcLevel {
    uint32_t gpr[32], hi, lo;
    uint32_t handler, sr_before, istat_at_entry, enabled_at_entry, tcb_at_delivery, epc;
    uint64_t entry_cycle, seq;
    int was_in_exception, was_nested;
    PsxFiber* saved_owner;
    int saved_pending, saved_interp_active, saved_exec_phase, saved_dispatch_depth, cleared_safe_resume;
    uint32_t saved_safe_resume_pc, saved_host_call_depth;
    jmp_buf saved_jmpbuf;
    ModEntryContext saved_mod;
};
static constexpr int kLevels = 8;
static ExcLevel s_levels[kLevels];

static int s_clear_resume_latch = -1;   // PSX_EXC_CLEAR_RESUME_LATCH
static int s_same_thread_env = -2;      // PSX_SAME_THREAD_RESTORE: -2 unread, -1 automatic, 0..3
static int s_defer_switch_env = -1;     // PSX_DEFER_SWITCH

static int clear_resume_latch(void) {
    if (s_clear_resume_latch < 0) {
        const char* e = std::getenv("PSX_EXC_CLEAR_RESUME_LATCH");
        s_clear_resume_latch = (!e || !*e) ? 1 : (std::atoi(e) != 0);
    }
    return s_clear_resume_latch;
}

static int same_thread_mode(void) {
    if (s_same_thread_env == -2) {
        const char* e = std::getenv("PSX_SAME_THREAD_RESTORE");
        char* end = nullptr;
        long v = e && *e ? std::strtol(e, &end, 10) : -1;
        s_same_thread_env = (e && *e && *end == 0 && v >= -1 && v <= 3) ? int(v) : -1;
    }
    if (s_same_thread_env >= 0) return s_same_thread_env;
    return (psx_netplay_active() || psx_selfcheck_enabled()) ? 3 : 1;
}

static int defer_switch_enabled(void) {
    if (s_defer_switch_env < 0) s_defer_switch_env = plat_env_on_unless_zero("PSX_DEFER_SWITCH");
    return s_defer_switch_env;
}

static inline uint32_t phys(uint32_t a) { return a & 0x1FFFFFFFu; }
static inline int in_ram(uint32_t a) { return phys(a) < g_psx_ram_size; }
static inline int in_bios_rom(uint32_t a) { return (phys(a) & 0x1FF80000u) == 0x1FC00000u; }

void exc_refresh_ip2(CPUState* ctx) {
    if (i_stat & i_mask & 0x7FFu) ctx->cop0[13] |= PSX_CAUSE_IP2;
    else ctx->cop0[13] &= ~PSX_CAUSE_IP2;
    psx_irq_refresh_cause_ip2();
}

// The kernel's vector stub at 0x80000080/84 is "lui rt, hi; addiu|ori rt, rt, lo; jr rt". Anything else (a title
// that patched in a jump) runs at 0x80000080 itself.
static uint32_t handler_address(CPUState* ctx) {
    if (ctx->cop0[12] & PSX_SR_BEV) return 0xBFC00180u;
    uint32_t w0 = ctx->read_word(0x80000080u), w1 = ctx->read_word(0x80000084u);
    uint32_t rt = (w0 >> 16) & 31;
    bool lui = (w0 >> 21) == (0x0Fu << 5);  // opcode 0x0F with rs = 0
    uint32_t op1 = w1 >> 26;
    bool low = (op1 == 0x09 || op1 == 0x0D) && ((w1 >> 21) & 31) == rt && ((w1 >> 16) & 31) == rt;
    if (!lui || !low) return 0x80000080u;
    uint32_t imm = w1 & 0xFFFFu;
    uint32_t lo = op1 == 0x09 ? uint32_t(int32_t(int16_t(imm))) : imm;
    uint32_t addr = ((w0 & 0xFFFFu) << 16) + lo;
    if (rt) ctx->gpr[rt] = addr;
    return addr;
}

static void record_entry(CPUState* ctx, PsxIrqCtxRecord& r, uint64_t seq, uint32_t hint) {
    r = PsxIrqCtxRecord{};
    r.seq = seq;
    r.entry_cycle = psx_get_cycle_count();
    r.frame = uint32_t(s_frame_count);
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    r.sr = ctx->cop0[12];
    r.probe_word = ctx->read_word(0x80079D44u);
    r.cd_dma_active = uint32_t(dma_cdrom_transfer_active());
    r.vblank_pending = (i_stat & i_mask & 1u) ? 1u : 0u;
    r.dma_depth = uint32_t(g_dma_exec_depth);
    r.resume_candidate = hint;
    r.v0_saved = ctx->gpr[2];
    r.v1_saved = ctx->gpr[3];
    r.ra_saved = ctx->gpr[31];
}

// Restores what a landing must put back before anything else runs on the landing frame.
static void landing_restore(ExcLevel& L) {
    mod_runtime_function_entry_context_restore(&L.saved_mod);
    psx_snapshot_host_call_restore(L.saved_host_call_depth);
    g_psx_dispatch_depth = 0;
}

extern "C" void exc_deliver(CPUState* ctx) {
    uint32_t hint = exc_resume_hint();
    // Step 1: bookkeeping and the entry half of the record.
    event_ring_record_aux(1, 0, int(hint));
    PSX_RELAXED_ADD(g_irq_deliver_count, 1);
    if (i_stat & i_mask & 1u) PSX_RELAXED_ADD(g_vblank_deliver_count, 1);
    if (i_stat & i_mask & 4u) g_cdrom_deliver_count++;
    uint64_t seq = g_irqctx_seq++;
    PsxIrqCtxRecord& rec = g_irqctx_ring[seq & 0xFFF];
    record_entry(ctx, rec, seq, hint);
    ls_note_exception_entry();

    // Step 2: nesting.
    if (exception_nest_depth >= kLevels) {
        PSX_RELAXED_ADD(exception_reentry_blocks, 1);
        return;
    }
    volatile int level = exception_nest_depth;
    ExcLevel& L = s_levels[level];
    L.was_in_exception = g_psx_in_exception;
    L.was_nested = g_psx_in_exception;
    L.seq = seq;
    L.entry_cycle = rec.entry_cycle;
    L.istat_at_entry = i_stat;
    L.enabled_at_entry = i_stat & i_mask & 0x7FFu;
    L.sr_before = ctx->cop0[12];
    exception_nest_depth++;
    PSX_RELAXED_STORE(g_psx_in_exception, 1);
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_EXCEPTION, g_psx_in_exception != 0);
    PSX_RELAXED_ADD(exception_entries_total, 1);

    // Step 3: Cause and the SR enable stack.
    ctx->cop0[13] &= ~0x7Cu;
    exc_refresh_ip2(ctx);
    ctx->cop0[12] = exc_sr_push(ctx->cop0[12]);
    g_rfe_escape_pending = 0;

    // Step 4: EPC, or the sentinel when no resumable PC is known.
    uint32_t cand = hint;
    if (cand == 0 && g_sched_top_level_resume) {
        uint32_t pc = ctx->pc;
        if (pc && !(pc & 3) && (in_ram(pc) || in_bios_rom(pc))) cand = pc;
    }
    uint32_t epc;
    if (cand && !(cand & 3) && (in_ram(cand) || (in_bios_rom(cand) && psx_is_dispatchable(cand)))) {
        epc = cand;
        g_exc_escape_reason = 0;
    } else {
        psx_host_write_word(PSX_EXCEPTION_SENTINEL, 0);
        epc = PSX_EXCEPTION_SENTINEL;
        g_exc_escape_reason = 3;
    }
    ctx->cop0[14] = epc;
    g_exception_real_epc = epc;
    L.epc = epc;
    rec.resume_candidate = cand;
    rec.epc = epc;
    rec.sp = ctx->gpr[29];
    rec.site = uint32_t(g_cosim_dirty_pump_site);

    // Step 5: register snapshot and the thread the interrupt hit.
    std::memcpy(L.gpr, ctx->gpr, sizeof L.gpr);
    L.hi = ctx->hi;
    L.lo = ctx->lo;
    L.tcb_at_delivery = psx_sched_current_tcb(ctx);

    // Step 6: the handler.
    L.handler = handler_address(ctx);

    // Step 7: save and clear what the handler must not inherit.
    L.saved_owner = g_exception_owner_fiber;
    L.saved_pending = g_pending_exception_longjmp;
    g_exception_owner_fiber = psx_fiber_current();
    g_pending_exception_longjmp = 0;
    if (g_psx_call_bail) {
        g_exc_call_bail_anomalies++;
        g_psx_call_bail = 0;
    }
    L.saved_interp_active = g_dirty_interp_active;
    g_dirty_interp_active = 0;
    L.saved_safe_resume_pc = g_dirty_safe_resume_pc;
    L.cleared_safe_resume = clear_resume_latch();
    if (L.cleared_safe_resume) g_dirty_safe_resume_pc = 0;
    L.saved_exec_phase = g_exec_phase;
    g_exec_phase = 3;
    L.saved_dispatch_depth = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 0;
    std::memcpy(L.saved_jmpbuf, exception_jmpbuf, sizeof(jmp_buf));
    std::memset(&L.saved_mod, 0, sizeof L.saved_mod);
    mod_runtime_function_entry_context_save(&L.saved_mod);
    L.saved_host_call_depth = psx_snapshot_host_call_depth();
    g_exc_setjmp_epoch++;

    // Step 8: run the handler; an RFE or sentinel return lands here with 1, a state loaded inside it with 2.
    volatile int redispatch = 0;
    for (;;) {
        switch (setjmp(exception_jmpbuf)) {
            case 0:
                psx_dispatch(ctx, redispatch ? ctx->pc : s_levels[level].handler);
                goto handler_done;
            case 1:
                landing_restore(s_levels[level]);
                debug_server_log_restore_event(4, ctx->pc, 1);
                goto handler_done;
            default:
                landing_restore(s_levels[level]);
                g_irqctx_ring[s_levels[level].seq & 0xFFF].reentries++;
                debug_server_log_restore_event(3, ctx->pc, 2);
                redispatch = 1;
                continue;
        }
    }
handler_done: {
    ExcLevel& M = s_levels[level];
    PsxIrqCtxRecord& R = g_irqctx_ring[M.seq & 0xFFF];
    // Step 9.
    g_exception_owner_fiber = M.saved_owner;
    g_pending_exception_longjmp = M.saved_pending;
    g_dirty_interp_active = M.saved_interp_active;
    std::memcpy(exception_jmpbuf, M.saved_jmpbuf, sizeof(jmp_buf));
    if (M.cleared_safe_resume) g_dirty_safe_resume_pc = M.saved_safe_resume_pc;
    g_exec_phase = M.saved_exec_phase;
    g_psx_dispatch_depth = M.saved_dispatch_depth;

    // Step 10: did control come back to the interrupted code of the same thread?
    uint32_t reason = g_exc_escape_reason;
    uint32_t real_epc = g_exception_real_epc;
    uint32_t cur_tcb = psx_sched_current_tcb(ctx);
    bool same_pc = exc_same_pc(real_epc, ctx->pc);
    bool same_thread = M.tcb_at_delivery != 0 && M.tcb_at_delivery == cur_tcb;
    int mode = same_thread_mode();
    bool e = false;
    switch (mode) {
        case 1: e = reason != 3 && real_epc != 0 && same_pc; break;
        case 2: e = reason != 3 && real_epc != 0 && same_pc && same_thread; break;
        case 3: e = (reason == 1 || reason == 2) && same_thread; break;
        default: e = false; break;
    }
    if (same_thread && real_epc == PSX_EXCEPTION_SENTINEL && (reason == 1 || reason == 2)) {
        if (g_sched_top_level_resume) {
            uint32_t p = s_compiled_interrupt_resume_pc ? s_compiled_interrupt_resume_pc : s_last_interrupt_check_pc;
            if (p) ctx->pc = p;
        } else {
            ctx->pc = 0;
        }
        e = true;
    }

    // Step 11: registers.
    bool restored = e || reason == 3;
    if (restored) {
        uint32_t handler_k0 = ctx->gpr[26];
        uint32_t epc_now = ctx->cop0[14];
        bool keep_k0 = mode == 1 && reason == 1 && !M.was_nested && same_thread && epc_now != 0 &&
                       epc_now != PSX_EXCEPTION_SENTINEL && exc_same_pc(epc_now, ctx->pc) &&
                       exc_same_pc(epc_now, real_epc);
        std::memcpy(ctx->gpr, M.gpr, sizeof M.gpr);
        ctx->hi = M.hi;
        ctx->lo = M.lo;
        if (keep_k0) ctx->gpr[26] = handler_k0;
    }

    // Step 12: exit half of the record and the cycle totals.
    uint64_t now = psx_get_cycle_count();
    uint64_t spent = now > M.entry_cycle ? now - M.entry_cycle : 0;
    R.exit_pc = ctx->pc;
    R.exit_reason = reason;
    R.same_thread = e ? 1u : 0u;
    R.regs_restored = restored ? 1u : 0u;
    R.v0 = ctx->gpr[2];
    R.v1 = ctx->gpr[3];
    R.ra = ctx->gpr[31];
    R.exit_cycle = now;
    g_exc_cycles_total += spent;
    g_exc_exits_total++;
    if (M.enabled_at_entry) {
        for (int b = 0; b < 11; b++)
            if (M.enabled_at_entry & (1u << b)) g_exc_src_deliveries[b]++, g_exc_src_cycles[b] += spent;
    } else {
        g_exc_src_deliveries[11]++;
        g_exc_src_cycles[11] += spent;
    }

    // Step 13: leave the handler state.
    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    if (!(ctx->cop0[12] & PSX_SR_IEC)) ctx->cop0[12] = exc_sr_pop(ctx->cop0[12]);
    PSX_RELAXED_STORE(g_psx_in_exception, M.was_in_exception);
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_EXCEPTION, g_psx_in_exception != 0);
    if (exception_nest_depth > 0) exception_nest_depth--;

    // Step 14: cooldown. A handler that left its source pending would be re-entered at once; SIO transfers need
    // their next interrupt without delay.
    uint32_t hw_now = i_stat & i_mask & 0x7FFu;
    bool sio_acked = (M.istat_at_entry & 0x80u) && !(i_stat & 0x80u);
    if (hw_now && i_stat == M.istat_at_entry) PSX_RELAXED_STORE(post_exception_cooldown_until, now + 8192);
    else if ((hw_now & 0x80u) || sio_acked) PSX_RELAXED_STORE(post_exception_cooldown_until, 0);
    else PSX_RELAXED_STORE(post_exception_cooldown_until, now + 128);

    // Step 15: a thread switch made by the handler.
    uint32_t old_tcb = M.tcb_at_delivery;
    if (M.was_nested || !psx_hle_scheduler_enabled() || !old_tcb || !cur_tcb || old_tcb == cur_tcb ||
        psx_tcb_state(ctx, cur_tcb) != PSX_TCB_RUNNABLE)
        return;
    if (overlay_loader_shadow_native_thread_switch_bail()) return;
    if (defer_switch_enabled() && (real_epc & 0x1FFF0000u) && (g_call_unit_depth || g_psx_dispatch_depth) &&
        psx_is_dispatchable(real_epc) && !(real_epc & 3)) {
        std::memcpy(ctx->gpr, M.gpr, sizeof M.gpr);
        ctx->hi = M.hi;
        ctx->lo = M.lo;
        ctx->cop0[12] = M.sr_before;
        psx_store_slow_sr_written();
        ctx->pc = real_epc;
        psx_sched_set_current_tcb(ctx, old_tcb);
        s_defer_switch_pending = 1;
        psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_DEFER, s_defer_switch_pending != 0);
        s_defer_switch_from = old_tcb;
        s_defer_switch_target = cur_tcb;
        s_compiled_interrupt_resume_pc = 0;
        debug_server_log_thread_event(31, ctx, old_tcb, cur_tcb);
        return;
    }
    debug_server_log_thread_event(30, ctx, old_tcb, cur_tcb);
    s_compiled_interrupt_resume_pc = 0;
    g_dirty_interp_active = 0;
    psx_sched_escape_to_loop(PSX_SCHED_SWITCH, cur_tcb, 0);
}
}

extern "C" void exc_deferred_switch(CPUState* ctx) {
    uint32_t from = s_defer_switch_from, target = s_defer_switch_target;
    if (!from || !target || psx_sched_current_tcb(ctx) != from) {
        s_defer_switch_pending = 0;
        psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_DEFER, s_defer_switch_pending != 0);
        debug_server_log_thread_event(33, ctx, from, target);
        return;
    }
    uint32_t pc = s_last_interrupt_check_pc;
    if (g_cosim_dirty_pump_site != 0 || !pc || (pc & 3) || !psx_is_dispatchable(pc)) return;  // stays pending
    if (overlay_loader_shadow_native_thread_switch_bail()) return;
    s_defer_switch_pending = 0;
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_DEFER, s_defer_switch_pending != 0);
    psx_sched_save_context(ctx, from, pc);
    psx_sched_set_current_tcb(ctx, target);
    debug_server_log_thread_event(32, ctx, from, target);
    g_dirty_interp_active = 0;
    s_compiled_interrupt_resume_pc = 0;
    psx_sched_escape_to_loop(PSX_SCHED_SWITCH, target, 0);
}

// Unwinding: the jump must happen on the fiber whose stack holds exception_jmpbuf.
static void unwind(int value) {
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    PsxFiber* here = psx_fiber_current();
    if (g_exception_owner_fiber && here != g_exception_owner_fiber) {
        g_pending_exception_longjmp = value;
        psx_fiber_switch(g_exception_owner_fiber);
        // Nothing switches back to a fiber that handed its unwind away.
        trap_crash("exception unwind: control returned to a fiber that handed its unwind to the owner");
        return;
    }
    longjmp(exception_jmpbuf, value);
}

extern "C" {

void psx_rfe_mark_escape(void) {
    if (g_psx_in_exception != 1) return;
    g_rfe_escape_pending = 1;
    if (g_exc_escape_reason != 3) g_exc_escape_reason = 1;
}

void psx_rfe_escape_check(CPUState* ctx) {
    if (!g_rfe_escape_pending || !g_psx_in_exception || ctx->pc == PSX_EXCEPTION_SENTINEL) return;
    if (psx_fiber_current() != g_exception_owner_fiber) return;
    g_rfe_escape_pending = 0;
    if (g_exc_escape_reason == 3) g_exc_escape_reason = 1;
    overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
    longjmp(exception_jmpbuf, 1);
}

void psx_exception_longjmp(void) {
    debug_server_log_restore_event(2, debug_cpu_ptr ? debug_cpu_ptr->pc : 0, 1);
    if (!g_psx_in_exception || exception_nest_depth <= 0) {
        // No landing point exists: jumping would resume a dead frame.
        trap_crash("exception unwind requested with no delivered handler running");
        return;
    }
    unwind(1);
}

void psx_restore_state_escape(void) {
    if (g_psx_in_exception != 1 || exception_nest_depth <= 0) return;
    debug_server_log_restore_event(1, debug_cpu_ptr ? debug_cpu_ptr->pc : 0, 2);
    unwind(2);
}

void interrupts_log_last_vblank_irqctx(const char* label) {
    uint64_t n = g_irqctx_seq < 4096 ? g_irqctx_seq : 4096;
    for (uint64_t i = 0; i < n; i++) {
        const PsxIrqCtxRecord& r = g_irqctx_ring[(g_irqctx_seq - 1 - i) & 0xFFF];
        if (!r.vblank_pending) continue;
        std::fprintf(stderr,
                     "tovrik: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                     "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                     label ? label : "?", (unsigned long long)r.seq, (unsigned long long)r.entry_cycle,
                     r.regs_restored, r.same_thread, r.exit_reason, r.exit_pc, r.epc, r.v0, r.v0_saved, r.v1,
                     r.v1_saved);
        return;
    }
}

// What start-up and a restore both clear: nesting, latches, the deferred switch, escape state and the
// interpreter's hand-over of a resume PC.
static void clear_bookkeeping(int diagnostics) {
    psx_exc_safe_point_reset(diagnostics);
    PSX_RELAXED_STORE(g_psx_in_exception, 0);
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_EXCEPTION, g_psx_in_exception != 0);
    exception_nest_depth = 0;
    g_exception_owner_fiber = nullptr;
    g_pending_exception_longjmp = 0;
    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    g_exception_real_epc = 0;
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = 0;
}

void psx_exc_reset_state(void) {
    clear_bookkeeping(1);
    g_psx_dispatch_depth = 0;
    PSX_RELAXED_STORE(g_irq_deliver_count, 0);
    PSX_RELAXED_STORE(g_vblank_deliver_count, 0);
    g_cdrom_deliver_count = 0;
    g_exc_cycles_total = g_exc_exits_total = g_exc_call_bail_anomalies = 0;
    std::memset(g_exc_src_deliveries, 0, sizeof g_exc_src_deliveries);
    std::memset(g_exc_src_cycles, 0, sizeof g_exc_src_cycles);
}

void psx_exc_resync_state(void) {
    clear_bookkeeping(0);
    g_ls_suppress_record = 0;
    exc_forget_held_locks();
}

void psx_exc_env_reset(void) {
    s_clear_resume_latch = -1;
    s_same_thread_env = -2;
    s_defer_switch_env = -1;
}

}  // extern "C"
