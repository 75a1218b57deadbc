// The rollback self-check: its settings, the window state machine on synthetic digest rows (a fake machine whose
// rows the test chooses per recording and replay), the snapshot PC choice, the button mash against the test's own
// reading of the generator, and the real row capture on the shared machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/idle_skip.h"
#include "core/machine_hooks.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "cpu_state.h"
#include "overlay/overlay_controls.h"
#include "psx_contract.h"
#include "state/selfcheck.h"
#include "state_fixture.h"
#include "psx_safe_point_slow.h"
#include "core/code_tracking.h"

using namespace st;

namespace {

// ---- The fake machine -------------------------------------------------------------------------------------------
// Stream 0 is the recording, stream n the n-th load. Rows are base rows (ram = 1000 + idx) with a table's changes.
struct Change {
    // Counts loads across the whole test, so it keeps rising from one window to the next; the
    // tables here only address the first window.
    int stream;
    // Row number within the stream, from 0. It restarts at the save and at each load, so the same
    // idx names the same frame in the recording and in each replay.
    uint32_t idx;
    // Edits the finished base row in place, so it can shift a value relative to the base as well
    // as set it.
    void (*apply)(SelfcheckRow*);
};
std::vector<Change> g_changes;
int g_stream = 0;
uint32_t g_idx = 0;
// Set by fake_load and consumed by the next capture, which is the check of the restored state and
// not a row of the stream.
bool g_post_load = false;
int g_loads = 0, g_resumes = 0;
int g_depth24 = 0, g_netplay = 0;
CPUState g_fake_ctx;
int g_gpr_stream = -1;  // the stream whose rows run with changed registers
uint32_t g_gpr_idx = 0;

// Clears only from `core` to the end of the row; whatever lies before `core` stays as the caller
// left it.
void fake_capture(const CPUState*, SelfcheckRow* row) {
    std::memset(&row->core, 0, sizeof *row - offsetof(SelfcheckRow, core));
    // The post-load capture answers the same 777 after each load, so post_load reads MATCH, and it
    // returns before g_idx moves. If it counted as a row, each replay would be shifted by one
    // against the recording.
    if (g_post_load) {
        g_post_load = false;
        row->core.ram = 777;
        return;
    }
    row->core.ram = 1000 + g_idx;
    for (const Change& c : g_changes)
        if (c.stream == g_stream && c.idx == g_idx) c.apply(row);
    ++g_idx;
}
// Hands over a malloc block whose contents don't matter, because fake_load ignores its input.
// Restarting g_idx makes the first row captured after the snapshot row 0.
int fake_save(CPUState*, uint32_t, uint32_t, uint8_t** out, size_t* len) {
    *out = static_cast<uint8_t*>(std::malloc(16));
    *len = 16;
    g_idx = 0;
    return 1;
}
// Each load starts the next stream. With one warm-up the loads give streams 1 to 4, with none
// streams 1 to 3. The context is left alone, so register differences come only from frame().
int fake_load(const uint8_t*, size_t, uint32_t, uint32_t, CPUState*) {
    ++g_loads;
    g_stream = g_loads;
    g_idx = 0;
    g_post_load = true;
    return 1;
}
// Simply returns, so a replay carries on in the test's own frame loop.
void fake_resume(uint32_t) { ++g_resumes; }
int yes(void) { return 1; }
int depth24(void) { return g_depth24; }
int netplay(void) { return g_netplay; }

struct Env {
    const char* name;
    const char* value;
};

class Selfcheck : public ::testing::Test {
protected:
    // Tests with several cases call this again between cases, without a TearDown, so it has to
    // bring back every setting and counter a case may have changed.
    void SetUp() override {
        // Variables from the caller's shell or from the previous case would otherwise change the
        // settings that init reads.
        for (const char* n : {"PSX_RB_SELFCHECK", "PSX_RB_SELFCHECK_INTERVAL", "PSX_RB_SELFCHECK_SPAN",
                              "PSX_RB_SELFCHECK_FAULT", "PSX_RB_SELFCHECK_PRIME", "PSX_RB_SELFCHECK_MASH",
                              "PSX_RB_SELFCHECK_MASH_RATE", "PSX_RB_SELFCHECK_MASH_SEED", "PSX_HLE_SCHEDULER"})
            unsetenv(n);
        psx_hle_scheduler_set_default(1);
        psx_selfcheck_reset_for_test();
        SelfcheckSeams s{fake_capture, fake_save, fake_load, fake_resume, yes, depth24, netplay};
        psx_selfcheck_set_seams(&s);
        g_changes.clear();
        g_stream = g_loads = g_resumes = 0;
        g_idx = 0;
        g_post_load = false;
        g_depth24 = g_netplay = 0;
        // No stream is negative, so -1 turns the register change off.
        g_gpr_stream = -1;
        // Each write of the pending flag in these tests is followed by a refold, so that the safe
        // point's slow-path state follows the flag.
        g_psx_savestate_pending = 0;
        psx_safe_point_slow_refold();
        g_fake_ctx = CPUState{};
        // An aligned address in main RAM, so it is the acceptable snapshot PC when the hint is
        // not. frame() never overwrites r31.
        g_fake_ctx.gpr[31] = 0x80012340u;
        g_psx_ram_size = 0x200000;
        code_check_words_take();
    }
    void TearDown() override {
        psx_selfcheck_reset_for_test();
        // Drops the fake functions, so that later tests in this process, such as the real row
        // capture below, don't run on them.
        psx_selfcheck_set_seams(nullptr);
        g_psx_savestate_pending = 0;
        psx_safe_point_slow_refold();
        unsetenv("PSX_HLE_SCHEDULER");
        psx_hle_scheduler_set_default(1);
    }
    // The environment must be complete before init, which takes its settings from it. Returns what
    // init printed. gtest allows one stderr capture at a time, so don't call this or run() inside
    // another capture.
    std::string start(std::initializer_list<Env> env) {
        setenv("PSX_RB_SELFCHECK", "1", 1);
        for (const Env& e : env) setenv(e.name, e.value, 1);
        testing::internal::CaptureStderr();
        psx_selfcheck_init(&g_fake_ctx, 1, 2);
        return testing::internal::GetCapturedStderr();
    }
    // One guest frame: the safe point (hint 0x80000080 is never acceptable), the vblank, the present.
    void frame() {
        psx_selfcheck_poll(&g_fake_ctx, 0x80000080u);
        // Clears r1 to r30 each frame so that all streams run with equal registers; r31 stays
        // because it is the snapshot PC candidate.
        for (int r = 1; r < 31; ++r) g_fake_ctx.gpr[r] = 0;
        // g_idx is the row the next capture will take. In the chosen stream and row, r1 to r14
        // become 0x101 to 0x10e.
        if (g_stream == g_gpr_stream && g_idx == g_gpr_idx)
            for (int r = 1; r < 15; ++r) g_fake_ctx.gpr[r] = 0x100u + r;
        // The pad word is active low, so 0xFFF7 holds down the button of bit 3, the same in every
        // frame.
        psx_selfcheck_note_pad(0, 0xFFF7, 128, 128, 128, 128, 0);
        psx_selfcheck_finish_frame(0);
        psx_selfcheck_flush_load();
    }
    // Returns only the output of these frames, which lets a test check a silent stretch apart from
    // the window that follows.
    std::string run(int frames) {
        testing::internal::CaptureStderr();
        for (int i = 0; i < frames; ++i) frame();
        return testing::internal::GetCapturedStderr();
    }
    static SelfcheckStatus status() {
        SelfcheckStatus s;
        psx_selfcheck_get_status(&s);
        return s;
    }
};

bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }
int count(const std::string& log, const std::string& text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

TEST_F(Selfcheck, SettingsAreClampedAndTheStartLineNamesThem) {
    struct Case {
        Env env;
        // Pointer to member, so one loop can check a different status field per case.
        uint32_t SelfcheckStatus::*field;
        uint32_t want;
    } cases[] = {
        {{"PSX_RB_SELFCHECK_SPAN", "500"}, &SelfcheckStatus::span, 120},
        {{"PSX_RB_SELFCHECK_SPAN", "2"}, &SelfcheckStatus::span, 4},
        {{"PSX_RB_SELFCHECK_INTERVAL", "50"}, &SelfcheckStatus::interval, 120},
        {{"PSX_RB_SELFCHECK_INTERVAL", "5000000"}, &SelfcheckStatus::interval, 1000000},
        {{"PSX_RB_SELFCHECK_PRIME", "9"}, &SelfcheckStatus::prime, 4},
        {{"PSX_RB_SELFCHECK_MASH_RATE", "0"}, &SelfcheckStatus::mash_rate, 1},
        {{"PSX_RB_SELFCHECK_MASH_RATE", "150"}, &SelfcheckStatus::mash_rate, 100},
        {{"PSX_RB_SELFCHECK_MASH_SEED", "0"}, &SelfcheckStatus::mash_seed, 1},
        {{"PSX_RB_SELFCHECK_SPAN", "lots"}, &SelfcheckStatus::span, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env.name) + "=" + c.env.value);
        // Without this the variable of the previous case would still be set, and its value would
        // carry over into the next one.
        SetUp();
        start({c.env});
        EXPECT_EQ(status().*c.field, c.want);
    }
    SetUp();
    g_idle_skip_enabled = 1;
    psx_safe_point_slow_refold();
    const std::string log = start({});
    EXPECT_TRUE(has(log, "tovrik: selfcheck \xE2\x80\x94 idle_skip forced off\n"));
    EXPECT_TRUE(has(log, "tovrik: selfcheck enabled interval=600 span=32 fault=0 prime=1 mash=0 rate=75 "
                         "seed=12648430\n"));
    EXPECT_EQ(g_idle_skip_enabled, 0);
    EXPECT_EQ(psx_selfcheck_enabled(), 1);

    // "0yes" shows that a value starting with 0 turns the mode off even when more text follows.
    for (const char* off : {"", "0", "0yes"}) {
        SetUp();
        setenv("PSX_RB_SELFCHECK", off, 1);
        psx_selfcheck_init(&g_fake_ctx, 1, 2);
        EXPECT_EQ(psx_selfcheck_enabled(), 0) << '"' << off << '"';
    }
    SetUp();
    const std::string no_hle = start({{"PSX_HLE_SCHEDULER", "0"}});
    // Compares the whole output, so the "enabled" line must be absent too.
    EXPECT_EQ(no_hle, "tovrik: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
    EXPECT_EQ(psx_selfcheck_enabled(), 0);
}

// Row 9 has ram 1009 (0x3f1), and this makes it 1014 (0x3f6), the pair the DIVERGE line below
// prints.
void ram_plus(SelfcheckRow* r) { r->core.ram += 5; }
// Base rows hold zero in these fields, so each assignment is a difference. Only cpu, clock and
// pacing may show up in the report, the last of them as sioT.
void cpu_clk_and_hidden(SelfcheckRow* r) {
    r->core.cpu = 1;
    r->core.clock = 2;
    r->core.mod = 3;       // never compared
    r->core.combined = 4;  // never compared
    r->sio.tail = 5;       // never compared
    r->sio.pacing = 6;
}

// Streams with prime 1: 0 recording, 1 warm-up, 2-4 replays 1-3.
TEST_F(Selfcheck, WindowsCompareRecordingAndReplays) {
    // Three comparisons are kept apart: recording against replay 1 is drift, replay 1 against 2 is
    // cold, replay 2 against 3 is warm. Only a warm mismatch fails the window, so a change in
    // stream 4 alone fails, while the same change in streams 3 and 4 is just cold.
    struct Case {
        const char* what;
        std::vector<Change> changes;
        std::vector<std::string> lines;
        uint32_t pass, fail, drift, cold, warm;
    } cases[] = {
        {"recording alone differs: drift with its parts",
         {{0, 5, cpu_clk_and_hidden}},
         {"restore-drift 1/32 (first idx=5 parts=cpu,clk,sioT)", "win#1 PASS warm-resim(#2vs#3) 0/32; cold(#1vs#2) "
                                                                 "mismatched=0/32; restore-drift 1/32"},
         1, 0, 1, 0, 0},
        {"replays 2 and 3 differ from the recording and replay 1",
         {{3, 7, ram_plus}, {4, 7, ram_plus}},
         {"tovrik: selfcheck win#1 COLD idx=7 parts=ram raw_pc=",
          "win#1 PASS warm-resim(#2vs#3) 0/32; cold(#1vs#2) mismatched=1/32; restore-drift 0/32 (pass=1 fail=0)"},
         1, 0, 0, 1, 0},
        {"replay 3 alone differs",
         {{4, 9, ram_plus}},
         {"tovrik: selfcheck win#1 DIVERGE idx=9 parts=ram core=00000000/00000000 ram=000003f1/000003f6 ",
          "win#1 FAIL warm-resim(#2vs#3) mismatched=1/32 first_idx=9; cold(#1vs#2) mismatched=0/32 first_idx=0; "
          "restore-drift 0/32 (pass=0 fail=1)"},
         0, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // After SetUp, which empties the table, and before any frame runs.
        g_changes = c.changes;
        start({});
        // The first window opens at boundary 900, so 899 frames must pass without output.
        const std::string idle = run(899);
        EXPECT_EQ(status().phase, 1);
        EXPECT_EQ(idle, "");
        // Recording, warm-up and three replays take 32 frames each, 160 in all; the other 10 leave
        // room for the closing report.
        const std::string log = run(32 * 5 + 10);
        for (const std::string& l : c.lines) EXPECT_TRUE(has(log, l)) << log;
        // The search is case-sensitive, so the "cold(#1vs#2)" of the summary line is not counted.
        EXPECT_EQ(count(log, "COLD"), int(c.cold));
        EXPECT_TRUE(has(log, "tovrik: selfcheck win#1 snap boundary=900 pc=0x80012340 bytes=16 span=32 "));
        EXPECT_TRUE(has(log, " (picked)\n"));
        EXPECT_TRUE(has(log, "tovrik: selfcheck win#1 ambient-prime done \xE2\x80\x94 starting counted resims\n"));
        EXPECT_TRUE(has(log, "win#1 replay#2 begin pc=0x00000000 span=32 post_load MATCH parts=- "));
        const SelfcheckStatus s = status();
        EXPECT_EQ(s.phase, 1);
        EXPECT_EQ(s.windows_pass, c.pass);
        EXPECT_EQ(s.windows_fail, c.fail);
        EXPECT_EQ(s.drift, c.drift);
        EXPECT_EQ(s.cold_mismatches, c.cold);
        EXPECT_EQ(s.mismatches, c.warm);
        EXPECT_EQ(g_loads, 4);
        EXPECT_EQ(g_resumes, 4);
        // The interval runs from the end of the window: 900 + 160 + 600 = 1660.
        EXPECT_EQ(s.next_window, 900u + 32 * 5 + 600);
    }
}

TEST_F(Selfcheck, PrimeZeroFaultInjectionAndRegisterDifferences) {
    start({{"PSX_RB_SELFCHECK_PRIME", "0"}, {"PSX_RB_SELFCHECK_FAULT", "1"}});
    // Only replay 3 changes at row 20, so this is a warm mismatch; the cold one at row 16 comes
    // from the injected fault.
    g_changes = {{3, 20, ram_plus}};
    g_gpr_stream = 3;  // replay 3 (no warm-up: streams 1-3 are replays 1-3)
    g_gpr_idx = 20;
    run(899);
    // Without the warm-up the window is one span shorter: the recording and three replays.
    const std::string log = run(32 * 4 + 10);
    EXPECT_FALSE(has(log, "ambient-prime"));
    EXPECT_EQ(g_loads, 3);
    EXPECT_TRUE(has(log, "tovrik: selfcheck win#1 load ambient pre pass=1 via=present "));
    EXPECT_TRUE(has(log, "win#1 replay#1 begin pc="));
    EXPECT_TRUE(has(log, "tovrik: selfcheck win#1 fault injected idx=16\n"));
    EXPECT_TRUE(has(log, "tovrik: selfcheck win#1 COLD idx=16 parts=ram "));
    // Registers were changed only at row 20, so the cold row has none to list.
    EXPECT_TRUE(has(log, "tovrik: selfcheck win#1 cold idx=16 gpr_diff n=0 (none)\n"));
    EXPECT_TRUE(has(log, "DIVERGE idx=20 parts=ram "));
    EXPECT_TRUE(has(log, "tovrik: selfcheck win#1 idx=20 gpr_diff n=12 r1=00000000/00000101 r2=00000000/00000102 "
                         "r3=00000000/00000103"));
    EXPECT_TRUE(has(log, " r12=00000000/0000010c ...\n"));
    // r13 and r14 differ as well, but the list stops after twelve registers and ends in dots.
    EXPECT_FALSE(has(log, "r13="));
    EXPECT_TRUE(has(log, "FAIL warm-resim(#2vs#3) mismatched=1/32 first_idx=20; cold(#1vs#2) mismatched=1/32 "
                         "first_idx=16;"));
}

TEST_F(Selfcheck, NoWindowInTwentyFourBitOrWithASavestateQueuedAndAborts) {
    start({});
    g_depth24 = 1;
    // Runs past boundary 900. The window is held back, not dropped: it opens as soon as both
    // obstacles are gone.
    run(950);
    EXPECT_EQ(status().phase, 1);
    g_depth24 = 0;
    g_psx_savestate_pending = 1;
    psx_safe_point_slow_refold();
    run(10);
    EXPECT_EQ(status().phase, 1);
    g_psx_savestate_pending = 0;
    psx_safe_point_slow_refold();
    run(2);  // opens the window and takes the snapshot
    EXPECT_EQ(status().phase, 3);
    run(3);
    g_psx_savestate_pending = 1;
    psx_safe_point_slow_refold();
    const std::string log = run(1);
    EXPECT_EQ(log, "tovrik: selfcheck win#1 aborted (user savestate during record)\n");
    const SelfcheckStatus s = status();
    EXPECT_EQ(s.phase, 1);
    // After an abort the interval counts from the window's own boundary, not from the frame of the
    // abort.
    EXPECT_EQ(s.next_window, s.boundary + 600);
    // An aborted window must not leave overlay loading frozen, since no later step of that window
    // would release it.
    EXPECT_EQ(overlay_loader_load_frozen(), 0);
}

TEST_F(Selfcheck, NoSnapshotPcCancelsAndNetplayEndsTheModeForGood) {
    start({});
    g_fake_ctx.gpr[31] = 0;  // no acceptable candidate at any safe point
    run(899);
    const std::string log = run(12);
    EXPECT_TRUE(has(log, "tovrik: selfcheck win#1 aborted (no BB-edge save opportunity)\n"));
    g_netplay = 1;
    EXPECT_EQ(run(1), "tovrik: selfcheck off (netplay active)\n");
    // Taking netplay away again must not bring the mode back, even over 2000 frames, which is
    // several intervals.
    g_netplay = 0;
    EXPECT_EQ(psx_selfcheck_enabled(), 0);
    EXPECT_EQ(run(2000), "");
}

TEST_F(Selfcheck, SnapshotPcChoice) {
    // An acceptable hint wins over `last` (the 0xB0 row), and `ra` comes before `pc` (the first
    // row). A result of 0 means no candidate was acceptable, the situation that cancels a window
    // in the test above.
    struct Case {
        uint32_t hint, last, compiled, ra, pc, want;
    } cases[] = {
        {0x80000080u, 0x80000800u, 0, 0x80012340u, 0x80015000u, 0x80012340u},
        {0x80010000u, 0, 0, 0, 0, 0x80010000u},
        {0xBFC00180u, 0x80000000u, 0xBFC01000u, 0, 0, 0xBFC01000u},
        {0x80010002u, 0x80200000u, 0x00001000u, 0, 0, 0x00001000u},  // unaligned, past live RAM, KUSEG taken
        {0x000000B0u, 0x80010200u, 0x000000B0u, 0x80010200u, 0, 0x000000B0u},  // a call standing at a kernel vector
        {0x800000A0u, 0x80010200u, 0, 0, 0, 0x800000A0u},
        {0x000000C4u, 0x80010200u, 0, 0, 0, 0x80010200u},  // past the vector: kernel area, not taken
        {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_selfcheck_choose_pc(c.hint, c.last, c.compiled, c.ra, c.pc), c.want) << std::hex << c.hint;
}

// The test's own reading of the generator: draws, holds of 1-3 frames after a press, active low.
TEST_F(Selfcheck, MashFollowsTheXorshiftGenerator) {
    start({{"PSX_RB_SELFCHECK_MASH", "1"}});
    // Zero would map to itself under the shifts and stay there for good, so it is replaced by a
    // constant.
    auto xs = [](uint32_t x) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x ? x : 0xA5A5A5A5u;
    };
    // The order matters as much as the values, because a draw modulo 12 picks the index.
    static const uint16_t bits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                      0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
    uint32_t state = 12648430u, hold = 0, edges = 0;
    uint16_t word = 0xFFFF;
    int presses = 0;
    for (int f = 0; f < 300; ++f) {
        // While a hold lasts, nothing is drawn and the generator state stands still.
        if (hold) {
            --hold;
        } else {
            // The first draw decides between press and release at the default rate of 75 percent;
            // the second gives the number of picks or the length of the release.
            const uint32_t g = xs(state), l = xs(g);
            uint16_t next = 0xFFFF;
            if (g % 100 < 75) {
                uint16_t b = 0;
                uint32_t x = l;
                // One to three picks that may repeat: with l % 3 = 2 and the same index drawn
                // twice, only two buttons are down.
                for (uint32_t k = 0; k <= l % 3; ++k) b |= bits[(x = xs(x)) % 12];
                const uint32_t v = xs(x);
                if (v % 100 <= 7) b |= 0x0008;
                state = xs(v);
                // The hold counts the frames after this one, so a press is seen for two to four
                // frames in total.
                hold = state % 3 + 1;
                next = uint16_t(~b);
                ++presses;
            } else {
                state = l;
                // May be 0, in which case the next frame draws again.
                hold = l % 3;
            }
            // Counts changes of the word, not presses: drawing the same word twice in a row adds
            // no edge.
            if (next != word) ++edges;
            word = next;
        }
        uint16_t got = 0, again = 0;
        ASSERT_EQ(psx_selfcheck_mash_override(&got), 1);
        // Asking twice in one frame must give the same word; the mash moves on only when the frame
        // is finished.
        ASSERT_EQ(psx_selfcheck_mash_override(&again), 1);
        ASSERT_EQ(got, word) << "frame " << f;
        ASSERT_EQ(again, word);
        psx_selfcheck_finish_frame(0);
    }
    // Guards against a run that agrees only because hardly anything was pressed.
    EXPECT_GT(presses, 50);
    EXPECT_EQ(status().mash_edges, edges);
    // Without the mash the live input stays.
    SetUp();
    start({});
    uint16_t w = 0;
    EXPECT_EQ(psx_selfcheck_mash_override(&w), 0);
}

using SelfcheckMachine = StateTest;

TEST_F(SelfcheckMachine, RealRowsIgnoreOnlyThePc) {
    CPUState a = g_ctx, b = g_ctx;
    a.pc = 0x80010000u;
    b.pc = 0x80020000u;
    SelfcheckRow ra, rb;
    // The rows are compared with memcmp, so padding and any bytes the capture doesn't write must
    // start out equal.
    std::memset(&ra, 0, sizeof ra);
    std::memset(&rb, 0, sizeof rb);
    psx_selfcheck_capture_digests(&a, &ra);
    psx_selfcheck_capture_digests(&b, &rb);
    EXPECT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0);
    // One flipped register bit must reach the cpu digest and leave the ram digest alone, which
    // shows that the equality above isn't due to a capture that ignores the context.
    b.gpr[4] ^= 1;
    psx_selfcheck_capture_digests(&b, &rb);
    EXPECT_NE(ra.core.cpu, rb.core.cpu);
    EXPECT_EQ(ra.core.ram, rb.core.ram);
}

}  // namespace
