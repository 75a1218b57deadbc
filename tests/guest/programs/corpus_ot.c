/* Differential corpus: drawing through ordering tables as an SDK example does it. Six double-buffered frames of
   a field of flat and Gouraud triangles and quads, lines and tiles at depths that follow their motion, a clear
   at the deepest slot; each frame the OT is cleared by DMA channel 6 and drawn by DMA channel 2. Prints each
   frame's packet count and a checksum of the packets. Results: its TTY and VRAM. */
#include "corpus.h"

static CorpusFrame s_frame;

static uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (b << 16) | (g << 8) | r; }
static uint32_t xy(int32_t x, int32_t y) { return ((uint32_t)(y & 0x7FF) << 16) | ((uint32_t)x & 0x7FFu); }

int main(void) {
    corpus_init(&s_frame);
    for (uint32_t frame = 0; frame < 6; ++frame) {
        const uint32_t y0 = (frame & 1u) ? 240u : 0u;
        corpus_begin(&s_frame);
        corpus_env(0, y0);
        uint32_t* c = corpus_packet(&s_frame, CORPUS_OT_LEN - 1, 3);
        c[1] = 0x02000000u | rgb(16, 16 + 8 * frame, 48);
        c[2] = y0 << 16;
        c[3] = (240u << 16) | 320u;
        for (uint32_t k = 0; k < 24; ++k) {
            const uint32_t a = k * 11u + frame * 7u;
            const int32_t cx = 160 + (corpus_cos(a) * (40 + 4 * (int32_t)k)) / 4096;
            const int32_t cy = 120 + (corpus_sin(a) * (30 + 3 * (int32_t)k)) / 4096;
            const uint32_t z = 1u + ((uint32_t)(corpus_sin(a + 32u) + 4096) * (CORPUS_OT_LEN - 3)) / 8192u;
            const int32_t s = 6 + (int32_t)(k % 5u) * 3;
            switch (k % 4u) {
            case 0: {  /* flat triangle */
                uint32_t* p = corpus_packet(&s_frame, z, 4);
                p[1] = 0x20000000u | rgb(200, 40 + 8 * k, 40);
                p[2] = xy(cx, cy - s);
                p[3] = xy(cx - s, cy + s);
                p[4] = xy(cx + s, cy + s);
                break;
            }
            case 1: {  /* Gouraud quad */
                uint32_t* p = corpus_packet(&s_frame, z, 8);
                p[1] = 0x38000000u | rgb(255, 0, 0);
                p[2] = xy(cx - s, cy - s);
                p[3] = rgb(0, 255, 0);
                p[4] = xy(cx + s, cy - s);
                p[5] = rgb(0, 0, 255);
                p[6] = xy(cx - s, cy + s);
                p[7] = rgb(255, 255, 0);
                p[8] = xy(cx + s, cy + s);
                break;
            }
            case 2: {  /* semi-transparent tile */
                uint32_t* p = corpus_packet(&s_frame, z, 3);
                p[1] = 0x62000000u | rgb(40, 200, 200);
                p[2] = xy(cx - s, cy - s);
                p[3] = ((uint32_t)(2 * s) << 16) | (uint32_t)(2 * s);
                break;
            }
            default: {  /* Gouraud line */
                uint32_t* p = corpus_packet(&s_frame, z, 4);
                p[1] = 0x50000000u | rgb(255, 255, 255);
                p[2] = xy(cx - 2 * s, cy);
                p[3] = rgb(255, 0, 255);
                p[4] = xy(cx + 2 * s, cy + s);
                break;
            }
            }
        }
        const uint32_t used = s_frame.used;
        printf("frame %u: %u packet words, checksum %08x\n", frame, used,
               corpus_fnv(CORPUS_FNV_SEED, s_frame.pool, used * 4u));
        corpus_draw_and_wait(&s_frame);
        CORPUS_GP1 = 0x05000000u | (y0 << 10);
    }
    printf("the end\n");
    return 0;
}
