// Stand-ins for the renderer's upload counters and temporal blending's planning seams until those land (then this
// file goes): no upload is counted, nothing is scheduled or captured and the source rate is unknown, so render
// passes are unavailable and no phase is planned. Weak definitions. Guest thread.
#include "core/defaults/tovrik_default.h"
#include "present/render_pass_internal.h"

extern "C" {
TOVRIK_DEFAULT void gl_renderer_runtime_diag_uploads(uint64_t out[3]) { out[0] = out[1] = out[2] = 0; }
}

extern "C" {
TOVRIK_DEFAULT int render_pass_blend_schedule(double*, double*, double*) { return 0; }
TOVRIK_DEFAULT void render_pass_blend_capture_size(int* w, int* h) {
  if (w) *w = 0;
  if (h) *h = 0;
}
TOVRIK_DEFAULT double render_pass_blend_source_hz(void) { return 0; }
TOVRIK_DEFAULT uint64_t gl_renderer_host_frame_count(void) { return 0; }
}
