/* The value computed by recurse.exe: a recursion 400 calls deep whose every level works on the value its call
   returned (no tail call for the compiler to turn into a loop), walked three times. Plain C, compiled for the
   guest and the host. */
#ifndef TOVRIK_RECURSE_KERNEL_H
#define TOVRIK_RECURSE_KERNEL_H
#include <stdint.h>

static __attribute__((noinline)) uint32_t recurse_walk(uint32_t n, uint32_t x) {
  if (n == 0) return x;
  const uint32_t r = recurse_walk(n - 1, x * 1664525u + 1013904223u);
  return (r ^ (r >> 7)) + n * 0x9E3779B9u;
}

static uint32_t recurse_kernel(volatile const uint32_t* seed_src) {
  uint32_t acc = *seed_src;
  for (uint32_t k = 0; k < 3; ++k) acc = recurse_walk(400u, acc + k);
  return acc;
}
#endif
