// The per-vblank host frame and what it is made of: the frame itself (host_frame.cpp), host events, hotkeys and the
// in-game menu's requests (host_events.cpp), the present decision with the software presenter and its frame holds
// (host_present.cpp), screenshot files (host_screenshot.cpp), present cadence and pacing (host_cadence.cpp), turbo
// loads, FMV skipping and the audio gate (host_turbo_audio.cpp), rumble and JogCon force feedback
// (host_rumble.cpp) and the dynamic-resolution sample (host_dynres_sample.cpp). Everything runs on the main (guest)
// thread inside the GPU's vblank callback, except where a comment names another thread.
//
// Contents: frame; events; present; screenshots; cadence; turbo, FMV skip and audio; rumble; dynamic resolution.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "host/host_sdl.h"
#include "host/host_values.h"
#include "host/video_telemetry.h"
#include "present/frame_pacer.h"

struct SDL_Renderer;
struct SDL_Window;
typedef struct _SDL_GameController SDL_GameController;

// ---- Frame (host_frame.cpp) -----------------------------------------------------------------------------------------
// What the body tells its caller, three 32-bit fields in this order.
struct HostFrameOutcome {
  int32_t netplay_active;        // the netplay layer reported an active session this vblank
  int32_t presentation_skipped;  // the body ended without presenting because the frame is skipped
  int32_t input_override;        // the debug server's port-1 button word, -1 when none
};

extern "C" {
// The GPU's vblank callback: cadence sync, the body, the render-thread start, the self-check load, the
// dynamic-resolution sample and the netplay tail; then the end of a --frames run.
void sdl_vblank_present(void);
// The host work of one vblank, in its fixed order, ending in the present decision.
void sdl_vblank_present_body(HostFrameOutcome* out);
// Whether the host frame sleeps to the pacer: not while the OpenGL presenter's frame interpolation owns the
// cadence; otherwise exactly when the pacer period is positive.
bool present_should_wall_pace(void);
}

extern FramePacer s_frame_pacer;                // the host frame's wall-clock pacer
extern bool s_digital_pad_injected_frame;       // this frame's port-1 buttons come from the debug override
extern uint32_t g_p1_claim_latched;             // claimed buttons still held since they were claimed
extern bool runtime_menu_chord_was;             // the left stick was down while Back was held last frame
extern int32_t s_turbo_present_skip, s_fmv_skip_present_skip;  // modulo-30 present counters
extern int32_t turbo_skip;                      // fast-forward present counter
extern bool turbo_was_down;                     // fast-forward was active last vblank
extern bool g_manual_turbo_latched;             // fast-forward latched on by a toggle
extern int32_t s_net_fmv_present_skip;          // netplay 24-bit movie present counter
extern uint64_t g_frame_report_wait_ticks;      // pacer ticks slept, for the frame report
extern uint64_t g_dynres_pacer_wait_ticks;      // the same, for the dynamic-resolution sample

// The claims of player 1's direct shortcuts: for each of the four pad shortcut codes (rewind, save-state menu,
// fast-forward hold, fast-forward toggle) whose bit is set in `allowed` and which is 1000 plus one single button bit,
// that bit; the rewind code only with `rewind_ok`.
uint32_t host_direct_shortcut_claims(const int32_t codes[4], uint32_t allowed, bool rewind_ok);
// The display aspect an adaptive view gives a window of w x h with the maximum max_num:max_den (either below 1: no
// maximum): 4:3 unless the window is wider than 4:3; then the maximum when the window is at least that wide, else
// the window's reduced ratio. False (nothing written) for a window without a size.
bool host_adaptive_aspect(int w, int h, int max_num, int max_den, int* num, int* den);
// Makes num:den the display aspect: the presenters, the software presenter's logical size, the projection.
void host_apply_display_aspect(int num, int den);
// The frame counters the pause loops and the session reset clear: fast-forward, turbo and netplay present skips.
void host_frame_reset_counters();
// Ends a --frames run after its last frame: exit origin, the --screenshot file, the orderly shutdown, the window
// and SDL released; prints "tovrik: frames=... seconds=... fps=..." and exits 0 (1 when the screenshot failed).
[[noreturn]] void host_frames_end();
// Writes --screenshot's file, when one was asked for, from the display as it stands; false after printing why.
bool host_write_requested_screenshot();

// ---- Events, hotkeys and menu requests (host_events.cpp) ------------------------------------------------------------
// Drains the window's event queue; false only when a netplay session was left (the frame must end).
bool drain_host_events();
// Whether a key press waiting in the queue makes a hotkey with a modifier held (events pumped, not yet drained).
bool host_modified_hotkey_queued();
// Applies what the in-game menu provider posted, while one is attached.
void host_pause_service();
// Ends the process as a normal end does: the exit origin, the orderly shutdown, the window and SDL released, exit
// `code`.
[[noreturn]] void host_orderly_exit(const char* origin, int code);
// The game's soft-exit hook (the `ask` of psx_crash_trace_set_soft_exit_hook): a soft signal or console event
// while the game session runs is carried out on the main thread, so the render and present threads are stopped and
// the cards flushed before exit runs the process's destructors. host_soft_exit_poll ends the run as a window close
// does, with the signal's origin, once one is pending; the host frame and every pass of a pause loop call it.
void host_soft_exit_ask();
void host_soft_exit_poll();
void fast_forward_toggle_flip();
void fps_telemetry_toggle();

// ---- Present decision and software presenter (host_present.cpp) -----------------------------------------------------
// One record of the present ring, fields in this order.
// The present ring's record and storage: video_telemetry.h.
constexpr uint32_t kPresentRingSize = PSX_PRESENT_RING_SIZE;
// "blank", "native43", "wide", "canonical"; "unknown" for another kind.
const char* present_ring_kind_name(int kind);
PresentRingRecord* present_ring_commit(int kind, int display_width, int lines, int presented_width);

// The previous frame smooth-60 compares with.
struct Smooth60State {
  uint32_t* pixels = nullptr;
  size_t capacity = 0;
  uint64_t hash = 0;
  int32_t width = 0, height = 0;
  uint8_t valid = 0, repeat_seen = 0, announced = 0;
};
extern Smooth60State g_smooth_60_state;

extern bool s_disabled_frame_presented;  // a black frame was presented for this display-off period
extern bool s_force_present_after_load;  // present once even if unchanged (set by loads)
extern bool s_sw_hold_valid;             // the held-frame rectangles below are valid
extern HostRect s_sw_hold_src, s_sw_hold_dst;
extern int32_t s_d24_prev_mdec, s_d24_saw_gap, s_d24_cutover_blank;

extern "C" {
// The last step of the host frame: presents the guest's displayed frame; true when the frame reached the present
// stage (something was presented or held).
bool host_present_frame();
// Smooth-60: may blend `p` (w x h ARGB pixels) in place with the previous frame.
void smooth_60_present(uint32_t* p, int w, int h, int eligible);
void smooth_60_reset();
void depth24_cutover_tick(int is_24bit);
// The cut-over rule with MDEC's activity given: `recent` within 3 vblanks, `within_30` within 30.
void depth24_cutover_step(int is_24bit, int recent, int within_30);
void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* pixels, int width);
// Presents with the software presenter's screenshot and telemetry tail.
void software_present_with_telemetry(SDL_Renderer* renderer);
// A black frame while the display is off (once per display-off period).
void host_present_blank(const GpuDisplayInfo* info);
// Re-presents the held frame on the software presenter: black, the held rectangles, the OSD, present.
void host_present_hold_software();
// Netplay presenter hooks (inert while no netplay session can run).
void netplay_hold_last_present_tick();
bool netplay_replay_catchup_should_live_present(uint32_t frames_remaining);
void netplay_note_present();
}
// The present path's per-frame state back to a fresh session: flags, holds, cut-over, smooth-60, two-frame blend.
void host_present_reset_state();

// ---- Screenshot files (host_screenshot.cpp) -------------------------------------------------------------------------
// The present-shot mailbox: a request leaves a path (refused when null, empty, 512 characters or more, or headless;
// psx_video_telemetry_capture is the same request), the presenter takes it (into `buf`, at most size - 1
// characters; 1 when there was one) and reports the result; requesters wait for the sequence to advance and read
// the result. Any thread.
extern "C" {
int present_shot_request(const char* path);
int psx_video_telemetry_capture(const char* path);
int present_shot_take(char* buf, int size);
void present_shot_done(int ok);
uint32_t present_shot_seq(void);
int present_shot_ok(void);
}
// The mailbox's result: advanced and set by present_shot_done.
extern std::atomic<uint32_t> s_present_shot_seq;
extern std::atomic<bool> s_present_shot_ok;
// Reads the renderer's whole output and writes it to `path` as an RGB PNG (through a temporary file, so a failed
// write leaves no partial file); false with the reason in *error.
bool present_shot_write_renderer(SDL_Renderer* renderer, const char* path, std::string* error);
// Writes `rgb` (w x h, 3 bytes a pixel, rows top first) to `path` as a PNG through a temporary file; false with the
// reason in *error (nothing is left at `path` then).
bool host_png_write_file(const char* path, const uint8_t* rgb, int w, int h, std::string* error);
// The displayed area at scale 1 as RGB rows, what the window shows: on OpenGL its surface (HD replacements
// included) averaged down from the internal scale, else scanned out of VRAM (a 24-bit display staged); a disabled
// or empty display gives 640 x 480 black.
void host_display_rgb(std::string* rgb, int* w, int* h);

// ---- Present cadence and display pacing (host_cadence.cpp) ----------------------------------------------------------
extern double g_host_refresh_max_hz;
extern int32_t g_host_refresh_display_idx;
extern uint64_t g_host_refresh_last_probe_ms;
extern int32_t g_video_timing_generation_seen;

extern "C" {
int psx_present_every_vblank(void);
int psx_present_vsync_owns_cadence(void);
bool present_vsync_owns_cadence(void);
int present_effective_swap_interval(void);
void apply_present_cadence(void);
void log_present_cadence(void);
void refresh_host_display_cadence(int force, int force_probe);
void sync_guest_cadence_to_video_standard(void);
double manual_fast_forward_multiplier(void);
int psx_display_timing_json(char* buf, int size);
void present_session_reset(void);
}
// Whether the driver's vsync can be trusted (the one-vendor rule).
bool present_driver_vsync_trusted();
// The fast-forward speed from PSX_FAST_FORWARD_SPEED's text (null: unset) and the player's preference.
double fast_forward_multiplier_from(const char* env, double preference);
// Forgets the environment values read once (PSX_FAST_FORWARD_SPEED, PSX_TRUST_DRIVER_VSYNC, PSX_HOST_REFRESH_HZ,
// PSX_HOST_REFRESH_MAX_HZ) and the last probe; for tests.
void host_cadence_reset_for_tests();

// ---- Turbo loads, FMV auto-skip and audio gating (host_turbo_audio.cpp) ---------------------------------------------
// The loading-transition record and storage: video_telemetry.h.
constexpr uint32_t kLoadTransitionRingSize = PSX_LOAD_TRANSITION_RING_SIZE;
extern int32_t load_run, release_run;
extern uint32_t s_fmv_skip_last_mdec;
extern int32_t s_fmv_skip_hold;

// This vblank's turbo-load decision; true for a turbo frame (also while the BIOS boot turbo runs).
bool host_turbo_loads_step();
// The same with the loading state given: the title's code has started and a disc load or the post-load wait runs.
bool host_turbo_loads_update(bool loading);
void load_transition_note(bool read, bool loading, bool turbo);
// The automatic FMV skip; true when this vblank skips (port 0 or the movie table was written).
bool host_fmv_skip_step();
// The audio step: sinks, mutes, fades and pumps the host audio.
void host_audio_step(bool turbo, bool fmv_skipping, bool fast_forward, double fast_forward_speed);
// Forgets the FMV-skip counters and the audio gate's mute state (pause loops and session reset).
void host_turbo_audio_reset();

// ---- Rumble and JogCon force feedback (host_rumble.cpp) -------------------------------------------------------------
void update_controller_rumble();
// How rumble reaches a gamepad (input_sdl_gamepad_rumble unless a test replaced it): true when accepted.
extern bool (*g_host_rumble_send)(SDL_GameController* pad, uint16_t low, uint16_t high, uint32_t ms);

// ---- Dynamic-resolution sampling (host_dynres_sample.cpp) -----------------------------------------------------------
// Spare time of one vblank interval in seconds from the presenter's ledger deltas (gl/gl_renderer.h), the pacer-wait delta and the extra ticks;
// the swap delta counts only with render passes or an interval of at most `threshold` periods.
double dynres_spare_seconds(double interval_s, const GlHostLedger& prev, const GlHostLedger& cur,
                            uint64_t pacer_wait_delta, uint64_t extra_ticks, double freq, double period_s,
                            double threshold);
void host_dynres_sample();
extern double g_dynres_post_load_hold_s;  // 2.0 after a savestate load or a pause loop
