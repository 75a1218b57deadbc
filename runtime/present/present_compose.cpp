// Window composition after a present chose its frame: the present program's textured rectangle (with the automatic
// area resolve of shrunk pictures), the bezel in the letterbox margins, the on-screen display images, screenshots
// (single shots and bursts, written as PNG to a temporary name and renamed when complete) and the hand-over to the
// swap. Runs inside a present that holds the GL context (emulation thread or render thread); the screenshot state is
// used only from the presenting thread.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "gl/gl_fill.h"
#include "gl/gl_rt.h"
#include "gl/gl_rth.h"
#include "gl/gl_state.h"
#include "host/host_hooks.h"
#include "host/osd.h"
#include "platform/plat_file.h"
#include "present/fg_tick.h"
#include "present/png_write.h"
#include "present/present_commands.h"
#include "present/present_hook_calls.h"
#include "present/present_paths.h"
#include "present/present_swap.h"
#include "state/rewind.h"

namespace {
GLuint s_osd_tex = 0;
int s_osd_tw = 0, s_osd_th = 0;

// Screenshots: the two switches read once, and the burst in progress.
int s_shot_env = 0;  // 0 unread, 1 read
int s_shot_generated_only = 0;
int s_burst_n = 0;
uint8_t** s_burst_px = nullptr;
char* s_burst_kind = nullptr;
uint64_t s_burst_flips[240];
int s_burst_i = 0, s_burst_w = 0, s_burst_h = 0;
char s_burst_path[512];

// ---- Screenshots --------------------------------------------------------------------------------------------------
void read_env() {
  if (s_shot_env) return;
  s_shot_env = 1;
  const char* g = getenv("PSX_PRESENT_SHOT_GENERATED");
  s_shot_generated_only = g && *g && *g != '0';
  const char* b = getenv("PSX_PRESENT_SHOT_BURST");
  long n = b ? strtol(b, nullptr, 10) : 0;
  n = n < 0 ? 0 : n > 240 ? 240 : n;
  s_burst_n = (int)n;
  if (s_burst_n > 0) {
    s_burst_px = static_cast<uint8_t**>(calloc((size_t)s_burst_n, sizeof(uint8_t*)));
    s_burst_kind = static_cast<char*>(calloc((size_t)s_burst_n, 1));
    if (!s_burst_px || !s_burst_kind) {
      free(s_burst_px);
      free(s_burst_kind);
      s_burst_px = nullptr;
      s_burst_kind = nullptr;
      s_burst_n = 0;
    }
  }
}

// Linux overcommits: an allocation beyond what is free would succeed and the process be killed on first touch, so
// a request larger than the memory the system reports available counts as failed.
uint8_t* alloc_image(size_t bytes) {
  const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0 && bytes > (size_t)pages * (size_t)page) return nullptr;
  return static_cast<uint8_t*>(malloc(bytes));
}

// A screenshot's read-back waits for the picture to be drawn and copies the window, and the end of a burst writes
// its files: costs of the one who asked for the pictures, which the render thread's timing of the real frame (read
// by frame generation's planning) does not carry, so that taking pictures does not change what is planned.
struct UntimedShot {
  int paused = rt_on_render_thread() ? rth_frame_timing_pause() : 0;
  ~UntimedShot() {
    if (paused) rth_frame_timing_resume();
  }
};

// The window as RGB rows, bottom row first (as GL reads it).
uint8_t* read_window(int w, int h) {
  const UntimedShot untimed;
  uint8_t* px = alloc_image((size_t)w * h * 3);
  if (!px) return nullptr;
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(s_pt_on ? GL_COLOR_ATTACHMENT0 : GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl_fill_note(kFillShot, w, h, (uint64_t)w * (uint64_t)h);
  return px;
}

// Rows reversed (top first) and written through a temporary name.
bool write_bottom_up(const char* path, const uint8_t* px, int w, int h) {
  const size_t row = (size_t)w * 3;
  uint8_t* top = alloc_image(row * h);
  if (!top) return false;
  for (int y = 0; y < h; ++y) memcpy(top + row * y, px + row * (h - 1 - y), row);
  const bool ok = png_write_rgb_file(path, top, w, h, nullptr);
  free(top);
  return ok;
}

void burst_capture(int w, int h) {
  uint8_t* px = read_window(w, h);
  if (!px) {
    s_burst_n = s_burst_i;  // capturing stops; what is held is written
    return;
  }
  s_burst_px[s_burst_i] = px;
  s_burst_kind[s_burst_i] = fg_presenting() ? 'g' : 'r';
  s_burst_flips[s_burst_i] = fg_presented_flips();
  ++s_burst_i;
}

void burst_finish(int wanted) {
  const UntimedShot untimed;
  bool all = s_burst_i == wanted;
  for (int i = 0; i < s_burst_i; ++i) {
    char name[600];
    snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png", s_burst_path, i, s_burst_kind[i],
             (unsigned long long)s_burst_flips[i]);
    if (!write_bottom_up(name, s_burst_px[i], s_burst_w, s_burst_h)) all = false;
    free(s_burst_px[i]);
    s_burst_px[i] = nullptr;
  }
  s_burst_i = 0;
  present_shot_done(all ? 1 : 0);
}

void screenshots(int ww, int wh) {
  read_env();
  static int s_burst_wanted = 0;
  if (s_burst_n > 0 || s_burst_i > 0) {
    if (s_burst_i == 0) {
      char path[512];
      if (!present_shot_take(path, sizeof path)) return;
      if (ww <= 0 || wh <= 0) {
        present_shot_done(0);
        return;
      }
      memcpy(s_burst_path, path, sizeof path);
      s_burst_w = ww;
      s_burst_h = wh;
      s_burst_wanted = s_burst_n;
      burst_capture(ww, wh);
    } else if (ww != s_burst_w || wh != s_burst_h) {
      s_burst_n = s_burst_i;  // the window changed size: the burst ends with what it holds
    } else {
      burst_capture(ww, wh);
    }
    if (s_burst_i >= s_burst_n || s_burst_i >= s_burst_wanted) {
      const int wanted = s_burst_wanted;
      burst_finish(wanted);
      s_burst_n = wanted;  // the next burst may capture as many again
    }
    return;
  }
  if (s_shot_generated_only && !fg_presenting()) return;
  char path[512];
  if (!present_shot_take(path, sizeof path)) return;
  bool ok = false;
  if (ww > 0 && wh > 0) {
    uint8_t* px = read_window(ww, wh);
    ok = px && write_bottom_up(path, px, ww, wh);
    free(px);
  }
  present_shot_done(ok ? 1 : 0);
}

// The on-screen display image of layer `i`: the host's, or on the render thread during a replay the recorded copy.
bool layer_image(int i, const uint32_t** px, int32_t* w, int32_t* h) {
  if (rt_on_render_thread() && s_rth_ov.active) {
    *px = s_rth_ov.image[i];
    *w = s_rth_ov.image_w[i];
    *h = s_rth_ov.image_h[i];
  } else {
    *px = nullptr;
    *w = *h = 0;
    switch (i) {
      case 0: host_osd_image(px, w, h); break;
      case 1: host_osd_volume_image(px, w, h); break;
      case 2: psx_rewind_overlay_image(px, w, h); break;
      default: psx_host_menu_overlay_image(px, w, h); break;
    }
  }
  return *px && *w > 0 && *h > 0;
}

float rewind_slide() { return rt_on_render_thread() && s_rth_ov.active ? s_rth_ov.rewind_slide : psx_rewind_slide(); }

void draw_layers(int ww, int wh) {
  int k = wh / 480;
  k = k < 1 ? 1 : k > 8 ? 8 : k;
  const int margin = 8 * k;
  const uint32_t* px;
  int32_t iw, ih;
  if (layer_image(0, &px, &iw, &ih)) gl_draw_osd_image(px, iw, ih, k * iw, k * ih, margin, margin, ww, wh);
  if (layer_image(1, &px, &iw, &ih)) {
    int x = ww - (k * iw + margin);
    if (x <= 0) x = margin;
    const int y = wh > k * ih ? (wh - k * ih) / 2 : margin;
    gl_draw_osd_image(px, iw, ih, k * iw, k * ih, x, y, ww, wh);
  }
  if (layer_image(2, &px, &iw, &ih)) {
    const int hh = (int64_t)ih * wh >= 3840 ? (int)((int64_t)ih * wh / 480) : ih;
    const int top = wh - (int)(rewind_slide() * hh + 0.5f);
    gl_draw_osd_image(px, iw, ih, ww, hh, 0, top, ww, wh);
  }
  if (layer_image(3, &px, &iw, &ih)) gl_draw_osd_image(px, iw, ih, ww, wh, 0, 0, ww, wh);
  psx_host_hud_draw(ww, wh);
  psx_host_overlay_draw(ww, wh);
}
}  // namespace

extern "C" {
void present_uniform_i(GLint loc, int v) {
  if (loc >= 0) p_glUniform1i(loc, v);
}
void present_uniform_f(GLint loc, float v) {
  if (loc >= 0) p_glUniform1f(loc, v);
}
void present_uniform_2f(GLint loc, float a, float b) {
  if (loc >= 0) p_glUniform2f(loc, a, b);
}

void present_fill_window(int kind, int x, int y, int w, int h) {
  int ww, wh;
  present_window_size(&ww, &wh);
  gl_fill_note_rect(kind, ww, wh, x, y, w, h);
}

void present_draw_triangle(void) {
  p_glBindVertexArray(s_present_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  p_glBindVertexArray(0);
}

void present_use_plain_program(void) {
  p_glUseProgram(s_present_plain_prog);
  present_uniform_i(s_present_plain_uTex, 0);
  if (s_present_plain_uUvRect >= 0) p_glUniform4f(s_present_plain_uUvRect, 0.0f, 0.0f, 1.0f, 1.0f);
}

bool present_effects_off(int sharp, int chroma, bool scanlines, float gamma) {
  return s_present_plain_prog && sharp == 0 && !chroma && !scanlines && (gamma <= 0.0f || gamma == 1.0f);
}

GLint present_use_lines_program(bool scanlines, float lines, float scale, float gamma) {
  p_glUseProgram(s_present_lines_prog);
  present_uniform_i(s_present_lines_uTex, 0);
  present_uniform_f(s_present_lines_uGamma, gamma);
  present_uniform_i(s_present_lines_uScanline, scanlines ? 1 : 0);
  if (scanlines) {
    present_uniform_f(s_present_lines_uScanlineStrength, s_scanline_strength);
    present_uniform_f(s_present_lines_uScanlineLines, lines);
    present_uniform_f(s_present_lines_uScanlineScale, scale);
  }
  return s_present_lines_uUvRect;
}

void present_tex_params(GLint filter) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void present_clear_margins(int win_w, int win_h, int x, int y, int w, int h) {
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, win_w, win_h);
  if (x <= 0 && y <= 0 && x + w >= win_w && y + h >= win_h) return;
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // The picture is drawn over its own rectangle: only the bands around it need the black (below, above, left and
  // right of it), and an empty picture leaves the whole window as margin.
  const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  const int x1 = x + w > win_w ? win_w : x + w, y1 = y + h > win_h ? win_h : y + h;
  if (w <= 0 || h <= 0 || x1 <= x0 || y1 <= y0) {
    glClear(GL_COLOR_BUFFER_BIT);
    gl_fill_note(kFillClear, win_w, win_h, (uint64_t)win_w * (uint64_t)win_h);
    return;
  }
  const int bands[4][4] = {{0, 0, win_w, y0}, {0, y1, win_w, win_h - y1}, {0, y0, x0, y1 - y0},
                           {x1, y0, win_w - x1, y1 - y0}};
  glEnable(GL_SCISSOR_TEST);
  for (const auto& b : bands) {
    if (b[2] <= 0 || b[3] <= 0) continue;
    glScissor(b[0], b[1], b[2], b[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    gl_fill_note(kFillClear, win_w, win_h, (uint64_t)b[2] * (uint64_t)b[3]);
  }
  glDisable(GL_SCISSOR_TEST);
}

void present_swap_counted(void) {
  latency_ring_mark(2);
  gl_swap_with_osd();
  latency_ring_mark(3);
  ++s_probe_swap;
}

void present_target_quad(GLuint tex, float tex_w, float tex_h, int sx, int sy, int sw, int sh, int linear, int wx,
                         int wy, int ww, int wh, int top_down, int apply_gamma, int scale) {
  const bool down = scale >= 2 && ww > 0 && wh > 0 && sw > 0 && sh > 0 &&
                    ((float)scale * sw / ww > 1.25f || (float)scale * sh / wh > 1.25f);
  const float gamma = apply_gamma ? s_present_gamma : 1.0f;
  const bool lines = top_down && s_scanline_on && tex_h > 0 && wh > 0 && sh > 0;
  const bool plain = present_effects_off(down ? 3 : 0, 0, lines, gamma);
  // Scanlines and gamma alone go through their own program: the full one pays every effect's texture reads.
  const bool light = !plain && !down && s_present_lines_prog;
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glViewport(wx, wy, ww, wh);
  p_glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex);
  const GLint f = linear || down ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  GLint uv = s_present_uUvRect;
  if (plain) {
    p_glUseProgram(s_present_plain_prog);
    present_uniform_i(s_present_plain_uTex, 0);
    uv = s_present_plain_uUvRect;
  } else if (light) {
    uv = present_use_lines_program(lines, tex_h, lines ? (float)wh / sh : 1.0f, gamma);
  } else {
    p_glUseProgram(s_present_prog);
    present_uniform_i(s_present_uTex, 0);
    present_uniform_f(s_present_uGamma, gamma);
    present_uniform_i(s_present_uChroma, 0);
    if (down) {
      present_uniform_i(s_present_uSharp, 3);
      present_uniform_2f(s_present_uTexSize, tex_w * scale, tex_h * scale);
      present_uniform_2f(s_present_uSharpScale, (float)ww / ((float)scale * sw), (float)wh / ((float)scale * sh));
    } else {
      present_uniform_i(s_present_uSharp, 0);
    }
    present_uniform_i(s_present_uScanline, lines ? 1 : 0);
    if (lines) {
      present_uniform_f(s_present_uScanlineStrength, s_scanline_strength);
      present_uniform_f(s_present_uScanlineLines, tex_h);
      present_uniform_f(s_present_uScanlineScale, (float)wh / sh);
    }
  }
  const float k = scale >= 2 ? 0.5f / scale : 0.5f;
  float top = (sy + k) / tex_h, bottom = (sy + sh - k) / tex_h;
  if (!top_down) {
    const float t = top;
    top = bottom;
    bottom = t;
  }
  if (uv >= 0) p_glUniform4f(uv, (sx + k) / tex_w, top, (sx + sw - k) / tex_w, bottom);
  present_draw_triangle();
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glUseProgram(0);
  present_fill_window(kFillCompose, wx, wy, ww, wh);
}

void present_bezel(int win_w, int win_h, int x, int y, int w, int h) {
  if (win_w <= 0 || win_h <= 0 || !s_bezel_tex) return;
  if (x <= 0 && y <= 0 && w >= win_w && h >= win_h) return;
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glViewport(0, 0, win_w, win_h);
  p_glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
  present_use_plain_program();
  present_draw_triangle();
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glUseProgram(0);
  gl_fill_note(kFillBezel, win_w, win_h, (uint64_t)win_w * (uint64_t)win_h);
}

void gl_draw_osd_image(const uint32_t* pixels, int iw, int ih, int dw, int dh, int x, int y, int win_w, int win_h) {
  if (win_w <= 0 || win_h <= 0 || iw <= 0 || ih <= 0 || dw <= 0 || dh <= 0 || !pixels || !s_present_prog) return;
  p_glActiveTexture(GL_TEXTURE0);
  if (!s_osd_tex) {
    glGenTextures(1, &s_osd_tex);
    glBindTexture(GL_TEXTURE_2D, s_osd_tex);
    present_tex_params(GL_NEAREST);
  }
  glBindTexture(GL_TEXTURE_2D, s_osd_tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (iw == s_osd_tw && ih == s_osd_th) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, iw, ih, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, iw, ih, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    s_osd_tw = iw;
    s_osd_th = ih;
  }
  if (x + dw > win_w) dw = win_w - x;
  if (y + dh > win_h) dh = win_h - y;
  if (dw <= 0 || dh <= 0) {
    glBindTexture(GL_TEXTURE_2D, 0);
    return;
  }
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  if (p_glBlendEquationSeparate) p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glViewport(x, win_h - y - dh, dw, dh);
  present_use_plain_program();
  present_draw_triangle();
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glUseProgram(0);
  gl_fill_note_rect(kFillOsd, win_w, win_h, x, win_h - y - dh, dw, dh);
}

void gl_swap_with_osd(void) {
  int ww, wh;
  present_window_size(&ww, &wh);
  if (s_present_prog && s_ctx && ww > 0 && wh > 0) draw_layers(ww, wh);
  if (!rt_on_render_thread()) host_osd_present_done();
  // Frame generation holds this real frame back and shows it at its due time: a screenshot takes it then, after the
  // generated frames shown before it.
  if (s_fg_capture_real && ww > 0 && wh > 0 && fg_keep_real()) return;
  screenshots(ww, wh);
  gl_swap_now();
}

void present_swap_kept(void) {
  int ww, wh;
  present_window_size(&ww, &wh);
  screenshots(ww, wh);
  gl_swap_now();
}

void present_compose_release(void) {
  if (s_osd_tex) glDeleteTextures(1, &s_osd_tex);
  present_compose_forget();
}

void present_compose_forget(void) {
  s_osd_tex = 0;
  s_osd_tw = s_osd_th = 0;
  for (int i = 0; i < s_burst_i; ++i) free(s_burst_px[i]), s_burst_px[i] = nullptr;
  s_burst_i = 0;
}

void present_compose_reread_env(void) {
  present_compose_forget();
  free(s_burst_px);
  free(s_burst_kind);
  s_burst_px = nullptr;
  s_burst_kind = nullptr;
  s_burst_n = 0;
  s_shot_env = 0;
}
}
