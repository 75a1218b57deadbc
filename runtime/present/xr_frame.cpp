// The two plugin entries that frame an XR frame around the current stereo pair. Kept apart from the rest of the
// interface, which the renderer links without the pair code. Guest thread.
#include "gl/gl_rt.h"
#include "present/render_pass_gl.h"
#include "present/stereo.h"
#include "present/xr.h"

extern "C" int s_native_surface_enabled;

namespace {
uint64_t s_xr_begin_pair = 0;  // the stereo pair current at frame begin
}  // namespace

extern "C" {
void psx_openxr_pair_metadata(uint64_t pair_id, uint64_t value);

int psx_mod_openxr_begin(int width, int height, double time) {
  gl_rth_acquire("openxr_begin");
  if (s_native_surface_enabled || s_pass_active) return 0;
  if (gl_renderer_stereo_unavailable() || height > 512 || width > 1024 || !width || !height) return 0;
  const StereoPairStage* p = stereo_current_pair();
  s_xr_begin_pair = p ? p->pair_id : 0;
  return psx_openxr_begin(width, height, time);
}
int psx_mod_openxr_end(int submit) {
  gl_rth_acquire("openxr_end");
  const StereoPairStage* p = stereo_current_pair();
  if (submit && p && !s_pass_active && p->pair_id != s_xr_begin_pair)
    psx_openxr_pair_metadata(p->pair_id, p->guest_cycle);
  return psx_openxr_end(nullptr, openxr_copy_eye);
}
}  // extern "C"
