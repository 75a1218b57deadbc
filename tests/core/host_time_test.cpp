// Host time: the sleep budget of a deadline wait, the wait's bounds and the millisecond sleep cap.
#include <gtest/gtest.h>

#include "core/host_time.h"

TEST(HostTime, DeadlineSleepBudget) {
    const uint64_t f = 1000000;  // one tick per microsecond keeps the cases readable
    struct Case {
        const char* name;
        uint64_t now, deadline, max;
        uint32_t us;
    };
    const Case cases[] = {
        {"300 us left spins", 1000, 1300, 5000000, 0},
        {"301 us left sleeps 101", 1000, 1301, 5000000, 101},
        {"5 s left sleeps one second minus 200 us", 0, 5000000, 5000000, 999800},
        {"bounded by max", 0, 5000000, 1000, 800},
        {"deadline passed", 2000, 1000, 5000000, 0},
        {"no maximum", 0, 5000, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_host_deadline_sleep_us(c.now, c.deadline, f, c.max), c.us) << c.name;
    EXPECT_EQ(psx_host_deadline_sleep_us(0, 5000, 0, 10), 0u) << "no frequency";
}

TEST(HostTime, WaitEndsAtTheEarlierOfDeadlineAndMaximum) {
    uint64_t f = psx_host_perf_frequency();
    uint64_t now = psx_host_perf_counter();
    EXPECT_EQ(psx_host_wait_until(now - 1, f, f), 0u) << "a deadline in the past returns at once";
    EXPECT_EQ(psx_host_wait_until(0, f, f), 0u);

    uint64_t max = f / 1000;  // 1 ms
    uint64_t start = psx_host_perf_counter();
    uint64_t waited = psx_host_wait_until(start + 10 * f, f, max);
    EXPECT_GE(waited, max) << "waits the maximum";
    EXPECT_LT(waited, 5 * f) << "never waits towards the far deadline";

    uint64_t d = psx_host_perf_counter() + f / 2000;  // 0.5 ms
    psx_host_wait_until(d, f, f);
    EXPECT_GE(psx_host_perf_counter(), d) << "returns only once the deadline is reached";
}

TEST(HostTime, MillisecondSleepIsCappedAt1000Seconds) {
    EXPECT_EQ(psx_host_sleep_ms_budget_us(2000000), 1000000000u);
    EXPECT_EQ(psx_host_sleep_ms_budget_us(3), 3000u);
    uint64_t t0 = psx_host_mono_ms();
    psx_host_sleep_ms(0);
    psx_host_sleep_micros(0);
    EXPECT_LE(psx_host_mono_ms() - t0, 1000u) << "zero sleeps return at once";
}
