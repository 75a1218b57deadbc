// The pure rules of render passes: where a store goes or which class refuses it, which device reads are refused,
// the VRAM write policy and journal, and the planning and cost figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "psx_helpers.h"
#include "psx_store_slow.h"
#include "present/render_pass.h"
#include "present/render_pass_internal.h"

namespace {

// Checks the pure functions of render passes against tables and worked figures, with host vectors
// standing in for guest RAM, the scratchpad and VRAM. The store tests go through StoreFixture,
// whose forward hook records into g_fwd; that record outlives a case, so it is cleared before each
// row and read back straight after the store. The read guard depends on process-wide session state
// instead, so its test resets the session first and clears the active flag before reading the
// counts. The journal, planning and cost tests keep their state in local structs and feed it step
// by step, so the order of the calls within a test matters.
struct Forwarded {
  uint32_t addr = 0, value = 0, width = 0, count = 0;
} g_fwd;
void record_forward(uint32_t a, uint32_t v, uint32_t w) { g_fwd = {a, v, w, g_fwd.count + 1}; }

// Both buffers start as 0xEE, a value no test stores, so an untouched byte can be told from a
// written one. The target holds raw pointers into the two vectors: they must be declared before
// it, and a copied fixture would still write into the source's buffers.
struct StoreFixture {
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x200000, 0xEE);
  std::vector<uint8_t> pad = std::vector<uint8_t>(1024, 0xEE);
  RenderPassStoreTarget t{ram.data(), 0x200000, pad.data(), 1024, 0, record_forward};
};

TEST(RenderPassStoreTest, ClassesAndDestinations) {
  // A want of -1 means the store was taken, by memory or by the forward hook. 0 to 5 name the
  // class that refused it: SPU, CD-ROM, root counter, other DMA, GPU, anything else.
  struct Case {
    uint32_t addr, value, width;
    int want;
    bool forwarded;
  } cases[] = {
      {0x80200000u, 0x5A, 1, -1, false},        // RAM mirror: offset 0
      {0x1F801810u, 0xE1000000u, 2, 4, false},  // GP0 not 32-bit
      {0x1F801810u, 0xE1000000u, 4, -1, true},  // GP0 32-bit
      {0x1F801814u, 0x10000007u, 4, -1, true},  // GP1 info
      {0x1F801814u, 0x04000001u, 4, -1, true},  // GP1 DMA direction
      {0x1F801814u, 0x01000000u, 4, 4, false},  // GP1 reset FIFO
      {0x1F801074u, 0xFFu, 4, -1, true},        // I_MASK
      {0x1F8010F0u, 0x1u, 4, -1, true},         // DPCR
      {0x1F8010A8u, 0x1u, 4, -1, true},         // channel 2
      {0x1F8010E0u, 0x1u, 4, -1, true},         // channel 6
      {0x1F8010C0u, 0x1u, 4, 3, false},         // channel 4 (SPU DMA)
      {0x1F801C00u, 0x1u, 2, 0, false},         // SPU
      {0x1F801801u, 0x1u, 1, 1, false},         // CD-ROM
      {0x1F801104u, 0x1u, 4, 2, false},         // root counter
      {0x1F800400u, 0x1u, 4, 5, false},         // just past the scratchpad
      {0x00900000u, 0x1u, 4, 5, false},         // between the RAM mirrors and the scratchpad
      {0xC0000000u, 0x1u, 4, 5, false},         // above KSEG1
      {0x1F802041u, 0x1u, 1, 5, false},         // unlisted expansion register
      {0x1F804000u, 0x1u, 4, 5, false},         // outside the I/O window
      {0x801FFFFEu, 0x11223344u, 4, 5, false},  // would run past the end of RAM
      {0x1F8003FEu, 0x11223344u, 4, 5, false},  // would run past the end of the scratchpad
  };
  for (const Case& c : cases) {
    StoreFixture f;
    g_fwd = {};
    EXPECT_EQ(render_pass_store_to(&f.t, c.addr, c.value, c.width), c.want) << std::hex << c.addr;
    EXPECT_EQ(g_fwd.count, c.forwarded ? 1u : 0u) << std::hex << c.addr;
    if (c.forwarded) {
      // The hook gets the physical address, with the top three bits masked off.
      EXPECT_EQ(g_fwd.addr, c.addr & 0x1FFFFFFFu);
      EXPECT_EQ(g_fwd.value, c.value);
      EXPECT_EQ(g_fwd.width, c.width);
    }
    // These two bytes lie inside the stores that run past the end: 0x801FFFFE starts at RAM offset
    // 0x1FFFFE, and 0x1F8003FE covers pad offsets 0x3FE and 0x3FF. A refused store must not write
    // the part that would have fitted.
    if (c.want >= 0) {
      EXPECT_EQ(f.ram[0x1FFFFE], 0xEE) << "a refused store leaves RAM alone";
      EXPECT_EQ(f.pad[0x3FF], 0xEE);
    }
    // The classifier is also asked directly. Below 0x1F801000 it answers 5, and inside the I/O
    // window it must agree with the store function, including -1 for registers that are forwarded.
    if (c.addr >= 0x1F800000u && c.addr < 0x1F801000u) {
      EXPECT_EQ(render_pass_mmio_class(c.addr, c.value, c.width), 5);
    } else if (c.addr >= 0x1F801000u && c.addr <= 0x1F803FFFu) {
      EXPECT_EQ(render_pass_mmio_class(c.addr, c.value, c.width), c.want) << std::hex << c.addr;
    }
  }
  StoreFixture f;
  // The physical address 0x200000 wraps at the 2 MiB size to offset 0.
  EXPECT_EQ(render_pass_store_to(&f.t, 0x80200000u, 0x5A, 1), -1);
  EXPECT_EQ(f.ram[0], 0x5A);
  // Words are stored little-endian through the KSEG1 address too: 0x44 lands at 0x10 and 0x11 at
  // 0x13.
  EXPECT_EQ(render_pass_store_to(&f.t, 0xA0000010u, 0x11223344u, 4), -1);
  EXPECT_EQ(f.ram[0x10], 0x44);
  EXPECT_EQ(f.ram[0x13], 0x11);
  EXPECT_EQ(render_pass_store_to(&f.t, 0x1F8003FCu, 0xAABBu, 2), -1);
  EXPECT_EQ(f.pad[0x3FC], 0xBB);
  EXPECT_EQ(f.pad[0x3FD], 0xAA);
  // With the cache isolated the store still reports -1, so a caller can't tell from the result
  // that RAM was left unchanged.
  f.t.cache_isolated = 1;
  EXPECT_EQ(render_pass_store_to(&f.t, 0x80000020u, 0x77, 1), -1) << "an isolated store is swallowed";
  EXPECT_EQ(f.ram[0x20], 0xEE);
  EXPECT_EQ(render_pass_store_to(&f.t, 0xC0000000u, 0x77, 1), 5) << "above KSEG1 is refused even isolated";
  EXPECT_EQ(render_pass_store_to(nullptr, 0x80000000u, 0, 4), 5);
}

TEST(RenderPassReadGuardTest, DeviceReadsAreRefusedOthersPass) {
  // The counts compared at the end start from zero here, and the allowed read on the next line
  // must not add to them.
  render_pass_reset_session();
  EXPECT_EQ(render_pass_mmio_read_allowed(0x1F801C00u, 2), 1) << "no pass: every read passes";
  // The flag and its slow-path mark change together, here and after the loop, so that neither is
  // left set for later tests.
  g_psx_render_pass_active = 1;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
  struct Case {
    uint32_t addr;
    int allowed;
  } cases[] = {{0x1F801040u, 0}, {0x1F80105Eu, 0}, {0x1F801800u, 0}, {0x1F801803u, 0},
               {0x1F801820u, 0}, {0x1F801824u, 0}, {0x1F801C00u, 0}, {0x1F801DAEu, 0},
               {0x1F801FFFu, 0}, {0x1F801070u, 1}, {0x1F8010F0u, 1}, {0x1F801100u, 1},
               {0x1F801810u, 1}, {0x1F801814u, 1}, {0x1F801060u, 1}, {0x1F801828u, 1}};
  int refused = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(render_pass_mmio_read_allowed(c.addr, 4), c.allowed) << std::hex << c.addr;
    refused += !c.allowed;
  }
  g_psx_render_pass_active = 0;
  psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
  RenderPassStats st;
  render_pass_get_stats(&st);
  EXPECT_EQ(st.device_reads, uint64_t(refused));
  // The last refused row is 0x1F801FFF. The allowed reads that follow it leave the record alone,
  // and the record outlives the pass.
  EXPECT_EQ(st.last_device_read, 0x1F801FFFu);
  EXPECT_STREQ(st.last_failure.reason, "device_read");
}

// The policy answers 0 when nothing needs saving, 1 when the rectangle now in x, y, w and h must
// be journaled before the write, and 2 when the write is refused. The rectangle is passed by
// pointer because clipping and widening change it.
TEST(RenderPassJournalTest, PolicyClipsWidensAndRefuses) {
  RenderPassVramJournal j{};
  // Columns -10 to 9 are cut to 0 to 9, a width of 10, which fits the 16 by 16 pass rectangle.
  int x = -10, y = 5, w = 20, h = 4;
  EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 16, 16, 1024, 512, 1, &x, &y, &w, &h), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 10) << "clipped before the rectangle test, so it falls inside the pass";
  // Clipped at the VRAM edges: 1024 - 1020 leaves 4 columns and 512 - 510 leaves 2 rows.
  x = 1020, y = 510, w = 10, h = 10;
  EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 16, 16, 1024, 512, 1, &x, &y, &w, &h), 1);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  x = 100, y = 100, w = 0, h = 5;
  EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 16, 16, 1024, 512, 1, &x, &y, &w, &h), 0) << "empty write";
  x = 100, y = 100, w = 8, h = 8;
  EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 16, 16, 1024, 512, 0, &x, &y, &w, &h), 2) << "no journaling";

  std::vector<uint16_t> vram(1024 * 512);
  for (size_t i = 0; i < vram.size(); i++) vram[i] = uint16_t(i * 7);
  const std::vector<uint16_t> before = vram;
  // Fills entries 0 to 62 with small squares in rows 300 to 307, leaving one free entry of the 64.
  for (int i = 0; i < 63; i++) ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, i * 16, 300, 8, 8), i);
  x = 900, y = 100, w = 8, h = 8;
  EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 16, 16, 1024, 512, 1, &x, &y, &w, &h), 1);
  // The bitwise or is zero only when both x and y are zero.
  EXPECT_EQ(x | y, 0);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 512) << "the last entry saves the whole VRAM";
  ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, x, y, w, h), 63);
  x = 500, y = 400, w = 30, h = 30;
  EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 16, 16, 1024, 512, 1, &x, &y, &w, &h), 0) << "already saved";
  EXPECT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 0, 0, 4, 4), -1) << "a full journal refuses";
  // With a width of 0 entry 63 covers nothing, and the small squares don't reach row 400, so the
  // write can neither be saved nor skipped.
  j.x[63] = 0, j.w[63] = 0;  // a full journal without the covering entry refuses the write itself
  x = 500, y = 400, w = 30, h = 30;
  EXPECT_EQ(render_pass_vram_policy(&j, 0, 0, 16, 16, 1024, 512, 1, &x, &y, &w, &h), 2);
  // The width must be back before the rollback, or entry 63 would restore nothing and most of VRAM
  // would stay 0xFFFF.
  j.w[63] = 1024;
  std::fill(vram.begin(), vram.end(), uint16_t(0xFFFF));
  render_pass_journal_rollback(&j, vram.data(), 1024);
  EXPECT_EQ(j.count, 0);
  EXPECT_EQ(vram, before);
  render_pass_journal_free(&j);
  EXPECT_EQ(j.data[0], nullptr);
  EXPECT_EQ(j.capacity[63], 0u);
}

TEST(RenderPassJournalTest, OverlappingEntriesRollBackToTheFirst) {
  RenderPassVramJournal j{};
  std::vector<uint16_t> vram(1024 * 512, 1);
  ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 10, 10, 4, 4), 0);
  for (int r = 10; r < 14; r++)
    for (int c = 10; c < 14; c++) vram[r * 1024 + c] = 2;
  ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 12, 12, 4, 4), 1);
  for (int r = 10; r < 16; r++)
    for (int c = 10; c < 16; c++) vram[r * 1024 + c] = 3;
  // Entries must be undone newest first. The second one saved 2 at (12, 12); the first then puts 1
  // over it. In the other order the 2 would remain.
  render_pass_journal_rollback(&j, vram.data(), 1024);
  EXPECT_EQ(vram[12 * 1024 + 12], 1) << "the first entry's contents win";
  EXPECT_EQ(vram[14 * 1024 + 14], 1) << "outside the first, what the second saved";
  EXPECT_EQ(vram[16 * 1024 + 16], 1) << "outside both, untouched";
  EXPECT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 0, 0, 0, 4), -1);
  render_pass_journal_free(&j);
}

// Builds a plan in the order first flip, flip interval, window start, window length, cost of a
// pass, budget, most phases. A phase is a flip's place in the window as a fraction of 65536.
RenderPassPlan plan(double first, double interval, double start, double len, double cost, double budget, uint32_t max) {
  return RenderPassPlan{first, interval, start, len, cost, budget, max};
}

TEST(RenderPassPlanTest, PhasesCandidatesAndBudget) {
  uint16_t ph[64];
  uint32_t cand = 0;
  // The window runs from 250 to 650, so the flips at 300, 400, 500 and 600 are candidates; the
  // first lies at 50 / 400 = 0.125, which is 8192. A budget of -1 sets no limit.
  RenderPassPlan p = plan(0, 100, 250, 400, 0, -1, 16);
  ASSERT_EQ(render_pass_plan_phases(&p, ph, &cand), 4);
  EXPECT_EQ(cand, 4u);
  const double want[4] = {0.125, 0.375, 0.625, 0.875};
  for (int i = 0; i < 4; i++) EXPECT_EQ(ph[i], uint16_t(std::floor(want[i] * 65536 + 0.5))) << i;
  EXPECT_EQ(ph[0], 8192);
  EXPECT_EQ(ph[3], 57344);

  // The first flip left is 350: 100 / 400 = 0.25, or 16384.
  p = plan(250, 100, 250, 400, 0, -1, 16);
  ASSERT_EQ(render_pass_plan_phases(&p, ph, &cand), 3) << "a flip at the window start is no candidate";
  EXPECT_EQ(ph[0], 16384);
  p = plan(254, 100, 250, 400, 0, -1, 16);
  ASSERT_EQ(render_pass_plan_phases(&p, ph, &cand), 3) << "phase 0.01 is below 1/64";
  // A cost of 0 means that none is known yet. Such a plan gets one pass if the budget is above
  // zero and none otherwise, while the candidate count is still reported.
  p = plan(0, 100, 250, 400, 0, 0, 16);
  EXPECT_EQ(render_pass_plan_phases(&p, ph, &cand), 0) << "budget 0, cost 0";
  EXPECT_EQ(cand, 4u);
  p = plan(0, 100, 250, 400, 0, 5, 16);
  EXPECT_EQ(render_pass_plan_phases(&p, ph, &cand), 1) << "budget 5, cost 0";
  p = plan(0, 100, 250, 400, 2, 5, 16);
  EXPECT_EQ(render_pass_plan_phases(&p, ph, &cand), 2) << "floor(5 / 2)";

  // With more candidates than allowed the choice is spread over the window: two of five are
  // indices 1 and 3, not the first two.
  p = plan(0, 100, 50, 500, 0, -1, 2);  // candidates at 100..500: 0.1, 0.3, 0.5, 0.7, 0.9
  ASSERT_EQ(render_pass_plan_phases(&p, ph, &cand), 2);
  EXPECT_EQ(cand, 5u);
  EXPECT_EQ(ph[0], uint16_t(std::floor(0.3 * 65536 + 0.5))) << "index 1";
  EXPECT_EQ(ph[1], uint16_t(std::floor(0.7 * 65536 + 0.5))) << "index 3";

  p = plan(0.99999 * 1000, 10000, 0, 1000, 0, -1, 16);
  ASSERT_EQ(render_pass_plan_phases(&p, ph, &cand), 1);
  EXPECT_EQ(ph[0], 65535);
  // 0.999999 * 65536 is about 65535.93. Rounded up it would be 65536, which wraps to 0 in 16 bits,
  // so it is held at 65535.
  p = plan(0.999999 * 1000, 10000, 0, 1000, 0, -1, 16);
  ASSERT_EQ(render_pass_plan_phases(&p, ph, &cand), 1);
  EXPECT_EQ(ph[0], 65535) << "rounds to 65536, written 65535";

  // A display at twice the guest's rate whose slots meet the window's ends but for the rounding of their sums: the
  // slot a hair before the end is the next window's first, and the one pass allowed goes half way.
  p = plan(1000 - 1e-6, 100, 1000, 200, 0, 5, 16);
  // The slots fall just before 1000, 1100 and 1200. The first is outside the window and the last
  // is dropped, leaving the one at 100 / 200 = 0.5.
  ASSERT_EQ(render_pass_plan_phases(&p, ph, &cand), 1);
  EXPECT_EQ(cand, 1u);
  EXPECT_EQ(ph[0], 32768);

  p = plan(0, 0, 250, 400, 0, -1, 16);
  EXPECT_EQ(render_pass_plan_phases(&p, ph, &cand), 0) << "no flip interval";
  p = plan(NAN, 100, 250, 400, 0, -1, 16);
  EXPECT_EQ(render_pass_plan_phases(&p, ph, &cand), 0);
  p = plan(0, 100, 250, 400, 0, -1, 0);
  EXPECT_EQ(render_pass_plan_phases(&p, ph, &cand), 0);

  // The first two figures are summed, scaled by the fraction and held to the third: (10 + 5) * 1 =
  // 15. A negative first figure counts as 0 before the sum, so the next line gives 5 * 0.5 = 2.5
  // and not 1.
  EXPECT_EQ(render_pass_budget(10, 5, 100, 1.5), 15) << "fraction above 1 counts as 1";
  EXPECT_EQ(render_pass_budget(-3, 5, 100, 0.5), 2.5);
  EXPECT_EQ(render_pass_budget(500, 0, 100, 1), 100) << "never above the window";
  EXPECT_EQ(render_pass_budget(10, 5, 0, 1), 0);
}

TEST(RenderPassPlanTest, MemoryCapOfACapture) {
  // 2^28 bytes over three RGBA8 images of the capture: 4096 x 2048 leaves two generations, so one phase.
  const uint64_t gens = (uint64_t(1) << 28) / (uint64_t(4096) * 2048 * 4 * 3);
  EXPECT_EQ(gens, 2u);
  uint16_t ph[64];
  RenderPassPlan p = plan(0, 100, 250, 400, 0, -1, uint32_t(gens - 1));
  // Four flips are candidates, but the cap of 1 keeps one. The candidate count may be null.
  EXPECT_EQ(render_pass_plan_phases(&p, ph, nullptr), 1);
}

TEST(RenderPassPlanTest, CostModelMedianEmaAndRewarm) {
  RenderPassCostModel m{};
  render_pass_cost_add(&m, 10, 0);
  render_pass_cost_add(&m, 100, 0);
  EXPECT_EQ(render_pass_cost_estimate(&m), 0) << "no estimate before three samples";
  render_pass_cost_add(&m, 20, 0);
  EXPECT_EQ(render_pass_cost_estimate(&m), 20) << "the median, not the mean";
  // Later samples move the estimate by a quarter of the difference: 20 + (40 - 20) / 4 = 25.
  // Negative and NaN samples change nothing.
  render_pass_cost_add(&m, 40, 0);
  EXPECT_EQ(render_pass_cost_estimate(&m), 25);
  render_pass_cost_add(&m, -1, 0);
  render_pass_cost_add(&m, NAN, 0);
  EXPECT_EQ(render_pass_cost_estimate(&m), 25);
  for (int i = 0; i < 8; i++) render_pass_cost_add(&m, 1000, 1);
  EXPECT_EQ(render_pass_cost_estimate(&m), 25) << "eight skipped samples in a row are ignored";
  render_pass_cost_add(&m, 1000, 1);
  EXPECT_GT(render_pass_cost_estimate(&m), 25) << "the ninth is taken";

  RenderPassCostModel r{};
  for (double s : {8.0, 8.0, 8.0}) render_pass_cost_add(&r, s, 0);
  // A re-warm drops the estimate, so three new samples are needed before there is one again.
  for (int i = 0; i < 29; i++) EXPECT_EQ(render_pass_cost_note_plan(&r), 0);
  EXPECT_EQ(render_pass_cost_note_plan(&r), 1) << "30 plans without a sample re-warm";
  EXPECT_EQ(render_pass_cost_estimate(&r), 0);
  for (double s : {8.0, 8.0, 8.0}) render_pass_cost_add(&r, s, 0);
  EXPECT_EQ(r.rewarm_interval, 60u) << "not cheaper after the re-warm: wait longer";
  // The interval is now 60, so it takes 60 plans to reach the next re-warm. Samples of 4 against
  // the earlier 8 then set it to 0, which stands for the default of 30.
  for (int i = 0; i < 60; i++) render_pass_cost_note_plan(&r);
  for (double s : {4.0, 4.0, 4.0}) render_pass_cost_add(&r, s, 0);
  EXPECT_EQ(r.rewarm_interval, 0u) << "clearly cheaper: back to the default";

  // An average of 0 takes the first sample as it is, and a negative sample leaves the average
  // alone.
  EXPECT_EQ(render_pass_ema(0, 8), 8);
  EXPECT_EQ(render_pass_ema(8, 4), 7);
  EXPECT_EQ(render_pass_ema(8, -1), 8);
}

TEST(RenderPassPlanTest, GenerationSlotsAndSelection) {
  // A smaller age is older. With every slot in use and slot 0 shown, the choice is between ages 3
  // and 9, giving slot 1; with slot 1 shown it is between 5 and 9, giving slot 0.
  const uint64_t ages[3] = {5, 3, 9};
  EXPECT_EQ(render_pass_generation_write(0, 0b000, ages, 3), 1);
  EXPECT_EQ(render_pass_generation_write(1, 0b001, ages, 3), 2);
  EXPECT_EQ(render_pass_generation_write(0, 0b111, ages, 3), 1) << "all in use: the oldest but the shown";
  EXPECT_EQ(render_pass_generation_write(1, 0b111, ages, 3), 0);
  EXPECT_EQ(render_pass_generation_write(0, 0, ages, 0), -1);
  EXPECT_EQ(render_pass_generation_oldest(0b101, ages, 3), 0);
  EXPECT_EQ(render_pass_generation_oldest(0, ages, 3), -1);

  const uint16_t ph[3] = {16384, 32768, 49152};
  int lo = -1, hi = -1;
  double f = -1;
  // Before the first phase both indices name the first entry; past the last, as with 0.9 below,
  // both name the last. In between, 0.375 lies half way from 0.25 to 0.5.
  EXPECT_EQ(render_pass_select(ph, 3, 0.1, &lo, &hi, &f), 1);
  EXPECT_EQ(lo + hi, 0);
  EXPECT_EQ(render_pass_select(ph, 3, 0.375, &lo, &hi, &f), 1);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1);
  EXPECT_DOUBLE_EQ(f, 0.5);
  render_pass_select(ph, 3, 0.25 + 0.25 / 1024, &lo, &hi, &f);
  EXPECT_EQ(hi, 0) << "within 1/256 of the lower phase";
  render_pass_select(ph, 3, 0.9, &lo, &hi, &f);
  EXPECT_EQ(lo + hi, 4);
  EXPECT_EQ(render_pass_gen_select(ph, 3, 4.5, &lo, &hi, &f), 0);
  EXPECT_EQ(render_pass_gen_select(ph, 3, NAN, &lo, &hi, &f), 0);
  // Mode 1 gives a single image: the upper index equals the lower and the blend is 0.
  EXPECT_EQ(render_pass_gen_select_mode(ph, 3, 0.375, 1, &lo, &hi, &f), 1);
  EXPECT_EQ(hi, lo);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(render_pass_select(nullptr, 3, 0.5, &lo, &hi, &f), 0);

  // Five values are compared with five others. With the leading flag clear they must all be equal;
  // with it set the second must differ, as the 9 against 2 does.
  EXPECT_EQ(render_pass_gen_flip_matches(0, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5), 1);
  EXPECT_EQ(render_pass_gen_flip_matches(1, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5), 0);
  EXPECT_EQ(render_pass_gen_flip_matches(1, 1, 9, 3, 4, 5, 1, 2, 3, 4, 5), 1);
  EXPECT_EQ(render_pass_gen_flip_matches(0, 1, 2, 3, 4, 6, 1, 2, 3, 4, 5), 0);
}

}  // namespace
