// Shared by the drawing-core tests: the renderer up on llvmpipe with the coherence state of a new context, a second
// VRAM the software rasteriser draws the same calls into, the calls themselves made once into each (state through
// the back end's setters, which keep the software rasteriser in step; primitives through the drawing core on the GL
// side and the rasteriser's own entries on the other), and the comparator that classes each differing word from
// the fixture's own vertex list.
#pragma once
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "coh_fixture.h"
#include "gl/gl_draw.h"

namespace drw {
constexpr int kWords = 1024 * 512;

struct Seg {
  float x0, y0, x1, y1;
};

// Distance of the point (px, py) from a segment.
inline float seg_dist(const Seg& s, float px, float py) {
  const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const float l2 = dx * dx + dy * dy;
  float t = l2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / l2 : 0.0f;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  const float ex = s.x0 + t * dx - px, ey = s.y0 + t * dy - py;
  return sqrtf(ex * ex + ey * ey);
}

struct Classes {
  int equal_words = 0, edge = 0, step = 0, fail = 0;
  int first_fail_x = -1, first_fail_y = -1;
  uint16_t fail_gl = 0, fail_sw = 0;
};

// Each differing word: edge when its integer position lies within 1.0 pixel of a drawn edge or line; colour step
// when no 5-bit component is off by more than 1 and bit 15 is equal; anything else fails.
inline Classes classify(const std::vector<uint16_t>& gl, const std::vector<uint16_t>& sw, const std::vector<Seg>& edges) {
  Classes c;
  for (int i = 0; i < kWords; ++i) {
    const uint16_t a = gl[i], b = sw[i];
    if (a == b) {
      ++c.equal_words;
      continue;
    }
    const float px = (float)(i & 1023), py = (float)(i >> 10);
    bool edge = false;
    for (const Seg& s : edges)
      if (seg_dist(s, px, py) <= 1.0f) {
        edge = true;
        break;
      }
    if (edge) {
      ++c.edge;
      continue;
    }
    bool step = (a & 0x8000) == (b & 0x8000);
    for (int k = 0; k < 15 && step; k += 5) {
      const int d = (int)((a >> k) & 31) - (int)((b >> k) & 31);
      if (d > 1 || d < -1) step = false;
    }
    if (step) {
      ++c.step;
      continue;
    }
    if (c.fail++ == 0) {
      c.first_fail_x = i & 1023;
      c.first_fail_y = i >> 10;
      c.fail_gl = a;
      c.fail_sw = b;
    }
  }
  return c;
}

// The calls of a scene, made into both rasterisers; edges collects the drawn edges and lines.
struct Dual {
  std::vector<Seg> edges;
  uint16_t* sw = nullptr;  // the software rasteriser's VRAM, for fixtures that write their texture into both
  uint16_t* sw_hr = nullptr;  // and its high-resolution shadow, when it draws at a scale of s_hr
  int s_hr = 1;

  // A word of the scene's start image (a texture), in the CPU copy, the software VRAM and its shadow.
  void put(int x, int y, uint16_t w) {
    coh::at(x, y) = w;
    sw[y * 1024 + x] = w;
    if (sw_hr != nullptr)
      for (int j = 0; j < s_hr; ++j)
        for (int i = 0; i < s_hr; ++i) sw_hr[(size_t)(y * s_hr + j) * 1024 * s_hr + (size_t)x * s_hr + i] = w;
  }

  static int semi() { return s_semi_en ? s_semi_mode : -1; }
  void tri_edges(const int32_t xs[3], const int32_t ys[3]) {
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      edges.push_back(Seg{(float)xs[i], (float)ys[i], (float)xs[j], (float)ys[j]});
    }
  }
  void flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c, c, c};
    gpu_geometry(GL_TRIANGLES, xs, ys, cs, 3, semi());
    glb_clear_one_shot();
    tri_edges(xs, ys);
  }
  // 24-bit 0xBBGGRR colours.
  void gouraud_tri(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2, uint32_t c2) {
    sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint32_t cs[3] = {c0, c1, c2};
    s_prim_shaded = true;
    gpu_geometry24(GL_TRIANGLES, xs, ys, cs, 3, semi());
    s_prim_shaded = false;
    glb_clear_one_shot();
    tri_edges(xs, ys);
  }
  // The two triangles the back end's flat rectangle makes.
  void flat_rect(int x, int y, int w, int h, uint16_t c) {
    sw_draw_flat_rect(x, y, w, h, c);
    const int x1 = x + w, y1 = y + h;
    const int32_t xa[3] = {x, x1, x}, ya[3] = {y, y, y1}, xb[3] = {x1, x, x1}, yb[3] = {y, y1, y1};
    const uint16_t cs[3] = {c, c, c};
    gpu_geometry(GL_TRIANGLES, xa, ya, cs, 3, semi());
    gpu_geometry(GL_TRIANGLES, xb, yb, cs, 3, semi());
  }
  void line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (c0 == c1)
      sw_draw_line(x0, y0, x1, y1, c0);
    else
      sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
    const int32_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const uint16_t cs[2] = {c0, c1};
    s_prim_shaded = c0 != c1;
    gpu_geometry(GL_LINES, xs, ys, cs, 2, semi());
    s_prim_shaded = false;
    edges.push_back(Seg{(float)x0, (float)y0, (float)x1, (float)y1});
  }
  void sprite(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    s_prim_rect = true;
    gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage, semi());
    s_prim_rect = false;
  }
  void tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
               uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const float k = 1.0f / 255.0f;
    const float rgb[9] = {s_mod_r * k, s_mod_g * k, s_mod_b * k, s_mod_r * k, s_mod_g * k,
                          s_mod_b * k, s_mod_r * k, s_mod_g * k, s_mod_b * k};
    gpu_textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, s_mod_raw, semi(), nullptr);
    glb_clear_one_shot();
    tri_edges(xs, ys);
  }
  // A shaded textured triangle; c0..c2 are 24-bit 0xBBGGRR colours.
  void stex_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1, int x2,
                int y2, int u2, int v2, uint32_t c2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw) {
    sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                     texpage, raw);
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const uint32_t cs[3] = {c0, c1, c2};
    float rgb[9];
    for (int i = 0; i < 9; ++i) rgb[i] = (float)((cs[i / 3] >> (8 * (i % 3))) & 255) / 255.0f;
    gpu_textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, raw, semi(), nullptr);
    glb_clear_one_shot();
    tri_edges(xs, ys);
  }
};

// The renderer up at `scale` with the coherence state of a new context, the default drawing state and the
// software rasteriser bound to its own VRAM (a copy of the start image).
class DrawBase {
 public:
  std::vector<uint16_t> sw_vram = std::vector<uint16_t>(kWords);

  void start(int scale) {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(scale), 1) << gl_test_log();
    coh::reset_state();
    s_accurate_blend = 1;
    accurate_apply_uniforms();
    s_dither_mode = 0;
    dither_apply_uniforms();
    gl_batch_stats_reset();
    s_fb_n = s_tb_n = s_fbl_n = 0;
    s_bcls_on = 0;
    s_selected_bank_tex = 0;
    g_wide_cur = 0;
    g_wide_w = 0;
    sw_renderer_init(coh::vram());
    sw_set_faithful_authority(1);
    glb_set_semi_transparency(0, 0);
    glb_set_mask_bits(0, 0);
    glb_set_texture_window(0);
    glb_set_color_modulation(128, 128, 128, 1);
    glb_set_texture_filter(0);
    glb_set_dither(0);
    glb_set_draw_area(0, 0, 1023, 511);
    glb_clear_one_shot();
    s_stencil_valid = 1;
    begin_scene();
  }
  // The start image is in the CPU copy (and uploaded): the software rasteriser starts from a copy of it.
  void begin_scene() {
    flush_cpu_upload();
    memcpy(sw_vram.data(), coh::vram(), sizeof(uint16_t) * kWords);
    sw_renderer_rebind_vram(sw_vram.data());
  }
  std::vector<uint16_t> gl_words() {
    gl_flush_batches(1, 1);
    std::vector<uint16_t> out(kWords);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, out.data()), 1);
    return out;
  }
  void finish() {
    sw_renderer_rebind_vram(coh::vram());
    glb_set_mask_bits(0, 0);
    glb_set_semi_transparency(0, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
};
}  // namespace drw
