// The renderer on llvmpipe at scale 2 with the GPU front end on GL_BACKEND, the interpreter's guest machine, and
// what temporal blending would report (interpolation on, 60 Hz source, a schedule, the capture size the test
// sets). Guest code drawing a monochrome rectangle through GP0 is the fixture every pass runs. Test thread only.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/interp_fixture.h"
#include "gl/gl_backend.h"
#include "gl/gl_coherence.h"
#include "gl/gl_renderer.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "present/blend.h"
#include "present/present_paths.h"
#include "present/render_pass_gl.h"
#include "present/render_pass_internal.h"
#include "present/stereo.h"
#include "support/gl_fixture.h"

// What the test's blending stand-in answers (render_pass_gl_blend.cpp).
struct BlendDouble {
  int active = 1, schedule = 1, capture_w = 0, capture_h = 0, presents = 0, hold = 0;
  double source_hz = 60;
  GLuint last_lo = 0, last_hi = 0;
  double last_alpha = -1;
  int shed = 0;  // stereo_shed_policy_should_shed's answer
  double next_present = 0;  // the schedule's next present (ticks); 0 leaves nothing to plan for
};
extern BlendDouble g_blend;

namespace rpgl {

constexpr uint32_t kCode = 0x80030000u;
constexpr int kScale = 2;

struct Rect {
  int x, y, w, h;
};

// Reads the high-resolution surface over a VRAM rectangle (RGBA8, scale x scale per texel).
inline std::vector<uint8_t> read_hr(const Rect& r) {
  const int s = s_hr_scale;
  std::vector<uint8_t> px(size_t(r.w) * r.h * s * s * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
  glReadPixels(r.x * s, r.y * s, r.w * s, r.h * s, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return px;
}
inline std::vector<uint16_t> read_raw(const Rect& r) {
  std::vector<uint16_t> px(size_t(r.w) * r.h);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
  glReadPixels(r.x, r.y, r.w, r.h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, px.data());
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return px;
}
inline std::vector<uint16_t> read_cpu(const Rect& r) {
  std::vector<uint16_t> px;
  for (int y = r.y; y < r.y + r.h; y++) px.insert(px.end(), s_vram + y * 1024 + r.x, s_vram + y * 1024 + r.x + r.w);
  return px;
}
// An RGBA8 texture of w x h as RGB rows top first (as the dumps write them).
inline std::vector<uint8_t> texture_rgb(GLuint tex, int w, int h) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  EXPECT_EQ(pass_read_rgb(tex, w, h, rgb.data()), 1);
  return rgb;
}

// The three surfaces a pass must leave as it found them, over one rectangle.
struct Snapshot {
  std::vector<uint8_t> hr;
  std::vector<uint16_t> raw, cpu;
  bool operator==(const Snapshot& o) const { return hr == o.hr && raw == o.raw && cpu == o.cpu; }
};
inline Snapshot snap(const Rect& r) {
  ensure_cpu();
  return Snapshot{read_hr(r), read_raw(r), read_cpu(r)};
}

class RenderPassGl : public InterpTest {
 public:
  void SetUp() override {
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    InterpTest::SetUp();
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    gpu_init();
    gr_set_backend(0);
    ASSERT_EQ(gl_test_renderer_up(kScale), 1) << gl_test_log();
    gr_use_table_for_tests(&GL_BACKEND, 1);
    s_cpu_auth_dual = s_hd_native_authority = s_depth24_skip_up = 0;
    g_wide_w = 0;
    s_gl_max_dim = 0;
    s_present_crop_dx = s_present_crop_dy = s_present_crop_w = s_present_crop_h = 0;
    s_vram = gpu_get_vram();
    sw_renderer_rebind_vram(s_vram);
    gl_coh_reset_at_init();
    flush_cpu_upload();
    g_blend = BlendDouble{};
    s_interp_source_path = kPresentVram;  // the frames blending takes come from the VRAM present
    render_pass_reset_session();
    for (int i = 0; i < 3; i++) s_pgen[i].valid = s_pgen[i].sealed = 0;
    s_pgen_cur = s_pgen_write = s_pgen_promote = -1;
    gl_renderer_pass_force_refuse(0);
    // Drawing area over all VRAM, no offset, a grey background with a blue corner.
    for (uint32_t w : {0xE1000400u, 0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u}) gpu_write_gp0(w);
    fill(0, 0, 1024, 512, 0x404040u);
    fill(0, 0, 64, 64, 0xFF0000u);
    gl_flush_batches(1, 1);
    ensure_cpu();
    ctx.pc = kCode;
  }
  void TearDown() override {
    gr_use_table_for_tests(nullptr, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    s_gl_max_dim = 0;
    InterpTest::TearDown();
  }
  static void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bgr) {
    for (uint32_t v : {0x02000000u | bgr, (y << 16) | x, (h << 16) | w}) gpu_write_gp0(v);
  }
  // Guest code at kCode storing a GP0 monochrome rectangle (colour 0xBBGGRR; command 0x02 makes it a VRAM fill);
  // returns the end address.
  uint32_t guest_rect(const Rect& r, uint32_t bgr, uint32_t command = 0x60, uint32_t at = kCode) {
    std::vector<uint32_t> code{mips::LUI(mips::t0, 0x1F80)};
    for (uint32_t w : {command << 24 | bgr, uint32_t(r.y) << 16 | uint32_t(r.x), uint32_t(r.h) << 16 | uint32_t(r.w)}) {
      code.push_back(mips::LUI(mips::t1, w >> 16));
      code.push_back(mips::ORI(mips::t1, mips::t1, w & 0xFFFF));
      code.push_back(mips::SW(mips::t1, 0x1810, mips::t0));
    }
    code.push_back(mips::NOP);
    for (size_t i = 0; i < code.size(); i++) std::memcpy(g_psx_ram + ((at & 0x1FFFFF) + 4 * i), &code[i], 4);
    return at + uint32_t(4 * code.size());
  }
  void capture_size(const Rect& r) {
    g_blend.capture_w = r.w * s_hr_scale;
    g_blend.capture_h = r.h * s_hr_scale;
  }
  // Runs `pass` (a transaction), which must end as a leak: refused, one leak counted, the fault printed.
  template <class F>
  static void expect_leak(F&& pass) {
    RenderPassStats s0, s1;
    render_pass_get_stats(&s0);
    int result = -1;
    struct Run {
      F* pass;
      int* result;
    } run{&pass, &result};
    const std::string out = gl_test_capture_stdout(
        [](void* p) {
          Run* r = static_cast<Run*>(p);
          *r->result = (*r->pass)();
        },
        &run);
    EXPECT_EQ(result, 0);
    render_pass_get_stats(&s1);
    EXPECT_EQ(s1.vram_leaks, s0.vram_leaks + 1);
    EXPECT_NE(out.find("(VRAM write outside the pass rect)\n"), std::string::npos) << out;
  }
};

// Runs the guest span given as user data and keeps the picture.
struct Span {
  uint32_t start, end;
  int keep = 1;
  int calls = 0;
};
inline int run_span(CPUState* ctx, void* user, uint32_t) {
  Span* s = static_cast<Span*>(user);
  s->calls++;
  dirty_ram_run_span(ctx, s->start, s->end, 100000);
  return s->keep;
}

}  // namespace rpgl
