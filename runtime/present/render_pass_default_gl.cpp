// Stand-ins for the renderer's side of a render-pass transaction until the GL side of render passes provides it
// (then this file goes): no kind is possible now (availability 1), so every transaction is refused at its status
// check and no begin, end or capture ever runs. The few answers that could be asked anyway claim nothing: no
// begin succeeds, no end stages an image, no leak or cost is recorded. Weak definitions. Guest thread.
#include "core/defaults/tovrik_default.h"
#include "present/render_pass_internal.h"
#include "present/render_pass_renderer_diag.h"

extern "C" {
TOVRIK_DEFAULT int gl_renderer_pass_unavailable(void) { return 1; }
TOVRIK_DEFAULT int gl_renderer_stereo_unavailable(void) { return 1; }
TOVRIK_DEFAULT int gl_renderer_local_view_unavailable(void) { return 1; }
TOVRIK_DEFAULT int gl_renderer_local_pair_unavailable(void) { return 1; }
TOVRIK_DEFAULT int gl_renderer_pass_begin(int, int, int, int, int, uint32_t, int) { return 0; }
TOVRIK_DEFAULT int gl_renderer_local_view_begin(int, int, int, int) { return 0; }
TOVRIK_DEFAULT int gl_renderer_stereo_begin(int, int, int, int, int) { return 0; }
TOVRIK_DEFAULT int gl_renderer_local_pair_begin(int, int, int, int, int) { return 0; }
TOVRIK_DEFAULT void gl_renderer_pass_end(uint32_t, int) {}
TOVRIK_DEFAULT int gl_renderer_local_view_end(int) { return 0; }
TOVRIK_DEFAULT int gl_renderer_stereo_end(int, int) { return 0; }
TOVRIK_DEFAULT void gl_renderer_pass_begin_diag(void*, uint32_t) {}
TOVRIK_DEFAULT const char* gl_renderer_pass_begin_reason(void) { return "gl_status"; }
TOVRIK_DEFAULT uint32_t gl_renderer_pass_begin_status(void) { return 1; }
TOVRIK_DEFAULT uint32_t gl_renderer_pass_leaks(void) { return 0; }
TOVRIK_DEFAULT int gl_renderer_pass_verify_vram(void) { return 0; }
TOVRIK_DEFAULT int gl_renderer_pass_service_presents(void) { return 0; }
TOVRIK_DEFAULT void gl_renderer_stereo_reset(void) {}
TOVRIK_DEFAULT int gl_renderer_pass_set_flip_shown(int) { return 0; }
TOVRIK_DEFAULT void gl_renderer_scene_prim_counts(uint32_t* scene, uint32_t* textured) {
  if (scene) *scene = 0;
  if (textured) *textured = 0;
}
TOVRIK_DEFAULT void gl_renderer_runtime_diag_uploads(uint64_t out[3]) { out[0] = out[1] = out[2] = 0; }
}

// Planning: no GL side, so nothing is ever ready and no phase is planned.
extern "C" {
TOVRIK_DEFAULT int gl_renderer_pass_ready(void) { return 0; }
TOVRIK_DEFAULT int gl_renderer_pass_allocated(void) { return 0; }
TOVRIK_DEFAULT uint64_t gl_renderer_host_frame_count(void) { return 0; }
}

// The renderer's pass figures: no pass ran and nothing is held; only planning's own re-warm count is known.
extern "C" {
TOVRIK_DEFAULT void gl_renderer_pass_diag(RenderPassGlDiag* out) {
  if (!out) return;
  *out = RenderPassGlDiag{};
  out->rewarms = gl_renderer_pass_rewarms();
}
TOVRIK_DEFAULT uint64_t gl_renderer_pass_journaled(void) { return 0; }
TOVRIK_DEFAULT uint64_t gl_renderer_pass_backups_reused(void) { return 0; }
TOVRIK_DEFAULT int gl_renderer_pass_image_textures(uint64_t* out_bytes) {
  if (out_bytes) *out_bytes = 0;
  return 0;
}
}

// Stereo pairs and the diagnostics' shed policy: without them no pair runs, so there is nothing to clear.
extern "C" {
TOVRIK_DEFAULT void render_stereo_reset_session(void) {}
TOVRIK_DEFAULT void stereo_shed_policy_init(void) {}
TOVRIK_DEFAULT void stereo_shed_policy_configure_from_env(void) {}
}
