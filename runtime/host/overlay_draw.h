// Drawing on the CPU for the rewind panel and the save-state menu: an 8 x 8 bitmap font at scale 1 or 2, the pad
// button glyphs, filled and stroked rectangles and nearest-neighbour thumbnails, into a caller's ARGB image. Each
// picture passes its own glyph row and ring-hole colour; everything is clipped to the image. Called by the rewind
// panel, the save-state menu and the on-screen display when their image is dirty (with the host's values, so that
// every program that links the devices has it). Guest thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
// Character codes 32 to 90, eight bytes a character, one byte a row from the top, bit 0 the leftmost pixel.
enum { FONT8X8_FIRST = 32, FONT8X8_LAST = 90 };
extern const uint8_t FONT8X8[FONT8X8_LAST - FONT8X8_FIRST + 1][8];
#ifdef __cplusplus
}

namespace overlay_draw {

struct Canvas {
    uint32_t* px;         // row-major 0xAARRGGBB
    int w, h;
    int glyph_cy;         // centre row of the pad glyphs
    uint32_t ring_hole;   // colour inside the circle glyph
};

inline constexpr uint32_t kCircle = 0xFFFF6B6Bu, kCross = 0xFF5FA8FFu, kDpad = 0xFFD7DCE6u, kSquare = 0xFFFF7EB6u;

void fill(const Canvas& c, int x, int y, int w, int h, uint32_t colour);
void stroke(const Canvas& c, int x, int y, int w, int h, uint32_t colour);       // 1-pixel outline
// Lower-case letters draw as upper-case, codes outside 32-90 as "?"; characters advance 8 x scale pixels.
void text(const Canvas& c, int x, int y, const char* s, uint32_t colour, int scale = 1);
// Glyph 'o' (circle), 'x' (cross), 's' (square outline) or anything else (the d-pad) in a 17 x 17 box whose centre
// is (x + 9, glyph_cy).
void button(const Canvas& c, int x, char glyph);
// The 128 x 96 thumbnail scaled by nearest neighbour into (x, y, w, h); `opaque` forces alpha to 0xFF.
void thumb(const Canvas& c, int x, int y, int w, int h, const uint32_t* src, bool opaque);

}  // namespace overlay_draw
#endif
