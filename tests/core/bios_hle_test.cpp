// BIOS high-level emulation: the plan, the B0 event functions over a guest event table, the boot skip and the call
// ring.
#include <vector>

#include "core/bios_hle.h"
#include "core_fakes.h"
#include "cpu/interp_api.h"
#include "psx_bios_backend.h"

namespace {

// Runs the BIOS call emulation against a four-block event table built in guest RAM, with a
// recording backend standing where the compiled kernel would be. SetUp activates that backend,
// writes the table's address and byte size to low RAM, and then configures emulation, since
// activation clears the hook. Tests load the argument registers, go through bios_hle_dispatch, and
// compare v0, charged cycles, the blocks' status words and the newest ring record. Handler calls
// reach the assertions through g_calls, which the backend callback fills.
constexpr uint32_t kTable = 0x80008000u;
constexpr uint32_t kBlocks = 4;
constexpr uint32_t kAnchor = 0xBFC0D000u, kShell = 0x00030000u;
constexpr uint32_t kCaller = 0x80012340u;

// Blocks lie 28 bytes apart; the tests use the words at 0 (class), 4 (status), 8 (spec), 12 (mode)
// and 16 (handler). For example, block(2, 4) is 0x80008000 + 56 + 4 = 0x8000803C.
uint32_t block(uint32_t i, uint32_t field) { return kTable + 28 * i + field; }

// Guest calls made into the active backend: target, return address, and ra while the callee runs.
struct GuestCall {
    uint32_t target, ret, ra;
};
std::vector<GuestCall> g_calls;
void record_dispatch(CPUState*, uint32_t) {}
// ra has to be captured here, during the call: the dispatcher puts the caller's value back before
// it returns, so a later look would miss it. No guest code runs, the callback just returns.
void record_dispatch_call(CPUState* ctx, uint32_t target, uint32_t ret) { g_calls.push_back({target, ret, ctx->gpr[31]}); }
PsxBiosImage g_test_image;
PsxBiosBackend g_test_backend;

class BiosHleTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        psx_hle_ring_reset();
        g_calls.clear();
        // Image and backend are globals, so both are rebuilt from defaults to keep one test's
        // values out of the next.
        g_test_image = PsxBiosImage{};
        g_test_image.deliver_event_ret = kAnchor;
        g_test_image.shell_entry_phys = kShell;
        g_test_image.name = "TESTBIOS";
        g_test_backend = PsxBiosBackend{};
        g_test_backend.image = &g_test_image;
        g_test_backend.dispatch = record_dispatch;
        g_test_backend.dispatch_call = record_dispatch_call;
        ASSERT_EQ(psx_bios_activate(&g_test_backend), 1);
        EXPECT_EQ(g_psx_bios_hle_hook, nullptr) << "activation switches high-level emulation off";
        psx_write_word(0x80000120u, kTable);
        // The size is in bytes, 4 * 28 = 112. It is read at call time: a later test rewrites this
        // word after configuration and the next call obeys it.
        psx_write_word(0x80000124u, kBlocks * 28);
        // The first argument asks for event emulation, the second for the boot skip. This must
        // follow activation, which would otherwise reset the hook it installs.
        psx_bios_hle_configure(1, 1);
        ctx.gpr[31] = kCaller;
    }
    void TearDown() override {
        // The hook and the active backend are process-wide, so both are cleared before the base
        // fixture tears down.
        psx_bios_hle_configure(0, 0);
        psx_bios_active = nullptr;
        CoreTest::TearDown();
    }
    void set_block(uint32_t i, uint32_t cls, uint32_t status, uint32_t spec, uint32_t mode, uint32_t handler) {
        psx_write_word(block(i, 0), cls);
        psx_write_word(block(i, 4), status);
        psx_write_word(block(i, 8), spec);
        psx_write_word(block(i, 12), mode);
        psx_write_word(block(i, 16), handler);
    }
    // A B0 call: (handled, v0, cycles charged).
    struct Result {
        int handled;
        uint32_t v0;
        uint64_t cycles;
    };
    // Follows the BIOS convention: function number in register 9, arguments in registers 4 to 7,
    // result in register 2. Register 2 is seeded with 0xDEAD so that a call which is not handled
    // can be seen to leave it alone.
    Result b0(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        ctx.gpr[9] = fn;
        ctx.gpr[4] = a0, ctx.gpr[5] = a1, ctx.gpr[6] = a2, ctx.gpr[7] = a3;
        ctx.gpr[2] = 0xDEAD;
        const uint64_t t0 = psx_get_cycle_count();
        const int handled = bios_hle_dispatch(&ctx, 0xB0);
        return {handled, ctx.gpr[2], psx_get_cycle_count() - t0};
    }
    // Ring entries are addressed by absolute sequence number and psx_hle_ring_seq() is the next
    // one to be given out, so the newest is one below it. At least one call must have been
    // recorded, or the subtraction wraps.
    PsxHleCallRecord last() {
        PsxHleCallRecord r{};
        EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1, &r), 1);
        return r;
    }
};

// A feature counts as unavailable when it was asked for and its anchor is zero. A boot skip that
// is merely not permitted is off without being reported unavailable, and event emulation brings
// the skip along by itself when the intro is not kept.
TEST_F(BiosHleTest, PlanFollowsRequestsAndAnchors) {
    struct Case {
        const char* name;
        PsxBiosHleRequest req;  // event, keep intro, boot requested, deliver anchor, shell anchor, boot permitted
        PsxBiosHlePlan want;    // event on, boot on, event unavailable, boot unavailable
    } cases[] = {
        {"built-in backend without a DeliverEvent anchor", {1, 1, 0, 0, 1, 1}, {0, 0, 1, 0}},
        {"event HLE with its anchor, intro kept", {1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},
        {"event HLE skips the intro unless kept", {1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},
        {"boot skip without a shell anchor", {0, 0, 1, 0, 0, 1}, {0, 0, 0, 1}},
        {"boot skip not permitted", {0, 0, 1, 1, 1, 0}, {0, 0, 0, 0}},
        {"nothing requested", {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Seeding with 9 exposes any field the planner fails to write, since the expected values
        // are 0 or 1.
        PsxBiosHlePlan p{9, 9, 9, 9};
        psx_bios_hle_plan(&p, &c.req);
        EXPECT_EQ(p.event_hle_on, c.want.event_hle_on) << c.name;
        EXPECT_EQ(p.boot_skip_on, c.want.boot_skip_on) << c.name;
        EXPECT_EQ(p.event_hle_unavailable, c.want.event_hle_unavailable) << c.name;
        EXPECT_EQ(p.boot_skip_unavailable, c.want.boot_skip_unavailable) << c.name;
    }

    // Configuring without the anchor keeps event HLE off whatever is asked.
    psx_bios_image.deliver_event_ret = 0;
    // The plan is made anew from the image at each configure call, so the anchor has to change
    // before the call to have an effect.
    psx_bios_hle_configure(1, 0);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    EXPECT_EQ(b0(0x08).handled, 0);
    psx_bios_image.deliver_event_ret = kAnchor;
    psx_bios_hle_configure(1, 0);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
    EXPECT_EQ(g_psx_bios_hle_hook, &bios_hle_dispatch);
}

TEST_F(BiosHleTest, OpenCloseTestEnableDisable) {
    // Status 0x1000 means disabled, which still occupies the block; only status 0 marks it free
    // for OpenEvent.
    for (uint32_t i = 0; i < kBlocks; ++i) set_block(i, 1, 0x1000, 0, 0, 0);
    Result full = b0(0x08, 0xF0000001, 0x20, 0x2000, 0);
    EXPECT_EQ(full.handled, 1);
    EXPECT_EQ(full.v0, 0xFFFFFFFFu) << "every block in use";
    EXPECT_EQ(full.cycles, 6u * kBlocks + 40) << "and every block examined is charged";

    // With block 2 freed, the scan stops at the third block: the handle is 0xF1000000 | 2 and the
    // charge 6 * 3 + 40 = 58, against 64 for the full table.
    psx_write_word(block(2, 4), 0);
    Result open = b0(0x08, 0xF0000003, 0x40, 0x1000, 0x80020000);
    EXPECT_EQ(open.v0, 0xF1000002u);
    EXPECT_EQ(open.cycles, 6u * 3 + 40);
    EXPECT_EQ(psx_read_word(block(2, 0)), 0xF0000003u);
    EXPECT_EQ(psx_read_word(block(2, 4)), 0x1000u) << "opened disabled";
    EXPECT_EQ(psx_read_word(block(2, 8)), 0x40u);
    EXPECT_EQ(psx_read_word(block(2, 12)), 0x1000u);
    EXPECT_EQ(psx_read_word(block(2, 16)), 0x80020000u);

    // Status moves between 0 free, 0x1000 disabled, 0x2000 enabled and 0x4000 ready. TestEvent
    // consumes readiness, taking 0x4000 back to 0x2000 and returning 1. EnableEvent reports 1 even
    // for a free block but must not bring it to life.
    struct Step {
        const char* name;
        uint32_t fn, status_before, v0, status_after, cycles;
    } steps[] = {
        {"TestEvent on an only-enabled block", 0x0B, 0x2000, 0, 0x2000, 40},
        {"TestEvent on a ready block", 0x0B, 0x4000, 1, 0x2000, 40},
        {"EnableEvent", 0x0C, 0x1000, 1, 0x2000, 40},
        {"EnableEvent on a free block", 0x0C, 0, 1, 0, 40},
        {"DisableEvent", 0x0D, 0x4000, 1, 0x1000, 40},
        {"CloseEvent", 0x09, 0x2000, 1, 0, 36},
    };
    for (const Step& s : steps) {
        // The status is planted before each step, so no row depends on the one above it.
        psx_write_word(block(1, 4), s.status_before);
        Result r = b0(s.fn, 0xF1000001);
        EXPECT_EQ(r.handled, 1) << s.name;
        EXPECT_EQ(r.v0, s.v0) << s.name;
        EXPECT_EQ(psx_read_word(block(1, 4)), s.status_after) << s.name;
        EXPECT_EQ(r.cycles, s.cycles) << s.name;
        EXPECT_EQ(last().outcome, PSX_HLE_EMULATED) << s.name;
    }
}

TEST_F(BiosHleTest, CallsLeftToTheCompiledKernel) {
    const uint32_t beyond = kTable + 28 * kBlocks + 4;  // the status word a handle past the table would name
    // Index 4 is the first one past the table. Ready status there would turn into 0x2000 on
    // TestEvent and 0 on CloseEvent, so an index used without a bound check would show.
    psx_write_word(beyond, 0x4000);
    // 27 bytes hold no whole block, and 28 + 0x1C000 bytes make 4097 blocks, as 0x1C000 is 4096 *
    // 28.
    struct Case {
        const char* name;
        uint32_t table_size, fn, a0;
    } cases[] = {
        {"handle past the table", kBlocks * 28, 0x0B, 0xF1000000u | kBlocks},
        {"close past the table", kBlocks * 28, 0x09, 0xF1000000u | kBlocks},
        {"WaitEvent", kBlocks * 28, 0x0A, 0xF1000001},
        {"an unknown function", kBlocks * 28, 0x3F, 0},
        {"table smaller than a block", 27, 0x08, 0},
        {"table too large to be the kernel's", 28 + 0x1C000, 0x08, 0},
    };
    for (const auto& c : cases) {
        psx_write_word(0x80000124u, c.table_size);
        Result r = b0(c.fn, c.a0);
        EXPECT_EQ(r.handled, 0) << c.name;
        // A declined call must leave the guest as it was, with v0 and the clock untouched, because
        // the kernel still has to carry it out. It is recorded in the ring all the same.
        EXPECT_EQ(r.v0, 0xDEADu) << c.name;
        EXPECT_EQ(r.cycles, 0u) << c.name;
        EXPECT_EQ(last().outcome, PSX_HLE_LEFT_TO_BIOS) << c.name;
        EXPECT_EQ(psx_read_word(beyond), 0x4000u) << c.name << ": nothing written past the table";
    }
}

TEST_F(BiosHleTest, DeliverEventCallsHandlersThroughTheAnchorAndMarksTheRest) {
    set_block(0, 0xF0000011, 0x2000, 0x20, 0x1000, 0x80021000);  // calls its handler
    set_block(1, 0xF0000011, 0x2000, 0x20, 0x2000, 0);           // marked ready
    set_block(2, 0xF0000011, 0x1000, 0x20, 0x2000, 0);           // disabled: untouched
    set_block(3, 0xF0000012, 0x2000, 0x20, 0x2000, 0);           // another class: untouched
    g_exec_phase = 1;
    Result r = b0(0x07, 0xF0000011, 0x20);
    EXPECT_EQ(r.handled, 1);
    EXPECT_EQ(r.v0, 0u);
    // Blocks that do not match are charged too: 12 * 4 + 36 = 84.
    EXPECT_EQ(r.cycles, 12u * kBlocks + 36);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].target, 0x80021000u);
    EXPECT_EQ(g_calls[0].ret, kAnchor);
    EXPECT_EQ(g_calls[0].ra, kAnchor) << "the handler returns to the anchor";
    EXPECT_EQ(ctx.gpr[31], kCaller) << "ra restored";
    EXPECT_EQ(g_exec_phase, 1);
    // A block whose handler is called stays enabled; only the mode 0x2000 block moves on to ready.
    EXPECT_EQ(psx_read_word(block(0, 4)), 0x2000u);
    EXPECT_EQ(psx_read_word(block(1, 4)), 0x4000u);
    EXPECT_EQ(psx_read_word(block(2, 4)), 0x1000u);
    EXPECT_EQ(psx_read_word(block(3, 4)), 0x2000u);
}

TEST_F(BiosHleTest, ChargesGoThroughTheGuestCycleScale) {
    // The scale divides the charge: TestEvent's 40 cycles become 40 / 4 = 10.
    psx_guest_cycle_scale_set(4);
    set_block(1, 0, 0x2000, 0, 0, 0);
    const Result r = b0(0x0B, 0xF1000001);
    EXPECT_EQ(r.handled, 1);
    EXPECT_EQ(r.cycles, 10u);
}

TEST_F(BiosHleTest, RingFoldsRepeatsAndForgetsOldRecords) {
    set_block(1, 0, 0x2000, 0, 0, 0);
    for (int i = 0; i < 50; ++i) b0(0x0B, 0xF1000001);
    EXPECT_EQ(psx_hle_ring_seq(), 1u) << "a tight polling loop is one record";
    PsxHleCallRecord r = last();
    EXPECT_EQ(r.repeat_count, 50u);
    EXPECT_EQ(r.vector, 0xB0u);
    EXPECT_EQ(r.function, 0x0Bu);
    EXPECT_EQ(r.a0, 0xF1000001u);
    EXPECT_EQ(r.ra, kCaller);
    EXPECT_EQ(r.result, 0u);
    EXPECT_GT(r.last_cycle, r.first_cycle);

    // Alternating calls fold too, as long as the match is among the last eight records.
    for (int i = 0; i < 10; ++i) {
        b0(0x0B, 0xF1000001);
        ctx.gpr[9] = 0x17;
        // Only the function register changes, so the arguments left by b0 make each A0 call
        // identical to the last. The twenty calls of this loop therefore add a single record.
        bios_hle_dispatch(&ctx, 0xA0);
    }
    EXPECT_EQ(psx_hle_ring_seq(), 2u);

    // Distinct calls take a record each; the ring holds the last 16384.
    for (uint32_t i = 0; i < PSX_HLE_RING_RECORDS + 10; ++i) {
        ctx.gpr[9] = i;
        bios_hle_dispatch(&ctx, 0xC0);
    }
    const uint64_t n = psx_hle_ring_seq();
    PsxHleCallRecord out{};
    EXPECT_EQ(psx_hle_ring_entry(n - PSX_HLE_RING_RECORDS, &out), 1);
    EXPECT_EQ(out.sequence, n - PSX_HLE_RING_RECORDS);
    EXPECT_EQ(psx_hle_ring_entry(n - PSX_HLE_RING_RECORDS - 1, &out), 0);
    EXPECT_EQ(psx_hle_ring_entry(n, &out), 0);
}

TEST_F(BiosHleTest, RecordsTheCurrentThread) {
    psx_write_word(0x80000108u, 0x80007000u);
    // The thread is found in two steps: the word at 0x80000108 points to a block whose first word
    // is the value recorded.
    psx_write_word(0x80007000u, 0x80007100u);
    ctx.gpr[9] = 0x3F;
    bios_hle_dispatch(&ctx, 0xC0);
    EXPECT_EQ(last().thread_tcb, 0x80007100u);
    psx_write_word(0x80000108u, 0x1F000000u);  // outside RAM
    // A different function number keeps this call from folding into the record just checked.
    ctx.gpr[9] = 0x3E;
    bios_hle_dispatch(&ctx, 0xC0);
    EXPECT_EQ(last().thread_tcb, 0u);
}

TEST_F(BiosHleTest, BootSkipFiresOnceAndNotAfterTheTitleStarted) {
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
    // A nonzero v0 shows that the skip itself writes the 0 expected below.
    ctx.gpr[2] = 0x55;
    EXPECT_EQ(bios_hle_dispatch(&ctx, kShell), 1);
    EXPECT_EQ(ctx.gpr[2], 0u);
    PsxHleCallRecord r = last();
    EXPECT_EQ(r.vector, kShell);
    EXPECT_EQ(r.function, 0u);
    EXPECT_EQ(r.outcome, PSX_HLE_BOOT_SKIP);
    const uint64_t seq = psx_hle_ring_seq();
    EXPECT_EQ(bios_hle_dispatch(&ctx, kShell), 0) << "once per configuration";
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0x1000), 0);
    EXPECT_EQ(psx_hle_ring_seq(), seq) << "other targets are not recorded";

    psx_bios_hle_configure(0, 1);
    g_fake_game_started = 1;
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);
    // A refusal does not use up the single skip: the same configuration still grants it once the
    // started flag is cleared.
    EXPECT_EQ(bios_hle_dispatch(&ctx, kShell), 0) << "the title has started";
    g_fake_game_started = 0;
    EXPECT_EQ(bios_hle_dispatch(&ctx, kShell), 1) << "a new configuration may skip again";

    psx_bios_image.shell_entry_phys = 0;
    psx_bios_hle_configure(0, 1);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0) << "no anchor, no boot skip";
}

}  // namespace
