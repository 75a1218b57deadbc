/* The differential guest programs: each diff_<name>.c defines `uint32_t diff_<name>(void)`, a deterministic digest
   of some work, built both for the guest (run by the CPU tests in the interpreter) and for the host (the expected
   value). Plain C with fixed-width types only, so both builds compute the same thing. */
#ifndef TOVRIK_DIFF_PROGRAM_H
#define TOVRIK_DIFF_PROGRAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t diff_crc32(void);
uint32_t diff_sort(void);
uint32_t diff_switch(void);
uint32_t diff_mul64(void);
uint32_t diff_sdiv(void);
uint32_t diff_strings(void);

/* A small generator shared by the programs (same sequence on both builds). */
static inline uint32_t diff_lcg(uint32_t* s) {
  *s = *s * 1664525u + 1013904223u;
  return *s;
}

static inline uint32_t diff_mix(uint32_t h, uint32_t v) {
  h ^= v;
  h *= 0x01000193u;
  return h ^ (h >> 15);
}

#ifdef __cplusplus
}
#endif

#endif
