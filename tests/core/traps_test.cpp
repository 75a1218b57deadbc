// Guest traps: the fatal reports, the unresolved-dispatch path (special targets, the jump-stub follower, fail-fast
// on and off, the misaligned report), the bail ledger and the return-address tripwire.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/psx_memory.h"
#include "core/traps.h"
#include "core_fakes.h"
#include "exc_fixture.h"
#include "support/test_tmp.h"
#include "psx_safe_point_slow.h"

namespace {

// MIPS encodings of the instructions the stubs use.
constexpr uint32_t JR(uint32_t rs) { return (rs << 21) | 0x08; }
// Only 26 bits of the word address fit, so the top four address bits are lost; the follower has to
// take them from the stub's own segment. J(0x00023450) executed at 0x80010000 therefore leads to
// 0x80023450.
constexpr uint32_t J(uint32_t target) { return (2u << 26) | ((target >> 2) & 0x03FFFFFFu); }
// The immediate is masked, so callers can pass 0x8000 or 0xFFFF directly. LUI, ORI and LW below do
// not mask: an immediate above 0xFFFF would spill into their register fields.
constexpr uint32_t ADDIU(uint32_t rt, uint32_t rs, uint32_t imm) { return (9u << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }
constexpr uint32_t LUI(uint32_t rt, uint32_t imm) { return (0xFu << 26) | (rt << 16) | imm; }
constexpr uint32_t ORI(uint32_t rt, uint32_t rs, uint32_t imm) { return (0xDu << 26) | (rs << 21) | (rt << 16) | imm; }
constexpr uint32_t SLL(uint32_t rd, uint32_t rt, uint32_t sa) { return (rt << 16) | (rd << 11) | (sa << 6); }
constexpr uint32_t ADDU(uint32_t rd, uint32_t rs, uint32_t rt) { return (rs << 21) | (rt << 16) | (rd << 11) | 0x21; }
constexpr uint32_t ADD(uint32_t rd, uint32_t rs, uint32_t rt) { return (rs << 21) | (rt << 16) | (rd << 11) | 0x20; }
constexpr uint32_t LW(uint32_t rt, uint32_t base, uint32_t off) { return (0x23u << 26) | (base << 21) | (rt << 16) | off; }
enum : uint32_t { T0 = 8, T1 = 9, T2 = 10, A0 = 4, V0 = 2, RA = 31 };

// Fixture for the trap tests. Trap state lives in process-wide globals, an environment variable
// and the working directory, so SetUp puts each of these into a known state. The fake fatal
// handler records its message and returns, which lets a test go on after a stop and count the
// reports.
class Traps : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        exc_install_debug_reports();
        // Must be read before the next line changes it; TearDown returns here, since the working
        // directory is shared by the whole process.
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(tovrik_test_dir());  // a real crash report lands in the scratch folder
        // With the variable unset, fail-fast is on. Each change of the variable in these tests is
        // followed by the env reset so that the next dispatch sees the new setting.
        unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        psx_unknown_dispatch_env_reset();
        psx_bail_ledger_reset();
        psx_ra_tripwire_reset();
        g_sentinel_reach_traps = 0;
        g_pc0_reason = 0;
    }
    void TearDown() override {
        unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        psx_unknown_dispatch_env_reset();
        std::filesystem::current_path(old_cwd_);
        CoreTest::TearDown();
    }
    // Stores the words at consecutive guest addresses, four bytes apart, through the normal guest
    // write path.
    void put(uint32_t addr, const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); i++) psx_write_word(addr + 4 * uint32_t(i), words[i]);
    }
    // Turns fail-fast off for the rest of the test. A test that wants the stop back has to unset
    // the variable and call the env reset itself, as SpecialTargets does.
    void survive() {
        setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
        psx_unknown_dispatch_env_reset();
    }
    std::filesystem::path old_cwd_;
};

TEST_F(Traps, ReportsNameTheTrapAndItsPc) {
    ctx.pc = 0x80012344;
    psx_break(&ctx, 0x1C00);
    ctx.pc = 0xBFC00F00;
    psx_arith_overflow(&ctx);
    ASSERT_EQ(g_fake.fatal.size(), 2u);
    // The break code is printed with five hex digits, so 0x1C00 appears as 0x01C00.
    EXPECT_EQ(g_fake.fatal[0], "BREAK @ PC=0x80012344, code=0x01C00");
    EXPECT_EQ(g_fake.fatal[1], "OVERFLOW @ PC=0xBFC00F00");
}

TEST_F(Traps, AddressErrorShowsTheTitlesCallbackTable) {
    // Twelve distinct words: the report prints the first eleven as entries [0] to [10] and the
    // twelfth, 0xA000000B at 0x800DFF0C, as the mask.
    for (uint32_t i = 0; i < 12; i++) psx_write_word(0x800DFEE0u + 4 * i, 0xA0000000u + i);
    ctx.gpr[RA] = 0x80011110;
    ctx.gpr[16] = 0x5;
    psx_unaligned_access(&ctx, 0x80100003, 0x80012000);
    ASSERT_EQ(g_fake.fatal.size(), 1u);
    const std::string& m = g_fake.fatal[0];
    // rfind with position 0 can only match at the start, so a result of 0 means the message begins
    // with this text; the same idiom is used for the other reports.
    EXPECT_EQ(m.rfind("ADEL: addr=0x80100003 PC=0x80012000 ra=0x80011110 v0=0x00000000 a0=0x00000000 "
                      "t9=0x00000000 (hit #1)\n  Callback table at 0x800DFEE0: [0]=0xA0000000",
                      0),
              0u)
        << m;
    EXPECT_NE(m.find(" [10]=0xA000000A\n  Mask=0xA000000B s0=0x00000005 s1=0x00000000 s2=0x00000000"), std::string::npos)
        << m;
}

// Each recognised stub sends the dispatcher on without running code.
TEST_F(Traps, JumpStubFollower) {
    // The immediates are chosen to tell sign extension from zero extension. After lui 0x8003, ori
    // 0x8000 gives 0x80038000, while addiu 0x8000 adds 0xFFFF8000 and gives 0x80028000.
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        uint32_t next;
        int side_reg;  // register the stub's delay slot sets, or -1
        uint32_t side_value;
    } cases[] = {
        {"jr ra goes to the current ra", {JR(RA), 0}, 0x80045678, -1, 0},
        {"j keeps the target's segment", {J(0x00023450), 0}, 0x80023450, -1, 0},
        {"addiu/jr with an addiu delay slot", {ADDIU(T0, 0, 0x8000), JR(T0), ADDIU(V0, 0, 0xFFFF)}, 0xFFFF8000, V0,
         0xFFFFFFFF},
        {"addiu/jr whose delay slot writes r0 is not followed into r0", {ADDIU(T0, 0, 0x10), JR(T0), ADDIU(0, 0, 5)}, 0x10,
         0, 0},
        {"lui/ori/jr", {LUI(T0, 0x8003), ORI(T0, T0, 0x8000), JR(T0)}, 0x80038000, -1, 0},
        {"lui/addiu/jr sign-extends", {LUI(T0, 0x8003), ADDIU(T0, T0, 0x8000), JR(T0)}, 0x80028000, -1, 0},
        {"jump table with a nop before the jr",
         {LUI(T1, 0x8002), ADDIU(T1, T1, 0x0100), SLL(T2, A0, 2), ADDU(T1, T1, T2), LW(T1, T1, 0), 0, JR(T1)},
         0x80031234, -1, 0},
        {"jump table with add and the jr right after the lw",
         {LUI(T1, 0x8002), ORI(T1, T1, 0x0100), SLL(T2, A0, 2), ADD(T1, T1, T2), LW(T1, T1, 0), JR(T1)}, 0x80031234,
         -1, 0},
    };
    // Entry 3 of the jump table at 0x80020100. With a0 = 3 the stub computes 3 << 2 = 12 and loads
    // from 0x8002010C.
    psx_write_word(0x80020100u + 4 * 3, 0x80031234u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what a longer stub left behind. The longest stub has seven words, so the eighth
        // stays a nop and serves as the delay slot of its jr.
        for (uint32_t i = 0; i < 8; i++) psx_write_word(0x80010000u + 4 * i, 0);
        put(0x80010000, c.words);
        ctx.gpr[RA] = 0x80045678;
        ctx.gpr[A0] = 3;
        ctx.gpr[V0] = 0;
        ctx.gpr[0] = 0;
        // Starting from 0 shows that the follower itself wrote the continuation.
        ctx.pc = 0;
        psx_unknown_dispatch(&ctx, 0x80010000, 0x00010000);
        EXPECT_EQ(ctx.pc, c.next);
        if (c.side_reg >= 0) {
            EXPECT_EQ(ctx.gpr[c.side_reg], c.side_value);
        }
        // Fail-fast is on here, so a stub that was not recognised would show up as a stop and a
        // record.
        EXPECT_TRUE(g_fake.fatal.empty());
        EXPECT_TRUE(g_fake.unknown_records.empty());
    }
}

// A fetch from the scratchpad or an I/O port is the console's bus error on instruction fetch, raised in the guest
// at the fetched address before anything reads there (a stub in the scratchpad is not followed, the MDEC's data port
// is not read); the unmapped space just past them still stops.
TEST_F(Traps, FetchFromTheScratchpadOrAnIoPortRaisesABusError) {
    // If this stub were followed, pc would become ra, 0x80045678, instead of the exception vector.
    psx_write_word(0x1F800000u, JR(RA));
    struct Case {
        uint32_t target;
        // Bit 22 of the status register selects the vector: set, as in 0x0040000D, it gives the
        // ROM vector 0xBFC00180; clear, the RAM vector 0x80000080.
        uint32_t sr, vector;
    } cases[] = {
        {0x1F800000u, 0x0000000Du, 0x80000080u}, {0x9F8003FCu, 0x0000000Du, 0x80000080u},
        {0x1F801820u, 0x0040000Du, 0xBFC00180u}, {0xBF801070u, 0x0000000Du, 0x80000080u},
        {0x1F803FFCu, 0x0000000Du, 0x80000080u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.target);
        ctx.cop0[12] = c.sr;
        // The branch-delay bit is set beforehand so that the check below proves the exception
        // clears it: a fetch fault at the target is not in a delay slot.
        ctx.cop0[13] = 0x80000000u;
        ctx.gpr[RA] = 0x80045678;
        ctx.pc = 0;
        g_fake.mdec_reads.clear();
        g_fake.sio_reads.clear();
        psx_unknown_dispatch(&ctx, c.target, c.target & 0x1FFFFFFFu);
        EXPECT_EQ(ctx.pc, c.vector);
        // Bits 2 to 6 of the cause register hold the exception code; 6 is a bus error on
        // instruction fetch.
        EXPECT_EQ((ctx.cop0[13] >> 2) & 31, 6u);
        EXPECT_EQ(ctx.cop0[13] & 0x80000000u, 0u);
        EXPECT_EQ(ctx.cop0[14], c.target);
        // Entering an exception shifts the mode and interrupt-enable pairs left by two and clears
        // the lowest pair: 0x0D becomes 0x34.
        EXPECT_EQ(ctx.cop0[12] & 0x3Fu, (c.sr & 0xFu) << 2);
        EXPECT_TRUE(g_fake.mdec_reads.empty() && g_fake.sio_reads.empty()) << "no device register read";
        EXPECT_TRUE(g_fake.fatal.empty());
    }
    // One word past the last address in the table, 0x1F803FFC, which still raised the guest
    // exception.
    psx_unknown_dispatch(&ctx, 0x1F804000u, 0x1F804000u);
    ASSERT_EQ(g_fake.fatal.size(), 1u);
    EXPECT_EQ(g_fake.fatal[0].rfind("FAIL-FAST unknown dispatch: addr=0x1F804000", 0), 0u);
}

TEST_F(Traps, UnrecognisedCodeStopsUnlessFailFastIsOff) {
    put(0x80010000, {ADDIU(T0, 0, 4), ADDU(V0, V0, T0), 0});  // ordinary code, not a stub
    ctx.gpr[RA] = 0x80011111;
    ctx.gpr[A0] = 0xA0;
    ctx.gpr[5] = 0xA1;
    // A nonzero pc, set again before the second run, makes the cleared pc visible there.
    ctx.pc = 0x1234;
    psx_unknown_dispatch(&ctx, 0x80010000, 0x00010000);
    ASSERT_EQ(g_fake.fatal.size(), 1u);
    EXPECT_EQ(g_fake.fatal[0].rfind("FAIL-FAST unknown dispatch: addr=0x80010000 phys=0x00010000 ra=0x80011111 "
                                    "a0=0x000000A0 a1=0x000000A1 \xE2\x80\x94 see psx_last_run_report.json\n",
                                    0),
              0u);
    EXPECT_EQ(g_fake.crash_dumps, std::vector<std::string>{"fail_fast_unknown_dispatch"});
    // The address is recorded whether or not the dispatch stops; the second half expects the same
    // record.
    EXPECT_EQ(g_fake.unknown_records, std::vector<uint32_t>{0x80010000u});

    // Drops the stop, dump and record of the first half so that the second half can check for
    // exact contents.
    g_fake = CoreFakes{};
    survive();
    ctx.pc = 0x1234;
    psx_unknown_dispatch(&ctx, 0x80010000, 0x00010000);
    EXPECT_TRUE(g_fake.fatal.empty());
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4);
    EXPECT_EQ(g_fake.unknown_records, std::vector<uint32_t>{0x80010000u});
}

TEST_F(Traps, SpecialTargets) {
    // The exception sentinel inside a delivered handler unwinds the delivery.
    // (No delivery is running here, so the real unwind refuses with a stop; that it was asked is what counts.)
    g_psx_in_exception = 1;
    // Each change of the in-exception flag here is followed by this refold, before the next
    // dispatch.
    psx_safe_point_slow_refold();
    ctx.pc = 0x80001000;
    // The unwind checks compare with this baseline, so events already in the list do not matter.
    size_t unwinds = g_exc.restore_events.size();
    psx_unknown_dispatch(&ctx, PSX_EXCEPTION_SENTINEL, 0x48);
    EXPECT_EQ(g_exc.restore_events.size(), unwinds + 1) << "the delivery's unwind was requested";
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_sentinel_reach_traps, 0u);

    // Outside a handler it is counted and then treated like any address (its word is a nop: unresolved).
    g_psx_in_exception = 0;
    psx_safe_point_slow_refold();
    // Without this the unresolved sentinel would end in a fail-fast stop.
    survive();
    psx_write_word(PSX_EXCEPTION_SENTINEL, 0);
    ctx.pc = 0x80001000;
    psx_unknown_dispatch(&ctx, PSX_EXCEPTION_SENTINEL, 0x48);
    EXPECT_EQ(g_exc.restore_events.size(), unwinds + 1) << "no unwind outside a handler";
    EXPECT_EQ(g_sentinel_reach_traps, 1u);
    // Comparing the whole list also shows that the earlier dispatch inside the handler left no
    // record.
    EXPECT_EQ(g_fake.unknown_records, std::vector<uint32_t>{PSX_EXCEPTION_SENTINEL});
    EXPECT_EQ(ctx.pc, 0u);

    // Target 0 and the key 0xE10 leave the resume PC 0 without a record or a stop, fail-fast or not.
    unsetenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    psx_unknown_dispatch_env_reset();
    // The sentinel's record above would otherwise fail the check for an empty list at the end.
    g_fake = CoreFakes{};
    g_pc0_reason = 0;
    ctx.pc = 0x80001000;
    psx_unknown_dispatch(&ctx, 0, 0);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4);
    g_pc0_reason = 0;
    ctx.pc = 0x80001000;
    psx_unknown_dispatch(&ctx, 0x80000E10, 0xE10);
    EXPECT_EQ(ctx.pc, 0u);
    // Both targets clear pc, but only target 0 sets the reason; the key 0xE10 leaves it as it was.
    EXPECT_EQ(g_pc0_reason, 0);
    EXPECT_TRUE(g_fake.fatal.empty());
    EXPECT_TRUE(g_fake.unknown_records.empty());
}

TEST_F(Traps, MisalignedTargetReportsRegistersAndWhereRamHoldsIt) {
    // The report searches RAM for the target and for its form with the low two bits cleared, so
    // one word of each is planted at separate addresses.
    psx_write_word(0x80050000, 0x80012342);  // a pointer to the bad target
    psx_write_word(0x80050010, 0x80012340);  // and one to its aligned form
    ctx.pc = 0x80012342;
    ctx.gpr[RA] = 0x80010008;
    ctx.cop0[12] = 0x401;
    ::testing::internal::CaptureStderr();
    psx_unknown_dispatch(&ctx, 0x80012342, 0x00012342);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(g_fake.fatal.size(), 1u);
    const std::string& m = g_fake.fatal[0];
    // The same text goes to stderr and to the fatal handler.
    EXPECT_EQ(err, m);
    EXPECT_EQ(m.rfind("DISPATCH FATAL: misaligned target 0x80012342\n  aligned form: 0x80012340\n"
                      "  physical:     0x00012342\n  cpu->pc:      0x80012342\n  $ra:          0x80010008\n",
                      0),
              0u)
        << m;
    EXPECT_NE(m.find("  COP0_SR:      0x00000401\n"), std::string::npos);
    EXPECT_NE(m.find("\n  dispatch_tail (last 0 of 0):\n"), std::string::npos);
    // The hit must follow the heading directly, so these checks fail if an earlier RAM word holds
    // the same value.
    EXPECT_NE(m.find("\n  RAM scan for 0x80012342:\n    RAM[0x80050000] = 0x80012342\n"), std::string::npos) << m;
    EXPECT_NE(m.find("\n  RAM scan for 0x80012340:\n    RAM[0x80050010] = 0x80012340\n"), std::string::npos) << m;
    EXPECT_TRUE(g_fake.unknown_records.empty());
}

TEST_F(Traps, BailLedgerCountsPairsAndOverflowsIntoTheHomeSlot) {
    s_frame_count = 77;
    // Site ra multiples of 1024 with wild PC 0x1E4 all share home slot 1020, so probing wraps past the end.
    const uint32_t wild_pc = 0x1E4;
    // The pairs differ only in their site address. The first sixteen fill slots 1020 to 1023 and
    // then 0 to 11; the seventeenth finds all sixteen probed slots taken and is added to the home
    // slot's count without becoming a new pair.
    for (uint32_t i = 0; i < 17; i++) psx_bail_record(0x80000000u + 1024u * i, 0x801FFF00, wild_pc, 0x801FFE00);
    psx_bail_record(0x80000000u, 0x801FFF00, wild_pc, 0x801FFE00);  // the first pair again

    // Nonzero starting values show that the call writes the outputs. After the reset below they
    // still hold the earlier results, so reading zeros there proves the same.
    uint32_t ra = 1, wild = 1, ssp = 1, gsp = 1, unique = 0;
    uint64_t count = 0;
    psx_bail_ledger_top(&ra, &wild, &ssp, &gsp, &count, &unique);
    EXPECT_EQ(unique, 16u) << "the 17th pair found no free slot among 16";
    EXPECT_EQ(ra, 0x80000000u);
    EXPECT_EQ(wild, wild_pc);
    EXPECT_EQ(count, 3u) << "home slot: its own pair twice plus the overflowing 17th";
    EXPECT_EQ(ssp, 0x801FFF00u);
    EXPECT_EQ(gsp, 0x801FFE00u);
    EXPECT_EQ(g_bail_ledger[1020].count, 3u);
    // The sixteenth pair lands 15 slots after home: 1020 + 15 = 1035, which wraps at 1024 to 11.
    EXPECT_EQ(g_bail_ledger[11].site_ra, 0x80000000u + 1024u * 15) << "probing wraps forward from home";
    EXPECT_EQ(g_bail_first_site_ra, 0x80000000u);
    EXPECT_EQ(g_bail_first_frame, 77u);
    // Every output pointer may be null.
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    psx_bail_ledger_reset();
    psx_bail_ledger_top(&ra, &wild, &ssp, &gsp, &count, &unique);
    EXPECT_EQ(ra | wild | ssp | gsp | unique, 0u);
    EXPECT_EQ(count, 0u);
    // The frame counter is a global that this fixture's own SetUp and TearDown do not restore.
    s_frame_count = 0;
}

TEST_F(Traps, RaTripwireLatchesOnce) {
    ctx.gpr[RA] = 1;
    // The second argument is the previous ra. The tripwire fires when ra has become 1 from some
    // other value, so 1 to 1 must leave the latch open.
    psx_ra_tripwire(&ctx, 1, 0x80010000, 7);  // ra was already 1: not a transition
    EXPECT_EQ(g_ra_tw_latched, 0);
    ctx.gpr[29] = 0x801FFF00;
    psx_ra_tripwire(&ctx, 0x80012340, 0x80010004, 2);
    // Also a transition to 1, but the latch is taken: the site, pc, previous ra and sp below must
    // all be those of the call before.
    psx_ra_tripwire(&ctx, 0x80099999, 0x80010008, 3);
    EXPECT_EQ(g_ra_tw_latched, 1);
    EXPECT_EQ(g_ra_tw_site, 2u);
    EXPECT_EQ(g_ra_tw_pc, 0x80010004u);
    EXPECT_EQ(g_ra_tw_prev_ra, 0x80012340u);
    EXPECT_EQ(g_ra_tw_sp, 0x801FFF00u);
    psx_write_word(0x80001000, 0xCAFEF00D);
    EXPECT_EQ(traps_parity_rw(&ctx, 0x80001000), 0xCAFEF00Du);
}

}  // namespace
