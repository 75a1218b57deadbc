// State shared by the safe point, the delivery and the scheduler sources of the core; nothing outside
// runtime/core/exc_*.cpp, sched_*.cpp and syscall_*.cpp includes it. Emulation thread.
#pragma once
#include <stdint.h>

#include "core/psx_sched.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_SR_IEC 0x1u
#define PSX_SR_IM2 0x400u
#define PSX_SR_BEV 0x400000u
#define PSX_CAUSE_IP2 0x400u

// The interrupt-enable stack of SR (bits 0-5): push on exception entry, pop on RFE.
static inline uint32_t exc_sr_push(uint32_t sr) { return (sr & ~0x3Fu) | ((sr & 0xFu) << 2); }
static inline uint32_t exc_sr_pop(uint32_t sr) { return (sr & ~0x3Fu) | ((sr >> 2) & 0xFu); }
static inline int exc_same_pc(uint32_t a, uint32_t b) { return ((a ^ b) & 0x1FFFFFFFu) == 0; }

extern uint32_t s_compiled_interrupt_resume_pc;
extern uint8_t s_defer_switch_pending;
extern uint32_t s_defer_switch_target, s_defer_switch_from;

// The resume hint of a safe point: the interpreter's safe resume PC, else the compiled resume PC.
uint32_t exc_resume_hint(void);
// Delivers the pending interrupt (the caller has decided it must); may leave by a non-local jump.
void exc_deliver(CPUState* ctx);
// The switch postponed by a delivery, performed at a full check with no handler running.
void exc_deferred_switch(CPUState* ctx);
// Cause IP2 of the context from I_STAT & I_MASK, and of the interrupt controller's own Cause pointer.
void exc_refresh_ip2(CPUState* ctx);
// Called on a fiber that was switched back to: takes a scheduler escape or exception unwind waiting for it.
void sched_take_pending_jumps(void);
// Zeroes the safe point's latches and bookkeeping counters, and with `diagnostics` also the path and reason
// counters (part of psx_exc_reset_state and psx_exc_resync_state).
void psx_exc_safe_point_reset(int diagnostics);
// Gives back the lockstep recording locks of safe points that a scheduler escape abandoned.
void exc_release_abandoned_locks(void);
// The lock count was zeroed wholesale (a restore): the safe point holds none any more.
void exc_forget_held_locks(void);
// Stops with "fatal: exception sentinel ... persisted in TCB ... resume PC (where)".
void psx_sched_halt_sentinel(uint32_t tcb, const char* where);
// Adds an entry to the scheduler's escape ring.
void psx_sched_record_escape(CPUState* ctx, uint32_t kind, uint32_t current, uint32_t target);
// Forgets the cached PSX_FIBER_STACK_KB (part of psx_sched_env_reset).
void psx_sched_fiber_env_reset(void);
// Set by a thread fiber that hands a scheduler escape to the main fiber.
extern int g_sched_escape_handover;

#ifdef __cplusplus
}
#endif
