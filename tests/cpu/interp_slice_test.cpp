// Precise interrupt slices: when a compiled block is interpreted instead, and where the slice stops.
#include "cpu/interp_fixture.h"
#include "psx_safe_point_slow.h"
#include "core/code_tracking.h"

using namespace mips;

namespace {
constexpr uint32_t kBlock = 0x80030000u;

// One entry for each word of the 0x1000-byte text, plus one: 0x1000 / 4 + 1 = 1025. The module
// below points at it, so both have static storage and outlive the test that installs them.
uint16_t s_index[0x1000 / 4 + 1];
PsxGameModule s_text_only;
}  // namespace

class SliceTest : public InterpTest {
 public:
  void SetUp() override {
    InterpTest::SetUp();
    // The variable must be set before the init call, which reads the switch from the environment.
    setenv("PSX_PRECISE_SLICE", "1", 1);
    psx_precise_slice_init_from_env();
    // Three instructions, then a jump to changed memory, where compiled code could resume.
    put(kBlock, {ADDIU(v0, v0, 1), ADDIU(v0, v0, 1), ADDIU(v0, v0, 1), J(kBlock + 0x100), NOP});
  }
  void TearDown() override {
    // Cleared before the mark, which is computed from this flag and so is dropped too.
    g_psx_precise_slice = 0;
    psx_view_slow_mark(PSX_VIEW_SLOW_SLICE, g_psx_precise_slice != 0);
    i_mask = 0;
    InterpTest::TearDown();
  }
  // The next interrupt-raising event `cycles` away: vblank enabled in I_MASK, that far from its deadline.
  void event_in(uint32_t cycles) {
    i_mask = 1;
    // With 100, the counter stands 100 cycles short of the period. An argument longer than the
    // period would wrap the subtraction.
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - cycles);
    ASSERT_EQ(cycles_to_next_event(), cycles);
  }
};

TEST_F(SliceTest, OffUnlessTheSwitchStartsWithOne) {
  for (const char* v : {"", "0", "yes"}) {
    setenv("PSX_PRECISE_SLICE", v, 1);
    psx_precise_slice_init_from_env();
    // This alone would force a slice, so a result of 0 can come only from the switch.
    setenv("PSX_PRECISE_ALWAYS", "1", 1);
    psx_precise_slice_env_reset();
    EXPECT_EQ(psx_slice_block_impl(&ctx, kBlock, 5, 1), 0) << '"' << v << '"';
  }
  unsetenv("PSX_PRECISE_SLICE");
  EXPECT_EQ(psx_precise_slice_init_from_env(), nullptr);
  EXPECT_EQ(g_psx_precise_slice, 0);
}

TEST_F(SliceTest, MarginDecidesWhetherANearEventSlices) {
  event_in(100);
  // Holds only while 20 plus the default margin falls short of 100.
  EXPECT_EQ(psx_slice_block_impl(&ctx, kBlock, 20, 0), 0) << "100 cycles away, a 20-instruction block runs compiled";
  EXPECT_EQ(ctx.gpr[v0], 0u);

  // 20 + 90 = 110 now reaches past the event at 100.
  setenv("PSX_PRECISE_MARGIN", "90", 1);
  psx_precise_slice_env_reset();
  uint64_t fired = g_slice_fired;
  ASSERT_EQ(psx_slice_block_impl(&ctx, kBlock, 20, 0), 1) << "within 20 + 90 cycles: sliced";
  EXPECT_EQ(g_slice_fired, fired + 1);
  EXPECT_EQ(ctx.gpr[v0], 3u);
  EXPECT_EQ(ctx.pc, kBlock + 0x100) << "stops at the first resumable address after the transfer";
  EXPECT_EQ(g_slice_exit_reason, 1u);
  EXPECT_EQ(g_slice_last_first_insn, ADDIU(v0, v0, 1));
  EXPECT_EQ(g_precise_mode, 0) << "restored";
}

TEST_F(SliceTest, AlwaysSlicesEvenWithNothingPending) {
  setenv("PSX_PRECISE_ALWAYS", "1", 1);
  psx_precise_slice_env_reset();
  EXPECT_EQ(psx_slice_block_impl(&ctx, kBlock, 5, 0), 1);
  EXPECT_EQ(ctx.pc, kBlock + 0x100);
}

TEST_F(SliceTest, NeverInsideAnExceptionOrAnotherSlice) {
  setenv("PSX_PRECISE_ALWAYS", "1", 1);
  psx_precise_slice_env_reset();
  g_psx_in_exception = 1;
  // Refolded after each change of the exception flag, so that the combined slow-path state follows
  // it.
  psx_safe_point_slow_refold();
  EXPECT_EQ(psx_slice_block_impl(&ctx, kBlock, 5, 1), 0);
  g_psx_in_exception = 0;
  psx_safe_point_slow_refold();
  // The exception flag is clear again by now, so this refusal comes from the mode alone.
  g_precise_mode = 1;
  EXPECT_EQ(psx_slice_block_impl(&ctx, kBlock, 5, 1), 0);
  g_precise_mode = 0;
  // Neither refused call ran an instruction of the block.
  EXPECT_EQ(ctx.gpr[v0], 0u);
}

TEST_F(SliceTest, CleanTextWithoutEntriesStopsAtTheLimit) {
  g_overlay_region_floor = 0x200000;  // nothing counts as changed
  code_check_words_take();
  std::memset(s_index, 0, sizeof s_index);
  // Covers offsets 0x40000 to 0x41000, where the loop below lies.
  s_text_only = PsxGameModule{0x40000, 0x1000, s_index, nullptr, 0, nullptr, 0};
  psx_game_module_install(&s_text_only);
  // The offset counts from the delay slot, so -1 branches to itself. With no address to resume at,
  // only the iteration limit ends the slice, with pc back on the branch.
  put(0x80040000u, {BEQ(zero, zero, -1), NOP});
  setenv("PSX_PRECISE_ALWAYS", "1", 1);
  psx_precise_slice_env_reset();
  ASSERT_EQ(psx_slice_block_impl(&ctx, 0x80040000u, 2, 0), 1);
  EXPECT_EQ(g_slice_exit_reason, 4u);
  EXPECT_EQ(g_slice_exit_iter, 200000u);
  EXPECT_EQ(ctx.pc, 0x80040000u);
}

TEST_F(SliceTest, RefusedInstructionEndsTheSliceOnIt) {
  put(kBlock, {ADDIU(v0, v0, 1), 0x41000000u});
  setenv("PSX_PRECISE_ALWAYS", "1", 1);
  psx_precise_slice_env_reset();
  // Still 1: the slice took the block, although it stopped at the second word.
  ASSERT_EQ(psx_slice_block_impl(&ctx, kBlock, 2, 0), 1);
  EXPECT_EQ(g_slice_exit_reason, 2u);
  EXPECT_EQ(ctx.pc, kBlock + 4) << "dispatch meets the refused instruction and reports it";
}
