/* Shared by the guest programs our kernel runs (kernel_*.c): the registers kcrt0.S noted at the entry, and small
   helpers the programs print their findings with. Guest code. */
#ifndef TOVRIK_KPROG_H
#define TOVRIK_KPROG_H

#include <stdint.h>

#include "kcall.h"

/* What the program was entered with (kcrt0.S). */
typedef struct KEntry {
    uint32_t sp, fp, sr, a0, a1, gp;
} KEntry;
extern KEntry kcrt0_entry;

#define KWORD(a) (*(volatile uint32_t*)(a))

/* The bytes of a buffer as two-digit hexadecimal numbers, separated by spaces. */
static inline void kprog_hex(const char* label, const uint8_t* p, uint32_t n) {
    printf("%s", label);
    for (uint32_t i = 0; i < n; ++i) printf(" %02x", p[i]);
    printf("\n");
}

#endif
