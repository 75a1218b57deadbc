/* mdec_rules.exe: the MDEC's output as a title takes it, which a test compares with its own decode of the same
   stream. The program decodes the colour stream below four times and the monochrome one once and uploads what it
   reads into VRAM:
   - pass A: 15-bit by DMA channels 0 and 1, each 16 x 16 macroblock in raster order to (16 m, 0);
   - pass B: the same decode read through the data port, 32 words (one 8 x 8 block, Y1 Y2 Y3 Y4) at a time, each
     block to its place at (64 + 16 m + 8 (b & 1), 8 (b >> 1)): the same picture when the blocks come in that order;
     the status before each block's read goes to MDEC_RULES_STATUS;
   - pass C: the monochrome stream at 4 bits through the data port, 8 words a block, each block as a 2 x 8 rectangle
     of halfwords (four 4-bit samples each) at (128 + 2 b, 0);
   - pass D: 24-bit with signed output by DMA, each macroblock as 24 x 16 halfwords at (160 + 24 m, 0).
   Shared by the program and its test. Plain C: compiled for the guest and the host. */
#ifndef MDEC_RULES_H
#define MDEC_RULES_H
#include <stdint.h>

#define MDEC_RULES_DONE        0x801FF000u /* GUEST_DONE_MAGIC at the end */
#define MDEC_RULES_IDLE        0x801FF004u /* status before pass B's decode command */
#define MDEC_RULES_PENDING     0x801FF008u /* status once its parameters are in */
#define MDEC_RULES_STATUS      0x801FF010u /* status before each block's read: macroblock m, block b at 4 (4 m + b) */
#define MDEC_RULES_AFTER       0x801FF030u /* status once every block was read */
#define MDEC_RULES_OUT         0x80100000u /* DMA output */
#define MDEC_RULES_STREAM      0x80110000u /* the decode command and its stream, for DMA channel 0 */

#define MDEC_RULES_MACROBLOCKS 2
#define MDEC_RULES_MONO_BLOCKS 4

/* Command 3: the transform matrix, M[u][x] = round(32768 k(u) cos((2x + 1) u pi / 16)), k(0) = 1/sqrt(2), row by
   row. */
static const int16_t mdec_rules_matrix[64] = {
    23170,  23170,  23170,  23170,  23170,  23170,  23170,  23170,  32138,  27246,  18205,  6393,   -6393,
    -18205, -27246, -32138, 30274,  12540,  -12540, -30274, -30274, -12540, 12540,  30274,  27246,  -6393,
    -32138, -18205, 18205,  32138,  6393,   -27246, 23170,  -23170, -23170, 23170,  23170,  -23170, -23170,
    23170,  18205,  -32138, 6393,   27246,  -27246, -6393,  32138,  -18205, 12540,  -30274, 30274,  -12540,
    -12540, 30274,  -30274, 12540,  6393,   -18205, 27246,  -32138, 32138,  -27246, 18205,  -6393,
};

/* Command 2 (both tables): the luminance bytes, then the chrominance bytes. */
static inline uint8_t mdec_rules_quant(uint32_t i) {
    return (uint8_t)(i < 64 ? 2u + (i * 3u) % 29u : 3u + ((i - 64u) * 5u) % 23u);
}

/* The run-length halfwords of `blocks` blocks into `out` (room for 12 a block): a DC word of scale s and a value,
   then up to six (run, value) terms and the end code 0xFE00, from a little generator. Returns the count. */
static inline uint32_t mdec_rules_stream(uint16_t* out, uint32_t blocks, uint32_t seed) {
    uint32_t n = 0, s = seed;
    for (uint32_t b = 0; b < blocks; b++) {
        s = s * 1103515245u + 12345u;
        const uint32_t scale = 1u + ((s >> 16) & 7u);
        s = s * 1103515245u + 12345u;
        out[n++] = (uint16_t)(scale << 10 | (((s >> 16) % 600u - 300u) & 0x3FFu));
        s = s * 1103515245u + 12345u;
        const uint32_t terms = (s >> 16) % 7u;
        for (uint32_t t = 0; t < terms; t++) {
            s = s * 1103515245u + 12345u;
            const uint32_t run = (s >> 16) % 6u;
            s = s * 1103515245u + 12345u;
            out[n++] = (uint16_t)(run << 10 | (((s >> 16) % 121u - 60u) & 0x3FFu));
        }
        out[n++] = 0xFE00u;
    }
    if (n & 1u) { /* whole words: one more (zero) term in the last block */
        out[n - 1] = 0;
        out[n++] = 0xFE00u;
    }
    return n;
}
#define MDEC_RULES_COLOUR_SEED 0x1234u
#define MDEC_RULES_MONO_SEED   0x9876u

#endif
