// The launcher shell as a player meets it: the test host in this test's X server, its PLAY button found by its
// accent colours in the footer, its header buttons by their fill, clicks and keys by xdotool, and the outcome read
// from the host's exit code and the model fields it reports. Sizes come from the shell's layout rules (PLAY
// 210 x 46 at the bottom right, header buttons 110 x 34 and 6 apart, ending at the content's right edge). Test
// thread only.
#include <gtest/gtest.h>

#include <thread>

#include "support/launcher_footer_picture.h"
#include "support/views_harness.h"

namespace fs = std::filesystem;
using namespace views_test;
using test_x::xdotool;

namespace {

constexpr int kW = test_x::kLauncherW, kH = test_x::kLauncherH;
const Rgb kPopupBg{18, 24, 38};
using test_x::launcher_buttons_in;
Box play_box(const Shot& s) { return test_x::launcher_play_box(s); }
bool play_shown(const Box& b) { return test_x::launcher_play_shown(b); }
std::vector<Box> buttons_in(const Shot& s, int y0, int y1) { return launcher_buttons_in(s, y0, y1); }

std::string text(const Box& b) {
  return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.w) + "x" + std::to_string(b.h);
}

// Finds PLAY once the shell has drawn it.
Box await_play(HostRun& host) {
  Box b;
  host.await({0, 0, kW, kH}, [&](const Shot& s) {
    b = play_box(s);
    return play_shown(b);
  });
  return b;
}

// The host copied with the launcher's assets into a scratch folder and run there: the disc and settings files other
// runs leave beside the build's host or in the test's folder would choose a disc for it.
struct ShellHost : HostRun {
  bool start(const std::string& scenario, const std::vector<std::string>& keys = {}) {
    const fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
    const fs::path exe = dir / "launcher_views_host";
    fs::copy_file(host_path(), exe, fs::copy_options::overwrite_existing);
    fs::copy(TOVRIK_VIEWS_ASSETS, dir / "assets", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return HostRun::start(scenario, keys, {}, exe.string(), dir.string());
  }
};

// Moves the pointer onto (x, y), lets it rest (ImGui presses what it already hovers), clicks.
bool click(HostRun& host, int x, int y) {
  if (!xdotool({"mousemove", "--window", host.id(), std::to_string(x), std::to_string(y)})) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return xdotool({"click", "1"});
}

TEST(LauncherShell, PlayIsBlueWhenEnabledAndFadedWhenNot) {
  int blue[2] = {0, 0};
  for (int ready : {1, 0}) {
    SCOPED_TRACE(ready ? "disc chosen" : "no disc");
    ShellHost host;
    ASSERT_TRUE(host.start("idle", {"disc=" + std::to_string(ready)}));
    ASSERT_NE(host.window(), 0u);
    const Box b = await_play(host);
    ASSERT_TRUE(play_shown(b)) << "PLAY at " << text(b);
    EXPECT_GT(b.x, kW - 210 - 40) << "not at the right edge";
    EXPECT_GT(b.y, kH - 46 - 60) << "not at the bottom";
    // Wait for the state the disc gives: the pixel 8 px inside the left edge at mid-height.
    Rgb px;
    host.await({0, 0, kW, kH}, [&](const Shot& s) {
      px = s.at(b.x + 8, b.y + b.h / 2);
      return ready ? px.b > 200 : px.b < 200;
    });
    blue[ready] = px.b;
    EXPECT_GT(px.b - px.r, 80) << text(px);
    ASSERT_TRUE(request_close(host.display(), host.window()));
    EXPECT_EQ(host.finish(), 2) << host.output();
  }
  // DisabledAlpha 0.6 over the dark backdrop.
  EXPECT_GE(blue[1] - blue[0], 40) << "enabled " << blue[1] << ", disabled " << blue[0];
}

TEST(LauncherShell, ADisabledPlayStartsNothing) {
  ShellHost host;
  ASSERT_TRUE(host.start("idle"));
  ASSERT_NE(host.window(), 0u);
  const Box b = await_play(host);
  ASSERT_TRUE(play_shown(b));
  ASSERT_TRUE(click(host, b.x + b.w / 2, b.y + b.h / 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(request_close(host.display(), host.window()));
  EXPECT_EQ(host.finish(), 2) << "a disabled PLAY started the game\n" << host.output();
}

TEST(LauncherShell, BackspaceFocusesPlayAndSpacePressesIt) {
  ShellHost host;
  ASSERT_TRUE(host.start("idle", {"disc=1"}));
  ASSERT_NE(host.window(), 0u);
  ASSERT_TRUE(play_shown(await_play(host)));
  int result = -1;
  for (int i = 0; i < 5 && result < 0; ++i) {
    // Held across frames: a key pressed and released within one frame is dropped.
    xdotool({"windowfocus", "--sync", host.id()});
    ASSERT_TRUE(test_x::hold_key("BackSpace"));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(test_x::hold_key("space"));
    result = host.finish(2000);
  }
  EXPECT_EQ(result, 1) << host.output();
}

TEST(LauncherShell, HeaderButtonsEndAtTheRightEdgeAndSettingsOpensItsPage) {
  ShellHost host;
  ASSERT_TRUE(host.start("idle", {"mods=1"}));
  ASSERT_NE(host.window(), 0u);
  const Box play = await_play(host);
  ASSERT_TRUE(play_shown(play));
  const int right = play.x + play.w;  // the content's right edge, shared with the footer
  std::vector<Box> row;
  ASSERT_TRUE(host.await({0, 0, kW, 120}, [&](const Shot& s) {
    row = buttons_in(s, 0, 120);
    return row.size() == 2;
  })) << "header buttons: " << row.size();
  // "Settings" then "Mods" (disabled without a disc): fills inside their 1-unit borders, 110 + 6 apart.
  EXPECT_NEAR(row[0].w, 110 - 4, 3);
  EXPECT_NEAR(row[0].h, 34 - 4, 3);
  EXPECT_NEAR(row[1].x - row[0].x, 110 + 6, 1);
  EXPECT_NEAR(row[1].x + row[1].w, right - 3, 3);
  // Settings: view 1 from the next frame on, which the host reports at exit.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(click(host, row[0].x + row[0].w / 2, row[0].y + row[0].h / 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(request_close(host.display(), host.window()));
  EXPECT_EQ(host.finish(), 2);
  EXPECT_NE(host.output().find("[host] result=2 view=1 "), std::string::npos) << host.output();
}

TEST(LauncherShell, BackLeadsToTheNetplayChoiceOrTheDashboard) {
  struct Case {
    int from, to;
  } cases[] = {{3, 8}, {9, 8}, {8, 0}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("from view " + std::to_string(c.from));
    ShellHost host;
    ASSERT_TRUE(host.start("idle", {"view=" + std::to_string(c.from)}));
    ASSERT_NE(host.window(), 0u);
    // The one header button, "< Back", at the right edge.
    std::vector<Box> row;
    ASSERT_TRUE(host.await({0, 0, kW, 120}, [&](const Shot& s) {
      row = buttons_in(s, 0, 120);
      return row.size() == 1 && row[0].x > kW - 150;
    })) << "header buttons: " << row.size();
    // One click only (a second would press what replaced Back): the pointer first rests until ImGui shows the
    // button hovered, so the click is not lost.
    ASSERT_TRUE(xdotool({"mousemove", "--window", host.id(), std::to_string(row[0].x + row[0].w / 2),
                         std::to_string(row[0].y + row[0].h / 2)}));
    ASSERT_TRUE(host.await({0, 0, kW, 120}, [&](const Shot& s) { return buttons_in(s, 0, 120).empty(); }))
        << "Back never showed hovered";
    ASSERT_TRUE(xdotool({"click", "1"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(request_close(host.display(), host.window()));
    EXPECT_EQ(host.finish(), 2);
    EXPECT_NE(host.output().find("view=" + std::to_string(c.to) + " "), std::string::npos) << host.output();
  }
}

// The checkbox sits at the footer's left edge, centred on PLAY's row.
void click_skip(HostRun& host, const Box& play) {
  const int pad = kW - (play.x + play.w);
  ASSERT_TRUE(click(host, pad + 10, play.y + play.h / 2));
}

bool modal_drawn(const Shot& s) { return s.count(kPopupBg, 3) > 2000; }

TEST(LauncherShell, SkipOnBootAsksFirstAndTurnsOffWithoutAQuestion) {
  struct Case {
    const char* name;
    int start;      // skip_launcher at start
    int answer;     // -1 no modal expected; 0 Cancel; 1 Skip on Boot
    const char* want;
  } cases[] = {{"on turns off at once", 1, -1, "[host] skip=0 "},
               {"Cancel leaves it off", 0, 0, "[host] skip=0 "},
               {"Skip on Boot turns it on", 0, 1, "[host] skip=1 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHost host;
    ASSERT_TRUE(host.start("idle", {"skip=" + std::to_string(c.start)}));
    ASSERT_NE(host.window(), 0u);
    const Box play = await_play(host);
    ASSERT_TRUE(play_shown(play));
    const Box mid{kW / 2 - 250, kH / 2 - 100, 500, 200};
    if (c.answer < 0) {
      click_skip(host, play);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      Shot s(host.display(), host.window(), mid.x, mid.y, mid.w, mid.h);
      EXPECT_FALSE(modal_drawn(s)) << "a question was asked";
    } else {
      bool asked = false;
      for (int i = 0; i < 3 && !asked; ++i) {
        click_skip(host, play);
        asked = host.await(mid, modal_drawn, 2000);
      }
      ASSERT_TRUE(asked) << "no question";
      // Its two buttons, Cancel then Skip on Boot, on the modal's lowest row of button fills.
      std::vector<Box> buttons;
      ASSERT_TRUE(host.await({0, 0, kW, kH}, [&](const Shot& s) {
        for (int y = kH / 2 + 100; y > kH / 2 - 100 && buttons.size() != 2; --y) buttons = buttons_in(s, y - 20, y + 20);
        return buttons.size() == 2;
      })) << "no buttons in the question";
      const Box& b = buttons[size_t(c.answer)];
      bool gone = false;
      for (int i = 0; i < 3 && !gone; ++i) {
        ASSERT_TRUE(click(host, b.x + b.w / 2, b.y + b.h / 2));
        gone = host.await(mid, [](const Shot& s) { return !modal_drawn(s); }, 2000);
      }
      EXPECT_TRUE(gone) << "the question stayed";
    }
    ASSERT_TRUE(request_close(host.display(), host.window()));
    EXPECT_EQ(host.finish(), 2);
    EXPECT_NE(host.output().find(c.want), std::string::npos) << host.output();
  }
}

}  // namespace
