// The legacy guest scheduler: every guest thread runs on a host fiber of the main thread, ChangeThread switches
// fibers, and a thread whose function returns hands control back to the fiber that started it. Called by psx_syscall
// when the high-level scheduler is off. Emulation thread (all fibers belong to it).
#include <cstdlib>
#include <cstring>

#include "core/exc_internal.h"
#include "core/machine_hook_calls.h"
#include "core/machine_overlay_calls.h"
#include "core/psx_memory.h"
#include "cpu_state.h"
#include "platform/plat_fiber.h"
#include "psx_contract.h"

extern "C" {
// A record's address is the start parameter of its fiber, so a record has to stay in its slot for
// as long as that fiber can run.
PsxHostThread g_host_threads[PSX_HOST_THREADS];
PsxFiber* s_main_fiber = nullptr;
// Non-zero while a jump to g_scheduler_jmpbuf waits for the main fiber to run again;
// sched_take_pending_jumps consumes it.
int g_sched_escape_handover = 0;
}

static size_t s_fiber_stack_kb = 0;  // PSX_FIBER_STACK_KB, read once

extern "C" {

// Affects only fibers created afterwards; a running fiber keeps the stack it was given.
void psx_sched_fiber_env_reset(void) { s_fiber_stack_kb = 0; }

size_t psx_fiber_stack_bytes(void) {
    // Zero doubles as "not read yet". A stored 256 gives 262144 bytes.
    if (!s_fiber_stack_kb) s_fiber_stack_kb = psx_fiber_stack_kb_from_text(std::getenv("PSX_FIBER_STACK_KB"));
    return s_fiber_stack_kb * 1024;
}

PsxHostThread* psx_find_host_thread(uint32_t tcb) {
    for (PsxHostThread& t : g_host_threads)
        if (t.in_use && t.tcb == tcb) return &t;
    return nullptr;
}

PsxHostThread* psx_alloc_host_thread(void) {
    for (PsxHostThread& t : g_host_threads) {
        if (!t.in_use) {
            // Wiping the slot leaves its fiber null, which is what makes ChangeThread create one
            // for a new target.
            t = PsxHostThread{};
            t.in_use = 1;
            return &t;
        }
    }
    trap_crash("BIOS thread fiber table full");
    return nullptr;
}

// A fiber that was switched back to takes the jump that is waiting for it: the scheduler's escape on the main
// fiber, or the unwind of a delivery this fiber owns.
void sched_take_pending_jumps(void) {
    PsxFiber* here = psx_fiber_current();
    if (here == s_main_fiber && g_sched_escape_handover) {
        g_sched_escape_handover = 0;
        longjmp(g_scheduler_jmpbuf, 1);
    }
    if (g_pending_exception_longjmp && g_exception_owner_fiber == here) {
        int v = g_pending_exception_longjmp;
        g_pending_exception_longjmp = 0;
        overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch);
        longjmp(exception_jmpbuf, v);
    }
}

void psx_thread_fiber_entry(void* record) {
    PsxHostThread* t = static_cast<PsxHostThread*>(record);
    CPUState* ctx = t->ctx;
    debug_server_log_thread_event(10, ctx, 0, t->tcb);
    psx_sched_set_current_tcb(ctx, t->tcb);
    // The resume PC is tested before the restore, so a sentinel is reported without its context
    // being loaded.
    uint32_t pc = ctx->read_word(t->tcb + 0x88);
    if (pc == PSX_EXCEPTION_SENTINEL) {
        psx_sched_halt_sentinel(t->tcb, "thread_fiber_entry dispatch");
    } else {
        pc = psx_restore_context_from_tcb(ctx, t->tcb);
        g_pc0_reason = 0;
        if (pc) psx_dispatch(ctx, pc);
    }
    debug_server_log_thread_event(g_psx_in_exception ? 26 : 13, ctx, t->tcb, 0);
    debug_server_log_thread_event(11, ctx, t->tcb, 0);
    // The fiber cannot free the stack it is running on; the mark lets a later ChangeThread to this
    // TCB destroy it and build a new one.
    t->finished = 1;
    if (t->return_fiber) {
        if (psx_tcb_valid(ctx, t->return_tcb)) {
            psx_sched_set_current_tcb(ctx, t->return_tcb);
            psx_restore_context_from_tcb(ctx, t->return_tcb);
        }
        debug_server_log_thread_event(12, ctx, t->tcb, t->return_tcb);
        psx_fiber_switch(t->return_fiber);
    } else {
        trap_crash("BIOS thread fiber returned with no scheduler target");
    }
    // A finished fiber is only ever recreated, never resumed; if it is, hand control straight back.
    for (;;) psx_fiber_switch(s_main_fiber);
}

// Returns 0 with pc cleared after a switch or a switch to itself, and 1 when the overlay loader
// bails out or no record or fiber can be had. Example: A on the main fiber switches to new thread
// B, which gets a fiber; when B switches to A, A's record names the main fiber, and A continues
// after its own psx_fiber_switch.
int psx_sched_legacy_change_thread(CPUState* ctx, uint32_t target) {
    uint32_t cur = psx_sched_current_tcb(ctx);
    debug_server_log_thread_event(3, ctx, cur, target);
    ds_note_thread_switch();
    if (!psx_tcb_valid(ctx, cur) || !psx_tcb_valid(ctx, target)) {
        debug_server_log_thread_event(4, ctx, cur, target);
        return psx_sched_change_thread_fallback(ctx);
    }
    if (cur == target) {
        debug_server_log_thread_event(5, ctx, cur, target);
        g_pc0_reason = 1;
        ctx->pc = 0;
        return 0;
    }
    if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
    // The first switch converts the host thread, so that caller's fiber is the main one and its
    // record is not owned.
    if (!s_main_fiber) {
        s_main_fiber = psx_fiber_convert_thread();
        if (!s_main_fiber) {
            trap_crash("psx_fiber_convert_thread failed");
            return 1;
        }
    }
    PsxFiber* here = psx_fiber_current();
    PsxHostThread* self = psx_find_host_thread(cur);
    if (!self) self = psx_alloc_host_thread();
    if (!self) return 1;
    self->tcb = cur;
    self->fiber = here;
    self->ctx = ctx;
    self->in_use = 1;
    self->owned = here != s_main_fiber;
    self->finished = 0;
    // Kept in a local across the switch: it decides after the return whether this thread's
    // registers are reloaded.
    uint32_t st = psx_tcb_state(ctx, cur);
    // The thread resumes at the return address of its call, held in r31.
    if (st == PSX_TCB_RUNNABLE || st == PSX_TCB_LIVE) psx_save_context_to_tcb(ctx, cur, ctx->gpr[31]);
    if (st != PSX_TCB_RUNNABLE) {
        if (st == PSX_TCB_LIVE) self->finished = 1;
        debug_server_log_thread_event(6, ctx, cur, target);
    }
    if (psx_tcb_state(ctx, target) != PSX_TCB_RUNNABLE) {
        debug_server_log_thread_event(7, ctx, cur, target);
        return psx_sched_change_thread_fallback(ctx);
    }
    PsxHostThread* t = psx_find_host_thread(target);
    if (!t || !t->fiber || t->finished) {
        // Only a finished fiber created here is destroyed, and not the one now running, whose
        // stack is in use.
        if (t && t->finished && t->owned && t->fiber && t->fiber != here) psx_fiber_destroy(t->fiber);
        if (!t) t = psx_alloc_host_thread();
        if (!t) return 1;
        t->tcb = target;
        t->ctx = ctx;
        t->in_use = 1;
        t->finished = 0;
        t->owned = 1;
        t->fiber = psx_fiber_create(psx_fiber_stack_bytes(), psx_thread_fiber_entry, t);
        if (!t->fiber) {
            trap_crash("psx_fiber_create failed for BIOS thread");
            return 1;
        }
    }
    // Rewritten at each switch into the target, so a thread that ends goes back to its latest
    // switcher.
    t->return_fiber = here;
    t->return_tcb = cur;
    psx_sched_set_current_tcb(ctx, target);
    psx_restore_context_from_tcb(ctx, target);
    debug_server_log_thread_event(8, ctx, cur, target);
    psx_fiber_switch(t->fiber);

    // Control came back to this thread.
    sched_take_pending_jumps();
    if (st == PSX_TCB_RUNNABLE) {
        psx_sched_set_current_tcb(ctx, cur);
        psx_restore_context_from_tcb(ctx, cur);
    }
    debug_server_log_thread_event(9, ctx, cur, target);
    g_pc0_reason = 2;
    ctx->pc = 0;
    return 0;
}

}  // extern "C"
