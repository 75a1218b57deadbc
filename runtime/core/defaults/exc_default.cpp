// Stand-in for interrupt safe points, exception delivery and the guest kernel's system calls until the core provides
// them: safe points deliver nothing, there is never a delivered exception to unwind, and a SYSCALL stops the run
// because nothing here can perform it. A crash report is written as the real one does. Emulation thread.
#include <cstdio>

#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"
#include "psx_contract.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT int g_pc0_reason = 0;
TOVRIK_DEFAULT void psx_check_interrupts(CPUState*) {}
TOVRIK_DEFAULT void psx_check_interrupts_at(CPUState*, uint32_t) {}
TOVRIK_DEFAULT void psx_check_interrupts_dispatch_entry(CPUState*, uint32_t) {}
TOVRIK_DEFAULT void psx_rfe_mark_escape(void) {}
TOVRIK_DEFAULT void psx_rfe_escape_check(CPUState*) {}
TOVRIK_DEFAULT void trap_crash(const char* message) {
    if (std::FILE* f = std::fopen("psx_crash.txt", "w")) {
        std::fprintf(f, "%s\n", message ? message : "");
        std::fclose(f);
    }
    psx_fatal_halt(message);
}
TOVRIK_DEFAULT void psx_exception_longjmp(void) { trap_crash("exception unwind without a delivered exception"); }
TOVRIK_DEFAULT int psx_syscall(CPUState* ctx, uint32_t code) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "SYSCALL 0x%05X @ PC=0x%08X: no guest kernel services in this build", code,
                  ctx ? ctx->pc : 0u);
    trap_crash(msg);
    return 1;
}
// No safe point has run yet at any cycle, no RFE escape or asynchronous RFE resume is ever pending.
TOVRIK_DEFAULT int psx_interrupts_checked_at_current_cycle(uint32_t) { return 0; }
TOVRIK_DEFAULT int psx_rfe_escape_pending(void) { return 0; }
TOVRIK_DEFAULT uint32_t psx_async_rfe_take_resume_pc(void) { return 0; }
}
