/* Differential corpus: textures as an SDK example loads and draws them. A 4-bit texture and its palette built in
   RAM and uploaded to VRAM by DMA channel 2 in block mode (LoadImage), then four frames of 8x8, 16x16 and free-size
   sprites, a textured quad and a polyline over a fill, some semi-transparent, through the ordering table; a
   GPUREAD of the uploaded palette back (StoreImage). Results: its TTY and VRAM. */
#include "corpus.h"

#define TEX_X 640u
#define TEX_Y 0u
#define CLUT_X 640u
#define CLUT_Y 256u

static uint32_t s_texels[32 * 32 / 8];  /* 32 x 32 4-bit texels: 8 to a word */
static uint16_t s_clut[16];
static CorpusFrame s_frame;

/* LoadImage: a CPU-to-VRAM rectangle whose words come by DMA, 16 words a block (one block when fewer). */
static void load_image(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const void* src) {
    corpus_gp0(0x01000000u);
    corpus_gp0(0xA0000000u);
    corpus_gp0((y << 16) | x);
    corpus_gp0((h << 16) | w);
    const uint32_t words = (w * h + 1) / 2, size = words < 16u ? words : 16u;
    CORPUS_GP1 = 0x04000002u;
    CORPUS_DMA_MADR(2) = (uint32_t)src & 0x00FFFFFFu;
    CORPUS_DMA_BCR(2) = ((words / size) << 16) | size;
    CORPUS_DMA_CHCR(2) = 0x01000201u;
    corpus_dma_wait(2);
}

int main(void) {
    corpus_init(&s_frame);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const uint32_t v = ((x >> 2) ^ (y >> 2)) & 15u, i = y * 32 + x;
            s_texels[i / 8] |= v << (4 * (i % 8));
        }
    for (uint32_t i = 0; i < 16; ++i) s_clut[i] = (uint16_t)(i == 0 ? 0 : (i * 2) | ((31 - i * 2) << 5) | (i << 10));
    load_image(TEX_X, TEX_Y, 8, 32, s_texels);  /* 32 texels of 4 bits are 8 VRAM pixels a row */
    load_image(CLUT_X, CLUT_Y, 16, 1, s_clut);

    /* StoreImage of the palette: GPUREAD gives it back two pixels a word. */
    corpus_gp0(0xC0000000u);
    corpus_gp0((CLUT_Y << 16) | CLUT_X);
    corpus_gp0((1u << 16) | 16u);
    uint32_t back[8];
    for (int i = 0; i < 8; ++i) back[i] = KWORD(0x1F801810u);
    printf("palette back %s, checksum %08x\n", corpus_fnv(CORPUS_FNV_SEED, back, 32) ==
                                                   corpus_fnv(CORPUS_FNV_SEED, s_clut, 32) ? "equal" : "different",
           corpus_fnv(CORPUS_FNV_SEED, back, 32));

    const uint32_t tpage = (TEX_X / 64u) | ((TEX_Y / 256u) << 4);  /* 4-bit */
    const uint32_t clut = ((CLUT_Y) << 6) | (CLUT_X / 16u);
    for (uint32_t frame = 0; frame < 4; ++frame) {
        const uint32_t y0 = (frame & 1u) ? 240u : 0u;
        corpus_begin(&s_frame);
        corpus_env(tpage, y0);
        uint32_t* c = corpus_packet(&s_frame, CORPUS_OT_LEN - 1, 3);
        c[1] = 0x02302010u;
        c[2] = y0 << 16;
        c[3] = (240u << 16) | 320u;
        for (uint32_t k = 0; k < 12; ++k) {
            const uint32_t x = 10u + ((k * 27u + frame * 13u) % 280u), y = 10u + ((k * 41u + frame * 7u) % 200u);
            const uint32_t uv = ((k * 4u) & 31u) | (((k * 8u) & 31u) << 8) | (clut << 16);
            if (k % 3u == 0) {
                uint32_t* s = corpus_packet(&s_frame, 2u + k, 3);
                s[1] = 0x74808080u;  /* 8x8, textured */
                s[2] = (y << 16) | x;
                s[3] = uv;
            } else if (k % 3u == 1) {
                uint32_t* s = corpus_packet(&s_frame, 2u + k, 3);
                s[1] = 0x7E606060u;  /* 16x16, textured, semi-transparent, raw */
                s[2] = (y << 16) | x;
                s[3] = uv;
            } else {
                uint32_t* s = corpus_packet(&s_frame, 2u + k, 4);
                s[1] = 0x64A0A0A0u;  /* free size, textured, shaded */
                s[2] = (y << 16) | x;
                s[3] = uv;
                s[4] = ((20u + k) << 16) | (24u + k);
            }
        }
        uint32_t* q = corpus_packet(&s_frame, 1, 9);
        q[1] = 0x2C808080u;
        q[2] = (150u << 16) | 120u;
        q[3] = (clut << 16) | 0x0000u;
        q[4] = (150u << 16) | (200u + frame * 4u);
        q[5] = (tpage << 16) | 0x001Fu;
        q[6] = (210u << 16) | 120u;
        q[7] = 0x1F00u;
        q[8] = (210u << 16) | (200u + frame * 4u);
        q[9] = 0x1F1Fu;
        uint32_t* l = corpus_packet(&s_frame, 0, 5);
        l[1] = 0x48FFFFFFu;
        l[2] = (20u << 16) | 20u;
        l[3] = (60u + frame * 10u) << 16 | 100u;
        l[4] = (20u << 16) | 300u;
        l[5] = 0x55555555u;
        printf("frame %u: %u packet words, checksum %08x\n", frame, s_frame.used,
               corpus_fnv(CORPUS_FNV_SEED, s_frame.pool, s_frame.used * 4u));
        corpus_draw_and_wait(&s_frame);
        CORPUS_GP1 = 0x05000000u | (y0 << 10);
    }
    printf("the end\n");
    return 0;
}
