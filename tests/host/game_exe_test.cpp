// tovrik-game --exe, run as a user runs it: the summary line, the peeked words and the exit status for programs
// that return, loop or are compiled into the program, and the messages for bad files and bad command lines.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_mix_kernel.h"
#include "guest_results.h"
#include "host/exe_fixture.h"
#include "platform/plat_process.h"

using namespace host_test;

namespace {

// What a test keeps of one finished child process. run_game fills it, parse_summary picks the
// "exit=" line out of it, and the checks search the rest through has and line_starting. The status
// starts as PLAT_EXIT_CANNOT_START, so a record nobody filled cannot pass for exit status 0.
struct GameRun {
  uint32_t status = PLAT_EXIT_CANNOT_START;
  std::vector<std::string> lines;  // standard output and error together
  std::string text() const {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
  }
  bool has(const std::string& fragment) const { return text().find(fragment) != std::string::npos; }
  // rfind with position 0 can match at the very start of a line and nowhere else, so this is a
  // prefix test. The first such line wins. An empty string means no line matched, which the
  // refusal tests use as proof that no summary was printed.
  std::string line_starting(const std::string& prefix) const {
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return l;
    return "";
  }
};

// The two 32-byte buffers go with the %31s conversions in parse_summary, which leave room for the
// terminator; change the sizes and the format together.
struct Summary {
  char exit[32] = {}, code[32] = {};
  uint32_t v0 = 0;
  unsigned long long cycles = 0, interpreted = 0, compiled = 0;
};

// The program path becomes argv[0] and the callback copies every line, since it is handed a view.
// A run that timed out is reported as PLAT_EXIT_CANNOT_START, so it cannot be mistaken for one of
// the statuses 0, 1 and 2 that the tests expect.
GameRun run_game(const std::vector<std::string>& args, const char* program = TOVRIK_GAME) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  GameRun r;
  PlatRunResult res = plat_run(argv, {}, [&](std::string_view l) { r.lines.emplace_back(l); }, nullptr, 20000);
  r.status = res.timed_out ? PLAT_EXIT_CANNOT_START : res.exit_code;
  return r;
}

// True when all six fields were converted. Without an "exit=" line the input is empty, sscanf
// converts nothing and the result is false. The pointers follow the order of the format, in which
// code comes last, not the order of the struct's members.
bool parse_summary(const GameRun& r, Summary* s) {
  std::string l = r.line_starting("exit=");
  return std::sscanf(l.c_str(), "exit=%31s v0=0x%x cycles=%llu interpreted=%llu compiled_dispatches=%llu code=%31s",
                     s->exit, &s->v0, &s->cycles, &s->interpreted, &s->compiled, s->code) == 6;
}

}  // namespace

TEST(GameExe, InterpretedProgramReturnsWithItsResult) {
  // A peek without a count reads one word. The program stores 0x1234 at the start of the
  // scratchpad, so the peek shows memory as the program left it.
  GameRun r = run_game({"--exe", write_exe("ret42.exe", kReturn42).string(), "--peek", "0x1F800000"});
  Summary s;
  ASSERT_TRUE(parse_summary(r, &s)) << r.text();
  EXPECT_EQ(r.status, 0u) << r.text();
  EXPECT_STREQ(s.exit, "returned");
  EXPECT_EQ(s.v0, 42u);
  EXPECT_STREQ(s.code, "interpreted");
  EXPECT_EQ(s.interpreted, 5u) << "the five instructions, each once";
  EXPECT_EQ(s.compiled, 0u);
  EXPECT_GT(s.cycles, 0u);
  EXPECT_EQ(r.line_starting("0x1F800000:"), "0x1F800000: 0x00001234") << r.text();
}

TEST(GameExe, CycleBudgetStopsAProgramThatNeverReturns) {
  GameRun r = run_game({"--exe", write_exe("loop.exe", kLoop).string(), "--max-cycles", "200000"});
  Summary s;
  ASSERT_TRUE(parse_summary(r, &s)) << r.text();
  EXPECT_EQ(r.status, 1u) << r.text();
  EXPECT_STREQ(s.exit, "cycle-limit");
  // The budget may be overrun but not undercut: 0x5000 is 20480, so a stop anywhere from 200000 to
  // 220479 cycles passes.
  EXPECT_GE(s.cycles, 200000u);
  EXPECT_LT(s.cycles, 200000u + 0x5000u) << "stopped within one device-service step of the budget";
  EXPECT_TRUE(r.has("did not return within 200000 guest cycles")) << r.text();
}

// A program that carries bench_mix.exe as its title: it runs natively unless told to interpret, with the same
// result.
TEST(GameExe, TitleRunsCompiledAndInterpretedToTheSameWords) {
  // The volatile read keeps the compiler from working out the kernel's result at build time, so
  // the host really runs the code that the guest's words are compared with.
  volatile const uint32_t seed = 0x0BADC0DEu;
  char expected[64];
  // The expected line comes from running the kernel on the host, so no checksum is written down
  // here. GUEST_BENCH_VALUE has to be 0x801FF000, the address spelled out in the --peek argument
  // below, or the line cannot match.
  std::snprintf(expected, sizeof expected, "0x%08X: 0x%08X 0x%08X", GUEST_BENCH_VALUE,
                bench_mix_kernel(&seed, 20000u), GUEST_DONE_MAGIC);
  const std::string exe = std::string(TOVRIK_GUEST_DIR) + "/bench_mix.exe";
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    bool compiled;
  } cases[] = {{"native", {}, true}, {"interpreted", {"--interpret"}, false}};
  for (const Case& c : cases) {
    // ":2" asks for two consecutive words: the kernel's result and the done magic behind it.
    std::vector<std::string> args = {"--exe", exe, "--peek", "0x801FF000:2"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    GameRun r = run_game(args, TOVRIK_GAME_BENCH_MIX);
    Summary s;
    ASSERT_TRUE(parse_summary(r, &s)) << c.name << "\n" << r.text();
    EXPECT_EQ(r.status, 0u) << c.name << "\n" << r.text();
    EXPECT_STREQ(s.exit, "returned") << c.name;
    EXPECT_EQ(s.v0, GUEST_DONE_MAGIC) << c.name << ": guest_main's last store leaves the magic in v0";
    EXPECT_EQ(r.line_starting("0x801FF000:"), expected) << c.name << "\n" << r.text();
    if (c.compiled) {
      EXPECT_STREQ(s.code, "compiled");
      EXPECT_EQ(s.interpreted, 0u) << "nothing of the title falls back to the interpreter";
      EXPECT_GT(s.compiled, 0u);
    } else {
      EXPECT_STREQ(s.code, "interpreted");
      EXPECT_GT(s.interpreted, 100000u);
      EXPECT_EQ(s.compiled, 0u);
    }
  }
}

TEST(GameExe, ProgramOtherThanTheTitleRunsInterpretedWithANote) {
  // The program built around bench_mix.exe is given a different EXE. Falling back to the
  // interpreter earns a note, not a failure, so the status stays 0.
  GameRun r = run_game({"--exe", write_exe("other.exe", kReturn42).string()}, TOVRIK_GAME_BENCH_MIX);
  EXPECT_EQ(r.status, 0u) << r.text();
  EXPECT_TRUE(r.has("is not the title compiled into this program: running it interpreted")) << r.text();
}

TEST(GameExe, BadFilesAreRefusedWithTheParsersMessage) {
  std::filesystem::path d = tmp_dir();
  // 4096 bytes are more than a whole 2048-byte EXE header, so it is the magic and not the length
  // that gets this file refused.
  std::ofstream(d / "garbage.exe", std::ios::binary) << std::string(4096, 'x');
  std::filesystem::path short_exe = write_exe("short.exe", kReturn42);
  // Keeps the 2048-byte header intact and leaves 100 bytes of the image, less than the header
  // declares.
  std::filesystem::resize_file(short_exe, 2048 + 100);
  // The last case loads at 0x801FFC00, which is 0x400 bytes below 0x80200000, the end of 2 MiB of
  // RAM, so its image runs past the end.
  struct Case {
    const char* name;
    std::filesystem::path file;
    const char* message;
  } cases[] = {
      {"missing file", d / "no_such.exe", "Failed to open file"},
      {"not an EXE", d / "garbage.exe", "Invalid magic identifier"},
      {"truncated image", short_exe, "File size mismatch"},
      {"image past the end of 2 MiB of RAM", write_exe("high.exe", kReturn42, 0x801FFC00u),
       "does not fit the 2048 KiB of guest RAM"},
  };
  for (const Case& c : cases) {
    GameRun r = run_game({"--exe", c.file.string()});
    EXPECT_EQ(r.status, 1u) << c.name << "\n" << r.text();
    EXPECT_TRUE(r.has(c.message)) << c.name << "\n" << r.text();
    EXPECT_TRUE(r.has(c.file.string())) << c.name << ": the message names the file\n" << r.text();
    EXPECT_EQ(r.line_starting("exit="), "") << c.name << ": nothing ran";
  }
}

// Status 2 marks a bad command line, while a bad file or a failed run gives 1. The EXE is a good
// one, so nothing but the arguments can cause the refusal.
TEST(GameExe, BadCommandLinesExitWithStatus2) {
  const std::string exe = write_exe("usage.exe", kReturn42).string();
  // The peek cases follow from reading 32-bit words: 0x80000002 is not a multiple of 4, and the
  // second word of 0xFFFFFFFC:2 would lie at 0x100000000, beyond a 32-bit address.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"unknown option", {"--exe", exe, "--frobnicate"}, "unknown option '--frobnicate'"},
      {"--exe without a file", {"--exe"}, "--exe needs a file"},
      {"two files", {"--exe", exe, "--exe", exe}, "--exe given twice"},
      {"negative cycle count", {"--exe", exe, "--max-cycles", "-5"}, "bad cycle count '-5'"},
      {"cycle count with trailing text", {"--exe", exe, "--max-cycles", "10k"}, "bad cycle count '10k'"},
      {"misaligned peek", {"--exe", exe, "--peek", "0x80000002"}, "bad peek '0x80000002'"},
      {"zero peek count", {"--exe", exe, "--peek", "0x80000000:0"}, "bad peek '0x80000000:0'"},
      {"peek running past 4 GiB", {"--exe", exe, "--peek", "0xFFFFFFFC:2"}, "bad peek '0xFFFFFFFC:2'"},
  };
  for (const Case& c : cases) {
    GameRun r = run_game(c.args);
    EXPECT_EQ(r.status, 2u) << c.name << "\n" << r.text();
    EXPECT_TRUE(r.has(c.message)) << c.name << "\n" << r.text();
    EXPECT_EQ(r.line_starting("exit="), "") << c.name << ": nothing ran";
  }
}

TEST(GameExe, PeekOutsideMemoryIsMarkedAndFailsTheRun) {
  // 0x1F801070 is the interrupt status register, a device and not memory. Each word that cannot be
  // read prints as "-", so a count of 2 gives two dashes, and the run ends with status 1.
  GameRun r = run_game({"--exe", write_exe("peek.exe", kReturn42).string(), "--peek", "0x1F801070:2"});
  EXPECT_EQ(r.status, 1u) << r.text();
  EXPECT_EQ(r.line_starting("0x1F801070:"), "0x1F801070: - -") << r.text();
  EXPECT_TRUE(r.has("0x1F801070 is not RAM, scratchpad or ROM")) << r.text();
}
