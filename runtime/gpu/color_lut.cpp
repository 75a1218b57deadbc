// Builds and reads the display colour table (CRT models in front of an sRGB or Display P3 monitor).
// Called by the displayed-pixel readout of the GPU front end; a built table is read-only.
#include "gpu/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

struct ColorLut {
  uint8_t rgb[32768 * 3];
  uint8_t passthrough;
};
// Holds because each member is a byte or byte array, so no padding is added: 32768 * 3 + 1.
static_assert(sizeof(ColorLut) == 98305, "table layout");

namespace {
struct Xy {
  double x, y;
};
struct Primaries {
  Xy r, g, b, w;
};
using Mat = double[3][3];

// Divides the adjugate by the determinant. The matrix must not be singular, which for rgb_to_xyz
// means three primaries that do not lie on one line.
void invert(const Mat m, Mat inv) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

// Builds the linear RGB to XYZ matrix: each column is a primary's chromaticity scaled to Y = 1,
// then weighted so that the three add up to the white point.
void rgb_to_xyz(const Primaries& p, Mat out) {
  const Xy c[3] = {p.r, p.g, p.b};
  Mat m;
  for (int i = 0; i < 3; ++i) {
    m[0][i] = c[i].x / c[i].y;
    m[1][i] = 1.0;
    m[2][i] = (1.0 - c[i].x - c[i].y) / c[i].y;
  }
  const double W[3] = {p.w.x / p.w.y, 1.0, (1.0 - p.w.x - p.w.y) / p.w.y};
  // Solve m * S = W for the per-primary scales so that RGB (1,1,1) maps to the white point with Y = 1.
  Mat inv;
  invert(m, inv);
  double S[3];
  for (int i = 0; i < 3; ++i) S[i] = inv[i][0] * W[0] + inv[i][1] * W[1] + inv[i][2] * W[2];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = m[r][c] * S[c];
}

double srgb_encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

// Rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
uint8_t store(double v) {
  if (v < 0.0) return 0;
  if (v > 1.0) return 255;
  return (uint8_t)std::trunc(v * 255.0 + 0.5);
}

constexpr Xy kD65 = {0.3127, 0.329};
}  // namespace

extern "C" {

int screen_kind_from_name(const char* name, int* kind) {
  if (!name || !kind) return 0;
  // The array position is the kind number that color_lut_create branches on, so reordering the
  // names changes which model each one selects.
  static const char* const kNames[4] = {"raw", "crt", "composite", "trinitron"};
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(name, kNames[i]) == 0) {
      *kind = i;
      return 1;
    }
  }
  return 0;
}

ColorLut* color_lut_create(const ColorLutParams* params) {
  ColorLut* lut = static_cast<ColorLut*>(std::malloc(sizeof(ColorLut)));
  if (!lut) return nullptr;
  const int kind = params ? params->kind : 0;
  // Any kind outside 1..3 takes this path too, as does a null params, which is why params can be
  // read freely below.
  if (kind < 1 || kind > 3) {
    for (uint32_t i = 0; i < 32768; ++i) {
      // Repeats the top bits in the low ones so the full range is reached: 31 gives 255 and 16
      // gives 132, where a plain shift would stop at 248.
      auto ex = [](uint32_t c) { return (uint8_t)((c << 3) | (c >> 2)); };
      lut->rgb[i * 3 + 0] = ex(i & 31);
      lut->rgb[i * 3 + 1] = ex((i >> 5) & 31);
      lut->rgb[i * 3 + 2] = ex(i >> 10);
    }
    lut->passthrough = 1;
    return lut;
  }
  const Primaries crt = {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, kD65};
  const Primaries trinitron = {{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}, kD65};
  const Primaries srgb = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, kD65};
  const Primaries p3 = {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}, kD65};
  double gamma, gain, lift;
  if (kind == 3) {
    gamma = 2.35;
    gain = 0.95;
    lift = 0.002;
  } else {
    double strength = params->strength;
    // A negative strength gives composite gamma 2.4 + 0.4 * 0.25 = 2.5 and crt 2.4. Values above 1
    // are capped, so gamma never passes 2.8. Kind 3 ignores strength.
    if (strength < 0) strength = kind == 2 ? 0.25 : 0.0;
    gamma = 2.4 + 0.4 * (strength < 1.0 ? strength : 1.0);
    gain = kind == 2 ? 0.9 : 0.92;
    lift = kind == 2 ? 0.012 : 0.004;
  }
  Mat ms, mt, mt_inv, conv;
  rgb_to_xyz(kind == 3 ? trinitron : crt, ms);
  rgb_to_xyz(params->target_space == 1 ? p3 : srgb, mt);
  // Source RGB goes to XYZ and from there to the monitor's RGB. Both sides share the D65 white, so
  // greys stay neutral.
  invert(mt, mt_inv);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) conv[r][c] = mt_inv[r][0] * ms[0][c] + mt_inv[r][1] * ms[1][c] + mt_inv[r][2] * ms[2][c];
  // Each channel has just 32 levels, so the power curve is evaluated once per level, not per table
  // entry.
  double decoded[32];
  for (int c = 0; c < 32; ++c) {
    const double v = gain * std::pow(c / 31.0, gamma);
    decoded[c] = v < 1.0 ? v : 1.0;
  }
  for (uint32_t i = 0; i < 32768; ++i) {
    const double in[3] = {decoded[i & 31], decoded[(i >> 5) & 31], decoded[i >> 10]};
    for (int ch = 0; ch < 3; ++ch) {
      double v = conv[ch][0] * in[0] + conv[ch][1] * in[1] + conv[ch][2] * in[2];
      // Colours outside the monitor's gamut come out negative or above 1. Clamping before the lift
      // keeps the lifted value within lift..1; composite black, 0.012, is stored as 29.
      v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
      v = v * (1.0 - lift) + lift;
      lut->rgb[i * 3 + ch] = store(srgb_encode(v));
    }
  }
  lut->passthrough = 0;
  return lut;
}

// A null table is fine, as free ignores it; rebuild_lut relies on that for its first build.
void color_lut_destroy(ColorLut* lut) { std::free(lut); }

int color_lut_is_passthrough(const ColorLut* lut) { return lut ? lut->passthrough : 0; }

// Bit 15 is dropped before indexing: 0x801F reads entry 31, at byte 93. Unlike
// color_lut_is_passthrough, this needs a non-null table.
void color_lut_map555(const ColorLut* lut, uint16_t pixel, uint8_t* r, uint8_t* g, uint8_t* b) {
  const uint8_t* e = lut->rgb + (pixel & 0x7FFF) * 3;
  *r = e[0];
  *g = e[1];
  *b = e[2];
}

}  // extern "C"
