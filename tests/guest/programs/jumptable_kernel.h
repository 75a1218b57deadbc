/* The value computed by jumptable.exe: a dense switch that GCC compiles into a jump table (a JR through a word
   loaded from a table into case code that nothing else branches to). Plain C, compiled for the guest and the
   host. */
#ifndef TOVRIK_JUMPTABLE_KERNEL_H
#define TOVRIK_JUMPTABLE_KERNEL_H
#include <stdint.h>

static uint32_t jumptable_kernel(volatile const uint32_t* seed_src) {
  uint32_t x = *seed_src, acc = 0x9E3779B9u;
  for (int i = 0; i < 200; ++i) {
    x = x * 1664525u + 1013904223u;
    switch ((x >> 24) & 7u) {
      case 0: acc += x; break;
      case 1: acc ^= x >> 3; break;
      case 2: acc = (acc << 7) | (acc >> 25); break;
      case 3: acc -= (uint32_t)i * 77u; break;
      case 4: acc ^= 0xA5A5A5A5u; acc += 3; break;
      case 5: acc = acc * 33u + (x & 0xFFu); break;
      case 6: acc += acc >> 11; break;
      default: acc = ~acc; break;
    }
  }
  return acc;
}
#endif
