// The native font composer (native_text.h): an accented letter drawn into a free cell of the title's 4-bit font
// atlas from a copy of an existing glyph. No caller in the runtime; any thread.
#include <array>
#include <utility>

#include "title/native_text.h"

namespace TovrikV4 {

namespace {

constexpr uint32_t kMaxCell = 64;

bool fail(std::string& error, const char* message) {
  error = message;
  return false;
}

uint8_t pixel_at(const NativeFontAtlas& a, uint32_t x, uint32_t y) {
  const size_t n = size_t(y) * a.width + x;
  const uint8_t b = a.pixels[n / 2];
  return n & 1 ? b >> 4 : b & 0x0F;
}

void set_pixel(NativeFontAtlas& a, uint32_t x, uint32_t y, uint8_t v) {
  const size_t n = size_t(y) * a.width + x;
  uint8_t& b = a.pixels[n / 2];
  b = n & 1 ? uint8_t((b & 0x0F) | v << 4) : uint8_t((b & 0xF0) | v);
}

// One cell's pixels, one colour a byte, row by row.
struct Cell {
  uint32_t w, h;
  std::array<uint8_t, kMaxCell * kMaxCell> px{};
  uint8_t& at(uint32_t x, uint32_t y) { return px[size_t(y) * w + x]; }
  bool row_has_ink(uint32_t y) const {
    for (uint32_t x = 0; x < w; ++x)
      if (px[size_t(y) * w + x]) return true;
    return false;
  }
};

}  // namespace

bool native_font_compose(NativeFontAtlas& atlas, uint16_t source_cell, uint16_t dest_cell, NativeGlyphMark mark,
                         std::string& error, uint32_t clear_top_rows) {
  error.clear();
  const uint32_t cw = atlas.cell_width, ch = atlas.cell_height;
  if (!atlas.width || !atlas.height || !cw || !ch || atlas.width % 2 || atlas.width % cw || atlas.height % ch ||
      cw > kMaxCell || ch > kMaxCell || atlas.pixels.size() != size_t(atlas.width) * atlas.height / 2)
    return fail(error, "Invalid native font atlas");
  const uint32_t columns = atlas.width / cw, cells = columns * (atlas.height / ch);
  if (source_cell >= cells || dest_cell >= cells || source_cell == dest_cell || clear_top_rows >= ch)
    return fail(error, "Glyph cell outside native atlas");

  const uint32_t sx = source_cell % columns * cw, sy = source_cell / columns * ch;
  const uint32_t dx = dest_cell % columns * cw, dy = dest_cell / columns * ch;
  Cell cell{cw, ch};
  std::array<uint32_t, 16> uses{};
  for (uint32_t y = 0; y < ch; ++y)
    for (uint32_t x = 0; x < cw; ++x) {
      if (pixel_at(atlas, dx + x, dy + y)) return fail(error, "Destination glyph cell is occupied");
      const uint8_t v = pixel_at(atlas, sx + x, sy + y);
      cell.at(x, y) = v;
      ++uses[v];
    }
  for (uint32_t y = 0; y < clear_top_rows; ++y)
    for (uint32_t x = 0; x < cw; ++x) cell.at(x, y) = 0;
  int32_t top = -1, bottom = -1;
  for (uint32_t y = 0; y < ch; ++y)
    if (cell.row_has_ink(y)) {
      if (top < 0) top = int32_t(y);
      bottom = int32_t(y);
    }
  if (top < 0) return fail(error, "Source font glyph is blank");

  // The accent takes the glyph's main colour (the whole source counts, cleared rows too); the lowest on a tie.
  uint8_t colour = 1;
  for (uint8_t v = 2; v < 16; ++v)
    if (uses[v] > uses[colour]) colour = v;
  const int32_t cx = int32_t(cw / 2);
  auto put = [&](int32_t x, int32_t y) { cell.at(uint32_t(x), uint32_t(y)) = colour; };

  if (mark == NativeGlyphMark::cedilla) {
    if (cw < 8 || ch < 12 || uint32_t(bottom) + 3 >= ch) return fail(error, "No native-font room for cedilla");
    put(cx, bottom + 1);
    put(cx + 1, bottom + 2);
    put(cx, bottom + 3);
    put(cx - 1, bottom + 3);
  } else if (mark == NativeGlyphMark::inverted) {
    // A half turn: the pixel order reversed.
    for (size_t i = 0, j = size_t(cw) * ch - 1; i < j; ++i, --j) std::swap(cell.px[i], cell.px[j]);
  } else {
    if (cw < 8 || ch < 12) return fail(error, "Native cell too small for an accent");
    // Accents take the three rows above the glyph, which moves down when it starts higher than row 3.
    const int32_t shift = top < 3 ? 3 - top : 0;
    if (uint32_t(bottom + shift) >= ch) return fail(error, "No native-font headroom for accent");
    if (shift) {
      for (int32_t y = int32_t(ch) - 1; y >= 0; --y)
        for (uint32_t x = 0; x < cw; ++x) cell.at(x, uint32_t(y)) = y >= shift ? cell.at(x, uint32_t(y - shift)) : 0;
      top += shift;
    }
    const int32_t r = top - 3;
    switch (mark) {
      case NativeGlyphMark::acute:
        put(cx, r), put(cx + 1, r), put(cx - 1, r + 1), put(cx, r + 1);
        break;
      case NativeGlyphMark::grave:
        put(cx - 2, r), put(cx - 1, r), put(cx - 1, r + 1), put(cx, r + 1);
        break;
      case NativeGlyphMark::circumflex:
        put(cx, r), put(cx + 1, r), put(cx - 1, r + 1), put(cx + 2, r + 1);
        break;
      case NativeGlyphMark::tilde:
        put(cx - 1, r), put(cx, r), put(cx + 3, r), put(cx - 2, r + 1), put(cx + 1, r + 1), put(cx + 2, r + 1);
        break;
      default:  // diaeresis, and any value outside the list
        put(cx - 2, r), put(cx - 1, r), put(cx + 2, r), put(cx + 3, r);
        break;
    }
  }
  for (uint32_t y = 0; y < ch; ++y)
    for (uint32_t x = 0; x < cw; ++x) set_pixel(atlas, dx + x, dy + y, cell.at(x, y));
  return true;
}

}  // namespace TovrikV4
