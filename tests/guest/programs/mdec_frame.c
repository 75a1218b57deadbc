/* Guest test program: a movie frame through the MDEC. Command 3 (the textbook matrix) and command 2 (the tables)
   go by register writes; the decode command with its stream goes by DMA channel 0 in 32-word blocks while
   channel 1 takes the output into RAM; the program waits for channel 1's completion interrupt (DICR, IRQ 3) in
   its own handler. Once at 24-bit, once at 15-bit with bit 15. Results: mdec_frame.h. */
#include <stdint.h>

#include "mdec_frame.h"
#include "mdec_frame_stream.h"

#define REG(a) (*(volatile uint32_t*)(a))
#define MDEC_DATA 0x1F801820u
#define MDEC_CTRL 0x1F801824u
#define I_STAT 0x1F801070u
#define I_MASK 0x1F801074u
#define DPCR 0x1F8010F0u
#define DICR 0x1F8010F4u
#define MADR(ch) (0x1F801080u + 16u * (ch))
#define BCR(ch) (MADR(ch) + 4u)
#define CHCR(ch) (MADR(ch) + 8u)

extern const uint32_t mdec_irq_handler[], mdec_irq_handler_end[];

/* The decode command word followed by its stream: channel 0 sends them as one transfer. */
static uint32_t s_decode[1 + MDEC_FRAME_STREAM_WORDS];

static void set_sr(uint32_t v) { __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(v)); }

static void send_command(uint32_t command, const uint32_t* params, uint32_t n) {
    REG(MDEC_DATA) = command;
    for (uint32_t i = 0; i < n; i++) REG(MDEC_DATA) = params[i];
}

static void decode_pass(uint32_t command, uint32_t out, uint32_t out_words, uint32_t irqs) {
    s_decode[0] = command | MDEC_FRAME_STREAM_WORDS;
    for (uint32_t i = 0; i < MDEC_FRAME_STREAM_WORDS; i++) s_decode[1 + i] = mdec_frame_stream[i];
    REG(MADR(1)) = out;
    REG(BCR(1)) = (out_words / 32u) << 16 | 32u;
    REG(CHCR(1)) = 0x01000200u; /* to RAM, block mode, start */
    REG(MADR(0)) = (uint32_t)s_decode;
    REG(BCR(0)) = ((1u + MDEC_FRAME_STREAM_WORDS) / 32u) << 16 | 32u;
    REG(CHCR(0)) = 0x01000201u; /* from RAM, block mode, start */
    while (REG(MDEC_FRAME_IRQS) < irqs) {
    }
}

void guest_main(void) {
    set_sr(0); /* no interrupts while the vector changes */
    volatile uint32_t* vec = (volatile uint32_t*)0x80000080u;
    for (const uint32_t* p = mdec_irq_handler; p != mdec_irq_handler_end; p++) *vec++ = *p;
    REG(MDEC_FRAME_IRQS) = 0;
    REG(MDEC_FRAME_DONE) = 0;

    REG(I_STAT) = 0;
    REG(I_MASK) = 1u << 3;
    REG(DPCR) |= 0x88u;                   /* channels 0 and 1 on */
    REG(DICR) = 1u << 23 | 1u << (16 + 1); /* master enable, channel 1 completion */
    set_sr(0x401u);                       /* IEc, IM2 */

    REG(MDEC_CTRL) = 0x80000000u; /* reset */
    REG(MDEC_CTRL) = 0x60000000u; /* DMA in and out */
    send_command(0x60000000u, mdec_frame_matrix, 32);
    send_command(0x40000001u, mdec_frame_tables, 32);

    decode_pass(0x30000000u, MDEC_FRAME_OUT24, MDEC_FRAME_MACROBLOCKS * 768u / 4u, 1);
    REG(MDEC_FRAME_STATUS24) = REG(MDEC_CTRL);
    decode_pass(0x3A000000u, MDEC_FRAME_OUT15, MDEC_FRAME_MACROBLOCKS * 512u / 4u, 2);
    REG(MDEC_FRAME_STATUS15) = REG(MDEC_CTRL);
    REG(MDEC_FRAME_DICR) = REG(DICR);
    REG(MDEC_FRAME_DONE) = GUEST_DONE_MAGIC;
}
