// GL_BACKEND, the OpenGL instance of the GPU front end's back-end table: the authority gate that decides whether
// the software rasteriser draws too, the draw entries that hand primitives to the drawing core, the flat rectangle,
// the fill with its wrap segments, pokes, transfers with the 24-bit upload skip, the synchronous readers, the
// recorded HD-texture notes and the render-pass write guard. Called by the GPU front end (emulation thread) or by
// the render thread's replay, always on the thread that owns the GL context.
//
// Index: gate / draw entries / fill / VRAM traffic / render-pass guard / table (the wide slots are gl_wide.cpp).
#include <stdio.h>

#include "gl/gl_fill.h"
#include "gl/gl_backend.h"
#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"
#include "gl/gl_hiw.h"
#include "gl/gl_rt.h"
#include "gl/gl_rth.h"
#include "gl/gl_wide.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "hdtex/gpu_hd_textures.h"
#include "present/render_pass.h"
#include "present/render_pass_gl.h"

extern "C" {
// Entry i of the journal owns element i of the four GL name arrays below. The 64 here, in the
// struct and in pass_refuse_write's count test must change together.
RenderPassVramJournal s_rp_journal = {};
GLuint s_rp_hr_fbo[64], s_rp_hr_tex[64], s_rp_raw_fbo[64], s_rp_raw_tex[64];
uint64_t s_pass_refused = 0, s_pass_journaled = 0;
}

namespace {
constexpr int kSiteFillFlat = 4401, kSiteFillTex = 4402;
constexpr int kSiteJournalFlat = 4411, kSiteJournalTex = 4412;

// Folds the flag and the mode into one value: -1 stands for semi-transparency off, which leaves
// mode 0 usable as a real mode.
inline int blend() { return s_semi_en ? s_semi_mode : -1; }

// The software rasteriser draws when GL cannot, while the CPU copy is presented (24-bit), and in the authority
// modes (it keeps the CPU copy exact) unless a render pass or a frame-generation replay draws only for display.
inline bool sw_must_draw() {
  // The first two terms stand outside the parentheses, so an open pass or a frame-generation
  // replay cancels only the authority modes' software draw. With s_raster_ok zero the software
  // still draws.
  return !s_raster_ok || s_depth24_skip_up ||
         ((s_hd_native_authority || s_cpu_auth_dual) && !s_pass_active && !s_fg_drawing);
}

// Untextured entries, fill and copy: the software operation first (faithful under HD-native authority); true when
// the GL path is to run.
template <class F>
bool gate_untextured(F sw) {
  depth24_upload_policy();
  if (sw_must_draw()) {
    // The previous setting is saved and put back, not reset to 0, so a caller that already runs in
    // faithful mode keeps it.
    const int old = sw_faithful_authority();
    if (s_hd_native_authority) sw_set_faithful_authority(1);
    sw();
    sw_set_faithful_authority(old);
  }
  // False means that the primitive is already complete: with s_raster_ok zero, sw_must_draw was
  // true and the software has drawn it. Callers can simply skip their GL part.
  return s_raster_ok != 0;
}

// Textured entries: without HD-native authority the software operation first; with it GL first and the software
// operation afterwards in faithful mode.
template <class F, class G>
void gate_textured(F sw, G gl) {
  depth24_upload_policy();
  // Decided once, before gl() runs, so the software draw that may follow it obeys the state this
  // primitive started with.
  const bool swd = sw_must_draw();
  if (!s_raster_ok) {
    sw();
    return;
  }
  if (swd && !s_hd_native_authority) sw();
  gl();
  if (swd && s_hd_native_authority) {
    const int old = sw_faithful_authority();
    sw_set_faithful_authority(1);
    sw();
    sw_set_faithful_authority(old);
  }
}

void rgb_of(int r, int g, int b, float* out) {
  out[0] = (float)r / 255.0f;
  out[1] = (float)g / 255.0f;
  out[2] = (float)b / 255.0f;
}

// Red sits in the low byte: 0x0000FF gives (1, 0, 0). Bits above 23 are ignored.
void rgb24(uint32_t c, float* out) { rgb_of((int)(c & 255), (int)((c >> 8) & 255), (int)((c >> 16) & 255), out); }

// Repeats the one modulation colour for all three vertices, so a triangle without vertex colours
// can use the same nine-float input as a shaded one.
void mod_rgb(float out[9]) {
  for (int i = 0; i < 3; ++i) rgb_of(s_mod_r, s_mod_g, s_mod_b, out + 3 * i);
}

void geo(GLenum prim, const int32_t* xs, const int32_t* ys, const uint16_t* cs, int n) {
  gpu_geometry(prim, xs, ys, cs, n, blend());
}

// ---- Fill ------------------------------------------------------------------------------------------------------
void fill_segment(int x, int y, int w, int h, float r, float g, float b) {
  // glb_fill_rect passes zero or negative sizes for segments that do not exist. OpenGL rejects a
  // negative scissor size and keeps the old box, so without this test the clear would hit the
  // previous segment again.
  if (w <= 0 || h <= 0) return;
  const int s = s_hr_scale;
  // Works on the bound framebuffer with the scissor test enabled, both set up by glb_fill_rect.
  // VRAM units are multiplied by the scale: at scale 4, 64x16 at (320, 0) clears 256x64 at (1280,
  // 0).
  glScissor(x * s, y * s, w * s, h * s);
  glClearColor(r, g, b, 0.0f);
  glClearStencil(0);
  // glClear obeys the stencil write mask, so a narrower mask left by an earlier draw would keep
  // old stencil bits inside the filled area.
  glStencilMask(0xFF);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  gl_fill_note_rect(kFillGuestFill, 1024 * s, 512 * s, x * s, y * s, w * s, h * s);
  // x2 and y2 are inclusive, as the dirty rectangles expect, and are held to the last VRAM column
  // and row.
  const int x2 = x + w - 1 > 1023 ? 1023 : x + w - 1, y2 = y + h - 1 > 511 ? 511 : y + h - 1;
  rect_add(&s_pack_dirty, x, y, x2, y2);
  if (!gl_coh_cpu_authority() && !s_depth24_skip_up) rect_add(&s_cpu_dirty, x, y, x2, y2);
  if (s_hiw && s_hiw_n > 0) hiw_clear_rect(x, y, w, h, r, g, b);
  // Every segment changed, the wrapped columns too: all of them must be presented again.
  if (present_dirty_mark(x, y, x2, y2)) ++s_probe_dirty_marks;
}

// ---- 24-bit upload skip ------------------------------------------------------------------------------------------
// A transfer that is a movie frame into the 24-bit scan-out band.
bool depth24_display_frame(int x, int y, int w, int h) {
  // Transfers of at most 256x256 are turned away first, whatever their position, so small uploads
  // during a movie still go to GL.
  if (!gpu_display_is_depth24() || w <= 0 || h <= 0 || (w <= 256 && h <= 256)) return false;
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  const int H = d.height > 1 ? d.height : 1, DY = d.display_y & 511, DX = d.display_x & 1023;
  // L is the scan-out width in 16-bit VRAM columns, at three bytes a pixel: 320 pixels take (960 +
  // 1) >> 1 = 480 columns.
  int L = (d.width * 3 + 1) >> 1;
  if (L < 8) L = 8;
  const bool overlaps = x < DX + L && DX < x + w && y < DY + H && DY < y + h;
  if (!overlaps) return false;
  // Accepts nearly full height with at least three quarters of the width, or half the band's area.
  // For 320x240 (L = 480, H = 240) that is a height of 232 to 256 with w >= 360, or 57600 cells:
  // 480x120 just passes.
  return (h >= H - 8 && h <= H + 16 && w >= 3 * L / 4) || (int64_t)w * h >= (int64_t)L * H / 2;
}
}  // namespace

// ---- Draw entries ----------------------------------------------------------------------------------------------------
void glb_init(uint16_t* vram) {
  // Only the pointer is kept, so the array must outlive the backend. The journal later reads it
  // with a row stride of 1024 pixels.
  s_vram = vram;
  sw_renderer_init(vram);
}

void glb_set_scale(int scale) {
  // Only records the request, held to 1 to 32. glb_scale reports s_out_scale instead, so it need
  // not return the value set here. The software renderer stays at 1, whatever is requested.
  s_req_scale = scale < 1 ? 1 : scale > 32 ? 32 : scale;
  sw_renderer_set_scale(1);
}

int glb_scale(void) { return s_out_scale; }

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
  if (gate_untextured([&] { sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c); })) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const uint16_t cs[3] = {c, c, c};
    geo(GL_TRIANGLES, xs, ys, cs, 3);
  }
  // Runs even when GL drew nothing, so per-triangle state cannot leak into the next primitive. The
  // four triangle entries end this way; the rectangle and line entries do not.
  glb_clear_one_shot();
}

void glb_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                               uint32_t c2) {
  if (gate_untextured([&] { sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2); })) {
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    // The software renderer receives the colour words whole, while GL gets only their 24 colour
    // bits.
    const uint32_t cs[3] = {c0 & 0xFFFFFFu, c1 & 0xFFFFFFu, c2 & 0xFFFFFFu};
    // The flag holds for this one call. Left set, it would mark the next flat primitive as shaded.
    s_prim_shaded = true;
    gpu_geometry24(GL_TRIANGLES, xs, ys, cs, 3, blend());
    s_prim_shaded = false;
  }
  glb_clear_one_shot();
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
  gate_textured([&] { sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                                texpage); },
                [&] {
                  const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2},
                                vs[3] = {v0, v1, v2};
                  float rgb[9];
                  mod_rgb(rgb);
                  gpu_textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, s_mod_raw, blend(), nullptr);
                });
  glb_clear_one_shot();
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t texpage, int raw) {
  gate_textured([&] { sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                                       clut_x, clut_y, texpage, raw); },
                [&] {
                  const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2},
                                vs[3] = {v0, v1, v2};
                  float rgb[9];
                  rgb24(c0, rgb);
                  rgb24(c1, rgb + 3);
                  rgb24(c2, rgb + 6);
                  s_prim_shaded = true;
                  gpu_textured_triangle(xs, ys, us, vs, rgb, texpage, clut_x, clut_y, raw, blend(), nullptr);
                  s_prim_shaded = false;
                });
  glb_clear_one_shot();
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t texpage) {
  // Set around the whole gate, so the policy call and the software draw see it as well as the GL
  // draw. The GL side takes end coordinates: 16 pixels from u = 32 span 32 to 48, one texel per
  // pixel.
  s_prim_rect = true;
  gate_textured([&] { sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage); },
                [&] { gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage, blend()); });
  s_prim_rect = false;
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t texpage) {
  s_prim_rect = true;
  gate_textured([&] { sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage); },
                [&] { gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage, blend()); });
  s_prim_rect = false;
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
  if (!gate_untextured([&] { sw_draw_line(x0, y0, x1, y1, c); })) return;
  const int32_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
  const uint16_t cs[2] = {c, c};
  geo(GL_LINES, xs, ys, cs, 2);
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  if (!gate_untextured([&] { sw_draw_shaded_line(x0, y0, c0, x1, y1, c1); })) return;
  const int32_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
  const uint16_t cs[2] = {c0, c1};
  s_prim_shaded = true;
  geo(GL_LINES, xs, ys, cs, 2);
  s_prim_shaded = false;
}

namespace {
constexpr int kSiteWideRectLine = 4884;
constexpr int kSiteWideRectFlat = 7281, kSiteWideRectTex = 7282, kSiteWideRectVram = 7283;
}  // namespace

// A rectangle spanning the whole canonical width of the current native-wide target is the game clearing its
// screen: the wide surface gets it across the margins too, which a shifted copy of the rectangle would miss.
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
  if (!gate_untextured([&] { sw_draw_flat_rect(x, y, w, h, c); })) return;
  // Tested after the gate, so the software rasteriser has already had its chance to judge an empty
  // or negative size itself.
  if (w < 1 || h < 1) return;
  const int x1 = x + w, y1 = y + h;
  // Two triangles that share the diagonal from (x1, y) to (x, y1); x1 and y1 lie one past the last
  // column and row.
  const int32_t xa[3] = {x, x1, x}, ya[3] = {y, y, y1}, xb[3] = {x1, x, x1}, yb[3] = {y, y1, y1};
  const uint16_t cs[3] = {c, c, c};
  const int W = g_wide_w, P = g_wide_off, B = g_wide_cur_base;
  // W - 2 * P is the canonical width without its margins, and B its left column. With W = 426, P =
  // 53 and B = 0, a rectangle from x = 0 with w = 320 takes the wide path; one from x = 8 does
  // not. 2 * P < W keeps out a target without canonical columns, which would otherwise pass too
  // easily.
  if (!g_wide_cur || !(2 * P < W && B >= x && x1 - B >= W - 2 * P)) {
    geo(GL_TRIANGLES, xa, ya, cs, 3);
    geo(GL_TRIANGLES, xb, yb, cs, 3);
    return;
  }
  if (s_fb_n > 0 && (s_fb_mode & 1)) {
    batch_site_count(kGlSitesFlat, kSiteWideRectLine);
    flush_flat_batch_impl();
  }
  // Whatever is queued must be drawn before s_wide_suppress goes up. Flushed later, those earlier
  // primitives would be drawn under the flag and miss the wide surface.
  gl_flush_batches(kSiteWideRectFlat, kSiteWideRectTex);
  s_wide_suppress = true;
  geo(GL_TRIANGLES, xa, ya, cs, 3);
  geo(GL_TRIANGLES, xb, yb, cs, 3);
  // The two triangles must leave the batch while the flag is still up. If they stayed queued, a
  // later flush would draw them without it, and the wide surface would get the shifted copy as
  // well as the full-width rectangle.
  if (s_fb_n > 0) {
    batch_site_count(kGlSitesFlat, kSiteWideRectVram);
    flush_flat_batch_impl();
  }
  s_wide_suppress = false;
  if (s_ws_ablate == 1) return;
  // Takes rows only: y up to but not including y1, across the full width of the wide surface, with
  // the same colour and blend as the triangles.
  wide_full_width_rect(y, y1, c, blend());
}

// ---- Fill ----------------------------------------------------------------------------------------------------------
void glb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
  // Asked before anything changes, so a refused fill leaves both the CPU copy and the GL copy as
  // they were.
  if (pass_refuse_write("fill", x & 1023, y & 511, w, h)) return;
  if (s_depth_used) {
    s_depth_need_clear = false;
    s_depth_need_reason = 2;
  }
  if (!gate_untextured([&] { sw_fill_rect(x, y, w, h, colour); })) return;
  if (w < 1 || h < 1) return;
  // Queued draws and pending CPU uploads are older than this fill. Left waiting, they would land
  // on top of it afterwards.
  gl_flush_batches(kSiteFillFlat, kSiteFillTex);
  flush_cpu_upload();
  const int r5 = colour & 31, g5 = (colour >> 5) & 31, b5 = (colour >> 10) & 31;
  // With accurate blending the divisor is 31.875, which equals shifting the 5-bit value left by 3:
  // 31 gives 248/255 and 16 gives 128/255. Otherwise 31 maps to exactly 1.0.
  const float d = s_accurate_blend ? 255.0f / 8.0f : 31.0f;
  const float r = (float)r5 / d, g = (float)g5 / d, b = (float)b5 / d;
  const int s = s_hr_scale;
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  glViewport(0, 0, 1024 * s, 512 * s);
  // glClear ignores the viewport and is bounded only by the scissor, so without this each segment
  // would wipe the entire framebuffer.
  glEnable(GL_SCISSOR_TEST);
  const int x0 = x & 1023, y0 = y & 511;
  // Limited to one full turn of VRAM, so that the wrapped segments cannot overlap the first one.
  if (w > 1024) w = 1024;
  if (h > 512) h = 512;
  // Splits the fill at the right and bottom edges. For x0 = 1000 and w = 64, wr = 24 covers
  // columns 1000 to 1023 and wl = 40 covers 0 to 39; y0 = 500 and h = 20 give hb = 12 and ht = 8.
  // Without a wrap, wl and ht are zero or less and fill_segment drops those parts.
  const int wr = w < 1024 - x0 ? w : 1024 - x0, wl = x0 + w - 1024;
  const int hb = h < 512 - y0 ? h : 512 - y0, ht = y0 + h - 512;
  fill_segment(x0, y0, wr, hb, r, g, b);
  fill_segment(0, y0, wl, hb, r, g, b);
  fill_segment(x0, 0, wr, ht, r, g, b);
  fill_segment(0, 0, wl, ht, r, g, b);
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Same condition as for s_cpu_dirty in fill_segment, so the flag and the rectangle are set
  // together; change them together.
  if (!gl_coh_cpu_authority() && !s_depth24_skip_up) s_gpu_dirty = 1;
  // The end coordinates are passed unwrapped: the fill from 1000 with width 64 is recorded as
  // ending at 1063.
  coh_record(kCohFill, x0, y0, x0 + w - 1, y0 + h - 1);
}

// ---- VRAM traffic ------------------------------------------------------------------------------------------------
void glb_vram_write(int x, int y, uint16_t pixel) {
  if (pass_refuse_write("poke", x & 1023, y & 511, 1, 1)) return;
  depth24_upload_policy();
  // The pixel goes into the CPU copy first, and its position is then queued for upload. No GL call
  // is made here: the pixel reaches the GL copy when the queue is flushed.
  sw_vram_write(x, y, pixel);
  up_add(x & 1023, y & 511, x & 1023, y & 511);
}

uint16_t glb_vram_read(int x, int y) {
  depth24_upload_policy();
  // GL may have drawn what the CPU copy does not hold yet, so it is brought up to date before the
  // read. The transfer out and both display readers keep the same order.
  ensure_cpu();
  return sw_vram_read(x, y);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels) {
  if (pass_refuse_write("upload", x & 1023, y & 511, w, h)) return;
  depth24_upload_policy();
  // The CPU copy receives the pixels in either case; what follows decides only whether GL gets
  // them too.
  sw_vram_transfer_in(x, y, w, h, pixels);
  bool queue = true;
  // The skip needs all three: the policy flag, a thread other than the running render thread, and
  // a transfer shaped like a movie frame. A replay on the render thread therefore queues its
  // uploads.
  if (s_depth24_skip_up && !(s_rth_on && rt_on_render_thread()) && depth24_display_frame(x & 1023, y & 511, w, h)) {
    // A transfer of all VRAM carries more than the movie frame, so it is still queued, and
    // s_d24_skip_fb is marked invalid instead.
    if (w >= 1024 && h >= 512) {
      s_d24_skip_fb.valid = 0;
    } else {
      queue = false;
    }
    // Needed in both cases: without an upload, nothing else in this function would report the new
    // movie frame for presentation.
    depth24_mark_scanout_band();
  }
  if (queue) up_add_transfer(x, y, w, h);
  coh_record(kCohTransferIn, x, y, x + w - 1, y + h - 1);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* out) {
  depth24_upload_policy();
  ensure_cpu();
  sw_vram_transfer_out(x, y, w, h, out);
}

int glb_render_display(uint32_t* argb, int pitch, int x, int y, int w, int h) {
  depth24_upload_policy();
  ensure_cpu();
  return sw_render_display(argb, pitch, x, y, w, h);
}

int glb_render_display_hires(uint32_t* argb, int pitch, int x, int y, int w, int h) {
  depth24_upload_policy();
  ensure_cpu();
  return sw_render_display_hires(argb, pitch, x, y, w, h);
}

void hd_note_exec(int kind, int x, int y, int w, int h, int a, int b) {
  switch (kind) {
    case 1:
      // The recorded note carries no pixels: the texture packs read the CPU copy they are bound to.
      gpu_hd_textures_track_upload(x, y, w, h, nullptr);
      break;
    case 2:
      gpu_hd_textures_begin_upload(x, y, w, h);
      break;
    case 3:
      // The source (a, b) comes before the destination (x, y) in this call, the reverse of the
      // note's own order.
      gpu_hd_textures_begin_copy(a, b, x, y, w, h);
      break;
    case 4:
      gpu_hd_textures_end_copy();
      break;
    default:
      gpu_hd_textures_invalidate(x, y, w, h);
      break;
  }
}

// ---- Render-pass guard -------------------------------------------------------------------------------------------
int pass_refuse_write(const char* what, int x, int y, int w, int h) {
  if (!s_pass_active) return 0;
  int wx = x, wy = y, ww = w, wh = h;
  // wx, wy, ww and wh go in as the request and may come back changed. The backup uses them, while
  // the refusal message prints the rectangle asked for.
  const int policy = render_pass_vram_policy(&s_rp_journal, s_pass_x, s_pass_y, s_pass_w, s_pass_h, 1024, 512, 1,
                                             &wx, &wy, &ww, &wh);
  if (policy == 0) return 0;
  // Policy 1 allows the write once its old contents are saved. With 64 entries in use, or if a
  // backup step fails, control falls through to the refusal.
  if (policy == 1 && s_rp_journal.count < 64) {
    const int i = s_rp_journal.count;
    const int s = s_hr_scale;
    if (pass_make_color_fbo(&s_rp_hr_fbo[i], &s_rp_hr_tex[i], ww * s, wh * s, GL_RGBA8, 1) &&
        pass_make_color_fbo(&s_rp_raw_fbo[i], &s_rp_raw_tex[i], ww, wh, GL_R16UI, 0)) {
      // The backup must show VRAM as it stands just before this write, so older queued draws and
      // uploads have to land first.
      gl_flush_batches(kSiteJournalFlat, kSiteJournalTex);
      flush_cpu_upload();
      // Saves the CPU side of the region. The result must be i, because the two framebuffers were
      // made for that slot; with any other result the GPU and CPU backups would not belong
      // together.
      if (render_pass_journal_add(&s_rp_journal, s_vram, 1024, wx, wy, ww, wh) == i) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_rp_hr_fbo[i]);
        // Copies the region to the origin of the entry's own texture, here at internal resolution
        // with stencil, below at native size. OpenGL allows only GL_NEAREST for a stencil blit and
        // for the integer raw format.
        p_glBlitFramebuffer(wx * s, wy * s, (wx + ww) * s, (wy + wh) * s, 0, 0, ww * s, wh * s,
                            GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_rp_raw_fbo[i]);
        p_glBlitFramebuffer(wx, wy, wx + ww, wy + wh, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ++s_pass_journaled;
        return 0;
      }
    }
  }
  if (s_pass_refused++ < 8)
    fprintf(stderr, "tovrik: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n", what, x, y, w, h, s_pass_x,
            s_pass_y, s_pass_w, s_pass_h);
  return 1;
}

// ---- Table -------------------------------------------------------------------------------------------------------
extern "C" const GpuRenderBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_fill_rect,
    glb_copy_rect_slot,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_view,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
    glb_set_depth_triangle,
    nullptr,  // hd_texture_note: only the recording table has it
    nullptr,  // vram_upload_open: likewise
    glb_wide_feedback_rect,
};

// While the render thread runs the front end records through GL_RT_BACKEND instead.
const GpuRenderBackend* gl_backend_get(void) { return s_rth_on ? &GL_RT_BACKEND : &GL_BACKEND; }
