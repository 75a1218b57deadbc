// The device event table: the deadline follows every register write and setter at once, landing where asking each
// device's distance function would put it; the SPU's sample event follows the whole count; the root counters'
// owed cycles keep every read and interrupt where counting advance by advance puts them; and the check catches a
// device that moves its next event without saying so; and each polled register syncs and marks what its device
// needs.
#include <algorithm>

#include "cdrom_spu/cdrom.h"
#include "core_fakes.h"
#include "input/sio.h"

namespace {

constexpr uint32_t kIrqTarget = 1u << 4, kRepeat = 1u << 6;
constexpr uint32_t kDpcr = 0x1F8010F0u, kAllEnabled = 0x0FEDCBA9u;

void mode(int i, uint32_t m) { psx_write_word(0x1F801104u + 0x10u * i, m); }
void target(int i, uint32_t t) { psx_write_word(0x1F801108u + 0x10u * i, t); }
uint32_t counter(int i) { return psx_read_word(0x1F801100u + 0x10u * i); }

class DeviceEvents : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        psx_devices_event_check_set(1);
        failures_before = psx_devices_event_check_failures();
    }
    void TearDown() override {
        psx_devices_event_check_set(0);
        psx_set_midframe_audio_pump(nullptr);
        CoreTest::TearDown();
    }
    // Charges n cycles and brings the devices up to them.
    void run(uint32_t n) {
        psx_advance_cycles(n);
        psx_devices_service_to_now();
    }
    // The deadline's distance as asking every distance function now gives it.
    static uint32_t asked() {
        uint32_t d = interrupts_cycles_to_vblank();
        for (uint32_t v : {timers_cycles_to_irq(~0u), cdrom_cycles_to_irq(~0u), dma_cycles_to_internal_event(),
                           sio_cycles_to_irq(~0u), psx_spu_sample_event_cycles_to_next()})
            d = std::min(d, v);
        return std::min(std::max(d, 1u), 0x4000u);
    }
    uint32_t deadline() const { return uint32_t(psx_next_service_cycle - psx_cycle_count); }
    uint64_t new_failures() const { return psx_devices_event_check_failures() - failures_before; }
    uint64_t failures_before = 0;
};

void no_pump() {}

}  // namespace

TEST_F(DeviceEvents, EveryWriteMovesTheDeadlineWhereTheDevicesPutIt) {
    struct Case {
        const char* name;
        void (*prepare)();  // before the clock runs on
        void (*change)();   // the write whose effect the deadline must follow at once
        uint32_t expected;  // the deadline's distance after it
    };
    const Case cases[] = {
        {"a counter's target comes nearer", [] { mode(0, kIrqTarget | kRepeat), target(0, 9000); },
         [] { target(0, 400); }, 300},
        {"a counter is written near its target", [] { mode(0, kIrqTarget | kRepeat), target(0, 9000); },
         [] { psx_write_word(0x1F801100u, 8990); }, 10},
        {"a mode write ends the interrupt", [] { mode(1, kIrqTarget | kRepeat), target(1, 500); },
         [] { mode(1, 0); }, 0x4000},
        {"counter 2 counts eighths of the clock", [] { target(2, 100); },
         [] { mode(2, kIrqTarget | kRepeat | (1u << 9)); }, 800},
        {"a GPU block transfer completes a word a cycle",
         [] { psx_write_word(kDpcr, kAllEnabled), psx_write_word(0x1F8010A4u, 0x10); },
         [] { psx_write_word(0x1F8010A8u, 0x01000001u); }, 16},
        {"PAL timing moves the frame's end past the cap",
         [] { psx_advance_cycles(564480 - 100 - 0x3000), psx_devices_service_to_now(); },
         [] { psx_video_timing_set_pal(1), psx_devices_recompute_deadline(); }, 0x4000},
    };
    for (const Case& c : cases) {
        SetUp();
        c.prepare();
        run(100);
        c.change();
        EXPECT_EQ(deadline(), asked()) << c.name;
        EXPECT_EQ(deadline(), c.expected) << c.name;
        run(7);  // and the service after it finds every stored event where its function puts it
        EXPECT_EQ(deadline(), asked()) << c.name;
        EXPECT_EQ(new_failures(), 0u) << c.name;
        psx_video_timing_set_pal(0);
    }
}

TEST_F(DeviceEvents, TheSampleEventFollowsTheWholeCount) {
    psx_set_midframe_audio_pump(no_pump);
    g_fake.spu_ctrl = 0x40;
    psx_write_half(0x1F801DAAu, 0x40);  // SPUCNT's interrupt enable
    run(1000);
    EXPECT_EQ(deadline(), 768u - 1000u % 768u);
    // A caller's account of 300 cycles moves the phase of the count without moving the clock.
    uint32_t account = 300;
    g_psx_cyc_local_acc = &account;
    EXPECT_EQ(psx_devices_recompute_deadline(), (768u * 2 - 1300u) % 768u);
    EXPECT_EQ(deadline(), asked());
    g_psx_cyc_local_acc = nullptr;
    EXPECT_EQ(psx_devices_recompute_deadline(), 768u - 1000u % 768u);
    EXPECT_EQ(new_failures(), 0u);
}

// (Without the check, which asks the counters at every service and so leaves nothing owed.)
TEST_F(DeviceEvents, OwedCounterCyclesKeepReadsAndInterruptsOnTheirCycles) {
    psx_devices_event_check_set(0);
    mode(0, kIrqTarget | kRepeat);
    target(0, 100);
    mode(1, 0x100);  // counter 1 on the line clock
    mode(2, 1);      // counter 2 stopped: the counters meet nothing but counter 0's target on the way
    run(60);
    uint32_t peeked = 0;
    timers_get_debug(0, &peeked, nullptr, nullptr, nullptr);
    EXPECT_EQ(peeked, 60u) << "the watchdog's peek counts what is owed";
    EXPECT_EQ(counter(0), 60u);
    run(39);
    EXPECT_EQ(g_fake.irqs_of(4), 0) << "a read between two quiet spans must not let the second pass the target";
    run(1);
    EXPECT_EQ(g_fake.irqs_of(4), 1) << "the interrupt on the target's cycle";
    run(2 * 2146 - 100 + 5);
    EXPECT_EQ(counter(1), 2u);
    EXPECT_EQ(counter(0), 4297u) << "past its target, counting on";
    uint16_t counters[3];
    uint16_t targets[3];
    uint32_t modes[3], latches[3], remainders[3];
    run(2146);
    timers_get_snapshot(counters, modes, targets, latches, remainders);
    EXPECT_EQ(counters[1], 3u);
    EXPECT_EQ(remainders[1], 5u);
    run(30);
    EXPECT_GT(g_timers_owed, 0u) << "the case needs cycles owed when the counter is written";
    psx_write_word(0x1F801100u, 7);
    EXPECT_EQ(counter(0), 7u) << "a write lands on the counted counter, not under cycles still owed";
}

// Counter 0 meets its target on the vblank's cycle (reset at a target of a ninth of the frame): device service
// advances the counters before the frame clock, so the counter's interrupt comes first, read between the two or
// not. The other counters meet nothing on the way (counter 1 counts lines, counter 2 is stopped), so cycles stay
// owed from counter 0's last target to the read.
TEST_F(DeviceEvents, ACounterInterruptOnTheVblanksCycleComesBeforeIt) {
    psx_devices_event_check_set(0);
    const uint32_t frame = g_psx_vblank_cycles, t = frame / 9;
    mode(0, kIrqTarget | kRepeat | (1u << 3));
    target(0, t);
    mode(1, 0x100);
    mode(2, 1);  // synchronised, mode 0: counter 2 stands still
    run(frame - 100);
    EXPECT_GT(g_timers_owed, 0u) << "the case needs cycles owed when the counter is read";
    EXPECT_EQ(counter(0), t - 100);
    g_fake.irqs.clear();
    run(100);
    ASSERT_EQ(g_fake.irqs.size(), 2u);
    EXPECT_EQ(g_fake.irqs[0].first, 4);
    EXPECT_EQ(g_fake.irqs[1].first, 0);
}

TEST_F(DeviceEvents, TheCheckCatchesAnEventMovedWithoutAMark) {
    g_fake.sio_event_at = psx_cycle_count + 5000;
    run(10);
    EXPECT_EQ(deadline(), 4990u);
    EXPECT_EQ(new_failures(), 0u);
    g_fake.sio_event_at.at = psx_cycle_count + 50;  // the device's state changes behind the table's back
    run(10);
    EXPECT_GE(new_failures(), 1u);
    g_fake.sio_event_at = psx_cycle_count + 50;  // marked: asked again
    const uint64_t seen = new_failures();
    run(10);
    EXPECT_EQ(deadline(), 40u);
    EXPECT_EQ(new_failures(), seen);
}

// A poll of a register whose sync may be deferred (I_STAT) is the only thing that brings the devices up to the
// clock here: the clock moves without charging, as a polling loop's cycles do between its reads. Each poll must
// see counter 0's interrupt and the vblank from the first read at or past their cycles, where a full service at
// every poll puts them.
TEST_F(DeviceEvents, ADeferredRegisterPollSeesEachEventOnItsCycle) {
    psx_devices_event_check_set(0);  // the check services in full, which would hide a deferral that looks too far
    struct Seen {
        uint64_t counter_irq = 0, vblank = 0;
        bool operator==(const Seen&) const = default;
    };
    const auto poll = [this](uint32_t step, bool service) {
        TearDown();
        SetUp();
        psx_devices_event_check_set(0);
        mode(0, kIrqTarget);
        target(0, 5000);
        Seen seen;
        const uint64_t end = psx_cycle_count + g_psx_vblank_cycles + 3 * step;
        while (psx_cycle_count < end && !seen.vblank) {
            psx_cycle_count += step;
            if (service) psx_devices_service_to_now();
            else (void)psx_read_word(0x1F801070u);
            if (!seen.counter_irq && g_fake.irqs_of(4)) seen.counter_irq = psx_cycle_count;
            if (!seen.vblank && g_fake.irqs_of(0)) seen.vblank = psx_cycle_count;
        }
        return seen;
    };
    for (uint32_t step : {1u, 7u, 64u, 1000u}) {
        const Seen want = poll(step, true), got = poll(step, false);
        EXPECT_NE(want.counter_irq, 0u) << "step " << step;
        EXPECT_NE(want.vblank, 0u) << "step " << step;
        EXPECT_EQ(got.counter_irq, want.counter_irq) << "step " << step;
        EXPECT_EQ(got.vblank, want.vblank) << "step " << step;
    }
}

// The registers polling loops hammer, each through the bus: whether its access may leave the devices where the last
// event put them (a read that takes data off a device may not), and the event sources a read marks for the deadline
// to ask again (the CD-ROM's data port moves the FIFO that paces the drive and channel 3).
TEST_F(DeviceEvents, EachPolledRegisterSyncsAndMarksWhatItsDeviceNeeds) {
    constexpr uint32_t kCd = PSX_DEV_EV_CDROM | PSX_DEV_EV_DMA;
    struct Case {
        const char* name;
        uint32_t addr;
        int width;  // in bytes, negative for a write
        bool deferred;
        uint32_t stale;
    };
    const Case cases[] = {
        {"I_STAT", 0x1F801070u, 4, true, 0},
        {"GPUSTAT", 0x1F801814u, 4, true, 0},
        {"DMA channel 2 control", 0x1F8010A8u, 4, true, 0},
        {"DMA interrupt register", 0x1F8010F4u, 4, true, 0},
        {"SIO0 data", 0x1F801040u, 2, false, 0},
        {"SIO0 status", 0x1F801044u, 2, true, 0},
        {"SIO0 control", 0x1F80104Au, 2, true, 0},
        {"CD-ROM status", 0x1F801800u, 1, true, 0},
        {"CD-ROM response", 0x1F801801u, 1, false, 0},
        {"CD-ROM data", 0x1F801802u, 1, false, kCd},
        {"CD-ROM flags", 0x1F801803u, 1, true, 0},
        {"GP0 write", 0x1F801810u, -4, true, 0},
        {"CD-ROM index write", 0x1F801800u, -1, true, 0},
        {"CD-ROM command write", 0x1F801801u, -1, false, 0},
        {"CD-ROM acknowledge write", 0x1F801803u, -1, false, 0},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        psx_devices_event_check_set(0);  // the check services in full, which would hide a deferral
        run(100);
        psx_cycle_count += 5;  // a polling loop's cycles, not charged
        switch (c.width) {
        case 4: (void)psx_read_word(c.addr); break;
        case 2: (void)psx_read_half(c.addr); break;
        case 1: (void)psx_read_byte(c.addr); break;
        case -4: psx_write_word(c.addr, 0); break;  // a GP0 no-op
        default: psx_write_byte(c.addr, 1); break;
        }
        EXPECT_EQ(psx_devices_deferred() != 0, c.deferred) << c.name;
        EXPECT_EQ(g_psx_dev_ev_stale & kCd, c.stale) << c.name;
    }
}
