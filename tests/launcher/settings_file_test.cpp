// The launcher settings keys of config.ini, for the one profile that keeps them ("SUPER NINTENDO"; inert for the
// PSX runtime): which label counts, what the reader takes (kinds, ranges, comments, gates, long lines) and what the
// writer writes back (only changed, valid values, in their written form, and the derived gamepad switches).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "launcher_fixture.h"
#include "launcher_settings_file.h"

namespace {

using namespace launcher_test;

// GoogleTest builds a new fixture for each test, so every test starts with its own scratch tree
// and the same settings. SetUp only names the config file; a test that needs one writes it.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    info = snes_info();
    config = (scratch.work() / "cfg" / "config.ini").string();
    // The record borrows the string's buffer. Assigning to config after this point could leave the
    // pointer dangling.
    info.config_path = config.c_str();
    // Nonzero starting values let a test tell a key that was left alone from one that was reset to
    // zero.
    s.window_scale = 2;
    s.vsync = 1;
    s.volume = 80;
    s.input_source[0] = 1;
  }
  Scratch scratch;
  RecompLauncherCGameInfo info{};
  std::string config;
  RecompLauncherCSettings s{};
};

// The longer label begins with the supported one and is still refused, so a prefix match would not
// do. A null label and a null record both give 0.
TEST_F(SettingsFile, OnlyTheWholeLabelSuperNintendoInAnyCaseIsSupported) {
  const struct {
    const char* label;
    int want;
  } table[] = {{"SUPER NINTENDO", 1}, {"Super Nintendo", 1}, {"SUPER NINTENDO ENTERTAINMENT SYSTEM", 0},
               {"PLAYSTATION", 0},    {nullptr, 0}};
  for (const auto& c : table) {
    info.platform_label = c.label;
    EXPECT_EQ(launcher_settings_supported(&info), c.want) << (c.label ? c.label : "null");
  }
  EXPECT_EQ(launcher_settings_supported(nullptr), 0);
}

// Each row loads one file over the starting settings. An empty want means that the key was ignored
// and the old value stayed, not that a default was stored.
TEST_F(SettingsFile, LoadTakesValidValuesOfOfferedKeys) {
  // An id that does not fit is dropped, not cut to size: the row expects the renderer id to stay
  // as it was.
  const std::string long_renderer(64, 'r');
  const struct {
    const char* name;
    std::string file;
    std::function<void(RecompLauncherCGameInfo&)> offers;
    std::function<void(RecompLauncherCSettings&)> want;  // the changes from the starting settings
  } table[] = {
      {"vsync word, any case, comment cut", "[graphics]\nvsync = Adaptive ; comment\n",
       [](RecompLauncherCGameInfo& g) { g.vsync_offered = 1; }, [](RecompLauncherCSettings& w) { w.vsync = 3; }},
      {"vsync not offered", "[graphics]\nvsync = Adaptive ; comment\n", [](RecompLauncherCGameInfo&) {},
       [](RecompLauncherCSettings&) {}},
      {"vsync 0 is off", "[Graphics]\nVSync = 0\n", [](RecompLauncherCGameInfo& g) { g.vsync_offered = 1; },
       [](RecompLauncherCSettings& w) { w.vsync = 2; }},
      {"a text keeps its semicolon", "[Graphics]\nShader = D:/shaders/crt;beta.glslp\n",
       [](RecompLauncherCGameInfo& g) { g.shader_presets_offered = 1; },
       [](RecompLauncherCSettings& w) { std::snprintf(w.shader_path, sizeof w.shader_path, "D:/shaders/crt;beta.glslp"); }},
      {"a number before a comment", "[Graphics]\nWindowScale = 3 # big\n", [](RecompLauncherCGameInfo&) {},
       [](RecompLauncherCSettings& w) { w.window_scale = 3; }},
      {"out of range and trailing junk", "[Graphics]\nWindowScale = 9\n[Sound]\nVolume = 50%\n",
       [](RecompLauncherCGameInfo&) {}, [](RecompLauncherCSettings&) {}},
      {"booleans as words or digits", "[General]\nSkipLauncher = TRUE\n[Sound]\nEnableAudio = 1\n",
       [](RecompLauncherCGameInfo&) {},
       [](RecompLauncherCSettings& w) {
         w.skip_launcher = 1;
         w.enable_audio = 1;
       }},
      {"a renderer id too long for its field", "[Graphics]\nRenderer = " + long_renderer + "\n",
       [](RecompLauncherCGameInfo& g) { g.renderer_choice_offered = 1; }, [](RecompLauncherCSettings&) {}},
      {"rewind keys need their offer", "[Rewind]\nEnabled = true\nDepth = 100\n", [](RecompLauncherCGameInfo&) {},
       [](RecompLauncherCSettings&) {}},
      {"output method and aspect words", "[Graphics]\nOutputMethod = sdl-software\nDisplayAspect = SquarePixels\n",
       [](RecompLauncherCGameInfo& g) { g.display_aspect_offered = 1; },
       [](RecompLauncherCSettings& w) {
         w.present_mode = 1;
         w.aspect = 1;
       }},
      {"player 2 and the GUID", "[Controller]\nSourceP2 = 2\nGuidP1 = 030000005e0400008e02000014010000\n",
       [](RecompLauncherCGameInfo&) {},
       [](RecompLauncherCSettings& w) {
         // Keys count players from 1 and the arrays from 0, so SourceP2 lands in index 1 and
         // GuidP1 in index 0.
         w.input_source[1] = 2;
         std::snprintf(w.gamepad_guid[0], sizeof w.gamepad_guid[0], "030000005e0400008e02000014010000");
       }},
      {"keys outside their section", "WindowScale = 4\n[Sound]\nWindowScale = 5\n", [](RecompLauncherCGameInfo&) {},
       [](RecompLauncherCSettings&) {}},
      // The tail of a line longer than the reader's buffer would read as "WindowScale = 5" on its own.
      {"a line too long is dropped whole", "[Graphics]\n#" + std::string(2050, ' ') + "WindowScale = 5\n",
       [](RecompLauncherCGameInfo&) {}, [](RecompLauncherCSettings&) {}},
  };
  for (const auto& c : table) {
    // The offers are set on a copy, so one row's offers do not reach the next. The copy still
    // points at the same config path.
    RecompLauncherCGameInfo g = info;
    c.offers(g);
    write_bytes(config, c.file);
    RecompLauncherCSettings got = s, want = s;
    launcher_settings_load(&got, &g);
    c.want(want);
    // Comparing the whole record also catches a key that changes some other field.
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << c.name;
  }
}

// The file holds a key the supported profile would accept, so only the platform label can explain
// why nothing is read.
TEST_F(SettingsFile, ThePsxProfileNeitherReadsNorWrites) {
  RecompLauncherCGameInfo psx = psx_info();
  psx.config_path = config.c_str();
  write_bytes(config, "[Graphics]\nWindowScale = 3\n");
  RecompLauncherCSettings got = s;
  launcher_settings_load(&got, &psx);
  EXPECT_EQ(std::memcmp(&got, &s, sizeof got), 0);
  // This differs from the baseline's 2, so the save has a change to write and must still leave the
  // file's bytes alone.
  got.window_scale = 4;
  launcher_settings_save(&got, &s, &psx);
  EXPECT_EQ(read_bytes(config), "[Graphics]\nWindowScale = 3\n");
}

// Changes are found by comparing values, not text: 0002 reads as 2, equals the baseline and keeps
// its spelling. Sections the file lacks are appended at the end, each after a blank line.
TEST_F(SettingsFile, SaveWritesOnlyChangedValidValuesInTheirWrittenForm) {
  info.vsync_offered = 1;
  write_bytes(config, "# mine\n[Graphics]\nWindowScale = 0002\nVSync = true\n[Sound]\nVolume = 80\n");
  RecompLauncherCSettings baseline = s;
  launcher_settings_load(&baseline, &info);
  // Starting from the loaded baseline leaves the four assignments below as the only differences
  // the writer can see.
  RecompLauncherCSettings cur = baseline;
  cur.vsync = 2;            // written "0"
  cur.volume = 101;         // outside its range: not written
  cur.rewind_enabled = 1;   // rewind not offered: not written
  cur.input_source[0] = 2;  // keyboard to gamepad
  launcher_settings_save(&cur, &baseline, &info);
  EXPECT_EQ(read_bytes(config),
            "# mine\n[Graphics]\nWindowScale = 0002\nVSync = 0\n[Sound]\nVolume = 80\n\n[Controller]\nSourceP1 = 2\n\n"
            "[GamepadMap]\nEnableGamepad1 = true\n");
}

// The line break is the only change in the first save, so no file may appear at all. The second
// save then shows that the same key is written once its text fits on one line.
TEST_F(SettingsFile, SaveSkipsTextsWithLineBreaksAndWritesChangedTexts) {
  info.shader_presets_offered = 1;
  RecompLauncherCSettings cur = s;
  // Written as it is, this would end the Shader line after "a" and leave "b" as a line of its own.
  std::snprintf(cur.shader_path, sizeof cur.shader_path, "a\nb");
  launcher_settings_save(&cur, &s, &info);
  EXPECT_FALSE(std::filesystem::exists(config));
  std::filesystem::create_directories(std::filesystem::path(config).parent_path());
  // The semicolon goes out unescaped and unquoted, which matches the loader: it does not cut a
  // text at a semicolon.
  std::snprintf(cur.shader_path, sizeof cur.shader_path, "D:/crt;beta.glslp");
  cur.input_source[1] = 1;  // none to keyboard: the derived switch says false
  launcher_settings_save(&cur, &s, &info);
  EXPECT_EQ(read_bytes(config),
            "[Graphics]\nShader = D:/crt;beta.glslp\n\n[Controller]\nSourceP2 = 1\n\n[GamepadMap]\nEnableGamepad2 = "
            "false\n");
}

}  // namespace
