// The guest clock and device service: event crossing, the idle deadline, re-entry, conservative stepping, the
// frozen and uncharged spans, and the current-cycle view of batch and accumulator.
#include "core_fakes.h"

namespace {
// Moves guest time by hand, through psx_cycle_count or psx_cpu_charge, and watches the devices
// catch up. The fake serial port supplies the next event time and logs each step it is given, so
// g_fake.sio_steps shows how an advance was divided. Frozen and uncharged spans keep their state
// in a caller-owned struct between begin and end, and just one can be open at a time. Overrun
// callbacks are collected in g_overruns.
class Clock : public CoreTest {};
std::vector<uint64_t> g_overruns;
void on_overrun(uint64_t limit) { g_overruns.push_back(limit); }
}  // namespace

TEST_F(Clock, AnEventIsCrossedByAOneCycleAdvanceAndFiresOnce) {
    // Counter 0 on the system clock, interrupt at target 100, reset at target, repeat.
    psx_write_word(0x1F801108u, 100);
    psx_write_word(0x1F801104u, (1u << 3) | (1u << 4) | (1u << 6));
    g_fake.sio_steps.clear();
    // The clock jumps without any service, so the next call has 100 cycles to deliver: 99 up to
    // the event and a separate 1 to cross it.
    psx_cycle_count += 100;
    psx_devices_service_to_now();
    EXPECT_EQ(g_fake.sio_steps, (std::vector<uint32_t>{99, 1}));
    EXPECT_EQ(g_fake.irqs_of(4), 1);
    EXPECT_EQ(psx_devices_synced_cycle(), psx_cycle_count);

    g_fake.sio_event_at = psx_cycle_count;  // an event that is due now still costs a one-cycle step
    g_fake.sio_steps.clear();
    // The event time stays in the past, so it is due at each of the three cycles and each is
    // stepped alone.
    psx_cycle_count += 3;
    psx_devices_service_to_now();
    EXPECT_EQ(g_fake.sio_steps, (std::vector<uint32_t>{1, 1, 1}));
}

TEST_F(Clock, DeadlineIsAtMost0x4000AheadAndServiceIsNotReentered) {
    psx_cycle_count = 1000;
    psx_devices_service_to_now();
    EXPECT_EQ(psx_next_service_cycle, 1000u + 0x4000u) << "no device event near";
    g_fake.sio_event_at = 1000 + 77;
    // The return value is the distance, 77; the stored deadline is absolute, 1000 + 77.
    EXPECT_EQ(psx_devices_recompute_deadline(), 77u);
    EXPECT_EQ(psx_next_service_cycle, 1077u);

    // Raising the flag by hand imitates a charge made inside a device callback; the devices stay
    // at 1000 although the clock reads 5000.
    psx_in_device_service = 1;
    psx_cycle_count = 5000;
    psx_devices_service_to_now();
    EXPECT_EQ(psx_devices_synced_cycle(), 1000u) << "a charge from a device callback does not re-enter service";
    psx_in_device_service = 0;
}

TEST_F(Clock, CurrentCycleCountsBatchAndAccumulator) {
    psx_cycle_count = 50;
    g_psx_cyc_batch = 7;
    uint32_t acc = 3;
    g_psx_cyc_local_acc = &acc;
    // Time not yet committed counts as well: 50 + 7 + 3 = 60. The flush moves both parts into the
    // clock and the total stays the same.
    EXPECT_EQ(psx_get_cycle_count(), 60u);
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 60u);
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc) << "the accumulator stays attached";
    // The accumulator is a local, so its pointer is detached before the test returns.
    g_psx_cyc_local_acc = nullptr;
}

TEST_F(Clock, ConservativeModeFromTheEnvironment) {
    struct Case {
        const char* value;
        int on;
    };
    // Only the first character matters, hence "10" turns the mode on and "2" does not.
    const Case cases[] = {{"1", 1}, {"10", 1}, {"", 0}, {"0", 0}, {"2", 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        if (c.value) setenv("PSX_EVENT_STEP_CONSERVATIVE", c.value, 1);
        else unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
        psx_event_step_conservative_env_init();
        EXPECT_EQ(g_event_step_conservative, c.on) << (c.value ? c.value : "unset");
    }
    setenv("PSX_EVENT_STEP_CONSERVATIVE", "1", 1);
    psx_event_step_conservative_env_init();
    g_fake.sio_steps.clear();
    psx_cpu_charge(4);
    EXPECT_EQ(g_fake.sio_steps, (std::vector<uint32_t>{1, 1, 1, 1})) << "every cycle steps the devices";
    EXPECT_EQ(psx_cycle_count, 4u);
    g_event_step_conservative = 0;
    // The flag was changed directly, so its mark has to be refreshed by hand.
    psx_view_slow_mark(PSX_VIEW_SLOW_STEP, g_event_step_conservative != 0);
}

TEST_F(Clock, FrozenSpanReportsAnOverrunAtMostOnce) {
    g_overruns.clear();
    psx_cycle_count = 100;
    PsxCycleSpanState st;
    ASSERT_EQ(psx_cycle_freeze_begin(&st, 0x100, on_overrun), 1);
    EXPECT_EQ(g_psx_render_pass_active, 1);
    PsxCycleSpanState other;
    EXPECT_EQ(psx_cycle_uncharged_begin(&other, 0), 0) << "one span at a time";
    g_fake.sio_steps.clear();
    // Each charge is longer than the 0x4000 limit on the service deadline and far above the 0x100
    // budget, yet only the first overrun is reported.
    for (int i = 0; i < 4; i++) psx_cpu_charge(0x5000);
    EXPECT_EQ(g_overruns, (std::vector<uint64_t>{0x100}));
    EXPECT_TRUE(g_fake.sio_steps.empty()) << "frozen devices never advance";
    psx_cycle_freeze_end(&st);
    // Ending the span puts the clock back where it was when it began.
    EXPECT_EQ(psx_cycle_count, 100u);
    EXPECT_EQ(g_psx_render_pass_active, 0);

    ASSERT_EQ(psx_cycle_freeze_begin(&st, 0, on_overrun), 1);
    for (int i = 0; i < 4; i++) psx_cpu_charge(0x5000);
    psx_cycle_freeze_end(&st);
    EXPECT_EQ(g_overruns.size(), 1u) << "no budget, no overrun";
    EXPECT_EQ(psx_cycle_freeze_begin(nullptr, 0, nullptr), 0);
}

TEST_F(Clock, UnchargedSpanVanishesUnlessItThaws) {
    psx_cycle_count = 500;
    PsxCycleSpanState st;
    ASSERT_EQ(psx_cycle_uncharged_begin(&st, 0x8000), 1);
    // 0x100 stays under the 0x8000 budget, so end returns 1 and the clock goes back to 500.
    psx_cpu_charge(0x100);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 0x100u);
    EXPECT_EQ(psx_cycle_uncharged_end(&st), 1);
    EXPECT_EQ(psx_cycle_count, 500u) << "cycles spent inside vanish";

    ASSERT_EQ(psx_cycle_uncharged_begin(&st, 0x100), 1);
    for (int i = 0; i < 3; i++) psx_cpu_charge(0x5000);
    EXPECT_EQ(g_psx_guest_time_frozen, 0) << "past its budget the span thaws";
    EXPECT_EQ(psx_cycle_uncharged_end(&st), 0);
    // Three charges come to 61440 cycles, so the clock ends at 61940. End returns 0 to say the
    // time was kept.
    EXPECT_EQ(psx_cycle_count, 500u + 3 * 0x5000u) << "a thawed span keeps the clock";
    EXPECT_EQ(psx_devices_synced_cycle(), psx_cycle_count) << "and devices caught up";
}

TEST_F(Clock, ResyncAfterRestoreRebasesTimingFields) {
    psx_cycle_count = 12345;
    g_psx_cyc_batch = 9;
    ctx.load_delay_countdown[5] = 3;
    ctx.load_delay_index = 5;
    psx_cycles_resync_after_restore(&ctx);
    // The pending 9 cycles are discarded, not added: they belong to the time before the restore,
    // and the clock stays at 12345.
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(ctx.muldiv_ready_cycle, 12345u);
    EXPECT_EQ(ctx.gte_ready_cycle, 12345u);
    EXPECT_EQ(ctx.load_delay_countdown[5], 0);
    // Registers are numbered 0 to 31, so 32 stands for no load in flight.
    EXPECT_EQ(ctx.load_delay_armed_reg, 32);
    // A deadline of zero is already past, so it cannot hold back the next device service.
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(psx_devices_synced_cycle(), 12345u);
}
