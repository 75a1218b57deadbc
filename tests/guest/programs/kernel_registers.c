/* Guest program run by our kernel: registers read back after a store, each row printed as "name: value". The
   serial ports' MODE and CTRL (what the console keeps of them), then values the runtime fixes where the console
   differs: GPUSTAT's interlace field with interlace off, I/O stores of a byte or halfword that count only their low
   bits, expansion region 2 and a 16-bit CD-ROM read, the DMA registers kept as written, a looping GPU linked list
   that ends, the MDEC's idle status. Each register the kernel uses is put back. Results: its TTY. */
#include "console_ops.h"

#define REG32(a) KWORD(a)
#define REG16(a) (*(volatile uint16_t*)(a))

#define SIO0_MODE 0x1F801048u
#define SIO0_CTRL 0x1F80104Au
#define SIO1_MODE 0x1F801058u
#define SIO1_CTRL 0x1F80105Au
#define SIO1_BAUD 0x1F80105Eu
#define GP1 0x1F801814u
#define GPUSTAT 0x1F801814u
#define T2_TARGET 0x1F801128u
#define DMA_MADR(ch) (0x1F801080u + 16u * (ch))
#define DMA_BCR(ch) (0x1F801084u + 16u * (ch))
#define DMA_CHCR(ch) (0x1F801088u + 16u * (ch))
#define DPCR 0x1F8010F0u
#define DICR 0x1F8010F4u
#define MDEC_STATUS 0x1F801824u

static void row(const char* name, uint32_t value) { printf("%s: 0x%08x\n", name, value); }

/* A linked list of one empty node that names itself as the next: the console's DMA would walk it for ever. */
static uint32_t s_loop_node;

int main(void) {
    const uint16_t sio0_mode = REG16(SIO0_MODE), sio0_ctrl = REG16(SIO0_CTRL);

    REG16(SIO1_MODE) = 0x0078;
    row("SIO1 MODE after storing 0x0078", REG16(SIO1_MODE));
    REG16(SIO1_MODE) = 0xFFFF;
    row("SIO1 MODE after storing 0xFFFF", REG16(SIO1_MODE));
    REG16(SIO1_CTRL) = 0xFFAF;
    row("SIO1 CTRL after storing 0xFFAF", REG16(SIO1_CTRL));
    REG16(SIO1_BAUD) = 0x00DC;
    row("SIO1 BAUD after storing 0x00DC", REG16(SIO1_BAUD));
    REG16(SIO0_MODE) = 0xFFFF;
    row("SIO0 MODE after storing 0xFFFF", REG16(SIO0_MODE));
    REG16(SIO0_CTRL) = 0x2FAC;
    row("SIO0 CTRL after storing 0x2FAC", REG16(SIO0_CTRL));
    REG16(SIO0_CTRL) = sio0_ctrl;
    REG16(SIO0_MODE) = sio0_mode;

    REG32(GP1) = 0x08000001u; /* 320x240, NTSC, 15-bit, interlace off */
    row("GPUSTAT bit 13 with interlace off", (REG32(GPUSTAT) >> 13) & 1u);

    REG32(T2_TARGET) = 0xABCD;
    store8(T2_TARGET, 0x1234);
    row("root counter 2 target after a byte store of 0x1234 over 0xABCD", REG32(T2_TARGET));
    REG32(DMA_BCR(4)) = 0;
    store16(DMA_BCR(4), 0x12345678u);
    row("DMA4 BCR after a halfword store of 0x12345678", REG32(DMA_BCR(4)));
    row("expansion region 2 word 0x1F802000", REG32(0x1F802000u));
    row("CD-ROM halfword 0x1F801800", REG16(0x1F801800u));
    REG32(DMA_MADR(4)) = 0xFFFFFFFFu;
    row("DMA4 MADR after storing 0xFFFFFFFF", REG32(DMA_MADR(4)));
    REG32(DMA_MADR(4)) = 0;
    REG32(DMA_CHCR(6)) = 0x00000001u;
    row("DMA6 CHCR after storing 0x00000001", REG32(DMA_CHCR(6)));
    REG32(DMA_CHCR(6)) = 0;
    const uint32_t dicr = REG32(DICR);
    REG32(DICR) = 0x00007FFFu;
    row("DICR after storing 0x00007FFF", REG32(DICR));
    REG32(DICR) = dicr & 0x00FFFFFFu;

    const uint32_t dpcr = REG32(DPCR);
    REG32(DPCR) = dpcr | 0x800u;
    s_loop_node = (uint32_t)&s_loop_node & 0x00FFFFFFu;
    REG32(DMA_MADR(2)) = (uint32_t)&s_loop_node;
    REG32(DMA_BCR(2)) = 0;
    REG32(DMA_CHCR(2)) = 0x01000401u;
    uint32_t spins = 0;
    while ((REG32(DMA_CHCR(2)) & 0x01000000u) && spins < 100000u) ++spins;
    row("a looping GPU linked list: CHCR2 busy bit", REG32(DMA_CHCR(2)) & 0x01000000u);
    row("a looping GPU linked list: MADR2 at the looping node", REG32(DMA_MADR(2)) == s_loop_node);
    REG32(DPCR) = dpcr;

    row("MDEC status bits 0-15 when idle", REG32(MDEC_STATUS) & 0xFFFFu);
    return 0;
}
