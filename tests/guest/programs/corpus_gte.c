/* Differential corpus: GTE maths as an SDK example does it. A cube turned by a rotation matrix built from the
   sine table (RTPT for each face's triangles, NCLIP for the back faces, AVSZ3 for the depth, NCDS for the lit
   colour), drawn as Gouraud triangles through the ordering table over five frames; the GTE's results (screen
   positions, depth, colours, MAC and flag registers) printed for the first face of each frame. Results: its TTY
   and VRAM. */
#include "corpus.h"

static CorpusFrame s_frame;

static const int16_t k_cube[8][3] = {{-64, -64, -64}, {64, -64, -64}, {-64, 64, -64}, {64, 64, -64},
                                     {-64, -64, 64},  {64, -64, 64},  {-64, 64, 64},  {64, 64, 64}};
static const uint8_t k_faces[12][3] = {{0, 1, 2}, {1, 3, 2}, {4, 6, 5}, {5, 6, 7}, {0, 2, 4}, {2, 6, 4},
                                       {1, 5, 3}, {3, 5, 7}, {0, 4, 1}, {1, 4, 5}, {2, 3, 6}, {3, 7, 6}};
static const int16_t k_normals[12][3] = {{0, 0, -4096}, {0, 0, -4096}, {0, 0, 4096},  {0, 0, 4096},
                                         {-4096, 0, 0}, {-4096, 0, 0}, {4096, 0, 0},  {4096, 0, 0},
                                         {0, -4096, 0}, {0, -4096, 0}, {0, 4096, 0},  {0, 4096, 0}};

static inline uint32_t pack(int32_t lo, int32_t hi) { return ((uint32_t)lo & 0xFFFFu) | ((uint32_t)hi << 16); }

/* Rotation about Y by a, then X by b: the matrix into the GTE's rotation registers, translation (0, 0, 512). */
static void set_rotation(uint32_t a, uint32_t b) {
    const int32_t ca = corpus_cos(a), sa = corpus_sin(a), cb = corpus_cos(b), sb = corpus_sin(b);
    const int32_t m[9] = {ca, 0, sa, (sb * sa) >> 12, cb, -(sb * ca) >> 12, -(cb * sa) >> 12, sb, (cb * ca) >> 12};
    const uint32_t r0 = pack(m[0], m[1]), r1 = pack(m[2], m[3]), r2 = pack(m[4], m[5]), r3 = pack(m[6], m[7]);
    const uint32_t r4 = (uint32_t)m[8] & 0xFFFFu, tz = 512, h = 300, ofx = 160u << 16, ofy = 120u << 16;
    __asm__ volatile("ctc2 %0, $0\n ctc2 %1, $1\n ctc2 %2, $2\n ctc2 %3, $3\n ctc2 %4, $4\n"
                     "ctc2 $zero, $5\n ctc2 $zero, $6\n ctc2 %5, $7\n ctc2 %6, $24\n ctc2 %7, $25\n ctc2 %8, $26\n"
                     :
                     : "r"(r0), "r"(r1), "r"(r2), "r"(r3), "r"(r4), "r"(tz), "r"(ofx), "r"(ofy), "r"(h));
    /* The light matrix (one light from the viewer's upper left) and its colour, the background colour. */
    const uint32_t l0 = pack(-2048, -2048), l1 = pack(-2896, 0), l2 = 0, c0 = pack(4096, 0), c1 = pack(0, 4096);
    const uint32_t c2 = 0, c3 = pack(0, 0), c4 = 4096, bk = 256;
    __asm__ volatile("ctc2 %0, $8\n ctc2 %1, $9\n ctc2 %2, $10\n ctc2 %2, $11\n ctc2 %2, $12\n"
                     "ctc2 %3, $16\n ctc2 %4, $17\n ctc2 %5, $18\n ctc2 %6, $19\n ctc2 %7, $20\n"
                     "ctc2 %8, $13\n ctc2 %8, $14\n ctc2 %8, $15\n"
                     :
                     : "r"(l0), "r"(l1), "r"(l2), "r"(c0), "r"(c1), "r"(c2), "r"(c3), "r"(c4), "r"(bk));
}

typedef struct Projected {
    uint32_t sxy[3], otz, flag, color;
    int32_t nclip;
} Projected;

static void project(const uint8_t* f, const int16_t* n, Projected* out) {
    const int16_t* v0 = k_cube[f[0]];
    const int16_t* v1 = k_cube[f[1]];
    const int16_t* v2 = k_cube[f[2]];
    const uint32_t a0 = pack(v0[0], v0[1]), a1 = (uint32_t)v0[2] & 0xFFFFu, b0 = pack(v1[0], v1[1]);
    const uint32_t b1 = (uint32_t)v1[2] & 0xFFFFu, d0 = pack(v2[0], v2[1]), d1 = (uint32_t)v2[2] & 0xFFFFu;
    uint32_t s0, s1, s2, otz, flag, mac0;
    __asm__ volatile("mtc2 %6, $0\n mtc2 %7, $1\n mtc2 %8, $2\n mtc2 %9, $3\n mtc2 %10, $4\n mtc2 %11, $5\n"
                     "nop\n nop\n c2 0x280030\n"  /* RTPT */
                     "nop\n nop\n c2 0x1400006\n" /* NCLIP */
                     "mfc2 %3, $24\n"
                     "c2 0x158002D\n"             /* AVSZ3 */
                     "mfc2 %0, $12\n mfc2 %1, $13\n mfc2 %2, $14\n mfc2 %4, $7\n cfc2 %5, $31\n"
                     : "=r"(s0), "=r"(s1), "=r"(s2), "=r"(mac0), "=r"(otz), "=r"(flag)
                     : "r"(a0), "r"(a1), "r"(b0), "r"(b1), "r"(d0), "r"(d1));
    out->sxy[0] = s0;
    out->sxy[1] = s1;
    out->sxy[2] = s2;
    out->nclip = (int32_t)mac0;
    out->otz = otz;
    out->flag = flag;
    const uint32_t n0 = pack(n[0], n[1]), n1 = (uint32_t)n[2] & 0xFFFFu, rgbc = 0x30808080u;
    uint32_t col;
    __asm__ volatile("mtc2 %1, $0\n mtc2 %2, $1\n mtc2 %3, $6\n nop\n nop\n c2 0xE80413\n" /* NCDS */
                     "mfc2 %0, $22\n"
                     : "=r"(col)
                     : "r"(n0), "r"(n1), "r"(rgbc));
    out->color = col & 0x00FFFFFFu;
}

int main(void) {
    corpus_init(&s_frame);
    for (uint32_t frame = 0; frame < 5; ++frame) {
        const uint32_t y0 = (frame & 1u) ? 240u : 0u;
        corpus_begin(&s_frame);
        corpus_env(0, y0);
        uint32_t* c = corpus_packet(&s_frame, CORPUS_OT_LEN - 1, 3);
        c[1] = 0x02101010u;
        c[2] = y0 << 16;
        c[3] = (240u << 16) | 320u;
        set_rotation(frame * 9u, frame * 5u + 20u);
        uint32_t drawn = 0;
        for (uint32_t i = 0; i < 12; ++i) {
            Projected p;
            project(k_faces[i], k_normals[i], &p);
            if (i == 0)
                printf("frame %u: sxy %08x %08x %08x nclip %d otz %u flag %08x colour %06x\n", frame, p.sxy[0],
                       p.sxy[1], p.sxy[2], p.nclip, p.otz, p.flag, p.color);
            if (p.nclip <= 0) continue;
            uint32_t* t = corpus_packet(&s_frame, 1u + (p.otz >> 4), 6);
            t[1] = 0x30000000u | p.color;
            t[2] = p.sxy[0];
            t[3] = p.color;
            t[4] = p.sxy[1];
            t[5] = p.color ^ 0x202020u;
            t[6] = p.sxy[2];
            ++drawn;
        }
        printf("frame %u: %u faces towards the viewer\n", frame, drawn);
        corpus_draw_and_wait(&s_frame);
        CORPUS_GP1 = 0x05000000u | (y0 << 10);
    }
    printf("the end\n");
    return 0;
}
