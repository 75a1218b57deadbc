/* The demo's tone: one ADPCM block holding one 28-sample period of a sine (loop start, repeat and end flags, so the
 * voice loops on it for ever), uploaded to sound RAM by DMA channel 4 and played by voice 0 at pitch 0x1000:
 * 44100 / 28 = 1575 Hz. Called by the main loop at start and at the end. Guest code. */
#include "demo.h"

#define SPU_VOICE0 0x1F801C00u
#define SPU_MAIN_VOL_L 0x1F801D80u
#define SPU_MAIN_VOL_R 0x1F801D82u
#define SPU_KON_LO 0x1F801D88u
#define SPU_KON_HI 0x1F801D8Au
#define SPU_KOFF_LO 0x1F801D8Cu
#define SPU_KOFF_HI 0x1F801D8Eu
#define SPU_TRANSFER_ADDR 0x1F801DA6u
#define SPU_CNT 0x1F801DAAu
#define SPU_TRANSFER_CTRL 0x1F801DACu

#define TONE_ADDR 0x1000u /* sound RAM byte address of the block */
#define TONE_VOLUME 0x3FFFu

/* Shift 0, filter 0, flags 0x07; nibbles round(7 sin(2 pi k / 28)), low nibble first. */
static const uint8_t s_tone[16] __attribute__((aligned(16))) = {
    0x00, 0x07, 0x20, 0x43, 0x65, 0x77, 0x67, 0x45, 0x23, 0xE0, 0xCD, 0xAB, 0x99, 0xA9, 0xCB, 0xED};

static void voice0(uint32_t reg, uint32_t value) { REG16(SPU_VOICE0 + 2u * reg) = (uint16_t)value; }

void demo_sound_start(void) {
    REG32(DPCR) |= 1u << 19; /* channel 4 on */
    REG16(SPU_CNT) = 0xC000u; /* on, unmuted, no transfer */
    REG16(SPU_TRANSFER_CTRL) = 0x0004u;
    REG16(SPU_CNT) = 0xC020u; /* DMA write */
    REG16(SPU_TRANSFER_ADDR) = TONE_ADDR / 8;
    REG32(DMA_MADR(4)) = (uint32_t)s_tone & 0x00FFFFFFu;
    REG32(DMA_BCR(4)) = (1u << 16) | 4u;
    REG32(DMA_CHCR(4)) = 0x01000201u;
    while (REG32(DMA_CHCR(4)) & DMA_BUSY) {
    }
    REG16(SPU_CNT) = 0xC000u;

    voice0(0, TONE_VOLUME);
    voice0(1, TONE_VOLUME);
    voice0(2, 0x1000u);          /* pitch: one sample per output sample */
    voice0(3, TONE_ADDR / 8);
    voice0(4, 0x000Fu);          /* attack at once, sustain level 15 */
    voice0(5, 0x0000u);
    REG16(SPU_MAIN_VOL_L) = TONE_VOLUME;
    REG16(SPU_MAIN_VOL_R) = TONE_VOLUME;
    REG16(SPU_KON_HI) = 0;
    REG16(SPU_KON_LO) = 1;
}

void demo_sound_stop(void) {
    REG16(SPU_KOFF_HI) = 0;
    REG16(SPU_KOFF_LO) = 1;
}
