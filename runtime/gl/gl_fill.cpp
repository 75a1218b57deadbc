// The fill ledger of one presented frame: the entries noted since the last swap, keyed by pass kind and target
// size, and the copy the last swap published. Thread that owns the GL context (notes and publication); the debug
// server's reader takes the context first, the run report reads the published copy as it stands.
#include "gl/gl_fill.h"

#include <stdio.h>
#include <string.h>

#include "gl/gl_rt.h"

namespace {
// Counts the pixels that rendering passes cover in a frame and reports them against a budget.
// Passes call gl_fill_note, or gl_fill_note_rect to have a rectangle clipped first, and the
// amounts gather in s_cur. gl_fill_frame_shown copies s_cur to s_pub together with the window,
// display and scale values, then starts an empty frame. The totals, the budget and the JSON text
// read the published side, so they describe one finished frame. There is no lock here.
struct Entry {
  int32_t kind, w, h;
  uint32_t count;
  uint64_t pixels;
};
constexpr int kEntries = 48;

struct Ledger {
  Entry e[kEntries];
  int n;
};

Ledger s_cur = {}, s_pub = {};
int s_pub_win_w = 0, s_pub_win_h = 0, s_pub_disp_w = 0, s_pub_disp_h = 0, s_pub_scale = 0;
uint64_t s_frames = 0;

// Indexed by pass kind, so the order must follow the enumeration; a kind added without a name
// would leave a null pointer here.
const char* const kNames[kFillPassKinds] = {"guest_fill", "guest_draw", "guest_copy", "upload",   "pack",    "readback",
                                            "stencil",    "surface",    "clear",      "bezel",    "compose", "hold",
                                            "osd",        "post",       "frame_gen",  "slot",     "shot"};

// Relies on the guest kinds coming first in the enumeration; everything after kFillGuestCopy
// counts as overhead.
bool guest(int kind) { return kind <= kFillGuestCopy; }

uint64_t sum(const Ledger& l, bool overhead_only) {
  uint64_t t = 0;
  for (int i = 0; i < l.n; ++i)
    if (!overhead_only || !guest(l.e[i].kind)) t += l.e[i].pixels;
  return t;
}
}  // namespace

extern "C" {

void gl_fill_note(int kind, int target_w, int target_h, uint64_t pixels) {
  if (kind < 0 || kind >= kFillPassKinds || pixels == 0) return;
  for (int i = 0; i < s_cur.n; ++i) {
    Entry& e = s_cur.e[i];
    if (e.kind == kind && e.w == target_w && e.h == target_h) {
      e.pixels += pixels;
      ++e.count;
      return;
    }
  }
  // With the table full, the pixels go to the last entry whatever its kind and size, so the
  // frame's total stays exact.
  if (s_cur.n == kEntries) {
    Entry& last = s_cur.e[kEntries - 1];
    last.pixels += pixels;
    ++last.count;
    return;
  }
  s_cur.e[s_cur.n++] = Entry{kind, target_w, target_h, 1, pixels};
}

void gl_fill_note_rect(int kind, int target_w, int target_h, int x, int y, int w, int h) {
  // Clipped to the target: on 1024x512, x = -10, y = 500, w = 50, h = 20 leaves 40 by 12, or 480
  // pixels.
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int x1 = x + w > target_w ? target_w : x + w, y1 = y + h > target_h ? target_h : y + h;
  if (x1 <= x0 || y1 <= y0) return;
  gl_fill_note(kind, target_w, target_h, (uint64_t)(x1 - x0) * (uint64_t)(y1 - y0));
}

void gl_fill_frame_shown(int win_w, int win_h, int display_w, int display_h, int scale) {
  s_pub = s_cur;
  // Resetting the count is enough, because entries at or beyond n are not read.
  s_cur.n = 0;
  s_pub_win_w = win_w;
  s_pub_win_h = win_h;
  s_pub_disp_w = display_w;
  s_pub_disp_h = display_h;
  s_pub_scale = scale;
  ++s_frames;
}

void gl_fill_reset(void) {
  s_cur.n = s_pub.n = 0;
  s_pub_win_w = s_pub_win_h = s_pub_disp_w = s_pub_disp_h = s_pub_scale = 0;
  s_frames = 0;
}

uint64_t gl_fill_published_total(void) { return sum(s_pub, false); }
uint64_t gl_fill_published_overhead(void) { return sum(s_pub, true); }
// The display area at the internal scale plus one window's worth: 320x240 at 4x with a 1920x1080
// window gives 1,228,800 + 2,073,600 = 3,302,400. A scale of 0 or less counts as 1.
uint64_t gl_fill_published_budget(void) {
  const uint64_t s = (uint64_t)(s_pub_scale > 0 ? s_pub_scale : 1);
  return (uint64_t)s_pub_disp_w * (uint64_t)s_pub_disp_h * s * s + (uint64_t)s_pub_win_w * (uint64_t)s_pub_win_h;
}
uint64_t gl_fill_frames(void) { return s_frames; }

const char* gl_fill_pass_name(int kind) { return kind >= 0 && kind < kFillPassKinds ? kNames[kind] : "?"; }

int gl_renderer_fill_json(char* buf, uint64_t size) {
  gl_rth_acquire("fill_json");
  return gl_fill_json_unguarded(buf, size);
}

// Writes a fragment without the enclosing braces. A complete text returns at most size - 1, so a
// result equal to size means it was cut.
int gl_fill_json_unguarded(char* buf, uint64_t size) {
  if (!buf || size == 0) return 0;
  size_t len = 0;
  bool cut = false;
  auto add = [&](const char* fmt, auto... args) {
    if (cut) return;
    const int n = snprintf(buf + len, (size_t)size - len, fmt, args...);
    // snprintf returns the length it wanted, without the terminator, so equality already means
    // truncation. The buffer stays terminated, and later pieces are skipped.
    if (n < 0 || (size_t)n >= (size_t)size - len) {
      cut = true;
      len = (size_t)size - 1;
      return;
    }
    len += (size_t)n;
  };
  add("\"frames\":%llu,\"window\":[%d,%d],\"display\":[%d,%d],\"scale\":%d,\"total\":%llu,\"overhead\":%llu,"
      "\"budget\":%llu,\"passes\":[",
      (unsigned long long)s_frames, s_pub_win_w, s_pub_win_h, s_pub_disp_w, s_pub_disp_h, s_pub_scale,
      (unsigned long long)gl_fill_published_total(), (unsigned long long)gl_fill_published_overhead(),
      (unsigned long long)gl_fill_published_budget());
  for (int i = 0; i < s_pub.n; ++i) {
    const Entry& e = s_pub.e[i];
    add("%s{\"pass\":\"%s\",\"target\":[%d,%d],\"pixels\":%llu,\"count\":%u}", i ? "," : "", gl_fill_pass_name(e.kind),
        e.w, e.h, (unsigned long long)e.pixels, e.count);
  }
  add("]");
  return cut ? (int)size : (int)len;
}

}  // extern "C"
