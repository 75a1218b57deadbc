/* Signed and unsigned division and remainder of 32-bit and 64-bit values, negative operands included (never a
   zero divisor, never the overflowing minimum divided by -1: both are undefined in C). */
#include "diff_program.h"

uint32_t diff_sdiv(void) {
  uint32_t seed = 31337u, h = 0u;
  for (int i = 0; i < 600; i++) {
    int32_t n = (int32_t)diff_lcg(&seed);
    int32_t d = (int32_t)diff_lcg(&seed) >> (i % 29);
    if (d == 0) d = -7;
    if (n == INT32_MIN && d == -1) d = 3;
    h = diff_mix(h, (uint32_t)(n / d));
    h = diff_mix(h, (uint32_t)(n % d));
    uint32_t un = (uint32_t)n, ud = (uint32_t)d | 1u;
    h = diff_mix(h, un / ud ^ un % ud);
    int64_t wn = (int64_t)n * 1048576 - (int64_t)i * 977;
    int64_t wd = (int64_t)d * ((i & 1) ? 3 : -5);
    h = diff_mix(h, (uint32_t)(wn / wd));
    h = diff_mix(h, (uint32_t)(uint64_t)(wn % wd));
    uint64_t uw = ((uint64_t)un << 32) | ud;
    uint64_t uq = uw / ((uint64_t)ud * 3u + 1u);
    h = diff_mix(h, (uint32_t)(uq >> 32) ^ (uint32_t)uq ^ (uint32_t)(uw % 1000003u));
  }
  return h;
}
