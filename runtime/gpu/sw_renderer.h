// The software rasteriser back end (SW_BACKEND): the exact reference of the console's pixel rules, drawing into
// VRAM, an optional high-resolution shadow (2-4x) and the current wide surface of the widescreen engine.
// Called through the dispatch layer, and directly by the OpenGL renderer to keep its CPU copy of VRAM exact.
// One thread at a time (the emulation thread, or the render thread while it owns the rasteriser); no locks.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- State and setters ----------------------------------------------------------------------------------------
void sw_renderer_init(uint16_t* vram);          // binds VRAM and resets drawing state; keeps scale and surfaces
void sw_renderer_rebind_vram(uint16_t* vram);   // replaces the VRAM pointer only
void sw_renderer_set_scale(int scale);          // 1..4; drops every surface; a failed allocation leaves scale 1
int sw_renderer_scale(void);
int sw_set_faithful_authority(int on);          // console-exact mode; returns the effective filter
int sw_faithful_authority(void);
void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void sw_set_perspective_triangle(int valid, float q0, float q1, float q2);
uint32_t sw_perspective_triangle_count(void);
void sw_set_texture_filter(int on);
int sw_texture_filter(void);
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set_mask_bit, int check_mask_bit);
void sw_set_texture_window(uint32_t packed);
void sw_set_color_modulation(int r, int g, int b, int raw);
void sw_set_draw_area(int x1, int y1, int x2, int y2);
void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void sw_set_draw_offset(int x, int y);
// The hi-res shadow (null at scale 1) and its size in pixels.
uint16_t* sw_hires_surface(int* w, int* h);

// ---- Primitives (slot arguments of the back-end table) ---------------------------------------------------------
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour);
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
// c0..c2 are 24-bit 0xBBGGRR colours.
void sw_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                              uint32_t c2);
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw_texture);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage);

// ---- Texturing helpers ---------------------------------------------------------------------------------------------
uint16_t texel_fetch(int u, int v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y);
uint16_t texel_fetch_bilinear(float u, float v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y);
uint16_t blend_pixels(uint16_t back, uint16_t front, int mode);
// The UV limits {u_min, v_min, u_max, v_max} the bilinear filter keeps inside (computed only while filtering).
const int32_t* sw_uv_limits(void);

// ---- VRAM access and scan-out ---------------------------------------------------------------------------------------
void sw_vram_write(int x, int y, uint16_t pixel);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* out);
int sw_render_display(uint32_t* argb, int pitch_bytes, int vram_x, int vram_y, int w, int h);
int sw_render_display_hires(uint32_t* argb, int pitch_bytes, int vram_x, int vram_y, int w, int h);
// The ARGB8888 word of a 15-bit pixel ((c << 3) | (c >> 2) per channel, alpha 0xFF; bit 15 ignored).
uint32_t sw_pixel_argb(uint16_t pixel);

// ---- Wide surfaces -----------------------------------------------------------------------------------------------
void sw_wide_configure(int wide_width, int extra_columns);
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
uint16_t* sw_wide_set_target(int target_id);
void sw_wide_disable_target(void);
void sw_wide_clear(int target_id, int y, int h, uint16_t colour);
void sw_wide_clear_margins(int target_id, int y, int h, uint16_t colour, int sides);
int sw_render_wide_display(uint32_t* argb, int pitch_bytes, int target_id, int y, int h);
int sw_wide_dump_full(uint32_t* argb, int capacity_pixels, int* out_w, int* out_h, int target_id);
void sw_wide_feedback_rect(int src_target_id, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r,
                           int g, int b, int raw_texture, int semi_mode);
// One 16 x 16 textured tile into the current wide surface, clipped to rows y_base .. y_base + 239; the modulation
// (24-bit colour), raw flag and semi-transparency stay set afterwards.
void sw_wide_emit_tile(int y_base, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                       uint32_t colour, int semi_enabled, int semi_mode, int raw_texture);
uint16_t* wide_surf_for(int target_id);  // allocated on first use; null when none can be had
int sw_wide_width(void);
uint16_t* sw_wide_current(void);

// Backdrop stretch of the wide surface: the switch (this back end's, default 1) and the percentage (the OpenGL
// renderer's, default 0: stretch the inner picture to the full wide width).
extern int g_ws_bd_stretch_on;
extern int g_ws_bd_stretch_pct;
// The OpenGL renderer's backdrop classification, set by the debug server: by the engine's backdrop phase instead of
// by tag (mode), with this many columns of slack around the canonical width in the x-range test (thresh); and the
// stretch of textured edges (0: as the backdrop).
extern int g_ws_bd_phase_mode;
extern int g_ws_bd_phase_thresh;
extern int g_ws_tex_edge_pct;

#ifdef __cplusplus
}
#endif
