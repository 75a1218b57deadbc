// The present road's entries the host front end calls once per vblank to put a guest frame into the window (CPU
// frame, VRAM surfaces, widescreen target, blank, held frame) and the settings that shape the picture
// (present_paths.cpp, present_vram.cpp, present_settings.cpp; the rest of the road is present/present_paths.h).
// Every entry that touches GL takes the render-thread context guard first. Emulation thread unless a line says
// otherwise.
#pragma once
#include <stdint.h>

extern "C" {

// ---- Entries ---------------------------------------------------------------------------------------------------
// A CPU frame of 0xAARRGGBB words; on a 24-bit display HD movie frames may replace it.
void gl_renderer_present(const uint32_t* pixels, int width, int height, int filter, int force_4_3, int visible_width,
                         uint64_t cycles, uint32_t frame, uint32_t fmv_epoch, uint32_t cd_generation,
                         int32_t cd_start_lba, int32_t cd_delivered_lba, uint32_t mdec_decodes);
void gl_renderer_present_vram(int x, int y, int w, int h, int filter, int force_4_3);
int gl_renderer_present_wide_fbo(int base_x, int y, int h, int filter);
void gl_renderer_present_blank(void);
int gl_renderer_present_hold_last(void);
void gl_renderer_invalidate_present(void);
// A present shot was staged: the next present may not be skipped, or an unchanged display would never take it.
void gl_renderer_present_force_next(void);

// ---- Settings (present_settings.cpp) ---------------------------------------------------------------------------
void gl_renderer_set_display_aspect(int num, int den);
void gl_renderer_set_scanlines(int on, float strength);
int gl_renderer_get_scanlines(float* strength);
int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h);
int gl_renderer_has_bezel(void);
void gl_renderer_set_fmv_filter(uint32_t mode);
void gl_renderer_set_fmv_chroma_smoothing(int on);
int gl_renderer_fmv_chroma_smoothing(void);
uint64_t gl_renderer_fmv_chroma_frames(void);
void gl_renderer_note_present_depth24(int depth24);
// The CPU frames that follow are a movie's pictures (on a 15-bit display too): the HD movie replacement looks each
// of them up. Emulation thread, before the present.
void gl_renderer_note_present_movie(int movie);
// 1 when HD movie frames are installed and replacement is on (the first call reads them).
int gl_renderer_fmv_hd_available(void);
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma(void);
int gl_renderer_fmv_hd_debug_json(char* buffer, uint64_t size);
// The HD movie replacement's recent lookups (gpu_fmv_hd_recent_json). Any thread.
int gl_renderer_fmv_hd_recent_json(char* buffer, uint64_t size);

}  // extern "C"
