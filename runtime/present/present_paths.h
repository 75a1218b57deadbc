// The present road: the entries the host front end calls once per vblank to put a guest frame into the window (CPU
// frame, VRAM surfaces, widescreen target, blank, held frame), the present-dirty map and skip rule, the present ring,
// the held window copy; the window composition they end in (the present program's textured rectangle, bezel,
// on-screen images, screenshots, swap); and the settings that shape the picture. Every entry that touches GL takes
// the render-thread context guard first (gl_rth_acquire with the entry's reason); the helpers below the entries run
// inside a present that already holds the context. Emulation thread, or the render thread while it replays present
// commands.
#pragma once
#include <stdint.h>

#include "gl/gl_api.h"
#include "present/present_entries.h"

extern "C" {

// ---- Present paths (the code kept in s_last_present_path and in each present record) -----------------------------
enum : int32_t {
  kPresentNone = -1,
  kPresentVram = 0,
  kPresentWide = 1,
  kPresentCpu = 2,
  kPresentBlank = 3,
  kPresentBlend = 4,
  kPresentStereo = 5,
};

// One present record (fields in the ring's order; 36 bytes with padding).
struct PresentRecord {
  uint32_t frame;          // low 32 bits of s_frame_count
  uint32_t ticks_ms;       // SDL_GetTicks
  uint8_t path;            // PresentPath
  uint8_t win_rgb[3];      // window probe pixel (0 when not probed)
  uint16_t gl_error;       // glGetError before probing (0 when not probed)
  uint16_t src[4];         // source x, y, w, h
  uint16_t dst[4];         // window x, y, w, h
  uint8_t vram_rgb[3];     // VRAM probe pixel
  uint8_t vram_read;       // 1 when the VRAM probe pixel was read
};
static_assert(sizeof(PresentRecord) == 36, "present record layout");
constexpr int kPresentRingSize = 4096;

// ---- Entries (guarded; those of the host front end: present/present_entries.h) -----------------------------------
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks, int32_t* forced);
// The ring's readers: records ever written, and record `seq` (0 when it is no longer among the last 4096).
uint64_t gl_renderer_pres_total(void);
int gl_renderer_pres_get(uint64_t seq, PresentRecord* out);
// Renderer shutdown, while the context still exists when `has_context`: deletes presentation's GL objects (the
// screen-depth texture, OpenXR, capture read-back, shared-texture and stereo-pair objects, the frame-generation
// history textures, the render-pass surfaces and the 64 render-pass journal surfaces) and frees the render-pass
// journal.
void present_gl_shutdown_objects(int has_context);
// Renderer shutdown, after the context is gone: forgets the on-screen-display texture, the held frame, the
// interpolation and post-copy textures, and zeroes the post-effect chain, mask and depth resource records.
void present_gl_shutdown_state(void);

// ---- Helpers inside a present ----------------------------------------------------------------------------------
void pres_record(int path, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh);
// Sets (set != 0) or clears the tiles of the inclusive rectangle, clamped to VRAM.
void present_dirty_rect(int x0, int y0, int x1, int y1, int set);
void hold_capture_drawable(void);
// The held frame of a VRAM or widescreen present drawn as present_target_quad (src_tex through src_fbo, units_w x
// units_h source units, rectangle sx, sy, sw, sh at `scale`, `linear`) into the fit (fx, fy, fw, fh) of aspect
// num:den: its displayed texels are kept instead of the window, unless the present drew more than the picture into
// the window, which is then copied whole.
void hold_capture_source(GLuint src_fbo, GLuint src_tex, float units_w, float units_h, int sx, int sy, int sw, int sh,
                         int linear, int scale, int fx, int fy, int fw, int fh, int num, int den);
void hold_ensure_tex(int w, int h);
// The window fit of a picture with aspect num:den (bottom-left origin).
void present_fit(int win_w, int win_h, int num, int den, int* x, int* y, int* w, int* h);

// Shared by the present entries (present_paths.cpp and present_vram.cpp): the window size in pixels; whether any
// present-dirty tile of the half-open rectangle (clamped to VRAM) is set, or any tile of rows [y0, y1); clearing
// whole rows; one forced present used; whether the on-screen display or the cadence forbids a skip; the tail of a
// present (a pending dynamic-resolution step runs when GL may be used on this thread).
void present_window_size(int* w, int* h);
bool present_tiles_dirty(int x, int y, int w, int h);
bool present_rows_dirty(int y0, int y1);
void present_clear_rows(int y0, int y1);
void present_count_forced(void);
bool present_cadence_forbids_skip(void);
void present_tail(void);

// ---- Composition (present_compose.cpp) -------------------------------------------------------------------------
void present_target_quad(GLuint tex, float tex_w, float tex_h, int sx, int sy, int sw, int sh, int linear, int wx,
                         int wy, int ww, int wh, int top_down, int apply_gamma, int scale);
void present_bezel(int win_w, int win_h, int x, int y, int w, int h);
void gl_draw_osd_image(const uint32_t* pixels, int iw, int ih, int dw, int dh, int x, int y, int win_w, int win_h);
// On-screen display layers, screenshots, swap; a real frame frame generation holds is kept instead (no screenshot,
// no swap).
void gl_swap_with_osd(void);
// Shows the window image of a held frame, composed with its layers when it was kept: screenshots, swap.
void present_swap_kept(void);
// The swap of a present that reached it: latency marks 2 and 3 around gl_swap_with_osd, one swap counted.
void present_swap_counted(void);
// Window framebuffer bound, scissor off, whole-window viewport; the window outside the picture's rectangle cleared to
// opaque black (all of it for an empty rectangle, nothing when the rectangle covers the window).
void present_clear_margins(int win_w, int win_h, int x, int y, int w, int h);
// The present program's uniforms, each set only when the program has it; the full-screen triangle.
void present_uniform_i(GLint loc, int v);
void present_uniform_f(GLint loc, float v);
void present_uniform_2f(GLint loc, float a, float b);
void present_draw_triangle(void);
// Notes one pass of `kind` over the window rectangle (x, y, w, h), clipped to the window, in the fill ledger.
void present_fill_window(int kind, int x, int y, int w, int h);
// The plain present program bound for a picture drawn as it is (no gamma, sharpening, chroma or scanlines): unit 0,
// the whole texture.
void present_use_plain_program(void);
// Whether a picture drawn with these effects (sharpening mode 0..3, chroma smoothing, scanlines, gamma) looks the
// same through the plain program: every effect off and the plain program built.
bool present_effects_off(int sharp, int chroma, bool scanlines, float gamma);
// Binds the present program for scanlines and gamma alone (no sharpening, no chroma smoothing) with those uniforms
// set: `lines` source lines over the texture's height, drawn `scale` times as tall (no scanlines when `scanlines`
// is false). Returns the program's texture-rectangle uniform (-1 when it has none).
GLint present_use_lines_program(bool scanlines, float lines, float scale, float gamma);
// Filtering `filter` (min and mag) and clamp-to-edge on the bound 2D texture.
void present_tex_params(GLint filter);
// Forgets the composition's GL names and screenshot burst (context gone); the release deletes them first (context
// still current).
void present_compose_forget(void);
void present_compose_release(void);
// Frees the burst arrays and forgets the screenshot switches, so they are read again at the next swap.
void present_compose_reread_env(void);

// ---- Shared present state ----------------------------------------------------------------------------------------
extern int32_t s_aspect_num, s_aspect_den, s_scanline_on;
extern float s_scanline_strength, s_present_gamma;
extern GLuint s_bezel_tex;
extern int32_t s_fmv_filter_cfg, s_fmv_chroma, s_present_d24, s_present_movie;
extern uint64_t s_fmv_chroma_frames;
extern int32_t s_force_present_remaining;
// A forced present asked for from another thread while the render thread runs is taken here, by the present that
// decides whether to skip (the thread owning the context).
void present_take_forced_request(void);
extern uint64_t s_probe_skip, s_probe_swap;
extern int32_t s_last_dx, s_last_dy, s_last_dw, s_last_dh;
extern int32_t s_present_crop_dx, s_present_crop_dy, s_present_crop_w, s_present_crop_h;
// The picture the last present record showed (its source size and the scale it was drawn at), for the fill ledger.
extern int32_t s_fill_src_w, s_fill_src_h, s_fill_src_scale;
extern int32_t s_hold_kind;  // 0 none, 1 window copy, 2 published by blending, 3 displayed texels of a present
// Drops the held frame (kind 0).
void hold_drop(void);
// Temporal blending publishes the held frame (kind 2): texture `tex` of w x h, or the hold texture itself when tex
// is 0, shown with that fit and filter.
void hold_publish(GLuint tex, int w, int h, int force_4_3, int linear);
// The hold texture's framebuffer (made by hold_ensure_tex).
GLuint hold_framebuffer(void);

// ---- Test seams ----------------------------------------------------------------------------------------------------
// Forgets the screenshot switches read from the environment and the probe switch, so a test can set them again.
void present_test_reread_env(void);

}  // extern "C"

// The present ring itself (readers above take the context first; tests seed it directly).
namespace pres {
extern PresentRecord s_pres_ring[kPresentRingSize];
extern uint64_t s_pres_seq;
}  // namespace pres
