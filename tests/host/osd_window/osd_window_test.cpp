// tovrik-game on the demo disc in a real X window (ctest runs this under xvfb-run with a 1920 x 1080 screen), with
// --game-mode for a 1920 x 1080 output, keys typed by xdotool and the window read back through the debug server's
// present shots: the "CD reinsert" notice box and its removal, the volume bar after ten volume-down presses, on the
// OpenGL and the software presenter alike; and, for a title of two discs (two copies of the demo's mastered image),
// the fallback disc menu over the whole output (the in-game menu provider turned off), driven to insert disc 2; and
// the cards the game refuses at start (an empty card1.mcd, a card2.mcd another program holds) named a line each,
// read back glyph by glyph against the program's font.
// Everything is found through the build folder and run from a scratch folder outside it. Test thread only.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "debug/game_child.h"
#include "host/screenshot_fixture.h"
#include "host/window_session.h"
#include "host/overlay_draw.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using window_test::Shot;
using window_test::sleep_until;
using window_test::xdotool;

namespace {

struct Session : window_test::WindowSession {
  Session() : WindowSession("tovrik-osd-window") {}
};

constexpr uint32_t kBoxBg = 0x202020, kWhite = 0xFFFFFF, kFrame = 0xE0E0E0;

// A notice box of `w` x `h` at (16, 16): only its background and white glyph pixels, some of them white, and the
// picture of `before` all around it. Empty when it holds, else what differed.
std::string notice_box(const Shot& s, const Shot& before, int w, int h) {
  int white = 0;
  for (int y = 16; y < 16 + h; ++y)
    for (int x = 16; x < 16 + w; ++x) {
      const uint32_t c = s.at(x, y);
      if (c != kBoxBg && c != kWhite) return "box pixel " + std::to_string(x) + "," + std::to_string(y);
      white += c == kWhite;
    }
  if (!white) return "no glyph pixels";
  for (int y = 16; y < 16 + h; ++y)
    if (s.at(15, y) != before.at(15, y) || s.at(16 + w, y) != before.at(16 + w, y)) return "left or right edge";
  for (int x = 16; x < 16 + w; ++x)
    if (s.at(x, 15) != before.at(x, 15) || s.at(x, 16 + h) != before.at(x, 16 + h)) return "top or bottom edge";
  return "";
}

// The volume bar at 50 %: 64 x 480 at (1840, 300), a 8-pixel frame, filled from y 540 to 771.
void expect_volume_bar(const Shot& s, const Shot& before) {
  for (int y = 300; y < 780; ++y)
    for (int x = 1840; x < 1904; ++x) {
      const bool frame = y < 308 || y >= 772 || x < 1848 || x >= 1896;
      const uint32_t want = frame ? kFrame : (y >= 540 ? kWhite : kBoxBg);
      ASSERT_EQ(s.at(x, y), want) << "bar pixel " << x << "," << y;
    }
  EXPECT_EQ(s.at(1839, 500), before.at(1839, 500)) << "left of the bar";
  EXPECT_EQ(s.at(1870, 299), before.at(1870, 299)) << "above the bar";
  EXPECT_EQ(s.at(1870, 780), before.at(1870, 780)) << "below the bar";
}

// Ctrl+C's "CD reinsert" box (11 characters: 368 x 48), gone 2000 ms later, then ten volume-down presses.
void notice_and_volume(Session& s) {
  const Shot before = s.shot();
  ASSERT_TRUE(xdotool({"key", "ctrl+c"}));
  const Clock::time_point pressed = Clock::now();
  std::string why = "not shown";
  for (int i = 0; i < 10 && !why.empty(); ++i) why = notice_box(s.shot(), before, 368, 48);
  EXPECT_EQ(why, "") << "the CD reinsert box";
  sleep_until(pressed + std::chrono::milliseconds(2000));
  EXPECT_EQ(s.shot().region(0, 0, 400, 80), before.region(0, 0, 400, 80)) << "2000 ms later the box is gone";

  ASSERT_TRUE(xdotool({"key", "KP_Subtract", "KP_Subtract", "KP_Subtract", "KP_Subtract", "KP_Subtract",
                       "KP_Subtract", "KP_Subtract", "KP_Subtract", "KP_Subtract", "KP_Subtract"}));
  Shot bar;
  for (int i = 0; i < 10; ++i) {
    bar = s.shot();
    if (bar.at(1870, 700) == kWhite && bar.at(1870, 539) == kBoxBg) break;  // all ten steps arrived
  }
  expect_volume_bar(bar, before);
}

}  // namespace

TEST(HostOsdWindow, NoticeAndVolumeBarOnTheOpenGLPresenterThenTheDiscMenu) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Session s;
  ASSERT_FALSE(s.outside.path.empty());
  // Two discs: two copies of the demo's image, each with its own cue sheet.
  std::vector<fs::path> discs;
  for (int n = 1; n <= 2; ++n) {
    const fs::path bin = s.outside.path / ("disc" + std::to_string(n) + ".bin");
    fs::copy_file(fs::path(TOVRIK_BINARY_DIR) / "demo" / "demo.bin", bin);
    std::ofstream(s.outside.path / ("disc" + std::to_string(n) + ".cue"))
        << "FILE \"" << bin.filename().string() << "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    discs.push_back(s.outside.path / ("disc" + std::to_string(n) + ".cue"));
  }
  // The host's own disc menu: without it, F10 on the OpenGL renderer opens the built-in in-game menu instead.
  ASSERT_TRUE(s.start("opengl", discs, "tovrik osd opengl", {"PSX_OVERLAY=0"})) << s.game->output;
  notice_and_volume(s);

  // F10 opens the disc menu over the whole output: the menu's backdrop in the corners, its panel in the middle.
  const Shot before = s.shot();
  ASSERT_TRUE(xdotool({"key", "F10"}));
  Shot menu;
  for (int i = 0; i < 10 && menu.rgb.empty(); ++i) {
    const Shot t = s.shot();
    if (t.at(1919, 1079) == 0x070A0D) menu = t;
  }
  ASSERT_FALSE(menu.rgb.empty()) << "the menu never showed\n" << s.game->output;
  EXPECT_EQ(menu.at(0, 0), 0x070A0Du);
  EXPECT_EQ(menu.at(960, 800), 0x111623u) << "the panel";

  // Return opens the Disc page, Right selects disc 2, Down moves to the insert row, Return inserts it.
  ASSERT_TRUE(xdotool({"key", "Return", "Right", "Down", "Return"}));
  ASSERT_TRUE(s.game->wait_for("tovrik: disc tray: menu disc 2 -> ok (mounted 1 -> 2", 30000)) << s.game->output;
  const Clock::time_point inserted = Clock::now();
  std::string why = "not shown";
  for (int i = 0; i < 10 && !why.empty(); ++i) why = notice_box(s.shot(), before, 2 * (16 * 15 + 8), 48);
  EXPECT_EQ(why, "") << "the \"Disc 2 inserted\" box (15 characters)";
  std::string settings;
  for (int i = 0; i < 100 && settings.find("selected = 2") == std::string::npos; ++i) {
    std::ifstream f(s.dir / "settings.toml");
    settings.assign(std::istreambuf_iterator<char>(f), {});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(settings.find("[disc]"), std::string::npos) << settings;
  EXPECT_NE(settings.find("selected = 2"), std::string::npos) << settings;
  EXPECT_NE(settings.find("disc2.cue"), std::string::npos) << settings;
  sleep_until(inserted + std::chrono::milliseconds(2600));
  EXPECT_EQ(s.shot().region(0, 0, 560, 80), before.region(0, 0, 560, 80)) << "2500 ms on the notice is gone";
}

TEST(HostOsdWindow, NoticeAndVolumeBarOnTheSoftwarePresenter) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Session s;
  ASSERT_TRUE(s.start("software", {fs::path(TOVRIK_BINARY_DIR) / "demo" / "demo.cue"}, "tovrik osd software"))
      << (s.game ? s.game->output : std::string());
  notice_and_volume(s);
}

// The notice box's text read back from the screen: the box of the notice picture at (16, 16) drawn at scale 2, each
// character a 32 x 32 cell whose glyph pixels are 4 x 4 squares, matched against the program's own font. One string
// per row ("" when no box shows); a cell of no glyph reads as '~'. `right` gets the box's right edge.
std::vector<std::string> notice_rows(const Shot& s, int* right) {
  std::vector<std::string> rows;
  int w = 0, h = 0;
  while (16 + w < s.w && (s.at(16 + w, 16) == kBoxBg)) ++w;
  while (16 + h < s.h && (s.at(16, 16 + h) == kBoxBg)) ++h;
  *right = 16 + w;
  if (w < 8 || h < 8) return rows;
  const int chars = (w / 2 - 8) / 16, lines = (h / 2 - 8) / 16;
  for (int n = 0; n < lines; ++n) {
    std::string row;
    for (int k = 0; k < chars; ++k) {
      const int x0 = 16 + 2 * (4 + 16 * k), y0 = 16 + 2 * (4 + 16 * n);
      uint8_t cell[8] = {};
      for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b)
          if (s.at(x0 + 4 * b + 1, y0 + 4 * r + 1) == kWhite) cell[r] |= uint8_t(1u << b);
      char ch = '~';
      for (int g = FONT8X8_FIRST; g <= FONT8X8_LAST; ++g)
        if (!std::memcmp(cell, FONT8X8[g - FONT8X8_FIRST], 8)) {
          ch = char(g);
          break;
        }
      row += ch;
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

// Cards the game cannot use are named on the screen when the game starts: one line per card, its file and a reason
// a player reads, each line whole on the screen (wrapped at a space, never cut at the window's edge), until the next
// notice (Ctrl+C's) takes their place; the terminal's line keeps the holder's process.
TEST(HostOsdWindow, EachCardTheGameRefusesIsNamedInALineOfItsOwnAtStart) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  // Each card is an empty file (no card image) or held by another copy of the game: this test, which names itself in
  // the lock as the game does. Two reasons of two rows each still fit whole.
  struct Case {
    bool held[2];
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {{false, true}, {"CARD1.MCD: NOT A CARD IMAGE", "CARD2.MCD: IN USE BY ANOTHER COPY OF", "THE GAME"}},
      {{true, true},
       {"CARD1.MCD: IN USE BY ANOTHER COPY OF", "THE GAME", "CARD2.MCD: IN USE BY ANOTHER COPY OF", "THE GAME"}},
  };
  const std::string me = std::to_string(::getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held[0] ? "both cards held" : "an empty card 1, card 2 held");
    Session s;
    ASSERT_FALSE(s.outside.path.empty());
    const fs::path cards = s.outside.path / "cards";
    fs::create_directories(cards);
    std::vector<int> held;
    for (int port = 0; port < 2; ++port) {
      const std::string card = "card" + std::to_string(port + 1) + ".mcd";
      if (!c.held[port]) {
        std::ofstream(cards / card);  // 0 bytes: no card image
        continue;
      }
      const int fd = ::open((cards / (card + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
      ASSERT_EQ(::write(fd, (me + "\n").data(), me.size() + 1), ssize_t(me.size() + 1));
      held.push_back(fd);
    }
    ASSERT_TRUE(s.start("software", {fs::path(TOVRIK_BINARY_DIR) / "demo" / "demo.cue"}, "tovrik osd card"))
        << (s.game ? s.game->output : std::string());
    const Shot first = s.shot();
    int right = 0;
    EXPECT_EQ(notice_rows(first, &right), c.rows) << s.game->output;
    EXPECT_LT(right, first.w) << "the box ends inside the window";
    ASSERT_TRUE(xdotool({"key", "ctrl+c"}));
    std::vector<std::string> later;
    for (int i = 0; i < 10 && later != std::vector<std::string>{"CD REINSERT"}; ++i)
      later = notice_rows(s.shot(), &right);
    EXPECT_EQ(later, std::vector<std::string>{"CD REINSERT"}) << "Ctrl+C's notice in their place";
    const std::string out = s.game->output;
    for (int port = 0; port < 2; ++port) {
      const std::string file = (s.dir / "cards" / ("card" + std::to_string(port + 1) + ".mcd")).string();
      const std::string line = "memory card " + std::to_string(port + 1) + ": " + file +
                               (c.held[port] ? " is in use by process " + me : " is not a card image");
      EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    for (int fd : held) ::close(fd);
  }
}
