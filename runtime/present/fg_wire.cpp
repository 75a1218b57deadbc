// The render thread's side of the recorded-frame history: at each guest frame flip the capture's list becomes a
// recorded frame with primitives (fg_history_rotate), the capture moves on to the index the history picks, and a
// pending generation that leaves no free index is ended with its kept real frame shown. Also the planning step's
// camera fit and placement, timed for the status record. Render thread only; storage only grows.
#include "present/fg_wire.h"

#include <stdlib.h>
#include <string.h>

#include "gl/gl_rt.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "present/fg_plan.h"
#include "present/present_paths.h"
#include "present/present_swap.h"

FgHistory g_fg_history = {};
FgGeneration g_fg_gen = {nullptr, nullptr, nullptr, 0, -1, 0, 0, 0, ""};

namespace {
FgRawPrim* s_raw = nullptr;  // the capture's records in the history's form
uint32_t s_raw_cap = 0;
bool s_history_ready = false;

void history_ready() {
  if (s_history_ready) return;
  fg_history_init(&g_fg_history);
  s_history_ready = true;
}

// The capture's command log seen through the recorded frame (same entry layout), and the facts the capture keeps.
void sync_frame(int i) {
  FgRecordedFrame& f = g_fg_history.frames[i];
  const GlFgList& l = s_fg_l[i];
  f.cmd_bytes = l.log;
  f.bytes_used = l.len;
  f.byte_capacity = l.cap;
  f.cmd_offsets = l.off;
  f.cmd_count = (uint32_t)l.n;
  f.offset_capacity = (uint32_t)l.ncap;
  f.wide = l.wide;
  f.present_values[0] = l.words[0];
  f.present_values[1] = l.words[1];
  // The capture only ever takes completeness away (a hand-over, an authority change) once the frame closed.
  if (!l.complete) f.valid = 0;
}

bool convert_raw() {
  const uint32_t n = s_fg_nraw > 0 ? (uint32_t)s_fg_nraw : 0;
  if (n > s_raw_cap) {
    auto* grown = static_cast<FgRawPrim*>(realloc(s_raw, sizeof(FgRawPrim) * n));
    if (!grown) return false;
    s_raw = grown;
    s_raw_cap = n;
  }
  for (uint32_t r = 0; r < n; ++r) {
    const GlFgPrim& g = s_fg_raw[r];
    FgRawPrim& o = s_raw[r];
    o.cmd_index = (uint32_t)g.index;
    o.content_hash = g.hash;
    memcpy(o.src, g.id, sizeof o.src);
    memcpy(o.sx, g.x, sizeof o.sx);
    memcpy(o.sy, g.y, sizeof o.sy);
    // The capture keeps each vertex's view x, y, z and its projection distance together.
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) o.view[3 * k + c] = g.vec[k][c];
      o.dist[k] = g.vec[k][3];
    }
    memcpy(o.depth, g.z, sizeof o.depth);
    memcpy(o.area, g.area, sizeof o.area);
  }
  return true;
}

bool grow_generation(uint32_t vertices) {
  if (vertices <= g_fg_gen.capacity) return true;
  auto* s = static_cast<FgVertexState*>(realloc(g_fg_gen.states, sizeof(FgVertexState) * vertices));
  if (s) g_fg_gen.states = s;
  auto* x = static_cast<float*>(realloc(g_fg_gen.x, sizeof(float) * vertices));
  if (x) g_fg_gen.x = x;
  auto* y = static_cast<float*>(realloc(g_fg_gen.y, sizeof(float) * vertices));
  if (y) g_fg_gen.y = y;
  if (!s || !x || !y) return false;
  g_fg_gen.capacity = vertices;
  return true;
}
}  // namespace

const FgRecordedFrame* fg_recorded_frame(int i) {
  if (i < 0 || i >= FG_HISTORY) return nullptr;
  history_ready();
  sync_frame(i);
  return &g_fg_history.frames[i];
}

extern "C" void fg_rotate(void) {
  history_ready();
  FgHistory& h = g_fg_history;
  // The capture's indices lead: its reset restarts them without telling the history.
  h.current = s_fg_cur, h.newer = s_fg_newer, h.older = s_fg_older;
  h.pending_older = s_fg_pending ? s_fg_pa : -1;
  h.pending_newer = s_fg_pending ? s_fg_pb : -1;
  const int closing = s_fg_cur;
  GlFgList& l = s_fg_l[closing];
  sync_frame(closing);
  memcpy(h.frames[closing].draw_state, l.snap, sizeof l.snap);
  if (s_fg_cur_buf >= 0) {
    const GlFgRect& b = s_fg_buf[s_fg_cur_buf];
    l.present_x = b.x, l.present_y = b.y, l.disp_w = b.w, l.disp_h = b.h;
  }
  FgRotateInput in = {};
  const bool raw_ok = convert_raw();
  in.raw = s_raw;
  in.raw_count = raw_ok && s_fg_nraw > 0 ? (uint32_t)s_fg_nraw : 0;
  in.display[0] = l.present_x, in.display[1] = l.present_y, in.display[2] = l.disp_w, in.display[3] = l.disp_h;
  in.wide_width = g_wide_w;
  in.wide_offset = g_wide_off;
  in.output_scale = s_out_scale;
  in.partial = s_fg_partial || !raw_ok;
  in.pending_all_shown = s_fg_k > s_fg_n;
  fg_state_capture(in.next_state);
  const int ended = fg_history_rotate(&h, &in);

  l.complete = h.frames[closing].valid;
  l.wide_w = g_wide_w;
  l.wide_margin = g_wide_off;
  l.scale = s_out_scale;
  s_fg_older = h.older, s_fg_newer = h.newer, s_fg_cur = h.current;
  fg_list_begin(s_fg_cur);
  if (ended & FG_ROTATE_ENDED_PENDING) {
    if (ended & FG_ROTATE_FLUSHED) ++s_fg_flushed;
    s_fg_pa = s_fg_pb = -1;
    fg_present_real();
  }
}

void fg_history_reset(void) {
  history_ready();
  rth_fg_reset();
  FgHistory& h = g_fg_history;
  for (FgRecordedFrame& f : h.frames) {
    f.valid = 0;
    fg_prims_reset(&f.prims);
  }
  h.current = s_fg_cur, h.newer = s_fg_newer, h.older = s_fg_older;
  h.pending_newer = h.pending_older = -1;
  s_fg_pa = s_fg_pb = -1;
  s_fg_pending = 0;
  memcpy(h.frames[h.current].draw_state, s_fg_l[h.current].snap, sizeof h.frames[h.current].draw_state);
  sync_frame(h.current);
}

int fg_fit_generation(int older, int newer, int reproject, int n, const char** why) {
  const uint64_t t0 = rt_now_ns();
  const FgRecordedFrame* a = fg_recorded_frame(older);
  const FgRecordedFrame* b = fg_recorded_frame(newer);
  const char* reason = nullptr;
  g_fg_gen.placed = -1;
  if (!a || !b) {
    reason = !a ? "older list invalid" : "newer list invalid";
  } else {
    const uint32_t most = a->prims.count > b->prims.count ? a->prims.count : b->prims.count;
    if (!grow_generation(3 * most)) {
      reason = "out of memory";
    } else {
      int placed_newer = 1;
      if (!fg_cam_fit_history(a, b, reproject, &g_fg_cam_fit, g_fg_gen.states, &placed_newer)) {
        reason = g_fg_cam_fit.reason ? g_fg_cam_fit.reason : "no consistent camera";
      } else {
        const FgRecordedFrame* placed = placed_newer ? b : a;
        fg_cam_place(&placed->prims, &g_fg_cam_fit, g_fg_gen.states, 1.0f / (float)((n > 0 ? n : 1) + 1),
                     g_fg_gen.x, g_fg_gen.y, nullptr);
        if (g_fg_cam_fit.clamped) reason = "camera passes through geometry";
        g_fg_gen.placed = placed_newer ? newer : older;
        g_fg_gen.placed_newer = placed_newer;
      }
    }
  }
  g_fg_gen.match_ns = rt_now_ns() - t0;
  if (reason) {
    ++g_fg_gen.rejected;
    g_fg_gen.reject_why = reason;
    g_fg_gen.placed = -1;
  }
  if (why) *why = reason;
  return reason == nullptr;
}

extern "C" FgHistory* fg_history_instance(void) {
  history_ready();
  return &g_fg_history;
}

void fg_wire_free(void) {
  for (FgRecordedFrame& f : g_fg_history.frames) {
    fg_prims_free(&f.prims);
    free(f.cmd_to_prim);
    f.cmd_to_prim = nullptr;
    f.map_capacity = 0;
    f.cmd_bytes = nullptr, f.cmd_offsets = nullptr;  // the capture's
    f.valid = 0;
  }
  free(s_raw);
  s_raw = nullptr;
  s_raw_cap = 0;
  free(g_fg_gen.states), free(g_fg_gen.x), free(g_fg_gen.y);
  g_fg_gen.states = nullptr, g_fg_gen.x = g_fg_gen.y = nullptr;
  g_fg_gen.capacity = 0;
  g_fg_gen.placed = -1;
}

