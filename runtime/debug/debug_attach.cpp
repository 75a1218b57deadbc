// The debug library's side of the hooks the floors below it own: their reports reach the rings, traces and the
// run report here, and nowhere before debug_attach. And the table the host front end above fills in for the
// commands, with what the commands keep without it. Main thread, before the guest and the threads that report start.
#include "debug/debug_server.h"

#include "core/machine_hooks.h"
#include "debug/crash_trace.h"
#include "debug/debug_hooks.h"
#include "debug/debug_host_hooks.h"
#include "debug/debug_traces.h"
#include "debug/frame_trace.h"
#include "debug/gpu_timeline.h"
#include "debug/stereo_shed.h"
#include "mods/psx_host_enh.h"
#include "platform/plat_span.h"
#include "present/present_hooks.h"

extern "C" void debug_attach(void) {
  g_plat_span_hooks = PlatSpanHooks{host_span_begin, host_span_end};
  PsxReports& r = g_psx_reports;
  r.event_ring_record_aux = event_ring_record_aux;
  r.gpu_timeline_note = gpu_timeline_note;
  r.device_trace_note = device_trace_note;
  r.parity_trace_is_armed = parity_trace_is_armed;
  r.parity_trace_note_write = parity_trace_note_write;
  r.parity_trace_record = parity_trace_record;
  r.card_data_writes_check = card_data_writes_check;
  r.card_data_writes_arm = card_data_writes_arm;
  r.card_read_summary_record = card_read_summary_record;
  r.psx_unknown_dispatch_record = psx_unknown_dispatch_record;
  r.debug_server_poll = debug_server_poll;
  r.debug_server_wait_if_paused = debug_server_wait_if_paused;
  r.debug_server_input_override_active = debug_server_input_override_active;
  r.debug_server_log_thread_event = debug_server_log_thread_event;
  r.debug_server_log_restore_event = debug_server_log_restore_event;
  r.debug_server_log_sio_write = debug_server_log_sio_write;
  // The server keeps no trace of register accesses: with these two left empty the bus calls nothing per access,
  // and a poll loop may run ahead of its reads (which a trace would have to see one by one).
  r.debug_server_trace_ram_read_watch = debug_server_trace_ram_read_watch;
  r.psx_crash_trace_dump = psx_crash_trace_dump;
  r.psx_fatal_halt = psx_fatal_halt;

  g_mod_debug_server_hooks =
      ModDebugServerHooks{debug_server_get_status, debug_server_init, debug_server_shutdown};

  PresentReports& p = g_present_reports;
  p.latency_ring_mark = latency_ring_mark;
  p.psx_frame_trace_enabled = psx_frame_trace_enabled;
  p.psx_frame_trace_configure_from_env = psx_frame_trace_configure_from_env;
  p.psx_frame_trace_set_clock = psx_frame_trace_set_clock;
  p.psx_frame_trace_reset = psx_frame_trace_reset;
  p.psx_frame_trace_add = psx_frame_trace_add;
  p.psx_frame_trace_draw = psx_frame_trace_draw;
  p.psx_frame_trace_eye_cycles = psx_frame_trace_eye_cycles;
  p.psx_frame_trace_gpu = psx_frame_trace_gpu;
  p.psx_frame_trace_flag = psx_frame_trace_flag;
  p.psx_frame_trace_note = psx_frame_trace_note;
  p.psx_frame_trace_open = psx_frame_trace_open;
  p.psx_frame_trace_commit = psx_frame_trace_commit;
  p.psx_frame_trace_attempt = psx_frame_trace_attempt;
  p.psx_frame_trace_result = psx_frame_trace_result;
  // The pointer-less session instance of the shed policy (the policy's functions on a record share its names).
  p.stereo_shed_policy_init = static_cast<void (*)(void)>(stereo_shed_policy_init);
  p.stereo_shed_policy_configure_from_env = static_cast<void (*)(void)>(stereo_shed_policy_configure_from_env);
  p.stereo_shed_policy_reset = static_cast<void (*)(void)>(stereo_shed_policy_reset);
  p.stereo_shed_policy_set_budget = static_cast<void (*)(double)>(stereo_shed_policy_set_budget);
  p.stereo_shed_policy_should_shed = static_cast<int (*)(uint64_t)>(stereo_shed_policy_should_shed);
  p.stereo_shed_policy_note_pair = static_cast<void (*)(double, uint64_t, int)>(stereo_shed_policy_note_pair);
  p.stereo_shed_policy_streak_sheds = static_cast<uint64_t (*)(void)>(stereo_shed_policy_streak_sheds);
  p.stereo_shed_policy_streak_ms = static_cast<uint32_t (*)(uint64_t)>(stereo_shed_policy_streak_ms);
  p.stereo_shed_policy_shedding = stereo_shed_policy_shedding;
  p.stereo_shed_policy_avg_ms = static_cast<double (*)(void)>(stereo_shed_policy_avg_ms);
  p.stereo_shed_policy_pair_age_ms = static_cast<uint64_t (*)(uint64_t)>(stereo_shed_policy_pair_age_ms);
}

// ---- What the commands keep while no host front end takes the switches (debug/debug_host_hook_calls.h) -----------
DebugHostHooks g_debug_host_hooks = {};

namespace {
int s_kept_native_wide = 1;  // on, as the front end starts
int s_kept_scanlines = 0;
float s_kept_scanline_strength = 0.5f;
}  // namespace

extern "C" int debug_kept_native_wide(int on) {
  if (on >= 0) s_kept_native_wide = on != 0;
  return s_kept_native_wide;
}

extern "C" int debug_kept_scanlines(int on, float strength, float* strength_out) {
  if (on >= 0) {
    s_kept_scanlines = on != 0;
    if (strength >= 0.0f && strength <= 1.0f) s_kept_scanline_strength = strength;
  }
  if (strength_out) *strength_out = s_kept_scanline_strength;
  return s_kept_scanlines;
}
