// The render-pass functions native plugins call (C linkage, names beginning psx_mod_): readiness, single passes
// and whole frames of passes, stereo and local pairs, local views, pair presentation and budget, and the pose a
// pass draws with. Every entry answers 0 on a refusal; the reasons are in the statistics. Guest thread.
#include <cctype>
#include <cmath>
#include <cstring>

#include "cpu/gte_api.h"
#include "present/present_hook_calls.h"
#include "present/render_pass_gl.h"
#include "present/render_pass_internal.h"
#include "present/stereo.h"
#include "psx_helpers.h"


namespace {
int s_crossfade = -1;  // the last crossfade condition of psx_mod_render_pass_frame; -1 none yet

// Assembles the value byte by byte, so the plugin's request may have any alignment.
uint32_t rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
}  // namespace

extern "C" {

int psx_mod_render_pass_status(void) { return transaction_status(0); }
// A busy pair answers 6 before the transaction's own status is asked.
int psx_mod_render_stereo_status(void) { return stereo_pair_busy() ? 6 : transaction_status(1); }
int psx_mod_render_local_view_status(void) { return transaction_status(2); }

int psx_mod_render_pass(CPUState* ctx, const RenderPassRequest* req, RenderPassCallback cb, void* user) {
  return render_transaction(ctx, req, cb, user, -1);
}

// Runs one pass per planned phase and returns how many succeeded; a refused pass does not stop the
// later ones. The request is little-endian: size, period and offset in 32 bits each, then x, y, w
// and h in 16 bits each, 20 bytes in all.
int psx_mod_render_pass_frame(CPUState* ctx, const void* request, RenderPassCallback cb, void* user) {
  const int st = psx_mod_render_pass_status();
  const int cross = st == 2 || st == 3;
  // The blend mode is sent only when the condition changes: status 2 or 3 selects mode 1, any
  // other mode 2. This precedes the argument checks, so even a call refused below keeps the mode
  // current.
  if (cross != s_crossfade) {
    s_crossfade = cross;
    psx_mod_set_frame_interpolation_blend(cross ? 1 : 2);
  }
  if (!ctx || !request || !cb) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(request);
  const uint32_t size = rd32(p);
  if (size < 20) return 0;
  const uint32_t period = rd32(p + 4), offset = rd32(p + 8);
  const uint16_t x = rd16(p + 12), y = rd16(p + 14), w = rd16(p + 16), h = rd16(p + 18);
  if (!period || !w || !h) return 0;
  uint16_t phases[16];
  const int n = psx_mod_render_pass_plan(period, offset, phases, 16);
  int done = 0;
  for (int i = 0; i < n; i++) {
    // Each pass gets its own 16-byte request with the same rectangle; only the phase differs.
    const RenderPassRequest r{16, phases[i], x, y, w, h};
    done += psx_mod_render_pass(ctx, &r, cb, user) ? 1 : 0;
  }
  return done;
}

int psx_mod_set_render_pass_flip(int value) {
  if (value != 0 && value != 1) return 0;
  g_render_pass_seams.gl_renderer_pass_set_flip_shown(value == 1);
  return 1;
}

// The option's text becomes the rate: "144" builds up 1, 14, 144. A missing option, "display", a
// non-digit as in "60hz", or a number above 4294967295 gives 0.
int psx_mod_activate_render_pass_rate(const char* plugin, const char* option, const char* key, int flip) {
  uint32_t rate = 0;
  if (plugin && option && key) {
    char v[16] = {0};
    if (psx_mod_option_value(plugin, option, key, v, sizeof v) > 0 && std::strcmp(v, "display") != 0) {
      bool digits = v[0] != 0;
      uint64_t n = 0;
      for (const char* c = v; *c && digits; c++) {
        if (!std::isdigit(static_cast<unsigned char>(*c))) digits = false;
        n = n * 10 + uint64_t(*c - '0');
        // Checked after every digit, so n times 10 always fits in 64 bits.
        if (n > 0xFFFFFFFFull) digits = false;
      }
      rate = digits ? uint32_t(n) : 0;
    }
  }
  // The blend mode is set directly below, so the remembered condition is dropped; otherwise an
  // unchanged condition would keep the next psx_mod_render_pass_frame from sending its mode.
  s_crossfade = -1;
  // The first refusal stops the chain, and the settings made before it stay in force.
  if (!psx_mod_set_frame_interpolation_source(1) || !psx_mod_set_render_pass_flip(flip) ||
      !psx_mod_set_frame_interpolation_blend(2))
    return 0;
  return psx_mod_set_frame_interpolation(rate);
}

int psx_mod_set_render_pass_netplay(int flag) {
  render_pass_set_netplay_allowed(flag);
  return 1;
}

int psx_mod_render_local_view(CPUState* ctx, RenderPassRequest* req, RenderPassCallback cb, void* user) {
  return render_pass_local_view(ctx, req, cb, user);
}

int psx_mod_run_guest_span(CPUState* ctx, uint32_t start, uint32_t end) {
  return render_pass_run_span(ctx, start, end);
}

// Shares render_pair with the local pair below; the last argument, 0 here and 1 there, tells them
// apart.
int psx_mod_render_stereo(CPUState* ctx, const RenderPassRequest* req, StereoEyeFn eye, void* user) {
  return render_pair(ctx, req, eye, user, 0);
}
int psx_mod_render_local_pair(CPUState* ctx, const RenderPassRequest* req, StereoEyeFn eye, void* user) {
  return render_pair(ctx, req, eye, user, 1);
}
int psx_mod_set_stereo_presentation(int mode) { return gl_renderer_stereo_set_presentation(mode); }
int psx_mod_set_local_pair_presentation(int flag) {
  gl_renderer_local_pair_set_presentation(flag);
  return 1;
}
double psx_mod_stereo_set_budget_ms(double ms) {
  stereo_set_plugin_budget(ms);
  // Returns the budget read back after the call, not the argument.
  return stereo_plugin_budget();
}
void psx_mod_stereo_reset_budget(void) { stereo_reset_budget(); }

// 1 when the pose lies in the ranges a pass accepts.
int render_pose_valid(const GteRenderPose* p) {
  // A plain 1 in enable is refused; the field must be at least 176.
  if (!p || p->enable < 176) return 0;
  // The integer rotation and view are checked even when use_double selects the floating-point
  // fields.
  for (int i = 0; i < 9; i++)
    if (p->rotation[i] < -4096 || p->rotation[i] > 4096) return 0;
  for (int i = 0; i < 3; i++)
    if (p->view[i] < -65536 || p->view[i] > 65536) return 0;
  if (p->projective > 1 || p->reference_h > 0xFFFF) return 0;
  // The scales matter only to a projective pose, so they are otherwise left unchecked.
  if (p->projective && (p->scale_x <= 0 || p->scale_y <= 0)) return 0;
  if (p->use_double > 1) return 0;
  if (p->use_double) {
    // Index i walks the matrix by rows: 5 is row 1, column 2. The isfinite test is needed because
    // a NaN compares false with the limit and would pass.
    for (int i = 0; i < 9; i++)
      if (!std::isfinite(p->matrix[i / 3][i % 3]) || std::fabs(p->matrix[i / 3][i % 3]) > 1.001) return 0;
    for (int i = 0; i < 3; i++)
      if (!std::isfinite(p->translation[i]) || std::fabs(p->translation[i]) > 65536) return 0;
  }
  return 1;
}

// Outside a running pass the pose is refused before it is examined, so normal guest drawing keeps
// its own view.
int psx_mod_render_view(const GteRenderPose* pose) {
  if (!g_psx_render_pass_active || !render_pose_valid(pose)) return 0;
  gte_render_pose_set(pose);
  return 1;
}

int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z) {
  if (!g_psx_render_pass_active) return 0;
  const GteRenderView v{x, y, z};
  gte_render_view_set(&v);
  return 1;
}

}  // extern "C"
