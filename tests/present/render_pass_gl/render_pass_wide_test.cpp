// Render passes over native-wide surfaces on llvmpipe: the pass rows of the surface serving the rectangle are backed
// up across its whole width, margins included; wide generations capture those rows as the wide present shows them;
// clears, target changes and width changes inside a pass reach no further than the backup; leaks and local views
// put the surface back as the kinds require.
#include "gl/gl_hiw.h"
#include "gl/gl_wide.h"
#include "gpu/ws_test_seams.h"
#include "render_pass_gl_fixture.h"

using namespace rpgl;

// The netplay local viewport as the widescreen engine reports it (0: no split), in the engine's seam for the whole
// program in place of its own answer.
static int32_t g_test_local_viewport_w = 0;
static int32_t test_local_viewport_width(void) { return g_test_local_viewport_w; }
[[maybe_unused]] static const bool s_local_viewport_seam = [] {
  gpu_ws_set_local_viewport_width_seam(test_local_viewport_width);
  return true;
}();

namespace {

constexpr int kW = 368, kOff = 24;  // 320 display columns plus 24 on each side
constexpr int kBase = 0;            // the display buffer the pass draws (VRAM x 0): wide column = x + kOff
const Rect kPass{0, 32, 320, 64};

struct WideRows {
  std::vector<uint8_t> rgba, stencil;
  bool operator==(const WideRows& o) const { return rgba == o.rgba && stencil == o.stencil; }
};

class RenderPassGlWide : public RenderPassGl {
 public:
  void SetUp() override {
    RenderPassGl::SetUp();
    s_wide_fast = 0;  // the surface draws its own centre unless a case asks for the fast mode
    s_ws_ablate = 0;
    g_ws_bd_stretch_on = 0;
    glb_wide_set_view(0, 0, 0, 0);
    glb_wide_configure(kW, kOff);
    glb_wide_clear(kBase, 0, 512, 0x0210);  // a dark green surface, mask bit clear
    glb_wide_clear(512, 0, 512, 0x4000);    // a second display buffer's surface
    glb_wide_set_target(kBase);
    ASSERT_EQ(s_wide_base[0], kBase);
    ASSERT_EQ(s_wide_base[1], 512);
    ASSERT_EQ(g_wide_cur, s_wide_fbo[0]);
  }
  void TearDown() override {
    glb_wide_configure(0, 0);
    s_wide_fast = 1;
    s_interp_source_path = kPresentVram;
    RenderPassGl::TearDown();
  }
  // Rows y .. y + rows - 1 of a slot's surface: colour (RGBA, rows bottom-up as stored) and stencil.
  static WideRows read_wide(int slot, int y = 0, int rows = 512) {
    const int S = s_wide_as[slot], W = S * g_wide_w;
    WideRows r{std::vector<uint8_t>(size_t(W) * S * rows * 4), std::vector<uint8_t>(size_t(W) * S * rows)};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
    glReadPixels(0, y * S, W, rows * S, GL_RGBA, GL_UNSIGNED_BYTE, r.rgba.data());
    glReadPixels(0, y * S, W, rows * S, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, r.stencil.data());
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return r;
  }
  // The RGBA bytes of wide column c, row r (native) of rows read from row y.
  static const uint8_t* at(const WideRows& rows, int c, int r, int y = 0) {
    const int S = s_wide_as[0], W = S * g_wide_w;
    return &rows.rgba[(size_t((r - y) * S) * W + size_t(c * S)) * 4];
  }
  void wide_capture_size() {
    g_blend.capture_w = s_wide_as[0] * kW;
    g_blend.capture_h = s_wide_as[0] * kPass.h;
  }
  int wide_pass(Span& span, uint32_t phase) {
    wide_capture_size();
    render_pass_open_generation(1);
    const RenderPassRequest req{16, phase, uint16_t(kPass.x), uint16_t(kPass.y), uint16_t(kPass.w),
                                uint16_t(kPass.h)};
    return render_transaction(&ctx, &req, run_span, &span, -1);
  }
};

// A red rectangle from VRAM x -20 to 19 (x as an 11-bit signed vertex): wide columns 4 .. 43, half in the margin.
const Rect kIntoMargin{2048 - 20, kPass.y + 8, 40, 16};

TEST_F(RenderPassGlWide, APassDrawingIntoTheMarginIsCapturedFromTheSurfaceAndPutBack) {
  s_interp_source_path = kPresentWide;
  const WideRows before = read_wide(0), other = read_wide(1);
  const Snapshot vram = snap(kPass);
  Span span{kCode, guest_rect(kIntoMargin, 0x0000FF)};
  ASSERT_EQ(wide_pass(span, 20000), 1) << render_pass_last_reason();
  EXPECT_EQ(s_hq_n, 0) << "no wide draw of the pass is left queued";
  hiw_flush_queue();
  EXPECT_TRUE(read_wide(0) == before);
  EXPECT_TRUE(read_wide(1) == other);
  EXPECT_TRUE(snap(kPass) == vram);
  EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
  RenderPassBeginDiag d{};
  gl_renderer_pass_begin_diag(&d, sizeof d);
  EXPECT_EQ(d.source_path, kPresentWide);
  EXPECT_EQ(d.wide, 1);

  ASSERT_GE(s_pgen_write, 0);
  const RenderPassGeneration& g = s_pgen[s_pgen_write];
  EXPECT_EQ(g.wide, 1);
  EXPECT_EQ(g.capture_w, s_wide_as[0] * kW);
  ASSERT_EQ(g.count, 2u);
  const int S = s_wide_as[0], cw = g.capture_w;
  const auto img1 = texture_rgb(s_pgen_tex[s_pgen_write][1], cw, g.capture_h);
  const auto img0 = texture_rgb(s_pgen_tex[s_pgen_write][0], cw, g.capture_h);
  // Image rows top first; the rectangle starts 8 rows into the pass. Wide column 6 is margin, 30 is VRAM x 6.
  for (int c : {6, 30}) {
    const size_t i = (size_t(10 * S) * cw + size_t(c * S)) * 3;
    EXPECT_GE(img1[i], 0xF0) << c;
    EXPECT_LT(img1[i + 1], 0x10) << c;
    EXPECT_EQ(img0[i], img0[0]) << c;
  }
  EXPECT_EQ(img1[(size_t(10 * S) * cw + size_t(50 * S)) * 3], img0[0]) << "right of the rectangle";
}

TEST_F(RenderPassGlWide, TheFastCentreOfAWideImageComesFromTheVramSurface) {
  s_wide_fast = 1;
  s_interp_source_path = kPresentWide;
  const WideRows before = read_wide(0);
  const Rect centre{100, kPass.y + 8, 40, 16};  // inside the centre: not drawn into the surface in the fast mode
  Span span{kCode, guest_rect(centre, 0xFF0000)};
  ASSERT_EQ(wide_pass(span, 30000), 1) << render_pass_last_reason();
  EXPECT_TRUE(read_wide(0) == before) << "the capture composes the centre without writing the surface";
  const RenderPassGeneration& g = s_pgen[s_pgen_write];
  const int S = s_wide_as[0], cw = g.capture_w;
  const auto img1 = texture_rgb(s_pgen_tex[s_pgen_write][1], cw, g.capture_h);
  const uint8_t* in = &img1[(size_t(10 * S) * cw + size_t((kOff + 110) * S)) * 3];
  EXPECT_GE(in[2], 0xF0);
  EXPECT_LT(in[0], 0x10);
  const uint8_t* margin = &img1[(size_t(10 * S) * cw + size_t(4 * S)) * 3];
  EXPECT_LT(margin[2], 0x10) << "the margins are the surface's own";
  EXPECT_GT(margin[1], 0x40);
}

TEST_F(RenderPassGlWide, AWideCaptureUnderTheLocalViewportTakesItsColumnsFromTheHighResolutionSurface) {
  s_interp_source_path = kPresentWide;
  constexpr int kInner = kW - 2 * kOff;  // the viewport's own columns: wide columns kOff .. kOff + 320
  struct Case {
    const char* what;
    int viewport_w;
  };
  for (const Case c : {Case{"split", kW}, Case{"no split", 0}}) {
    g_test_local_viewport_w = c.viewport_w;
    // The high-resolution surface's pass rows turn magenta; the wide surface keeps its own colour there. The write
    // goes round the renderer, so whatever it still holds for that surface lands first and cannot draw over it. It
    // is an upload, not a scissored clear: on llvmpipe such a clear was now and then lost once the window's
    // framebuffer was bound after it (about 4 runs in 10, none with its shader cache off or rasterising inline).
    gl_flush_batches(1, 1);
    flush_cpu_upload();
    hiw_flush_queue();
    ASSERT_EQ(s_up_nrects, 0) << c.what;
    const int s = s_hr_scale;
    const std::vector<uint32_t> magenta(size_t(1024 * s) * kPass.h * s, 0xFFFF00FFu);  // RGBA bytes FF 00 FF FF
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, kPass.y * s, 1024 * s, kPass.h * s, GL_RGBA, GL_UNSIGNED_BYTE,
                    magenta.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const std::vector<uint8_t> hr = read_hr(Rect{150, kPass.y + 10, 1, 1});
    ASSERT_TRUE(hr[0] >= 0xF0 && hr[1] < 0x10 && hr[2] >= 0xF0)
        << c.what << ": the high-resolution surface holds " << int(hr[0]) << "," << int(hr[1]) << "," << int(hr[2]);
    const WideRows below = read_wide(0, 0, kPass.y), surface = read_wide(0, kPass.y, kPass.h);
    s_wst_x0[0] = s_wst_y0[0] = s_wst_x1[0] = s_wst_y1[0] = 0;

    wide_capture_size();
    ASSERT_EQ(gl_renderer_pass_begin(kPass.x, kPass.y, kPass.w, kPass.h, 1, 1, 0), 1)
        << c.what << " " << gl_renderer_pass_begin_reason();
    ASSERT_GE(s_pgen_write, 0) << c.what;
    const RenderPassGeneration& g = s_pgen[s_pgen_write];
    ASSERT_EQ(g.wide, 1) << c.what;
    const int S = s_wide_as[0], cw = g.capture_w;
    const auto img = texture_rgb(s_pgen_tex[s_pgen_write][0], cw, g.capture_h);
    const std::vector<uint8_t> hr_in_pass = read_hr(Rect{150, kPass.y + 10, 1, 1});
    gl_renderer_pass_end(0, 0);
    g_test_local_viewport_w = 0;

    const uint8_t* own = at(surface, 30, kPass.y + 10, kPass.y);
    for (int col : {kOff, kOff + 150, kOff + kInner - 1, 4, kW - 4}) {
      const uint8_t* px = &img[(size_t(10 * S) * cw + size_t(col * S)) * 3];
      const bool centre = col >= kOff && col < kOff + kInner;
      if (c.viewport_w && centre) {
        EXPECT_GE(px[0], 0xF0) << c.what << " " << col << ": " << int(px[0]) << "," << int(px[1]) << "," << int(px[2])
                               << " from a surface holding " << int(hr_in_pass[0]) << "," << int(hr_in_pass[1]) << ","
                               << int(hr_in_pass[2]) << " after the pass began (scales " << s << ", " << S << ")";
        EXPECT_LT(px[1], 0x10) << c.what << " " << col;
        EXPECT_GE(px[2], 0xF0) << c.what << " " << col;
      } else {
        EXPECT_EQ(px[0], own[0]) << c.what << " " << col << ": the surface's own picture";
        EXPECT_EQ(px[1], own[1]) << c.what << " " << col;
        EXPECT_EQ(px[2], own[2]) << c.what << " " << col;
      }
    }
    EXPECT_TRUE(read_wide(0, 0, kPass.y) == below) << c.what << ": rows above the source are left alone";
    if (c.viewport_w) {
      // The composited colour stays in the surface, without the stencil drawn under it.
      EXPECT_GE(at(read_wide(0, kPass.y, kPass.h), kOff + 10, kPass.y + 1, kPass.y)[2], 0xF0) << c.what;
      EXPECT_EQ(s_wst_x0[0], kOff) << c.what;
      EXPECT_EQ(s_wst_x1[0], kOff + kInner) << c.what;
      EXPECT_EQ(s_wst_y0[0], kPass.y) << c.what;
      EXPECT_EQ(s_wst_y1[0], kPass.y + kPass.h) << c.what;
    } else {
      EXPECT_TRUE(read_wide(0, kPass.y, kPass.h) == surface) << c.what;
      EXPECT_EQ(s_wst_x1[0], 0) << c.what << ": nothing turned stale";
    }
    glb_wide_clear(kBase, 0, 512, 0x0210);
    glb_wide_set_target(kBase);
  }
}

TEST_F(RenderPassGlWide, ClearsTargetsAndWidthsInsideAPassReachNoFurtherThanItsBackup) {
  struct Case {
    const char* what;
    int keep;  // a committed local view keeps its colour
  };
  for (const Case c : {Case{"pass", 0}, Case{"local view", 1}}) {
    s_cpu_auth_dual = c.keep;
    const WideRows before = read_wide(0), other = read_wide(1);
    const WideRows below = read_wide(0, 0, kPass.y), above = read_wide(0, kPass.y + kPass.h, 512 - kPass.y - kPass.h);
    const int wst[4] = {s_wst_x0[0], s_wst_y0[0], s_wst_x1[0], s_wst_y1[0]};
    capture_size(kPass);
    glb_wide_set_target(512);  // the target in force is another buffer's surface
    const int begun = c.keep ? gl_renderer_local_view_begin(kPass.x, kPass.y, kPass.w, kPass.h)
                             : gl_renderer_pass_begin(kPass.x, kPass.y, kPass.w, kPass.h, 1, 1, 0);
    ASSERT_EQ(begun, 1) << c.what << " " << gl_renderer_pass_begin_reason();
    EXPECT_EQ(s_pass_wide_fbo, s_wide_fbo[0]) << c.what;
    EXPECT_EQ(g_wide_cur, 0u) << c.what << ": the pass may not draw into it";

    glb_wide_clear(kBase, 0, 512, 0x801F);  // red with the mask bit: colour and stencil 1
    glb_wide_clear_margins(kBase, 0, 512, 0x7C00, 3);
    const WideRows during = read_wide(0);
    EXPECT_TRUE(read_wide(0, 0, kPass.y) == below) << c.what << ": rows outside the pass are untouched";
    EXPECT_TRUE(read_wide(0, kPass.y + kPass.h, 512 - kPass.y - kPass.h) == above) << c.what;
    EXPECT_GE(at(during, kOff + 10, kPass.y + 1)[0], 0xF0) << c.what << ": the pass rows are cleared";
    EXPECT_GE(at(during, 2, kPass.y + 1)[2], 0xF0) << c.what << ": their margins too";

    glb_wide_clear(512, 0, 512, 0x001F);  // another buffer's surface
    glb_wide_set_target(512);
    EXPECT_EQ(g_wide_cur, 0u) << c.what << ": its drawing would stay";
    glb_wide_set_target(768);
    EXPECT_EQ(s_wide_fbo[2], 0u) << c.what << ": no surface is made inside a pass";
    glb_wide_configure(kW + 32, kOff);
    glb_wide_configure(0, 0);
    EXPECT_EQ(g_wide_w, kW) << c.what;
    EXPECT_EQ(s_wide_fbo[0], s_pass_wide_fbo) << c.what;
    glb_wide_set_target(kBase);
    EXPECT_EQ(g_wide_cur, s_wide_fbo[0]) << c.what;
    glb_wide_disable_target();
    glEnable(GL_SCISSOR_TEST);  // a scissor box left on by drawing must not cut the restore short
    glScissor(0, 0, 1, 1);

    if (c.keep)
      ASSERT_EQ(gl_renderer_local_view_end(1), 1);
    else
      gl_renderer_pass_end(0, 0);
    EXPECT_EQ(g_wide_cur, s_wide_fbo[1]) << c.what << ": the target in force before the pass";
    EXPECT_TRUE(read_wide(1) == other) << c.what;
    const WideRows after = read_wide(0);
    if (c.keep) {
      EXPECT_EQ(after.stencil, before.stencil) << c.what;
      EXPECT_GE(at(after, kOff + 10, kPass.y + 1)[0], 0xF0) << c.what;
      EXPECT_LE(s_wst_y0[0], kPass.y) << c.what << ": the kept colour's stencil is stale";
      EXPECT_GE(s_wst_y1[0], kPass.y + kPass.h) << c.what;
    } else {
      EXPECT_TRUE(after == before) << c.what;
      EXPECT_EQ(gl_renderer_pass_verify_vram(), 1) << c.what;
      const int now[4] = {s_wst_x0[0], s_wst_y0[0], s_wst_x1[0], s_wst_y1[0]};
      EXPECT_TRUE(std::equal(now, now + 4, wst)) << c.what;
    }
    glb_wide_clear(kBase, 0, 512, 0x0210);
    glb_wide_set_target(kBase);
  }
}

TEST_F(RenderPassGlWide, WideBackupsAreReusedWithinAPlanAndARefusedOneNamesItself) {
  capture_size(kPass);
  ASSERT_EQ(gl_renderer_pass_begin(kPass.x, kPass.y, kPass.w, kPass.h, 1, 1, 0), 1);
  gl_renderer_pass_end(0, 0);
  const uint64_t reused = gl_renderer_pass_backups_reused(), allocs = render_pass_gl_allocs;
  ASSERT_EQ(gl_renderer_pass_begin(kPass.x, kPass.y, kPass.w, kPass.h, 0, 1, 1), 1);
  EXPECT_EQ(gl_renderer_pass_backups_reused(), reused + 1);
  EXPECT_EQ(render_pass_gl_allocs, allocs);
  gl_renderer_pass_end(0, 0);

  // The surface went and came back: the backups are of another framebuffer's rows and are taken again.
  glb_wide_configure(kW + 32, kOff);
  glb_wide_configure(kW, kOff);
  glb_wide_set_target(kBase);
  ASSERT_EQ(gl_renderer_pass_begin(kPass.x, kPass.y, kPass.w, kPass.h, 0, 1, 1), 1);
  EXPECT_EQ(gl_renderer_pass_backups_reused(), reused + 1);
  gl_renderer_pass_end(0, 0);

  // 2 x 368 columns exceed the limit; the rectangle's own backups (2 x 96) do not.
  s_gl_max_dim = 512;
  const Rect narrow{16, kPass.y, 96, kPass.h};
  EXPECT_EQ(gl_renderer_local_pair_begin(narrow.x, narrow.y, narrow.w, narrow.h, 0), 0);
  EXPECT_STREQ(gl_renderer_pass_begin_reason(), "backup_wide");
  EXPECT_EQ(s_pass_active, 0);
  s_gl_max_dim = 0;
}

TEST_F(RenderPassGlWide, ALeakingPassPutsTheSurfaceBackAndAddsNoImage) {
  s_interp_source_path = kPresentWide;
  const WideRows before = read_wide(0);
  s_gl_max_dim = 1024;  // the journal's copy of 704 x 8 texels at scale 2 cannot be made
  const uint32_t fill_at = guest_rect(kIntoMargin, 0x0000FF);
  Span span{kCode, guest_rect({304, 300, 704, 8}, 0x00FF00, 0x02, fill_at - 4)};
  expect_leak([&] { return wide_pass(span, 20000); });
  s_gl_max_dim = 0;
  hiw_flush_queue();
  EXPECT_TRUE(read_wide(0) == before);
  ASSERT_GE(s_pgen_write, 0);
  EXPECT_EQ(s_pgen[s_pgen_write].count, 1u);
}

TEST_F(RenderPassGlWide, ThePassServedIsTheSurfaceWhoseColumnsHoldItsX) {
  struct Case {
    int x, slot;
  };
  for (const Case c : {Case{0, 0}, Case{512, 1}, Case{330, 0}, Case{500, 1}, Case{344, -1}, Case{900, -1}}) {
    int slot = -2;
    const GLuint f = pass_wide_fbo_for(c.x, &slot);
    EXPECT_EQ(slot, c.slot) << c.x;
    EXPECT_EQ(f, c.slot >= 0 ? s_wide_fbo[c.slot] : 0u) << c.x;
  }
  glb_wide_configure(0, 0);
  int slot = 0;
  EXPECT_EQ(pass_wide_fbo_for(0, &slot), 0u);
  EXPECT_EQ(slot, -1);
}

}  // namespace
