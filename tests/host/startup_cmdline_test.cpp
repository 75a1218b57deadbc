// The command line of tovrik-game over a scratch file tree: path values the shell split at spaces, positional
// BIOS arguments, the headless switches and their environment variables, our own --frames and --debug-port rules,
// and the parity trace's watch list.
#include <gtest/gtest.h>

#include "config/user_settings.h"
#include "host/startup_fixture.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

struct Parsed {
  HostStartup ctx;
  int rc = 0;
  Captured io;
};

// Parses args as if the program lay in exe_dir, starting from a fresh start-up context, and keeps
// the result, the context and both output streams. Some switches land in globals such as
// g_headless instead of p.ctx, so those have to be checked before the next parse.
Parsed parse(const fs::path& exe_dir, std::vector<std::string> args) {
  Parsed p;
  p.ctx = fresh_startup(exe_dir);
  Argv a(std::move(args));
  p.io = capture([&] { p.rc = host_parse_command_line(p.ctx, a.argc(), a.argv()); });
  return p;
}

}  // namespace

TEST(HostCommandLine, PathValuesAndPositionalArguments) {
  // A developer's own environment could otherwise switch the mode or add messages, and the cases
  // without a warning expect an empty stderr.
  ScopedEnv headless("PSX_HEADLESS", std::nullopt), hidden("PSX_HIDDEN_WINDOW", std::nullopt);
  const fs::path dir = tovrik_test_dir();
  const std::string d = dir.string();
  // The joining rule depends on which paths exist. This name exists only in its joined form,
  // whereas a.cue and b.bin exist separately and their join does not.
  write_file(dir / "my bios.bin", "x");
  write_file(dir / "a.cue", "x");
  write_file(dir / "b.bin", "x");
  // Joining "two", an empty piece and "spaces/g.toml" with one space at each boundary gives
  // exactly this name with its two spaces. Dropping the empty piece would give a path that does
  // not exist.
  write_file(dir / "two  spaces" / "g.toml", "x");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string bios, disc, game;
    bool bios_given;
    const char* warning;  // a line expected on stderr, or null for none
  } cases[] = {
      {"no arguments: the default request, not given", {}, "bios/OpenBIOS.BIN", "", "", false, nullptr},
      {"--bios with the two halves of a spaced path joins them",
       {"--bios", d + "/my", "bios.bin"}, d + "/my bios.bin", "", "", true, nullptr},
      {"the join stops at the next -- option",
       {"--bios", d + "/my", "bios.bin", "--disc", d + "/a.cue"}, d + "/my bios.bin", d + "/a.cue", "", true, nullptr},
      {"an empty piece keeps its space: two spaces joined",
       {"--game", d + "/two", "", "spaces/g.toml"}, "bios/OpenBIOS.BIN", "", d + "/two  spaces/g.toml", false, nullptr},
      {"--disc with two names whose join does not exist: the first, the second becomes the BIOS",
       {"--disc", d + "/a.cue", d + "/b.bin"}, d + "/b.bin", d + "/a.cue", "", true, nullptr},
      {"pieces that exist neither alone nor joined: the next argument alone",
       {"--disc", d + "/nope", "x.cue"}, "x.cue", d + "/nope", "", true, nullptr},
      {"a second positional is reported and ignored",
       {"first.bin", "second.bin"}, "first.bin", "", "", true,
       "tovrik: ignoring unexpected positional argument after BIOS selection: second.bin"},
      {"a positional after --bios is reported",
       {"--bios", "rom.bin", "extra.bin"}, "rom.bin", "", "", true,
       "tovrik: ignoring unexpected positional argument after BIOS selection: extra.bin"},
      {"a value option at the end is ignored without a message", {"--bios"}, "bios/OpenBIOS.BIN", "", "", false,
       nullptr},
      {"unknown options are ignored", {"--unknown-thing", "-x"}, "bios/OpenBIOS.BIN", "", "", false, nullptr},
  };
  for (const Case& c : cases) {
    Parsed p = parse(dir, c.args);
    EXPECT_EQ(p.rc, kHostContinue) << c.name;
    EXPECT_EQ(p.ctx.bios_path, c.bios) << c.name;
    // bios_given is what separates a chosen BIOS from the default request. It is true for a
    // positional argument too, even when that argument is the leftover second value of --disc.
    EXPECT_EQ(p.ctx.bios_given, c.bios_given) << c.name;
    EXPECT_EQ(p.ctx.disc_path, c.disc) << c.name;
    EXPECT_EQ(p.ctx.game_config_path, c.game) << c.name;
    // A null warning is a check of its own: stderr has to be empty, so options that are ignored
    // must be ignored silently.
    if (c.warning)
      EXPECT_NE(p.io.err.find(c.warning), std::string::npos) << c.name << "\n" << p.io.err;
    else
      EXPECT_EQ(p.io.err, "") << c.name;
  }
}

TEST(HostCommandLine, SettingsBiosAppliesOnlyWithoutACommandLineBios) {
  ScopedEnv headless("PSX_HEADLESS", std::nullopt);
  const fs::path dir = tovrik_test_dir();
  TovrikV4::UserSettings s;
  s.has_bios_path = true;
  s.bios_path = "roms/scph.bin";

  // Settings are applied to a context that has already been parsed, the order in which a BIOS from
  // the command line can be respected.
  Parsed bare = parse(dir, {});
  capture([&] { host_apply_user_settings(bare.ctx, s); });
  EXPECT_EQ(bare.ctx.bios_path, (dir / "roms/scph.bin").string()) << "anchored on the executable's folder";

  Parsed given = parse(dir, {"--bios", "mine.bin"});
  // The same settings as above, yet the path stays as typed: it is neither replaced nor anchored
  // on the executable's folder.
  capture([&] { host_apply_user_settings(given.ctx, s); });
  EXPECT_EQ(given.ctx.bios_path, "mine.bin") << "the command line wins over settings.toml";
}

TEST(HostCommandLine, HeadlessSwitchesAndTheLauncher) {
  const fs::path dir = tovrik_test_dir();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Without a value the variable is unset, which is a different case from an empty string; the
    // table has a row for each, and both stay windowed.
    std::optional<std::string> psx_headless, psx_hidden;
    bool headless, hidden, suppressed;
  } cases[] = {
      {"nothing: windowed with the launcher", {}, std::nullopt, std::nullopt, false, false, false},
      {"--headless suppresses the launcher", {"--headless"}, std::nullopt, std::nullopt, true, false, true},
      {"--hidden-window suppresses the launcher", {"--hidden-window"}, std::nullopt, std::nullopt, false, true, true},
      {"PSX_HEADLESS=1", {}, "1", std::nullopt, true, false, true},
      {"PSX_HEADLESS=0 stays windowed", {}, "0", std::nullopt, false, false, false},
      {"PSX_HEADLESS empty stays windowed", {}, "", std::nullopt, false, false, false},
      {"PSX_HIDDEN_WINDOW=1 hides the window but keeps the launcher", {}, std::nullopt, "1", false, true, false},
  };
  for (const Case& c : cases) {
    ScopedEnv h("PSX_HEADLESS", c.psx_headless), w("PSX_HIDDEN_WINDOW", c.psx_hidden);
    Parsed p = parse(dir, c.args);
    // The rows depend on parse starting from cleared globals: PSX_HEADLESS=0 expects false
    // straight after a row that turned headless on.
    EXPECT_EQ(g_headless, c.headless) << c.name;
    EXPECT_EQ(g_hidden_window, c.hidden) << c.name;
    // The two variables differ here. PSX_HEADLESS=1 suppresses the launcher just as --headless
    // does, but PSX_HIDDEN_WINDOW=1 leaves it on although --hidden-window turns it off.
    EXPECT_EQ(p.ctx.launcher_suppressed, c.suppressed) << c.name;
  }
  ScopedEnv h("PSX_HEADLESS", std::nullopt);
  Parsed gl = parse(dir, {"--headless-opengl"});
  EXPECT_TRUE(g_headless && g_headless_opengl && gl.ctx.launcher_suppressed);
  // The last parse left the headless globals set, and no fixture clears them after this test.
  host_state_reset();
}

TEST(HostCommandLine, NumbersNetplayAndOurOwnOptions) {
  ScopedEnv h("PSX_HEADLESS", std::nullopt);
  const fs::path dir = tovrik_test_dir();
  struct PortCase {
    const char* value;
    int override_port;
    bool message;
  } ports[] = {{"4000", 4000, false}, {"65535", 65535, false}, {"70000", -1, true}, {"0", -1, false},
               {"word", -1, false}, {"-3", -1, false}};
  // 65535 is accepted and 70000 is refused with a message. The values 0, word and -3 are dropped
  // silently; in each refused case the override stays at -1, meaning none.
  for (const PortCase& c : ports) {
    Parsed p = parse(dir, {"--debug-port", c.value});
    EXPECT_EQ(p.ctx.debug_port_override, c.override_port) << "--debug-port " << c.value;
    EXPECT_EQ(p.io.err.find("--debug-port") != std::string::npos, c.message) << c.value << ": " << p.io.err;
  }

  Parsed r = parse(dir, {"--renderer", "software", "--renderer", "metal", "--window-title", "My Title",
                         "--game-mode", "--launcher-disc-check", "--net-bind", std::string(80, 'b'),
                         "--net-session-id", "4000000000", "--net-slot", "1"});
  EXPECT_EQ(r.ctx.renderer_override, 0) << "an unknown renderer name is consumed and leaves the choice";
  EXPECT_EQ(r.ctx.window_title_override, "My Title");
  EXPECT_EQ(r.ctx.game_mode, 1);
  EXPECT_TRUE(r.ctx.launcher_disc_check);
  // No option on this command line switches netplay on by name; giving --net-* options is enough.
  EXPECT_EQ(r.ctx.netplay.enabled, 1);
  EXPECT_EQ(std::string(r.ctx.netplay.bind), std::string(63, 'b')) << "addresses keep 63 characters";
  // 4000000000 is above the largest signed 32-bit value, 2147483647, so the id has to be read as
  // unsigned.
  EXPECT_EQ(r.ctx.netplay.session_id, 4000000000u);
  EXPECT_EQ(r.ctx.netplay.slot, 1);
  EXPECT_EQ(r.ctx.bios_path, "bios/OpenBIOS.BIN") << "no value was taken for a positional";

  Parsed frames = parse(dir, {"--frames", "120", "--screenshot", "out.png"});
  EXPECT_EQ(frames.rc, kHostContinue);
  EXPECT_EQ(frames.ctx.frames, 120u);
  EXPECT_EQ(frames.ctx.screenshot_path, "out.png");
  // The whole value has to be a plain count: trailing letters, a sign and an empty text all end
  // the parse with 2, where a bad --debug-port lets the start go on.
  for (const char* bad : {"x", "12x", "-1", ""}) {
    Parsed p = parse(dir, {"--frames", bad});
    EXPECT_EQ(p.rc, 2) << "--frames '" << bad << "'";
    EXPECT_NE(p.io.err.find("bad frame count"), std::string::npos) << p.io.err;
  }
  // Unlike --bios at the end of the line, which is ignored, a missing value is an error here.
  EXPECT_EQ(parse(dir, {"--frames"}).rc, 2) << "--frames without a value";

  Parsed saves = parse(dir, {"--save-state-at", "300:1", "--save-state-at", "0x258:12"});
  EXPECT_EQ(saves.rc, kHostContinue);
  // The option may be repeated and the entries keep their order. The frame may be hexadecimal:
  // 0x258 is 2 * 256 + 5 * 16 + 8 = 600.
  EXPECT_EQ(saves.ctx.save_state_at, (std::vector<std::pair<uint64_t, int>>{{300, 1}, {600, 12}}));
  // Both halves are required and nothing may follow them. Frame 0 is refused, and so is slot 13,
  // while slot 12 was accepted above.
  for (const char* bad : {"300", "300:13", "0:1", ":1", "300:", "x:1", "300:1:2", ""}) {
    Parsed p = parse(dir, {"--save-state-at", bad});
    EXPECT_EQ(p.rc, 2) << "--save-state-at '" << bad << "'";
    EXPECT_NE(p.io.err.find("bad --save-state-at"), std::string::npos) << p.io.err;
  }
  EXPECT_EQ(parse(dir, {"--save-state-at"}).rc, 2) << "--save-state-at without a value";
}

TEST(HostCommandLine, ParityWatchListKeepsSixAddresses) {
  {
    ScopedEnv w("PSX_PARITY_WATCH", "1,2,,0x10,010,6,7"), t("PSX_PARITY_TCB", "0x80001000"),
        g("PSX_PARITY_TRIGGER", std::nullopt);
    const HostParityTraceConfig c = host_parity_trace_config_from_env();
    EXPECT_EQ(c.tcb, 0x80001000u);
    EXPECT_EQ(c.trigger, 0x800CD3F8u);
    ASSERT_EQ(c.watch_count, 6) << "seven numbers (one empty item skipped) keep the first six";
    // The numbers follow C's prefixes: 0x10 is 16, and 010 is octal, hence the 8. The empty item
    // between the commas takes up no place, so 0x10 lands at index 2.
    const uint32_t want[6] = {1, 2, 0x10, 8, 6, 7};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c.watch[i], want[i]) << i;
  }
  // The inner block has ended and taken its settings with it, so the variable is now unset and the
  // built-in list applies.
  ScopedEnv w("PSX_PARITY_WATCH", std::nullopt);
  EXPECT_EQ(host_parity_trace_config_from_env().watch[5], 0x800200F4u) << "the default list";
}
