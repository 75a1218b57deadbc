// The plugin-facing aspect setters end to end in windowed runs of the demo disc inside this test program: a frame
// hook plays a plugin that, once the title's code runs, selects a fixed 16:9 display with native-wide off; the next
// vblank the widescreen engine stretches (mode 1) with the margin of a 320-wide display, and the --screenshot the run
// leaves differs from a plain run's. Chosen at host frame 1 instead, the 4:3 hold keeps mode 0 until the title
// starts. Each child prints what it saw and exits 0 only when every check held.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cpu/interp_api.h"
#include "gpu/gpu_ws.h"
#include "gpu/ws_engine.h"
#include "host/host_mod_setters.h"
#include "host/screenshot_fixture.h"
#include "host/session_e2e/session_e2e.h"
#include "support/test_tmp.h"

extern "C" uint64_t s_frame_count;

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 120;
uint64_t s_chosen_at = 0, s_started_at = 0;
bool s_at_start = false, s_held_before_start = true, s_checked = false, s_mode_ok = false;
int s_margin = -1;

void choose_wide() {
  testing::internal::CaptureStdout();
  psx_mod_set_fixed_display_aspect(16, 9);
  psx_ws_set_native_wide(0);
  testing::internal::GetCapturedStdout();
  s_chosen_at = s_frame_count;
}

void hook() {
  const bool started = fntrace_is_game_started() != 0;
  if (!s_chosen_at && (s_at_start ? s_frame_count == 1 : started && s_frame_count >= 30)) {
    choose_wide();
    return;
  }
  if (!s_chosen_at) return;
  if (!started) {
    s_held_before_start = s_held_before_start && ws_mode() == 0;
    return;
  }
  // Frame hooks run before the body refreshes the projection: the vblank after the choice (or after the title's
  // start, which lifts the hold) shows it.
  if (!s_started_at) s_started_at = s_frame_count;
  if (!s_checked && s_frame_count > s_chosen_at && s_frame_count > s_started_at) {
    s_checked = true;
    s_mode_ok = ws_mode() == 1;
    s_margin = psx_ws_x_margin();
  }
  if (s_frame_count == kFrames - 1) {
    std::fprintf(stderr, "widescreen e2e: chosen_at=%llu held_before_start=%d mode_ok=%d margin=%d\n",
                 (unsigned long long)s_chosen_at, s_held_before_start, s_mode_ok, s_margin);
    const bool ok = s_checked && s_mode_ok && s_margin == 53 && s_held_before_start;
    std::fprintf(stderr, "widescreen e2e: %s\n", ok ? "all held" : "FAILED");
    std::fflush(stderr);
    if (!ok) std::_Exit(3);
  }
}

// The demo's cube is too few vertices for the scene detector to call the picture 3D, and a 2D picture falls back to
// native 4:3 presentation (margin 0): PSX_WS_FORCE_2D keeps the widescreen picture, as a 3D title's would be.
int run(const fs::path& dir, const std::string& shot, void (*h)()) {
  setenv("PSX_WS_FORCE_2D", "1", 1);
  return session_e2e::run_demo(dir, kFrames, h, {"--screenshot", (dir / shot).string()});
}

}  // namespace

TEST(WidescreenEndToEnd, AFixedWideAspectStretchesOnceTheTitleRuns) {
  const fs::path dir = tovrik_test_dir();
  EXPECT_EXIT(std::exit(run(dir, "plain.png", nullptr)), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(run(dir, "wide.png", hook)), ::testing::ExitedWithCode(0), "widescreen e2e: all held");
  int wa = 0, ha = 0, wb = 0, hb = 0;
  std::vector<uint8_t> a, b;
  std::string why;
  ASSERT_TRUE(host_test::decode_host_png(dir / "plain.png", &wa, &ha, &a, &why)) << why;
  ASSERT_TRUE(host_test::decode_host_png(dir / "wide.png", &wb, &hb, &b, &why)) << why;
  EXPECT_NE(a, b) << "the stretched projection draws another picture";
}

TEST(WidescreenEndToEnd, ChosenAtTheFirstFrameTheHoldKeepsFourThreeUntilTheTitleStarts) {
  const fs::path dir = tovrik_test_dir();
  s_at_start = true;
  EXPECT_EXIT(std::exit(run(dir, "start.png", hook)), ::testing::ExitedWithCode(0), "widescreen e2e: all held");
}
