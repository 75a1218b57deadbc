// The flag sheet (see recomp_emoji.h): one process-wide sheet decoded by the build's stb_image (PNG only, four
// 8-bit channels), the cells that hold a flag, and a cell scaled to a height with an alpha-weighted box filter in
// single precision. Loaded by the launcher views before their first frame, read on the same UI thread.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hdtex/texture_image_stb.h"
#include "platform/plat_file.h"
#include "recomp_emoji.h"

namespace {

uint8_t* g_sheet = nullptr;  // R, G, B, A rows of g_sheet_w pixels; null without a sheet
int32_t g_sheet_w = 0;
int32_t g_cell_w = 0, g_cell_h = 0;
uint8_t g_present[26 * 26];  // (first - 'A') * 26 + (second - 'A'): the cell holds a pixel that is not transparent

// A sheet of 26 x 26 cells at 64 pixels is about 2.8 megapixels: a file far above that is no flag sheet.
constexpr size_t kMaxSheetFileBytes = 64u << 20;

// 'A'-'Z' for a letter in either case, 0 otherwise.
char letter(char c) {
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c : 0;
}

int cell_index(char a, char b) { return (a - 'A') * 26 + (b - 'A'); }

uint8_t clamp_byte(float v) {
  const int i = int(v + 0.5f);
  return uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
}

}  // namespace

extern "C" {

int recomp_emoji_flags_load(const char* path) {
  if (!path || !*path) return 0;
  std::vector<uint8_t> file;
  if (!plat_read_file(path, kMaxSheetFileBytes, &file, nullptr)) return 0;
  int w = 0, h = 0;
  if (!texture_stb_info(file.data(), file.size(), kTextureStbPng, &w, &h)) return 0;
  if (w < 26 || h < 26 || w % 26 || h % 26) return 0;
  int dw = 0, dh = 0;
  uint8_t* px = texture_stb_load_rgba(file.data(), file.size(),
                                      texture_stb_alloc_ceiling(uint32_t(w), uint32_t(h)), &dw, &dh);
  if (!px) return 0;
  if (dw != w || dh != h) {
    texture_stb_free(px);
    return 0;
  }
  texture_stb_free(g_sheet);
  g_sheet = px;
  g_sheet_w = w;
  g_cell_w = w / 26;
  g_cell_h = h / 26;
  for (int r = 0; r < 26; ++r)
    for (int c = 0; c < 26; ++c) {
      uint8_t any = 0;
      for (int y = 0; y < g_cell_h && !any; ++y) {
        const uint8_t* row = g_sheet + (size_t(r * g_cell_h + y) * size_t(w) + size_t(c * g_cell_w)) * 4;
        for (int x = 0; x < g_cell_w && !any; ++x) any = row[x * 4 + 3] != 0;
      }
      g_present[r * 26 + c] = any;
    }
  return 1;
}

void recomp_emoji_flags_unload(void) {
  texture_stb_free(g_sheet);
  g_sheet = nullptr;
  g_sheet_w = g_cell_w = g_cell_h = 0;
  std::memset(g_present, 0, sizeof g_present);
}

int recomp_emoji_flags_available(void) { return g_sheet ? 1 : 0; }

int recomp_emoji_flags_has(char a, char b) {
  a = letter(a), b = letter(b);
  if (!g_sheet || !a || !b) return 0;
  return g_present[cell_index(a, b)];
}

// F0 9F 87 A6..BF is U+1F1E6..U+1F1FF, the indicators for A..Z.
int recomp_emoji_flags_code(const char* text, size_t length, char* first, char* second) {
  if (!text || length != 8) return 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  for (int i = 0; i < 8; i += 4)
    if (s[i] != 0xF0 || s[i + 1] != 0x9F || s[i + 2] != 0x87 || s[i + 3] < 0xA6 || s[i + 3] > 0xBF) return 0;
  if (first) *first = char(s[3] - 0x65);
  if (second) *second = char(s[7] - 0x65);
  return 1;
}

int recomp_emoji_flags_render(char a, char b, int height, RecompEmojiBitmap* out) {
  a = letter(a), b = letter(b);
  if (!out) return 0;
  *out = RecompEmojiBitmap{};
  if (!g_sheet || !a || !b || height <= 0 || !g_present[cell_index(a, b)]) return 0;
  const int w = int(float(height) * float(g_cell_w) / float(g_cell_h) + 0.5f);
  if (w <= 0) return 0;
  uint8_t* px = static_cast<uint8_t*>(std::calloc(size_t(w) * size_t(height), 4));
  if (!px) return 0;
  const float sx = float(g_cell_w) / float(w), sy = float(g_cell_h) / float(height);
  const uint8_t* cell = g_sheet + (size_t((a - 'A') * g_cell_h) * size_t(g_sheet_w) + size_t((b - 'A') * g_cell_w)) * 4;
  for (int y = 0; y < height; ++y) {
    const int y0 = int(float(y) * sy);
    int y1 = int(float(y + 1) * sy);
    if (y1 < y0 + 1) y1 = y0 + 1;
    if (y1 > g_cell_h) y1 = g_cell_h;
    if (y1 <= y0) continue;  // the row stays transparent black
    for (int x = 0; x < w; ++x) {
      const int x0 = int(float(x) * sx);
      int x1 = int(float(x + 1) * sx);
      if (x1 < x0 + 1) x1 = x0 + 1;
      if (x1 > g_cell_w) x1 = g_cell_w;
      // Colours weighted by their alpha, so transparent edges do not pull the average toward black.
      float sa = 0, sr = 0, sg = 0, sb = 0;
      int n = 0;
      for (int yy = y0; yy < y1; ++yy) {
        const uint8_t* row = cell + size_t(yy) * size_t(g_sheet_w) * 4;
        for (int xx = x0; xx < x1; ++xx) {
          const uint8_t* p = row + xx * 4;
          const float al = float(p[3]) / 255.0f;
          sa += al, sr += float(p[0]) * al, sg += float(p[1]) * al, sb += float(p[2]) * al;
          ++n;
        }
      }
      if (n == 0 || !(sa > 0.0f)) continue;
      uint8_t* o = px + (size_t(y) * size_t(w) + size_t(x)) * 4;
      o[0] = clamp_byte(sr / sa), o[1] = clamp_byte(sg / sa), o[2] = clamp_byte(sb / sa);
      o[3] = clamp_byte(255.0f * sa / float(n));
    }
  }
  out->width = w;
  out->height = height;
  out->pixels = px;
  return 1;
}

}  // extern "C"
