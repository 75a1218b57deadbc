// Backdrop rewriting at guest store sites (spread from the display centre in native-wide mode, squashed toward it
// in stretch mode), the backdrop scroll-value rewrite of automatic detection, the ring of recent backdrop events,
// and the JSON texts of the ring and the UI prepass groups for the debug server. Emulation thread writes; the
// debug server renders between guest steps.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "gpu/ws_cull.h"
#include "gpu/ws_internal.h"

namespace {
uint32_t s_sites[16];
int s_site_n = 0;
int s_auto_backdrop = 0;

struct RingRecord {
  int32_t frame, pc, o, fin, base, dl, k, wc, ext, cam, cnt;
};
RingRecord s_ring[512];
// Counts every event since the last reset, not the stored ones; its low nine bits select the next
// slot.
uint32_t s_ring_seq = 0;

// snprintf into a buffer, keeping the total length the formatting reported even past the end of the buffer.
struct Out {
  char* buf;
  size_t size;
  size_t len;
  void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    // Once the buffer is full, the format call gets a null pointer and size 0, which vsnprintf
    // allows, and still reports the length. len can therefore grow past size.
    const size_t room = len < size ? size - len : 0;
    const int n = std::vsnprintf(room ? buf + len : nullptr, room, fmt, ap);
    va_end(ap);
    if (n > 0) len += (size_t)n;
  }
  size_t remaining() const { return len < size ? size - len : 0; }
};

void view(int32_t* x0, int32_t* w) {
  int32_t bx, vw;
  if (ws_local_viewport_layout(&bx, &vw, nullptr, nullptr)) {
    *x0 = bx;
    *w = vw;
  } else {
    *x0 = 0;
    *w = ws_disp_w();
  }
}
}  // namespace

using namespace ws;

extern "C" {
// Selects what psx_ws_backdrop_value does: 0 leaves values alone, a positive number is a fixed
// margin, -2 computes the margin from the view, and other negative numbers open the range fully.
int32_t g_ws_bd_margin = 0;
int32_t g_ws_bd_from_interp = 0;

void ws_set_auto_backdrop(int on) { s_auto_backdrop = on != 0; }

// Replaces the whole list and keeps at most 16 entries; a null pointer or a count of zero or less
// empties it. Dropping the top three address bits makes 0x80010000 and 0x00010000 the same site.
void psx_ws_set_backdrop_sites(const uint32_t* addrs, int count) {
  s_site_n = (addrs && count > 0) ? (count < 16 ? count : 16) : 0;
  for (int i = 0; i < s_site_n; ++i) s_sites[i] = addrs[i] & 0x1FFFFFFF;
}

bool psx_ws_is_backdrop_site(uint32_t pc) {
  pc &= 0x1FFFFFFF;
  for (int i = 0; i < s_site_n; ++i)
    if (s_sites[i] == pc) return true;
  return false;
}

// Scales the distance from the display centre and keeps the centre fixed. Only the low 16 bits of
// value count, read as signed.
int32_t psx_ws_backdrop_x(int32_t value) {
  const int32_t v = (int16_t)(value & 0xFFFF);
  int32_t x0, w;
  view(&x0, &w);
  const int32_t c = x0 + w / 2, d = v - c;
  if (nw_active()) {
    if (w <= 0) return v;
    const int64_t e = 2 * (int64_t)ws_nw_configured_offset();
    // Half the divisor is added with the sign of d, so both sides round alike. With x0 = 0, w =
    // 320 and offset 53, v = 0 has d = -160, which scales to -213 and gives -53.
    return c + (int32_t)(((int64_t)d * (w + e) + (d < 0 ? -(w / 2) : w / 2)) / w);
  }
  const int32_t xn = ld(g_cfg.xnum), xd = ld(g_cfg.xden);
  // Equal terms mean no squash, and a native 4:3 picture needs none. Otherwise a ratio of 3/4
  // moves 0 to 40 on a 320-wide display, toward the centre at 160.
  if (xn == xd || gpu_ws_present_native_43()) return v;
  return c + (d * xn + (d < 0 ? -(xd / 2) : xd / 2)) / xd;
}

bool psx_ws_backdrop_preload(void) { return s_auto_backdrop && nw_active(); }
void gpu_ws_set_adaptive_backdrop_preload(int flag) { g_ws_bd_margin = flag ? -2 : 0; }

void psx_ws_backdrop_ring_note(uint32_t pc, int32_t kind, int32_t constant, int32_t input, int32_t result, int32_t ext,
                               int32_t cam, int32_t cnt, uint32_t base, uint32_t dl) {
  // The mask makes event 512 overwrite event 0, so the ring holds the latest 512.
  s_ring[s_ring_seq & 511] = {(int32_t)now(), (int32_t)pc, input, result, (int32_t)base, (int32_t)dl, kind,
                              constant,       ext,         cam,   cnt};
  s_ring_seq++;
}

// Moves one scroll bound outward, up for the right side and down for the left, by the rule
// g_ws_bd_margin selects. Without automatic detection or native-wide mode, the value passes
// through and nothing is recorded.
int32_t psx_ws_backdrop_value(int32_t a, int right, int32_t k) {
  if (!s_auto_backdrop || !nw_active()) return a;
  int32_t r;
  const int32_t mode = g_ws_bd_margin;
  if (mode == -2) {
    const int32_t m = psx_ws_x_margin();
    int32_t x0, w;
    view(&x0, &w);
    int64_t h = 0;
    if (k != 0 && m > 0 && w > 0) {
      const int64_t num = (int64_t)m * std::llabs((long long)k);
      // Rounds up so that the bound is never moved too little: m = 53, k = 2048 and w = 320 give
      // 339.2, hence 340.
      h = (num + w - 1) / w;
      if (h > 0x3FFF) h = 0x3FFF;
    }
    int64_t v = right ? (int64_t)a + h : (int64_t)a - h;
    // Keeps the result within the non-negative signed 16-bit range, even after the subtraction on
    // the left side.
    r = (int32_t)(v < 0 ? 0 : v > 0x7FFF ? 0x7FFF : v);
  } else if (mode < 0) {
    r = right ? 0x7FFF : 0;
  } else if (mode == 0) {
    r = a;
  } else {
    r = right ? a + mode : a - mode;
  }
  const bool from_interp = g_ws_bd_from_interp != 0;
  // The flag suppresses the ring note for one call only, so it is cleared as soon as it has been
  // read.
  g_ws_bd_from_interp = 0;
  if (!from_interp) psx_ws_backdrop_ring_note(0, right ? 2 : 1, k < 0 ? -k : k, a, r, 0, 0, 0, 0, 0);
  return r;
}

// Writes members without the enclosing braces. The return value is the formatted length, which may
// exceed the buffer.
int psx_ws_backdrop_ring_json(char* buf, int size) {
  Out o{buf, buf && size > 0 ? (size_t)size : 0, 0};
  const uint32_t n = s_ring_seq < 512 ? s_ring_seq : 512;
  o.put("\"seq\":%u,\"n\":%d,\"ents\":[", s_ring_seq, (int)n);
  // Stops while 200 bytes are still free, leaving room for the closing bracket. The n printed
  // above can therefore be larger than the number of entries.
  for (uint32_t i = 0; i < n && o.remaining() >= 200; ++i) {
    // Runs from oldest to newest: after 600 events it starts at number 88.
    const RingRecord& r = s_ring[(s_ring_seq - n + i) & 511];
    o.put(
        "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,\"cnt\":%d,"
        "\"base\":\"%08x\",\"dl\":\"%08x\"}",
        i ? "," : "", (uint32_t)r.frame, (uint32_t)r.pc, r.k, r.wc, (int16_t)r.o, (int16_t)r.fin, r.ext, r.cam, r.cnt,
        (uint32_t)r.base, (uint32_t)r.dl);
  }
  o.put("]");
  return (int)o.len;
}

int psx_ws_ui_groups_json(char* buf, int size) {
  Out o{buf, buf && size > 0 ? (size_t)size : 0, 0};
  const Prepass& p = g_ui;
  int32_t x0, w;
  view(&x0, &w);
  o.put(
      "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
      "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
      "\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,"
      "\"enclosed_parts\":%u,\"n\":%u,",
      squashing() && !gpu_ws_present_native_43() ? 1 : 0, ld(g_cfg.auto_ui_squash), p.dense,
      p.rank == 0xFFFF ? -1 : (int)p.rank, x0, w, 24, (unsigned)p.reject[0], (unsigned)p.reject[1],
      (unsigned)p.reject[2], (unsigned)p.reject[3], (unsigned)p.reject[4], (unsigned)p.reject[5], (unsigned)p.reject[6],
      p.stale_why[1], p.stale_why[2], p.stale_why[3], p.stale_why[4], p.stale_why[5], p.stale_addr,
      (unsigned)p.reject[7], (unsigned)p.reject[8], (unsigned)p.count);
  o.put("\"rank_dropped\":[");
  for (int i = 0; i < p.rankdrop_count && o.remaining() >= 120; ++i) {
    const Prepass::Drop& d = p.rankdrop[i];
    o.put("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", d.opcode, d.rank, d.x,
          d.w, d.y, d.h);
  }
  o.put("],\"items\":[");
  for (int i = 0; i < p.count && o.remaining() >= 220; ++i) {
    const UiItem& it = p.items[i];
    const int32_t mid = it.y + it.h / 2;
    // Bands are 24 lines high and judged by the item's middle: y = 100 and h = 20 give 110, band
    // 4. A middle above the screen counts as band 0.
    const unsigned band = mid < 0 ? 0u : (unsigned)((mid / 24) & 31);
    o.put(
        "%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,\"band\":%u,"
        "\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
        i ? "," : "", (unsigned)i, it.opcode, it.group_key, it.root, it.x, it.w, it.y, it.h, band,
        it.opcode < 0x60 ? 1u : 2u, it.anchor_x, it.source_key);
  }
  o.put("]");
  return (int)o.len;
}

void gpu_ws_backdrop_reset_for_tests(void) {
  s_site_n = 0;
  s_auto_backdrop = 0;
  // Resetting the count is enough to empty the ring, because the reader derives the number of
  // valid records from it.
  s_ring_seq = 0;
  g_ws_bd_margin = 0;
  g_ws_bd_from_interp = 0;
}

}  // extern "C"
