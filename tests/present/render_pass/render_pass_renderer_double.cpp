#include "render_pass_renderer_double.h"

#include "present/present_hooks.h"
#include "present/render_pass_internal.h"

RendererDouble g_rd;

namespace {
int pass_unavailable(void) { return g_rd.unavailable; }
int pass_begin(int, int, int, int, int, uint32_t, int reuse) {
  g_rd.begins++;
  g_rd.last_reuse = reuse;
  return g_rd.begin_ok;
}
int local_view_begin(int, int, int, int) {
  g_rd.begins++;
  return g_rd.begin_ok;
}
int pair_begin(int, int, int, int, int reuse) {
  g_rd.begins++;
  g_rd.last_reuse = reuse;
  return g_rd.begin_ok;
}
void pass_end(uint32_t phase, int commit) {
  g_rd.ends++;
  g_rd.commits += commit;
  g_rd.last_phase = phase;
  g_rd.last_kind_end = -1;
}
int local_view_end(int commit) {
  g_rd.ends++;
  g_rd.commits += commit;
  g_rd.last_kind_end = -2;
  return g_rd.end_ok;
}
int stereo_end(int eye, int commit) {
  g_rd.ends++;
  g_rd.commits += commit;
  g_rd.last_kind_end = eye;
  return g_rd.end_ok;
}
const char* pass_begin_reason(void) { return "gl_active"; }
uint32_t pass_begin_status(void) { return 1; }
uint32_t pass_leaks(void) { return g_rd.leaks; }
int pass_verify_vram(void) { return g_rd.verify_ok; }
int pass_allocated(void) {
  g_rd.cost_notes++;
  return 0;
}
int pass_ready(void) { return g_rd.ready; }
int blend_schedule(double* interval, double* next_slot, double* next_present) {
  *interval = g_rd.interval;
  *next_slot = g_rd.next_slot;
  *next_present = g_rd.next_present;
  return g_rd.schedule;
}
void blend_capture_size(int* w, int* h) {
  *w = g_rd.capture_w;
  *h = g_rd.capture_h;
}
double blend_source_hz(void) { return g_rd.source_hz; }
// The rest of the renderer's side the transaction calls, so that the real one stays out of these cases.
void pass_begin_diag(void*, uint32_t) {}
int pass_service_presents(void) { return 0; }
void stereo_reset(void) {}
int pass_set_flip_shown(int flag) { return flag != 0; }
int fast_forward(void) { return g_rd_fast_forward; }
// The renderer's pass figures and the pair layer's session reset.
void pass_diag(RenderPassGlDiag* out) { *out = g_rd.gl_diag; }
uint64_t pass_journaled(void) { return 7; }
uint64_t pass_backups_reused(void) { return 3; }
int pass_image_textures(uint64_t* out_bytes) {
  *out_bytes = 4096;
  return 2;
}
void stereo_reset_session(void) { g_rd.shed_calls += 'r'; }
}  // namespace

int g_rd_fast_forward = 0;

// Netplay as the host would report it: the netplay layer keeps this answer in an object of its own for a test
// program to give.
extern "C" int psx_netplay_active(void) { return g_rd.netplay; }

// The stand-in in the render passes' seam, and the diagnostics' shed policy and frame trace in presentation's report
// table, before main (this program does not link the diagnostics).
namespace {
void shed_init(void) { g_rd.shed_calls += 'i'; }
void shed_configure(void) { g_rd.shed_calls += 'c'; }
int trace_enabled(void) { return g_rd.trace; }
void trace_add(int stage, uint64_t us) {
  if (stage >= 0 && stage < 29) g_rd.trace_us[stage] += us + 1;  // +1: a zero-length interval still shows
}
void trace_flag(uint32_t bits) { g_rd.trace_flags |= bits; }
bool install_reports() {
  RenderPassSeams d = {};
  d.gl_renderer_pass_unavailable = d.gl_renderer_stereo_unavailable = d.gl_renderer_local_view_unavailable =
      d.gl_renderer_local_pair_unavailable = pass_unavailable;
  d.gl_renderer_pass_begin = pass_begin;
  d.gl_renderer_local_view_begin = local_view_begin;
  d.gl_renderer_stereo_begin = d.gl_renderer_local_pair_begin = pair_begin;
  d.gl_renderer_pass_end = pass_end;
  d.gl_renderer_local_view_end = local_view_end;
  d.gl_renderer_stereo_end = stereo_end;
  d.gl_renderer_pass_begin_diag = pass_begin_diag;
  d.gl_renderer_pass_begin_reason = pass_begin_reason;
  d.gl_renderer_pass_begin_status = pass_begin_status;
  d.gl_renderer_pass_leaks = pass_leaks;
  d.gl_renderer_pass_verify_vram = pass_verify_vram;
  d.gl_renderer_pass_service_presents = pass_service_presents;
  d.gl_renderer_stereo_reset = stereo_reset;
  d.gl_renderer_pass_set_flip_shown = pass_set_flip_shown;
  d.gl_renderer_pass_ready = pass_ready;
  d.gl_renderer_pass_allocated = pass_allocated;
  d.gl_renderer_pass_diag = pass_diag;
  d.gl_renderer_pass_journaled = pass_journaled;
  d.gl_renderer_pass_backups_reused = pass_backups_reused;
  d.gl_renderer_pass_image_textures = pass_image_textures;
  d.render_pass_blend_schedule = blend_schedule;
  d.render_pass_blend_capture_size = blend_capture_size;
  d.render_pass_blend_source_hz = blend_source_hz;
  d.render_stereo_reset_session = stereo_reset_session;
  d.psx_presentation_fast_forward = fast_forward;
  render_pass_set_seams(&d);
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
