// The phase sampler's hot-address tables, visible to the profiling commands and their tests. The sampler thread is
// their only writer (relaxed stores, psx_relaxed.h); readers load relaxed and may see a slot being counted.
#pragma once
#include <stdint.h>

// Starts the sampler thread, once per process: later calls do nothing.
extern "C" void phase_sampler_start(void);

constexpr int kPhaseHotSlots = 4096;
struct PhaseHotTable {
  uint32_t addr[kPhaseHotSlots];  // 0 = empty
  uint64_t count[kPhaseHotSlots];
  uint64_t drops;
};

// Counts one sample of `address` in a table: bounded probing from a start slot the address picks, a drop when the
// 16 slots it may use all hold other addresses. Address 0 is ignored.
void phot_add_to(uint32_t* addrs, uint64_t* counts, uint64_t* drops, uint32_t address);

// The native overlay table (false) or the static function table (true).
PhaseHotTable& phase_hot_table(bool static_set);
