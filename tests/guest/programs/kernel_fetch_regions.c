/* Guest program run by our kernel: instruction fetches from the regions outside RAM and ROM, each run once with the
   handler of console_catch.c. The scratchpad, the interrupt registers and the MDEC's raise a bus error (ExcCode 6,
   EPC the fetched address); the SPU's and the DMA controller's registers run the words they read back: code
   stored there as register values, which sets v0 (or jumps to fetch_landing, which sets it), fetched afresh each
   time. Each prints what the handler saw and v0. Then seven calls into code in the SPU's voices, three of which
   jump to address 0, each printing the v0 it came back with. Results: its TTY. */
#include "console_ops.h"

typedef uint32_t (*Fn)(uint32_t, uint32_t);

#define REG16(a) (*(volatile uint16_t*)(a))
#define SPU_VOICE0 0x1F801C00u
#define DMA0_MADR 0x1F801080u
#define DMA0_BCR 0x1F801084u
#define DMA0_CHCR 0x1F801088u
#define DPCR 0x1F8010F0u
#define DICR 0x1F8010F4u

/* jr ra; addiu v0, zero, 7 */
extern const uint32_t fetch_landing[];
__asm__(".set push\n.set noreorder\n.text\n.globl fetch_landing\nfetch_landing:\n"
        "jr $ra\naddiu $v0, $zero, 7\n.set pop\n");

/* Instruction words put into 16-bit registers, low half first. */
static void put_word16(uint32_t address, uint32_t word) {
    REG16(address) = (uint16_t)word;
    REG16(address + 2) = (uint16_t)(word >> 16);
}

/* Each case's call, made directly (not through a table of pointers), as a title's code would. */
static uint32_t run_case(uint32_t i) {
    switch (i) {
    case 0: return ((Fn)0x1F800000u)(0, 0);
    case 1: return ((Fn)0x1F801070u)(0, 0);
    case 2: return ((Fn)0xBF801074u)(0, 0);
    case 3: return ((Fn)0x1F801820u)(0, 0);
    case 4: return ((Fn)0x9F801824u)(0, 0);
    case 5: return ((Fn)0x1F801C00u)(0, 0);
    case 6:
        put_word16(SPU_VOICE0, 0x24020009u); /* addiu v0, zero, 9: the run fetches what the register holds now */
        return ((Fn)0xBF801C00u)(0, 0);
    case 7: return ((Fn)0x1F801080u)(0, 7);
    default: return ((Fn)0xBF8010F0u)(0, (uint32_t)fetch_landing);
    }
}

typedef struct Case {
    const char* name;
    uint32_t epc; /* the EPC of a bus error (0: the code runs) */
} Case;

int main(void) {
    /* jr ra; addiu v0, zero, 7: what the scratchpad would run if it could. */
    KWORD(0x1F800000u) = 0x03E00008u;
    KWORD(0x1F800004u) = 0x24020007u;
    /* Voice 0: volumes, pitch and start address, ADSR, then the envelope's level (0 while the voice is off) and
       the repeat address: addiu v0, zero, 5; addiu v0, v0, 2; jr ra; nop. */
    put_word16(SPU_VOICE0 + 0x0, 0x24020005u);
    put_word16(SPU_VOICE0 + 0x4, 0x24420002u);
    put_word16(SPU_VOICE0 + 0x8, 0x03E00008u);
    REG16(SPU_VOICE0 + 0xE) = 0;
    /* Channel 0: addu v0, a1, zero (a MADR keeps 24 bits); jr ra; CHCR 0, a nop. */
    KWORD(DMA0_MADR) = 0x00A01021u;
    KWORD(DMA0_BCR) = 0x03E00008u;
    KWORD(DMA0_CHCR) = 0;
    /* DPCR: jr a1; DICR with no interrupt enabled or flagged reads 0, a nop. */
    const uint32_t dpcr = KWORD(DPCR), dicr = KWORD(DICR);
    KWORD(DPCR) = 0x00A00008u;
    KWORD(DICR) = 0x7F000000u;

    const Case cases[] = {
        {"the scratchpad 0x1F800000", 0x1F800000u},
        {"I_STAT 0x1F801070", 0x1F801070u},
        {"I_MASK 0xBF801074", 0xBF801074u},
        {"the MDEC data port 0x1F801820", 0x1F801820u},
        {"the MDEC status 0x9F801824", 0x9F801824u},
        {"the SPU's voice 0 0x1F801C00", 0},
        {"the SPU's voice 0 0xBF801C00, its first word changed", 0},
        {"DMA channel 0 0x1F801080", 0},
        {"DPCR 0xBF8010F0", 0},
    };
    console_catch_install();
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case* c = &cases[i];
        console_catch_reset(1);
        const uint32_t v0 = run_case(i);
        printf("fetch from %s: %u exception(s)", c->name, g_console_catch.count);
        if (g_console_catch.count) {
            printf(", ExcCode %u, EPC ", g_console_catch.code);
            if (g_console_catch.epc == c->epc)
                printf("at the fetched address");
            else
                printf("0x%08x", g_console_catch.epc);
        } else {
            printf(", v0 %u", v0);
        }
        printf("\n");
    }

    /* Seven calls, one into each of voices 1 to 7, whose code adds 1 to a0 into v0 and returns: voices 1 to 4 hold
       it by halfwords (addiu v0, a0, 1; jr ra; ADSR 0, a nop), voices 5 to 7 got addu v0, a0, zero; jr ra; nop
       by word stores, each of which keeps its low halfword, so the words run are addu v0, zero, zero and
       jr zero: a jump to address 0, which ends the call back at its return address. */
    for (uint32_t a = SPU_VOICE0 + 0x10; a < SPU_VOICE0 + 0x80; a += 2) REG16(a) = 0;
    for (uint32_t v = 1; v <= 4; ++v) {
        put_word16(SPU_VOICE0 + 16 * v, 0x24820001u);
        put_word16(SPU_VOICE0 + 16 * v + 4, 0x03E00008u);
    }
    for (uint32_t v = 5; v <= 7; ++v) {
        KWORD(SPU_VOICE0 + 16 * v) = 0x00801021u;
        KWORD(SPU_VOICE0 + 16 * v + 4) = 0x03E00008u;
        KWORD(SPU_VOICE0 + 16 * v + 8) = 0;
    }
    for (uint32_t v = 1; v <= 7; ++v) {
        const uint32_t at = SPU_VOICE0 + 16 * v;
        printf("call %u into the SPU's voice %u 0x%08X: v0 %u\n", v, v, at, ((Fn)at)(10 * v, 0));
    }
    for (uint32_t a = SPU_VOICE0 + 0x10; a < SPU_VOICE0 + 0x80; a += 2) REG16(a) = 0;

    KWORD(DPCR) = dpcr;
    KWORD(DICR) = dicr & 0x00FFFFFFu;
    KWORD(DMA0_MADR) = KWORD(DMA0_BCR) = 0;
    for (uint32_t a = SPU_VOICE0; a < SPU_VOICE0 + 0x10; a += 2) REG16(a) = 0;
    printf("the end\n");
    return 0;
}
