// Stand-ins for the renderer's side of a render-pass transaction until the GL side of render passes provides it
// (then this file goes): no kind is possible now (availability 1), so every transaction is refused at its status
// check and no begin, end or capture ever runs. The few answers that could be asked anyway claim nothing: no
// begin succeeds, no end stages an image, no leak or cost is recorded. Weak definitions. Guest thread.
#include "core/defaults/tovrik_default.h"
#include "present/render_pass_internal.h"

extern "C" {
TOVRIK_DEFAULT void gl_renderer_scene_prim_counts(uint32_t* scene, uint32_t* textured) {
  if (scene) *scene = 0;
  if (textured) *textured = 0;
}
TOVRIK_DEFAULT void gl_renderer_runtime_diag_uploads(uint64_t out[3]) { out[0] = out[1] = out[2] = 0; }
}

// Planning: no GL side, no interpolation presenter, so nothing is ever ready or scheduled and no phase is planned.
extern "C" {
TOVRIK_DEFAULT int render_pass_blend_schedule(double*, double*, double*) { return 0; }
TOVRIK_DEFAULT void render_pass_blend_capture_size(int* w, int* h) {
  if (w) *w = 0;
  if (h) *h = 0;
}
TOVRIK_DEFAULT double render_pass_blend_source_hz(void) { return 0; }
TOVRIK_DEFAULT uint64_t gl_renderer_host_frame_count(void) { return 0; }
}
