// GP0 command execution: statistics, then decoding of polygons, lines, VRAM transfers, fills and the
// environment commands into back-end operations. Called by the GP0 port for every complete packet (polylines are
// drawn by the port itself). Emulation thread only; nothing here allocates.
//
// Index: executor · polygons · lines · transfers and fill · environment · split-screen trace
#include <cmath>
#include <cstdlib>

#include "core/machine_hook_calls.h"
#include "core/machine_renderer_calls.h"
#include "cpu/gte_api.h"
#include "cpu/pgxp_api.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_ws.h"
#include "gpu/ws_engine.h"

namespace {

constexpr uint32_t kRawBit = 1u << 24, kSemiBit = 1u << 25, kTexturedBit = 1u << 26, kQuadBit = 1u << 27,
                   kShadedBit = 1u << 28;

inline int bit(uint32_t w, uint32_t mask) { return (w & mask) ? 1 : 0; }

struct Poly {
  int n;                       // 3 or 4 vertices
  int pos_idx[4];              // word index of each vertex word
  int tex_idx[4];              // word index of each texture word (textured)
  int32_t x[4], y[4];
  uint32_t col24[4];
  int u[4], v[4];
  uint16_t clut_x, clut_y, page;
};

// N is the vertex count (3, or 4 for a quad), a constant so that the loop unrolls.
template <int N>
void decode_poly(uint32_t cmd_word, Poly* p) {
  const uint32_t* buf = g_gpu.gp0_cmd_buf;
  const bool textured = cmd_word & kTexturedBit, shaded = cmd_word & kShadedBit;
  p->n = N;
  int idx = 1;
  for (int i = 0; i < N; ++i) {
    p->col24[i] = (shaded && i > 0) ? (buf[idx++] & 0xFFFFFF) : (cmd_word & 0xFFFFFF);
    p->pos_idx[i] = idx;
    p->x[i] = gpu_vertex_x(buf[idx]);
    p->y[i] = gpu_vertex_y(buf[idx]);
    ++idx;
    if (textured) {
      p->tex_idx[i] = idx;
      p->u[i] = (int)(buf[idx] & 0xFF);
      p->v[i] = (int)((buf[idx] >> 8) & 0xFF);
      ++idx;
    } else {
      p->tex_idx[i] = 0;
      p->u[i] = p->v[i] = 0;
    }
  }
  if (textured) {
    uint32_t t0 = buf[p->tex_idx[0]], t1 = buf[p->tex_idx[1]];
    p->clut_x = (uint16_t)(((t0 >> 16) & 0x3F) * 16);
    p->clut_y = (uint16_t)((t0 >> 22) & 0x1FF);
    p->page = (uint16_t)((t1 >> 16) & 0x1FF);
    gpu_apply_texpage_bits(p->page);
  }
}

// The precise vertices and perspective weights of one triangle of a polygon: vertices a, b, c of `p`.
void prepare_poly_triangle(uint32_t cmd_word, const Poly& p, int a, int b, int c) {
  const int32_t tx[3] = {p.x[a], p.x[b], p.x[c]}, ty[3] = {p.y[a], p.y[b], p.y[c]};
  prepare_precise_triangle(p.pos_idx[a], p.pos_idx[b], p.pos_idx[c], tx, ty);
  if (cmd_word & kTexturedBit) prepare_texture_triangle(p.pos_idx[a], p.pos_idx[b], p.pos_idx[c]);
}

// The back-end draw of that triangle, after its preparation.
void emit_poly_triangle(uint32_t cmd_word, const Poly& p, int a, int b, int c) {
  const int32_t tx[3] = {p.x[a], p.x[b], p.x[c]}, ty[3] = {p.y[a], p.y[b], p.y[c]};
  const bool textured = cmd_word & kTexturedBit, shaded = cmd_word & kShadedBit;
  if (textured && shaded) {
    gr_draw_shaded_textured_triangle(tx[0], ty[0], p.u[a], p.v[a], p.col24[a], tx[1], ty[1], p.u[b], p.v[b],
                                     p.col24[b], tx[2], ty[2], p.u[c], p.v[c], p.col24[c], p.clut_x, p.clut_y,
                                     p.page, bit(cmd_word, kRawBit));
  } else if (textured) {
    gr_draw_textured_triangle(tx[0], ty[0], p.u[a], p.v[a], tx[1], ty[1], p.u[b], p.v[b], tx[2], ty[2], p.u[c],
                              p.v[c], p.clut_x, p.clut_y, p.page);
  } else if (shaded) {
    gr_draw_gouraud_triangle(tx[0], ty[0], p.col24[a], tx[1], ty[1], p.col24[b], tx[2], ty[2], p.col24[c]);
  } else {
    gr_draw_flat_triangle(tx[0], ty[0], tx[1], ty[1], tx[2], ty[2], gpu_c15(p.col24[0]));
  }
}

// One triangle of a polygon: vertices a, b, c of `p` (a quad's second half is 2, 1, 3).
void draw_poly_triangle(uint32_t cmd_word, const Poly& p, int a, int b, int c) {
  prepare_poly_triangle(cmd_word, p, a, b, c);
  emit_poly_triangle(cmd_word, p, a, b, c);
}

// A mod texture bank's packet may carry a precision trailer: its positions, at the drawing offset, become the precise
// vertices (16.16) and its weights the perspective weights, in place of what the preparation found.
void apply_bank_precision(uint32_t packet_addr, int32_t ox, int32_t oy) {
  float weights[3], pos[6];
  if (!mod_texture_packet_precision(packet_addr, weights, pos)) return;
  int32_t fixed[6];
  for (int i = 0; i < 6; ++i) fixed[i] = (int32_t)std::lround((double(pos[i]) + (i & 1 ? oy : ox)) * 65536.0);
  gr_set_precise_triangle(1, fixed[0], fixed[1], fixed[2], fixed[3], fixed[4], fixed[5]);
  gr_set_perspective_triangle(1, weights[0], weights[1], weights[2]);
}

bool quad_axis_aligned(const Poly& p) {
  return (p.x[0] == p.x[2] && p.x[1] == p.x[3] && p.y[0] == p.y[1] && p.y[2] == p.y[3]) ||
         (p.x[0] == p.x[1] && p.x[2] == p.x[3] && p.y[0] == p.y[2] && p.y[1] == p.y[3]);
}

void quad_bounds(const Poly& p, int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  *x0 = *x1 = p.x[0];
  *y0 = *y1 = p.y[0];
  for (int i = 1; i < 4; ++i) {
    if (p.x[i] < *x0) *x0 = p.x[i];
    if (p.x[i] > *x1) *x1 = p.x[i];
    if (p.y[i] < *y0) *y0 = p.y[i];
    if (p.y[i] > *y1) *y1 = p.y[i];
  }
}

// A textured quad whose vertices and texels form the same axis-aligned rectangle, texel for pixel, left to right and
// top to bottom, is one rectangle draw, so that sprites drawn as quads sample exactly like sprites (the triangles
// would sample the same texels). A scaled or mirrored one stays two triangles: the console samples a polygon over
// its plane, rounded, where a scaled rectangle would truncate. Returns true when it drew.
bool textured_quad_as_rect(uint32_t cmd_word, const Poly& p) {
  if (!(p.y[0] == p.y[1] && p.y[2] == p.y[3] && p.x[0] == p.x[2] && p.x[1] == p.x[3])) return false;
  if (!(p.v[0] == p.v[1] && p.v[2] == p.v[3] && p.u[0] == p.u[2] && p.u[1] == p.u[3])) return false;
  if (p.x[0] == p.x[1] || p.y[0] == p.y[2]) return false;  // degenerate: the triangles decide
  const int left = p.x[0] < p.x[1] ? 0 : 1, right = 1 - left;  // vertex 0/1 hold the top corners
  const int top = p.y[0] < p.y[2] ? 0 : 2, bottom = 2 - top;
  const int x = p.x[left], y = p.y[top];
  const int w = std::abs(p.x[1] - p.x[0]), h = std::abs(p.y[2] - p.y[0]);
  const int u_l = p.u[left], u_r = p.u[right], v_t = p.v[top], v_b = p.v[bottom];
  if (u_r - u_l != w || v_b - v_t != h) return false;
  const int32_t src = g_gpu.gp0_cmd_source_addr;
  if ((gte_geometry_correction_enabled() || gpu_texture_correction_enabled()) && src != -1) {
    int precise = 0;
    for (int i = 0; i < 4; ++i) {
      uint32_t word = g_gpu.gp0_cmd_buf[p.pos_idx[i]];
      uint32_t addr = (uint32_t)src + 4u * (uint32_t)p.pos_idx[i];
      if (pgxp_probe_precise_vertex(addr, word, gpu_vertex_x(word), gpu_vertex_y(word)) == 2) precise++;
    }
    if (precise == 4) {
      pgxp_note_rect_bypass(1);
      return false;
    }
    if (precise > 0) pgxp_note_rect_bypass(0);
  }
  (void)cmd_word;
  gr_draw_textured_rect(x, y, w, h, u_l, v_t, p.clut_x, p.clut_y, p.page);
  return true;
}

void exec_polygon(uint32_t cmd_word) {
  const uint8_t cmd = (uint8_t)(cmd_word >> 24);
  const bool textured = cmd_word & kTexturedBit, shaded = cmd_word & kShadedBit, quad = cmd_word & kQuadBit;
  if (textured && native_wide_projective_draw()) return;

  Poly p;
  if (quad)
    decode_poly<4>(cmd_word, &p);
  else
    decode_poly<3>(cmd_word, &p);

  bool draw_first, draw_second = false;
  if (quad) {
    draw_first = !gpu_triangle_rejected(p.x, p.y, 0, 2, p.pos_idx);
    const int32_t x2[3] = {p.x[2], p.x[1], p.x[3]}, y2[3] = {p.y[2], p.y[1], p.y[3]};
    const int w2[3] = {p.pos_idx[2], p.pos_idx[1], p.pos_idx[3]};
    draw_second = !gpu_triangle_rejected(x2, y2, 0, 2, w2);
    if (!draw_first && !draw_second) return;
  } else {
    draw_first = !gpu_triangle_rejected(p.x, p.y, 0, 2, p.pos_idx);
    if (!draw_first) return;
  }

  if (ws_mode_now() != 0) {  // widescreen anchoring; true when it drew the polygon
    const int32_t us[4] = {p.u[0], p.u[1], p.u[2], p.n == 4 ? p.u[3] : 0};
    if (ws_poly_adjust(cmd_word, p.x, p.y, us)) return;
  }
  const int32_t ox = g_gpu.draw_offset_x, oy = g_gpu.draw_offset_y;
  for (int i = 0; i < 3; ++i) {
    p.x[i] += ox;
    p.y[i] += oy;
  }
  if (quad) {
    p.x[3] += ox;
    p.y[3] += oy;
  }
  if (quad ? draw_area_out_bbox(p.x, p.y, 4) : draw_area_out_bbox(p.x, p.y, 3)) return;
  if (quad && shaded) ws_capture_shaded_quad(p.x, p.y, p.col24);

  if (textured && !shaded)
    gr_set_color_modulation((int)(cmd_word & 0xFF), (int)((cmd_word >> 8) & 0xFF), (int)((cmd_word >> 16) & 0xFF),
                            bit(cmd_word, kRawBit));
  gr_set_semi_transparency(bit(cmd_word, kSemiBit), (int)g_gpu.semi_transparency);

  if (textured && shaded && !quad && cmd >= 0x34 && cmd <= 0x37) {
    // A mod texture bank can only be drawn by a renderer that can select it; elsewhere the packet is dropped.
    int bank = mod_texture_packet_bank((uint32_t)g_gpu.gp0_cmd_source_addr, g_gpu.gp0_cmd_buf, 9);
    if (bank != 0) {
      if (gr_backend() != 1 || !gl_renderer_select_texture_bank(bank)) return;
      prepare_poly_triangle(cmd_word, p, 0, 1, 2);
      apply_bank_precision((uint32_t)g_gpu.gp0_cmd_source_addr, ox, oy);
      emit_poly_triangle(cmd_word, p, 0, 1, 2);
      gl_renderer_select_texture_bank(0);
      return;
    }
  }

  if (quad && !textured && !shaded && (cmd_word & kSemiBit) && quad_axis_aligned(p)) {
    // One rectangle, so the two halves never blend twice along the diagonal.
    int32_t x0, y0, x1, y1;
    quad_bounds(p, &x0, &y0, &x1, &y1);
    if (x1 > x0 && y1 > y0) {
      gr_draw_flat_rect(x0, y0, x1 - x0, y1 - y0, gpu_c15(p.col24[0]));
      return;
    }
  }
  if (quad && textured && !shaded && textured_quad_as_rect(cmd_word, p)) return;

  if (draw_first) draw_poly_triangle(cmd_word, p, 0, 1, 2);
  if (quad && draw_second) draw_poly_triangle(cmd_word, p, 2, 1, 3);
}

// ---- Lines ------------------------------------------------------------------------------------------------------
void exec_line(uint32_t cmd_word) {
  const uint32_t* buf = g_gpu.gp0_cmd_buf;
  const bool shaded = cmd_word & kShadedBit;
  uint32_t w0 = buf[1], w1 = shaded ? buf[3] : buf[2];
  int32_t x[2] = {gpu_vertex_x(w0), gpu_vertex_x(w1)}, y[2] = {gpu_vertex_y(w0), gpu_vertex_y(w1)};
  if (std::abs(x[1] - x[0]) > 1023 || std::abs(y[1] - y[0]) > 511) return;
  for (int i = 0; i < 2; ++i) {
    x[i] += g_gpu.draw_offset_x;
    y[i] += g_gpu.draw_offset_y;
  }
  if (draw_area_out_bbox(x, y, 2)) return;
  gr_set_semi_transparency(bit(cmd_word, kSemiBit), (int)g_gpu.semi_transparency);
  if (shaded)
    gr_draw_shaded_line(x[0], y[0], gpu_c15(cmd_word), x[1], y[1], gpu_c15(buf[2]));
  else
    gr_draw_line(x[0], y[0], x[1], y[1], gpu_c15(cmd_word));
}

// ---- Transfers and fill ---------------------------------------------------------------------------------------
void exec_fill(void) {
  const uint32_t* buf = g_gpu.gp0_cmd_buf;
  int x = (int)(buf[1] & 0x3F0), y = (int)((buf[1] >> 16) & 0x1FF);
  int w = (int)(((buf[2] & 0x3FF) + 15) & ~15u), h = (int)((buf[2] >> 16) & 0x1FF);
  gr_fill_rect(x, y, w, h, gpu_c15(buf[0]));
  gpu_timeline_note(9, (int)(buf[1] & 0x01FF03F0u), (int)(buf[2] & 0x01FF03FFu));
}

void xfer_rect(uint32_t pos, uint32_t size, int* x, int* y, int* w, int* h) {
  *x = (int)(pos & 0x3FF);
  *y = (int)((pos >> 16) & 0x1FF);
  *w = (int)(size & 0x3FF);
  *h = (int)((size >> 16) & 0x1FF);
  if (*w == 0) *w = 1024;
  if (*h == 0) *h = 512;
}

void exec_copy(void) {
  const uint32_t* buf = g_gpu.gp0_cmd_buf;
  int sx, sy, dx, dy, w, h, dw, dh;
  xfer_rect(buf[1], buf[3], &sx, &sy, &w, &h);
  xfer_rect(buf[2], buf[3], &dx, &dy, &dw, &dh);
  gr_copy_rect(sx, sy, dx, dy, w, h);
}

void exec_upload(void) {
  GpuRegs& r = g_gpu;
  int x, y, w, h;
  xfer_rect(r.gp0_cmd_buf[1], r.gp0_cmd_buf[2], &x, &y, &w, &h);
  r.vram_write_x = (uint16_t)x;
  r.vram_write_y = (uint16_t)y;
  r.vram_write_w = (uint16_t)w;
  r.vram_write_h = (uint16_t)h;
  gr_vram_upload_begin(x, y, w, h);
  gpu_history_open_upload();
  r.vram_write_col = r.vram_write_row = 0;
  r.vram_write_remaining = (uint32_t)(w * h + 1) / 2;
  r.gp0_state = 2;
}

void exec_download(void) {
  GpuRegs& r = g_gpu;
  int x, y, w, h;
  xfer_rect(r.gp0_cmd_buf[1], r.gp0_cmd_buf[2], &x, &y, &w, &h);
  r.vram_read_x = (uint16_t)x;
  r.vram_read_y = (uint16_t)y;
  r.vram_read_w = (uint16_t)w;
  r.vram_read_h = (uint16_t)h;
  gpu_history_open_download();
  r.vram_read_col = r.vram_read_row = 0;
  r.vram_read_active = 1;
}

// ---- Environment ------------------------------------------------------------------------------------------------
void exec_draw_area(bool top_left, uint32_t word) {
  GpuRegs& r = g_gpu;
  if (top_left) {
    r.draw_area_left = word & 0x3FF;
    r.draw_area_top = (word >> 10) & 0x3FF;
  } else {
    r.draw_area_right = word & 0x3FF;
    r.draw_area_bottom = (word >> 10) & 0x3FF;
  }
  split_trace_note_draw_area();
  gr_set_draw_area((int)r.draw_area_left, (int)r.draw_area_top, (int)r.draw_area_right, (int)r.draw_area_bottom);
  ws_nw_sync_target();
  if (top_left) gpu_timeline_note(3, (int)r.draw_area_left, (int)r.draw_area_top);
}

void exec_env(uint32_t word) {
  GpuRegs& r = g_gpu;
  switch (word >> 24) {
    case 0xE1:
      gpu_apply_texpage_bits(word);
      r.dither_enabled = (word >> 9) & 1;
      gr_set_dither((int)r.dither_enabled);
      r.draw_to_display = (word >> 10) & 1;
      r.texture_disable = (word >> 11) & 1;
      return;
    case 0xE2:
      r.texture_window_value = word & 0xFFFFF;
      gr_set_texture_window(r.texture_window_value);
      return;
    case 0xE3:
      exec_draw_area(true, word);
      return;
    case 0xE4:
      exec_draw_area(false, word);
      return;
    case 0xE5:
      r.draw_offset_x = gpu_sext11(word);
      r.draw_offset_y = gpu_sext11(word >> 11);
      if (r.draw_offset_y < g_doff_frame.min) g_doff_frame.min = r.draw_offset_y;
      if (r.draw_offset_y > g_doff_frame.max) g_doff_frame.max = r.draw_offset_y;
      g_doff_frame.count++;
      gr_set_draw_offset(r.draw_offset_x, r.draw_offset_y);
      return;
    case 0xE6:
      r.set_mask_bit = word & 1;
      r.check_mask_bit = (word >> 1) & 1;
      gr_set_mask_bits((int)r.set_mask_bit, (int)r.check_mask_bit);
      return;
    default:
      return;  // E0h, E7h-EFh: no effect
  }
}

}  // namespace

// ---- Executor ---------------------------------------------------------------------------------------------------
void gp0_execute_command(void) {
  const uint8_t cmd = (uint8_t)(g_gpu.gp0_cmd_buf[0] >> 24);
  g_gp0_opcode_count[cmd]++;
  ws_exec_note(cmd);  // the widescreen scene statistics: backdrop phase, overhanging polygons
  if (cmd >= 0x20 && cmd <= 0x7F)
    g_gp0_draw_count++;
  else if (cmd <= 0x01)
    g_gp0_nop_count++;
  else if (cmd == 0x02)
    g_gp0_fill_count++;
  else if (cmd >= 0x80 && cmd <= 0xDF)
    g_gp0_copy_count++;
  else if (cmd >= 0xE1 && cmd <= 0xE6)
    g_gp0_env_count++;
  // A shared split-screen UI element, drawn once per half.
  if (g_ws_local_viewport.load(std::memory_order_relaxed) && ws_exec_shared_ui(cmd)) return;
  gp0_dispatch_command();
}

void gp0_dispatch_command(void) {
  const uint32_t word = g_gpu.gp0_cmd_buf[0];
  const uint8_t cmd = (uint8_t)(word >> 24);
  if (cmd >= 0x20 && cmd <= 0x3F) return exec_polygon(word);
  if (cmd >= 0x40 && cmd <= 0x5F) return exec_line(word);  // polylines never arrive here
  if (cmd >= 0x60 && cmd <= 0x7F) return ws_exec_rect(word);  // with the widescreen work
  if (cmd >= 0x80 && cmd <= 0x9F) return exec_copy();
  if (cmd >= 0xA0 && cmd <= 0xBF) return exec_upload();
  if (cmd >= 0xC0 && cmd <= 0xDF) return exec_download();
  if (cmd >= 0xE0 && cmd <= 0xEF) return exec_env(word);
  if (cmd == 0x02) return exec_fill();
  if (cmd == 0x1F) {
    gpu_fatal("GPU GP0 unimplemented command 0x%02X (word 0x%08X)", cmd, word);
    return;
  }
  // 00h, 01h, 03h-1Eh, FFh: no effect.
}

// ---- Split-screen trace -------------------------------------------------------------------------------------------
void split_trace_note_draw_area(void) {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  const GpuRegs& r = g_gpu;
  if ((d.width & 1) || d.width < 256 || d.height < 128 || d.depth24 || d.disabled) return;
  if (d.display_x + d.width > 1024 || d.display_y + d.height > 512) return;
  const int left = (int)r.draw_area_left, right = (int)r.draw_area_right;
  if (left >= right || r.draw_area_top >= r.draw_area_bottom) return;
  const int l = d.width < 288 ? 8 : d.width / 32;
  GpuSplitTrace& t = g_split_trace_this;
  if (t.display_w != d.width || t.display_h != d.height) {
    t.left_seen = t.right_seen = 0;
    t.display_w = (int16_t)d.width;
    t.display_h = (int16_t)d.height;
  }
  const int mid = d.display_x + d.width / 2;
  if (left <= d.display_x + l && right >= mid - l - 1 && right <= mid + l - 1) t.left_seen = 1;
  if (left >= mid - l && left <= mid + l && right >= d.display_x + d.width - l - 1) t.right_seen = 1;
}
