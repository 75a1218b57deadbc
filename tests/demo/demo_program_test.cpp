// tovrik-game with the demo as its title, run as users run it: headless from a disc of the demo with "frames=300"
// on its boot line (the product's start-up: game.toml, the built-in BIOS, the text image guard, the cards), alike
// with the kernel's event functions emulated or not and under either thread scheduler; and "--exe TVRK_000.01
// --kernel", where the built-in BIOS's Exec starts the demo compiled into the program (or interpreted with
// --interpret) with the same TTY; without a disc the demo falls back to its stand-in texture, without cards it
// reports no card, and it runs on until the cycle budget ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_fixture.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

using namespace demo_test;

namespace {

struct GameRun {
  uint32_t status = 0;
  std::vector<std::string> demo;  // the demo's TTY lines, as the program echoes them whole on standard error
  std::string summary;            // the line that begins "exit="
  std::string all;
};

GameRun run_game(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {TOVRIK_GAME};
  argv.insert(argv.end(), args.begin(), args.end());
  GameRun r;
  PlatSpawnOptions opt;
  opt.env_set = env;
  // Both streams come on one pipe: the raw TTY on standard output byte by byte, its echo on standard error a whole
  // line at a time ("tty: " and the line), which may land in the middle of a raw line.
  PlatRunResult res = plat_run(argv, opt, [&](std::string_view l) {
    std::string line(l);
    r.all += line + "\n";
    const size_t echo = line.find("tty: demo: ");
    if (echo != std::string::npos) r.demo.push_back(line.substr(echo + 5));
    if (line.rfind("exit=", 0) == 0) r.summary = line;
  }, nullptr, 60000);
  r.status = res.exit_code;
  return r;
}

bool has(const GameRun& r, const std::string& fragment) { return r.all.find(fragment) != std::string::npos; }

std::vector<std::string> exe_kernel_args() {
  return {"--exe", demo_exe().string(), "--kernel", "--max-cycles", std::to_string(60u * 564480u)};
}

}  // namespace

TEST(DemoProgram, HeadlessDiscBootRunsTheDemoToItsEnd) {
  fs::path dir = tovrik_test_dir();
  const fs::path cue = make_disc(dir, system_cnf_with("frames=300"));
  const std::vector<std::string> want = {expected_gte_line(), expected_crc_line(), kDemoCardLine, "demo: done"};
  const struct {
    const char* name;
    std::vector<std::string> env;
  } cases[] = {
      {"as configured", {}},
      {"kernel event functions emulated", {"PSX_BIOS_HLE=1"}},
      {"kernel event functions compiled", {"PSX_BIOS_HLE=0"}},
      {"host-fiber scheduler", {"PSX_HLE_SCHEDULER=0"}},
      {"deterministic TCB scheduler", {"PSX_HLE_SCHEDULER=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path cards = dir / "cards";
    fs::remove_all(cards);
    GameRun r = run_game({"--game", (demo_source() / "game.toml").string(), "--disc", cue.string(), "--headless",
                          "--memcard-dir", cards.string()},
                         c.env);
    EXPECT_EQ(r.status, 0u) << r.all;
    EXPECT_TRUE(has(r, "tovrik: text image guard armed (0x80010000..")) << r.all;
    EXPECT_EQ(r.demo, want) << r.all;
    std::vector<uint8_t> card = read_file(cards / "card1.mcd");
    ASSERT_EQ(card.size(), 131072u) << r.all;
    EXPECT_EQ(card[128], 0x51) << "the save's directory entry";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&card[128 + 0x0A])), "BATVRK-00001DEMO");
  }
}

TEST(DemoProgram, ExeThroughTheKernelRunsTheCompiledTitleLikeTheInterpreter) {
  GameRun compiled = run_game(exe_kernel_args());
  EXPECT_NE(compiled.summary.find("exit=cycle-limit"), std::string::npos) << compiled.all;
  EXPECT_NE(compiled.summary.find("code=compiled"), std::string::npos) << compiled.all;
  EXPECT_EQ(compiled.summary.find("compiled_dispatches=0 "), std::string::npos) << compiled.all;
  bool gte = false;
  for (const std::string& l : compiled.demo) gte |= l == expected_gte_line();
  EXPECT_TRUE(gte) << compiled.all;

  std::vector<std::string> args = exe_kernel_args();
  args.push_back("--interpret");
  GameRun interpreted = run_game(args);
  EXPECT_NE(interpreted.summary.find("code=interpreted"), std::string::npos) << interpreted.all;
  EXPECT_EQ(interpreted.demo, compiled.demo);
}
