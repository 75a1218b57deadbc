// Small renderer readers beside the render thread: the wide-triangle recovery count and its note (recorded while
// the render thread records, so it is counted in ring order with the draws it belongs to) and the CPU-upload
// counters, which are read without a hand-over. Emulation thread; the note also runs on the render thread when
// replayed.
#include <string.h>

#include "gl/gl_coherence.h"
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

void gl_renderer_runtime_diag(GlUploadDiag* out) {
  if (out) *out = s_rt_up_diag;
}
}  // extern "C"
