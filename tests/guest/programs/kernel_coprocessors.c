/* Guest program run by our kernel: the loads, stores and operations of the coprocessors the console lacks
   (coprocessor_ops.S), each run once with the handler of console_catch.c, with its coprocessor unusable and usable:
   SR's CU bit clear and set, and for coprocessor 0 kernel and user mode (kernel mode may always use it). Each
   prints what the handler saw (ExcCode, Cause's CE and branch-delay bits, the EPC named against the word or branch
   the case expects) and v0, which counts the instructions around the word. Then such a word in a delay slot, also
   where the return or branch is a function's first word, and last a reserved opcode in a delay slot, which names
   its branch the same way. Results: its TTY. */
#include "console_ops.h"

typedef uint32_t (*Op)(uint32_t);

uint32_t op_lwc0(uint32_t), op_swc0(uint32_t), op_lwc1(uint32_t), op_swc1(uint32_t), op_mfc1(uint32_t),
    op_ctc1(uint32_t), op_cop1(uint32_t), op_lwc3(uint32_t), op_swc3(uint32_t), op_mtc3(uint32_t),
    op_cop3(uint32_t), op_cop1_in_slot(uint32_t), op_reserved_in_slot(uint32_t), call_cop1_entry_jr(uint32_t),
    call_cop1_entry_beq(uint32_t);
extern const uint32_t op_cop1_in_slot_jr[], op_reserved_in_slot_jr[], op_cop1_entry_jr[], op_cop1_entry_beq[],
    run_user_return[];
uint32_t run_user(Op fn, uint32_t sr, uint32_t arg);

#define CU(n) (0x10000000u << (n))
#define KUSEG(a) ((uint32_t)(a) & 0x1FFFFFFFu)

static uint32_t get_sr(void) {
    uint32_t v;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(v));
    return v;
}
static void set_sr(uint32_t v) { __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(v)); }

/* The word the loads and stores name: the coprocessors take nothing from it and put nothing in it. */
static volatile uint32_t s_data = 0x13579BDFu;

/* Each case's operation, called directly (not through a table of pointers), so that the code generator sees the
   operations of coprocessor_ops.S as functions and compiles them into the title. */
static uint32_t run_op(uint32_t i, uint32_t arg) {
    switch (i) {
    case 0: return op_lwc0(arg);
    case 1: return op_swc0(arg);
    case 2: return op_lwc1(arg);
    case 3: return op_swc1(arg);
    case 4: return op_mfc1(arg);
    case 5: return op_ctc1(arg);
    case 6: return op_cop1(arg);
    case 7: return op_lwc3(arg);
    case 8: return op_swc3(arg);
    case 9: return op_mtc3(arg);
    case 10: return op_cop3(arg);
    case 11: return op_cop1_in_slot(arg);
    case 12: return op_reserved_in_slot(arg);
    case 13: return call_cop1_entry_jr(arg);
    default: return call_cop1_entry_beq(arg);
    }
}

typedef struct Case {
    const char* name;
    uint32_t op; /* run_op's number */
    uint32_t cop;
    Op fn; /* its function, whose second word is the coprocessor's */
} Case;

static const Case kCases[] = {
    {"LWC0", 0, 0, op_lwc0}, {"SWC0", 1, 0, op_swc0}, {"LWC1", 2, 1, op_lwc1}, {"SWC1", 3, 1, op_swc1},
    {"MFC1", 4, 1, op_mfc1}, {"CTC1", 5, 1, op_ctc1}, {"COP1", 6, 1, op_cop1}, {"LWC3", 7, 3, op_lwc3},
    {"SWC3", 8, 3, op_swc3}, {"MTC3", 9, 3, op_mtc3}, {"COP3", 10, 3, op_cop3},
};

static void report(const char* name, const char* mode, uint32_t cop, uint32_t usable, uint32_t want_epc, uint32_t v0) {
    printf("%s, %s, CU%u %s: %u exception(s)", name, mode, cop, usable ? "set" : "clear", g_console_catch.count);
    if (g_console_catch.count) {
        const uint32_t cause = g_console_catch.cause;
        printf(", ExcCode %u, CE %u, BD %u, EPC ", g_console_catch.code, (cause >> 28) & 3u, cause >> 31);
        if (g_console_catch.epc == want_epc)
            printf("at the expected address");
        else
            printf("0x%08x", g_console_catch.epc);
    }
    printf(", v0 %u\n", v0);
}

int main(void) {
    const uint32_t sr0 = get_sr();
    const uint32_t kernel_sr = sr0 & ~(CU(0) | CU(1) | CU(3));
    console_catch_install();
    g_console_catch.kernel_return_epc = KUSEG(run_user_return);

    /* Kernel mode: coprocessor 0 always usable, 1 and 3 by their CU bits. */
    for (uint32_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i)
        for (uint32_t usable = 0; usable < 2; ++usable) {
            const Case* c = &kCases[i];
            console_catch_reset(0);
            set_sr(kernel_sr | (usable ? CU(c->cop) : 0));
            const uint32_t v0 = run_op(c->op, (uint32_t)&s_data);
            set_sr(sr0);
            report(c->name, "kernel mode", c->cop, usable, (uint32_t)c->fn + 4, v0);
        }

    /* User mode, from the code's KUSEG alias with the data's: coprocessor 0 only by CU0. */
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t usable = 0; usable < 2; ++usable) {
            console_catch_reset(0);
            const uint32_t user_sr = (kernel_sr & ~0x3Fu) | 2u | (usable ? CU(0) : 0);
            const uint32_t v0 = run_user((Op)KUSEG(kCases[i].fn), user_sr, KUSEG(&s_data));
            report(kCases[i].name, "user mode", 0, usable, KUSEG(kCases[i].fn) + 4, v0);
        }

    /* In a delay slot: the exception names the branch and sets the branch-delay bit; the handler resumes at the
       return address. */
    for (uint32_t usable = 0; usable < 2; ++usable) {
        console_catch_reset(1);
        set_sr(kernel_sr | (usable ? CU(1) : 0));
        const uint32_t v0 = run_op(11, 0);
        set_sr(sr0);
        report("COP1 in a delay slot", "kernel mode", 1, usable, (uint32_t)op_cop1_in_slot_jr, v0);
    }
    /* In the delay slot of a function's first word, a return and a branch (the branch taken sets v0 = 1, the call
       sets it to 3 before): the same, the EPC naming the function's first word. */
    for (uint32_t shape = 0; shape < 2; ++shape)
        for (uint32_t usable = 0; usable < 2; ++usable) {
            console_catch_reset(1);
            set_sr(kernel_sr | (usable ? CU(1) : 0));
            const uint32_t v0 = run_op(13 + shape, 0);
            set_sr(sr0);
            report(shape ? "COP1 in the delay slot of a function's first word (beq)"
                         : "COP1 in the delay slot of a function's first word (jr)",
                   "kernel mode", 1, usable, (uint32_t)(shape ? op_cop1_entry_beq : op_cop1_entry_jr), v0);
        }
    console_catch_reset(1);
    const uint32_t v0 = run_op(12, 0);
    printf("a reserved opcode in a delay slot: %u exception(s), ExcCode %u, BD %u, EPC %s, v0 %u\n",
           g_console_catch.count, g_console_catch.code, g_console_catch.cause >> 31,
           g_console_catch.epc == (uint32_t)op_reserved_in_slot_jr ? "at the branch" : "elsewhere", v0);

    printf("the word the loads and stores named: 0x%08x\n", s_data);
    printf("the end\n");
    return 0;
}
