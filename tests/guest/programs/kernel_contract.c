/* Guest program run by our kernel: what compiled title code and the interpreter may differ in, as the
   generated-code contract fixes it. What accesses cost in guest cycles, timed by root counter 2 on the system clock
   (32-, 16- and 8-bit reads of RAM, the BIOS ROM, expansion region 1 and the SPU, stores, a RAM load-add-store
   loop, an 8 KiB GPU DMA transfer in blocks of 1 and of 128 words), each figure in tenths of a cycle per access
   with the loop's own cost taken off; and title code's unaligned word accesses and a signed overflow, with the
   handler of console_catch.c noting any exception. Results: its TTY. */
#include "console_ops.h"

#define COUNT2 KWORD(0x1F801120u)
#define MODE2 KWORD(0x1F801124u)

void timed_nop8(uint32_t addr, uint32_t rounds);
void timed_lw8(uint32_t addr, uint32_t rounds);
void timed_lhu8(uint32_t addr, uint32_t rounds);
void timed_lbu8(uint32_t addr, uint32_t rounds);
void timed_sw8(uint32_t addr, uint32_t rounds);
void timed_sh8(uint32_t addr, uint32_t rounds);
void timed_ram_loop(uint32_t addr, uint32_t rounds);
void unaligned_store(uint32_t addr, uint32_t value);
uint32_t unaligned_load(uint32_t addr);
uint32_t overflowing_add(uint32_t a, uint32_t b);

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

    /* Title code's unaligned word store and load, to RAM and to an I/O port, and an ADD that overflows. */
    console_catch_install();
    static uint8_t bytes[8] __attribute__((aligned(4)));
    for (uint32_t i = 0; i < 8; ++i) bytes[i] = (uint8_t)(0x10u + i);
    console_catch_reset(0);
    unaligned_store((uint32_t)bytes + 2, 0xAABBCCDDu);
    printf("unaligned RAM store: %u exception(s) code %u, bytes %02x %02x %02x %02x %02x %02x\n",
           g_console_catch.count, g_console_catch.code, bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6]);
    console_catch_reset(0);
    const uint32_t loaded = unaligned_load((uint32_t)bytes + 1);
    if (g_console_catch.count)
        printf("unaligned RAM load: %u exception(s) code %u, nothing loaded\n", g_console_catch.count,
               g_console_catch.code);
    else
        printf("unaligned RAM load: no exception, value %08x\n", loaded);
    console_catch_reset(0);
    unaligned_store(0x1F8010C6u, 0x12345678u); /* DMA4 BCR + 2 */
    printf("unaligned I/O store: %u exception(s) code %u\n", g_console_catch.count, g_console_catch.code);
    console_catch_reset(0);
    const uint32_t sum = overflowing_add(0x7FFFFFFFu, 1);
    printf("ADD overflow: %u exception(s), sum %08x\n", g_console_catch.count, sum);
    return 0;
}
