// Stand-in for the generated-code contract's dispatchers and title glue, and for exception delivery and the guest
// scheduler, until they land: no compiled title code exists, nothing is pending at a safe point, and a trap the
// interpreter cannot hand to a kernel stops the program instead of passing for success. Emulation thread.
#include <cstdio>

#include "cpu/interp_neighbours.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
// ---- Contract: bail protocol state, dispatch, title glue ----------------------------------------------------------
TOVRIK_DEFAULT int g_psx_call_bail = 0;
TOVRIK_DEFAULT int g_psx_dispatch_depth = 0;
TOVRIK_DEFAULT uint64_t g_psx_bail_first = 0, g_psx_bail_resolved = 0, g_psx_bail_flattened = 0;
TOVRIK_DEFAULT int psx_dispatch_call(CPUState*, uint32_t target, uint32_t) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "no dispatcher for the guest call to 0x%08X", target);
    psx_fatal_halt(msg);
    return 0;
}
TOVRIK_DEFAULT int psx_game_text_native_ok(uint32_t) { return 0; }
TOVRIK_DEFAULT int psx_game_text_native_ok_full(uint32_t) { return 0; }
TOVRIK_DEFAULT int psx_game_address_in_text(uint32_t) { return 0; }
TOVRIK_DEFAULT int psx_game_is_function_entry(uint32_t) { return 0; }
TOVRIK_DEFAULT int psx_dispatch_game_compiled(CPUState*, uint32_t) { return 0; }

// ---- Exceptions, safe points, traps ----------------------------------------------------------------------------------
TOVRIK_DEFAULT void psx_check_interrupts(CPUState*) {}
TOVRIK_DEFAULT void psx_check_interrupts_at(CPUState*, uint32_t) {}
TOVRIK_DEFAULT int psx_interrupts_checked_at_current_cycle(uint32_t) { return 0; }
TOVRIK_DEFAULT void psx_exception_longjmp(void) { psx_fatal_halt("exception-return sentinel reached with no delivery to unwind"); }
TOVRIK_DEFAULT void psx_rfe_mark_escape(void) {}
TOVRIK_DEFAULT void psx_rfe_escape_check(CPUState*) {}
TOVRIK_DEFAULT int psx_rfe_escape_pending(void) { return 0; }
TOVRIK_DEFAULT uint32_t psx_async_rfe_take_resume_pc(void) { return 0; }
TOVRIK_DEFAULT int psx_syscall(CPUState* ctx, uint32_t code) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "SYSCALL 0x%05X @ PC=0x%08X with no exception delivery", code, ctx->pc);
    psx_fatal_halt(msg);
    return 1;
}
TOVRIK_DEFAULT void psx_break(CPUState* ctx, uint32_t code) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", ctx->pc, code);
    psx_fatal_halt(msg);
}
TOVRIK_DEFAULT void psx_bail_record(uint32_t, uint32_t, uint32_t, uint32_t) {}
}
