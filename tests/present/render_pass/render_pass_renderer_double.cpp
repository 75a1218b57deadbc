#include "render_pass_renderer_double.h"

#include "present/present_hooks.h"
#include "present/render_pass_internal.h"

RendererDouble g_rd;

extern "C" {
int gl_renderer_pass_unavailable(void) { return g_rd.unavailable; }
int gl_renderer_stereo_unavailable(void) { return g_rd.unavailable; }
int gl_renderer_local_view_unavailable(void) { return g_rd.unavailable; }
int gl_renderer_local_pair_unavailable(void) { return g_rd.unavailable; }
int gl_renderer_pass_begin(int, int, int, int, int, uint32_t, int reuse) {
  g_rd.begins++;
  g_rd.last_reuse = reuse;
  return g_rd.begin_ok;
}
int gl_renderer_local_view_begin(int, int, int, int) {
  g_rd.begins++;
  return g_rd.begin_ok;
}
int gl_renderer_stereo_begin(int, int, int, int, int reuse) {
  g_rd.begins++;
  g_rd.last_reuse = reuse;
  return g_rd.begin_ok;
}
int gl_renderer_local_pair_begin(int, int, int, int, int reuse) {
  g_rd.begins++;
  g_rd.last_reuse = reuse;
  return g_rd.begin_ok;
}
void gl_renderer_pass_end(uint32_t phase, int commit) {
  g_rd.ends++;
  g_rd.commits += commit;
  g_rd.last_phase = phase;
  g_rd.last_kind_end = -1;
}
int gl_renderer_local_view_end(int commit) {
  g_rd.ends++;
  g_rd.commits += commit;
  g_rd.last_kind_end = -2;
  return g_rd.end_ok;
}
int gl_renderer_stereo_end(int eye, int commit) {
  g_rd.ends++;
  g_rd.commits += commit;
  g_rd.last_kind_end = eye;
  return g_rd.end_ok;
}
const char* gl_renderer_pass_begin_reason(void) { return "gl_active"; }
uint32_t gl_renderer_pass_begin_status(void) { return 1; }
uint32_t gl_renderer_pass_leaks(void) { return g_rd.leaks; }
int gl_renderer_pass_verify_vram(void) { return g_rd.verify_ok; }
int gl_renderer_pass_allocated(void) {
  g_rd.cost_notes++;
  return 0;
}
int gl_renderer_pass_ready(void) { return g_rd.ready; }
int render_pass_blend_schedule(double* interval, double* next_slot, double* next_present) {
  *interval = g_rd.interval;
  *next_slot = g_rd.next_slot;
  *next_present = g_rd.next_present;
  return g_rd.schedule;
}
void render_pass_blend_capture_size(int* w, int* h) {
  *w = g_rd.capture_w;
  *h = g_rd.capture_h;
}
double render_pass_blend_source_hz(void) { return g_rd.source_hz; }
// The rest of the renderer's side the transaction calls, so that the real one stays out of this program.
void gl_renderer_pass_begin_diag(void*, uint32_t) {}
int gl_renderer_pass_service_presents(void) { return 0; }
void gl_renderer_stereo_reset(void) {}
int gl_renderer_pass_set_flip_shown(int flag) { return flag != 0; }
}

int g_rd_fast_forward = 0;
extern "C" int psx_presentation_fast_forward(void) { return g_rd_fast_forward; }

// The renderer's pass figures, the pair layer's and the diagnostics' session reset, netplay and the frame trace.
extern "C" {
void gl_renderer_pass_diag(RenderPassGlDiag* out) { *out = g_rd.gl_diag; }
uint64_t gl_renderer_pass_journaled(void) { return 7; }
uint64_t gl_renderer_pass_backups_reused(void) { return 3; }
int gl_renderer_pass_image_textures(uint64_t* out_bytes) {
  *out_bytes = 4096;
  return 2;
}
void render_stereo_reset_session(void) { g_rd.shed_calls += 'r'; }
int psx_netplay_active(void) { return g_rd.netplay; }
}

// The diagnostics' shed policy and frame trace, in presentation's report table before main (this program does not
// link the diagnostics).
namespace {
void shed_init(void) { g_rd.shed_calls += 'i'; }
void shed_configure(void) { g_rd.shed_calls += 'c'; }
int trace_enabled(void) { return g_rd.trace; }
void trace_add(int stage, uint64_t us) {
  if (stage >= 0 && stage < 29) g_rd.trace_us[stage] += us + 1;  // +1: a zero-length interval still shows
}
void trace_flag(uint32_t bits) { g_rd.trace_flags |= bits; }
bool install_reports() {
  PresentReports& r = g_present_reports;
  r.stereo_shed_policy_init = shed_init;
  r.stereo_shed_policy_configure_from_env = shed_configure;
  r.psx_frame_trace_enabled = trace_enabled;
  r.psx_frame_trace_add = trace_add;
  r.psx_frame_trace_flag = trace_flag;
  return true;
}
const bool s_installed = install_reports();
}  // namespace
