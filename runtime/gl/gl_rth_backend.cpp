// GL_RT_BACKEND: the back-end table the GPU front end calls while the render thread runs. Every operation either
// writes a ring record that the render thread replays with the GL_BACKEND slot of the same name, or takes the
// context back (the acquire prologue) and calls GL_BACKEND here. Queries the front end asks while recording are
// answered from a mirror of renderer state kept on this side, so recording never waits for the render thread.
// A record the ring refuses is never dropped: a lost setter or draw would corrupt every later frame, so the slot
// acquires (its own name as reason) and runs directly instead. Emulation thread only.
#include <string.h>

#include "gl/gl_backend.h"
#include "gl/gl_coherence.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws.h"
#include "gpu/sw_renderer.h"
#include "gpu/ws_engine.h"
#include "hdtex/gpu_hd_textures.h"

extern "C" {
// These four mirror the renderer's output scale, wide width, wide offset and whether a wide target
// is current, as of the last recorded operation rather than the last replayed one, since the
// replay may be frames behind. rth_mirror_refresh loads them from live state and the wide slots
// below keep them current. No slot writes the scale, because rt_set_scale takes the context back
// instead.
int s_rthm_scale = 1, s_rthm_wide_w = 0, s_rthm_wide_off = 0, s_rthm_cur = 0;
// In the base table -1 marks a free entry; any other value is the id that owns that wide surface.
// The area is kept in the order x1, y1, x2, y2.
int s_rthm_base[4] = {-1, -1, -1, -1}, s_rthm_area[4] = {0, 0, 0, 0};
// The widescreen triple last put in the ring. The flat flag is computed as 0 or 1, so the starting
// -1 differs from it and the first recorded operation with a wide width sends the triple.
int s_rthe_flat_bd = -1, s_rthe_vp_w = -1, s_rthe_bg_full = -1;
}

namespace {
const GpuRenderBackend& B = GL_BACKEND;

// Carries a float through the integer words of rec by its bit pattern: 1.0f travels as 0x3F800000.
// Passed to rec directly it would be converted by value, and 0.5f would arrive as 0.
int32_t fbits(float f) {
  int32_t v;
  memcpy(&v, &f, 4);
  return v;
}

// Writes one record of 32-bit words; false when the ring refused it.
template <class... W>
bool rec(uint16_t op, uint16_t sub, W... words) {
  // Each argument takes a full 32-bit word whatever its type, so the argument order is the payload
  // layout the replay must read. Two words make 8 payload bytes and a record of (8 + 31) & ~15 =
  // 32 bytes, header included.
  const int32_t w[] = {static_cast<int32_t>(words)...};
  uint8_t* p = rt_cmd_begin(op, sub, sizeof w);
  if (!p) return false;
  memcpy(p, w, sizeof w);
  // The commit must follow the copy: it publishes the record, and the render thread may read the
  // payload from then on.
  rt_cmd_commit();
  return true;
}

// Records, or runs the direct call: when recording is not possible, or (after an acquire with `reason`) when the
// ring refused the record.
template <class Rec, class Direct>
void recorded(const char* reason, Rec&& record, Direct&& direct) {
  // rth_record_mode may itself take the context back and answer 0, so this test must come right
  // before the operation and run once for it.
  if (rth_record_mode()) {
    if (record()) return;
    // The acquire drains the ring first, so the direct call below still lands after every record
    // made before it. The context then stays held, and later operations of the frame run directly
    // too.
    gl_rth_acquire(reason);
  }
  direct();
}

// A wide surface of the mirror's width could be allocated at the larger of the mirrored and allocation scales.
bool wide_fits(void) {
  // A zero limit is taken as no limit.
  if (!s_gl_max_dim) return true;
  // The larger scale decides: width 640 at mirrored scale 4 and allocation scale 2 needs 2560 by
  // 2048, which fails under a limit of 2048.
  const int s = s_rthm_scale > s_alloc_scale ? s_rthm_scale : s_alloc_scale;
  return s_rthm_wide_w * s <= s_gl_max_dim && 512 * s <= s_gl_max_dim;
}
int mirror_find(int id) {
  for (int i = 0; i < 4; ++i)
    if (s_rthm_base[i] == id) return i;
  return -1;
}
// Claims the first free entry for id under the size test; the entry, or -1.
int mirror_claim(int id) {
  // Does not look for an existing entry, so callers run mirror_find first or an id could occupy
  // two. Once four ids are in, further claims give -1 until rt_wide_configure or a refresh frees
  // entries.
  if (!wide_fits()) return -1;
  for (int i = 0; i < 4; ++i)
    if (s_rthm_base[i] == -1) {
      s_rthm_base[i] = id;
      return i;
    }
  return -1;
}

// ---- Slots -----------------------------------------------------------------------------------------------------
void rt_init(uint16_t* vram) {
  if (s_rth_on == 1 && !rt_on_render_thread()) {
    // Must come before the pointer changes: the acquire copies the private VRAM into the buffer
    // s_rth_vram_pub names at that moment, which has to be the old one.
    gl_rth_acquire("init");
    s_rth_vram_pub = vram;
  } else if (rt_on_render_thread()) {
    s_rth_vram_pub = vram;
  }
  s_rth_a0_open = 0;
  s_vram = vram;
  sw_renderer_init(vram);
  if (s_hd_authority_pending == 1) gl_renderer_set_hd_texture_mode(1);
  // After the acquire above the context is held and this is skipped. In a call on the render
  // thread it points the rasteriser and the HD textures at the private copy, which the replay
  // works on, after sw_renderer_init was given the public one.
  if (s_rth_on == 1 && !rt_held() && s_rth_vram_priv) {
    sw_renderer_rebind_vram(s_rth_vram_priv);
    gpu_hd_textures_bind_vram(s_rth_vram_priv);
  }
}
void rt_set_scale(int scale) {
  // The mirrored scale is left alone: while the context is held rt_scale asks GL_BACKEND, and the
  // refresh at the release picks up the new value.
  gl_rth_acquire("set_scale");
  B.set_scale(scale);
}
int rt_scale(void) { return rth_recording_possible() ? s_rthm_scale : B.scale(); }
void rt_set_texture_filter(int mode) {
  gl_rth_acquire("texture_filter");
  B.set_texture_filter(mode);
}
int rt_texture_filter(void) { return B.texture_filter(); }

void rt_semi(int en, int mode) {
  recorded("set_semi_transparency", [&] { return rec(kRthSemi, 0, en, mode); },
           [&] { B.set_semi_transparency(en, mode); });
}
void rt_mask(int set, int check) {
  recorded("set_mask_bits", [&] { return rec(kRthMask, 0, set, check); }, [&] { B.set_mask_bits(set, check); });
}
void rt_tex_window(uint32_t packed) {
  recorded("set_texture_window", [&] { return rec(kRthTexWindow, 0, packed); },
           [&] { B.set_texture_window(packed); });
}
void rt_color_mod(int r, int g, int b, int raw) {
  recorded("set_color_modulation", [&] { return rec(kRthColorMod, 0, r, g, b, raw); },
           [&] { B.set_color_modulation(r, g, b, raw); });
}
void rt_precise(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  recorded("set_precise_triangle", [&] { return rec(kRthPrecise, 0, valid, x0, y0, x1, y1, x2, y2); },
           [&] { B.set_precise_triangle(valid, x0, y0, x1, y1, x2, y2); });
}
void rt_perspective(int valid, float q0, float q1, float q2) {
  recorded("set_perspective_triangle",
           [&] { return rec(kRthPerspective, 0, valid, fbits(q0), fbits(q1), fbits(q2)); },
           [&] { B.set_perspective_triangle(valid, q0, q1, q2); });
}
void rt_dither(int mode) {
  // The record carries only 0 or 1, so mode 2 is recorded as 1, while the direct call gets the
  // mode unchanged.
  recorded("set_dither", [&] { return rec(kRthDither, 0, mode != 0 ? 1 : 0); }, [&] { B.set_dither(mode); });
}
void rt_fill(int x, int y, int w, int h, uint16_t c) {
  recorded("fill_rect", [&] { return rec(kRthFill, 0, x, y, w, h, c); }, [&] { B.fill_rect(x, y, w, h, c); });
}
void rt_copy(int sx, int sy, int dx, int dy, int w, int h) {
  recorded("copy_rect", [&] { return rec(kRthCopy, 0, sx, sy, dx, dy, w, h); },
           [&] { B.copy_rect(sx, sy, dx, dy, w, h); });
}
void rt_flat_tri(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
  // The classification is taken now, while the front end's state still describes this primitive;
  // by the time of the replay it may describe a later one.
  recorded("draw_flat_triangle", [&] { return rec(kRthFlatTri, rth_draw_sub(), x0, y0, x1, y1, x2, y2, c); },
           [&] { B.draw_flat_triangle(x0, y0, x1, y1, x2, y2, c); });
}
void rt_gouraud_tri(int x0, int y0, uint32_t c0, int x1, int y1, uint32_t c1, int x2, int y2, uint32_t c2) {
  recorded("draw_gouraud_triangle",
           [&] { return rec(kRthGouraudTri, rth_draw_sub(), x0, y0, c0, x1, y1, c1, x2, y2, c2); },
           [&] { B.draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2); });
}
void rt_tex_tri(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
                uint16_t cx, uint16_t cy, uint16_t tp) {
  recorded("draw_textured_triangle",
           [&] {
             return rec(kRthTexTri, rth_draw_sub(), x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp);
           },
           [&] { B.draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp); });
}
void rt_shaded_tex_tri(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1,
                       int x2, int y2, int u2, int v2, uint32_t c2, uint16_t cx, uint16_t cy, uint16_t tp, int raw) {
  recorded("draw_shaded_textured_triangle",
           [&] {
             return rec(kRthShadedTexTri, rth_draw_sub(), x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2,
                        c2, cx, cy, tp, raw);
           },
           [&] {
             B.draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp,
                                             raw);
           });
}
void rt_flat_rect(int x, int y, int w, int h, uint16_t c) {
  recorded("draw_flat_rect", [&] { return rec(kRthFlatRect, rth_draw_sub(), x, y, w, h, c); },
           [&] { B.draw_flat_rect(x, y, w, h, c); });
}
void rt_tex_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
  recorded("draw_textured_rect", [&] { return rec(kRthTexRect, rth_draw_sub(), x, y, w, h, u, v, cx, cy, tp); },
           [&] { B.draw_textured_rect(x, y, w, h, u, v, cx, cy, tp); });
}
void rt_tex_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx, uint16_t cy,
                        uint16_t tp) {
  recorded("draw_textured_rect_scaled",
           [&] { return rec(kRthTexRectScaled, rth_draw_sub(), x, y, w, h, u0, v0, u1, v1, cx, cy, tp); },
           [&] { B.draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, tp); });
}
void rt_line(int x0, int y0, int x1, int y1, uint16_t c) {
  recorded("draw_line", [&] { return rec(kRthLine, rth_draw_sub(), x0, y0, x1, y1, c); },
           [&] { B.draw_line(x0, y0, x1, y1, c); });
}
void rt_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
  recorded("draw_shaded_line", [&] { return rec(kRthShadedLine, rth_draw_sub(), x0, y0, c0, x1, y1, c1); },
           [&] { B.draw_shaded_line(x0, y0, c0, x1, y1, c1); });
}
int rt_render_display(uint32_t* argb, int pitch, int x, int y, int w, int h) {
  // The result must include every draw recorded so far, so this waits for the ring to drain and
  // leaves the rest of the frame to run directly.
  gl_rth_acquire("render_display");
  return B.render_display(argb, pitch, x, y, w, h);
}
int rt_render_display_hires(uint32_t* argb, int pitch, int x, int y, int w, int h) {
  gl_rth_acquire("render_display_hires");
  return B.render_display_hires(argb, pitch, x, y, w, h);
}
void rt_vram_write(int x, int y, uint16_t px) {
  recorded("vram_write", [&] { return rec(kRthVramWrite, 0, x, y, px); }, [&] { B.vram_write(x, y, px); });
}
uint16_t rt_vram_read(int x, int y) {
  // Recorded writes reach only the private copy when replayed. The acquire drains them and copies
  // the result to the public VRAM, without which this read could return old words.
  gl_rth_acquire("vram_read");
  return B.vram_read(x, y);
}
void rt_transfer_in(int x, int y, int w, int h, const uint16_t* pixels) {
  if (rth_record_mode()) {
    // An empty rectangle or null pixels gives n = 0, and the record is still sent with its four
    // header words alone. The product is formed in 64 bits so that large sizes cannot overflow
    // int.
    const uint64_t n = (w > 0 && h > 0 && pixels) ? (uint64_t)w * (uint64_t)h : 0;
    // Four 32-bit words, then two bytes a pixel: 256 by 256 gives 16 + 131072 = 131088 bytes.
    const uint64_t bytes = 16 + 2 * n;
    // rt_cmd_begin takes a 32-bit size, so a larger total goes to the direct path instead of being
    // cut short.
    uint8_t* p = bytes <= 0xFFFFFFFFu ? rt_cmd_begin(kRthTransferIn, 0, (uint32_t)bytes) : nullptr;
    if (p) {
      const int32_t hd[4] = {x, y, w, h};
      memcpy(p, hd, 16);
      // The pixels are copied into the ring, so the caller may reuse its buffer as soon as this
      // returns.
      if (n) memcpy(p + 16, pixels, 2 * n);
      rt_cmd_commit();
      return;
    }
    gl_rth_acquire("oversize_upload");
  }
  B.vram_transfer_in(x, y, w, h, pixels);
}
void rt_transfer_out(int x, int y, int w, int h, uint16_t* out) {
  gl_rth_acquire("vram_transfer_out");
  B.vram_transfer_out(x, y, w, h, out);
}
void rt_set_draw_area(int x1, int y1, int x2, int y2) {
  // Set on both paths and before the record, so that rt_get_draw_area returns the newest area even
  // while its record is still queued.
  s_rthm_area[0] = x1, s_rthm_area[1] = y1, s_rthm_area[2] = x2, s_rthm_area[3] = y2;
  recorded("set_draw_area", [&] { return rec(kRthDrawArea, 0, x1, y1, x2, y2); },
           [&] { B.set_draw_area(x1, y1, x2, y2); });
}
void rt_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
  // Off the recording path the live renderer answers. From the mirror, a null pointer just skips
  // that coordinate.
  if (!rth_recording_possible()) return B.get_draw_area(x1, y1, x2, y2);
  if (x1) *x1 = s_rthm_area[0];
  if (y1) *y1 = s_rthm_area[1];
  if (x2) *x2 = s_rthm_area[2];
  if (y2) *y2 = s_rthm_area[3];
}
void rt_set_draw_offset(int x, int y) {
  recorded("set_draw_offset", [&] { return rec(kRthDrawOffset, 0, x, y); }, [&] { B.set_draw_offset(x, y); });
}
void rt_wide_configure(int width, int extra) {
  if (s_raster_ok) {
    // A new width, or switching wide off, forgets every surface and the current target.
    // Configuring the same width again keeps them and changes only the offset.
    if (width <= 0 || width != s_rthm_wide_w) {
      for (int& b : s_rthm_base) b = -1;
      s_rthm_cur = 0;
    }
    s_rthm_wide_w = width > 0 ? width : 0;
    s_rthm_wide_off = width > 0 ? extra : 0;
  }
  recorded("wide_configure", [&] { return rec(kRthWideConfigure, 0, width, extra); },
           [&] { B.wide_configure(width, extra); });
}
void rt_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
  // The record order differs from the parameter order: shift travels last, after the two pads.
  recorded("wide_set_view", [&] { return rec(kRthWideView, 0, enabled, pad_left, pad_right, shift); },
           [&] { B.wide_set_view(enabled, shift, pad_left, pad_right); });
}
void rt_wide_set_target(int id) {
  int cur = 0;
  // Works out here whether the target will have a surface, without asking the render thread: a
  // known id is reused, an unknown one claims an entry, and with a full table or a surface over
  // the size limit the flag stays 0.
  if (s_raster_ok && s_rthm_wide_w > 0) cur = (mirror_find(id) >= 0 || mirror_claim(id) >= 0) ? 1 : 0;
  s_rthm_cur = cur;
  recorded("wide_set_target", [&] { return rec(kRthWideTarget, 0, id); }, [&] { B.wide_set_target(id); });
}
void rt_wide_disable_target(void) {
  // Only the current flag drops; the surface keeps its entry, so targeting the same id again finds
  // it.
  s_rthm_cur = 0;
  // The 0 is a filler word, because rec builds an array and needs at least one element.
  recorded("wide_disable_target", [&] { return rec(kRthWideDisable, 0, 0); }, [&] { B.wide_disable_target(); });
}
void mirror_clear_claim(int id, bool margins) {
  // A clear may be the first use of an id, so it claims an entry as rt_wide_set_target does, but
  // does not make it current. A margin clear with offset 0 has no margins to clear and claims
  // nothing.
  if (s_raster_ok && s_ws_ablate != 1 && s_rthm_wide_w > 0 && (!margins || s_rthm_wide_off > 0) &&
      mirror_find(id) < 0)
    mirror_claim(id);
}
void rt_wide_clear(int id, int y, int h, uint16_t c) {
  mirror_clear_claim(id, false);
  recorded("wide_clear", [&] { return rec(kRthWideClear, 0, id, y, h, c); }, [&] { B.wide_clear(id, y, h, c); });
}
void rt_wide_clear_margins(int id, int y, int h, uint16_t c, int sides) {
  mirror_clear_claim(id, true);
  recorded("wide_clear_margins", [&] { return rec(kRthWideClearMargins, 0, id, y, h, c, sides); },
           [&] { B.wide_clear_margins(id, y, h, c, sides); });
}
int rt_render_wide_display(uint32_t* argb, int pitch, int id, int y, int h) {
  gl_rth_acquire("render_wide_display");
  return B.render_wide_display(argb, pitch, id, y, h);
}
int rt_wide_dump_full(uint32_t* argb, int cap, int* w, int* h, int id) {
  gl_rth_acquire("wide_dump_full");
  return B.wide_dump_full(argb, cap, w, h, id);
}
void rt_depth_tri(int valid, float z0, float z1, float z2) {
  recorded("set_depth_triangle", [&] { return rec(kRthDepthTri, 0, valid, fbits(z0), fbits(z1), fbits(z2)); },
           [&] { B.set_depth_triangle(valid, z0, z1, z2); });
}
void rt_hd_note(int kind, int a, int b, int c, int d, int e, int f) {
  // Unlike the neighbouring slots, the direct path calls hd_note_exec instead of going through
  // GL_BACKEND.
  recorded("hd_texture_note", [&] { return rec(kRthHdNote, 0, kind, a, b, c, d, e, f); },
           [&] { hd_note_exec(kind, a, b, c, d, e, f); });
}
void rt_upload_open(int state) {
  s_rth_a0_open = state;
  // A pending HD mode switch is applied when the upload closes, not in the middle of it.
  if (state == 0 && s_hd_authority_pending) {
    gl_renderer_set_hd_texture_mode(1);
    return;
  }
  // In HD-native mode the CPU copy is authoritative: the upload and the rest of its frame run here.
  if (state != 0 && s_hd_native_authority && rth_recording_possible()) gl_rth_acquire("hd_upload");
}
void rt_wide_feedback(int st, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw, int semi) {
  recorded("wide_feedback_rect",
           [&] { return rec(kRthWideFeedback, 0, st, sx, sy, dx, dy, w, h, r, g, b, raw, semi); },
           [&] { B.wide_feedback_rect(st, sx, sy, dx, dy, w, h, r, g, b, raw, semi); });
}
}  // namespace

extern "C" {
// Recording on the render thread would break the ring's single-producer rule, and recording while
// the context is held would queue work for a parked thread while later operations run directly
// ahead of it.
int rth_recording_possible(void) { return s_rth_on == 1 && !rt_on_render_thread() && !rt_held(); }

int rth_record_mode(void) {
  if (!rth_recording_possible()) return 0;
  // 24-bit frames (movies) are drawn directly: the boundary keeps the context while the mode lasts.
  if (gpu_display_is_depth24()) {
    gl_rth_acquire("depth24");
    return 0;
  }
  // The three settings are checked only while a wide width is configured, and sent only when one
  // changed. The triple goes into the ring ahead of the caller's record, so the replay has it in
  // force for that operation.
  if (s_rthm_wide_w > 0) {
    const int flat = gpu_ws_nw_flat_backdrop_enabled() != 0 ? 1 : 0;
    const int vp = gpu_ws_netplay_local_viewport_width();
    const int full = gpu_ws_background_requires_full_composite() ? 1 : 0;
    if (flat != s_rthe_flat_bd || vp != s_rthe_vp_w || full != s_rthe_bg_full) {
      s_rthe_flat_bd = flat, s_rthe_vp_w = vp, s_rthe_bg_full = full;
      // Calls rec and not recorded, which would enter this function again.
      if (!rec(kRthWsMode, 0, flat, vp, full)) {
        // Without the triple the replay would draw with the old widescreen mode: run this frame directly.
        gl_rth_acquire("ws_mode");
        return 0;
      }
    }
  }
  return 1;
}

uint16_t rth_draw_sub(void) {
  // 0 means the draw carries no classification; otherwise bit 0 is set.
  if (s_rthm_wide_w <= 0 || !g_ws_bd_stretch_on) return 0;
  // In phase mode the low two bits of the backdrop value sit in bits 2 and 3: 2 gives 1 | 8 = 9,
  // and 3 gives 13.
  if (g_ws_bd_phase_mode) return (uint16_t)(1u | ((unsigned)(psx_ws_prim_in_backdrop() & 3) << 2));
  // Otherwise bit 1 holds the tag: 3 for a tagged primitive, 1 for an untagged one.
  return (uint16_t)(1u | (psx_ws_prim_is_tagged() ? 2u : 0u));
}

// Reads live renderer state that the replay also changes, so it must run while the render thread
// is not replaying, before recording starts again.
void rth_mirror_refresh(void) {
  s_rthm_scale = s_out_scale;
  s_rthm_wide_w = g_wide_w > 0 ? g_wide_w : 0;
  s_rthm_wide_off = g_wide_w > 0 ? g_wide_off : 0;
  s_rthm_cur = g_wide_cur != 0 ? 1 : 0;
  // An entry without a framebuffer becomes free whatever base it still holds.
  for (int i = 0; i < 4; ++i) s_rthm_base[i] = s_wide_fbo[i] ? s_wide_base[i] : -1;
  // Asks GL_BACKEND directly, since rt_get_draw_area could answer from the very mirror being
  // filled.
  B.get_draw_area(&s_rthm_area[0], &s_rthm_area[1], &s_rthm_area[2], &s_rthm_area[3]);
}

// The entries are matched to the fields of GpuRenderBackend by position. Two neighbours of the
// same signature, such as rt_render_display and rt_render_display_hires, would compile when
// swapped, so a new slot must go in at the field's exact place.
const GpuRenderBackend GL_RT_BACKEND = {
    "opengl",
    rt_init,
    rt_set_scale,
    rt_scale,
    rt_set_texture_filter,
    rt_texture_filter,
    rt_semi,
    rt_mask,
    rt_tex_window,
    rt_color_mod,
    rt_precise,
    rt_perspective,
    rt_dither,
    rt_fill,
    rt_copy,
    rt_flat_tri,
    rt_gouraud_tri,
    rt_tex_tri,
    rt_shaded_tex_tri,
    rt_flat_rect,
    rt_tex_rect,
    rt_tex_rect_scaled,
    rt_line,
    rt_shaded_line,
    rt_render_display,
    rt_render_display_hires,
    rt_vram_write,
    rt_vram_read,
    rt_transfer_in,
    rt_transfer_out,
    rt_set_draw_area,
    rt_get_draw_area,
    rt_set_draw_offset,
    rt_wide_configure,
    rt_wide_set_view,
    rt_wide_set_target,
    rt_wide_disable_target,
    rt_wide_clear,
    rt_wide_clear_margins,
    rt_render_wide_display,
    rt_wide_dump_full,
    rt_depth_tri,
    rt_hd_note,
    rt_upload_open,
    rt_wide_feedback,
};
}  // extern "C"
