// The guest thread scheduler: the scheduler loop (the guest entry point of the program and the landing point of
// every thread switch, savestate resume, lobby request and fatal escape), the thread control blocks in guest RAM,
// the scheduler kind and the crash-file stop. Called by the front end, exception delivery and system calls.
// Emulation thread.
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
#include "cpu_state.h"
#include "host/host_values.h"
#include "platform/plat_fiber.h"
#include "psx_contract.h"
#include "psx_relaxed.h"
#include "psx_safe_point_slow.h"

// Runs guest threads one dispatch at a time, from a loop that rereads g_sched_escape on each pass.
// Code deep inside a dispatch fills in that request and jumps back to the loop's setjmp, where
// landing_reset clears what the abandoned frames left behind. A request with a resume PC runs
// there directly; otherwise the loop restores the current TCB from guest RAM, or uses ctx->pc when
// there is no valid one. g_in_scheduler_run says whether the jump buffer may be used, so it must
// fall before the loop's frame goes away.
static_assert(sizeof(GuestThreadControlBlock) == PSX_TCB_BYTES, "TCB slot is 192 bytes");
// The save and restore functions write these offsets as plain numbers, so the asserts tie the
// struct to them.
static_assert(offsetof(GuestThreadControlBlock, resume_pc) == 0x88, "TCB resume PC at +0x88");
static_assert(offsetof(GuestThreadControlBlock, sr) == 0x94, "TCB SR at +0x94");

extern "C" {
PsxSchedEscape g_sched_escape = {0, 0, 0};
jmp_buf g_scheduler_jmpbuf;
// The thread that the last ChangeThread left. The loop goes back to it when the dispatch returns
// normally instead of escaping.
uint32_t g_sched_return_tcb = 0;
int g_sched_top_level_resume = 0, g_sched_restore_edge_check = 0, g_in_scheduler_run = 0, g_return_to_lobby_req = 0;
// Set next to a PC of 0 to tell why: 3 after a critical-section system call, 4 after a zero or
// unknown dispatch target.
int g_pc0_reason = 0;
PsxThreadCtxRecord g_thread_ctx_ring[256];
uint32_t g_thread_ctx_ring_seq = 0;
PsxSchedEscapeRecord g_sched_escape_ring[256];
uint32_t g_sched_escape_seq = 0;
}

static int s_hle_sched_default = 1;
static int s_mode = -1;  // decided scheduler kind: 1 HLE, 0 legacy fibers, -1 undecided

// Guest RAM words: the pointer to the process block, whose first word is the current TCB, then the
// thread table's base and its size in bytes.
static constexpr uint32_t kProcessBlockPtr = 0x108, kTcbTableBase = 0x110, kTcbTableSize = 0x114;

static void note_escape(CPUState* ctx, uint32_t kind, uint32_t current, uint32_t target) {
    // The sequence number keeps counting while its low eight bits pick the slot, so record 256
    // overwrites record 0 and the stored number tells them apart.
    PsxSchedEscapeRecord& r = g_sched_escape_ring[g_sched_escape_seq & 0xFF];
    r = PsxSchedEscapeRecord{g_sched_escape_seq, uint32_t(s_frame_count), kind, current, target, 0,
                             ctx ? ctx->pc : 0, ctx ? ctx->gpr[31] : 0, ctx ? ctx->gpr[29] : 0};
    g_sched_escape_seq++;
}

static void note_thread_ctx(CPUState* ctx, uint32_t kind, uint32_t tcb, uint32_t resume_pc) {
    PsxThreadCtxRecord& r = g_thread_ctx_ring[g_thread_ctx_ring_seq & 0xFF];
    r = PsxThreadCtxRecord{g_thread_ctx_ring_seq, uint32_t(s_frame_count), kind & 0xFF, tcb, resume_pc,
                           ctx->gpr[29], ctx->gpr[31], ctx->cop0[12], ctx->cop0[14]};
    g_thread_ctx_ring_seq++;
}

extern "C" void psx_sched_halt_sentinel(uint32_t tcb, const char* where) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)",
                  PSX_EXCEPTION_SENTINEL, tcb, where);
    trap_crash(msg);
}

extern "C" {

void trap_crash(const char* message) {
    const char* m = message ? message : "(no reason)";
    // Written before the halt and replacing any earlier text; if the file cannot be opened, the
    // halt still follows.
    if (FILE* f = std::fopen("psx_crash.txt", "w")) {
        std::fprintf(f, "%s\n", m);
        std::fclose(f);
    }
    psx_fatal_halt(m);
}

// ---- Thread control blocks ------------------------------------------------------------------------------------------
int psx_tcb_valid(CPUState* ctx, uint32_t tcb) {
    // 64-bit sums keep base + size from wrapping. With base 0x8000E000 and size 0x300 there are
    // four slots: 0x8000E0C0 passes, 0x8000E0C4 is off a slot boundary and 0x8000E300 is past the
    // end.
    uint64_t base = ctx->read_word(kTcbTableBase), size = ctx->read_word(kTcbTableSize);
    return base && size && tcb >= base && tcb < base + size && (tcb - base) % PSX_TCB_BYTES == 0;
}

uint32_t psx_sched_current_tcb(CPUState* ctx) {
    uint32_t pcb = ctx->read_word(kProcessBlockPtr);
    return pcb ? ctx->read_word(pcb) : 0;
}

void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb) {
    uint32_t pcb = ctx->read_word(kProcessBlockPtr);
    // Without a process block nothing is stored, and the current TCB goes on reading as 0.
    if (pcb) ctx->write_word(pcb, tcb);
}

uint32_t psx_tcb_state(CPUState* ctx, uint32_t tcb) { return psx_tcb_valid(ctx, tcb) ? ctx->read_word(tcb) : 0; }

void psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume_pc) {
    // Checked before the first write, so a rejected save leaves the TCB as it was.
    if (resume_pc == PSX_EXCEPTION_SENTINEL) {
        psx_sched_halt_sentinel(tcb, "save_context_to_tcb");
        return;
    }
    // k0 belongs to the kernel's exception path; the thread's copy is never kept.
    for (uint32_t i = 1; i < 32; i++)
        if (i != 26) ctx->write_word(tcb + 8 + 4 * i, ctx->gpr[i]);
    // The register area ends right below: register i sits at 8 + 4 * i, which puts r31 at 0x84.
    ctx->write_word(tcb + 0x88, resume_pc);
    ctx->write_word(tcb + 0x8C, ctx->hi);
    ctx->write_word(tcb + 0x90, ctx->lo);
    uint32_t sr = ctx->cop0[12];
    // Pushes the mode bits as exception entry does, because the restore pops them again. A low SR
    // of 0x401 is stored as 0x404.
    ctx->write_word(tcb + 0x94, (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu));
    ctx->write_word(tcb + 0x98, ctx->cop0[13]);
    note_thread_ctx(ctx, 0, tcb, resume_pc);
    debug_server_log_thread_event(1, ctx, tcb, resume_pc);
}

void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume_pc) {
    psx_save_context_to_tcb(ctx, tcb, resume_pc);
}

uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb) {
    uint32_t resume = ctx->read_word(tcb + 0x88);
    if (resume == PSX_EXCEPTION_SENTINEL) {
        psx_sched_halt_sentinel(tcb, "restore_context_from_tcb");
        return 0;
    }
    for (uint32_t i = 1; i < 32; i++)
        if (i != 26) ctx->gpr[i] = ctx->read_word(tcb + 8 + 4 * i);
    ctx->hi = ctx->read_word(tcb + 0x8C);
    ctx->lo = ctx->read_word(tcb + 0x90);
    ctx->cop0[12] = exc_sr_pop(ctx->read_word(tcb + 0x94));
    psx_store_slow_sr_written();
    ctx->cop0[13] = ctx->read_word(tcb + 0x98);
    // The Cause just loaded holds the interrupt bits from the time of the save, so this has to
    // come after it.
    exc_refresh_ip2(ctx);
    ctx->gpr[26] = resume;  // the kernel's return stub jumps through k0
    note_thread_ctx(ctx, 1, tcb, resume);
    debug_server_log_thread_event(2, ctx, psx_sched_current_tcb(ctx), tcb);
    return resume;
}

// ---- Scheduler kind -------------------------------------------------------------------------------------------------
void psx_hle_scheduler_set_default(int hle) {
    s_hle_sched_default = hle ? 1 : 0;
    // Forgets the decision, so the next query reads the environment again; a non-empty variable
    // still wins over this default.
    s_mode = -1;
}

int psx_hle_scheduler_enabled(void) {
    if (s_mode < 0) {
        const char* e = std::getenv("PSX_HLE_SCHEDULER");
        // Only the first character counts: "0" and "01" both choose the legacy fibers, any other
        // text chooses HLE, and an empty value falls back to the default.
        s_mode = (e && *e) ? (e[0] != '0') : s_hle_sched_default;
    }
    return s_mode;
}

// ---- Escapes --------------------------------------------------------------------------------------------------------
void psx_sched_escape_to_loop(uint32_t kind, uint32_t target_tcb, uint32_t pc) {
    // The request is global because it has to outlive the frames the jump discards; the loop reads
    // it after landing.
    g_sched_escape.kind = kind;
    g_sched_escape.target_tcb = target_tcb;
    g_sched_escape.resume_pc = pc;
    if (!g_in_scheduler_run) {
        trap_crash("scheduler: escape with no scheduler loop running");
        return;
    }
    // The loop's jump buffer lives on the main fiber's stack; a thread fiber hands the jump over instead.
    if (s_main_fiber && psx_fiber_current() != s_main_fiber) {
        // Raised before the switch, since the main fiber runs as soon as the switch happens.
        g_sched_escape_handover = 1;
        psx_fiber_switch(s_main_fiber);
        trap_crash("scheduler: a thread fiber was resumed after handing over an escape");
        return;
    }
    // Makes the loop's setjmp return 1, which is what triggers landing_reset.
    longjmp(g_scheduler_jmpbuf, 1);
}

void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
        trap_crash(msg);
        return;
    }
    g_sched_top_level_resume = 1;
    // One-shot: the loop lowers it when it runs the interrupt check for the restored PC.
    g_sched_restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    if (!g_in_scheduler_run) {
        // Before the loop runs (a state loaded at start-up) the request waits for it.
        g_sched_escape = PsxSchedEscape{PSX_SCHED_RESUME_AT, 0, pc};
        return;
    }
    psx_sched_escape_to_loop(PSX_SCHED_RESUME_AT, 0, pc);
}

int psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }

void psx_request_return_to_lobby(void) {
    g_return_to_lobby_req = 1;
    // With no loop running only the flag is raised. It also outlives the escape, until it is
    // cleared or the scheduler is reset.
    if (g_in_scheduler_run) psx_sched_escape_to_loop(PSX_SCHED_LOBBY, 0, 0);
}
int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }

// ---- The loop -------------------------------------------------------------------------------------------------------
// Everything a landing must zero: the frames the jump abandoned counted themselves in these.
static void landing_reset(void) {
    psx_snapshot_host_call_reset();
    ModEntryContext none;
    std::memset(&none, 0, sizeof none);
    mod_runtime_function_entry_context_restore(&none);
    overlay_loader_shadow_scheduler_escape_fixup();
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    psx_in_device_service = 0;
    g_call_unit_depth = 0;
    if (g_psx_cyc_local_acc) PSX_RELAXED_STORE(*g_psx_cyc_local_acc, 0);
    PSX_RELAXED_STORE(g_psx_cyc_local_acc, nullptr);
    g_psx_cyc_bb_defer = 0;
    PSX_RELAXED_STORE(g_psx_cyc_batch, 0);
    exc_release_abandoned_locks();
    // A jump out of a running handler abandoned its landing point too; a later unwind must not resume it.
    if (g_psx_in_exception || exception_nest_depth) {
        PSX_RELAXED_STORE(g_psx_in_exception, 0);
        // Passes the flag's new value, so the flag must be cleared first.
        psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_EXCEPTION, g_psx_in_exception != 0);
        exception_nest_depth = 0;
        g_rfe_escape_pending = 0;
        g_exc_escape_reason = 0;
        g_exception_owner_fiber = nullptr;
        g_pending_exception_longjmp = 0;
    }
}

void psx_scheduler_run(CPUState* ctx) {
    g_in_scheduler_run = 1;
    // Keeps a resume stored before the loop started. Any other leftover, such as END from the
    // previous run, would make the loop return at once.
    if (g_sched_escape.kind != PSX_SCHED_RESUME_AT) g_sched_escape.kind = PSX_SCHED_NONE;
    for (;;) {
        // Locals changed after setjmp are not reliable after a jump, so each pass reloads its
        // state from globals and guest RAM. A plain continue gets 0 here and skips the reset,
        // having abandoned no frames.
        if (setjmp(g_scheduler_jmpbuf) != 0) landing_reset();
        uint32_t kind = g_sched_escape.kind;
        if (kind == PSX_SCHED_END || kind == PSX_SCHED_LOBBY) {
            g_in_scheduler_run = 0;
            return;
        }
        if (kind == PSX_SCHED_FATAL) {
            g_in_scheduler_run = 0;
            trap_crash("scheduler: structured FATAL escape");
            return;
        }
        uint32_t pc;
        if (kind == PSX_SCHED_RESUME_AT && g_sched_escape.resume_pc) {
            pc = g_sched_escape.resume_pc;
            ctx->pc = pc;
            // Consumed before guest code or the interrupt check can run, so a request raised from
            // there on is not overwritten.
            g_sched_escape.kind = PSX_SCHED_NONE;
            psx_irq_arm_compiled_resume_pc(pc);
            if (g_sched_restore_edge_check) {
                g_sched_restore_edge_check = 0;
                psx_check_interrupts_dispatch_entry(ctx, pc);
            }
        } else {
            // The request's target_tcb is not read here: guest RAM decides who runs. A switch must
            // therefore set the current TCB before it escapes.
            uint32_t tcb = psx_sched_current_tcb(ctx);
            if (psx_tcb_valid(ctx, tcb)) {
                pc = psx_restore_context_from_tcb(ctx, tcb);
                if (!psx_is_dispatchable(pc)) {
                    char msg[96];
                    std::snprintf(msg, sizeof msg, "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X",
                                  tcb, pc);
                    trap_crash(msg);
                    g_in_scheduler_run = 0;
                    return;
                }
            } else {
                pc = ctx->pc;
            }
            ctx->pc = pc;
            g_sched_escape.kind = PSX_SCHED_NONE;
        }
        psx_dispatch(ctx, pc);

        uint32_t ret = g_sched_return_tcb, cur = psx_sched_current_tcb(ctx);
        bool has_pcb = ctx->read_word(kProcessBlockPtr) != 0;
        // After a change from A to B, ret is A and the current TCB is B; when B's dispatch
        // returns, A becomes current and the next pass restores it. Without a process block there
        // is nothing to compare, so any nonzero ret is taken.
        if ((psx_tcb_valid(ctx, ret) && ret != cur) || (!has_pcb && ret != 0)) {
            g_sched_return_tcb = 0;
            psx_sched_set_current_tcb(ctx, ret);
            g_sched_escape = PsxSchedEscape{PSX_SCHED_SWITCH, ret, 0};
            note_escape(ctx, PSX_SCHED_SWITCH, cur, ret);
            continue;
        }
        uint32_t recover = 0;
        // A recovered PC resumes with the registers as they stand, with no TCB restore; a PC of 0
        // counts as no recovery.
        if (psx_netplay_rb_recover_null_pc(ctx, &recover) && recover) {
            g_sched_escape = PsxSchedEscape{PSX_SCHED_RESUME_AT, 0, recover};
            continue;
        }
        g_sched_escape.kind = PSX_SCHED_END;
        g_in_scheduler_run = 0;
        return;
    }
}

void psx_sched_record_escape(CPUState* ctx, uint32_t kind, uint32_t current, uint32_t target) {
    note_escape(ctx, kind, current, target);
}

void psx_sched_reset(void) {
    g_sched_escape = PsxSchedEscape{0, 0, 0};
    g_sched_return_tcb = 0;
    // Lowers g_in_scheduler_run too, so an escape after this stops the run until psx_scheduler_run
    // is entered again.
    g_sched_top_level_resume = g_sched_restore_edge_check = g_in_scheduler_run = g_return_to_lobby_req = 0;
    g_pc0_reason = 0;
    g_sched_escape_handover = 0;
    std::memset(g_thread_ctx_ring, 0, sizeof g_thread_ctx_ring);
    std::memset(g_sched_escape_ring, 0, sizeof g_sched_escape_ring);
    g_thread_ctx_ring_seq = g_sched_escape_seq = 0;
    PsxFiber* running = psx_fiber_current();
    for (PsxHostThread& t : g_host_threads) {
        // Destroying the running fiber would free the stack this function stands on, and fibers
        // not marked as owned are left alone.
        if (t.owned && t.fiber && t.fiber != running) psx_fiber_destroy(t.fiber);
        t = PsxHostThread{};
    }
}

void psx_sched_env_reset(void) {
    s_mode = -1;
    s_hle_sched_default = 1;
    psx_sched_fiber_env_reset();
}

}  // extern "C"
