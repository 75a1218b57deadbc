// tovrik-game with the demo as its title, run as users run it: "--exe TVRK_000.01 --kernel" boots the built-in
// BIOS, whose Exec starts the demo, compiled into the program (or interpreted with --interpret) with the same TTY.
// Without a disc the demo falls back to its stand-in texture, without cards it reports no card; it runs on until
// the cycle budget ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_fixture.h"
#include "platform/plat_process.h"

using namespace demo_test;

namespace {

struct GameRun {
  uint32_t status = 0;
  std::vector<std::string> demo;  // the demo's TTY lines, as the program echoes them whole on standard error
  std::string summary;            // the line that begins "exit="
  std::string all;
};

GameRun run_game(const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {TOVRIK_GAME, "--exe", demo_exe().string(), "--kernel", "--max-cycles",
                                   std::to_string(60u * 564480u)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  GameRun r;
  // Both streams come on one pipe: the raw TTY on standard output byte by byte, its echo on standard error a whole
  // line at a time ("tty: " and the line), which may land in the middle of a raw line.
  PlatRunResult res = plat_run(argv, PlatSpawnOptions{}, [&](std::string_view l) {
    std::string line(l);
    r.all += line + "\n";
    const size_t echo = line.find("tty: demo: ");
    if (echo != std::string::npos) r.demo.push_back(line.substr(echo + 5));
    if (line.rfind("exit=", 0) == 0) r.summary = line;
  }, nullptr, 60000);
  r.status = res.exit_code;
  return r;
}

}  // namespace

TEST(DemoProgram, ExeThroughTheKernelRunsTheCompiledTitleLikeTheInterpreter) {
  GameRun compiled = run_game({});
  EXPECT_NE(compiled.summary.find("exit=cycle-limit"), std::string::npos) << compiled.all;
  EXPECT_NE(compiled.summary.find("code=compiled"), std::string::npos) << compiled.all;
  EXPECT_EQ(compiled.summary.find("compiled_dispatches=0 "), std::string::npos) << compiled.all;
  bool gte = false;
  for (const std::string& l : compiled.demo) gte |= l == expected_gte_line();
  EXPECT_TRUE(gte) << compiled.all;

  GameRun interpreted = run_game({"--interpret"});
  EXPECT_NE(interpreted.summary.find("code=interpreted"), std::string::npos) << interpreted.all;
  EXPECT_EQ(interpreted.demo, compiled.demo);
}
