/* gpu_rules.exe: the console's drawing rules a test compares pixel for pixel. The program uploads the textures
   below, clears the drawing region and sends the packets of gpu_rules_packets; the test draws the same from these
   rules with its own reference. Shared by the program and its test. Plain C: compiled for the guest and the host.

   What the packets show:
   - sprites (64h, 74h, 7Ch) drawn after E1h with its texture-flip bits 12-13 set (each of the four settings): the
     bits are ignored, every sprite is drawn unflipped;
   - Gouraud triangles and a shaded quad: the 24-bit colours over each triangle's plane, rounded at each pixel's
     integer position, then their top five bits (no dithering, although E1h asks for it);
   - textured polygons (15-bit, 8-bit and 4-bit texels, rotated, mirrored, scaled, flat and shaded): u and v over
     the plane, rounded the same way but for halves, which go down, modulated as 31 when t m >= 496, else t m >> 4
     (m the colour's top five bits); among them a quad that maps u from texel 0 to texel 1 across its 64 pixels,
     which shows texel 1 over its right half but the middle pixel. */
#ifndef GPU_RULES_H
#define GPU_RULES_H
#include <stdint.h>

#define GPU_RULES_DONE         0x801FF000u /* GUEST_DONE_MAGIC at the end */

/* The drawing region (cleared to GPU_RULES_CLEAR first) and the textures' places. */
#define GPU_RULES_W            512
#define GPU_RULES_H            256
#define GPU_RULES_CLEAR        0x00402010u /* GP0 colour of the clear: 15-bit 0x0842 */
#define GPU_RULES_T15_X        640  /* page 10: 64 x 64 texels of 15 bits */
#define GPU_RULES_IDX_X        704  /* page 11: 64 x 256 halfwords of 8-bit and 4-bit indices */
#define GPU_RULES_STRIP_X      768  /* page 12: 8 x 16 texels, red in column 0, green in 1, blue from 2 */
#define GPU_RULES_SPRITE_X     832  /* page 13: a 16 x 16 sprite, every texel another */
#define GPU_RULES_CLUT_Y       480  /* 4-bit palette at (0, 480), 8-bit palette at (0, 481) */

/* Texels and palette entries, never 0 (transparent) and without bit 15. */
static inline uint16_t gpu_rules_t15(uint32_t u, uint32_t v) {
    return (uint16_t)(((u * 7u + v * 3u) & 31u) | (((v * 11u + u * 5u) & 31u) << 5) |
                      ((((u ^ v) * 13u) & 31u) << 10) | 1u);
}
static inline uint16_t gpu_rules_index_word(uint32_t hx, uint32_t y) {
    return (uint16_t)(((hx * 37u + y * 101u) * 2654435761u) >> 16);
}
static inline uint16_t gpu_rules_clut(uint32_t i) { return gpu_rules_t15(i, i / 16u); }
static inline uint16_t gpu_rules_strip(uint32_t u) { return u == 0 ? 0x001Fu : u == 1 ? 0x03E0u : 0x7C00u; }
static inline uint16_t gpu_rules_sprite(uint32_t u, uint32_t v) {
    return (uint16_t)((u * 2u + 1u) | ((v * 2u) << 5) | (((u ^ v) & 7u) << 12));
}

#define GPU_RULES_XY(x, y) ((uint32_t)((x) & 0x7FF) | ((uint32_t)((y) & 0x7FF) << 16))
#define GPU_RULES_UV(u, v, hi) ((uint32_t)(u) | ((uint32_t)(v) << 8) | ((uint32_t)(hi) << 16))
#define GPU_RULES_PAGE(x, depth) ((uint32_t)((x) / 64) | ((uint32_t)(depth) << 7))  /* the 9 page bits */
#define GPU_RULES_CLUT_WORD(y) ((uint32_t)(y) << 6)                                  /* CLUT at (0, y) */

/* Drawing mode: dithering on (bit 9), drawing to the displayed area allowed (bit 10), flip bits 12-13 as given. */
#define GPU_RULES_E1(page, flips) (0xE1000000u | (page) | (1u << 9) | (1u << 10) | ((uint32_t)(flips) << 12))

static const uint32_t gpu_rules_packets[] = {
    /* Gouraud triangles and a rotated shaded quad. */
    GPU_RULES_E1(0, 0),
    0x30000000u, GPU_RULES_XY(10, 10), 0x000000FFu, GPU_RULES_XY(200, 40), 0x0010F080u, GPU_RULES_XY(60, 180),
    0x30563412u, GPU_RULES_XY(300, 20), 0x00BADCFEu, GPU_RULES_XY(250, 150), 0x00A1F307u, GPU_RULES_XY(480, 100),
    0x380000FFu, GPU_RULES_XY(220, 160), 0x0000FF00u, GPU_RULES_XY(300, 140), 0x00FF0000u, GPU_RULES_XY(240, 240),
    0x00FFFFFFu, GPU_RULES_XY(320, 220),
    /* u from texel 0 to texel 1 across 64 pixels (v texel for pixel): texel 1 (green) past the middle. */
    0x2C808080u, GPU_RULES_XY(20, 200), GPU_RULES_UV(0, 0, 0), GPU_RULES_XY(84, 200),
    GPU_RULES_UV(1, 0, GPU_RULES_PAGE(GPU_RULES_STRIP_X, 2)), GPU_RULES_XY(20, 216), GPU_RULES_UV(0, 16, 0),
    GPU_RULES_XY(84, 216), GPU_RULES_UV(1, 16, 0),
    /* Rotated 15-bit triangle; a mirrored quad; a quad modulated by another colour. */
    0x24808080u, GPU_RULES_XY(100, 60), GPU_RULES_UV(3, 7, 0), GPU_RULES_XY(230, 90),
    GPU_RULES_UV(61, 19, GPU_RULES_PAGE(GPU_RULES_T15_X, 2)), GPU_RULES_XY(130, 200), GPU_RULES_UV(12, 63, 0),
    0x2C808080u, GPU_RULES_XY(350, 160), GPU_RULES_UV(63, 0, 0), GPU_RULES_XY(414, 160),
    GPU_RULES_UV(0, 0, GPU_RULES_PAGE(GPU_RULES_T15_X, 2)), GPU_RULES_XY(350, 224), GPU_RULES_UV(63, 50, 0),
    GPU_RULES_XY(414, 224), GPU_RULES_UV(0, 50, 0),
    0x2C4080C0u, GPU_RULES_XY(420, 130), GPU_RULES_UV(0, 0, 0), GPU_RULES_XY(505, 150),
    GPU_RULES_UV(40, 5, GPU_RULES_PAGE(GPU_RULES_T15_X, 2)), GPU_RULES_XY(400, 220), GPU_RULES_UV(8, 60, 0),
    GPU_RULES_XY(490, 245), GPU_RULES_UV(50, 63, 0),
    /* 4-bit and 8-bit texels through their palettes. */
    0x24808080u, GPU_RULES_XY(400, 10), GPU_RULES_UV(255, 0, GPU_RULES_CLUT_WORD(GPU_RULES_CLUT_Y)),
    GPU_RULES_XY(430, 120), GPU_RULES_UV(0, 120, GPU_RULES_PAGE(GPU_RULES_IDX_X, 0)), GPU_RULES_XY(500, 40),
    GPU_RULES_UV(130, 250, 0),
    0x24C0C0C0u, GPU_RULES_XY(20, 100), GPU_RULES_UV(0, 0, GPU_RULES_CLUT_WORD(GPU_RULES_CLUT_Y + 1)),
    GPU_RULES_XY(90, 110), GPU_RULES_UV(127, 30, GPU_RULES_PAGE(GPU_RULES_IDX_X, 1)), GPU_RULES_XY(40, 190),
    GPU_RULES_UV(40, 200, 0),
    /* Shaded textured: the shading's colour modulates each texel. */
    0x34FF0000u, GPU_RULES_XY(150, 180), GPU_RULES_UV(0, 0, 0), 0x0000FF00u, GPU_RULES_XY(260, 200),
    GPU_RULES_UV(60, 20, GPU_RULES_PAGE(GPU_RULES_T15_X, 2)), 0x000000FFu, GPU_RULES_XY(170, 250),
    GPU_RULES_UV(10, 60, 0),
    /* Sprites after each setting of the flip bits: a 64h 8 x 8, a 74h and a 7Ch. */
    GPU_RULES_E1(GPU_RULES_PAGE(GPU_RULES_SPRITE_X, 2), 0),
    0x64808080u, GPU_RULES_XY(10, 236), GPU_RULES_UV(0, 0, 0), 0x00080008u,
    0x74808080u, GPU_RULES_XY(20, 236), GPU_RULES_UV(0, 0, 0),
    0x7C808080u, GPU_RULES_XY(30, 236), GPU_RULES_UV(0, 0, 0),
    GPU_RULES_E1(GPU_RULES_PAGE(GPU_RULES_SPRITE_X, 2), 1),
    0x64808080u, GPU_RULES_XY(50, 236), GPU_RULES_UV(0, 0, 0), 0x00080008u,
    0x74808080u, GPU_RULES_XY(60, 236), GPU_RULES_UV(0, 0, 0),
    0x7C808080u, GPU_RULES_XY(70, 236), GPU_RULES_UV(0, 0, 0),
    GPU_RULES_E1(GPU_RULES_PAGE(GPU_RULES_SPRITE_X, 2), 2),
    0x64808080u, GPU_RULES_XY(90, 236), GPU_RULES_UV(0, 0, 0), 0x00080008u,
    0x74808080u, GPU_RULES_XY(100, 236), GPU_RULES_UV(0, 0, 0),
    0x7C808080u, GPU_RULES_XY(110, 236), GPU_RULES_UV(0, 0, 0),
    GPU_RULES_E1(GPU_RULES_PAGE(GPU_RULES_SPRITE_X, 2), 3),
    0x64808080u, GPU_RULES_XY(130, 236), GPU_RULES_UV(0, 0, 0), 0x00080008u,
    0x74808080u, GPU_RULES_XY(140, 236), GPU_RULES_UV(0, 0, 0),
    0x7C808080u, GPU_RULES_XY(150, 236), GPU_RULES_UV(0, 0, 0),
};
#define GPU_RULES_PACKET_WORDS (sizeof gpu_rules_packets / sizeof gpu_rules_packets[0])

#endif
