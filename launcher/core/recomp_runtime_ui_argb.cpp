// The runtime menu's software renderer: the menu drawn into a plain ARGB8888 buffer with a 5 x 7 bitmap font of
// our own, so that a host can lay it over the game picture on any back end. Called by the host's fallback disc
// menu once per presented frame while it is open; the owner's thread. Integer pixel work, no allocation.
//
// Contents: font; pixels; toast; menu.
#include <cstring>

#include "launcher_theme.h"
#include "recomp_runtime_ui.h"

namespace {

// ---- Font -----------------------------------------------------------------------------------------------------------
// A glyph as seven rows of five cells ('#' set), top row first, packed as row r in bits 5r..5r+4 with bit 4 the
// leftmost pixel.
constexpr uint64_t glyph(const char (&rows)[36]) {
  uint64_t bits = 0;
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 5; ++c)
      if (rows[r * 5 + c] == '#') bits |= uint64_t(1) << (5 * r + 4 - c);
  return bits;
}

constexpr uint64_t kQuestion = glyph(".###." "#...#" "....#" "...#." "..#.." "....." "..#..");

// Characters 32 (space) to 95 ("_"); those we draw no glyph for show the "?".
constexpr uint64_t kFont[64] = {
    glyph("....." "....." "....." "....." "....." "....." "....."),  // space
    glyph("..#.." "..#.." "..#.." "..#.." "..#.." "....." "..#.."),  // !
    kQuestion,                                                        // "
    glyph(".#.#." ".#.#." "#####" ".#.#." "#####" ".#.#." ".#.#."),  // #
    kQuestion,                                                        // $
    glyph("##..." "##..#" "...#." "..#.." ".#..." "#..##" "...##"),  // %
    kQuestion,                                                        // &
    glyph("..#.." "..#.." ".#..." "....." "....." "....." "....."),  // '
    glyph("...#." "..#.." ".#..." ".#..." ".#..." "..#.." "...#."),  // (
    glyph(".#..." "..#.." "...#." "...#." "...#." "..#.." ".#..."),  // )
    kQuestion,                                                        // *
    glyph("....." "..#.." "..#.." "#####" "..#.." "..#.." "....."),  // +
    glyph("....." "....." "....." "....." ".##.." "..#.." ".#..."),  // ,
    glyph("....." "....." "....." "#####" "....." "....." "....."),  // -
    glyph("....." "....." "....." "....." "....." ".##.." ".##.."),  // .
    glyph("....." "....#" "...#." "..#.." ".#..." "#...." "....."),  // /
    glyph(".###." "#...#" "#..##" "#.#.#" "##..#" "#...#" ".###."),  // 0
    glyph("..#.." ".##.." "..#.." "..#.." "..#.." "..#.." ".###."),  // 1
    glyph(".###." "#...#" "....#" "...#." "..#.." ".#..." "#####"),  // 2
    glyph("#####" "...#." "..#.." "...#." "....#" "#...#" ".###."),  // 3
    glyph("...#." "..##." ".#.#." "#..#." "#####" "...#." "...#."),  // 4
    glyph("#####" "#...." "####." "....#" "....#" "#...#" ".###."),  // 5
    glyph("..##." ".#..." "#...." "####." "#...#" "#...#" ".###."),  // 6
    glyph("#####" "....#" "...#." "..#.." ".#..." ".#..." ".#..."),  // 7
    glyph(".###." "#...#" "#...#" ".###." "#...#" "#...#" ".###."),  // 8
    glyph(".###." "#...#" "#...#" ".####" "....#" "...#." ".##.."),  // 9
    glyph("....." ".##.." ".##.." "....." ".##.." ".##.." "....."),  // :
    kQuestion,                                                        // ;
    glyph("...#." "..#.." ".#..." "#...." ".#..." "..#.." "...#."),  // <
    glyph("....." "....." "#####" "....." "#####" "....." "....."),  // =
    glyph(".#..." "..#.." "...#." "....#" "...#." "..#.." ".#..."),  // >
    kQuestion,                                                        // ?
    kQuestion,                                                        // @
    glyph(".###." "#...#" "#...#" "#####" "#...#" "#...#" "#...#"),  // A
    glyph("####." "#...#" "#...#" "####." "#...#" "#...#" "####."),  // B
    glyph(".###." "#...#" "#...." "#...." "#...." "#...#" ".###."),  // C
    glyph("###.." "#..#." "#...#" "#...#" "#...#" "#..#." "###.."),  // D
    glyph("#####" "#...." "#...." "####." "#...." "#...." "#####"),  // E
    glyph("#####" "#...." "#...." "####." "#...." "#...." "#...."),  // F
    glyph(".###." "#...#" "#...." "#.###" "#...#" "#...#" ".####"),  // G
    glyph("#...#" "#...#" "#...#" "#####" "#...#" "#...#" "#...#"),  // H
    glyph(".###." "..#.." "..#.." "..#.." "..#.." "..#.." ".###."),  // I
    glyph("..###" "...#." "...#." "...#." "...#." "#..#." ".##.."),  // J
    glyph("#...#" "#..#." "#.#.." "##..." "#.#.." "#..#." "#...#"),  // K
    glyph("#...." "#...." "#...." "#...." "#...." "#...." "#####"),  // L
    glyph("#...#" "##.##" "#.#.#" "#.#.#" "#...#" "#...#" "#...#"),  // M
    glyph("#...#" "#...#" "##..#" "#.#.#" "#..##" "#...#" "#...#"),  // N
    glyph(".###." "#...#" "#...#" "#...#" "#...#" "#...#" ".###."),  // O
    glyph("####." "#...#" "#...#" "####." "#...." "#...." "#...."),  // P
    glyph(".###." "#...#" "#...#" "#...#" "#.#.#" "#..#." ".##.#"),  // Q
    glyph("####." "#...#" "#...#" "####." "#.#.." "#..#." "#...#"),  // R
    glyph(".####" "#...." "#...." ".###." "....#" "....#" "####."),  // S
    glyph("#####" "..#.." "..#.." "..#.." "..#.." "..#.." "..#.."),  // T
    glyph("#...#" "#...#" "#...#" "#...#" "#...#" "#...#" ".###."),  // U
    glyph("#...#" "#...#" "#...#" "#...#" "#...#" ".#.#." "..#.."),  // V
    glyph("#...#" "#...#" "#...#" "#.#.#" "#.#.#" "#.#.#" ".#.#."),  // W
    glyph("#...#" "#...#" ".#.#." "..#.." ".#.#." "#...#" "#...#"),  // X
    glyph("#...#" "#...#" ".#.#." "..#.." "..#.." "..#.." "..#.."),  // Y
    glyph("#####" "....#" "...#." "..#.." ".#..." "#...." "#####"),  // Z
    glyph(".###." ".#..." ".#..." ".#..." ".#..." ".#..." ".###."),  // [
    kQuestion,                                                        // backslash
    glyph(".###." "...#." "...#." "...#." "...#." "...#." ".###."),  // ]
    kQuestion,                                                        // ^
    glyph("....." "....." "....." "....." "....." "....." "#####"),  // _
};

// The glyph of byte `c` (below 128): lower case as upper case, controls and 96..127 otherwise as "?".
uint64_t glyph_of(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  return c >= 32 && c <= 95 ? kFont[c - 32] : kQuestion;
}

// ---- Pixels ---------------------------------------------------------------------------------------------------------
struct Canvas {
  uint8_t* base;
  int w, h, pitch;
  uint32_t* row(int y) const { return reinterpret_cast<uint32_t*>(base + size_t(y) * size_t(pitch)); }
};

// v / 255 for 0 <= v <= 255 * 255, exactly, without a division (so the pixel loops vectorise).
inline uint32_t div255(uint32_t v) { return (v + 1 + (v >> 8)) >> 8; }

uint32_t pixel(const LauncherColor& c) {
  return 0xFF000000u | uint32_t(255.0f * c.r) << 16 | uint32_t(255.0f * c.g) << 8 | uint32_t(255.0f * c.b);
}

// Clips [x, x + w) x [y, y + h) to the canvas; false when nothing is left.
bool clip(const Canvas& c, int& x, int& y, int& w, int& h) {
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  if (x + w > c.w) w = c.w - x;
  if (y + h > c.h) h = c.h - y;
  return w > 0 && h > 0;
}

void rect(const Canvas& c, int x, int y, int w, int h, uint32_t rgb, int alpha) {
  if (!clip(c, x, y, w, h)) return;
  if (alpha >= 255) {
    const uint32_t v = 0xFF000000u | rgb;
    for (int r = y; r < y + h; ++r) {
      uint32_t* p = c.row(r) + x;
      for (int i = 0; i < w; ++i) p[i] = v;
    }
    return;
  }
  const uint32_t a = uint32_t(alpha < 0 ? 0 : alpha), na = 255 - a;
  const uint32_t cr = (rgb >> 16 & 255) * a, cg = (rgb >> 8 & 255) * a, cb = (rgb & 255) * a;
  for (int r = y; r < y + h; ++r) {
    uint32_t* p = c.row(r) + x;
    for (int i = 0; i < w; ++i) {
      const uint32_t o = p[i];
      p[i] = 0xFF000000u | div255(cr + (o >> 16 & 255) * na) << 16 | div255(cg + (o >> 8 & 255) * na) << 8 |
             div255(cb + (o & 255) * na);
    }
  }
}

void outline(const Canvas& c, int x, int y, int w, int h, int t, uint32_t rgb) {
  rect(c, x, y, w, t, rgb, 255);
  rect(c, x, y + h - t, w, t, rgb, 255);
  rect(c, x, y, t, h, rgb, 255);
  rect(c, x + w - t, y, t, h, rgb, 255);
}

int text_width(const char* s, int scale) {
  int n = 0;
  for (; s && *s; ++s) n += static_cast<unsigned char>(*s) < 128;
  return n * 6 * scale;
}

// Opaque text, stopping before the first glyph that would pass `limit`; bytes 128 and above take no room.
void draw_text(const Canvas& c, int x, int y, int s, uint32_t rgb, const char* text, int limit) {
  if (!text) return;
  for (; *text; ++text) {
    const unsigned char ch = static_cast<unsigned char>(*text);
    if (ch >= 128) continue;
    if (x + 5 * s > limit) return;
    const uint64_t g = glyph_of(ch);
    for (int r = 0; r < 7; ++r)
      for (int col = 0; col < 5; ++col)
        if (g >> (5 * r + 4 - col) & 1) rect(c, x + col * s, y + r * s, s, s, rgb, 255);
    x += 6 * s;
  }
}

// ---- Toast ----------------------------------------------------------------------------------------------------------
void render_toast_argb(const RecompRuntimeUi* ui, const Canvas& c, const LauncherTheme& th, int s) {
  // The title, then the body's lines (an empty piece after a line feed ends them), eight lines in all.
  char body[sizeof ui->toast_body];
  std::memcpy(body, ui->toast_body, sizeof body);
  body[sizeof body - 1] = 0;
  const char* lines[8];
  int n = 0;
  if (ui->toast_title[0]) lines[n++] = ui->toast_title;
  if (body[0]) {
    char* p = body;
    for (bool first = true; n < 8; first = false) {
      char* lf = std::strchr(p, '\n');
      if (lf) *lf = 0;
      if (!first && !*p) break;
      lines[n++] = p;
      if (!lf) break;
      p = lf + 1;
    }
  }
  if (n == 0) return;
  int longest = 0;
  for (int i = 0; i < n; ++i) {
    const int w = text_width(lines[i], 1) / 6;
    if (w > longest) longest = w;
  }
  int bw = longest * 6 * s + 8 * s;
  if (bw > c.w - 2 * s) bw = c.w - 2 * s;
  const int bh = 6 * s + 9 * s * n, left = (c.w - bw) / 2, top = 4 * s;
  rect(c, left, top, bw, bh, pixel(th.panel_bg) & 0xFFFFFFu, int(ui->backdrop_opacity * 230.0f));
  outline(c, left, top, bw, bh, s < 3 ? 1 : s / 2, pixel(th.accent) & 0xFFFFFFu);
  const int limit = left + bw - 4 * s;
  for (int i = 0; i < n; ++i) {
    const LauncherColor& col = i == 0 && ui->toast_title[0] ? th.accent : th.text;
    draw_text(c, left + 4 * s, 8 * s + 9 * s * i, s, pixel(col) & 0xFFFFFFu, lines[i], limit);
  }
}

const char* const kDefaultHint = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";

}  // namespace

// ---- Menu -------------------------------------------------------------------------------------------------------------
extern "C" void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                                  int pitch) {
  if (!ui || !pixels || width <= 0 || height <= 0 || pitch < 4 * width) return;
  const Canvas c{reinterpret_cast<uint8_t*>(pixels), width, height, pitch};
  const LauncherTheme th = launcher_theme_by_name(ui->desc.theme);
  int s = height / 224;
  if (s < 1) s = 1;
  const bool toast = recomp_runtime_ui_toast_visible(ui);
  if (!ui->open) {
    if (toast) render_toast_argb(ui, c, th, s);
    return;
  }
  const uint32_t panel = pixel(th.panel_bg) & 0xFFFFFFu, accent = pixel(th.accent) & 0xFFFFFFu,
                 text = pixel(th.text) & 0xFFFFFFu, dim = pixel(th.text_dim) & 0xFFFFFFu,
                 border = pixel(th.border) & 0xFFFFFFu, selection = pixel(th.selection) & 0xFFFFFFu;

  // Backdrop: 130 at the default dim of 150/255, in single precision as the owner's setting is kept.
  float kf = (ui->backdrop_dim * 130.0f) / 0.5882353f;
  if (kf > 255.0f) kf = 255.0f;
  const uint32_t k = kf > 0.0f ? uint32_t(kf) : 0u, keep = 255 - k;
  // Byte by byte (alpha too, then forced opaque), so that the loop runs on 16-bit vector lanes.
  const uint16_t keep16 = uint16_t(keep);
  for (int y = 0; y < height; ++y) {
    uint32_t* p = c.row(y);
    uint8_t* b = reinterpret_cast<uint8_t*>(p);
    for (int i = 0; i < 4 * width; ++i) {
      const uint16_t v = uint16_t(b[i] * keep16);
      b[i] = uint8_t((v + 1 + (v >> 8)) >> 8);
    }
    for (int x = 0; x < width; ++x) p[x] |= 0xFF000000u;
  }

  int pw = 244 * s;
  if (pw > width - 12 * s) pw = width - 12 * s;
  const int x0 = (width - pw) / 2, R = x0 + pw - 8 * s;
  rect(c, x0, 6 * s, pw, height - 12 * s, panel, int(ui->backdrop_opacity * 238.0f));
  outline(c, x0, 6 * s, pw, height - 12 * s, s, accent);

  const char* title = ui->desc.title ? ui->desc.title : "Settings";
  draw_text(c, x0 + 8 * s, 14 * s, s, accent, title, R);
  char sub[256];
  sub[0] = 0;
  if (ui->in_items && ui->folder[0])
    recomp_runtime_ui_page_title(ui, sub, sizeof sub);
  else if (ui->desc.subtitle) {
    std::strncpy(sub, ui->desc.subtitle, sizeof sub - 1);
    sub[sizeof sub - 1] = 0;
  }
  bool wrapped = false;
  if (sub[0]) {
    wrapped = 4 * s + text_width(title, s) + text_width(sub, s) > pw - 16 * s;
    int sx = R - text_width(sub, s);
    if (sx < x0 + 8 * s) sx = x0 + 8 * s;
    draw_text(c, sx, wrapped ? 24 * s : 14 * s, s, dim, sub, R);
  }
  rect(c, x0 + 8 * s, wrapped ? 40 * s : 30 * s, R - (x0 + 8 * s), s, border, 255);

  // Rows: the sections on the section list, the page entries on a page.
  const int y0 = wrapped ? 48 * s : 38 * s;
  int visible = (height - 34 * s - y0) / (15 * s);
  if (visible < 1) visible = 1;
  const size_t count = recomp_runtime_ui_view_row_count(ui), selected = recomp_runtime_ui_view_selected_row(ui);
  const size_t first = selected >= size_t(visible) ? selected - size_t(visible) + 1 : 0;
  bool folder_selected = false;
  const RecompRuntimeUiItem* item_selected = nullptr;
  RecompRuntimeUiRow row;
  for (size_t i = first; i < count && i < first + size_t(visible); ++i) {
    if (!recomp_runtime_ui_view_row(ui, i, &row)) continue;
    const int y = y0 + int(i - first) * 15 * s;
    const bool sel = i == selected;
    if (sel) {
      rect(c, x0 + 4 * s, y - 3 * s, pw - 8 * s, 15 * s, selection, 255);
      item_selected = row.item;
      folder_selected = ui->in_items && !row.item;
    }
    if (row.item) {
      const int vw = text_width(row.value, s);
      const bool lit = sel && row.enabled;
      draw_text(c, R - vw, y, s, lit ? accent : dim, row.value, R);
      draw_text(c, x0 + 8 * s, y, s, lit ? text : dim, row.label, R - vw - 8 * s);
    } else {
      draw_text(c, x0 + 8 * s, y, s, sel ? text : dim, row.label, R - 12 * s);
      draw_text(c, R - 5 * s, y, s, sel ? accent : dim, ">", R);
    }
  }

  rect(c, x0 + 8 * s, height - 38 * s, R - (x0 + 8 * s), s, border, 255);
  const char* hint = kDefaultHint;
  if (ui->in_items && item_selected)
    hint = item_selected->help && *item_selected->help ? item_selected->help : kDefaultHint;
  else if (folder_selected)
    hint = "ENTER OPEN  ESC BACK";
  draw_text(c, x0 + 8 * s, height - 31 * s, s, dim, hint, R);

  if (ui->status_frames) {
    // Right-aligned like the subtitle and, like it, never left of the panel's text edge: a status longer than the
    // panel shows what fits instead of running over the outline.
    int sx = R - text_width(ui->status, s);
    if (sx < x0 + 8 * s) sx = x0 + 8 * s;
    draw_text(c, sx, height - 18 * s, s, accent, ui->status, R);
    --ui->status_frames;
  }
  if (toast) render_toast_argb(ui, c, th, s);
}
