// The present thread on the renderer's side: the slot framebuffers drawn into in place of the window, and the
// set-up and teardown the render-thread start and stop perform (shared context, slot format, the thread with
// presentation's callbacks). Render thread, or the thread that starts and stops it.
#include <stdio.h>

#include "gl/gl_present_thread.h"
#include "gl/gl_rth.h"
#include "gl/gl_sdl.h"
#include "gl/gl_state.h"
#include "present/present_thread_cb.h"

GLenum s_pt_format = GL_RGBA8;

namespace {
void delete_slot(int s) {
  if (s_pts_fbo[s]) p_glDeleteFramebuffers(1, &s_pts_fbo[s]);
  if (s_pts_rb[s]) p_glDeleteRenderbuffers(1, &s_pts_rb[s]);
  if (s_pts_tex[s]) glDeleteTextures(1, &s_pts_tex[s]);
  s_pts_fbo[s] = s_pts_rb[s] = s_pts_tex[s] = 0;
  s_pts_w[s] = s_pts_h[s] = 0;
}

// The slot format follows the window: an alpha channel only when the default framebuffer has one (or when its
// depth cannot be told), so the copy to the window converts nothing.
GLenum choose_format() {
  using QueryFn = void(APIENTRY*)(GLenum, GLenum, GLenum, GLint*);
  static QueryFn query =
      reinterpret_cast<QueryFn>(glsdl_proc_address("glGetFramebufferAttachmentParameteriv"));
  p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint alpha = 8;
  if (query) query(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
  const bool failed = glGetError() != GL_NO_ERROR;
  return failed || alpha > 0 ? GL_RGBA8 : GL_RGB8;
}
}  // namespace

GLuint pt_target_fbo(void) {
  const int s = pt_current();
  if (s < 0) return 0;
  int w = 1, h = 1;
  glsdl_drawable_size(s_win, &w, &h);
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (s_pts_fbo[s] && s_pts_w[s] == w && s_pts_h[s] == h) return s_pts_fbo[s];
  GLint tex = 0, rb = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
  delete_slot(s);
  glGenTextures(1, &s_pts_tex[s]);
  glBindTexture(GL_TEXTURE_2D, s_pts_tex[s]);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, (GLint)s_pt_format, w, h, 0, s_pt_format == GL_RGB8 ? GL_RGB : GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  p_glGenRenderbuffers(1, &s_pts_rb[s]);
  p_glBindRenderbuffer(GL_RENDERBUFFER, s_pts_rb[s]);
  p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  // The caller's binding stays: the new framebuffer is attached through the draw target only when it is the one
  // being bound (the redirect binds it right after).
  GLint draw = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  p_glGenFramebuffers(1, &s_pts_fbo[s]);
  p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, s_pts_fbo[s]);
  p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[s], 0);
  p_glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_pts_rb[s]);
  if (p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    printf("tovrik: present thread: slot FBO incomplete\n");
  p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, (GLuint)draw);
  glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
  p_glBindRenderbuffer(GL_RENDERBUFFER, (GLuint)rb);
  s_pts_w[s] = w;
  s_pts_h[s] = h;
  ++s_pts_gen[s];
  return s_pts_fbo[s];
}

void pt_setup(void) {
  if (!s_pt_want || s_pt_on || !s_win || !s_ctx) return;
  if (!p_glFenceSync || !p_glWaitSync || !p_glDeleteSync) {
    printf("tovrik: present thread: no sync objects; swaps stay on the render thread\n");
    return;
  }
  s_pt_format = choose_format();
  // Sharing is asked for this one creation only: later contexts of the process share nothing by accident.
  glsdl_request_sharing(1);
  s_pt_ctx = glsdl_create_context(s_win);
  glsdl_request_sharing(0);
  if (!s_pt_ctx) {
    printf("tovrik: present thread: shared context failed (%s); swaps stay on the render thread\n",
            glsdl_error());
    glsdl_make_current(s_win, s_ctx);
    return;
  }
  glsdl_make_current(s_win, nullptr);
  glsdl_make_current(s_win, s_ctx);
  for (int i = 0; i < kGlPresentSlots; ++i) {
    s_pts_fbo[i] = s_pts_rb[i] = s_pts_tex[i] = 0;
    s_pts_w[i] = s_pts_h[i] = 0;
  }
  // The present side's read framebuffers were released with its last context (pt_cb_ctx with bind 0).
  const PtStartConfig c{s_pt_slots, pt_cb_ctx, pt_cb_present, pt_cb_dispose, nullptr};
  if (pt_start(&c)) {
    s_pt_on = 1;
    printf("tovrik: present thread on (%d slots)\n", s_pt_slots);
    return;
  }
  printf("tovrik: present thread: start failed; swaps stay on the render thread\n");
  glsdl_delete_context(s_pt_ctx);
  s_pt_ctx = nullptr;
  glsdl_make_current(s_win, s_ctx);
}

void pt_end(void) {
  if (!s_pt_on) return;
  glFlush();
  pt_stop();
  s_pt_on = 0;
  for (int i = 0; i < kGlPresentSlots; ++i)
    if (s_pts_fbo[i]) delete_slot(i);
  glsdl_delete_context(s_pt_ctx);
  s_pt_ctx = nullptr;
  glsdl_make_current(s_win, s_ctx);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
