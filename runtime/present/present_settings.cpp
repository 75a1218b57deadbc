// The settings that shape a presented picture: display aspect, scanlines, bezel artwork, the CPU-frame filter and
// chroma smoothing, the 24-bit display note and post gamma; and the HD movie diagnostics forwarded from here. The host
// front end pushes them at start and on change; the setters take the context guard, the getters read single words.
// Emulation thread.
#include <math.h>
#include <string.h>

#include "gl/gl_rt.h"
#include "gl/gl_state.h"
#include "hdtex/gpu_fmv_hd.h"
#include "present/present_paths.h"

extern "C" {
int32_t s_aspect_num = 4, s_aspect_den = 3, s_scanline_on = 0;
float s_scanline_strength = 0.5f, s_present_gamma = 1.0f;
GLuint s_bezel_tex = 0;
int32_t s_fmv_filter_cfg = 0, s_fmv_chroma = 0, s_present_d24 = 0, s_present_movie = 0;
uint64_t s_fmv_chroma_frames = 0;

void gl_renderer_set_display_aspect(int num, int den) {
  gl_rth_acquire("set_display_aspect");
  if (num > 0 && den > 0) {
    s_aspect_num = num;
    s_aspect_den = den;
  } else {
    s_aspect_num = 4;
    s_aspect_den = 3;
  }
}

void gl_renderer_set_scanlines(int on, float strength) {
  gl_rth_acquire("set_scanlines");
  s_scanline_on = on != 0;
  // NaN compares false both ways: it would survive a min/max pair, so it becomes 0 explicitly.
  s_scanline_strength = strength > 0.0f ? (strength < 1.0f ? strength : 1.0f) : 0.0f;
}

int gl_renderer_get_scanlines(float* strength) {
  if (strength) *strength = s_scanline_strength;
  return s_scanline_on;
}

int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h) {
  gl_rth_acquire("set_bezel");
  // Without a context the old name belongs to a context that is gone: it is forgotten, never passed to GL.
  if (s_bezel_tex && s_ctx) glDeleteTextures(1, &s_bezel_tex);
  s_bezel_tex = 0;
  if (!rgba || w <= 0 || h <= 0) return 1;
  if (!s_ctx || !s_raster_ok) return 0;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  if (!tex) return 0;
  p_glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex);
  present_tex_params(GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  s_bezel_tex = tex;
  return 1;
}

int gl_renderer_has_bezel(void) { return s_bezel_tex != 0; }

void gl_renderer_set_fmv_filter(uint32_t mode) {
  gl_rth_acquire("set_fmv_filter");
  if (mode <= 3) s_fmv_filter_cfg = (int32_t)mode;
}

void gl_renderer_set_fmv_chroma_smoothing(int on) {
  gl_rth_acquire("fmv_chroma");
  s_fmv_chroma = on != 0;
}

int gl_renderer_fmv_chroma_smoothing(void) { return s_fmv_chroma; }

uint64_t gl_renderer_fmv_chroma_frames(void) {
  gl_rth_acquire("fmv_chroma_stats");
  return s_fmv_chroma_frames;
}

void gl_renderer_note_present_depth24(int depth24) {
  gl_rth_acquire("present_d24");
  s_present_d24 = depth24 != 0;
}

void gl_renderer_note_present_movie(int movie) {
  gl_rth_acquire("present_movie");
  s_present_movie = movie != 0;
}

// No GL is involved: the render thread keeps the context (this is asked at every present while a movie plays).
int gl_renderer_fmv_hd_available(void) { return gpu_fmv_hd_available(); }

void gl_renderer_set_post_gamma(float gamma) {
  gl_rth_acquire("set_post_gamma");
  if (!isfinite(gamma)) gamma = 1.0f;
  gamma = gamma < 0.5f ? 0.5f : gamma > 3.0f ? 3.0f : gamma;
  if (fabsf(gamma - 1.0f) <= 0.005f) gamma = 1.0f;
  if (gamma == s_present_gamma) return;
  s_present_gamma = gamma;
  // The change must show at once: nothing presented before it may be skipped or held.
  memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
  s_last_present_path = kPresentNone;
  s_force_present_remaining = 2;
  hold_drop();
}

float gl_renderer_get_post_gamma(void) { return s_present_gamma; }

int gl_renderer_fmv_hd_debug_json(char* buffer, uint64_t size) {
  gl_rth_acquire("fmv_hd_debug_json");
  return gpu_fmv_hd_debug_json(buffer, size);
}

int gl_renderer_fmv_hd_recent_json(char* buffer, uint64_t size) { return gpu_fmv_hd_recent_json(buffer, size); }
}
