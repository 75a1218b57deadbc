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
