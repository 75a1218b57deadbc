/* Interrupt safe points, exception delivery and system calls beyond what psx_contract.h already declares for
 * generated code: the cycle-check query, the delivery predicate, the state-restore unwind and the dispatchability
 * test. Included from C and C++. Emulation thread.
 *
 * Non-local jumps. A delivered exception leaves guest code by longjmp to the delivery's landing point, and a thread
 * switch, savestate resume, lobby request or fatal escape by longjmp to the scheduler loop. Every host frame between
 * the jump and its target is abandoned without unwinding, so those frames must own nothing with a destructor (no
 * C++ objects that own memory, no locks, no buffers). The frames a jump may cross are: generated guest bodies and
 * continuation stubs, the dispatchers (psx_dispatch, psx_dispatch_call and the runners behind them), the
 * interpreter's loop, psx_check_interrupts and its _at/_dispatch_entry forms, psx_syscall, psx_unknown_dispatch,
 * savestate_poll and whatever a guest handler calls. */
#ifndef TOVRIK_PSX_EXCEPTIONS_H
#define TOVRIK_PSX_EXCEPTIONS_H

#include <stdint.h>

#include "cpu_state.h"
#include "psx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

/* (Whether a check already ran at this cycle for this PC, psx_interrupts_checked_at_current_cycle:
 * psx_safe_point.h.) */
/* 1 when a check now would deliver (or perform a deferred switch); 0 in a frozen span. Counts the reason. */
int psx_interrupt_delivery_needed(CPUState* ctx);
/* Unwinds the innermost delivery with value 2 after a state was loaded inside its handler; returns at once when
 * no handler runs. */
void psx_restore_state_escape(void);
/* PC != 0 and != the exception sentinel. */
int psx_is_dispatchable(uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_EXCEPTIONS_H */
