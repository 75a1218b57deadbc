// The cube's pose read from a presented picture of the demo: its orange rings against the rings the demo's pose rule
// and projection would draw at a fractional guest frame. Test thread.
#include <cmath>
#include <vector>

#include "demo_pose.h"
#include "window/demo_window_run.h"

namespace demo_window {
namespace {

constexpr int kW = DEMO_SCREEN_W, kH = DEMO_SCREEN_H;

// The ring's texels (the texture's own rule, demo/make_tex.py), each sampled four times.
const std::vector<std::pair<double, double>>& ring_samples() {
  static const std::vector<std::pair<double, double>> s = [] {
    std::vector<std::pair<double, double>> out;
    for (int u = 0; u < 64; ++u)
      for (int v = 0; v < 64; ++v) {
        const int d = (u - 32) * (u - 32) + (v - 32) * (v - 32);
        if (d < 14 * 14 || d > 20 * 20) continue;
        for (double du : {0.25, 0.75})
          for (double dv : {0.25, 0.75}) out.emplace_back(u + du, v + dv);
      }
    return out;
  }();
  return s;
}

// Texture coordinate to the share of the face's edge, through the face's grid (its points take (63 i + 2) / grid).
double along(double t) {
  for (int i = 0; i < DEMO_FACE_GRID; ++i) {
    const double a = (63 * i + 2) / DEMO_FACE_GRID, b = (63 * (i + 1) + 2) / DEMO_FACE_GRID;
    if (t < b || i == DEMO_FACE_GRID - 1) return (i + (t - a) / (b - a)) / DEMO_FACE_GRID;
  }
  return 1.0;
}

struct Point {
  double x, y;
};

Point project(const double r[3][3], const double v[3]) {
  const double x = r[0][0] * v[0] + r[0][1] * v[1] + r[0][2] * v[2] + DEMO_GTE_TRX;
  const double y = r[1][0] * v[0] + r[1][1] * v[1] + r[1][2] * v[2] + DEMO_GTE_TRY;
  const double z = r[2][0] * v[0] + r[2][1] * v[1] + r[2][2] * v[2] + DEMO_GTE_TRZ;
  return {(DEMO_GTE_OFX >> 16) + DEMO_GTE_H * x / z, (DEMO_GTE_OFY >> 16) + DEMO_GTE_H * y / z};
}

// The ring pixels (on the 320 x 240 screen) at fractional frame f.
void predicted(double f, std::vector<uint8_t>& out) {
  out.assign(size_t(kW) * kH, 0);
  const double p = (DEMO_PITCH0 + f) * 2 * M_PI / 256, y = (DEMO_YAW0 + 2 * f) * 2 * M_PI / 256;
  const double sx = std::sin(p), cx = std::cos(p), sy = std::sin(y), cy = std::cos(y);
  const double r[3][3] = {{cy, sy * sx, sy * cx}, {0, cx, -sx}, {-sy, cy * sx, cy * cx}};
  for (int face = 0; face < DEMO_CUBE_TRIANGLES / 2; ++face) {
    int c00 = 0, c10 = 0, c01 = 0;
    for (int t = 0; t < 2; ++t)
      for (int c = 0; c < 3; ++c) {
        const DemoTriangle& tri = demo_triangles[2 * face + t];
        if (!tri.uv[c][0] && !tri.uv[c][1]) c00 = tri.corner[c];
        if (tri.uv[c][0] && !tri.uv[c][1]) c10 = tri.corner[c];
        if (!tri.uv[c][0] && tri.uv[c][1]) c01 = tri.corner[c];
      }
    Point tp[3];
    for (int c = 0; c < 3; ++c) {
      const int k = demo_triangles[2 * face].corner[c];
      const double v[3] = {double(demo_corner(k, 0)), double(demo_corner(k, 1)), double(demo_corner(k, 2))};
      tp[c] = project(r, v);
    }
    // Back faces are dropped, as NCLIP drops them.
    if ((tp[1].x - tp[0].x) * (tp[2].y - tp[0].y) - (tp[1].y - tp[0].y) * (tp[2].x - tp[0].x) <= 0) continue;
    double a[3], du[3], dv[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = demo_corner(c00, k);
      du[k] = demo_corner(c10, k) - a[k];
      dv[k] = demo_corner(c01, k) - a[k];
    }
    for (const auto& [u, v] : ring_samples()) {
      const double gu = along(u), gv = along(v);
      const double m[3] = {a[0] + du[0] * gu + dv[0] * gv, a[1] + du[1] * gu + dv[1] * gv,
                           a[2] + du[2] * gu + dv[2] * gv};
      const Point q = project(r, m);
      if (q.x >= 0 && q.y >= 0 && q.x < kW && q.y < kH) out[size_t(q.y) * kW + size_t(q.x)] = 1;
    }
  }
}

// The picture's orange pixels on the 320 x 240 screen (read at each screen pixel's centre in the window's 4:3 fit),
// the HUD bar (the same orange) left out.
std::vector<uint8_t> observed(const Shot& s) {
  std::vector<uint8_t> out(size_t(kW) * kH, 0);
  const double scale = std::min(double(s.w) / kW, double(s.h) / kH);
  const double ox = (s.w - kW * scale) / 2, oy = (s.h - kH * scale) / 2;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (x < DEMO_HUD_X + DEMO_HUD_W + 8 && y < DEMO_HUD_Y + DEMO_HUD_H + 6) continue;
      const int px = int(ox + (x + 0.5) * scale), py = int(oy + (y + 0.5) * scale);
      const uint8_t* c = &s.rgb[(size_t(py) * s.w + px) * 3];
      out[size_t(y) * kW + x] = c[0] > 200 && c[1] > 150 && c[1] < 230 && c[2] < 90;
    }
  return out;
}

int mismatch(const std::vector<uint8_t>& seen, double f, std::vector<uint8_t>& scratch) {
  predicted(f, scratch);
  int n = 0;
  for (size_t i = 0; i < seen.size(); ++i) n += seen[i] != scratch[i];
  return n;
}

}  // namespace

double pose_of(const Shot& s, double lo, double hi) {
  if (s.rgb.empty()) return NAN;
  const std::vector<uint8_t> seen = observed(s);
  std::vector<uint8_t> scratch;
  auto best = [&](double a, double b, double step) {
    double at = a;
    int least = -1;
    for (double f = a; f <= b + 1e-9; f += step) {
      const int m = mismatch(seen, f, scratch);
      if (least < 0 || m < least) least = m, at = f;
    }
    return at;
  };
  const double coarse = best(lo, hi, (hi - lo) > 8 ? 0.5 : 0.1);
  return best(coarse - 0.25, coarse + 0.25, 0.02);
}

}  // namespace demo_window
