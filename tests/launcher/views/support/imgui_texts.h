// The texts a frame drew, read back from ImGui's draw data: every glyph quad of the font atlas turned back into its
// character, grouped into runs (one line, one colour, no wide gap), with the run's box and colour. Spaces draw no
// quad, so a run's text has none; compare with `squeeze`. Test thread, after ImGui::Render.
#pragma once
#include <imgui.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace views_test {

struct DrawnText {
  std::string text;  // UTF-8, without spaces
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ImU32 col = 0;
  float cx() const { return (x0 + x1) * 0.5f; }
  float cy() const { return (y0 + y1) * 0.5f; }
};

inline std::string squeeze(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

inline void utf8_append(std::string& s, unsigned c) {
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
}

inline std::vector<DrawnText> drawn_texts(const ImDrawData* dd) {
  std::vector<DrawnText> runs;
  if (!dd) return runs;
  ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  std::map<std::pair<float, float>, const ImFontGlyph*> by_uv;
  for (const ImFontGlyph& g : font->Glyphs)
    if (g.Visible) by_uv[{g.U0, g.V0}] = &g;
  for (int l = 0; l < dd->CmdListsCount; ++l) {
    const ImDrawList* dl = dd->CmdLists[l];
    const ImDrawVert* v = dl->VtxBuffer.Data;
    const int n = dl->VtxBuffer.Size;
    for (int i = 0; i + 3 < n; ++i) {
      auto it = by_uv.find({v[i].uv.x, v[i].uv.y});
      if (it == by_uv.end()) continue;
      const ImFontGlyph& g = *it->second;
      if (v[i + 1].uv.x != g.U1 || v[i + 1].uv.y != g.V0 || v[i + 2].uv.x != g.U1 || v[i + 2].uv.y != g.V1) continue;
      const float gh = g.Y1 - g.Y0;
      const float scale = gh > 0 ? (v[i + 2].pos.y - v[i].pos.y) / gh : 1.0f;
      const float base = v[i].pos.y - g.Y0 * scale;  // the line's top
      const float left = v[i].pos.x - g.X0 * scale;   // the pen before the glyph
      const float line_h = font->FontSize * scale;
      DrawnText* r = runs.empty() ? nullptr : &runs.back();
      const bool joins = r && r->col == v[i].col && std::fabs(r->y0 - base) < 1.0f && left >= r->x1 - 2.0f &&
                         left - r->x1 < line_h * 0.6f;
      if (!joins) {
        runs.push_back(DrawnText{});
        r = &runs.back();
        r->x0 = left;
        r->y0 = base;
        r->y1 = base + line_h;
        r->col = v[i].col;
      }
      utf8_append(r->text, unsigned(g.Codepoint));
      r->x1 = left + g.AdvanceX * scale;
      i += 3;
    }
  }
  return runs;
}

// The first run whose text holds `needle` (spaces ignored); null when none.
inline const DrawnText* find_text(const std::vector<DrawnText>& runs, const std::string& needle) {
  const std::string want = squeeze(needle);
  for (const DrawnText& r : runs)
    if (r.text.find(want) != std::string::npos) return &r;
  return nullptr;
}

// The first run that reads exactly `text` (spaces ignored): a name or a header, not a longer text that holds it.
inline const DrawnText* exact_text(const std::vector<DrawnText>& runs, const std::string& text) {
  const std::string want = squeeze(text);
  for (const DrawnText& r : runs)
    if (r.text == want) return &r;
  return nullptr;
}

inline std::string all_texts(const std::vector<DrawnText>& runs) {
  std::string s;
  for (const DrawnText& r : runs) s += "[" + r.text + "]";
  return s;
}

}  // namespace views_test
