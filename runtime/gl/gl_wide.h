// The native-wide surfaces' operations: the back-end table's wide slots and what the drawing core, the window-tile
// queue, dynamic resolution and presentation use of them (gl_wide.cpp). State lives in gl_state.h. Context-owner
// thread.
#pragma once
#include <stdint.h>

#include "gl/gl_state.h"

extern "C" {

extern int s_wide_refused_logged;  // the too-large message was printed since the last width change
extern int s_bd_gate;              // backdrop class of the last direct wide draw
extern GLuint s_fb_prog;           // feedback program, built on first use
extern uint32_t s_wide_epoch;      // grows whenever a surface is made or freed (GL may give a new one an old name)

// ---- Back-end slots (GL_BACKEND 33-40, 44) -------------------------------------------------------------------------
void glb_wide_configure(int wide_width, int extra_columns);
void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void glb_wide_set_target(int target_id);
void glb_wide_disable_target(void);
void glb_wide_clear(int target_id, int y, int h, uint16_t colour);
// sides: bit 0 left strip, bit 1 right strip.
void glb_wide_clear_margins(int target_id, int y, int h, uint16_t colour, int sides);
// Rows y .. y + h - 1 (native) of the target's surface as opaque ARGB at the output scale; the pixel count, or 0
// (also for a pitch below 4 x S x g_wide_w bytes).
int glb_render_wide_display(uint32_t* argb, int pitch_bytes, int target_id, int y, int h);
// The whole surface (rows cut to a positive capacity), alpha as stored; 0 for a capacity of 0 or less.
int glb_wide_dump_full(uint32_t* out, int capacity_pixels, int* out_w, int* out_h, int target_id);
void glb_wide_feedback_rect(int src_target, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int mod_r,
                            int mod_g, int mod_b, int raw, int blend);

// ---- Surfaces ------------------------------------------------------------------------------------------------------
// The surface of a target, created when missing; 0 without wide surfaces, over the GPU limit (printed once per
// width), with all four slots taken or when creation fails.
GLuint wide_fbo_for(int target_id);
void wide_free_all(void);
// A direct draw into the current wide surface with the geometry or textured program in use.
void wide_target_begin(float x_offset, GLint xoff_loc, GLint xhalf_loc);
// The slot 0..3 of a wide framebuffer, -1 when it is none of them.
int wide_slot_of_fbo(GLuint fbo);

// The wide part of a full-width flat rectangle: rows y .. y1 (native, end-exclusive) across the whole wide width of
// the current target in the 15-bit colour c with blend semi (-1 opaque).
void wide_full_width_rect(int y, int y1, uint16_t c, int semi);

// ---- Render passes -------------------------------------------------------------------------------------------------
// The slot whose surface holds VRAM column x (its own display buffer first, then any whose columns reach x), without
// creating one; -1 when none.
int wide_slot_for_x(int x);
// Rows y .. y + h - 1 (native) of a slot's surface as the wide present shows them (in the fast mode the centre
// comes from the VRAM surface or the window tiles) into framebuffer dst at (0, 0), (S x g_wide_w) by (S x h) at the
// surface's scale S. The surface itself is not changed. 1 done.
int wide_copy_rows(int slot, int y, int h, GLuint dst);
// The centre columns of a slot's rows y .. y + h - 1 taken from where they are drawn, the VRAM surface and, over it,
// the window tiles, blitted into the bound draw framebuffer at rows dst_y .. dst_y + h - 1 of the slot's layout.
void wide_blit_centre_from_sources(int slot, int y, int h, int dst_y);
// Widens the slot's presented rows over y0 .. y1 - 1 (only while dynamic resolution is allocated, as presents do).
void wide_note_rows(int slot, int y0, int y1);

// ---- Stale stencil ---------------------------------------------------------------------------------------------------
void wst_note_draw(GLuint fbo, const float* vertices, int count, int stride_floats, int x_offset, float x_scale,
                   float x_centre, int skip);
void wst_add(int slot, int x0, int y0, int x1, int y1);
void wide_stencil_ready(void);
void wide_test_reread_env(void);  // test seam: PSX_GL_WIDE_STENCIL_FULL is read again on next use

}  // extern "C"
