// The guest session in a program without a compiled title: the title modes, and a run stopped by its cycle budget
// leaving nothing behind that would upset the next session of the same process.
#include <gtest/gtest.h>

#include "cpu/interp_api.h"
#include "host/exe_fixture.h"
#include "host/guest_session.h"
#include "psx_contract.h"

using namespace host_test;
using Tovrik::GuestExit;
using Tovrik::GuestTitleMode;

TEST(GuestSession, WithoutATitleEveryModeButRequireInterprets) {
  const std::filesystem::path exe = write_exe("session_modes.exe", kReturn42);
  EXPECT_FALSE(Tovrik::guest_session_title(nullptr, nullptr));
  struct Case {
    GuestTitleMode mode;
    const char* name;
    GuestExit exit;
    const char* error;
  } cases[] = {{GuestTitleMode::Auto, "auto", GuestExit::Returned, ""},
               {GuestTitleMode::Off, "off", GuestExit::Returned, ""},
               {GuestTitleMode::Require, "require", GuestExit::NotRun,
                "no title module is compiled into this program"}};
  for (const Case& c : cases) {
    Tovrik::GuestSessionOptions o;
    o.title = c.mode;
    Tovrik::GuestSessionResult r = Tovrik::guest_session_run(exe, o);
    EXPECT_EQ(r.exit, c.exit) << c.name << ": " << r.error;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.note, "") << c.name << ": no title, so nothing to remark on";
    EXPECT_FALSE(r.compiled) << c.name;
    if (c.exit == GuestExit::Returned) {
      EXPECT_EQ(r.gpr[2], 42u) << c.name;
      EXPECT_EQ(r.interpreted, 5u) << c.name;
    }
  }
}

TEST(GuestSession, RunAfterACycleLimitStopStartsClean) {
  Tovrik::GuestSessionOptions o;
  o.max_cycles = 50000;
  for (int round = 0; round < 2; ++round) {
    Tovrik::GuestSessionResult stopped = Tovrik::guest_session_run(write_exe("session_loop.exe", kLoop), o);
    ASSERT_EQ(stopped.exit, GuestExit::CycleLimit) << "round " << round;
    EXPECT_GE(stopped.cycles, 50000u) << "round " << round;
    EXPECT_LT(stopped.cycles, 50000u + 0x5000u) << "round " << round;
    EXPECT_EQ(g_psx_dispatch_depth, 0) << "round " << round << ": the skipped dispatcher frames are unwound";
    EXPECT_EQ(g_dirty_interp_active, 0) << "round " << round;

    Tovrik::GuestSessionResult r = Tovrik::guest_session_run(write_exe("session_ret.exe", kReturn42), o);
    ASSERT_EQ(r.exit, GuestExit::Returned) << "round " << round << ": " << r.error;
    EXPECT_EQ(r.gpr[2], 42u) << "round " << round;
    EXPECT_EQ(r.interpreted, 5u) << "round " << round;
    EXPECT_LT(r.cycles, 100u) << "round " << round << ": the clock started again from 0";
    EXPECT_EQ(r.bb_defer_after, 0) << "round " << round;
    uint32_t word = 0;
    ASSERT_TRUE(Tovrik::guest_session_peek(0x1F800000u, &word));
    EXPECT_EQ(word, 0x1234u) << "round " << round;
  }
}

// A session is a fresh start of the guest machine: nothing a run leaves in the devices (root counters, DMA
// registers, the frame's phase, an interrupt handler it was stopped in) may reach the next run, nor may CAUSE
// follow the interrupt controller only after a boot bound it. Each case dirties one of them; the probe after it
// must see what it saw first, the machine at power-on.
TEST(GuestSession, EachRunFindsTheDevicesAsAtPowerOnWhateverTheRunBeforeLeft) {
  // Reads root counter 0 (count, mode, target), DPCR, DICR, channel 2's address, I_STAT, I_MASK and SR into the
  // scratchpad, unmasks vblank, counts polls of I_STAT until the first one (at most 2^18), then keeps CAUSE.
  const std::vector<uint32_t> probe = {
      0x3C081F80u /* lui t0,0x1F80 */,  0x8D091100u /* lw t1,0x1100(t0) */, 0xAD090010u /* sw t1,0x10(t0) */,
      0x8D091104u /* lw t1,0x1104(t0) */, 0xAD090014u /* sw t1,0x14(t0) */, 0x8D091108u /* lw t1,0x1108(t0) */,
      0xAD090018u /* sw t1,0x18(t0) */,   0x8D0910F0u /* lw t1,0x10F0(t0) */, 0xAD09001Cu /* sw t1,0x1C(t0) */,
      0x8D0910F4u /* lw t1,0x10F4(t0) */, 0xAD090020u /* sw t1,0x20(t0) */, 0x8D0910A0u /* lw t1,0x10A0(t0) */,
      0xAD090024u /* sw t1,0x24(t0) */,   0x8D091070u /* lw t1,0x1070(t0) */, 0xAD090028u /* sw t1,0x28(t0) */,
      0x8D091074u /* lw t1,0x1074(t0) */, 0xAD09002Cu /* sw t1,0x2C(t0) */, 0x40096000u /* mfc0 t1,SR */,
      0xAD090030u /* sw t1,0x30(t0) */,   0x24090001u /* li t1,1 */,       0xAD091074u /* sw t1,0x1074(t0) */,
      0x240A0000u /* li t2,0 */,          0x3C0B0004u /* lui t3,4 */,      0x8D091070u /* 1: lw t1,0x1070(t0) */,
      0x31290001u /* andi t1,t1,1 */,     0x15200003u /* bnez t1,2f */,    0x254A0001u /* addiu t2,t2,1 */,
      0x154BFFFBu /* bne t2,t3,1b */,     kNop,                            0xAD0A0034u /* 2: sw t2,0x34(t0) */,
      0x40096800u /* mfc0 t1,CAUSE */,    kNop,                            0xAD090038u /* sw t1,0x38(t0) */,
      kJrRa,                              0x01401025u /* move v0,t2 */};
  struct Seen {
    std::vector<uint32_t> words;
    uint64_t cycles = 0;
    uint32_t v0 = 0;
  };
  const std::filesystem::path probe_exe = write_exe("session_probe.exe", probe);
  auto run_probe = [&] {
    Tovrik::GuestSessionOptions o;
    o.max_cycles = 8000000;
    const Tovrik::GuestSessionResult r = Tovrik::guest_session_run(probe_exe, o);
    EXPECT_EQ(r.exit, GuestExit::Returned) << r.error;
    Seen s;
    s.cycles = r.cycles;
    s.v0 = r.gpr[2];
    for (uint32_t a = 0x1F800010u; a <= 0x1F800038u; a += 4) {
      uint32_t w = 0xDEADDEADu;
      EXPECT_TRUE(Tovrik::guest_session_peek(a, &w));
      s.words.push_back(w);
    }
    return s;
  };

  const Seen cold = run_probe();
  EXPECT_LT(cold.words[0], 0x100u) << "root counter 0 counts from 0";
  EXPECT_EQ(cold.words[1], 0u) << "counter 0's mode";
  EXPECT_EQ(cold.words[2], 0u) << "counter 0's target";
  EXPECT_EQ(cold.words[3], 0x07654321u) << "DPCR";
  EXPECT_EQ(cold.words[4], 0u) << "DICR";
  EXPECT_EQ(cold.words[5], 0u) << "channel 2's address";
  EXPECT_EQ(cold.words[6], 0u) << "I_STAT";
  EXPECT_EQ(cold.words[7], 0u) << "I_MASK";
  EXPECT_EQ(cold.words[8] & 1u, 0u) << "SR: interrupts off";
  EXPECT_GT(cold.v0, 1000u) << "the first vblank comes a frame after the start";
  EXPECT_LT(cold.v0, 0x40000u) << "and it comes";
  EXPECT_EQ(cold.words[10] & 0x400u, 0x400u) << "CAUSE shows it pending (IP2)";

  const struct {
    const char* name;
    std::vector<uint32_t> code;  // none: a boot of the tests' ROM
    uint64_t max_cycles;
  } cases[] = {
      {"the probe itself", probe, 8000000},
      {"counter 0 written: target 0x100, reset at target, count 0x77",
       {0x3C081F80u /* lui t0,0x1F80 */, 0x24090100u /* li t1,0x100 */, 0xAD091108u /* sw t1,0x1108(t0) */,
        0x24090008u /* li t1,8 */, 0xAD091104u /* sw t1,0x1104(t0) */, 0x24090077u /* li t1,0x77 */, kJrRa,
        0xAD091100u /* sw t1,0x1100(t0) */},
       0},
      {"DMA written: DPCR 0, DICR master enable, channel 2 at 0x10000",
       {0x3C081F80u /* lui t0,0x1F80 */, 0xAD0010F0u /* sw zero,0x10F0(t0) */, 0x3C090080u /* lui t1,0x80 */,
        0xAD0910F4u /* sw t1,0x10F4(t0) */, 0x3C090001u /* lui t1,1 */, kJrRa, 0xAD0910A0u /* sw t1,0x10A0(t0) */},
       0},
      {"stopped 300000 cycles into a frame", kLoop, 300000},
      {"vblank unmasked, stopped after it was raised",
       {0x3C081F80u /* lui t0,0x1F80 */, 0x24090001u /* li t1,1 */, 0xAD091074u /* sw t1,0x1074(t0) */,
        0x1000FFFFu /* b . */, kNop},
       700000},
      {"stopped inside its own vblank handler",
       {0x3C088000u /* lui t0,0x8000 */, 0x3C091000u /* lui t1,0x1000 */, 0x3529FFFFu /* ori t1,t1,0xFFFF */,
        0xAD090080u /* sw t1,0x80(t0): the vector loops */, 0xAD000084u /* sw zero,0x84(t0) */,
        0x3C081F80u /* lui t0,0x1F80 */, 0x24090001u /* li t1,1 */, 0xAD091074u /* sw t1,0x1074(t0) */,
        0x24090401u /* li t1,0x401 */, 0x40896000u /* mtc0 t1,SR */, 0x1000FFFFu /* b . */, kNop},
       700000},
      {"a ROM boot stopped in its second frame", {}, 1000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.code.empty()) {
      Tovrik::GuestBootOptions o;
      o.max_cycles = c.max_cycles;
      const Tovrik::GuestBootResult boot = Tovrik::guest_session_boot_rom(TOVRIK_SESSION_ROM, o);
      ASSERT_EQ(boot.exit, GuestExit::CycleLimit) << boot.error;
    } else {
      Tovrik::GuestSessionOptions o;
      o.max_cycles = c.max_cycles;
      const Tovrik::GuestSessionResult dirty = Tovrik::guest_session_run(write_exe("session_dirty.exe", c.code), o);
      ASSERT_NE(dirty.exit, GuestExit::NotRun) << dirty.error;
    }
    const Seen after = run_probe();
    EXPECT_EQ(after.words, cold.words);
    EXPECT_EQ(after.v0, cold.v0) << "polls until the first vblank";
    EXPECT_EQ(after.cycles, cold.cycles);
  }
}
