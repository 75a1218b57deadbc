// The operations where the console raises an exception the guest's handler sees, or goes on (the
// kernel_exceptions guest program): fetches from the scratchpad and I/O ports (bus error, ExcCode 6, EPC the
// fetched address), a reserved opcode (ExcCode 10 at its word), a COP0 operation with no function and GP1 09h and
// unassigned GP1 commands (nothing); byte-equal in every mode and through tovrik-game. Without a handler the
// kernel reports the reserved instruction. And a fatal stop: the TTY line printed just before it reaches standard
// output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kernel_program.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(fetch from the scratchpad 0x1F800000: 1 exception(s), ExcCode 6, EPC at the expected address
fetch from the scratchpad 0x9F800100: 1 exception(s), ExcCode 6, EPC at the expected address
fetch from the MDEC data port 0x1F801820: 1 exception(s), ExcCode 6, EPC at the expected address
fetch from I_STAT 0xBF801070: 1 exception(s), ExcCode 6, EPC at the expected address
reserved opcode 0xFC000000: 1 exception(s), ExcCode 10, EPC at the expected address, v0 3
COP0 operation 0x43E00000: 0 exception(s), v0 3
GP1 09h: 0 exception(s), v0 3
GP1 0Ah, 20h, 3Fh: 0 exception(s), v0 3
the end
)";

TEST(KernelExceptions, EachOperationIsTakenAsTheConsoleTakesItInEveryMode) { expect_in_every_mode(kExpected, 0); }

struct Game {
  uint32_t status = PLAT_EXIT_CANNOT_START;
  std::vector<std::string> lines;  // both streams, in their order
};

Game run_game(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TOVRIK_GAME};
  argv.insert(argv.end(), args.begin(), args.end());
  Game g;
  PlatSpawnOptions opt;
  opt.cwd = tovrik_test_dir();  // a fatal stop's report and dumps land there
  const PlatRunResult res =
      plat_run(argv, opt, [&](std::string_view l) { g.lines.emplace_back(l); }, nullptr, 120000);
  g.status = res.timed_out ? PLAT_EXIT_CANNOT_START : res.exit_code;
  return g;
}

bool has_line(const Game& g, const std::string& line) {
  for (const std::string& l : g.lines)
    if (l == line) return true;
  return false;
}

std::string all(const Game& g) {
  std::string s;
  for (const std::string& l : g.lines) s += l + "\n";
  return s;
}

TEST(KernelExceptions, TheGameRunsEveryOperationToTheEnd) {
  const Game g = run_game({"--exe", KERNEL_PROGRAM_EXE, "--kernel"});
  EXPECT_EQ(g.status, 0u) << all(g);
  std::string tty;
  for (const std::string& l : g.lines)
    if (l.rfind("tovrik: ", 0) != 0 && l.rfind("tty: ", 0) != 0 && l.rfind("exit=", 0) != 0) tty += l + "\n";
  EXPECT_EQ(tty, kExpected);
  EXPECT_TRUE(has_line(g, "tty: the end"));
}

// Without a handler of the program's own, the kernel reports the reserved instruction and ends the run.
TEST(KernelExceptions, AnUnhandledReservedInstructionIsTheKernelsReport) {
  const Game g = run_game({"--exe", TOVRIK_GUEST_DIR "/kernel_unresolved_ri.exe", "--kernel"});
  EXPECT_EQ(g.status, 1u) << all(g);
  EXPECT_TRUE(has_line(g, "before the reserved instruction")) << all(g);
  EXPECT_NE(all(g).find("\nkernel: unresolved exception 10 at 0x8001"), std::string::npos) << all(g);
  EXPECT_EQ(all(g).find("not reached"), std::string::npos);
  EXPECT_EQ(all(g).find("FAIL-FAST"), std::string::npos);
}

// The raw TTY goes to standard output a whole line at a time as the run samples it; a stop between two samples
// still hands over the last line.
TEST(KernelExceptions, TheLineBeforeAFatalStopReachesStandardOutput) {
  const Game g = run_game({"--exe", TOVRIK_GUEST_DIR "/kernel_fatal_tty.exe", "--kernel"});
  EXPECT_EQ(g.status, 1u) << all(g);
  EXPECT_TRUE(has_line(g, "the line before the stop")) << all(g);
  EXPECT_NE(all(g).find("FATAL: FAIL-FAST unknown dispatch: addr=0x1FA00000"), std::string::npos) << all(g);
  EXPECT_EQ(all(g).find("not reached"), std::string::npos);
}

}  // namespace
