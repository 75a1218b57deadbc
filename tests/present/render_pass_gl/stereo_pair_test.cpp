// Stereo and local pairs on llvmpipe: each eye's guest drawing staged and published together, the order and
// failure rules of a pair, shedding, the plugin's RGBA read-back and the pair dumps.
#include <array>
#include <cmath>
#include <filesystem>

#include "present/gl/png_read.h"
#include "present/present_hooks.h"
#include "present/present_paths.h"
#include "present/xr.h"
#include "render_pass_gl_fixture.h"
#include "support/test_tmp.h"

using namespace rpgl;

// The present-shot mailbox (the host's table): one path handed to the next present.
namespace {
std::string s_shot;
int s_shot_ok = -1;
int shot_take(char* buf, int size) {
  if (s_shot.empty()) return 0;
  std::snprintf(buf, size_t(size), "%s", s_shot.c_str());
  s_shot.clear();
  return 1;
}
void shot_done(int ok) { s_shot_ok = ok; }
// Puts the mailbox and the recording frame trace (below) in the tables presentation calls.
void install_shot_and_trace();
}  // namespace

namespace {

const Rect kEye{128, 64, 80, 48};
constexpr uint32_t kEye1Code = kCode + 0x100;

// Eye e runs its own guest span (red for the left eye, green for the right) unless told to fail.
struct Eyes {
  uint32_t end[2];
  int fail_eye = -1;
  int calls[2] = {0, 0};
};
int draw_eye(CPUState* ctx, void* user, uint32_t eye) {
  Eyes* e = static_cast<Eyes*>(user);
  e->calls[eye & 1]++;
  dirty_ram_run_span(ctx, eye ? kEye1Code : kCode, e->end[eye & 1], 100000);
  return int(eye) != e->fail_eye;
}

class StereoPair : public RenderPassGl {
 public:
  void SetUp() override {
    RenderPassGl::SetUp();
    install_shot_and_trace();
  }
  Eyes eyes() {
    Eyes e{};
    e.end[0] = guest_rect({kEye.x, kEye.y, 16, 16}, 0x0000FF, 0x60, kCode);
    e.end[1] = guest_rect({kEye.x, kEye.y, 16, 16}, 0x00FF00, 0x60, kEye1Code);
    return e;
  }
  static RenderPassRequest req(uint32_t period, const Rect& r = kEye) {
    return RenderPassRequest{16, period, uint16_t(r.x), uint16_t(r.y), uint16_t(r.w), uint16_t(r.h)};
  }
  static RenderStereoStats stats() {
    RenderStereoStats s;
    render_stereo_get_stats(&s);
    return s;
  }
};

TEST_F(StereoPair, PeriodsOutsideOneToEightAreArgumentsAndEightPublishes) {
  Eyes e = eyes();
  for (uint32_t period : {0u, 9u}) {
    const RenderPassRequest r = req(period);
    EXPECT_EQ(render_pair(&ctx, &r, draw_eye, &e, 0), 0) << period;
    EXPECT_STREQ(stats().last_failure, "arguments");
  }
  EXPECT_EQ(e.calls[0], 0);
  const Snapshot before = snap(kEye);
  const RenderPassRequest r = req(8);
  ASSERT_EQ(render_pair(&ctx, &r, draw_eye, &e, 0), 1) << stats().last_failure;
  EXPECT_EQ(stats().eye_hashes[0], stats().eye_hashes[1]);
  EXPECT_EQ(e.calls[0], 1);
  EXPECT_EQ(e.calls[1], 1);
  EXPECT_TRUE(snap(kEye) == before);
  const StereoPairStage* p = stereo_current_pair();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pair_id, stats().last_pair_id);
  const auto left = texture_rgb(p->eye_tex[0], p->eye_w[0], p->eye_h[0]);
  const auto right = texture_rgb(p->eye_tex[1], p->eye_w[1], p->eye_h[1]);
  EXPECT_GE(left[0], 0xF0);
  EXPECT_LT(left[1], 0x10);
  EXPECT_LT(right[0], 0x10);
  EXPECT_GE(right[1], 0xF0);
}

TEST_F(StereoPair, AFailedLeftEyeKeepsTheOldPair) {
  Eyes e = eyes();
  const RenderPassRequest r = req(1);
  ASSERT_EQ(render_pair(&ctx, &r, draw_eye, &e, 0), 1);
  const uint64_t shown = stereo_current_pair()->pair_id;
  e.fail_eye = 0;
  EXPECT_EQ(render_pair(&ctx, &r, draw_eye, &e, 0), 0);
  EXPECT_EQ(e.calls[0], 2);
  EXPECT_EQ(e.calls[1], 1) << "the right eye runs only after the left succeeded";
  const RenderStereoStats s = stats();
  EXPECT_EQ(s.failed, 1u);
  EXPECT_EQ(s.last_failed_eye, 0);
  EXPECT_EQ(s.retained_pair_id, shown);
  EXPECT_EQ(stereo_current_pair()->pair_id, shown);
}

TEST_F(StereoPair, LocalPairsAreNeverShed) {
  Eyes e = eyes();
  g_blend.shed = 1;
  const RenderPassRequest r = req(1);
  EXPECT_EQ(render_pair(&ctx, &r, draw_eye, &e, 0), 0);
  EXPECT_EQ(stats().shed, 1u);
  EXPECT_EQ(e.calls[0], 0);
  EXPECT_EQ(render_pair(&ctx, &r, draw_eye, &e, 1), 1) << stats().last_failure;
  EXPECT_EQ(stats().shed, 1u);
}

TEST_F(StereoPair, CapturePairReadsBothEyesBackOrRefusesAShortDestination) {
  Span span{kCode, guest_rect({kEye.x, kEye.y, 16, 16}, 0x0000FF)};
  const RenderPassRequest r = req(0);
  std::vector<uint8_t> dst(size_t(kEye.w) * kEye.h * 8);
  EXPECT_EQ(psx_mod_render_capture_rgba_pair(&ctx, &r, run_span, &span, &span, dst.data(), dst.size() - 1), 0);
  EXPECT_EQ(span.calls, 0);
  ASSERT_EQ(psx_mod_render_capture_rgba_pair(&ctx, &r, run_span, &span, &span, dst.data(), dst.size()), 1);
  EXPECT_EQ(span.calls, 2);
  // Both eyes drew the red square at the rectangle's corner: row 0 of the left half and of the right half.
  const size_t right_row0 = size_t(kEye.w) * kEye.h * 4;
  EXPECT_GE(dst[0], 0xF0);
  EXPECT_GE(dst[right_row0], 0xF0);
  EXPECT_LT(dst[(size_t(kEye.w) - 1) * 4], 0x80) << "outside the square the grey background";
}

TEST_F(StereoPair, PublishNeedsBothEyesAndFreshnessNeedsAPastCycle) {
  gl_renderer_stereo_stage_reset();
  ASSERT_EQ(gl_renderer_stereo_begin(kEye.x, kEye.y, kEye.w, kEye.h, 0), 1);
  ASSERT_EQ(gl_renderer_stereo_end(0, 1), 1);
  const int32_t views[2][3] = {{0, 0, 0}, {0, 0, 0}};
  EXPECT_EQ(gl_renderer_stereo_publish(77, 0, views), 0);
  EXPECT_FALSE(render_pass_stereo_pair_fresh(100, 99, 10));
  EXPECT_TRUE(render_pass_stereo_pair_fresh(100, 340, 10));
  EXPECT_FALSE(render_pass_stereo_pair_fresh(100, 341, 10));
}

TEST_F(StereoPair, ArmedDumpsWriteBothEyesAndTheSideBySideImage) {
  Eyes e = eyes();
  const auto dir = tovrik_test_dir();
  EXPECT_EQ(gl_renderer_stereo_dump_arm(dir.c_str(), 1), 1);
  const RenderPassRequest r = req(1);
  ASSERT_EQ(render_pair(&ctx, &r, draw_eye, &e, 0), 1);
  const StereoPairStage* p = stereo_current_pair();
  char name[64];
  std::vector<uint8_t> eye[2];
  for (int i = 0; i < 2; i++) {
    std::snprintf(name, sizeof name, "p%06llu_%s.png", (unsigned long long)p->pair_id, i ? "right" : "left");
    int w = 0, h = 0;
    eye[i] = pres::decode_png((dir / name).string(), &w, &h);
    EXPECT_EQ(eye[i], texture_rgb(p->eye_tex[i], p->eye_w[i], p->eye_h[i])) << name;
  }
  std::snprintf(name, sizeof name, "p%06llu_sbs.png", (unsigned long long)p->pair_id);
  int w = 0, h = 0;
  const auto sbs = pres::decode_png((dir / name).string(), &w, &h);
  ASSERT_EQ(w, 2 * p->eye_w[0]);
  const size_t row = size_t(p->eye_w[0]) * 3;
  for (int y = 0; y < h; y += 17) {
    EXPECT_EQ(0, std::memcmp(&sbs[2 * row * y], &eye[0][row * y], row)) << y;
    EXPECT_EQ(0, std::memcmp(&sbs[2 * row * y + row], &eye[1][row * y], row)) << y;
  }
  StereoCaptureRecord rec[4];
  EXPECT_EQ(gl_renderer_stereo_capture_records(rec, 4), 1);
  ASSERT_EQ(render_pair(&ctx, &r, draw_eye, &e, 0), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 3) << "one pair armed, one written";
}

// The picture's extent in a screenshot: the non-black columns of the middle row and rows of the middle column.
struct Extent {
  int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
};
Extent lit(const std::vector<uint8_t>& rgb, int w, int h) {
  Extent e;
  auto on = [&](int x, int y) {
    const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
    return p[0] + p[1] + p[2] > 0;
  };
  for (int x = 0; x < w; x++)
    if (on(x, h / 2)) {
      if (e.x0 < 0) e.x0 = x;
      e.x1 = x;
    }
  for (int y = 0; y < h; y++)
    if (on(w / 2, y)) {
      if (e.y0 < 0) e.y0 = y;
      e.y1 = y;
    }
  return e;
}

TEST_F(StereoPair, PresentShowsTheLeftEyeLeftAndTheRightEyeRight) {
  Eyes e{};
  e.end[0] = guest_rect(kEye, 0x0000FF, 0x60, kCode);
  e.end[1] = guest_rect(kEye, 0x00FF00, 0x60, kEye1Code);
  const auto dir = tovrik_test_dir();
  for (int local : {0, 1}) {
    SCOPED_TRACE(local ? "local pair" : "stereo");
    if (local)
      gl_renderer_local_pair_set_presentation(1);
    else
      gl_renderer_stereo_set_presentation(1);
    const RenderPassRequest r = req(1);
    ASSERT_EQ(render_pair(&ctx, &r, draw_eye, &e, local), 1) << stats().last_failure;
    s_shot = (dir / (local ? "local.png" : "stereo.png")).string();
    const std::string path = s_shot;
    gl_renderer_present_vram(kEye.x, kEye.y, kEye.w, kEye.h, 0, 0);
    EXPECT_EQ(s_last_present_path, kPresentStereo);
    int w = 0, h = 0;
    const auto shot = pres::decode_png(path, &w, &h);
    ASSERT_FALSE(shot.empty());
    const Extent x = lit(shot, w, h);
    const double ratio = double(x.x1 - x.x0 + 1) / double(x.y1 - x.y0 + 1);
    EXPECT_NEAR(ratio, 8.0 / 3.0, 0.02);
    const int mid = h / 2, quarter = x.x0 + (x.x1 - x.x0) / 4, three = x.x0 + 3 * (x.x1 - x.x0) / 4;
    const uint8_t* l = &shot[(size_t(mid) * w + quarter) * 3];
    const uint8_t* rt = &shot[(size_t(mid) * w + three) * 3];
    EXPECT_GT(l[0], 200);
    EXPECT_LT(l[1], 40);
    EXPECT_LT(rt[0], 40);
    EXPECT_GT(rt[1], 200);
    gl_renderer_stereo_set_presentation(0);
  }
}

}  // namespace

// The frame trace switched on: one record open at a time, its stage additions and what the pair wrote recorded.
struct TraceRecord {
  int open = 0, opens = 0, commits = 0, ok = -1, eye = -2;
  uint64_t attempt = 0, pair_id = ~0ull, stage1_us = 0;
  uint32_t shed = 0, flags = 0;
  std::string reason;
};
TraceRecord g_trace;
extern "C" {
void psx_mod_frame_trace_stage_begin(uint32_t stage);
void psx_mod_frame_trace_stage_end(uint32_t stage);
}
namespace {
int g_trace_on = 0, g_trace_adds[32];
int trace_enabled(void) { return g_trace_on; }
void trace_add(int stage, uint64_t us) {
  if (stage >= 0 && stage < 32) g_trace_adds[stage]++;
  if (stage == 1) g_trace.stage1_us += us;
}
int trace_open(void) {
  if (!g_trace_on || g_trace.open) return 0;
  g_trace.open = 1;
  g_trace.opens++;
  return 1;
}
void trace_commit(void) {
  g_trace.open = 0;
  g_trace.commits++;
}
void trace_attempt(uint64_t attempt, uint32_t shed, uint32_t) {
  g_trace.attempt = attempt;
  g_trace.shed = shed;
}
void trace_result(int ok, uint64_t pair_id, int eye, const char* reason) {
  g_trace.ok = ok;
  g_trace.pair_id = pair_id;
  g_trace.eye = eye;
  g_trace.reason = reason ? reason : "";
}
void trace_flag(uint32_t bits) { g_trace.flags |= bits; }

void install_shot_and_trace() {
  g_present_host_hooks.present_shot_take = shot_take;
  g_present_host_hooks.present_shot_done = shot_done;
  PresentReports& r = g_present_reports;
  r.psx_frame_trace_enabled = trace_enabled;
  r.psx_frame_trace_add = trace_add;
  r.psx_frame_trace_open = trace_open;
  r.psx_frame_trace_commit = trace_commit;
  r.psx_frame_trace_attempt = trace_attempt;
  r.psx_frame_trace_result = trace_result;
  r.psx_frame_trace_flag = trace_flag;
}
}  // namespace

namespace {
int timed_eye(CPUState* ctx, void* user, uint32_t eye) {
  psx_mod_frame_trace_stage_begin(27);
  psx_mod_frame_trace_stage_begin(29);
  const int r = draw_eye(ctx, user, eye);
  psx_mod_frame_trace_stage_end(29);
  psx_mod_frame_trace_stage_end(27);
  return r;
}

TEST_F(StereoPair, PluginStagesCountOnlyInsideTracedEyes) {
  Eyes e = eyes();
  std::memset(g_trace_adds, 0, sizeof g_trace_adds);
  psx_mod_frame_trace_stage_begin(27);
  psx_mod_frame_trace_stage_end(27);
  EXPECT_EQ(g_trace_adds[27], 0) << "outside a pass";
  const RenderPassRequest r = req(1);
  ASSERT_EQ(render_pair(&ctx, &r, timed_eye, &e, 0), 1);
  EXPECT_EQ(g_trace_adds[27], 0) << "the frame trace is off";
  g_trace_on = 1;
  ASSERT_EQ(render_pair(&ctx, &r, timed_eye, &e, 0), 1);
  g_trace_on = 0;
  EXPECT_EQ(g_trace_adds[27], 2) << "once per eye";
  EXPECT_EQ(g_trace_adds[29], 0) << "stage 29 is past the last";
}

// Each pair is one record: opened and committed by the pair, stage 1 its time, the result what became of it; a
// record opened by someone else is written to but left for them to commit.
TEST_F(StereoPair, EachPairWritesOneFrameTraceRecord) {
  Eyes e = eyes();
  const RenderPassRequest r = req(1);
  g_trace_on = 1;
  g_trace = TraceRecord{};
  ASSERT_EQ(render_pair(&ctx, &r, draw_eye, &e, 0), 1);
  EXPECT_EQ(g_trace.opens, 1);
  EXPECT_EQ(g_trace.commits, 1);
  EXPECT_EQ(g_trace.attempt, stats().attempts);
  EXPECT_EQ(g_trace.ok, 1);
  EXPECT_EQ(g_trace.pair_id, stats().last_pair_id);
  EXPECT_EQ(g_trace.eye, -1);
  EXPECT_GT(g_trace.stage1_us, 0u);

  g_trace = TraceRecord{};
  e.fail_eye = 1;
  EXPECT_EQ(render_pair(&ctx, &r, draw_eye, &e, 0), 0);
  EXPECT_EQ(g_trace.commits, 1);
  EXPECT_EQ(g_trace.ok, 0);
  EXPECT_EQ(g_trace.pair_id, 0u);
  EXPECT_EQ(g_trace.eye, 1);
  EXPECT_EQ(g_trace.reason, stats().last_failed_reason);
  EXPECT_FALSE(g_trace.reason.empty());

  g_trace = TraceRecord{};
  g_blend.shed = 1;
  EXPECT_EQ(render_pair(&ctx, &r, draw_eye, &e, 0), 0);
  EXPECT_EQ(g_trace.commits, 1);
  EXPECT_EQ(g_trace.flags & 6u, 6u);
  EXPECT_EQ(g_trace.shed, uint32_t(stats().shed_streak));
  EXPECT_EQ(g_trace.ok, -1) << "a shed pair has no result";
  g_blend.shed = 0;

  g_trace = TraceRecord{};
  g_trace.open = 1;
  e.fail_eye = -1;
  ASSERT_EQ(render_pair(&ctx, &r, draw_eye, &e, 0), 1);
  EXPECT_EQ(g_trace.commits, 0);
  EXPECT_EQ(g_trace.ok, 1);

  // A plugin's capture pair adds its eye, read-back and total times to the record the plugin's frame holds open.
  std::memset(g_trace_adds, 0, sizeof g_trace_adds);
  Span span{kCode, e.end[0]};
  std::vector<uint8_t> dst(size_t(kEye.w) * kEye.h * 8);
  const RenderPassRequest cr = req(0);
  ASSERT_EQ(psx_mod_render_capture_rgba_pair(&ctx, &cr, run_span, &span, &span, dst.data(), dst.size()), 1);
  EXPECT_EQ(g_trace_adds[18], 1);
  EXPECT_EQ(g_trace_adds[19], 1);
  EXPECT_EQ(g_trace_adds[20], 1);
  g_trace_on = 0;
}

// One RGBA pixel of a texture (GL row order).
std::array<uint8_t, 4> texel(GLuint tex, int x, int y) {
  GLuint fbo = 0;
  std::array<uint8_t, 4> px{};
  p_glGenFramebuffers(1, &fbo);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  p_glDeleteFramebuffers(1, &fbo);
  return px;
}
std::array<uint8_t, 4> window_px(int x, int y) {
  std::array<uint8_t, 4> px{};
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}
GLuint swapchain(GLenum format, int w, int h) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}
void clear_window_halves(int ww, int wh) {
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, ww / 2, wh);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(ww / 2, 0, ww - ww / 2, wh);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

// Both swapchain kinds get the eye upright: an sRGB one by a blit, a linear one through the colour draw (the
// guest's brightest red, 248, lands near 239 on the linear curve; black stays black).
TEST_F(StereoPair, XrEyeCopyPutsEachEyeIntoTheSwapchain) {
  EXPECT_EQ(openxr_copy_eye(0, 1, 64, 32), 0) << "no pair yet";
  Eyes e = eyes();
  const RenderPassRequest r = req(1);
  ASSERT_EQ(render_pair(&ctx, &r, draw_eye, &e, 0), 1) << stats().last_failure;
  for (GLenum format : {GLenum(GL_SRGB8_ALPHA8), GLenum(GL_RGBA8)}) {
    SCOPED_TRACE(format == GL_RGBA8 ? "linear" : "sRGB");
    const GLuint tex = swapchain(format, 80, 48);
    ASSERT_EQ(openxr_copy_eye(0, tex, 80, 48), 1);
    // The eye's first 16 x 16 texels (VRAM's top) are drawn; the swapchain holds them at its top, GL's last rows.
    auto px = texel(tex, 3, 44);
    EXPECT_GE(px[0], 0xE0);
    EXPECT_LT(px[1], 0x10);
    ASSERT_EQ(openxr_copy_eye(1, tex, 80, 48), 1);
    px = texel(tex, 3, 44);
    EXPECT_LT(px[0], 0x10);
    EXPECT_GE(px[1], 0xE0);
    EXPECT_LT(texel(tex, 3, 3)[1], 0x80) << "the bottom rows are the grey background";
    EXPECT_EQ(openxr_copy_eye(2, tex, 80, 48), 0);
    glDeleteTextures(1, &tex);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(StereoPair, XrDesktopCopyTakesTheNativeSurfaceRectangleOfTheWindow) {
  int ww = 0, wh = 0;
  present_window_size(&ww, &wh);
  ASSERT_GT(ww, 8);
  clear_window_halves(ww, wh);
  xr_native_surface_note(0, ww / 2, 0, ww - ww / 2, wh);  // the blue half
  for (GLenum format : {GLenum(GL_SRGB8_ALPHA8), GLenum(GL_RGBA8)}) {
    SCOPED_TRACE(format == GL_RGBA8 ? "linear" : "sRGB");
    const GLuint tex = swapchain(format, 32, 16);
    ASSERT_EQ(openxr_copy_native(0, tex, 32, 16), 1);
    const auto px = texel(tex, 16, 8);
    EXPECT_LT(px[0], 0x10);
    EXPECT_GE(px[2], 0xF0);
    glDeleteTextures(1, &tex);
  }
  xr_native_surface_note(0, 0, 0, 0, 0);
  const GLuint tex = swapchain(GL_RGBA8, 32, 16);
  EXPECT_EQ(openxr_copy_native(0, tex, 32, 16), 0) << "no rectangle";
  glDeleteTextures(1, &tex);
}

// In local-pair presentation a present with no pair shows its picture to both players: twice, side by side, 8:3.
TEST_F(StereoPair, LocalPairPresentationShowsALonePictureTwice) {
  int ww = 0, wh = 0;
  present_window_size(&ww, &wh);
  clear_window_halves(ww, wh);
  int x = 0, y = 0, w = ww, h = wh;
  local_pair_present_shared(&x, &y, &w, &h);
  EXPECT_EQ(w, ww) << "not in local-pair presentation";
  gl_renderer_local_pair_set_presentation(1);
  int bad[4] = {0, 0, ww + 1, wh};
  local_pair_present_shared(&bad[0], &bad[1], &bad[2], &bad[3]);
  EXPECT_EQ(bad[2], ww + 1) << "a rectangle outside the window";
  local_pair_present_shared(&x, &y, &w, &h);
  gl_renderer_local_pair_set_presentation(0);
  EXPECT_NEAR(double(w) / double(h), 8.0 / 3.0, 0.02);
  EXPECT_TRUE(w == ww || h == wh);
  EXPECT_EQ(x, (ww - w) / 2);
  EXPECT_EQ(y, (wh - h) / 2);
  const int my = y + h / 2;
  for (int i = 0; i < 4; i++) {
    const auto px = window_px(x + (2 * i + 1) * w / 8, my);
    const bool red = i % 2 == 0;
    EXPECT_EQ(px[0] > 0xF0, red) << i;
    EXPECT_EQ(px[2] > 0xF0, !red) << i;
  }
  if (h < wh) {
    const auto px = window_px(ww / 2, 0);
    EXPECT_EQ(px[0] + px[1] + px[2], 0) << "the margins are black";
  }
}
}  // namespace

namespace {

// An XR runtime as the platform layer binds one: both eyes 6 cm apart at the origin looking down -z with a 90-degree
// field of view, and one sRGB swapchain texture per eye that the frame end fills.
constexpr double kQuarter = 0.7853981633974483;  // 45 degrees

struct XrRuntimeDouble {
  PlatXrView views[2];
  GLuint tex[2] = {0, 0};
  int w = 160, h = 96, begins = 0, copies = 0;
  XrRuntimeDouble() {
    for (int e = 0; e < 2; e++) {
      views[e] = PlatXrView{{0, 0, 0, 1}, {e ? 0.03 : -0.03, 0, 0}, {-kQuarter, kQuarter, kQuarter, -kQuarter}};
      tex[e] = swapchain(GL_SRGB8_ALPHA8, w, h);
    }
  }
  ~XrRuntimeDouble() { glDeleteTextures(2, tex); }
  static int begin(void* user, int, int, double, PlatXrView views[2]) {
    XrRuntimeDouble* d = static_cast<XrRuntimeDouble*>(user);
    d->begins++;
    std::memcpy(views, d->views, sizeof d->views);
    return 1;
  }
  static int end(void* user, PlatXrCopyFn copy) {
    XrRuntimeDouble* d = static_cast<XrRuntimeDouble*>(user);
    for (int e = 0; e < 2; e++) d->copies += copy(e, d->tex[e], d->w, d->h);
    return 1;
  }
  void install() {
    const PlatXrRuntime rt{this, begin, end};
    plat_xr_install(&rt);
  }
};

// A w x h picture of one opaque colour (RGBA8).
std::vector<uint32_t> solid(uint32_t rgba, int n = 16) { return std::vector<uint32_t>(size_t(n), rgba); }
PsxOpenXRSurface picture(uint32_t slot, uint32_t facing, std::array<float, 3> at, std::array<float, 4> q, float extent,
                         const std::vector<uint32_t>& px) {
  return PsxOpenXRSurface{64, slot, 4, 4, facing, {at[0], at[1], at[2]}, {q[0], q[1], q[2], q[3]}, {extent, extent},
                          px.data()};
}
bool is(const std::array<uint8_t, 4>& px, uint8_t r, uint8_t g, uint8_t b) {
  return std::abs(px[0] - r) < 8 && std::abs(px[1] - g) < 8 && std::abs(px[2] - b) < 8;
}

// The frame end draws the surface pictures over each eye where that eye sees them before the copy: a picture 1 m
// ahead lands 3 cm further right for the left eye than for the right (parallax); a facing picture turns to the
// head even when its own orientation shows only its edge; pictures behind the eyes or at the head centre are
// skipped; without a runtime no frame opens and no picture is taken.
TEST_F(StereoPair, XrFrameEndDrawsTheSurfacePicturesWhereEachEyeSeesThem) {
  const float saved_gamma = s_present_gamma;
  s_present_gamma = 1.0f;
  Eyes e = eyes();
  const RenderPassRequest r = req(1);
  ASSERT_EQ(render_pair(&ctx, &r, draw_eye, &e, 0), 1) << stats().last_failure;
  const std::vector<uint32_t> white = solid(0xFFFFFFFFu), blue = solid(0xFFFF0000u);
  const PsxOpenXRSurface ahead = picture(0, 0, {0, 0, -1}, {0, 0, 0, 1}, 0.5f, white);
  EXPECT_EQ(psx_mod_openxr_begin(160, 96, 0.0), 0) << "no runtime";
  EXPECT_EQ(psx_mod_openxr_surface(&ahead), 0);

  XrRuntimeDouble xr;
  xr.install();
  const float edge_on[4] = {float(std::sqrt(0.5)), 0, 0, float(std::sqrt(0.5))};  // lying flat in the eyes' plane
  struct Case {
    const char* name;
    uint32_t facing;
    std::array<float, 3> at;
    bool blue_seen;
  };
  for (const Case& c : {Case{"facing the head", 1, {0.7f, 0, -1.5f}, true},
                        Case{"its own orientation, edge-on", 0, {0.7f, 0, -1.5f}, false},
                        Case{"behind the eyes", 1, {0.7f, 0, 1.5f}, false},
                        Case{"at the head centre", 1, {0, 0, 0}, false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(render_pair(&ctx, &r, draw_eye, &e, 0), 1) << "a fresh pair";
    ASSERT_EQ(psx_mod_openxr_begin(160, 96, 0.0), 1);
    ASSERT_EQ(psx_mod_openxr_surface(&ahead), 1);
    const PsxOpenXRSurface side =
        picture(1, c.facing, c.at, {edge_on[0], edge_on[1], edge_on[2], edge_on[3]}, 0.4f, blue);
    ASSERT_EQ(psx_mod_openxr_surface(&side), 1);
    const GLboolean blend_before = glIsEnabled(GL_BLEND);
    GLint vp_before[4], vp_after[4];
    glGetIntegerv(GL_VIEWPORT, vp_before);
    xr.copies = 0;
    psx_mod_openxr_end(1);
    EXPECT_EQ(xr.copies, 2);
    EXPECT_EQ(glIsEnabled(GL_BLEND), blend_before) << "the overlay puts the state back";
    glGetIntegerv(GL_VIEWPORT, vp_after);
    EXPECT_EQ(std::memcmp(vp_before, vp_after, sizeof vp_before), 0);
    EXPECT_EQ(psx_mod_openxr_surface(&ahead), 0) << "the frame is closed";

    // Row 48 is the middle; the white picture spans columns 62-102 for the left eye and 58-98 for the right, over
    // the eye's black outside the guest's drawing.
    const auto l = [&](int x) { return texel(xr.tex[0], x, 48); };
    const auto rr = [&](int x) { return texel(xr.tex[1], x, 48); };
    EXPECT_TRUE(is(l(60), 0, 0, 0)) << "left eye, left of the picture";
    EXPECT_TRUE(is(rr(60), 0xFF, 0xFF, 0xFF)) << "right eye";
    EXPECT_TRUE(is(l(80), 0xFF, 0xFF, 0xFF));
    EXPECT_TRUE(is(rr(80), 0xFF, 0xFF, 0xFF));
    EXPECT_TRUE(is(l(100), 0xFF, 0xFF, 0xFF));
    EXPECT_TRUE(is(rr(100), 0, 0, 0));
    EXPECT_TRUE(is(l(82), 0xFF, 0xFF, 0xFF) && is(texel(xr.tex[0], 82, 62), 0, 0, 0)) << "rows 36-60";
    // The blue picture's centre (1.5 m ahead, 0.7 m right) lies at column 119 for the left eye, 116 for the right.
    EXPECT_EQ(is(l(119), 0, 0, 0xFF), c.blue_seen);
    EXPECT_EQ(is(rr(116), 0, 0, 0xFF), c.blue_seen);
    EXPECT_TRUE(is(texel(xr.tex[0], 8, 88), 0xF8, 0, 0)) << "the eye's own picture stays under the overlay";
  }
  EXPECT_EQ(xr.begins, 4);
  uint8_t stats[864];
  psx_openxr_stats(stats);
  float right_eye[7], right_fov[4];
  std::memcpy(right_eye, stats + 304 + 28, sizeof right_eye);
  std::memcpy(right_fov, stats + 360 + 16, sizeof right_fov);
  EXPECT_FLOAT_EQ(right_eye[0], 0.03f) << "the statistics show the frame's eye views";
  EXPECT_FLOAT_EQ(right_eye[6], 1.0f);
  EXPECT_FLOAT_EQ(right_fov[1], float(kQuarter));
  plat_xr_install(nullptr);
  EXPECT_EQ(psx_mod_openxr_begin(160, 96, 0.0), 0);
  s_present_gamma = saved_gamma;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Arming the dumps: a folder of 1 to 399 characters and a positive count arm (the stereo dumps at most 100);
// anything else disarms; the result is the stored count.
TEST(RenderDumpArm, FolderAndCountRules) {
  const std::string longest(399, 'd'), too_long(400, 'd');
  struct Case {
    const char* folder;
    int count, pass, stereo;
  };
  for (const Case& c : {Case{"dumps", 3, 3, 3}, Case{longest.c_str(), 1, 1, 1}, Case{"dumps", 500, 500, 100},
                        Case{too_long.c_str(), 1, 0, 0}, Case{"", 1, 0, 0}, Case{nullptr, 1, 0, 0},
                        Case{"dumps", 0, 0, 0}, Case{"dumps", -2, 0, 0}}) {
    SCOPED_TRACE(std::string(c.folder ? c.folder : "(null)").substr(0, 12) + " " + std::to_string(c.count));
    ASSERT_EQ(gl_renderer_pass_dump_arm("armed", 5), 5);
    EXPECT_EQ(gl_renderer_pass_dump_arm(c.folder, c.count), c.pass);
    EXPECT_EQ(s_pass_dump_left, c.pass);
    EXPECT_EQ(s_pass_dump_folder[0] != 0, c.pass > 0) << "a refused arm disarms";
    EXPECT_EQ(gl_renderer_stereo_dump_arm(c.folder, c.count), c.stereo);
    EXPECT_EQ(s_stereo_dumps_left, c.stereo);
  }
  gl_renderer_pass_dump_arm(nullptr, 0);
  gl_renderer_stereo_dump_arm(nullptr, 0);
}

}  // namespace
