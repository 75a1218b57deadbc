/* The guest CPU context record shared by generated code, overlay shards, the interpreter, the GTE and the runtime.
 * Included from C (shards, generated modules) and C++; one instance exists per process, owned by the program
 * entry. Emulation thread only. The field order and types are fixed: shards compiled separately rely on them. */
#ifndef TOVRIK_CPU_STATE_H
#define TOVRIK_CPU_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Guest memory access functions; they take no context because there is only one guest machine.
 * Reads return the value in the low bits (the caller sign- or zero-extends); writes store the low bits. */
typedef uint32_t (*PsxReadFn)(uint32_t address);
typedef void (*PsxWriteFn)(uint32_t address, uint32_t value);

/* Register slot of the load-use model that stands for "no register". */
#define PSX_LOAD_DELAY_NO_REG 32u

typedef struct CPUState {
    uint32_t gpr[32];      /* r0-r31; r0 is stored, writers that may touch it write 0 back */
    uint32_t pc;           /* resume PC on entry (0 = function entry); next guest address after a body returns */
    uint32_t hi;           /* high word of a 64-bit product, or the remainder */
    uint32_t lo;           /* low word of a 64-bit product, or the quotient */
    uint32_t cop0[32];     /* coprocessor 0; 12 = SR, 13 = Cause, 14 = EPC */
    uint32_t cop2_data[32];/* GTE data registers, canonical form */
    uint32_t cop2_ctrl[32];/* GTE control registers; 31 = FLAG */
    PsxReadFn read_word;
    PsxWriteFn write_word;
    PsxReadFn read_half;
    PsxWriteFn write_half;
    PsxReadFn read_byte;
    PsxWriteFn write_byte;
    uint64_t muldiv_ready_cycle;        /* guest cycle at which HI/LO become available */
    uint64_t gte_ready_cycle;           /* guest cycle at which the last GTE command completes */
    uint8_t load_delay_countdown[33];   /* load-use countdown per register; slot 32 = no register */
    uint8_t load_delay_index;           /* register whose countdown the next timed step consults */
    uint8_t load_delay_armed_reg;       /* register armed by the latest timed load; 32 = none */
    uint8_t load_delay_last_reg;        /* destination of the latest timed load, armed by the next step; 32 = none */
    uint32_t load_delay_last_latency;   /* latency of the latest timed load, cycles */
} CPUState;

/* Every compiled guest function, continuation stub and entry wrapper. */
typedef void (*PsxGuestFn)(CPUState* ctx);

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_CPU_STATE_H */
