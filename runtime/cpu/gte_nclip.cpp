// GTE NCLIP (signed screen area) with precise culling, the remembered precise winding of the last two NCLIPs,
// the exact-sign and zero-positive services for guest branch sites, and the per-site/per-function statistics.
// Called by the command dispatcher, widescreen cull hooks, compiled code and the debug server; guest thread only.
#include "core/machine_overlay_calls.h"
#include "cpu/gte_internal.h"
#include "cpu/pgxp_api.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws.h"
#include "host/host_values.h"
#include "psx_contract.h"

namespace Tovrik::GTE {

// Computes the signed area of the three points in the screen FIFO, stores it as MAC0, and can swap
// in a value that carries the sign of a more precise area. Each gte_nclip run shifts s_last into
// s_previous and starts a fresh s_last, which record_precise_winding fills in when precise
// positions exist for all three vertices. The sign services answer from those two records and use
// them only when their stored native value fits the guest's case. Two 256-slot tables count the
// outcomes, one keyed by branch site and one by last store PC.
bool g_gte_nclip_last_zero_safe = false;

namespace {

struct Winding {
  // MAC0 as it stood before the projective step of gte_nclip. If that step changes the sign, the
  // guest's MAC0 no longer equals this value and gte_nclip_exact_sign falls back to the plain
  // sign.
  int32_t native = 0;
  bool precise_valid = false;
  int8_t precise_sign = 0;
  uint32_t generation = 0;
  bool horizontal_saturated = false;
};

Winding s_last, s_previous;
bool s_nclip_exact_enabled = true;
uint64_t s_nclip_precise_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagreements = 0;
uint32_t s_nclip_site_dropped = 0, s_nclip_func_dropped = 0;
GteNclipStat s_nclip_site[256], s_nclip_func[256];

template <class T>
inline int sign_of(T v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Finds or claims the record of `key` (probing from its hash slot); null when all 256 slots are taken.
GteNclipStat* stat_slot(GteNclipStat* table, uint32_t key, uint32_t& dropped) {
  // The top eight bits of the product pick the first slot: key 1 gives 0x9E3779B1 >> 24 = 158. Key
  // 0 marks a free slot, and slots are freed only by a full reset, so a probe may stop at the
  // first free one.
  const uint32_t start = (key * 0x9E3779B1u) >> 24;
  for (uint32_t i = 0; i < 256; ++i) {
    GteNclipStat& r = table[(start + i) & 0xFF];
    if (r.key == key) return &r;
    if (r.key == 0) {
      r.key = key;
      return &r;
    }
  }
  ++dropped;
  return nullptr;
}

inline int16_t sx_of(uint32_t w) { return (int16_t)(w & 0xFFFF); }
inline int16_t sy_of(uint32_t w) { return (int16_t)(w >> 16); }

bool current_generation(const Winding& w) { return w.generation == g_gte_side.geom_generation; }

// Remembers the precise winding of this NCLIP and classifies its vertices for the widescreen services.
void record_precise_winding(const GTEState& s, int32_t value) {
  // Expects s_last to be freshly reset: if one vertex has no precise position the function returns
  // early, and precise_valid must already be false by then.
  int32_t px[3], py[3];
  for (int i = 0; i < 3; ++i)
    if (!pgxp_get_gte_sxy_checked(i, s.sxy[i], true, &px[i], &py[i])) {
      ++s_nclip_fallbacks;
      return;
    }
  ++s_nclip_precise_hits;
  // Same orientation as the integer formula in gte_nclip, on 16.16 positions taken relative to
  // vertex 0. Points (0,0), (1,0), (0,1) come out positive in both. Widening before the
  // subtraction keeps the differences from wrapping.
  const int64_t p = ((int64_t)py[1] - py[0]) * ((int64_t)px[0] - px[2]) +
                    ((int64_t)py[2] - py[0]) * ((int64_t)px[1] - px[0]);
  s_last.precise_sign = (int8_t)sign_of(p);
  s_last.precise_valid = true;
  s_last.generation = g_gte_side.geom_generation;

  const uint32_t h = gte_h_scaled(s);
  bool all_consistent = true, all_in_range = true, any_saturated = false, any_limit = false;
  for (int i = 0; i < 3; ++i) {
    const int32_t sz = s.sz[1 + i];
    const int sx = sx_of(s.sxy[i]), sy = sy_of(s.sxy[i]);
    const int32_t x = px[i] >> 16, y = py[i] >> 16;
    // The precise position must describe the same vertex the guest sees: equal y, x within 4095 of
    // zero, and a depth of at least half of H. With h = 400, a depth of 200 passes and 199 fails.
    const bool base = (uint32_t)sz >= h / 2 && sz != 0 && y == sy && x >= -4095 && x <= 4095;
    bool consistent;
    // The values -1024 and 1023 may be real or clamped, so the precise x decides. A stored 1023
    // with precise x 1500 is saturated; with precise x 1023 it is an ordinary match.
    if (sx < -1023 || sx > 1022) {
      all_in_range = false;
      const bool saturated = (sx == 1023 && x >= 1024) || (sx == -1024 && x < -1024);
      if (saturated) any_saturated = true;
      consistent = saturated ? base : base && x == sx;
    } else {
      consistent = base && x == sx;
      // Stricter than the depth test in base: h = 400 with sz = 200 is consistent but not in
      // range, because 400 < 400 is false.
      if (!(sy >= -1023 && sy <= 1022 && h < 2u * (uint32_t)sz)) all_in_range = false;
    }
    if (!consistent) all_consistent = false;
    if (sx == -0x400 || sx == 0x3FF || sy == -0x400 || sy == 0x3FF) any_limit = true;
  }
  s_last.horizontal_saturated = all_consistent && any_saturated;
  g_gte_nclip_last_zero_safe = value == 0 && all_consistent && all_in_range && !any_saturated;

  // A native zero counts as a disagreement with either precise sign, while a precise zero never
  // counts as one.
  const bool disagree = (p < 0 && value >= 0) || (p > 0 && value <= 0);
  if (disagree) ++s_nclip_disagreements;
  // Key 0 would look like a free slot, so a missing store PC is filed under 1.
  uint32_t key = g_debug_last_store_pc;
  if (key == 0) key = 1;
  if (GteNclipStat* r = stat_slot(s_nclip_func, key, s_nclip_func_dropped)) {
    ++r->calls;
    if (disagree) ++r->c2;
    if (any_limit) ++r->c3;
    r->last_frame = (uint32_t)s_frame_count;
  }
}

}  // namespace

// Leaves the native values alone; clearing the valid bits is enough to make the sign services
// refuse both records.
void gte_nclip_invalidate_precise() {
  s_last.precise_valid = false;
  s_previous.precise_valid = false;
  g_gte_nclip_last_zero_safe = false;
}

uint32_t gte_nclip(GTEState& s, uint32_t) {
  s.flag = 0;
  const int64_t sx0 = sx_of(s.sxy[0]), sy0 = sy_of(s.sxy[0]);
  const int64_t sx1 = sx_of(s.sxy[1]), sy1 = sy_of(s.sxy[1]);
  const int64_t sx2 = sx_of(s.sxy[2]), sy2 = sy_of(s.sxy[2]);
  // Needs 64 bits: points (32767,0), (-32768,32767), (0,-32768) give 3221127169, which sets the
  // positive overflow flag and is then cut to -1073840127.
  const int64_t mac = sx0 * (sy1 - sy2) + sx1 * (sy2 - sy0) + sx2 * (sy0 - sy1);
  if (mac > 0x7FFFFFFF) s.flag |= FLAG_MAC0_POS;
  else if (mac < -(int64_t)0x80000000) s.flag |= FLAG_MAC0_NEG;
  int32_t value = (int32_t)mac;

  const bool quiet = gte_side_quiet();
  if (g_gte_side.geom_enabled && !quiet && g_pgxp_active && !psx_overlay_shadow_diff_active()) {
    int64_t area = 0;
    if (pgxp_gte_nclip_precise(s.sxy, &area) && area != 0 && sign_of(area) != sign_of(value)) {
      const bool culling = pgxp_culling();
      if (culling) {
        // Rounds away 32 fraction bits and clamps to 1..0x7FFFFFFF so the corrected sign survives.
        // An area of -0x40000000 rounds to 0, is raised to 1 and yields -1. Negating as unsigned
        // also copes with the most negative area.
        const uint64_t mag = area < 0 ? (uint64_t)0 - (uint64_t)area : (uint64_t)area;
        uint64_t m = (mag + 0x80000000ull) >> 32;
        if (m > 0x7FFFFFFF) m = 0x7FFFFFFF;
        if (m < 1) m = 1;
        value = sign_of(area) * (int32_t)m;
      }
      pgxp_note_nclip(true, culling);
    }
  }

  const bool prev_valid = s_last.precise_valid;
  s_previous = s_last;
  // A quiet run still shifts the history but marks the shifted record invalid, so no wide answer
  // can come from it.
  s_previous.precise_valid = !quiet && prev_valid;
  s_last = Winding{};
  s_last.native = value;
  g_gte_nclip_last_zero_safe = false;

  if (g_gte_seams.gpu_ws_precise_nclip_enabled() && !quiet) record_precise_winding(s, value);

  if (g_gte_side.pose.projective && gpu_render_projective_enabled()) {
    PgxpProjection p[3];
    bool all = true;
    for (int i = 0; i < 3 && all; ++i) all = pgxp_get_gte_projection(i, s.sxy[i], &p[i]);
    if (all) {
      // The triple product of the three projections gives the orientation without dividing by
      // depth. Only a differing sign replaces the value, and then with just 1 or -1.
      const double w = (double)p[0].x * ((double)p[1].y * p[2].z - (double)p[2].y * p[1].z) -
                       (double)p[0].y * ((double)p[1].x * p[2].z - (double)p[2].x * p[1].z) +
                       (double)p[0].z * ((double)p[1].x * p[2].y - (double)p[2].x * p[1].y);
      if (w != 0 && sign_of(w) != sign_of(value)) value = sign_of(w);
    }
  }

  s.mac[0] = value;
  if (s.flag & FLAG_SUMMARY) s.flag |= FLAG_ERROR;
  return s.flag;
}

}  // namespace Tovrik::GTE

using namespace Tovrik::GTE;

extern "C" int gte_nclip_exact_sign(int32_t mac0, uint32_t site) {
  const int plain = sign_of(mac0);
  int result = plain;
  bool decided = false;
  // The match on native ties the answer to the latest NCLIP; a MAC0 that comes from elsewhere gets
  // its plain sign and is counted in c3.
  if (s_nclip_exact_enabled && s_last.precise_valid && mac0 == s_last.native) {
    result = s_last.precise_sign;
    decided = true;
  }
  if (!gte_side_quiet()) {
    if (GteNclipStat* r = stat_slot(s_nclip_site, site, s_nclip_site_dropped)) {
      ++r->calls;
      if (!decided) ++r->c3;
      if (result != plain) ++r->c2;
      r->last_frame = (uint32_t)s_frame_count;
    }
  }
  return result;
}

namespace {
// Answers only for a triangle with a horizontally clamped vertex whose record belongs to the
// current generation. On false, *out is left untouched.
bool wide_sign(const Winding& w, int32_t native, int* out) {
  if (!w.precise_valid || !w.horizontal_saturated || native != w.native || !current_generation(w) ||
      gte_side_quiet())
    return false;
  if (out) *out = w.precise_sign;
  return true;
}
}  // namespace

extern "C" bool gte_nclip_native_wide_sign(int32_t native, int* out) { return wide_sign(s_last, native, out); }
extern "C" bool gte_nclip_native_wide_previous_sign(int32_t native, int* out) {
  return wide_sign(s_previous, native, out);
}

extern "C" bool gte_nclip_zero_positive(bool already_decided, uint32_t site) {
  const bool quiet = gte_side_quiet();
  // Applies only to an NCLIP whose native result was exactly 0 and whose vertices passed every
  // check in record_precise_winding. A GTE register write or a new command clears that flag, so
  // the question must come before either.
  const bool decision = !already_decided && s_last.native == 0 && s_nclip_exact_enabled &&
                        g_gte_seams.gpu_ws_precise_nclip_enabled() && s_last.precise_valid && g_gte_nclip_last_zero_safe &&
                        current_generation(s_last) && !quiet && !psx_overlay_shadow_diff_active();
  const bool positive = decision && s_last.precise_sign > 0;
  if (!quiet) {
    if (GteNclipStat* r = stat_slot(s_nclip_site, site, s_nclip_site_dropped)) {
      ++r->calls;
      if (!decision) ++r->c3;
      if (positive) ++r->c2;
      r->last_frame = (uint32_t)s_frame_count;
    }
  }
  return positive;
}

extern "C" void gte_nclip_exact_set_enabled(bool on) { s_nclip_exact_enabled = on; }
extern "C" bool gte_nclip_exact_enabled(void) { return s_nclip_exact_enabled; }

extern "C" void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
  if (hits) *hits = s_nclip_precise_hits;
  if (fallbacks) *fallbacks = s_nclip_fallbacks;
  if (disagreements) *disagreements = s_nclip_disagreements;
}

namespace {
// With a null out it only counts the used slots, still stopping at max.
int copy_stats(const GteNclipStat* table, GteNclipStat* out, int max) {
  int n = 0;
  for (int i = 0; i < 256 && n < max; ++i)
    if (table[i].key != 0) {
      if (out) out[n] = table[i];
      ++n;
    }
  return n;
}
}  // namespace

extern "C" int gte_nclip_func_stats(GteNclipStat* out, int max) { return copy_stats(s_nclip_func, out, max); }
extern "C" int gte_nclip_site_stats(GteNclipStat* out, int max) { return copy_stats(s_nclip_site, out, max); }

extern "C" void gte_nclip_stats_reset(void) {
  // Clears the tables and drop counts only; the hit, fallback and disagreement totals keep
  // running.
  for (auto& r : s_nclip_site) r = GteNclipStat{};
  for (auto& r : s_nclip_func) r = GteNclipStat{};
  s_nclip_site_dropped = s_nclip_func_dropped = 0;
}

extern "C" void gte_nclip_dropped(uint32_t* site_dropped, uint32_t* func_dropped) {
  if (site_dropped) *site_dropped = s_nclip_site_dropped;
  if (func_dropped) *func_dropped = s_nclip_func_dropped;
}
