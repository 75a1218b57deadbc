// The launch timing ring and its scopes. Opened and closed on any thread: the mutex guards the ring, the parent
// link is thread-local so a worker's scopes never become children of the main thread's.
#include "mods/mod_launch_timing.h"

#include <chrono>
#include <cstring>

namespace TovrikV4 {

namespace {

// The steady clock is not moved by changes to the system time, so the difference of two readings
// is a true duration; a single reading says nothing about the time of day.
int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Copies at most 63 characters; true when the text had to be cut.
bool copy_label(char (&out)[64], const char* text) {
  // A null text leaves `out` as it was, which for a fresh record is the empty string, and does not
  // count as cut.
  if (!text) return false;
  // The scan stops at 64 bytes: a text of 63 characters is kept whole, while one of 64 or more
  // loses all beyond the 63rd and is reported as cut.
  const size_t n = strnlen(text, sizeof out);
  const bool cut = n >= sizeof out;
  const size_t keep = cut ? sizeof out - 1 : n;
  std::memcpy(out, text, keep);
  out[keep] = '\0';
  return cut;
}

}  // namespace

HostLaunchTimingRing& host_launch_timing_ring() {
  static HostLaunchTimingRing ring;
  return ring;
}

HostLaunchTimingScope::Link& HostLaunchTimingScope::parent_link() {
  thread_local Link link;
  return link;
}

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char* name, const char* detail,
                                             HostLaunchTimingRing& ring)
    : ring_(ring), saved_(parent_link()) {
  {
    std::lock_guard<std::mutex> lock(ring_.mutex);
    // Counting up before the assignment makes the first sequence 1, which leaves 0 free to mean
    // that a scope has no parent.
    record.sequence = ++ring_.opened;
  }
  // Sequences are counted per ring, so a link to another ring's scope would name an unrelated
  // record here; saved_ still keeps that link for the destructor.
  record.parent_sequence = saved_.ring == &ring_ ? saved_.sequence : 0;
  record.stage = uint32_t(stage);
  // Both copies run before their results are joined; calling them inside the || would skip the
  // detail whenever the name was cut.
  const bool name_cut = copy_label(record.name, name);
  const bool detail_cut = copy_label(record.detail, detail);
  record.truncated = name_cut || detail_cut ? 1 : 0;
  record.start_us = now_us();
  parent_link() = Link{&ring_, record.sequence};
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
  // Read before the lock is taken, so waiting for another thread's write is not measured as part
  // of the stage.
  record.duration_us = now_us() - record.start_us;
  // Restoring the saved link assumes that scopes on a thread close in the reverse order of their
  // opening.
  parent_link() = saved_;
  std::lock_guard<std::mutex> lock(ring_.mutex);
  // The slot comes from the count before it is raised: ordinal 257 lands in slot 0 and replaces
  // ordinal 1.
  const uint64_t slot = ring_.written % kHostLaunchTimingSlots;
  record.ordinal = ++ring_.written;
  ring_.records[slot] = record;
}

uint32_t host_launch_timing_snapshot(HostLaunchTimingRecord* out, uint32_t capacity, uint64_t* total,
                                     uint64_t* dropped, HostLaunchTimingRing& ring) {
  std::lock_guard<std::mutex> lock(ring.mutex);
  const uint64_t written = ring.written;
  if (total) *total = written;
  if (dropped) *dropped = written >= kHostLaunchTimingSlots ? written - kHostLaunchTimingSlots : 0;
  if (!out) return 0;
  uint64_t n = capacity;
  if (n > kHostLaunchTimingSlots) n = kHostLaunchTimingSlots;
  if (n > written) n = written;
  // With 300 written and a capacity of 10, slots 34 to 43 are copied, which hold ordinals 291 to
  // 300.
  for (uint64_t i = 0; i < n; ++i) out[i] = ring.records[(written - n + i) % kHostLaunchTimingSlots];
  return uint32_t(n);
}

const char* host_launch_timing_stage_name(uint32_t stage) {
  // Indexed by the numeric value of HostLaunchStage, so the order here must follow the enum and a
  // new stage needs its name at the same position.
  static const char* const names[] = {"provider_commit", "runtime_commit",   "commit",
                                      "disc_hash",       "prepare_resources", "media_provider",
                                      "resolve",         "overlay_verify",   "derived_disc",
                                      "save_state",      "build_disc_index", "overlay_worker",
                                      "overlay_join",    "plugin_activation", "plugin_callback",
                                      "provider_netplay_commit"};
  return stage < sizeof names / sizeof names[0] ? names[stage] : "unknown";
}

}  // namespace TovrikV4
