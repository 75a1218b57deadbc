// STAND-INS for the services of host_frame_neighbours.h while their owners are not built: weak, so each owner's
// real definition replaces its stand-in (the owner then deletes its section here). Each says what is true without
// its part: telemetry, present shots, the readouts
// and the post-load probe record nothing; no temporal blending or frame generation runs; the
// dynamic-resolution controllers keep their level; no diagnostics ring, overlay capture, code provider, plugin,
// rewind or netplay session runs. Main (guest) thread.
#include <cstring>

#include "core/defaults/tovrik_default.h"
#include "host/host_frame.h"
#include "host/host_frame_neighbours.h"
#include "host/host_session.h"

extern "C" {
// ---- Video telemetry and present shots ------------------------------------------------------------------------------
TOVRIK_DEFAULT void psx_video_telemetry_compose(int, int, int, int, int, int, int, int) {}
TOVRIK_DEFAULT void psx_video_telemetry_present(int) {}

// ---- Frame readouts and the post-load probe -------------------------------------------------------------------------
TOVRIK_DEFAULT void host_readouts_frame_begin(void) {}
TOVRIK_DEFAULT void host_readouts_frame_end(void) {}
TOVRIK_DEFAULT void host_readouts_fps_reset(void) {}
TOVRIK_DEFAULT void host_readouts_restore_title(SDL_Window*) {}
TOVRIK_DEFAULT void host_readouts_forget_title(void) {}
TOVRIK_DEFAULT void host_runtime_perf_add_pacer(uint64_t) {}
TOVRIK_DEFAULT void host_runtime_perf_add_autocapture(uint64_t) {}
TOVRIK_DEFAULT void host_runtime_perf_add_provider_poll(uint64_t) {}
TOVRIK_DEFAULT void post_load_probe_frame_end(bool, bool) {}

// ---- OpenGL renderer: blending, render thread and frame generation entries ------------------------------------------
TOVRIK_DEFAULT void gl_renderer_set_interpolation_suspended(int) {}

// ---- Dynamic-resolution controllers' sampling: no render-thread costs are measured yet, so the sample has no
// budget, which the controller ignores (the level stays where it is) ----------------------------------------------------
TOVRIK_DEFAULT void gl_renderer_dynrt_costs(DynrtSample* out) {
  if (out) *out = DynrtSample{};
}
TOVRIK_DEFAULT uint64_t host_dynres_take_extra_ticks(void) { return 0; }

// ---- Diagnostics ----------------------------------------------------------------------------------------------------
TOVRIK_DEFAULT void host_frame_stamp(uint64_t, uint64_t, int) {}

// ---- Mod runtime: frame services (audio-buffer pacing is off) ----------------------------------------------------

// ---- Savestates, rewind, self-check and netplay ---------------------------------------------------------------------
TOVRIK_DEFAULT void psx_netplay_finish_frame(void) {}
TOVRIK_DEFAULT void psx_netplay_rb_flush_resume(void) {}
TOVRIK_DEFAULT int psx_netplay_rb_tip_holding(void) { return 0; }
TOVRIK_DEFAULT int psx_netplay_rb_fmv_media_active(void) { return 0; }
}

TOVRIK_DEFAULT int32_t s_fps_telemetry_enabled = -1;
