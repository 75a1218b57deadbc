// Stand-ins for the diagnostics' frame trace until it lands (then this file goes): frame tracing is off, so nothing
// is recorded. Weak definitions. Guest thread.
#include "core/defaults/tovrik_default.h"
#include "present/render_pass_internal.h"

extern "C" {
TOVRIK_DEFAULT int psx_frame_trace_enabled(void) { return 0; }
TOVRIK_DEFAULT void psx_frame_trace_configure_from_env(void) {}
TOVRIK_DEFAULT void psx_frame_trace_set_clock(uint64_t (*)(void)) {}
TOVRIK_DEFAULT void psx_frame_trace_reset(void) {}
TOVRIK_DEFAULT void psx_frame_trace_add(int, uint64_t) {}
TOVRIK_DEFAULT void psx_frame_trace_draw(int, uint32_t, uint32_t) {}
TOVRIK_DEFAULT void psx_frame_trace_eye_cycles(int, uint64_t) {}
TOVRIK_DEFAULT void psx_frame_trace_gpu(uint64_t, uint32_t) {}
TOVRIK_DEFAULT void psx_frame_trace_flag(uint32_t) {}
TOVRIK_DEFAULT int psx_frame_trace_open(void) { return 0; }
TOVRIK_DEFAULT void psx_frame_trace_commit(void) {}
TOVRIK_DEFAULT void psx_frame_trace_attempt(uint64_t, uint32_t, uint32_t) {}
TOVRIK_DEFAULT void psx_frame_trace_result(int, uint64_t, int, const char*) {}
}
