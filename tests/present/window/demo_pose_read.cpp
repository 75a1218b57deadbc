// The cube's pose read from a presented picture of the demo: the picture against the demo's own picture of its cube,
// drawn here the way the console draws it, between two guest frames or turned on the way a render pass turns it.
// Test thread.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "demo_pose.h"
#include "window/demo_window_run.h"

namespace demo_window {
namespace {

constexpr int kW = DEMO_SCREEN_W, kH = DEMO_SCREEN_H;

// A channel further apart than this is another colour: beyond the renderer's dither (a step of the 15-bit colour
// either way) and the texture's gradient at a texel's shift (half a step), within a face's frame, its ring, the
// gradient elsewhere on the face and the background.
constexpr int kColourApart = 20;

// The texture's texel (u, v) as the display shows it (demo/make_tex.py's rule, 15-bit widened to 8).
void texel(int u, int v, uint8_t out[3]) {
  int c[3];
  const int d = (u - 32) * (u - 32) + (v - 32) * (v - 32);
  if (u < 4 || v < 4 || u >= 60 || v >= 60)
    c[0] = c[1] = c[2] = 31;
  else if (d >= 14 * 14 && d <= 20 * 20)
    c[0] = 31, c[1] = 24, c[2] = 4;
  else
    c[0] = u * 31 / 63, c[1] = (63 - v) * 31 / 63, c[2] = (u + v) * 31 / 126;
  for (int k = 0; k < 3; ++k) out[k] = uint8_t(c[k] << 3 | c[k] >> 2);
}

// R = Ry(yaw) Rx(pitch) at angles of 256 steps per turn, in doubles.
void rotation(double pitch, double yaw, double r[3][3]) {
  const double p = pitch * 2 * M_PI / 256, y = yaw * 2 * M_PI / 256;
  const double sx = std::sin(p), cx = std::cos(p), sy = std::sin(y), cy = std::cos(y);
  const double m[3][3] = {{cy, sy * sx, sy * cx}, {0, cx, -sx}, {-sy, cy * sx, cy * cx}};
  std::copy(&m[0][0], &m[0][0] + 9, &r[0][0]);
}

struct Point {
  double x, y;
};

// The screen positions of every face's grid points (demo_cube.c's grid), face by face, row by row.
using Corners = std::vector<Point>;

// Guest frame `frame` with its cube turned on by `phase` of a frame about the eye as a render pose turns it: the
// guest's own 4.12 matrix, then the turn D (the pose `phase` later times the frame's pose transposed, in 4.12) with
// the view offset T - D T that keeps the cube's centre in whole GTE units (as a render pose holds it). The GTE's view
// coordinates and screen positions are whole (shifted down), and its division is rounded. Phase 0 is the guest's own
// picture of the frame.
Corners turned(int frame, double phase) {
  const uint32_t pitch = demo_pitch_of(uint32_t(frame), 0), yaw = demo_yaw_of(uint32_t(frame), 0);
  int16_t m[3][3];
  demo_pose_matrix(pitch, yaw, m);
  double now[3][3], later[3][3], dd[3][3];
  rotation(pitch, yaw, now);
  rotation(pitch + phase, yaw + 2 * phase, later);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) dd[i][j] = later[i][0] * now[j][0] + later[i][1] * now[j][1] + later[i][2] * now[j][2];
  const int64_t t[3] = {DEMO_GTE_TRX, DEMO_GTE_TRY, DEMO_GTE_TRZ};
  int64_t d[3][3], view[3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) d[i][j] = phase == 0 ? (i == j) * 4096 : std::llround(dd[i][j] * 4096);
    view[i] = phase == 0 ? 0 : std::llround(double(t[i]) - (dd[i][0] * t[0] + dd[i][1] * t[1] + dd[i][2] * t[2]));
  }
  Corners out;
  for (int face = 0; face < DEMO_CUBE_TRIANGLES / 2; ++face) {
    int c00 = 0, c10 = 0, c01 = 0;
    for (int k = 0; k < 2; ++k)
      for (int c = 0; c < 3; ++c) {
        const DemoTriangle& tri = demo_triangles[2 * face + k];
        if (!tri.uv[c][0] && !tri.uv[c][1]) c00 = tri.corner[c];
        if (tri.uv[c][0] && !tri.uv[c][1]) c10 = tri.corner[c];
        if (!tri.uv[c][0] && tri.uv[c][1]) c01 = tri.corner[c];
      }
    for (int j = 0; j <= DEMO_FACE_GRID; ++j)
      for (int i = 0; i <= DEMO_FACE_GRID; ++i) {
        int64_t v[3], sum[3], vw[3];
        for (int a = 0; a < 3; ++a) {
          const int base = demo_corner(c00, a);
          v[a] = base + (demo_corner(c10, a) - base) * i / DEMO_FACE_GRID + (demo_corner(c01, a) - base) * j / DEMO_FACE_GRID;
        }
        for (int n = 0; n < 3; ++n) sum[n] = t[n] * 4096 + m[n][0] * v[0] + m[n][1] * v[1] + m[n][2] * v[2];
        for (int n = 0; n < 3; ++n) {
          const __int128 turn = (__int128)d[n][0] * sum[0] + (__int128)d[n][1] * sum[1] + (__int128)d[n][2] * sum[2];
          vw[n] = int64_t(((turn >> 12) + (__int128)view[n] * 4096) >> 12);
        }
        const int64_t z = std::max<int64_t>(vw[2], 1);
        const int64_t f = (int64_t(DEMO_GTE_H) * 0x20000 / z + 1) / 2;
        out.push_back({double((int64_t(DEMO_GTE_OFX) + vw[0] * f) >> 16), double((int64_t(DEMO_GTE_OFY) + vw[1] * f) >> 16)});
      }
  }
  return out;
}

// Fractional frame f: each point moved from where the frame before it draws it towards where the frame after does,
// by the fraction. A whole f is the guest's own picture of that frame.
Corners between(double f) {
  const double whole = std::floor(f), t = f - whole;
  Corners a = turned(int(whole), 0);
  if (t == 0) return a;
  const Corners b = turned(int(whole) + 1, 0);
  for (size_t k = 0; k < a.size(); ++k) a[k] = {a[k].x + t * (b[k].x - a[k].x), a[k].y + t * (b[k].y - a[k].y)};
  return a;
}

// Whether the edge from a to b is a right or a bottom one of a triangle whose third corner is c: c lies to the
// edge's left, or above it when it is level.
bool right_or_bottom(const Point& a, const Point& b, const Point& c) {
  if (a.y == b.y) return c.y < a.y;
  // c.x against the edge's x at c.y, both sides times (b.y - a.y).
  const double lhs = (c.x - a.x) * (b.y - a.y), rhs = (c.y - a.y) * (b.x - a.x);
  return b.y > a.y ? lhs < rhs : lhs > rhs;
}

// The demo's picture of its cube with its grid points at `at` on the 320 x 240 screen, RGB: the triangles facing the
// eye drawn as the console draws them, a pixel where its corner lies inside (on an edge only when the edge is a left
// or top one), its texture coordinate interpolated across the triangle's corners and the texel nearest to it taken.
void draw(const Corners& at, std::vector<uint8_t>& rgb) {
  rgb.resize(size_t(kW) * kH * 3);
  uint8_t clear[3];
  for (int k = 0; k < 3; ++k) {
    const int c = (k == 0 ? DEMO_CLEAR_R : k == 1 ? DEMO_CLEAR_G : DEMO_CLEAR_B) >> 3;
    clear[k] = uint8_t(c << 3 | c >> 2);
  }
  for (size_t i = 0; i < rgb.size(); i += 3) std::copy(clear, clear + 3, &rgb[i]);
  constexpr int kRow = DEMO_FACE_GRID + 1;
  for (int face = 0; face < DEMO_CUBE_TRIANGLES / 2; ++face)
    for (int j = 0; j < DEMO_FACE_GRID; ++j)
      for (int i = 0; i < DEMO_FACE_GRID; ++i)
        for (int k = 0; k < 2; ++k) {
          const DemoTriangle& tri = demo_triangles[2 * face + k];
          Point s[3];
          double tu[3], tv[3];
          for (int c = 0; c < 3; ++c) {
            const int gi = i + (tri.uv[c][0] ? 1 : 0), gj = j + (tri.uv[c][1] ? 1 : 0);
            s[c] = at[size_t(face * kRow * kRow + gj * kRow + gi)];
            tu[c] = (63 * gi + 2) / DEMO_FACE_GRID;
            tv[c] = (63 * gj + 2) / DEMO_FACE_GRID;
          }
          // Facing the eye: a positive NCLIP.
          const double area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[1].y - s[0].y) * (s[2].x - s[0].x);
          if (area <= 0) continue;
          // Edge e lies opposite corner e; a right or bottom one keeps out the pixels on it.
          bool far_edge[3];
          for (int e = 0; e < 3; ++e) far_edge[e] = right_or_bottom(s[(e + 1) % 3], s[(e + 2) % 3], s[e]);
          const int x0 = std::max(0, int(std::ceil(std::min({s[0].x, s[1].x, s[2].x}))));
          const int x1 = std::min(kW - 1, int(std::floor(std::max({s[0].x, s[1].x, s[2].x}))));
          const int y0 = std::max(0, int(std::ceil(std::min({s[0].y, s[1].y, s[2].y}))));
          const int y1 = std::min(kH - 1, int(std::floor(std::max({s[0].y, s[1].y, s[2].y}))));
          for (int py = y0; py <= y1; ++py)
            for (int px = x0; px <= x1; ++px) {
              // Twice the areas of the sub-triangles opposite each corner.
              const double e1 = (px - s[0].x) * (s[2].y - s[0].y) - (py - s[0].y) * (s[2].x - s[0].x);
              const double e2 = (s[1].x - s[0].x) * (py - s[0].y) - (s[1].y - s[0].y) * (px - s[0].x);
              const double e[3] = {area - e1 - e2, e1, e2};
              bool inside = true;
              for (int c = 0; c < 3 && inside; ++c) inside = e[c] > 0 || (e[c] == 0 && !far_edge[c]);
              if (!inside) continue;
              const double w1 = e1 / area, w2 = e2 / area, w0 = 1 - w1 - w2;
              const double u = w0 * tu[0] + w1 * tu[1] + w2 * tu[2], v = w0 * tv[0] + w1 * tv[1] + w2 * tv[2];
              texel(std::clamp(int(std::floor(u + 0.5)), 0, 63), std::clamp(int(std::floor(v + 0.5)), 0, 63),
                    &rgb[(size_t(py) * kW + size_t(px)) * 3]);
            }
        }
}

// The picture on the 320 x 240 screen, read at each screen pixel's centre in the window's 4:3 fit.
std::vector<uint8_t> on_screen(const Shot& s) {
  std::vector<uint8_t> out(size_t(kW) * kH * 3, 0);
  const double scale = std::min(double(s.w) / kW, double(s.h) / kH);
  const double ox = (s.w - kW * scale) / 2, oy = (s.h - kH * scale) / 2;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const size_t px = size_t(ox + (x + 0.5) * scale), py = size_t(oy + (y + 0.5) * scale);
      std::copy_n(&s.rgb[(py * size_t(s.w) + px) * 3], 3, &out[(size_t(y) * kW + x) * 3]);
    }
  return out;
}

// Pixels of `seen` whose colour is another than the drawn picture's, the HUD bar (which the model leaves out) aside.
int apart(const std::vector<uint8_t>& seen, const Corners& at, std::vector<uint8_t>& scratch) {
  draw(at, scratch);
  int n = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (x < DEMO_HUD_X + DEMO_HUD_W + 8 && y < DEMO_HUD_Y + DEMO_HUD_H + 6) continue;
      const size_t i = (size_t(y) * kW + x) * 3;
      n += std::abs(int(seen[i]) - int(scratch[i])) > kColourApart ||
           std::abs(int(seen[i + 1]) - int(scratch[i + 1])) > kColourApart ||
           std::abs(int(seen[i + 2]) - int(scratch[i + 2])) > kColourApart;
    }
  return n;
}

}  // namespace

double pose_of(const Shot& s, double lo, double hi) {
  if (s.rgb.empty()) return NAN;
  const std::vector<uint8_t> seen = on_screen(s);
  std::vector<uint8_t> scratch;
  auto best = [&](double a, double b, double step) {
    double where = a;
    int least = -1;
    for (double f = a; f <= b + 1e-9; f += step) {
      const int m = apart(seen, between(f), scratch);
      if (least < 0 || m < least) least = m, where = f;
    }
    return where;
  };
  const double coarse = best(lo, hi, (hi - lo) > 8 ? 0.5 : 0.1);
  return best(coarse - 0.25, coarse + 0.25, 0.02);
}

int turn_apart(const Shot& s, int frame, double phase) {
  if (s.rgb.empty()) return -1;
  std::vector<uint8_t> scratch;
  return apart(on_screen(s), turned(frame, phase), scratch);
}

}  // namespace demo_window
