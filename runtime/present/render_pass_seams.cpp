// The render passes' calls of the renderer's side, the blending presenter, the pair layer and the host, through the
// table its test seam fills (render_pass_test_seams.h); the real functions until a test installs others.
#include "host/host_values.h"
#include "present/blend.h"
#include "present/render_pass_gl.h"
#include "present/stereo.h"

namespace {
#define RENDER_PASS_SEAM_REAL(ret, name, params) name,
constexpr RenderPassSeams kReal = {RENDER_PASS_SEAM_CALLS(RENDER_PASS_SEAM_REAL)};
#undef RENDER_PASS_SEAM_REAL
}  // namespace

// Filled when the program loads (no constructor runs).
RenderPassSeams g_render_pass_seams = kReal;

extern "C" void render_pass_set_seams(const RenderPassSeams* seams) {
  const RenderPassSeams s = seams ? *seams : RenderPassSeams{};
#define RENDER_PASS_SEAM_FILL(ret, name, params) g_render_pass_seams.name = s.name ? s.name : kReal.name;
  RENDER_PASS_SEAM_CALLS(RENDER_PASS_SEAM_FILL)
#undef RENDER_PASS_SEAM_FILL
}
