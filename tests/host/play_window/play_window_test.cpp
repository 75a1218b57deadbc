// tovrik-game on the demo's disc in a real X window (ctest runs each case under xvfb-run with a 1920 x 1080 screen),
// played as a player plays it: keys typed by xdotool, the pad and the game's state asked over the debug server, the
// window read back through present shots, the process ended by a signal. A soft signal ends the game cleanly in
// every thread configuration of settings.toml; a hotkey made with a modifier does not also press the pad; scanlines
// in the overlay scene show their notice at every toggle and a minute of them leaves no freeze dump. Everything
// runs from scratch folders outside the checkout. Test thread only.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/window_session.h"
#include "support/demo_scene_disc.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using window_test::Shot;
using window_test::xdotool;

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The freeze dumps the program left in `dir`.
std::vector<fs::path> freeze_dumps(const fs::path& dir) {
  std::vector<fs::path> v;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) v.push_back(e.path());
  return v;
}

// The demo's disc mastered again with `args` on its boot line, into `dir`/scene.cue; its path, or a failure.
fs::path scene_disc(const fs::path& dir, const std::string& args) {
  std::string error;
  const fs::path cue = demo_scene_disc(dir, args, &error);
  EXPECT_FALSE(cue.empty()) << error;
  return cue;
}

// A key chord held as a hand holds it: every key down in order, a moment held, released in reverse.
bool hold_chord(const std::vector<std::string>& keys, int ms = 300) {
  for (const std::string& k : keys)
    if (!xdotool({"keydown", k})) return false;
  sleep_ms(ms);
  bool ok = true;
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) ok = xdotool({"keyup", *it}) && ok;
  return ok;
}

struct Session : window_test::WindowSession {
  Session() : WindowSession("tovrik-play-window") {}
  int frame() { return game->ask("{\"cmd\":\"frame\"}").value("frame", 0); }
  // Waits until `n` more host frames have passed (the pads were sampled that often meanwhile).
  bool frames_pass(int n) {
    const int until = frame() + n;
    return game->ask_until("{\"cmd\":\"frame\"}", [&](const auto& j) { return j.value("frame", 0) >= until; }, 600)
               .value("frame", 0) >= until;
  }
  int scanlines() { return game->ask("{\"cmd\":\"scanline\"}").value("scanlines", -1); }
  // The window as the presenter shows it next, at whatever size the window has.
  Shot any_shot() {
    const std::string name = "shot" + std::to_string(shots++) + ".png";
    const nlohmann::ordered_json staged = game->ask("{\"cmd\":\"present_shot\",\"path\":\"" + name + "\"}");
    const int seq = staged.value("seq", 0);
    game->ask_until("{\"cmd\":\"present_shot_seq\"}", [&](const auto& j) { return j.value("seq", 0) > seq; }, 400);
    Shot shot;
    std::string why;
    EXPECT_TRUE(host_test::decode_host_png(dir / name, &shot.w, &shot.h, &shot.rgb, &why)) << name << ": " << why;
    return shot;
  }
  // Whether the output shows `text` within `ms` (what came meanwhile is kept in the output).
  bool says(const std::string& text, int ms) { return game->wait_for(text, ms); }
};

}  // namespace

// SIGTERM while the demo's menu scene runs, just after it saved to the card in port 1, in each thread
// configuration settings.toml can ask for: the program ends as its soft exit does, with status 0, a run report of
// reason "atexit" and origin "signal_sigterm", no abort and no freeze dump; the card file holds the save.
TEST(HostPlayWindow, ASignalEndsTheGameCleanlyInEveryThreadMode) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  OutsideDir discs("tovrik-play-discs");
  const fs::path menu_disc = scene_disc(discs.path, "scene=4");
  ASSERT_TRUE(fs::exists(menu_disc));
  const struct Mode {
    const char* name;
    bool render_thread, present_thread;
    bool render_runs, present_runs;  // what the program makes of the settings
  } modes[] = {
      {"neither thread", false, false, false, false},
      {"render thread", true, false, true, false},
      {"present thread asked alone (it needs the render thread)", false, true, false, false},
      {"render and present threads", true, true, true, true},
  };
  constexpr uint16_t kRight = 0xFFDF, kDown = 0xFFBF, kCross = 0xBFFF;
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    Session s;
    ASSERT_FALSE(s.outside.path.empty());
    std::ofstream(s.outside.path / "settings.toml")
        << "[video]\nrenderer = \"opengl\"\nrender_thread = " << (m.render_thread ? "true" : "false")
        << "\npresent_thread = " << (m.present_thread ? "true" : "false") << "\n";
    // The window sessions switch the render thread off through the environment; here settings.toml decides.
    ASSERT_TRUE(s.start("opengl", {menu_disc}, "tovrik play signal", {"PSX_RENDER_THREAD="}))
        << (s.game ? s.game->output : std::string());
    // Right (colour 1), Down, Down (SAVE), Cross: the state goes to the card.
    for (const auto& [buttons, line] :
         std::vector<std::pair<uint16_t, std::string>>{{kRight, "demo: menu colour 1"},
                                                       {kDown, "demo: menu cursor 1"},
                                                       {kDown, "demo: menu cursor 2"},
                                                       {kCross, "demo: menu saved colour=1 speed=1 cursor=2"}}) {
      s.game->ask("{\"cmd\":\"press\",\"buttons\":" + std::to_string(buttons) + ",\"frames\":4}");
      ASSERT_TRUE(s.says(line, 30000)) << line << "\n" << s.game->output;
      ASSERT_TRUE(s.frames_pass(8));  // released before the next press
    }
    ASSERT_EQ(::kill(plat_process_pid(s.game->p), SIGTERM), 0);
    s.says("never printed", 60000);  // the rest of the output, to its end
    const uint32_t status = plat_process_wait(s.game->p, 30000);
    plat_process_free(s.game->p);
    s.game->p = nullptr;
    EXPECT_EQ(status, 0u) << s.game->output;
    EXPECT_EQ(s.game->output.find("tovrik: render thread on") != std::string::npos, m.render_runs)
        << s.game->output;
    EXPECT_EQ(s.game->output.find("tovrik: present thread on") != std::string::npos, m.present_runs)
        << s.game->output;
    EXPECT_EQ(s.game->output.find("terminate called"), std::string::npos) << s.game->output;
    const nlohmann::json report =
        nlohmann::json::parse(read_text(s.dir / "psx_last_run_report.json"), nullptr, false);
    ASSERT_TRUE(report.is_object()) << read_text(s.dir / "psx_last_run_report.json").substr(0, 400);
    EXPECT_EQ(report.value("reason", ""), "atexit");
    EXPECT_EQ(report.value("exit_origin", ""), "signal_sigterm");
    EXPECT_EQ(freeze_dumps(s.dir).size(), 0u);
    const std::string card = read_text(s.dir / "cards" / "card1.mcd");
    ASSERT_EQ(card.size(), 131072u);
    EXPECT_EQ(card.substr(128 + 0x0A, 16), "BATVRK-00001MENU") << "the save's directory frame";
  }
}

namespace {

// The width of the notice box at the picture's top left, 0 when none shows: the display draws it at the scale of
// the picture's height (480 lines to a step), 8 pixels a step from the corner, and its top margin rows are the box's
// background alone; a box is (16 x characters + 8) steps wide.
int notice_width(const Shot& s) {
  constexpr uint32_t kBoxBg = 0x202020;
  const int scale = std::clamp(s.h / 480, 1, 8), m = 8 * scale;
  int w = 0;
  while (m + w < s.w && s.at(m + w, m + scale) == kBoxBg) ++w;
  return w / scale;
}
int notice_chars_width(int chars) { return 16 * chars + 8; }

}  // namespace

// A hotkey made with a modifier is the host's alone: Alt+Return in the cube scene switches from the session's full
// screen to a window and back (its notices, "Windowed" and "Fullscreen"), and Return never reaches the pad as Start
// (the demo would step to its movie). A key bound to a pad control and to an unmodified hotkey keeps both: Return
// bound to Scanlines in config.ini toggles them ("Scanlines on", "Scanlines off") and presses Start.
TEST(HostPlayWindow, AModifiedHotkeyDoesNotAlsoPressThePad) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  const struct Case {
    const char* name;
    const char* keymap;  // config.ini beside the program, or none
    std::vector<std::string> chord;
    int notice_chars[2];  // the notice of the first and the second press
    bool start;
  } cases[] = {
      {"Alt+Return", nullptr, {"alt", "Return"}, {8, 10}, false},
      {"Return, bound to Start and to Scanlines", "[KeyMap]\nScanlines = Return\n", {"Return"}, {12, 13}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    ASSERT_FALSE(s.outside.path.empty());
    if (c.keymap) std::ofstream(s.outside.path / "config.ini") << c.keymap;
    ASSERT_TRUE(s.start("opengl", {fs::path(TOVRIK_BINARY_DIR) / "demo" / "demo.cue"}, "tovrik play hotkey"))
        << (s.game ? s.game->output : std::string());
    for (int i = 0; i < 100 && notice_width(s.any_shot()) != 0; ++i) sleep_ms(50);  // what start-up showed is gone
    for (int press = 0; press < 2; ++press) {
      // A window that changed its size may have lost the focus to no window at all.
      ASSERT_TRUE(xdotool({"search", "--sync", "--name", "tovrik play hotkey", "windowfocus", "--sync"}));
      ASSERT_TRUE(hold_chord(c.chord));
      const int want = notice_chars_width(c.notice_chars[press]);
      int width = 0;
      for (int i = 0; i < 20 && width != want; ++i) width = notice_width(s.any_shot());
      EXPECT_EQ(width, want) << "the notice of press " << press;
      ASSERT_TRUE(s.frames_pass(30));
      sleep_ms(1600);  // the notice is over
    }
    EXPECT_EQ(s.says("tty: demo: pad 0xFFF7", c.start ? 10000 : 500), c.start) << s.game->output;
    if (!c.start) {
      EXPECT_EQ(s.game->output.find("demo: scene 2"), std::string::npos) << s.game->output;
    }
  }
}

// F6 in the overlay scene, with the overlays compiled into shards as the build's program compiles them and OpenGL
// drawing on one rasteriser thread of the software driver (so presents cost what they cost on a slow machine): every
// toggle shows its notice ("Scanlines on", "Scanlines off", "Scanlines on" again), and a minute with scanlines on
// leaves no freeze dump while the frames go on.
TEST(HostPlayWindow, ScanlinesInTheOverlaySceneNoticeEveryToggleAndFreezeNothing) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  OutsideDir discs("tovrik-play-discs");
  const fs::path overlay_disc = scene_disc(discs.path, "scene=5");
  Session s;
  ASSERT_FALSE(s.outside.path.empty());
  fs::create_directory_symlink(fs::path(TOVRIK_BINARY_DIR) / "overlay_toolchain",
                               s.outside.path / "overlay_toolchain");
  s.built_sections.push_back("[runtime]");  // the demo's runtime block: the overlay cache on
  ASSERT_TRUE(s.start("opengl", {overlay_disc}, "tovrik play scanlines", {"LP_NUM_THREADS=1"}))
      << (s.game ? s.game->output : std::string());
  ASSERT_TRUE(s.says("demo: overlay A loaded", 30000)) << s.game->output;
  const nlohmann::ordered_json native = s.game->ask_until(
      "{\"cmd\":\"overlay_loader_status\"}", [](const auto& j) { return j.value("dispatch_native", 0) > 0; }, 1800);
  ASSERT_GT(native.value("dispatch_native", 0), 0) << "the overlays run from their shards\n" << s.game->output;
  for (int i = 0; i < 100 && notice_width(s.any_shot()) != 0; ++i) sleep_ms(50);  // what start-up showed is gone
  const struct {
    int scanlines, width;
  } toggles[] = {{1, notice_chars_width(12)}, {0, notice_chars_width(13)}, {1, notice_chars_width(12)}};
  for (const auto& t : toggles) {
    ASSERT_TRUE(hold_chord({"F6"}, 100));
    int width = 0;
    for (int i = 0; i < 20 && width != t.width; ++i) width = notice_width(s.any_shot());
    EXPECT_EQ(width, t.width) << "the notice of scanlines " << t.scanlines;
    EXPECT_EQ(s.scanlines(), t.scanlines);
    sleep_ms(1500);  // the notice (1200 ms) is over
  }
  const int frame = s.frame();
  for (const Clock::time_point end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) sleep_ms(500);
  EXPECT_GT(s.frame(), frame + 60) << "frames went on";
  for (const fs::path& d : freeze_dumps(s.dir))
    ADD_FAILURE() << d.filename() << ": "
                  << nlohmann::json::parse(read_text(d), nullptr, false).value("wedge_kind_name", "unreadable");
}
