// Frame generation end to end from a guest program (fg_scene_fixture.h): fg_scene.exe (tests/guest) runs in the
// interpreter against the real bus, GTE, precise-geometry shadows, DMA controller and GPU front end, once per guest
// frame. It projects a ground grid, a cube standing on it and a cube moving on its own with RTPS, culls back faces
// with NCLIP, adds a screen-fixed HUD quad and sends the ordering list by DMA; the GTE's source records and the
// precise positions reach the renderer's render thread as a title's do. The truth run is the same program at each
// generated frame's time.
#include <math.h>
#include <string.h>

#include <fstream>
#include <string>

#include "cpu/gte_api.h"
#include "cpu/interp_fixture.h"
#include "cpu/pgxp_api.h"
#include "fg_scene.h"
#include "fg_scene_fixture.h"
#include "gpu/gpu.h"

namespace {

// The camera turns by `yaw` and moves forward by `dolly` per guest frame; the moving cube slides sideways by
// `slide`.
struct GuestMotion {
  const char* name;
  float yaw, dolly, slide;
};

constexpr int kGrid = 8;
// World units per unit of the scene as described: the GTE's translation and view positions are whole units, and
// finer units keep their rounding well under the sub-pixel positions being judged.
constexpr int kUnit = 8;
constexpr uint32_t kHud = 0x2800F800u;  // flat green quad

int16_t q12(double v) { return (int16_t)lrint(v * 4096.0); }

// The camera's rotation (a turn about the vertical axis) as the GTE takes it, and the translation that puts world
// point `p` where the camera at `c` sees it.
void camera(FgSceneObject* o, double a, const double p[3], const double c[3]) {
  const double r[9] = {cos(a), 0, -sin(a), 0, 1, 0, sin(a), 0, cos(a)};
  for (int k = 0; k < 9; ++k) o->rt[k] = q12(r[k]);
  for (int k = 0; k < 3; ++k)
    o->tr[k] = (int32_t)lrint(r[3 * k] * (p[0] - c[0]) + r[3 * k + 1] * (p[1] - c[1]) + r[3 * k + 2] * (p[2] - c[2]));
}

// A cube of half size h (model vertex i: x from bit 0, y from bit 1, z from bit 2) and its six faces as seen from
// outside (top-left, top-right, bottom-left, bottom-right), shaded from `colour` (0x00BBGGRR) down.
void cube(FgScene* s, int16_t h, uint32_t colour, uint32_t* nv, uint32_t* nf) {
  const uint32_t base = *nv;
  for (int i = 0; i < 8; ++i) {
    int16_t* v = s->vertex[(*nv)++];
    v[0] = i & 1 ? h : (int16_t)-h, v[1] = i & 2 ? h : (int16_t)-h, v[2] = i & 4 ? h : (int16_t)-h, v[3] = 0;
  }
  static const uint8_t faces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 6, 2},
                                      {1, 5, 3, 7}, {4, 5, 0, 1}, {2, 3, 6, 7}};
  for (int f = 0; f < 6; ++f) {
    FgSceneFace& q = s->face[(*nf)++];
    for (int k = 0; k < 4; ++k) q.v[k] = (uint8_t)(base + faces[f][k]);
    const uint32_t shade = 256 - 24 * (uint32_t)f;
    uint32_t c = 0;
    for (int b = 0; b < 24; b += 8) c |= ((((colour >> b) & 0xFF) * shade) >> 8) << b;
    q.cmd = 0x28000000u | c;
  }
}

// The scene at time t (guest frames), drawn into buffer `buf` (rows 0 or 256).
FgScene scene(const GuestMotion& m, double t, int buf) {
  FgScene s{};
  s.ofx = 160 << 16, s.ofy = 120 << 16, s.h = 300;
  s.buffer_x = 0, s.buffer_y = 256 * buf;
  const double a = m.yaw * t, eye[3] = {0, 0, kUnit * m.dolly * t}, origin[3] = {0, 0, 0};
  uint32_t nv = 0, nf = 0;
  // The ground grid, model space = world space, never culled.
  for (int i = 0; i <= kGrid; ++i)
    for (int j = 0; j <= kGrid; ++j) {
      int16_t* v = s.vertex[nv++];
      v[0] = (int16_t)(kUnit * (-280 + 70 * i)), v[1] = (int16_t)(kUnit * 60), v[2] = (int16_t)(kUnit * (240 + 50 * j));
      v[3] = 0;
    }
  for (int i = 0; i < kGrid; ++i)
    for (int j = 0; j < kGrid; ++j) {
      FgSceneFace& q = s.face[nf++];
      const uint8_t v0 = (uint8_t)(i * (kGrid + 1) + j);
      q.v[0] = v0, q.v[1] = (uint8_t)(v0 + kGrid + 1), q.v[2] = (uint8_t)(v0 + 1), q.v[3] = (uint8_t)(v0 + kGrid + 2);
      q.cmd = 0x28000000u | ((i + j) & 1 ? 0xF8F8F8u : 0x0000F8u | (uint32_t)(24 * j) << 8);
    }
  FgSceneObject* grid = &s.object[s.objects++];
  camera(grid, a, origin, eye);
  grid->first_face = 0, grid->faces = nf;
  // A blue cube standing on the ground, and a yellow one of another size (so its vertices are its own) moving.
  const double still[3] = {-100.0 * kUnit, 29.0 * kUnit, 400.0 * kUnit};
  const double moving[3] = {(-10 + m.slide * t) * kUnit, 37.0 * kUnit, 380.0 * kUnit};
  for (int k = 0; k < 2; ++k) {
    FgSceneObject* o = &s.object[s.objects++];
    o->first_face = nf;
    cube(&s, (int16_t)(kUnit * (k ? 23 : 31)), k ? 0x0080F8u : 0xF80000u, &nv, &nf);
    o->faces = 6, o->cull = 1;
    camera(o, a, k ? moving : still, eye);
  }
  s.huds = 1;
  s.hud[0].cmd = kHud;
  const uint32_t xy[4] = {8u << 16 | 8u, 8u << 16 | 88u, 48u << 16 | 8u, 48u << 16 | 88u};
  memcpy(s.hud[0].xy, xy, sizeof xy);
  return s;
}

// HUD-green pixels of a shot, as a count and the sum of their indices (where they are).
std::pair<size_t, size_t> hud_pixels(const fgscene::Shot& s) {
  size_t n = 0, at = 0;
  for (size_t i = 0; i < s.px.size(); ++i) {
    const uint32_t c = s.px[i];
    const int lo = (int)(c & 0xFF), g = (int)((c >> 8) & 0xFF), hi = (int)((c >> 16) & 0xFF);
    if (g > 200 && lo < 60 && hi < 60) ++n, at += i;
  }
  return {n, at};
}

class FgGuestScene : public InterpTest, public ::testing::WithParamInterface<GuestMotion> {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    gpu_init();
    gr_set_backend(0);
    fgscene::up();
    pgxp_set_enabled(true);
    ASSERT_TRUE(pgxp_active()) << "the memory shadow could not be allocated";
    // As the program configures it without a tolerance setting: precise positions are taken as the GTE made them.
    tolerance_ = pgxp_tolerance();
    pgxp_set_tolerance(-1.0f);
    gte_geometry_correction_set(true);
    gte_fg_source_set(true);
    std::ifstream f(std::string(TOVRIK_GUEST_DIR) + "/fg_scene.exe", std::ios::binary);
    exe_.assign(std::istreambuf_iterator<char>(f), {});
    ASSERT_GT(exe_.size(), 2048u);
  }
  void TearDown() override {
    fgscene::down();
    gte_fg_source_set(false);
    gte_geometry_correction_set(false);
    pgxp_set_tolerance(tolerance_);
    pgxp_set_enabled(false);
    InterpTest::TearDown();
  }
  // One guest frame: the scene written, the program run until it reports done, the buffer presented.
  void frame(const GuestMotion& m, double t, int buf) {
    uint32_t entry, load, size;
    memcpy(&entry, exe_.data() + 0x10, 4);
    memcpy(&load, exe_.data() + 0x18, 4);
    memcpy(&size, exe_.data() + 0x1C, 4);
    memcpy(g_psx_ram + (load & 0x1FFFFF), exe_.data() + 2048, size);
    const FgScene s = scene(m, t, buf);
    memcpy(g_psx_ram + (FG_SCENE_SCENE & 0x1FFFFF), &s, sizeof s);
    memset(g_psx_ram + (GUEST_RESULT_BASE & 0x1FFFFF), 0, 16);
    psx_cpu_state_init(&ctx);
    uint32_t pc = entry;
    for (int i = 0; i < 2000000 && ram_word(FG_SCENE_DONE) != GUEST_DONE_MAGIC; i++) {
      ASSERT_EQ(dirty_ram_dispatch(&ctx, pc, 0), 1) << std::hex << pc;
      pc = ctx.pc;
    }
    ASSERT_EQ(ram_word(FG_SCENE_DONE), GUEST_DONE_MAGIC) << "the program did not finish";
    ASSERT_EQ(ram_word(FG_SCENE_CHCR) & (1u << 24), 0u) << "channel 2 never finished";
    // The grid, at most three faces of each cube, the HUD.
    const uint32_t drawn = ram_word(FG_SCENE_DRAWN);
    EXPECT_GE(drawn, 64u + 2u + 1u);
    EXPECT_LE(drawn, 64u + 6u + 1u);
    gl_renderer_present_vram(0, s.buffer_y, 320, 240, 0, 0);
    gl_renderer_render_thread_frame_boundary();
    ++s_frame_count;  // the GTE's source records are kept per host frame
  }
  std::vector<uint8_t> exe_;
  float tolerance_ = 0.5f;
};

TEST_P(FgGuestScene, GeneratedFramesShowTheSceneWhereItIsAtTheirTime) {
  const GuestMotion m = GetParam();
  std::vector<fgscene::Shot> shots;
  fgscene::judge(m.name, 0, [&](double t, int buf) { frame(m, t, buf); }, &shots);
  // The sliding cube follows its own matches, not the camera.
  if (m.slide != 0.0f) {
    EXPECT_GT(g_fg_cam_fit.with_own_match, 0u) << m.name;
  }
  // The HUD stays where every real frame has it.
  ASSERT_FALSE(shots.empty());
  const auto hud = hud_pixels(shots.front());
  EXPECT_GT(hud.first, 0u);
  for (const fgscene::Shot& s : shots) EXPECT_EQ(hud_pixels(s), hud) << m.name << (s.generated ? " generated" : "");
}

INSTANTIATE_TEST_SUITE_P(Motions, FgGuestScene,
                         ::testing::Values(GuestMotion{"yaw", 0.05f, 0.0f, 0.0f},
                                           GuestMotion{"dolly", 0.0f, 20.0f, 0.0f},
                                           GuestMotion{"moving_cube", 0.0f, 0.0f, 24.0f},
                                           GuestMotion{"yaw_and_moving_cube", 0.05f, 0.0f, 24.0f}),
                         [](const ::testing::TestParamInfo<GuestMotion>& i) { return std::string(i.param.name); });

}  // namespace
