// Guest-projected quads drawn on GL_BACKEND end to end: the gte_quads guest program (tests/guest) runs in the
// interpreter against the real bus, GTE, precise-geometry shadows, DMA controller and GPU front end; it projects
// each vertex with RTPS, stores SXY2 by SWC2 into the packets of an ordering list and sends the list by DMA. The
// front end finds the precise positions and depths of the packet words and hands them to the OpenGL renderer.
#include <string.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coh_fixture.h"
#include "cpu/gte_api.h"
#include "cpu/interp_fixture.h"
#include "cpu/pgxp_api.h"
#include "gl/gl_backend.h"
#include "gl/gl_draw.h"
#include "gl/gl_wide.h"
#include "gpu/ws_engine.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gte_quads.h"

namespace {

constexpr uint16_t kRed = 0x001F, kBlue = 0x7C00, kGrey = 0x2108;

// A quad whose vertices land at offset + (x, y) (the projection distance equals the depth).
GteQuad quad(uint32_t cmd, int x0, int y0, int x1, int y1, int z, double ofx = 0.0) {
  GteQuad q{};
  q.ofx = (int32_t)(ofx * 65536.0);
  q.h = (uint32_t)z;
  q.cmd = cmd;
  const int xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  for (int k = 0; k < 4; ++k) {
    q.v[k][0] = (int16_t)xs[k];
    q.v[k][1] = (int16_t)ys[k];
    q.v[k][2] = (int16_t)z;
  }
  return q;
}

// The same quad raw-textured from the 15-bit page at (640, 0), texels (0, 0)-(127, 127).
GteQuad textured(int x0, int y0, int x1, int y1, int z) {
  GteQuad q = quad(0x2D808080u, x0, y0, x1, y1, z);
  const uint32_t page = (2u << 7) | 10u;
  q.tex[0] = 0;
  q.tex[1] = (page << 16) | 127u;
  q.tex[2] = 127u << 8;
  q.tex[3] = (127u << 8) | 127u;
  return q;
}

// The interpreter's guest machine (cpu/interp_fixture.h) with the GPU front end on GL_BACKEND.
class GlGuestQuads : public InterpTest {
 protected:
  void up(int scale) {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    gpu_init();
    gr_set_backend(0);
    ASSERT_EQ(gl_test_renderer_restart(scale), 1) << gl_test_log();
    coh::reset_state();
    gr_use_table_for_tests(&GL_BACKEND, 1);
    pgxp_set_enabled(true);
    ASSERT_TRUE(pgxp_active()) << "the memory shadow could not be allocated";
    gte_geometry_correction_set(true);
    // Drawing area and offset over the whole VRAM top, drawing to the display allowed; a grey background and a
    // blue texture page at (640, 0).
    for (uint32_t w : {0xE1000400u, 0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u})
      gpu_write_gp0(w);
    fill(0, 0, 640, 256, 0x404040u);
    fill(640, 0, 128, 128, 0xFF0000u);
    gl_flush_batches(1, 1);
  }
  void TearDown() override {
    psx_mod_set_native_wide_projection_correction(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    psx_mod_set_world_scene_predicate(nullptr);
    glb_wide_configure(0, 0);
    gl_renderer_set_pgxp_depth(0);
    gl_renderer_set_pgxp_seam(0);
    gte_geometry_correction_set(false);
    pgxp_set_enabled(false);
    gr_use_table_for_tests(nullptr, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    coh::reset_state();
    InterpTest::TearDown();
  }
  static void fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t bgr) {
    for (uint32_t v : {0x02000000u | bgr, (y << 16) | x, (h << 16) | w}) gpu_write_gp0(v);
  }
  static void reset_depth() {
    gl_flush_batches(1, 1);
    s_depth_used = false;
    s_depth_need_clear = false;
    s_depth_need_reason = 0;
    s_depth_last_avg = 0.0f;
  }
  // Loads gte_quads.exe, writes the scene and runs the program until it reports done.
  void run_scene(const std::vector<GteQuad>& quads) {
    std::ifstream f(std::string(TOVRIK_GUEST_DIR) + "/gte_quads.exe", std::ios::binary);
    const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(f)), {});
    ASSERT_GT(exe.size(), 2048u);
    uint32_t entry, load, size;
    memcpy(&entry, exe.data() + 0x10, 4);
    memcpy(&load, exe.data() + 0x18, 4);
    memcpy(&size, exe.data() + 0x1C, 4);
    memcpy(g_psx_ram + (load & 0x1FFFFF), exe.data() + 2048, size);
    GteQuadsScene scene{};
    scene.count = (uint32_t)quads.size();
    for (size_t i = 0; i < quads.size(); ++i) scene.quads[i] = quads[i];
    memcpy(g_psx_ram + (GTE_QUADS_SCENE & 0x1FFFFF), &scene, sizeof scene);
    memset(g_psx_ram + (GUEST_RESULT_BASE & 0x1FFFFF), 0, 16);
    psx_cpu_state_init(&ctx);
    uint32_t pc = entry;
    for (int i = 0; i < 200000 && ram_word(GTE_QUADS_DONE) != GUEST_DONE_MAGIC; i++) {
      ASSERT_EQ(dirty_ram_dispatch(&ctx, pc, 0), 1) << std::hex << pc;
      pc = ctx.pc;
    }
    ASSERT_EQ(ram_word(GTE_QUADS_DONE), GUEST_DONE_MAGIC) << "the program did not finish";
    ASSERT_EQ(ram_word(GTE_QUADS_CHCR) & (1u << 24), 0u) << "channel 2 never finished";
    gl_flush_batches(1, 1);
  }
  // The display's wide surface (426 columns: 53 extra a side) at scale 1, read by display coordinates as 15-bit
  // colours.
  static std::function<uint16_t(int, int)> wide_at() {
    int w = 0, h = 0;
    auto px = std::make_shared<std::vector<uint32_t>>((size_t)426 * 512);
    EXPECT_EQ(glb_wide_dump_full(px->data(), (int)px->size(), &w, &h, 0), (int)px->size());
    EXPECT_EQ(w, 426);
    return [px](int x, int y) {
      const uint32_t c = (*px)[(size_t)y * 426 + x + 53];
      return (uint16_t)(((c >> 19) & 31) | ((c >> 11) & 31) << 5 | ((c >> 3) & 31) << 10);
    };
  }
  // Native-wide 16:9 for a 3D world scene with the display on and its wide surface the target.
  static void native_wide() {
    gpu_write_gp1(0x03000000u);  // display on
    psx_mod_set_world_scene_predicate(+[] { return 1; });  // a 3D world scene: drawn wide, not presented 4:3
    gpu_ws_configure(16, 9, 0, 0, 2);
  }
  // The high-resolution surface over a native rectangle, as 15-bit colours.
  static std::vector<uint16_t> hr(int x, int y, int w, int h) {
    const std::vector<uint32_t> px = coh::hr_bgra(x, y, w, h);
    std::vector<uint16_t> out(px.size());
    for (size_t i = 0; i < px.size(); ++i) {
      const uint32_t v = px[i];
      out[i] = (uint16_t)(((v >> 19) & 31) | ((v >> 11) & 31) << 5 | ((v >> 3) & 31) << 10);
    }
    return out;
  }
};

// Two overlapping opaque quads, the nearer (flat red, depth 2000) sent first, the farther (textured blue, depth
// 3000) over it. With precise depth at scale 2 the nearer one stays in front over its whole area; with depth off
// the later one covers it, as on the console. (A flat and a textured quad: depth orders batches, and the textured
// draw closes the flat batch.)
TEST_F(GlGuestQuads, TheNearerQuadStaysInFrontAtScale2) {
  up(2);
  for (int on = 1; on >= 0; --on) {
    reset_depth();
    gl_renderer_set_pgxp_depth(on);
    const uint64_t tris = s_depth_tris;
    run_scene({quad(0x28000000u | 0x0000F8u, 100, 100, 200, 200, 2000), textured(90, 90, 220, 220, 3000)});
    EXPECT_EQ(s_depth_tris - tris, on ? 4u : 0u) << "the four triangles were depth-tested";
    const std::vector<uint16_t> px = hr(101, 101, 98, 98);
    int near = 0;
    for (uint16_t v : px) near += v == kRed;
    EXPECT_EQ(near, on ? (int)px.size() : 0) << "depth " << on;
    const std::vector<uint16_t> around = hr(92, 92, 4, 4);
    for (uint16_t v : around) ASSERT_EQ(v, kBlue) << "outside the near quad, depth " << on;
  }
}

// Two depth-tested quads 0.1 native pixels apart (edges at 100.2 and 100.3, the same integer column): at scale 4
// output column 401, which samples native x 100.25, shows the background between them without seams, and none in
// seam mode 1 (each edge 0.25 further out).
TEST_F(GlGuestQuads, SubPixelGapShowsBackgroundOnlyWithoutSeams) {
  up(4);
  for (int seam = 0; seam <= 1; ++seam) {
    fill(0, 0, 640, 256, 0x404040u);
    reset_depth();
    gl_renderer_set_pgxp_depth(1);
    gl_renderer_set_pgxp_seam(seam);
    run_scene({quad(0x280000F8u, 60, 80, 100, 120, 2000, 0.2), quad(0x28FF0000u, 100, 80, 140, 120, 2000, 0.3)});
    const std::vector<uint16_t> px = hr(99, 90, 3, 20);  // output columns 396..407
    const int w = 12;
    for (int row = 0; row < 80; ++row) {
      EXPECT_EQ(px[(size_t)row * w + 4], kRed) << "seam " << seam << " row " << row;
      if (seam)
        EXPECT_NE(px[(size_t)row * w + 5], kGrey) << "closed in seam mode 1, row " << row;
      else
        EXPECT_EQ(px[(size_t)row * w + 5], kGrey) << "the gap without seams, row " << row;
      EXPECT_EQ(px[(size_t)row * w + 6], kBlue) << "seam " << seam << " row " << row;
    }
  }
}

// Native-wide 16:9 (53 extra columns a side of the 320-wide display) with projection correction: a raw-textured
// quad whose top-right vertex (x 1500) the console saturates at 1023 is drawn from the GTE's projections into the
// wide surface beyond the 4:3 edge. At row 192 the true right edge is at x 350, the saturated one at 311: display
// columns 320..349 show the texture only when the projective path drew the quad.
TEST_F(GlGuestQuads, SaturatedQuadReachesTheWideSurfaceThroughItsProjection) {
  up(1);
  native_wide();
  ASSERT_EQ(gpu_ws_configured_x_reveal(), 53);
  for (int on = 1; on >= 0; --on) {
    psx_mod_set_native_wide_projection_correction(on);
    ASSERT_EQ(pgxp_projection_tracking(), on != 0);
    gpu_write_gp0(0xE3000000u);  // the drawing area again: the display's wide surface becomes the target
    ASSERT_EQ(gl_renderer_projective_supported(), 1);
    glb_wide_clear(0, 0, 512, kGrey);
    GteQuad q = textured(0, 0, 0, 0, 2000);
    const int16_t v[4][2] = {{200, 100}, {1500, 100}, {200, 200}, {250, 200}};
    for (int k = 0; k < 4; ++k) {
      q.v[k][0] = v[k][0];
      q.v[k][1] = v[k][1];
    }
    run_scene({q});
    const auto at = wide_at();
    EXPECT_EQ(at(340, 192), on ? kBlue : kGrey) << "beyond the 4:3 edge, correction " << on;
    EXPECT_EQ(at(325, 192), on ? kBlue : kGrey) << "correction " << on;
    EXPECT_EQ(at(300, 192), kBlue) << "inside both edges";
    EXPECT_EQ(at(360, 192), kGrey) << "beyond the true edge";
    EXPECT_EQ(at(360, 110), kBlue) << "the strip near the top, where both edges are far out";
  }
}

// A flat quad from x -1500 to 1500 that the console saturates at -1024 and 1023: 2047 pixels wide, which the console
// never draws. With projection correction the precision records show only saturation, so both halves are drawn
// from their precise positions over the whole wide surface; without it they are rejected.
TEST_F(GlGuestQuads, SaturatedTooWideQuadIsDrawnOnlyWithProjectionCorrection) {
  up(1);
  native_wide();
  for (int on = 1; on >= 0; --on) {
    psx_mod_set_native_wide_projection_correction(on);
    gpu_write_gp0(0xE3000000u);
    glb_wide_clear(0, 0, 512, kGrey);
    fill(0, 0, 640, 256, 0x404040u);
    const uint64_t recovered = s_native_wide_projection_vertices, notes = gl_renderer_wide_triangle_recovery_count();
    run_scene({quad(0x280000F8u, -1500, 100, 1500, 140, 2000)});
    EXPECT_EQ(s_native_wide_projection_vertices - recovered, on ? 6u : 0u) << "three saturated vertices a half";
    EXPECT_EQ(gl_renderer_wide_triangle_recovery_count() - notes, on ? 2u : 0u) << "each half is a wide recovery";
    const auto at = wide_at();
    for (int x : {-53, 0, 160, 319, 372}) EXPECT_EQ(at(x, 120), on ? kRed : kGrey) << x << ", correction " << on;
    EXPECT_EQ(at(160, 90), kGrey);
  }
}

}  // namespace
