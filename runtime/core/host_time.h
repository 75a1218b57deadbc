// Host time: a monotonic millisecond clock, microsecond sleeps that do not round to a system tick, and a
// deadline wait that sleeps most of the way and spins the rest. Any thread; each thread sleeps independently.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One-time set-up of the counter frequency; returns 1 (the monotonic clock is always available here).
int time_initialize(void);
uint64_t psx_host_mono_ms(void);
// The host performance counter used by every wait, and its frequency (ticks per second).
uint64_t psx_host_perf_counter(void);
uint64_t psx_host_perf_frequency(void);
void psx_host_sleep_micros(uint32_t us);
void psx_host_sleep_ms(uint32_t ms);
// The microseconds psx_host_sleep_ms(ms) sleeps: min(ms, 1000000) x 1000.
uint32_t psx_host_sleep_ms_budget_us(uint32_t ms);
// Microseconds to sleep towards `deadline` (performance-counter ticks at frequency f, at most `max_ticks` and one
// second ahead), leaving the last 200 us to spinning; 0 when 300 us or less remain.
uint32_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t f, uint64_t max_ticks);
// Waits until the performance counter reaches min(deadline, start + max_ticks); returns the ticks waited.
// Ticks are those of psx_host_perf_counter(), converted with its own frequency (`f` only has to be non-zero);
// 0 at once when any argument is 0 or the deadline has passed.
uint64_t psx_host_wait_until(uint64_t deadline, uint64_t f, uint64_t max_ticks);
int psx_build_idle_wait_configure(void);

#ifdef __cplusplus
}
#endif
