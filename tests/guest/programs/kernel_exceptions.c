/* Guest program run by our kernel: the operations where the console raises an exception or goes on, each run once
   with the handler of console_catch.c: instruction fetches from the scratchpad (which holds a function that would
   set v0 = 7) and from I/O ports, a reserved opcode, a COP0 operation with no function, GP1 09h and unassigned GP1
   commands. Each prints what the handler saw, the EPC named against the address the case expects. Results: its
   TTY. */
#include "console_ops.h"

typedef uint32_t (*Fn)(void);

#define GP1 KWORD(0x1F801814u)

/* Each case's operation. Called directly (not through a table of pointers), so that the code generator sees the
   operations of console_ops.S as functions and compiles them into the title. */
static uint32_t run_case(uint32_t i) {
    switch (i) {
    case 0: return ((Fn)0x1F800000u)();
    case 1: return ((Fn)0x9F800100u)();
    case 2: return ((Fn)0x1F801820u)();
    case 3: return ((Fn)0xBF801070u)();
    case 4: return op_reserved();
    case 5: return op_cop0_unassigned();
    case 6:
        GP1 = 0x09000001u;
        return 3;
    default:
        GP1 = 0x0A000000u;
        GP1 = 0x20000000u;
        GP1 = 0x3FFFFFFFu;
        return 3;
    }
}

typedef struct Case {
    const char* name;
    uint32_t epc;     /* the EPC the case expects (0: none) */
    int resume_at_ra; /* a fetch that never ran resumes after the call */
} Case;

int main(void) {
    /* jr ra; addiu v0, zero, 7: what the scratchpad would run if it could. */
    KWORD(0x1F800000u) = 0x03E00008u;
    KWORD(0x1F800004u) = 0x24020007u;
    KWORD(0x1F800100u) = 0x03E00008u;
    KWORD(0x1F800104u) = 0x24020007u;
    const Case cases[] = {
        {"fetch from the scratchpad 0x1F800000", 0x1F800000u, 1},
        {"fetch from the scratchpad 0x9F800100", 0x9F800100u, 1},
        {"fetch from the MDEC data port 0x1F801820", 0x1F801820u, 1},
        {"fetch from I_STAT 0xBF801070", 0xBF801070u, 1},
        {"reserved opcode 0xFC000000", (uint32_t)op_reserved_word, 0},
        {"COP0 operation 0x43E00000", 0, 0},
        {"GP1 09h", 0, 0},
        {"GP1 0Ah, 20h, 3Fh", 0, 0},
    };
    console_catch_install();
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case* c = &cases[i];
        console_catch_reset(c->resume_at_ra);
        const uint32_t v0 = run_case(i);
        printf("%s: %u exception(s)", c->name, g_console_catch.count);
        if (g_console_catch.count) {
            printf(", ExcCode %u, EPC ", g_console_catch.code);
            if (g_console_catch.epc == c->epc)
                printf("at the expected address");
            else
                printf("0x%08x", g_console_catch.epc);
        }
        if (!c->resume_at_ra) printf(", v0 %u", v0);
        printf("\n");
    }
    printf("the end\n");
    return 0;
}
