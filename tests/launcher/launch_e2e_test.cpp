// End to end as the next start meets it: the model loads a disc of the demo (mastered by tools/mkdisc, kept
// outside the program folder) through the runtime's own verdict and writes disc.cfg into a scratch program folder
// holding the program (a hard link, so its folder is the one it was started from), the build's bios/ and the
// demo's game.toml with its executable; the real tovrik-game started there boots that disc headless, and without
// disc.cfg (and no picker on PATH) it ends without one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "disc/launch/disc_choice.h"
#include "launcher_fixture.h"
#include "platform/plat_process.h"
#include "recompui_digest.h"

using namespace launcher_test;

namespace {

#if defined(TOVRIK_GAME)
struct GameRun {
  uint32_t status = PLAT_EXIT_CANNOT_START;
  std::string text;
  bool has(const std::string& s) const { return text.find(s) != std::string::npos; }
};

GameRun run_game(const fs::path& program, const fs::path& cwd, const std::string& path_env) {
  PlatSpawnOptions opt;
  opt.cwd = cwd;
  opt.search_path = false;
  opt.env_set = {"PSX_NO_LAUNCHER=1", "PATH=" + path_env, "DISPLAY=", "WAYLAND_DISPLAY="};
  GameRun r;
  const PlatRunResult res = plat_run({program.string(), "--headless", "--frames", "60"}, opt,
                                     [&](std::string_view l) { r.text += std::string(l) + "\n"; }, nullptr, 120000);
  r.status = res.timed_out ? PLAT_EXIT_CANNOT_START : res.exit_code;
  return r;
}

// The program's folder as the build leaves it: the program (a hard link, or a copy across file systems), bios/,
// game.toml and the demo executable it names; no disc.
fs::path install_program(const fs::path& prog) {
  const fs::path build = TOVRIK_BINARY_DIR;
  std::error_code ec;
  fs::create_hard_link(TOVRIK_GAME, prog / "tovrik-game", ec);
  if (ec) fs::copy_file(TOVRIK_GAME, prog / "tovrik-game");
  fs::copy(build / "bios", prog / "bios", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::copy_file(build / "game.toml", prog / "game.toml");
  fs::create_directories(prog / "demo");
  fs::copy_file(fs::path(TOVRIK_DEMO_DIR) / "TVRK_000.01", prog / "demo" / "TVRK_000.01");
  return prog / "tovrik-game";
}
#endif

TEST(LauncherEndToEnd, TheNextStartBootsTheDiscTheLauncherRemembered) {
#if !defined(TOVRIK_GAME)
  GTEST_SKIP() << "this build has no tovrik-game with the demo";
#else
  if (!fs::exists(fs::path(TOVRIK_BINARY_DIR) / "game.toml")) GTEST_SKIP() << "the build is not the demo's project";
  Scratch scratch;
  const fs::path program = install_program(scratch.prog());
  const fs::path media = scratch.root() / "media";
  fs::create_directories(media);
  std::string out;
  const PlatRunResult mk =
      plat_run({PYTHON3, MKDISC, (fs::path(TOVRIK_DEMO_DIR) / "disc").string(), "--out", (media / "demo").string(),
                "--volume", "TOVRIK_DEMO"},
               {}, [&](std::string_view l) { out += std::string(l) + "\n"; }, nullptr, 60000);
  ASSERT_EQ(mk.exit_code, 0u) << out;
  const fs::path cue = media / "demo.cue";

  RecompLauncherCGameInfo g = psx_info();
  g.disc_verify = ae_disc_verify;
  g_lnch_expected_serial = "TVRK-00001";
  LauncherModel m;
  launcher_model_init(&m, nullptr, &g, cue.c_str());
  g_lnch_expected_serial.clear();
  ASSERT_EQ(m.disc_verdict, 1) << m.disc_message;
  EXPECT_STREQ(m.disc_serial, "TVRK-00001");
  lm_persist_setup_sidecars(&m);
  ASSERT_EQ(read_bytes(scratch.prog() / "disc.cfg"), cue.string() + "\n");

  const std::string tex = read_bytes(fs::path(TOVRIK_DEMO_DIR) / "disc" / "DATA" / "TEX.BIN");
  char crc_line[64];
  std::snprintf(crc_line, sizeof crc_line, "demo: crc32 TEX.BIN 0x%08X",
                recompui_crc32_compute(tex.data(), tex.size()));
  fs::create_directories(scratch.root() / "emptybin");
  const std::string no_picker = (scratch.root() / "emptybin").string();

  GameRun booted = run_game(program, scratch.root(), no_picker);
  EXPECT_EQ(booted.status, 0u) << booted.text;
  EXPECT_TRUE(booted.has("tovrik: frames=60 ")) << booted.text;
  EXPECT_TRUE(booted.has(crc_line)) << "the demo read its texture from the disc\n" << booted.text;

  // Without disc.cfg, or with something under its name that is no file, the start ends at once without a disc
  // (no picker on PATH) and says what the name is: it never waits on a named pipe or holds a huge file.
  const fs::path cfg = scratch.prog() / "disc.cfg";
  const struct {
    const char* name;
    std::function<void()> make;
    const char* what;  // null: no line about the file
  } cases[] = {
      {"no disc.cfg", [] {}, nullptr},
      {"a named pipe no one writes", [&] { ASSERT_EQ(::mkfifo(cfg.c_str(), 0644), 0); },
       "is a named pipe, not a file"},
      {"300 MB without a line end",
       [&] {
         write_bytes(cfg, cue.string());
         fs::resize_file(cfg, 300u << 20);
       },
       "has a first line longer than 4096 bytes"},
      {"a folder", [&] { fs::create_directory(cfg); }, "is a folder, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cfg);
    c.make();
    GameRun none = run_game(program, scratch.root(), no_picker);
    EXPECT_NE(none.status, 0u) << none.text;
    EXPECT_TRUE(none.has("tovrik: no disc image selected; exiting.")) << none.text;
    EXPECT_FALSE(none.has("tovrik: frames=")) << none.text;
    const std::string line = "tovrik: " + cfg.string() + " ";
    const size_t at = none.text.find(line);
    EXPECT_EQ(at != std::string::npos, c.what != nullptr) << none.text;
    if (c.what && at != std::string::npos) {
      EXPECT_TRUE(none.has(line + c.what + "; read as if it were missing\n")) << none.text;
      EXPECT_EQ(none.text.find(line, at + 1), std::string::npos) << "one line\n" << none.text;
    }
  }
  fs::remove_all(cfg);
#endif
}

}  // namespace

namespace {

// The launcher's boot timing in the real program, whose start-up marks its phases with it: on, the first mark is
// main's own at +0.0 and the phases follow in order; the first variable set to "0" keeps it off.
TEST(LauncherEndToEnd, TheProgramsStartUpPrintsTheLaunchersBootTiming) {
#if !defined(TOVRIK_GAME)
  GTEST_SKIP() << "this build has no tovrik-game with the demo";
#else
  if (!fs::exists(fs::path(TOVRIK_BINARY_DIR) / "game.toml")) GTEST_SKIP() << "the build is not the demo's project";
  Scratch scratch;
  const fs::path program = install_program(scratch.prog());
  auto marks = [&](const char* psx, const char* vtq) {
    PlatSpawnOptions opt;
    opt.cwd = scratch.work();
    opt.search_path = false;
    opt.env_set = {std::string("PSX_LAUNCHER_BOOT_TIMING=") + psx, std::string("VTQ_BOOT_TIMING=") + vtq,
                   "DISPLAY=", "WAYLAND_DISPLAY="};
    std::vector<std::string> lines;
    const PlatRunResult r = plat_run({program.string(), "--launcher-disc-check"}, opt,
                                     [&](std::string_view l) {
                                       if (l.rfind("[boot-timing] ", 0) == 0) lines.emplace_back(l);
                                     },
                                     nullptr, 60000);
    EXPECT_FALSE(r.timed_out);
    return lines;
  };
  const std::vector<std::string> on = marks("1", "");
  ASSERT_GE(on.size(), 3u);
  EXPECT_EQ(on[0], "[boot-timing] +    0.0 ms  total     0.0 ms  host:main_enter");
  const char* order[] = {"host:main_enter", "host:crash_handlers", "host:game_config_done"};
  for (size_t i = 0; i < 3; ++i) EXPECT_NE(on[i].find(order[i]), std::string::npos) << on[i];
  EXPECT_TRUE(marks("0", "1").empty());
#endif
}

}  // namespace
