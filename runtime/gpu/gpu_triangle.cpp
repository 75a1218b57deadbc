// Triangle preparation between decoding and drawing: the console's size rejection, the drawing-area bounding box,
// precise (sub-pixel) vertices and perspective weights for texture correction, and the texture-correction switch.
// Called by the GP0 command executor for every polygon. Emulation thread only; table reads and arithmetic only.
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_neighbours.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"

GpuTexcorrStats s_texcorr;
// The switches themselves are kept and set by ws_projective.cpp.
int s_texture_correction_enabled = 0;
int s_native_wide_projection_correction = 0;
uint64_t s_native_wide_projection_vertices = 0;

namespace {

bool native_wide_correction_live() {
  return s_native_wide_projection_correction && ws_mode() == 2 && !gpu_ws_present_native_43() &&
         ws_nw_configured_offset() > 0;
}

// The guest address of vertex word `idx` of the current packet, or false when the packet has no address.
bool word_addr(int idx, uint32_t* addr) {
  if (g_gpu.gp0_cmd_source_addr == -1) return false;
  *addr = (uint32_t)g_gpu.gp0_cmd_source_addr + 4u * (uint32_t)idx;
  return true;
}

// A saturated vertex whose precision record shows where the guest really meant it.
bool saturated_vertex_known(uint32_t addr, uint32_t word, int32_t* precise_x) {
  int32_t px, py;
  uint16_t z;
  if (!gte_precision_load_word(addr, word, &px, &py, &z)) return false;
  const int32_t wy = gpu_vertex_y(word), wx = gpu_vertex_x(word);
  if (py != wy || wy == -1024 || wy == 1023) return false;
  if (!(px > -268435456 && px < 268435455)) return false;
  const int32_t ix = px >> 16;  // floor
  if (!(ix == wx || (wx == 1023 && ix >= 1023) || (wx == -1024 && ix <= -1024))) return false;
  *precise_x = px;
  return true;
}
}  // namespace

void draw_area_widen(int* left, int* right) {
  const int margin = draw_area_x_margin();
  if (margin <= 0) return;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const int w = d.width ? d.width : 320;
  const int s = ws_view_packet_shift();
  const int wl = *left - margin - (s > 0 ? s : 0);
  const int wr = *left + w - 1 + margin - (s < 0 ? s : 0);
  if (wl < *left) *left = wl;
  if (wr > *right) *right = wr;
}

void prepare_precise_triangle(int i0, int i1, int i2, const int32_t* x, const int32_t* y) {
  gr_set_perspective_triangle(0, 0.f, 0.f, 0.f);
  const bool wanted = gr_backend() == 1 && gl_renderer_pgxp_render_wanted();
  if (wanted) gr_set_depth_triangle(0, 0.f, 0.f, 0.f);
  const bool geometry = gte_geometry_correction_enabled() != 0;
  const bool nw = native_wide_correction_live();
  if (!geometry && !s_native_wide_projection_correction) {
    gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    return;
  }
  const int idx[3] = {i0, i1, i2};
  int32_t px[3], py[3];
  uint32_t z[3] = {0, 0, 0};
  int found = 0, precise = 0;
  for (int k = 0; k < 3; ++k) {
    const uint32_t word = g_gpu.gp0_cmd_buf[idx[k] & 15];
    const int32_t wx = gpu_vertex_x(word), wy = gpu_vertex_y(word);
    int32_t vx = (int32_t)((uint32_t)wx << 16), vy = (int32_t)((uint32_t)wy << 16);
    uint32_t addr = 0;
    const bool has_addr = word_addr(idx[k], &addr);
    bool is_precise = false;
    if (geometry && has_addr) {
      uint16_t depth = 0;
      if (pgxp_get_precise_vertex(addr, word, wx, wy, &vx, &vy, &depth) > 0) {
        found++;
        is_precise = true;
      }
      z[k] = depth;
      if (z[k] == 65535) {
        const uint32_t unclamped = pgxp_get_unclamped_depth(addr, word);
        if (unclamped > 0) z[k] = unclamped;
      }
    }
    if (nw && has_addr && (wx == -1024 || wx == 1023)) {
      int32_t sx;
      if (saturated_vertex_known(addr, word, &sx) && (wx == -1024 ? sx < -1024 * 65536 : sx >= 1024 * 65536)) {
        vx = sx;
        s_native_wide_projection_vertices++;
        is_precise = true;
      }
    }
    if (is_precise) precise++;
    // The executor's adjustments of this vertex (drawing offset, widescreen shifts) carry over to sub-pixels.
    px[k] = vx + (int32_t)((uint32_t)(x[k] - wx) << 16);
    py[k] = vy + (int32_t)((uint32_t)(y[k] - wy) << 16);
  }
  if (geometry) pgxp_note_triangle(found);
  const bool depth_usable = wanted && z[0] != 0 && z[1] != 0 && z[2] != 0;
  if (precise > 0 || depth_usable) {
    gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
    if (depth_usable) gr_set_depth_triangle(1, (float)z[0], (float)z[1], (float)z[2]);
  } else {
    gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
  }
}

void prepare_texture_triangle(int i0, int i1, int i2) {
  gr_set_perspective_triangle(0, 0.f, 0.f, 0.f);
  s_texcorr.calls++;
  if (!s_texture_correction_enabled) {
    s_texcorr.disabled++;
    return;
  }
  if (g_gpu.gp0_cmd_source_addr == -1) {
    s_texcorr.no_source++;
    return;
  }
  const int idx[3] = {i0, i1, i2};
  float q[3];
  for (int k = 0; k < 3; ++k) {
    const uint32_t word = g_gpu.gp0_cmd_buf[idx[k] & 15];
    uint32_t addr = 0;
    word_addr(idx[k], &addr);
    const uint32_t key = psx_gpu_packet_key(addr);
    int32_t px, py;
    uint16_t depth = 0;
    if (!gte_precision_load_word(key, word, &px, &py, &depth) || depth == 0) {
      s_texcorr.missing_depth++;
      return;
    }
    uint32_t z = depth;
    if (z == 65535) {
      uint32_t unclamped = pgxp_get_unclamped_depth(key, word);
      if (unclamped > 0) z = unclamped;
    }
    q[k] = 1.0f / (float)z;
  }
  float m = q[0] > q[1] ? q[0] : q[1];
  if (q[2] > m) m = q[2];
  if (m > 0.f) {
    s_texcorr.applied++;
    gr_set_perspective_triangle(1, q[0] / m, q[1] / m, q[2] / m);
  }
}

// Projected triangles need a renderer that draws from homogeneous positions; none is built yet, so the integer
// path always draws.
int native_wide_projective_draw(void) { return 0; }
