// Exception delivery state and the guest thread scheduler as the rest of the runtime sees them: the scheduler loop
// and its escapes, thread control blocks, the legacy fiber records, snapshot safety and diagnostics. The calls that
// generated code makes are in psx_exceptions.h. Emulation thread only.
#pragma once
#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "psx_contract.h"
#include "psx_exceptions.h"

struct PsxFiber;

#ifdef __cplusplus
extern "C" {
#endif

// ---- Exception delivery -----------------------------------------------------------------------------------------
extern jmp_buf exception_jmpbuf;            // landing point of the innermost delivery
extern uint64_t g_exc_setjmp_epoch;         // bumped at every delivery
extern struct PsxFiber* g_exception_owner_fiber;
extern int g_pending_exception_longjmp;     // unwind value waiting for the owner fiber (0 none)
extern int g_rfe_escape_pending;
extern uint32_t g_exc_escape_reason;        // 0 none, 1 RFE, 2 ChangeThread in the handler, 3 via the sentinel
extern uint32_t g_exception_real_epc;
extern int exception_nest_depth;
extern uint64_t exception_entries_total, exception_reentry_blocks, post_exception_cooldown_until;
extern uint32_t dispatch_count;             // evaluated checks since the last vblank
extern uint64_t g_irq_deliver_count, g_vblank_deliver_count, g_cdrom_deliver_count;
extern uint64_t g_exc_cycles_total, g_exc_exits_total, g_exc_call_bail_anomalies;
extern uint64_t g_exc_src_deliveries[12], g_exc_src_cycles[12];  // bits 0-10, then no hardware source
extern uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;

// Last delivery outcome: 0x100 delivered, 0x201 nested refused, 0x202 cooldown, 0x203 IEc clear, 0x204 masked by SR.
uint32_t psx_irq_last_outcome(void);

// One delivery, entry half then exit half (ring of 4096, indexed by sequence & 0xFFF).
typedef struct PsxIrqCtxRecord {
    uint64_t seq, entry_cycle;
    uint32_t frame, i_stat, i_mask, sr, probe_word, cd_dma_active, vblank_pending, dma_depth;
    uint32_t resume_candidate, epc, exit_pc, exit_reason, same_thread, regs_restored;
    uint32_t v0, v0_saved, v1, v1_saved, ra, ra_saved;
    uint32_t reentries, sp, site, reserved;
    uint64_t exit_cycle;
} PsxIrqCtxRecord;
extern PsxIrqCtxRecord g_irqctx_ring[4096];
extern uint64_t g_irqctx_seq;
void interrupts_log_last_vblank_irqctx(const char* label);

void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
uint64_t psx_exception_setjmp_epoch(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);
int psx_irq_resume_context_snapshot_site(void);
void psx_get_freeze_diag(uint64_t* total_checks, uint32_t* dispatch_count, int* in_exception,
                         uint64_t* cooldown_left, uint64_t* entries, uint64_t* reentry_blocks);
void psx_interrupt_delivery_diag(uint64_t* need_defer, uint64_t* need_irq, uint64_t* skip_none, uint64_t* skip_sr,
                                 uint64_t* skip_cooldown, uint64_t* skip_nested);
void psx_interrupt_check_path_diag(uint64_t* entry, uint64_t* fast_sr, uint64_t* fast_none, uint64_t* total,
                                   uint64_t* eval, uint64_t* deliveries);

// Host calls in flight that make a savestate unsafe.
void psx_snapshot_host_call_begin(void);
uint32_t psx_snapshot_host_call_end(void);
void psx_snapshot_host_call_reset(void);
uint32_t psx_snapshot_host_call_depth(void);
void psx_snapshot_host_call_restore(uint32_t depth);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);

// A guest thread switch postponed to the next full check at dispatch depth 0.
int psx_exc_deferred_switch_pending(uint32_t* from, uint32_t* target);

// Puts the delivery bookkeeping back to its boot value: nesting, latches, the deferred switch, escape state, the
// dispatch depth, the interpreter's resume hand-over and every counter (interrupts_init).
void psx_exc_reset_state(void);
// The same after a state restore, minus the dispatch depth and the diagnostic counters, plus the lockstep record
// suppression count (interrupts_resync_after_restore).
void psx_exc_resync_state(void);
// Forgets the cached environment switches (PSX_EXC_CLEAR_RESUME_LATCH, PSX_SAME_THREAD_RESTORE, PSX_DEFER_SWITCH).
void psx_exc_env_reset(void);

// ---- Scheduler loop and escapes ------------------------------------------------------------------------------------
enum {
    PSX_SCHED_NONE = 0, PSX_SCHED_SWITCH = 1, PSX_SCHED_RESUME_AT = 2, PSX_SCHED_END = 3, PSX_SCHED_LOBBY = 4,
    PSX_SCHED_FATAL = 5,
};
typedef struct PsxSchedEscape {
    uint32_t kind, target_tcb, resume_pc;
} PsxSchedEscape;
extern PsxSchedEscape g_sched_escape;
extern jmp_buf g_scheduler_jmpbuf;
extern uint32_t g_sched_return_tcb;
extern int g_sched_top_level_resume, g_sched_restore_edge_check, g_in_scheduler_run, g_return_to_lobby_req;
// (Why the resume PC was last cleared, g_pc0_reason, is the contract's: psx_contract.h.)

// Runs guest threads until the guest ends (kind 3) or the lobby is requested (kind 4).
void psx_scheduler_run(CPUState* ctx);
// Leaves every frame for the scheduler loop with escape {kind, target, pc}. From a legacy thread fiber it first
// switches to the main fiber, which takes the jump. Outside the loop it records the escape and stops the program.
void psx_sched_escape_to_loop(uint32_t kind, uint32_t target_tcb, uint32_t pc);
// Savestate resume at `pc`: marks the top-level resume and the edge check, arms the compiled resume PC and jumps
// to the loop (before the loop runs, the request waits for it). A non-dispatchable PC stops with
// "savestate restore: non-dispatchable resume PC 0x%08X".
void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
// Sets the request; inside the loop also escapes with kind 4, which ends the loop.
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);
// The front end's default kind (1 = the high-level TCB scheduler); PSX_HLE_SCHEDULER, when non-empty, overrides it:
// a value beginning with "0" selects the legacy fibers, anything else the high-level scheduler. Decided once.
void psx_hle_scheduler_set_default(int hle);
int psx_hle_scheduler_enabled(void);

// ---- Thread control blocks (guest RAM, through the context's access functions) ------------------------------------
enum { PSX_TCB_BYTES = 192, PSX_TCB_RUNNABLE = 0x4000, PSX_TCB_LIVE = 0x1000 };
typedef struct GuestThreadControlBlock {
    uint32_t status;      // +0
    uint32_t unused4;     // +4
    uint32_t r0_slot;     // +8, never written
    uint32_t gpr[31];     // +0x0C: r1..r31
    uint32_t resume_pc;   // +0x88
    uint32_t hi, lo;      // +0x8C, +0x90
    uint32_t sr, cause;   // +0x94, +0x98
    uint32_t tail[9];
} GuestThreadControlBlock;

// Inside the table at 0x110 (size at 0x114), on the 192-byte slot grid; a zero base or size makes none valid.
int psx_tcb_valid(CPUState* ctx, uint32_t tcb);
// The TCB named by the process block whose address is at 0x108; 0 when that word is 0 (set: nothing then).
uint32_t psx_sched_current_tcb(CPUState* ctx);
void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb);
// Saves r1-r31 except k0, HI, LO, SR (enable stack pushed) and Cause with `resume_pc`; a sentinel resume PC stops.
void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
void psx_save_context_to_tcb(CPUState* ctx, uint32_t tcb, uint32_t resume_pc);
// Loads the same (SR popped, IP2 refreshed), sets k0 to the resume PC and returns it; a sentinel stops (returns 0).
uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t tcb);
// The status word of a valid TCB, else 0.
uint32_t psx_tcb_state(CPUState* ctx, uint32_t tcb);

// 256-entry rings of nine words each.
typedef struct PsxThreadCtxRecord {
    uint32_t seq, frame, kind, tcb, resume_pc, sp, ra, sr, epc;  // kind 0 save, 1 restore
} PsxThreadCtxRecord;
typedef struct PsxSchedEscapeRecord {
    uint32_t seq, frame, kind, current_tcb, target_tcb, zero, pc, ra, sp;
} PsxSchedEscapeRecord;
extern PsxThreadCtxRecord g_thread_ctx_ring[256];
extern uint32_t g_thread_ctx_ring_seq;
extern PsxSchedEscapeRecord g_sched_escape_ring[256];
extern uint32_t g_sched_escape_seq;

// ---- Legacy scheduler: one host fiber per guest thread --------------------------------------------------------------
typedef struct PsxHostThread {
    uint32_t tcb;
    struct PsxFiber* fiber;
    struct PsxFiber* return_fiber;
    uint32_t return_tcb;
    CPUState* ctx;
    uint32_t in_use, owned, finished;
} PsxHostThread;
enum { PSX_HOST_THREADS = 32 };
extern PsxHostThread g_host_threads[PSX_HOST_THREADS];
extern struct PsxFiber* s_main_fiber;
// The in-use record of `tcb`, or null.
PsxHostThread* psx_find_host_thread(uint32_t tcb);
// The first free record, zeroed and in use; a full table stops with "BIOS thread fiber table full" (null).
PsxHostThread* psx_alloc_host_thread(void);
// Start routine of a thread fiber (its parameter is the record): runs the thread, then returns to the fiber that
// switched to it first.
void psx_thread_fiber_entry(void* record);
// PSX_FIBER_STACK_KB (read once) in bytes.
size_t psx_fiber_stack_bytes(void);
// ChangeThread under the legacy scheduler (a1 = target TCB); the result is psx_syscall's.
int psx_sched_legacy_change_thread(CPUState* ctx, uint32_t target);
// The ChangeThread fallback: the current thread resumes from its TCB; inside a handler the delivery unwinds.
int psx_sched_change_thread_fallback(CPUState* ctx);

// Puts the scheduler back to its boot state: flags, rings, escape, legacy records (their fibers are freed).
void psx_sched_reset(void);
void psx_sched_env_reset(void);

#ifdef __cplusplus
}
#endif
