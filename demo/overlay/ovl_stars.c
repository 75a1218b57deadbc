/* Overlay B of the overlay scene: a field of 96 stars flying at the viewer, each a dot projected from its own
 * place (made from its number, so the overlay keeps no data) and brighter as it nears, with its name in the corner.
 * Loaded over overlay A at DEMO_OVERLAY_BASE by the demo and called through its entry. Guest code. */
#include "demo_overlay.h"

#define STARS 96u
#define FAR 1024u

__attribute__((section(".text.entry"))) uint32_t ovl_stars(const DemoOverlayServices* sv, uint32_t frame) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < STARS; ++i) {
        uint32_t h = i * 2654435761u;
        const int32_t x = (int32_t)(h >> 22) - 512, y = (int32_t)((h >> 12) & 1023u) - 512;
        const uint32_t z = FAR - (((h & 0x3FFu) + frame * (4u + i % 5u)) % (FAR - 64u));
        const int32_t sx = 160 + x * 128 / (int32_t)z, sy = 120 + y * 128 / (int32_t)z;
        if (sx < 0 || sx >= 320 || sy < 0 || sy >= 240) continue;
        const uint32_t c = 255u - z / 5u;
        uint32_t* p = sv->packet(100, 2);
        if (!p) return sum;
        p[1] = 0x68000000u | c | c << 8 | (c | 0x20u) << 16;
        p[2] = ((uint32_t)sy << 16) | (uint32_t)sx;
        sum += (uint32_t)sx * 7u + (uint32_t)sy * 13u + c;
    }
    sv->text(0, 8, 224, "OVERLAY B");
    return sum;
}
