// The plugin's frame-trace entries: a note, and stages a plugin times inside a traced eye (a stereo or local-pair
// eye whose transaction the frame trace records). Ticks become microseconds with one factor computed once. Guest
// thread.
#include "platform/plat_time.h"
#include "present/present_hook_calls.h"
#include "present/render_pass_internal.h"
#include "present/stereo.h"

extern "C" {

uint64_t trace_ticks_to_us(uint64_t ticks) {
  static const double us_per_tick = [] {
    const uint64_t f = plat_perf_frequency();
    return f ? 1000000.0 / double(f) : 1.0;
  }();
  return uint64_t(double(ticks) * us_per_tick);
}

void psx_mod_frame_trace_note(const char* text) {
  psx_frame_trace_note(text);
  psx_frame_trace_flag(32);
}

// Stages count only inside a traced eye; the transaction keeps their table.
void psx_mod_frame_trace_stage_begin(uint32_t stage) { render_pass_trace_stage_begin(stage > 28 ? -1 : int(stage)); }
void psx_mod_frame_trace_stage_end(uint32_t stage) { render_pass_trace_stage_end(stage > 28 ? -1 : int(stage)); }

}  // extern "C"
