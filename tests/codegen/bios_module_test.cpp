// A BIOS module generated from a small ROM image, linked into the runtime as its built-in backend and run through
// its own dispatcher: a call returns through its continuation stub, the RAM kernel copy runs compiled while it
// matches its ROM image (a patch range aside), and the BIOS body's own checks stop the emulation where the
// interpreter would not (signed overflow, a misaligned load).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "psx_bios_backend.h"
#include "psx_contract.h"

extern "C" uint64_t g_dirty_ram_insns_run;

namespace {

constexpr uint32_t kData = 0x80100000u, kReturn = 0x80001000u, kStack = 0x801FF000u;

class BiosModuleTest : public ::testing::Test {
 protected:
  CPUState ctx{};

  void SetUp() override {
    memory_init(TEST_BIOS_ROM);
    psx_cpu_state_init(&ctx);
    // The kernel copy in RAM, as the ROM's start-up would leave it.
    std::memcpy(g_psx_ram + 0x500, memory_get_bios_ptr() + 0x200, 0x40);
    ASSERT_TRUE(psx_bios_activate(&OpenBIOS_psx_bios_backend));
    uint32_t data[2] = {20, 7};
    std::memcpy(g_psx_ram + (kData & 0x1FFFFF), data, sizeof data);
  }

  uint32_t call(uint32_t target, uint32_t a1) {
    ctx.gpr[4] = kData;
    ctx.gpr[5] = a1;
    ctx.gpr[29] = kStack;
    ctx.gpr[31] = kReturn;
    psx_dispatch_call(&ctx, target, kReturn);
    return ctx.gpr[2];
  }
};

TEST_F(BiosModuleTest, CallReturnsThroughItsContinuation) {
  uint64_t hits = g_dispatch_static_hits;
  EXPECT_EQ(call(0xBFC00000u, 5), 2 * 20u + 5 + 1);
  // The body, its callee and the continuation stub after the call: three entries through the table.
  EXPECT_EQ(g_dispatch_static_hits - hits, 3u);
  EXPECT_EQ(g_psx_last_fn_entry, 0x1FC00000u);
  EXPECT_EQ(g_psx_cps_mode, 1);
}

TEST_F(BiosModuleTest, KernelCopyRunsCompiledWhileItMatchesTheRom) {
  uint64_t insns = g_dirty_ram_insns_run;
  EXPECT_EQ(call(0xBFC000C0u, 5), 7u + 5);
  EXPECT_EQ(g_dirty_ram_insns_run, insns) << "the kernel copy ran interpreted";
  EXPECT_EQ(g_psx_last_fn_entry, 0x1FC000C0u);  // entered last: the continuation after the kernel call

  // A guest change to the kernel copy makes its compiled body stale: it runs interpreted instead, same result.
  psx_write_word(0x80000504u, 0x00000020u);  // ADD r0, r0, r0: still a no-op, but not the ROM's bytes
  insns = g_dirty_ram_insns_run;
  EXPECT_EQ(call(0xBFC000C0u, 6), 7u + 6);
  EXPECT_GT(g_dirty_ram_insns_run, insns);
}

TEST_F(BiosModuleTest, DifferencesInsideAPatchRangeKeepTheKernelBodyCompiled) {
  ASSERT_EQ(psx_bios_kernel_patch_range_count, 1u);
  EXPECT_EQ(psx_bios_kernel_patch_ranges[0].start, 0x524u);
  EXPECT_EQ(psx_bios_kernel_patch_ranges[0].end, 0x528u);
  psx_write_word(0x80000524u, 0x00000020u);  // not the ROM's word, but inside the patch range
  uint64_t before[8], after[8];
  psx_kernel_bless_stats(before);
  const uint64_t insns = g_dirty_ram_insns_run;
  EXPECT_EQ(call(0x00000520u, 9), 10u);
  psx_kernel_bless_stats(after);
  EXPECT_EQ(g_dirty_ram_insns_run, insns) << "the body ran compiled";
  EXPECT_EQ(after[2], 0u) << "no body rejected";
  EXPECT_GT(after[7], before[7]) << "the range was skipped in the compare";
}

TEST_F(BiosModuleTest, SignedOverflowStopsTheBiosBody) {
  EXPECT_EXIT(call(0xBFC00000u, 0x7FFFFFFFu), ::testing::ExitedWithCode(1), "OVERFLOW @ PC=0xBFC00040");
}

TEST_F(BiosModuleTest, MisalignedLoadIsReported) {
  EXPECT_EXIT(call(0xBFC00080u, 0), ::testing::ExitedWithCode(1), "ADEL: addr=0x80100002 PC=0xBFC00080");
}

}  // namespace
