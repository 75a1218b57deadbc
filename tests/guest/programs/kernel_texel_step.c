/* Guest program run by our kernel: textured polygons whose u crosses texel edges exactly on pixels, over a strip of
   texels (red at u 0, green at u 1, blue from u 2; raw texture, so the texel itself is drawn): a quad that doubles
   its texels, a quad that maps u from texel 0 to texel 1 across its 8 pixels, and a triangle whose u grows along
   both x and y, so that each row meets the edges at another place. The pictures are read back through GPUREAD
   and printed row by row as runs of one colour. Results: its TTY. */
#include "kprog.h"

#define GP0 0x1F801810u
#define GPUREAD 0x1F801810u
#define GP1 0x1F801814u
#define STRIP_X 768u /* texture page 12 */
#define PAGE (12u | (2u << 7)) /* 15-bit texels */
#define CLEAR 0x00402010u  /* 15-bit 0x2082 */
#define XY(x, y) ((uint32_t)(x) | ((uint32_t)(y) << 16))
#define UV(u, v, hi) ((uint32_t)(u) | ((uint32_t)(v) << 8) | ((uint32_t)(hi) << 16))

static void gp0(uint32_t w) { KWORD(GP0) = w; }

static void print_rows(const char* name, uint32_t y, uint32_t rows) {
    for (uint32_t r = 0; r < rows; ++r) {
        uint16_t px[16];
        gp0(0xC0000000u);
        gp0(XY(0, y + r));
        gp0(XY(16, 1));
        for (uint32_t i = 0; i < 16; i += 2) {
            const uint32_t w = KWORD(GPUREAD);
            px[i] = (uint16_t)w;
            px[i + 1] = (uint16_t)(w >> 16);
        }
        printf("%s row %u:", name, r);
        for (uint32_t i = 0; i < 16;) {
            uint32_t n = 1;
            while (i + n < 16 && px[i + n] == px[i]) ++n;
            printf("%s %04x x%u", i ? "," : "", px[i], n);
            i += n;
        }
        printf("\n");
    }
}

int main(void) {
    gp0(0xE1000000u | PAGE | (1u << 10));
    gp0(0xE3000000u);
    gp0(0xE4000000u | (511u << 10) | 1023u);
    gp0(0xE5000000u);
    gp0(0xE6000000u);
    gp0(0xA0000000u); /* the strip: 8 x 1 texels */
    gp0(XY(STRIP_X, 0));
    gp0(XY(8, 1));
    gp0(0x03E0001Fu);
    gp0(0x7C007C00u);
    gp0(0x7C007C00u);
    gp0(0x7C007C00u);
    gp0(0x02000000u | CLEAR);
    gp0(XY(0, 300));
    gp0(XY(16, 32));

    /* u 0 to 8 across 16 pixels. */
    gp0(0x2D808080u);
    gp0(XY(0, 300)); gp0(UV(0, 0, 0));
    gp0(XY(16, 300)); gp0(UV(8, 0, PAGE));
    gp0(XY(0, 304)); gp0(UV(0, 0, 0));
    gp0(XY(16, 304)); gp0(UV(8, 0, 0));
    /* u 0 to 1 across 8 pixels. */
    gp0(0x2D808080u);
    gp0(XY(0, 310)); gp0(UV(0, 0, 0));
    gp0(XY(8, 310)); gp0(UV(1, 0, PAGE));
    gp0(XY(0, 312)); gp0(UV(0, 0, 0));
    gp0(XY(8, 312)); gp0(UV(1, 0, 0));
    /* u = (x + y) / 2 from the top left corner. */
    gp0(0x25808080u);
    gp0(XY(0, 320)); gp0(UV(0, 0, 0));
    gp0(XY(16, 320)); gp0(UV(8, 0, PAGE));
    gp0(XY(0, 328)); gp0(UV(4, 0, 0));

    print_rows("doubled", 300, 4);
    print_rows("texel 0 to 1", 310, 2);
    print_rows("along x and y", 320, 8);
    printf("the end\n");
    return 0;
}
