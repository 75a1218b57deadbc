// The host front end's side of a netplay session: the mod commit for it, the start-failure line, the end of a
// session (back to the lobby or out of the program), the host's vsync released and restored, the local viewport and
// its display aspect, the admission barrier that holds the guest until every peer is ready, the present path's
// netplay views; the netplay raster authority switch with the on-demand software presenter (netplay_raster.cpp);
// and the state-load request noted for the OpenXR ready report. This build's netplay layer never starts a session,
// so only the failure line, the viewport-off path, the barrier's early return, the software presenter and the load
// record run here. Main (guest) thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "gpu/gpu.h"
#include "recomp_launcher.h"
#include "state/netplay.h"

// The session came from the lobby: its end returns there instead of ending the program.
extern uint8_t g_netplay_from_lobby;
// The last netplay session's end: its readable reason (empty before any end).
extern std::string g_netplay_exit_reason_text;

// The state-load request noted for the OpenXR ready report: the request count (never 0 once a request was noted),
// the execution generation and the savestate layer's completed-request count at the request, the slot and the
// reason (null when the load was staged).
struct OpenxrReadyLoadRequest {
  uint64_t sequence;
  uint64_t execution_generation;
  uint32_t baseline;
  int32_t slot;
  const char* reason;
};
extern OpenxrReadyLoadRequest g_openxr_ready_load_request;

// 1 when the launch record joined a match whose relay hub this peer is (the lobby's join information); 0 otherwise
// and for null.
int ae_np_launch_is_ice_hub(const RecompLauncherCNetplayLaunch* launch);
// Commits the mods of a netplay session for `disc`: the profile's agreed aspect and plan, else the player's own view
// features, else the negotiated plan. False with the reason in *error.
bool netplay_commit_mods(const std::filesystem::path& disc, std::string* error);
// The netplay profile's aspect mode of num:den: 2 for exactly 21:9, 1 for exactly 16:9, 0 otherwise (and for a
// term below 1).
int netplay_aspect_mode(int num, int den);
// Prints the start failure of `code` on standard error: "tovrik: netplay start failed (%d) — <reason> (slot=%d
// bind=%s peer=%s)".
void netplay_start_failure(int code, const PsxNetplayConfig& config);
// The admit stall limit in ms for a PSX_NET_ADMIT_STALL_MS text: 2000..600000, else 20000 (null included).
uint32_t netplay_admit_stall_ms_from(const char* text);

extern "C" {
// Ends the netplay session for `reason`: to the lobby when the session came from it, else out of the program
// (exit 0 after the orderly shutdown).
void netplay_soft_exit(const char* reason);
// Releases the host's vsync for the netplay host (restored by netplay_soft_exit).
void netplay_host_present_uncap(void);
// The netplay local viewport and its display aspect for a session (`netplay` false: the viewport off).
void apply_netplay_local_viewport_aspect(bool netplay);
// Holds the guest at a boot or state barrier until the netplay layer admits the frame; `pad_word` 0 or more is a
// fixed active-low word, negative samples the local pad. Returns at once without a netplay session.
void netplay_barrier_admit(int pad_word);
// Notes a state-load request for the OpenXR ready report; the savestate layer's completed-request count.
int openxr_ready_record_load_request(int slot, const char* reason);

// ---- The present path's netplay views ----------------------------------------------------------------------------
int netplay_catchup_budget(void);
void netplay_catchup_consume(void);
// The netplay layer's local view rectangle of a visible 15-bit display; false without one.
bool netplay_game_local_view(const GpuDisplayInfo* info, int* x, int* y, int* w, int* h);
// The local port 0 or 1 while the split-screen local viewport shows, else -1.
int netplay_local_viewport_slot(void);
int netplay_local_viewport_width(void);
int netplay_local_viewport_base_x(void);
uint32_t netplay_frames_to_frontier(void);
void netplay_present_gap_record(uint32_t gap_ms);

// ---- Raster authority switch (netplay_raster.cpp) -----------------------------------------------------------------
// Makes the software rasteriser the authority for VRAM: dual raster with OpenGL presenting its own high-resolution
// copy, or the software presenter. The result of its last set-up (1 locked, 0 not).
int psx_frontend_netplay_force_sw_gpu(void);
// OpenGL presents the dual raster in CPU-authority mode.
bool netplay_gl_dual_quality(void);
// The software presenter (SDL renderer, streaming texture, staging buffer), made when missing: 0 ready, -1 failed.
int ensure_sw_sdl_present(void);
}
