// Host time over the platform layer's monotonic counter and absolute-deadline sleep. Any thread: the sleep keeps no
// per-thread timer object (an absolute clock_nanosleep needs none), so threads never share state here.
#include "core/host_time.h"

#include <algorithm>

#include "platform/plat_time.h"

extern "C" {

int time_initialize(void) { return plat_perf_frequency() != 0; }

uint64_t psx_host_perf_counter(void) { return plat_perf_counter(); }
uint64_t psx_host_perf_frequency(void) { return plat_perf_frequency(); }

uint64_t psx_host_mono_ms(void) {
    uint64_t f = plat_perf_frequency();
    uint64_t c = plat_perf_counter();
    // Split to keep counter x 1000 from overflowing after long uptimes.
    return (c / f) * 1000 + (c % f) * 1000 / f;
}

void psx_host_sleep_micros(uint32_t us) {
    if (us == 0) return;
    plat_sleep_until(plat_perf_counter() + uint64_t(us) * plat_perf_frequency() / 1000000);
}

uint32_t psx_host_sleep_ms_budget_us(uint32_t ms) { return std::min<uint32_t>(ms, 1000000) * 1000; }

void psx_host_sleep_ms(uint32_t ms) {
    if (ms == 0) return;
    psx_host_sleep_micros(psx_host_sleep_ms_budget_us(ms));
}

uint32_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t f, uint64_t max_ticks) {
    if (now >= deadline || f == 0 || max_ticks == 0) return 0;
    uint64_t t = std::min({deadline - now, max_ticks, f});
    uint32_t us = uint32_t(double(t) * 1000000.0 / double(f));
    return us >= 301 ? us - 200 : 0;
}

uint64_t psx_host_wait_until(uint64_t deadline, uint64_t f, uint64_t max_ticks) {
    if (deadline == 0 || f == 0 || max_ticks == 0) return 0;
    uint64_t start = plat_perf_counter();
    if (start >= deadline) return 0;
    uint64_t end = std::min(deadline, start + max_ticks < start ? UINT64_MAX : start + max_ticks);
    // Deadlines are in this counter's ticks, so its own frequency converts them, whatever the caller passed.
    uint64_t fq = plat_perf_frequency();
    uint64_t now = start;
    while (now < end) {
        uint64_t t = std::min({end - now, max_ticks, fq});
        uint32_t us = uint32_t(double(t) * 1000000.0 / double(fq));
        if (us >= 301) psx_host_sleep_micros(us - 200);
        now = plat_perf_counter();
    }
    return now - start;
}

int psx_build_idle_wait_configure(void) { return -1; }

}  // extern "C"
