// The FPS readout of tovrik-game on the demo disc in a real X window (ctest runs this under xvfb-run with a
// 1920 x 1080 screen), switched on by PSX_FPS_TELEMETRY=1: the window title read back with xdotool, the "[FPS]"
// lines, the status box in the debug server's present shot and the `perf` command's cadence; then the DisplayPerf
// key (F) turns it off again. Run from a scratch folder outside the build. Test thread only.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/window_session.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using window_test::Shot;
using window_test::xdotool;

namespace {

const char* const kTitle = "tovrik fps readout";
constexpr uint32_t kBoxBg = 0x202020, kWhite = 0xFFFFFF;

// The name of the window whose title holds `title`, read through the X server; empty when none.
std::string window_name(const std::string& title) {
  std::string out;
  plat_run({"xdotool", "search", "--name", title, "getwindowname"}, {},
           [&](std::string_view l) {
             if (out.empty()) out = std::string(l);
           },
           nullptr, 10000);
  return out;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The status box of `chars` characters at (16, 16), 48 pixels high: only its background and white glyph pixels, some
// of them white. Empty when it holds, else what differed.
std::string status_box(const Shot& s, int chars) {
  const int w = chars * 32 + 16;
  int white = 0;
  for (int y = 16; y < 64; ++y)
    for (int x = 16; x < 16 + w; ++x) {
      const uint32_t c = s.at(x, y);
      if (c != kBoxBg && c != kWhite) return "box pixel " + std::to_string(x) + "," + std::to_string(y);
      white += c == kWhite;
    }
  return white ? "" : "no glyph pixels";
}

// The readout's lines as they come, each with the game's frame counter bracketing its print: `lo` read before the
// last look at the output that did not hold it yet, `hi` read once it showed. Reading the counter takes a request to
// the debug server, which a loaded machine can hold up for frames, so a line is judged against both ends.
struct Line {
  double fps, frames;
  int lo, hi;
};

TEST(HostFpsWindow, ReadoutInTheTitleTheStatusBoxAndStandardErrorUntilTheKeyTurnsItOff) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  const Clock::time_point started = Clock::now();
  window_test::WindowSession s("tovrik-fps-window");
  ASSERT_TRUE(s.start("software", {fs::path(TOVRIK_BINARY_DIR) / "demo" / "demo.cue"}, kTitle,
                      {"PSX_FPS_TELEMETRY=1"}))
      << (s.game ? s.game->output : "");
  auto frame_now = [&] { return s.game->ask("{\"cmd\":\"frame\"}").value("frame", 0); };
  // Three readout lines, each with the frame counter around its print: a line's frames are the frames the game ran
  // since the line before, whatever rate a shared machine gives the demo.
  const std::regex fps_line(R"(\[FPS\] game: ([0-9.]+) fps \(([0-9.]+)x\) \| frames: (\d+))");
  std::vector<Line> lines;
  int before_last_look = frame_now();
  s.game->wait_for("\n[never]", 300);  // what was printed before now, read: only lines printed from here on count
  for (const Clock::time_point end = Clock::now() + std::chrono::seconds(60); lines.size() < 3 && Clock::now() < end;) {
    const int had = count(s.game->output, "[FPS] game: ");
    const int before = frame_now();
    s.game->wait_for("\n[never]", 20);
    if (count(s.game->output, "[FPS] game: ") == had) {
      before_last_look = before;
      continue;
    }
    const int after = frame_now();
    const std::string last = s.game->output.substr(s.game->output.rfind("[FPS] game: "));
    std::smatch m;
    if (std::regex_search(last, m, fps_line))
      lines.push_back({std::stod(m[1]), std::stod(m[3]), before_last_look, after});
    before_last_look = before;
  }
  ASSERT_EQ(lines.size(), 3u) << s.game->output;
  for (size_t k = 1; k < lines.size(); ++k) {
    // The frames run between the two prints lie between these two counts.
    const double least = lines[k].lo - lines[k - 1].hi, most = lines[k].hi - lines[k - 1].lo;
    const double tol = std::max(3.0, least * 0.1);
    EXPECT_GE(lines[k].frames, least - tol) << "line " << k << ": counter ran " << least << " to " << most;
    EXPECT_LE(lines[k].frames, most + tol) << "line " << k << ": counter ran " << least << " to " << most;
  }
  // The rate the guest runs at over the second the `perf` window covers: a shared machine may hold the demo below
  // 60 frames a second, and the readout must say what it gets.
  const Clock::time_point t0 = Clock::now();
  const int f0 = frame_now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const nlohmann::ordered_json perf = s.game->ask("{\"cmd\":\"perf\",\"window_ms\":1000}");
  const int f1 = frame_now();
  const double measured = (f1 - f0) / std::chrono::duration<double>(Clock::now() - t0).count();
  const std::string name = window_name(kTitle);

  const std::regex title(std::string(kTitle) +
                         R"(  \[Game (\d+) fps (\d+\.\d\d)x\] \[Present ([0-9.]+) fps, (\d+) hitch, max (\d+) ms\])");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(name, m, title)) << name;
  const double game = std::stod(m[1]), speed = std::stod(m[2]), present = std::stod(m[3]);
  EXPECT_GT(measured, 1.0) << "the demo runs (at whatever rate the shared machine gives it)";
  // The title's rate is checked exactly against the readout's own lines on standard error, whose frames are the
  // counter's (above).
  EXPECT_NEAR(speed, game / 59.94, 0.02) << name << ": the rate against NTSC's";
  EXPECT_NEAR(present, game, game * 0.5) << name << ": every frame is presented";
  EXPECT_LE(std::stoi(m[5]), 1000) << name;
  s.game->wait_for("\n[never]", 300);
  std::vector<double> rates;
  for (auto it = std::sregex_iterator(s.game->output.begin(), s.game->output.end(), fps_line);
       it != std::sregex_iterator(); ++it) {
    const double fps = std::stod((*it)[1]), frames = std::stod((*it)[3]);
    EXPECT_LE(fps, frames + 0.05) << it->str() << ": a period of at least a second";
    EXPECT_NEAR(std::stod((*it)[2]), fps / 59.94, 0.006) << it->str();
    rates.push_back(fps);
  }
  ASSERT_GE(rates.size(), 2u) << s.game->output;
  bool shown = false;
  for (size_t k = rates.size() >= 3 ? rates.size() - 3 : 0; k < rates.size(); ++k)
    shown = shown || std::lround(rates[k]) == std::lround(game) || std::fabs(rates[k] - game) <= 0.51;
  EXPECT_TRUE(shown) << name << ": the title shows a rate of the readout's last lines";

  EXPECT_EQ(perf.value("valid", false), true) << perf.dump();
  EXPECT_EQ(perf.value("measurement", ""), "host_api_completion");
  EXPECT_NEAR(perf.value("fps", 0.0), measured, measured * 0.5) << perf.dump();
  EXPECT_LE(perf.value("span_ms", 0.0), 1000.0);
  EXPECT_EQ(perf.value("swaps", 0), int(perf.value("fps", 0.0) * perf.value("span_ms", 0.0) / 1000.0 + 0.5))
      << perf.dump();

  // The status box names the game rate as the title does (the same two-digit rate, so the same width).
  const std::string status = "Game " + std::string(m[1]) + " FPS  " + std::string(m[2]) + "x";
  std::string why = "not shown";
  for (int i = 0; i < 5 && !why.empty(); ++i) why = status_box(s.shot(), int(status.size()));
  EXPECT_EQ(why, "") << "the status box of \"" << status << "\"";

  s.game->wait_for("\n[never]", 1500);
  const std::regex line(R"(\[FPS\] game: [0-9.]+ fps \([0-9.]+x\) \| frames: \d+)");
  const int printed = count(s.game->output, "[FPS] game: ");
  const double ran_s = std::chrono::duration<double>(Clock::now() - started).count();
  EXPECT_GE(printed, 3) << "about one a second";
  EXPECT_LE(printed, int(ran_s)) << "at most one a second, in " << ran_s << " s";
  const size_t at = s.game->output.find("[FPS] game: ");
  ASSERT_NE(at, std::string::npos);
  const std::string first = s.game->output.substr(at, s.game->output.find('\n', at) - at);
  EXPECT_TRUE(std::regex_match(first, line)) << first;

  // DisplayPerf (F) turns it off: the title is the window's own again, and the box goes once its notice has.
  ASSERT_TRUE(xdotool({"key", "f"}));
  std::string restored;
  for (int i = 0; i < 40 && restored != kTitle; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    restored = window_name(kTitle);
  }
  EXPECT_EQ(restored, kTitle);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  s.game->wait_for("\n[never]", 200);
  const int before = count(s.game->output, "[FPS] game: ");
  EXPECT_NE(status_box(s.shot(), int(status.size())), "") << "the status box is gone";
  s.game->wait_for("\n[never]", 2000);
  EXPECT_EQ(count(s.game->output, "[FPS] game: "), before) << "no more readout lines";
  EXPECT_EQ(window_name(kTitle), kTitle);
}

}  // namespace
