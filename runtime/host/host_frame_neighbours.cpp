// STAND-INS for the services of host_frame_neighbours.h while their owners are not built: weak, so each owner's
// real definition replaces its stand-in (the owner then deletes its section here). Each says what is true without
// its part: no pause, menu, save-state or rewind loop can open and the pause stack stays empty (depth 0); no menu
// provider is attached; video telemetry, the readouts and the post-load probe record nothing; the
// dynamic-resolution sample counts no extra host work; no netplay session runs. Main (guest) thread.
#include <cstring>

#include "core/defaults/tovrik_default.h"
#include "host/host_frame.h"
#include "host/host_frame_neighbours.h"
#include "host/host_session.h"

extern "C" {
// ---- Pause, menu, save-state and rewind loops; pause stack; in-game menu host ---------------------------------------
TOVRIK_DEFAULT void savestate_menu_host_pause_loop(void) {}
TOVRIK_DEFAULT void rewind_host_pause_loop(void) {}
TOVRIK_DEFAULT void host_pause_loop(void) {}
TOVRIK_DEFAULT void savestate_menu_toggle(int) {}
TOVRIK_DEFAULT int savestate_submit_slot(int, int) { return 0; }
// Nothing can hold the host paused yet: a push is refused, so the depth stays 0.
TOVRIK_DEFAULT int psx_host_pause_push(const char*) { return 0; }
TOVRIK_DEFAULT void psx_host_pause_pop(void) {}
TOVRIK_DEFAULT int psx_host_pause_depth(void) { return 0; }
TOVRIK_DEFAULT int psx_host_input_sink_dispatch(const SDL_Event*) { return 0; }
TOVRIK_DEFAULT void psx_host_set_ui_capture(int) {}
TOVRIK_DEFAULT int psx_menu_provider_is_open(void) { return 0; }
TOVRIK_DEFAULT void psx_menu_provider_set_open(int) {}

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

// ---- Widescreen projection and plugin-facing setters ----------------------------------------------------------------
TOVRIK_DEFAULT void refresh_widescreen_projection(void) {}
// The software presenter draws no scanlines: the setting cannot change.
TOVRIK_DEFAULT int psx_video_set_scanlines(int, float) { return 0; }

// ---- Software presenter and HD movie timeline -----------------------------------------------------------------------
// Nothing can create the software presenter after start-up yet: it exists when start-up made it.
TOVRIK_DEFAULT bool ensure_sw_sdl_present(void) { return sdl_renderer && sdl_texture; }
TOVRIK_DEFAULT uint32_t psx_fmv_timeline_epoch(void) { return 0; }

// ---- Dynamic-resolution sampling: no extra host work is counted ------------------------------------------------------
TOVRIK_DEFAULT uint64_t host_dynres_take_extra_ticks(void) { return 0; }

// ---- Netplay front-end glue -----------------------------------------------------------------------------------------
TOVRIK_DEFAULT void netplay_soft_exit(const char*) {}
TOVRIK_DEFAULT void netplay_barrier_admit(int) {}
TOVRIK_DEFAULT int netplay_catchup_budget(void) { return 0; }
TOVRIK_DEFAULT void netplay_catchup_consume(void) {}
TOVRIK_DEFAULT bool netplay_game_local_view(const GpuDisplayInfo*, int*, int*, int*, int*) { return false; }
TOVRIK_DEFAULT int netplay_local_viewport_slot(void) { return -1; }
TOVRIK_DEFAULT int netplay_local_viewport_width(void) { return 0; }
TOVRIK_DEFAULT int netplay_local_viewport_base_x(void) { return 0; }
TOVRIK_DEFAULT uint32_t netplay_frames_to_frontier(void) { return 0; }
TOVRIK_DEFAULT void netplay_present_gap_record(uint32_t) {}
}

TOVRIK_DEFAULT int32_t s_fps_telemetry_enabled = -1;
TOVRIK_DEFAULT int32_t g_ws_projection_mode = 0;
TOVRIK_DEFAULT uint8_t g_netplay_from_lobby = 0;

// ---- The in-game menu's mailbox: no provider is attached, so nothing posts into it ----------------------------------
TOVRIK_DEFAULT uint8_t g_ovl_on = 0;
TOVRIK_DEFAULT std::mutex g_ovl_mu;
TOVRIK_DEFAULT PsxHostVideoSettings g_ovl_video_current = {}, g_ovl_video_boot = {}, g_ovl_video_post = {};
TOVRIK_DEFAULT uint8_t g_ovl_netplay = 0, g_ovl_video_pending = 0, g_ovl_ls_pending = 0;
TOVRIK_DEFAULT OvlLauncherVideo g_ovl_ls_post = {};
TOVRIK_DEFAULT std::vector<OvlModSet> g_ovl_mod_posts;
TOVRIK_DEFAULT std::atomic<int32_t> g_ovl_disc_req{0}, g_ovl_reload_binds{0}, g_ovl_exit{0};
TOVRIK_DEFAULT std::atomic<uint8_t> g_ovl_pause_wanted{0};
TOVRIK_DEFAULT uint8_t g_ovl_pause_held = 0;
