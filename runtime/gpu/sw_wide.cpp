// Wide surfaces of the software back end: off-VRAM pictures wider than the console's display, one per display
// buffer (at most four), into which every primitive is also drawn; their clears, scan-out and feedback copies.
// Called through SW_BACKEND by the widescreen engine and the host. One thread at a time.
#include <cstdlib>
#include <cstring>

#include "gpu/sw_internal.h"
#include "gpu/sw_renderer.h"

SwWide g_wide = {{nullptr, nullptr, nullptr, nullptr}, {-1, -1, -1, -1}, 0, 0, nullptr, 0, 0, 0, 0, 0};

void sw_put_textured_pixel(uint16_t* dst, uint16_t texel, int mr, int mg, int mb, int raw);  // sw_texture.cpp

namespace {
// Sane wide widths come from the present width (at most 640 plus twice the extra columns); anything past this is
// refused like a failed allocation, so an extreme request cannot claim gigabytes.
constexpr int kMaxWideWidth = 4096;

// Looks up without allocating, so scan-out, dump and feedback sources cannot use up a slot. The
// pointer test keeps an empty slot, whose base is -1, from matching an id of -1.
uint16_t* find_surface(int id) {
  if (g_wide.w <= 0) return nullptr;
  for (int i = 0; i < 4; ++i)
    if (g_wide.surf[i] && g_wide.base[i] == id) return g_wide.surf[i];
  return nullptr;
}

inline uint32_t* out_row(uint32_t* argb, int pitch_bytes, int i) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(argb) + (size_t)i * (size_t)pitch_bytes);
}

// y and h are guest rows, while col0 and cols are already scaled. Only rows are clamped, so
// callers must keep the columns inside the surface. At scale 2, y = -4 and h = 10 clear rows 0 to
// 11.
void clear_rows(uint16_t* surf, int y, int h, int col0, int cols, uint16_t colour) {
  const int s = g_sw.scale, sw = s * g_wide.w;
  const int r0 = s * y > 0 ? s * y : 0;
  const int r1 = s * (y + h) < s * 512 ? s * (y + h) : s * 512;
  for (int r = r0; r < r1; ++r) {
    uint16_t* row = surf + (size_t)r * sw;
    for (int c = col0; c < col0 + cols; ++c) row[c] = colour;
  }
}
}  // namespace

void sw_wide_free_all(void) {
  for (int i = 0; i < 4; ++i) {
    std::free(g_wide.surf[i]);
    g_wide.surf[i] = nullptr;
    g_wide.base[i] = -1;
  }
  // The current target points into one of the surfaces just freed, so it must go with them.
  g_wide.cur = nullptr;
}

extern "C" {

int sw_wide_width(void) { return g_wide.w; }
uint16_t* sw_wide_current(void) { return g_wide.cur; }

void sw_wide_configure(int wide_width, int extra_columns) {
  if (wide_width <= 0) {
    sw_wide_free_all();
    g_wide.w = 0;
    g_wide.off = 0;
    return;
  }
  // The row stride depends on the width alone, so a new offset can keep the surfaces and their
  // pictures. A new width makes their layout useless, and they are freed and later allocated again
  // on demand.
  if (wide_width == g_wide.w) {
    g_wide.off = extra_columns;
    return;
  }
  sw_wide_free_all();
  g_wide.w = wide_width;
  g_wide.off = extra_columns;
}

// Returns the surface of this id, taking a free slot on first use. Null means wide mode is off,
// the width is refused, memory ran out or the slots are full, and callers must handle it.
uint16_t* wide_surf_for(int id) {
  if (g_wide.w <= 0) return nullptr;
  if (uint16_t* s = find_surface(id)) return s;
  if (g_wide.w > kMaxWideWidth) return nullptr;
  for (int i = 0; i < 4; ++i) {
    if (g_wide.surf[i]) continue;
    // Both dimensions are scaled: at scale 2 a width of 426 needs 852 x 1024 = 872448 pixels.
    // calloc makes a new surface start as zero pixels.
    const size_t n = (size_t)g_sw.scale * g_wide.w * (size_t)g_sw.scale * 512;
    uint16_t* s = static_cast<uint16_t*>(std::calloc(n, sizeof(uint16_t)));
    if (!s) return nullptr;
    g_wide.surf[i] = s;
    g_wide.base[i] = id;
    return s;
  }
  return nullptr;  // four display buffers own surfaces already; surfaces are never evicted
}

// The base is stored even when no surface could be had; the null current pointer is what marks the
// target as absent.
uint16_t* sw_wide_set_target(int id) {
  g_wide.cur = wide_surf_for(id);
  g_wide.cur_base = id;
  return g_wide.cur;
}

void sw_wide_disable_target(void) { g_wide.cur = nullptr; }

void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
  if (!enabled) shift = pad_left = pad_right = 0;
  g_wide.view_enabled = enabled;
  g_wide.view_shift = shift;
  g_wide.view_pad_left = pad_left;
  g_wide.view_pad_right = pad_right;
}

void sw_wide_clear(int id, int y, int h, uint16_t colour) {
  uint16_t* surf = wide_surf_for(id);
  if (!surf) return;
  clear_rows(surf, y, h, 0, g_sw.scale * g_wide.w, colour);
}

void sw_wide_clear_margins(int id, int y, int h, uint16_t colour, int sides) {
  const int m = g_sw.scale * g_wide.off, sw = g_sw.scale * g_wide.w;
  // Margins are cleared only if they exist and leave some picture between them. At scale 1 with
  // width 426 and offset 53, columns 0 to 52 and 373 to 425 are cleared.
  if (!(m > 0 && 2 * m < sw)) return;
  uint16_t* surf = wide_surf_for(id);
  if (!surf) return;
  // Bit 0 of sides selects the left margin and bit 1 the right, so 3 clears both.
  if (sides & 1) clear_rows(surf, y, h, 0, m, colour);
  if (sides & 2) clear_rows(surf, y, h, sw - m, m, colour);
}

int sw_render_wide_display(uint32_t* argb, int pitch_bytes, int id, int y, int h) {
  uint16_t* surf = find_surface(id);
  if (!surf || g_wide.w <= 0) return 0;
  const int s = g_sw.scale, sw = s * g_wide.w;
  for (int i = 0; i < s * h; ++i) {
    int r = s * y + i;
    // Rows beyond the surface repeat its first or last row instead of wrapping round as VRAM
    // scan-out does.
    r = r < 0 ? 0 : (r > s * 512 - 1 ? s * 512 - 1 : r);
    const uint16_t* src = surf + (size_t)r * sw;
    uint32_t* dst = out_row(argb, pitch_bytes, i);
    for (int j = 0; j < sw; ++j) dst[j] = sw_pixel_argb(src[j]);
  }
  return sw * s * h;
}

int sw_wide_dump_full(uint32_t* argb, int capacity_pixels, int* out_w, int* out_h, int id) {
  uint16_t* surf = find_surface(id);
  if (!surf || g_wide.w <= 0) return 0;
  const int s = g_sw.scale;
  // Computed in 64 bits so that a large width and scale cannot wrap the size before it is compared
  // with the capacity. out_w and out_h are written only after that check passes.
  const long long need = (long long)g_wide.w * s * s * 512;
  if (capacity_pixels < need || !argb) return 0;
  for (long long i = 0; i < need; ++i) argb[i] = sw_pixel_argb(surf[i]);
  if (out_w) *out_w = s * g_wide.w;
  if (out_h) *out_h = s * 512;
  return (int)need;
}

// Redraws a rectangle of one wide surface into the current one through the textured pixel writer,
// so tinting and blending apply. Source and target must be different surfaces.
void sw_wide_feedback_rect(int src_id, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                           int b, int raw, int semi_mode) {
  uint16_t* src = find_surface(src_id);
  if (!src || !g_wide.cur || w <= 0 || h <= 0 || src == g_wide.cur) return;
  const RasterTarget t = sw_target_wide();
  const int saved_enabled = g_sw.semi_enabled, saved_mode = g_sw.semi_mode;
  // Blending is controlled by shared state, which is borrowed for this copy and restored at the
  // end. A negative semi_mode turns blending off; otherwise its low two bits select the mode.
  g_sw.semi_enabled = semi_mode >= 0;
  g_sw.semi_mode = semi_mode >= 0 ? (semi_mode & 3) : saved_mode;
  const int s = g_sw.scale, sw = s * g_wide.w;
  // Raw drawing uses 16 for each channel, the same factor that a colour value of 128 gives after
  // the shift.
  const int mr = raw ? 16 : (r >> 3), mg = raw ? 16 : (g >> 3), mb = raw ? 16 : (b >> 3);
  // Turns a VRAM x into a surface column by measuring from the buffer's own base and adding the
  // margin and view shift. At scale 2, x = 100 with base 0, offset 53 and no shift gives column
  // 306.
  const int sc0 = s * (src_x + g_wide.off + g_wide.view_shift - src_id);
  const int dc0 = s * (dst_x + g_wide.view_shift + g_wide.off - g_wide.cur_base);
  for (int i = 0; i < s * h; ++i) {
    const int sr = s * src_y + i, dr = s * dst_y + i;
    if (sr < 0 || sr > s * 512 - 1) continue;
    // The clip limits are inclusive, while height and width are exclusive bounds.
    if (dr < 0 || dr >= t.height || dr < t.clip_y1 || dr > t.clip_y2) continue;
    for (int k = 0; k < s * w; ++k) {
      const int sc = sc0 + k, dc = dc0 + k;
      if (sc < 0 || sc >= sw) continue;
      if (dc < 0 || dc >= t.width || dc < t.clip_x1 || dc > t.clip_x2) continue;
      const uint16_t p = src[(size_t)sr * sw + sc];
      // Zero pixels are skipped as transparent. This test must come before bit 15 is forced on,
      // since afterwards no pixel would be zero.
      if (p == 0) continue;
      sw_put_textured_pixel(t.pixels + (size_t)dr * sw + dc, (uint16_t)(p | 0x8000), mr, mg, mb, raw);
    }
  }
  g_sw.semi_enabled = saved_enabled;
  g_sw.semi_mode = saved_mode;
}

}  // extern "C"
