/* Guest program run by our kernel: what accesses cost in guest cycles, timed by root counter 2 on the system clock:
   32-, 16- and 8-bit reads of RAM, the BIOS ROM, expansion region 1 and the SPU, SPU stores, a RAM
   load-add-store loop, and an 8 KiB GPU DMA transfer in blocks of 1 and of 128 words. Each figure is printed in
   tenths of a cycle per access (the loop's own cost taken off). Results: its TTY. */
#include "kprog.h"

#define COUNT2 KWORD(0x1F801120u)
#define MODE2 KWORD(0x1F801124u)

void timed_nop8(uint32_t addr, uint32_t rounds);
void timed_lw8(uint32_t addr, uint32_t rounds);
void timed_lhu8(uint32_t addr, uint32_t rounds);
void timed_lbu8(uint32_t addr, uint32_t rounds);
void timed_sw8(uint32_t addr, uint32_t rounds);
void timed_sh8(uint32_t addr, uint32_t rounds);
void timed_ram_loop(uint32_t addr, uint32_t rounds);

enum { NOP8, LW8, LHU8, LBU8, SW8, SH8, RAM_LOOP };

/* Cycles of `rounds` rounds of loop `which` at addr. The loops are called directly, so that the code generator
   compiles each of them into the title. */
static uint32_t cycles(int which, uint32_t addr, uint32_t rounds) {
    const uint32_t t0 = COUNT2;
    switch (which) {
    case NOP8: timed_nop8(addr, rounds); break;
    case LW8: timed_lw8(addr, rounds); break;
    case LHU8: timed_lhu8(addr, rounds); break;
    case LBU8: timed_lbu8(addr, rounds); break;
    case SW8: timed_sw8(addr, rounds); break;
    case SH8: timed_sh8(addr, rounds); break;
    default: timed_ram_loop(addr, rounds); break;
    }
    return (COUNT2 - t0) & 0xFFFFu;
}

#define ROUNDS 32u

/* Tenths of a cycle per access of loop `which` at addr, beyond the loop's own. */
static uint32_t per_access(int which, uint32_t addr) {
    const uint32_t base = cycles(NOP8, addr, ROUNDS), c = cycles(which, addr, ROUNDS);
    return c > base ? (c - base) * 10u / (8u * ROUNDS) : 0;
}

static uint32_t s_ram_word;
static uint32_t s_gpu_block[2048];

/* Cycles from the start of an 8 KiB GPU transfer (a 64 x 64 upload) in blocks of `size` words to its end. */
static uint32_t gpu_dma(uint32_t size) {
    KWORD(0x1F8010F0u) |= 0x800u;          /* DPCR: channel 2 on */
    KWORD(0x1F801814u) = 0x04000002u;      /* GP1 04h: DMA from the CPU */
    KWORD(0x1F801810u) = 0xA0000000u;      /* GP0 A0h: an upload of 64 x 64 at (0, 256) */
    KWORD(0x1F801810u) = 256u << 16;
    KWORD(0x1F801810u) = (64u << 16) | 64u;
    KWORD(0x1F8010A0u) = (uint32_t)s_gpu_block;
    KWORD(0x1F8010A4u) = ((2048u / size) << 16) | size;
    const uint32_t t0 = COUNT2;
    KWORD(0x1F8010A8u) = 0x01000201u;      /* blocks, from RAM, start */
    while (KWORD(0x1F8010A8u) & 0x01000000u) {
    }
    return (COUNT2 - t0) & 0xFFFFu;
}

int main(void) {
    MODE2 = 0;
    const uint32_t ram = (uint32_t)&s_ram_word;
    printf("RAM LW %u LHU %u LBU %u SW %u\n", per_access(LW8, ram), per_access(LHU8, ram),
           per_access(LBU8, ram), per_access(SW8, ram));
    printf("BIOS ROM LW %u LHU %u LBU %u\n", per_access(LW8, 0xBFC00000u), per_access(LHU8, 0xBFC00000u),
           per_access(LBU8, 0xBFC00000u));
    printf("expansion 1 LW %u LHU %u LBU %u\n", per_access(LW8, 0x1F000000u),
           per_access(LHU8, 0x1F000000u), per_access(LBU8, 0x1F000000u));
    printf("SPU LW %u LHU %u SH %u\n", per_access(LW8, 0x1F801DA8u), per_access(LHU8, 0x1F801DAAu),
           per_access(SH8, 0x1F801D80u));
    printf("RAM load-add-store loop %u per round\n", cycles(RAM_LOOP, ram, 256) * 10u / 256u);
    const uint32_t one = gpu_dma(1), many = gpu_dma(128);
    printf("GPU DMA 8 KiB: blocks of 1 %u cycles, of 128 %u cycles\n", one, many);
    return 0;
}
