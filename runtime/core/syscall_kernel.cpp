// System calls handled natively: the critical sections, ChangeThread under the high-level scheduler (with its
// fallback that resumes the current thread) and the Syscall exception for every other function. Called by generated
// code and the interpreter at SYSCALL. Emulation thread; may leave by a non-local jump.
#include <cstdio>

#include "core/exc_internal.h"
#include "core/machine_hook_calls.h"
#include "core/machine_overlay_calls.h"
#include "core/psx_memory.h"
#include "cpu_state.h"
#include "psx_contract.h"

static uint32_t parity_read(CPUState* ctx, uint32_t addr) { return ctx->read_word(addr); }

extern "C" {

int psx_sched_change_thread_fallback(CPUState* ctx) {
    uint32_t pcb = ctx->read_word(0x108);
    uint32_t cur = pcb ? ctx->read_word(pcb) : 0;
    if (pcb && cur) {
        for (uint32_t i = 1; i < 32; i++) ctx->gpr[i] = ctx->read_word(cur + 8 + 4 * i);
        ctx->hi = ctx->read_word(cur + 0x8C);
        ctx->lo = ctx->read_word(cur + 0x90);
        ctx->cop0[12] = exc_sr_pop(ctx->read_word(cur + 0x94));
        psx_store_slow_sr_written();
        ctx->pc = ctx->read_word(cur + 0x88);
        if (g_psx_in_exception) {
            g_exc_escape_reason = 2;
            g_rfe_escape_pending = 0;
            psx_exception_longjmp();
        }
        return 1;
    }
    ctx->cop0[12] = (ctx->cop0[12] & ~0xFu) | ((ctx->cop0[12] >> 2) & 0xFu);  // as RFE would
    ctx->pc = ctx->cop0[14];
    return 1;
}

static int change_thread_hle(CPUState* ctx, uint32_t target) {
    uint32_t cur = psx_sched_current_tcb(ctx);
    debug_server_log_thread_event(3, ctx, cur, target);
    if (!psx_tcb_valid(ctx, cur) || !psx_tcb_valid(ctx, target)) {
        debug_server_log_thread_event(4, ctx, cur, target);
        return psx_sched_change_thread_fallback(ctx);
    }
    if (cur == target) {
        debug_server_log_thread_event(5, ctx, cur, target);
        ctx->pc = 0;
        return 0;
    }
    if (psx_tcb_state(ctx, target) != PSX_TCB_RUNNABLE) {
        debug_server_log_thread_event(7, ctx, cur, target);
        return psx_sched_change_thread_fallback(ctx);
    }
    if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
    uint32_t st = psx_tcb_state(ctx, cur);
    if (st == PSX_TCB_RUNNABLE || st == PSX_TCB_LIVE) psx_save_context_to_tcb(ctx, cur, ctx->gpr[31]);
    psx_sched_set_current_tcb(ctx, target);
    g_sched_return_tcb = cur;
    psx_sched_record_escape(ctx, PSX_SCHED_SWITCH, cur, target);
    debug_server_log_thread_event(8, ctx, cur, target);
    if (parity_trace_is_armed()) parity_trace_record(3, ctx->pc, ctx->gpr[31], ctx->gpr[29], target, parity_read, ctx);
    ds_note_thread_switch();
    psx_sched_escape_to_loop(PSX_SCHED_SWITCH, target, 0);
    return 1;
}

int psx_syscall(CPUState* ctx, uint32_t code) {
    (void)code;  // the kernel selects the function by a0, not by the instruction's code field
    uint32_t a0 = ctx->gpr[4];
    if (a0 == 1 || a0 == 2) {
        if (a0 == 1) {
            ctx->gpr[2] = ctx->cop0[12] & PSX_SR_IEC;
            ctx->cop0[12] &= ~PSX_SR_IEC;
        } else {
            ctx->cop0[12] |= PSX_SR_IEC | PSX_SR_IM2;
        }
        g_pc0_reason = 3;
        ctx->pc = 0;
        return 0;
    }
    if (a0 == 3) {
        uint32_t target = ctx->gpr[5];
        debug_server_log_thread_event(g_psx_in_exception ? 24 : 20, ctx, psx_sched_current_tcb(ctx), target);
        if (g_psx_in_exception) return psx_sched_change_thread_fallback(ctx);
        if (psx_hle_scheduler_enabled()) return change_thread_hle(ctx, target);
        return psx_sched_legacy_change_thread(ctx, target);
    }
    // Any other function raises the Syscall exception. With BEV set the ROM vector takes it, so the RAM vector's
    // emptiness says nothing.
    bool bev = (ctx->cop0[12] & PSX_SR_BEV) != 0;
    if (!bev && ctx->read_word(0x80000080u) == 0) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", a0, ctx->pc);
        trap_crash(msg);
        return 1;
    }
    ctx->cop0[14] = ctx->pc;
    ctx->cop0[13] = (ctx->cop0[13] & ~0x7Cu) | 0x20u;
    ctx->cop0[12] = exc_sr_push(ctx->cop0[12]);
    psx_dispatch(ctx, bev ? 0xBFC00180u : 0x80000080u);
    return 1;
}

}  // extern "C"
