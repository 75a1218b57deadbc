// The published sizes of the active hook tables, which the dispatchers and the interpreter test before they look
// for a hook. Apart from the session so that a program using the interpreter does not pull the session in. Written
// by the session's resets and plugin activation on the main (guest) thread; read by the guest thread.
#include <cstdint>

#include "cpu/interp_neighbours.h"
#include "psx_contract.h"

extern "C" {
uint32_t g_psx_mod_function_entry_hooks = 0;
int g_psx_mod_guest_functions = 0;
uint32_t g_psx_mod_instruction_hooks = 0;
int g_mod_boot_plan_pending = 0;
}
