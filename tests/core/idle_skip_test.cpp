// Idle skip: which busy-wait loops are fast-forwarded, when, and how far; and the VSync-query accelerator's
// fallbacks, effects and charged cycles.
#include <functional>
#include <string>

#include "core/idle_skip.h"
#include "cpu/interp_api.h"
#include "psx_helpers.h"
#include "psx_store_slow.h"
#include "core_fakes.h"
#include "exc_fixture.h"
#include "psx_safe_point_slow.h"

namespace {

constexpr uint32_t kLoopPc = 0x80012340u, kInnerPc = 0x80012320u;
constexpr uint32_t kCounter = 0x80010000u;

class IdleSkipTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        g_idle_skip_enabled = 1;
        psx_safe_point_slow_refold();
        g_idle_skip_ext = 0;
        g_idle_note_suppress = 0;
        g_idle_skip_count = g_idle_skip_cycles = 0;
        psx_idle_skip_set_host_writer(nullptr);
        psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
        psx_idle_skip_set_store_counter_sites(nullptr, 0);
        psx_idle_skip_set_audited_only(0);
        psx_idle_skip_reset_detector();
    }
    // A loop whose counter word lives in RAM, at an audited PC (or not).
    void track_ram_counter(bool audited) {
        g_idle_skip_ext = 1;
        psx_idle_skip_set_host_writer(psx_host_write_word);
        psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
        const uint32_t sites[] = {kLoopPc, kInnerPc};
        psx_idle_skip_set_store_counter_sites(sites, audited ? 2 : 0);
    }
    // One iteration: the body's effect, `q` cycles, then the safe point at the loop PC.
    void iterate(uint32_t q, const std::function<void()>& body) {
        body();
        psx_advance_cycles(q);
        psx_idle_note_check(&ctx, kLoopPc);
    }
    // Iterations until the first skip (0 when none within `limit`).
    int first_skip(uint32_t q, const std::function<void()>& body, int limit = 16) {
        for (int i = 1; i <= limit; ++i) {
            iterate(q, body);
            if (g_idle_skip_count) return i;
        }
        return 0;
    }
};

TEST_F(IdleSkipTest, RegisterCountdownSkipsOnTheFourthSteadyEvaluationAndKeepsOne) {
    ctx.gpr[8] = 1000;
    // Check 1 starts the candidate, check 2 snapshots, checks 3-5 build a streak of 3, check 6 skips.
    EXPECT_EQ(first_skip(20, [&] { ctx.gpr[8]--; }), 6);
    EXPECT_EQ(ctx.gpr[8], 1u) << "the skip stops one iteration short of the loop's end";
    EXPECT_EQ(g_idle_skip_cycles, 993u * 20u);
    EXPECT_EQ(g_idle_skip_last_pc, kLoopPc);
    EXPECT_EQ(g_idle_skip_last_quantum, 20u);
    // The guest's own last iteration ends the loop; a steady pattern at 1 never skips again.
    iterate(20, [&] { ctx.gpr[8]--; });
    EXPECT_EQ(ctx.gpr[8], 0u);
    EXPECT_EQ(g_idle_skip_count, 1u);
}

TEST_F(IdleSkipTest, LongCountdownStopsAtTheNextEvent) {
    ctx.gpr[8] = 0x7FFFFFFF;
    const uint32_t before = devices_cycles_to_next_idle_event();
    ASSERT_EQ(first_skip(100, [&] { ctx.gpr[8]--; }), 6);
    EXPECT_LE(g_idle_skip_cycles, uint64_t(PSX_IDLE_SKIP_MAX_CYCLES));
    // The distance may be counted from the devices' last service, up to the six iterations before the skip.
    EXPECT_GE(g_idle_skip_cycles + 6 * 100, before) << "a register loop is taken up to the event";
    EXPECT_LT(g_idle_skip_cycles, uint64_t(before) + 100) << "and at most one iteration past it";
}

TEST_F(IdleSkipTest, WhatPreventsASkip) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::function<void()> body;
        bool skips;
    };
    const Case cases[] = {
        {"a RAM read is the polling it removes", {}, [this] {
             (void)psx_read_word(kCounter);
             ctx.gpr[8]--;
         }, true},
        {"an MMIO read", {}, [this] {
             (void)psx_read_word(0x1F801814u);
             ctx.gpr[8]--;
         }, false},
        {"a RAM countdown at a PC outside the audited list", [this] { track_ram_counter(false); },
         [this] { ctx.write_word(kCounter, ctx.read_word(kCounter) - 1); }, false},
        {"a RAM countdown without memory tracking", {}, [this] {
             ctx.write_word(kCounter, ctx.read_word(kCounter) - 1);
         }, false},
        {"two registers change", {}, [this] {
             ctx.gpr[8]--;
             ctx.gpr[9]--;
         }, false},
        {"a register counts up", {}, [this] { ctx.gpr[8]++; }, false},
        {"a register steps by two", {}, [this] { ctx.gpr[8] -= 2; }, false},
        {"LO changes", {}, [this] {
             ctx.gpr[8]--;
             ctx.lo++;
         }, false},
        {"inside a delivered handler", [] { g_psx_in_exception = 1; psx_safe_point_slow_refold(); },
         [this] { ctx.gpr[8]--; }, false},
        {"a precise slice runs", [] { g_precise_mode = 1; }, [this] { ctx.gpr[8]--; },
         false},
        {"a call-contract bail", [] { g_psx_call_bail = 1; }, [this] { ctx.gpr[8]--; },
         false},
        {"lockstep recording", [] {
            g_ls_mode = 1;
            psx_view_slow_mark(PSX_VIEW_SLOW_LOCKSTEP, g_ls_mode != 0);
            psx_store_slow_mark(PSX_STORE_SLOW_LOCKSTEP, 1);
        }, [this] { ctx.gpr[8]--; }, false},
        {"netplay", [] { g_exc.netplay = 1; }, [this] { ctx.gpr[8]--; }, false},
        {"the rollback self-check", [] { g_exc.selfcheck = 1; },
         [this] { ctx.gpr[8]--; }, false},
        {"suppressed by the overlay loader", [] { g_idle_note_suppress = 1; },
         [this] { ctx.gpr[8]--; }, false},
        {"idle skip off", [] { g_idle_skip_enabled = 0; psx_safe_point_slow_refold(); }, [this] { ctx.gpr[8]--; },
         false},
    };
    for (const Case& c : cases) {
        SetUp();
        ctx.gpr[8] = 5000;
        psx_write_word(kCounter, 5000);
        if (c.setup) c.setup();
        const int at = first_skip(20, c.body);
        EXPECT_EQ(at != 0, c.skips) << c.name << " (first skip at check " << at << ")";
    }
}

TEST_F(IdleSkipTest, UnsteadyQuantumNeverSkips) {
    ctx.gpr[8] = 5000;
    uint32_t q = 20;
    for (int i = 0; i < 16; ++i) iterate(q ^= 1, [&] { ctx.gpr[8]--; });
    EXPECT_EQ(g_idle_skip_count, 0u);
}

TEST_F(IdleSkipTest, AuditedRamCounterIsWrittenDownByTheSkip) {
    track_ram_counter(true);
    psx_write_word(kCounter, 1000);
    ASSERT_EQ(first_skip(30, [&] { ctx.write_word(kCounter, ctx.read_word(kCounter) - 1); }), 6);
    EXPECT_EQ(psx_read_word(kCounter), 1u) << "counter word written through the host writer, never below 1";
    EXPECT_EQ(g_idle_skip_cycles, 993u * 30u);
    EXPECT_EQ(g_psx_track_last_store, 1) << "tracking stays on while the detector can use it";
}

TEST_F(IdleSkipTest, LoopWithEdgesStopsShortOfTheEvent) {
    track_ram_counter(true);
    psx_write_word(kCounter, 0x7FFFFFFF);
    const int vblanks = g_fake.vblank_ticks;
    const uint32_t q = 64;
    auto body = [&] {
        // The loop body passes another audited safe point before the counter store.
        psx_advance_cycles(q / 2);
        psx_idle_note_check(&ctx, kInnerPc);
        ctx.write_word(kCounter, ctx.read_word(kCounter) - 1);
    };
    psx_idle_note_check(&ctx, kLoopPc);  // the loop's own check PC is the candidate, the inner one an edge
    const int at = first_skip(q / 2, body);
    ASSERT_EQ(at, 5);
    EXPECT_EQ(g_fake.vblank_ticks, vblanks) << "the skip never crosses the next observable event";
    EXPECT_LE(devices_cycles_to_next_idle_event(), q) << "but comes within one iteration of it";
    EXPECT_EQ(psx_read_word(kCounter), 0x7FFFFFFFu - uint32_t(at) - uint32_t(g_idle_skip_cycles / q));
}

TEST_F(IdleSkipTest, AuditedOnlyIgnoresOtherPcsAndClearsTracking) {
    track_ram_counter(true);
    psx_idle_skip_set_audited_only(1);
    g_psx_track_last_store = 1;
    psx_store_slow_mark(PSX_STORE_SLOW_LAST_STORE, g_psx_track_last_store != 0);
    ctx.gpr[8] = 5000;
    for (int i = 0; i < 12; ++i) {
        ctx.gpr[8]--;
        psx_advance_cycles(20);
        psx_idle_note_check(&ctx, 0x80055550u);
    }
    EXPECT_EQ(g_idle_skip_count, 0u);
    EXPECT_EQ(g_psx_track_last_store, 0);
    EXPECT_EQ(first_skip(20, [&] { ctx.gpr[8]--; }), 6) << "an audited PC is still a loop";
}

TEST_F(IdleSkipTest, SiteListTakesAtMostSixteen) {
    uint32_t many[20];
    for (int i = 0; i < 20; ++i) many[i] = 0x80020000u + 4u * uint32_t(i);
    auto run_at = [&](uint32_t pc) {
        SetUp();
        psx_idle_skip_set_store_counter_sites(many, 20);
        psx_idle_skip_set_audited_only(1);
        ctx.gpr[8] = 5000;
        for (int i = 0; i < 8; ++i) {
            ctx.gpr[8]--;
            psx_advance_cycles(20);
            psx_idle_note_check(&ctx, pc);
        }
        return g_idle_skip_count;
    };
    EXPECT_EQ(run_at(many[15]), 1u);
    EXPECT_EQ(run_at(many[16]), 0u) << "the 17th site was not taken";
}

// ---- VSync-query acceleration ---------------------------------------------------------------------------------

constexpr uint32_t kFunc = 0x80030000u, kVCounter = 0x800F0000u, kGpustatPtr = 0x800F0004u,
                   kTimer1Ptr = 0x800F0008u, kTimer1Cache = 0x800F000Cu;
constexpr uint32_t kCaller = 0x80012358u, kSp = 0x801FFF00u;

class VsyncQueryTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        psx_vsync_query_hle_reset();
        psx_write_word(kVCounter, 77);
        psx_write_word(kGpustatPtr, 0x1F801814u);
        psx_write_word(kTimer1Ptr, 0x1F801110u);
        psx_write_word(kTimer1Cache, 0x1234);
        ctx.gpr[4] = 0xFFFFFFFFu;
        ctx.gpr[16] = 0x16161616u;
        ctx.gpr[17] = 0x17171717u;
        ctx.gpr[29] = kSp;
        ctx.gpr[31] = kCaller;
    }
    int enter() { return psx_vsync_query_hle_enter(&ctx, kFunc, kVCounter, kGpustatPtr, kTimer1Ptr, kTimer1Cache); }
    std::string stats() {
        char buf[1024];
        psx_vsync_query_hle_stats_json(buf, sizeof buf);
        return buf;
    }
};

TEST_F(VsyncQueryTest, HandledCallHasTheRoutinesEffects) {
    const uint64_t t0 = psx_get_cycle_count();
    ASSERT_EQ(enter(), 1);
    EXPECT_EQ(ctx.gpr[2], 77u) << "v0 is the vblank counter";
    EXPECT_EQ(ctx.gpr[3], 0x1234u);
    EXPECT_EQ(ctx.pc, kCaller);
    EXPECT_EQ(ctx.gpr[29], kSp) << "frame released";
    EXPECT_EQ(ctx.gpr[31], kCaller);
    EXPECT_EQ(ctx.gpr[16], 0x16161616u);
    EXPECT_EQ(psx_read_word(kSp - 32 + 24), kCaller) << "ra saved in the frame";
    EXPECT_EQ(psx_read_word(kSp - 32 + 20), 0x17171717u);
    EXPECT_EQ(psx_read_word(kSp - 32 + 16), 0x16161616u);
    const uint64_t charged = psx_get_cycle_count() - t0;
    EXPECT_GT(charged, 26u) << "at least one cycle per instruction of the routine";
    EXPECT_LT(charged, 400u);

    // The same call costs the same every time.
    SetUp();
    const uint64_t t1 = psx_get_cycle_count();
    ASSERT_EQ(enter(), 1);
    EXPECT_EQ(psx_get_cycle_count() - t1, charged);
    EXPECT_NE(stats().find("\"calls\":1,\"handled\":1,"), std::string::npos) << stats();
}

TEST_F(VsyncQueryTest, FallbacksLeaveTheGuestRoutineToRun) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* counter;
    } cases[] = {
        {"argument other than -1", [this] { ctx.gpr[4] = 0; }, "\"fallback_mode\":1"},
        {"accelerator off", [] { psx_vsync_query_hle_set_enabled(0); }, "\"fallback_mode\":1"},
        {"precise slice", [] { g_precise_mode = 1; }, "\"fallback_diagnostic\":1"},
        {"GPUSTAT pointer elsewhere", [] { psx_write_word(kGpustatPtr, 0x1F801810u); },
         "\"fallback_layout\":1"},
        {"timer pointer elsewhere", [] { psx_write_word(kTimer1Ptr, 0x1F801100u); },
         "\"fallback_layout\":1"},
    };
    for (const auto& c : cases) {
        SetUp();
        c.setup();
        const uint64_t t0 = psx_get_cycle_count();
        EXPECT_EQ(enter(), 0) << c.name;
        EXPECT_EQ(psx_get_cycle_count(), t0) << c.name << ": nothing charged";
        EXPECT_EQ(ctx.gpr[29], kSp) << c.name;
        EXPECT_NE(stats().find(c.counter), std::string::npos) << c.name << ": " << stats();
        EXPECT_NE(stats().find("\"handled\":0"), std::string::npos) << c.name;
    }
}

TEST_F(VsyncQueryTest, EventHorizonJumpsAheadWhileLoading) {
    psx_write_word(0x1F801074u, 1);  // vblank enabled: it is the next event
    const uint64_t plain = [&] {
        const uint64_t t0 = psx_get_cycle_count();
        enter();
        return psx_get_cycle_count() - t0;
    }();
    struct Case {
        const char* name;
        int loading, any, extra_on;
        bool site, extra_site;
        uint64_t hits;
    } cases[] = {
        {"horizon site while loading", 1, 0, 1, true, false, 1},
        {"not loading", 0, 0, 1, true, false, 0},
        {"unlisted caller", 1, 0, 1, false, false, 0},
        {"any caller", 1, 1, 1, false, false, 1},
        {"extra site", 1, 0, 1, false, true, 1},
        {"extra site with extra sites off", 1, 0, 0, false, true, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        psx_write_word(0x1F801074u, 1);
        g_fake.cd_loading = c.loading;
        psx_vsync_query_hle_set_horizon_any(c.any);
        psx_vsync_query_hle_set_extra_horizon_enabled(c.extra_on);
        if (c.site) psx_vsync_query_hle_add_event_horizon_site(kCaller);
        if (c.extra_site) psx_vsync_query_hle_add_extra_event_horizon_site(kCaller);
        const uint32_t gap = cycles_to_next_event();
        const uint64_t t0 = psx_get_cycle_count();
        ASSERT_EQ(enter(), 1) << c.name;
        uint64_t hits = 0, cycles = 0;
        psx_vsync_query_hle_horizon_totals(&hits, &cycles);
        EXPECT_EQ(hits, c.hits) << c.name;
        EXPECT_EQ(cycles, c.hits ? gap : 0u) << c.name;
        EXPECT_EQ(psx_get_cycle_count() - t0, plain + cycles) << c.name;
    }
}

TEST_F(VsyncQueryTest, TryEngagesOnlyForTheConfiguredRoutineAndSitesAreBounded) {
    EXPECT_EQ(psx_vsync_query_hle_try(&ctx, kFunc), 0) << "nothing configured";
    psx_vsync_query_hle_configure(kFunc, kVCounter, kGpustatPtr, kTimer1Ptr, kTimer1Cache);
    EXPECT_EQ(psx_vsync_query_hle_try(&ctx, kFunc + 4), 0);
    EXPECT_EQ(psx_vsync_query_hle_try(&ctx, kFunc), 1);

    psx_vsync_query_hle_add_event_horizon_site(0);
    for (uint32_t i = 0; i < 60; ++i) psx_vsync_query_hle_add_event_horizon_site(0x80040000u + 4 * (i % 50));
    EXPECT_NE(stats().find("\"horizon_sites\":48,"), std::string::npos) << stats();
    EXPECT_NE(stats().find("\"extra_horizon_sites\":0,"), std::string::npos);
}

}  // namespace
