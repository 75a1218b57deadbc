// The player's settings over the title's values: hotkey and fast-forward corrections, the mod-owned clamps and the
// environment that may switch features on again, the disc choice (the configured disc, a multi-disc roster's), a
// broken settings.toml moved aside, and the --memcard-dir folder.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

#include "config/user_settings.h"
#include "disc/launch/cached_path.h"
#include "host/startup_fixture.h"
#include "support/gl_driver_held.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

// Runs the settings step on ctx and returns what it printed. The effects stay in ctx and in the g_
// globals, so a test that is interested only in the state may drop the result. An exception from
// the step still reaches the caller, after the capture has ended.
Captured apply(HostStartup& ctx, const TovrikV4::UserSettings& s) {
  return capture([&] { host_apply_user_settings(ctx, s); });
}

}  // namespace

TEST(HostSettings, HotkeysAndFastForwardAreCorrected) {
  // The codes sit on both sides of each boundary: 26 passes and 27 does not, 99 fails and 100
  // passes, 111 passes and 112 does not. 1000 is refused since it would be a pad binding with no
  // button in its mask, while 1001 has one; 0 is kept as it is.
  struct Pad {
    int code, want;
  } rewinds[] = {{27, 1272}, {0, 0}, {1001, 1001}, {26, 26}, {99, 1272}, {100, 100}, {111, 111}, {112, 1272},
                 {1000, 1272}, {-5, 1272}};
  // The second argument is the binding to fall back on, so a refused code yields 1272 here.
  for (const Pad& p : rewinds) EXPECT_EQ(host_valid_hotkey_pad(p.code, 1272), p.want) << "rewind_pad " << p.code;

  // The speed is rounded to a tenth, with halves going up (2.25 gives 2.3), and held between 1 and
  // 5. A value that is not finite has no nearest speed and gives 4.
  struct Speed {
    double in, want;
  } speeds[] = {{7.26, 5.0}, {2.26, 2.3}, {2.25, 2.3}, {0.2, 1.0}, {4.0, 4.0}, {NAN, 4.0}, {INFINITY, 4.0}};
  for (const Speed& s : speeds) EXPECT_DOUBLE_EQ(host_fast_forward_speed(s.in), s.want) << "speed " << s.in;

  HostStartup ctx = fresh_startup(tovrik_test_dir());
  TovrikV4::UserSettings s;
  // The same corrections must also apply on the way from the settings to the globals: 27 becomes
  // the default 1272, 5 passes unchanged and 7.26 ends as 5.
  s.has_rewind_pad = true, s.rewind_pad = 27;
  s.has_fast_forward_toggle_pad = true, s.fast_forward_toggle_pad = 5;
  s.has_fast_forward_speed = true, s.fast_forward_speed = 7.26;
  s.has_fast_forward_mode = true, s.fast_forward_toggle = true;
  apply(ctx, s);
  EXPECT_EQ(g_hotkey_pad_rewind, 1272);
  EXPECT_EQ(g_hotkey_pad_fast_forward_toggle, 5);
  EXPECT_DOUBLE_EQ(g_fast_forward_preference, 5.0);
  EXPECT_EQ(g_fast_forward_toggle_mode, 1);
}

// One set of settings asks for all the features that a mod has to own. Without the environment
// they are all cleared; with it, interpolation and its rate can come back, which proves that the
// environment is read after the clamps.
TEST(HostSettings, ModOwnedClampsThenTheEnvironment) {
  const fs::path dir = tovrik_test_dir();
  TovrikV4::UserSettings s;
  s.has_aspect_ratio = true, s.aspect_w = 16, s.aspect_h = 9;
  s.has_frame_interpolation = true, s.frame_interpolation = true;
  s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
  s.has_auto_skip_fmv = true, s.auto_skip_fmv = true;
  s.has_renderer = true, s.renderer = 2;
  {
    // Both variables are removed for this block, as a value from the caller's shell would switch
    // the features on again. The braces end the guards before the loop below sets its own.
    ScopedEnv fi("PSX_FRAME_INTERPOLATION", std::nullopt), fps("PSX_FRAME_INTERPOLATION_FPS", std::nullopt);
    HostStartup ctx = fresh_startup(dir);
    Captured io = apply(ctx, s);
    EXPECT_EQ(g_video_aspect_num, 4);
    EXPECT_EQ(g_video_aspect_den, 3);
    EXPECT_NE(io.out.find("tovrik: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"),
              std::string::npos)
        << io.out;
    // The rate is cleared along with the switch, although the settings named 120.
    EXPECT_EQ(g_frame_interpolation, 0);
    EXPECT_EQ(g_frame_interpolation_fps, 0);
    EXPECT_NE(io.out.find("tovrik: Frame interpolation is mod-owned"), std::string::npos);
    EXPECT_EQ(g_auto_skip_fmv, 0);
    EXPECT_NE(io.out.find("tovrik: Skip FMVs is mod-owned on PSX"), std::string::npos);
    // The settings ask for renderer 2 and the run gets 1, with a message, not a refusal.
    EXPECT_EQ(g_video_renderer, 1) << "Vulkan falls back to OpenGL";
    EXPECT_NE(io.out.find("tovrik: settings requested Vulkan"), std::string::npos);
  }
  struct EnvCase {
    const char* name;
    std::optional<std::string> interpolation, fps;
    int want_on, want_fps;
  } cases[] = {
      {"PSX_FRAME_INTERPOLATION=1 stays on although the clamp cleared it", "1", std::nullopt, 1, 0},
      {"an fps of 60 is ignored", std::nullopt, "60", 0, 0},
      {"an fps of 120 is taken", std::nullopt, "120", 0, 120},
      {"an fps of 0 is taken", std::nullopt, "0", 0, 0},
      {"an fps of 90 is taken", std::nullopt, "90", 0, 90},
  };
  for (const EnvCase& c : cases) {
    // nullopt unsets a variable, which is not the same as setting it to "0". The two variables
    // work independently: switching interpolation on leaves the rate at 0, and a rate of 120
    // leaves interpolation off.
    ScopedEnv fi("PSX_FRAME_INTERPOLATION", c.interpolation), fps("PSX_FRAME_INTERPOLATION_FPS", c.fps);
    HostStartup ctx = fresh_startup(dir);
    apply(ctx, s);
    EXPECT_EQ(g_frame_interpolation, c.want_on) << c.name;
    EXPECT_EQ(g_frame_interpolation_fps, c.want_fps) << c.name;
  }
}

// A refused value, from either source, leaves the scale at its default of 1. The environment is
// applied after the setting, so 2.5 replaces 1.5.
TEST(HostSettings, FieldOfViewScaleSettingThenEnvironment) {
  const fs::path dir = tovrik_test_dir();
  struct Case {
    const char* name;
    std::optional<double> setting;
    std::optional<std::string> env;
    double want;
    const char* message;
  } cases[] = {
      {"setting in range", 1.5, std::nullopt, 1.5, nullptr},
      {"setting above 8", 9.0, std::nullopt, 1.0, "tovrik: settings.toml [video] fov_scale 9 ignored"},
      {"environment after the setting", 1.5, "2.5", 2.5, nullptr},
      {"trailing white space allowed", std::nullopt, "2 ", 2.0, nullptr},
      {"trailing text refused", std::nullopt, "2x", 1.0, "tovrik: PSX_GTE_FOV_SCALE=\"2x\" ignored"},
      {"zero refused", std::nullopt, "0", 1.0, "tovrik: PSX_GTE_FOV_SCALE=\"0\" ignored"},
  };
  for (const Case& c : cases) {
    ScopedEnv fov("PSX_GTE_FOV_SCALE", c.env);
    HostStartup ctx = fresh_startup(dir);
    TovrikV4::UserSettings s;
    // The comma joins both assignments into the one statement under the if. Split into two
    // statements, the second would read the optional even when it is empty.
    if (c.setting) s.has_fov_scale = true, s.fov_scale = *c.setting;
    Captured io = apply(ctx, s);
    EXPECT_DOUBLE_EQ(g_fov_scale, c.want) << c.name;
    // stderr is examined only for the cases that expect a message.
    if (c.message) {
      EXPECT_NE(io.err.find(c.message), std::string::npos) << c.name << ": " << io.err;
    }
  }
}

TEST(HostSettings, SelectedDiscOfAMultiDiscRoster) {
  const fs::path dir = tovrik_test_dir();
  // The selection counts from 1 and is held inside the roster: 0 gives the first disc, and 7 gives
  // the third of three.
  struct Case {
    int selected, want;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {7, 3}};
  for (const Case& c : cases) {
    HostStartup ctx = fresh_startup(dir);
    ctx.disc_roster = {dir / "Disc 1.cue", dir / "Disc 2.cue", dir / "Disc 3.cue"};
    TovrikV4::UserSettings s;
    s.has_disc_selected = true, s.disc_selected = c.selected;
    apply(ctx, s);
    EXPECT_EQ(ctx.selected_disc, c.want) << "[disc] selected = " << c.selected;
    // selected_disc counts from 1 while the vector counts from 0, hence the subtraction. The
    // expected path goes through the same normalisation as the one in the record.
    EXPECT_EQ(ctx.remembered_disc, normalize_disc_path_for_launch(ctx.disc_roster[c.want - 1]))
        << "[disc] selected = " << c.selected << " picks that disc of the roster";
  }
  HostStartup known = fresh_startup(dir);
  known.disc_roster = {dir / "Disc 1.cue", dir / "Disc 2.cue", dir / "Disc 3.cue"};
  TovrikV4::UserSettings remembered;
  // The spelling differs from the roster's "Disc 2.cue" only in case, and the disc is still
  // recognised as number 2.
  remembered.has_disc_path = true, remembered.disc_path = dir / "disc 2.CUE";
  apply(known, remembered);
  EXPECT_EQ(known.selected_disc, 2) << "without [disc] selected, the remembered disc's place in the roster";
  // A disc given on the command line is marked by disc_given alone here, and that is enough to
  // keep the path from the settings out of the record.
  HostStartup given = fresh_startup(dir);
  given.disc_given = true;
  TovrikV4::UserSettings s;
  s.has_disc_path = true, s.disc_path = "remembered.cue";
  apply(given, s);
  EXPECT_TRUE(given.remembered_disc.empty()) << "--disc leaves no remembered disc";
}

// Without a disc of the player's that exists, the disc the title's configuration names is the run's when it exists
// (the search beside the program is then never needed); one that is not there leaves the choice to the search.
TEST(HostSettings, TheConfiguredDiscWithoutOneOfThePlayers) {
  const fs::path dir = tovrik_test_dir();
  // The temporary stream is closed at the end of the statement, so the file is complete before any
  // case looks for it. The .bin files the sheets name are not written, as the choice only needs
  // the sheet itself to exist.
  std::ofstream(dir / "title.cue") << "FILE \"title.bin\" BINARY\n";
  std::ofstream(dir / "players.cue") << "FILE \"players.bin\" BINARY\n";
  const struct {
    const char* name;
    std::vector<fs::path> roster;
    std::optional<fs::path> settings;  // [disc] path
    fs::path want;
  } cases[] = {
      {"the configuration's disc", {dir / "title.cue"}, std::nullopt, dir / "title.cue"},
      {"the player's disc first", {dir / "title.cue"}, dir / "players.cue", dir / "players.cue"},
      {"the player's disc is gone", {dir / "title.cue"}, dir / "gone.cue", dir / "title.cue"},
      {"the configuration's disc is not there", {dir / "missing.cue"}, std::nullopt, fs::path()},
      {"no disc configured", {}, std::nullopt, fs::path()},
  };
  for (const auto& c : cases) {
    HostStartup ctx = fresh_startup(dir);
    ctx.disc_roster = c.roster;
    TovrikV4::UserSettings s;
    if (c.settings) s.has_disc_path = true, s.disc_path = *c.settings;
    apply(ctx, s);
    // An empty want means that no disc may be remembered; it is compared as it stands, without
    // normalising.
    EXPECT_EQ(ctx.remembered_disc, c.want.empty() ? c.want : normalize_disc_path_for_launch(c.want)) << c.name;
  }
}

TEST(HostSettings, BrokenSettingsFileIsMovedAsideAndIgnored) {
  ScopedEnv h("PSX_HEADLESS", std::nullopt);
  const fs::path dir = tovrik_test_dir();
  struct Case {
    const char* name;
    bool bad_is_folder;  // a ".bad" that cannot be replaced leaves the file where it was
  } cases[] = {{"an older .bad is replaced", false}, {"an unreplaceable .bad leaves the file", true}};
  for (const Case& c : cases) {
    // The first case leaves settings.toml.bad as a file, and the second needs a folder of that
    // name, so the directory is emptied each time. write_file creates it again.
    fs::remove_all(dir);
    // The [video] table is valid and stands before the broken header, so a reader that kept what
    // it had parsed up to the error would select the software renderer. The check further down
    // rules that out.
    write_file(dir / "settings.toml", "[video]\nrenderer = \"software\"\n[broken\n");
    // The file inside keeps the folder from being empty, so neither a rename over it nor a plain
    // remove can clear the name.
    if (c.bad_is_folder)
      write_file(dir / "settings.toml.bad" / "keep", "x");
    else
      write_file(dir / "settings.toml.bad", "old");
    HostStartup ctx = fresh_startup(dir);
    // Set after fresh_startup, which puts the front-end state back to its initial values and would
    // undo it.
    g_headless = true;
    int rc = 0;
    Captured io = capture([&] { rc = host_player_settings(ctx); });
    // A broken settings file does not end start-up, whether or not it could be moved.
    EXPECT_EQ(rc, kHostContinue) << c.name;
    EXPECT_NE(io.err.find("Settings file ignored: settings.toml has a TOML syntax error"), std::string::npos)
        << c.name << ": " << io.err;
    EXPECT_EQ(g_video_renderer, 1) << c.name << ": nothing of the broken file applies";
    if (c.bad_is_folder) {
      EXPECT_TRUE(fs::exists(dir / "settings.toml")) << c.name;
      EXPECT_NE(io.err.find("The broken file was left at:\n" + (dir / "settings.toml").string()), std::string::npos)
          << c.name << ": " << io.err;
    } else {
      EXPECT_FALSE(fs::exists(dir / "settings.toml")) << c.name;
      // The whole text is compared, valid part included, so the player can still repair the file
      // by hand.
      EXPECT_EQ(read_file(dir / "settings.toml.bad"), "[video]\nrenderer = \"software\"\n[broken\n") << c.name;
      EXPECT_NE(io.err.find("The broken file was preserved as:\n" + (dir / "settings.toml.bad").string()),
                std::string::npos)
          << c.name << ": " << io.err;
    }
  }
  // g_headless was set by hand above, so the state is reset for the tests that follow.
  host_state_reset();
}

TEST(HostSettings, MemcardDirIsCreatedOrRefused) {
  const fs::path dir = tovrik_test_dir();
  HostStartup ctx = fresh_startup(dir);
  // A relative path with a dot in it, to show both steps: it is joined to exe_dir, which is dir
  // here, and the dot is removed.
  ctx.memcard_dir_cli = "cards/./slot";
  // A card file chosen earlier must give way to the folder, so one is set here and expected to be
  // gone afterwards.
  ctx.card1 = "x.mcd";
  int rc = 0;
  Captured io = capture([&] { rc = host_player_settings(ctx); });
  EXPECT_EQ(rc, kHostContinue);
  EXPECT_TRUE(fs::is_directory(dir / "cards" / "slot"));
  EXPECT_EQ(ctx.memcard_dir, dir / "cards" / "slot") << "joined to the executable's folder, normalised";
  EXPECT_TRUE(ctx.card1.empty()) << "both cards then live in the folder";
  EXPECT_NE(io.out.find("tovrik: CLI writable-state directory = " + (dir / "cards/slot").string()), std::string::npos);

  write_file(dir / "plain-file", "x");
  HostStartup bad = fresh_startup(dir);
  // "sub" would have to be created below a plain file, which fails for any user. The path is
  // absolute, and the message repeats it as it was given.
  bad.memcard_dir_cli = (dir / "plain-file" / "sub").string();
  io = capture([&] { rc = host_player_settings(bad); });
  // The folder was asked for explicitly, so failing to create it ends start-up, unlike a broken
  // settings file.
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(io.err.rfind("tovrik: cannot create --memcard-dir " + bad.memcard_dir_cli + ": ", 0), 0u) << io.err;
}

TEST(HostSettings, GameOptionsAndModsReportTheirRefusals) {
  const fs::path dir = tovrik_test_dir();
  HostStartup ctx = fresh_startup(dir);
  ctx.game_config_path = (dir / "game.toml").string();
  write_file(dir / "game_options.toml", "[[option]\n");
  write_file(dir / "mods" / "some-pack" / "manifest.toml", "");
  // A selection file that cannot be read: the mod runtime refuses it, as a build without one refuses any package.
  write_file(dir / "mods" / "state.toml", "[[package]\n");
  // Both files are broken and both messages come from one call, so a refused options file does not
  // keep the mods from being looked at.
  Captured io = capture([&] { host_game_options_and_mods(ctx); });
  EXPECT_NE(io.err.find("tovrik: game_options.toml ignored: "), std::string::npos) << io.err;
  EXPECT_NE(io.err.find("tovrik: mods unavailable: "), std::string::npos) << "an unreadable selection file\n" << io.err;

  fs::remove_all(dir / "mods");
  fs::remove(dir / "game_options.toml");
  // The second call uses the same record, so only the files on disk have changed between the two.
  io = capture([&] { host_game_options_and_mods(ctx); });
  EXPECT_EQ(io.err, "") << "no options file and no mods: nothing to report";
}

TEST(HostSettings, GameModeAndTheLauncherDecision) {
  hold_gl_driver_loaded();  // the launcher these cases start opens its GL window in process
  const fs::path dir = tovrik_test_dir();
  // These variables are unset so that the desktop session the tests run in cannot influence the
  // decision.
  ScopedEnv no_launcher("PSX_NO_LAUNCHER", std::nullopt), xdg("XDG_CURRENT_DESKTOP", std::nullopt),
      gamescope("GAMESCOPE_WAYLAND_DISPLAY", std::nullopt), steam("SteamGamepadUI", std::nullopt);
  // A launcher that runs closes after its first frame, as a player closing it at once: start-up then quits.
  ScopedEnv smoke("VTQ_SMOKE_FRAMES", std::string("1")), script("VTQ_SCRIPT", std::nullopt);
  struct Case {
    const char* name;
    std::optional<std::string> game_mode;
    bool disc, headless;
    const char* line;  // expected on stdout, or null for no game-mode line
    int fullscreen;
  } cases[] = {
      {"game mode with a disc: fullscreen, no launcher", "1", true, false,
       "tovrik: game mode (PSX_GAME_MODE): fullscreen, no launcher\n", 1},
      {"game mode without a disc: the launcher first", "1", false, false,
       "tovrik: game mode (PSX_GAME_MODE): fullscreen, launcher first (no disc set up yet)\n", 0},
      {"headless runs never enter game mode", "1", true, true, nullptr, 0},
      {"PSX_GAME_MODE=0: desktop", "0", true, false, nullptr, 0},
  };
  // Game mode needs PSX_GAME_MODE=1 and a run that is not headless. The disc then decides the
  // rest: with one the launcher is skipped, without one it comes first.
  for (const Case& c : cases) {
    ScopedEnv gm("PSX_GAME_MODE", c.game_mode);
    HostStartup ctx = fresh_startup(dir);
    // Must follow fresh_startup, which resets the front-end state.
    g_headless = c.headless;
    if (c.disc) {
      // The test does not write disc.cue; the path together with disc_given is what counts as
      // having a disc here.
      ctx.disc_path = (dir / "disc.cue").string();
      ctx.disc_given = true;
    }
    int rc = 0;
    Captured io = capture([&] { rc = host_launcher_phase(ctx); });
    // Only game mode with a disc skips the launcher.
    const bool launcher_ran = !(c.game_mode == std::optional<std::string>("1") && c.disc && !c.headless);
    if (launcher_ran)
      EXPECT_NE(rc, kHostContinue) << c.name << ": the player closed the launcher, so start-up ends";
    else
      EXPECT_EQ(rc, kHostContinue) << c.name << ": no launcher, so start-up plays on";
    if (c.line)
      EXPECT_NE(io.out.find(c.line), std::string::npos) << c.name << ": " << io.out;
    else
      EXPECT_EQ(io.out.find("game mode"), std::string::npos) << c.name << ": " << io.out;
    // Without a disc the flag is still 0 after this phase, although the printed line already says
    // fullscreen.
    EXPECT_EQ(g_fullscreen, c.fullscreen) << c.name;
  }
  // The cases leave g_headless and g_fullscreen changed, so the state goes back to its initial
  // values.
  host_state_reset();
}
