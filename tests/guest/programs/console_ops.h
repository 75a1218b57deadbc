/* The operations of console_ops.S (the stores with a whole register value among them), and a handler for the exceptions the kernel does not take itself (its A0h
   function 0x40 slot) that notes what it saw and resumes the program. Guest code. */
#ifndef TOVRIK_CONSOLE_OPS_H
#define TOVRIK_CONSOLE_OPS_H

#include "kprog.h"

uint32_t op_reserved(void);
void store8(uint32_t address, uint32_t value);
void store16(uint32_t address, uint32_t value);
uint32_t op_cop0_unassigned(void);
extern const uint32_t op_reserved_word[];

/* What the handler saw since console_catch_reset. */
typedef struct ConsoleCatch {
    uint32_t count, code, epc, cause;
    int resume_at_ra; /* 1: resume at the interrupted code's ra (a call that never ran), else after EPC's word */
    /* An exception at this EPC is the program's way back to kernel mode: not counted, the interrupted code resumes
       after the word in kernel mode (0: none). */
    uint32_t kernel_return_epc;
} ConsoleCatch;
extern volatile ConsoleCatch g_console_catch;

void console_catch_install(void);
void console_catch_reset(int resume_at_ra);

#endif
