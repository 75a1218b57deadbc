// The game session from the launcher's hand-over to the end of the run: the run's disc, mods and BIOS, the
// session reset of everything mods may change, the devices, window, audio and presenters, the guest's run from
// the BIOS reset vector, and the orderly shutdown. Main thread, which becomes the guest thread.
//
// Contents: window and presenter objects; run choice (host_run_choice.cpp); game-session start
// (host_game_session.cpp); devices and window (host_devices_start.cpp); guest run (host_guest_run.cpp); shutdown
// (host_shutdown.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "cpu_state.h"
#include "host/host_values.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct HostStartup;

// ---- Window, presenters and the audio bridge (released by the shutdown's callers) ----------------------------------
extern SDL_Window* sdl_window;
extern SDL_Renderer* sdl_renderer;
extern SDL_Texture* sdl_texture;
extern int32_t sdl_texture_width, sdl_texture_height;
extern uint32_t* sdl_pixel_buf;  // staging for the scanned-out display, in ARGB8888 pixels
extern size_t sdl_pixel_buf_capacity;
extern SDL_Window* s_headless_gl_window;

// --frames N of the command line: the host frame ends the run after the N-th frame; 0 for no limit.
uint64_t host_frames_limit();
// --screenshot FILE.png of the command line: written when the run ends; empty for none.
const std::string& host_screenshot_path();
// --save-state-at FRAME:SLOT: at the start of host frame `frame`'s body (frames count from 1), queues the save of
// every slot given for it.
void host_frame_savestate_requests(uint64_t frame);

// ---- Run choice -----------------------------------------------------------------------------------------------
// Disc, mod commit and session start, command-line overrides, BIOS, run reset, the required-disc check and the
// BIOS activation into guest memory. kHostContinue, or 1 after the refusal's message.
int host_run_choice(HostStartup& ctx);
// Emulation runs started in this process; a run with 1 or more is a rematch.
int host_emu_session_count();
// The run's number as the OpenXR readiness receipt names it: raised for every run this process starts (0 before the
// first).
extern uint64_t g_openxr_ready_execution_generation;

// ---- Game-session start -------------------------------------------------------------------------------------------
struct HostModOwnedBaseline {
  uint8_t valid = 0;
  int32_t vsync = 1;
  int32_t frame_interpolation = 0, frame_interpolation_fps = 0;
  int32_t auto_skip_fmv = 0;
  double guest_frame_period_ms = 0, frame_period_ms = 0;
};
extern HostModOwnedBaseline g_mod_owned_baseline;
extern int32_t g_mod_load_wall_multiplier, g_mod_load_release_frames, g_mod_disc_speed_divisor,
    g_mod_disc_instant_rate;
extern int32_t g_turbo_load_wall_multiplier, g_turbo_load_release_frames;
extern uint8_t g_mod_native_vblank_rate;
extern uint8_t g_ws_adaptive_view, g_ws_anamorphic;
extern int32_t g_ws_adaptive_max_num, g_ws_adaptive_max_den, g_mod_aspect_req_num, g_mod_aspect_req_den;
extern std::string g_bezel_path;
extern int32_t g_frame_interpolation_blend, g_frame_interpolation_source;

// Puts everything mods may change back to its neutral or baseline value, starts the mod runtime's per-session
// resources and the committed plan's plugins, and checks that the result is a valid session. Fills
// *audio_sync_target from `audio_sync_config` and lets a mod's controller mode override `pad_modes`. False after
// the message of the check that failed.
bool game_session_start(bool netplay, int32_t* audio_sync_target, int32_t audio_sync_config, int32_t pad_modes[2]);
// Forgets the baseline (tests run several first sessions in one process).
void host_game_session_reset_for_tests();

// ---- Devices, window, audio and presenters at start ---------------------------------------------------------------
// Devices in order, players, the CD-ROM and the disc's identity, then the headless set-up or the window with its
// audio, renderer and presenter, and the vblank callback. kHostContinue, or 1 after the failure's message.
int host_devices_start(HostStartup& ctx);
// The windowed part of it: SDL hints and subsystems, input, the audio device, the window, the OpenGL renderer or
// the SDL software presenter with its streaming texture and staging buffer. kHostContinue or 1.
int host_window_start(HostStartup& ctx);
// A player's configured device: 0 none, 1 keyboard, 2 gamepad with `name` (empty: any gamepad) filled.
int host_player_source(const std::string& configured, char name[40]);
// A configured controller dead zone: negative -> 3277, above 32767 -> 32767.
int host_controller_deadzone(int configured);
// The disc speed divisor of a game description's speed text: "instant" 0, "4x" 4, "2x" 2, anything else 1.
int host_disc_speed_divisor(const std::string& speed);

// ---- Guest entry, run and exit ----------------------------------------------------------------------------------------
// Builds the guest context, configures the BIOS paths, savestates and traces, runs the guest scheduler until the
// guest stops, writes the exit trace and shuts down. main's exit code.
int host_guest_run(HostStartup& ctx);
// The context the console has at power-on: zeroed, no load in flight, the bus accessors, the reset vector
// 0xBFC00000 and SR 0x00400000 (boot exception vectors).
void host_guest_context_init(CPUState* ctx);
// PSX_LOAD_SLOT: the slot (0..11) from `text`, or -1 when it is no whole decimal number in that range.
int host_load_slot_parse(const char* text);
// Writes psx_cps_exit_trace.json into the working folder; false when the file could not be written.
bool host_write_exit_trace(const CPUState* ctx, const char* path);
// The "Disc Could Not Be Mounted" exit: the notice, then 1.
int host_disc_not_mounted(const std::string& disc);

// ---- Orderly shutdown and session teardown ------------------------------------------------------------------------------
// Saves what must survive (memory cards, game options, overlay capture) and closes the devices and the debug
// server; the window, renderers and SDL stay for the caller.
void shutdown_runtime();
// Closes the session's devices and every presentation object, keeping plugins, compilation, capture and the
// debug server (a netplay session returning to the lobby).
void teardown_game_session_keep_lobby();
// What every normal end releases after shutdown_runtime: the renderers, the streaming texture, the SDL renderer,
// both windows and SDL itself.
void host_release_presentation();
