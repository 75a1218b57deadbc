/* Compile-time check of the CPUState layout that separately built shards depend on; compiled as C so the
 * contract header is proven C-clean. No code, no thread. */
#include <stddef.h>
#include "cpu_state.h"

_Static_assert(offsetof(CPUState, pc) == 128, "CPUState.pc moved");
_Static_assert(offsetof(CPUState, cop0) == 140, "CPUState.cop0 moved");
_Static_assert(offsetof(CPUState, cop2_data) == 268, "CPUState.cop2_data moved");
_Static_assert(offsetof(CPUState, cop2_ctrl) == 396, "CPUState.cop2_ctrl moved");
_Static_assert(offsetof(CPUState, read_word) == 528, "CPUState.read_word moved");
_Static_assert(offsetof(CPUState, muldiv_ready_cycle) == 576, "CPUState.muldiv_ready_cycle moved");
_Static_assert(offsetof(CPUState, load_delay_countdown) == 592, "CPUState.load_delay_countdown moved");
_Static_assert(offsetof(CPUState, load_delay_last_reg) == 627, "CPUState.load_delay_last_reg moved");
_Static_assert(offsetof(CPUState, load_delay_last_latency) == 628, "CPUState.load_delay_last_latency moved");
_Static_assert(sizeof(CPUState) == 632, "CPUState size changed");

/* The helper family must compile as C in the form generated code and shards use. */
#define PSX_HELPERS_INLINE
#include "psx_helpers.h"
