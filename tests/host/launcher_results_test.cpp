// What tovrik-game does with each answer of the launcher, as child processes of the scripted test build: the
// session ROM's program whose launcher entry answers as TOVRIK_SCRIPTED_LAUNCHER says (launcher/scripted_launcher.cpp)
// and reports what it was handed. Settings, bios.cfg and disc.cfg are read back from the scratch folder.
#include <gtest/gtest.h>

#include <toml.hpp>

#include "config/user_settings.h"
#include "host/process_fixture.h"
#include "host/startup_fixture.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

// The scripted build with the session ROM as its bundled BIOS.
fs::path install_scripted(const ScratchTree& t, const fs::path& folder = "") {
  // The helper returns the path of the installed executable, and everything else is placed
  // relative to it. A folder of "a" therefore gives that copy its own bios directory, so two
  // installs in one tree stay apart.
  const fs::path game = t.install(folder, TOVRIK_SCRIPTED_GAME);
  fs::create_directories(game.parent_path() / "bios");
  fs::copy_file(TOVRIK_SESSION_ROM, game.parent_path() / "bios" / "openbios.bin",
                fs::copy_options::overwrite_existing);
  return game;
}

// The launcher needs SDL's video, which the offscreen driver gives without a display.
ChildRun launch(const fs::path& game, const fs::path& cwd, const std::string& result,
                std::vector<std::string> env = {}) {
  // The environment list is taken by value, so these two entries join the caller's own without
  // changing them. The result is the number the scripted launcher answers with, passed as text.
  env.push_back("SDL_VIDEODRIVER=offscreen");
  env.push_back("TOVRIK_SCRIPTED_LAUNCHER=" + result);
  return run(game, {"--launcher"}, cwd, env);
}

// Keys the launcher knows nothing about, which its save must keep.
const char kPlayerFile[] =
    "[video]\nfov_scale = 1.5\nfast_boot = true\nbios_hle = false\nlow_latency_input = false\n"
    "adaptive_view = true\n[disc]\nselected = 2\n[memcard]\ndir = \"cards\"\n[velloq_timing]\nextra_early = 12\n";

}  // namespace

// Answer 1 is a quit. The settings are saved, but neither a BIOS nor a disc choice is put in force
// and the console never starts. The file is checked for both the launcher's own change and the
// player's keys that it has to carry through.
TEST(LauncherResults, QuitSavesEverySettingAndExits) {
  ScratchTree t;
  const fs::path game = install_scripted(t);
  write_file(t.root() / "settings.toml", kPlayerFile);
  ChildRun r = launch(game, t.root(), "1");
  EXPECT_EQ(r.status, 0u) << r.text();
  EXPECT_TRUE(r.has("scripted launcher: title=GORSKpsx - Launcher")) << r.text();
  EXPECT_TRUE(r.has("tovrik: launcher closed; exiting.")) << r.text();
  EXPECT_FALSE(r.has("tovrik runtime: executing from PC=")) << "no run after a quit\n" << r.text();
  const TovrikV4::UserSettings s = TovrikV4::load_user_settings(t.root() / "settings.toml");
  // An ASSERT, because after a failed parse the field checks below would only repeat the same
  // failure in less useful words.
  ASSERT_FALSE(s.parse_failed) << read_file(t.root() / "settings.toml");
  // The file written above has no fast-forward speed, so 2.5 can only have come from the
  // launcher's save. The has_ flag is checked with each value to tell a key that was read from a
  // default.
  EXPECT_TRUE(s.has_fast_forward_speed && s.fast_forward_speed == 2.5) << "the launcher's choice is saved";
  EXPECT_TRUE(s.has_fov_scale && s.fov_scale == 1.5) << read_file(t.root() / "settings.toml");
  EXPECT_TRUE(s.has_disc_selected && s.disc_selected == 2) << read_file(t.root() / "settings.toml");
  EXPECT_TRUE(s.has_fast_boot && s.fast_boot);
  EXPECT_TRUE(s.has_bios_hle && !s.bios_hle);
  EXPECT_TRUE(s.has_low_latency_input && !s.low_latency_input);
  EXPECT_TRUE(s.has_adaptive_view && s.adaptive_view);
  EXPECT_TRUE(s.has_memcard_dir && s.memcard_dir == "cards");
  EXPECT_TRUE(s.has_velloq_extra_early && s.velloq_extra_early == 12);
  EXPECT_FALSE(s.has_auto_skip_fmv) << "mods own the FMV skip";
  EXPECT_FALSE(s.has_window_width) << "no width was given, and 0 is none\n" << read_file(t.root() / "settings.toml");
  EXPECT_FALSE(fs::exists(t.root() / "bios.cfg")) << "a quit chooses no BIOS";
}

// The setting starts as false and the scripted launcher turns it on, so reading true proves that
// game.toml was rewritten. This choice goes to the title's file, not to settings.toml.
TEST(LauncherResults, TheMultitapChoiceGoesIntoTheTitlesGameToml) {
  ScratchTree t;
  const fs::path game = install_scripted(t);
  write_file(t.root() / "game.toml", game_toml("", "[controller]\nmultitap_analog = false\n"));
  ChildRun r = launch(game, t.root(), "1");
  EXPECT_EQ(r.status, 0u) << r.text();
  const toml::value doc = toml::parse(t.root() / "game.toml");
  EXPECT_TRUE(toml::find<bool>(doc, "controller", "multitap_analog")) << read_file(t.root() / "game.toml");
  // A missing key makes toml::find throw, which gtest reports as a failure, so a save that dropped
  // the [game] table cannot pass unnoticed.
  EXPECT_EQ(toml::find<std::string>(doc, "game", "name"), "Fixture") << "the rest of the file stays";
}

// Answer 2 means the launcher could not be shown. The run must then go on as if it had not been
// asked for, and nothing may be written. PSX_HEADLESS=1 lets the console run without a window.
TEST(LauncherResults, UnavailableChangesNothing) {
  ScratchTree t;
  const fs::path game = install_scripted(t);
  write_file(t.root() / "settings.toml", kPlayerFile);
  ChildRun r = launch(game, t.root(), "2", {"PSX_HEADLESS=1"});
  EXPECT_EQ(r.status, 0u) << "the run goes on\n" << r.text();
  // 0xBFC00000 is the processor's reset address, where the BIOS begins, so this line shows that
  // the console really started.
  EXPECT_TRUE(r.has("tovrik runtime: executing from PC=0xBFC00000")) << r.text();
  // The comparison is of the text, not of parsed values, so even a save that only reordered the
  // keys would fail here.
  EXPECT_EQ(read_file(t.root() / "settings.toml"), kPlayerFile);
  EXPECT_FALSE(fs::exists(t.root() / "bios.cfg"));
  EXPECT_FALSE(fs::exists(t.root() / "disc.cfg"));
}

// Answer 0 is play. The picked disc and the BIOS must be written to their cfg files and also used
// by this same run, with no restart in between.
TEST(LauncherResults, PlayPutsTheChoicesInForceAndRuns) {
  ScratchTree t;
  const fs::path game = install_scripted(t);
  const fs::path disc = write_test_disc(t.root() / "discs", "Pick");
  ChildRun r = launch(game, t.root(), "0", {"TOVRIK_SCRIPTED_DISC=" + disc.string(), "TOVRIK_SCRIPTED_BIOS="});
  EXPECT_EQ(r.status, 0u) << r.text();
  EXPECT_TRUE(r.has("scripted launcher: picked " + disc.string() + " answered=1 verdict=1 handoff=0")) << r.text();
  // Both cfg files hold one path with forward slashes and a final newline. The path is relative to
  // the root of the tree, which is here both the game's folder and the working folder.
  EXPECT_EQ(read_file(t.root() / "bios.cfg"), "bios/openbios.bin\n") << "no BIOS chosen: the bundled one";
  EXPECT_EQ(read_file(t.root() / "disc.cfg"), "discs/Pick.cue\n");
  EXPECT_TRUE(r.has("tovrik runtime: loading BIOS from " + (t.root() / "bios" / "openbios.bin").string())) << r.text();
  EXPECT_TRUE(r.has("tovrik runtime: executing from PC=0xBFC00000")) << "the run goes on\n" << r.text();
  const TovrikV4::UserSettings s = TovrikV4::load_user_settings(t.root() / "settings.toml");
  EXPECT_TRUE(s.has_fast_forward_speed && s.fast_forward_speed == 2.5) << read_file(t.root() / "settings.toml");
  EXPECT_FALSE(s.has_auto_skip_fmv) << read_file(t.root() / "settings.toml");
}

// Answers 3 and 4 both leave the launcher without running the console in this process. Neither has
// anything to start here, so each ends with status 1.
TEST(LauncherResults, RelaunchAndRegionalResults) {
  ScratchTree t;
  const fs::path game = install_scripted(t);
  ChildRun relaunch = launch(game, t.root(), "3");
  EXPECT_EQ(relaunch.status, 1u) << "the relaunch returned: nothing was started\n" << relaunch.text();
  EXPECT_TRUE(relaunch.has("tovrik: relaunch after generate/rebuild")) << relaunch.text();
  ChildRun regional = launch(game, t.root(), "4");
  EXPECT_EQ(regional.status, 1u) << "nothing pending: the hand-off's 1\n" << regional.text();
  EXPECT_FALSE(regional.has("tovrik runtime: executing from PC=")) << regional.text();
}

// The disc picked belongs to a different executable according to regional-launch.toml. The running
// game has to start that one with the disc, and record the profile it chose.
TEST(LauncherResults, APickOfAnotherBackendsDiscHandsTheRunOver) {
  ScratchTree t;
  const fs::path a = install_scripted(t, "a");
  write_file(t.root() / "a" / "game.toml", game_toml());
  // b prints the arguments it was started with.
  write_file(t.root() / "b" / "args-b", "#!/bin/sh\nfor a in \"$@\"; do printf 'b got [%s]\\n' \"$a\"; done\n");
  // The script is executed directly, so it needs the execute permission that a freshly written
  // file does not have.
  fs::permissions(t.root() / "b" / "args-b", fs::perms::owner_all);
  const fs::path disc = write_test_disc(t.root() / "discs", "Other");
  const fs::path bin = t.root() / "discs" / "Other.bin";
  std::string sha;
  // sha256sum prints 64 hex digits and then the file name, so the first 64 characters are the
  // digest alone.
  plat_run({"sha256sum", bin.string()}, {}, [&](std::string_view l) { sha = std::string(l.substr(0, 64)); }, nullptr,
           30000);
  // The first profile names the running game and describes some other image. The second carries
  // the real digest and size of Other.bin, so only a match on the disc's contents leads to args-b
  // and not simply the first entry.
  write_file(t.root() / "regional-launch.toml",
             "[[profile]]\nid = \"SLUS-99999\"\nsha256 = \"" + std::string(64, '0') +
                 "\"\nsize = 1\nbackend = \"a/tovrik-game\"\n[[profile]]\nid = \"SLUS-00001\"\nsha256 = \"" + sha +
                 "\"\nsize = " + std::to_string(fs::file_size(bin)) + "\nbackend = \"b/args-b\"\n");
  ChildRun r = launch(a, t.root(), "4", {"TOVRIK_SCRIPTED_DISC=" + disc.string()});
  EXPECT_TRUE(r.has("scripted launcher: picked " + disc.string() + " answered=1 verdict=1 handoff=1")) << r.text();
  EXPECT_EQ(r.status, 0u) << "b started\n" << r.text();
  // The three lines are searched for as one piece, which proves the order of the arguments and
  // that nothing stands between them. The backend gets --launcher last.
  EXPECT_TRUE(r.has("b got [--disc]\nb got [" + disc.string() + "]\nb got [--launcher]\n")) << r.text();
  const toml::value record = toml::parse(t.root() / "europe-selection.toml");
  EXPECT_EQ(toml::find<std::string>(record, "profile"), "SLUS-00001");
}

TEST(LauncherResults, TheDiscHandedToTheLauncherAndGameMode) {
  ScratchTree t;
  const fs::path game = install_scripted(t);
  // A file that exists but holds no disc. The settings below name it, so this tests the check of
  // the contents and not that of a missing path.
  write_file(t.root() / "not-a-disc.bin", std::string(4096, 'x'));
  write_file(t.root() / "settings.toml", "[disc]\npath = \"not-a-disc.bin\"\n");
  ChildRun bad = launch(game, t.root(), "1");
  // The disc field is empty: an unusable disc from the settings is dropped before the launcher
  // sees it, and setup is asked for. It is not locked either, so the player may pick another.
  EXPECT_TRUE(bad.has("scripted launcher: title=GORSKpsx - Launcher disc= needs_setup=1")) << bad.text();
  EXPECT_TRUE(bad.has(" locked=0")) << bad.text();

  // The command line's disc is the launcher's, locked there; one that does not exist is refused before it, as
  // without the launcher, though the settings name a good disc.
  const fs::path disc = write_test_disc(t.root() / "discs", "Good");
  ChildRun given = run(game, {"--launcher", "--disc", disc.string()}, t.root(),
                       {"SDL_VIDEODRIVER=offscreen", "TOVRIK_SCRIPTED_LAUNCHER=1"});
  EXPECT_TRUE(given.has("disc=" + disc.string() + " needs_setup=0")) << given.text();
  EXPECT_TRUE(given.has(" locked=1")) << given.text();
  // With a good disc in the settings, a silent fallback from the missing one would get as far as
  // the launcher, and the checks below would show it.
  write_file(t.root() / "settings.toml", "[disc]\npath = \"" + disc.string() + "\"\n");
  ChildRun missing = run(game, {"--launcher", "--disc", (t.root() / "nope.cue").string()}, t.root(),
                         {"SDL_VIDEODRIVER=offscreen", "TOVRIK_SCRIPTED_LAUNCHER=0"});
  EXPECT_EQ(missing.status, 1u) << missing.text();
  EXPECT_TRUE(missing.has("Disc Image Not Found")) << missing.text();
  EXPECT_FALSE(missing.has("scripted launcher:")) << missing.text();

  // Without --launcher this time. Game mode comes from the environment alone, and --frames 2 keeps
  // the run short.
  ChildRun mode = run(game, {"--disc", disc.string(), "--frames", "2"}, t.root(),
                      {"SDL_VIDEODRIVER=offscreen", "PSX_GAME_MODE=1"}, false);
  EXPECT_TRUE(mode.has("tovrik: game mode (")) << mode.text();
  EXPECT_TRUE(mode.has("): fullscreen, no launcher")) << mode.text();
}
