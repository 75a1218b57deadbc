// Native-wide surfaces: one wide surface per display buffer (up to four) that the drawing core draws every
// primitive into a second time, shifted, so presentation can show more columns than the console's display. Here:
// the back-end table's wide slots (configure, view, target, clears, the feedback copy between surfaces and both
// read-backs), surface lookup and creation (an open render pass reaches only the surface it backed up, and only
// within its rows), what render passes take of a surface, the direct wide-draw set-up and the stale-stencil
// tracking that keeps each surface's mask-bit stencil right before mask-checked drawing. Called by the GPU front
// end through GL_BACKEND and by the drawing core, always on the thread that owns the GL context.
//
// Index: helpers / surfaces / render passes / stale stencil / back-end slots / feedback copy / read-backs.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"
#include "gl/gl_wide.h"
#include "present/present_surfaces.h"
#include "present/render_pass_gl.h"

extern "C" {
int s_wide_refused_logged = 0;
int s_bd_gate = 0;
GLuint s_fb_prog = 0;
uint32_t s_wide_epoch = 0;
}

namespace {
constexpr int kSiteConfTex = 7325;
constexpr int kSiteView = 7314;
constexpr int kSiteTargetFlat = 7338, kSiteTargetTex = 7339;
constexpr int kSiteDisable = 7346;
constexpr int kSiteClearTex = 7354;
constexpr int kSiteMarginFlat = 7386, kSiteMarginTex = 7387;
constexpr int kSiteFeedbackFlat = 7506, kSiteFeedbackTex = 7507;
constexpr int kSiteDisplayFlat = 7555, kSiteDisplayTex = 7556;
constexpr int kSiteDumpTex = 7607;

GLint s_fb_uRect = -1, s_fb_uSize = -1, s_fb_uSrc = -1, s_fb_uDstScale = -1, s_fb_uSrcDelta = -1, s_fb_uMod = -1,
      s_fb_uRaw = -1, s_fb_uAccurate = -1;

const char* const kFeedbackVs = R"(#version 330
uniform vec4 u_rect;
uniform vec2 u_size;
void main() {
  vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  vec2 p = mix(u_rect.xy, u_rect.zw, c);
  gl_Position = vec4(p / u_size * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Word 0x0000 is transparent, as the console's copy would leave it for the game's own blending; the 5-bit
// components are truncated the way the packer reads them so repeated feedback does not drift brighter.
const char* const kFeedbackFs = R"(#version 330
uniform sampler2D u_src;
uniform float u_dst_scale;
uniform vec2 u_src_delta;
uniform vec3 u_mod;
uniform int u_raw;
uniform int u_accurate;
out vec4 frag;
void main() {
  vec2 n = gl_FragCoord.xy / u_dst_scale + u_src_delta;
  float ss = float(textureSize(u_src, 0).y) / 512.0;
  vec4 c = texelFetch(u_src, ivec2(n * ss), 0);
  if (c.a < 0.5 && c.rgb == vec3(0.0)) discard;
  vec3 k = floor(floor(c.rgb * 255.0 + 0.5) / 8.0);
  vec3 rgb = u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;
  if (u_raw == 0) rgb = clamp(rgb * u_mod / 255.0 * 2.0, 0.0, 1.0);
  frag = vec4(rgb, 1.0);
}
)";

void flush_tex_at(int site) {
  if (s_tb_n <= 0) return;
  batch_site_count(kGlSitesTex, site);
  flush_tex_batch_impl();
}

int slot_of_fbo(GLuint fbo) {
  if (!fbo) return -1;
  for (int i = 0; i < kGlWideSlots; ++i)
    if (s_wide_fbo[i] == fbo) return i;
  return -1;
}

int slot_of_target(int target_id) {
  for (int i = 0; i < kGlWideSlots; ++i)
    if (s_wide_fbo[i] && s_wide_base[i] == target_id) return i;
  return -1;
}

void grow_rect(int slot, int x0, int y0, int x1, int y1) {
  int &a = s_wst_x0[slot], &b = s_wst_y0[slot], &c = s_wst_x1[slot], &d = s_wst_y1[slot];
  if (a >= c || b >= d) {
    a = x0;
    b = y0;
    c = x1;
    d = y1;
    return;
  }
  if (x0 < a) a = x0;
  if (y0 < b) b = y0;
  if (x1 > c) c = x1;
  if (y1 > d) d = y1;
}

// The drawing area's rows (narrowed to an active render pass), end-exclusive, clipped to the surface.
void area_rows(int* r0, int* r1) {
  int ya = s_area_y1, yb = s_area_y2;
  if (s_pass_active) {
    if (s_pass_y > ya) ya = s_pass_y;
    if (s_pass_y + s_pass_h - 1 < yb) yb = s_pass_y + s_pass_h - 1;
  }
  *r0 = ya > 0 ? ya : 0;
  const int e = yb + 1 < 512 ? yb + 1 : 512;
  *r1 = e > *r0 ? e : *r0;
}

// The rows y .. y + h - 1 a clear may touch: all of them, or only an open pass's rows (its backup holds no more).
// false when none is left.
bool clip_to_pass(int* y, int* h) {
  if (!s_pass_active) return true;
  const int a = *y > s_pass_y ? *y : s_pass_y;
  const int b = *y + *h < s_pass_y + s_pass_h ? *y + *h : s_pass_y + s_pass_h;
  *y = a;
  *h = b - a;
  return b > a;
}

// Scissor of a draw into the current wide surface: the sub-view's columns by the drawing area's rows.
void wide_scissor() {
  const int S = s_out_scale;
  int r0, r1;
  area_rows(&r0, &r1);
  int cw = g_wide_w - view_pad_left - view_pad_right;
  if (cw < 0) cw = 0;
  glEnable(GL_SCISSOR_TEST);
  glScissor(view_pad_left * S, r0 * S, cw * S, (r1 - r0) * S);
}

void clear_colour_of(uint16_t c, float* r, float* g, float* b, float* a) {
  const float d = s_accurate_blend ? 255.0f / 8.0f : 31.0f;
  *r = (float)(c & 31) / d;
  *g = (float)((c >> 5) & 31) / d;
  *b = (float)((c >> 10) & 31) / d;
  *a = (c & 0x8000) ? 1.0f : 0.0f;
}

int s_stencil_full_env = -1;  // PSX_GL_WIDE_STENCIL_FULL, read once; -1 = not yet

bool stencil_full_env() {
  if (s_stencil_full_env < 0) {
    const char* e = getenv("PSX_GL_WIDE_STENCIL_FULL");
    s_stencil_full_env = (e && e[0] == '1') ? 1 : 0;
  }
  return s_stencil_full_env != 0;
}

bool feedback_program() {
  if (s_fb_prog) return true;
  s_fb_prog = build_program_ex(kFeedbackVs, kFeedbackFs, 0);
  if (!s_fb_prog) return false;
  s_fb_uRect = p_glGetUniformLocation(s_fb_prog, "u_rect");
  s_fb_uSize = p_glGetUniformLocation(s_fb_prog, "u_size");
  s_fb_uSrc = p_glGetUniformLocation(s_fb_prog, "u_src");
  s_fb_uDstScale = p_glGetUniformLocation(s_fb_prog, "u_dst_scale");
  s_fb_uSrcDelta = p_glGetUniformLocation(s_fb_prog, "u_src_delta");
  s_fb_uMod = p_glGetUniformLocation(s_fb_prog, "u_mod");
  s_fb_uRaw = p_glGetUniformLocation(s_fb_prog, "u_raw");
  s_fb_uAccurate = p_glGetUniformLocation(s_fb_prog, "u_accurate");
  return true;
}

// Reads rows y0 .. y0 + rows - 1 of a slot's surface as BGRA bytes; empty when the buffer cannot be had.
bool read_rows(int slot, int y0, int rows, std::vector<uint8_t>* out) {
  const int W = s_out_scale * g_wide_w;
  try {
    out->resize((size_t)W * (size_t)rows * 4u);
  } catch (...) {
    return false;
  }
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, y0, W, rows, GL_BGRA, GL_UNSIGNED_BYTE, out->data());
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return true;
}

// The common start of both read-backs: the slot of target_id, with everything drawn so far in it; -1 when none.
int prepare_read(int target_id, int flat_site, int tex_site) {
  if (!s_raster_ok || !s_ctx || g_wide_w <= 0) return -1;
  const int slot = slot_of_target(target_id);
  if (slot < 0) return -1;
  if (flat_site)
    gl_flush_batches(flat_site, tex_site);
  else
    flush_tex_at(tex_site);
  flush_cpu_upload();
  hiw_flush_queue();
  wide_blit_center(s_wide_fbo[slot], target_id);
  glFinish();
  return slot;
}
}  // namespace

// ---- Surfaces ------------------------------------------------------------------------------------------------------
GLuint wide_fbo_for(int target_id) {
  if (g_wide_w <= 0) return 0;
  const int have = slot_of_target(target_id);
  // An open pass may reach only the surface it backed up; any other, or a new one, would keep what it drew.
  if (s_pass_active) return have >= 0 && s_wide_fbo[have] == s_pass_wide_fbo ? s_wide_fbo[have] : 0;
  if (have >= 0) return s_wide_fbo[have];
  if (s_gl_max_dim > 0) {
    const int a = s_out_scale > s_alloc_scale ? s_out_scale : s_alloc_scale;
    if ((int64_t)g_wide_w * a > s_gl_max_dim || 512 * a > s_gl_max_dim) {
      if (!s_wide_refused_logged)
        printf("tovrik: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n", a * g_wide_w,
               a * 512, a, s_gl_max_dim);
      s_wide_refused_logged = 1;
      return 0;
    }
  }
  int slot = -1;
  for (int i = 0; i < kGlWideSlots && slot < 0; ++i)
    if (!s_wide_fbo[i]) slot = i;
  if (slot < 0) return 0;
  if (!wide_alloc_surface(s_out_scale, &s_wide_tex[slot], &s_wide_rb[slot], &s_wide_fbo[slot])) return 0;
  s_wide_as[slot] = s_out_scale;
  s_wide_base[slot] = target_id;
  ++s_wide_epoch;
  s_dyn_wide_y0[slot] = s_dyn_wide_y1[slot] = 0;
  s_wst_x0[slot] = s_wst_y0[slot] = s_wst_x1[slot] = s_wst_y1[slot] = 0;
  return s_wide_fbo[slot];
}

void wide_free_all(void) {
  if (s_ctx) hiw_flush_queue();
  ++s_wide_epoch;
  for (int i = 0; i < kGlWideSlots; ++i) {
    if (s_ctx) {
      if (s_wide_fbo[i]) p_glDeleteFramebuffers(1, &s_wide_fbo[i]);
      if (s_wide_tex[i]) glDeleteTextures(1, &s_wide_tex[i]);
      if (s_wide_rb[i]) p_glDeleteRenderbuffers(1, &s_wide_rb[i]);
    }
    s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
    s_wide_base[i] = -1;
    s_wide_as[i] = 0;
    s_wst_x0[i] = s_wst_y0[i] = s_wst_x1[i] = s_wst_y1[i] = 0;
  }
  g_wide_cur = 0;
}

void wide_target_begin(float x_offset, GLint xoff_loc, GLint xhalf_loc) {
  const int S = s_out_scale;
  if (s_ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
  if (s_hiw) p_glUniform1f(xoff_loc == s_tex_uXoff ? s_tex_uShift : s_geo_uShift, s_shift_hi);
  glViewport(0, 0, S * g_wide_w, 512 * S);
  wide_scissor();
  p_glUniform1f(xoff_loc, x_offset);
  p_glUniform1f(xhalf_loc, (float)g_wide_w * 0.5f);
}

// ---- Render passes -------------------------------------------------------------------------------------------------
int wide_slot_for_x(int x) {
  if (g_wide_w <= 0) return -1;
  const int own = slot_of_target(x);
  if (own >= 0) return own;
  for (int i = 0; i < kGlWideSlots; ++i)
    if (s_wide_fbo[i] && x >= s_wide_base[i] - g_wide_off && x < s_wide_base[i] - g_wide_off + g_wide_w) return i;
  return -1;
}

int wide_copy_rows(int slot, int y, int h, GLuint dst) {
  if (slot < 0 || slot >= kGlWideSlots || !s_wide_fbo[slot] || !dst || h <= 0 || g_wide_w <= 0) return 0;
  const int S = s_wide_as[slot] > 0 ? s_wide_as[slot] : s_out_scale;
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst);
  p_glBlitFramebuffer(0, y * S, g_wide_w * S, (y + h) * S, 0, 0, g_wide_w * S, h * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // In the fast mode the surface's centre is stale until a present copies it in: take it from where it is drawn,
  // the VRAM surface and, over it, the window tiles.
  if (wide_center_copy_applies()) wide_blit_centre_from_sources(slot, y, h, 0);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  return 1;
}

void wide_blit_centre_from_sources(int slot, int y, int h, int dst_y) {
  const int n = g_wide_w - 2 * g_wide_off, base = s_wide_base[slot];
  if (n <= 0 || h <= 0 || base < 0) return;
  const int S = s_wide_as[slot] > 0 ? s_wide_as[slot] : s_out_scale;
  auto band = [&](GLuint from, int from_scale, int from_x0, int lo, int hi) {
    if (lo >= hi || !from) return;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    p_glBlitFramebuffer((lo - from_x0) * from_scale, y * from_scale, (hi - from_x0) * from_scale,
                        (y + h) * from_scale, (g_wide_off + lo - base) * S, dst_y * S, (g_wide_off + hi - base) * S,
                        (dst_y + h) * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  };
  band(s_hr_fbo, s_hr_scale, 0, base, base + n);
  // The tiles are drawn at the output scale.
  for (int i = 0; s_hiw && i < s_hiw_n && i < kGlWindowTiles; ++i) {
    const GlWindowTile& t = s_hiw_t[i];
    band(t.fbo, s_out_scale, t.x0, base > t.x0 ? base : t.x0, base + n < t.x1 ? base + n : t.x1);
  }
}

void wide_note_rows(int slot, int y0, int y1) {
  if (!s_alloc_scale || slot < 0 || slot >= kGlWideSlots) return;
  if (y0 < 0) y0 = 0;
  if (y1 > 512) y1 = 512;
  if (y0 >= y1) return;
  if (s_dyn_wide_y0[slot] >= s_dyn_wide_y1[slot]) {
    s_dyn_wide_y0[slot] = y0;
    s_dyn_wide_y1[slot] = y1;
    return;
  }
  if (y0 < s_dyn_wide_y0[slot]) s_dyn_wide_y0[slot] = y0;
  if (y1 > s_dyn_wide_y1[slot]) s_dyn_wide_y1[slot] = y1;
}

// ---- Stale stencil -------------------------------------------------------------------------------------------------
void wst_note_draw(GLuint fbo, const float* v, int count, int stride, int x_offset, float x_scale, float x_centre,
                   int skip) {
  if (!fbo || count < 1 || skip || !v) return;
  const int slot = slot_of_fbo(fbo);
  if (slot < 0) return;
  float lx = v[0], hx = v[0], ly = v[1], hy = v[1];
  for (int i = 1; i < count; ++i) {
    const float* p = v + (size_t)i * (size_t)stride;
    if (p[0] < lx) lx = p[0];
    if (p[0] > hx) hx = p[0];
    if (p[1] < ly) ly = p[1];
    if (p[1] > hy) hy = p[1];
  }
  if (x_scale != 1.0f) {
    if (x_scale < 0.0f) {
      const float t = (float)g_wide_w * -0.5f / x_scale, lo = x_centre - t, hi = x_centre + t;
      auto edge = [&](float b) {
        if (b < lo) return lo - (b - lo) * x_scale;
        if (b > hi) return hi - (b - hi) * x_scale;
        return b;
      };
      lx = edge(lx);
      hx = edge(hx);
      if (lx > hx) {
        const float s = lx;
        lx = hx;
        hx = s;
      }
    } else {
      lx = (lx - x_centre) * x_scale + x_centre;
      hx = (hx - x_centre) * x_scale + x_centre;
    }
  }
  const int fy = (int)floorf(ly), cy = (int)ceilf(hy);
  const int y0 = fy < 3 ? 0 : fy - 2, y1 = cy >= 509 ? 512 : cy + 3;
  if (y0 >= y1) return;
  const int fx = x_offset + (int)floorf(lx), cx = x_offset + (int)ceilf(hx);
  const int x0 = fx < 3 ? 0 : fx - 2;
  const int x1 = cx + 3 < g_wide_w ? cx + 3 : g_wide_w;
  if (x0 >= x1) return;
  grow_rect(slot, x0, y0, x1, y1);
}

void wst_add(int slot, int x0, int y0, int x1, int y1) {
  if (slot < 0 || slot >= kGlWideSlots) return;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > g_wide_w) x1 = g_wide_w;
  if (y1 > 512) y1 = 512;
  if (x0 >= x1 || y0 >= y1) return;
  grow_rect(slot, x0, y0, x1, y1);
}

int wide_slot_of_fbo(GLuint fbo) { return slot_of_fbo(fbo); }

void wide_stencil_ready(void) {
  if (!g_wide_cur || !s_mask_check || s_out_scale <= 1) return;
  if (stencil_full_env()) return;
  const int slot = slot_of_fbo(g_wide_cur);
  if (slot < 0) return;
  if (s_wst_x0[slot] >= s_wst_x1[slot] || s_wst_y0[slot] >= s_wst_y1[slot]) return;
  // In the fast mode the centre comes from VRAM, and its stencil with it, before the surface is shown.
  if (wide_center_copy_applies()) return;
  hiw_flush_queue();
  wst_rebuild(slot, 0);
}

void wide_test_reread_env(void) { s_stencil_full_env = -1; }

// ---- Back-end slots ------------------------------------------------------------------------------------------------
void glb_wide_configure(int wide_width, int extra_columns) {
  if (!s_raster_ok) return;
  if (s_fb_n > 0 && (s_fb_mode & 1)) flush_line_batch();
  flush_tex_at(kSiteConfTex);
  hiw_flush_queue();
  // A width change frees every surface, the one an open pass backed up too; the machine's restore configures the
  // width the pass started with again, so the pass keeps drawing at that one.
  if (s_pass_active && (wide_width > 0 ? wide_width : 0) != g_wide_w) return;
  if (wide_width <= 0) {
    wide_free_all();
    g_wide_w = 0;
    g_wide_off = 0;
    return;
  }
  if (wide_width != g_wide_w) {
    wide_free_all();
    s_wide_refused_logged = 0;
  }
  g_wide_w = wide_width;
  g_wide_off = extra_columns;
}

void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
  if (!enabled) shift = pad_left = pad_right = 0;
  enabled = enabled != 0;
  if (enabled == view_enabled && shift == view_shift && pad_left == view_pad_left && pad_right == view_pad_right)
    return;
  gl_flush_batches(kSiteView, kSiteView);
  view_enabled = enabled;
  view_shift = shift;
  view_pad_left = pad_left;
  view_pad_right = pad_right;
}

void glb_wide_set_target(int target_id) {
  if (!s_raster_ok) {
    g_wide_cur = 0;
    return;
  }
  gl_flush_batches(kSiteTargetFlat, kSiteTargetTex);
  g_wide_cur = wide_fbo_for(target_id);
  g_wide_cur_base = target_id;
}

void glb_wide_disable_target(void) {
  gl_flush_batches(kSiteDisable, kSiteDisable);
  g_wide_cur = 0;
}

void glb_wide_clear(int target_id, int y, int h, uint16_t colour) {
  if (!s_raster_ok || s_ws_ablate == 1) return;
  flush_tex_at(kSiteClearTex);
  hiw_flush_queue();
  if (!clip_to_pass(&y, &h)) return;
  const GLuint f = wide_fbo_for(target_id);
  if (!f) return;
  const int S = s_out_scale;
  const int y0 = y * S > 0 ? y * S : 0, y1 = (y + h) * S < 512 * S ? (y + h) * S : 512 * S;
  if (y0 >= y1) return;
  float r, g, b, a;
  clear_colour_of(colour, &r, &g, &b, &a);
  p_glBindFramebuffer(GL_FRAMEBUFFER, f);
  glViewport(0, 0, S * g_wide_w, 512 * S);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, y0, S * g_wide_w, y1 - y0);
  glClearColor(r, g, b, a);
  glClearStencil((colour & 0x8000) ? 1 : 0);
  glStencilMask(0xFF);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void glb_wide_clear_margins(int target_id, int y, int h, uint16_t colour, int sides) {
  if (!s_raster_ok || s_ws_ablate == 1 || g_wide_off < 1) return;
  gl_flush_batches(kSiteMarginFlat, kSiteMarginTex);
  hiw_flush_queue();
  if (!clip_to_pass(&y, &h)) return;
  const GLuint f = wide_fbo_for(target_id);
  if (!f) return;
  const int S = s_out_scale;
  const int y0 = y * S > 0 ? y * S : 0, y1 = (y + h) * S < 512 * S ? (y + h) * S : 512 * S;
  const int t = S * g_wide_off;
  if (y0 >= y1 || 2 * t >= S * g_wide_w) return;
  float r, g, b, a;
  clear_colour_of(colour, &r, &g, &b, &a);
  p_glBindFramebuffer(GL_FRAMEBUFFER, f);
  glViewport(0, 0, S * g_wide_w, 512 * S);
  glEnable(GL_SCISSOR_TEST);
  glClearColor(r, g, b, a);
  glClearStencil((colour & 0x8000) ? 1 : 0);
  glStencilMask(0xFF);
  if (sides & 1) {
    glScissor(0, y0, t, y1 - y0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  if (sides & 2) {
    glScissor(S * g_wide_w - t, y0, t, y1 - y0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// ---- Feedback copy -------------------------------------------------------------------------------------------------
void glb_wide_feedback_rect(int src_target, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int mod_r,
                            int mod_g, int mod_b, int raw, int blend) {
  if (h <= 0 || w <= 0 || !s_raster_ok || !g_wide_cur || g_wide_w <= 0) return;
  gl_flush_batches(kSiteFeedbackFlat, kSiteFeedbackTex);
  hiw_flush_queue();
  const int src = slot_of_target(src_target);
  if (src < 0 || s_wide_fbo[src] == g_wide_cur) return;
  if (!feedback_program()) return;
  const int S = s_out_scale;
  const int x0 = view_shift + dst_x + g_wide_off - g_wide_cur_base;
  p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
  glViewport(0, 0, S * g_wide_w, 512 * S);
  wide_scissor();
  glDisable(GL_STENCIL_TEST);
  p_glUseProgram(s_fb_prog);
  p_glBindVertexArray(s_empty_vao);
  p_glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_wide_tex[src]);
  p_glUniform1i(s_fb_uSrc, 0);
  p_glUniform4f(s_fb_uRect, (float)x0, (float)dst_y, (float)(x0 + w), (float)(dst_y + h));
  p_glUniform2f(s_fb_uSize, (float)g_wide_w, 512.0f);
  p_glUniform1f(s_fb_uDstScale, (float)S);
  p_glUniform2f(s_fb_uSrcDelta, (float)(src_x + g_wide_cur_base - src_target - dst_x), (float)(src_y - dst_y));
  p_glUniform3f(s_fb_uMod, (float)mod_r, (float)mod_g, (float)mod_b);
  p_glUniform1i(s_fb_uRaw, raw);
  p_glUniform1i(s_fb_uAccurate, s_accurate_blend);
  gl_blend_state(blend < 0 ? -1 : blend & 3);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_draw_end_state();
  const int slot = slot_of_fbo(g_wide_cur);
  if (slot >= 0) {
    const int cx0 = x0 > 0 ? x0 : 0, cx1 = x0 + w < g_wide_w ? x0 + w : g_wide_w;
    const int cy0 = dst_y > 0 ? dst_y : 0, cy1 = dst_y + h < 512 ? dst_y + h : 512;
    if (cx0 < cx1 && cy0 < cy1) grow_rect(slot, cx0, cy0, cx1, cy1);
  }
}

// ---- Read-backs ----------------------------------------------------------------------------------------------------
int glb_render_wide_display(uint32_t* argb, int pitch_bytes, int target_id, int y, int h) {
  if (!argb) return 0;
  const int slot = prepare_read(target_id, kSiteDisplayFlat, kSiteDisplayTex);
  if (slot < 0) return 0;
  const int S = s_out_scale, W = S * g_wide_w;
  // A pitch that cannot hold a row would write past the caller's rows.
  if ((int64_t)pitch_bytes < (int64_t)W * 4) return 0;
  const int y0 = y * S > 0 ? y * S : 0;
  const int rows = h * S < 512 * S - y0 ? h * S : 512 * S - y0;
  if (rows <= 0) return 0;
  std::vector<uint8_t> tmp;
  if (!read_rows(slot, y0, rows, &tmp)) return 0;
  for (int r = 0; r < rows; ++r) {
    uint32_t* o = (uint32_t*)((uint8_t*)argb + (size_t)r * (size_t)pitch_bytes);
    const uint8_t* p = tmp.data() + (size_t)r * (size_t)W * 4u;
    for (int x = 0; x < W; ++x) {
      uint32_t v;
      memcpy(&v, p + 4 * x, 4);
      o[x] = v | 0xFF000000u;
    }
  }
  return W * rows;
}

int glb_wide_dump_full(uint32_t* out, int capacity_pixels, int* out_w, int* out_h, int target_id) {
  // Without a capacity the buffer's size is unknown: nothing is written.
  if (!out || capacity_pixels <= 0) return 0;
  const int slot = prepare_read(target_id, 0, kSiteDumpTex);
  if (slot < 0) return 0;
  const int S = s_out_scale, W = S * g_wide_w;
  int H = 512 * S;
  if ((int64_t)capacity_pixels < (int64_t)W * H) H = capacity_pixels / W;
  if (H <= 0) return 0;
  std::vector<uint8_t> tmp;
  if (!read_rows(slot, 0, H, &tmp)) return 0;
  memcpy(out, tmp.data(), (size_t)W * (size_t)H * 4u);
  if (out_w) *out_w = W;
  if (out_h) *out_h = H;
  return W * H;
}

// ---- Full-width clear ------------------------------------------------------------------------------------------------
// The wide part of a flat rectangle spanning the whole canonical width of the current target: the rows across the
// full wide width, margins included (the VRAM part has been drawn by the caller).
void wide_full_width_rect(int y, int y1, uint16_t c, int semi) {
  if (!g_wide_cur) return;
  wide_stencil_ready();
  hiw_flush_queue();
  const int W = g_wide_w, S = s_out_scale;
  if (!s_mask_check) wst_add(slot_of_fbo(g_wide_cur), 0, y, W, y1);
  p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
  glViewport(0, 0, W * S, 512 * S);
  int r0, r1;
  area_rows(&r0, &r1);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, r0 * S, W * S, (r1 - r0) * S);
  gl_blend_state(semi);
  gl_mask_stencil_state(s_mask_set, s_mask_check);
  p_glUseProgram(s_geo_prog);
  p_glUniform1f(s_geo_uXoff, 0.0f);
  p_glUniform1f(s_geo_uXhalf, (float)W * 0.5f);
  if (s_hiw) p_glUniform1f(s_geo_uShift, s_shift_hi);
  const float k = 1.0f / 255.0f;
  const float r = (float)((c & 31) << 3) * k, g = (float)(((c >> 5) & 31) << 3) * k,
              b = (float)(((c >> 10) & 31) << 3) * k, a = s_mask_set ? 1.0f : 0.0f;
  const float fw = (float)W, fy = (float)y, fy1 = (float)y1;
  const float xs[6] = {0, fw, 0, fw, 0, fw}, ys[6] = {fy, fy, fy1, fy, fy1, fy1};
  GlFlatVertex v[6] = {};
  for (int i = 0; i < 6; ++i) v[i] = GlFlatVertex{xs[i], ys[i], r, g, b, a, {}, {}};
  p_glBindVertexArray(s_geo_vao);
  p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
  p_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)sizeof v, v, GL_STREAM_DRAW);
  gl_draw_arrays(GL_TRIANGLES, 0, 6);
  if (s_bcls_on && !s_fg_drawing) {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glStencilMask(2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glStencilFunc(GL_ALWAYS, semi < 0 ? 0 : 2, 0xFF);
    p_glUniform1i(s_geo_uBadd, (semi == 1 || semi == 3) ? 1 : 0);
    p_glUniform1i(s_geo_uBcls, semi < 0 ? 2 : 1);
    gl_draw_arrays(GL_TRIANGLES, 0, 6);
    bcls_end_geo(semi, s_mask_set, s_mask_check);
  }
  if (s_hiw) p_glUniform1f(s_geo_uShift, s_shift_hr);
  p_glUniform1f(s_geo_uXoff, 0.0f);
  p_glUniform1f(s_geo_uXhalf, 512.0f);
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  gl_draw_end_state();
}
