// The mod commit before a game starts, as a player meets it: the host's scripted provider prepares in the
// background once a disc is chosen, the "Preparing game" modal shows, and the player cancels it with the mouse
// (xdotool) or closes the window. Judged by the window's pixels, the host's result and the model's page and message
// it reports at exit. The modal is 420 units wide and centred; its Cancel button is found by its fill colour below
// the progress text. Test thread only.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "launcher/views/support/screen_text.h"
#include "support/views_harness.h"

namespace fs = std::filesystem;
using namespace views_test;
using test_x::xdotool;

namespace {

const Rgb kButton{22, 29, 46}, kText{232, 236, 245};

// The rows of the window's middle column band that hold the button fill, grouped; the lowest group is the Cancel
// button (the progress bar, in the same colour, lies above the texts).
Box lowest_button(const Shot& s, int x0, int x1, int y0, int y1) {
  int top = -1, bottom = -1;
  for (int y = y1 - 1; y >= y0; --y) {
    int n = 0;
    for (int x = x0; x < x1; ++x) n += near(s.at(x, y), kButton, 2);
    if (n > 20) {
      if (bottom < 0) bottom = y;
      top = y;
    } else if (bottom >= 0) {
      break;
    }
  }
  if (bottom < 0) return {};
  int left = x1, right = -1;
  for (int y = top; y <= bottom; ++y)
    for (int x = x0; x < x1; ++x)
      if (near(s.at(x, y), kButton, 2)) left = std::min(left, x), right = std::max(right, x);
  return {left, top, right - left + 1, bottom - top + 1};
}

struct Window {
  int w = 0, h = 0;
};
Window size_of(HostRun& host) {
  XWindowAttributes a{};
  XGetWindowAttributes(host.display(), host.window(), &a);
  return {a.width, a.height};
}

TEST(LauncherCommitModal, CancelClickedEndsOnTheModsPage) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
    HostRun host;
    std::vector<std::string> env;
    if (scale == 2) env.push_back("VTQ_FORCE_SCALE=2");
    ASSERT_TRUE(host.start("commit", {"gate=" + (dir / "gate").string()}, env));
    ASSERT_NE(host.window(), 0u);
    const Window win = size_of(host);
    // The modal: 420 units wide, centred.
    const int half = 210 * scale, cx = win.w / 2;
    // The page behind shows for a frame or more before the modal, with a button of its own there: the one wanted
    // carries the ink of "Cancel".
    Box button;
    const int cancel_ink = widths18().of("Cancel", float(scale));
    ASSERT_TRUE(host.await({0, 0, win.w, win.h}, [&](const Shot& s) {
      button = lowest_button(s, cx - half, cx + half, 0, win.h);
      if (button.empty() || button.h < 30 * scale) return false;
      Shot in(host.display(), host.window(), button.x, button.y, button.w, button.h);
      return in.ok() && std::abs(in.ink(kText, 40).w - cancel_ink) <= 2 * scale;
    })) << "no Cancel button";
    // Style: the button is its text plus the frame padding, 16 x 8 units, around one font line (18); its 1-unit
    // border covers the fill's outer edge.
    {
      Shot s(host.display(), host.window(), button.x, button.y, button.w, button.h);
      const Box ink = s.ink(kText, 40);
      ASSERT_FALSE(ink.empty());
      // The ink is narrower than the text's advance by the glyphs' side bearings (a few units for "Cancel").
      EXPECT_NEAR(double(button.w - ink.w) / scale, 32.0, 4.0) << "fill " << button.w << ", text " << ink.w;
      EXPECT_NEAR(button.h, (18 + 16 - 2) * scale, 1 + scale);
    }
    ASSERT_TRUE(xdotool({"mousemove", "--window", host.id(), std::to_string(button.x + button.w / 2),
                         std::to_string(button.y + button.h / 2)}));
    ASSERT_TRUE(xdotool({"click", "1"}));
    // The pointer leaves (after the click, in the launcher's order of events), so a hovered button's colour hides
    // nothing. The job ends on the click: the frame that takes its outcome shows the Mods page with the status (the
    // host says so as that frame runs), the modal is gone (no button in its band carries "Cancel" any more); then
    // the player closes the launcher. A close before that frame would end the launcher with the job instead.
    ASSERT_TRUE(xdotool({"mousemove", "--window", host.id(), "2", "2"}));
    ASSERT_TRUE(host.await_output("view=4 mod_status=Preparation canceled.\n", 60000)) << host.output();
    ASSERT_TRUE(host.await({0, 0, win.w, win.h}, [&](const Shot& s) {
      const Box b = lowest_button(s, cx - half, cx + half, 0, win.h);
      if (b.empty()) return true;
      Shot in(host.display(), host.window(), b.x, b.y, b.w, b.h);
      return in.ok() && std::abs(in.ink(kText, 40).w - cancel_ink) > 2 * scale;
    }, 60000)) << "the modal stayed";
    ASSERT_TRUE(request_close(host.display(), host.window()));
    EXPECT_EQ(host.finish(), 2) << host.output();
    EXPECT_NE(host.output().find("[host] result=2 view=4 mod_status=Preparation canceled.\n"), std::string::npos)
        << host.output();
  }
}

TEST(LauncherCommitModal, CloseDuringACancellableCommitWaitsAndQuits) {
  const fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
  HostRun host;
  ASSERT_TRUE(host.start("commit", {"gate=" + (dir / "gate").string(), "ignore_cancel=1"}));
  ASSERT_NE(host.window(), 0u);
  const Window win = size_of(host);
  const int cx = win.w / 2;
  ASSERT_TRUE(host.await({0, 0, win.w, win.h}, [&](const Shot& s) {
    const Box b = lowest_button(s, cx - 210, cx + 210, 0, win.h);
    return !b.empty() && b.h >= 30;
  }));
  ASSERT_TRUE(request_close(host.display(), host.window()));
  // The close asks the provider to stop: the button gives way to "Canceling preparation...", and the launcher
  // stays until the provider ends.
  EXPECT_TRUE(host.await({0, 0, win.w, win.h}, [&](const Shot& s) {
    const Box b = lowest_button(s, cx - 210, cx + 210, 0, win.h);
    return b.empty() || b.h < 20;
  })) << "the Cancel button stayed";
  std::ofstream(dir / "gate") << "go\n";
  EXPECT_EQ(host.finish(), 2) << host.output();
  EXPECT_NE(host.output().find("[host] result=2 view=0 mod_status=\n"), std::string::npos)
      << "the mods page was shown: " << host.output();
}

TEST(LauncherCommitModal, FailedCommitWithoutATextLeavesTheDefault) {
  const fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
  std::ofstream(dir / "gate") << "go\n";
  HostRun host;
  ASSERT_TRUE(host.start("commit", {"gate=" + (dir / "gate").string(), "cancellable=0", "result=0", "error="},
                         {"VTQ_SMOKE_FRAMES=40"}));
  EXPECT_EQ(host.finish(), 2) << host.output();
  EXPECT_NE(host.output().find("[host] result=2 view=4 mod_status=The mod operation failed.\n"), std::string::npos)
      << host.output();
}

}  // namespace
