// GTE perspective transformation (RTPS, RTPT) with the display extensions (field of view, widescreen
// compression, far and dome exceptions, render pose), and the depth averages AVSZ3/AVSZ4.
// Called by the command dispatcher; guest thread only. With every extension neutral the results are the
// console's fixed-point arithmetic.
#include <cmath>
#include <cstdio>

#include "core/machine_hooks.h"
#include "core/machine_state_calls.h"
#include "cpu/gte_internal.h"
#include "cpu/pgxp_api.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws.h"

namespace Tovrik::GTE {

namespace {


// The console's reciprocal seed table, built once on the first projection.
uint8_t s_gte_div_table[257];
bool s_gte_div_table_init = false;

// Entry i approximates the reciprocal of a divisor whose top bits are i + 0x100, less a bias of
// 0x101 so it fits in a byte. Entry 0 is 1025 / 2 - 257 = 255; entry 256 works out to -1, which
// the clamp turns into 0 instead of letting it wrap to 255.
void build_div_table() {
  for (int i = 0; i < 257; ++i) {
    int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
    s_gte_div_table[i] = (uint8_t)(v < 0 ? 0 : v);
  }
  s_gte_div_table_init = true;
}

// H' / SZ3 as 1.16 fixed point by the console's Newton-Raphson division (UNR).
uint32_t unr_divide(uint32_t h, uint32_t sz3, uint32_t& flag) {
  // A quotient of 2.0 or more does not fit, so it saturates. This test also catches sz3 == 0 for
  // any h, which keeps __builtin_clz below from receiving 0, where its result is undefined.
  if (h >= 2 * sz3) {
    flag |= FLAG_DIVIDE;
    return 0x1FFFF;
  }
  // Shifts sz3 until bit 15 is set, so d lies in 0x8000..0xFFFF; n gets the same shift and the
  // quotient is unchanged. This relies on sz3 fitting in 16 bits.
  const int z = __builtin_clz(sz3) - 16;
  const uint64_t n = (uint64_t)h << z;
  const int64_t d = (int64_t)sz3 << z;
  // The index rounds to nearest, so d = 0xFFFF gives 256, hence the 257th entry. For h = 256 and
  // sz3 = 512: z = 6, u = 512, d1 = 65536, d2 = 131072, and f = 0x8000, which is 0.5.
  const int64_t u = s_gte_div_table[((d & 0x7FC0) + 0x40) >> 7] + 0x101;
  const int64_t d1 = (0x2000080 - d * u) >> 8;
  const int64_t d2 = (0x80 + d1 * u) >> 8;
  const uint64_t f = (n * (uint64_t)d2 + 0x8000) >> 16;
  return f > 0x1FFFF ? 0x1FFFF : (uint32_t)f;
}

// The 1/1 default matters even when nothing is applied, because num and den are passed on to the
// precise PGXP projection regardless.
struct Ratio {
  uint32_t num = 1, den = 1;
  bool applied = false;
};

void note_depth(uint32_t sz3) {
  GteSideSettings& g = g_gte_side;
  if ((int32_t)sz3 < g.ws_sz_min) g.ws_sz_min = (int32_t)sz3;
  if ((int32_t)sz3 > g.ws_sz_max) g.ws_sz_max = (int32_t)sz3;
  ++g.ws_sz_n;
}

// Horizontal compression for wide displays, with the far-geometry and sky-dome exceptions.
Ratio horizontal_ratio(uint32_t sz3) {
  // Ordinary geometry takes the compress ratio, except that with ws_suppress set, depths at or
  // beyond ws_far_threshold drop through to the dome test. Dome sites skip straight to that test.
  // Whatever fails it stays unscaled, as does everything on a native 4:3 present. The replay
  // sandbox gets the same ratio but leaves the depth statistics untouched.
  GteSideSettings& g = g_gte_side;
  Ratio r;
  if (g.ws_xnum == g.ws_xden) return r;
  const bool wide = !g_gte_seams.gpu_ws_present_native_43();
  const bool quiet = g_gte_replay_sandbox;
  const Ratio compress{g.ws_xnum, g.ws_xden, true};
  if (!gte_side_is_dome_site(GTE_DOME_SITE_KEY)) {
    if (g.ws_suppress && wide) {
      if (!quiet) note_depth(sz3);
      if ((int32_t)sz3 < g.ws_far_threshold) return compress;
      if (!quiet) ++g.ws_sz_far;
    } else if (wide) {
      return compress;
    }
  }
  if (g.ws_dome_on && g.ws_dome_num != g.ws_dome_den && wide) {
    if (!quiet) note_depth(sz3);
    if ((int32_t)sz3 >= g.ws_far_threshold) {
      if (!quiet) ++g.ws_sz_far;
      return Ratio{g.ws_dome_num, g.ws_dome_den, true};
    }
  }
  return r;
}

inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// NaN becomes 0, and the limits sit just inside the int64 range (about 9.22e18), because
// std::llround has no defined result for a value that does not fit.
inline int64_t llround_safe(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return std::llround(v);
}

bool s_netplay_fov_warned = false;

}  // namespace

// Returns H unchanged when the scale is neutral, H is 0 or netplay is active. Otherwise it scales
// with truncation: H = 300 at 3/4 gives 225.
uint16_t gte_h_scaled(const GTEState& s) {
  const GteSideSettings& g = g_gte_side;
  if (g.h_scale_num == g.h_scale_den || s.h == 0) return s.h;
  if (psx_netplay_active()) {
    if (!s_netplay_fov_warned) {
      s_netplay_fov_warned = true;
      std::fprintf(stderr, "tovrik: fov_scale ignored while netplay is active\n");
    }
    return s.h;
  }
  const uint64_t p = (uint64_t)s.h * g.h_scale_num;
  // A nonzero H never scales down to 0: H = 1 at 1/2 has p = 1 < 2 and yields 1.
  if (p < g.h_scale_den) return 1;
  const uint64_t q = p / g.h_scale_den;
  return q > 0xFFFF ? 0xFFFF : (uint16_t)q;
}

// Flags are only ever added here, so the caller clears FLAG first and applies the summary bit
// afterwards. Each call pushes one entry into the SZ and SXY FIFOs, so vertices must be processed
// in order.
void gte_rtps_internal(GTEState& s, int vertex, bool last, uint32_t cmd) {
  if (!s_gte_div_table_init) build_div_table();
  const GteSideSettings& g = g_gte_side;
  const GteRenderPose& pose = g.pose;
  const bool sf = (cmd >> 19) & 1;
  const bool lm = (cmd >> 10) & 1;
  const int shift = sf ? 12 : 0;
  const bool quiet = g_gte_replay_sandbox;

  // 1. Render pose.
  const bool projective = pose.projective && gpu_render_projective_enabled();
  const bool rotate = g.render_rotate;
  const bool use_double = pose.use_double && projective;
  const int64_t view[3] = {g.view.x, g.view.y, g.view.z};
  // The view offset joins TR here only when no rotation follows. The rotating path adds it after
  // rotating, and the double path uses pose.translation instead.
  const bool add_view = !rotate && !use_double;

  // 2. Model-to-view sums, 44-bit after each term.
  const int16_t* v = s.v[vertex];
  int64_t sum[3];
  for (int n = 0; n < 3; ++n) {
    // TR is scaled by 0x1000 to match the 12 fraction bits of the matrix products. The check on
    // the third term is left until after the pose step, so it judges the sum that is actually
    // used.
    int64_t t = (int64_t)s.tr[n] + (add_view ? view[n] : 0);
    int64_t acc = t * 0x1000 + (int64_t)s.rt[n][0] * v[0];
    acc = gte_check44(acc, n, s.flag) + (int64_t)s.rt[n][1] * v[1];
    acc = gte_check44(acc, n, s.flag) + (int64_t)s.rt[n][2] * v[2];
    sum[n] = acc;
  }

  // 3. Pose rotation or double-precision view transform, then the last 44-bit check.
  if (use_double) {
    // The copy is needed because each output row reads all three original sums while sum[] is
    // being overwritten. The translation is multiplied by 4096 to match their 12 fraction bits.
    const int64_t s0[3] = {sum[0], sum[1], sum[2]};
    for (int n = 0; n < 3; ++n) {
      double acc = pose.matrix[n][0] * (double)s0[0] + pose.matrix[n][1] * (double)s0[1] +
                   pose.matrix[n][2] * (double)s0[2] + pose.translation[n] * 4096.0;
      sum[n] = llround_safe(acc);
    }
  } else if (rotate) {
    const __int128 s0[3] = {sum[0], sum[1], sum[2]};
    for (int n = 0; n < 3; ++n) {
      __int128 acc = (__int128)pose.rotation[3 * n] * s0[0] + (__int128)pose.rotation[3 * n + 1] * s0[1] +
                     (__int128)pose.rotation[3 * n + 2] * s0[2];
      // The shift removes the rotation matrix's 12 fraction bits, leaving the scale of the sums,
      // and view is raised to that scale. The 128-bit result is then clamped so the narrowing
      // cannot wrap.
      acc = (acc >> 12) + (__int128)view[n] * 4096;
      sum[n] = acc > INT64_MAX ? INT64_MAX : acc < INT64_MIN ? INT64_MIN : (int64_t)acc;
    }
  }
  for (int n = 0; n < 3; ++n) sum[n] = gte_check44(sum[n], n, s.flag);
  const int64_t S1 = sum[0], S2 = sum[1], S3 = sum[2];

  // 4. MAC and IR; IR3's flag follows the depth, not its own clamp.
  for (int n = 0; n < 3; ++n) s.mac[1 + n] = (int32_t)(sum[n] >> shift);
  s.ir[1] = gte_saturate_ir(s.mac[1], lm, FLAG_IR1, s.flag);
  s.ir[2] = gte_saturate_ir(s.mac[2], lm, FLAG_IR2, s.flag);
  {
    // The clamp of MAC3 sets the value, but its flag is discarded. With sf clear and S3 = 0x9000,
    // MAC3 exceeds the 16-bit range while z is only 9, so FLAG_IR3 stays clear.
    uint32_t ignored = 0;
    s.ir[3] = gte_saturate_ir(s.mac[3], lm, FLAG_IR3, ignored);
    const int64_t z = S3 >> 12;
    if (z < -0x8000 || z > 0x7FFF) s.flag |= FLAG_IR3;
  }

  // 5. Depth FIFO.
  s.sz[0] = s.sz[1];
  s.sz[1] = s.sz[2];
  s.sz[2] = s.sz[3];
  {
    // The depth is S3 >> 12 whatever sf says. A vertex behind the viewer is stored as 0, which
    // then makes the divide saturate.
    const int64_t z = S3 >> 12;
    if (z < 0) { s.sz[3] = 0; s.flag |= FLAG_SZ_OTZ; }
    else if (z > 0xFFFF) { s.sz[3] = 0xFFFF; s.flag |= FLAG_SZ_OTZ; }
    else s.sz[3] = (uint16_t)z;
  }
  const uint32_t sz3 = s.sz[3];

  // 6-8. Divide and horizontal scaling.
  const uint32_t h = gte_h_scaled(s);
  const uint32_t f = unr_divide(h, sz3, s.flag);
  int64_t x = (int64_t)s.ir[1] * f;
  const Ratio ratio = horizontal_ratio(sz3);
  // IR1 times f can reach about 2^32, so multiplying by a 32-bit numerator needs 128 bits. Only X
  // is scaled.
  if (ratio.applied) x = (int64_t)((__int128)x * ratio.num / ratio.den);

  // 9. Side tables read by post effects and the dome probe.
  if (!quiet) {
    // Publishes the register's own H, not the field-of-view scaled h used by the divide.
    gte_side_postfx_publish(s.h, s.ofx, s.ofy);
    gte_side_dome_probe_hit(0, sz3);
  }

  // 10-11. Screen sums.
  int64_t xs, ys;
  // The pose projection divides by sz3, so a zero depth falls back to the console path. On the
  // pose path the horizontal ratio does not enter xs, though f still drives the depth cue.
  const bool pose_projection = projective && sz3 != 0;
  const int64_t pose_ox = pose.offset_x, pose_oy = pose.offset_y;
  if (pose_projection) {
    const int64_t px = (int64_t)s.ir[1] * pose.scale_x / (int64_t)sz3;
    const int64_t py = (int64_t)s.ir[2] * pose.scale_y / (int64_t)sz3;
    if (pose.reference_h == 0) {
      xs = s.ofx + pose_ox + px;
      ys = s.ofy + pose_oy + py;
    } else {
      xs = s.ofx + pose_ox + (int64_t)h * px / (int64_t)pose.reference_h;
      ys = s.ofy + pose_oy + (int64_t)h * py / (int64_t)pose.reference_h;
    }
  } else {
    xs = x + s.ofx;
    ys = (int64_t)f * s.ir[2] + s.ofy;
  }
  // Replaces the sums above with ones computed from the full-precision S1 and S2 rather than the
  // clamped IR values. S3 > 4095 means a depth of at least 1.0, so the division is well defined.
  if (!lm && sf && projective && S3 > 4095) {
    const double m = pose.reference_h ? (double)h / (double)pose.reference_h : 1.0;
    xs = llround_safe((double)pose.scale_x * (double)S1 / (double)S3 * m) + s.ofx + pose_ox;
    ys = llround_safe((double)pose.scale_y * (double)S2 / (double)S3 * m) + s.ofy + pose_oy;
  }

  // 12-13. MAC0 range checks and the screen FIFO.
  for (int64_t q : {xs, ys}) {
    // Only flags are raised; xs and ys keep their 64-bit values, so the screen clamp below sees
    // the true sign and size.
    if (q > 0x7FFFFFFF) s.flag |= FLAG_MAC0_POS;
    else if (q < -(int64_t)0x80000000) s.flag |= FLAG_MAC0_NEG;
  }
  int64_t sx = xs >> 16, sy = ys >> 16;
  if (sx < -0x400) { sx = -0x400; s.flag |= FLAG_SX2; }
  else if (sx > 0x3FF) { sx = 0x3FF; s.flag |= FLAG_SX2; }
  if (sy < -0x400) { sy = -0x400; s.flag |= FLAG_SY2; }
  else if (sy > 0x3FF) { sy = 0x3FF; s.flag |= FLAG_SY2; }
  s.sxy[0] = s.sxy[1];
  s.sxy[1] = s.sxy[2];
  // SXYP mirrors SXY2. The 16-bit casts stop a negative X from spilling into the Y half: sx = -1,
  // sy = 2 packs as 0x0002FFFF.
  s.sxy[2] = s.sxy[3] = ((uint32_t)(uint16_t)sy << 16) | (uint16_t)sx;
  g_gte_seams.gpu_ws_note_gte_sxy((uint32_t)sx, (uint32_t)sy);

  // 15. Precise results for PGXP.
  if (!quiet && g_pgxp_active) {
    // These limits are -4096 to just under 4096 pixels in 16.16, wider than the FIFO's
    // -1024..1023, so PGXP can see positions that the console value has clamped.
    const int32_t px = (int32_t)clamp64(xs, -0x10000000, 0x0FFFFFFF);
    const int32_t py = (int32_t)clamp64(ys, -0x10000000, 0x0FFFFFFF);
    if (pose_projection) {
      pgxp_gte_push_sxy(px, py, sz3, s.sxy[2]);
    } else if (pgxp_preserve_projection()) {
      int32_t qx = 0, qy = 0;
      // Result 2 is pushed directly and then marked with its depth, in that order. Result 1 must
      // also pass pgxp_ppp_accept against the packed SXY; anything else falls back to the
      // fixed-point position.
      const int r = pgxp_project_precise(S1, S2, S3, shift, s.ir[1], s.ir[2], sz3, h, s.ofx, s.ofy, ratio.num,
                                         ratio.den, &qx, &qy);
      if (r == 2) {
        pgxp_gte_push_sxy(qx, qy, sz3, s.sxy[2]);
        pgxp_gte_mark_unclamped((uint32_t)(S3 >> 12));
      } else if (r == 1 && pgxp_ppp_accept(qx, qy, s.sxy[2])) {
        pgxp_gte_push_sxy(qx, qy, sz3, s.sxy[2]);
      } else {
        pgxp_gte_push_sxy(px, py, sz3, s.sxy[2]);
      }
    } else {
      pgxp_gte_push_sxy(px, py, sz3, s.sxy[2]);
    }
    if (!pose_projection && pgxp_projection_tracking() && !lm && sf) {
      const double z = (double)(S3 >> 12);
      double rx = 1.0;
      if (ratio.applied)
        rx = (double)ratio.num / ratio.den;
      else if (g.ws_dome_on && g.ws_dome_num != g.ws_dome_den && !g_gte_seams.gpu_ws_present_native_43() &&
               (int32_t)sz3 >= g.ws_far_threshold)
        rx = (double)g.ws_dome_num / g.ws_dome_den;
      const double hx = (double)h;
      PgxpProjection p;
      // The offset is multiplied by z so that x / z gives pixels. With an offset of 160, MAC1 =
      // 100, h = 200, z = 400 and rx = 1, x is 84000 and x / z is 210.
      p.x = (float)((s.ofx / 65536.0) * z + (double)s.mac[1] * hx * rx);
      p.y = (float)((s.ofy / 65536.0) * z + (double)s.mac[2] * hx);
      p.z = (float)z;
      p.w = (float)(hx / 2.0);
      pgxp_gte_set_projection(&p);
    }
  }

  // 16. Geometry-correction grid.
  if (!quiet && g.speculative_depth == 0 && g.geom_enabled && gte_side_geom_ready() && pgxp_position_fallback() &&
      sx >= -1023 && sx <= 1022 && sy >= -1023 && sy <= 1022)
    gte_side_geom_record((int)sx, (int)sy, xs, ys);

  // 17. Projective record of the render pose.
  if (projective && !quiet && g_pgxp_active && pgxp_projection_tracking() && !lm && sf) {
    const double c = pose.reference_h ? (double)h / (double)pose.reference_h : 1.0;
    // Keeps the 12 fraction bits of S3, unlike the whole-number depth used in the record above.
    const double z = (double)S3 / 4096.0;
    PgxpProjection p;
    p.x = (float)(((double)(pose_ox + s.ofx) / 65536.0) * z + ((double)S1 / 4096.0) * c * (pose.scale_x / 65536.0));
    p.y = (float)(((double)(pose_oy + s.ofy) / 65536.0) * z + ((double)S2 / 4096.0) * c * (pose.scale_y / 65536.0));
    p.z = (float)z;
    p.w = 1.0f;
    pgxp_gte_set_projection(&p);
  }

  // 18. Depth cue factor.
  if (last) {
    // IR0 comes from the 64-bit sum, not the truncated MAC0. With f = 0x8000, DQA = -256 and DQB =
    // 0x1400000, mac0 is 12582912 and IR0 is 0xC00.
    const int64_t mac0 = (int64_t)f * s.dqa + s.dqb;
    if (mac0 > 0x7FFFFFFF) s.flag |= FLAG_MAC0_POS;
    else if (mac0 < -(int64_t)0x80000000) s.flag |= FLAG_MAC0_NEG;
    s.mac[0] = (int32_t)mac0;
    const int64_t ir0 = mac0 >> 12;
    if (ir0 < 0) { s.ir[0] = 0; s.flag |= FLAG_IR0; }
    else if (ir0 > 0x1000) { s.ir[0] = 0x1000; s.flag |= FLAG_IR0; }
    else s.ir[0] = (int16_t)ir0;
  }
}

namespace {
// Must run after the last flag is raised, since it derives bit 31 from the accumulated bits.
inline uint32_t finish(GTEState& s) {
  if (s.flag & FLAG_SUMMARY) s.flag |= FLAG_ERROR;
  return s.flag;
}

// OTZ is taken from the 64-bit product, so a MAC0 overflow still saturates OTZ the right way.
// Depths 1000, 2000 and 3000 with a factor of 1365 give 8190000 >> 12 = 1999.
uint32_t average(GTEState& s, int64_t t) {
  if (t > 0x7FFFFFFF) s.flag |= FLAG_MAC0_POS;
  else if (t < -(int64_t)0x80000000) s.flag |= FLAG_MAC0_NEG;
  s.mac[0] = (int32_t)t;
  const int64_t z = t >> 12;
  if (z < 0) { s.otz = 0; s.flag |= FLAG_SZ_OTZ; }
  else if (z > 0xFFFF) { s.otz = 0xFFFF; s.flag |= FLAG_SZ_OTZ; }
  else s.otz = (uint16_t)z;
  return finish(s);
}
}  // namespace

uint32_t gte_rtps(GTEState& s, uint32_t cmd) {
  s.flag = 0;
  gte_rtps_internal(s, 0, true, cmd);
  return finish(s);
}

// FLAG is cleared once, so it gathers the faults of all three vertices. Afterwards SXY0-SXY2 and
// SZ1-SZ3 hold vertices 0-2 in order, and SZ0 holds the previous SZ3.
uint32_t gte_rtpt(GTEState& s, uint32_t cmd) {
  s.flag = 0;
  gte_rtps_internal(s, 0, false, cmd);
  gte_rtps_internal(s, 1, false, cmd);
  gte_rtps_internal(s, 2, true, cmd);
  return finish(s);
}

// Reads SZ1-SZ3, the three newest depths, which are exactly the ones RTPT leaves there. The 64-bit
// cast keeps the product from overflowing before its range is checked.
uint32_t gte_avsz3(GTEState& s, uint32_t) {
  s.flag = 0;
  return average(s, ((int64_t)s.sz[1] + s.sz[2] + s.sz[3]) * s.zsf3);
}

// Includes SZ0, so all four entries must have been pushed, for example by RTPT followed by RTPS.
uint32_t gte_avsz4(GTEState& s, uint32_t) {
  s.flag = 0;
  return average(s, ((int64_t)s.sz[0] + s.sz[1] + s.sz[2] + s.sz[3]) * s.zsf4);
}

}  // namespace Tovrik::GTE
