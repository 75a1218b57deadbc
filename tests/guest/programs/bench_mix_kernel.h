/* The compute-heavy work of bench_mix.exe, the program the code-generation benchmark runs interpreted and
   generated: word, halfword and byte traffic through a small table, shifts, compares, branches and a multiply
   every eighth step, as a title's inner loops have them. Plain C, compiled for the guest and the host. */
#ifndef TOVRIK_BENCH_MIX_KERNEL_H
#define TOVRIK_BENCH_MIX_KERNEL_H
#include <stdint.h>

static uint32_t bench_mix_kernel(volatile const uint32_t* seed_src, uint32_t rounds) {
  uint32_t table[64];
  uint16_t halves[64];
  uint8_t bytes[64];
  uint32_t x = *seed_src, acc = 0;
  for (int i = 0; i < 64; ++i) {
    x = x * 1664525u + 1013904223u;
    table[i] = x;
    halves[i] = (uint16_t)(x >> 7);
    bytes[i] = (uint8_t)(x >> 13);
  }
  for (uint32_t r = 0; r < rounds; ++r) {
    uint32_t k = (acc ^ r) & 63u;
    uint32_t w = table[k];
    acc += w >> (r & 15u);
    acc ^= (uint32_t)halves[(k + 5u) & 63u] << 3;
    if ((int32_t)acc < 0)
      acc = (acc << 1) | 1u;
    else
      acc += bytes[(k * 3u) & 63u];
    if ((r & 7u) == 0) acc += w * 0x9E3779B1u;
    table[k] = w + acc;
  }
  return acc;
}
#endif
