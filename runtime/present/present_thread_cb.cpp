// The present thread's callbacks: its context (bind and release), the slot present (fence wait, copy to the window,
// swap, fence) and the fence disposal. Present thread only; the read framebuffers and the interval copy are its
// own, the slot textures are shared objects ordered by the submit and leftover fences.
#include "present/present_thread_cb.h"

#include <stdint.h>

#include "gl/gl_sdl.h"
#include "gl/gl_state.h"
#include "present/present_swap.h"

namespace {
// Framebuffer objects are not shared between contexts (textures are): each slot gets a read framebuffer on the
// present context, re-attached whenever the render side re-created the slot's texture.
GLuint s_ptp_fbo[kGlPresentSlots] = {};
uint32_t s_ptp_gen[kGlPresentSlots] = {};
int64_t s_ptp_interval_gen = -1;  // the generation applied here; -1 applies the interval at the next present

GLsync as_sync(uint64_t v) { return reinterpret_cast<GLsync>(static_cast<uintptr_t>(v)); }

// The driver's bind: on this thread "the window" is the real window, never a slot.
void bind_raw(GLenum target, GLuint fb) { p_glBindFramebuffer_raw(target, fb); }
}  // namespace

int pt_cb_ctx(void*, int bind) {
  if (bind) {
    if (!s_pt_ctx || !s_win || !glsdl_make_current(s_win, s_pt_ctx)) return 0;
    s_ptp_interval_gen = -1;
    return 1;
  }
  for (int i = 0; i < kGlPresentSlots; ++i) {
    if (s_ptp_fbo[i]) p_glDeleteFramebuffers(1, &s_ptp_fbo[i]);
    s_ptp_fbo[i] = 0;
    s_ptp_gen[i] = 0;
  }
  glFinish();
  glsdl_make_current(s_win, nullptr);
  return 1;
}

uint64_t pt_cb_present(void*, int slot, uint64_t fence) {
  // 1. A changed interval reaches this context at its next present.
  const uint32_t gen = __atomic_load_n(&s_pt_interval_gen, __ATOMIC_ACQUIRE);
  if (s_ptp_interval_gen != (int64_t)gen) {
    s_ptp_interval_gen = gen;
    const int interval = __atomic_load_n(&s_swap_interval, __ATOMIC_RELAXED);
    if (!glsdl_set_swap_interval(interval) && interval < 0) glsdl_set_swap_interval(1);
  }
  // 2. The slot's drawing is complete before the copy reads it (a GPU-side wait).
  if (fence) {
    p_glWaitSync(as_sync(fence), 0, GL_TIMEOUT_IGNORED);
    p_glDeleteSync(as_sync(fence));
  }
  if (slot < 0 || slot >= kGlPresentSlots) return 0;
  // 3. This context's read framebuffer for the slot.
  bool fresh = false;
  if (!s_ptp_fbo[slot]) {
    p_glGenFramebuffers(1, &s_ptp_fbo[slot]);
    fresh = true;
  }
  if (fresh || s_ptp_gen[slot] != s_pts_gen[slot]) {
    bind_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
    p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot], 0);
    s_ptp_gen[slot] = s_pts_gen[slot];
  }
  // 4. The copy.
  bind_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
  bind_raw(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  int ww = 0, wh = 0;
  glsdl_drawable_size(s_win, &ww, &wh);
  const int sw = s_pts_w[slot], sh = s_pts_h[slot];
  if (sw == ww && sh == wh) {
    p_glBlitFramebuffer(0, 0, sw, sh, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  } else {
    // The window was resized and the slot is not re-created yet: stretch it over a black window.
    glViewport(0, 0, ww, wh);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    p_glBlitFramebuffer(0, 0, sw, sh, 0, 0, ww, wh, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  }
  // 5. The fence gl_swap_now waits on before this slot is drawn into again.
  GLsync done = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  gl_window_swap();
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(done));
}

void pt_cb_dispose(void*, uint64_t fence) {
  if (fence) p_glDeleteSync(as_sync(fence));
}
