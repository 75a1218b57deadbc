// State shared between the GTE's own files: the side settings RTPS and NCLIP consult on every command, the
// replay sandbox, the NCLIP zero-safe latch and the side-table recorders RTPS feeds. Guest thread only.
#pragma once
#include <cstdint>

#include "cpu/gte_api.h"
#include "cpu/gte_state.h"
#include "cpu/gte_test_seams.h"

namespace Tovrik::GTE {

// Side settings read on the RTPS hot path; owned and set by gte_side.cpp.
struct GteSideSettings {
  uint32_t h_scale_num = 1, h_scale_den = 1;
  uint32_t ws_xnum = 1, ws_xden = 1;
  bool ws_suppress = false;
  int32_t ws_far_threshold = 900;
  int32_t ws_sz_min = 0x7FFFFFFF, ws_sz_max = 0;
  uint32_t ws_sz_n = 0, ws_sz_far = 0;
  bool ws_dome_on = false;
  uint32_t ws_dome_num = 1, ws_dome_den = 1;
  uint32_t ws_dome_sites[32] = {};
  int ws_dome_site_count = 0;
  bool dome_probe_on = false;
  int32_t dome_probe_thr = 4000;
  GteRenderPose pose = {};
  bool render_rotate = false;
  GteRenderView view = {};
  uint32_t speculative_depth = 0;
  bool speculative_invalidated = false;
  uint32_t geom_generation = 1;
  bool geom_enabled = false;
  bool fgsrc_allocated = false;
};
extern GteSideSettings g_gte_side;

// The widescreen engine as the GTE calls it: its own functions unless a test installed doubles (gte_set_seams).
// One indirect call each, as cheap as the direct one on the RTPS path.
extern GteSeams g_gte_seams;

extern bool g_gte_replay_sandbox;
// True only directly after an NCLIP whose zero result is safe to take as front-facing.
extern bool g_gte_nclip_last_zero_safe;
// Clears the last/previous precise NCLIP validity and the zero-safe latch (timeline invalidation).
void gte_nclip_invalidate_precise();

// Key under which a projection's dome-site test and probe count: the command path carries no issuing address.
constexpr uint32_t GTE_DOME_SITE_KEY = 0x1FFFFFF8u;
bool gte_side_is_dome_site(uint32_t key);
void gte_side_dome_probe_hit(uint32_t key, uint32_t sz3);
void gte_side_postfx_publish(uint32_t h, int32_t ofx, int32_t ofy);
// Records the 16.16 position (xs, ys) of screen cell (sx, sy) in the geometry-correction grid.
void gte_side_geom_record(int sx, int sy, int64_t xs, int64_t ys);
bool gte_side_geom_ready();
// The precision-timeline invalidation without its PGXP part (deferred inside a speculative region).
void gte_side_timeline_invalidate_no_pgxp();
void gte_side_fgsrc_note(const GTEState& s, uint32_t sxy, uint32_t fn, int vertex);

inline bool gte_side_quiet() { return g_gte_replay_sandbox || g_gte_side.speculative_depth != 0; }

// ---- Arithmetic shared by the transform and lighting commands -----------------------------------------------------
constexpr int64_t GTE_MAC_MAX = (int64_t(1) << 43) - 1;
constexpr int64_t GTE_MAC_MIN = -(int64_t(1) << 43);
constexpr uint32_t GTE_MAC_POS[3] = {FLAG_MAC1_POS, FLAG_MAC2_POS, FLAG_MAC3_POS};
constexpr uint32_t GTE_MAC_NEG[3] = {FLAG_MAC1_NEG, FLAG_MAC2_NEG, FLAG_MAC3_NEG};

inline int64_t gte_sext44(int64_t v) { return (int64_t)((uint64_t)v << 20) >> 20; }

// Sums continue as their 44-bit value after each term, flagging overflow of MAC row n (0-2).
inline int64_t gte_check44(int64_t v, int n, uint32_t& flag) {
  if (v > GTE_MAC_MAX) flag |= GTE_MAC_POS[n];
  else if (v < GTE_MAC_MIN) flag |= GTE_MAC_NEG[n];
  return gte_sext44(v);
}

// IR saturation to -0x8000 (or 0 with `lower_zero`) .. 0x7FFF, flagging `bit` when it clamps.
inline int16_t gte_saturate_ir(int64_t v, bool lower_zero, uint32_t bit, uint32_t& flag) {
  const int64_t lo = lower_zero ? 0 : -0x8000;
  if (v < lo) { flag |= bit; return (int16_t)lo; }
  if (v > 0x7FFF) { flag |= bit; return 0x7FFF; }
  return (int16_t)v;
}

// Re-canonicalises the data and control registers in place.
void gte_canonicalize_regs(uint32_t* data, uint32_t* ctrl);

}  // namespace Tovrik::GTE
