// Reads the displayed picture straight out of VRAM: 24-bit display rows for the software present path (with the
// upload span and hold that keep a half-uploaded movie frame off screen) and single displayed pixels as RGB,
// optionally through the display colour table. Called by the host frame, thumbnails, rewind and the debug server
// on the emulation thread; the lazy colour-table build is not guarded for other threads.
#include <cstdlib>

#include "gpu/color_lut.h"
#include "gpu/gpu.h"
#include "gpu/gpu_state.h"

namespace {
unsigned s_screen_kind_cfg = 0;
// Kept apart from the pointer because a null table is also a finished result: raw needs none.
bool s_screen_lut_init = false;
ColorLut* s_screen_lut = nullptr;
int s_env_kind = -2;  // PSX_SCREEN: -2 not read yet, -1 absent or unknown

// Pixel k of a 24-bit row exists while its three bytes lie inside the 2048-byte row.
int row_pixels_24(int display_x) {
  const int s = (2 * display_x) & 2047;
  // With s = 0 this gives 682 pixels, the last using bytes 2043 to 2045. With display_x = 1023, s
  // is 2046 and not even one fits.
  return s + 2 <= 2047 ? (2045 - s) / 3 + 1 : 0;
}

// Takes the low half of the word for even offsets by shifting, so the result does not depend on
// host byte order.
inline uint8_t vram_byte(const uint16_t* row, int byte) {
  const uint16_t w = row[byte >> 1];
  return (byte & 1) ? (uint8_t)(w >> 8) : (uint8_t)w;
}

// Does no bounds check: n must not exceed row_pixels_24(display_x), or the read runs into the next
// VRAM row.
void convert_row_24(const uint16_t* row, int display_x, uint32_t* out, int n) {
  const int s = (2 * display_x) & 2047;
  for (int k = 0; k < n; ++k) {
    const int c = s + 3 * k;
    out[k] = 0xFF000000u | ((uint32_t)vram_byte(row, c) << 16) | ((uint32_t)vram_byte(row, c + 1) << 8) |
             vram_byte(row, c + 2);
  }
}

void rebuild_lut() {
  color_lut_destroy(s_screen_lut);
  s_screen_lut = nullptr;
  int kind = (int)s_screen_kind_cfg;
  if (s_env_kind == -2) {
    int k = -1;
    const char* v = std::getenv("PSX_SCREEN");
    if (!(v && screen_kind_from_name(v, &k))) k = -1;
    s_env_kind = k;
  }
  // A valid PSX_SCREEN overrides the configured kind for the whole run, as it is read only once.
  if (s_env_kind >= 0) kind = s_env_kind;
  if (kind != 0) {
    const ColorLutParams p = {kind, -1.0, 0};
    s_screen_lut = color_lut_create(&p);
    if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
      color_lut_destroy(s_screen_lut);
      s_screen_lut = nullptr;
    }
  }
  // Set even when the allocation failed, so pixels use the plain expansion and no new attempt is
  // made until the kind changes.
  s_screen_lut_init = true;
}
}  // namespace

extern "C" {

int gpu_display_is_depth24(void) { return (int)(g_gpu.display_depth & 1); }

// Turns the right edge of the upload, in VRAM words, into whole 24-bit pixels: an edge at 480 with
// x0 = 0 is 960 bytes, or 320 pixels. A result of 0 means no usable span was found.
int gpu_depth24_rgb_limit(int vram_x, int count) {
  const int x0 = vram_x & 0x3FF;
  if (count == 0 || !(g_gpu.display_depth & 1)) return count;
  if (g_gpu.s_d24_upload_x1 == 0) return 0;
  const int b = 2 * (g_gpu.s_d24_upload_x1 - x0);
  if (x0 < g_gpu.s_d24_upload_x1 && b > 3) return b / 3 < count ? b / 3 : count;
  return 0;
}

int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, int width, int trailing_margin) {
  if (!out || !info || width <= 0 || info->frame_height <= 0) return 0;
  const long long total = (long long)width * info->frame_height;
  // Paints the whole frame black first, so the rows and columns the picture does not reach need no
  // further handling.
  for (long long i = 0; i < total; ++i) out[i] = 0xFF000000u;
  if (info->top_offset >= info->frame_height) return 0;
  const int room = info->frame_height - info->top_offset;
  const int rows = info->height < room ? info->height : room;
  const int per_row = row_pixels_24(info->display_x);
  const int n = per_row < width ? per_row : width;
  for (int j = 0; j < rows; ++j) {
    const uint16_t* row = g_vram + ((info->display_y + info->skipped_lines + j) & 511) * 1024;
    convert_row_24(row, info->display_x, out + (size_t)(info->top_offset + j) * width, n);
  }
  if (trailing_margin > 0 && trailing_margin < width && width > 7 && rows > 0) {
    const int limit = (g_gpu.display_depth & 1) ? gpu_depth24_rgb_limit(info->display_x, width) : width;
    // The blackened edge starts at whichever comes first, upload end or margin. With width 320 and
    // margin 8, a limit of 300 starts it at 300 and a limit of 316 at 312. A limit of 0 trims the
    // margin alone.
    const int first_black = (limit != 0 && limit < width - trailing_margin) ? limit : width - trailing_margin;
    for (int j = 0; j < rows; ++j) {
      uint32_t* row = out + (size_t)(info->top_offset + j) * width;
      for (int x = first_black; x < width; ++x) row[x] = 0xFF000000u;
    }
  }
  return rows > 0 ? rows : 0;
}

// Row y counts from display_y, wrapping at 512 lines; skipped_lines and top_offset are not applied
// here.
int gpu_depth24_present_row(const GpuDisplayInfo* info, int y, uint32_t* out, int count) {
  if (!info || !out || count <= 0) return 0;
  const uint16_t* row = g_vram + ((y + info->display_y) & 511) * 1024;
  const int per_row = row_pixels_24(info->display_x);
  const int n = per_row < count ? per_row : count;
  convert_row_24(row, info->display_x, out, n);
  for (int k = n; k < count; ++k) out[k] = 0xFF000000u;
  return n;
}

void gpu_depth24_upload_span_reset(void) { g_gpu.s_d24_upload_x1 = 0; }
int gpu_depth24_present_hold_tick(void) { return g_gpu.s_d24_present_skip; }
// Clears the hold and skip values but leaves the upload span as it is.
void gpu_depth24_on_savestate_loaded(void) {
  g_gpu.s_d24_present_hold = 0;
  g_gpu.s_d24_present_skip = 0;
}

void gpu_set_screen_kind(unsigned kind) {
  if (kind > 3) kind = 0;
  // Only marks the table as stale; the next 15-bit pixel read rebuilds it. Setting the same kind
  // again costs nothing.
  if (kind != s_screen_kind_cfg) s_screen_lut_init = false;
  s_screen_kind_cfg = kind;
}

// Takes the VRAM pointer as an argument, so a saved copy can be read with the same rules. The
// 24-bit path bypasses the colour table.
void gpu_display_pixel_rgb_in(const uint16_t* vram, const GpuDisplayInfo* info, int x, int y, uint8_t* r,
                              uint8_t* g, uint8_t* b) {
  if (info->depth24) {
    const uint16_t* row = vram + ((y + info->display_y) & 511) * 1024;
    const int c = 3 * x + 2 * (info->display_x & 0x3FF);
    // A 24-bit pixel past the end of its row is black, whereas 15-bit reads wrap round at column
    // 1024.
    if (c >= 0 && c + 2 <= 2047) {
      *r = vram_byte(row, c);
      *g = vram_byte(row, c + 1);
      *b = vram_byte(row, c + 2);
    } else {
      *r = *g = *b = 0;
    }
    return;
  }
  const uint16_t p = vram[((y + info->display_y) & 511) * 1024 + ((x + info->display_x) & 1023)];
  if (!s_screen_lut_init) rebuild_lut();
  if (s_screen_lut) {
    color_lut_map555(s_screen_lut, p, r, g, b);
    return;
  }
  auto ex = [](unsigned c) { return (uint8_t)((c << 3) | (c >> 2)); };
  *r = ex(p & 31);
  *g = ex((p >> 5) & 31);
  *b = ex((p >> 10) & 31);
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b) {
  gpu_display_pixel_rgb_in(g_vram, info, x, y, r, g, b);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y) {
  uint8_t r, g, b;
  gpu_display_pixel_rgb(info, x, y, &r, &g, &b);
  return 0xFF000000u | ((uint32_t)r << 16) | ((uint32_t)g << 8) | b;
}

}  // extern "C"
