/* A dense switch (a jump table reached through JR) driven by generated opcodes: a tiny stack machine. */
#include "diff_program.h"

/* Runs an accumulator through 4000 operations, each generated word giving both opcode and
   argument, and mixes it into the digest every 64th round and at the end. */
static uint32_t step(uint32_t op, uint32_t acc, uint32_t arg) {
  switch (op) {
    case 0: return acc + arg;
    case 1: return acc - arg;
    case 2: return acc ^ (arg << 3);
    case 3: return acc * (arg | 1u);
    /* The second mask keeps a rotation by 0 from shifting by 32, which C leaves undefined. */
    case 4: return (acc << (arg & 31)) | (acc >> ((32 - (arg & 31)) & 31));
    case 5: return acc & ~arg;
    case 6: return acc | (arg >> 5);
    case 7: return (uint32_t)((int32_t)acc >> (arg & 15));
    case 8: return acc < arg ? arg - acc : acc - arg;
    case 9: return (int32_t)acc < (int32_t)arg ? acc + 7u : acc - 11u;
    case 10: return ~acc;
    case 11: return acc + (arg & 0xFFu) * 0x01010101u;
    case 12: return (acc >> 16) | (acc << 16);
    default: return acc + op;
  }
}

uint32_t diff_switch(void) {
  uint32_t seed = 777u, acc = 1u, h = 0u;
  for (int i = 0; i < 4000; i++) {
    uint32_t r = diff_lcg(&seed);
    /* The modulo leaves 0 to 14, so only 14 reaches the default case. */
    acc = step((r >> 27) % 15u, acc, r);
    if ((i & 63) == 0) h = diff_mix(h, acc);
  }
  return diff_mix(h, acc);
}
