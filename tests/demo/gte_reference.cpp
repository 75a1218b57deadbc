// The GTE reference of gte_reference.h: each step as the console's formulas state it (64-bit sums, the shifts of
// sf = 1, the saturations of IR, SZ and SXY, the unsigned Newton-Raphson divide over the 257-entry table).
#include "gte_reference.h"

#include <algorithm>

namespace gte_ref {

uint8_t div_table(int i) {
  const int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
  return uint8_t(std::max(0, v));
}

namespace {

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// F = H / SZ3 in 16.16, as the divider computes it; 0x1FFFF when SZ3 is too small for H.
uint32_t divide(uint32_t h, uint32_t sz3) {
  if (!(h < 2 * sz3)) return 0x1FFFF;
  int z = 0;
  while (z < 16 && !(sz3 & (0x8000u >> z))) ++z;
  const uint64_t n = uint64_t(h) << z;
  const uint32_t d = sz3 << z;
  const uint32_t u = uint32_t(div_table(int(((d & 0x7FC0) + 0x40) >> 7))) + 0x101;
  const int64_t d1 = (int64_t(0x2000080) - int64_t(d) * int64_t(u)) >> 8;
  const int64_t d2 = (0x80 + d1 * int64_t(u)) >> 8;
  const uint64_t f = (n * uint64_t(d2) + 0x8000) >> 16;
  return uint32_t(std::min<uint64_t>(0x1FFFF, f));
}

}  // namespace

void rtps(Regs& r, int16_t vx, int16_t vy, int16_t vz) {
  int64_t s[3];
  for (int i = 0; i < 3; ++i)
    s[i] = int64_t(r.tr[i]) * 0x1000 + int64_t(r.rt[i][0]) * vx + int64_t(r.rt[i][1]) * vy + int64_t(r.rt[i][2]) * vz;
  for (int i = 0; i < 3; ++i) r.ir[i + 1] = int32_t(clamp64(s[i] >> 12, -0x8000, 0x7FFF));
  r.sz[0] = r.sz[1];
  r.sz[1] = r.sz[2];
  r.sz[2] = r.sz[3];
  r.sz[3] = uint16_t(clamp64(s[2] >> 12, 0, 0xFFFF));
  const int64_t f = divide(r.h, r.sz[3]);
  const int64_t xs = int64_t(r.ir[1]) * f + r.ofx, ys = int64_t(r.ir[2]) * f + r.ofy;
  r.sx[0] = r.sx[1];
  r.sy[0] = r.sy[1];
  r.sx[1] = r.sx[2];
  r.sy[1] = r.sy[2];
  r.sx[2] = int16_t(clamp64(xs >> 16, -0x400, 0x3FF));
  r.sy[2] = int16_t(clamp64(ys >> 16, -0x400, 0x3FF));
}

void rtpt(Regs& r, const int16_t v[3][3]) {
  for (int k = 0; k < 3; ++k) rtps(r, v[k][0], v[k][1], v[k][2]);
  // The depth cue of the last vertex with DQA = DQB = 0.
  r.mac0 = 0;
  r.ir[0] = 0;
}

void nclip(Regs& r) {
  const int64_t a = int64_t(r.sx[0]) * r.sy[1] + int64_t(r.sx[1]) * r.sy[2] + int64_t(r.sx[2]) * r.sy[0] -
                    int64_t(r.sx[0]) * r.sy[2] - int64_t(r.sx[1]) * r.sy[0] - int64_t(r.sx[2]) * r.sy[1];
  r.mac0 = int32_t(a);
}

void avsz3(Regs& r) {
  const int64_t t = (int64_t(r.sz[1]) + r.sz[2] + r.sz[3]) * r.zsf3;
  r.mac0 = int32_t(t);
  r.otz = uint16_t(clamp64(t >> 12, 0, 0xFFFF));
}

}  // namespace gte_ref
