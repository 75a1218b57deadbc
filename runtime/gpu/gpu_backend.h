// The renderer back-end table and the `gr_` dispatch layer: the one seam between the GPU front end and a renderer.
// Called by the front end, the host frame and the renderers; emulation thread only.
// Colours are 15-bit VRAM pixels unless noted; coordinates are absolute VRAM pixels with the drawing offset applied.
// texpage is the 9-bit page word: bits 0-3 page x (64 px), 4 page y (256 lines), 5-6 blend mode, 7-8 depth.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A constant table: a name and 44 operations in fixed slot order. Slots marked optional may be null.
typedef struct GpuRenderBackend {
  // A table filled by position depends on this exact order. An operation inserted in the middle
  // would shift every later entry, and slots with matching signatures would be swapped without a
  // compiler error.
  const char* name;                                                            // 0
  void (*init)(uint16_t* vram);                                                // 1
  void (*set_scale)(int scale);                                                // 2
  int (*scale)(void);                                                          // 3
  void (*set_texture_filter)(int on);                                          // 4
  int (*texture_filter)(void);                                                 // 5
  // The switch is separate from the mode because mode 0 is itself a valid blend mode; the two-bit
  // field in texpage runs from 0 to 3.
  void (*set_semi_transparency)(int enabled, int mode);                        // 6
  // The flags are independent. Setting forces bit 15 on in written pixels; checking protects
  // pixels that already have bit 15 set.
  void (*set_mask_bits)(int set_mask_bit, int check_mask_bit);                 // 7
  void (*set_texture_window)(uint32_t packed);                                 // 8
  void (*set_color_modulation)(int r, int g, int b, int raw_texture);          // 9
  // Passes positions only and draws nothing; the integer corners still travel with the draw call.
  // In 16.16 form a coordinate of 100.5 is 100.5 * 65536 = 6586368.
  void (*set_precise_triangle)(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                               int32_t y2);                                    // 10 optional, 16.16
  void (*set_perspective_triangle)(int valid, float q0, float q1, float q2);   // 11 optional
  void (*set_dither)(int mode);                                                // 12 optional
  void (*fill_rect)(int x, int y, int w, int h, uint16_t colour);              // 13
  // Source and destination lie in the same VRAM, so the two rectangles can overlap.
  void (*copy_rect)(int src_x, int src_y, int dst_x, int dst_y, int w, int h); // 14
  // Takes a colour already reduced to 15 bits, unlike the Gouraud slot after it.
  void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);  // 15
  // c0..c2 are 24-bit 0xBBGGRR colours: the shading runs over the guest's 8-bit colours.
  void (*draw_gouraud_triangle)(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                                uint32_t c2);                                  // 16
  void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                 int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);  // 17
  // c0..c2 are 24-bit 0xBBGGRR colours.
  void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                        int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                        uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                                        int raw_texture);                      // 18
  void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t colour);         // 19
  // Only one texture corner is given, so the call cannot express scaling; slot 21 takes two
  // corners for that.
  void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                             uint16_t texpage);                                // 20
  void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                    uint16_t clut_y, uint16_t texpage);        // 21
  void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t colour);          // 22
  // The end colours are 15-bit pixels here, although the shaded triangles take 24-bit ones.
  void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);  // 23
  // The pitch is in bytes, not pixels: tightly packed 640-pixel ARGB rows need 2560.
  int (*render_display)(uint32_t* argb, int pitch_bytes, int vram_x, int vram_y, int w, int h);        // 24
  int (*render_display_hires)(uint32_t* argb, int pitch_bytes, int vram_x, int vram_y, int w, int h);  // 25
  void (*vram_write)(int x, int y, uint16_t pixel);                            // 26
  uint16_t (*vram_read)(int x, int y);                                         // 27
  // There is no pitch argument, so rows follow each other directly: row j starts at pixels + j *
  // w.
  void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t* pixels);  // 28
  // The caller supplies room for w * h pixels; a 64x32 block takes 2048 entries, or 4096 bytes.
  void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* out);        // 29
  // Both corners belong to the area, so 0..319 spans 320 columns and the whole of VRAM is (0, 0)
  // to (1023, 511).
  void (*set_draw_area)(int x1, int y1, int x2, int y2);                       // 30 inclusive
  void (*get_draw_area)(int* x1, int* y1, int* x2, int* y2);                   // 31
  // Draw coordinates arrive with this offset already applied; a renderer that added it again would
  // shift everything twice.
  void (*set_draw_offset)(int x, int y);                                       // 32
  // The native-wide group starts here. Its slots are optional one by one, so finding one filled
  // says nothing about the others.
  void (*wide_configure)(int wide_width, int extra_columns);                   // 33 optional
  void (*wide_set_view)(int enabled, int shift, int pad_left, int pad_right);  // 34 optional
  void (*wide_set_target)(int target_id);                                      // 35 optional
  void (*wide_disable_target)(void);                                           // 36 optional
  void (*wide_clear)(int target_id, int y, int h, uint16_t colour);            // 37 optional
  void (*wide_clear_margins)(int target_id, int y, int h, uint16_t colour, int sides);  // 38 optional
  // Has no width argument, unlike slot 24; the only wide width in this table is the one given to
  // slot 33.
  int (*render_wide_display)(uint32_t* argb, int pitch_bytes, int target_id, int y, int h);  // 39 optional
  // The capacity counts pixels, not bytes: an 852x480 image needs 408960. The size comes back
  // through out_w and out_h.
  int (*wide_dump_full)(uint32_t* argb, int capacity_pixels, int* out_w, int* out_h, int target_id);  // 40 opt.
  void (*set_depth_triangle)(int valid, float z0, float z1, float z2);         // 41 optional
  // The kind is one of the GR_HD_NOTE values below, passed as a plain int, so the compiler does
  // not check it.
  void (*hd_texture_note)(int kind, int x, int y, int w, int h, int a, int b); // 42 optional
  void (*vram_upload_open)(int open);                                          // 43 optional
  void (*wide_feedback_rect)(int src_target_id, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r,
                             int g, int b, int raw_texture, int semi_mode);    // 44 optional
} GpuRenderBackend;

// The extern matters in C++: a const object at file scope is otherwise private to its source file,
// so the defining file has to see this declaration.
extern const GpuRenderBackend SW_BACKEND;

// HD-texture note kinds (slot 42).
enum { GR_HD_NOTE_OVERWRITE = 0, GR_HD_NOTE_UPLOAD = 1, GR_HD_NOTE_UPLOAD_BEGIN = 2, GR_HD_NOTE_COPY_BEGIN = 3,
       // Callers and renderers share these numbers through an int argument, so both sides must be
       // rebuilt together if one changes.
       GR_HD_NOTE_COPY_END = 4 };

// ---- Selection ---------------------------------------------------------------------------------------------
// 1 OpenGL, 2 Vulkan, anything else software. An unavailable table falls back to software with a message.
void gr_set_backend(int kind);
// Can differ from the kind that was asked for: after a request for 2 with no Vulkan table
// available this gives 0. Test this value, not the setting.
int gr_backend(void);                 // effective kind: 0 software, 1 OpenGL, 2 Vulkan
void gr_refresh_backend(void);        // the OpenGL renderer calls it after starting or stopping its render thread
// Code that calls slots through this pointer must test the optional ones for null first. Fetch it
// again after a selection call, since an old pointer still names the earlier table.
const GpuRenderBackend* gr_current(void);
// Test seam: makes `table` current with effective kind `kind` (null restores SW_BACKEND, kind 0).
void gr_use_table_for_tests(const GpuRenderBackend* table, int kind);
// Select the back end first; gpu_init follows the same order.
void gr_init(uint16_t* vram);

// ---- Forwarders (same arguments as the slots) --------------------------------------------------------------
void gr_set_scale(int scale);
int gr_scale(void);
void gr_set_texture_filter(int on);
int gr_texture_filter(void);
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_mask_bit, int check_mask_bit);
void gr_set_texture_window(uint32_t packed);
void gr_set_color_modulation(int r, int g, int b, int raw_texture);
void gr_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void gr_set_perspective_triangle(int valid, float q0, float q1, float q2);
void gr_set_dither(int mode);
void gr_set_depth_triangle(int valid, float z0, float z1, float z2);
void gr_fill_rect(int x, int y, int w, int h, uint16_t colour);
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
// The 16-bit parameter silently cuts a 24-bit colour: blue as 0xFF0000 would arrive as 0, which is
// black.
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
// The opposite mix-up also compiles: 15-bit white, 0x7FFF, would be read as red 255, green 127,
// blue 0.
void gr_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                              uint32_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw_texture);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
// Both colours are 15-bit, so the 24-bit vertex colours of the shaded triangles must be converted
// before they are used here.
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
int gr_render_display(uint32_t* argb, int pitch_bytes, int vram_x, int vram_y, int w, int h);
int gr_render_display_hires(uint32_t* argb, int pitch_bytes, int vram_x, int vram_y, int w, int h);
void gr_vram_write(int x, int y, uint16_t pixel);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);   // savestate restore path
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* out);
// Takes the rectangle without pixels; gr_vram_upload_commit takes the rectangle again together
// with its data.
void gr_vram_upload_begin(int x, int y, int w, int h);
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* pixels);
void gr_vram_upload_set_open(int open);
// Takes inclusive corners, not a size: passing 320 as x2 for a 320-pixel area starting at 0 would
// let in one extra column.
void gr_set_draw_area(int x1, int y1, int x2, int y2);
void gr_get_draw_area(int* x1, int* y1, int* x2, int* y2);
void gr_set_draw_offset(int x, int y);
void gr_wide_configure(int wide_width, int extra_columns);
void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void gr_wide_set_target(int target_id);
// Leaving wide drawing has its own call, so no target id needs to stand for "none".
void gr_wide_disable_target(void);
void gr_wide_clear(int target_id, int y, int h, uint16_t colour);
void gr_wide_clear_margins(int target_id, int y, int h, uint16_t colour, int sides);
int gr_render_wide_display(uint32_t* argb, int pitch_bytes, int target_id, int y, int h);
int gr_wide_dump_full(uint32_t* argb, int capacity_pixels, int* out_w, int* out_h, int target_id);
// The wide slots may be null in a table, so wide support is a question to ask of the current back
// end, not something to assume.
int gr_wide_supported(void);
void gr_wide_feedback_rect(int src_target_id, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r,
                           int g, int b, int raw_texture, int semi_mode);

#ifdef __cplusplus
}
#endif
