// The frame-generation tick: gates a running sequence on the ring's queue state and the clock, makes at most one
// in-between frame per call (copies the newer picture into the generation surface, points the back end at it,
// replays the source frame's draws with moved triangles, fills the margins and composes it onto the window) and
// ends the sequence with the held real frame. Render thread only; it never waits and never allocates (the replay's
// arrays grow outside the steady state, surfaces only change with the scale).
#include <math.h>
#include <stdlib.h>
#include <string.h>


#include "gl/gl_backend.h"
#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"
#include "gl/gl_rt.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "gl/gl_wide.h"
#include "gpu/gpu_backend.h"
#include "gpu/sw_renderer.h"
#include "hdtex/gpu_hd_textures.h"
#include "present/fg_plan.h"
#include "present/fg_reproj.h"
#include "present/fg_state.h"
#include "present/fg_tick.h"
#include "present/present_commands.h"
#include "present/present_paths.h"

extern GLuint s_fg_hr_fbo, s_fg_hr_tex, s_fg_hr_rb, s_fg_w_fbo, s_fg_w_tex, s_fg_w_rb;

int32_t s_fg_n = 0, s_fg_k = 1;
uint64_t s_fg_due = 0, s_fg_step_ns = 0, s_fg_t0 = 0, s_fg_flip_ns = 0;
int32_t s_fg_pa = -1, s_fg_pb = -1, s_fg_src_older = 0;
uint64_t s_fg_bp_seen = 0;
int32_t s_fg_replay_objects_only = 0, s_fg_reprojected_now = 0, s_fg_presenting = 0;
std::atomic<uint64_t> s_fg_generated{0}, s_fg_real{0};
uint64_t s_fg_flushed = 0, s_fg_end_phase = 0, s_fg_end_ahead = 0, s_fg_end_bp = 0, s_fg_skip_unplaced = 0;
// s_fg_gen_cpu_ms and s_fg_gen_gpu_ms are the renderer's: its planning step collects the timer queries.
int32_t s_fg_qok = -1;
double s_fg_shown_phase = 0.0;
int64_t (*g_fg_test_frames_ahead)(void) = nullptr;
uint64_t (*g_fg_test_backpressure)(void) = nullptr;
FgHistory* g_fg_test_history = nullptr;

FgHistory* fg_tick_history(void) { return g_fg_test_history ? g_fg_test_history : fg_history_instance(); }

extern "C" int fg_presenting(void) { return s_fg_presenting; }
uint64_t s_fg_shown_flips = 0, s_fg_held_flip = 0;
// A burst names each picture with it: a generated picture lies between the real one of its own number and the next.
extern "C" uint64_t fg_presented_flips(void) { return s_fg_shown_flips; }

// The timer-query ring: the tick produces, the renderer's planning step consumes at each presented real frame.
GLuint s_fg_q[4] = {};
uint64_t s_fg_q_cpu[4] = {};
uint64_t s_fg_qh = 0, s_fg_qt = 0;

namespace {
double s_max_unplaced = -1.0;

double max_unplaced() {
  if (s_max_unplaced < 0.0) {
    const char* v = getenv("PSX_FG_MAX_UNPLACED");
    s_max_unplaced = v && v[0] ? atof(v) : 0.02;
  }
  return s_max_unplaced;
}

// PSX_FG_TICK_LATE (a test switch, read once): the share of its step (the display period it steps by) that every
// tick making an in-between frame reads its clock late by, as a tick held up by a long command would, but the same
// on any machine and without the wall-clock time it would cost. Its pictures are still made for the slots they are
// swapped into. Shares outside (0, 1) and none leave the clock alone.
double s_tick_late = -1.0;

uint64_t tick_late_ns() {
  if (s_tick_late < 0.0) {
    const char* v = getenv("PSX_FG_TICK_LATE");
    const double share = v && v[0] ? atof(v) : 0.0;
    s_tick_late = share > 0.0 && share < 1.0 ? share : 0.0;
  }
  return (uint64_t)(s_tick_late * (double)s_fg_step_ns);
}

int64_t frames_ahead() { return g_fg_test_frames_ahead ? g_fg_test_frames_ahead() : rt_frames_ahead(); }
uint64_t backpressure() { return g_fg_test_backpressure ? g_fg_test_backpressure() : rt_backpressure_events(); }

FgRecordedFrame* frame(int i) {
  FgHistory* h = fg_tick_history();
  return h && i >= 0 && i < FG_HISTORY ? &h->frames[i] : nullptr;
}

void rows(const FgRecordedFrame* f, int* y0, int* y1) {
  *y0 = f->display[1] > 0 ? f->display[1] : 0;
  *y1 = f->display[1] + f->display[3] < 512 ? f->display[1] + f->display[3] : 512;
}

// The held real frame's on-screen images, which live in the payload copy after its head.
void publish_overlay() {
  memset(&s_rth_ov, 0, sizeof s_rth_ov);
  if (!s_fg_real_p) return;
  PresentCommandPayload head;
  memcpy(&head, s_fg_real_p, sizeof head);
  s_rth_ov.active = 1;
  s_rth_ov.osd_needs_present = head.osd_needs_present;
  s_rth_ov.rewind_slide = head.rewind_slide;
  const uint8_t* at = s_fg_real_p + sizeof head;
  for (int i = 0; i < kPresentImages; ++i) {
    if (!(head.image_flags & (1u << i))) continue;
    s_rth_ov.image[i] = reinterpret_cast<const uint32_t*>(at);
    s_rth_ov.image_w[i] = head.image_w[i];
    s_rth_ov.image_h[i] = head.image_h[i];
    at += (size_t)head.image_w[i] * head.image_h[i] * 4;
  }
}

int wide_slot(const FgRecordedFrame* f) {
  for (int i = 0; i < kGlWideSlots; ++i)
    if (s_wide_fbo[i] && s_wide_base[i] == f->display[0]) return i;
  return -1;
}

// Everything the redraw changes in the back end, put back before the real frame continues.
struct Saved {
  int32_t state[FG_STATE_WORDS];
  GLuint wide_cur;
  int wide_base;
  bool pc, pq, pz, dither;
  GlDirtyRect cpu, pack, stencil;
  int gpu_dirty, stencil_valid, scale;
  uint64_t present_dirty[32];
  GLuint hr[3];
};

void save(Saved& s) {
  fg_state_capture(s.state);
  s.wide_cur = g_wide_cur;
  s.wide_base = g_wide_cur_base;
  s.pc = s_pc_valid, s.pq = s_pq_valid, s.pz = s_pz_valid, s.dither = s_dither_bit;
  s.cpu = s_cpu_dirty, s.pack = s_pack_dirty, s.stencil = s_stencil_stale;
  s.gpu_dirty = s_gpu_dirty, s.stencil_valid = s_stencil_valid, s.scale = s_hr_scale;
  memcpy(s.present_dirty, s_present_dirty, sizeof s.present_dirty);
  s.hr[0] = s_hr_fbo, s.hr[1] = s_hr_tex, s.hr[2] = s_hr_rb;
}

void restore(const Saved& s) {
  s_hr_fbo = s.hr[0], s_hr_tex = s.hr[1], s_hr_rb = s.hr[2];
  fg_state_apply(s.state, s.wide_cur != 0);
  g_wide_cur = s.wide_cur;
  g_wide_cur_base = s.wide_base;
  s_pc_valid = s.pc, s_pq_valid = s.pq, s_pz_valid = s.pz, s_dither_bit = s.dither;
  s_cpu_dirty = s.cpu, s_pack_dirty = s.pack, s_stencil_stale = s.stencil;
  s_gpu_dirty = s.gpu_dirty, s_stencil_valid = s.stencil_valid;
  memcpy(s_present_dirty, s.present_dirty, sizeof s.present_dirty);
  // The GPU front end's copy of the drawing state follows the back end's again.
  sw_set_semi_transparency(s_semi_en, s_semi_mode);
  sw_set_mask_bits(s_mask_set, s_mask_check);
  sw_set_draw_area(s_area_x1, s_area_y1, s_area_x2, s_area_y2);
  sw_set_draw_offset(s_off_x, s_off_y);
  sw_set_color_modulation(s_mod_r, s_mod_g, s_mod_b, s_mod_raw);
  sw_set_texture_window((uint32_t)(s_tw_mask_x | s_tw_mask_y << 5 | s_tw_off_x << 10 | s_tw_off_y << 15));
}

void flush_batches() {
  flush_line_batch();
  flush_flat_batch_impl();
  flush_tex_batch_impl();
}

// Native rectangle [x0, x1) x [y0, y1) of `dst` from the same rectangle moved by (dx, dy) in `src`.
void blit_scaled(GLuint src, GLuint dst, int x0, int y0, int x1, int y1, int dx, int dy, int S) {
  fg_blit2(src, dst, (x0 + dx) * S, (y0 + dy) * S, x0 * S, y0 * S, (x1 - x0) * S, (y1 - y0) * S);
}

// Whether the camera moved in more than it turned, in the view with the most samples: the shift of the drawing
// area's edge by the move against the shift of the picture by the turn, at the camera-moved vertices' mean depth
// and distance. Only then are the older frame's shapes inside the redrawn ones.
bool moved_in(const FgRecordedFrame* f) {
  const FgCamFit& fit = g_fg_cam_fit;
  int v = -1;
  for (uint32_t i = 0; i < fit.views && i < FG_MAX_VIEWS; ++i)
    if (fit.view[i].ok && (v < 0 || fit.view[i].samples > fit.view[v].samples)) v = (int)i;
  if (v < 0 || !s_fg_verts || f->prims.count > s_fg_verts_cap || !(fit.view[v].trans[2] > 0)) return false;
  double z = 0, d = 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < 3 * f->prims.count; ++i)
    if (s_fg_verts[i].state == FG_V_CAMERA && s_fg_verts[i].view == v) {
      z += f->prims.items[i / 3].view[3 * (i % 3) + 2], d += f->prims.items[i / 3].dist[i % 3];
      ++n;
    }
  if (!n || !(z > 0)) return false;
  const float* a = fit.view[v].area;
  const double half = 0.5 * fmax(a[2] - a[0], a[3] - a[1]);
  const double turn = 2 * acos(fmin(fabs(fit.view[v].rot[0]), 1.0));
  return half * fit.view[v].trans[2] / (z / n) > (d / n) * turn;
}

// The kept picture of history frame `i` at scale S and the source's size, -1 when none is.
int kept_picture(int i, const FgRecordedFrame* f, int h, int S) {
  for (int k = 0; k < 2; ++k)
    if (i >= 0 && s_rp_ls_li[k] == i && s_rp_ls_fbo[k] && s_rp_ls_S[k] == S && s_rp_ls_w[k] == f->display[2] * S &&
        s_rp_ls_h[k] == h * S)
      return k;
  return -1;
}

// Copies the margins the placement left uncovered from the live picture (the tick's margin fill).
void margin_fill(const FgRecordedFrame* src, const FgRecordedFrame* newer, GLuint live, GLuint gen, int wide, int S,
                 const float* margin) {
  int sy0, sy1, ny0, ny1;
  rows(src, &sy0, &sy1);
  rows(newer, &ny0, &ny1);
  const int xo = wide ? src->wide_offset : 0, W = wide ? g_wide_w : src->display[2];
  // Columns are the source's; the live picture is the newer frame's, which side-by-side buffers put elsewhere.
  const int dx = wide ? 0 : src->display[0];
  const int ddx = wide ? 0 : newer->display[0] - src->display[0], dy = ny0 - sy0;
  const FgCamFit& fit = g_fg_cam_fit;
  for (uint32_t v = 0; v < fit.views && v < FG_MAX_VIEWS; ++v) {
    const float* a = fit.view[v].area;
    const int xs = (int)floorf(a[0]) + xo > 0 ? (int)floorf(a[0]) + xo : 0;
    const int xe = (int)ceilf(a[2]) + xo + 1 < W ? (int)ceilf(a[2]) + xo + 1 : W;
    const int ys = (int)a[1] + src->display[1] > sy0 ? (int)a[1] + src->display[1] : sy0;
    const int ye = (int)a[3] + src->display[1] + 1 < sy1 ? (int)a[3] + src->display[1] + 1 : sy1;
    if (xs >= xe || ys >= ye) continue;
    const float* m = margin + 4 * v;
    auto strip = [](float e, int lim) { int s = (int)ceilf(e) + 1; return s < lim ? s : lim; };
    if (m[0] > 0) blit_scaled(live, gen, dx + xs, ys, dx + xs + strip(m[0], xe - xs), ye, ddx, dy, S);
    if (m[2] > 0) blit_scaled(live, gen, dx + xe - strip(m[2], xe - xs), ys, dx + xe, ye, ddx, dy, S);
    if (m[1] > 0) blit_scaled(live, gen, dx + xs, ys, dx + xe, ys + strip(m[1], ye - ys), ddx, dy, S);
    if (m[3] > 0) blit_scaled(live, gen, dx + xs, ye - strip(m[3], ye - ys), dx + xe, ye, ddx, dy, S);
  }
}


// Steps 12 to 25: 1 when a frame is ready to show; on 0 nothing was drawn and the back end is as it was.
int make_frame(double phase) {
  FgRecordedFrame* older = frame(s_fg_pa);
  FgRecordedFrame* newer = frame(s_fg_pb);
  if (!older || !newer || !older->valid || !newer->valid || s_hiw) return 0;
  if (newer->wide && (g_wide_w <= 0 || g_wide_w != newer->wide_width)) return 0;
  if (s_fg_reproject && g_fg_cam_fit.ok && fg_unplaced_share(newer, &g_fg_cam_fit) > max_unplaced()) {
    ++s_fg_skip_unplaced;
    return 0;
  }
  const int slot = newer->wide ? wide_slot(newer) : -1;
  if (newer->wide && slot < 0) return 0;
  flush_flat_batch_impl();
  flush_tex_batch_impl();
  flush_cpu_upload();
  hiw_flush_queue();
  pack_flush();
  if (!fg_surfaces_ensure(newer->wide)) return 0;
  FgRecordedFrame* src = newer;
  FgRecordedFrame* other = older;
  if (s_fg_src_older) {
    src = older, other = newer;
    phase = 1.0 - phase;
  }
  int ny0, ny1, sy0, sy1;
  rows(newer, &ny0, &ny1);
  rows(src, &sy0, &sy1);
  // Buffers side by side put the source at other columns, as buffers one above the other put it at other rows; a
  // wide frame's slot is its own buffer's, so it keeps to its columns.
  if ((newer->wide && src->display[0] != newer->display[0]) || src->display[2] != newer->display[2] ||
      sy1 - sy0 != ny1 - ny0)
    return 0;
  const int h = ny1 - ny0, S = s_hr_scale;
  // When the camera moves in, the older frame redrawn goes over its own kept picture where there is one: its moved
  // shapes cover that, while the newer picture's, larger, would show round their edges.
  const int kept = src != newer && slot < 0 && moved_in(src) ? kept_picture(s_fg_pa, src, h, S) : -1;
  Saved saved;
  save(saved);
  s_pz_valid = false;
  const GLuint live_hr = s_hr_fbo;
  GLuint wide_save[3] = {};
  int wide_as = 0;
  GlDirtyRect wst{};
  // Base picture under the redraw: the newer frame as it is (read from the live surfaces), or the kept one.
  const GLuint live_wide = slot >= 0 ? s_wide_fbo[slot] : 0;
  auto base_copy = [&] {
    if (kept >= 0)
      fg_blit2(s_rp_ls_fbo[kept], s_fg_hr_fbo, 0, 0, src->display[0] * S, sy0 * S, src->display[2] * S, h * S);
    else
      blit_scaled(live_hr, s_fg_hr_fbo, src->display[0], sy0, src->display[0] + src->display[2], sy0 + h,
                  newer->display[0] - src->display[0], ny0 - sy0, S);
    if (slot >= 0) fg_blit2(live_wide, s_fg_w_fbo, 0, ny0 * S, 0, sy0 * S, g_wide_w * S, h * S);
  };
  const bool try_rp = s_fg_reproject && src == newer && g_fg_cam_fit.ok &&
                      (s_rp_ls_li[0] == s_fg_pb || s_rp_ls_li[1] == s_fg_pb);
  if (!try_rp) base_copy();
  // Redirect drawing into the generation surfaces.
  s_hr_fbo = s_fg_hr_fbo, s_hr_tex = s_fg_hr_tex, s_hr_rb = s_fg_hr_rb;
  if (slot >= 0) {
    wide_save[0] = s_wide_fbo[slot], wide_save[1] = s_wide_tex[slot], wide_save[2] = s_wide_rb[slot];
    wide_as = s_wide_as[slot];
    wst = {s_wst_x0[slot], s_wst_y0[slot], s_wst_x1[slot], s_wst_y1[slot], 1};
    s_wide_fbo[slot] = s_fg_w_fbo, s_wide_tex[slot] = s_fg_w_tex, s_wide_rb[slot] = s_fg_w_rb;
    s_wide_as[slot] = S;
    wst_add(slot, 0, sy0, g_wide_w, sy1);
  }
  s_stencil_valid = 0;
  rect_add(&s_stencil_stale, src->display[0], sy0, src->display[0] + src->display[2] - 1, sy1 - 1);
  s_fg_drawing = true;
  s_fg_replay_objects_only = 0;
  if (try_rp) {
    flush_batches();
    const bool wide = slot >= 0;
    s_fg_replay_objects_only =
        fg_reproject(src, older, phase, wide ? s_fg_w_fbo : s_fg_hr_fbo, wide ? 0 : src->display[0], sy0,
                     wide ? g_wide_w : src->display[2], h, wide ? (float)src->wide_offset : 0.0f, S) ? 1 : 0;
    // A refused warp is redrawn in full over the plain copy.
    if (!s_fg_replay_objects_only) base_copy();
  }
  gpu_hd_textures_suppress_dumps(1);
  fg_replay(other, src, phase, slot >= 0 ? s_fg_w_fbo : 0);
  gpu_hd_textures_suppress_dumps(0);
  const int32_t objects_only = s_fg_replay_objects_only;
  s_fg_replay_objects_only = 0;
  flush_batches();
  margin_fill(src, newer, slot >= 0 ? live_wide : live_hr, slot >= 0 ? s_fg_w_fbo : s_fg_hr_fbo, slot >= 0, S,
              s_fg_margin);
  s_fg_reprojected_now = objects_only;
  fg_compose(src, slot >= 0 ? s_fg_w_fbo : 0, slot >= 0 ? s_fg_w_tex : 0, newer->present_values[0],
             newer->present_values[1]);
  s_fg_reprojected_now = 0;
  s_fg_drawing = false;
  if (slot >= 0) {
    s_wide_fbo[slot] = wide_save[0], s_wide_tex[slot] = wide_save[1], s_wide_rb[slot] = wide_save[2];
    s_wide_as[slot] = wide_as;
    s_wst_x0[slot] = wst.x1, s_wst_y0[slot] = wst.y1, s_wst_x1[slot] = wst.x2, s_wst_y1[slot] = wst.y2;
  }
  restore(saved);
  return 1;
}

void probe_queries() {
  if (s_fg_qok >= 0) return;
  s_fg_qok = p_glGenQueries && p_glBeginQuery && p_glEndQuery && p_glGetQueryObjectui64v ? 1 : 0;
  if (s_fg_qok) p_glGenQueries(4, s_fg_q);
}
}  // namespace

extern "C" uint64_t fg_tick(void*, uint64_t now_ns) {
  if (!s_fg_pending) return 0;
  const uint64_t bp = backpressure();
  const int64_t ahead = frames_ahead();
  if (!s_fg_force && (ahead > 0 || bp != s_fg_bp_seen)) {
    if (ahead >= 2 && bp == s_fg_bp_seen && s_fg_last_gen_ns && now_ns - s_fg_last_gen_ns < 500000000ull) {
      ++s_fg_trips_behind;
      fg_ceiling_trip(fg_ceiling_instance(), s_fg_n, (double)now_ns * 1e-9);
    }
    if (s_fg_k <= s_fg_n) {
      ++(bp == s_fg_bp_seen ? s_fg_end_ahead : s_fg_end_bp);
      ++s_fg_flushed;
    }
    s_fg_bp_seen = bp;
    fg_present_real();
    return 0;
  }
  if (now_ns < s_fg_due) return s_fg_due;
  if (s_fg_k > s_fg_n) {
    fg_present_real();
    return 0;
  }
  now_ns += tick_late_ns();
  // The picture is made for the display slot it is swapped into, not for the moment the tick got to run: a swap
  // issued late within its slot still shows at that slot's refresh, so a render thread held up by a long command
  // or a loaded machine would otherwise draw the in-between pose for a later time than the one it is shown at,
  // and towards the next real frame. A tick late by a whole step falls in the next slot.
  const uint64_t slot = fg_tick_slot(s_fg_due, now_ns, s_fg_step_ns);
  double phase = fg_clock_phase(slot > s_fg_t0 ? slot - s_fg_t0 : 0, s_fg_step_ns, s_fg_flip_ns);
  if (phase <= 0.0) {
    ++s_fg_flushed;
    ++s_fg_end_phase;
    fg_present_real();
    return 0;
  }
  // The real frame whose timing is open pays nothing for the generated one (its GPU segment ends here too, so
  // the generation's own query can run).
  rth_frame_timing_pause();
  const uint64_t swap0 = s_rthf_swap_ns;
  if (const FgRecordedFrame* b = frame(s_fg_pb)) fg_surfaces_ensure(b->wide);
  if (s_fg_reproject) rp_resources();
  probe_queries();
  const bool timed = s_fg_qok == 1 && s_fg_qh - s_fg_qt <= 3;
  if (timed) p_glBeginQuery(GL_TIME_ELAPSED, s_fg_q[s_fg_qh & 3]);
  const uint64_t cpu0 = rt_now_ns();
  publish_overlay();
  s_fg_shown_phase = phase;
  const int ready = make_frame(phase);
  if (timed) {
    const uint64_t spent = rt_now_ns() - cpu0, swaps = s_rthf_swap_ns - swap0;
    p_glEndQuery(GL_TIME_ELAPSED);
    s_fg_q_cpu[s_fg_qh & 3] = spent > swaps ? spent - swaps : 0;
    ++s_fg_qh;
  }
  if (ready) {
    s_fg_presenting = 1;
    gl_swap_with_osd();
    s_fg_presenting = 0;
    s_fg_generated.fetch_add(1);
    s_fg_last_gen_ns = now_ns;
  }
  memset(&s_rth_ov, 0, sizeof s_rth_ov);
  rth_frame_timing_resume();
  ++s_fg_k;
  s_fg_due = fg_next_due(s_fg_due, now_ns, s_fg_step_ns);
  return s_fg_due;
}

extern "C" double fg_unplaced_share(const FgRecordedFrame* f, const FgCamFit* fit) {
  double screen = 0.0;
  for (uint32_t v = 0; v < fit->views && v < FG_MAX_VIEWS; ++v) {
    const float* a = fit->view[v].area;
    const double s = (double)(a[2] - a[0]) * (a[3] - a[1]);
    if (s > screen) screen = s;
  }
  if (!f->cmd_to_prim || screen <= 0.0) return 0.0;
  bool sourced = false;
  double sum = 0.0;
  for (uint32_t c = 0; c < f->cmd_count; ++c) {
    uint16_t op;
    memcpy(&op, f->cmd_bytes + f->cmd_offsets[c], 2);
    if (!((op >= 9 && op <= 12) || op == 28) || f->cmd_to_prim[c] < 0) continue;
    const FgPrim& p = f->prims.items[f->cmd_to_prim[c]];
    if (p.src[0] || p.src[1] || p.src[2]) {
      sourced = true;
      continue;
    }
    if (p.depth[0] >= 1.0f && p.depth[1] >= 1.0f && p.depth[2] >= 1.0f) continue;
    if (!sourced) continue;
    const float bw = fmaxf(fmaxf(p.sx[0], p.sx[1]), p.sx[2]) - fminf(fminf(p.sx[0], p.sx[1]), p.sx[2]);
    const float bh = fmaxf(fmaxf(p.sy[0], p.sy[1]), p.sy[2]) - fminf(fminf(p.sy[0], p.sy[1]), p.sy[2]);
    if (bw <= 160 && bh <= 120 && (bw < 24 || bh < 24)) continue;
    sum += fabs((double)(p.sx[1] - p.sx[0]) * (p.sy[2] - p.sy[0]) - (double)(p.sx[2] - p.sx[0]) * (p.sy[1] - p.sy[0])) /
           2.0;
  }
  return sum / screen;
}
