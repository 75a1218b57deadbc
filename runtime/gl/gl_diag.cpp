// Renderer diagnostics read by the debug server and render-pass transactions (coherence state, primitive counters,
// the empty GPU timing aggregate) and the widescreen ablation switch. Each entry but gl_renderer_get_ws_ablate first
// takes the GL context (the acquire prologue); main thread.
#include <string.h>

#include "gl/gl_coherence.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt.h"
#include "gl/gl_state.h"

void gl_renderer_diag(int32_t* gpu_dirty, int32_t upload[5], int32_t pack[5]) {
  gl_rth_acquire("diag");
  if (gpu_dirty) *gpu_dirty = s_gpu_dirty;
  if (upload) {
    memset(upload, 0, 5 * sizeof(int32_t));
    upload[0] = s_up_nrects;
    if (s_up_nrects > 0) {
      upload[1] = s_up_rects[0].x1;
      upload[2] = s_up_rects[0].y1;
      upload[3] = s_up_rects[0].x2;
      upload[4] = s_up_rects[0].y2;
      for (int i = 1; i < s_up_nrects; ++i) {
        const GlUploadRect& r = s_up_rects[i];
        if (r.x1 < upload[1]) upload[1] = r.x1;
        if (r.y1 < upload[2]) upload[2] = r.y1;
        if (r.x2 > upload[3]) upload[3] = r.x2;
        if (r.y2 > upload[4]) upload[4] = r.y2;
      }
    }
  }
  if (pack) {
    pack[0] = s_pack_dirty.valid ? 1 : 0;
    pack[1] = s_pack_dirty.x1;
    pack[2] = s_pack_dirty.y1;
    pack[3] = s_pack_dirty.x2;
    pack[4] = s_pack_dirty.y2;
  }
}

uint64_t gl_renderer_perf_prim_split(double* textured_share) {
  gl_rth_acquire("perf_prim_split");
  if (textured_share) *textured_share = s_scene_prims ? (double)s_scene_prims_tex / (double)s_scene_prims : 0.0;
  return s_scene_prims;
}

void gl_renderer_scene_prim_counts(uint64_t* prims, uint64_t* textured) {
  gl_rth_acquire("scene_prim_counts");
  if (prims) *prims = s_scene_prims;
  if (textured) *textured = s_scene_prims_tex;
}

// No GPU timing samples are kept, so the aggregate is always empty.
int gl_renderer_perf_aggregate(int, void* record) {
  gl_rth_acquire("perf_aggregate");
  if (record) memset(record, 0, kGlPerfAggregateBytes);
  return 0;
}

int gl_renderer_set_ws_ablate(unsigned mode) {
  gl_rth_acquire("set_ws_ablate");
  s_ws_ablate = mode < 4 ? (int)mode : 0;
  return s_ws_ablate;
}

// A plain read without the prologue: asking costs no hand-over of the context.
int gl_renderer_get_ws_ablate(void) { return s_ws_ablate; }
