// Root counters (targets, overflow, pulse and toggle, one-shot, dot clock) and the interrupt controller's vblank,
// its deferrals, the event distances, video timing and the SPU sample switch.
#include <vector>

#include "core_fakes.h"
#include "psx_safe_point_slow.h"

namespace {
// Steps the root counters and the interrupt scheduler by chosen cycle counts and checks counter
// values, raised interrupts and distances to the next event. Timer tests write registers through
// the small helpers and call timers_advance directly, while interrupt tests move the frame clock
// or psx_cycle_count and then let the scheduler service what is due. The frame phase, video
// standard, audio pump and exception flag are shared state, so tests that change them put them
// back. A distance of 0xFFFFFFFF means that no event is coming.
class Timers : public CoreTest {
protected:
    // The three counters' registers are 0x10 apart, with the mode at offset 4 and the target at 8.
    // A mode write also restarts the counter from 0, which the tests rely on to begin a new case.
    void mode(int i, uint32_t m) { timers_write(0x1F801104u + 0x10u * i, m); }
    void target(int i, uint32_t t) { timers_write(0x1F801108u + 0x10u * i, t); }
    uint32_t counter(int i) { return timers_read(0x1F801100u + 0x10u * i); }
};
class Interrupts : public CoreTest {};
// Leaving out kRepeat makes the counter one-shot; leaving out kToggle makes it pulse on each
// event.
constexpr uint32_t kIrqTarget = 1u << 4, kIrqOverflow = 1u << 5, kRepeat = 1u << 6, kToggle = 1u << 7;
}  // namespace

TEST_F(Timers, TargetEqualToCounterIsAFullWrapAway) {
    mode(0, kIrqTarget | kRepeat);
    // The counter is already 0 when the target becomes 0. Equality at the start is no event; the
    // match comes only when counting arrives at 0 again, 0x10000 ticks later.
    target(0, 0);
    timers_advance(0xFFFF);
    EXPECT_EQ(g_fake.irqs_of(4), 0);
    timers_advance(1);
    EXPECT_EQ(g_fake.irqs_of(4), 1);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), 0x10000u);
}

TEST_F(Timers, TargetAndOverflowOnConsecutiveTicks) {
    mode(1, kIrqTarget | kIrqOverflow | kRepeat);
    // The target is the last value before the wrap, so the two events are adjacent but must not
    // merge into one interrupt.
    target(1, 0xFFFF);
    timers_advance(0xFFFF);
    EXPECT_EQ(g_fake.irqs_of(5), 1) << "target event";
    timers_advance(1);
    EXPECT_EQ(g_fake.irqs_of(5), 2) << "overflow event one tick later, its own interrupt";
    // Kept in a variable because this read clears the reached bits 11 and 12; a second read could
    // no longer show them.
    uint32_t m = timers_read(0x1F801114u);
    EXPECT_EQ(m & 0x1800u, 0x1800u) << "both reached bits";
    EXPECT_EQ(timers_read(0x1F801114u) & 0x1800u, 0u) << "reading the mode clears them";
    uint32_t c = counter(1);
    EXPECT_EQ(counter(1), c) << "reading the counter changes nothing";
}

TEST_F(Timers, OneShotToggleAndDotClock) {
    mode(2, kIrqTarget);  // one-shot pulse
    target(2, 10);
    timers_advance(10);
    // A full wrap passes the target 10 once more, and a one-shot counter must stay silent there.
    timers_advance(0x10000);
    EXPECT_EQ(g_fake.irqs_of(6), 1) << "one-shot raises once";
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu);
    mode(2, kIrqTarget);
    timers_advance(10);
    EXPECT_EQ(g_fake.irqs_of(6), 2) << "until the mode is written again";

    // Bit 3 resets the counter at its target, so each advance of 5 is one event. Four events flip
    // the toggle four times and raise two interrupts.
    mode(0, kIrqTarget | kRepeat | kToggle | (1u << 3));
    target(0, 5);
    for (int i = 0; i < 4; i++) timers_advance(5);
    EXPECT_EQ(g_fake.irqs_of(4), 2) << "toggle mode interrupts on every second event";

    mode(0, 0x100);  // dot clock: a tick per 5 cycles
    // 4 + 4 = 8 cycles give one tick with 3 cycles left over. Dropping the remainder at each call
    // would leave the counter at 0.
    timers_advance(4);
    timers_advance(4);
    EXPECT_EQ(counter(0), 1u) << "the remainder carries";
    EXPECT_EQ(timers_read(0x1F801140u), 0u) << "outside the counters";
}

// Sync modes (mode bit 0, mode bits 1-2) against the blanks of the NTSC frame clock: a 2146-cycle line that begins
// with a 536-cycle horizontal blank, a 564480-cycle frame that begins with a vertical blank of 23 lines.
TEST_F(Timers, SyncModesPauseResetAndReleaseAtTheBlanks) {
    // The frame is not a whole number of lines: 263 * 2146 = 564398, so a last piece of 82 cycles
    // remains and the next frame starts its own line early.
    constexpr uint32_t kLine = 2146, kHblank = 536, kVblank = 23 * kLine, kFrame = 564480;
    struct Step {
        uint32_t cycles, counter;  // advance, then the counter read
    };
    // Example for "0 mode 1" from phase 600: 1000 cycles reach phase 1600 and count 1000. The next
    // 600 reach 2200, crossing the line start at 2146 where the counter resets, so 2200 - 2146 =
    // 54 remains. Steps add up within a row.
    struct Case {
        const char* name;
        int i;
        uint32_t mode, phase;  // the frame phase at the mode write
        std::vector<Step> steps;
    } cases[] = {
        {"0: sync off counts through the blanks", 0, 0x000, 0, {{3 * kLine, 3 * kLine}}},
        {"0 mode 0 pauses in each horizontal blank", 0, 0x001, 0, {{kHblank, 0}, {kLine - kHblank, kLine - kHblank},
                                                                    {kLine, 2 * (kLine - kHblank)}}},
        {"0 mode 1 resets where a line's blank begins", 0, 0x003, 600, {{1000, 1000}, {600, 54}}},
        {"0 mode 2 counts only in the blank, from 0", 0, 0x005, 0, {{kHblank, kHblank}, {kLine - kHblank, 0},
                                                                     {100, 100}}},
        {"0 mode 3 waits for a blank, then runs free", 0, 0x007, 600, {{1000, 0}, {1000, 454}, {5000, 5454}}},
        {"0 mode 1 resets at the frame's own line start too", 0, 0x003, kFrame - 10, {{20, 10}}},
        {"1 mode 0 pauses in the vertical blank", 1, 0x001, 0, {{kVblank + 100, 100}}},
        {"1 mode 1 resets where the frame begins", 1, 0x003, kFrame - 1000, {{1500, 500}}},
        {"1 mode 2 counts only in the vertical blank", 1, 0x005, kVblank - 10, {{20, 10}, {kLine, 10}}},
        {"1 mode 3 waits for the vertical blank", 1, 0x007, kFrame - 1000, {{999, 0}, {101, 100}, {kFrame, 100 + kFrame - 0x10000 * 8}}},
        {"1 mode 1 counting lines resets at the frame", 1, 0x103, kFrame - 3 * kLine, {{3 * kLine + 5, 0}, {kLine, 1}}},
        {"2 mode 0 stops", 2, 0x001, 0, {{5000, 0}}},
        {"2 mode 3 stops", 2, 0x007, 0, {{5000, 0}}},
        {"2 mode 1 runs free", 2, 0x003, 0, {{5000, 5000}}},
        {"2 mode 2 runs free", 2, 0x005, 0, {{5000, 5000}}},
    };
    for (const Case& c : cases) {
        // The phase is set before the mode write, since the sync mode has to start from the blank
        // state at that moment.
        interrupts_set_cycles_since_vblank(c.phase);
        mode(c.i, c.mode);
        uint32_t phase = c.phase;
        for (const Step& st : c.steps) {
            // The timers advance while the phase still marks the start of the interval, and only
            // then is the phase moved. In the other order the blanks inside the interval would be
            // looked up one step too late.
            timers_advance(st.cycles);
            phase = (phase + st.cycles) % kFrame;
            interrupts_set_cycles_since_vblank(phase);
            EXPECT_EQ(counter(c.i), st.counter & 0xFFFF) << c.name << " after " << st.cycles;
        }
        // The reached bits are masked out because they depend on the steps taken; bit 10 reads
        // back set even though no row writes it.
        EXPECT_EQ(timers_read(0x1F801104u + 0x10u * c.i) & ~0x1800u, c.mode | 0x400u)
            << c.name << ": the mode reads back as written";
    }
    mode(2, 0x001 | kIrqTarget | kRepeat);
    target(2, 10);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFFu), 0xFFFFFFFFu) << "a stopped counter 2 raises nothing";
    interrupts_set_cycles_since_vblank(0);
}

TEST_F(Interrupts, VblanksPerFramePeriod) {
    // One call covers two periods, so the scheduler has to deliver each vblank and not just note
    // that the boundary was passed.
    interrupts_advance_cycles(2 * g_psx_vblank_cycles);
    EXPECT_EQ(g_fake.vblank_ticks, 2) << "two periods in one advance";
    EXPECT_EQ(g_fake.irqs_of(0), 2);
    EXPECT_EQ(i_stat & 1, 1u);
    EXPECT_EQ(interrupts_cycles_to_vblank(), g_psx_vblank_cycles);

    g_psx_in_exception = 1;
    // The flag alone is not enough: the refold follows each change so that the safe-point state
    // agrees with it.
    psx_safe_point_slow_refold();
    interrupts_advance_cycles(g_psx_vblank_cycles);
    EXPECT_EQ(g_fake.vblank_ticks, 2) << "held while a delivered handler runs";
    g_psx_in_exception = 0;
    psx_safe_point_slow_refold();
    // No cycles pass here. The vblank held back earlier must still be pending and be delivered by
    // servicing alone.
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_fake.vblank_ticks, 3) << "follows once it returns";
}

TEST_F(Interrupts, CardTransferHoldsTheVblankForAtMostTenPeriods) {
    g_fake.card_protocol_active = 1;
    psx_cycle_count = g_psx_vblank_cycles;
    // A changed sequence number counts as progress, so the waiting time is measured from the
    // current cycle count, one period in.
    g_fake.sio_seq = 1;  // progress now
    interrupts_advance_cycles(g_psx_vblank_cycles);
    EXPECT_EQ(g_fake.vblank_ticks, 0) << "held while the card makes progress";
    // The count is now ten periods, but only nine since the last progress, so the vblank stays
    // held. The next period makes ten and releases it.
    psx_cycle_count += 9ull * g_psx_vblank_cycles;
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_fake.vblank_ticks, 0);
    psx_cycle_count += g_psx_vblank_cycles;
    interrupts_service_scheduled_events();
    EXPECT_EQ(g_fake.vblank_ticks, 1) << "ten periods without progress release it";
}

TEST_F(Interrupts, DistancesVideoTimingAndSampleEvents) {
    psx_cycle_count = 1000;
    interrupts_set_cycles_since_vblank(1000);
    // With vblank masked the event distance skips it, while the idle distance still stops there,
    // so idling cannot run past the frame boundary.
    i_mask = 0;
    EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu) << "vblank masked off";
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), g_psx_vblank_cycles - 1000) << "idle never ignores it";
    i_mask = 1;
    EXPECT_EQ(cycles_to_next_event(), g_psx_vblank_cycles - 1000);

    int gen = psx_video_timing_generation();
    // Selecting the standard already in use returns 0 and leaves the generation alone; only a real
    // change raises it.
    EXPECT_EQ(psx_video_timing_set_pal(0), 0);
    EXPECT_EQ(psx_video_timing_generation(), gen);
    EXPECT_EQ(psx_video_timing_set_pal(1), 1);
    EXPECT_EQ(g_psx_vblank_cycles, 677376u);
    EXPECT_EQ(g_psx_hblank_cycles, 2157u);
    EXPECT_EQ(g_psx_lines_per_frame, 314u);
    EXPECT_EQ(psx_video_timing_generation(), gen + 1);
    // The periods are globals, so the switch back keeps PAL values out of whatever runs next.
    psx_video_timing_set_pal(0);

    struct Case {
        const char* value;
        int on;
    };
    // Only the exact text "0" turns the events off; "00" leaves them on. The unset row comes last,
    // so the switch is on for the pump checks below.
    const Case cases[] = {{"0", 0}, {"00", 1}, {"1", 1}, {nullptr, 1}};
    for (const Case& c : cases) {
        if (c.value) setenv("PSX_SPU_SAMPLE_EVENTS", c.value, 1);
        else unsetenv("PSX_SPU_SAMPLE_EVENTS");
        // The setting is remembered after it is read, so a changed environment variable takes
        // effect only after this reset.
        psx_spu_sample_event_env_reset();
        EXPECT_EQ(psx_spu_sample_events_enabled(), c.on) << (c.value ? c.value : "unset");
    }
    // Static, because a lambda passed as a plain function pointer cannot capture a local variable.
    static int pumps = 0;
    psx_set_midframe_audio_pump([] { pumps++; });
    g_fake.spu_ctrl = 0x40;
    // Sample events fall on multiples of 768 cycles. At 2305 the next one is 3072, which is 767
    // away.
    psx_cycle_count = 768 * 3 + 1;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 767u);
    psx_cycle_count = 768 * 4;
    psx_spu_sample_event_service();
    EXPECT_EQ(pumps, 1);
    g_fake.spu_ctrl = 0;
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu) << "SPU interrupt disabled";
    // Detached so that later sample events do not call into this test's lambda.
    psx_set_midframe_audio_pump(nullptr);
}
