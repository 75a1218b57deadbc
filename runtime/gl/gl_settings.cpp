// The renderer's settings and statistics interface: the enhancement switches the host front end and the debug
// server set (precise-geometry depth, colour perspective and seams, texture level of detail, accurate blending,
// dithering, texture-window batching, the fast native-wide path), the batch statistics and flush-site tables, and
// the hinted HD texture cache lookup. The setters store their values whether or not the context exists; the uniform
// appliers push them into the programs once it does (init calls them). Main thread, or the context owner; every
// public entry but the getters first takes the context back from the render thread.
#include <string.h>

#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt.h"
#include "gl/gl_state.h"
#include "present/render_pass_gl.h"

extern "C" {
bool s_pgxp_cpersp = false;
int s_pgxp_seam = 0;
float s_pgxp_depth_threshold = 4096.0f;
bool s_pgxp_render_wanted = false;
uint64_t s_depth_clear_reason[5] = {};
uint64_t s_depth_tris = 0, s_depth_clears = 0, s_seam_tris = 0;
}

namespace {
GLint current_program() {
  GLint p = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &p);
  return p;
}
void set_int(GLuint prog, GLint loc, int v) {
  if (!prog || loc < 0) return;
  p_glUseProgram(prog);
  p_glUniform1i(loc, v);
}

constexpr int kSiteSettingFlat = 4901, kSiteSettingTex = 4902;

// A setting that changes how the next primitives draw: what the batches and the window queue hold was recorded
// under the old one. Only with a context; without one there is nothing to flush.
void flush_for_setting() {
  if (!s_ctx) return;
  gl_flush_batches(kSiteSettingFlat, kSiteSettingTex);
  hiw_flush_queue();
}

void recompute_wanted() { s_pgxp_render_wanted = s_pgxp_depth || s_pgxp_cpersp || s_pgxp_seam > 0 || s_bcls_on; }

}  // namespace

void accurate_apply_uniforms(void) {
  if (!s_tex_prog) return;
  if (s_uAccurate < 0) s_uAccurate = p_glGetUniformLocation(s_tex_prog, "u_accurate");
  if (s_geo_prog && s_geo_uAccurate < 0) s_geo_uAccurate = p_glGetUniformLocation(s_geo_prog, "u_accurate");
  const GLint keep = current_program();
  set_int(s_tex_prog, s_uAccurate, s_accurate_blend);
  set_int(s_geo_prog, s_geo_uAccurate, s_accurate_blend);
  p_glUseProgram((GLuint)keep);
}

void dither_apply_uniforms(void) {
  if (!s_geo_prog || !s_tex_prog) return;
  if (s_tex_uDither < 0) s_tex_uDither = p_glGetUniformLocation(s_tex_prog, "u_dither");
  if (s_geo_uDither < 0) s_geo_uDither = p_glGetUniformLocation(s_geo_prog, "u_dither");
  const GLint keep = current_program();
  set_int(s_tex_prog, s_tex_uDither, s_dither_mode);
  set_int(s_geo_prog, s_geo_uDither, s_dither_mode);
  p_glUseProgram((GLuint)keep);
}

// ---- Switches ------------------------------------------------------------------------------------------------------
int gl_renderer_set_wide_fast(int on) {
  gl_rth_acquire("set_wide_fast");
  s_wide_fast = on != 0;
  return s_wide_fast;
}
int gl_renderer_get_wide_fast(void) { return s_wide_fast; }

int gl_renderer_pgxp_render_wanted(void) { return s_pgxp_render_wanted ? 1 : 0; }

void gl_renderer_set_pgxp_depth(int on) {
  gl_rth_acquire("set_pgxp_depth");
  s_pgxp_depth = on != 0;
  // Depths written under the old setting order nothing the new one draws.
  s_depth_need_clear = false;
  s_depth_need_reason = 0;
  s_pz_valid = false;
  recompute_wanted();
}
int gl_renderer_get_pgxp_depth(void) { return s_pgxp_depth ? 1 : 0; }

void gl_renderer_set_pgxp_color_perspective(int on) {
  gl_rth_acquire("set_pgxp_color_perspective");
  s_pgxp_cpersp = on != 0;
  recompute_wanted();
}
int gl_renderer_get_pgxp_color_perspective(void) { return s_pgxp_cpersp ? 1 : 0; }

void gl_renderer_set_pgxp_seam(int mode) {
  gl_rth_acquire("set_pgxp_seam");
  s_pgxp_seam = mode < 0 ? 0 : mode > 2 ? 2 : mode;
  recompute_wanted();
}
int gl_renderer_get_pgxp_seam(void) { return s_pgxp_seam; }

void gl_renderer_set_pgxp_depth_threshold(float t) {
  gl_rth_acquire("set_pgxp_depth_threshold");
  s_pgxp_depth_threshold = t;
}

void gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]) {
  gl_rth_acquire("pgxp_depth_clear_reasons");
  if (out) memcpy(out, s_depth_clear_reason, sizeof s_depth_clear_reason);
}

void gl_renderer_pgxp_render_stats(uint64_t* tris, uint64_t* clears, uint64_t* seams) {
  gl_rth_acquire("pgxp_render_stats");
  if (tris) *tris = s_depth_tris;
  if (clears) *clears = s_depth_clears;
  if (seams) *seams = s_seam_tris;
}

int gl_renderer_set_texture_window_batching(int on) {
  gl_rth_acquire("set_texture_window_batching");
  s_tw_batching = on != 0;
  return s_tw_batching;
}
int gl_renderer_get_texture_window_batching(void) { return s_tw_batching; }

void gl_renderer_set_texture_lod(int mode, int aniso) {
  gl_rth_acquire("texture_lod");
  flush_for_setting();
  s_tex_lod = mode != 0;
  s_tex_aniso = aniso < 2 ? 1 : aniso > 16 ? 16 : aniso;
  if (!s_ctx || !s_tex_prog) return;
  if (s_uAniso < 0) s_uAniso = p_glGetUniformLocation(s_tex_prog, "u_aniso");
  const GLint keep = current_program();
  set_int(s_tex_prog, s_uAniso, s_tex_aniso);
  p_glUseProgram((GLuint)keep);
}
int gl_renderer_texture_lod(void) { return s_tex_lod; }
int gl_renderer_anisotropy(void) { return s_tex_aniso; }

void gl_renderer_set_accurate_blending(int on) {
  gl_rth_acquire("accurate_blending");
  flush_for_setting();
  s_accurate_blend = on != 0;
  if (s_ctx) accurate_apply_uniforms();
}
int gl_renderer_accurate_blending(void) { return s_accurate_blend; }

void gl_renderer_set_dithering(int mode) {
  gl_rth_acquire("dithering");
  const int m = (mode == 1 || mode == 2) ? mode : 0;
  if (m == s_dither_mode) return;
  flush_for_setting();
  s_dither_mode = m;
  if (s_ctx) dither_apply_uniforms();
}
int gl_renderer_dithering(void) { return s_dither_mode; }

// Projected triangles need a native-wide target to draw into. (The render thread keeps no wide target of its own
// yet, so the current one is the main thread's in every case.)
int gl_renderer_projective_supported(void) {
  if (s_pass_active) return s_raster_ok ? 1 : 0;
  const bool wide = g_wide_cur != 0;
  return s_raster_ok && wide && !s_hd_native_authority && !s_cpu_auth_dual && !s_depth24_skip_up;
}

// ---- Batch statistics ----------------------------------------------------------------------------------------------
uint64_t gl_renderer_batch_diag(uint64_t out[9]) {
  gl_rth_acquire("batch_diag");
  if (out) {
    out[0] = s_batch_total;
    memcpy(out + 1, s_batch_reason, sizeof s_batch_reason);
  }
  return s_batch_total;
}

int gl_renderer_batch_sites(int flat, int32_t* sites, uint64_t* counts, int max) {
  gl_rth_acquire("batch_sites");
  const GlBatchSite* t = s_batch_sites[flat ? kGlSitesFlat : kGlSitesTex];
  int n = 0;
  for (int i = 0; i < kGlSiteSlots && n < max; ++i) {
    if (t[i].count == 0) continue;
    if (sites) sites[n] = t[i].site;
    if (counts) counts[n] = t[i].count;
    ++n;
  }
  return n;
}

void batch_site_note(int table, int site) {
  if ((table ? s_fb_n : s_tb_n) <= 0) return;
  batch_site_count(table, site);
}
