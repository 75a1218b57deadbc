#include "render_pass_renderer_double.h"

#include <cstring>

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
void gl_renderer_pass_begin_diag(void* record, uint32_t capacity) {
  if (capacity >= sizeof g_rd.begin_diag) std::memcpy(record, &g_rd.begin_diag, sizeof g_rd.begin_diag);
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
}

int g_rd_fast_forward = 0;
extern "C" int psx_presentation_fast_forward(void) { return g_rd_fast_forward; }

// The pair layer's side of the statistics and the shed policy.
namespace {
int s_policy_token;
StereoShedPolicy* policy() { return reinterpret_cast<StereoShedPolicy*>(&s_policy_token); }
void shed_call(StereoShedPolicy* p, char c) { g_rd.shed_calls += p == policy() ? c : '?'; }
}  // namespace
extern "C" {
void render_stereo_note_checkpoint(int reused, uint64_t ram_bytes) {
  (reused ? g_rd.ckpt_reuses : g_rd.ckpt_saves)++;
  g_rd.ckpt_bytes += ram_bytes;
}
void render_stereo_note_eye(int eye, uint64_t cycle, uint64_t hash) {
  g_rd.eye_cycle[eye] = cycle;
  g_rd.eye_hash[eye] = hash;
}
void render_stereo_note_eye_view(int eye, int32_t x, int32_t y, int32_t z) {
  g_rd.eye_view[eye][0] = x;
  g_rd.eye_view[eye][1] = y;
  g_rd.eye_view[eye][2] = z;
}
void render_stereo_note_failure(const char* reason) { g_rd.stereo_failures += std::string(reason) + ";"; }
void render_stereo_session_reset(void) { g_rd.stereo_session_resets++; }
StereoShedPolicy* render_stereo_shed_policy(void) { return policy(); }
void stereo_shed_policy_init(StereoShedPolicy* p) { shed_call(p, 'i'); }
void stereo_shed_policy_configure_from_env(StereoShedPolicy* p) { shed_call(p, 'c'); }
void stereo_shed_policy_reset(StereoShedPolicy* p) { shed_call(p, 'r'); }
int psx_netplay_active(void) { return g_rd.netplay; }
int psx_frame_trace_enabled(void) { return g_rd.trace; }
void psx_frame_trace_add(int stage, uint64_t us) {
  if (stage >= 0 && stage < 29) g_rd.trace_us[stage] += us + 1;  // +1: a zero-length interval still shows
}
void psx_frame_trace_flag(uint32_t bits) { g_rd.trace_flags |= bits; }
}
