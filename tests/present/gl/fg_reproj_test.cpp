// Depth reprojection on llvmpipe: the classes the depth maps give recorded triangles and rectangles (read back as
// float texels), the warp's passes and what each leaves in the picture, the class colours of the resolve's debug
// view, the refusals, the per-guest-frame map cache with its 64-bit keys, and the settings and cost samples taken
// when the programs are made. Frames are built by hand in the history; the camera model is one centre and distance.
#include <math.h>

#include <algorithm>

#include "gl/gl_draw.h"
#include "gl/gl_rt.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gpu/gpu.h"
#include "gpu/sw_renderer.h"
#include "present/fg_plan.h"
#include "present/fg_reproj.h"
#include "present/fg_state.h"
#include "present/fg_tick.h"
#include "present_fixture.h"
#include "support/fg_tick_one.h"

extern GLuint s_fg_hr_fbo;  // presentation's generation surface

namespace {
constexpr int W = 160, H = 120;
constexpr float kCx = 80, kCy = 60, kK = 100;  // projection centre and distance of every view
constexpr uint32_t kKey = 0x5000;              // view key of fitted view v is kKey + v

struct Rgbaf {
  float iz, cls, view, one;
};

FgRecordedFrame& frame(int i) { return fg_history_instance()->frames[i]; }

void begin(FgRecordedFrame& f) {
  f.valid = 1;
  f.bytes_used = 0;
  f.cmd_count = 0;
  fg_prims_reset(&f.prims);
  f.display[0] = f.display[1] = 0, f.display[2] = W, f.display[3] = H;
  f.wide_offset = 0;
}

void map_command(FgRecordedFrame& f, int32_t prim) {
  if (f.cmd_count > f.map_capacity) {
    f.map_capacity = f.cmd_count * 2;
    f.cmd_to_prim = (int32_t*)realloc(f.cmd_to_prim, f.map_capacity * sizeof(int32_t));
  }
  f.cmd_to_prim[f.cmd_count - 1] = prim;
}

void rect(FgRecordedFrame& f, int x, int y, int w, int h) {
  const int32_t words[5] = {x, y, w, h, 0};
  ASSERT_EQ(fg_frame_append(&f, 13, 0, words, sizeof words), 1);
  map_command(f, -1);
}

// A triangle seen at depth Z through the common camera, its area the whole display unless given.
FgPrim prim(const float xy[6], float Z, uint32_t src0, uint32_t view_key = kKey) {
  FgPrim p{};
  p.view_key = view_key;
  p.area[2] = W, p.area[3] = H;
  for (int i = 0; i < 3; ++i) {
    p.sx[i] = xy[2 * i], p.sy[i] = xy[2 * i + 1];
    p.src[i] = src0 ? src0 + i : 0;
    p.view[3 * i] = (p.sx[i] - kCx) * Z / kK;
    p.view[3 * i + 1] = (p.sy[i] - kCy) * Z / kK;
    p.view[3 * i + 2] = Z;
    p.dist[i] = kK;
    p.depth[i] = Z;
  }
  return p;
}

struct Scene {
  std::vector<FgVertexState> st[FG_HISTORY];

  uint32_t tri(int fi, const FgPrim& p, uint8_t state, int8_t view) {
    FgRecordedFrame& f = frame(fi);
    FgPrim q = p;
    q.cmd_index = f.cmd_count;
    const int32_t dummy = 0;
    EXPECT_EQ(fg_frame_append(&f, 9, 0, &dummy, 4), 1);
    EXPECT_EQ(fg_prims_add(&f.prims, &q), 1);
    map_command(f, (int32_t)f.prims.count - 1);
    for (int i = 0; i < 3; ++i) st[fi].push_back(FgVertexState{state, view, 1, {0, 0, 0}});
    return f.prims.count - 1;
  }
  // Two triangles covering x0..x1 (display columns) at depth Z with the camera.
  void plane(int fi, float x0, float x1, float Z, uint32_t src0, int8_t view = 0, float y0 = 0, float y1 = H) {
    const float a[6] = {x0, y0, x1, y0, x0, y1}, b[6] = {x1, y0, x1, y1, x0, y1};
    tri(fi, prim(a, Z, src0), FG_V_CAMERA, view);
    tri(fi, prim(b, Z, src0 ? src0 + 3 : 0), FG_V_CAMERA, view);
  }
  void use_states(int fi) {
    s_fg_verts = st[fi].data();
    s_fg_verts_cap = (int32_t)(st[fi].size() / 3);
  }
};

// `views` fitted views side by side over the display, still cameras (translation per view when given).
void fit(int views, const float* tx = nullptr) {
  g_fg_cam_fit = FgCamFit{};
  g_fg_cam_fit.ok = 1;
  g_fg_cam_fit.views = (uint32_t)views;
  for (int v = 0; v < views; ++v) {
    FgCamView& cv = g_fg_cam_fit.view[v];
    cv.ok = 1;
    cv.view_key = kKey + (uint32_t)v;
    cv.area[0] = (float)(W * v / views), cv.area[2] = (float)(W * (v + 1) / views), cv.area[3] = H;
    cv.rot[0] = 1.0;
    cv.trans[0] = tx ? tx[v] : 0.0;
  }
}

Rgbaf texel(GLuint fbo, int x, int y) {
  Rgbaf t{};
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glReadPixels(2 * x + 1, 2 * y + 1, 1, 1, GL_RGBA, GL_FLOAT, &t);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return t;
}

bool is_car_all(const FgPrim*, uint32_t) { return true; }
bool is_car_none(const FgPrim*, uint32_t) { return false; }

class Reproj : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
    fg_history_free(fg_history_instance());
    rp_free();
    s_rp_is_car = rp_is_car;
    s_rp_needle_n = 0;
    s_fg_reproject = 1;
    s_fg_flips = 1;
    ASSERT_EQ(rp_resources(), 1);
  }
  void TearDown() override {
    rp_free();
    s_rp_is_car = rp_is_car;
    s_fg_verts = nullptr;
    s_fg_verts_cap = 0;
    g_fg_cam_fit = FgCamFit{};
    fg_history_free(fg_history_instance());
    for (pres::Surface& s : surfaces) pres::release(s);
    surfaces.clear();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  }
  // Keeps history frame li's picture: texel(x, y) at scale S.
  void keep(int li, int S, const std::function<uint32_t(int, int)>& texel) {
    surfaces.push_back(pres::surface(W * S, H * S, false, texel));
    ASSERT_EQ(gl_test_keep_scene(li, surfaces.back().fbo, W, H, S), 1);
  }
  // The target: the display area placed at (8, 4) inside a larger surface, filled with `fill`.
  GLuint target(int S, uint32_t fill) {
    surfaces.push_back(pres::surface((W + 16) * S, (H + 8) * S, true, [&](int, int) { return fill; }));
    return surfaces.back().fbo;
  }
  std::vector<uint32_t> area(GLuint fbo, int S) { return pres::read_colour(fbo, 8 * S, 4 * S, W * S, H * S); }
  std::vector<pres::Surface> surfaces;
  Scene sc;
};

uint32_t noise(int x, int y) {
  const uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u;
  return (h * 2654435761u) | 0xFF000000u;
}
const uint32_t kRed = pres::rgba(255, 0, 0, 255), kGreen = pres::rgba(0, 255, 0, 255);

TEST(ReprojKeys, DepthRatioIsTheMedianOfSixteenOrMoreAndOneBelow) {
  for (const int n : {15, 16, 17}) {
    FgRecordedFrame f{};
    std::vector<float> ratios;
    for (int i = 0; i < n; ++i) ratios.push_back(0.5f + (float)((i * 7) % n));  // distinct, shuffled
    for (int p = 0; p * 3 < n; ++p) {
      FgPrim q{};
      for (int v = 0; v < 3 && 3 * p + v < n; ++v) {
        q.src[v] = 1;
        q.depth[v] = 2.0f;
        q.view[3 * v + 2] = 2.0f * ratios[3 * p + v];
      }
      ASSERT_EQ(fg_prims_add(&f.prims, &q), 1);
    }
    std::sort(ratios.begin(), ratios.end());
    EXPECT_FLOAT_EQ(rp_pz_scale(&f), n < 16 ? 1.0f : ratios[n / 2]) << n;
    fg_prims_free(&f.prims);
  }
}

TEST(ReprojKeys, CacheKeysStayExactPastThirtyTwoBits) {
  // 2^19 flips overflowed the newer key and 2^16 the older one in 32 bits.
  for (const uint64_t flips : {1ull, 1ull << 19, 1ull << 20, 1ull << 40}) {
    const uint64_t key = rp_map_key(320, 3, flips);
    EXPECT_EQ(key, 320 + 1024ull * 3 + 4096ull * flips);
    EXPECT_NE(key, rp_map_key(320, 3, flips + 1));
    EXPECT_EQ(rp_older_key(2, key), 2 + 8 * key + 1);
    EXPECT_NE(rp_older_key(2, key), rp_older_key(2, rp_map_key(320, 3, flips + 1)));
  }
}

// The class scene: a far plane's corner with the camera (gives view 0 its centre), a sourced triangle in a small
// viewport, two moving sourced triangles (100 x 50 and 50 x 50), a head-up-display triangle that moves between the
// frames, and a rectangle.
void class_scene(Scene& sc) {
  begin(frame(1));
  begin(frame(0));
  fit(1);
  sc.plane(1, 0, 60, 20, 100, 0, 80, 120);
  const float small[6] = {70, 90, 80, 90, 70, 100};
  FgPrim sp = prim(small, 20, 200);
  sp.area[0] = 65, sp.area[1] = 85, sp.area[2] = 85, sp.area[3] = 105;  // 400 < 0.15 x 19200
  sc.tri(1, sp, FG_V_CAMERA, 0);
  const float car_big[6] = {20, 10, 120, 10, 20, 60}, car_small[6] = {100, 70, 150, 70, 100, 120};
  sc.tri(1, prim(car_big, 30, 300), FG_V_OWN, 0);
  sc.tri(1, prim(car_small, 30, 400), FG_V_OWN, 0);
  const float hud_b[6] = {130, 10, 140, 10, 130, 20}, hud_a[6] = {138, 10, 148, 10, 138, 20};
  FgPrim hb = prim(hud_b, 0, 0), ha = prim(hud_a, 0, 0);
  hb.prim_key = ha.prim_key = 77;
  for (float& d : hb.depth) d = 0;
  for (float& d : ha.depth) d = 0;
  sc.tri(1, hb, FG_V_UNCHANGED, -1);
  sc.tri(0, ha, FG_V_UNCHANGED, -1);
  rect(frame(1), 62, 100, 6, 6);
  sc.use_states(1);
  s_rp_is_car = is_car_all;
}

TEST_F(Reproj, NewerMapClassesEachKindOfRecord) {
  class_scene(sc);
  rp_views_compute(&frame(1), &g_fg_cam_fit, s_fg_verts, &s_rp_views);
  ASSERT_EQ(rp_build_newer(&frame(1), &frame(0), 0, 2 * W, 2 * H), 1);
  struct Case {
    const char* what;
    int x, y;
    float cls, iz, view;
  } cases[] = {
      {"plane with the camera", 10, 110, 1, 1.0f / 20, 0},
      {"sourced triangle in a small viewport", 71, 91, 0, 0, 0},
      {"moving 100 x 50", 30, 20, 4, 0.000001f, 0},
      {"moving 50 x 50", 102, 72, 2, 0, 0},
      {"head-up display with its needle", 131, 11, 3, 0, 0},
      {"rectangle", 64, 102, 0, 0, 0},
      {"nothing drawn", 150, 50, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const Rgbaf t = texel(s_rp_zfbo, c.x, c.y);
    EXPECT_EQ(t.cls, c.cls) << c.what;
    EXPECT_NEAR(t.iz, c.iz, c.iz * 1e-5) << c.what;
    EXPECT_EQ(t.view, c.view) << c.what;
  }
  EXPECT_EQ(s_rp_needle_n, 6);
  EXPECT_EQ(s_rp_needle[5], 1);
}

TEST_F(Reproj, OverlayPassAddsSmallRectanglesAgainButNotLargeOnes) {
  fit(1);
  for (const int w : {100, 200}) {
    begin(frame(1));
    rect(frame(1), 10, 10, w, 100);
    ASSERT_EQ(rp_build_newer(&frame(1), nullptr, 0, 2 * W, 2 * H), 1);
    EXPECT_EQ(s_rp_zn, w == 100 ? 12u : 6u) << w;
    EXPECT_EQ(texel(s_rp_zfbo, 50, 50).cls, 0) << w;
  }
}

TEST_F(Reproj, OlderMapTakesViewsFromTheNewerSourceTable) {
  fit(2);
  begin(frame(1));
  begin(frame(0));
  sc.plane(1, 80, 160, 25, 500, 1);  // hashes 500..505, view 1 in the newer frame
  const float a[6] = {90, 10, 150, 10, 90, 70};
  sc.tri(0, prim(a, 25, 500, 0xdead), 0, -1);  // its own view key names no fitted view
  sc.use_states(1);
  rp_views_compute(&frame(1), &g_fg_cam_fit, s_fg_verts, &s_rp_views);
  ASSERT_EQ(rp_build_older(&frame(1), &frame(0), 0, 2 * W, 2 * H, s_rp_views.largest), 1);
  const Rgbaf t = texel(s_rp_zfbo2, 100, 20);
  EXPECT_EQ(t.cls, 1);
  EXPECT_EQ(t.view, 1);
  EXPECT_NEAR(t.iz, 1.0f / 25, 1e-6);
}

TEST_F(Reproj, IdentityMotionReproducesTheKeptPictureByteForByte) {
  for (const int S : {1, 2}) {
    rp_free();
    begin(frame(1));
    fit(1);
    sc.st[1].clear();
    rect(frame(1), -5, -5, W + 10, H + 10);  // a background fill first: flat entries never hide what follows
    sc.plane(1, 0, W, 16, 10, 0, 0, 60);  // depths of 16 and more are not clamped
    sc.plane(1, 0, W, 40, 20, 0, 60, H);
    sc.use_states(1);
    keep(1, S, noise);
    const GLuint fbo = target(S, 0);
    const uint64_t frames = s_rp_frames;
    ASSERT_EQ(fg_reproject(&frame(1), nullptr, 0.5, fbo, 8, 4, W, H, 0, S), 1) << S;
    EXPECT_EQ(s_rp_frames, frames + 1);
    EXPECT_EQ(texel(s_rp_zfbo, 10, 10).cls, 1) << "warped, not left to the base copy";
    EXPECT_EQ(texel(s_rp_zfbo, 10, 100).cls, 1);
    const std::vector<uint32_t> got = area(fbo, S);
    int wrong = 0;
    for (int y = 0; y < H * S; ++y)
      for (int x = 0; x < W * S; ++x)
        if (got[(size_t)y * W * S + x] != noise(x, y) && wrong++ < 3)
          ADD_FAILURE() << "S " << S << " (" << x << ", " << y << ")";
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(Reproj, CameraMotionMovesThePictureByItsDepth) {
  // Newer motion at t = 0.5 is (t - 1) T = 0.8 across: 100 x 0.8 / 20 = 4 pixels at depth 20.
  const float tx[1] = {-1.6f};
  fit(1, tx);
  begin(frame(1));
  sc.plane(1, 0, W, 20, 10);
  sc.use_states(1);
  keep(1, 1, noise);
  const GLuint fbo = target(1, 0);
  ASSERT_EQ(fg_reproject(&frame(1), nullptr, 0.5, fbo, 8, 4, W, H, 0, 1), 1);
  const std::vector<uint32_t> got = area(fbo, 1);
  int wrong = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)  // the uncovered strip on the left keeps the base copy
      if (got[(size_t)y * W + x] != (x < 4 ? noise(x, y) : noise(x - 4, y)) && wrong++ < 3)
        ADD_FAILURE() << "(" << x << ", " << y << ")";
  EXPECT_EQ(wrong, 0);
}

// Newer and older frames over the same plane; the older one has a moving object (class 2) in its middle third.
void pair_scene(Scene& sc) {
  begin(frame(1));
  begin(frame(0));
  fit(1);
  sc.plane(1, 0, W, 20, 10);
  const float obj[6] = {60, 40, 100, 40, 60, 80};
  sc.tri(1, prim(obj, 20, 700), FG_V_OWN, 0);  // not moving on its own here: warpable in the newer map
  sc.plane(0, 0, W, 20, 10);
  sc.tri(0, prim(obj, 20, 700), 0, -1);  // state 2 in the newer table: flat class 2 in the older map
  sc.use_states(1);
  s_rp_is_car = is_car_none;
}

TEST_F(Reproj, PassesFollowTheInBetweenTime) {
  pair_scene(sc);
  keep(0, 1, [](int, int) { return kRed; });
  keep(1, 1, [](int, int) { return kGreen; });
  // The warp's debug pattern marks every pixel a grid pass wrote (blue 0.5); the kept pictures have none.
  s_rp_debug = 1;
  GLuint fbo = target(1, 0);
  const uint64_t older = s_rp_older_frames;
  ASSERT_EQ(fg_reproject(&frame(1), &frame(0), 0.001, fbo, 8, 4, W, H, 0, 1), 1);
  EXPECT_EQ(s_rp_older_frames, older + 1);
  EXPECT_EQ(s_rp_zw2, 2 * W) << "an older map exists";
  for (uint32_t px : area(fbo, 1)) ASSERT_EQ(px, kRed) << "only the base copy and the resolve ran";

  rp_free();
  ASSERT_EQ(rp_resources(), 1);
  keep(0, 1, [](int, int) { return kRed; });
  keep(1, 1, [](int, int) { return kGreen; });
  s_rp_debug = 0;
  fbo = target(1, 0);
  ASSERT_EQ(fg_reproject(&frame(1), &frame(0), 0.999, fbo, 8, 4, W, H, 0, 1), 1);
  EXPECT_EQ(s_rp_zw2, 0) << "no older map at t >= 0.999";
  EXPECT_EQ(s_rp_older_frames, older + 1);
  for (uint32_t px : area(fbo, 1)) ASSERT_EQ(px, kGreen);

  fbo = target(1, 0);
  ASSERT_EQ(fg_reproject(&frame(1), &frame(0), 0.3, fbo, 8, 4, W, H, 0, 1), 1);
  const std::vector<uint32_t> got = area(fbo, 1);
  EXPECT_EQ(got[10 * W + 10], kRed) << "older picture is base and primary source";
  EXPECT_EQ(got[45 * W + 62], kGreen) << "the newer fills the older's holes";
  EXPECT_EQ(got[110 * W + 5], kRed);
}

TEST_F(Reproj, ResolveTakesFlatAreasFromTheOlderPictureWhenMirrored) {
  pair_scene(sc);
  rect(frame(0), 120, 90, 30, 20);  // class 0 in the older map only
  keep(0, 1, [](int, int) { return kRed; });
  keep(1, 1, [](int, int) { return kGreen; });
  const GLuint fbo = target(1, 0);
  ASSERT_EQ(fg_reproject(&frame(1), &frame(0), 0.3, fbo, 8, 4, W, H, 0, 1), 1);
  EXPECT_EQ(area(fbo, 1)[100 * W + 130], kRed);
}

TEST_F(Reproj, TornCellsShowThePassBelow) {
  // A far plane, then a near one in view 0 and one as near in view 1; both views move right, the newer motion at t
  // being (t - 1) T: 0.8 at t = 0.5, 4 pixels at depth 20 and 0.04 at depth 2000.
  const float tx[2] = {-1.6f, -1.6f};
  fit(2, tx);
  begin(frame(1));
  sc.plane(1, 0, 40, 2000, 10, 0);
  sc.plane(1, 40, 80, 20, 20, 0);
  sc.plane(1, 80, 160, 20, 30, 1);
  sc.use_states(1);
  keep(1, 1, [](int, int) { return kGreen; });
  s_rp_debug = 1;
  const GLuint fbo = target(1, 0);
  ASSERT_EQ(fg_reproject(&frame(1), nullptr, 0.5, fbo, 8, 4, W, H, 0, 1), 1);
  const std::vector<uint32_t> got = area(fbo, 1);
  auto warped = [&](int x) { return std::abs((int)(got[(size_t)60 * W + x] >> 16 & 255) - 128) <= 1; };
  for (const int x : {20, 50, 82, 84, 120}) EXPECT_TRUE(warped(x)) << x;
  EXPECT_FALSE(warped(41)) << "the cell from the far to the near plane stretches to 5 pixels";
  EXPECT_EQ(got[(size_t)60 * W + 41], kGreen);
  EXPECT_FALSE(warped(83)) << "the cell with corners in two views";
}

TEST_F(Reproj, DebugTwoShowsTheClassOfEveryPixel) {
  class_scene(sc);
  keep(1, 1, [](int, int) { return kGreen; });
  s_rp_debug = 2;
  const GLuint fbo = target(1, 0);
  ASSERT_EQ(fg_reproject(&frame(1), &frame(0), 0.6, fbo, 8, 4, W, H, 0, 1), 1);
  const std::vector<uint32_t> got = area(fbo, 1);
  struct Case {
    int x, y, r, g, b;
  } cases[] = {{10, 110, 0, 0, 0}, {102, 72, 255, 255, 0}, {131, 11, 255, 0, 255}, {150, 50, 255, 0, 128},
               {30, 20, 255, 0, 0}};
  for (const Case& c : cases) {
    const uint32_t px = got[(size_t)c.y * W + c.x];
    EXPECT_EQ((int)(px & 255), c.r) << c.x << "," << c.y;
    EXPECT_EQ((int)(px >> 8 & 255), c.g) << c.x << "," << c.y;
    EXPECT_NEAR((int)(px >> 16 & 255), c.b, 1) << c.x << "," << c.y;
  }
}

TEST_F(Reproj, HeadUpDisplayAreasComeFromTheOlderPictureUnlessSwitchedOff) {
  class_scene(sc);
  keep(0, 1, [](int, int) { return kRed; });
  keep(1, 1, [](int, int) { return kGreen; });
  for (const int noprev : {0, 1}) {
    s_rp_noprev = noprev;
    const GLuint fbo = target(1, 0);
    ASSERT_EQ(fg_reproject(&frame(1), &frame(0), 0.6, fbo, 8, 4, W, H, 0, 1), 1);
    EXPECT_EQ(area(fbo, 1)[11 * W + 131], noprev ? kGreen : kRed) << noprev;
  }
}

TEST_F(Reproj, RefusalsCountAndLeaveTheTargetToTheRedraw) {
  begin(frame(1));
  begin(frame(0));
  fit(1);
  sc.plane(1, 0, W, 20, 10);
  sc.plane(0, 0, W, 20, 10);
  sc.use_states(1);
  surfaces.push_back(pres::surface(W / 2, H, false, [](int, int) { return kRed; }));
  ASSERT_EQ(gl_test_keep_scene(1, surfaces.back().fbo, W / 2, H, 1), 1);
  const GLuint fbo = target(1, kGreen);
  const uint64_t fallback = s_rp_fallback;
  EXPECT_EQ(fg_reproject(&frame(1), nullptr, 0.5, fbo, 8, 4, W, H, 0, 1), 0) << "kept picture of another size";
  EXPECT_EQ(s_rp_fallback, fallback + 1);
  for (uint32_t px : area(fbo, 1)) ASSERT_EQ(px, kGreen);

  keep(1, 1, [](int, int) { return kGreen; });
  keep(0, 1, [](int, int) { return kRed; });
  g_rp_test_older_incomplete = 1;
  struct Run {
    GLuint fbo;
    int result;
  } run{fbo, -1};
  const uint64_t older = s_rp_older_frames;
  const std::string out = gl_test_capture_stdout(
      [](void* a) {
        Run* r = (Run*)a;
        r->result = fg_reproject(&frame(1), &frame(0), 0.3, r->fbo, 8, 4, W, H, 0, 1);
      },
      &run);
  g_rp_test_older_incomplete = 0;
  EXPECT_EQ(run.result, 1) << "the warp runs without the older frame";
  EXPECT_TRUE(pres::has(out, "tovrik: GL FBO incomplete (0x")) << out;
  EXPECT_EQ(s_rp_older_frames, older);
  EXPECT_EQ(s_rp_zw2, 0);
  while (glGetError() != GL_NO_ERROR) {
  }

  rp_free();
  const auto gen = p_glGenVertexArrays;
  p_glGenVertexArrays = nullptr;  // a program set that cannot be completed
  EXPECT_EQ(fg_reproject(&frame(1), nullptr, 0.5, fbo, 8, 4, W, H, 0, 1), 0);
  p_glGenVertexArrays = gen;
  EXPECT_EQ(s_fg_reproject, 0) << "the method is switched off";
  EXPECT_EQ(s_rp_wprog, 0u);
}

// One generated frame through the tick, of history frames 0 and 1 (each a green plane of two flat triangle
// records over the display, with the camera); the generation surface's display area afterwards.
std::vector<uint32_t> tick_once() {
  fg_test_tick_one();
  return pres::read_colour(s_fg_hr_fbo, 0, 0, W, H);
}

TEST_F(Reproj, RefusedWarpsAreRedrawnInFullByTheTick) {
  s_vram = gpu_get_vram();
  sw_renderer_rebind_vram(gpu_get_vram());
  glb_set_draw_area(0, 0, 1023, 511);
  glb_set_draw_offset(0, 0);
  fit(1);
  for (int fi = 0; fi < 2; ++fi) {
    begin(frame(fi));
    fg_state_capture(frame(fi).draw_state);
    const int32_t tris[2][7] = {{0, 0, W, 0, 0, H, 0x03E0}, {W, 0, W, H, 0, H, 0x03E0}};
    for (int i = 0; i < 2; ++i) {
      const int32_t* t = tris[i];
      const float xy[6] = {(float)t[0], (float)t[1], (float)t[2], (float)t[3], (float)t[4], (float)t[5]};
      FgPrim p = prim(xy, 20, 10 + 3 * (uint32_t)i);
      p.cmd_index = frame(fi).cmd_count;
      ASSERT_EQ(fg_frame_append(&frame(fi), kRthFlatTri, 0, t, sizeof tris[i]), 1);
      ASSERT_EQ(fg_prims_add(&frame(fi).prims, &p), 1);
      map_command(frame(fi), (int32_t)frame(fi).prims.count - 1);
      for (int k = 0; k < 3; ++k) sc.st[fi].push_back(FgVertexState{FG_V_CAMERA, 0, 1, {0, 0, 0}});
    }
  }
  sc.use_states(1);
  s_fg_on = 1;
  s_fg_force = 1;
  s_fg_pa = 0, s_fg_pb = 1, s_fg_src_older = 0;
  s_fg_reproject = 0;
  const std::vector<uint32_t> redrawn = tick_once();
  const uint32_t mid = redrawn[(size_t)(H / 2) * W + W / 2];
  ASSERT_TRUE((mid & 0xFF) == 0 && (mid >> 8 & 0xFF) >= 240 && (mid >> 16 & 0xFF) == 0) << "the green plane " << mid;

  // A kept picture of another size: counted, and the frame redrawn in full rather than left to the plain copy.
  s_fg_reproject = 1;
  surfaces.push_back(pres::surface(W / 2, H, false, [](int, int) { return kRed; }));
  ASSERT_EQ(gl_test_keep_scene(1, surfaces.back().fbo, W / 2, H, 1), 1);
  uint64_t fallback = s_rp_fallback, generated = s_fg_generated.load();
  EXPECT_EQ(tick_once(), redrawn);
  EXPECT_EQ(s_rp_fallback, fallback + 1);
  EXPECT_EQ(s_fg_generated.load(), generated + 1);

  // Programs that cannot be made: the method switches off and the tick redraws.
  rp_free();
  keep(1, 1, [](int, int) { return kRed; });
  const auto gen = p_glGenVertexArrays;
  p_glGenVertexArrays = nullptr;
  generated = s_fg_generated.load();
  const std::vector<uint32_t> after = tick_once();
  p_glGenVertexArrays = gen;
  EXPECT_EQ(s_fg_reproject, 0);
  EXPECT_EQ(after, redrawn);
  EXPECT_EQ(s_fg_generated.load(), generated + 1);
  s_fg_on = 0;
  s_fg_force = 0;
  fg_surfaces_free();
}

TEST_F(Reproj, MapsAreBuiltOncePerGuestFrame) {
  pair_scene(sc);
  keep(0, 1, [](int, int) { return kRed; });
  keep(1, 1, [](int, int) { return kGreen; });
  const GLuint fbo = target(1, 0);
  s_fg_flips = (1ull << 40) + 5;  // far past where 32-bit keys wrapped
  const uint64_t builds = s_rp_zbuilds;
  for (const double t : {0.25, 0.5, 0.75}) ASSERT_EQ(fg_reproject(&frame(1), &frame(0), t, fbo, 8, 4, W, H, 0, 1), 1);
  EXPECT_EQ(s_rp_zbuilds, builds + 1);
  const uint64_t key2 = s_rp_key2;
  EXPECT_EQ(key2, rp_older_key(0, rp_map_key(W, 1, s_fg_flips)));
  ++s_fg_flips;
  ASSERT_EQ(fg_reproject(&frame(1), &frame(0), 0.5, fbo, 8, 4, W, H, 0, 1), 1);
  EXPECT_EQ(s_rp_zbuilds, builds + 2);
  EXPECT_NE(s_rp_key2, key2);
}

TEST_F(Reproj, SettingsAreReadAndCostSamplesIgnoredWhenTheProgramsAreMade) {
  rp_free();
  setenv("PSX_RP_DEBUG", "2", 1);
  setenv("PSX_RP_NOPREV", "1", 1);
  FgCostModel* cost = fg_cost_instance();
  cost->cold_remaining = 0;
  ASSERT_EQ(rp_resources(), 1);
  EXPECT_GE(cost->cold_remaining, 4);
  setenv("PSX_RP_DEBUG", "0", 1);
  setenv("PSX_RP_NOPREV", "0", 1);
  ASSERT_EQ(rp_resources(), 1);
  EXPECT_EQ(s_rp_debug, 2) << "read once";
  EXPECT_EQ(s_rp_noprev, 1);
  rp_free();
  ASSERT_EQ(rp_resources(), 1);
  EXPECT_EQ(s_rp_debug, 0);
  EXPECT_EQ(s_rp_noprev, 0);
  unsetenv("PSX_RP_DEBUG");
  unsetenv("PSX_RP_NOPREV");

  fit(1);
  begin(frame(1));
  cost->cold_remaining = 0;
  ASSERT_EQ(rp_build_newer(&frame(1), nullptr, 0, 2 * W, 2 * H), 1);
  EXPECT_EQ(cost->cold_remaining, 3) << "a map reallocation";
  cost->cold_remaining = 0;
  ASSERT_EQ(rp_build_newer(&frame(1), nullptr, 0, 2 * W, 2 * H), 1);
  EXPECT_EQ(cost->cold_remaining, 0) << "same size, no reallocation";
}

// ---- A moving scene against its half-step truth ------------------------------------------------------------------
// A tiled wall far away and a tiled box near the camera, which slides sideways between the two real frames. Both
// real pictures and the truth at each in-between time are drawn here with flat tiles; the frames' triangles are
// recorded with their camera-space positions and the camera is fitted from them as the planning step does.
struct WorldTri {
  float p[3][3];  // world positions
  uint32_t id[3];
  uint32_t colour;
};

std::vector<WorldTri> world() {
  std::vector<WorldTri> out;
  uint32_t next_id = 1;
  auto grid = [&](float x0, float y0, float step, int nx, int ny, float z, int salt) {
    const uint32_t base = next_id;
    next_id += (uint32_t)((nx + 1) * (ny + 1));
    auto vid = [&](int i, int j) { return base + (uint32_t)(j * (nx + 1) + i); };
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const uint32_t c = noise(i + salt, j + 3 * salt);
        const float xa = x0 + step * i, xb = xa + step, ya = y0 + step * j, yb = ya + step;
        out.push_back({{{xa, ya, z}, {xb, ya, z}, {xa, yb, z}}, {vid(i, j), vid(i + 1, j), vid(i, j + 1)}, c});
        out.push_back({{{xb, ya, z}, {xb, yb, z}, {xa, yb, z}}, {vid(i + 1, j), vid(i + 1, j + 1), vid(i, j + 1)}, c});
      }
  };
  grid(-300, -200, 20, 30, 20, 300, 0);
  grid(-10, -8, 4, 5, 4, 60, 50);
  return out;
}

constexpr float kMove = 6.0f;  // camera travel in world units between the real frames

// Camera-space position of a world point with the camera at time t.
void to_camera(const float w[3], float t, float out[3]) {
  out[0] = w[0] - kMove * t;
  out[1] = w[1];
  out[2] = w[2];
}

void record(FgRecordedFrame& f, const std::vector<WorldTri>& tris, float t) {
  begin(f);
  for (const WorldTri& wt : tris) {
    FgPrim p{};
    p.view_key = kKey;
    p.area[2] = W, p.area[3] = H;
    p.cmd_index = f.cmd_count;
    for (int i = 0; i < 3; ++i) {
      float c[3];
      to_camera(wt.p[i], t, c);
      memcpy(&p.view[3 * i], c, sizeof c);
      p.sx[i] = kCx + kK * c[0] / c[2];
      p.sy[i] = kCy + kK * c[1] / c[2];
      p.src[i] = wt.id[i];
      p.dist[i] = kK;
      p.depth[i] = c[2];
    }
    const int32_t dummy = 0;
    ASSERT_EQ(fg_frame_append(&f, 9, 0, &dummy, 4), 1);
    ASSERT_EQ(fg_prims_add(&f.prims, &p), 1);
    map_command(f, (int32_t)f.prims.count - 1);
  }
}

// Draws the scene as the camera sees it at time t into `s` (W x H, depth-tested flat tiles).
void draw_truth(const pres::Surface& s, const std::vector<WorldTri>& tris, float t) {
  static GLuint prog = 0;
  if (!prog)
    prog = build_program_ex(
        "#version 330 core\nlayout(location = 0) in vec3 a;\nlayout(location = 1) in vec4 c;\nflat out vec4 v;\n"
        "void main() { v = c; gl_Position = vec4(a.x / 160.0 * 2.0 - 1.0, a.y / 120.0 * 2.0 - 1.0,"
        " a.z / 1000.0 * 2.0 - 1.0, 1.0); }\n",
        "#version 330 core\nflat in vec4 v;\nout vec4 o;\nvoid main() { o = v; }\n", 0);
  ASSERT_NE(prog, 0u);
  std::vector<float> v;
  for (const WorldTri& wt : tris)
    for (int i = 0; i < 3; ++i) {
      float c[3];
      to_camera(wt.p[i], t, c);
      v.insert(v.end(), {kCx + kK * c[0] / c[2], kCy + kK * c[1] / c[2], c[2], (wt.colour & 255) / 255.0f,
                         (wt.colour >> 8 & 255) / 255.0f, (wt.colour >> 16 & 255) / 255.0f, 1.0f});
    }
  GLuint vao = 0, vbo = 0;
  p_glGenVertexArrays(1, &vao);
  p_glGenBuffers(1, &vbo);
  p_glBindVertexArray(vao);
  p_glBindBuffer(GL_ARRAY_BUFFER, vbo);
  p_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
  p_glEnableVertexAttribArray(0);
  p_glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 28, (const void*)0);
  p_glEnableVertexAttribArray(1);
  p_glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 28, (const void*)12);
  p_glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
  glViewport(0, 0, W, H);
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  p_glUseProgram(prog);
  glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(v.size() / 7));
  glDisable(GL_DEPTH_TEST);
  p_glUseProgram(0);
  p_glBindVertexArray(0);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  p_glDeleteBuffers(1, &vbo);
  p_glDeleteVertexArrays(1, &vao);
}

struct Closeness {
  double within;  // share of pixels with every channel within 16 / 255
  uint64_t error;  // sum of channel differences
};

Closeness compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  Closeness c{0, 0};
  uint64_t ok = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int worst = 0;
    for (int ch = 0; ch < 3; ++ch) {
      const int d = std::abs((int)(a[i] >> (8 * ch) & 255) - (int)(b[i] >> (8 * ch) & 255));
      worst = std::max(worst, d);
      c.error += (uint64_t)d;
    }
    ok += worst <= 16;
  }
  c.within = (double)ok / (double)a.size();
  return c;
}

TEST_F(Reproj, MovingSceneLandsCloserToTheTruthThanEitherRealFrame) {
  const std::vector<WorldTri> tris = world();
  record(frame(0), tris, 0.0f);
  record(frame(1), tris, 1.0f);
  std::vector<FgVertexState> states(3 * tris.size());
  int placed_newer = 0;
  ASSERT_EQ(fg_cam_fit_history(&frame(0), &frame(1), 1, &g_fg_cam_fit, states.data(), &placed_newer), 1)
      << g_fg_cam_fit.reason;
  ASSERT_NEAR(g_fg_cam_fit.view[0].trans[0], -kMove, 1e-3);
  s_fg_verts = states.data();
  s_fg_verts_cap = (int32_t)tris.size();
  for (int i = 0; i < 2; ++i) {
    surfaces.push_back(pres::surface(W, H, true, [](int, int) { return 0u; }));
    draw_truth(surfaces.back(), tris, (float)i);
    ASSERT_EQ(gl_test_keep_scene(i, surfaces.back().fbo, W, H, 1), 1);
  }
  const std::vector<uint32_t> older = pres::read_colour(surfaces[0].fbo, 0, 0, W, H);
  const std::vector<uint32_t> newer = pres::read_colour(surfaces[1].fbo, 0, 0, W, H);
  pres::Surface truth = pres::surface(W, H, true, [](int, int) { return 0u; });
  const GLuint fbo = target(1, 0);
  const uint64_t frames = s_rp_frames, builds = s_rp_zbuilds;
  // One generated frame at the half step, compared; frames of a denser plan reuse the guest frame's maps.
  ASSERT_EQ(fg_reproject(&frame(1), &frame(0), 0.5, fbo, 8, 4, W, H, 0, 1), 1);
  draw_truth(truth, tris, 0.5f);
  const std::vector<uint32_t> want = pres::read_colour(truth.fbo, 0, 0, W, H);
  const Closeness gen = compare(area(fbo, 1), want), a = compare(older, want), b = compare(newer, want);
  EXPECT_GE(gen.within, 0.95);
  EXPECT_LT(gen.error, a.error);
  EXPECT_LT(gen.error, b.error);
  for (const double t : {0.25, 0.75}) ASSERT_EQ(fg_reproject(&frame(1), &frame(0), t, fbo, 8, 4, W, H, 0, 1), 1);
  pres::release(truth);
  EXPECT_EQ(s_rp_frames, frames + 3);
  EXPECT_EQ(s_rp_zbuilds, builds + 1) << "one newer map for the guest frame";
}

}  // namespace
