// The plugin render-pass entries and the XR interface without a runtime: pose checks inside and outside a pass,
// switches and budgets, the rate an option gives, the XR enable, mirror choice, surface check, pose arithmetic and
// the colour draw against the CPU curve.
#include <cmath>

#include "cpu/gte_api.h"
#include "present/present_hooks.h"
#include "present/xr.h"
#include "render_pass_gl_fixture.h"

using namespace rpgl;

extern "C" {
// Declared by hand rather than through a header, so each signature must be kept equal to its
// definition: with C linkage the linker matches by name alone and would not notice a changed
// parameter.
int psx_mod_render_view(const GteRenderPose* pose);
int psx_mod_set_render_pass_flip(int value);
double psx_mod_stereo_set_budget_ms(double ms);
int psx_mod_activate_render_pass_rate(const char* plugin, const char* option, const char* key, int flip);
int psx_mod_render_pass_frame(CPUState* ctx, const void* request, RenderPassCallback cb, void* user);
}

namespace {

// The mod runtime's option and the host's interpolation setters as these tests want them, in presentation's tables.
const char* g_option = nullptr;
// All ones marks that no rate was set, which keeps a setter call with 0 distinguishable from no
// call at all.
uint32_t g_rate = 0xFFFFFFFFu;
// Without an option the buffer is left unwritten and 0 is returned; otherwise the text is cut to
// size, terminator included.
int option_value(const char*, const char*, const char*, char* buffer, uint32_t size) {
  if (!g_option) return 0;
  std::snprintf(buffer, size, "%s", g_option);
  return 1;
}
int set_rate(uint32_t rate) {
  g_rate = rate;
  return 1;
}
void install_option_and_setters() {
  g_present_mod_hooks.psx_mod_option_value = option_value;
  g_present_host_hooks.psx_mod_set_frame_interpolation = set_rate;
  g_present_host_hooks.psx_mod_set_frame_interpolation_blend = [](uint32_t) { return 1; };
  g_present_host_hooks.psx_mod_set_frame_interpolation_source = [](uint32_t) { return 1; };
}

// The rotation is a 3 x 3 matrix in fixed point, where 4096 stands for 1.0, so elements 0, 4 and 8
// form the diagonal.
GteRenderPose identity_pose() {
  GteRenderPose p{};
  p.enable = 176;
  p.rotation[0] = p.rotation[4] = p.rotation[8] = 4096;
  return p;
}

// Results start at -1, so a callback that never ran cannot pass for a refusal, which is 0.
struct PoseTry {
  int with_4096 = -1, with_4097 = -1;
};
// Tries the largest accepted diagonal element and then one step above it, from inside an open
// pass. Returning 0 asks for the picture not to be kept; the answers travel back through the user
// pointer.
int try_poses(CPUState*, void* user, uint32_t) {
  PoseTry* t = static_cast<PoseTry*>(user);
  GteRenderPose p = identity_pose();
  t->with_4096 = psx_mod_render_view(&p);
  p.rotation[4] = 4097;
  t->with_4097 = psx_mod_render_view(&p);
  return 0;
}

TEST_F(RenderPassGl, PluginPoseSwitchesBudgetAndRate) {
  install_option_and_setters();
  const GteRenderPose valid = identity_pose();
  EXPECT_EQ(psx_mod_render_view(&valid), 0) << "outside a pass";
  PoseTry t;
  g_blend.capture_w = 64 * kScale;
  g_blend.capture_h = 64 * kScale;
  render_pass_open_generation(1);
  // The request gives its own size in bytes (two 32-bit and four 16-bit fields make 16), then the
  // phase in 65536ths, then the rectangle, whose 64 x 64 texels agree with the capture size above.
  const RenderPassRequest pass{16, 20000, 0, 0, 64, 64};
  render_transaction(&ctx, &pass, try_poses, &t, -1);
  EXPECT_EQ(t.with_4096, 1);
  EXPECT_EQ(t.with_4097, 0);

  EXPECT_EQ(psx_mod_set_render_pass_flip(2), 0);
  EXPECT_EQ(psx_mod_set_render_pass_flip(1), 1);
  EXPECT_EQ(psx_mod_stereo_set_budget_ms(12.5), 12.5);
  EXPECT_EQ(psx_mod_stereo_set_budget_ms(1000), 0.0);

  struct Case {
    const char* option;
    uint32_t rate;
  };
  // Only a plain number gives a rate: 120fps must not be read as 120. Activation succeeds in each
  // case, and a value it cannot use sets rate 0. Resetting g_rate each round keeps the 120 of the
  // first case from satisfying a later one.
  for (const Case& c : {Case{"120", 120}, Case{"120fps", 0}, Case{"display", 0}, Case{nullptr, 0}}) {
    g_option = c.option;
    g_rate = 0xFFFFFFFFu;
    EXPECT_EQ(psx_mod_activate_render_pass_rate("plug", "interp", "rate", 0), 1);
    EXPECT_EQ(g_rate, c.rate) << (c.option ? c.option : "(none)");
  }
  g_option = nullptr;

  RenderPassPlanDiag d0, d1;
  gl_renderer_pass_plan_diag(&d0);
  // The first byte makes the size field 16, but a frame request is 20 bytes: three 32-bit words
  // and the rectangle. The refusal has to come before planning, so neither the plan count nor the
  // callback count moves.
  uint8_t short_request[20] = {16};
  Span span{kCode, kCode};
  EXPECT_EQ(psx_mod_render_pass_frame(&ctx, short_request, run_span, &span), 0);
  gl_renderer_pass_plan_diag(&d1);
  EXPECT_EQ(d1.plans, d0.plans);
  EXPECT_EQ(span.calls, 0);
}

TEST(XrInterface, EnableMirrorSurfaceAndPose) {
  EXPECT_EQ(psx_mod_openxr_enable(1), 0);
  EXPECT_EQ(psx_mod_openxr_enable(0), 1);
  EXPECT_STREQ(psx_openxr_stage(), "not_compiled");
  EXPECT_EQ(psx_openxr_session_active(), 0);

  struct Mirror {
    const char* value;
    int mode;
  };
  // A leading 0 is enough for mode 0, while 2 has to stand alone: 2x falls back to mode 1, as do
  // an unset variable and left.
  for (const Mirror& m : {Mirror{nullptr, 1}, Mirror{"2x", 1}, Mirror{"2", 2}, Mirror{"sbs", 2}, Mirror{"r", 3},
                          Mirror{"right", 3}, Mirror{"0", 0}, Mirror{"0right", 0}, Mirror{"left", 1}}) {
    if (m.value)
      setenv("PSX_VR_DESKTOP_MIRROR", m.value, 1);
    else
      unsetenv("PSX_VR_DESKTOP_MIRROR");
    xr_mirror_reread();
    EXPECT_EQ(xr_mirror_mode(), m.mode) << (m.value ? m.value : "(unset)");
  }
  // Leaves later tests in this process with the mode of an unset variable.
  unsetenv("PSX_VR_DESKTOP_MIRROR");
  xr_mirror_reread();

  uint32_t px = 0xFFFFFFFFu;
  // With x, y and z at 0 the quaternion's length is its last element, so this tries a length of
  // 1.02, refused, and then 1.004, accepted.
  PsxOpenXRSurface s{64, 1, 1, 1, 0, {0, 1, -2}, {0, 0, 0, 1.02f}, {0.5f, 0.5f}, &px};
  EXPECT_EQ(psx_openxr_surface_valid(&s), 0);
  s.orientation[3] = 1.004f;
  EXPECT_EQ(psx_openxr_surface_valid(&s), 1);
  EXPECT_EQ(psx_mod_openxr_surface(&s), 0) << "no frame is ever open";

  // The same pose is given as both view and reference, so whatever its values the relative view
  // must be the identity with no translation.
  const double q[4] = {0.1, 0.2, 0.3, 0.927}, p[3] = {0.5, 1.5, -2};
  // Left and right mirror each other, as do up and down, which puts the projection centre at
  // offset 0.
  const double fov[4] = {-0.7, 0.7, 0.6, -0.6};
  VrPoseView v{};
  ASSERT_EQ(vr_pose_to_view(q, p, q, p, fov, 100, 320, 240, &v), 1);
  for (int i = 0; i < 9; i++) EXPECT_EQ(v.rotation[i], i % 4 == 0 ? 4096 : 0) << i;
  for (int i = 0; i < 3; i++) EXPECT_EQ(v.translation[i], 0);
  EXPECT_EQ(v.projection[2], 0);
  EXPECT_EQ(v.projection[3], 0);
  EXPECT_EQ(v.size, 176u);
  // The width is measured in tangents: from 0 to 0.05 is refused, and 0.0501 is just wide enough.
  const double narrow[4] = {0.0, std::atan(0.05), 0.6, -0.6};
  EXPECT_EQ(vr_pose_to_view(q, p, q, p, narrow, 100, 320, 240, &v), 0);
  const double just[4] = {0.0, std::atan(0.0501), 0.6, -0.6};
  EXPECT_EQ(vr_pose_to_view(q, p, q, p, just, 100, 320, 240, &v), 1);
}

TEST_F(RenderPassGl, XrColourDrawMatchesTheCpuCurve) {
  std::vector<uint8_t> ramp(256 * 4);
  for (int i = 0; i < 256; i++) ramp[size_t(i) * 4] = ramp[size_t(i) * 4 + 1] = ramp[size_t(i) * 4 + 2] = uint8_t(i);
  // Source and target are both 256 x 1, so output column i is the curve's answer for input level
  // i.
  GLuint src = make_tex(GL_RGBA8, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, ramp.data());
  GLuint dst_fbo = 0, dst_tex = make_tex(GL_RGBA8, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE);
  glBindTexture(GL_TEXTURE_2D, 0);
  ASSERT_EQ(make_fbo(&dst_fbo, dst_tex, 0), 1);
  p_glBindFramebuffer(GL_FRAMEBUFFER, dst_fbo);
  ASSERT_EQ(openxr_color_draw(src, 256, 1, 0, 2.2f, 1), 1);
  std::vector<uint8_t> out(256 * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (int i = 0; i < 256; i++) {
    // The gamma is undone with exponent 1 / 2.2 and the result goes through the sRGB decoding
    // curve. Level 128 is 0.502, becomes 0.731, then 0.493, and is expected near 125.8; two levels
    // of tolerance cover 8-bit rounding and shader precision.
    double c = std::pow(i / 255.0, 1 / 2.2);
    c = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    EXPECT_NEAR(out[size_t(i) * 4], c * 255.0, 2.0) << i;
  }
  p_glDeleteFramebuffers(1, &dst_fbo);
  glDeleteTextures(1, &dst_tex);
  glDeleteTextures(1, &src);
}

}  // namespace
