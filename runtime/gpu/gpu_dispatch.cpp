// The `gr_` dispatch layer: chooses the current back-end table, forwards every drawing operation to it, skips null
// optional slots, and tells the HD-texture system what each draw, fill, copy and upload did to VRAM.
// Called by the GPU front end, the host frame and the renderers. Emulation thread only.
#include <cstdio>

#include "core/machine_renderer_calls.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_uv_limits.h"

namespace {
// Never null: it starts at the software table and each later assignment stores a table already
// checked or SW_BACKEND, so the forwarders below call through it without a test.
const GpuRenderBackend* g_b = &SW_BACKEND;
// The back end really in use, not the one asked for: 0 software, 1 OpenGL, 2 Vulkan. It must
// change together with g_b, because hd_observing and gr_refresh_backend decide by it.
int g_effective = 0;
// This and the next two values are copies of state on its way to the back end, kept because the
// observer needs them with each textured draw.
uint32_t g_hd_texture_window = 0;
int g_hd_semi = 0;
// Holds for one triangle only: gr_set_perspective_triangle sets it and the triangle draws clear it
// when they finish.
int g_hd_perspective = 0;

// The HD-texture system hears about VRAM changes through the table's note slot when there is one, else directly.
void hd_note_overwrite(int x, int y, int w, int h) {
  // The choice is made per call, since a change of back end can add or remove the slot.
  if (g_b->hd_texture_note)
    g_b->hd_texture_note(GR_HD_NOTE_OVERWRITE, x, y, w, h, 0, 0);
  else
    gpu_hd_textures_invalidate(x, y, w, h);
}

// The clipping and the note, out of line: without HD textures every draw only pays the one test before it.
__attribute__((noinline)) void hd_invalidate_clipped(int x1, int y1, int x2, int y2) {
  // Draws are confined to the drawing area, so only the overlap is reported. Corners are
  // inclusive: with an area of 0 to 319, a draw over x -10 to 20 becomes 0 to 20, a width of 21.
  int ax1, ay1, ax2, ay2;
  g_b->get_draw_area(&ax1, &ay1, &ax2, &ay2);
  if (x1 < ax1) x1 = ax1;
  if (x2 > ax2) x2 = ax2;
  if (y1 < ay1) y1 = ay1;
  if (y2 > ay2) y2 = ay2;
  // An x2 below x1 means the draw lies wholly outside the area. Equal corners still count, as they
  // are one pixel.
  if (x2 < x1 || y2 < y1 || !gpu_hd_textures_active()) return;
  hd_note_overwrite(x1, y1, x2 - x1 + 1, y2 - y1 + 1);
}

// Takes inclusive corners, not a size.
inline void hd_invalidate_draw(int x1, int y1, int x2, int y2) {
  if (gpu_hd_textures_active()) hd_invalidate_clipped(x1, y1, x2, y2);
}

// Reports the bounding box of the vertices, which for a triangle or a slanted line also covers
// pixels that were not drawn. Needs n of at least 1, because the first point seeds the box.
void hd_invalidate_points(const int* xs, const int* ys, int n) {
  if (!gpu_hd_textures_active()) return;
  int x1 = xs[0], x2 = xs[0], y1 = ys[0], y2 = ys[0];
  for (int i = 1; i < n; ++i) {
    if (xs[i] < x1) x1 = xs[i];
    if (xs[i] > x2) x2 = xs[i];
    if (ys[i] < y1) y1 = ys[i];
    if (ys[i] > y2) y2 = ys[i];
  }
  hd_invalidate_clipped(x1, y1, x2, y2);
}

// With OpenGL current nothing is observed from this layer. For the other back ends observing
// depends on dumping being enabled, a separate question from the activity test used for
// invalidation.
bool hd_observing() { return g_effective != 1 && gpu_hd_textures_dump_enabled(); }

// Must run before the draw's end clears g_hd_perspective, as that flag goes into the computation
// of the texel limits.
void hd_observe_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                         int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
  if (!hd_observing()) return;
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
  int32_t rect[4];
  gpu_uv_tri_limits(xs, ys, us, vs, g_hd_perspective != 0, rect);
  gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, rect, g_hd_texture_window, g_hd_semi);
}

// gr_draw_textured_rect passes u + w and v + h as the second corner, so a 16 wide sprite at u 32
// arrives as 32 and 48.
void hd_observe_rect(int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
  if (!hd_observing()) return;
  int32_t rect[4];
  gpu_uv_rect_limits(u0, v0, u1, v1, rect);
  gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, rect, g_hd_texture_window, g_hd_semi);
}

// Turns a size into inclusive corners: x 10 with w 4 gives 10 to 13. An empty rectangle is dropped
// first, since it has no last pixel.
void rect_invalidate(int x, int y, int w, int h) {
  if (w > 0 && h > 0) hd_invalidate_draw(x, y, x + w - 1, y + h - 1);
}

// Only meaningful for 1 and 2; gr_set_backend has returned for other kinds before it asks.
const char* kind_name(int kind) { return kind == 1 ? "opengl" : "vulkan"; }
}  // namespace

extern "C" {

// ---- Selection --------------------------------------------------------------------------------------------------
void gr_set_backend(int kind) {
  // Stays null when the requested back end cannot supply a table, which leads to the software
  // fallback below.
  const GpuRenderBackend* table = nullptr;
  if (kind == 1) table = gl_backend_get();
  if (kind == 2) table = vk_backend_get();
  // Any other number, not just 0, selects software, and does so without printing. No path here
  // calls the new table's init; that happens in gr_init.
  if (kind != 1 && kind != 2) {
    g_b = &SW_BACKEND;
    g_effective = 0;
    return;
  }
  if (table) {
    g_b = table;
    g_effective = kind;
    std::printf("tovrik: renderer = %s (%s)\n", kind_name(kind), table->name ? table->name : "");
  } else {
    std::printf("tovrik: renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n",
                kind_name(kind));
    // The fallback records 0, so gr_backend tells callers that software is running although
    // another kind was requested.
    g_b = &SW_BACKEND;
    g_effective = 0;
  }
  std::fflush(stdout);
}

int gr_backend(void) { return g_effective; }

// Replaces the held OpenGL table with whatever gl_backend_get returns now. A null answer keeps the
// held one, and other back ends are left alone.
void gr_refresh_backend(void) {
  if (g_effective != 1) return;
  if (const GpuRenderBackend* t = gl_backend_get()) g_b = t;
}

const GpuRenderBackend* gr_current(void) { return g_b; }

// The kind is stored as given, so it should suit the table: 1 turns observing off and lets
// gr_refresh_backend replace the table. A null table restores software and ignores the kind.
void gr_use_table_for_tests(const GpuRenderBackend* table, int kind) {
  g_b = table ? table : &SW_BACKEND;
  g_effective = table ? kind : 0;
}

void gr_init(uint16_t* vram) {
  gpu_hd_textures_set_vram(vram);
  g_b->init(vram);
  // The recorded copies are reset directly, without going through the back end's setters.
  g_hd_texture_window = 0;
  g_hd_perspective = 0;
  g_hd_semi = 0;
}

// ---- Plain forwarders ---------------------------------------------------------------------------------------------
void gr_set_scale(int scale) { g_b->set_scale(scale); }
// The slots in this group are called without a null test, so every table has to fill them.
int gr_scale(void) { return g_b->scale(); }
void gr_set_texture_filter(int on) { g_b->set_texture_filter(on); }
int gr_texture_filter(void) { return g_b->texture_filter(); }
void gr_set_mask_bits(int set_mask_bit, int check_mask_bit) { g_b->set_mask_bits(set_mask_bit, check_mask_bit); }
void gr_set_color_modulation(int r, int g, int b, int raw) { g_b->set_color_modulation(r, g, b, raw); }
int gr_render_display(uint32_t* argb, int pitch, int vx, int vy, int w, int h) {
  return g_b->render_display(argb, pitch, vx, vy, w, h);
}
int gr_render_display_hires(uint32_t* argb, int pitch, int vx, int vy, int w, int h) {
  return g_b->render_display_hires(argb, pitch, vx, vy, w, h);
}
uint16_t gr_vram_read(int x, int y) { return g_b->vram_read(x, y); }
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* out) { g_b->vram_transfer_out(x, y, w, h, out); }
void gr_set_draw_area(int x1, int y1, int x2, int y2) { g_b->set_draw_area(x1, y1, x2, y2); }
void gr_get_draw_area(int* x1, int* y1, int* x2, int* y2) { g_b->get_draw_area(x1, y1, x2, y2); }
void gr_set_draw_offset(int x, int y) { g_b->set_draw_offset(x, y); }

// ---- Optional slots ---------------------------------------------------------------------------------------------
void gr_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // A table without this slot ignores the call silently. The void calls in this group all behave
  // so, and those with a result return 0.
  if (g_b->set_precise_triangle) g_b->set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}
void gr_set_dither(int mode) {
  if (g_b->set_dither) g_b->set_dither(mode);
}
void gr_set_depth_triangle(int valid, float z0, float z1, float z2) {
  if (g_b->set_depth_triangle) g_b->set_depth_triangle(valid, z0, z1, z2);
}
void gr_wide_configure(int wide_width, int extra) {
  if (g_b->wide_configure) g_b->wide_configure(wide_width, extra);
}
void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
  if (g_b->wide_set_view) g_b->wide_set_view(enabled, shift, pad_left, pad_right);
}
void gr_wide_set_target(int id) {
  if (g_b->wide_set_target) g_b->wide_set_target(id);
}
void gr_wide_disable_target(void) {
  if (g_b->wide_disable_target) g_b->wide_disable_target();
}
void gr_wide_clear(int id, int y, int h, uint16_t colour) {
  if (g_b->wide_clear) g_b->wide_clear(id, y, h, colour);
}
void gr_wide_clear_margins(int id, int y, int h, uint16_t colour, int sides) {
  if (g_b->wide_clear_margins) g_b->wide_clear_margins(id, y, h, colour, sides);
}
void gr_wide_feedback_rect(int src_id, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                           int b, int raw, int semi_mode) {
  if (g_b->wide_feedback_rect)
    g_b->wide_feedback_rect(src_id, src_x, src_y, dst_x, dst_y, w, h, r, g, b, raw, semi_mode);
}
int gr_render_wide_display(uint32_t* argb, int pitch, int id, int y, int h) {
  return g_b->render_wide_display ? g_b->render_wide_display(argb, pitch, id, y, h) : 0;
}
int gr_wide_dump_full(uint32_t* argb, int capacity, int* out_w, int* out_h, int id) {
  return g_b->wide_dump_full ? g_b->wide_dump_full(argb, capacity, out_w, out_h, id) : 0;
}
// This one slot stands for wide support as a whole; the other wide slots are still tested one by
// one when called.
int gr_wide_supported(void) { return g_b->render_wide_display != nullptr; }

// ---- State recorded for the HD-texture observer -------------------------------------------------------------------
void gr_set_semi_transparency(int enabled, int mode) {
  g_b->set_semi_transparency(enabled, mode);
  // Only the enable flag is kept; the observer is not told the blend mode.
  g_hd_semi = enabled;
}
void gr_set_texture_window(uint32_t packed) {
  g_b->set_texture_window(packed);
  g_hd_texture_window = packed;
}
void gr_set_perspective_triangle(int valid, float q0, float q1, float q2) {
  // One weight that is zero, negative or NaN makes the triangle count as affine: 1, 1, 0 records
  // 0. The back end still receives the arguments unchanged, and the flag is recorded even if it
  // lacks the slot.
  g_hd_perspective = (valid && q0 > 0.f && q1 > 0.f && q2 > 0.f) ? 1 : 0;
  if (g_b->set_perspective_triangle) g_b->set_perspective_triangle(valid, q0, q1, q2);
}

// ---- Drawing ------------------------------------------------------------------------------------------------------
void gr_fill_rect(int x, int y, int w, int h, uint16_t colour) {
  g_b->fill_rect(x, y, w, h, colour);
  if (gpu_hd_textures_active()) hd_note_overwrite(x, y, w, h);  // fills ignore the drawing area
}

void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
  if (!gpu_hd_textures_active()) {
    g_b->copy_rect(sx, sy, dx, dy, w, h);
  } else if (g_b->hd_texture_note) {
    // The note takes the destination first and the source last, the reverse of
    // gpu_hd_textures_begin_copy below. The copy has to run between the begin and end notes.
    g_b->hd_texture_note(GR_HD_NOTE_COPY_BEGIN, dx, dy, w, h, sx, sy);
    g_b->copy_rect(sx, sy, dx, dy, w, h);
    g_b->hd_texture_note(GR_HD_NOTE_COPY_END, 0, 0, 0, 0, 0, 0);
  } else {
    gpu_hd_textures_begin_copy(sx, sy, dx, dy, w, h);
    g_b->copy_rect(sx, sy, dx, dy, w, h);
    gpu_hd_textures_end_copy();
  }
}

void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
  g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour);
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  hd_invalidate_points(xs, ys, 3);
  // Untextured triangles use up the flag too; otherwise weights set for this triangle would be
  // applied to the next textured one observed.
  g_hd_perspective = 0;
}

void gr_draw_gouraud_triangle(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2,
                              uint32_t c2) {
  g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  hd_invalidate_points(xs, ys, 3);
  g_hd_perspective = 0;
}

void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
  // Observed before drawing, so that VRAM still holds the texels the draw will sample, even if the
  // triangle lands on its own texture. The invalidation follows the draw.
  hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
  g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  hd_invalidate_points(xs, ys, 3);
  g_hd_perspective = 0;
}

void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw) {
  hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
  g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                     texpage, raw);
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  hd_invalidate_points(xs, ys, 3);
  g_hd_perspective = 0;
}

void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
  g_b->draw_flat_rect(x, y, w, h, colour);
  rect_invalidate(x, y, w, h);
}

void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
  // The texel span equals the screen size here, one texel per pixel.
  hd_observe_rect(u, v, u + w, v + h, clut_x, clut_y, texpage);
  g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
  rect_invalidate(x, y, w, h);
}

void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage) {
  // The texel corners come from the caller and are independent of w and h, which only size the
  // area invalidated.
  hd_observe_rect(u0, v0, u1, v1, clut_x, clut_y, texpage);
  g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
  rect_invalidate(x, y, w, h);
}

void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
  g_b->draw_line(x0, y0, x1, y1, colour);
  // Lines leave g_hd_perspective alone, so weights set before a line still apply to the triangle
  // after it.
  const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
  hd_invalidate_points(xs, ys, 2);
}

void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
  const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
  hd_invalidate_points(xs, ys, 2);
}

void gr_vram_write(int x, int y, uint16_t pixel) {
  g_b->vram_write(x, y, pixel);
  // Reported without clipping to the drawing area, as for fills, and as a single pixel.
  if (gpu_hd_textures_active()) hd_note_overwrite(x, y, 1, 1);
}

// ---- Uploads ------------------------------------------------------------------------------------------------------
void gr_vram_upload_begin(int x, int y, int w, int h) {
  // Opens the upload on the back end before the HD test, because it is needed with or without HD
  // textures. gr_vram_upload_commit closes it.
  if (g_b->vram_upload_open) g_b->vram_upload_open(1);
  if (!gpu_hd_textures_active()) return;
  if (g_b->hd_texture_note)
    g_b->hd_texture_note(GR_HD_NOTE_UPLOAD_BEGIN, x, y, w, h, 0, 0);
  else
    gpu_hd_textures_begin_upload(x, y, w, h);
}

void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels) {
  g_b->vram_transfer_in(x, y, w, h, pixels);
  // Stands before the activity test on purpose: it has to record uploads made while HD textures
  // are off.
  gpu_hd_textures_note_resident_upload(x, y, w, h);  // a pack opened later finds the texture resident
  if (!gpu_hd_textures_active()) return;
  // The note slot has no pixel argument and is told only the rectangle; the direct call also
  // receives the pixels.
  if (g_b->hd_texture_note)
    g_b->hd_texture_note(GR_HD_NOTE_UPLOAD, x, y, w, h, 0, 0);
  else
    gpu_hd_textures_track_upload(x, y, w, h, pixels);
}

void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* pixels) {
  // The pixels go in while the upload is still open; closing it first would end the upload before
  // its data arrived.
  gr_vram_transfer_in(x, y, w, h, pixels);
  if (g_b->vram_upload_open) g_b->vram_upload_open(0);
}

void gr_vram_upload_set_open(int open) {
  // Any nonzero value is passed on as 1, so the slot sees only 0 or 1.
  if (g_b->vram_upload_open) g_b->vram_upload_open(open != 0);
}

}  // extern "C"
