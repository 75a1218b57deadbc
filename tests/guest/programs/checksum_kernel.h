/* The checksum computed by checksum.exe: a loop of ALU, load/store (byte, halfword, word, signed and unsigned),
   multiply/divide and branch work. Plain C, compiled for the guest and natively for the host, so a test knows
   the value the guest must store. The seed comes through a volatile so that no compiler folds the loop. */
#ifndef TOVRIK_CHECKSUM_KERNEL_H
#define TOVRIK_CHECKSUM_KERNEL_H
#include <stdint.h>

static uint32_t checksum_kernel(volatile const uint32_t* seed_src) {
  uint8_t bytes[64];
  uint16_t halves[32];
  uint32_t words[16];
  uint32_t x = *seed_src;
  for (int i = 0; i < 64; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = (uint8_t)(x >> 16);
  }
  for (int i = 0; i < 32; ++i) halves[i] = (uint16_t)(bytes[2 * i] | (bytes[2 * i + 1] << 8)) ^ (uint16_t)(i * 0x3131);
  for (int i = 0; i < 16; ++i) words[i] = ((uint32_t)halves[2 * i] << 16 | halves[2 * i + 1]) + (uint32_t)i;

  uint32_t sum = 0x811C9DC5u;
  for (int round = 0; round < 8; ++round) {
    for (int i = 0; i < 16; ++i) {
      uint32_t w = words[i];
      int32_t s = (int32_t)w;
      int32_t sb = (int8_t)bytes[(i * 5 + round) & 63];
      int32_t sh = (int16_t)halves[(i * 3 + round) & 31];
      sum ^= w;
      sum = (sum << 5) | (sum >> 27);
      sum += (uint32_t)(sb * sh);                       /* signed multiply */
      uint64_t wide = (uint64_t)w * (uint64_t)(sum | 1u); /* unsigned multiply, both halves */
      sum ^= (uint32_t)wide ^ (uint32_t)(wide >> 32);
      int64_t swide = (int64_t)s * (int64_t)sh;
      sum += (uint32_t)(swide >> 32);
      if (sh != 0) {                                     /* signed divide and remainder */
        sum += (uint32_t)(s / sh);
        sum ^= (uint32_t)(s % sh);
      }
      uint32_t d = (uint32_t)(uint8_t)bytes[i] + 1u;     /* unsigned divide and remainder */
      sum += w / d + w % d;
      if ((int32_t)sum < 0)
        sum = ~sum;
      else if (sum & 4u)
        sum -= (uint32_t)sb;
      sum += (uint32_t)(s >> (i & 31)) + (w >> ((i + round) & 31)) + (uint32_t)(sb < sh) + (w < sum);
    }
    words[round & 15] = sum;
    bytes[round] = (uint8_t)sum;
    halves[round] = (uint16_t)(sum >> 8);
  }
  return sum;
}
#endif
