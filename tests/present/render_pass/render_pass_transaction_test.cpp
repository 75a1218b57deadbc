// Render-pass transactions end to end: guest code run by the interpreter on the real bus and clock inside a
// transaction, with the recording renderer stand-in; the machine checkpoint and its state hash.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom_spu/spu.h"
#include "cpu_state.h"
#include "psx_helpers.h"
#include "psx_store_slow.h"
#include "cpu/interp_fixture.h"
#include "cpu/lockstep_api.h"
#include "gpu/gpu.h"
#include "present/render_pass.h"
#include "present/render_pass_internal.h"
#include "render_pass_fixture.h"
#include "render_pass_renderer_double.h"
#include "core/code_tracking.h"

using namespace mips;
using namespace rp_test;

namespace {

// Runs guest code or a small callback inside whole transactions and checks what the machine, the
// statistics and the log look like afterwards. render_transaction gets the fixture's context, a
// request and a callback whose result says whether to keep the run; the last argument is -1 for a
// render pass and 0 for a stereo eye. Outcomes are read from stats(), from the counters in g_rd
// and from captured standard output. The checkpoint tests call save and restore directly and
// compare state hashes. Settings that a process reads once are tried in child processes.
int raise_store_depth(CPUState*, void*, uint32_t) {
  // The depth stays raised on return, which is the imbalance that the verify test below looks for.
  // The slow-path mark has to follow the depth.
  g_host_store_depth++;
  psx_store_slow_mark(PSX_STORE_SLOW_HOST_STORE, g_host_store_depth != 0);
  return 1;
}
// Runs inside a pass and hands the status seen there out through the user pointer.
int ask_status(CPUState*, void* user, uint32_t) {
  *static_cast<int*>(user) = transaction_status(0);
  return 1;
}

TEST_F(RenderPassTest, DeviceReadAbortsAndTheMachineStandsAsBefore) {
  SpanRun r = spu_reader();
  // A known word where the guest will store, so that a store that was not undone shows up.
  put(kData, {0xCAFEF00Du});
  const uint64_t cyc = psx_cycle_count;
  ASSERT_EQ(checkpoint_save(&ctx, 0), 1);  // so both digests include the DMA snapshot
  checkpoint_restore(&ctx);
  // The hash is taken after the save and restore above and compared after the aborted pass;
  // together with the cycle count it shows that the guest can't notice the attempt.
  const uint64_t h = state_hash(&ctx);
  RenderPassRequest q = req();
  testing::internal::CaptureStdout();
  EXPECT_EQ(render_transaction(&ctx, &q, run_span, &r, -1), 0);
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ram_word(kData), 0xCAFEF00Du) << "the store inside the pass is rolled back";
  EXPECT_EQ(ctx.gpr[v0], 0u) << "the guest never saw the read";
  EXPECT_EQ(psx_cycle_count, cyc);
  EXPECT_EQ(state_hash(&ctx), h);
  const RenderPassStats s = stats();
  EXPECT_EQ(s.device_reads, 1u);
  EXPECT_EQ(s.last_device_read, 0x1F801DAEu);
  EXPECT_EQ(s.last_device_read_width, 2u) << "the bus passes the width in bytes";
  EXPECT_EQ(s.aborted, 1u);
  EXPECT_EQ(s.passes, 0u);
  EXPECT_EQ(s.verify_mismatch, 0u);
  // An aborted pass is still ended once at the renderer, but without a commit.
  EXPECT_EQ(g_rd.commits, 0);
  EXPECT_EQ(g_rd.ends, 1);
  EXPECT_EQ(count(out, "tovrik: render pass device read=0x1F801DAE pc=0x"), 1) << out;
  // The jump left the span runner mid-run: the description names what the checkpoint put back.
  EXPECT_EQ(count(out,
                  "tovrik: render pass rolled back (read from an uncheckpointed device; restored skipped "
                  "exits: "),
            1)
      << out;
  EXPECT_EQ(s.nesting_repairs, 1u);
  // Both start at 1, so a getter that wrote nothing would fail the check.
  uint32_t lo = 1, hi = 1;
  dirty_ram_span_get(&lo, &hi);
  EXPECT_EQ(lo | hi, 0u) << "the interpreter span is back";
}

TEST_F(RenderPassTest, WatchdogEndsAnEndlessLoop) {
  // The branch jumps to itself with a NOP in its delay slot, so the span never reaches its stop
  // address.
  put(kCode, {BEQ(zero, zero, -1), NOP});
  // The limit of 2000000000 is far above the default watchdog of 8000000 cycles, so the watchdog
  // is what ends the run.
  SpanRun r{kCode, kCode + 8, 2000000000ull, 1};
  const uint64_t cyc = psx_cycle_count;
  RenderPassRequest q = req();
  testing::internal::CaptureStdout();
  EXPECT_EQ(render_transaction(&ctx, &q, run_span, &r, 0), 0);
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  // The clock is rolled back with the rest, while the statistics keep the cycles the pass had
  // used.
  EXPECT_EQ(psx_cycle_count, cyc);
  EXPECT_EQ(ctx.pc, uint32_t(kCode));
  const RenderPassStats s = stats();
  EXPECT_EQ(s.watchdog, 1u);
  EXPECT_GE(s.guest_cycles_last, watchdog_cycles());
  // The last digit of the address is left out, because the loop may be stopped at the branch or at
  // its delay slot.
  EXPECT_EQ(count(out, "tovrik: render pass watchdog pc=0x8003000"), 1) << out;
  EXPECT_EQ(count(out, "tovrik: render pass rolled back (guest-cycle watchdog"), 1) << out;
  EXPECT_EQ(g_psx_render_pass_active, 0);
  EXPECT_EQ(g_psx_guest_time_frozen, 0);
}

TEST_F(RenderPassTest, EightFaultsDisableUntilTheSessionIsReset) {
  SpanRun r = spu_reader();
  RenderPassRequest q = req();
  testing::internal::CaptureStdout();
  // Each run faults on the same device read. The eighth fault disables passes, though the lines
  // for single faults stop after the fourth.
  for (int i = 0; i < 8; i++) EXPECT_EQ(render_transaction(&ctx, &q, run_span, &r, -1), 0);
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "tovrik: render pass device read="), 4) << "only the first four are printed";
  EXPECT_EQ(count(out, "tovrik: render pass rolled back"), 4);
  EXPECT_EQ(count(out, "tovrik: render passes disabled for this session after 8 faults\n"), 1) << out;
  for (int type = 0; type < 4; type++) EXPECT_EQ(transaction_status(type), 3) << type;
  // The ninth try is turned away by its status and does not get as far as the device read. That
  // state holds until the session is reset, which also clears the counts.
  EXPECT_EQ(render_transaction(&ctx, &q, run_span, &r, -1), 0);
  EXPECT_STREQ(stats().last_failure.reason, "status");
  EXPECT_EQ(stats().last_failure.status, 3u);
  render_pass_reset_session();
  EXPECT_EQ(transaction_status(0), 0);
  EXPECT_EQ(stats().device_reads, 0u);
}

TEST_F(RenderPassTest, ArgumentsAndReadiness) {
  // Start and stop are equal, so the span runs no guest code and simply returns 1.
  SpanRun r{kCode, kCode, 10, 1};
  g_rd.unavailable = 2;
  // A request size of 15 is refused as an argument even though the kind is unavailable as well;
  // the failure record still carries that status.
  RenderPassRequest q = req(0x8000, 15);
  EXPECT_EQ(render_transaction(&ctx, &q, run_span, &r, -1), 0);
  RenderPassStats s = stats();
  EXPECT_STREQ(s.last_failure.reason, "arguments");
  EXPECT_EQ(s.last_failure.status, 2u) << "the kind's status is recorded";
  EXPECT_EQ(s.last_failure.request_size, 15u);
  g_rd.unavailable = 0;
  // A render pass takes phases from 1 to 65535, so both neighbours of the range are refused.
  for (uint32_t bad : {0u, 65536u}) {
    q = req(bad);
    EXPECT_EQ(render_transaction(&ctx, &q, run_span, &r, -1), 0) << bad;
    EXPECT_STREQ(stats().last_failure.reason, "arguments");
  }
  q = req(0);
  EXPECT_EQ(render_transaction(&ctx, &q, run_span, &r, 0), 1) << "an eye takes parameter 0";
  q = req();
  q.w = 0;
  EXPECT_EQ(render_transaction(&ctx, &q, run_span, &r, 0), 0);
  EXPECT_EQ(render_transaction(nullptr, &q, run_span, &r, 0), 0);
  // The five are the size of 15, the phases 0 and 65536, the width of 0 and the null context.
  EXPECT_EQ(stats().argument_refused, 5u);

  int inner = -1;
  q = req();
  EXPECT_EQ(render_transaction(&ctx, &q, ask_status, &inner, -1), 1);
  EXPECT_EQ(inner, 6) << "a nested call";
  g_rd_fast_forward = 1;
  EXPECT_EQ(transaction_status(0), 5);
  g_rd_fast_forward = 0;
  // The lockstep mode and its two slow-path marks are changed together, and cleared together
  // below, or later tests would run with stale marks.
  g_ls_mode = 1;
  psx_view_slow_mark(PSX_VIEW_SLOW_LOCKSTEP, g_ls_mode != 0);
  psx_store_slow_mark(PSX_STORE_SLOW_LOCKSTEP, g_ls_mode != 0);
  EXPECT_EQ(transaction_status(1), 4);
  g_ls_mode = 0;
  psx_view_slow_mark(PSX_VIEW_SLOW_LOCKSTEP, g_ls_mode != 0);
  psx_store_slow_mark(PSX_STORE_SLOW_LOCKSTEP, g_ls_mode != 0);
  EXPECT_EQ(transaction_status(2), 4) << "a local view without netplay";
  EXPECT_EQ(transaction_status(3), 0) << "a local pair without netplay";
  g_rd.begin_ok = 0;
  EXPECT_EQ(render_transaction(&ctx, &q, run_span, &r, -1), 0);
  EXPECT_STREQ(stats().last_failure.reason, "gl_active");
  EXPECT_EQ(stats().begin_refused, 1u);
}

TEST_F(RenderPassTest, ReuseFlagWhenTheMachineHasNotMoved) {
  SpanRun r{kCode, kCode, 10, 1};
  RenderPassRequest q = req();
  // The first pass has nothing to reuse. The empty span changes neither the cycle nor the store
  // count, so the second may reuse what the first prepared.
  EXPECT_EQ(render_transaction(&ctx, &q, run_span, &r, -1), 1);
  EXPECT_EQ(g_rd.last_reuse, 0);
  EXPECT_EQ(render_transaction(&ctx, &q, run_span, &r, -1), 1);
  EXPECT_EQ(g_rd.last_reuse, 1) << "same plan, cycle and store count";
  EXPECT_EQ(g_rd.last_phase, 0x8000u);
  g_guest_store_count++;
  EXPECT_EQ(render_transaction(&ctx, &q, run_span, &r, 0), 1);
  EXPECT_EQ(g_rd.last_reuse, 0) << "a store moved the machine";
  render_pass_open_generation(2);
  EXPECT_EQ(render_transaction(&ctx, &q, run_span, &r, -1), 1);
  EXPECT_EQ(g_rd.last_reuse, 0) << "a new plan";
  EXPECT_EQ(stats().passes, 4u);
  // Of the four passes one was a stereo eye, whose cost is not noted.
  EXPECT_EQ(g_rd.cost_notes, 3u) << "each render pass's cost was noted";
  // The last field is what the span returns; 0 discards the run without counting it as a fault.
  SpanRun discard{kCode, kCode, 10, 0};
  EXPECT_EQ(render_transaction(&ctx, &q, run_span, &discard, -1), 0);
  EXPECT_EQ(stats().discarded, 1u);
  EXPECT_EQ(stats().aborted, 0u) << "a discarded run is no fault";
}

TEST_F(RenderPassTest, UnbalancedNestingIsAVerifyMismatch) {
  const uint32_t depth = g_host_store_depth;
  RenderPassRequest q = req();
  testing::internal::CaptureStdout();
  // The same imbalance has two outcomes: it is logged and counted both times, but the render pass
  // returns 1 and the eye 0.
  EXPECT_EQ(render_transaction(&ctx, &q, raise_store_depth, nullptr, -1), 1) << "a render pass still commits";
  EXPECT_EQ(g_host_store_depth, depth) << "the checkpoint put the depth back";
  EXPECT_EQ(render_transaction(&ctx, &q, raise_store_depth, nullptr, 0), 0) << "a stereo eye does not";
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "tovrik: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n"), 2);
  EXPECT_EQ(stats().verify_mismatch, 2u);
  EXPECT_EQ(stats().verify_checks, 2u);
}

TEST_F(RenderPassTest, VramLeakFailsThePass) {
  struct Leak {
    // A static member of a local struct serves as a plain function pointer. Raising the renderer's
    // leak count during the run imitates writes outside the rectangle.
    static int run(CPUState*, void*, uint32_t) {
      g_rd.leaks += 2;
      return 1;
    }
  };
  RenderPassRequest q = req();
  testing::internal::CaptureStdout();
  EXPECT_EQ(render_transaction(&ctx, &q, Leak::run, nullptr, -1), 0);
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  // Two leaked writes are counted, but the pass is rolled back and logged once.
  EXPECT_EQ(stats().vram_leaks, 2u);
  EXPECT_EQ(count(out, "(VRAM write outside the pass rect)"), 1) << out;
}

TEST(RenderPassChild, Case) {
  const char* what = std::getenv("TOVRIK_RP_CHILD");
  if (!what) GTEST_SKIP() << "run by the tests that need a fresh process";
  if (!std::strcmp(what, "watchdog")) {
    // The brackets let the parent match the whole number and not part of a longer one.
    std::printf("[watchdog=%llu]\n", (unsigned long long)watchdog_cycles());
    // The second call would print the log line again if the switch were read more than once; the
    // parent expects it a single time.
    watchdog_cycles();
  }
}

// The watchdog switch is read once, so each value is tried in a child of its own.
TEST(RenderPassWatchdogTest, EnvironmentLowersOnlyWithinRange) {
  // 999 is below the accepted range, 8000000 is the default and so lowers nothing, and abc is no
  // number. In these cases, and with no value, the default stays and nothing is logged.
  struct Case {
    const char* value;
    const char* want;
    bool logged;
  } cases[] = {{"999", "[watchdog=8000000]", false},
               {"8000000", "[watchdog=8000000]", false},
               {"5000", "[watchdog=5000]", true},
               {"abc", "[watchdog=8000000]", false},
               {nullptr, "[watchdog=8000000]", false}};
  const std::string line = "tovrik: render pass watchdog lowered to 5000 guest cycles (PSX_RENDER_PASS_WATCHDOG)\n";
  for (const Case& c : cases) {
    const ChildResult r = run_child("RenderPassChild.*", "watchdog", c.value);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(count(r.out, c.want), 1) << r.out;
    EXPECT_EQ(count(r.out, line), c.logged ? 1 : 0) << r.out;
    EXPECT_EQ(count(r.out, "lowered to"), c.logged ? 1 : 0) << "printed once";
  }
}

// Adds nothing to the fixture; it gives the checkpoint tests a suite name, by which the child run
// further down is filtered.
class RenderPassCheckpointTest : public RenderPassTest {};

TEST_F(RenderPassCheckpointTest, RestoreUndoesMachineChanges) {
  ctx.gpr[5] = 0x55;
  ctx.cop2_data[3] = 0x99;
  put(kData, {1, 2, 3});
  mmio_write32(0x1F801074u, 0x5u);
  ASSERT_EQ(checkpoint_save(&ctx, 0), 1);
  // With reuse not asked for, the save copies the whole of RAM.
  EXPECT_EQ(checkpoint_last_copied(), memory_get_ram_bytes());
  const uint64_t h = state_hash(&ctx);
  const CPUState saved = ctx;
  // One change in each area the checkpoint has to cover: RAM up to its last byte, the scratchpad,
  // CPU registers, interrupt state, a timer, DMA control and the instruction cache tags.
  put(kData, {7, 8, 9});
  memory_get_ram_ptr()[0x1FFFFF] ^= 0xFF;
  memory_get_scratchpad_ptr()[17] ^= 0x5A;
  ctx.gpr[5] = 0x66;
  ctx.hi = 4;
  ctx.cop0[12] ^= 1;
  i_stat |= 0x10u;
  mmio_write32(0x1F801074u, 0x7u);
  mmio_write32(0x1F801108u, 0x1234u);      // root counter 0 target
  mmio_write32(0x1F8010F0u, 0x07654321u);  // DPCR
  g_psx_icache_tv[3] ^= 1;
  EXPECT_NE(state_hash(&ctx), h);
  // Restoring into a second context shows that the registers go where the caller points, while RAM
  // and the devices are put back in place.
  CPUState other{};
  checkpoint_restore(&other);
  EXPECT_EQ(std::memcmp(&other, &saved, sizeof other), 0) << "the restore writes into the given context";
  EXPECT_EQ(ctx.gpr[5], 0x66u) << "and not into the one saved";
  EXPECT_EQ(state_hash(&other), h);
  EXPECT_EQ(ram_word(kData), 1u);
}

TEST_F(RenderPassCheckpointTest, HashCoversDevicesThatAreOnlyHashed) {
  ASSERT_EQ(checkpoint_save(&ctx, 0), 1);
  const uint64_t h = state_hash(&ctx);
  EXPECT_EQ(state_hash(&ctx), h);
  // The write is made directly, outside any pass. The hash must see it, since a restore does not
  // undo SPU changes and a comparison is what would reveal them.
  spu_write(0x1F801D80u, 0x3FFFu);  // main volume left
  EXPECT_NE(state_hash(&ctx), h) << "an SPU-only change";
}

TEST_F(RenderPassCheckpointTest, FnvStepOverWordsThenTailBytes) {
  uint8_t buf[13];
  for (int i = 0; i < 13; i++) buf[i] = uint8_t(0x11 * (i + 1));
  // The 13 bytes make one little-endian 64-bit word and five single bytes, so there are six steps
  // of xor and multiply.
  uint64_t want = 0x14650fb0739d0383ull, word = 0;
  for (int i = 0; i < 8; i++) word |= uint64_t(buf[i]) << (8 * i);
  want = (want ^ word) * 0x100000001b3ull;
  for (int i = 8; i < 13; i++) want = (want ^ buf[i]) * 0x100000001b3ull;
  EXPECT_EQ(render_pass_fnv_bytes(0x14650fb0739d0383ull, buf, 13), want);
}

TEST_F(RenderPassCheckpointTest, BaselineReuseOnlyOverAnEarlierFullSaveOfTheSameSize) {
  // The test runs itself again in a child, where the variable is set and the part below is
  // reached. A fresh process is needed because a save made by an earlier test could already serve
  // as the baseline.
  if (!std::getenv("TOVRIK_RP_CHILD")) {
    const ChildResult r = run_child("RenderPassCheckpointTest.BaselineReuse*", "baseline", nullptr);
    EXPECT_EQ(r.code, 0) << r.out;
    // An exit code of 0 is not enough: a filter that matches no test also succeeds.
    EXPECT_EQ(count(r.out, "[  PASSED  ] 1 test."), 1) << r.out;
    return;
  }
  ASSERT_EQ(checkpoint_save(&ctx, 1), 1);
  EXPECT_EQ(checkpoint_last_copied(), memory_get_ram_bytes()) << "no earlier save: a full one";
  checkpoint_restore(&ctx);
  ASSERT_EQ(checkpoint_save(&ctx, 1), 1);
  EXPECT_EQ(checkpoint_last_copied(), 0u) << "the baseline is reused";
  checkpoint_restore(&ctx);
  // The size changes between two saves, so the old baseline no longer describes the whole of RAM.
  // It is put back after the restore, because the checkpoint was taken at the larger size.
  const uint32_t size = g_psx_ram_size;
  g_psx_ram_size = 0x800000;
  code_check_words_take();
  ASSERT_EQ(checkpoint_save(&ctx, 1), 1);
  EXPECT_EQ(checkpoint_last_copied(), 0x800000u) << "the RAM size changed: a full save";
  checkpoint_restore(&ctx);
  g_psx_ram_size = size;
  code_check_words_take();
}

}  // namespace
