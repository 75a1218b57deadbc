// The render passes' seam for tests: the renderer's side a transaction drives (begins, ends, verification, the
// pass figures), the blending presenter's schedule and switches the planning and the renderer's side read, the pair
// layer's session reset and the host's fast-forward answer, as a table a test program may fill with doubles of
// its own. Guest thread; set while no pass runs.
#pragma once
#include <stdint.h>

#include "present/render_pass_renderer_diag.h"

// X(return type, name, parameter list): each member does what the function of the same name does.
#define RENDER_PASS_SEAM_CALLS(X)                                                                         \
  /* The renderer's side of a transaction (render_pass_gl.cpp, stereo_gl.cpp). */                        \
  X(int, gl_renderer_pass_unavailable, (void))                                                            \
  X(int, gl_renderer_stereo_unavailable, (void))                                                          \
  X(int, gl_renderer_local_view_unavailable, (void))                                                      \
  X(int, gl_renderer_local_pair_unavailable, (void))                                                      \
  X(int, gl_renderer_pass_begin, (int x, int y, int w, int h, int open_generation, uint32_t plan_period,  \
                                  int reuse))                                                             \
  X(int, gl_renderer_local_view_begin, (int x, int y, int w, int h))                                      \
  X(int, gl_renderer_stereo_begin, (int x, int y, int w, int h, int reuse))                               \
  X(int, gl_renderer_local_pair_begin, (int x, int y, int w, int h, int reuse))                           \
  X(void, gl_renderer_pass_end, (uint32_t phase, int commit))                                             \
  X(int, gl_renderer_local_view_end, (int commit))                                                        \
  X(int, gl_renderer_stereo_end, (int eye, int commit))                                                   \
  X(void, gl_renderer_pass_begin_diag, (void* record, uint32_t capacity))                                 \
  X(const char*, gl_renderer_pass_begin_reason, (void))                                                   \
  X(uint32_t, gl_renderer_pass_begin_status, (void))                                                      \
  X(uint32_t, gl_renderer_pass_leaks, (void))                                                             \
  X(int, gl_renderer_pass_verify_vram, (void))                                                            \
  X(int, gl_renderer_pass_service_presents, (void))                                                       \
  X(void, gl_renderer_stereo_reset, (void))                                                               \
  X(int, gl_renderer_pass_set_flip_shown, (int flag))                                                     \
  X(int, gl_renderer_pass_ready, (void))                                                                  \
  X(int, gl_renderer_pass_allocated, (void))                                                              \
  X(void, gl_renderer_pass_diag, (RenderPassGlDiag * out))                                                \
  X(uint64_t, gl_renderer_pass_journaled, (void))                                                         \
  X(uint64_t, gl_renderer_pass_backups_reused, (void))                                                    \
  X(int, gl_renderer_pass_image_textures, (uint64_t * out_bytes))                                         \
  /* The blending presenter (blend_plan.cpp, blend_present.cpp). */                                      \
  X(int, render_pass_blend_schedule, (double* interval, double* next_slot, double* next_present))         \
  X(void, render_pass_blend_capture_size, (int* w, int* h))                                               \
  X(double, render_pass_blend_source_hz, (void))                                                          \
  X(int, render_pass_blend_active, (void))                                                                \
  X(int, render_pass_blend_hold, (void))                                                                  \
  X(int, render_pass_blend_mode, (void))                                                                  \
  X(int, interp_present_pair, (uint32_t prev_tex, uint32_t cur_tex, double alpha, int blend_mode))        \
  /* The pair layer (stereo_pair.cpp) and the host front end. */                                          \
  X(void, render_stereo_reset_session, (void))                                                            \
  X(int, psx_presentation_fast_forward, (void))

extern "C" {

#define RENDER_PASS_SEAM_MEMBER(ret, name, params) ret(*name) params;
typedef struct RenderPassSeams {
  RENDER_PASS_SEAM_CALLS(RENDER_PASS_SEAM_MEMBER)
} RenderPassSeams;
#undef RENDER_PASS_SEAM_MEMBER

// Installs `seams` (copied): a null member takes the real function, a null table all of them.
void render_pass_set_seams(const RenderPassSeams* seams);

}  // extern "C"
