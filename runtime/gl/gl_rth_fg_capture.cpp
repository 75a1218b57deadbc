// Frame generation's capture in the replay: every replayed command of a guest frame goes to the frame list being
// filled, each triangle gets a primitive summary, and the presents register the display buffers the lists are
// split by. Render thread only. Allocation failures skip one capture and never stop the replay.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gl/gl_draw.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "present/fg_state.h"

// Copies replayed draw and state commands into one of four growing byte logs and reduces each
// triangle to a position, hash and depth summary. Precise positions, depths and source vertices
// arrive as separate records ahead of their triangle, wait in shared statics and are used up by
// the next triangle. Drawing that moves to another registered display buffer rotates the lists, so
// the target list must be looked up after that check. The summaries share one array, restarted
// with each list.
GlFgList s_fg_l[4] = {};
// Indices into s_fg_l; -1 means there is no such list yet.
int32_t s_fg_cur = 0, s_fg_older = -1, s_fg_newer = -1;
GlFgRect s_fg_buf[4] = {};
// s_fg_cur_buf indexes s_fg_buf, with -1 while no buffer has been matched to the current list.
int32_t s_fg_nbuf = 0, s_fg_cur_buf = -1;
int32_t s_fg_pc[6] = {}, s_fg_pc_valid = 0;
float s_fg_dz[3] = {};
int32_t s_fg_dz_valid = 0;
uint8_t s_fg_src[84] = {};
int32_t s_fg_src_valid = 0;
uint64_t s_fg_src_seen = 0;
GlFgPrim* s_fg_raw = nullptr;
int32_t s_fg_nraw = 0, s_fg_rawcap = 0;
int32_t s_fg_partial = 0;
uint64_t s_fg_captured = 0;
uint64_t s_fg_dups = 0, s_fg_flips = 0;
int32_t s_fg_have_last = 0, s_fg_last_dx = 0, s_fg_last_dy = 0, s_fg_vblanks = 0;
int32_t s_fg_pending = 0, s_fg_last_n = 0;
char s_fg_noplan_why[96] = "";

namespace {
// First allocation sizes in bytes, offsets and summaries; each array doubles from there when full.
constexpr uint64_t kLogFirst = 1u << 20;
constexpr int32_t kOffFirst = 8192;
constexpr int32_t kRawFirst = 4096;

int32_t word(const uint8_t* p, int i) {
  int32_t w;
  memcpy(&w, p + 4 * i, 4);
  return w;
}

// The ranges depend on the numeric order of the opcodes, so renumbering them means changing this
// test too.
bool captured_opcode(uint16_t op) {
  return (op >= 1 && op <= 7) || (op >= 9 && op <= 17) || op == 20 || op == 21 || (op >= 23 && op <= 28) ||
         op == 33 || op == 39 || op == 41;
}

// The destination needs room for 27 words, and their meaning is given by position alone.
void snapshot(int32_t* s) {
  const int32_t v[27] = {s_semi_en, s_semi_mode, s_mask_set, s_mask_check, s_tw_mask_x, s_tw_mask_y, s_tw_off_x,
                         s_tw_off_y, s_mod_r, s_mod_g, s_mod_b, s_mod_raw, s_area_x1, s_area_y1, s_area_x2,
                         s_area_y2, s_off_x, s_off_y, g_wide_cur != 0, g_wide_cur_base, view_enabled, view_shift,
                         view_pad_left, view_pad_right, s_rths_flat_bd, s_rths_vp_w, s_rths_bg_full};
  memcpy(s, v, sizeof v);
}

// The first registered buffer holding the point; a new one begins (or rotates to) the list drawing into it.
void track_buffer(int px, int py) {
  // Right and bottom edges are exclusive: a buffer at x 0, 320 wide, holds 319 but not 320.
  int found = -1;
  for (int i = 0; i < s_fg_nbuf && found < 0; ++i) {
    const GlFgRect& b = s_fg_buf[i];
    if (b.x <= px && px < b.x + b.w && b.y <= py && py < b.y + b.h) found = i;
  }
  if (found < 0 || found == s_fg_cur_buf) return;
  // With no buffer matched so far, the current list restarts in place and drops what it had
  // gathered.
  if (s_fg_cur_buf < 0)
    fg_list_begin(s_fg_cur);
  else
    fg_rotate();
  s_fg_cur_buf = found;
}

bool append(GlFgList& l, const RtCommandHeader* h, const uint8_t* payload) {
  // Records are padded to four bytes while the header keeps the true size: a 6-byte payload takes
  // 8 + 8 = 16 bytes of log.
  const uint32_t padded = (h->payload_bytes + 3u) & ~3u;
  const uint64_t need = l.len + 8 + padded;
  if (need > l.cap) {
    uint64_t cap = l.cap ? l.cap : kLogFirst;
    while (cap < need) cap *= 2;
    auto* grown = static_cast<uint8_t*>(realloc(l.log, cap));
    if (!grown) return false;
    l.log = grown;
    l.cap = cap;
  }
  if (l.n == l.ncap) {
    const int32_t cap = l.ncap ? l.ncap * 2 : kOffFirst;
    auto* grown = static_cast<uint32_t*>(realloc(l.off, sizeof(uint32_t) * (size_t)cap));
    // The log may already have grown here, but len and n are untouched, so the list still
    // describes its earlier records correctly.
    if (!grown) return false;
    l.off = grown;
    l.ncap = cap;
  }
  uint8_t* e = l.log + l.len;
  const uint16_t op = h->opcode, sub = h->sub;
  const uint32_t bytes = h->payload_bytes;
  memcpy(e, &op, 2);
  memcpy(e + 2, &sub, 2);
  memcpy(e + 4, &bytes, 4);
  if (bytes) memcpy(e + 8, payload, bytes);
  l.off[l.n++] = (uint32_t)l.len;
  l.len = need;
  ++s_fg_captured;
  return true;
}

// The unsigned sum wraps, so a negative u borrows from v: u = -1, v = 2 gives 0x0001FFFF. It
// serves as hash input, not for unpacking.
uint32_t uv(int32_t u, int32_t v) { return (uint32_t)u + ((uint32_t)v << 16); }

// Positions, hash words, and then the side data's part.
void summarise(uint16_t op, const uint8_t* p, int index) {
  float x[3], y[3];
  uint32_t hw[11];
  int nh = 0;
  switch (op) {
    case kRthFlatTri:
      for (int k = 0; k < 3; ++k) x[k] = (float)word(p, 2 * k), y[k] = (float)word(p, 2 * k + 1);
      hw[nh++] = 9;
      hw[nh++] = (uint32_t)word(p, 6);
      break;
    case kRthGouraudTri:
      for (int k = 0; k < 3; ++k) x[k] = (float)word(p, 3 * k), y[k] = (float)word(p, 3 * k + 1);
      // Only the kind's number is hashed, so all triangles of this kind share one hash.
      hw[nh++] = 10;
      break;
    case kRthTexTri:
      for (int k = 0; k < 3; ++k) {
        x[k] = (float)word(p, 4 * k), y[k] = (float)word(p, 4 * k + 1);
        hw[nh++] = uv(word(p, 4 * k + 2), word(p, 4 * k + 3));
      }
      hw[nh++] = 11;
      for (int k = 12; k < 15; ++k) hw[nh++] = (uint32_t)word(p, k);
      break;
    case kRthShadedTexTri:
      for (int k = 0; k < 3; ++k) {
        x[k] = (float)word(p, 5 * k), y[k] = (float)word(p, 5 * k + 1);
        hw[nh++] = uv(word(p, 5 * k + 2), word(p, 5 * k + 3));
      }
      hw[nh++] = 12;
      for (int k = 15; k < 19; ++k) hw[nh++] = (uint32_t)word(p, k);
      break;
    default: {  // kRthProjected: homogeneous positions; the pixel is x / w (w is at least 1 once clipped)
      GlProjectedVertex v[3];
      memcpy(v, p, sizeof v);
      for (int k = 0; k < 3; ++k) {
        const double w = v[k].w >= 1.0 ? v[k].w : 1.0;
        x[k] = (float)(v[k].x / w), y[k] = (float)(v[k].y / w);
        // Coordinates are hashed in sixteenths, rounded down: 3.30 becomes floor(52.8) = 52.
        hw[nh++] = uv((int32_t)floor(16.0 * v[k].u), (int32_t)floor(16.0 * v[k].v));
      }
      hw[nh++] = 28;
      // Four of the six trailing words are hashed; semi and perspective are left out.
      for (int k = 0; k < 4; ++k) hw[nh++] = (uint32_t)word(p + sizeof v, k);
      break;
    }
  }
  // Precise positions are 16.16 fixed point (98304 is 1.5) and must replace the record's own
  // before the source comparison below.
  if (s_fg_pc_valid)
    for (int k = 0; k < 3; ++k) x[k] = (float)s_fg_pc[2 * k] / 65536.0f, y[k] = (float)s_fg_pc[2 * k + 1] / 65536.0f;
  if (s_fg_nraw == s_fg_rawcap) {
    const int32_t cap = s_fg_rawcap ? s_fg_rawcap * 2 : kRawFirst;
    auto* grown = static_cast<GlFgPrim*>(realloc(s_fg_raw, sizeof(GlFgPrim) * (size_t)cap));
    if (!grown) return;
    s_fg_raw = grown;
    s_fg_rawcap = cap;
  }
  GlFgPrim& r = s_fg_raw[s_fg_nraw++];
  memset(&r, 0, sizeof r);
  // Ties the summary to its log record, so a summary skipped for lack of memory does not shift the
  // others.
  r.index = index;
  r.hash = fg_hash(0x811C9DC5u, hw, nh);
  memcpy(r.x, x, sizeof x);
  memcpy(r.y, y, sizeof y);
  // The source is accepted only if all three vertices, in order, lie within 1.5 pixels on both
  // axes: 100 matches 101.5 but not 102. Otherwise id and vec stay zero.
  if (s_fg_src_valid) {
    bool near = true;
    for (int k = 0; k < 3 && near; ++k) {
      const float sx = (float)word(s_fg_src, 3 + 2 * k), sy = (float)word(s_fg_src, 4 + 2 * k);
      near = fabsf(x[k] - sx) <= 1.5f && fabsf(y[k] - sy) <= 1.5f;
    }
    if (near) {
      memcpy(r.id, s_fg_src, 12);
      for (int k = 0; k < 3; ++k) {
        // Payload: three view positions (x, y, z) from word 9, then the three projection distances from word 18.
        for (int c = 0; c < 3; ++c) r.vec[k][c] = (float)word(s_fg_src, 9 + 3 * k + c);
        r.vec[k][3] = (float)(uint32_t)word(s_fg_src, 18 + k);
      }
    }
  }
  // Depths below 1 are stored as 0, the same value as a triangle without depth.
  if (s_fg_dz_valid)
    for (int k = 0; k < 3; ++k) r.z[k] = s_fg_dz[k] < 1.0f ? 0.0f : s_fg_dz[k];
  r.area[0] = s_area_x1, r.area[1] = s_area_y1, r.area[2] = s_area_x2, r.area[3] = s_area_y2;
}
}  // namespace

// Keeps the list's allocations and snapshots the live draw state, so call it before the list's
// first command changes that state.
void fg_list_begin(int i) {
  GlFgList& l = s_fg_l[i];
  l.len = 0;
  l.n = 0;
  l.complete = 0;
  snapshot(l.snap);
  s_fg_nraw = 0;
  s_fg_pc_valid = 0;
  s_fg_src_valid = 0;
  s_fg_partial = 0;
}

extern "C" {
void rth_fg_reset(void) {
  for (GlFgList& l : s_fg_l) l.complete = 0;
  s_fg_cur = 0;
  s_fg_older = s_fg_newer = -1;
  s_fg_have_last = 0;
  s_fg_cur_buf = -1;
  s_fg_broken = 0;
  s_fg_dz_valid = 0;
  s_fg_pending = 0;  // no sequence outlives the render thread it was planned on
  // Comes last because it snapshots into list 0, which s_fg_cur now selects.
  fg_list_begin(0);
}

void rth_fg_capture(const RtCommandHeader* h, const uint8_t* p) {
  const uint16_t op = h->opcode;
  if (op == kRthFgSource) {
    if (h->payload_bytes >= sizeof s_fg_src) {
      memcpy(s_fg_src, p, sizeof s_fg_src);
      s_fg_src_valid = 1;
      ++s_fg_src_seen;
    }
    return;
  }
  if (!captured_opcode(op)) return;
  // The drawing area's top-left corner picks the buffer, not the vertices, which may lie outside
  // it.
  if ((op >= kRthFlatTri && op <= kRthShadedLine) || op == kRthProjected)
    track_buffer(s_area_x1, s_area_y1);
  else if (op == kRthFill)
    track_buffer(word(p, 0), word(p, 1));
  GlFgList& l = s_fg_l[s_fg_cur];
  if (!append(l, h, p)) return;
  if (op == kRthDepthTri) {
    // Word 0 is a switch: zero cancels a waiting depth, otherwise three floats follow it.
    s_fg_dz_valid = word(p, 0) != 0;
    if (s_fg_dz_valid) memcpy(s_fg_dz, p + 4, sizeof s_fg_dz);
  } else if (op == kRthPrecise) {
    s_fg_pc_valid = word(p, 0) != 0;
    if (s_fg_pc_valid) memcpy(s_fg_pc, p + 4, sizeof s_fg_pc);
  } else if ((op >= kRthFlatTri && op <= kRthShadedTexTri) || op == kRthProjected) {
    summarise(op, p, l.n - 1);
    // Cleared even if no summary was stored, so side data cannot leak into a later triangle.
    s_fg_pc_valid = s_fg_dz_valid = s_fg_src_valid = 0;
  }
}
}  // extern "C"
