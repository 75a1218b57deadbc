// tovrik-game playing the demo from the build's demo.cue in a window, as scripts/run starts it with a display: run
// by ctest under xvfb-run (see tests/demo/CMakeLists.txt). In a real X window for 300 host frames, ended by
// --frames with a --screenshot of the displayed area, and with pad 1's Down key pressed in it by xdotool (the X
// server's own key events, which SDL's keyboard state follows); on SDL's offscreen video driver with its disk audio
// driver, whose file holds the sound of the scene its boot line chose. Test thread only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "demo_layout.h"
#include "demo_pose.h"
#include "host/process_fixture.h"
#include "host/screenshot_fixture.h"
#include "platform/plat_process.h"
#include "support/demo_scene_disc.h"
#include "support/program_copy.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {


// The demo as scripts/run starts it with a display, run in `dir` with the cards kept there; every line of its
// output also goes to `on_line` (when set) as it comes.
// `program` is the case's own link of the build's (link_build_program) unless another is named.
ChildRun play(const fs::path& dir, const std::vector<std::string>& args, const std::vector<std::string>& env,
              const std::function<void(const std::string&)>& on_line = nullptr,
              const std::string& program = "") {
  std::vector<std::string> argv = {program.empty() ? link_build_program(dir).string() : program,
                                   "--game", TOVRIK_DEMO_TOML, "--disc", std::string(TOVRIK_DEMO_DIR) + "/demo.cue",
                                   "--memcard-dir", (dir / "cards").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  PlatSpawnOptions opt;
  opt.cwd = dir;
  opt.env_set = {"PSX_NO_LAUNCHER=1", "LSAN_OPTIONS=fast_unwind_on_malloc=0:suppressions=" TOVRIK_LSAN_DRIVERS};
#if defined(__SANITIZE_ADDRESS__)
  opt.env_set.push_back("GALLIUM_DRIVER=softpipe");  // as the host's window tests run under the sanitizers
  const int timeout_ms = 240000;
#else
  const int timeout_ms = 60000;
#endif
  opt.env_set.insert(opt.env_set.end(), env.begin(), env.end());
  ChildRun r;
  PlatRunResult res = plat_run(argv, opt, [&](std::string_view l) {
    r.lines.emplace_back(l);
    if (on_line) on_line(r.lines.back());
  }, nullptr, timeout_ms);
  r.status = res.timed_out ? PLAT_EXIT_CANNOT_START : res.exit_code;
  return r;
}

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return plat_run(argv, {}, nullptr, nullptr, 10000).exit_code == 0;
}

// The RGB pixels of the screenshot `path` (320 x 240), or a failure with the reason.
std::vector<uint8_t> screenshot(const fs::path& path) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string why;
  EXPECT_TRUE(decode_host_png(path, &w, &h, &rgb, &why)) << path << ": " << why;
  EXPECT_EQ(w, DEMO_SCREEN_W);
  EXPECT_EQ(h, DEMO_SCREEN_H);
  if (w != DEMO_SCREEN_W || h != DEMO_SCREEN_H) rgb.clear();
  return rgb;
}

// A 5-bit channel as the display shows it.
uint8_t shown(uint8_t c8) { return uint8_t((c8 >> 3) << 3 | (c8 >> 3) >> 2); }

// The frequency (Hz) of the strongest DFT bin of the `n` samples at `s` (44100 Hz), and the bin width.
double peak_hz(const std::vector<double>& s, size_t at, size_t n, double* bin_hz) {
  *bin_hz = 44100.0 / double(n);
  double best = -1, best_hz = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    std::complex<double> acc = 0;
    const double w = -2.0 * M_PI * double(k) / double(n);
    for (size_t i = 0; i < n; ++i) acc += s[at + i] * std::polar(1.0, w * double(i));
    if (std::abs(acc) > best) {
      best = std::abs(acc);
      best_hz = double(k) * *bin_hz;
    }
  }
  return best_hz;
}

}  // namespace

// In a real window: the run ends after --frames 300 with the frames line and status 0, and the screenshot is the
// displayed 320 x 240 area with the HUD's colour at its place and the clear colour beside it.
TEST(DemoWindow, WindowedRunEndsAtItsFramesWithTheHudOnTheScreenshot) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  const fs::path dir = tovrik_test_dir();
  ChildRun r = play(dir, {"--frames", "300", "--screenshot", "shot.png"},
                    {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
  ASSERT_EQ(r.status, 0u) << r.text();
  EXPECT_TRUE(r.has("tovrik: frames=300 seconds=")) << r.text();
  EXPECT_FALSE(r.has("headless")) << r.text();
  EXPECT_TRUE(r.has("tty: demo: crc32 TEX.BIN")) << r.text();
  const std::vector<uint8_t> rgb = screenshot(dir / "shot.png");
  ASSERT_FALSE(rgb.empty());
  auto px = [&](int x, int y) {
    const uint8_t* p = &rgb[(size_t(y) * DEMO_SCREEN_W + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
  };
  const uint32_t hud = uint32_t(shown(DEMO_HUD_R)) << 16 | shown(DEMO_HUD_G) << 8 | shown(DEMO_HUD_B);
  const uint32_t clear = uint32_t(shown(DEMO_CLEAR_R)) << 16 | shown(DEMO_CLEAR_G) << 8 | shown(DEMO_CLEAR_B);
  EXPECT_EQ(px(DEMO_HUD_X, DEMO_HUD_Y), hud);
  EXPECT_EQ(px(DEMO_HUD_X + DEMO_HUD_W - 1, DEMO_HUD_Y + DEMO_HUD_H - 1), hud);
  EXPECT_EQ(px(DEMO_HUD_X + DEMO_HUD_W, DEMO_HUD_Y), clear) << "the HUD ends where it should";
  EXPECT_EQ(px(2, 2), clear);
  EXPECT_NE(px(DEMO_SCREEN_W / 2, DEMO_SCREEN_H / 2), clear) << "the cube covers the centre";
}

namespace {

// The demo's disc mastered again as the build masters it, with `args` on its boot line, into `dir`/scene.cue; the
// cue's path, or a failure.
fs::path scene_disc(const fs::path& dir, const std::string& args) {
  std::string error;
  const fs::path cue = demo_scene_disc(dir, args, &error);
  EXPECT_FALSE(cue.empty()) << error;
  return cue;
}

}  // namespace

// On the offscreen video driver with SDL's disk audio driver: the file the device writes (signed 16-bit stereo at
// 44100 Hz) holds the sound of the scene the boot line chose at its encoded pitch, its spectrum peaking within one
// bin (give or take the bend of the host's rate control): the default boot's looped wave at 1575 Hz, the movie's
// interleaved XA-ADPCM tone at 660 Hz, the music scene's CD-DA track at 440 Hz.
TEST(DemoWindow, DiskAudioOfAWindowedRunHoldsTheScenesSound) {
  const struct {
    const char* name;
    const char* boot_args;  // empty: the build's disc
    double hz;
  } cases[] = {
      {"default boot", "", 1575.0},
      {"movie scene", "scene=2", double(DEMO_MOVIE_SOUND_HZ)},
      {"music scene", "scene=3", 440.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = tovrik_test_dir();
    const fs::path raw = dir / "audio.raw";
    std::vector<std::string> args = {"--frames", "400"};
    if (*c.boot_args) args.insert(args.end(), {"--disc", scene_disc(dir, c.boot_args).string()});
    ChildRun r = play(dir, args,
                      {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string()});
    ASSERT_EQ(r.status, 0u) << r.text();
    EXPECT_FALSE(r.has("headless")) << r.text();
    std::ifstream f(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    std::vector<double> left;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
      left.push_back(double(int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8)));
    // Silence until the kernel has loaded the demo and its scene sounds; a scene's own sound is far louder than
    // the start-up's tone it stops, so its onset is the first 10 ms as loud as a quarter of the loudest.
    std::vector<double> level;
    for (size_t at = 0; at + 441 <= left.size(); at += 441) {
      double sum = 0;
      for (size_t i = at; i < at + 441; ++i) sum += std::fabs(left[i]) / 441.0;
      level.push_back(sum);
    }
    double loudest = 0;
    for (double l : level) loudest = std::max(loudest, l);
    size_t onset = 0;
    while (onset < level.size() && level[onset] < loudest / 4) ++onset;
    onset *= 441;
    // On a loaded machine the device can run dry for a moment and write silence (64 zero samples in a row), and a
    // late pump drops what was due long ago, a jump in the wave: the spectrum is taken over the 8192 samples after the
    // onset that hold no gap and change least from one sample to the next against their level, without their mean.
    // A wrong pitch is wrong in every stretch.
    size_t at = 0;
    double smoothest = 1e300;
    for (size_t from = onset + 4410; from + 8192 <= left.size(); from += 1024) {
      size_t zeros = 0, run = 0;
      double sq = 0, jump = 0;
      for (size_t i = from; i < from + 8192; ++i) {
        run = left[i] == 0 ? run + 1 : 0;
        zeros = std::max(zeros, run);
        sq += left[i] * left[i];
        if (i > from) jump = std::max(jump, std::fabs(left[i] - left[i - 1]));
      }
      const double level = std::sqrt(sq / 8192);
      if (zeros >= 64 || level < 1) continue;
      if (jump / level < smoothest) {
        smoothest = jump / level;
        at = from;
      }
    }
    ASSERT_NE(at, 0u) << "too little sound in " << raw << " without a gap, onset at " << onset << "\n" << r.text();
    double mean = 0;
    for (size_t i = at; i < at + 8192; ++i) mean += left[i] / 8192.0;
    for (size_t i = at; i < at + 8192; ++i) left[i] -= mean;
    double bin = 0;
    const double hz = peak_hz(left, at, 8192, &bin);
    // A device behind the guest's pace is fed by the host's rate control, which bends the pitch by up to 0.5 %.
    EXPECT_LE(std::fabs(hz - c.hz), bin + 0.005 * c.hz)
        << "peak at " << hz << " Hz, one bin " << bin << " Hz, over samples " << at << " to " << at + 8192;
  }
}

// Pad 1's Down (the arrow key by default) pressed in the window once the demo has printed its first lines: the
// demo prints the new button word and the cube turns, so the last picture differs from a run without the key.
TEST(DemoWindow, DownKeyInTheWindowReachesPadOne) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  const fs::path dir = tovrik_test_dir();
  const std::vector<std::string> env = {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"};
  ChildRun still = play(dir, {"--frames", "300", "--screenshot", "still.png"}, env);
  ASSERT_EQ(still.status, 0u) << still.text();
  EXPECT_FALSE(still.has("demo: pad 0x")) << still.text();

  const std::string title = "tovrik demo pad test";
  bool pressed = false;
  ChildRun held = play(dir, {"--frames", "300", "--screenshot", "held.png", "--window-title", title}, env,
                       [&](const std::string& line) {
                         if (pressed || line.find("tty: demo: card ") == std::string::npos) return;
                         // The window has been drawing for a while: focus it, then press as a keyboard does.
                         pressed = xdotool({"search", "--sync", "--name", title, "windowfocus", "--sync"}) &&
                                   xdotool({"keydown", "Down"});
                       });
  xdotool({"keyup", "Down"});
  ASSERT_TRUE(pressed) << "xdotool could not press the key in the window\n" << held.text();
  ASSERT_EQ(held.status, 0u) << held.text();
  EXPECT_TRUE(held.has("tty: demo: pad 0xFFBF")) << held.text();
  const std::vector<uint8_t> a = screenshot(dir / "still.png"), b = screenshot(dir / "held.png");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b) << "the cube did not turn";
}

// keybinds.ini beside the program, with a comment longer than 255 characters whose tail reads "cross = W": the
// comment binds nothing, so W (R1 by default) pressed in the window reaches pad 1 as R1 alone, not also as Cross.
TEST(DemoWindow, LongKeybindsCommentBindsNothing) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  const fs::path dir = tovrik_test_dir();
  const fs::path prog = link_build_program(dir).parent_path();
  std::string comment(255, '-');
  comment[0] = '#';
  std::ofstream(prog / "keybinds.ini") << "[player1]\n" << comment << " cross = W" << std::string(40, ' ') << "\n";

  const std::string title = "tovrik demo keybinds test";
  bool pressed = false;
  ChildRun held = play(
      dir, {"--frames", "300", "--window-title", title}, {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"},
      [&](const std::string& line) {
        if (pressed || line.find("tty: demo: card ") == std::string::npos) return;
        pressed = xdotool({"search", "--sync", "--name", title, "windowfocus", "--sync"}) && xdotool({"keydown", "w"});
      },
      (prog / "tovrik-game").string());
  xdotool({"keyup", "w"});
  ASSERT_TRUE(pressed) << "xdotool could not press the key in the window\n" << held.text();
  ASSERT_EQ(held.status, 0u) << held.text();
  EXPECT_TRUE(held.has("[Keybinds] Loaded " + (prog / "keybinds.ini").string())) << held.text();
  EXPECT_TRUE(held.has("tty: demo: pad 0xF7FF")) << "R1 alone\n" << held.text();
  EXPECT_FALSE(held.has("tty: demo: pad 0xB7FF")) << "Cross as well\n" << held.text();
}
