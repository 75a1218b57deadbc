// Stand-ins for the renderer's own parts that come later, each replaced (and removed from here) by the code that
// owns it: the present thread. None of its state exists yet: no present thread takes a slot, so it does nothing
// (and nothing is ever submitted). Weak definitions. Context-owner
// thread.
#include <string.h>

#include "gl/gl_neighbours.h"
#include "gl/gl_present_thread.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
// Present thread.
TOVRIK_DEFAULT int pt_submit(uint64_t, uint64_t* out_result, uint64_t* out_wait_ns) {
  if (out_result) *out_result = 0;
  if (out_wait_ns) *out_wait_ns = 0;
  return -1;
}
TOVRIK_DEFAULT GLuint pt_target_fbo(void) { return 0; }
TOVRIK_DEFAULT void pt_get_stats(PtStats* out) {
  if (out) memset(out, 0, sizeof *out);
}
}
