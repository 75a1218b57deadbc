// The host frame's optional readouts (frame_readouts.cpp): the OpenXR readiness receipt, the frame report, the
// runtime-performance diagnostics with their bench window, the FPS readout (window title, status line, standard
// error) and the host stack profile. All but the FPS readout are switched on by environment variables read once;
// none changes the emulation. Main (guest) thread, inside the host frame.
#pragma once
#include <cstdint>

struct SDL_Window;

extern "C" {
// The readouts of one host frame, run before any host work; and the end stamp of its body.
void host_readouts_frame_begin(void);
void host_readouts_frame_end(void);
// Starts the FPS readout's measurement again (after a pause, a load or a cadence change).
void host_readouts_fps_reset(void);
// Puts back the window title saved before the readout first changed it (nothing when none was saved).
void host_readouts_restore_title(SDL_Window* window);
// Forgets the saved title, so the next readout saves the current one.
void host_readouts_forget_title(void);
// Host ticks (plat_perf_counter) spent in the pacer's wait, overlay autocapture and the code provider's poll.
void host_runtime_perf_add_pacer(uint64_t ticks);
void host_runtime_perf_add_autocapture(uint64_t ticks);
void host_runtime_perf_add_provider_poll(uint64_t ticks);
}

// The FPS readout's switch: -1 before it was ever set (PSX_FPS_TELEMETRY then decides), else 0 or 1.
extern int32_t s_fps_telemetry_enabled;
