// Texts found on a window's picture by their ink: the lines of pixels in a text's colour over its background, and
// the widths the launcher's fonts give the expected texts (its main font at 18 pixels, the symbol font merged into
// it), so that a line on screen is told from another by its width. Test thread only.
#pragma once
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/x_picture.h"

namespace views_test {

// The launcher's font as the views build it, at `size` pixels (the 1.0 scale of a 1.0 display).
class FontWidths {
 public:
  explicit FontWidths(float size = 18.0f) {
    static const ImWchar kMain[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
    static const ImWchar kSymbols[] = {0x2600, 0x26FF, 0};
    const std::string dir = std::string(TOVRIK_VIEWS_ASSETS) + "/fonts/";
    ImFontConfig c;
    c.OversampleH = c.OversampleV = 2;
    font_ = atlas_.AddFontFromFileTTF((dir + "LatoLatin-Regular.ttf").c_str(), size, &c, kMain);
    ImFontConfig m = c;
    m.MergeMode = true;
    m.PixelSnapH = true;
    if (font_) atlas_.AddFontFromFileTTF((dir + "NotoSansSymbols2-Regular.ttf").c_str(), size, &m, kSymbols);
    if (font_) atlas_.Build();
  }
  bool ok() const { return font_ != nullptr; }
  // The glyph of code point `cp`, null when the font has none.
  const ImFontGlyph* glyph(unsigned cp) const { return font_->FindGlyphNoFallback(ImWchar(cp)); }
  // The size of a glyph's ink in pixels: its texels in the atlas of at least a quarter coverage, at the font's
  // oversampling; 0 x 0 when the font has no such glyph.
  std::pair<int, int> ink_size(unsigned cp) {
    const ImFontGlyph* g = glyph(cp);
    if (!g) return {0, 0};
    unsigned char* px = nullptr;
    int tw = 0, th = 0;
    atlas_.GetTexDataAsAlpha8(&px, &tw, &th);
    const int u0 = int(g->U0 * float(tw) + 0.5f), u1 = int(g->U1 * float(tw) + 0.5f);
    const int v0 = int(g->V0 * float(th) + 0.5f), v1 = int(g->V1 * float(th) + 0.5f);
    int x0 = u1, x1 = -1, y0 = v1, y1 = -1;
    for (int y = v0; y < v1; ++y)
      for (int x = u0; x < u1; ++x)
        if (px[y * tw + x] >= 64) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    if (x1 < 0) return {0, 0};
    // Texels per pixel: the quad's size against the texels it covers.
    const float sx = float(u1 - u0) / (g->X1 - g->X0), sy = float(v1 - v0) / (g->Y1 - g->Y0);
    return {int(float(x1 - x0 + 1) / sx + 0.5f), int(float(y1 - y0 + 1) / sy + 0.5f)};
  }
  // The pen's advance over a UTF-8 text.
  float advance(const std::string& text) const {
    float pen = 0.0f;
    for_each_glyph(text, [&](const ImFontGlyph& g) { pen += g.AdvanceX; });
    return pen;
  }
  // The first line of `text` wrapped at `wrap` pixels as ImGui wraps it: the most words whose advance fits.
  std::string first_line(const std::string& text, float wrap) const {
    std::string line;
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find(' ', at), text.size());
      const std::string longer = text.substr(0, end);
      if (!line.empty() && advance(longer) > wrap) break;
      line = longer;
      at = end + 1;
    }
    return line;
  }
  // The ink's width of a UTF-8 text: from the first glyph's left edge to the last one's right edge.
  int of(const std::string& text, float scale = 1.0f) const {
    float pen = 0.0f, left = 0.0f, right = 0.0f;
    bool first = true;
    for_each_glyph(text, [&](const ImFontGlyph& g) {
      if (g.Visible) {
        if (first) left = pen + g.X0;
        first = false;
        right = pen + g.X1;
      }
      pen += g.AdvanceX;
    });
    return first ? 0 : int((right - left) * scale + 0.5f);
  }

 private:
  template <class F>
  void for_each_glyph(const std::string& text, F&& f) const {
    for (size_t i = 0; i < text.size();) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      unsigned cp = c;
      size_t n = 1;
      if (c >= 0xE0 && i + 2 < text.size()) {
        cp = (c & 0x0Fu) << 12 | (unsigned(text[i + 1]) & 0x3Fu) << 6 | (unsigned(text[i + 2]) & 0x3Fu), n = 3;
      } else if (c >= 0xC0 && i + 1 < text.size()) {
        cp = (c & 0x1Fu) << 6 | (unsigned(text[i + 1]) & 0x3Fu), n = 2;
      }
      i += n;
      if (const ImFontGlyph* g = font_->FindGlyph(ImWchar(cp))) f(*g);
    }
  }

  ImFontAtlas atlas_;
  ImFont* font_ = nullptr;
};

inline FontWidths& widths18() {
  static FontWidths w;
  return w;
}

// Whether a pixel is text in `colour` over `bg`, its anti-aliased edges included: at least a third of the way from
// the background towards the colour, and not off towards another colour.
inline bool ink_of(const test_x::Rgb& p, const test_x::Rgb& colour, const test_x::Rgb& bg) {
  const double dr = colour.r - bg.r, dg = colour.g - bg.g, db = colour.b - bg.b;
  const double pr = p.r - bg.r, pg = p.g - bg.g, pb = p.b - bg.b;
  const double t = (pr * dr + pg * dg + pb * db) / (dr * dr + dg * dg + db * db);
  const double er = pr - t * dr, eg = pg - t * dg, eb = pb - t * db;
  return t >= 0.33 && t <= 1.2 && er * er + eg * eg + eb * eb < 30.0 * 30.0;
}

using InkTest = std::function<bool(const test_x::Rgb&)>;
inline InkTest ink(const test_x::Rgb& colour, const test_x::Rgb& bg) {
  return [colour, bg](const test_x::Rgb& p) { return ink_of(p, colour, bg); };
}

// The texts in `region`: runs of rows holding ink, each cut where `gap` or more columns hold none (wider than a
// word space, so texts side by side stay apart), as the boxes of their ink.
inline std::vector<test_x::Box> ink_lines(const test_x::Shot& s, const test_x::Box& region, const InkTest& is_ink,
                                          int gap = 10) {
  std::vector<test_x::Box> lines;
  std::vector<char> row(size_t(region.w));
  std::vector<char> cols(size_t(region.w));
  int top = -1;
  auto flush = [&](int bottom) {
    for (int x = 0; x < region.w;) {
      if (!cols[size_t(x)]) {
        ++x;
        continue;
      }
      int end = x, empty = 0;
      for (int k = x; k < region.w && empty < gap; ++k) {
        if (cols[size_t(k)])
          end = k, empty = 0;
        else
          ++empty;
      }
      int y0 = bottom, y1 = top;
      for (int y = top; y < bottom; ++y)
        for (int k = x; k <= end; ++k)
          if (is_ink(s.at(region.x + k, y))) y0 = std::min(y0, y), y1 = std::max(y1, y);
      lines.push_back({region.x + x, y0, end - x + 1, y1 - y0 + 1});
      x = end + 1;
    }
  };
  for (int y = region.y; y <= region.y + region.h; ++y) {
    bool any = false;
    if (y < region.y + region.h)
      for (int x = 0; x < region.w; ++x) any |= (row[size_t(x)] = char(is_ink(s.at(region.x + x, y)))) != 0;
    if (any) {
      if (top < 0) top = y, std::fill(cols.begin(), cols.end(), 0);
      for (int x = 0; x < region.w; ++x) cols[size_t(x)] |= row[size_t(x)];
    } else if (top >= 0) {
      flush(y);
      top = -1;
    }
  }
  return lines;
}

// Whether one of `lines` is as wide as `width` (within `tol` pixels).
inline bool has_line(const std::vector<test_x::Box>& lines, int width, int tol = 2) {
  for (const test_x::Box& b : lines)
    if (std::abs(b.w - width) <= tol) return true;
  return false;
}

// The box of the line `text` draws in `region` with ink `is_ink`; empty when no line is that wide.
inline test_x::Box find_line(const test_x::Shot& s, const test_x::Box& region, const InkTest& is_ink,
                             const std::string& text, int tol = 3) {
  const int w = widths18().of(text);
  for (const test_x::Box& b : ink_lines(s, region, is_ink))
    if (std::abs(b.w - w) <= tol) return b;
  return {};
}

inline std::string widths_text(const std::vector<test_x::Box>& lines) {
  std::string t;
  for (const test_x::Box& b : lines) t += std::to_string(b.w) + "@" + std::to_string(b.y) + " ";
  return t;
}

}  // namespace views_test
