// Launch-stage timing: scopes that measure the long steps of starting a game (commit, disc hash, preparation,
// resolution, overlay checks, derived disc, saving, indexing, plugin activation) into one process-wide ring of the
// last 256 records, which the debug server reads. Scopes open and close on any thread; the ring's mutex guards its
// counts and slots, and nesting is tracked per thread.
#pragma once
#include <cstdint>
#include <mutex>

namespace TovrikV4 {

enum class HostLaunchStage : uint32_t {
  provider_commit = 0,
  runtime_commit = 1,
  commit = 2,
  disc_hash = 3,
  prepare_resources = 4,
  media_provider = 5,
  resolve = 6,
  overlay_verify = 7,
  derived_disc = 8,
  save_state = 9,
  build_disc_index = 10,
  overlay_worker = 11,
  overlay_join = 12,
  plugin_activation = 13,
  plugin_callback = 14,
  provider_netplay_commit = 15,
};

constexpr uint32_t kHostLaunchTimingSlots = 256;

// One measured scope; times from the steady clock, in microseconds.
struct HostLaunchTimingRecord {
  uint64_t ordinal = 0;          // 1-based among the records written to the ring
  uint64_t sequence = 0;         // 1-based among the scopes opened on the ring
  uint64_t parent_sequence = 0;  // the enclosing scope of the same ring on the same thread; 0 at top level
  int64_t start_us = 0;
  int64_t duration_us = 0;
  uint32_t stage = 0;            // HostLaunchStage
  uint32_t succeeded = 0;        // 1 when the code inside marked success
  uint32_t truncated = 0;        // 1 when the name or the detail had 64 characters or more
  char name[64] = {};            // at most 63 characters, zero-terminated
  char detail[64] = {};
};

struct HostLaunchTimingRing {
  std::mutex mutex;
  HostLaunchTimingRecord records[kHostLaunchTimingSlots];
  uint64_t opened = 0;
  uint64_t written = 0;
};

// The process's ring, built on first use.
HostLaunchTimingRing& host_launch_timing_ring();

// Opens on construction and writes its record on destruction. The code inside marks success with succeed(); a
// scope left early (a failure return or an exception) records 0. Not copyable; close on the thread that opened it.
class HostLaunchTimingScope {
 public:
  HostLaunchTimingScope(HostLaunchStage stage, const char* name, const char* detail,
                        HostLaunchTimingRing& ring = host_launch_timing_ring());
  ~HostLaunchTimingScope();
  HostLaunchTimingScope(const HostLaunchTimingScope&) = delete;
  HostLaunchTimingScope& operator=(const HostLaunchTimingScope&) = delete;

  void succeed() { record.succeeded = 1; }

  HostLaunchTimingRecord record;  // ordinal is filled only in the ring

 private:
  struct Link {
    HostLaunchTimingRing* ring = nullptr;
    uint64_t sequence = 0;
  };
  static Link& parent_link();

  HostLaunchTimingRing& ring_;
  Link saved_;
};

// Copies the last min(capacity, 256, total) records of `ring`, oldest first, into `out` (when given) and answers
// their number (0 without `out`); `*total` gets the records written, `*dropped` those overwritten.
uint32_t host_launch_timing_snapshot(HostLaunchTimingRecord* out, uint32_t capacity, uint64_t* total,
                                     uint64_t* dropped, HostLaunchTimingRing& ring = host_launch_timing_ring());

// "provider_commit" .. "provider_netplay_commit"; "unknown" beyond 15.
const char* host_launch_timing_stage_name(uint32_t stage);

}  // namespace TovrikV4
