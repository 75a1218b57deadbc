/* The exception handler of console_ops.h: called by our kernel's handler (A0h function 0x40) with the ExcCode,
   the interrupted context in the current TCB; the kernel resumes at the TCB's EPC. Guest code. */
#include "console_ops.h"

#define K_TCB_EPC 0x88
#define K_TCB_CAUSE 0x98
#define K_TCB_RA (8 + 4 * 31)

volatile ConsoleCatch g_console_catch;

static void handler(uint32_t code) {
    const uint32_t tcb = KWORD(KWORD(0x108));
    const uint32_t epc = KWORD(tcb + K_TCB_EPC);
    if (g_console_catch.kernel_return_epc && epc == g_console_catch.kernel_return_epc) {
        /* The kernel's return pops SR's mode stack: a clear previous-mode bit comes back as kernel mode. */
        uint32_t sr;
        __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
        __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr & ~8u));
        KWORD(tcb + K_TCB_EPC) = epc + 4;
        return;
    }
    g_console_catch.count++;
    g_console_catch.code = code;
    g_console_catch.epc = epc;
    g_console_catch.cause = KWORD(tcb + K_TCB_CAUSE);
    KWORD(tcb + K_TCB_EPC) = g_console_catch.resume_at_ra ? KWORD(tcb + K_TCB_RA) : epc + 4;
}

void console_catch_install(void) { KWORD(0x200 + 4 * 0x40) = (uint32_t)handler; }

void console_catch_reset(int resume_at_ra) {
    g_console_catch.count = 0;
    g_console_catch.code = 0;
    g_console_catch.epc = 0;
    g_console_catch.cause = 0;
    g_console_catch.resume_at_ra = resume_at_ra;
}
