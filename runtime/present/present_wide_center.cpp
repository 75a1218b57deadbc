// The fast centre of a widescreen target: its middle columns are copied from the VRAM surface (or the window tiles)
// instead of being drawn twice, and the copied band's stencil is marked stale. Called by the wide present, frame
// generation's compose and the renderer's wide operations, on the thread that owns the GL context.
#include "gl/gl_fill.h"
#include "gl/gl_rt.h"
#include "gpu/ws_engine.h"
#include "present/present_surfaces.h"

int wide_center_copy_applies(void) {
  if (!s_wide_fast || view_enabled) return 0;
  // The render thread replays what the emulation thread recorded; the widescreen engine's live answers belong to a
  // later frame there.
  const bool rth = rt_on_render_thread();
  const int vp_w = rth ? s_rths_vp_w : gpu_ws_netplay_local_viewport_width();
  const bool bg_full = rth ? s_rths_bg_full != 0 : gpu_ws_background_requires_full_composite();
  return vp_w <= 0 && !bg_full;
}

namespace {
// Copies VRAM columns [lo, hi) of tile t into the wide target, the band's left edge holding column base_x.
void blit_from_tile(const GlWindowTile& t, GLuint fbo, int base_x, int lo, int hi, int o, GLbitfield what) {
  if (lo < t.x0) lo = t.x0;
  if (hi > t.x1) hi = t.x1;
  if (lo >= hi || !t.fbo) return;
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  p_glBlitFramebuffer((lo - t.x0) * o, 0, (hi - t.x0) * o, 512 * o, (g_wide_off + lo - base_x) * o, 0,
                      (g_wide_off + hi - base_x) * o, 512 * o, what, GL_NEAREST);
}
}  // namespace

void wide_blit_center(GLuint fbo, int base_x) {
  if (!wide_center_copy_applies() || g_wide_w <= 0) return;
  const int n = g_wide_w - 2 * g_wide_off;
  if (n <= 0) return;
  for (int i = 0; i < kGlWideSlots; ++i) {
    if (!fbo || s_wide_fbo[i] != fbo) continue;
    const int bx0 = g_wide_off > 0 ? g_wide_off : 0;
    const int bx1 = g_wide_w - g_wide_off < g_wide_w ? g_wide_w - g_wide_off : g_wide_w;
    if (s_wst_x1[i] <= s_wst_x0[i] || s_wst_y1[i] <= s_wst_y0[i]) {
      s_wst_x0[i] = bx0;
      s_wst_x1[i] = bx1;
      s_wst_y0[i] = 0;
      s_wst_y1[i] = 512;
    } else {
      if (bx0 < s_wst_x0[i]) s_wst_x0[i] = bx0;
      if (bx1 > s_wst_x1[i]) s_wst_x1[i] = bx1;
      s_wst_y0[i] = 0;
      if (s_wst_y1[i] < 512) s_wst_y1[i] = 512;
    }
  }
  const int o = s_out_scale;
  const int dx0 = g_wide_off * o, dx1 = (g_wide_off + n) * o;
  glDisable(GL_SCISSOR_TEST);
  if (s_hiw) {
    // In window mode the bloom-source marks the post effects read are stencil bits: the centre takes them along.
    const GLbitfield what = GL_COLOR_BUFFER_BIT | (s_bcls_on ? GL_STENCIL_BUFFER_BIT : 0);
    const GlWindowTile* t = hiw_ensure(base_x, base_x + n);
    if (t && s_hiw_n > 0) {
      blit_from_tile(*t, fbo, base_x, base_x, base_x + n, o, what);
    } else {
      const int h = s_hr_scale;
      p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
      p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
      p_glBlitFramebuffer(base_x * h, 0, (base_x + n) * h, 512 * h, dx0, 0, dx1, 512 * o, what, GL_NEAREST);
      for (int i = 0; i < s_hiw_n && i < kGlWindowTiles; ++i)
        blit_from_tile(s_hiw_t[i], fbo, base_x, base_x, base_x + n, o, what);
    }
  } else {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    p_glBlitFramebuffer(base_x * o, 0, (base_x + n) * o, 512 * o, dx0, 0, dx1, 512 * o, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
  }
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  gl_fill_note(kFillSurface, g_wide_w * o, 512 * o, (uint64_t)(dx1 - dx0) * (uint64_t)(512 * o));
}
