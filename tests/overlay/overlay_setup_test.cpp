// The overlay pipeline set-up: where the capture file goes (environment, environment files and their walk), the
// compile command byte for byte and through the command splitter, the tcc tier without a toolchain, and the line the
// bundled toolchain adds to the failure warning.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "capture_fixture.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_setup.h"

namespace {

using namespace capfix;
namespace setup = TovrikV4::overlay_setup;

// Both halves of a set-up test share this fixture: a scratch folder tree and the Inputs that point
// into it. Tests change in_ freely, since gtest builds a fresh fixture for each one.
class OverlaySetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values inherited from the shell that runs the tests would otherwise decide the capture path
    // or the compile tier.
    for (const char* v : {"PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_CAPTURE_ROOT", "PSX_OVERLAY_AUTOCOMPILE_CMD",
                          "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN"})
      unsetenv(v);
    dir_ = tovrik_test_dir();
    in_.project_root = dir_ / "project";
    // Ten folders lie between dir_ and the executable, so a walk of nine parents still ends inside
    // the scratch tree, at dir_/a.
    in_.exe_dir = dir_ / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "h" / "i" / "exe";
    in_.game_id = "G1";
    fs::create_directories(in_.project_root);
    fs::create_directories(in_.exe_dir);
  }
  // Environment variables belong to the process and not to the fixture, so the two that the tests
  // set are cleared even after a failed assertion.
  void TearDown() override {
    unsetenv("PSX_OVERLAY_CAPTURES");
    unsetenv("PSX_OVERLAY_CAPTURE_ROOT");
  }
  fs::path dir_;
  setup::Inputs in_;
};

TEST_F(OverlaySetup, CapturePathFromTheEnvironment) {
  EXPECT_EQ(setup::capture_path_for(in_), in_.exe_dir / "overlay_captures.json") << "nothing set anywhere";
  // A relative value is joined to project_root, while the absolute one below is taken as it
  // stands.
  setenv("PSX_OVERLAY_CAPTURES", "rel/caps.json", 1);
  EXPECT_EQ(setup::capture_path_for(in_), in_.project_root / "rel/caps.json");
  setenv("PSX_OVERLAY_CAPTURES", "/abs/caps.json", 1);
  EXPECT_EQ(setup::capture_path_for(in_), fs::path("/abs/caps.json"));
  unsetenv("PSX_OVERLAY_CAPTURES");
  // The root form names a folder: game_id and the file name are appended, giving /x/caps + G1 +
  // overlay_captures.json.
  setenv("PSX_OVERLAY_CAPTURE_ROOT", "/x/caps", 1);
  EXPECT_EQ(setup::capture_path_for(in_), fs::path("/x/caps/G1/overlay_captures.json"));
}

TEST_F(OverlaySetup, CapturePathFromEnvironmentFiles) {
  // One file holds the parser's edge cases: a comment, an unrelated key and a line without an
  // equals sign are passed over, and the blanks and single quotes around the wanted value are
  // dropped.
  std::ofstream(in_.project_root / ".env") << "# comment\nOTHER=1\nno equals sign\n"
                                              "  PSX_OVERLAY_CAPTURES = 'caps/x.json'  \n";
  EXPECT_EQ(setup::capture_path_for(in_), in_.project_root / "caps/x.json");
  // The .env above still names caps/x.json, so getting r/G1 here shows which of the two files
  // decides.
  std::ofstream(in_.project_root / ".tovrik.env") << "PSX_OVERLAY_CAPTURE_ROOT=\"r\"\n";
  EXPECT_EQ(setup::capture_path_for(in_), in_.project_root / "r" / "G1" / "overlay_captures.json")
      << ".tovrik.env is read first";
  // With either file left in project_root, the lookups below could be answered there instead of by
  // the walk up from exe_dir.
  fs::remove(in_.project_root / ".env");
  fs::remove(in_.project_root / ".tovrik.env");

  // Three parents up from .../g/h/i/exe is the folder g.
  const fs::path three_up = in_.exe_dir.parent_path().parent_path().parent_path();
  std::ofstream(three_up / ".tovrik.env") << "PSX_OVERLAY_CAPTURES=found.json\n";
  EXPECT_EQ(setup::capture_path_for(in_), three_up / "found.json") << "relative to the file's folder";
  // This nearer file has to go, or it would be found again and the distance limit below would not
  // be tested.
  fs::remove(three_up / ".tovrik.env");
  fs::path nine_up = in_.exe_dir;
  for (int i = 0; i < 9; i++) nine_up = nine_up.parent_path();
  std::ofstream(nine_up / ".tovrik.env") << "PSX_OVERLAY_CAPTURES=too-far.json\n";
  EXPECT_EQ(setup::capture_path_for(in_), in_.exe_dir / "overlay_captures.json") << "nine folders up is not read";
}

TEST_F(OverlaySetup, TheCommandIsBuiltAsThePipelineNamesIt) {
  // This replaces the scratch path with a fixed one so that the whole command can be compared as
  // literal text.
  in_.exe_dir = "/opt/game";
  in_.game_toml = "/p/game.toml";
  EXPECT_EQ(setup::build_command(in_, "gcc", "/c/overlay_captures.json", "/usr/bin/gcc"),
            "\"/opt/game/overlay_toolchain/python/bin/python3\" \"/opt/game/overlay_toolchain/compile_overlays.py\" "
            "--captures \"/c/overlay_captures.json\" --game-toml \"/p/game.toml\" --recompiler "
            "\"/opt/game/overlay_toolchain/codegen/codegen.py\" --runtime-include \"/opt/game/overlay_toolchain/include\""
            " --project-root \"/opt/game/overlay_toolchain\" --out-dir \"/opt/game/cache\" --jobs 2 --compiler gcc "
            "--gcc \"/usr/bin/gcc\"");
  // An empty game_toml turns into the bare name game.toml in the command.
  in_.game_toml.clear();
  // The empty last argument goes with tcc, whose path comes from the toolchain folder; the gcc
  // call above passes its compiler path in.
  EXPECT_EQ(setup::build_command(in_, "tcc", "/c/x.json", ""),
            "\"/opt/game/overlay_toolchain/python/bin/python3\" \"/opt/game/overlay_toolchain/compile_overlays.py\" "
            "--captures \"/c/x.json\" --game-toml \"game.toml\" --recompiler "
            "\"/opt/game/overlay_toolchain/codegen/codegen.py\" --runtime-include \"/opt/game/overlay_toolchain/include\""
            " --project-root \"/opt/game/overlay_toolchain\" --out-dir \"/opt/game/cache\" --jobs 2 --compiler tcc "
            "--tcc \"/opt/game/overlay_toolchain/tcc/tcc\"");

  // A path with a quote, a space, "$" and a backslash reaches the compiler's argv unchanged.
  in_.exe_dir = "/tmp/it's a \"game\" $HOME \\ `x`";
  std::vector<std::string> argv;
  std::string err;
  ASSERT_TRUE(autocompile_split_command(setup::build_command(in_, "gcc", "/c/$x y.json", ""), &argv, &err)) << err;
  // Index 3 is read below: python, script, --captures, then the capture path.
  ASSERT_GE(argv.size(), 4u);
  EXPECT_EQ(argv[0], in_.exe_dir.string() + "/overlay_toolchain/python/bin/python3");
  EXPECT_EQ(argv[3], "/c/$x y.json");
}

TEST_F(OverlaySetup, TheTccTierWithoutAToolchainConfiguresNothing) {
  in_.backend = "tcc";
  ::testing::internal::CaptureStdout();
  // The exe folder exists but holds no overlay_toolchain, so run reports the missing folder and
  // leaves autocompile unconfigured while capture still comes on.
  setup::run(in_);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tovrik: additive overlay capture store = " + (in_.exe_dir / "overlay_captures.json").string()),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("tovrik: tcc tier active but no bundled toolchain at " +
                     (in_.exe_dir / "overlay_toolchain").string() + " (overlay gaps -> interpreter)"),
            std::string::npos)
      << out;
  EXPECT_EQ(autocompile_configured(), 0);
  EXPECT_EQ(overlay_capture_enabled(), 1) << "capture is on whenever the worker ran";
  preserve_writer_stop();
}

// A player on the bundled toolchain has no overlay_autocompile_cmd to check: after three failed runs the warning
// also names the C compiler the toolchain's compiler.txt gives.
TEST_F(OverlaySetup, TheBundledToolchainsWarningNamesItsCompiler) {
  const fs::path tc = in_.exe_dir / "overlay_toolchain";
  fs::create_directories(tc / "python" / "bin");
  fs::create_directories(tc / "include");
  const fs::path python = tc / "python" / "bin" / "python3";
  // A shell script takes the place of python3, so each compile fails with a known line on stderr
  // and exit status 1. The temporary stream closes the file at the end of the statement, before
  // anything tries to execute it.
  std::ofstream(python) << "#!/bin/sh\necho 'cc: error: cannot run the compiler' >&2\nexit 1\n";
  // A file created through ofstream has no execute permission, and the script could not be started
  // without it.
  fs::permissions(python, fs::perms::owner_all);
  std::ofstream(tc / "include" / "overlay_codegen_hash.h") << "#define PSX_OVERLAY_CODEGEN_HASH 0x0DF37B5A\n";
  // An empty file is enough, because the script fails by itself; only this path has to show up in
  // the warning.
  const fs::path cc = dir_ / "my-cc";
  std::ofstream(cc) << "";
  std::ofstream(tc / "compiler.txt") << cc.string() << "\n";
  // A lambda without captures can name this variable only because it is static. Being atomic, it
  // can be read from another thread while the loop advances it.
  static std::atomic<uint64_t> now{1000000};
  autocompile_set_clock([] { return now.load(); });
  ::testing::internal::CaptureStdout();
  setup::run(in_);
  ASSERT_EQ(autocompile_configured(), 1);
  for (int run = 0; run < 3; run++) {
    now += 1000000;  // past the back-off
    ASSERT_EQ(autocompile_request(), 1) << run;
    // The wait ends as soon as the run is no longer busy and gives up after 5000 rounds of 2 ms,
    // about ten seconds, so a hung compile fails the test instead of blocking it.
    for (int i = 0; i < 5000 && autocompile_busy(); i++) {
      autocompile_poll_main();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tovrik: overlay compile failed with exit status 1: cc: error: cannot run the compiler\n"),
            std::string::npos)
      << out;
  // The expected text starts at the end of the general advice and runs to the output heading, so
  // it fixes the place of the added line as well as its words.
  EXPECT_NE(out.find("must exist.\n  The bundled toolchain compiles with the C compiler " +
                     (tc / "compiler.txt").string() + " names (" + cc.string() +
                     "): it must exist and run.\n  Last compiler output:\n"),
            std::string::npos)
      << out;
  // Shutdown comes before the clock is reset, so the test's clock stays in place until autocompile
  // has been shut down.
  autocompile_shutdown();
  autocompile_set_clock(nullptr);
  preserve_writer_stop();
}

}  // namespace
