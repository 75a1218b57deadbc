// Loading of the GL entry points beyond OpenGL 1.1 through SDL into the p_gl pointers, and the framebuffer-bind
// redirect that stands in p_glBindFramebuffer's place. Called by the context set-up on the main thread; the
// redirect runs on whichever thread owns the context.
#include <string.h>

#include "gl/gl_present_thread.h"
#include "gl/gl_sdl.h"
#include "gl/gl_state.h"

extern "C" {
#define TOVRIK_GL_DEFINE(type, name) type p_##name = nullptr;
TOVRIK_GL_REQUIRED(TOVRIK_GL_DEFINE)
TOVRIK_GL_OPTIONAL(TOVRIK_GL_DEFINE)
#undef TOVRIK_GL_DEFINE
PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw = nullptr;

// While the present thread runs, whatever draws "to the window" on the render side draws into the current present
// slot instead; the present thread copies it to the window. Without it every bind goes straight to the driver.
void APIENTRY gl_bind_fb_redirect(GLenum target, GLuint fb) {
  if (fb == 0 && s_pt_on) fb = pt_target_fbo();
  if (p_glBindFramebuffer_raw) p_glBindFramebuffer_raw(target, fb);
}
}

namespace {
void* load(const char* name, bool required) {
  if (required && g_gl_test_unresolved_entry && strcmp(g_gl_test_unresolved_entry, name) == 0) return nullptr;
  return glsdl_proc_address(name);
}
}  // namespace

int gl_load_entry_points(void) {
  bool ok = true;
#define TOVRIK_GL_LOAD_REQUIRED(type, name)                 \
  p_##name = reinterpret_cast<type>(load(#name, true));     \
  if (!p_##name) ok = false;
#define TOVRIK_GL_LOAD_OPTIONAL(type, name) p_##name = reinterpret_cast<type>(load(#name, false));
  TOVRIK_GL_REQUIRED(TOVRIK_GL_LOAD_REQUIRED)
  TOVRIK_GL_OPTIONAL(TOVRIK_GL_LOAD_OPTIONAL)
#undef TOVRIK_GL_LOAD_REQUIRED
#undef TOVRIK_GL_LOAD_OPTIONAL
  // The driver's bind is kept for the redirect, which never wraps itself (a second set-up finds it installed).
  if (p_glBindFramebuffer && p_glBindFramebuffer != &gl_bind_fb_redirect) {
    p_glBindFramebuffer_raw = p_glBindFramebuffer;
    p_glBindFramebuffer = &gl_bind_fb_redirect;
  }
  return ok ? 1 : 0;
}
