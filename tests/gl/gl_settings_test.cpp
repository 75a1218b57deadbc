// The renderer's settings and statistics interface on a real context: clamping of the texture LOD and dithering
// setters, the wanted flag, values stored without a context and applied by init, the flush-site tables, the
// projected-triangle gate and the HD texture cache lookup.
#include "gl/gl_sdl.h"

#include "draw_fixture.h"
#include "gl/gl_backend.h"
#include "gl/gl_renderer.h"
#include "present/render_pass_gl.h"

namespace {

// Reads an integer uniform back from a program. The result stays -12345 when the entry point or
// the name's location is not found, so a missing uniform fails a comparison instead of passing as
// 0.
GLint uniform(GLuint prog, const char* name) {
  using GetUniformiv = void (*)(GLuint, GLint, GLint*);
  static const auto get = (GetUniformiv)glsdl_proc_address("glGetUniformiv");
  GLint v = -12345;
  const GLint loc = p_glGetUniformLocation(prog, name);
  if (get && loc >= 0) get(prog, loc, &v);
  return v;
}

class GlSettings : public ::testing::Test, public drw::DrawBase {
 protected:
  void SetUp() override { start(1); }
  // Settings and globals outlive a test, so those the tests change are put back here. Zeroing
  // s_fb_n and s_tb_n drops vertices still queued at that point without drawing them.
  void TearDown() override {
    gl_renderer_set_texture_lod(0, 1);
    gl_renderer_set_dithering(0);
    gl_renderer_set_accurate_blending(1);
    gl_renderer_set_pgxp_depth(0);
    gl_renderer_set_pgxp_seam(0);
    gl_renderer_set_pgxp_color_perspective(0);
    s_fb_n = s_tb_n = 0;
    s_pass_active = 0;
    g_wide_cur = 0;
    gl_batch_stats_reset();
    finish();
  }
};

TEST_F(GlSettings, TextureLodClampsTheAnisotropy) {
  const struct {
    // Each row holds the mode and anisotropy passed in, then the mode and anisotropy expected
    // back. The anisotropy is held to 1..16: 0 and -3 become 1, and 99 becomes 16. Mode 0 still
    // stores its 8 and uploads it.
    int mode, aniso, lod, stored;
  } cases[] = {{1, 0, 1, 1}, {1, 99, 1, 16}, {0, 8, 0, 8}, {1, -3, 1, 1}};
  for (const auto& c : cases) {
    gl_renderer_set_texture_lod(c.mode, c.aniso);
    EXPECT_EQ(gl_renderer_texture_lod(), c.lod) << c.aniso;
    EXPECT_EQ(gl_renderer_anisotropy(), c.stored) << c.aniso;
    EXPECT_EQ(uniform(s_tex_prog, "u_aniso"), c.stored) << c.aniso;
  }
}

TEST_F(GlSettings, DitheringKeepsOneOrTwoAndAnEqualModeFlushesNothing) {
  gl_renderer_set_dithering(2);
  EXPECT_EQ(gl_renderer_dithering(), 2);
  EXPECT_EQ(uniform(s_geo_prog, "u_dither"), 2);
  // A value past 2 turns dithering off; it is not clamped to 2.
  gl_renderer_set_dithering(3);
  EXPECT_EQ(gl_renderer_dithering(), 0);
  EXPECT_EQ(uniform(s_tex_prog, "u_dither"), 0);
  // A pending flat triangle: the same mode again leaves it queued, a new one draws it first.
  glb_draw_flat_triangle(10, 10, 40, 10, 10, 40, 0x001F);
  // The mode is 0 by now, because the 3 above fell back to it, so the next call is the equal one.
  // A uniform applies to a whole draw call, so a real change must draw the queued triangle first,
  // or it would come out with the new mode.
  ASSERT_GT(s_fb_n, 0);
  gl_renderer_set_dithering(0);
  EXPECT_GT(s_fb_n, 0);
  gl_renderer_set_dithering(1);
  EXPECT_EQ(s_fb_n, 0);
  EXPECT_EQ(uniform(s_geo_prog, "u_dither"), 1);
}

TEST_F(GlSettings, WantedFlagFollowsThePrecisePathSwitches) {
  // Seam modes are clamped at both ends, unlike dithering: -5 becomes 0 and 7 becomes 2. Either
  // non-zero mode is enough to raise the wanted flag.
  gl_renderer_set_pgxp_seam(2);
  EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 1);
  gl_renderer_set_pgxp_seam(-5);
  EXPECT_EQ(gl_renderer_get_pgxp_seam(), 0);
  EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 0);
  gl_renderer_set_pgxp_seam(7);
  EXPECT_EQ(gl_renderer_get_pgxp_seam(), 2);
  // With the seam back at 0, the wanted flag checked below can only come from colour perspective.
  gl_renderer_set_pgxp_seam(0);
  gl_renderer_set_pgxp_color_perspective(5);
  EXPECT_EQ(gl_renderer_get_pgxp_color_perspective(), 1);
  EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 1);
  gl_renderer_set_pgxp_color_perspective(0);
  // Depth: every change asks for a "config" clear and drops a pending precise depth.
  glb_set_depth_triangle(1, 10.0f, 20.0f, 30.0f);
  ASSERT_TRUE(s_pz_valid);
  // Both values are planted so that the setter has to overwrite them: true must become false and 9
  // must become 0.
  s_depth_need_clear = true;  // cleared, nothing requested
  s_depth_need_reason = 9;
  gl_renderer_set_pgxp_depth(1);
  EXPECT_EQ(gl_renderer_get_pgxp_depth(), 1);
  EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 1);
  EXPECT_FALSE(s_pz_valid);
  EXPECT_FALSE(s_depth_need_clear) << "a clear is requested";
  EXPECT_EQ(s_depth_need_reason, 0u);
  gl_renderer_set_pgxp_depth(0);
  EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 0);
  // The threshold is stored as it is, negative included.
  gl_renderer_set_pgxp_depth_threshold(-1.0f);
  EXPECT_EQ(s_pgxp_depth_threshold, -1.0f);
  // TearDown does not touch the threshold, so the negative value is replaced here before later
  // tests run.
  gl_renderer_set_pgxp_depth_threshold(4096.0f);
  // These setters return the value they stored, with any non-zero input reduced to 1.
  EXPECT_EQ(gl_renderer_set_wide_fast(7), 1);
  EXPECT_EQ(gl_renderer_get_wide_fast(), 1);
  EXPECT_EQ(gl_renderer_set_texture_window_batching(0), 0);
  EXPECT_EQ(gl_renderer_get_texture_window_batching(), 0);
  EXPECT_EQ(gl_renderer_set_texture_window_batching(3), 1);
}

TEST_F(GlSettings, ValuesSetWithoutAContextAreAppliedByInit) {
  gl_test_renderer_down();
  ASSERT_EQ(s_ctx, nullptr);
  // With no context these calls can only store their values. The getter already answers 8 before
  // any program can hold it.
  gl_renderer_set_texture_lod(1, 8);
  gl_renderer_set_accurate_blending(0);
  gl_renderer_set_dithering(2);
  EXPECT_EQ(gl_renderer_anisotropy(), 8);
  ASSERT_EQ(gl_test_renderer_restart(1), 1);
  // The 8 and the 2 were set while there was no context, so they can reach the new programs only
  // if init uploads the stored values.
  EXPECT_EQ(uniform(s_tex_prog, "u_aniso"), 8);
  EXPECT_EQ(uniform(s_tex_prog, "u_accurate"), 0);
  EXPECT_EQ(uniform(s_geo_prog, "u_accurate"), 0);
  EXPECT_EQ(uniform(s_tex_prog, "u_dither"), 2);
  EXPECT_EQ(uniform(s_geo_prog, "u_dither"), 2);
  gl_renderer_set_accurate_blending(1);
  EXPECT_EQ(uniform(s_geo_prog, "u_accurate"), 1);
  start(1);
}

TEST_F(GlSettings, FullSiteTableDropsNewSitesAndKeepsCountingOldOnes) {
  gl_batch_stats_reset();
  batch_site_note(kGlSitesFlat, 5);  // the flat batch is empty: not counted
  EXPECT_EQ(gl_renderer_batch_sites(1, nullptr, nullptr, 128), 0);
  // A site is counted only when its batch holds something, so a count of 1 is faked here without
  // queueing a vertex. It returns to 0 below, before anything could try to draw it.
  s_fb_n = 1;
  // Sites 1 to 128 fill the table. Site 500 then finds no free entry and is dropped, while site 5
  // already has one and goes from 1 to 2.
  for (int site = 1; site <= 128; ++site) batch_site_note(kGlSitesFlat, site);
  batch_site_note(kGlSitesFlat, 500);
  batch_site_note(kGlSitesFlat, 5);
  s_fb_n = 0;
  int32_t sites[130];
  uint64_t counts[130];
  // The arrays have room for 130, so the 128 returned is the table's own size and not the caller's
  // limit.
  ASSERT_EQ(gl_renderer_batch_sites(1, sites, counts, 130), 128);
  uint64_t total = 0;
  for (int i = 0; i < 128; ++i) {
    EXPECT_NE(sites[i], 500);
    EXPECT_EQ(counts[i], sites[i] == 5 ? 2u : 1u) << sites[i];
    total += counts[i];
  }
  // 128 first notes plus the repeat of site 5; the dropped site adds nothing.
  EXPECT_EQ(total, 129u);
  EXPECT_EQ(gl_renderer_batch_sites(1, sites, counts, 0), 0);
  EXPECT_EQ(gl_renderer_batch_sites(1, sites, counts, 3), 3);
  EXPECT_EQ(gl_renderer_batch_sites(0, sites, counts, 130), 0);  // the textured table is apart
  uint64_t diag[9] = {};
  s_batch_total = 7;
  s_batch_reason[6] = 2;
  // The total is returned and also stored in diag[0], which shifts the reasons up by one: reason 6
  // lands in diag[7].
  EXPECT_EQ(gl_renderer_batch_diag(diag), 7u);
  EXPECT_EQ(diag[0], 7u);
  EXPECT_EQ(diag[7], 2u);
}

TEST_F(GlSettings, ProjectedTrianglesNeedAWideTargetOutsideARenderPass) {
  EXPECT_EQ(gl_renderer_projective_supported(), 0);  // no native-wide target
  // The gate only tests for a non-zero target, so no real framebuffer is needed.
  g_wide_cur = 1;
  EXPECT_EQ(gl_renderer_projective_supported(), 1);
  s_cpu_auth_dual = 1;
  EXPECT_EQ(gl_renderer_projective_supported(), 0);
  s_cpu_auth_dual = 0;
  // Without a wide target, an active pass is enough for the gate to answer 1.
  g_wide_cur = 0;
  s_pass_active = 1;
  EXPECT_EQ(gl_renderer_projective_supported(), 1);
  s_pass_active = 0;
}

TEST_F(GlSettings, HdCacheLookupFindsByKeyAndGenerationAndNeverAllocates) {
  gl_renderer_clear_hd_texture_cache();
  int32_t w = 0, h = 0;
  EXPECT_EQ(gl_renderer_hd_texture_cached(0xABCD, 3, &w, &h), 0);
  // The entry is written straight into the table at index 100, so the first hit has to find it by
  // searching.
  GlHdCacheEntry& e = s_hd_gl_cache[100];
  e.generation = 3;
  e.key = 0xABCD;
  e.tex = 0;  // an entry without a texture is no hit
  e.w = 64;
  e.h = 32;
  EXPECT_EQ(gl_renderer_hd_texture_cached(0xABCD, 3, &w, &h), 0);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  // The cache owns the texture from here on: clearing the cache deletes it, so the test must not.
  e.tex = tex;
  EXPECT_EQ(gl_renderer_hd_texture_cached(0xABCD, 3, &w, &h), 1);  // by scanning, then remembered
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(gl_renderer_hd_texture_cached(0xABCD, 3, nullptr, nullptr), 1);
  EXPECT_EQ(gl_renderer_hd_texture_cached(0xABCD, 4, &w, &h), 0);  // another session
  EXPECT_EQ(gl_renderer_hd_texture_cached(0xABCE, 3, &w, &h), 0);
  gl_renderer_clear_hd_texture_cache();  // deletes the texture too
  EXPECT_EQ(gl_renderer_hd_texture_cached(0xABCD, 3, &w, &h), 0);
}

}  // namespace
