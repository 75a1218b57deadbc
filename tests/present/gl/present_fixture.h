// Shared by presentation's GL tests: small GL surfaces with known colour and stencil, read-backs, a hidden-window
// renderer at a chosen scale (optionally in high-resolution window mode), and running a step on the ring's render
// thread with the renderer's context, as the render thread will. Main thread of the test program.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "gl/gl_coherence.h"
#include "gl/gl_rt.h"
#include "gl/gl_sdl.h"
#include "gl/gl_state.h"
#include "present/present_paths.h"
#include "support/gl_fixture.h"

namespace pres {

// RGBA8 texels as little-endian words: r | g << 8 | b << 16 | a << 24.
inline uint32_t rgba(int r, int g, int b, int a) {
  return (uint32_t)(r & 255) | (uint32_t)(g & 255) << 8 | (uint32_t)(b & 255) << 16 | (uint32_t)(a & 255) << 24;
}

struct Surface {
  GLuint tex = 0, rb = 0, fbo = 0;
  int w = 0, h = 0;
};

inline void upload(GLuint tex, int x, int y, int w, int h, const std::vector<uint32_t>& px) {
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
}

// A w x h RGBA8 surface filled by texel(x, y), with a depth-stencil buffer when asked.
inline Surface surface(int w, int h, bool depth_stencil, const std::function<uint32_t(int, int)>& texel) {
  Surface s;
  s.w = w;
  s.h = h;
  s.tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  glBindTexture(GL_TEXTURE_2D, 0);
  std::vector<uint32_t> px((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[(size_t)y * w + x] = texel(x, y);
  upload(s.tex, 0, 0, w, h, px);
  if (depth_stencil) {
    p_glGenRenderbuffers(1, &s.rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, s.rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  EXPECT_EQ(make_fbo(&s.fbo, s.tex, s.rb), 1);
  return s;
}

inline void release(Surface& s) {
  if (s.fbo) p_glDeleteFramebuffers(1, &s.fbo);
  if (s.rb) p_glDeleteRenderbuffers(1, &s.rb);
  if (s.tex) glDeleteTextures(1, &s.tex);
  s = Surface{};
}

inline std::vector<uint32_t> read_colour(GLuint fbo, int x, int y, int w, int h) {
  std::vector<uint32_t> px((size_t)w * h);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return px;
}

// Depth (24 high bits) and stencil (8 low bits) of each pixel.
inline std::vector<uint32_t> read_depth_stencil(GLuint fbo, int x, int y, int w, int h) {
  std::vector<uint32_t> ds((size_t)w * h);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(x, y, w, h, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, ds.data());
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return ds;
}

inline std::vector<uint8_t> read_stencil(GLuint fbo, int x, int y, int w, int h) {
  std::vector<uint8_t> st((size_t)w * h);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return st;
}

// Fills the stencil of `fbo` (w x h) in square blocks of `block` pixels, block (bx, by) with value(bx, by).
inline void plant_stencil(GLuint fbo, int w, int h, int block, const std::function<int(int, int)>& value) {
  p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glEnable(GL_SCISSOR_TEST);
  glStencilMask(0xFF);
  for (int by = 0; by * block < h; ++by)
    for (int bx = 0; bx * block < w; ++bx) {
      glScissor(bx * block, by * block, block, block);
      glClearStencil(value(bx, by));
      glClear(GL_STENCIL_BUFFER_BIT);
    }
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Brings the renderer up at `scale` (window mode forced or forbidden), starting from a clean slate.
inline int renderer_at(int scale, bool window_mode) {
  setenv("PSX_GL_HIRES_WINDOW", window_mode ? "1" : "0", 1);
  const int ok = gl_test_renderer_restart(scale);
  unsetenv("PSX_GL_HIRES_WINDOW");
  return ok;
}

// The picture as the present path draws it by default: 4:3, no scanlines, gamma 1, no bezel.
inline void plain_picture() {
  gl_renderer_set_display_aspect(4, 3);
  gl_renderer_set_scanlines(0, 0.5f);
  gl_renderer_set_post_gamma(1.0f);
  gl_renderer_set_bezel(nullptr, 0, 0);
}

// ---- The render thread ----------------------------------------------------------------------------------------
struct RenderStep {
  void (*fn)(void*);
  void* arg;
};

inline void step_exec(void*, const RtCommandHeader*, const uint8_t* payload) {
  RenderStep s;
  memcpy(&s, payload, sizeof s);
  s.fn(s.arg);
}

inline void renderer_ctx(void*, int bind) {
  if (bind) {
    glsdl_make_current(s_win, s_ctx);
  } else {
    glFinish();
    glsdl_make_current(s_win, nullptr);
  }
}

// Starts the ring with the renderer's context on its render thread. 1 when it runs.
inline int render_thread_start() {
  RtStartConfig c{1u << 20, 2, step_exec, renderer_ctx, nullptr, nullptr};
  return rt_start(&c);
}

// Runs fn(arg) on the render thread and waits until it has run.
inline void on_render_thread(void (*fn)(void*), void* arg) {
  uint8_t* p = rt_cmd_begin(1, 0, sizeof(RenderStep));
  ASSERT_NE(p, nullptr);
  const RenderStep s{fn, arg};
  memcpy(p, &s, sizeof s);
  rt_cmd_commit();
  rt_drain();
}

// Object queries the renderer does not load for itself.
inline bool is_framebuffer(GLuint fbo) {
  static auto fn = reinterpret_cast<PFNGLISFRAMEBUFFERPROC>(glsdl_proc_address("glIsFramebuffer"));
  return fn && fn(fbo) == GL_TRUE;
}
inline bool is_sync(uint64_t sync) {
  static auto fn = reinterpret_cast<PFNGLISSYNCPROC>(glsdl_proc_address("glIsSync"));
  return fn && fn(reinterpret_cast<GLsync>(static_cast<uintptr_t>(sync))) == GL_TRUE;
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace pres
