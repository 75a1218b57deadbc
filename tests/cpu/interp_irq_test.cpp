// Interrupts in interpreted code, with the real exception delivery: a backend whose dispatcher hands every address
// to the dirty-RAM dispatcher, and a guest handler at 0x80000080 that counts itself in RAM (the delivery restores
// the interrupted registers), acknowledges I_STAT and the software interrupts, and returns through RFE. Also: the A0h vector words interpreted cost exactly what the
// dispatcher's emulation of them costs.
#include "core/psx_sched.h"
#include "cpu/interp_fixture.h"
#include "psx_bios_backend.h"
#include "psx_bios_dispatch.h"
#include "guest_results.h"

using namespace mips;

namespace {

constexpr uint32_t kCode = 0x80030000u, kHandlerRuns = 0x80001100u;

// No object with a destructor lives in this frame: a delivery may leave it by longjmp.
void interp_backend_dispatch(CPUState* c, uint32_t target) {
  uint32_t pc = target;
  for (int i = 0; i < 1000 && pc; i++) {
    if (!dirty_ram_dispatch(c, pc, 0)) break;
    pc = c->pc;
  }
}
void interp_backend_dispatch_call(CPUState* c, uint32_t target, uint32_t) { interp_backend_dispatch(c, target); }

const PsxBiosImage kImage = {0, 0, 0, 0, 0, PSX_BIOS_ROM_BYTES, 0, 0, "", "interp-test", 0};
const PsxBiosBackend kBackend = {&kImage, interp_backend_dispatch, interp_backend_dispatch_call, nullptr, 0,
                                 nullptr, 0, 0};

}  // namespace

class InterpIrqTest : public InterpTest {
 public:
  const PsxBiosBackend* saved_backend = nullptr;
  void SetUp() override {
    InterpTest::SetUp();
    psx_exc_reset_state();
    saved_backend = psx_bios_active;
    ASSERT_EQ(psx_bios_activate(&kBackend), 1);
    // The handler: count, acknowledge every I_STAT bit and both software interrupts, return to EPC.
    dirty_ram_mark_kernel_write(0x80);
    put(0x80000080u, {LUI(k1, 0x8000), LW(k0, 0x1100, k1), NOP, ADDIU(k0, k0, 1), SW(k0, 0x1100, k1),
                      LUI(k1, 0x1F80), SW(zero, 0x1070, k1), MTC0(zero, 13), MFC0(k0, 14), NOP, JR(k0),
                      0x42000010u /* RFE */});
    put(kHandlerRuns, {0});
  }
  void TearDown() override {
    psx_bios_active = saved_backend;
    psx_exc_reset_state();
    i_stat = i_mask = 0;
    InterpTest::TearDown();
  }
};

TEST_F(InterpIrqTest, MtcThatUnmasksASoftwareInterruptTakesItAtTheNextInstruction) {
  ctx.cop0[13] = 0x100;  // software interrupt 0 requested while masked
  put(kCode, {ORI(t0, zero, 0x0101), MTC0(t0, 12), ADDIU(v0, v0, 1), NOP});
  ASSERT_EQ(dirty_ram_dispatch(&ctx, kCode, kCode + 12), 1);
  EXPECT_EQ(ram_word(kHandlerRuns), 1u) << "the handler ran once";
  EXPECT_EQ(ctx.cop0[14], kCode + 8) << "taken before the instruction after the MTC0";
  EXPECT_EQ(ctx.gpr[v0], 1u) << "the next instruction ran after the handler";
  EXPECT_EQ(ctx.pc, kCode + 12);
  EXPECT_EQ(ctx.cop0[12] & 1u, 1u) << "RFE restored the interrupt enable";
}

TEST_F(InterpIrqTest, EntryPollDeliversAPendingEnabledInterrupt) {
  i_mask = 1;
  i_stat = 1;
  ctx.cop0[12] = 0x401;
  put(kCode, {ADDIU(v0, v0, 1), NOP});
  ASSERT_EQ(dirty_ram_dispatch(&ctx, kCode, kCode + 4), 1);
  EXPECT_EQ(ram_word(kHandlerRuns), 1u);
  EXPECT_EQ(ctx.cop0[14], kCode) << "delivered before the first instruction";
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(ctx.gpr[v0], 1u);
  EXPECT_EQ(ctx.pc, kCode + 4);
}

TEST_F(InterpIrqTest, PendingButMaskedBySrIsNotTaken) {
  i_mask = 1;
  i_stat = 1;
  ctx.cop0[12] = 0x001;  // IEc without IM2
  put(kCode, {ADDIU(v0, v0, 1), NOP});
  ASSERT_EQ(dirty_ram_dispatch(&ctx, kCode, kCode + 4), 1);
  EXPECT_EQ(ram_word(kHandlerRuns), 0u);
  EXPECT_EQ(ctx.gpr[v0], 1u);
}

TEST_F(InterpIrqTest, HandlerReturningToTheSentinelUnwindsTheDelivery) {
  // No resumable PC is known: the handler gets the sentinel as EPC and its return reaches it.
  ctx.cop0[13] = 0x100;
  ctx.cop0[12] = 0x101;
  uint64_t reach = g_sentinel_reach_dirty;
  g_dirty_safe_resume_pc = 0;
  ctx.pc = 0;
  psx_check_interrupts(&ctx);
  EXPECT_EQ(ram_word(kHandlerRuns), 1u);
  EXPECT_EQ(ctx.cop0[14], 0x80000048u);
  EXPECT_EQ(g_sentinel_reach_dirty, reach + 1) << "the dispatcher met the sentinel inside the handler";
  EXPECT_EQ(g_psx_in_exception, 0);
}

TEST_F(InterpIrqTest, AddressErrorInADelaySlotReachesTheHandler) {
  put(kCode, {BEQ(zero, zero, 8), SW(t0, 2, a0), ADDIU(v0, v0, 1)});
  ctx.gpr[a0] = 0x80001000u;
  ASSERT_EQ(dirty_ram_dispatch(&ctx, kCode, 0), 1);
  EXPECT_EQ(ctx.pc, 0x80000080u) << "the run stops at the vector (clean kernel page)";
  EXPECT_EQ((ctx.cop0[13] >> 2) & 31, 5u);
  EXPECT_EQ(ctx.cop0[14], kCode + 4);
}

TEST_F(InterpIrqTest, VectorWordsInterpretedCostWhatTheirEmulationCosts) {
  // Form A at 0xA0: lui t0, 0; addiu t0, t0, 0x5C4; jr t0; nop.
  const uint32_t words[4] = {0x3C080000u, 0x250805C4u, 0x01000008u, 0};
  put(0x800000A0u, {words[0], words[1], words[2], words[3]});
  auto fields = [](const CPUState& c) {
    std::vector<uint32_t> v(c.load_delay_countdown, c.load_delay_countdown + 33);
    v.insert(v.end(), {c.load_delay_index, c.load_delay_armed_reg, c.load_delay_last_reg,
                       c.load_delay_last_latency, c.gpr[8], c.pc});
    return v;
  };
  CPUState start = ctx;
  start.load_delay_last_reg = 9;  // a load in flight before the call
  start.load_delay_last_latency = 3;

  ctx = start;
  psx_icache_reset();
  uint64_t c0 = psx_get_cycle_count();
  ASSERT_EQ(psx_bios_dispatch_vector(&ctx, 0xA0u, 0xA0u), 1);
  uint64_t emulated_cycles = psx_get_cycle_count() - c0;
  std::vector<uint32_t> emulated = fields(ctx);

  ctx = start;
  psx_icache_reset();
  c0 = psx_get_cycle_count();
  uint32_t pc = run(0xA0u, 3);  // LUI, ADDIU, JR with its delay slot
  ctx.pc = pc;
  EXPECT_EQ(psx_get_cycle_count() - c0, emulated_cycles);
  EXPECT_EQ(fields(ctx), emulated);
  EXPECT_EQ(ctx.gpr[8], 0x5C4u);
}

TEST_F(InterpIrqTest, SliceDeliversAnAlreadyPendingInterruptBeforeItsFirstInstruction) {
  setenv("PSX_PRECISE_SLICE", "1", 1);
  psx_precise_slice_init_from_env();
  i_mask = 1;
  i_stat = 1;
  ctx.cop0[12] = 0x401;
  put(kCode, {ADDIU(v0, v0, 1), J(kCode + 0x100), NOP});
  uint64_t taken = g_slice_irq_taken;
  ASSERT_EQ(psx_slice_block_impl(&ctx, kCode, 3, 0), 1);
  EXPECT_EQ(g_slice_entry_deliverable, 1);
  EXPECT_EQ(g_slice_irq_taken, taken + 1);
  EXPECT_EQ(ram_word(kHandlerRuns), 1u);
  EXPECT_EQ(ctx.cop0[14], kCode) << "EPC is the block's first instruction: nothing ran before the delivery";
  EXPECT_EQ(g_slice_last_committed, kCode);
  EXPECT_EQ(ctx.gpr[v0], 0u) << "the slice stopped at the resumable address the handler returned to";
  EXPECT_EQ(ctx.pc, kCode);
  g_psx_precise_slice = 0;
  psx_view_slow_mark(PSX_VIEW_SLOW_SLICE, g_psx_precise_slice != 0);
}

TEST_F(InterpIrqTest, SystemCallsFromInterpretedCode) {
  // The syscalls guest program: critical sections through the kernel, then its own handler at 0x80000080 for a
  // third SYSCALL, which must resume after the instruction.
  std::ifstream f(std::string(TOVRIK_GUEST_DIR) + "/syscalls.exe", std::ios::binary);
  std::vector<uint8_t> exe((std::istreambuf_iterator<char>(f)), {});
  ASSERT_GT(exe.size(), 2048u);
  uint32_t entry, load, size;
  std::memcpy(&entry, exe.data() + 0x10, 4);
  std::memcpy(&load, exe.data() + 0x18, 4);
  std::memcpy(&size, exe.data() + 0x1C, 4);
  std::memcpy(g_psx_ram + (load & 0x1FFFFF), exe.data() + 2048, size);
  uint32_t pc = entry;
  for (int i = 0; i < 64 && ram_word(GUEST_SC_DONE) != GUEST_DONE_MAGIC; i++) {
    ASSERT_EQ(dirty_ram_dispatch(&ctx, pc, 0), 1) << std::hex << pc;
    ASSERT_NE(ctx.pc, 0u);
    pc = ctx.pc;
  }
  ASSERT_EQ(ram_word(GUEST_SC_DONE), GUEST_DONE_MAGIC);
  EXPECT_EQ(ram_word(GUEST_SC_ENTER_V0), 1u);
  EXPECT_EQ(ram_word(GUEST_SC_ENTER_IEC), 0u);
  EXPECT_EQ(ram_word(GUEST_SC_EXIT_IEC), 1u);
  EXPECT_EQ(ram_word(GUEST_SC_OWN_EXCCODE), 8u);
  EXPECT_EQ(ram_word(GUEST_SC_RESUMED), GUEST_SC_RESUMED_MAGIC);
}

TEST_F(InterpIrqTest, EverySixtyFourthEntryPollsEvenWhenNothingLooksDeliverable) {
  // A software interrupt is not what the entry poll's quick test looks at; only the periodic poll takes it. The
  // code is refused at once, so no other safe point runs.
  ctx.cop0[13] = 0x100;
  ctx.cop0[12] = 0x101;
  put(kCode, {0x41000000u});
  dirty_ram_irq_ambient_resync_after_restore();
  for (int i = 1; i < 64; i++) ASSERT_EQ(dirty_ram_dispatch(&ctx, kCode, 0), 0);
  EXPECT_EQ(ram_word(kHandlerRuns), 0u);
  EXPECT_EQ(dirty_ram_dispatch(&ctx, kCode, 0), 0);
  EXPECT_EQ(ram_word(kHandlerRuns), 1u) << "the 64th entry ran the safe point";
  EXPECT_EQ(ctx.cop0[14], kCode);

  setenv("PSX_DIRTY_ENTRY_POLL", "0", 1);
  dirty_ram_dispatch_env_reset();
  ctx.cop0[13] = 0x100;
  ctx.cop0[12] = 0x101;
  dirty_ram_irq_ambient_resync_after_restore();
  for (int i = 0; i < 64; i++) dirty_ram_dispatch(&ctx, kCode, 0);
  EXPECT_EQ(ram_word(kHandlerRuns), 1u) << "the entry poll is off";
}
