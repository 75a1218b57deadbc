// The replay of a recorded frame into the generation surfaces: every recorded draw that touches the display area
// goes through the GL back end again, its triangles moved to the in-between time by the camera-fit placement; in the
// objects-only mode (after a depth reprojection) only head-up-display elements and independently moving objects
// are drawn over the warped picture. Render thread only, inside the tick.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "gl/gl_backend.h"
#include "gl/gl_draw.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_words.h"
#include "gl/gl_state.h"
#include "gl/gl_wide.h"
#include "present/fg_tick.h"

// Rebuilds an in-between picture by walking the recorded command bytes of one frame in order:
// state commands are applied as they come, and drawing commands are issued again, triangles with
// new vertex positions. fg_replay first fills s_fg_px and s_fg_py, then finds the entry of each
// triangle command through cmd_to_prim. In the objects-only mode rp_is_car picks the triangles
// that move against their view and own_motion places them. The vertex records and needle flags are
// indexed by primitive, so they have to describe the same frame as the one replayed.
FgVertexState* s_fg_verts = nullptr;
// Counted in primitives, not vertices: the array holds three records for each, at 3 * index.
uint32_t s_fg_verts_cap = 0;
// One byte per primitive: nonzero makes the objects-only replay draw it at its head-up-display
// position. The flags are used only while s_rp_needle_n equals the frame's primitive count.
uint8_t* s_rp_needle = nullptr;
uint32_t s_rp_needle_n = 0;
float s_fg_margin[16] = {};
uint64_t s_fg_replay_precise = 0;

namespace {
float* s_fg_px = nullptr;
float* s_fg_py = nullptr;
uint32_t s_fg_pos_cap = 0;

// Each pointer is stored as soon as its realloc succeeds, so a failure of the second leaves both
// arrays valid. The capacity then keeps its old value and the next call tries again. The arrays
// never shrink.
bool grow_positions(uint32_t prims) {
  if (prims <= s_fg_pos_cap) return true;
  float* x = (float*)realloc(s_fg_px, sizeof(float) * 3 * prims);
  if (x) s_fg_px = x;
  float* y = x ? (float*)realloc(s_fg_py, sizeof(float) * 3 * prims) : nullptr;
  if (y) s_fg_py = y;
  if (!x || !y) return false;
  s_fg_pos_cap = prims;
  return true;
}

using rth_rec::f32;
using rth_rec::words;
using rth_rec::z16;

void flush_batches() {
  flush_flat_batch_impl();
  flush_tex_batch_impl();
}

// The screen bounding box of a recorded primitive.
void bbox(const FgPrim& p, float* w, float* h) {
  *w = fmaxf(fmaxf(p.sx[0], p.sx[1]), p.sx[2]) - fminf(fminf(p.sx[0], p.sx[1]), p.sx[2]);
  *h = fmaxf(fmaxf(p.sy[0], p.sy[1]), p.sy[2]) - fminf(fminf(p.sy[0], p.sy[1]), p.sy[2]);
}

// Where a triangle that moves on its own is at time t: its own target and its recorded view position, projected
// with the primitive's distance. False when a vertex lies behind the near limit.
bool own_motion(const FgPrim& p, const FgVertexState* st, float t, float x[3], float y[3]) {
  // At t = 0 the point is the target, at t = 1 the recorded position. Only the difference of the
  // two projections is added to the recorded screen position, so t = 1 gives that position back
  // exactly. With dist 500, P = (100, 0, 1000), Q = (60, 0, 1000) and t = 0.5, xt is 80 and x
  // moves by 500 * (0.08 - 0.1) = -10 pixels.
  for (int i = 0; i < 3; ++i) {
    const float* P = p.view + 3 * i;
    const float* Q = st[i].target;
    const float zt = Q[2] + t * (P[2] - Q[2]);
    if (P[2] < 1.0f || zt < 1.0f) return false;
    const float xt = Q[0] + t * (P[0] - Q[0]), yt = Q[1] + t * (P[1] - Q[1]);
    x[i] = p.sx[i] + p.dist[i] * (xt / zt - P[0] / P[2]);
    y[i] = p.sy[i] + p.dist[i] * (yt / zt - P[1] / P[2]);
  }
  return true;
}
}  // namespace

// Tells whether a triangle moves apart from its view: all three vertices must be FG_V_OWN with a
// view, and at least one must end up clearly away from where camera motion alone would put it. The
// index is not checked here, so it must lie below s_fg_verts_cap.
extern "C" bool rp_is_car(const FgPrim* prims, uint32_t index) {
  if (!s_fg_verts) return false;
  const FgPrim& p = prims[index];
  const FgVertexState* st = s_fg_verts + 3 * (size_t)index;
  for (int i = 0; i < 3; ++i)
    if (st[i].state != FG_V_OWN || st[i].view < 0) return false;
  bool moved = false;
  for (int i = 0; i < 3; ++i) {
    float m[9], tr[3];
    if (!fg_view_affine(&g_fg_cam_fit, st[i].view, 0.0f, m, tr)) return false;
    const float* P = p.view + 3 * i;
    const float* Q = st[i].target;
    float d2 = 0.0f;
    for (int r = 0; r < 3; ++r) {
      const float v = m[3 * r] * P[0] + m[3 * r + 1] * P[1] + m[3 * r + 2] * P[2] + tr[r] - Q[r];
      d2 += v * v;
    }
    // The tolerance grows with depth: at a depth of 999 a vertex must be off by more than 0.04 *
    // 1000 = 40 units to count.
    moved = moved || sqrtf(d2) > 0.04f * (fabsf(P[2]) + 1.0f);
  }
  return moved;
}

// t runs from 0 at the time of `other` to 1 at the time of `src`, hence the 1 - t handed to the
// head-up-display step. `other` may be null: the full replay then goes without that step, and the
// objects-only replay draws no needle primitives.
extern "C" void fg_replay(FgRecordedFrame* other, FgRecordedFrame* src, double t, uint32_t wide_fbo) {
  memset(s_fg_margin, 0, sizeof s_fg_margin);
  const bool objects = s_fg_replay_objects_only != 0;
  const uint32_t np = src->prims.count;
  bool ready = false;
  if (!objects) {
    // Without vertex records or memory `ready` stays false and the triangles below are drawn at
    // their recorded positions.
    ready = s_fg_verts && np <= s_fg_verts_cap && grow_positions(np);
    if (ready) {
      fg_cam_place(&src->prims, &g_fg_cam_fit, s_fg_verts, (float)t, s_fg_px, s_fg_py, s_fg_margin);
      if (other) fg_hud_lerp(&src->prims, &other->prims, (float)(1.0 - t), s_fg_px, s_fg_py, 24.0f);
    }
  } else {
    ready = other && s_rp_needle && s_rp_needle_n == np && grow_positions(np);
    if (ready) {
      // No camera placement fills the arrays in this mode, so they start from the recorded
      // positions.
      for (uint32_t i = 0; i < np; ++i)
        for (int k = 0; k < 3; ++k) {
          s_fg_px[3 * i + k] = src->prims.items[i].sx[k];
          s_fg_py[3 * i + k] = src->prims.items[i].sy[k];
        }
      fg_hud_lerp(&src->prims, &other->prims, (float)(1.0 - t), s_fg_px, s_fg_py, 24.0f);
    }
  }
  const int dx = src->display[0], dy = src->display[1], dw = src->display[2], dh = src->display[3];
  const int32_t* st = src->draw_state;
  // The wide target applies only when the state at the start of the frame had it on for this
  // display's left edge.
  fg_state_apply(st, st[18] && st[19] == dx && wide_fbo);
  if (st[18] && st[19] == dx && wide_fbo) g_wide_cur = wide_fbo;
  glb_clear_one_shot();
  bool drawn = false;
  // One bit per view class 0 to 4, set once a camera-matched vertex of that class has come by in
  // the stream.
  uint32_t classes = 0;
  for (uint32_t c = 0; c < src->cmd_count; ++c) {
    // A record is a 16-bit op, a 16-bit sub and a payload from byte 8; memcpy is used because
    // records need not be aligned. A sub of 0x0B, for example, gives prim 1, tagged 1 and backdrop
    // 2.
    const uint8_t* rec = src->cmd_bytes + src->cmd_offsets[c];
    uint16_t op, sub;
    memcpy(&op, rec, 2);
    memcpy(&sub, rec + 2, 2);
    const uint8_t* p = rec + 8;
    s_rthx_prim = sub & 1;
    s_rthx_tagged = (sub >> 1) & 1;
    s_rthx_backdrop = (sub >> 2) & 3;
    // Evaluated anew for each command because the stream itself moves the draw area. It is false
    // throughout the objects-only mode, which therefore skips all rectangles and lines.
    const bool in_area = !objects && s_area_x2 >= dx && s_area_x1 < dx + dw && s_area_y2 >= dy && s_area_y1 < dy + dh;
    switch (op) {
      case kRthSemi: { int32_t w[2]; words(p, w); glb_set_semi_transparency(w[0], w[1] & 3); break; }
      case kRthMask: { int32_t w[2]; words(p, w); glb_set_mask_bits(w[0], w[1]); break; }
      case kRthTexWindow: { int32_t w[1]; words(p, w); glb_set_texture_window((uint32_t)w[0] & 0xFFFFF); break; }
      case kRthColorMod: { int32_t w[4]; words(p, w); glb_set_color_modulation(w[0], w[1], w[2], w[3]); break; }
      case kRthPerspective: {
        int32_t w[4]; words(p, w);
        const float q[3] = {f32(w[1]), f32(w[2]), f32(w[3])};
        glb_set_perspective_triangle(w[0] && q[0] > 0 && q[1] > 0 && q[2] > 0, q[0], q[1], q[2]);
        break;
      }
      case kRthDepthTri: {
        int32_t w[4]; words(p, w);
        const float z[3] = {f32(w[1]), f32(w[2]), f32(w[3])};
        glb_set_depth_triangle(w[0] && z[0] > 0 && z[1] > 0 && z[2] > 0, z[0], z[1], z[2]);
        break;
      }
      case kRthDither: { int32_t w[1]; words(p, w); glb_set_dither(w[0] != 0); break; }
      case kRthFill: {
        int32_t w[5]; words(p, w);
        // A fill before anything was drawn is the frame's clear: the base picture must stay under the redraw.
        if (!objects && drawn && w[0] + w[2] > dx && w[0] < dx + dw && w[1] + w[3] > dy && w[1] < dy + dh) {
          glb_fill_rect(w[0], w[1], w[2], w[3], z16(w[4]));
        }
        break;
      }
      case kRthFlatRect: case kRthTexRect: case kRthTexRectScaled: case kRthLine: case kRthShadedLine: {
        if (!in_area) break;
        int32_t w[11] = {};
        // Only the payload bytes of the given op are read, 11, 9, 6 or 5 words; reading 11 each
        // time could run past the end of a shorter record.
        memcpy(w, p, op == kRthTexRectScaled ? 44 : op == kRthTexRect ? 36 : op == kRthShadedLine ? 24 : 20);
        if (op == kRthFlatRect) glb_draw_flat_rect(w[0], w[1], w[2], w[3], z16(w[4]));
        if (op == kRthTexRect)
          glb_draw_textured_rect(w[0], w[1], w[2], w[3], w[4], w[5], z16(w[6]), z16(w[7]), z16(w[8]));
        if (op == kRthTexRectScaled)
          glb_draw_textured_rect_scaled(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], z16(w[8]), z16(w[9]),
                                        z16(w[10]));
        if (op == kRthLine) glb_draw_line(w[0], w[1], w[2], w[3], z16(w[4]));
        if (op == kRthShadedLine) glb_draw_shaded_line(w[0], w[1], z16(w[2]), w[3], w[4], z16(w[5]));
        drawn = true;
        break;
      }
      case kRthDrawArea: { int32_t w[4]; words(p, w); glb_set_draw_area(w[0], w[1], w[2], w[3]); break; }
      case kRthDrawOffset: { int32_t w[2]; words(p, w); glb_set_draw_offset(w[0], w[1]); break; }
      case kRthWideView: { int32_t w[4]; words(p, w); glb_wide_set_view(w[0], w[3], w[1], w[2]); break; }
      case kRthWideTarget: {
        int32_t w[1]; words(p, w);
        // Draws still queued belong to the target in force so far, so they go out before
        // g_wide_cur changes.
        flush_batches();
        g_wide_cur = w[0] == dx ? wide_fbo : 0;
        g_wide_cur_base = w[0];
        break;
      }
      case kRthWideDisable: flush_batches(); g_wide_cur = 0; break;
      case kRthWideClear: case kRthWideClearMargins: {
        int32_t w[5] = {};
        memcpy(w, p, op == kRthWideClear ? 16 : 20);
        if (!wide_fbo || w[0] != dx || objects) break;
        if (op == kRthWideClear) glb_wide_clear(w[0], w[1], w[2], z16(w[3]));
        else glb_wide_clear_margins(w[0], w[1], w[2], z16(w[3]), w[4]);
        break;
      }
      case kRthWsMode: {
        int32_t w[3]; words(p, w);
        s_rths_flat_bd = w[0], s_rths_vp_w = w[1], s_rths_bg_full = w[2];
        break;
      }
      case kRthFlatTri: case kRthGouraudTri: case kRthTexTri: case kRthShadedTexTri: case kRthProjected: {
        const int32_t pi = src->cmd_to_prim ? src->cmd_to_prim[c] : -1;
        if (pi < 0 || (uint32_t)pi >= np) {
          // A skipped triangle must still drop the one-shot values set for it, or the next
          // triangle would pick them up.
          glb_clear_one_shot();
          break;
        }
        const FgPrim& prim = src->prims.items[pi];
        float x[3], y[3];
        if (objects) {
          const FgVertexState* vs = s_fg_verts && (uint32_t)pi < s_fg_verts_cap ? s_fg_verts + 3 * pi : nullptr;
          if (ready && s_rp_needle[pi]) {
            for (int k = 0; k < 3; ++k) x[k] = s_fg_px[3 * pi + k], y[k] = s_fg_py[3 * pi + k];
          } else {
            // The first vertex with a view decides the class; no view, or a view of 4 and up,
            // gives class 4.
            int cls = 4;
            for (int k = 0; k < 3 && vs && cls == 4; ++k)
              if (vs[k].view >= 0) cls = vs[k].view < 4 ? vs[k].view : 4;
            // Until a camera-matched triangle of its class has passed, a triangle is not drawn.
            // The triangle that sets the bit is itself skipped too.
            if (!(classes & (1u << cls))) {
              for (int k = 0; k < 3 && vs; ++k)
                if (vs[k].state == FG_V_CAMERA) classes |= 1u << cls;
              glb_clear_one_shot();
              break;
            }
            float bw, bh;
            bbox(prim, &bw, &bh);
            // The tests run in this order because rp_is_car and own_motion need `vs`, and
            // own_motion fills x and y. Recorded boxes over 96 wide or 64 high are left out: 90 by
            // 60 passes, 100 by 20 does not.
            if (!(op == kRthTexTri || op == kRthShadedTexTri || op == kRthProjected) || !vs ||
                !rp_is_car(src->prims.items, (uint32_t)pi) || bh > 64 || bw > 96 ||
                !own_motion(prim, vs, (float)t, x, y)) {
              glb_clear_one_shot();
              break;
            }
          }
        } else if (ready) {
          for (int k = 0; k < 3; ++k) x[k] = s_fg_px[3 * pi + k], y[k] = s_fg_py[3 * pi + k];
          // A NaN in x after placement takes the triangle out of the picture.
          if (isnan(x[0]) || isnan(x[1]) || isnan(x[2])) {
            glb_clear_one_shot();
            break;
          }
        } else {
          for (int k = 0; k < 3; ++k) x[k] = prim.sx[k], y[k] = prim.sy[k];
        }
        int32_t ix[3], iy[3];
        bool whole = true;
        // Positions are relative to the display area, so its origin is added first. `whole`
        // survives only if all six coordinates are integers: 10.5 rounds to 11 and clears it.
        for (int k = 0; k < 3; ++k) {
          x[k] += (float)dx, y[k] += (float)dy;
          ix[k] = (int32_t)floorf(x[k] + 0.5f);
          iy[k] = (int32_t)floorf(y[k] + 0.5f);
          whole = whole && x[k] == (float)ix[k] && y[k] == (float)iy[k];
        }
        // The draw calls below take integers, so the fraction travels ahead of them as 16.16 fixed
        // point: 10.5 becomes 688128. This has to come before the draw, and glb_clear_one_shot
        // after it ends its effect.
        if (!whole || s_pz_valid) {
          int32_t f[6];
          for (int k = 0; k < 3; ++k) {
            f[2 * k] = (int32_t)lrintf(x[k] * 65536.0f);
            f[2 * k + 1] = (int32_t)lrintf(y[k] * 65536.0f);
          }
          glb_set_precise_triangle(1, f[0], f[1], f[2], f[3], f[4], f[5]);
          ++s_fg_replay_precise;
        }
        if (op == kRthProjected) {
          // The payload is three vertices in 192 bytes followed by six words in 24.
          uint8_t copy[192 + 24];
          memcpy(copy, p, sizeof copy);
          GlProjectedVertex v[3];
          memcpy(v, copy, sizeof v);
          // The vertices are homogeneous: the new screen position is scaled by each vertex's w.
          for (int k = 0; k < 3; ++k) v[k].x = (double)x[k] * v[k].w, v[k].y = (double)y[k] * v[k].w;
          int32_t w[6];
          memcpy(w, copy + sizeof v, sizeof w);
          gl_renderer_draw_projected_triangle(v, z16(w[0]), z16(w[1]), z16(w[2]), w[3], w[4], w[5]);
        } else {
          int32_t w[19] = {};
          // The recorded position words are copied but not used; colours, texture coordinates and
          // modes come from the record, positions from ix and iy.
          memcpy(w, p, op == kRthFlatTri ? 28 : op == kRthGouraudTri ? 36 : op == kRthTexTri ? 60 : 76);
          if (op == kRthFlatTri) glb_draw_flat_triangle(ix[0], iy[0], ix[1], iy[1], ix[2], iy[2], z16(w[6]));
          if (op == kRthGouraudTri)
            glb_draw_gouraud_triangle(ix[0], iy[0], (uint32_t)w[2], ix[1], iy[1], (uint32_t)w[5], ix[2], iy[2],
                                      (uint32_t)w[8]);
          if (op == kRthTexTri)
            glb_draw_textured_triangle(ix[0], iy[0], w[2], w[3], ix[1], iy[1], w[6], w[7], ix[2], iy[2], w[10], w[11],
                                       z16(w[12]), z16(w[13]), z16(w[14]));
          if (op == kRthShadedTexTri)
            glb_draw_shaded_textured_triangle(ix[0], iy[0], w[2], w[3], (uint32_t)w[4], ix[1], iy[1], w[7], w[8],
                                              (uint32_t)w[9], ix[2], iy[2], w[12], w[13], (uint32_t)w[14], z16(w[15]),
                                              z16(w[16]), z16(w[17]), w[18]);
        }
        glb_clear_one_shot();
        drawn = true;
        break;
      }
      default: break;  // copies, writes, transfers, presents and the rest are not replayed
    }
  }
  s_rthx_prim = 0;
  // Whatever is still batched must reach the surface before the caller goes on with it.
  flush_batches();
  hiw_flush_queue();
}
