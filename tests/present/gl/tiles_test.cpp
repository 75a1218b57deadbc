// High-resolution window tiles in window mode (VRAM at 1x, tiles at 2x): allocation with 64-column alignment, reuse,
// merging with the content of the tiles it replaces, a separate tile when a merge would pass the GPU limit, the
// four-tile cap and the refusal line, clamping, allocation failure, and the stencil rebuild reaching the tiles.
#include "present/present_surfaces.h"

#include "present_fixture.h"

namespace {
using pres::has;

// VRAM texel (x, y): its position, alpha on both sides of 0.5.
uint32_t vram_texel(int x, int y) { return pres::rgba(x, y, x >> 8 | (y >> 8) << 4, (x + y) % 3 ? 255 : 0); }

void drop_tiles() {
  for (int i = 0; i < s_hiw_n; ++i) {
    p_glDeleteFramebuffers(1, &s_hiw_t[i].fbo);
    p_glDeleteRenderbuffers(1, &s_hiw_t[i].rb);
    glDeleteTextures(1, &s_hiw_t[i].tex);
    s_hiw_t[i] = GlWindowTile{};
  }
  s_hiw_n = 0;
  s_hiw_refused_logged = 0;
  s_hiw_fail_logged = 0;
}

struct Span {
  int x0, x1;
};

class Tiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    if (!(s_raster_ok && s_hiw && s_out_scale == 2)) {
      ASSERT_EQ(pres::renderer_at(2, true), 1) << gl_test_log();
    }
    ASSERT_EQ(s_hiw, 1);
    ASSERT_EQ(s_hr_scale, 1);
    limit_ = s_gl_max_dim;
    drop_tiles();
    std::vector<uint32_t> px(1024 * 512);
    for (int y = 0; y < 512; ++y)
      for (int x = 0; x < 1024; ++x) px[(size_t)y * 1024 + x] = vram_texel(x, y);
    pres::upload(s_hr_tex, 0, 0, 1024, 512, px);
  }
  void TearDown() override {
    drop_tiles();
    s_gl_max_dim = limit_;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
  // hiw_ensure with what it printed.
  GlWindowTile* ensure(int x0, int x1, std::string* out) {
    struct Call {
      int x0, x1;
      GlWindowTile* t;
    } c{x0, x1, nullptr};
    *out = gl_test_capture_stdout([](void* p) {
      auto* c = static_cast<Call*>(p);
      c->t = hiw_ensure(c->x0, c->x1);
    }, &c);
    return c.t;
  }
  std::vector<Span> spans() const {
    std::vector<Span> s;
    for (int i = 0; i < s_hiw_n; ++i) s.push_back({s_hiw_t[i].x0, s_hiw_t[i].x1});
    return s;
  }
  int limit_ = 0;
};

::testing::AssertionResult spans_are(const std::vector<Span>& got, const std::vector<Span>& want) {
  auto text = [](const std::vector<Span>& spans) {
    std::string t;
    char one[32];
    for (const Span& s : spans) {
      snprintf(one, sizeof one, "[%d,%d)", s.x0, s.x1);
      t += one;
    }
    return t;
  };
  const std::string g = text(got), w = text(want);
  if (g == w) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "tiles " << g << ", want " << w;
}

TEST_F(Tiles, AlignedReusedThenSeparateBesideTheLimitAndCappedAtFour) {
  std::string out;
  GlWindowTile* a = ensure(0, 300, &out);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(spans_are(spans(), {{0, 320}}));
  EXPECT_EQ(out, "tovrik: GL high-resolution window x=[0,320) at 2x: 640x1024 (5 MiB; 1 tile)\n");
  EXPECT_EQ(ensure(10, 300, &out), a) << "a covered range returns its tile";
  EXPECT_EQ(out, "");

  // 1024 texels allow 512 columns at 2x: the merged 0..704 does not fit, a tile of its own does.
  s_gl_max_dim = 1024;
  GlWindowTile* b = ensure(600, 700, &out);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(spans_are(spans(), {{0, 320}, {576, 704}}));
  EXPECT_EQ(out, "tovrik: GL high-resolution window x=[576,704) at 2x: 256x1024 (2 MiB; 2 tiles)\n");
  ASSERT_NE(ensure(380, 500, &out), nullptr);
  ASSERT_NE(ensure(800, 900, &out), nullptr);
  EXPECT_TRUE(spans_are(spans(), {{0, 320}, {576, 704}, {320, 512}, {768, 960}}));

  // A fifth would be a fifth tile: refused, once per context set-up.
  char refusal[256];
  snprintf(refusal, sizeof refusal,
           "tovrik: GL high-resolution window [960,1024) at 2x does not fit beside 4 tiles (GPU limit 1024, %llu MiB "
           "budget); that display presents at 1x\n",
           (unsigned long long)(s_vram_budget >> 20));
  EXPECT_EQ(ensure(960, 1000, &out), nullptr);
  EXPECT_EQ(out, refusal);
  EXPECT_EQ(ensure(970, 990, &out), nullptr);
  EXPECT_EQ(out, "") << "the refusal is printed once";
  EXPECT_EQ(s_hiw_n, 4);
}

TEST_F(Tiles, ClampedRangeAndEmptyRanges) {
  std::string out;
  ASSERT_NE(ensure(1000, 2000, &out), nullptr);
  EXPECT_TRUE(spans_are(spans(), {{960, 1024}}));
  EXPECT_EQ(ensure(-40, -1, &out), nullptr);
  EXPECT_EQ(ensure(1024, 1100, &out), nullptr);
  EXPECT_EQ(ensure(500, 500, &out), nullptr);
  EXPECT_EQ(s_hiw_n, 1);
}

TEST_F(Tiles, MergedTileHoldsTheScaledColumnsAndWhatTheReplacedTileHeld) {
  std::string out;
  GlWindowTile* a = ensure(0, 300, &out);
  ASSERT_NE(a, nullptr);
  const GLuint old_fbo = a->fbo;
  // What was drawn into the first tile at 2x, which the 1x VRAM surface does not have.
  const uint32_t drawn = pres::rgba(200, 10, 90, 255);
  p_glBindFramebuffer(GL_FRAMEBUFFER, a->fbo);
  glClearColor(200 / 255.0f, 10 / 255.0f, 90 / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  const int grows = s_hiw_grows;

  GlWindowTile* m = ensure(600, 700, &out);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(spans_are(spans(), {{0, 704}}));
  EXPECT_EQ(out, "tovrik: GL high-resolution window x=[0,704) at 2x: 1408x1024 (11 MiB; 1 tile)\n");
  EXPECT_EQ(s_hiw_grows, grows + 1);
  EXPECT_FALSE(pres::is_framebuffer(old_fbo)) << "the replaced tile is deleted";
  const std::vector<uint32_t> px = pres::read_colour(m->fbo, 0, 0, 1408, 1024);
  const std::vector<uint8_t> st = pres::read_stencil(m->fbo, 0, 0, 1408, 1024);
  int wrong = 0, wrong_stencil = 0;
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1408; ++x) {
      const uint32_t want = x < 640 ? drawn : vram_texel(x / 2, y / 2);
      const uint32_t have = px[(size_t)y * 1408 + x];
      if (have != want && wrong++ < 3)
        ADD_FAILURE() << "tile texel (" << x << ", " << y << ") is 0x" << std::hex << have << ", want 0x" << want;
      wrong_stencil += (st[(size_t)y * 1408 + x] & 1) != (want >> 31);
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(wrong_stencil, 0) << "the new tile's stencil follows its mask bits";
}

TEST_F(Tiles, AllocationFailureIsPrintedOnceAndPresentsAt1x) {
  s_gl_max_dim = 0;  // no limit known: the driver refuses
  s_out_scale = 40;
  std::string out;
  EXPECT_EQ(ensure(0, 64, &out), nullptr);
  const char* failed = "tovrik: GL high-resolution window 2560x20480 failed to allocate; that display presents at 1x\n";
  EXPECT_TRUE(has(out, failed)) << out;
  EXPECT_EQ(ensure(0, 64, &out), nullptr);
  s_out_scale = 2;
  EXPECT_EQ(out, "");
  EXPECT_EQ(s_hiw_n, 0);
}

TEST_F(Tiles, CostsAreCountedIn64BitsAtScale32) {
  // A full-width tile at 32x costs 1024 x 4096 x 32 x 32 bytes = 4 GiB, which 32 bits would count as 0: the 3 GiB
  // budget refuses it before any allocation is tried.
  const uint64_t budget = s_vram_budget;
  s_vram_budget = 3ull << 30;
  s_gl_max_dim = 0;
  s_out_scale = 32;
  std::string out;
  GlWindowTile* t = ensure(0, 1024, &out);
  s_out_scale = 2;
  s_vram_budget = budget;
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(out,
            "tovrik: GL high-resolution window [0,1024) at 32x does not fit beside 0 tiles (GPU limit 0, 3072 MiB "
            "budget); that display presents at 1x\n");
}

TEST_F(Tiles, StaleBoxIsRebuiltInTheTilesItOverlaps) {
  std::string out;
  GlWindowTile* a = ensure(0, 300, &out);
  ASSERT_NE(a, nullptr);
  pres::plant_stencil(a->fbo, 640, 1024, 64, [](int bx, int by) { return 2 | ((bx + by) & 1); });
  s_stencil_stale = GlDirtyRect{100, 50, 163, 113, 1};
  s_stencil_valid = 0;
  rebuild_mask_stencils();
  EXPECT_EQ(s_stencil_valid, 1);
  const std::vector<uint8_t> st = pres::read_stencil(a->fbo, 0, 0, 640, 1024);
  int wrong = 0;
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool inside = x >= 200 && x < 328 && y >= 100 && y < 228;
      const int want = inside ? 2 | (int)(vram_texel(x / 2, y / 2) >> 31) : 2 | ((x / 64 + y / 64) & 1);
      wrong += st[(size_t)y * 640 + x] != want;
    }
  EXPECT_EQ(wrong, 0) << "tile stencil texels that differ";
}
}  // namespace
