// What SIO0 and the memory cards use of the diagnostics and debug server (the poll, the SIO write log, the card
// data watch and read summaries, the event ring: core/machine_hook_calls.h) and of the CPU (the guest machine core's
// services come from core/psx_devices.h and core/psx_memory.h). Included by runtime/input sources. Guest thread.
#pragma once
#include <stdint.h>

#include "core/machine_hook_calls.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// The compiled function last entered through the dispatch table, and the PC of the last store compiled code ran.
extern uint32_t g_debug_current_func_addr;
extern uint32_t g_debug_last_store_pc;

#ifdef __cplusplus
}
#endif
