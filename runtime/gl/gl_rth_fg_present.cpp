// Frame generation at every replayed present: registers the presented display buffer, tells repeats from new real
// frames, ends a sequence still pending, rotates the frame lists on a new frame, checks whether the two latest
// lists could be planned between, trips the brakes and decides how many in-between frames fit. An accepted plan
// (gl_rth_fg_accept.cpp) holds the real frame for the tick; every other outcome presents it by the plain rule.
// Render thread only.
#include <stdio.h>
#include <string.h>

#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "present/fg_plan.h"
#include "present/fg_state.h"
#include "present/fg_tick.h"

uint64_t s_fg_last_gen_ns = 0;  // rt_now_ns of the last generated frame shown, 0 = never
uint64_t s_fg_skipped_plan = 0, s_fg_np_brk = 0, s_fg_np_stale = 0, s_fg_np_held = 0, s_fg_np_room = 0;
double s_fg_fit_s = 0.0;
int32_t s_fg_last_slots = 0, s_fg_plan_n = 0;

namespace {
constexpr int kArgs = 44;  // byte offset of the present record's argument words

uint32_t arg(const uint8_t* p, int i) {
  uint32_t w;
  memcpy(&w, p + kArgs + 4 * i, 4);
  return w;
}

uint64_t s_bp_seen = 0;  // the ring's wait ns at the last real present

bool same(const GlFgRect& a, const GlFgRect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

void register_buffer(const GlFgRect& r) {
  for (int i = 0; i < s_fg_nbuf; ++i) {
    if (same(s_fg_buf[i], r)) return;
    if (s_fg_buf[i].x == r.x && s_fg_buf[i].y == r.y) {
      s_fg_buf[i] = r;
      return;
    }
  }
  if (s_fg_nbuf == 4) {
    memmove(s_fg_buf, s_fg_buf + 1, sizeof(GlFgRect) * 3);
    --s_fg_nbuf;
    s_fg_cur_buf = -1;
  }
  s_fg_buf[s_fg_nbuf++] = r;
}

// Whether the older and newer lists can be planned between; when not, the reason becomes the status record's last
// one (it stays until another refusal replaces it: a reader on another thread sees the last reason, not a cleared
// one).
bool plan_check(bool candidate) {
  const GlFgList* a = s_fg_older >= 0 ? &s_fg_l[s_fg_older] : nullptr;
  const GlFgList* b = s_fg_newer >= 0 ? &s_fg_l[s_fg_newer] : nullptr;
  const char* why = nullptr;
  if (!candidate)
    why = "newer list is another buffer";
  else if (!a || !a->complete)
    why = "older list invalid";
  else if (!b->complete)
    why = "newer list invalid";
  if (why) {
    snprintf(s_fg_noplan_why, sizeof s_fg_noplan_why, "%s", why);
    return false;
  }
  if (a->disp_w != b->disp_w || a->disp_h != b->disp_h)
    snprintf(s_fg_noplan_why, sizeof s_fg_noplan_why, "display size changed %dx%d@%d,%d -> %dx%d@%d,%d", a->disp_w,
             a->disp_h, a->present_x, a->present_y, b->disp_w, b->disp_h, b->present_x, b->present_y);
  else if (a->wide_w != b->wide_w)
    snprintf(s_fg_noplan_why, sizeof s_fg_noplan_why, "wide width changed");
  else if (a->scale <= 0)
    snprintf(s_fg_noplan_why, sizeof s_fg_noplan_why, "no scale");
  else
    return true;
  return false;
}

// Steps of the brakes and the plan at a new real frame; returns the planned count (0 = none).
int32_t plan(bool behind, bool can_plan) {
  const uint64_t now = rt_now_ns();
  const double now_s = (double)now * 1e-9;
  const bool recent = s_fg_last_gen_ns && now - s_fg_last_gen_ns < 500000000ull;
  // Reprojection costs too little to be the cause of a late guest (no generated frame has measured more yet).
  if (fg_take_late_flag()) {
    if (recent && !s_fg_reproject)
      fg_trip("guest late");
    else
      ++s_fg_ignored_late;
  }
  const uint64_t bp = rt_wait_ns();
  const double waited = (double)(bp - (s_bp_seen < bp ? s_bp_seen : bp)) * 1e-9;
  s_bp_seen = bp;
  const double rate = fg_guest_rate();
  if (waited > 0.25 * s_fg_flip_vb / rate && recent)
    fg_trip("queue backed up");
  else if (waited > 0.0)
    ++s_fg_ignored_bp;
  FgCeiling* ceiling = fg_ceiling_instance();
  if (recent && behind) {
    ++s_fg_trips_behind;
    fg_ceiling_trip(ceiling, s_fg_pending_count > 0 ? s_fg_pending_count : s_fg_last_planned, now_s);
  }
  FgBreaker* breaker = fg_breaker_instance();  // re-initialised whenever the method changed
  const double r = s_fg_flip_vb / rate;
  s_fg_last_slots = fg_slots(r, s_fg_refresh_hz);
  const double real_cost = s_fg_flip_vb * s_fg_real_ema + s_fg_swap_ema;
  s_fg_fit_s = 0.85 * r - real_cost - s_fg_swap_ema;
  rth_fg_collect_costs();
  if (!can_plan) return 0;
  // The generation surfaces (the window tiles draw elsewhere); without them nothing could be shown.
  if (!s_hiw && !g_rth_fg_seams.fg_surfaces_ensure(s_fg_l[s_fg_newer].wide)) {
    snprintf(s_fg_noplan_why, sizeof s_fg_noplan_why, "no surfaces");
    return 0;
  }
  if (s_fg_force) return (s_fg_last_slots > 2 ? s_fg_last_slots : 2) - 1;
  const bool held = now < s_fg_hold_until, brk = !fg_breaker_open(breaker, now_s);
  int32_t n = 0;
  if (!held && !behind && !brk) {
    double gen = fg_cost_estimate(fg_cost_instance(), now_s, s_fg_fit_s);
    if (s_fg_swap_ema > 0) gen += s_fg_swap_ema;
    n = fg_plan(r, fg_plan_hz(r, s_fg_refresh_hz), real_cost, gen, 0.85, fg_ceiling_get(ceiling, now_s));
    if (n != 0) return n;
  }
  ++s_fg_skipped_plan;
  ++(brk ? s_fg_np_brk : behind ? s_fg_np_stale : held ? s_fg_np_held : s_fg_np_room);
  // The status names the refusal (the plan's own rules refuse without a word otherwise); a display with no slot
  // between two guest frames is named first, since nothing else could let a plan through.
  if (s_fg_last_slots < 2)
    snprintf(s_fg_noplan_why, sizeof s_fg_noplan_why, "no slot: the display (%.1f Hz) is no faster than the guest",
             s_fg_refresh_hz);
  else if (brk)
    snprintf(s_fg_noplan_why, sizeof s_fg_noplan_why, "breaker open (%s)",
             breaker->last_reason ? breaker->last_reason : "tripped");
  else if (behind)
    snprintf(s_fg_noplan_why, sizeof s_fg_noplan_why, "render thread behind");
  else if (held)
    snprintf(s_fg_noplan_why, sizeof s_fg_noplan_why, "held (%s)", fg_last_hold()[0] ? fg_last_hold() : "hold");
  else
    snprintf(s_fg_noplan_why, sizeof s_fg_noplan_why, "no room: real frame %.1f ms of a %.1f ms guest frame",
             real_cost * 1e3, r * 1e3);
  return 0;
}
}  // namespace

extern "C" int rth_fg_present(uint16_t op, const uint8_t* p, int behind) {
  GlFgRect r{(int32_t)arg(p, 0), (int32_t)arg(p, 1), 0, 0};
  if (op == kRthPresentVram) {
    r.w = (int32_t)arg(p, 2);
    r.h = (int32_t)arg(p, 3);
  } else {
    r.w = g_wide_w - 2 * g_wide_off;
    if (r.w <= 0) r.w = 320;
    r.h = (int32_t)arg(p, 2);
  }
  if (s_fg_broken) {
    s_fg_broken = 0;
    for (int i = 0; i < 4; ++i)
      if (i != s_fg_cur) s_fg_l[i].complete = 0;
    s_fg_have_last = 0;
    s_fg_partial = 1;
  }
  register_buffer(r);
  ++s_fg_vblanks;
  if (s_fg_have_last && r.x == s_fg_last_dx && r.y == s_fg_last_dy) {
    ++s_fg_dups;
    return s_fg_pending ? 1 : 0;  // a pending sequence shows its own frames
  }
  ++s_fg_flips;
  fg_take_hold_reason();  // the guest thread's last hold becomes the status record's at each real frame
  s_fg_flip_vb = s_fg_have_last ? (s_fg_vblanks < 4 ? s_fg_vblanks : 4) : 1;
  s_fg_vblanks = 0;
  s_fg_have_last = 1;
  s_fg_last_dx = r.x;
  s_fg_last_dy = r.y;
  // Rotation first: with no index free it ends the pending generation itself.
  if (s_fg_cur_buf >= 0 && same(s_fg_buf[s_fg_cur_buf], r)) {
    fg_rotate();
    s_fg_cur_buf = -1;
  }
  if (s_fg_pending) {  // the next real frame is here: the held one goes now
    if (s_fg_k <= s_fg_n) ++s_fg_flushed;
    g_rth_fg_seams.fg_present_real();
  }
  bool candidate = false;
  if (s_fg_newer >= 0) {
    GlFgList& b = s_fg_l[s_fg_newer];
    if (!b.complete || (b.present_x == r.x && b.present_y == r.y)) {
      candidate = true;
      b.wide = op == kRthPresentWide;
      b.words[0] = (int32_t)(op == kRthPresentVram ? arg(p, 4) : arg(p, 3));
      b.words[1] = (int32_t)(op == kRthPresentVram ? arg(p, 5) : 0);
    }
  }
  const bool can_plan = plan_check(candidate);
  if (candidate) rth_fg_keep_picture();
  s_fg_plan_n = plan(behind != 0, can_plan);
  s_fg_last_n = 0;
  if (s_fg_plan_n <= 0 || !rth_fg_fit(s_fg_plan_n)) {
    s_fg_shown_flips = s_fg_flips;  // shown at once by the plain rule
    return 0;
  }
  rth_fg_accept(op, p, s_fg_plan_n);
  return 2;
}
