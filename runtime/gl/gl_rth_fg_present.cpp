// Frame generation at every replayed present: registers the presented display buffer, tells repeats from new real
// frames, rotates the frame lists on a new frame and checks whether the two latest lists could be planned between.
// Render thread only. Planning itself (cost, breaker and camera fit) is not here yet: every present that is not a
// dropped repeat follows the plain rule, with the reason a plan would have failed kept for the report.
#include <stdio.h>
#include <string.h>

#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "present/fg_state.h"

namespace {
constexpr int kArgs = 44;  // byte offset of the present record's argument words

uint32_t arg(const uint8_t* p, int i) {
  uint32_t w;
  memcpy(&w, p + kArgs + 4 * i, 4);
  return w;
}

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

// Why the older and newer lists cannot be planned between ("" when they can).
void plan_check(bool candidate) {
  s_fg_noplan_why[0] = 0;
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
    return;
  }
  if (a->disp_w != b->disp_w || a->disp_h != b->disp_h)
    snprintf(s_fg_noplan_why, sizeof s_fg_noplan_why, "display size changed %dx%d@%d,%d -> %dx%d@%d,%d", a->disp_w,
             a->disp_h, a->present_x, a->present_y, b->disp_w, b->disp_h, b->present_x, b->present_y);
  else if (a->wide_w != b->wide_w)
    snprintf(s_fg_noplan_why, sizeof s_fg_noplan_why, "wide width changed");
  else if (a->scale <= 0)
    snprintf(s_fg_noplan_why, sizeof s_fg_noplan_why, "no scale");
}
}  // namespace

extern "C" int rth_fg_present(uint16_t op, const uint8_t* p, int) {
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
  s_fg_flip_vb = s_fg_have_last ? (s_fg_vblanks < 4 ? s_fg_vblanks : 4) : 1;
  s_fg_vblanks = 0;
  s_fg_have_last = 1;
  s_fg_last_dx = r.x;
  s_fg_last_dy = r.y;
  if (s_fg_cur_buf >= 0 && same(s_fg_buf[s_fg_cur_buf], r)) {
    fg_rotate();
    s_fg_cur_buf = -1;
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
  plan_check(candidate);
  s_fg_last_n = 0;
  return 0;
}
