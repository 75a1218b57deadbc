// Temporal frame blending: more presents per second than the guest makes frames, by keeping the last two captured
// guest frames and presenting mixes of them at the output rate, paced by the interpolation schedule (linear,
// change-adaptive, or hold with in-between frames from render passes). The VRAM and wide presents hand each
// finished frame to interp_capture; when it is taken, blending owns that frame's presentation. Everything runs on
// the thread that owns the GL context (the render thread while it runs, else the guest thread); suspension reaches
// the render thread as command 30.
#pragma once
#include <stdint.h>

#include <atomic>

#include "present/frame_pacer.h"

extern "C" {

// ---- Settings and counters (blend_settings.cpp) -------------------------------------------------------------------
extern int s_interp_enabled, s_interp_blend_mode, s_interp_hold, s_interp_source, s_interp_diag, s_interp_xr_gated;
// Written by the thread owning the context (the render thread replaying command 30), read by the guest thread's
// cadence question while the render thread runs.
extern std::atomic<int> s_interp_suspended;
extern double s_interp_host_hz, s_interp_target_hz, s_interp_source_hz;

// Capture state: three RGBA8 textures of the capture size (s_interp_tex, the renderer's), captures alternating
// between the first two; valid 0 none, 1 one frame, 2 two frames.
extern int s_interp_w, s_interp_h, s_interp_src_w, s_interp_src_h, s_interp_valid, s_interp_cur, s_interp_prev,
    s_interp_source_path, s_interp_origin_x, s_interp_origin_y, s_interp_linear, s_interp_force_4_3;
extern double s_interp_phase_lo, s_interp_phase_hi;
extern FrameInterpolationSchedule s_interp_schedule;
extern FrameFlipTracker s_interp_flip;
extern uint64_t s_interp_captures, s_interp_duplicates, s_interp_swaps, s_intervals_since_plan, s_idle_ticks_accum,
    s_present_ticks_accum;
extern double s_present_cost_ema;

// Turns blending on or off for a host of `host_hz`, `rate` presents per second (0: the host rate) from `guest_hz`
// guest frames per second; mode 0 linear, 1 change-adaptive, 2 hold. Prints the enabled or disabled line and
// returns its length.
int gl_renderer_set_interpolation(int enable, double host_hz, double rate, double guest_hz, int mode);
// The mode setter without forgetting: 1 when mode is 2 (hold).
int gl_renderer_set_interpolation_blend(int mode);
void gl_renderer_set_interpolation_suspended(int suspended);
void gl_renderer_set_interpolation_source(int source);
int gl_renderer_interpolation_owns_cadence(void);
void gl_renderer_interpolation_source_diag(int32_t* source, uint32_t* flips, uint64_t* captures,
                                           uint64_t* duplicates);
void gl_renderer_interpolation_diag(uint32_t* enabled, int32_t* suspended, int32_t* valid, double* host_hz,
                                    double* target_hz, uint64_t* swaps);
uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);
// Forgets both captured frames, the schedule, the flip tracker, the origin and phase range, and the render-pass
// generations.
void interp_forget_history(void);
// 1 when an OpenXR session is active; a change of that state forgets the history.
int interp_xr_check(void);
// The renderer's context went away: its names are forgotten with the history.
void interp_gl_forget(void);

// ---- Capture and present (blend_present.cpp) ----------------------------------------------------------------------
// Takes one finished frame from framebuffer `fbo` (display units x, y, w, h): 0 not taken, 1 taken without a new
// frame (flip-aware source), 2 captured.
int interp_capture(uint32_t fbo, int x, int y, int w, int h, int filter, int force_4_3, int path, int origin_x,
                   int origin_y, int dirty);
// Publishes the held image of a frame blending took (result of interp_capture).
void hold_publish_interpolated(int result, uint32_t fbo, int x, int y, int w, int h, int force_4_3, int filter);
// Presents the coming source interval: every scheduled present, waited for.
void interp_present_source_interval(void);
// One blended present of two textures at `alpha`: 1 when presented.
int interp_present_pair(uint32_t prev_tex, uint32_t cur_tex, double alpha, int blend_mode);
// Writes every image of a promoted generation as "%s/g%03llu_%02u_a%05u.png" (folder, generation, image, Q16
// phase) from RGBA8 textures of w x h; the number written.
int interp_dump_generation(const char* folder, uint64_t generation, const uint32_t* textures, const uint32_t* phases,
                           int count, int w, int h);

// ---- Render-pass generations (render_pass_gl.cpp) ----------------------------------------------------------------
// Empties the three generation slots; no promotion pending.
void pass_gen_forget(void);
// (Promoting and presenting a render-pass in-between image, pass_gen_promote and pass_gen_present:
// present/render_pass_gl.h.)
// A new guest frame arrived (flip-aware source): checks the unsealed slots against it and chooses the one to
// promote at the next interval.
void pass_gen_flip_arrived(int origin_x, int origin_y, int path, int capture_w, int capture_h);

}  // extern "C"
