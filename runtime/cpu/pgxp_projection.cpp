// Projection capture and replay: per-frame records of RTPS/RTPT with their matrices, matched against the
// previous frame at capture end, and replaced by a blended matrix during render passes through the GTE
// projection hook. Called by frame generation, the front end (session reset) and the GTE dispatcher (hook);
// guest thread only.
#include "cpu/pgxp_projection.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "cpu/gte_api.h"
#include "cpu/pgxp_motion.h"
#include "cpu_state.h"
#include "psx_helpers.h"

namespace {

// Records the inputs and matrix of a frame's GTE projections, then lets a render pass swap in a
// matrix blended between that frame and the one before. A capture swaps the two record lists,
// fills the current one through psx_projection_command, and at its end pairs the records with the
// previous list and sorts an index over them. Replay looks live commands up in that index and uses
// a record at most once per pass. A single active set receives the hook's work, so begin and end
// calls must bracket the commands they cover.
struct ProjectionRecord {
  uint64_t key;
  uint32_t vxy[3];
  uint16_t vz[3];
  uint32_t function, command;
  PSXMotionMatrix current, target;
  uint8_t blendable;
};

}  // namespace

struct PsxProjectionSet {
  PsxProjectionSet* next;
  uint32_t capacity;
  std::vector<ProjectionRecord> current, previous;
  std::vector<std::pair<uint64_t, uint32_t>> index;  // (key, record) of `current`, sorted
  std::vector<uint8_t> used;
  PsxProjectionStats stats;
  // ready means the last finished capture was complete and non-empty, so the next one may match
  // against it.
  uint8_t capturing, replaying, ready;
  double factor;
};

namespace {

PsxProjectionSet* s_sets = nullptr;
PsxProjectionSet* s_active = nullptr;

// Replaces whichever set was active without changing that set's flags; the pointer is set before
// the hook is published.
void activate(PsxProjectionSet* set) {
  s_active = set;
  g_psx_projection_command.store(psx_projection_command);
}

// The check keeps a late end call on one set from unhooking another that has since taken over.
void deactivate_if_active(PsxProjectionSet* set) {
  if (s_active != set) return;
  s_active = nullptr;
  g_psx_projection_command.store(nullptr);
}

bool same_matrix(const PSXMotionMatrix& a, const PSXMotionMatrix& b) {
  for (int i = 0; i < 9; ++i)
    if (a.m[i] != b.m[i]) return false;
  for (int i = 0; i < 3; ++i)
    if (a.t[i] != b.t[i]) return false;
  return true;
}

// Compares the hashed inputs themselves, since different inputs can share a key. RTPS leaves
// vertices 1 and 2 zero, so comparing all three works for both commands.
bool same_source(const ProjectionRecord& a, const ProjectionRecord& b) {
  if (a.function != b.function || a.command != b.command) return false;
  for (int i = 0; i < 3; ++i)
    if (a.vxy[i] != b.vxy[i] || a.vz[i] != b.vz[i]) return false;
  return true;
}

ProjectionRecord build_record(const CPUState* ctx, uint32_t command) {
  ProjectionRecord r{};
  const bool rtpt = (command & 0x3F) == 0x30;
  // Masking off the segment bits makes return addresses 0x80012344 and 0x00012344 count as the
  // same caller.
  r.function = ctx->gpr[31] & 0x1FFFFFFF;
  r.command = command;
  const int n = rtpt ? 3 : 1;
  for (int i = 0; i < n; ++i) {
    r.vxy[i] = ctx->cop2_data[2 * i];
    r.vz[i] = (uint16_t)ctx->cop2_data[2 * i + 1];
  }
  // Control words 0 to 3 each pack two signed 16-bit matrix elements, low half first; word 4 holds
  // the ninth and words 5 to 7 the translation.
  const uint32_t* c = ctx->cop2_ctrl;
  for (int i = 0; i < 4; ++i) {
    r.current.m[2 * i] = (int16_t)c[i];
    r.current.m[2 * i + 1] = (int16_t)(c[i] >> 16);
  }
  r.current.m[8] = (int16_t)c[4];
  for (int i = 0; i < 3; ++i) r.current.t[i] = (int32_t)c[5 + i];

  // Hashes FNV-1a style, a 32-bit word at a time. The matrix stays out of the key, so an object
  // that moved between frames still finds its earlier record.
  constexpr uint64_t PRIME = 0x100000001B3ull;
  uint64_t h = 0x14650FB0739D0383ull;
  auto step = [&](uint32_t w) { h = (h ^ w) * PRIME; };
  step(r.function);
  step(command);
  for (int i = 0; i < n; ++i) {
    step(r.vxy[i]);
    step(r.vz[i]);
  }
  r.key = h;
  return r;
}

void build_index(std::vector<std::pair<uint64_t, uint32_t>>& index, const std::vector<ProjectionRecord>& records) {
  index.clear();
  index.reserve(records.size());
  for (uint32_t i = 0; i < records.size(); ++i) index.emplace_back(records[i].key, i);
  std::sort(index.begin(), index.end());
}

}  // namespace

extern "C" PsxProjectionSet* psx_projection_create(uint32_t capacity) {
  if (capacity == 0 || capacity > 0x40000) return nullptr;
  auto* set = new (std::nothrow) PsxProjectionSet{};
  if (!set) return nullptr;
  set->capacity = capacity;
  set->factor = 1.0;
  set->next = s_sets;
  s_sets = set;
  return set;
}

extern "C" void psx_projection_invalidate(PsxProjectionSet* set) {
  if (!set) return;
  deactivate_if_active(set);
  set->current.clear();
  set->previous.clear();
  set->index.clear();
  set->used.clear();
  set->stats = PsxProjectionStats{};
  set->capturing = set->replaying = set->ready = 0;
}

extern "C" void psx_projection_destroy(PsxProjectionSet* set) {
  if (!set) return;
  // Unhooks the set before it is freed; otherwise s_active would dangle.
  psx_projection_invalidate(set);
  for (PsxProjectionSet** p = &s_sets; *p; p = &(*p)->next)
    if (*p == set) {
      *p = set->next;
      break;
    }
  delete set;
}

extern "C" void psx_projection_reset_session(void) {
  for (PsxProjectionSet* s = s_sets; s; s = s->next) psx_projection_invalidate(s);
  s_active = nullptr;
  g_psx_projection_command.store(nullptr);
}

extern "C" void psx_projection_capture_begin(PsxProjectionSet* set) {
  if (!set || g_psx_render_pass_active) return;
  std::swap(set->current, set->previous);
  set->current.clear();
  set->stats = PsxProjectionStats{};
  set->capturing = 1;
  set->replaying = 0;
  activate(set);
}

extern "C" void psx_projection_capture_end(PsxProjectionSet* set, uint32_t max_steps, double max_distance) {
  if (!set) return;
  set->capturing = 0;
  deactivate_if_active(set);
  PsxProjectionStats& st = set->stats;
  st.captured = (uint32_t)set->current.size();
  set->index.clear();
  const bool overflowed = st.overflow != 0;
  // Without a usable previous frame nothing is paired, and the records keep the blendable value of
  // 0 they were built with, so replay leaves them alone.
  if (max_steps < 1 || max_steps > 8 || !set->ready || overflowed) {
    st.unmatched += (uint32_t)set->current.size();
  } else {
    std::vector<std::pair<uint64_t, uint32_t>> prev_index;
    build_index(prev_index, set->previous);
    std::vector<uint8_t> prev_used(set->previous.size(), 0);
    // The limit applies to each axis: a distance of 100 and 2 steps accept a translation change of
    // 200 and reject 201.
    const double bound = max_distance * max_steps;
    for (ProjectionRecord& r : set->current) {
      auto range = std::equal_range(prev_index.begin(), prev_index.end(), std::make_pair(r.key, 0u),
                                    [](const auto& a, const auto& b) { return a.first < b.first; });
      int64_t best = -1;
      double best_score = 0;
      for (auto it = range.first; it != range.second; ++it) {
        const ProjectionRecord& p = set->previous[it->second];
        if (prev_used[it->second] || !same_source(p, r)) continue;
        double score = 0;
        // Duplicates are told apart by the closest matrix. Matrix elements are scaled down, so a
        // difference of 32 adds 4, as much as a translation difference of 2.
        for (int i = 0; i < 9; ++i) {
          const double d = ((double)p.current.m[i] - r.current.m[i]) / 16.0;
          score += d * d;
        }
        for (int i = 0; i < 3; ++i) {
          const double d = (double)p.current.t[i] - r.current.t[i];
          score += d * d;
        }
        if (best < 0 || score < best_score || (score == best_score && it->second < best)) {
          best = it->second;
          best_score = score;
        }
      }
      if (best < 0) {
        ++st.unmatched;
        continue;
      }
      // Claimed even if the distance or blend test below fails, so a previous record serves at
      // most one current one.
      prev_used[best] = 1;
      r.target = set->previous[best].current;
      bool far = false;
      for (int i = 0; i < 3; ++i)
        if (std::fabs((double)r.target.t[i] - r.current.t[i]) > bound) far = true;
      if (far) {
        r.blendable = 0;
        ++st.rejected;
        continue;
      }
      // Trial blend at the midpoint; only its success matters, and the matrix is thrown away.
      PSXMotionMatrix probe;
      r.blendable = psx_motion_blend_matrix(&r.target, &r.current, 0.5, 1.2, &probe) ? 1 : 0;
      if (r.blendable) {
        ++st.blendable;
        if (!same_matrix(r.target, r.current)) ++st.moving;
      } else {
        ++st.rejected;
      }
    }
  }
  // An overflowed capture is incomplete, so the next frame will not match against it either.
  set->ready = !overflowed && !set->current.empty();
  build_index(set->index, set->current);
}

extern "C" void psx_projection_replay_begin(PsxProjectionSet* set, uint32_t factor) {
  if (!set || !g_psx_render_pass_active) return;
  set->capturing = 0;
  set->replaying = 1;
  set->used.assign(set->current.size(), 0);
  // A factor of 0x8000 becomes 0.5, and 0x20000 is clamped to 1.0.
  set->factor = std::min<uint32_t>(factor, 0x10000) / 65536.0;
  set->stats.replayed = 0;
  activate(set);
}

extern "C" void psx_projection_replay_end(PsxProjectionSet* set) {
  if (!set) return;
  set->replaying = 0;
  deactivate_if_active(set);
}

extern "C" void psx_projection_stats(const PsxProjectionSet* set, PsxProjectionStats* out) {
  if (!out) return;
  *out = set ? set->stats : PsxProjectionStats{};
}

extern "C" int psx_projection_command(CPUState* ctx, uint32_t command, bool) {
  PsxProjectionSet* set = s_active;
  const uint32_t op = command & 0x3F;
  if (!set || !ctx || (op != 0x01 && op != 0x30)) return 0;
  // The render pass ended without a replay end call, so the replay shuts itself down here.
  if (set->replaying && !g_psx_render_pass_active) {
    deactivate_if_active(set);
    set->replaying = 0;
    return 0;
  }
  const ProjectionRecord live = build_record(ctx, command);
  if (set->capturing && !g_psx_render_pass_active) {
    if (set->current.size() >= set->capacity) ++set->stats.overflow;
    else set->current.push_back(live);
    return 0;
  }
  if (!set->replaying) return 0;
  auto range = std::equal_range(set->index.begin(), set->index.end(), std::make_pair(live.key, 0u),
                                [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto it = range.first; it != range.second; ++it) {
    ProjectionRecord& r = set->current[it->second];
    // The live matrix must equal the captured one exactly; a projection that the pass set up
    // differently keeps its own matrix.
    if (set->used[it->second] || !same_source(r, live) || !same_matrix(r.current, live.current)) continue;
    // Consumed before the blend check, so a repeated command moves on to the next duplicate even
    // when this one is left unblended.
    set->used[it->second] = 1;
    if (!r.blendable || same_matrix(r.target, r.current)) return 0;
    PSXMotionMatrix m;
    psx_motion_blend_matrix(&r.target, &r.current, set->factor, 1.2, &m);
    uint32_t* c = ctx->cop2_ctrl;
    // The uint16_t cast stops a negative low half from spilling into the high one: -1 and 0x1000
    // pack to 0x1000FFFF.
    for (int i = 0; i < 4; ++i) c[i] = (uint16_t)m.m[2 * i] | ((uint32_t)(uint16_t)m.m[2 * i + 1] << 16);
    c[4] = (uint32_t)(int32_t)m.m[8];
    for (int i = 0; i < 3; ++i) c[5 + i] = (uint32_t)m.t[i];
    ++set->stats.replayed;
    return 1;
  }
  return 0;
}
