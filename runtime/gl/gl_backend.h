// GL_BACKEND's operations beyond the drawing state setters (gl_draw.h): the draw entries, fill and copy, VRAM
// traffic, the recorded HD-texture notes and the render-pass write guard with its journal. Included by runtime/gl
// (the render-thread replay, the table) and its tests. Context-owner thread.
#pragma once
#include <stdint.h>

#include "gl/gl_state.h"
#include "gpu/gpu_backend.h"

extern "C" {
extern const GpuRenderBackend GL_BACKEND;
// The table (the GPU front end selects it with the OpenGL renderer).
const GpuRenderBackend* gl_backend_get(void);

void glb_init(uint16_t* vram);
void glb_set_scale(int scale);
int glb_scale(void);
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c);
void glb_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                               uint32_t c2);
void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t texpage, int raw);
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t texpage);
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t texpage);
void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t c);
void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t c);
// The fill clears at internal resolution with the console's wrap at 1024 x 512 (up to four segments).
void glb_fill_rect(int x, int y, int w, int h, uint16_t colour);
// The VRAM-to-VRAM copy at internal resolution through the copy scratch; returns the render-pass guard's answer
// (1 refused) or 0. glb_copy_rect_slot is the table's void form.
int glb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void glb_copy_rect_slot(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void glb_vram_write(int x, int y, uint16_t pixel);
uint16_t glb_vram_read(int x, int y);
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* out);
int glb_render_display(uint32_t* argb, int pitch, int x, int y, int w, int h);
int glb_render_display_hires(uint32_t* argb, int pitch, int x, int y, int w, int h);
// Executes a recorded HD-texture note: 1 track upload, 2 begin upload, 3 begin copy (a, b the source), 4 end copy,
// anything else invalidate.
void hd_note_exec(int kind, int x, int y, int w, int h, int a, int b);

// ---- Render-pass write guard --------------------------------------------------------------------------------------
// The journal of VRAM regions written outside an open render pass's rectangle (its layout is presentation's).
struct RenderPassVramJournal {
  int32_t count;
  int32_t x[64], y[64], w[64], h[64];
  uint16_t* data[64];
  uint64_t capacity[64];
};
extern RenderPassVramJournal s_rp_journal;
extern GLuint s_rp_hr_fbo[64], s_rp_hr_tex[64], s_rp_raw_fbo[64], s_rp_raw_tex[64];  // the entries' GPU backups
extern uint64_t s_pass_refused, s_pass_journaled;
// 0: the write may proceed (no pass, allowed, or journalled first); 1: refused (the first eight are printed).
int pass_refuse_write(const char* what, int x, int y, int w, int h);
}  // extern "C"
