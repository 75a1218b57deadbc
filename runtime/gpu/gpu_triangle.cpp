// Triangle preparation between decoding and drawing: the console's size rejection, the drawing-area bounding box,
// precise (sub-pixel) vertices and perspective weights for texture correction, and the texture-correction switch.
// Called by the GP0 command executor for every polygon. Emulation thread only; table reads and arithmetic only.
#include <cstdlib>

#include "core/machine_hook_calls.h"
#include "core/machine_hooks.h"
#include "core/machine_renderer_calls.h"
#include "core/psx_memory.h"
#include "cpu/pgxp_api.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "cpu/gte_api.h"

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
  if ((py >> 16) != wy || wy == -1024 || wy == 1023) return false;
  if (!(px > -268435456 && px < 268435455)) return false;
  const int32_t ix = px >> 16;  // floor
  if (!(ix == wx || (wx == 1023 && ix >= 1023) || (wx == -1024 && ix <= -1024))) return false;
  *precise_x = px;
  return true;
}
}  // namespace

bool gpu_saturated_wide_triangle_kept(int i0, int i1, int i2) {
  if (!native_wide_correction_live() || gr_backend() != 1 || g_gpu.gp0_cmd_source_addr == -1) return false;
  for (const int idx : {i0, i1, i2}) {
    uint32_t addr = 0;
    int32_t sx;
    if (!word_addr(idx, &addr) || !saturated_vertex_known(addr, g_gpu.gp0_cmd_buf[idx & 15], &sx)) return false;
  }
  return true;
}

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

namespace {
// Which of a vertex's two source candidates is the one drawn: the one sharing its key with a neighbour that has a
// single candidate (the first wins a tie), else the one whose depth lies nearer that neighbour's; none without such
// a neighbour.
const GteFgSource* fg_pick(const GteFgSource (&c)[3][2], const int (&n)[3], int k) {
  if (n[k] == 1) return &c[k][0];
  if (n[k] != 2) return nullptr;
  int first_single = -1;
  for (int j = 0; j < 3; ++j) {
    if (j == k || n[j] != 1) continue;
    if (first_single < 0) first_single = j;
    if (c[k][0].vertex_hash == c[j][0].vertex_hash) return &c[k][0];
    if (c[k][1].vertex_hash == c[j][0].vertex_hash) return &c[k][1];
  }
  if (first_single < 0) return nullptr;
  const int64_t z = c[first_single][0].view_z;
  const int64_t d0 = std::llabs((int64_t)c[k][0].view_z - z), d1 = std::llabs((int64_t)c[k][1].view_z - z);
  return d1 < d0 ? &c[k][1] : &c[k][0];
}

void fg_sources(uint32_t w0, uint32_t w1, uint32_t w2, const int32_t* x, const int32_t* y) {
  GteFgSource c[3][2];
  int n[3];
  const uint32_t words[3] = {w0, w1, w2};
  for (int k = 0; k < 3; ++k) n[k] = gte_fg_source_lookup(words[k], c[k]);
  uint32_t hash[3] = {}, dist[3] = {};
  int32_t view[9] = {};
  for (int k = 0; k < 3; ++k) {
    const GteFgSource* s = fg_pick(c, n, k);
    if (!s) continue;
    hash[k] = s->vertex_hash;
    view[3 * k] = s->view_x, view[3 * k + 1] = s->view_y, view[3 * k + 2] = s->view_z;
    dist[k] = s->scaled_h;
  }
  const int32_t sx[3] = {x[0], x[1], x[2]}, sy[3] = {y[0], y[1], y[2]};
  gl_renderer_fg_source(hash, view, dist, sx, sy);
}
}  // namespace

void prepare_precise_triangle(int i0, int i1, int i2, const int32_t* x, const int32_t* y) {
  if (gr_backend() == 1) {
    // A triangle beyond the console's limits that still reached here is drawn from precise positions.
    const uint32_t w0 = g_gpu.gp0_cmd_buf[i0 & 15], w1 = g_gpu.gp0_cmd_buf[i1 & 15], w2 = g_gpu.gp0_cmd_buf[i2 & 15];
    const int32_t xs[3] = {gpu_vertex_x(w0), gpu_vertex_x(w1), gpu_vertex_x(w2)};
    const int32_t ys[3] = {gpu_vertex_y(w0), gpu_vertex_y(w1), gpu_vertex_y(w2)};
    int32_t lx = xs[0], hx = xs[0], ly = ys[0], hy = ys[0];
    for (int k = 1; k < 3; ++k) {
      lx = xs[k] < lx ? xs[k] : lx;
      hx = xs[k] > hx ? xs[k] : hx;
      ly = ys[k] < ly ? ys[k] : ly;
      hy = ys[k] > hy ? ys[k] : hy;
    }
    const bool nw = s_native_wide_projection_correction && ws_mode() == 2 && !gpu_ws_present_native_43();
    gl_renderer_note_wide_triangle_recovery(nw && (hx - lx >= 1024 || hy - ly >= 512) ? 1 : 0);
    const bool fg = gl_renderer_frame_generation() != 0;
    gte_fg_source_set(fg);
    if (fg) fg_sources(w0, w1, w2, x, y);
  }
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

// The projective path: a textured polygon drawn from the projections the GTE remembered for its position words,
// so geometry the console squashed or saturated at the edges of the wider view is drawn where it belongs. Any
// missing piece leaves the packet to the integer path.
int native_wide_projective_draw(void) {
  const GpuRegs& r = g_gpu;
  const bool gl = gr_backend() == 1;
  const bool plugin = gpu_render_projective_enabled() && gl && gl_renderer_projective_supported();
  if (plugin) {
    if (r.gp0_cmd_source_addr == -1) return 0;
    psx_mod_counter_add("vr.projective.packet", 1);
  } else if (!(pgxp_projection_tracking() && native_wide_correction_live() && gl &&
               gl_renderer_projective_supported() && r.gp0_cmd_source_addr != -1)) {
    return 0;
  }
  const uint32_t cmd = r.gp0_cmd_buf[0];
  const int n = (cmd & (1u << 27)) ? 4 : 3;
  const bool shaded = (cmd & (1u << 28)) != 0;
  const int per = shaded ? 3 : 2;
  GlProjectedVertex v[4];
  bool wanted = false;
  uint32_t tex_words[4] = {};
  for (int k = 0; k < n; ++k) {
    // Shaded: colour, position, texture per vertex (the first colour is the command word); flat: position, texture.
    const int pos = shaded ? per * k + 1 : 1 + per * k;
    const uint32_t word = r.gp0_cmd_buf[pos & 15];
    const uint32_t colour = shaded ? r.gp0_cmd_buf[(per * k) & 15] : cmd;
    tex_words[k] = r.gp0_cmd_buf[(pos + 1) & 15];
    uint32_t addr = 0;
    word_addr(pos, &addr);
    PgxpProjection p;
    if (!pgxp_load_projection(addr, word, &p)) {
      if (plugin) psx_mod_counter_add(k == 0 ? "vr.projective.miss0" : k == 1 ? "vr.projective.miss1" : "vr.projective.miss2", 1);
      return 0;
    }
    // The projection holds x and y already multiplied by w, and the projection plane distance in its last field.
    const double w = p.z;
    v[k] = GlProjectedVertex{p.x + w * r.draw_offset_x, p.y + w * r.draw_offset_y, w,
                             (double)(tex_words[k] & 0xFF), (double)((tex_words[k] >> 8) & 0xFF),
                             (double)(colour & 0xFF) / 255.0, (double)((colour >> 8) & 0xFF) / 255.0,
                             (double)((colour >> 16) & 0xFF) / 255.0};
    const int32_t wx = gpu_vertex_x(word), wy = gpu_vertex_y(word);
    if (w < p.w || wy == -1024 || wy == 1023 || wx == -1024 || wx == 1023) wanted = true;
  }
  if (!plugin && !wanted) return 0;
  if (plugin) psx_mod_counter_add("vr.projective.draw", 1);
  gpu_apply_texpage_bits(tex_words[1] >> 16);
  const uint16_t clut_x = (uint16_t)(((tex_words[0] >> 16) & 0x3F) * 16), clut_y = (uint16_t)((tex_words[0] >> 22) & 0x1FF);
  const uint16_t page = (uint16_t)((tex_words[1] >> 16) & 0x1FF);
  const int32_t raw = (cmd >> 24) & 1, semi = (cmd & (1u << 25)) ? (int32_t)((page >> 5) & 3) : -1;
  const int32_t persp = (plugin || s_texture_correction_enabled) ? 1 : 0;
  gl_renderer_draw_projected_triangle(v, page, clut_x, clut_y, raw, semi, persp);
  if (n == 4) {
    const GlProjectedVertex second[3] = {v[2], v[1], v[3]};
    gl_renderer_draw_projected_triangle(second, page, clut_x, clut_y, raw, semi, persp);
  }
  return 1;
}
