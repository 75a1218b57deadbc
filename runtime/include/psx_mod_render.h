/* The plugin interface's render passes, for mod code: readiness, single passes and whole frames of them, stereo and
 * local pairs, local views, the pose and view a pass draws with, the frame trace, and the head-mounted display entries.
 * Included by the plugin header (plugins see it from C or C++) and by the runtime's own render-pass, GTE and XR code,
 * which share these records. Guest thread, normally from a plugin hook; every entry answers 0 on a refusal and leaves
 * the reason in the render-pass and stereo statistics. */
#ifndef TOVRIK_PSX_MOD_RENDER_H
#define TOVRIK_PSX_MOD_RENDER_H

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One pass, pair or local view: the record size (at least 16), its parameter (the Q16 phase 1-65535 of a pass, the
 * frame period 1-8 of a pair, set to 0 for a local view) and the VRAM rectangle it draws into. */
typedef struct RenderPassRequest {
  uint32_t size, parameter;
  uint16_t x, y, w, h;
} RenderPassRequest;

/* Runs the guest drawing code of a pass or local view (parameter as in the request) or of one eye (0 left, 1 right)
 * of a pair; a non-zero result keeps the picture. */
typedef int (*RenderPassCallback)(CPUState* ctx, void* user, uint32_t parameter);
typedef int (*StereoEyeFn)(CPUState* ctx, void* user, uint32_t eye);

/* The camera a pass draws with (176 bytes): rotation terms 4096 = 1.0 within -4096..4096, view offsets within
 * -65536..65536 GTE units, an optional projection of its own, and optional double-precision terms. */
typedef struct GteRenderPose {
  uint32_t enable;          /* non-zero: installed (the plugin interface passes the record size, 176) */
  int32_t rotation[9];      /* row-major, 4096 = 1.0 */
  int32_t view[3];          /* GTE units added to TRX, TRY, TRZ */
  uint32_t projective;      /* the pose defines its own projection */
  uint32_t reference_h;     /* 0 = none */
  int32_t scale_x, scale_y; /* 16.16 projection scale (the role of H * 65536) */
  int32_t offset_x, offset_y; /* 16.16 screen offsets added to OFX/OFY */
  uint32_t use_double;
  double matrix[3][3];
  double translation[3];
} GteRenderPose;
typedef struct GteRenderView {
  int32_t x, y, z;
} GteRenderView;

/* A picture a plugin shows in the head-mounted display: slot 0 or 1, RGBA8 rows of width x height (bottom row
 * first, as GL textures), placed at `position` (metres) with `orientation` (x, y, z, w) or, with facing 1, turned
 * to the head; `extent` is its width and height in metres. */
typedef struct PsxOpenXRSurface {
  uint32_t size, slot, width, height, facing;
  float position[3];
  float orientation[4];
  float extent[2];
  const void* pixels;
} PsxOpenXRSurface;

/* Readiness: 0 ready, 1, 2 or 6 renderer refusals, 3 disabled after faults, 4 netplay/rewind/self-check/lockstep,
 * 5 fast forward, 6 busy or unsafe guest state (stereo: also while a pair runs). */
int psx_mod_render_pass_status(void);
int psx_mod_render_stereo_status(void);
int psx_mod_render_local_view_status(void);
/* Plans the Q16 phases of the next guest frame for a period of 1-8 source frames and an offset of 0-8; the count. */
int psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint16_t* phases, uint32_t capacity);
int psx_mod_render_pass(CPUState* ctx, const RenderPassRequest* request, RenderPassCallback callback, void* user);
/* Plans and runs every pass of one frame; `request` is 20 bytes: u32 size, period, window offset, u16 x, y, w, h.
 * The number of passes that succeeded. */
int psx_mod_render_pass_frame(CPUState* ctx, const void* request, RenderPassCallback callback, void* user);
/* Switches frame interpolation to render passes at the rate the plugin option gives ("display" or none: 0). */
int psx_mod_activate_render_pass_rate(const char* plugin, const char* option, const char* key, int flip);
int psx_mod_set_render_pass_flip(int value);
int psx_mod_set_render_pass_netplay(int flag);
int psx_mod_render_local_view(CPUState* ctx, RenderPassRequest* request, RenderPassCallback callback, void* user);
/* 1 while a local-scope transaction runs guest code. */
int psx_mod_local_view_scope(void);
int psx_mod_render_stereo(CPUState* ctx, const RenderPassRequest* request, StereoEyeFn eye, void* user);
int psx_mod_render_local_pair(CPUState* ctx, const RenderPassRequest* request, StereoEyeFn eye, void* user);
/* A stereo pair read back as w x 2h RGBA8 rows, left eye first, into `destination` of `length` bytes. */
int psx_mod_render_capture_rgba_pair(CPUState* ctx, const void* request, RenderPassCallback callback, void* left,
                                     void* right, uint8_t* destination, uint64_t length);
int psx_mod_set_stereo_presentation(int mode);
int psx_mod_set_local_pair_presentation(int flag);
/* Kept when 0 < ms < 1000, else cleared; the budget in force. */
double psx_mod_stereo_set_budget_ms(double ms);
void psx_mod_stereo_reset_budget(void);
/* Inside a pass only. */
int psx_mod_render_view(const GteRenderPose* pose);
int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
int psx_mod_run_guest_span(CPUState* ctx, uint32_t start, uint32_t end);
void psx_mod_frame_trace_note(const char* text);
/* Stages 0-28, inside a traced eye only. */
void psx_mod_frame_trace_stage_begin(uint32_t stage);
void psx_mod_frame_trace_stage_end(uint32_t stage);

/* The head-mounted display; with no XR runtime bound every frame entry answers 0. */
int psx_mod_openxr_enable(int on);
int psx_mod_openxr_recenter(void);
int psx_mod_openxr_input(void* record);   /* 96 bytes */
int psx_mod_openxr_hands(void* record);   /* 240 bytes */
int psx_mod_openxr_surface(const PsxOpenXRSurface* surface);
int psx_mod_openxr_native_surface(double distance, double width, double units);
int psx_mod_openxr_begin(int width, int height, double time);
int psx_mod_openxr_end(int submit);
int psx_mod_openxr_quad(const void* quad);
int psx_mod_openxr_view(void* view);

#ifdef __cplusplus
}
#endif

#endif
