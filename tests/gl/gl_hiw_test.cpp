// The deferred draw queue on llvmpipe: pool growth, the replay into a window tile clipped to the queued drawing
// area, the backdrop stretch a wide record carries, the tile clear, and the fall-back to a direct wide draw when
// the queue cannot grow. Renderer at scale 1.
#include <gtest/gtest.h>

#include <vector>

#include "draw_fixture.h"
#include "gl/gl_backend.h"
#include "gl/gl_hiw.h"
#include "gl/gl_sdl.h"
#include "gl/gl_wide.h"
#include "gpu/sw_renderer.h"
#include "present/present_surfaces.h"
#include "support/gl_fixture.h"

namespace {
// Colours are 15-bit words with red in the low five bits and green in the next five, the layout
// word5() returns, so the two compare directly.
constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0;

// Reads a float uniform back from a program. If the entry point or the uniform is not found, the
// result stays -12345, so a check against 0 fails instead of passing by accident.
float uniform_f(GLuint prog, const char* name) {
  using GetUniformfv = void (*)(GLuint, GLint, GLfloat*);
  static const auto get = (GetUniformfv)glsdl_proc_address("glGetUniformfv");
  GLfloat v = -12345.0f;
  const GLint loc = p_glGetUniformLocation(prog, name);
  if (get && loc >= 0) get(prog, loc, &v);
  return v;
}

// Drives the draw queue directly and through batches at scale 1. The queue, the tile table and the
// wide settings are globals, so SetUp and TearDown put them into a known state around each test.
class GlQueue : public ::testing::Test, public drw::DrawBase {
 protected:
  GlWindowTile tile{};
  void SetUp() override {
    start(1);
    s_wide_fast = 0;
    g_ws_bd_stretch_on = 0;
    // Drain first, then free: records still queued refer to the pools. Starting without pools
    // makes the first enqueue of a test allocate, which the capacity and no-grow tests depend on.
    hiw_flush_queue();
    hiw_test_free_pools();
  }
  void TearDown() override {
    hiw_flush_queue();
    g_gl_test_hq_no_grow = 0;
    g_ws_bd_stretch_on = 0;
    // Only tests that called make_tile() have a framebuffer here. Window mode and the tile table
    // are reset before the GL objects go, so no table entry is left naming deleted objects.
    if (tile.fbo) {
      s_hiw = 0;
      s_hiw_n = 0;
      memset(s_hiw_t, 0, sizeof s_hiw_t);
      p_glDeleteFramebuffers(1, &tile.fbo);
      glDeleteTextures(1, &tile.tex);
      p_glDeleteRenderbuffers(1, &tile.rb);
    }
    glb_wide_configure(0, 0);
    s_wide_fast = 1;
    finish();
  }
  // One window tile over columns [x0, x1) at scale 1, cleared to green; window mode on.
  void make_tile(int x0, int x1) {
    tile.x0 = x0;
    tile.x1 = x1;
    tile.tex = make_tex(GL_RGBA8, x1 - x0, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glGenRenderbuffers(1, &tile.rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, tile.rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, x1 - x0, 512);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    ASSERT_EQ(make_fbo(&tile.fbo, tile.tex, tile.rb), 1);
    p_glBindFramebuffer(GL_FRAMEBUFFER, tile.fbo);
    // glClear obeys the scissor, so a rectangle left over from earlier drawing would leave part of
    // the tile uncleared. The clear alpha of 0 also means the mask bit starts unset.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 1, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The table receives a copy, so it is filled only after all three GL names exist; the fixture
    // keeps its own copy for reading and deletion.
    s_hiw_t[0] = tile;
    s_hiw_n = 1;
    s_hiw = 1;
  }
  // Returns w * h pixels as 0xAARRGGBB words, with VRAM row y and surface column x at y * w + x.
  // Tile columns count from the tile's x0, not from VRAM column 0.
  std::vector<uint32_t> read(GLuint fbo, int w, int h) {
    std::vector<uint32_t> px((size_t)w * h);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px;
  }
  // Packs 0xAARRGGBB into a 15-bit word: 0x00FF0000 gives 31 in the low bits, which is 0x001F.
  // Alpha is dropped, so the mask bit has to be checked separately.
  static uint16_t word5(uint32_t v) {
    return (uint16_t)(((v >> 19) & 31) | ((v >> 11) & 31) << 5 | ((v >> 3) & 31) << 10);
  }
};

TEST_F(GlQueue, PoolsStartAt256RecordsAnd65536FloatsAndDouble) {
  const float v[27] = {};
  ASSERT_NE(hiw_enqueue(1, v, 1, 27), nullptr);
  EXPECT_EQ(s_hq_cap, 256);
  EXPECT_EQ(s_hq_vcap, 65536u);
  // 27 floats are already queued and 10000 * 27 = 270000 more follow, 270027 in all. That is past
  // 262144, so doubling from 65536 stops at 524288.
  std::vector<float> big(270000, 0.0f);
  ASSERT_NE(hiw_enqueue(1, big.data(), 10000, 27), nullptr);
  EXPECT_EQ(s_hq_vcap, 524288u);
  EXPECT_EQ(s_hq_n, 2);
  // Zeroing both counts discards the dummy records, so the flush in TearDown has nothing to
  // replay.
  s_hq_n = 0;
  s_hq_vn = 0;
}

TEST_F(GlQueue, TileReplayIsClippedToTheQueuedDrawingArea) {
  make_tile(64, 192);
  glb_set_draw_area(0, 0, 99, 511);
  drw::Dual d;
  d.flat_rect(0, 0, 300, 100, kRed);  // the batch covers 0..299, the area ends at 99
  gl_flush_batches(1, 1);
  ASSERT_EQ(s_hq_n, 1) << "a window-mode batch over a tile is queued";
  hiw_flush_queue();
  EXPECT_EQ(s_hq_n, 0);
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0) << "window mode: the VRAM surface is not rebound";
  // The replay leaves both programs drawing VRAM again.
  for (GLuint prog : {s_geo_prog, s_tex_prog}) {
    EXPECT_EQ(uniform_f(prog, "u_xoff"), 0.0f);
    EXPECT_EQ(uniform_f(prog, "u_xhalf"), 512.0f);
    EXPECT_EQ(uniform_f(prog, "u_shift"), s_shift_hr);
  }
  const std::vector<uint32_t> px = read(tile.fbo, 128, 512);
  // The tile starts at VRAM column 64, so tile column 35 is column 99, the last inside the drawing
  // area, and 36 is column 100. Tile column 100 is VRAM 164, which the rectangle covers but the
  // area cuts off.
  for (int x : {0, 35}) EXPECT_EQ(word5(px[(size_t)50 * 128 + x]), kRed) << x;
  for (int x : {36, 100}) EXPECT_EQ(word5(px[(size_t)50 * 128 + x]), kGreen) << x;
  EXPECT_EQ(word5(px[(size_t)150 * 128 + 10]), kGreen);
  glb_set_draw_area(0, 0, 1023, 511);
}

TEST_F(GlQueue, CpuUploadsReachTheTilesTheyOverlap) {
  make_tile(64, 192);
  coh::cpu_fill(100, 10, 220, 20, 0x801F);  // red with the mask bit, past the tile's right end
  flush_cpu_upload();
  const std::vector<uint32_t> px = read(tile.fbo, 128, 512);
  // Tile column 36 is VRAM column 100, where the upload begins; column 127 is the tile's last.
  EXPECT_EQ(word5(px[(size_t)15 * 128 + 36]), kRed);
  EXPECT_EQ(px[(size_t)15 * 128 + 127] >> 24, 0xFFu) << "alpha carries the mask bit";
  EXPECT_EQ(word5(px[(size_t)15 * 128 + 35]), kGreen);
  EXPECT_EQ(word5(px[(size_t)30 * 128 + 50]), kGreen);
}

TEST_F(GlQueue, TileClearWithoutWidthDoesNothingNotEvenAFlush) {
  make_tile(0, 128);
  const float v[6] = {};
  ASSERT_NE(hiw_enqueue(2, v, 1, 6), nullptr);
  hiw_clear_rect(0, 0, 0, 10, 1, 0, 0);
  EXPECT_EQ(s_hq_n, 1);
  // A clear that does cover pixels empties the queue first, which keeps earlier queued draws
  // beneath it.
  hiw_clear_rect(10, 10, 20, 20, 1, 0, 0);
  EXPECT_EQ(s_hq_n, 0);
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  const std::vector<uint32_t> px = read(tile.fbo, 128, 512);
  EXPECT_EQ(word5(px[(size_t)15 * 128 + 15]), kRed);
  EXPECT_EQ(word5(px[(size_t)15 * 128 + 40]), kGreen);
}

TEST_F(GlQueue, WideRecordCarriesTheBackdropStretch) {
  glb_wide_configure(368, 24);
  glb_wide_set_target(320);
  g_ws_bd_stretch_on = 1;
  const float v[6] = {};
  GlQueuedDraw* r = hiw_enqueue(2, v, 1, 6);
  ASSERT_NE(r, nullptr);
  hiw_wide_set(r, 1);
  // Scaling by 1.15 about column 480 takes the picture's edges 320 and 640 to 296 and 664. The
  // offset of -296 then puts them at 0 and 368, the full width of the surface.
  EXPECT_FLOAT_EQ(r->x_scale, 368.0f / 320.0f);
  EXPECT_FLOAT_EQ(r->x_centre, 160.0f + 320.0f);
  EXPECT_EQ(r->wide_x_offset, 24 - 320);
  EXPECT_EQ(r->wide_fbo, g_wide_cur);
  hiw_wide_set(r, 0);
  EXPECT_FLOAT_EQ(r->x_scale, 1.0f);
  s_hq_n = 0;
  s_hq_vn = 0;
}

TEST_F(GlQueue, QueuedWideDrawsReachTheSurfaceAndOpaqueReplayKeepsStencilValid) {
  glb_wide_configure(368, 24);
  glb_wide_clear(0, 0, 512, kGreen);
  glb_wide_set_target(0);
  glb_set_mask_bits(1, 0);  // set-mask: the VRAM draw itself keeps the stencil valid
  drw::Dual d;
  d.tex_tri(-20, 10, 0, 0, 40, 10, 40, 0, -20, 60, 0, 40, 0, 480, 0x0188);
  glb_set_mask_bits(0, 0);
  // The flag is forced to 1 before the opaque draw and again before the replay, so each check sees
  // the effect of one step alone.
  s_stencil_valid = 1;
  d.tex_tri(-20, 100, 0, 0, 40, 100, 40, 0, -20, 160, 0, 40, 0, 480, 0x0188);
  gl_flush_batches(1, 1);
  const int valid_after_vram = s_stencil_valid;
  s_stencil_valid = 1;
  ASSERT_GE(s_hq_n, 1);
  hiw_flush_queue();
  EXPECT_EQ(s_stencil_valid, 1) << "the replay into the wide surface never touches the VRAM stencil flag";
  EXPECT_EQ(valid_after_vram, 0) << "the opaque draw into VRAM without set-mask did";
  std::vector<uint32_t> px(368 * 512);
  int w = 0, h = 0;
  ASSERT_GT(glb_wide_dump_full(px.data(), (int)px.size(), &w, &h, 0), 0);
  // With a margin of 24, surface column 10 is x = -14, left of the picture. At row 120 the second
  // triangle spans x from -20 to 20, so it covers that pixel.
  EXPECT_NE(word5(px[(size_t)120 * 368 + 10]), kGreen) << "the margin part of the queued triangle";
}

TEST_F(GlQueue, EnqueueThatCannotGrowFallsBackToADirectDraw) {
  glb_wide_configure(368, 24);
  glb_wide_clear(0, 0, 512, kGreen);
  glb_wide_set_target(0);
  // SetUp freed the pools, so even the first record needs growth and this switch makes that
  // enqueue fail.
  g_gl_test_hq_no_grow = 1;
  drw::Dual d;
  d.flat_tri(-20, 10, 60, 10, -20, 90, kRed);
  gl_flush_batches(1, 1);
  EXPECT_EQ(s_hq_n, 0);
  std::vector<uint32_t> px = read(g_wide_cur, 368, 512);
  EXPECT_EQ(word5(px[(size_t)20 * 368 + 10]), kRed) << "drawn directly";
}
}  // namespace

// Window mode, the strongest check: at request 2 with PSX_GL_HIRES_WINDOW=1 (VRAM at 1x, the displayed columns in a
// tile at 2x), a frame of draws, fills, uploads and copies inside those columns reads back by the high-resolution
// display reader exactly as the full-VRAM run at scale 2 shows it.
namespace {
// Both runs must issue exactly this sequence. The order matters too: blending and copies read what
// earlier steps left behind.
void window_frame(drw::Dual& d) {
  glb_fill_rect(0, 0, 320, 240, 0x2108);
  d.flat_tri(10, 10, 200, 30, 60, 180, 0x7C00);
  glb_set_semi_transparency(1, 1);
  d.flat_tri(100, 100, 300, 120, 180, 230, 0x0C63);
  glb_set_semi_transparency(0, 0);
  d.gouraud_tri(200, 20, 0x0421, 200, 220, 0x7FFF, 310, 220, 0x7FFF);
  std::vector<uint16_t> img(32 * 16);
  // i * 37 reaches at most 18907, below 0x8000, so the mask bit comes only from the OR and is set
  // on every fourth pixel.
  for (int i = 0; i < 32 * 16; ++i) img[i] = (uint16_t)(i * 37 | ((i & 3) == 0 ? 0x8000 : 0));
  glb_vram_transfer_in(40, 200, 32, 16, img.data());
  glb_copy_rect(10, 10, 250, 150, 40, 40);   // source inside the tile: copied at 2x
  glb_copy_rect(600, 0, 20, 215, 30, 20);    // source outside every tile: upscaled 1x pixels
  // Flushing batches can add records to the queue, so the queue is flushed second; the other way
  // round they would still be waiting at readback.
  gl_flush_batches(1, 1);
  hiw_flush_queue();
}

// Reads the 320 x 240 display at scale 2. The size checks ensure that an index means the same
// pixel in both runs.
std::vector<uint32_t> hires_display() {
  std::vector<uint32_t> out(640 * 480);
  int w = 0, h = 0;
  EXPECT_GT(gl_renderer_read_display_hires(0, 0, 320, 240, out.data(), (int)out.size(), &w, &h), 0);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  return out;
}

TEST(GlWindowMode, FrameEqualsTheFullVramRunAtScaleTwo) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  setenv("PSX_GL_HIRES_WINDOW", "1", 1);
  ASSERT_EQ(gl_test_renderer_restart(2), 1) << gl_test_log();
  // Cleared straight after the restart, so the second restart below comes up with the full VRAM at
  // scale 2 instead of a window.
  unsetenv("PSX_GL_HIRES_WINDOW");
  ASSERT_EQ(s_hiw, 1);
  ASSERT_EQ(s_out_scale, 2);
  ASSERT_EQ(s_hr_scale, 1);
  drw::DrawBase a;
  a.start(2);  // keeps the running renderer: the same request
  // The tile over the displayed columns has to exist before the frame is drawn, so that its draws
  // have a 2x target.
  ASSERT_NE(hiw_ensure(0, 320), nullptr);
  drw::Dual d;
  window_frame(d);
  // The pixels are copied to memory here because the restart below replaces the renderer that
  // holds them.
  const std::vector<uint32_t> win = hires_display();
  a.finish();

  ASSERT_EQ(gl_test_renderer_restart(2), 1) << gl_test_log();
  ASSERT_EQ(s_hiw, 0);
  drw::DrawBase b;
  b.start(2);
  drw::Dual e;
  window_frame(e);
  const std::vector<uint32_t> full = hires_display();
  b.finish();
  int wrong = 0, first = -1;
  for (size_t i = 0; i < win.size(); ++i)
    if (win[i] != full[i] && wrong++ == 0) first = (int)i;
  // The position is in 2x display pixels; halve both numbers for the VRAM position.
  EXPECT_EQ(wrong, 0) << "first at " << first % 640 << "," << first / 640;
  gl_test_renderer_restart(1);
  coh::reset_state();
}
}  // namespace
