// The renderer's side of render passes, local views, stereo eyes and local-pair views: surface backups taken at
// begin and put back at the end, generation slots of in-between images, stereo and local pairs staged for the
// present path, and the debug dumps of both. Guest thread, with the GL context current (the render thread is
// parked first by every entry).
#pragma once
#include <stdint.h>

#include "gl/gl_api.h"
#include "present/blend.h"
#include "present/render_pass_internal.h"
#include "present/render_pass_renderer_diag.h"

extern "C" {

// One slot of in-between images of a plan (three slots: one presented, one written).
typedef struct RenderPassGeneration {
  int32_t valid, sealed;
  uint64_t serial, guest_cycle;
  int32_t source_x, source_y, source_w, source_h;
  int32_t x, y, w, h;
  int32_t capture_w, capture_h;
  int32_t wide;
  uint32_t count;
  uint32_t phases[17];
  int32_t period, flip_shown;
  double start, duration;
} RenderPassGeneration;

extern RenderPassGeneration s_pgen[3];
extern GLuint s_pgen_tex[3][17];
extern int s_pgen_tex_w[3], s_pgen_tex_h[3], s_pgen_tex_n[3];  // the size and count each slot's textures have
extern GLuint s_pgen_read_fbo;  // the framebuffer images are read back through
extern int s_pgen_cur;      // the slot being presented, -1 none
extern int s_pgen_write;    // the slot receiving passes, -1 none
extern int s_pgen_promote;  // the slot blending chose to promote at the next source interval, -1 none

extern uint64_t render_pass_gl_allocs;  // GL objects made for passes so far
extern int s_pass_active, s_pass_x, s_pass_y, s_pass_w, s_pass_h;
extern GLuint s_pass_wide_fbo;  // the wide surface the open pass backed up, 0 none
int pass_make_color_fbo(GLuint* fbo, GLuint* tex, int w, int h, GLenum internal_format, int depth_stencil);
// Renderer shutdown: deletes (with a context) every framebuffer pass_make_color_fbo made, the generation textures
// and the journal's copies, and frees the journal; everything is made anew on next use.
void render_pass_gl_release(int has_context);
int gl_renderer_pass_force_refuse(int flag);
// Arms dumps of the next `count` promoted generations into `folder` (at most 399 characters); anything else
// disarms. The stored count.
int gl_renderer_pass_dump_arm(const char* folder, int count);
// Stores a dump folder (at most 399 characters) and min(count, max) into dst and *left, or disarms both.
int render_dump_arm(char* dst, int* left, const char* folder, int count, int max);
extern char s_pass_dump_folder[400];
extern int s_pass_dump_left;
// kind 0 pass, 1 stereo eye, 2 local view, 3 local-pair view.
int transaction_begin(int x, int y, int w, int h, int open_generation, uint32_t period, int reuse, int kind);
// Puts the surfaces back (keeping the drawn colour of the rectangle when `keep`); !keep without an open pass.
int transaction_restore_ex(int keep);
// Presents the current generation's images at `now` (ticks): 1 presented, 0 not; past 4 periods it expires.
int pass_gen_present(double now);
// The promotion blending makes at the source interval from `start` to `end` ticks: s_pgen_promote becomes current,
// sealed, shown over its period of such intervals; armed dumps write its images. 1 when a slot was promoted.
int pass_gen_promote(double start, double end);
// Copies the generation's source rectangle of the high-resolution surface (of the wide surface serving its x for a
// wide generation) into `tex` (capture size).
void pass_capture_into(GLuint tex, const RenderPassGeneration* g);
// The 64-bit memory caps: 1 when a w x h capture fits n images under 2^28 bytes (x12) / a pair eye (x16).
int render_pass_gen_cap(int w, int h);
int render_pass_eye_fits(int scale, int w, int h);
// Reads back an RGBA8 texture of w x h as RGB rows, VRAM's top row first (the surfaces keep VRAM rows in GL row
// order). 1 done.
int pass_read_rgb(GLuint tex, int w, int h, uint8_t* rgb);

// Temporal blending as render passes see it (blend_plan.cpp, blend_present.cpp).
int render_pass_blend_active(void);  // frame interpolation on, not suspended, source = guest flips (render passes)
int render_pass_blend_hold(void);    // hold mode: the newest frame whole between in-between images
int render_pass_blend_mode(void);    // 1 change-adaptive blend
// 1 when a slot of the current source interval is due now (missed ones dropped), its time in ticks into *now; the
// slot stays until render_pass_blend_consume takes it. No slot from half a present interval before `window_end`
// (ticks) on is due, nor dropped.
int render_pass_blend_present_due(double window_end, double* now);
void render_pass_blend_consume(void);
// The wide surface serving VRAM column x and its slot (-1 and 0 when none; never makes one).
GLuint pass_wide_fbo_for(int x, int* slot);

}  // extern "C"
