/* The demo's sound: the tone, one ADPCM block holding one 28-sample period of a sine (loop start, repeat and end
 * flags, so the voice loops on it for ever), uploaded to sound RAM by DMA channel 4 and played by voice 0 at pitch
 * 0x1000: 44100 / 28 = 1575 Hz; the effect (SFX.BIN from the disc, a blip of one shot) on voice 1; the reverb
 * unit over a work area at the top of sound RAM; and the CD audio input the drive's music and movie sound come
 * in by. Called by the main loop at start and at the end, and by the scenes. Guest code. */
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
#define SPU_REVERB_VOL_L 0x1F801D84u
#define SPU_REVERB_VOL_R 0x1F801D86u
#define SPU_EON_LO 0x1F801D98u
#define SPU_EON_HI 0x1F801D9Au
#define SPU_REVERB_BASE 0x1F801DA2u
#define SPU_CD_VOL_L 0x1F801DB0u
#define SPU_CD_VOL_R 0x1F801DB2u
#define SPU_REVERB_REGS 0x1F801DC0u
#define SPU_CNT_ON 0xC000u
#define SPU_CNT_CD_AUDIO 0x0001u
#define SPU_CNT_REVERB 0x0080u

#define TONE_ADDR 0x1000u /* sound RAM byte address of the block */
#define TONE_VOLUME 0x3FFFu
#define SFX_ADDR 0x2000u  /* the effect's blocks; all sound lies below the reverb's work area */
#define SFX_PATH "cdrom:\\DATA\\SFX.BIN;1"
#define SFX_MAX 8192u
#define REVERB_BASE 0x70000u /* the last 64 KiB of sound RAM */

/* Shift 0, filter 0, flags 0x07; nibbles round(7 sin(2 pi k / 28)), low nibble first. */
static const uint8_t s_tone[16] __attribute__((aligned(16))) = {
    0x00, 0x07, 0x20, 0x43, 0x65, 0x77, 0x67, 0x45, 0x23, 0xE0, 0xCD, 0xAB, 0x99, 0xA9, 0xCB, 0xED};

static uint8_t s_sfx[SFX_MAX] __attribute__((aligned(64)));
static uint32_t s_sfx_bytes;
static uint32_t s_cnt = SPU_CNT_ON; /* SPUCNT as the scenes have it, transfers aside */

static void voice(uint32_t v, uint32_t reg, uint32_t value) {
    REG16(SPU_VOICE0 + 16u * v + 2u * reg) = (uint16_t)value;
}
static void voice0(uint32_t reg, uint32_t value) { voice(0, reg, value); }

/* `bytes` (a multiple of 64) at `data` to sound RAM at `addr` by DMA channel 4, in blocks of 16 words. */
static void upload(uint32_t addr, const void* data, uint32_t bytes) {
    REG16(SPU_CNT) = (uint16_t)s_cnt;
    REG16(SPU_TRANSFER_CTRL) = 0x0004u;
    REG16(SPU_CNT) = (uint16_t)(s_cnt | 0x20u); /* DMA write */
    REG16(SPU_TRANSFER_ADDR) = (uint16_t)(addr / 8);
    REG32(DMA_MADR(4)) = (uint32_t)data & 0x00FFFFFFu;
    REG32(DMA_BCR(4)) = ((bytes / 64) << 16) | 16u;
    REG32(DMA_CHCR(4)) = 0x01000201u;
    while (REG32(DMA_CHCR(4)) & DMA_BUSY) {
    }
    REG16(SPU_CNT) = (uint16_t)s_cnt;
}

static void set_cnt(uint32_t cnt) {
    s_cnt = cnt;
    REG16(SPU_CNT) = (uint16_t)cnt;
}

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

void demo_sound_tone(int on) {
    if (on) {
        REG16(SPU_KON_HI) = 0;
        REG16(SPU_KON_LO) = 1;
    } else {
        demo_sound_stop();
    }
}

void demo_sound_load_sfx(void) {
    if (s_sfx_bytes) return;
    s_sfx_bytes = demo_read_file(SFX_PATH, s_sfx, SFX_MAX);
    if (!s_sfx_bytes) return;
    const uint32_t padded = (s_sfx_bytes + 63u) & ~63u;
    for (uint32_t i = s_sfx_bytes; i < padded && i < SFX_MAX; ++i) s_sfx[i] = 0;
    upload(SFX_ADDR, s_sfx, padded);
}

void demo_sound_sfx(uint32_t pitch, uint32_t volume) {
    if (!s_sfx_bytes) return;
    voice(1, 0, volume);
    voice(1, 1, volume);
    voice(1, 2, pitch);
    voice(1, 3, SFX_ADDR / 8);
    voice(1, 4, 0x000Fu); /* attack at once, sustain level 15 */
    voice(1, 5, 0x0014u); /* a short release once the sample ends */
    REG16(SPU_KON_HI) = 0;
    REG16(SPU_KON_LO) = 2;
}

/* Our own room: two reflections 4096 steps (186 ms at 22050 Hz) behind the write, a comb tap 2048 steps behind,
 * all-pass stages of no gain: an echo that decays by the wall's factor. Offsets in 8-byte units. */
static const uint16_t kRoom[32] = {
    0x0010, 0x0010, 0x6000, 0x6000, 0x0000, 0x0000, 0x0000, 0x4000, /* dAPF1-2, vIIR, vCOMB1-4, vWALL */
    0x0000, 0x0000, 0x0C00, 0x0C00, 0x0A00, 0x0A00, 0x0A00, 0x0A00, /* vAPF1-2, mL/RSAME, mL/RCOMB1, mL/RCOMB2 */
    0x0800, 0x0800, 0x0B00, 0x0B00, 0x0A00, 0x0A00, 0x0A00, 0x0A00, /* dL/RSAME, mL/RDIFF, mL/RCOMB3, mL/RCOMB4 */
    0x0700, 0x0700, 0x0300, 0x0300, 0x0200, 0x0200, 0x4000, 0x4000, /* dL/RDIFF, mL/RAPF1, mL/RAPF2, vL/RIN */
};

void demo_sound_reverb(int on) {
    if (on) {
        for (uint32_t i = 0; i < 32; ++i) REG16(SPU_REVERB_REGS + 2u * i) = kRoom[i];
        REG16(SPU_REVERB_BASE) = (uint16_t)(REVERB_BASE / 8);
        REG16(SPU_REVERB_VOL_L) = 0x3000u;
        REG16(SPU_REVERB_VOL_R) = 0x3000u;
        REG16(SPU_EON_HI) = 0;
        REG16(SPU_EON_LO) = 2; /* the effect's voice */
        set_cnt(s_cnt | SPU_CNT_REVERB);
    } else {
        set_cnt(s_cnt & ~SPU_CNT_REVERB);
        REG16(SPU_EON_LO) = 0;
        REG16(SPU_REVERB_VOL_L) = 0;
        REG16(SPU_REVERB_VOL_R) = 0;
    }
}

void demo_sound_cd_input(int on) {
    REG16(SPU_CD_VOL_L) = on ? 0x7000u : 0;
    REG16(SPU_CD_VOL_R) = on ? 0x7000u : 0;
    set_cnt(on ? s_cnt | SPU_CNT_CD_AUDIO : s_cnt & ~SPU_CNT_CD_AUDIO);
}
