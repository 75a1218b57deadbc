// The drawing state of the OpenGL back end and its setters: the values the GPU front end hands over before each
// primitive (semi-transparency, mask bits, texture window, modulation, one-shot precise inputs, drawing area and
// offset, filter, dither). Each setter keeps the software rasteriser in step on the same CPU VRAM (it draws in the
// authority modes and serves every CPU-side read), and flushes the batches first where a pending batch was built
// under the old value. Called through the back-end table, on the thread that owns the GL context.
#include <math.h>

#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"
#include "gpu/sw_renderer.h"
#include "present/present_surfaces.h"

extern "C" {
int s_semi_en = 0, s_semi_mode = 0;
bool s_mask_set = false, s_mask_check = false;
bool s_dither_bit = false;
int s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128;
bool s_mod_raw = false;
float s_pc_x[3] = {}, s_pc_y[3] = {};
bool s_pq_valid = false;
float s_pq[3] = {};
bool s_pz_valid = false;
float s_pz[3] = {};
bool s_projected_uv_valid = false;
float s_projected_u[3] = {}, s_projected_v[3] = {};
int s_off_x = 0, s_off_y = 0;
int s_tex_filter = 0;
bool s_prim_rect = false, s_prim_shaded = false, s_wide_suppress = false;
bool s_pgxp_depth = false;
int s_tw_batching = 1;
}

namespace {
// Batch-flush sites of the setters (flat, textured).
constexpr int kSiteMaskFlat = 4101, kSiteMaskTex = 4102;
constexpr int kSiteAreaFlat = 4111, kSiteAreaTex = 4112;
constexpr int kSiteOffsetFlat = 4121, kSiteOffsetTex = 4122;
}  // namespace

void glb_set_texture_filter(int mode) {
  s_tex_filter = (unsigned)mode <= 3u ? mode : 0;
  sw_set_texture_filter(mode != 0);
}

int glb_texture_filter(void) { return s_tex_filter; }

void glb_set_semi_transparency(int enabled, int mode) {
  s_semi_en = enabled;
  s_semi_mode = mode & 3;
  sw_set_semi_transparency(enabled, mode);
}

void glb_set_mask_bits(int set, int check) {
  const bool c = check != 0;
  if (c != s_mask_check) {
    gl_flush_batches(kSiteMaskFlat, kSiteMaskTex);
    // The stencil only mirrors alpha while draws keep it so; a check needs it exact from here on.
    if (c && s_raster_ok) {
      flush_cpu_upload();
      rebuild_mask_stencils();
    }
  }
  s_mask_set = set != 0;
  s_mask_check = c;
  sw_set_mask_bits(set, check);
}

void glb_set_texture_window(uint32_t word) {
  s_tw_mask_x = (int)(word & 31);
  s_tw_mask_y = (int)((word >> 5) & 31);
  s_tw_off_x = (int)((word >> 10) & 31);
  s_tw_off_y = (int)((word >> 15) & 31);
  sw_set_texture_window(word);
}

void glb_set_color_modulation(int r, int g, int b, int raw) {
  s_mod_r = r;
  s_mod_g = g;
  s_mod_b = b;
  s_mod_raw = raw != 0;
  sw_set_color_modulation(r, g, b, raw);
}

void glb_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  s_pc_valid = valid != 0;
  if (s_pc_valid) {
    const float k = 1.0f / 65536.0f;
    s_pc_x[0] = (float)x0 * k;
    s_pc_y[0] = (float)y0 * k;
    s_pc_x[1] = (float)x1 * k;
    s_pc_y[1] = (float)y1 * k;
    s_pc_x[2] = (float)x2 * k;
    s_pc_y[2] = (float)y2 * k;
  }
  sw_set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int valid, float w0, float w1, float w2) {
  // A weight of 0 (or less) has no projection to interpolate by: the triangle is drawn affine.
  s_pq_valid = valid && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f;
  if (s_pq_valid) {
    s_pq[0] = w0;
    s_pq[1] = w1;
    s_pq[2] = w2;
  }
  sw_set_perspective_triangle(valid, w0, w1, w2);
}

void glb_set_depth_triangle(int valid, float z0, float z1, float z2) {
  // A depth that is not a positive finite number is no depth (NaN and infinity fail the test too).
  auto usable = [](float z) { return z > 0.0f && z < INFINITY; };
  s_pz_valid = valid && usable(z0) && usable(z1) && usable(z2);
  if (s_pz_valid) {
    s_pz[0] = z0;
    s_pz[1] = z1;
    s_pz[2] = z2;
  }
}

void glb_set_dither(int on) { s_dither_bit = on != 0; }

void glb_set_draw_area(int x1, int y1, int x2, int y2) {
  const bool same = x1 == s_area_x1 && y1 == s_area_y1 && x2 == s_area_x2 && y2 == s_area_y2;
  if (s_depth_used && !same) {
    s_depth_need_clear = false;
    s_depth_need_reason = 1;
  }
  gl_flush_batches(kSiteAreaFlat, kSiteAreaTex);
  s_area_x1 = x1;
  s_area_y1 = y1;
  s_area_x2 = x2;
  s_area_y2 = y2;
  sw_set_draw_area(x1, y1, x2, y2);
}

void glb_get_draw_area(int* x1, int* y1, int* x2, int* y2) { sw_get_draw_area(x1, y1, x2, y2); }

void glb_set_draw_offset(int x, int y) {
  gl_flush_batches(kSiteOffsetFlat, kSiteOffsetTex);
  s_off_x = x;
  s_off_y = y;
}

void glb_clear_one_shot(void) {
  s_pc_valid = false;
  s_pq_valid = false;
  s_projected_uv_valid = false;
  s_pz_valid = false;
}
