// Small renderer readers beside the render thread: the wide-triangle recovery count and its note (recorded while
// the render thread records, so it is counted in ring order with the draws it belongs to), presentation's present
// trace ring, and the CPU-upload counters, which are read without a hand-over. Emulation thread; the note also
// runs on the render thread when replayed.
#include <string.h>

#include "core/defaults/tovrik_default.h"
#include "gl/gl_coherence.h"
#include "gl/gl_present_ring.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gl/gl_state.h"

namespace {
uint64_t s_wide_tri_recoveries = 0;  // context owner only
}

extern "C" {
uint64_t gl_renderer_wide_triangle_recovery_count(void) {
  gl_rth_acquire("wide_triangle_recovery_count");
  return s_wide_tri_recoveries;
}

void gl_renderer_note_wide_triangle_recovery(int flag) {
  if (rth_record_mode()) {
    if (uint8_t* p = rt_cmd_begin(kRthWideRecovery, 0, 4)) {
      const int32_t w = flag;
      memcpy(p, &w, 4);
      rt_cmd_commit();
      return;
    }
    gl_rth_acquire("note_wide_triangle_recovery");
  }
  if (flag && s_raster_ok && g_wide_cur) ++s_wide_tri_recoveries;
}

uint64_t gl_renderer_pres_total(void) {
  gl_rth_acquire("pres_total");
  return s_pres_seq;
}

int gl_renderer_pres_get(uint64_t index, PresentRecord* out) {
  gl_rth_acquire("pres_get");
  if (!out || index >= s_pres_seq || s_pres_seq - index > kPresentTraceRing) return 0;
  *out = s_pres_ring[index % kPresentTraceRing];
  return 1;
}

void gl_renderer_runtime_diag(GlUploadDiag* out) {
  if (out) *out = s_rt_up_diag;
}
}  // extern "C"

// ---- Presentation's ring, until it writes one: nothing has been presented through it ---------------------------
extern "C" {
TOVRIK_DEFAULT uint64_t s_pres_seq = 0;
TOVRIK_DEFAULT PresentRecord s_pres_ring[kPresentTraceRing] = {};
}
