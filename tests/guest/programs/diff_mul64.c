/* 64-bit arithmetic: products of 32-bit and 64-bit operands, signed and unsigned, shifts and a 64-bit
   multiply-accumulate, the kind of code that needs the runtime's own 64-bit helpers on the guest. */
#include "diff_program.h"

uint32_t diff_mul64(void) {
  uint32_t seed = 0xBADC0DEu, h = 0u;
  uint64_t acc = 0x0123456789ABCDEFull;
  for (int i = 0; i < 500; i++) {
    uint32_t a = diff_lcg(&seed), b = diff_lcg(&seed);
    uint64_t u = (uint64_t)a * b;
    int64_t s = (int64_t)(int32_t)a * (int32_t)b;
    uint64_t wide = ((uint64_t)a << 32 | b) * (acc | 1u);
    acc = acc * 6364136223846793005ull + u;
    acc ^= (uint64_t)s >> (i & 31);
    acc += wide << (i % 13);
    int64_t sh = s >> (i % 40);
    h = diff_mix(h, (uint32_t)(u >> 32));
    h = diff_mix(h, (uint32_t)s ^ (uint32_t)((uint64_t)sh >> 32));
    h = diff_mix(h, (uint32_t)(wide >> 17));
  }
  return diff_mix(diff_mix(h, (uint32_t)acc), (uint32_t)(acc >> 32));
}
