/* The GTE from C: moves to and from its registers and its commands as instruction words, for the demo's mesh
 * code (demo_cube.c, demo_mesh.c). Guest code. */
#ifndef TOVRIK_DEMO_GTE_H
#define TOVRIK_DEMO_GTE_H

#include <stdint.h>

/* COP2 moves and commands. Two instructions stand between a register load and the command that reads it, and one
 * between a move out of the GTE and its use: the R3000A's hazards, kept here so the compiler needs no knowledge
 * of them. */
#define GTE_CTC(reg, v) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop\n\tnop" : : "r"(v))
#define GTE_MTC(reg, v) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop\n\tnop" : : "r"(v))
#define GTE_MFC(reg, out) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(out))
#define GTE_CMD(word) __asm__ volatile("nop\n\tnop\n\t.word " #word)
#define GTE_RTPT() GTE_CMD(0x4A280030)
#define GTE_NCLIP() GTE_CMD(0x4B400006)
#define GTE_AVSZ3() GTE_CMD(0x4B58002D)

static inline uint32_t pack(int32_t lo, int32_t hi) { return ((uint32_t)hi << 16) | ((uint32_t)lo & 0xFFFFu); }

#define GTE_NCCT() GTE_CMD(0x4B18043F)
#define GTE_NCCS() GTE_CMD(0x4B08041B)

#endif
