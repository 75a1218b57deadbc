// How presentation is going, for the debug server, the window-title readout and the run report: present counts and
// the last composition (video_telemetry.cpp), the present cadence over a time window, and read-only getters over the
// host's present ring, its loading-transition ring and the host stack profile, whose storage lives here so that every
// program that links the devices can read them. Writers: the presenting thread (guest thread for the software
// presenter, render or present thread for OpenGL) and the guest thread for the rings; readers on any thread.
#pragma once
#include <stdint.h>

// ---- Records --------------------------------------------------------------------------------------------------------
// A consistent copy of the counters and of the last composition (valid 0 when a writer kept interfering).
typedef struct PsxVideoTelemetry {
  uint64_t presents, errors;
  int32_t valid, presenter_kind, scale, status_available;  // presenter kind 1 software, 2 OpenGL
  int32_t src_w, src_h, drawable_w, drawable_h, dst_w, dst_h;
} PsxVideoTelemetry;

// The cadence of the newest present intervals that fit a time window, in microseconds.
typedef struct PsxVideoCadence {
  int32_t valid;
  uint32_t swaps;  // intervals used
  uint32_t mean_us, p50_us, p95_us, p99_us, max_us, hitches;
  double span_ms, fps;
} PsxVideoCadence;

// The live video configuration: back end 2 OpenGL, 3 Vulkan, 1 software window, 0 headless; the internal-resolution
// request in force (-1 for automatic); the display aspect; 1 when the picture is shown wider than 4:3.
typedef struct PsxVideoConfigTelemetry {
  int32_t backend, ir_request, aspect_num, aspect_den, widescreen;
} PsxVideoConfigTelemetry;

// One software-path present of the host (written by present_ring_commit, host_present.cpp).
struct PresentRingRecord {
  uint32_t frame;
  uint16_t display_width, lines, presented_width, nw_offset;
  uint8_t kind;  // 0 blank, 1 native43, 2 wide, 3 canonical
  uint8_t fallback, ws_game_mode, presenting_43;
  int32_t frames_since_tag;
  uint16_t gte_verts, ovh_prims;
  uint8_t bg2d_active;
};
#define PSX_PRESENT_RING_SIZE 4096u
extern struct PresentRingRecord s_pres_ring[PSX_PRESENT_RING_SIZE];
extern uint64_t s_pres_ring_total;

// One change of the loading state (written by load_transition_note, host_turbo_audio.cpp).
struct LoadTransitionRecord {
  uint32_t frame, sdl_ms;
  uint16_t run;
  uint8_t read, loading, turbo;
};
#define PSX_LOAD_TRANSITION_RING_SIZE 512u
extern struct LoadTransitionRecord s_load_transitions[PSX_LOAD_TRANSITION_RING_SIZE];
extern uint64_t s_load_transition_total;

// The host stack profile: the frame and KiB of the newest sample, the largest use seen, and one sample every 128th
// host frame in a ring of 512.
struct StackProfileSample {
  uint32_t frame, used_kb;
};
#define PSX_STACK_PROFILE_RING 512u
#define PSX_STACK_PROFILE_STRIDE 128u
extern uint32_t g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb;
extern struct StackProfileSample g_stack_prof[PSX_STACK_PROFILE_RING];
extern uint32_t g_stack_prof_seq;

#ifdef __cplusplus
extern "C" {
#endif

// ---- Presents ---------------------------------------------------------------------------------------------------------
// Notes how the next present is composed (0 where a presenter has no value). Lock-free; any presenting thread.
void psx_video_telemetry_compose(int kind, int scale, int src_w, int src_h, int drawable_w, int drawable_h, int dst_w,
                                 int dst_h);
// Counts a present with its swap result (non-zero success, 0 failure; below 0: success without a status) and, on
// success, the interval since the previous one; `_at` takes the time in microseconds instead of the steady clock.
// Lock-free and allocation-free.
void psx_video_telemetry_present(int ok);
void psx_video_telemetry_present_at(int ok, uint64_t time_us);

// ---- Readers (never block the writers; three attempts, then valid 0 and all zero) --------------------------------
void psx_video_telemetry_snapshot(PsxVideoTelemetry* out);
// The cadence of the newest intervals whose sum stays within `window_ms` (unlimited below 1); `reset` non-zero drops
// every interval at the next present.
void psx_video_telemetry_cadence(int window_ms, int reset, PsxVideoCadence* out);
// The same as JSON members without braces ("valid", "measurement", "swaps", ... "hitches"); the formatted length.
int psx_video_telemetry_cadence_json(int window_ms, int reset, char* buf, int size);
// The live video configuration (frame_readouts.cpp; null does nothing). Guest thread.
void psx_video_config_telemetry(PsxVideoConfigTelemetry* out);

// ---- Rings ------------------------------------------------------------------------------------------------------------
// Records ever written, and record `seq` when it is among the newest 4096 (present) or 512 (loading): 1, else 0.
uint64_t present_ring_total(void);
int present_ring_get(uint64_t seq, struct PresentRingRecord* out);

// One loading-state transition as the debug server reads it.
typedef struct DebugLoadTransition {
  uint32_t frame, host_ms;
  uint16_t load_run;
  uint8_t read, load, turbo;
} DebugLoadTransition;
uint64_t load_transition_total(void);
int load_transition_get(uint64_t seq, DebugLoadTransition* out);

// ---- Stack profile --------------------------------------------------------------------------------------------------
// Notes the host frame `frame`'s stack use in KiB: the newest value, the maximum and, every 128th frame, a sample.
void stack_profile_note(uint32_t frame, uint32_t used_kb);
// {"now":{"f":..,"kb":..},"max_kb":..,"stride":128,"count":..,"samples":[...]}, oldest sample first, samples only while
// the text is shorter than size - 48; the formatted length.
int stack_profile_json(char* buf, int size);

// Forgets every count, interval, sample and record (tests only; no writer may run).
void video_telemetry_reset_for_test(void);

#ifdef __cplusplus
}
#endif
