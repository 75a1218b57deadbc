// settings.toml: the loader's accepted and skipped values, files that fail as a whole, the writer's fixed layout,
// round trips of generated records, and the file safety of a save (atomic, symlinks followed, killed mid-save).
#include "config/settings_writer.h"
#include "config/config_helpers.h"
#include "platform/plat_file.h"
#include "support/test_tmp.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <locale>
#include <random>
#include <sstream>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using TovrikV4::load_user_settings;
using TovrikV4::save_user_settings;
using TovrikV4::UserSettings;

namespace {

// The temporary stream closes at the end of the statement, so the text is on disk before a load
// that follows. An existing file is truncated first.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Takes the bytes unconverted, so a comparison also sees line endings. A file that cannot be
// opened gives the same empty result as an empty one.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Goes through a real file rather than a string, so these tests cover the loader's file reading
// along with its parsing.
UserSettings load_text(const std::string& text) {
  const fs::path p = tovrik_test_dir() / "settings.toml";
  write_file(p, text);
  return load_user_settings(p);
}

// Every flag of the record as a string of 0/1, so "nothing set" and "only this set" are one comparison.
std::string flags(const UserSettings& u) {
  // A flag's place in this list is its place in the string. A flag that is missing here goes
  // unnoticed by the tests that compare with kNoFlags, so a new has_ field needs an entry.
  const bool f[] = {u.has_renderer, u.has_window_width, u.has_fov_scale, u.has_auto_skip_fmv, u.has_turbo_loads,
                    u.has_fast_boot, u.has_bios_hle, u.has_fullscreen, u.has_low_latency_input, u.has_render_thread,
                    u.has_present_thread, u.has_frame_generation, u.has_vsync, u.has_frame_interpolation,
                    u.has_frame_interpolation_fps, u.has_skip_launcher, u.has_player_name, u.has_lobby_url,
                    u.has_aspect_ratio, u.has_adaptive_view, u.has_rewind_pad, u.has_save_state_menu_pad,
                    u.has_fast_forward_pad, u.has_fast_forward_speed, u.has_fast_forward_mode,
                    u.has_fast_forward_toggle_pad, u.has_bios_path, u.has_disc_path, u.has_disc_selected,
                    u.has_memcard_dir, u.has_card1, u.has_card2, u.has_enable1, u.has_enable2, u.has_deadzone,
                    u.has_multitap, u.has_multitap_analog, u.has_jogcon_force_feedback, u.has_language,
                    u.has_velloq_mode, u.has_velloq_extra_early, u.has_velloq_extra_late, u.has_volume};
  std::string out;
  for (bool b : f) out += b ? '1' : '0';
  // Three digits follow for each player: device, mode, dead zone. After the 43 flags above, player
  // 2's mode is at index 43 + 3 + 1 = 47.
  for (int i = 0; i < TovrikV4::kUserSettingsPlayers; ++i)
    out += std::string(u.has_pad_device[i] ? "1" : "0") + (u.has_pad_mode[i] ? "1" : "0") +
           (u.has_pad_deadzone[i] ? "1" : "0");
  return out;
}

// Built from a default record instead of a written-out row of zeros, so its length follows when
// flags or players are added.
const std::string kNoFlags = flags(UserSettings{});

// What the writer puts out even for a record with no flags, with the [video] line included. The
// [video] keys therefore follow it directly, while the other sections bring their own blank line
// and header.
const char* const kHeader =
    "# tovrik user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n\n[video]\n";

}  // namespace

TEST(UserSettingsLoad, AcceptedSkippedAndConvertedValues) {
  using Show = std::function<std::string(const UserSettings&)>;
  // show picks the fields that a case is about and prints them as text, so fields of different
  // types fit one table. A want that begins with false also pins the default left in the value.
  struct Case {
    const char* name;
    std::string text;
    Show show;
    std::string want;
  };
  // The underscore keeps the name apart from the namespace alias fs. A fullscreen number outside 0
  // to 2 still sets the flag but gives 0, whereas a fraction leaves the flag unset.
  auto fs_ = [](const UserSettings& u) { return fmt::format("{} {}", u.has_fullscreen, u.fullscreen); };
  // Flag and value can disagree here: 60 is stored while the flag stays false. Code that reads the
  // value without the flag would see 60.
  auto fps = [](const UserSettings& u) {
    return fmt::format("{} {}", u.has_frame_interpolation_fps, u.frame_interpolation_fps);
  };
  // The cases show software as 0 and vulkan as 2, with 1 as the default. Names match by exact
  // case, so OpenGL leaves both flag and value alone.
  auto ren = [](const UserSettings& u) { return fmt::format("{} {}", u.has_renderer, u.renderer); };
  // The stored numbers are -1 for adaptive, 0 for immediate and 2 for vrr, with 1 as the default.
  // A boolean is not converted.
  auto vs = [](const UserSettings& u) { return fmt::format("{} {}", u.has_vsync, u.vsync); };
  // The range 1 to 5 is checked on the value as written and rounding to one decimal comes after.
  // So 4.96 becomes 5, but 5.04 is refused although it would round to 5.
  auto ffs = [](const UserSettings& u) { return fmt::format("{} {}", u.has_fast_forward_speed, u.fast_forward_speed); };
  // Both ends of 640 to 7680 are accepted, and one step outside either keeps the default 1280.
  auto ww = [](const UserSettings& u) { return fmt::format("{} {}", u.has_window_width, u.window_width); };
  // The chord cases fit 1000 plus one bit per button: button 21 alone gives 1000 + 2097152 =
  // 2098152, and buttons 0 to 25 together give 1000 + 67108863 = 67109863. The next number is the
  // first one refused.
  auto rw = [](const UserSettings& u) { return fmt::format("{} {}", u.has_rewind_pad, u.rewind_pad); };
  // 1 is analog and 2 is digital. p1_mode wins over p1_analog when both are there, hybrid is read
  // as analog, and Digital shows that case does not matter for this key.
  auto p1 = [](const UserSettings& u) { return fmt::format("{} {}", u.has_pad_mode[0], u.pad_mode[0]); };
  // Prints the shared dead zone and then five players', because one line changes them all: a
  // shared 5000 reaches players without their own value and sets their flags too, while player 2
  // keeps 100. A refused 40000 leaves everyone at 3277 with no flag.
  auto dz = [](const UserSettings& u) {
    std::string out = fmt::format("{} {} |", u.has_deadzone, u.deadzone);
    for (int i = 0; i < 5; ++i) out += fmt::format(" {}:{}", u.has_pad_deadzone[i], u.pad_deadzone[i]);
    return out;
  };
  const Case cases[] = {
      {"fullscreen 7 becomes windowed, still set", "[video]\nfullscreen = 7\n", fs_, "true 0"},
      {"fullscreen -1 likewise", "[video]\nfullscreen = -1\n", fs_, "true 0"},
      {"fullscreen 2", "[video]\nfullscreen = 2\n", fs_, "true 2"},
      {"fullscreen true", "[video]\nfullscreen = true\n", fs_, "true 1"},
      {"fullscreen false", "[video]\nfullscreen = false\n", fs_, "true 0"},
      {"fullscreen 1.5 skipped", "[video]\nfullscreen = 1.5\n", fs_, "false 0"},
      {"interpolation 60 stored behind a false flag", "[video]\nframe_interpolation_fps = 60\n", fps, "false 60"},
      {"interpolation 0", "[video]\nframe_interpolation_fps = 0\n", fps, "true 0"},
      {"interpolation 90", "[video]\nframe_interpolation_fps = 90\n", fps, "true 90"},
      {"renderer OpenGL ignored", "[video]\nrenderer = \"OpenGL\"\n", ren, "false 1"},
      {"renderer vulkan", "[video]\nrenderer = \"vulkan\"\n", ren, "true 2"},
      {"renderer software", "[video]\nrenderer = \"software\"\n", ren, "true 0"},
      {"vsync as bool skipped", "[video]\nvsync = true\n", vs, "false 1"},
      {"vsync adaptive", "[video]\nvsync = \"adaptive\"\n", vs, "true -1"},
      {"vsync immediate", "[video]\nvsync = \"immediate\"\n", vs, "true 0"},
      {"vsync vrr", "[video]\nvsync = \"vrr\"\n", vs, "true 2"},
      {"speed 2.25 rounds to 2.3", "[hotkeys]\nfast_forward_speed = 2.25\n", ffs, "true 2.3"},
      {"speed 4.96 rounds to 5", "[hotkeys]\nfast_forward_speed = 4.96\n", ffs, "true 5"},
      {"speed 5.04 refused before rounding", "[hotkeys]\nfast_forward_speed = 5.04\n", ffs, "false 4"},
      {"speed 0.95 refused", "[hotkeys]\nfast_forward_speed = 0.95\n", ffs, "false 4"},
      {"speed integer 3", "[hotkeys]\nfast_forward_speed = 3\n", ffs, "true 3"},
      {"speed NaN refused", "[hotkeys]\nfast_forward_speed = nan\n", ffs, "false 4"},
      {"width 639", "[video]\nwindow_width = 639\n", ww, "false 1280"},
      {"width 7681", "[video]\nwindow_width = 7681\n", ww, "false 1280"},
      {"width 640", "[video]\nwindow_width = 640\n", ww, "true 640"},
      {"width 7680", "[video]\nwindow_width = 7680\n", ww, "true 7680"},
      {"width as text skipped", "[video]\nwindow_width = \"800\"\n", ww, "false 1280"},
      {"rewind -1", "[hotkeys]\nrewind_pad = -1\n", rw, "false 1272"},
      {"rewind old maximum", "[hotkeys]\nrewind_pad = 2098151\n", rw, "true 2098151"},
      {"rewind chord with button 21", "[hotkeys]\nrewind_pad = 2098152\n", rw, "true 2098152"},
      {"rewind chord of buttons 0-25", "[hotkeys]\nrewind_pad = 67109863\n", rw, "true 67109863"},
      {"rewind past button 25", "[hotkeys]\nrewind_pad = 67109864\n", rw, "false 1272"},
      {"other pad codes", "[hotkeys]\nsave_state_menu_pad = 0\nfast_forward_pad = 101\nfast_forward_toggle_pad = 26\n",
       [](auto& u) {
         // The three flags are printed without spaces, hence truetruetrue. The 0 shows that zero
         // is a real pad code and does not mean unset.
         return fmt::format("{}{}{} {} {} {}", u.has_save_state_menu_pad, u.has_fast_forward_pad,
                            u.has_fast_forward_toggle_pad, u.save_state_menu_pad, u.fast_forward_pad,
                            u.fast_forward_toggle_pad);
       },
       "truetruetrue 0 101 26"},
      {"mode toggle", "[hotkeys]\nfast_forward_mode = \"toggle\"\n",
       [](auto& u) { return fmt::format("{} {}", u.has_fast_forward_mode, u.fast_forward_toggle); }, "true true"},
      {"mode Hold ignored", "[hotkeys]\nfast_forward_mode = \"Hold\"\n",
       [](auto& u) { return fmt::format("{} {}", u.has_fast_forward_mode, u.fast_forward_toggle); }, "false false"},
      {"selected -3", "[disc]\nselected = -3\n",
       [](auto& u) { return fmt::format("{} {}", u.has_disc_selected, u.disc_selected); }, "true 1"},
      {"selected 3", "[disc]\nselected = 3\n",
       [](auto& u) { return fmt::format("{} {}", u.has_disc_selected, u.disc_selected); }, "true 3"},
      {"velloq STOCK lower-cased", "[velloq_timing]\nmode = \"STOCK\"\n",
       [](auto& u) { return fmt::format("{} {}", u.has_velloq_mode, u.velloq_mode); }, "true stock"},
      {"velloq unknown mode", "[velloq_timing]\nmode = \"hard\"\n",
       [](auto& u) { return fmt::format("{} {}", u.has_velloq_mode, u.velloq_mode); }, "false stock"},
      {"velloq extras", "[velloq_timing]\nextra_early = 60\nextra_late = 61\n",
       [](auto& u) {
         // 60 is the highest extra accepted. 61 is not cut down to 60 but dropped, so the default
         // 0 stays.
         return fmt::format("{} {} {} {}", u.has_velloq_extra_early, u.velloq_extra_early, u.has_velloq_extra_late,
                            u.velloq_extra_late);
       },
       "true 60 false 0"},
      {"shared deadzone under a per-player one", "[controller]\ndeadzone = 5000\np2_deadzone = 100\n", dz,
       "true 5000 | true:5000 true:100 true:5000 true:5000 true:5000"},
      {"shared deadzone 40000", "[controller]\ndeadzone = 40000\n", dz,
       "false 3277 | false:3277 false:3277 false:3277 false:3277 false:3277"},
      {"analog false then mode analog", "[controller]\np1_analog = false\np1_mode = \"analog\"\n", p1, "true 1"},
      {"analog false alone", "[controller]\np1_analog = false\n", p1, "true 2"},
      {"mode hybrid reads analog", "[controller]\np1_analog = false\np1_mode = \"hybrid\"\n", p1, "true 1"},
      {"mode Digital", "[controller]\np1_mode = \"Digital\"\n", p1, "true 2"},
      {"devices", "[controller]\np1_device = \"gamepad\"\np5_device = \"\"\np3_device = 3\n",
       [](auto& u) {
         // Indexes 0, 2 and 4 are players 1, 3 and 5. Player 3's device is a number, not text, so
         // it is skipped without harm to the others.
         return fmt::format("{}{}{} {} {}", u.has_pad_device[0], u.has_pad_device[2], u.has_pad_device[4],
                            u.pad_device[0], u.pad_device[4]);
       },
       "truefalsefalse gamepad none"},
      {"strings: empty ones ignored", "[netplay]\nplayer_name = \"\"\nlobby_url = \"wss://x\"\n[localization]\nlanguage = \"de\"\n",
       [](auto& u) {
         // The language is printed without its flag, since the value de itself shows that the key
         // was read.
         return fmt::format("{} {} {} {}", u.has_player_name, u.has_lobby_url, u.lobby_url, u.language);
       },
       "false true wss://x de"},
      {"paths kept as written", "[bios]\npath = \"bios/a.bin\"\n[memcard]\ncard2 = \"/abs/c2.mcd\"\ndir = \"\"\n",
       [](auto& u) {
         // The loader does not join a relative path to the file's folder: bios/a.bin comes back as
         // written, and making it absolute is left to the code that uses it.
         return fmt::format("{} {} {} {}", u.has_bios_path, u.bios_path.string(), u.card2.string(), u.has_memcard_dir);
       },
       "true bios/a.bin /abs/c2.mcd false"},
      {"fov as integer, turbo read", "[video]\nfov_scale = 2\nturbo_loads = true\n",
       [](auto& u) { return fmt::format("{} {} {}", u.has_fov_scale, u.fov_scale, u.has_turbo_loads); }, "true 2 true"},
      {"aspect", "[video]\naspect_ratio = \"21:9\"\n",
       [](auto& u) { return fmt::format("{} {}:{}", u.has_aspect_ratio, u.aspect_w, u.aspect_h); }, "true 21:9"},
      {"volume 90", "[audio]\nvolume = 90\n",
       [](auto& u) { return fmt::format("{} {}", u.has_volume, u.volume); }, "true 90"},
      {"volume 101 refused", "[audio]\nvolume = 101\n",
       [](auto& u) { return fmt::format("{} {}", u.has_volume, u.volume); }, "false 100"},
      {"volume -1 refused", "[audio]\nvolume = -1\n",
       [](auto& u) { return fmt::format("{} {}", u.has_volume, u.volume); }, "false 100"},
      {"audio as a value skipped, the rest read", "audio = 5\n[video]\nrenderer = \"software\"\n", ren, "true 0"},
      {"aspect 5:4 ignored", "[video]\naspect_ratio = \"5:4\"\n",
       [](auto& u) { return fmt::format("{} {}:{}", u.has_aspect_ratio, u.aspect_w, u.aspect_h); }, "false 4:3"},
  };
  for (const Case& c : cases) {
    const UserSettings u = load_text(c.text);
    // A value that is skipped or converted must not count as a failed file. This holds even for
    // audio = 5, where a whole section is passed over and [video] is still read.
    EXPECT_FALSE(u.parse_failed) << c.name;
    EXPECT_EQ(c.show(u), c.want) << c.name;
  }
}

TEST(UserSettingsLoad, FilesThatYieldDefaults) {
  const fs::path dir = tovrik_test_dir();
  // failed separates two ways to the same defaults: a file refused as a whole, and a file that was
  // read but held nothing usable.
  struct Case {
    const char* name;
    std::string text;
    bool failed;
  };
  // A known section of the wrong type refuses the whole file: with video = 1, the valid rewind_pad
  // = 5 below it is lost too. An fov_scale that is zero, too large or not finite costs that key
  // alone. Keys count by section, so volume under [misc] is not the audio volume.
  const Case cases[] = {
      {"empty file", "", false},
      {"unknown sections and keys", "[audio]\nspu_hq = true\n[misc]\nvolume = 3\n[video]\nold_key = 1\n", false},
      {"syntax error", "[video\nrenderer = \"opengl\"\n", true},
      {"section that is a number", "video = 1\n[hotkeys]\nrewind_pad = 5\n", true},
      {"section that is an array", "controller = [1]\n", true},
      {"fov_scale outside (0, 8]", "[video]\nfov_scale = +nan\n", false},
      {"fov_scale zero", "[video]\nfov_scale = 0\n", false},
      {"fov_scale above 8", "[video]\nfov_scale = 8.5\n", false},
      {"fov_scale infinite", "[video]\nfov_scale = -inf\n", false},
  };
  for (const Case& c : cases) {
    const UserSettings u = load_text(c.text);
    EXPECT_EQ(u.parse_failed, c.failed) << c.name;
    EXPECT_EQ(flags(u), kNoFlags) << c.name;
    // The value is checked as well as the flags, because a loader could store 5 and leave the flag
    // unset, as it does with an interpolation of 60.
    EXPECT_EQ(u.rewind_pad, 1272) << c.name;
  }
  // A file that does not exist is no failure: the player has simply saved nothing yet, and the
  // defaults apply.
  EXPECT_FALSE(load_user_settings(dir / "missing.toml").parse_failed);
  EXPECT_FALSE(load_user_settings("").parse_failed);
}

// What the front end tells the player comes from the loader's reason: a folder or a pipe is no syntax error, and a
// pipe with no writer is never opened (opening it would block until one came).
TEST(UserSettingsLoad, WhatCannotBeReadSaysWhatItIs) {
  const fs::path dir = tovrik_test_dir();
  // Creates a folder that itself bears the name settings.toml.
  fs::create_directories(dir / "folder" / "settings.toml");
  // An assertion, because without the pipe the case would test a missing file, which is no failure
  // at all.
  ASSERT_EQ(::mkfifo((dir / "pipe.toml").c_str(), 0600), 0);
  write_file(dir / "syntax.toml", "[video\n");
  write_file(dir / "section.toml", "video = 1\n");
  // The text is valid, so the missing permission is the one thing that can make this load fail.
  write_file(dir / "locked.toml", "[video]\n");
  fs::permissions(dir / "locked.toml", fs::perms::none);
  // Root opens files whatever their permission bits say, so the locked file would load without an
  // error and its case has to be skipped.
  const bool root_reads_anything = ::geteuid() == 0;
  // why is the start of the expected reason, not all of it: the locked file's reason goes on with
  // text that the table leaves open.
  const struct {
    fs::path path;
    std::string why;
  } cases[] = {
      {dir / "folder" / "settings.toml", "is a folder, not a file"},
      {dir / "pipe.toml", "is a named pipe, not a file"},
      {"/dev/null", "is a device, not a file"},
      {dir / "syntax.toml", "has a TOML syntax error"},
      {dir / "section.toml", "has a [video] that is not a table"},
      {dir / "locked.toml", "could not be read (cannot open " + (dir / "locked.toml").string() + ": "},
  };
  for (const auto& c : cases) {
    if (root_reads_anything && c.path.filename() == "locked.toml") continue;
    // The load runs on its own thread so that the test can time it. The async policy is needed: a
    // deferred task would not start until get() and would never become ready.
    auto load = std::async(std::launch::async, [&] { return load_user_settings(c.path); });
    // The limit is generous on purpose, since it is spent in full only when the load blocks.
    if (load.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // Records the failure and goes on. Leaving the loop here would destroy the future, whose
      // destructor waits for the thread, and the test would hang on the blocked load.
      ADD_FAILURE() << c.path << ": the load blocked";
      // O_NONBLOCK matters on this side too: with no reader at the pipe the open fails at once
      // instead of blocking, and the check below then has nothing to close.
      const int w = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);  // a writer that leaves at once ends the wait
      if (w >= 0) ::close(w);
    }
    // Also waits for a load that was just released, so the thread has ended before the next path
    // starts. An exception from the loader would come out here.
    const UserSettings u = load.get();
    EXPECT_TRUE(u.parse_failed) << c.path;
    // Cuts the reason to the length of the expected start before comparing. If the reason is
    // shorter, substr returns all of it and the comparison fails as it should.
    EXPECT_EQ(u.parse_error.substr(0, c.why.size()), c.why) << c.path;
    EXPECT_EQ(flags(u), kNoFlags) << c.path;
  }
  EXPECT_EQ(load_text("[video]\n").parse_error, "") << "a good file has no reason";
}

// A syntax error also says where the parser stopped and why, for the player's one more line: the library's reason
// at its line, a byte that is not UTF-8 by its value, line and column, nesting too deep without a line.
TEST(UserSettingsLoad, ASyntaxErrorSaysWhereTheParserStopped) {
  // Lines and columns count from 1 here, unlike the byte offsets of the pre-check. In the third
  // line of the CR LF case, two spaces, b, space, =, space, quote and x fill columns 1 to 8, so C3
  // is at 9. The \xFF literal is split from the a after it because a hex escape would take that
  // letter as a further digit.
  const struct {
    const char* name;
    std::string text;
    // 0 means that no line is known, as with nesting that is too deep, or that there is no error.
    uint32_t line;
    std::string reason;
  } cases[] = {
      {"an unclosed header", "[video\n", 1, "an invalid key appeared."},
      {"a line without =", "[video]\nrenderer = \"opengl\"\nfoo bar\n", 3, "missing key-value separator `=`"},
      {"a Latin-1 byte in a comment", "[video]\n# caf\xE9\n", 2, "byte 0xE9 at column 6 is not UTF-8"},
      {"the first byte", "\xFF" "a = 1\n", 1, "byte 0xFF at column 1 is not UTF-8"},
      {"a cut sequence after CR LF lines", "a = 1\r\n\r\n  b = 'x\xC3'\n", 3, "byte 0xC3 at column 9 is not UTF-8"},
      {"nested too deep", "a = " + std::string(70, '[') + "\n", 0, "nested deeper than 64 levels"},
      {"a good file", "[video]\n", 0, ""},
  };
  for (const auto& c : cases) {
    const UserSettings u = load_text(c.text);
    // The expected reason doubles as the expected outcome: a case that names one must fail, and
    // the good file names none.
    EXPECT_EQ(u.parse_failed, !c.reason.empty()) << c.name;
    EXPECT_EQ(u.parse_line, c.line) << c.name;
    EXPECT_EQ(u.parse_reason, c.reason) << c.name;
  }
}

TEST(UserSettingsSave, ExactLayout) {
  const fs::path dir = tovrik_test_dir();
  std::string text;
  // dir is the folder that paths are written relative to. A record with no flags still succeeds
  // and gives the bare header.
  ASSERT_TRUE(TovrikV4::format_user_settings(UserSettings{}, dir, text));
  EXPECT_EQ(text, kHeader);

  // A dead zone for player 1 alone also writes the shared deadzone line with the same 4000. On
  // reload that line fills the players who have none of their own.
  UserSettings p1_dz;
  p1_dz.has_pad_deadzone[0] = true;
  p1_dz.pad_deadzone[0] = 4000;
  // text still holds the result of the call before. The exact comparison shows that the writer
  // replaces it and does not append.
  ASSERT_TRUE(TovrikV4::format_user_settings(p1_dz, dir, text));
  EXPECT_EQ(text, std::string(kHeader) + "\n[controller]\np1_deadzone = 4000\ndeadzone  = 4000\n");

  // [disc] appears with selected alone: a section is written when any of its flags is set, without
  // a path being needed.
  UserSettings selected;
  selected.has_disc_selected = true;
  selected.disc_selected = 2;
  ASSERT_TRUE(TovrikV4::format_user_settings(selected, dir, text));
  EXPECT_EQ(text, std::string(kHeader) + "\n[disc]\nselected = 2\n");

  // Sets nearly every flag at once to pin the order of sections and keys. Fields whose flag is set
  // without a value here show their defaults in the text, such as rewind_pad = 1272.
  UserSettings all;
  all.has_renderer = all.has_window_width = all.has_fov_scale = all.has_auto_skip_fmv = all.has_turbo_loads = true;
  all.has_fast_boot = all.has_bios_hle = all.has_fullscreen = all.has_low_latency_input = true;
  all.has_render_thread = all.has_present_thread = all.has_frame_generation = all.has_vsync = true;
  all.has_frame_interpolation = all.has_frame_interpolation_fps = all.has_aspect_ratio = all.has_adaptive_view = true;
  // turbo_loads is set and flagged, yet the expected text has no line for it. The loader reads the
  // key but the writer leaves it out.
  all.renderer = 2, all.window_width = 1920, all.fov_scale = 1.25, all.turbo_loads = true, all.fullscreen = 1;
  // -3 is no value that the loader produces. The writer still gives a valid word for it, adaptive,
  // as for -1.
  all.vsync = -3, all.frame_interpolation_fps = 120, all.aspect_w = 16, all.aspect_h = 9;
  all.has_rewind_pad = all.has_save_state_menu_pad = all.has_fast_forward_speed = all.has_fast_forward_mode = true;
  all.has_fast_forward_pad = all.has_fast_forward_toggle_pad = true;
  // 7.0 is above the range that the loader accepts and is written as 5, so the saved file can be
  // read back without losing the key.
  all.fast_forward_speed = 7.0, all.fast_forward_toggle = true, all.fast_forward_toggle_pad = 3;
  all.has_skip_launcher = all.has_player_name = all.has_lobby_url = true;
  all.skip_launcher = true, all.player_name = "Ann \"A\" \\ é\t\x01", all.lobby_url = "";
  all.has_bios_path = all.has_disc_path = all.has_disc_selected = true;
  // A path inside the folder loses the folder part and becomes bios/scph.bin. A path outside it
  // stays absolute.
  all.bios_path = dir / "bios" / "scph.bin", all.disc_path = "/discs/game.cue";
  all.has_memcard_dir = all.has_card1 = all.has_card2 = all.has_enable1 = all.has_enable2 = true;
  // Three anchoring cases: the folder itself is written as a dot, a relative path stays as it is,
  // and one that climbs out through .. counts as outside although it begins with the folder's
  // name.
  all.memcard_dir = dir, all.card1 = "cards/1.mcd", all.card2 = dir / ".." / "c2.mcd", all.enable2 = false;
  // Players 1 and 2 set different fields, so the text shows that a player's line depends on its
  // own flag and not on the player's others.
  all.has_pad_device[0] = all.has_pad_mode[1] = all.has_pad_deadzone[1] = true;
  all.pad_device[0] = "gamepad", all.pad_mode[1] = 2, all.pad_deadzone[1] = 100;
  all.has_deadzone = all.has_multitap = all.has_multitap_analog = all.has_jogcon_force_feedback = true;
  // With a shared value of its own the record writes 5000, not the dead zone of a player.
  all.deadzone = 5000, all.multitap = false;
  all.has_language = all.has_velloq_mode = all.has_velloq_extra_early = all.has_velloq_extra_late = true;
  all.language = "de", all.velloq_mode = "easy", all.velloq_extra_early = 3, all.velloq_extra_late = 60;
  all.has_volume = true, all.volume = 90;
  ASSERT_TRUE(TovrikV4::format_user_settings(all, dir, text));
  // The test folder differs between runs, so this path cannot be a literal. It comes from the
  // function that does the anchoring, and the check after the comparison makes sure that it really
  // is absolute.
  const std::string outside = TovrikV4::relative_to_folder(dir / ".." / "c2.mcd", dir).string();
  // Spacing is compared too. Some keys are padded to line up their equals signs and others, such
  // as render_thread, are not, so tidying the writer's columns means changing this text as well.
  EXPECT_EQ(text, std::string(kHeader) +
                      "renderer          = \"vulkan\"\n"
                      "window_width      = 1920\n"
                      "fov_scale         = 1.25\n"
                      "auto_skip_fmv     = false\n"
                      "fast_boot         = false\n"
                      "bios_hle          = false\n"
                      "fullscreen        = 1\n"
                      "low_latency_input = true\n"
                      "render_thread = false\n"
                      "present_thread = false\n"
                      "frame_generation = false\n"
                      "vsync             = \"adaptive\"\n"
                      "frame_interpolation = false\n"
                      "frame_interpolation_fps = 120\n"
                      "aspect_ratio      = \"16:9\"\n"
                      "adaptive_view     = false\n"
                      "\n[audio]\nvolume = 90\n"
                      "\n[hotkeys]\n"
                      "rewind_pad = 1272\n"
                      "save_state_menu_pad = 2040\n"
                      "fast_forward_speed = 5\n"
                      "fast_forward_mode = \"toggle\"\n"
                      "fast_forward_pad = 1528\n"
                      "fast_forward_toggle_pad = 3\n"
                      "\n[launcher]\nskip_launcher = true\n"
                      "\n[netplay]\nplayer_name = \"Ann \\\"A\\\" \\\\ é\\t\\u0001\"\n"
                      "\n[bios]\npath = \"bios/scph.bin\"\n"
                      "\n[disc]\npath = \"/discs/game.cue\"\nselected = 1\n"
                      "\n[memcard]\n"
                      "dir     = \".\"\n"
                      "card1   = \"cards/1.mcd\"\n"
                      "card2   = \"" + outside + "\"\n"
                      "enable1 = true\n"
                      "enable2 = false\n"
                      "\n[controller]\n"
                      "p1_device = \"gamepad\"\n"
                      "p2_mode   = \"digital\"\n"
                      "p2_deadzone = 100\n"
                      "multitap  = false\n"
                      "multitap_analog = true\n"
                      "jogcon_force_feedback = false\n"
                      "deadzone  = 5000\n"
                      "\n[localization]\nlanguage = \"de\"\n"
                      "\n[velloq_timing]\nmode = \"easy\"\nextra_early = 3\nextra_late = 60\n");
  EXPECT_TRUE(TovrikV4::host_path_is_absolute(outside)) << outside;

  // Values that no loaded file gives must still yield a file that loads: NaN becomes the default
  // speed 4, vsync 7 becomes on, and renderer 9 becomes software.
  UserSettings odd;
  odd.has_fast_forward_speed = odd.has_vsync = odd.has_renderer = true;
  odd.fast_forward_speed = std::nan("");
  odd.vsync = 7, odd.renderer = 9;
  ASSERT_TRUE(TovrikV4::format_user_settings(odd, dir, text));
  EXPECT_EQ(text, std::string(kHeader) + "renderer          = \"software\"\nvsync             = \"on\"\n\n[hotkeys]\n"
                                         "fast_forward_speed = 4\n");
}

TEST(UserSettingsSave, NumbersIgnoreTheLocale) {
  // A numpunct facet that writes a decimal comma. It needs no system locale to be installed, so
  // the test runs the same on a bare machine.
  struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // The new locale owns the facet and deletes it with its last copy, so the plain new needs no
  // delete. global() returns the locale that was in force, kept here for restoring.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  UserSettings s;
  s.has_fov_scale = true;
  s.fov_scale = 1.5;
  std::string text;
  // The result is kept and asserted later. A failed assertion returns from the test, and at this
  // point it would leave the comma locale set for the tests that follow.
  const bool ok = TovrikV4::format_user_settings(s, "/", text);
  std::locale::global(before);
  ASSERT_TRUE(ok);
  // The whole line is searched for, so 1,5 would not match. TOML needs a point here, whatever the
  // program's locale is.
  EXPECT_NE(text.find("fov_scale         = 1.5\n"), std::string::npos) << text;
}

TEST(UserSettingsSave, RefusesTextThatIsNotUtf8AndKeepsTheOldFile) {
  const fs::path p = tovrik_test_dir() / "settings.toml";
  // The old file says opengl while the records below ask for software, so a save that went through
  // would show in the text.
  write_file(p, "[video]\nrenderer = \"opengl\"\n");
  struct Case {
    const char* name;
    // Puts one bad field into a record that is otherwise fine, so the refusal can be laid to that
    // field.
    std::function<void(UserSettings&)> set;
  };
  // The bad bytes sit in a path, two plain strings and a player's device, so the check is shown to
  // cover different kinds of field and not just names.
  const Case cases[] = {
      {"raw-byte path", [](UserSettings& s) { s.has_disc_path = true, s.disc_path = "/games/\xE9t\xE9.cue"; }},
      {"truncated sequence in a name", [](UserSettings& s) { s.has_player_name = true, s.player_name = "ab\xC3"; }},
      {"overlong slash", [](UserSettings& s) { s.has_language = true, s.language = "\xC0\xAF"; }},
      {"surrogate", [](UserSettings& s) { s.has_pad_device[2] = true, s.pad_device[2] = "\xED\xA0\x80"; }},
  };
  for (const Case& c : cases) {
    UserSettings s;
    s.has_renderer = true;
    s.renderer = 0;
    c.set(s);
    std::string err;
    // Refusal comes back as false with a reason in err. The check after the reason proves that the
    // old file was not truncated or replaced on the way.
    EXPECT_FALSE(save_user_settings(p, s, &err)) << c.name;
    EXPECT_NE(err.find("is not valid UTF-8"), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(read_file(p), "[video]\nrenderer = \"opengl\"\n") << c.name;
  }
}

namespace {

// Random records inside the loader's accepted domain.
struct Generator {
  // The fixed seed gives the same records on each run, so a record number from a failure can be
  // looked up again. The distributions may differ between standard libraries, and the records with
  // them.
  std::mt19937 rng{20261219};
  bool coin() { return rng() & 1; }
  // Both ends are included, which is why the table indexes below end at the last element: 0 to 13
  // for fourteen pieces.
  int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  // Joins one to eight pieces, so the result is never empty; the loader skips empty strings, which
  // would look like a failed round trip. Pieces are whole characters, so the text is valid UTF-8
  // however they are combined.
  std::string text(bool path_safe) {
    // Mostly characters with a meaning in TOML, plus multi-byte ones. There is no slash or dot
    // among them, so a path built from them cannot gain a level or turn into a .. step.
    static const char* const kPieces[] = {"a", "Z", "9", " ", "\"", "\\", "é", "日本", "😀", "'", "#", "=", "[", "-"};
    static const char* const kControls[] = {"\t", "\n", "\x01", "\x7F", "\r"};
    std::string s;
    const int n = range(1, 8);
    for (int i = 0; i < n; ++i) {
      // About one piece in ten is a control character, which the writer must escape. Paths get
      // none.
      if (!path_safe && range(0, 9) == 0)
        s += kControls[range(0, 4)];
      else
        s += kPieces[range(0, 13)];
    }
    return s;
  }
  // Makes the three kinds of path that the writer treats differently, each about equally often.
  fs::path path(const fs::path& folder) {
    switch (range(0, 2)) {
      case 0: return folder / text(true) / (text(true) + ".bin");  // inside: comes back relative
      case 1: return fs::path("/elsewhere") / text(true);           // outside: stays absolute
      default: return fs::path("rel") / text(true);                 // relative: as written
    }
  }
  // Values are drawn whether or not their flag came up set. Unflagged fields thus hold real
  // values, and a writer that ignored a flag would be caught by the comparison.
  UserSettings record(const fs::path& folder) {
    static const char* const kVelloq[] = {"off", "easy", "stock", "medium", "custom", "permissive"};
    UserSettings s;
    s.has_renderer = coin(), s.renderer = range(0, 2);
    s.has_window_width = coin(), s.window_width = range(640, 7680);
    // Stays within the loader's range of 0 to 8: the largest value is 100000 / 997 / 16, about
    // 6.3, and the smallest is tiny but above 0. The small ones test numbers that need an
    // exponent.
    s.has_fov_scale = coin(), s.fov_scale = std::ldexp(range(1, 100000) / 997.0, range(-40, -4));
    s.has_auto_skip_fmv = coin(), s.auto_skip_fmv = coin();
    s.has_fast_boot = coin(), s.fast_boot = coin();
    s.has_bios_hle = coin(), s.bios_hle = coin();
    s.has_fullscreen = coin(), s.fullscreen = range(0, 2);
    s.has_low_latency_input = coin(), s.low_latency_input = coin();
    s.has_render_thread = coin(), s.render_thread = coin();
    s.has_present_thread = coin(), s.present_thread = coin();
    s.has_frame_generation = coin(), s.frame_generation = coin();
    s.has_vsync = coin(), s.vsync = range(-1, 2);
    s.has_frame_interpolation = coin(), s.frame_interpolation = coin();
    // Draws 0 or at least 90, because the loader does not set the flag for 60 and such a record
    // could not come back equal.
    s.has_frame_interpolation_fps = coin(), s.frame_interpolation_fps = coin() ? 0 : range(90, 100000);
    s.has_skip_launcher = coin(), s.skip_launcher = coin();
    s.has_player_name = coin(), s.player_name = text(false);
    s.has_lobby_url = coin(), s.lobby_url = text(false);
    s.has_aspect_ratio = coin();
    // Draws again until the ratio lies from 4:3 to 32:9, both included. Whole-number products
    // avoid rounding: 16:9 passes with 48 against 36 and 288 against 144, while 5:4 gives 15
    // against 16 and is drawn again.
    do {
      s.aspect_w = range(1, 99), s.aspect_h = range(1, 99);
    } while (3 * s.aspect_w < 4 * s.aspect_h || 32 * s.aspect_h < 9 * s.aspect_w);
    s.has_adaptive_view = coin(), s.adaptive_view = coin();
    // The upper end comes from the shared constant, so the generated codes follow when the
    // accepted range of pad codes changes.
    s.has_rewind_pad = coin(), s.rewind_pad = range(0, TovrikV4::kHotkeyPadMax);
    s.has_save_state_menu_pad = coin(), s.save_state_menu_pad = range(0, TovrikV4::kHotkeyPadMax);
    s.has_fast_forward_pad = coin(), s.fast_forward_pad = range(0, TovrikV4::kHotkeyPadMax);
    // Tenths from 1.0 to 5.0, the steps that the loader rounds to. A value between two steps would
    // come back changed.
    s.has_fast_forward_speed = coin(), s.fast_forward_speed = range(10, 50) / 10.0;
    s.has_fast_forward_mode = coin(), s.fast_forward_toggle = coin();
    s.has_fast_forward_toggle_pad = coin(), s.fast_forward_toggle_pad = range(0, TovrikV4::kHotkeyPadMax);
    s.has_bios_path = coin(), s.bios_path = path(folder);
    s.has_disc_path = coin(), s.disc_path = path(folder);
    s.has_disc_selected = coin(), s.disc_selected = range(1, 9);
    s.has_memcard_dir = coin(), s.memcard_dir = path(folder);
    s.has_card1 = coin(), s.card1 = path(folder);
    s.has_card2 = coin(), s.card2 = path(folder);
    s.has_enable1 = coin(), s.enable1 = coin();
    s.has_enable2 = coin(), s.enable2 = coin();
    // Each player gets flags of its own, so records mix players with and without a dead zone. The
    // comparison below depends on that for its shared-line case.
    for (int i = 0; i < TovrikV4::kUserSettingsPlayers; ++i) {
      s.has_pad_device[i] = coin(), s.pad_device[i] = text(false);
      s.has_pad_mode[i] = coin(), s.pad_mode[i] = range(1, 2);
      s.has_pad_deadzone[i] = coin(), s.pad_deadzone[i] = range(0, 32767);
    }
    s.has_deadzone = coin(), s.deadzone = range(0, 32767);
    s.has_multitap = coin(), s.multitap = coin();
    s.has_multitap_analog = coin(), s.multitap_analog = coin();
    s.has_jogcon_force_feedback = coin(), s.jogcon_force_feedback = coin();
    s.has_language = coin(), s.language = text(false);
    // Lower-case names, because the loader lower-cases the mode and a capital would not come back
    // as written.
    s.has_velloq_mode = coin(), s.velloq_mode = kVelloq[range(0, 5)];
    s.has_velloq_extra_early = coin(), s.velloq_extra_early = range(0, 60);
    s.has_velloq_extra_late = coin(), s.velloq_extra_late = range(0, 60);
    s.has_volume = coin(), s.volume = range(0, 100);
    return s;
  }
};

// What differs between a saved record `a` and its reload `b`; empty when the round trip holds.
std::vector<std::string> round_trip_diff(const UserSettings& a, const UserSettings& b, const fs::path& folder) {
  std::vector<std::string> d;
  // The flags must agree in any case. Values are compared only when the field was set, since an
  // unset field is not written and comes back as the default.
  auto eq = [&](bool flag_a, bool flag_b, bool same, const char* name) {
    if (flag_a != flag_b || (flag_a && !same)) d.push_back(name);
  };
  // Applies the folder rule to the saved path before comparing, because the reload returns the
  // path as it is in the file, not as it was in the record.
  auto anchored = [&](const fs::path& p) { return TovrikV4::relative_to_folder(p, folder); };
  // The file holds fov_scale with six significant digits, so the original is brought to the same
  // form: 0.0123456789 is compared as 0.0123457.
  auto six = [](double v) { return std::strtod(fmt::format("{:.6g}", v).c_str(), nullptr); };
  eq(a.has_renderer, b.has_renderer, a.renderer == b.renderer, "renderer");
  eq(a.has_window_width, b.has_window_width, a.window_width == b.window_width, "window_width");
  eq(a.has_fov_scale, b.has_fov_scale, six(a.fov_scale) == b.fov_scale, "fov_scale");
  eq(a.has_auto_skip_fmv, b.has_auto_skip_fmv, a.auto_skip_fmv == b.auto_skip_fmv, "auto_skip_fmv");
  eq(a.has_fast_boot, b.has_fast_boot, a.fast_boot == b.fast_boot, "fast_boot");
  eq(a.has_bios_hle, b.has_bios_hle, a.bios_hle == b.bios_hle, "bios_hle");
  eq(a.has_fullscreen, b.has_fullscreen, a.fullscreen == b.fullscreen, "fullscreen");
  eq(a.has_low_latency_input, b.has_low_latency_input, a.low_latency_input == b.low_latency_input, "low_latency");
  eq(a.has_render_thread, b.has_render_thread, a.render_thread == b.render_thread, "render_thread");
  eq(a.has_present_thread, b.has_present_thread, a.present_thread == b.present_thread, "present_thread");
  eq(a.has_frame_generation, b.has_frame_generation, a.frame_generation == b.frame_generation, "frame_generation");
  eq(a.has_vsync, b.has_vsync, a.vsync == b.vsync, "vsync");
  eq(a.has_frame_interpolation, b.has_frame_interpolation, a.frame_interpolation == b.frame_interpolation,
     "frame_interpolation");
  eq(a.has_frame_interpolation_fps, b.has_frame_interpolation_fps,
     a.frame_interpolation_fps == b.frame_interpolation_fps, "frame_interpolation_fps");
  eq(a.has_skip_launcher, b.has_skip_launcher, a.skip_launcher == b.skip_launcher, "skip_launcher");
  eq(a.has_player_name, b.has_player_name, a.player_name == b.player_name, "player_name");
  eq(a.has_lobby_url, b.has_lobby_url, a.lobby_url == b.lobby_url, "lobby_url");
  eq(a.has_aspect_ratio, b.has_aspect_ratio, a.aspect_w == b.aspect_w && a.aspect_h == b.aspect_h, "aspect");
  eq(a.has_adaptive_view, b.has_adaptive_view, a.adaptive_view == b.adaptive_view, "adaptive_view");
  eq(a.has_rewind_pad, b.has_rewind_pad, a.rewind_pad == b.rewind_pad, "rewind_pad");
  eq(a.has_save_state_menu_pad, b.has_save_state_menu_pad, a.save_state_menu_pad == b.save_state_menu_pad,
     "save_state_menu_pad");
  eq(a.has_fast_forward_pad, b.has_fast_forward_pad, a.fast_forward_pad == b.fast_forward_pad, "fast_forward_pad");
  // Exact comparison of doubles works here because the generator makes whole tenths, which come
  // back as the same double.
  eq(a.has_fast_forward_speed, b.has_fast_forward_speed, a.fast_forward_speed == b.fast_forward_speed,
     "fast_forward_speed");
  eq(a.has_fast_forward_mode, b.has_fast_forward_mode, a.fast_forward_toggle == b.fast_forward_toggle,
     "fast_forward_mode");
  eq(a.has_fast_forward_toggle_pad, b.has_fast_forward_toggle_pad,
     a.fast_forward_toggle_pad == b.fast_forward_toggle_pad, "fast_forward_toggle_pad");
  eq(a.has_bios_path, b.has_bios_path, anchored(a.bios_path) == b.bios_path, "bios_path");
  eq(a.has_disc_path, b.has_disc_path, anchored(a.disc_path) == b.disc_path, "disc_path");
  eq(a.has_disc_selected, b.has_disc_selected, a.disc_selected == b.disc_selected, "disc_selected");
  eq(a.has_memcard_dir, b.has_memcard_dir, anchored(a.memcard_dir) == b.memcard_dir, "memcard_dir");
  eq(a.has_card1, b.has_card1, anchored(a.card1) == b.card1, "card1");
  eq(a.has_card2, b.has_card2, anchored(a.card2) == b.card2, "card2");
  eq(a.has_enable1, b.has_enable1, a.enable1 == b.enable1, "enable1");
  eq(a.has_enable2, b.has_enable2, a.enable2 == b.enable2, "enable2");
  // The shared dead-zone line fills players without their own on reload, so an unset player may come back set,
  // but only with the shared line's value.
  const bool shared_line = a.has_deadzone || a.has_pad_deadzone[0];
  // The shared line takes the record's own shared value if there is one and player 1's otherwise,
  // as the writer does.
  const int shared = a.has_deadzone ? a.deadzone : a.pad_deadzone[0];
  for (int i = 0; i < TovrikV4::kUserSettingsPlayers; ++i) {
    const std::string p = "player " + std::to_string(i + 1) + " ";
    eq(a.has_pad_device[i], b.has_pad_device[i], a.pad_device[i] == b.pad_device[i], (p + "device").c_str());
    eq(a.has_pad_mode[i], b.has_pad_mode[i], a.pad_mode[i] == b.pad_mode[i], (p + "mode").c_str());
    // A player's own value must come back as it was. Without one, the reload may show the shared
    // value and no other: if player 1 alone has 4000, player 3 may return with 4000.
    if (a.has_pad_deadzone[i])
      eq(true, b.has_pad_deadzone[i], a.pad_deadzone[i] == b.pad_deadzone[i], (p + "deadzone").c_str());
    else if (b.has_pad_deadzone[i] && !(shared_line && b.pad_deadzone[i] == shared))
      d.push_back(p + "deadzone appeared");
  }
  // Player 1's dead zone is enough to bring the shared flag back, so the flag is compared with
  // shared_line and not with the record's own.
  eq(shared_line, b.has_deadzone, b.deadzone == shared, "deadzone");
  eq(a.has_multitap, b.has_multitap, a.multitap == b.multitap, "multitap");
  eq(a.has_multitap_analog, b.has_multitap_analog, a.multitap_analog == b.multitap_analog, "multitap_analog");
  eq(a.has_jogcon_force_feedback, b.has_jogcon_force_feedback, a.jogcon_force_feedback == b.jogcon_force_feedback,
     "jogcon");
  eq(a.has_language, b.has_language, a.language == b.language, "language");
  eq(a.has_velloq_mode, b.has_velloq_mode, a.velloq_mode == b.velloq_mode, "velloq_mode");
  eq(a.has_velloq_extra_early, b.has_velloq_extra_early, a.velloq_extra_early == b.velloq_extra_early, "early");
  eq(a.has_velloq_extra_late, b.has_velloq_extra_late, a.velloq_extra_late == b.velloq_extra_late, "late");
  eq(a.has_volume, b.has_volume, a.volume == b.volume, "volume");
  // The key is never written, so its flag must be unset after the reload even when the record had
  // it set.
  if (b.has_turbo_loads) d.push_back("turbo_loads written");
  if (b.parse_failed) d.push_back("parse_failed");
  return d;
}

}  // namespace

TEST(UserSettingsSave, GeneratedRecordsSurviveARoundTrip) {
  const fs::path dir = tovrik_test_dir();
  const fs::path p = dir / "settings.toml";
  Generator gen;
  for (int n = 0; n < 300; ++n) {
    // Passing the test folder makes about a third of the paths lie inside it and come back
    // relative.
    UserSettings s = gen.record(dir);
    // Set outside the generator because it has no round trip to hold: the comparison expects the
    // flag to be gone, so a writer that put the key out would fail.
    s.has_turbo_loads = gen.coin(), s.turbo_loads = true;
    // The text is what save_user_settings writes; writing it without the atomic replacement's fsyncs keeps the
    // test fast (the replacement has its own tests below).
    std::string text, err;
    ASSERT_TRUE(TovrikV4::format_user_settings(s, dir, text, &err)) << "record " << n << ": " << err;
    write_file(p, text);
    const UserSettings back = load_user_settings(p);
    const std::vector<std::string> d = round_trip_diff(s, back, dir);
    std::string list;
    for (const std::string& x : d) list += x + "; ";
    // Prints the names of the fields that differ together with the saved text, so the failure can
    // be understood without running the record again.
    EXPECT_TRUE(d.empty()) << "record " << n << ": " << list << "\n" << read_file(p);
    // Stops at the first bad record, since one fault in the writer would repeat through many of
    // the 300.
    if (!d.empty()) break;
  }
}

TEST(UserSettingsSave, FollowsSymlinksAndCreatesFolders) {
  const fs::path dir = tovrik_test_dir();
  UserSettings s;
  s.has_window_width = true;
  s.window_width = 800;

  write_file(dir / "real.toml", "old");
  // The target is relative and counts from the folder of the link, so the save has to resolve it
  // there and not against the working directory.
  fs::create_symlink("real.toml", dir / "settings.toml");
  ASSERT_TRUE(save_user_settings(dir / "settings.toml", s));
  // symlink_status looks at the link itself. A save that replaced the link by a plain file would
  // still load well, and this check is what tells the two apart.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "settings.toml")));
  // Loads through the real name to show that the data went to the target and not beside it.
  EXPECT_EQ(load_user_settings(dir / "real.toml").window_width, 800);

  // Neither a nor b exists, so the save has to create two levels of folders before it can write.
  ASSERT_TRUE(save_user_settings(dir / "a" / "b" / "settings.toml", s));
  EXPECT_TRUE(load_user_settings(dir / "a" / "b" / "settings.toml").has_window_width);

  // A plain file stands where the folder should be, so the folder cannot be made, even for root.
  // The save must return false with a reason instead of throwing.
  write_file(dir / "plain", "x");
  std::string err;
  EXPECT_FALSE(save_user_settings(dir / "plain" / "settings.toml", s, &err));
  EXPECT_FALSE(err.empty());
}

TEST(UserSettingsSave, KilledMidSaveLeavesTheOldFileWhole) {
  const fs::path dir = tovrik_test_dir();
  const fs::path p = dir / "settings.toml";
  UserSettings old_s;
  old_s.has_language = true;
  old_s.language = "fr";
  ASSERT_TRUE(save_user_settings(p, old_s));
  // Kept as bytes, so the check at the end covers the whole file and not just the fields that
  // load.
  const std::string old_text = read_file(p);

  UserSettings big = old_s;
  big.has_player_name = true;
  // The name alone is twice the 4096-byte limit set below, so the write must cross it wherever the
  // name stands in the text.
  big.player_name = std::string(8192, 'n');
  // Empties the stdio buffers before the process is copied, so the child starts without pending
  // output that could be printed twice.
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The write that passes the size limit raises SIGXFSZ, whose default action kills the process right there.
    struct rlimit core{0, 0}, size{4096, 4096};
    // The default action of SIGXFSZ also dumps core. A core limit of 0 keeps the file out of the
    // working directory.
    setrlimit(RLIMIT_CORE, &core);
    // Set after the fork, so the limit binds the child alone and the parent can still write files
    // of any size.
    setrlimit(RLIMIT_FSIZE, &size);
    // An ignored signal stays ignored in a forked child. The write would then return an error
    // instead of ending the process, and nothing would be killed mid-save.
    signal(SIGXFSZ, SIG_DFL);
    save_user_settings(p, big);
    // Reached only if the save returned. _exit skips the exit handlers and the rest of the test
    // run, which belong to the parent, and the normal exit tells the parent that the kill did not
    // happen.
    _exit(0);
  }
  int status = 0;
  // Waits for the child to end before the file is read, so the checks below see its final state.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the save finished instead of being killed";
  // Makes sure that it was the size limit that ended the child and not a crash from another cause.
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  // The old bytes survive because a save replaces the file as a whole at the end. One that wrote
  // into the file itself would leave it cut off here.
  EXPECT_EQ(read_file(p), old_text);
  EXPECT_EQ(load_user_settings(p).language, "fr");
}
