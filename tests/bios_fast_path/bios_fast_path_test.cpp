// The hand-written disc-read routine: its frame and BCD position, the retry budgets, the event poll's charges, and
// the hand-over to the generated body. A small kernel stand-in answers the A0/B0 calls the routine makes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "psx_bios_backend.h"
#include "psx_contract.h"
#include "support/guest_machine.h"

extern "C" {
void OpenBIOS_func_1FC03A78(CPUState* ctx);
void psx_lle_OpenBIOS_func_1FC03A78(CPUState* ctx);
// The routine's link guard names the ROM it was written for; the test's own small ROM stands in for it.
extern const uint32_t OpenBIOS_rom_crc32_9C1E9108;
const uint32_t OpenBIOS_rom_crc32_9C1E9108 = 0x9C1E9108u;
}

namespace {

// A kernel whose exception handler (run at the vector, 0x80000080) acknowledges every interrupt and returns with
// RFE, as the BIOS's own does.
int g_handler_runs = 0;
void kernel_dispatch(CPUState* ctx, uint32_t target) {
    if (target != 0x80000080u) return;
    g_handler_runs++;
    psx_write_word(0x1F801070u, 0);
    ctx->gpr[26] = ctx->cop0[14];
    ctx->cop0[12] = (ctx->cop0[12] & ~0xFu) | ((ctx->cop0[12] >> 2) & 0xFu);
    psx_rfe_mark_escape();
    ctx->pc = ctx->gpr[26];
    psx_rfe_escape_check(ctx);
}
void kernel_dispatch_call(CPUState* ctx, uint32_t target, uint32_t) { kernel_dispatch(ctx, target); }
const PsxBiosImage kKernelImage = {0, 0, 0, 0, 0, 0x80000, 0, 0, "", "kernel", 0};
const PsxBiosBackend kKernel = {&kKernelImage, kernel_dispatch, kernel_dispatch_call, nullptr, 0, nullptr, 0, 0};

constexpr uint32_t kCaller = 0x80012340u, kSp = 0x801FFF00u;
constexpr uint32_t kSeekEvent = 0xF1000001u, kErrorEvent = 0xF1000002u, kOtherEvent = 0xF1000003u;

// The kernel words of the standard B0 call path that let a poll skip idle time.
void write_standard_b0_path() {
    psx_write_word(0xB0, 0x24082AA0u);
    psx_write_word(0xB4, 0x01000008u);
    psx_write_word(0xB8, 0);
    psx_write_word(0x49F8, 0xBFC0574Cu);
    const uint32_t words[8] = {0x3C080000u, 0x250849CCu, 0x00095080u, 0x01485020u,
                               0x8D4A0000u, 0x240800B0u, 0x01400008u, 0u};
    for (uint32_t i = 0; i < 8; ++i) psx_write_word(0x2AA0 + 4 * i, words[i]);
}

class FastPath : public ::testing::Test {
protected:
    void SetUp() override {
        tovrik_boot_guest_machine();
        psx_guest_cycle_scale_set(1);
        psx_cpu_state_init(&ctx);
        for (uint32_t r = 16; r < 24; ++r) ctx.gpr[r] = 0x5000 + r;
        ctx.gpr[29] = kSp;
        ctx.gpr[31] = kCaller;
        psx_write_word(0x4BE0, kSeekEvent);
        psx_write_word(0x4BD4, kErrorEvent);
        psx_write_word(0x4BD8, kOtherEvent);
        write_standard_b0_path();
    }

    // A kernel stand-in: seeks and reads fail `seek_fails` / `read_fails` times, events answer through `event`.
    struct Kernel {
        uint32_t seek_fails = 0, read_fails = 0;
        std::function<uint32_t(uint32_t handle)> event = [](uint32_t h) { return h == kSeekEvent ? 1u : 0u; };
        std::vector<uint32_t> errors;  // a1 of every A0 function 0xA1 call
        uint32_t seeks = 0, reads = 0;
        std::vector<uint32_t> seek_arg_bytes;  // the BCD position handed to the first seek
    };

    // Runs one read of `count` sectors from `first` the way the dispatcher would, up to the return to the caller.
    uint32_t read_sectors(uint32_t count, uint32_t first, Kernel& k) {
        ctx.gpr[4] = count;
        ctx.gpr[5] = first;
        ctx.gpr[6] = 0x80100000u;
        ctx.pc = 0;
        OpenBIOS_func_1FC03A78(&ctx);
        for (int steps = 0; steps < 400000 && ctx.pc != kCaller; ++steps) {
            const uint32_t fn = ctx.gpr[9];
            if (ctx.pc == 0xA0 && fn == 0x78) {
                if (k.seeks++ == 0)
                    for (uint32_t i = 0; i < 3; ++i) k.seek_arg_bytes.push_back(psx_read_byte(ctx.gpr[4] + i));
                ctx.gpr[2] = k.seek_fails ? (k.seek_fails--, 0u) : 1u;
            } else if (ctx.pc == 0xA0 && fn == 0x7E) {
                k.reads++;
                ctx.gpr[2] = k.read_fails ? (k.read_fails--, 0u) : 1u;
            } else if (ctx.pc == 0xA0 && fn == 0xA1) {
                EXPECT_EQ(ctx.gpr[4], 0x44u);
                k.errors.push_back(ctx.gpr[5]);
                ctx.gpr[2] = 0;
            } else if (ctx.pc == 0xB0 && fn == 0x0B) {
                ctx.gpr[2] = k.event(ctx.gpr[4]);
            }
            if (ctx.pc == 0xA0 || ctx.pc == 0xB0) ctx.pc = ctx.gpr[31];
            OpenBIOS_func_1FC03A78(&ctx);
        }
        EXPECT_EQ(ctx.pc, kCaller) << "the routine returned to its caller";
        return ctx.gpr[2];
    }

    CPUState ctx{};
};

TEST_F(FastPath, EntryBuildsTheFrameAndTheBcdPosition) {
    struct Case {
        uint32_t first;
        std::vector<uint32_t> bcd;  // minute, second, frame
    } cases[] = {
        {0, {0x00, 0x02, 0x00}},
        {4500 * 12 + 75 * 34 + 56 - 150, {0x12, 0x34, 0x56}},
        {4500 * 99 + 75 * 59 + 74 - 150, {0x99, 0x59, 0x74}},
    };
    for (const Case& c : cases) {
        SetUp();
        Kernel k;
        EXPECT_EQ(read_sectors(3, c.first, k), 3u) << c.first;
        EXPECT_EQ(k.seek_arg_bytes, c.bcd) << c.first;
    }

    // One entry, stopped at its first call: the frame as the BIOS lays it out, and the fixed charge.
    SetUp();
    ctx.gpr[4] = 7, ctx.gpr[5] = 0, ctx.gpr[6] = 0x80100000u;
    const uint64_t t0 = psx_get_cycle_count();
    OpenBIOS_func_1FC03A78(&ctx);
    EXPECT_EQ(psx_get_cycle_count() - t0, 32u);
    const uint32_t sp = kSp - 64;
    EXPECT_EQ(ctx.gpr[29], sp);
    EXPECT_EQ(psx_read_word(sp + 60), kCaller);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(psx_read_word(sp + 28 + 4 * i), 0x5010u + i) << "s" << i;
    EXPECT_EQ(psx_read_word(sp + 72), 0x80100000u) << "a2 in the caller's frame";
    EXPECT_EQ(ctx.gpr[16], 7u);
    EXPECT_EQ(ctx.gpr[17], 99999u);
    EXPECT_EQ(ctx.gpr[18], 10u);
    EXPECT_EQ(ctx.gpr[4], sp + 16) << "seek argument: the BCD position";
    EXPECT_EQ(ctx.pc, 0xA0u);
    EXPECT_EQ(ctx.gpr[9], 0x78u);
    EXPECT_EQ(ctx.gpr[31], 0xBFC03B78u);
}

TEST_F(FastPath, SuccessRestoresTheCallersRegisters) {
    Kernel k;
    EXPECT_EQ(read_sectors(5, 1000, k), 5u) << "the sector count";
    EXPECT_EQ(ctx.gpr[29], kSp);
    for (uint32_t r = 16; r < 24; ++r) EXPECT_EQ(ctx.gpr[r], 0x5000u + r) << r;
    EXPECT_EQ(k.reads, 1u);
    EXPECT_TRUE(k.errors.empty());
}

TEST_F(FastPath, RetryBudgetsAndErrors) {
    struct Case {
        const char* name;
        uint32_t seek_fails, read_fails;
        std::function<uint32_t(uint32_t)> event;
        std::vector<uint32_t> errors;
        uint32_t result;
    } cases[] = {
        {"seek fails 99,998 times, then succeeds", 99998, 0, nullptr, {}, 4},
        {"seek fails 99,999 times", 99999, 0, nullptr, {11}, 0xFFFFFFFFu},
        {"read fails 99,999 times", 0, 99999, nullptr, {12}, 0xFFFFFFFFu},
        {"error event while the seek completes", 0, 0, [](uint32_t h) { return h == kErrorEvent ? 1u : 0u; }, {12},
         0xFFFFFFFFu},
        {"other event while reading", 0, 0,
         [n = 0](uint32_t h) mutable { return h == kSeekEvent ? (n++ == 0 ? 1u : 0u) : h == kOtherEvent ? 1u : 0u; },
         {23}, 0xFFFFFFFFu},
        {"error event while reading restarts nine times", 0, 0,
         [n = 0](uint32_t h) mutable {
             // Seek completion (odd calls) succeeds, read completion never does, the error event always fires.
             if (h == kSeekEvent) return (n++ % 2 == 0) ? 1u : 0u;
             return h == kErrorEvent ? 1u : 0u;
         },
         {22, 22, 22, 22, 22, 22, 22, 22, 22, 22, 12}, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SetUp();
        Kernel k;
        k.seek_fails = c.seek_fails;
        k.read_fails = c.read_fails;
        if (c.event) k.event = c.event;
        EXPECT_EQ(read_sectors(4, 16, k), c.result) << c.name;
        EXPECT_EQ(k.errors, c.errors) << c.name;
        EXPECT_EQ(ctx.gpr[29], kSp) << c.name;
    }
}

TEST_F(FastPath, PollChargesSkipIdleTimeOnlyOnTheStandardKernelPath) {
    // Drive the routine to its poll: the seek completes, then no event fires while the read runs.
    auto to_poll = [&] {
        ctx.gpr[4] = 1, ctx.gpr[5] = 16, ctx.gpr[6] = 0x80100000u, ctx.pc = 0;
        OpenBIOS_func_1FC03A78(&ctx);  // -> seek
        const uint32_t answers[] = {1, 1, 1, 0, 0};  // seek ok, seek event, read ok, read event, error event
        for (uint32_t v0 : answers) {
            ctx.gpr[2] = v0;
            ctx.pc = ctx.gpr[31];
            OpenBIOS_func_1FC03A78(&ctx);
        }
        ASSERT_EQ(ctx.pc, 0xB0u);
        ASSERT_EQ(ctx.gpr[4], kOtherEvent);
        ctx.gpr[2] = 0;
        ctx.pc = ctx.gpr[31];  // 0x1FC03C10: nothing fired, so the routine waits
    };
    struct Case {
        const char* name;
        std::function<void()> setup;
        uint64_t charged;  // by the resume that polls
    } cases[] = {
        {"standard kernel path: the idle time, at most 0x4000", [] {}, 32 + 0x4000},
        {"patched B0 dispatcher word", [] { psx_write_word(0x2AB8, 0x01400009u); }, 32 + 32},
        {"patched B0 vector", [] { psx_write_word(0xB4, 0); }, 32 + 32},
    };
    for (const auto& c : cases) {
        SetUp();
        to_poll();
        c.setup();
        ASSERT_GT(psx_idle_cycles_to_next_observable_event(), 0x4000u + 64) << c.name;
        const uint64_t t0 = psx_get_cycle_count();
        OpenBIOS_func_1FC03A78(&ctx);
        EXPECT_EQ(psx_get_cycle_count() - t0, c.charged) << c.name;
        EXPECT_EQ(ctx.pc, 0xBFC03BDCu) << c.name << ": resumes at the event test";
    }

    // An interrupt waiting for delivery: the poll charges nothing and goes straight to the safe point, which
    // delivers it.
    SetUp();
    to_poll();
    g_handler_runs = 0;
    psx_bios_active = &kKernel;
    psx_write_word(0x1F801074u, 1u << 3);  // I_MASK: the interrupt of this test
    psx_irq_raise(3, 0);
    ctx.cop0[12] = 0x401;  // IEc and IM2
    const uint64_t t0 = psx_get_cycle_count();
    OpenBIOS_func_1FC03A78(&ctx);
    const uint64_t charged = psx_get_cycle_count() - t0;
    psx_bios_active = nullptr;
    EXPECT_EQ(g_handler_runs, 1);
    EXPECT_EQ(charged, 32u) << "the resume's fixed charge only";
    EXPECT_EQ(ctx.pc, 0xBFC03BDCu);
}

TEST_F(FastPath, CasesItDoesNotTakeRunTheGeneratedBody) {
    // A first sector the BCD position cannot hold: the generated body runs from its entry (a0 = 0 path).
    ctx.gpr[4] = 0, ctx.gpr[5] = 0x7FFFFF6Au, ctx.pc = 0;
    OpenBIOS_func_1FC03A78(&ctx);
    EXPECT_EQ(ctx.gpr[2], 0x2222u);
    EXPECT_EQ(ctx.gpr[3], 0x3333u);
    EXPECT_EQ(ctx.pc, kCaller);
    EXPECT_EQ(ctx.gpr[29], kSp) << "no frame was built";

    // A resume point of the generated body only.
    SetUp();
    ctx.gpr[2] = 0x77;
    ctx.pc = 0xBFC03A88u;
    OpenBIOS_func_1FC03A78(&ctx);
    EXPECT_EQ(ctx.gpr[2], 0x77u);
    EXPECT_EQ(ctx.gpr[3], 0x3333u);
    EXPECT_EQ(ctx.pc, kCaller);

    // Just below the limit the hand-written routine takes the call.
    SetUp();
    ctx.gpr[4] = 0, ctx.gpr[5] = 0x7FFFFF69u, ctx.pc = 0;
    OpenBIOS_func_1FC03A78(&ctx);
    EXPECT_EQ(ctx.pc, 0xA0u);
    EXPECT_EQ(ctx.gpr[9], 0x78u);
}

}  // namespace
