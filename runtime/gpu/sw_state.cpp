// Software rasteriser state: setters, faithful-authority mode, internal scale with its hi-res shadow, and the
// three draw targets. Called through SW_BACKEND and by the OpenGL renderer. One thread at a time.
#include <cstdlib>
#include <cstring>

#include "gpu/sw_internal.h"
#include "gpu/sw_renderer.h"

// Holds the drawing state that the setters below write and the target builders and rasterisers
// read, so a setter has to run before the draw it is meant for. A draw builds up to three targets
// from it: VRAM, the shadow when hr is set, and the current wide surface. The values are
// positional and must stay in the order of the members of SwState.
SwState g_sw = {
    nullptr, 0, 0, 1023, 511, 0, 0, 0, 0, 0, 0, 0, 0, 16, 16, 16, 0, 0, 0, 0, 0, {0, 0, 0}, {0, 0, 0}, 0,
    {0.f, 0.f, 0.f}, 0, 1, nullptr, 1024, 512, {0, 0, 255, 255}};

void sw_wide_free_all(void);  // sw_wide.cpp

extern "C" {

// The faithful flag and any pending precise or perspective triangle also survive. The filter
// request is cleared, so filtering stays off until it is set again.
void sw_renderer_init(uint16_t* vram) {
  g_sw.vram = vram;
  g_sw.clip_x1 = 0;
  g_sw.clip_y1 = 0;
  g_sw.clip_x2 = 1023;
  g_sw.clip_y2 = 511;
  g_sw.semi_enabled = 0;
  g_sw.semi_mode = 0;
  g_sw.mask_set = 0;
  g_sw.mask_check = 0;
  g_sw.tw_mask_x = g_sw.tw_mask_y = g_sw.tw_off_x = g_sw.tw_off_y = 0;
  g_sw.mod_r = g_sw.mod_g = g_sw.mod_b = 16;
  g_sw.raw_texture = 0;
  g_sw.filter_req = 0;
  g_sw.filter = 0;
}

void sw_renderer_rebind_vram(uint16_t* vram) { g_sw.vram = vram; }

// Frees the old shadow first, so pointers obtained from sw_hires_surface are dead after this call.
// The new shadow starts zeroed and takes nothing from VRAM.
void sw_renderer_set_scale(int scale) {
  std::free(g_sw.hr);
  g_sw.hr = nullptr;
  sw_wide_free_all();
  int s = scale < 1 ? 1 : (scale > 4 ? 4 : scale);
  if (s >= 2) {
    g_sw.hr = static_cast<uint16_t*>(std::calloc((size_t)1024 * s * 512 * s, sizeof(uint16_t)));
    if (!g_sw.hr) s = 1;  // no memory for the shadow: draw at the console's resolution
  }
  // Stored only after the allocation is settled, so scale and size agree: scale 3 gives 3072 x
  // 1536, a failed allocation 1024 x 512.
  g_sw.scale = s;
  g_sw.hr_w = 1024 * s;
  g_sw.hr_h = 512 * s;
}

int sw_renderer_scale(void) { return g_sw.scale; }

uint16_t* sw_hires_surface(int* w, int* h) {
  if (w) *w = g_sw.hr_w;
  if (h) *h = g_sw.hr_h;
  return g_sw.hr;
}

// The filter request is kept apart from the effective filter, so leaving this mode brings back
// what was last asked for.
int sw_set_faithful_authority(int on) {
  g_sw.faithful = on ? 1 : 0;
  g_sw.filter = g_sw.faithful ? 0 : g_sw.filter_req;
  if (g_sw.faithful) {
    g_sw.precise_valid = 0;
    g_sw.perspective_valid = 0;
  }
  return g_sw.filter;
}

int sw_faithful_authority(void) { return g_sw.faithful; }

void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  g_sw.precise_x16[0] = x0;
  g_sw.precise_y16[0] = y0;
  g_sw.precise_x16[1] = x1;
  g_sw.precise_y16[1] = y1;
  g_sw.precise_x16[2] = x2;
  g_sw.precise_y16[2] = y2;
  g_sw.precise_valid = (valid && !g_sw.faithful) ? 1 : 0;
}

void sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
  g_sw.perspective_q[0] = q0;
  g_sw.perspective_q[1] = q1;
  g_sw.perspective_q[2] = q2;
  // All three q must be positive because the rasteriser divides by their interpolated value; a NaN
  // fails the test too. The counter also counts usable triangles that faithful mode then refuses.
  const bool usable = valid && q0 > 0.f && q1 > 0.f && q2 > 0.f;
  if (usable) g_sw.perspective_triangles++;
  g_sw.perspective_valid = (usable && !g_sw.faithful) ? 1 : 0;
}

uint32_t sw_perspective_triangle_count(void) { return g_sw.perspective_triangles; }

void sw_set_texture_filter(int on) {
  g_sw.filter_req = on ? 1 : 0;
  g_sw.filter = (g_sw.filter_req && !g_sw.faithful) ? 1 : 0;
}

int sw_texture_filter(void) { return g_sw.filter; }

void sw_set_semi_transparency(int enabled, int mode) {
  g_sw.semi_enabled = enabled ? 1 : 0;
  g_sw.semi_mode = mode & 3;
}

void sw_set_mask_bits(int set_mask_bit, int check_mask_bit) {
  g_sw.mask_set = set_mask_bit ? 1 : 0;
  g_sw.mask_check = check_mask_bit ? 1 : 0;
}

// Four 5-bit fields, lowest first: mask x, mask y, offset x, offset y. For example 0x401 gives
// mask x 1 and offset x 1; higher bits are ignored.
void sw_set_texture_window(uint32_t packed) {
  g_sw.tw_mask_x = packed & 31;
  g_sw.tw_mask_y = (packed >> 5) & 31;
  g_sw.tw_off_x = (packed >> 10) & 31;
  g_sw.tw_off_y = (packed >> 15) & 31;
}

void sw_set_color_modulation(int r, int g, int b, int raw) {
  // Drops the low three bits, so 255 becomes 31 and 128 becomes 16. Values above 255 wrap: 256
  // gives 0.
  g_sw.mod_r = (uint8_t)((r >> 3) & 31);
  g_sw.mod_g = (uint8_t)((g >> 3) & 31);
  g_sw.mod_b = (uint8_t)((b >> 3) & 31);
  g_sw.raw_texture = raw;
}

static int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void sw_set_draw_area(int x1, int y1, int x2, int y2) {
  g_sw.clip_x1 = clampi(x1, 0, 1023);
  g_sw.clip_y1 = clampi(y1, 0, 511);
  g_sw.clip_x2 = clampi(x2, 0, 1023);
  g_sw.clip_y2 = clampi(y2, 0, 511);
}

void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
  if (x1) *x1 = g_sw.clip_x1;
  if (y1) *y1 = g_sw.clip_y1;
  if (x2) *x2 = g_sw.clip_x2;
  if (y2) *y2 = g_sw.clip_y2;
}

void sw_set_draw_offset(int, int) {}  // coordinates arrive with the offset applied

const int32_t* sw_uv_limits(void) { return g_sw.uv_lim; }

}  // extern "C"

// ---- Targets ------------------------------------------------------------------------------------------------------
RasterTarget sw_target_vram(void) {
  return {g_sw.vram, 1024, 512, 1, g_sw.clip_x1, g_sw.clip_y1, g_sw.clip_x2, g_sw.clip_y2};
}

RasterTarget sw_target_hires(void) {
  const int s = g_sw.scale;
  // Clip bounds are inclusive, hence the s - 1: at scale 2, columns 10..20 become 20..41.
  return {g_sw.hr,          g_sw.hr_w,
          g_sw.hr_h,        s,
          s * g_sw.clip_x1, s * g_sw.clip_y1,
          s * g_sw.clip_x2 + s - 1, s * g_sw.clip_y2 + s - 1};
}

RasterTarget sw_target_wide(void) {
  const int s = g_sw.scale;
  // Columns are limited by the view's padding, not by the draw area; only the rows follow the draw
  // area.
  return {g_wide.cur,
          s * g_wide.w,
          s * 512,
          s,
          s * g_wide.view_pad_left,
          s * g_sw.clip_y1,
          s * (g_wide.w - g_wide.view_pad_right) - 1,
          s * g_sw.clip_y2 + s - 1};
}
