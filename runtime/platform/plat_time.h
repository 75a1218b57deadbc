// Host time: a monotonic performance counter and precise sleeps. Any thread.
#pragma once
#include <cstdint>

// Monotonic counter ticks and their frequency (ticks per second; constant for the life of the process).
uint64_t plat_perf_counter();
uint64_t plat_perf_frequency();

// Sleeps until the counter reaches `deadline_ticks` (absolute, no drift from rounding to a system tick);
// returns at once when it has already passed.
void plat_sleep_until(uint64_t deadline_ticks);

// Sleeps `us` microseconds (0 returns at once).
void plat_sleep_us(uint64_t us);
