// Shared by the VRAM coherence tests: the renderer up on llvmpipe with a CPU copy of VRAM bound (the front end's
// buffer, which the software rasteriser reads too), the coherence state as a new context leaves it, and GL-side and
// CPU-side writes made the way the back end's fill and transfer operations make them.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "gl/gl_coherence.h"
#include "gl/gl_renderer.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "gpu/sw_renderer.h"
#include "support/gl_fixture.h"

extern int g_coh_test_netplay;  // what psx_netplay_active answers in these tests

namespace coh {
constexpr int kWords = 1024 * 512;

inline uint16_t* vram() { return gpu_get_vram(); }
inline uint16_t& at(int x, int y) { return vram()[y * 1024 + x]; }

// A VRAM holding every 16-bit value (each eight times), neighbours unlike each other.
inline uint16_t pattern(int i) { return (uint16_t)((uint32_t)i * 40503u + ((uint32_t)i >> 16)); }
inline void fill_pattern() {
  for (int i = 0; i < kWords; ++i) vram()[i] = pattern(i);
}

// The display back to 15-bit 320 x 240 at (0, 0) on NTSC; `depth24` switches 24-bit colour on.
inline void set_display(bool depth24) {
  gpu_write_gp1(0x05000000);
  gpu_write_gp1(0x06000000 | (0xC60u << 12) | 0x260u);
  gpu_write_gp1(0x07000000 | (256u << 10) | 16u);
  gpu_write_gp1(0x08000001 | (depth24 ? 0x10u : 0u));
}

// Clean coherence state for a test: a new context's, with the whole VRAM uploaded from a pattern.
inline void reset_state() {
  s_cpu_auth_dual = 0;
  s_hd_native_authority = 0;
  s_hd_authority_pending = 0;
  s_depth24_skip_up = 0;
  s_d24_skip_fb.valid = 0;
  s_rth_a0_open = 0;
  s_pc_valid = false;
  s_area_x1 = 0;
  s_area_y1 = 0;
  s_area_x2 = 1023;
  s_area_y2 = 511;
  g_coh_test_netplay = 0;
  set_display(false);
  s_vram = vram();
  sw_renderer_rebind_vram(vram());
  fill_pattern();
  gl_coh_reset_at_init();
  flush_cpu_upload();
}

// A GL-side write as the fill operation makes it: pending uploads first, a scissored clear of the high-resolution
// surface in the colour basis (mask bit and stencil cleared), then the dirty book-keeping and the fill record.
inline void gpu_fill(int x1, int y1, int x2, int y2, uint16_t word) {
  flush_cpu_upload();
  const int s = s_hr_scale;
  const float r = (float)(word & 31), g = (float)((word >> 5) & 31), b = (float)((word >> 10) & 31);
  const float d = s_accurate_blend ? 255.0f / 8.0f : 31.0f;
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  glViewport(0, 0, 1024 * s, 512 * s);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x1 * s, y1 * s, (x2 - x1 + 1) * s, (y2 - y1 + 1) * s);
  glClearColor(r / d, g / d, b / d, 0.0f);
  glClearStencil(0);
  glStencilMask(0xFF);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  rect_add(&s_pack_dirty, x1, y1, x2, y2);
  if (!gl_coh_cpu_authority()) {
    rect_add(&s_cpu_dirty, x1, y1, x2, y2);
    s_gpu_dirty = 1;
  }
  coh_record(kCohFill, x1, y1, x2, y2);
}

// A CPU-side write as a transfer makes it: the CPU copy, then the queue.
inline void cpu_fill(int x1, int y1, int x2, int y2, uint16_t word) {
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) at(x, y) = word;
  up_add(x1, y1, x2, y2);
}

inline std::vector<uint16_t> peek_all() {
  std::vector<uint16_t> out(kWords);
  EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, out.data()), 1);
  return out;
}

// The high-resolution surface's pixels over a native rectangle, as BGRA words.
inline std::vector<uint32_t> hr_bgra(int x, int y, int w, int h) {
  const int s = s_hr_scale;
  std::vector<uint32_t> px((size_t)w * h * s * s);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(x * s, y * s, w * s, h * s, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return px;
}

// The kinds of the last n ring records, oldest first.
inline std::vector<int> last_kinds(int n) {
  std::vector<int> k;
  for (uint64_t i = s_coh_seq - (uint64_t)n; i < s_coh_seq; ++i) k.push_back(s_coh_ring[i % kGlCohRing].kind);
  return k;
}

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
    reset_state();
  }
  void TearDown() override {
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    reset_state();
  }
};
}  // namespace coh
