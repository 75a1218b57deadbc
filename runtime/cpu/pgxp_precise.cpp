// PGXP ends of the pipeline: precise screen positions pushed by RTPS into the screen FIFO shadows and carried
// to memory by SWC2; the GPU decoder's precise vertex, depth and projection lookups with their acceptance test
// and geometry-correction fallback; and the once-per-run decision of which precise features are on.
// Guest thread only.
//
// Sections: GTE side | acceptance | GPU side | feature decision | test hooks
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/machine_hooks.h"
#include "cpu/gte_api.h"
#include "cpu/pgxp_internal.h"
#include "gpu/gpu.h"

using namespace Tovrik::PGXP;

namespace {

// Screen positions with 16 fraction bits travel beside the 32-bit words the guest sees, as shadows
// in g_pgxp. A projected vertex is pushed into slots 12 to 14 with slot 15 mirroring 14; depth and
// projection details are then attached to the newest slot, so they must follow the push. Stores
// copy a shadow to the entry for a memory address, and vertex lookups believe it only while its
// generation is current, its recorded word matches and pgxp_accept agrees with the integer
// coordinate. Separately, psx_pgxp_session_arm resolves environment, configuration and plugin
// requests into the switches these paths read.
inline int16_t lo16(uint32_t w) { return (int16_t)(w & 0xFFFF); }
inline int16_t hi16(uint32_t w) { return (int16_t)(w >> 16); }

// Both bounds are exclusive and computed in 64 bits so the scaling cannot overflow. With n = 10,
// lo = -4 and hi = 5, f must lie strictly between 6.0 and 15.0.
inline bool within(int64_t f, int n, int lo, int hi) {
  return f > (int64_t)(n + lo) * 65536 && f < (int64_t)(n + hi) * 65536;
}

// The preserve-projection window: a screen coordinate inside the 11-bit range may sit a few units off.
bool component_ppp(int32_t f, int16_t n) {
  if (g_pgxp.preserve_projection && n >= -1023 && n <= 1022) return within(f, n, -4, 5);
  // The arithmetic shift floors, so -0.5 has whole part -1 and matches n = -1, not 0.
  return (f >> 16) == n;
}

// Slots move oldest first so that no entry is overwritten before it is copied; slot 15 has to end
// up equal to 14.
void push_fifo(const PGXPValue& v) {
  PgxpCore& p = g_pgxp;
  p.gte[12] = p.gte[13];
  p.gte[13] = p.gte[14];
  p.gte[14] = v;
  p.gte[15] = v;
}

// Index 3 selects the mirror slot 15. The returned pointer refers into the live FIFO, so its
// contents change with the next push or register write.
bool sxy_shadow(int i, uint32_t word, bool check, const PGXPValue** out) {
  if (i < 0 || i > 3) return false;
  const PGXPValue& s = g_pgxp.gte[12 + i];
  if (!pv_current(s) || (s.flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID)) return false;
  if (check && s.value != word) return false;
  *out = &s;
  return true;
}

}  // namespace

// ---- GTE side -----------------------------------------------------------------------------------------------------

extern "C" int pgxp_project_precise(int64_t s1, int64_t s2, int64_t s3, int shift, int32_t ir1, int32_t ir2,
                                    uint32_t sz3, uint32_t h, int32_t ofx, int32_t ofy, uint32_t num, uint32_t den,
                                    int32_t* out_x, int32_t* out_y) {
  // Requiring s3 of at least 4096 keeps the whole depth at 1 or more, which also rules out a zero
  // or negative divisor below.
  if (shift != 12 || den == 0 || s3 <= 4095) return 0;
  int result;
  // Result 1: the registers hold the sums' whole parts without saturation, and s3 below 0x10000000
  // means its whole part fits 16 bits.
  if ((s1 >> 12) == ir1 && (s2 >> 12) == ir2 && s3 < 0x10000000) {
    if ((int64_t)sz3 != (s3 >> 12)) return 0;
    result = 1;
  } else {
    // Result 2: something saturated. This is accepted only with preserve-projection on, when the
    // sums fit 44 signed bits and the registers equal exactly what clamping those sums gives.
    constexpr int64_t MAX44 = (int64_t(1) << 43) - 1, MIN44 = -(int64_t(1) << 43);
    auto clamp16 = [](int64_t v) { return v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v; };
    if (!g_pgxp.preserve_projection) return 0;
    for (int64_t s : {s1, s2, s3})
      if (s > MAX44 || s < MIN44) return 0;
    if (clamp16(s1 >> 12) != ir1 || clamp16(s2 >> 12) != ir2) return 0;
    if ((int64_t)sz3 != std::min<int64_t>(s3 >> 12, 0xFFFF)) return 0;
    result = 2;
  }
  // Refuses depths at or below half of h, keeping the h-to-depth ratio under 2. For h = 200, depth
  // 100 is refused and 101 passes.
  if ((int64_t)h >= 2 * (s3 >> 12)) return 0;
  // The 12 fraction bits of s1 and s3 cancel, and 65536 supplies the 16 fraction bits of the
  // result. With h = 256 and s3 = 1024 * 4096, v is 4.0; s1 = 100 * 4096 then gives 1638400, which
  // is 25.0.
  const double v = (double)h * 65536.0 / (double)s3;
  // Limits the result to -4096.0 up to just under 4096.0 before the cast, since converting an
  // out-of-range double to int32_t is undefined.
  auto fix = [](double q) {
    if (q < -268435456.0) q = -268435456.0;
    q = std::floor(q);
    if (q > 268435455.0) q = 268435455.0;
    return (int32_t)q;
  };
  // The num/den ratio scales x alone and leaves the offset out; ofx is added unshifted, so it must
  // already carry 16 fraction bits.
  if (out_x) *out_x = fix((double)s1 * v * (double)num / (double)den + ofx);
  if (out_y) *out_y = fix((double)s2 * v + ofy);
  return result;
}

extern "C" bool pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy) {
  const bool ok = component_ppp(x, lo16(sxy)) && component_ppp(y, hi16(sxy));
  if (ok) ++g_pgxp.stats.ppp_produced;
  else ++g_pgxp.stats.ppp_window_fallback;
  return ok;
}

// The shadow remembers sxy as the word it belongs to, which later lookups compare. A zero z leaves
// the depth flag clear.
extern "C" void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t z, uint32_t sxy) {
  if (!g_pgxp_active) return;
  ++g_pgxp.stats.produced;
  PGXPValue v = pv_fresh(sxy);
  v.x = x;
  v.y = y;
  v.z = (uint16_t)z;
  v.flags = PGXP_X_VALID | PGXP_Y_VALID | (z ? PGXP_Z_VALID : 0);
  push_fifo(v);
}

// Amends the newest entry, so it must come after its push and before any projection is attached:
// the depth's bits take over projection.z.
extern "C" void pgxp_gte_mark_unclamped(uint32_t depth) {
  if (!g_pgxp_active) return;
  PGXPValue& s = g_pgxp.gte[14];
  s.flags |= PGXP_UNCLAMPED;
  std::memcpy(&s.projection.z, &depth, sizeof depth);
  // The mirror has to be refreshed after the edit, or a read through slot 15 would miss the flag
  // and depth.
  g_pgxp.gte[15] = s;
}

extern "C" void pgxp_gte_set_projection(const PgxpProjection* projection) {
  if (!g_pgxp_active || !g_pgxp.projection_tracking || !projection) return;
  PGXPValue& s = g_pgxp.gte[14];
  // An unclamped shadow keeps its depth in the projection's third word; a projection would overwrite it.
  if (s.flags & PGXP_UNCLAMPED) return;
  s.projection = *projection;
  s.flags |= PGXP_PROJ_VALID;
  g_pgxp.gte[15] = s;
}

extern "C" void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
  if (!g_pgxp_active) return;
  PgxpCore& p = g_pgxp;
  // Writing register 15 advances the FIFO like a projection does instead of replacing one slot.
  if (reg == 15) {
    push_fifo(pv_fresh(value));
    return;
  }
  if (reg > 31) return;
  // Replacing the whole shadow drops the precise position that belonged to the overwritten word.
  p.gte[reg] = pv_fresh(value);
  if (reg == 14) p.gte[15] = p.gte[14];
}

extern "C" bool pgxp_get_gte_sxy(int i, int32_t* x, int32_t* y) {
  return pgxp_get_gte_sxy_checked(i, 0, false, x, y);
}

extern "C" bool pgxp_get_gte_sxy_checked(int i, uint32_t word, bool check, int32_t* x, int32_t* y) {
  const PGXPValue* s;
  if (!sxy_shadow(i, word, check, &s)) return false;
  if (x) *x = s->x;
  if (y) *y = s->y;
  return true;
}

// The outputs of a failed query stay untouched. The word must match, so a slot that has moved on
// since the caller read it is refused.
extern "C" bool pgxp_get_gte_projection(int i, uint32_t word, PgxpProjection* out) {
  if (!g_pgxp.enabled || !g_pgxp.projection_tracking || i < 0 || i > 3) return false;
  const PGXPValue& s = g_pgxp.gte[12 + i];
  constexpr uint16_t NEED = PGXP_X_VALID | PGXP_Y_VALID | PGXP_PROJ_VALID;
  if (!pv_current(s) || s.value != word || (s.flags & NEED) != NEED) return false;
  if (out) *out = s.projection;
  return true;
}

// Needs three usable vertices: one missing, mismatched or rejected shadow fails the whole test,
// since mixing precise and integer corners could change the sign.
extern "C" bool pgxp_gte_nclip_precise(const uint32_t words[3], int64_t* out) {
  if (!g_pgxp_active || !words) return false;
  int64_t x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    const PGXPValue* s;
    if (!sxy_shadow(i, words[i], true, &s)) return false;
    // Either rejection code, 1 or 2, counts as failure here.
    if (pgxp_accept(s->x, s->y, lo16(words[i]), hi16(words[i]), words[i], s->flags) != 0) return false;
    x[i] = s->x;
    y[i] = s->y;
  }
  // Multiplying two 16-fraction-bit differences leaves 32 fraction bits. Corners (0,0), (1,0),
  // (0,1) give 65536 * 65536 = 2^32, which stands for 1.0.
  if (out) *out = (y[2] - y[0]) * (x[1] - x[0]) + (x[0] - x[2]) * (y[1] - y[0]);
  ++g_pgxp.stats.nclip_precise;
  return true;
}

extern "C" void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
  if (!g_pgxp_active || reg > 31) return;
  const PGXPValue& s = g_pgxp.gte[reg];
  // A stale register shadow leaves the memory entry as it was; the word comparison in the lookups
  // is what then guards against using an old entry for new data.
  if (!pv_current(s)) return;
  PGXPValue* m = pgxp_ptr_w(address);
  if (!m) return;
  ++g_pgxp.stats.swc2_stores;
  *m = s;
}

extern "C" bool pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t stored, uint32_t flagged) {
  if (reg < 12 || reg > 15 || (address & 3)) return false;
  // Only bits 11 to 15 of each half may differ, so the 11-bit coordinates are the same in both
  // words.
  if ((flagged & 0x07FF07FF) != (stored & 0x07FF07FF)) return false;
  const PGXPValue& s = g_pgxp.gte[reg];
  constexpr uint16_t NEED = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID;
  if (!pv_current(s) || s.value != stored || (s.flags & NEED) != NEED || s.z == 0) return false;
  // Moves the position by the whole-unit change the flag bits cause and keeps the fraction: 0x0010
  // stored as 0x0810 adds 2048 units. align_wrapped takes this back at lookup.
  const int64_t x = (int64_t)s.x + (((int64_t)lo16(flagged) - lo16(stored)) << 16);
  const int64_t y = (int64_t)s.y + (((int64_t)hi16(flagged) - hi16(stored)) << 16);
  if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return false;
  PGXPValue* m = pgxp_ptr_w(address);
  if (!m) return false;
  *m = s;
  // Must follow the copy, which brought in the unflagged word; lookups will compare against the
  // flagged one.
  m->value = flagged;
  m->x = (int32_t)x;
  m->y = (int32_t)y;
  return true;
}

// ---- Acceptance ---------------------------------------------------------------------------------------------------

int Tovrik::PGXP::pgxp_accept(int32_t x, int32_t y, int32_t ix, int32_t iy, uint32_t word, uint16_t flags) {
  // Returns 0 to accept, 1 when the whole part disagrees with the integer coordinate, 2 when only
  // the tolerance is exceeded. An unclamped shadow skips the first test while preserve-projection
  // is on.
  const PgxpCore& p = g_pgxp;
  const bool loose[2] = {(flags & PGXP_X_LOOSE) != 0, (flags & PGXP_Y_LOOSE) != 0};
  const int32_t f[2] = {x, y};
  const int32_t n[2] = {ix, iy};
  if (!((flags & PGXP_UNCLAMPED) && p.preserve_projection)) {
    for (int c = 0; c < 2; ++c) {
      const int16_t wh = c ? hi16(word) : lo16(word);
      bool ok;
      // A loose component may be off by nearly one unit below or two above: for n = 10, anything
      // strictly between 9.0 and 12.0.
      if (loose[c]) ok = within(f[c], n[c], -1, 2);
      else if (p.preserve_projection && wh >= -1023 && wh <= 1022) ok = within(f[c], n[c], -4, 5);
      else ok = (f[c] >> 16) == n[c];
      if (!ok) return 1;
    }
  }
  const float t = p.tolerance;
  // A negative tolerance turns the distance test off.
  if (t < 0) return 0;
  for (int c = 0; c < 2; ++c) {
    const double d = f[c] / 65536.0 - n[c];
    // Loose components get one extra unit upward. With t = 0.5 and n = 10, 10.75 is rejected
    // normally but passes when loose, as 0.75 - 1 is below 0.5.
    if (loose[c] ? (d < -t || d - 1 > t) : std::fabs(d) > t) return 2;
  }
  return 0;
}

// ---- GPU side -----------------------------------------------------------------------------------------------------

namespace {

// Moves a precise component onto the GPU's wrapped coordinate when the word's half carries flag bits above
// the 11-bit coordinate (bits 11-15 neither all clear nor all set) that the GPU dropped.
int32_t align_wrapped(int32_t f, int32_t gpu, uint32_t half) {
  const uint32_t upper = (half >> 11) & 0x1F;
  if (upper == 0 || upper == 0x1F) return f;
  const int32_t ext11 = (int32_t)(half << 21) >> 21;
  // Sign-extending the low 11 bits gives the coordinate without flags; if the GPU holds something
  // else, no wrap is assumed.
  if (gpu != ext11) return f;
  // For half 0x0810 and gpu 16, the shift is 16 - 2064 = -2048 units, so 2064.5 becomes 16.5.
  // Unsigned arithmetic avoids signed overflow.
  return (int32_t)((uint32_t)f + ((uint32_t)(gpu - (int16_t)half) << 16));
}

// Returns 2 for a position from the memory shadow, 1 for one found by word alone, 0 for the
// integer coordinate. A probe runs the same decision but leaves the statistics here and the
// outputs alone.
int precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t* ox, int32_t* oy, uint16_t* oz,
                   bool probe) {
  PgxpCore& p = g_pgxp;
  PgxpStats& st = p.stats;
  if (!probe) ++st.lookups;
  int result = 0;
  int32_t px = 0, py = 0;
  uint16_t z = 0;
  bool has_z = false, flow = false;
  uint16_t flags = 0;
  if (address != 0xFFFFFFFF && p.enabled) {
    const PGXPValue* m = pgxp_ptr(address);
    // One valid component is enough to enter, so a half-valid shadow is counted as a mismatch
    // together with a changed word.
    if (m && pv_current(*m) && (m->flags & (PGXP_X_VALID | PGXP_Y_VALID))) {
      if ((m->flags & (PGXP_X_VALID | PGXP_Y_VALID)) == (PGXP_X_VALID | PGXP_Y_VALID) && m->value == word) {
        px = m->x;
        py = m->y;
        flags = m->flags;
        if (m->flags & PGXP_Z_VALID) {
          z = m->z;
          has_z = true;
        }
        result = 2;
        flow = true;
      } else if (!probe) {
        ++st.value_mismatch;
      }
    }
  }
  // Consulted only if the shadow was unusable, not if it is later rejected. These hits carry no
  // flags or depth, so they face the strict test.
  if (!flow && p.position_fallback && gte_geometry_correction_lookup(word, &px, &py)) result = 1;
  if (result != 0) {
    px = align_wrapped(px, x, word & 0xFFFF);
    py = align_wrapped(py, y, word >> 16);
    const int a = pgxp_accept(px, py, x, y, word, flags);
    if (a == 0) {
      if (!probe) {
        if (result == 2) ++st.dataflow_hit;
        else ++st.fallback_hit;
        if (has_z) ++st.w_valid;
        if (ox) *ox = px;
        if (oy) *oy = py;
        if (oz) *oz = has_z ? z : 0;
      }
      return result;
    }
    if (!probe) {
      ++st.native;
      if (a == 1) {
        ++st.trunc_reject;
        // A wrong whole part discredits the depth too, whereas a tolerance miss below keeps it:
        // the caller then gets integer x and y, result 0, and a nonzero z.
        has_z = false;
      } else {
        ++st.tolerance_reject;
        if (has_z) ++st.depth_only;
      }
    }
  } else if (!probe) {
    ++st.native;
  }
  if (!probe) {
    // The integer coordinate goes out in the same 16-fraction-bit scale, so callers can use the
    // outputs whatever the result.
    if (ox) *ox = x << 16;
    if (oy) *oy = y << 16;
    if (oz) *oz = has_z ? z : 0;
  }
  return 0;
}

}  // namespace

extern "C" int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t* out_x,
                                       int32_t* out_y, uint16_t* out_z) {
  return precise_vertex(address, word, x, y, out_x, out_y, out_z, false);
}

extern "C" int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y) {
  return precise_vertex(address, word, x, y, nullptr, nullptr, nullptr, true);
}

// Succeeds only with both coordinates and a nonzero depth; the first failed check picks the miss
// reason, 1 to 4, that is passed on.
extern "C" bool pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z) {
  PgxpCore& p = g_pgxp;
  if (!p.enabled) return false;
  ++p.stats.word_lookups;
  const PGXPValue* m = pgxp_ptr(address);
  uint8_t reason = 0;
  if (!m || !pv_current(*m)) {
    reason = 1;
    ++p.stats.word_untracked;
  } else if (m->value != word) {
    reason = 2;
    ++p.stats.word_mismatch;
  } else if ((m->flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID)) {
    reason = 3;
    ++p.stats.word_partial;
  } else {
    // Written before the depth check, so on reason 4 the caller holds a valid x and y although the
    // result is false.
    if (x) *x = m->x;
    if (y) *y = m->y;
    const bool zv = (m->flags & PGXP_Z_VALID) != 0;
    if (zv && z) *z = m->z;
    if (zv && m->z != 0) {
      ++p.stats.word_hit;
      return true;
    }
    reason = 4;
    ++p.stats.word_no_z;
  }
  pgxp_word_miss_note(address, word, m, reason);
  return false;
}

// Zero means no depth is available. Both flags are required because projection.z holds these bits
// only for an unclamped shadow.
extern "C" uint32_t pgxp_get_unclamped_depth(uint32_t address, uint32_t word) {
  if (!g_pgxp_active || !g_pgxp.preserve_projection) return 0;
  const PGXPValue* m = pgxp_ptr(address);
  if (!m || !pv_current(*m) || m->value != word) return 0;
  if ((m->flags & (PGXP_Z_VALID | PGXP_UNCLAMPED)) != (PGXP_Z_VALID | PGXP_UNCLAMPED)) return 0;
  uint32_t depth;
  std::memcpy(&depth, &m->projection.z, sizeof depth);
  return depth;
}

extern "C" bool pgxp_load_projection(uint32_t address, uint32_t word, PgxpProjection* out) {
  if (!g_pgxp.enabled || !g_pgxp.projection_tracking) return false;
  const PGXPValue* m = pgxp_ptr(address);
  constexpr uint16_t NEED = PGXP_X_VALID | PGXP_Y_VALID | PGXP_PROJ_VALID;
  if (!m || !pv_current(*m) || m->value != word || (m->flags & NEED) != NEED) return false;
  if (out) *out = m->projection;
  return true;
}

// ---- Feature decision ---------------------------------------------------------------------------------------------

namespace {
// Held from psx_pgxp_session_request_corrections until the next arm or reset clears them.
bool s_corrections_set = false, s_geometry = false, s_texture = false;

// Gives -1 when unset, otherwise judges the first character alone: an empty value or "01" is 0,
// "1" or "yes" is 1.
int env_switch(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return -1;
  return (*v == '\0' || *v == '0') ? 0 : 1;
}
}  // namespace

extern "C" void psx_pgxp_session_arm(PgxpSessionSettings* out, const PgxpSessionConfig* config,
                                     PgxpSessionInputs* inputs) {
  const PgxpSessionConfig cfg = config ? *config : PgxpSessionConfig{};
  const int env_geom = env_switch("PSX_GEOMETRY_CORRECTION");
  const int env_tex = env_switch("PSX_PERSPECTIVE_TEXTURING");
  const int env_cpu = env_switch("PSX_PGXP_CPU_MODE");
  const int env_cull = env_switch("PSX_PGXP_CULLING");

  bool req_cpu = false, req_cull = false;
  const bool request = pgxp_mod_request_take(&req_cpu, &req_cull);
  // Explicit correction choices count only alongside a plugin request. They then replace the
  // configuration: geometry on and texture off leaves texturing off even if configured, unless the
  // environment says otherwise. Without them, a request turns on both.
  const bool x = s_corrections_set && request;
  const bool cfg_counts = !cfg.pgxp_mod_only && !x;
  const bool cfg_geometry = cfg.geometry_correction && cfg_counts;
  const bool cfg_texture = cfg.perspective_texturing && cfg_counts;
  const bool plugin_geometry = x ? s_geometry : request;
  const bool plugin_texture = x ? s_texture : request;

  const bool geometry = env_geom >= 0 ? env_geom != 0 : (plugin_geometry || cfg_geometry);
  const bool texture = env_tex >= 0 ? env_tex != 0 : (plugin_texture || cfg_texture);
  const bool cpu = env_cpu >= 0 ? env_cpu != 0 : ((cfg.pgxp_cpu_mode && !cfg.pgxp_mod_only) || (request && req_cpu));
  bool culling;
  // Netplay or missing geometry correction forces culling off, ahead of even the environment
  // switch.
  if (cfg.netplay_requested || !geometry) culling = false;
  else culling = env_cull >= 0 ? env_cull != 0 : (request && req_cull);

  // The default of -1 disables the distance test in pgxp_accept.
  pgxp_set_tolerance(cfg.pgxp_tolerance_set ? cfg.pgxp_tolerance : -1.0f);
  pgxp_set_position_fallback(cfg.pgxp_position_fallback_set ? cfg.pgxp_position_fallback != 0 : false);
  pgxp_set_preserve_projection(cfg.pgxp_preserve_projection != 0);
  pgxp_set_culling(culling);
  gte_geometry_correction_set(geometry);
  gpu_texture_correction_set(texture);
  pgxp_set_cpu_mode(cpu);

  // This snapshot has to be taken before the plugin choices are cleared below.
  if (inputs) {
    *inputs = PgxpSessionInputs{cfg.geometry_correction, cfg.perspective_texturing, cfg.pgxp_cpu_mode, env_geom,
                                env_tex, env_cpu, env_cull, request, req_cpu, req_cull, cfg.pgxp_mod_only,
                                cfg.netplay_requested, s_corrections_set, s_geometry, s_texture};
  }
  // One arm uses up the choices, so they don't leak into the next session.
  s_corrections_set = s_geometry = s_texture = false;
  if (out) *out = PgxpSessionSettings{geometry, texture, cpu, culling};
}

extern "C" void psx_pgxp_session_request_corrections(bool geometry, bool texture) {
  s_corrections_set = true;
  s_geometry = geometry;
  s_texture = texture;
}

extern "C" void psx_pgxp_session_reset(void) {
  pgxp_mod_request(false, false, false);
  s_corrections_set = s_geometry = s_texture = false;
}

// ---- Test hooks ---------------------------------------------------------------------------------------------------

extern "C" void pgxp_test_seed_gte_sxy(int i, uint32_t word, int32_t x, int32_t y, uint16_t z, bool live) {
  if (i < 0 || i > 3) return;
  PGXPValue v = pv_fresh(word);
  v.x = x;
  v.y = y;
  v.z = z;
  v.flags = PGXP_X_VALID | PGXP_Y_VALID | (z ? PGXP_Z_VALID : 0);
  // Generation 0 marks the seeded shadow as not current.
  if (!live) v.generation = 0;
  // Writes one slot with no shift or mirroring, so seeding index 2 leaves slot 15 unchanged.
  g_pgxp.gte[12 + i] = v;
}

// Reports raw contents even for a stale shadow; the live output tells them apart.
extern "C" void pgxp_test_get_gte_sxy(int i, uint32_t* word, int32_t* x, int32_t* y, uint16_t* z, bool* live) {
  if (i < 0 || i > 3) return;
  const PGXPValue& v = g_pgxp.gte[12 + i];
  if (word) *word = v.value;
  if (x) *x = v.x;
  if (y) *y = v.y;
  if (z) *z = v.z;
  if (live) *live = pv_current(v);
}
