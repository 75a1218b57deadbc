// Guest code calling into the booted kernel: a SYSCALL from a RAM routine, interrupts delivered at a safe point
// with and without a resume PC, the call vectors with unfilled and patched slots, the event functions (the kernel's
// and the runtime's emulation of them) and an exception no handler takes.
#include <gtest/gtest.h>

#include "core/bios_hle.h"
#include "core/psx_devices.h"
#include "core/psx_sched.h"
#include "kernel/kernel_fixture.h"
#include "psx_contract.h"

using namespace kernel_test;
using namespace mips;

namespace {

TEST(KernelCalls, SyscallFromARamRoutineResumesAfterIt) {
  CPUState* ctx = booted_kernel();
  put(kRoutine, {ADDIU(a0, zero, 0), kSyscall, ADDIU(s0, s0, 1), JR(ra), NOP});
  distinct_registers(ctx, 0);
  CPUState before = *ctx;
  psx_dispatch(ctx, kRoutine);

  const uint32_t tcb = current_tcb();
  EXPECT_EQ((word(tcb + 0x98) >> 2) & 0x1F, 8u) << "ExcCode in the TCB's Cause";
  EXPECT_EQ(word(tcb + 0x88), kRoutine + 8) << "the TCB resumes after the SYSCALL";
  EXPECT_EQ(word(tcb + 8 + 4 * s0), before.gpr[s0]) << "the routine's registers as the SYSCALL found them";
  before.gpr[a0] = 0;
  before.gpr[s0] += 1;  // once: the rest of the routine ran once after the return
  for (uint32_t r = 1; r < 32; ++r)
    if (r != k0 && r != k1) {
      EXPECT_EQ(ctx->gpr[r], before.gpr[r]) << "r" << r;
    }
  EXPECT_EQ(ctx->hi, before.hi);
  EXPECT_EQ(ctx->lo, before.lo);
  EXPECT_EQ(ctx->cop0[12], before.cop0[12]) << "RFE popped the enable stack back";
}

TEST(KernelCalls, InterruptsReturnByRfeOrThroughTheSentinel) {
  struct Case {
    const char* name;
    bool resume_pc;      // the safe point knows where the interrupted code continues
    uint32_t epc;        // what the handler is given
    uint32_t reason;     // how the delivery ended: 1 RFE, 3 through the sentinel
  } cases[] = {{"at a safe point", true, kRoutine, 1}, {"without a resume PC", false, 0x80000048u, 3}};
  for (const Case& c : cases) {
    CPUState* ctx = booted_kernel();
    distinct_registers(ctx, kReturn);
    ctx->cop0[12] = 0x401;  // IEc and the hardware interrupt line
    i_mask = 1;
    psx_irq_raise(0, 0);
    const CPUState before = *ctx;
    const uint64_t deliveries = g_irq_deliver_count;
    if (c.resume_pc)
      psx_check_interrupts_at(ctx, kRoutine);
    else
      psx_check_interrupts(ctx);

    ASSERT_EQ(g_irq_deliver_count, deliveries + 1) << c.name;
    const PsxIrqCtxRecord& rec = g_irqctx_ring[(g_irqctx_seq - 1) & 0xFFF];
    EXPECT_EQ(rec.epc, c.epc) << c.name;
    EXPECT_EQ(rec.exit_reason, c.reason) << c.name;
    const uint32_t tcb = current_tcb();
    EXPECT_EQ(word(tcb + 0x88), c.epc) << c.name << ": EPC saved in the TCB";
    EXPECT_EQ((word(tcb + 0x98) >> 2) & 0x1F, 0u) << c.name << ": an interrupt";
    EXPECT_EQ(word(tcb + 8 + 4 * t3), before.gpr[t3]) << c.name;
    for (uint32_t r = 1; r < 32; ++r)
      if (r != k0) {
        EXPECT_EQ(ctx->gpr[r], before.gpr[r]) << c.name << " r" << r;
      }
    EXPECT_EQ(ctx->cop0[12] & 0x3F, 0x01u) << c.name << ": interrupts back on";
    EXPECT_EQ(word(0x80000048u), 0u) << c.name;
    EXPECT_EQ(psx_get_in_exception(), 0) << c.name;
  }
}

TEST(KernelCalls, UnfilledSlotsReturnZeroSayItOnceAndAPatchedSlotRunsOnItsNextCall) {
  CPUState* ctx = booted_kernel();
  auto call = [&](uint32_t vector, uint32_t fn) {
    distinct_registers(ctx, kReturn);
    ctx->gpr[t1] = fn;
    psx_dispatch_call(ctx, vector, kReturn);
    return ctx->gpr[v0];
  };
  // Numbers the kernel does not fill (atof, atob, the last slots) and numbers past each table.
  struct Case {
    uint32_t vector, fn;
  } cases[] = {{0xA0, 0x0B},       {0xA0, 0x12},       {0xA0, 0xBF},       {0xA0, 0xC0},       {0xA0, 0x10000},
               {0x800000B0, 0x00}, {0x800000B0, 0x5F}, {0x800000B0, 0x60}, {0x800000B0, 0xFFFF}, {0xC0, 0x00},
               {0xC0, 0x1F},       {0xC0, 0x20}};
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.vector, c.fn), 0u) << std::hex << c.vector << " function " << c.fn;
    EXPECT_EQ(ctx->gpr[s0], 0x5A000000u + s0 * 0x10101u) << std::hex << c.vector << " function " << c.fn;
  }
  EXPECT_EQ(call(0xA0, 0x0B), 0u) << "a second call";
  const std::string tty = guest_tty();
  const std::string line = "kernel: A0h call 0x0B not implemented\n";
  ASSERT_NE(tty.find(line), std::string::npos) << tty;
  EXPECT_EQ(tty.find(line), tty.rfind(line)) << "told once: " << tty;
  EXPECT_NE(tty.find("kernel: B0h call 0x5F not implemented\n"), std::string::npos) << tty;
  EXPECT_NE(tty.find("kernel: C0h call 0x1F not implemented\n"), std::string::npos) << tty;

  put(kRoutine, {ADDIU(v0, zero, 0x1234), JR(ra), NOP});
  put(0x80000200u + 4 * 0x0B, {kRoutine});
  EXPECT_EQ(call(0xA0, 0x0B), 0x1234u) << "the patched A0h slot";
  EXPECT_EQ(call(0xA0, 0x0A), 0u) << "its neighbour";
}

// A RAM routine that opens an event calling kHandler, enables it and delivers it, then counts itself in s2; the
// handler counts itself at kMarker.
void put_event_routine() {
  put(kRoutine, {ADDU(s1, ra, zero),
                 LUI(a0, 0xF000), ORI(a0, a0, 0x0009), ADDIU(a1, zero, 0x20), ADDIU(a2, zero, 0x1000),
                 LUI(a3, kHandler >> 16), ORI(a3, a3, kHandler & 0xFFFF), ADDIU(t1, zero, 0x08), JAL(0xB0), NOP,
                 ADDU(s0, v0, zero),
                 ADDU(a0, s0, zero), ADDIU(t1, zero, 0x0C), JAL(0xB0), NOP,
                 LUI(a0, 0xF000), ORI(a0, a0, 0x0009), ADDIU(a1, zero, 0x20), ADDIU(t1, zero, 0x07), JAL(0xB0), NOP,
                 ADDIU(s2, s2, 1), JR(s1), NOP});
  put(kHandler, {LUI(t3, kMarker >> 16), LW(t4, kMarker & 0xFFFF, t3), NOP, ADDIU(t4, t4, 1),
                 SW(t4, kMarker & 0xFFFF, t3), JR(ra), NOP});
  put(kMarker, {0});
}

TEST(KernelCalls, DeliverEventRunsTheHandlerOfABlockARoutineOpened) {
  for (bool hle : {false, true}) {
    const char* name = hle ? "event HLE" : "the kernel's own functions";
    CPUState* ctx = booted_kernel(hle);
    ASSERT_NE(psx_bios_image.deliver_event_ret, 0u);
    put_event_routine();
    distinct_registers(ctx, 0);
    const uint32_t s2_before = ctx->gpr[s2];
    const uint64_t seq0 = psx_hle_ring_seq();
    psx_dispatch(ctx, kRoutine);

    EXPECT_EQ(ctx->gpr[s0], 0xF1000000u) << name << ": the first free block";
    EXPECT_EQ(word(kMarker), 1u) << name << ": the handler ran once";
    EXPECT_EQ(ctx->gpr[s2], s2_before + 1) << name << ": and returned to the routine";
    EXPECT_EQ(word(word(0x80000120u) + 4), 0x2000u) << name << ": the block stays enabled";
    if (!hle) continue;
    ASSERT_EQ(psx_hle_ring_seq() - seq0, 3u);
    const uint32_t functions[] = {0x08, 0x0C, 0x07};
    for (uint64_t i = 0; i < 3; ++i) {
      PsxHleCallRecord rec{};
      ASSERT_TRUE(psx_hle_ring_entry(seq0 + i, &rec));
      EXPECT_EQ(rec.vector, 0xB0u);
      EXPECT_EQ(rec.function, functions[i]);
      EXPECT_EQ(rec.outcome, 1u) << "emulated";
    }
  }
}

// Exec (A0h 43h) on a program of three instructions in RAM: its BSS zeroed, the stack, fp and gp it gets, a0 and
// a1 from Exec's arguments, SR 0x401; back in the caller with v0 1, the program's v0 in v1 and the caller's sp, fp,
// gp, ra and s0 as they were. A BSS on the kernel is refused before anything runs.
TEST(KernelCalls, ExecRunsAProgramAndReturnsToItsCaller) {
  constexpr uint32_t kProgram = 0x80120000u, kHeader = 0x80121000u, kBss = 0x80122000u, kSaved = 0x80130000u;  // kSaved: its low half 0, for one LUI
  CPUState* ctx = booted_kernel();
  // The program stores sp, fp, gp, a0, a1 and SR at kSaved and returns 42.
  put(kProgram, {LUI(t0, kSaved >> 16), SW(sp, 0, t0), SW(fp, 4, t0), SW(gp, 8, t0), SW(a0, 12, t0), SW(a1, 16, t0),
                 0x40096000u /* mfc0 t1, SR */, NOP, SW(t1, 20, t0), JR(ra), ADDIU(v0, zero, 42)});
  for (uint32_t a = kBss; a < kBss + 0x100; a += 4) put(a, {0xAAAAAAAAu});
  put(kBss + 0x100, {0xBBBBBBBBu});
  put(kHeader, {kProgram, 0x80777000u, kProgram, 0x40, 0, 0, kBss, 0x100, 0x801E0000u, 0x800, 0, 0, 0, 0, 0});
  distinct_registers(ctx, kReturn);
  const CPUState before = *ctx;
  ctx->gpr[a0] = kHeader;
  ctx->gpr[a1] = 5;
  ctx->gpr[a2] = 6;
  ctx->gpr[t1] = 0x43;
  psx_dispatch_call(ctx, 0xA0, kReturn);
  EXPECT_EQ(ctx->gpr[v0], 1u);
  EXPECT_EQ(ctx->gpr[v1], 42u) << "the program's v0";
  for (uint32_t r : {sp, fp, gp, ra, s0}) EXPECT_EQ(ctx->gpr[r], before.gpr[r]) << "r" << r;
  EXPECT_EQ(word(kSaved), 0x801E0800u) << "s_addr + s_size";
  EXPECT_EQ(word(kSaved + 4), 0x801E0800u) << "fp = sp";
  EXPECT_EQ(word(kSaved + 8), 0x80777000u) << "gp0";
  EXPECT_EQ(word(kSaved + 12), 5u);
  EXPECT_EQ(word(kSaved + 16), 6u);
  EXPECT_EQ(word(kSaved + 20) & 0xFFFFu, 0x401u) << "SR";
  EXPECT_EQ(word(kBss), 0u);
  EXPECT_EQ(word(kBss + 0xFC), 0u);
  EXPECT_EQ(word(kBss + 0x100), 0xBBBBBBBBu) << "nothing past the BSS";

  put(kHeader + 0x18, {0x80008000u, 0x100});  // a BSS on the kernel's data
  const uint32_t kernel_word = word(0x80008000u);
  distinct_registers(ctx, kReturn);
  ctx->gpr[a0] = kHeader;
  ctx->gpr[t1] = 0x43;
  psx_dispatch_call(ctx, 0xA0, kReturn);
  EXPECT_EQ(ctx->gpr[v0], 0u) << "refused";
  EXPECT_EQ(word(0x80008000u), kernel_word);
}

TEST(KernelCalls, AnExceptionNoHandlerTakesGoesToTheA0hSlotAt0x300) {
  // A program's own A0h function 0x40 notes the ExcCode and steps over the faulting load; the kernel's says what
  // happened and ends the run.
  const uint32_t kFault[] = {LW(t0, 2, zero), ADDIU(s2, s2, 1), JR(ra), NOP};
  {
    CPUState* ctx = booted_kernel();
    put(kRoutine, {kFault[0], kFault[1], kFault[2], kFault[3]});
    put(kHandler, {LUI(t3, kMarker >> 16), SW(a0, kMarker & 0xFFFF, t3), LW(t4, 0x108, zero), NOP, LW(t4, 0, t4), NOP,
                   LW(t5, 0x88, t4), NOP, ADDIU(t5, t5, 4), SW(t5, 0x88, t4), JR(ra), NOP});
    put(0x80000300u, {kHandler});
    distinct_registers(ctx, 0);
    const uint32_t s2_before = ctx->gpr[s2];
    psx_dispatch(ctx, kRoutine);
    EXPECT_EQ(word(kMarker), 4u) << "ExcCode 4: address error on a load";
    EXPECT_EQ(ctx->gpr[s2], s2_before + 1) << "the routine went on after the load";
  }
  CPUState* ctx = booted_kernel();
  put(kRoutine, {kFault[0], kFault[1], kFault[2], kFault[3]});
  distinct_registers(ctx, 0);
  const uint32_t s2_before = ctx->gpr[s2];
  psx_dispatch(ctx, kRoutine);
  EXPECT_NE(guest_tty().find("kernel: unresolved exception 4 at 0x80100000\n"), std::string::npos) << guest_tty();
  EXPECT_EQ(ctx->gpr[s2], s2_before) << "the routine never went on";
  EXPECT_EQ(ctx->pc, 0u) << "guest control ended";
}

}  // namespace
