// The event functions as the kernel_events guest program prints them, with the runtime's event emulation off (the
// kernel's own functions) and on (the runtime's, the kernel's for what it leaves): OpenEvent on a full table
// 0xFFFFFFFF, TestEvent on an only-enabled block 0, delivery to marked and called blocks, WaitEvent, handles past
// the table returning 0 and writing nothing; byte-equal in every mode.
#include <gtest/gtest.h>

#include "core/bios_hle.h"
#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(opened 16 of 16, then ffffffff
closed 16, first status 0000
open f1000000 status 1000
test while disabled 0
enable 1 status 2000, test while only enabled 0 status 2000
delivered status 4000
test 1 then 0, status 2000
another spec or class: test 0
disable 1 status 1000, delivered while disabled, status 1000
enabled again: test 0
wait on a delivered block 1 status 2000
wait on a disabled block 0
handler f1000001 called 3 times, status 2000, test 0
past the table 0 0 0 0 0 0, table unchanged
close 1 1, status 0000
)";

TEST(KernelEvents, PrintTheSameLinesInEveryModeWithTheKernelsOwnFunctions) { expect_in_every_mode(kExpected, 0); }

TEST(KernelEvents, PrintTheSameLinesInEveryModeWithTheRuntimesEmulation) {
  Options o;
  o.event_hle = true;
  expect_in_every_mode(kExpected, 0, o);
  // The compiled kernel has the anchor the emulation needs (the interpreted one runs its own functions): its run
  // emulated the event calls it could and left WaitEvent and the handles past the table to the kernel.
  const Boot b = run(Mode::Compiled, o);
  EXPECT_EQ(b.tty, kExpected);
  uint64_t emulated = 0, left = 0;
  for (uint64_t s = 0; s < psx_hle_ring_seq(); ++s) {
    PsxHleCallRecord rec{};
    if (!psx_hle_ring_entry(s, &rec) || rec.vector != 0xB0u) continue;
    (rec.outcome == PSX_HLE_EMULATED ? emulated : left) += 1;
  }
  EXPECT_GT(emulated, 20u);
  EXPECT_GT(left, 0u);
}

}  // namespace
