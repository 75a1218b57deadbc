/* What the differential corpus programs share, in the manner of a title written against the console's SDK: a
   320 x 240 15-bit display, an ordering table cleared by DMA channel 6 and sent to GP0 by DMA channel 2, a packet
   pool, the vertical-blank event of root counter 3, a fixed-point sine table and a small checksum. Each program
   prints only what its code computes (never a cycle count), so that its TTY and VRAM are the same compiled and
   interpreted. Guest code. */
#ifndef TOVRIK_CORPUS_H
#define TOVRIK_CORPUS_H

#include "kprog.h"

#define CORPUS_GP0 KWORD(0x1F801810u)
#define CORPUS_GP1 KWORD(0x1F801814u)
#define CORPUS_GPUSTAT KWORD(0x1F801814u)
#define CORPUS_DMA_MADR(ch) KWORD(0x1F801080u + 16u * (ch))
#define CORPUS_DMA_BCR(ch) KWORD(0x1F801084u + 16u * (ch))
#define CORPUS_DMA_CHCR(ch) KWORD(0x1F801088u + 16u * (ch))
#define CORPUS_DPCR KWORD(0x1F8010F0u)

#define CORPUS_OT_LEN 64u
#define CORPUS_POOL_WORDS 4096u

typedef struct CorpusFrame {
    uint32_t ot[CORPUS_OT_LEN];
    uint32_t pool[CORPUS_POOL_WORDS];
    uint32_t used;
    uint32_t vblank; /* the event handle */
} CorpusFrame;

static inline void corpus_gp0(uint32_t w) {
    while (!(CORPUS_GPUSTAT & (1u << 26))) {
    }
    CORPUS_GP0 = w;
}

static inline void corpus_dma_wait(uint32_t ch) {
    while (CORPUS_DMA_CHCR(ch) & 0x01000000u) {
    }
}

/* The display, the vertical-blank event and its interrupt. */
static inline void corpus_init(CorpusFrame* f) {
    CORPUS_DPCR |= (1u << 11) | (1u << 27);
    CORPUS_GP1 = 0x00000000u;
    CORPUS_GP1 = 0x08000001u;
    CORPUS_GP1 = 0x06000000u | (0xC60u << 12) | 0x260u;
    CORPUS_GP1 = 0x07000000u | (0x100u << 10) | 0x010u;
    CORPUS_GP1 = 0x04000002u;
    CORPUS_GP1 = 0x05000000u;
    CORPUS_GP1 = 0x03000000u;
    f->vblank = OpenEvent(K_EV_CLASS_RCNT(3), K_EV_SPEC_INT, K_EV_MODE_NOINTR, 0);
    EnableEvent(f->vblank);
    KWORD(0x1F801074u) |= 1u; /* I_MASK: the vertical blank */
    ExitCriticalSection();
}

static inline void corpus_env(uint32_t tpage, uint32_t y0) {
    corpus_gp0(0xE1000000u | tpage | (1u << 9) | (1u << 10));
    corpus_gp0(0xE2000000u);
    corpus_gp0(0xE3000000u | (y0 << 10));
    corpus_gp0(0xE4000000u | ((y0 + 239u) << 10) | 319u);
    corpus_gp0(0xE5000000u | (y0 << 11));
    corpus_gp0(0xE6000000u);
}

/* ClearOTagR: every slot links to the one before it, slot 0 ends the list. */
static inline void corpus_begin(CorpusFrame* f) {
    f->used = 0;
    CORPUS_DMA_MADR(6) = (uint32_t)&f->ot[CORPUS_OT_LEN - 1] & 0x00FFFFFFu;
    CORPUS_DMA_BCR(6) = CORPUS_OT_LEN;
    CORPUS_DMA_CHCR(6) = 0x11000002u;
    corpus_dma_wait(6);
}

/* A packet of `len` words after its tag, linked at depth z (0 is drawn last). */
static inline uint32_t* corpus_packet(CorpusFrame* f, uint32_t z, uint32_t len) {
    uint32_t* p = &f->pool[f->used];
    f->used += len + 1;
    if (z >= CORPUS_OT_LEN) z = CORPUS_OT_LEN - 1;
    p[0] = (len << 24) | (f->ot[z] & 0x00FFFFFFu);
    f->ot[z] = (f->ot[z] & 0xFF000000u) | ((uint32_t)p & 0x00FFFFFFu);
    return p;
}

/* DrawOTag from the deepest slot, then the wait for the vertical blank. */
static inline void corpus_draw_and_wait(CorpusFrame* f) {
    while ((CORPUS_GPUSTAT & 0x14000000u) != 0x14000000u) {
    }
    CORPUS_DMA_MADR(2) = (uint32_t)&f->ot[CORPUS_OT_LEN - 1] & 0x00FFFFFFu;
    CORPUS_DMA_BCR(2) = 0;
    CORPUS_DMA_CHCR(2) = 0x01000401u;
    corpus_dma_wait(2);
    while (!TestEvent(f->vblank)) {
    }
}

/* sin(2 pi i / 256) in 4.12 fixed point, for i in 0..63; corpus_sin folds the other quadrants onto it. */
static const int16_t k_corpus_sin_q[65] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285, 1380, 1474, 1567,
    1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967,
    3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857,
    3889, 3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096};

static inline int32_t corpus_sin(uint32_t a) {
    a &= 255u;
    const uint32_t q = a >> 6, i = a & 63u;
    const int32_t v = (q & 1u) ? k_corpus_sin_q[64 - i] : k_corpus_sin_q[i];
    return q & 2u ? -v : v;
}
static inline int32_t corpus_cos(uint32_t a) { return corpus_sin(a + 64u); }

/* FNV-1a over bytes: what a program prints to show what it computed. */
static inline uint32_t corpus_fnv(uint32_t h, const void* p, uint32_t n) {
    const uint8_t* b = (const uint8_t*)p;
    for (uint32_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
    return h;
}
#define CORPUS_FNV_SEED 2166136261u

#endif
