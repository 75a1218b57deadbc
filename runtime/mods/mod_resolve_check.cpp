// Plan-wide consistency: packages may touch the same bytes or name the same plugin while they agree; identical
// contributions merge silently and the first accepted entry that disagrees with a newcomer decides against it.
// Called by resolve after every package contributed (and by tests and benchmarks); any thread, no state.
//
// Writes are compared only with accepted writes whose guard range meets theirs (no other can decide), found through
// a per-target index ordered by start address and then visited in acceptance order, so the decider and the reported
// position are those of the plain pairwise scan.
#include <algorithm>
#include <cstdint>
#include <map>

#include "mods/mod_resolve.h"

namespace TovrikV4 {

namespace {

using Write = ModResolution::Write;

// A byte run [begin, begin + bytes.size()) with its bytes.
struct Run {
  // The run borrows its bytes: `bytes` points into the Write it was made from, so a run must not
  // outlive that write, nor the vector holding it if that could reallocate.
  uint64_t begin;
  const std::vector<uint8_t>* bytes;
  uint64_t end() const { return begin + bytes->size(); }
};

// The bytes a write really changes, as opposed to those it only guards. A write without fields
// owns its whole replacement. A sparse one owns just its fields: at address 0x100 with fields at
// offsets 2 and 8, the runs begin at 0x102 and 0x108, and the guard bytes between them stay free
// for others.
std::vector<Run> owned_runs(const Write& w) {
  std::vector<Run> runs;
  if (w.fields.empty()) {
    runs.push_back({w.address, &w.replacement});
  } else {
    for (const Write::Field& f : w.fields) runs.push_back({w.address + f.offset, &f.bytes});
  }
  return runs;
}

// Gatekeeper for check_writes. Everything later relies on it: `address + expected.size()` cannot
// wrap, and each owned run lies inside the guard, so indexing `expected` by a position in a run
// stays in range.
bool write_valid(const Write& w) {
  if (w.expected.empty()) return false;
  // A range that wraps the address space has no place to go (and would defeat every range comparison).
  if (w.expected.size() > UINT64_MAX - w.address) return false;
  // A dense write must replace exactly what it guards, while a sparse one must leave `replacement`
  // empty, because owned_runs picks the form by `fields` alone.
  if (w.fields.empty()) return w.replacement.size() == w.expected.size();
  if (!w.replacement.empty()) return false;
  uint64_t previous_end = 0;
  for (const Write::Field& f : w.fields) {
    // Fields must be ascending and disjoint. Touching is allowed: a field at offset 2 with 2 bytes
    // sets `previous_end` to 4, so the next may start at 4 but not at 3.
    if (f.bytes.empty() || f.offset < previous_end) return false;
    // The offset is tested first so that the subtraction cannot wrap. With an 8-byte guard, a
    // field at offset 6 has room for 2 bytes and one of 3 is refused.
    if (f.offset > w.expected.size() || f.bytes.size() > w.expected.size() - f.offset) return false;
    previous_end = f.offset + f.bytes.size();
  }
  return true;
}

// Compares content only, not package or feature, so the same write from two packages counts as
// one. The target is left out because check_writes compares only writes of one target. A dense and
// a sparse write are not the same here even if they put down equal bytes.
bool same_write(const Write& a, const Write& b) {
  if (a.address != b.address || a.expected != b.expected || a.replacement != b.replacement) return false;
  if (a.fields.size() != b.fields.size()) return false;
  for (size_t i = 0; i < a.fields.size(); ++i)
    if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes) return false;
  return true;
}

// Accepted entries of one target by start address; `longest` bounds how far before a query an entry may start.
struct TargetIndex {
  // Maps a start address to a position in check_writes' accepted list. It is a multimap because
  // several agreeing writes may start at one address.
  std::multimap<uint64_t, size_t> by_begin;
  uint64_t longest = 0;

  void add(uint64_t begin, uint64_t length, size_t index) {
    by_begin.emplace(begin, index);
    longest = std::max(longest, length);
  }
  // Indices of entries that may meet [begin, end), ascending (acceptance order); the caller tests the overlap.
  std::vector<size_t> near(uint64_t begin, uint64_t end) const {
    std::vector<size_t> out;
    // An empty range meets nothing. An overlay without payload takes this way out.
    if (end <= begin) return out;
    // An entry that starts `longest` or more bytes before `begin` has ended by then. With longest
    // 4 and begin 0x100 the search starts at 0xFD, since an entry at 0xFC covers at most 0xFC to
    // 0xFF.
    const uint64_t from = begin >= longest ? begin - longest + 1 : 0;
    for (auto it = by_begin.lower_bound(from); it != by_begin.end() && it->first < end; ++it) out.push_back(it->second);
    // The map yields address order. Sorting the positions restores acceptance order, on which the
    // choice of the deciding entry depends.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Keeps the plain message and the structured diagnostic together for a collision between two
// contributors. Errors with no second party are pushed to `errors` alone and have no diagnostic.
void report(ModResolution& plan, const std::string& message, const std::string& location, const std::string& package,
            const std::string& feature, const std::string& other_package, const std::string& other_feature) {
  plan.errors.push_back(message);
  plan.diagnostics.push_back({message, location, package, feature, other_package, other_feature});
}

void check_plugins(ModResolution& plan) {
  std::vector<ModResolution::Plugin> kept;
  std::map<std::string, size_t> by_id;
  for (ModResolution::Plugin& p : plan.plugins) {
    const auto found = by_id.find(p.id);
    if (found == by_id.end()) {
      // Stores a position rather than a pointer, since `kept` reallocates as it grows. The id is
      // copied into the map before the plugin is moved from.
      by_id.emplace(p.id, kept.size());
      kept.push_back(std::move(p));
      continue;
    }
    const ModResolution::Plugin& q = kept[found->second];
    // The same plugin named again by the same feature is dropped without an error. The same id
    // from another package or feature is reported, and the first one stays.
    if (q.package == p.package && q.feature == p.feature) continue;
    const std::string location = "plugin:" + p.id;
    report(plan, p.package + "/" + p.feature + " collides at " + location + " with " + q.package + "/" + q.feature,
           location, p.package, p.feature, q.package, q.feature);
  }
  plan.plugins = std::move(kept);
}

// Whether `x` decides against `w` (reported) or `w` duplicates it (silent). False: `x` does not decide.
bool write_decides(ModResolution& plan, const Write& w, const Write& x, bool& duplicate) {
  duplicate = false;
  // Tested first because an identical write would pass both comparisons below and be accepted a
  // second time.
  if (same_write(w, x)) {
    duplicate = true;
    return true;
  }
  // Guards must agree wherever they overlap, even on bytes neither write changes. Guards at 0x100
  // and 0x104, 8 bytes each, are compared over 0x104 to 0x107. Without an overlap `lo` is not
  // below `hi` and the loop does not run.
  const uint64_t lo = std::max(w.address, x.address);
  const uint64_t hi = std::min(w.address + w.expected.size(), x.address + x.expected.size());
  for (uint64_t p = lo; p < hi; ++p) {
    if (w.expected[p - w.address] != x.expected[p - x.address]) {
      const std::string location = mod_byte_location(w.target, p);
      report(plan, w.package + "/" + w.feature + " has an incompatible guard at " + location + " with " + x.package +
                       "/" + x.feature,
             location, w.package, w.feature, x.package, x.feature);
      return true;
    }
  }
  // With the guards in agreement, only bytes owned by both sides can still clash. Two sparse
  // writes may therefore share a guard and change different bytes of it, or even the same byte to
  // the same value.
  const std::vector<Run> mine = owned_runs(w);
  for (const Run& theirs : owned_runs(x)) {
    for (const Run& own : mine) {
      const uint64_t a = std::max(theirs.begin, own.begin);
      const uint64_t b = std::min(theirs.end(), own.end());
      for (uint64_t p = a; p < b; ++p) {
        if (w.expected[p - w.address] != x.expected[p - x.address] ||
            (*own.bytes)[p - own.begin] != (*theirs.bytes)[p - theirs.begin]) {
          const std::string location = mod_byte_location(w.target, p);
          report(plan, w.package + "/" + w.feature + " collides at " + location + " with " + x.package + "/" +
                           x.feature,
                 location, w.package, w.feature, x.package, x.feature);
          return true;
        }
      }
    }
  }
  return false;
}

void check_writes(ModResolution& plan, std::map<int32_t, TargetIndex>& index) {
  std::vector<Write> accepted;
  for (const Write& w : plan.writes) {
    if (!write_valid(w)) {
      plan.errors.push_back(w.package + "/" + w.feature + ": resolver emitted invalid write");
      continue;
    }
    TargetIndex& at = index[int32_t(w.target)];
    bool decided = false;
    for (size_t i : at.near(w.address, w.address + w.expected.size())) {
      const Write& x = accepted[i];
      // near() bounds its search by the longest entry, so a shorter one may already have ended
      // before this write begins.
      if (x.address + x.expected.size() <= w.address) continue;
      bool duplicate = false;
      if (write_decides(plan, w, x, duplicate)) {
        decided = true;
        break;
      }
    }
    if (decided) continue;
    // The position is taken before the push, so it names the slot the write is about to fill.
    // Refused and duplicate writes never get here: a later write is measured against accepted ones
    // only, not against one that lost.
    at.add(w.address, w.expected.size(), accepted.size());
    accepted.push_back(w);
  }
  // Acceptance order is kept, so the positions in `index` now hold for `plan.writes`.
  // check_overlays depends on that, and reordering the list between the two calls would break it.
  plan.writes = std::move(accepted);
}

// Must run after check_writes, whose index it reads. Each overlay is tested against the accepted
// writes first and then against the accepted overlays, and the first disagreement drops it with
// one report.
void check_overlays(ModResolution& plan, const std::map<int32_t, TargetIndex>& index) {
  std::vector<ModResolution::Overlay> accepted;
  for (const ModResolution::Overlay& o : plan.overlays) {
    const uint64_t begin = o.offset;
    const uint64_t end = o.payload.size() > UINT64_MAX - o.offset ? UINT64_MAX : o.offset + o.payload.size();
    auto collide = [&](uint64_t p, const std::string& package, const std::string& feature) {
      const std::string location = mod_byte_location(o.target, p);
      report(plan, o.package + "/" + o.feature + " collides at " + location + " with " + package + "/" + feature,
             location, o.package, o.feature, package, feature);
    };
    bool decided = false;
    const auto at = index.find(int32_t(o.target));
    if (at != index.end()) {
      for (size_t i : at->second.near(begin, end)) {
        const Write& x = plan.writes[i];
        // Only the bytes a write owns are compared with the payload. Its guard bytes are not, so
        // an overlay may cover them with other values.
        for (const Run& run : owned_runs(x)) {
          const uint64_t a = std::max(begin, run.begin);
          const uint64_t b = std::min(end, run.end());
          for (uint64_t p = a; p < b && !decided; ++p) {
            if (o.payload[p - begin] != (*run.bytes)[p - run.begin]) {
              collide(p, x.package, x.feature);
              decided = true;
            }
          }
          if (decided) break;
        }
        if (decided) break;
      }
    }
    for (size_t i = 0; i < accepted.size() && !decided; ++i) {
      const ModResolution::Overlay& a = accepted[i];
      if (a.target != o.target) continue;
      const uint64_t a_end = a.payload.size() > UINT64_MAX - a.offset ? UINT64_MAX : a.offset + a.payload.size();
      const uint64_t lo = std::max(begin, a.offset);
      const uint64_t hi = std::min(end, a_end);
      if (lo >= hi) continue;
      // An exact duplicate, expected hash included, is dropped without a report. Overlays that
      // overlap with equal bytes but differ in extent or expected hash are both kept.
      if (a.offset == o.offset && a.payload == o.payload && a.expected_sha256 == o.expected_sha256) {
        decided = true;
        break;
      }
      for (uint64_t p = lo; p < hi; ++p) {
        if (o.payload[p - begin] != a.payload[p - a.offset]) {
          collide(p, a.package, a.feature);
          decided = true;
          break;
        }
      }
    }
    if (!decided) accepted.push_back(o);
  }
  plan.overlays = std::move(accepted);
}

}  // namespace

// These names appear in the plan fingerprint text as well as in messages, so changing one changes
// the fingerprint of plans that write to that target.
const char* mod_patch_target_name(ModPatchTarget target) {
  switch (target) {
    case ModPatchTarget::main_exe: return "main_exe";
    case ModPatchTarget::disc_raw: return "disc_raw";
    default: return "disc_user";
  }
}

std::string mod_hex(uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The body runs at least once, so 0 gives "0". Digits come out lowest first and are put in
  // front: 0x1a3 yields 3, then a, then 1.
  do {
    out.insert(out.begin(), digits[v & 15]);
    v >>= 4;
  } while (v);
  return out;
}

// Names one byte as a half-open range, for example "main_exe:0x1f-0x20".
std::string mod_byte_location(ModPatchTarget target, uint64_t position) {
  return std::string(mod_patch_target_name(target)) + ":0x" + mod_hex(position) + "-0x" + mod_hex(position + 1);
}

// Edits the plan in place and does not stop at the first problem, so one call gathers the errors
// of all four checks. The lists are left holding only accepted entries, even when errors were
// added.
void mod_check_plan(ModResolution& plan) {
  if (plan.derived_discs.size() > 1) {
    std::string names;
    for (const ModResolution::DerivedDisc& d : plan.derived_discs) names += (names.empty() ? "" : ", ") + d.package;
    plan.errors.push_back("more than one derived-disc provider is active: " + names);
  }
  check_plugins(plan);
  std::map<int32_t, TargetIndex> index;
  check_writes(plan, index);
  check_overlays(plan, index);
}

}  // namespace TovrikV4
