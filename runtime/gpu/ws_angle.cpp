// View-angle widening and the aspect-cone test: the geometry behind the field-of-view and visibility-cone cull
// sites, for a picture whose half-width grows from 160 to 160 + m guest pixels. Pure functions, any thread.
#include <cmath>

#include "gpu/ws_cull.h"

extern "C" {

int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t m) {
  if (m <= 0) return angle;
  if (angle == 0) return 0;
  if ((uint32_t)angle > 1023u) return 1023;
  constexpr double kTurn = 6.283185307179586;
  const double a = angle * kTurn / 4096.0;
  const double widened = std::atan(std::tan(a) * (m + 160.0) / 160.0);
  const long r = std::lround(widened * 4096.0 / kTurn);
  return (int32_t)(r < 1 ? 1 : r > 1023 ? 1023 : r);
}

bool psx_ws_aspect_cone_contains(int32_t ox, int32_t oz, int32_t oy, int32_t fx, int32_t fz, int32_t fy,
                                 int32_t cos_q10, int32_t m) {
  if (cos_q10 < 1 || cos_q10 > 1023 || m < 0) return false;
  const double h = std::hypot((double)fx, (double)fz);
  if (h < 1.0) return false;
  const double depth = ((double)ox * fx + (double)oz * fz + (double)oy * fy) / 4096.0;
  if (depth <= 0.0) return false;
  const double c = cos_q10 / 1024.0;
  const double limit = depth * std::sqrt((1.0 - c * c) / (c * c));
  const double vertical = std::fabs((double)ox * fx * fy + (double)oz * fz * fy - (double)oy * h * h) / (4096.0 * h);
  if (vertical > limit) return false;
  const double horizontal = std::fabs((double)ox * fz - (double)oz * fx) / h;
  return horizontal <= limit * (m + 160.0) / 160.0;
}

}  // extern "C"
