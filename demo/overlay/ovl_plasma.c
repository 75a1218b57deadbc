/* Overlay A of the overlay scene: a plasma of 20 x 15 tiles, each a flat 16 x 16 rectangle whose colour is a sum
 * of waves over its place and the frame, with its name in the corner. Loaded at DEMO_OVERLAY_BASE by the demo and
 * called through its entry; no data of its own. Guest code. */
#include "demo_overlay.h"

__attribute__((section(".text.entry"))) uint32_t ovl_plasma(const DemoOverlayServices* sv, uint32_t frame) {
    uint32_t sum = 0;
    for (uint32_t ty = 0; ty < 15; ++ty)
        for (uint32_t tx = 0; tx < 20; ++tx) {
            const int32_t a = sv->sine(tx * 13u + frame * 2u) + sv->sine(ty * 17u + frame * 3u) +
                              sv->sine((tx + ty) * 7u + frame);
            const uint32_t r = (uint32_t)(128 + a / 96) & 0xF8u, g = (uint32_t)(128 - a / 128) & 0xF8u,
                           b = (uint32_t)(160 + sv->sine(tx * 9u - frame) / 64) & 0xF8u;
            uint32_t* p = sv->packet(200, 3);
            if (!p) return sum;
            p[1] = 0x60000000u | r | g << 8 | b << 16;
            p[2] = ((ty * 16u) << 16) | (tx * 16u);
            p[3] = (16u << 16) | 16u;
            sum = (sum << 1 | sum >> 31) ^ (r | g << 8 | b << 16);
        }
    sv->text(0, 8, 224, "OVERLAY A");
    return sum;
}
