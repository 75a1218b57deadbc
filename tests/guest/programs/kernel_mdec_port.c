/* Guest program run by our kernel: a 320 x 240 colour picture, 20 columns of 15 macroblocks, each column its own
   decode command, decoded twice from the same streams. Once by DMA, as a title plays a movie frame: channel 0
   sends the column's command and stream in 32-word blocks while channel 1 takes its output. Once through the data
   port alone, as a title double-buffers its decoding: the next column's command and stream go in by register
   writes before the column decoded last is read out, a macroblock at a time (15-bit macroblocks come block by
   block there, Y1 Y2 Y3 Y4, each put in its place). The same at 24 bits (raster order either way). Prints, per
   depth, how many words of the port picture differ from the DMA picture, the column the port reads could not
   get (if any) and the status once all is read. Results: its TTY. */
#include "kprog.h"
#include "mdec_rules.h"

#define REG(a) KWORD(a)
#define MDEC_DATA 0x1F801820u
#define MDEC_CTRL 0x1F801824u
#define DPCR 0x1F8010F0u
#define MADR(ch) (0x1F801080u + 16u * (ch))
#define BCR(ch) (MADR(ch) + 4u)
#define CHCR(ch) (MADR(ch) + 8u)

#define COLUMNS 20u
#define ROWS 15u
#define COLUMN_HALFWORDS_MAX (ROWS * 6u * 12u + 2u)
/* A column's decode command and stream, padded with end codes to whole 32-word blocks. */
#define COLUMN_WORDS_MAX (1u + COLUMN_HALFWORDS_MAX / 2u + 32u)

static uint32_t s_columns[COLUMNS][COLUMN_WORDS_MAX];
static uint32_t s_column_words[COLUMNS];
static uint32_t s_dma_picture[COLUMNS * ROWS * 192u];
static uint32_t s_port_picture[COLUMNS * ROWS * 192u];

static void send_words(const uint32_t* w, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) REG(MDEC_DATA) = w[i];
}

static void set_command(uint32_t command) {
    for (uint32_t c = 0; c < COLUMNS; c++) s_columns[c][0] = command | (s_column_words[c] - 1u);
}

/* Reads one column's output through the data port into the picture; 0 when the output never came. */
static int read_column(uint32_t column, uint32_t mb_words) {
    uint32_t spins = 0;
    while (REG(MDEC_CTRL) & (1u << 31))
        if (++spins == 200000u) return 0;
    uint32_t* out = s_port_picture + column * ROWS * mb_words;
    for (uint32_t m = 0; m < ROWS; m++, out += mb_words) {
        if (mb_words == 192u) {
            for (uint32_t i = 0; i < 192u; i++) out[i] = REG(MDEC_DATA);
            continue;
        }
        for (uint32_t b = 0; b < 4; b++)
            for (uint32_t row = 0; row < 8; row++)
                for (uint32_t k = 0; k < 4; k++) out[8u * (8u * (b >> 1) + row) + 4u * (b & 1u) + k] = REG(MDEC_DATA);
    }
    return 1;
}

static void picture(const char* name, uint32_t command, uint32_t mb_words) {
    set_command(command);
    for (uint32_t c = 0; c < COLUMNS; c++) {
        REG(MADR(1)) = (uint32_t)(s_dma_picture + c * ROWS * mb_words);
        REG(BCR(1)) = (ROWS * mb_words / 32u) << 16 | 32u;
        REG(CHCR(1)) = 0x01000200u; /* to RAM, block mode */
        REG(MADR(0)) = (uint32_t)s_columns[c];
        REG(BCR(0)) = (s_column_words[c] / 32u) << 16 | 32u;
        REG(CHCR(0)) = 0x01000201u; /* from RAM, block mode */
        while (REG(CHCR(1)) & (1u << 24)) {
        }
        while (REG(CHCR(0)) & (1u << 24)) {
        }
    }
    uint32_t missing = COLUMNS;
    send_words(s_columns[0], s_column_words[0]);
    for (uint32_t c = 0; c < COLUMNS; c++) {
        if (c + 1 < COLUMNS) send_words(s_columns[c + 1], s_column_words[c + 1]);
        if (!read_column(c, mb_words)) {
            missing = c;
            break;
        }
    }
    uint32_t differ = 0;
    for (uint32_t i = 0; i < COLUMNS * ROWS * mb_words; i++) differ += s_port_picture[i] != s_dma_picture[i];
    printf("%s: %u of %u words differ from DMA's", name, differ, COLUMNS * ROWS * mb_words);
    if (missing < COLUMNS) printf(", column %u never came", missing);
    printf(", status 0x%08x\n", REG(MDEC_CTRL));
}

int main(void) {
    uint16_t hw[COLUMN_HALFWORDS_MAX];
    for (uint32_t c = 0; c < COLUMNS; c++) {
        const uint32_t n = mdec_rules_stream(hw, ROWS * 6u, MDEC_RULES_COLOUR_SEED + c);
        uint32_t words = 1u + n / 2u;
        for (uint32_t i = 0; i < n / 2u; i++) s_columns[c][1 + i] = hw[2 * i] | (uint32_t)hw[2 * i + 1] << 16;
        for (; words % 32u; words++) s_columns[c][words] = 0xFE00FE00u;
        s_column_words[c] = words;
    }

    const uint32_t dpcr = REG(DPCR);
    REG(DPCR) = dpcr | 0x88u; /* channels 0 and 1 on */
    REG(MDEC_CTRL) = 0x80000000u;
    REG(MDEC_CTRL) = 0x60000000u; /* DMA in and out */
    REG(MDEC_DATA) = 0x60000000u;
    for (uint32_t i = 0; i < 64; i += 2)
        REG(MDEC_DATA) = (uint16_t)mdec_rules_matrix[i] | (uint32_t)(uint16_t)mdec_rules_matrix[i + 1] << 16;
    REG(MDEC_DATA) = 0x40000001u;
    for (uint32_t i = 0; i < 128; i += 4)
        REG(MDEC_DATA) = mdec_rules_quant(i) | (uint32_t)mdec_rules_quant(i + 1) << 8 |
                         (uint32_t)mdec_rules_quant(i + 2) << 16 | (uint32_t)mdec_rules_quant(i + 3) << 24;

    picture("15-bit", 0x38000000u, 128u);
    picture("24-bit", 0x30000000u, 192u);
    REG(DPCR) = dpcr;
    printf("the end\n");
    return 0;
}
