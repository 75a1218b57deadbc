/* Guest test program: the MDEC's output as a title takes it (mdec_rules.h). Matrix and tables by register writes;
   the colour stream decoded at 15 bits by DMA and through the data port, at 24 bits by DMA, and the monochrome one
   at 4 bits through the data port; whatever the program reads goes into VRAM by GP0 A0h. */
#include <stdint.h>

#include "guest_results.h"
#include "mdec_rules.h"

#define REG(a) (*(volatile uint32_t*)(a))
#define MDEC_DATA 0x1F801820u
#define MDEC_CTRL 0x1F801824u
#define GP0 0x1F801810u
#define DPCR 0x1F8010F0u
#define MADR(ch) (0x1F801080u + 16u * (ch))
#define BCR(ch) (MADR(ch) + 4u)
#define CHCR(ch) (MADR(ch) + 8u)

static uint16_t s_colour[MDEC_RULES_MACROBLOCKS * 6 * 12 + 2];
static uint16_t s_mono[MDEC_RULES_MONO_BLOCKS * 12 + 2];
static uint32_t s_colour_words, s_mono_words;

static void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t* words) {
    REG(GP0) = 0xA0000000u;
    REG(GP0) = (y << 16) | x;
    REG(GP0) = (h << 16) | w;
    for (uint32_t i = 0; i < w * h / 2; i++) REG(GP0) = words[i];
}

static void send_params(const uint16_t* hw, uint32_t words) {
    for (uint32_t i = 0; i < words; i++) REG(MDEC_DATA) = hw[2 * i] | (uint32_t)hw[2 * i + 1] << 16;
}

/* A colour decode by DMA: channel 1 takes `out_words` into MDEC_RULES_OUT while channel 0 sends the command and
   its stream as one transfer. */
static void decode_by_dma(uint32_t command, uint32_t out_words) {
    volatile uint32_t* cmd = (volatile uint32_t*)MDEC_RULES_STREAM;
    cmd[0] = command | s_colour_words;
    for (uint32_t i = 0; i < s_colour_words; i++) cmd[1 + i] = s_colour[2 * i] | (uint32_t)s_colour[2 * i + 1] << 16;
    REG(MADR(1)) = MDEC_RULES_OUT;
    REG(BCR(1)) = (out_words / 32u) << 16 | 32u;
    REG(CHCR(1)) = 0x01000200u; /* to RAM, block mode */
    REG(MADR(0)) = MDEC_RULES_STREAM;
    REG(BCR(0)) = 1u + s_colour_words;
    REG(CHCR(0)) = 0x01000001u; /* from RAM, all words as one transfer */
    while (REG(CHCR(1)) & (1u << 24)) {
    }
}

void guest_main(void) {
    s_colour_words = mdec_rules_stream(s_colour, MDEC_RULES_MACROBLOCKS * 6, MDEC_RULES_COLOUR_SEED) / 2;
    s_mono_words = mdec_rules_stream(s_mono, MDEC_RULES_MONO_BLOCKS, MDEC_RULES_MONO_SEED) / 2;
    REG(DPCR) |= 0x88u; /* channels 0 and 1 on */
    REG(MDEC_CTRL) = 0x80000000u;
    REG(MDEC_CTRL) = 0x60000000u; /* DMA in and out */
    REG(MDEC_DATA) = 0x60000000u;
    send_params((const uint16_t*)mdec_rules_matrix, 32);
    REG(MDEC_DATA) = 0x40000001u;
    for (uint32_t i = 0; i < 128; i += 4)
        REG(MDEC_DATA) = mdec_rules_quant(i) | (uint32_t)mdec_rules_quant(i + 1) << 8 |
                         (uint32_t)mdec_rules_quant(i + 2) << 16 | (uint32_t)mdec_rules_quant(i + 3) << 24;

    /* A: 15-bit by DMA. */
    const uint32_t* out = (const uint32_t*)MDEC_RULES_OUT;
    decode_by_dma(0x38000000u, MDEC_RULES_MACROBLOCKS * 128u);
    for (uint32_t m = 0; m < MDEC_RULES_MACROBLOCKS; m++) upload(16u * m, 0, 16, 16, out + 128u * m);

    /* B: 15-bit through the data port, a block at a time. */
    REG(MDEC_RULES_IDLE) = REG(MDEC_CTRL);
    REG(MDEC_DATA) = 0x38000000u | s_colour_words;
    send_params(s_colour, s_colour_words);
    REG(MDEC_RULES_PENDING) = REG(MDEC_CTRL);
    uint32_t block[48];
    for (uint32_t m = 0; m < MDEC_RULES_MACROBLOCKS; m++)
        for (uint32_t b = 0; b < 4; b++) {
            REG(MDEC_RULES_STATUS + 4u * (4u * m + b)) = REG(MDEC_CTRL);
            for (uint32_t i = 0; i < 32; i++) block[i] = REG(MDEC_DATA);
            upload(64u + 16u * m + 8u * (b & 1u), 8u * (b >> 1), 8, 8, block);
        }
    REG(MDEC_RULES_AFTER) = REG(MDEC_CTRL);

    /* C: 4-bit monochrome through the data port. */
    REG(MDEC_DATA) = 0x20000000u | s_mono_words;
    send_params(s_mono, s_mono_words);
    for (uint32_t b = 0; b < MDEC_RULES_MONO_BLOCKS; b++) {
        for (uint32_t i = 0; i < 8; i++) block[i] = REG(MDEC_DATA);
        upload(128u + 2u * b, 0, 2, 8, block);
    }

    /* D: 24-bit, signed, by DMA. */
    decode_by_dma(0x34000000u, MDEC_RULES_MACROBLOCKS * 192u);
    for (uint32_t m = 0; m < MDEC_RULES_MACROBLOCKS; m++) upload(160u + 24u * m, 0, 24, 16, out + 192u * m);
    REG(MDEC_RULES_DONE) = GUEST_DONE_MAGIC;
}
