// The projective-render and texture-correction switches: whether the precise-geometry tracker runs and what it
// feeds (perspective-correct texturing, native-wide projection correction, projective rendering in render
// passes), the projective scope around a pass, the counters the debug server reads and the shaded-quad capture.
// Emulation thread; the render-pass transaction runs on it too.
#include <cstring>

#include "core/machine_renderer_calls.h"
#include "cpu/gte_api.h"
#include "cpu/pgxp_api.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "gpu/ws_internal.h"
#include "psx_helpers.h"

namespace {
int s_render_projective = 0;
// Bit 0 is set while s_render_pgxp_scope is open. Only gpu_render_projective_begin and
// gpu_render_projective_end change it, so the end call can tell whether there is a scope to close.
int s_render_scope = 0;
PgxpProjectiveScope s_render_pgxp_scope;

struct QuadRecord {
  int32_t xy[8];
  uint32_t colour[4];
};
int s_cap_armed = 0;
int s_cap_count = 0;
QuadRecord s_cap_buf[32];

// The tracker stays on while at least one of these four inputs is set, so switching one off does
// not stop it for the others. Code that changes an input must call this afterwards.
void apply_enable_rule() {
  pgxp_set_enabled(s_texture_correction_enabled || gte_geometry_correction_enabled() ||
                   ws::ld(ws::g_cfg.precise_nclip) || s_native_wide_projection_correction);
}
}  // namespace

extern "C" {

void gpu_pgxp_rederive_enable(void) { apply_enable_rule(); }

// Projection tracking is shared with the native-wide correction, so both setters pass the OR of
// the two flags; passing only their own would turn it off under the other.
void psx_mod_set_render_projective(int on) {
  s_render_projective = on != 0;
  pgxp_set_projection_tracking(s_render_projective || s_native_wide_projection_correction);
}

bool gpu_render_projective_enabled(void) {
  return g_psx_render_pass_active && s_render_projective && (s_render_scope & 1);
}

// Returns 0 only when the scope could not be opened; a switch that is off counts as success.
// Scopes do not nest: a second begin leaves the first open, and a single end closes it.
int gpu_render_projective_begin(void) {
  if (!s_render_projective || (s_render_scope & 1)) return 1;
  if (!pgxp_projective_scope_begin(&s_render_pgxp_scope)) return 0;
  s_render_scope |= 1;
  return 1;
}

// Tests the scope bit, not the switch, so a scope opened before the switch went off is still
// closed. Without an open scope it does nothing.
void gpu_render_projective_end(void) {
  if (!(s_render_scope & 1)) return;
  pgxp_projective_scope_end(&s_render_pgxp_scope);
  s_render_scope &= ~1;
}

void psx_mod_set_native_wide_projection_correction(int on) {
  s_native_wide_projection_correction = on != 0;
  // The vertex count restarts on each call, even when the setting does not change.
  s_native_wide_projection_vertices = 0;
  pgxp_set_projection_tracking(s_native_wide_projection_correction || s_render_projective);
  apply_enable_rule();
}

int gpu_ws_native_wide_projection_correction(uint64_t* vertices) {
  if (vertices) *vertices = s_native_wide_projection_vertices;
  return s_native_wide_projection_correction;
}

void psx_mod_set_native_wide_near_clip(void) {}

void gpu_texture_correction_set(bool on) {
  s_texture_correction_enabled = on ? 1 : 0;
  apply_enable_rule();
}
int gpu_texture_correction_enabled(void) { return s_texture_correction_enabled; }
uint32_t gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }

void gpu_texture_correction_stats(uint64_t* attempts, uint64_t* armed, uint64_t* no_correction, uint64_t* no_source,
                                  uint64_t* no_depth) {
  if (attempts) *attempts = s_texcorr.calls;
  if (armed) *armed = s_texcorr.applied;
  if (no_correction) *no_correction = s_texcorr.disabled;
  if (no_source) *no_source = s_texcorr.no_source;
  if (no_depth) *no_depth = s_texcorr.missing_depth;
}

void gpu_arm_shaded_quad_capture(void) {
  s_cap_armed = 1;
  s_cap_count = 0;
}

// Disarms first, so the records stay unchanged until the next arming. The caller gets a pointer to
// the static buffer, not a copy, and only the returned number of records belongs to this capture.
int gpu_get_shaded_quad_capture(const void** buffer) {
  s_cap_armed = 0;
  if (buffer) *buffer = s_cap_buf;
  return s_cap_count;
}

// Keeps the first 32 quads after arming and drops later ones. Coordinates are interleaved, so
// vertex 2 lands in xy[4] and xy[5].
void ws_capture_shaded_quad(const int32_t* x, const int32_t* y, const uint32_t* colour24) {
  if (!s_cap_armed || s_cap_count >= 32) return;
  QuadRecord& r = s_cap_buf[s_cap_count++];
  for (int i = 0; i < 4; ++i) {
    r.xy[2 * i] = x[i];
    r.xy[2 * i + 1] = y[i];
    r.colour[i] = colour24[i] & 0xFFFFFF;
  }
}

int psx_mod_texture_banks_supported(void) { return gr_backend() == 1 && gl_renderer_texture_banks_supported(); }

}  // extern "C"
