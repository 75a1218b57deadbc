// Stand-ins for presentation's frame-generation duties the replay's planning calls, until runtime/present provides
// them (then each goes): the state of the sequence the tick shows, its timer-query ring, the capture request the
// swap path answers, and the calls below. No surface exists, so a plan is never accepted. Weak definitions.
// Render thread.
#include "core/defaults/tovrik_default.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "present/fg_state.h"

TOVRIK_DEFAULT int32_t s_fg_pa = -1, s_fg_pb = -1, s_fg_k = 0, s_fg_n = 0, s_fg_src_older = 0;
TOVRIK_DEFAULT uint64_t s_fg_t0 = 0, s_fg_flip_ns = 0, s_fg_step_ns = 0, s_fg_due = 0, s_fg_bp_seen = 0;
TOVRIK_DEFAULT int32_t s_fg_capture_real = 0, s_fg_real_kept = 0;
TOVRIK_DEFAULT uint64_t s_fg_flushed = 0;
TOVRIK_DEFAULT uint32_t s_fg_q[4] = {};
TOVRIK_DEFAULT uint64_t s_fg_q_cpu[4] = {};
TOVRIK_DEFAULT uint64_t s_fg_qt = 0, s_fg_qh = 0;
TOVRIK_DEFAULT int32_t s_fg_qok = -1;

extern "C" {
TOVRIK_DEFAULT int fg_surfaces_ensure(int) { return 0; }
// Nothing is ever pending, so nothing is scheduled.
TOVRIK_DEFAULT uint64_t fg_tick(void*, uint64_t) { return 0; }
// No hold is handed over without presentation's settings.
TOVRIK_DEFAULT void fg_take_hold_reason(void) {}
TOVRIK_DEFAULT void fg_blit2(uint32_t src, uint32_t dst, int sx, int sy, int dx, int dy, int w, int h) {
  p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, src);
  p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, dst);
  p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
  p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, 0);
}
}
