/* Text from the font texture: one packet a string, the font's draw mode (its 4-bit page) and then an 8 x 8 raw
 * sprite a glyph with the font's palette, so the glyphs show the texture's colours exactly. Called by every scene
 * for its HUD. Guest code. */
#include "demo.h"

#define MAX_GLYPHS 40

void demo_text(uint32_t z, int32_t x, int32_t y, const char* text) {
    uint32_t n = 0;
    while (text[n] && n < MAX_GLYPHS) ++n;
    if (!n) return;
    uint32_t* p = demo_gpu_packet(z, 1 + 3 * n);
    if (!p) return;
    p[1] = demo_gpu_mode(DEMO_FONT_X, DEMO_FONT_Y, 0, 0);
    const uint32_t clut = (uint32_t)(DEMO_FONT_CLUT_Y << 6 | DEMO_FONT_CLUT_X / 16) << 16;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t c = (uint8_t)text[i];
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        if (c < DEMO_FONT_FIRST || c >= DEMO_FONT_FIRST + DEMO_FONT_GLYPHS) c = '?';
        const uint32_t g = c - DEMO_FONT_FIRST;
        const uint32_t u = (DEMO_FONT_X % 64) * 4 + (g % 16) * DEMO_FONT_GLYPH, v = (g / 16) * DEMO_FONT_GLYPH;
        uint32_t* q = p + 2 + 3 * i;
        q[0] = 0x75808080u; /* 8 x 8 textured rectangle, raw texels */
        q[1] = demo_xy(x + (int32_t)(i * DEMO_FONT_GLYPH), y);
        q[2] = clut | (v << 8) | u;
    }
}

char* demo_text_uint(char* out, uint32_t v, int digits) {
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = (char)('0' + v % 10u);
        v /= 10u;
    } while (v && n < 11);
    while (n < digits && n < 11) tmp[n++] = '0';
    while (n) *out++ = tmp[--n];
    *out = 0;
    return out;
}
