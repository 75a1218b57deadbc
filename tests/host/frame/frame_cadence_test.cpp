// Present cadence: the probe of the panel (fed by PSX_HOST_REFRESH_HZ) with the pacer's snap to it, the swap
// interval and who owns the clock, the one-vendor vsync rule, the probe's once-a-second limit and the manual
// fast-forward speed.
#include <cmath>
#include <cstdio>

#include "host/frame/frame_fixture.h"
#include "host/host_frame.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "host/startup_fixture.h"

using namespace frametest;
using host_test::capture;
using host_test::ScopedEnv;

// The renderer's reading of the context's vendor string.
extern "C" int s_vendor_nvidia;

namespace {

class HostCadence : public SdlVideo {
 protected:
  void SetUp() override {
    SdlVideo::SetUp();
    std::string error;
    ASSERT_TRUE(open_presenter(640, 480, &error)) << error;
  }
  // A forced probe with the panel rate given and the guest at `guest_period_ms`; its output.
  std::string probe(const char* hz, double guest_period_ms) {
    ScopedEnv env("PSX_HOST_REFRESH_HZ", std::string(hz));
    host_cadence_reset_for_tests();
    g_guest_frame_period_ms = g_frame_period_ms = guest_period_ms;
    return capture([] { refresh_host_display_cadence(1, 1); }).out;
  }
};

constexpr double kNtsc = 1000.0 / 59.94;

TEST_F(HostCadence, PanelRatesAndTheGuestStandard) {
  std::string out = probe("60", kNtsc);
  EXPECT_NE(out.find("tovrik: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n"), std::string::npos)
      << out;
  EXPECT_NEAR(g_frame_period_ms, 1000.0 / 60.0, 1e-9);
  EXPECT_TRUE(present_vsync_owns_cadence());
  EXPECT_EQ(present_effective_swap_interval(), 1);

  out = probe("60", 20.0);
  EXPECT_NE(out.find("tovrik: host panel 60.0 Hz does not match guest cadence; keeping 50.00 Hz pacing\n"),
            std::string::npos)
      << out;
  EXPECT_DOUBLE_EQ(g_frame_period_ms, 20.0);

  out = probe("120", kNtsc);
  EXPECT_NE(out.find("does not match guest cadence; keeping 59.94 Hz pacing"), std::string::npos) << out;
  EXPECT_FALSE(present_vsync_owns_cadence()) << "120 Hz is no snap";
  EXPECT_EQ(present_effective_swap_interval(), 1) << "but 120 >= 0.98 x 59.94: synchronized swaps";
  out = capture([] { log_present_cadence(); }).out;
  EXPECT_NE(out.find("synchronized swaps on 120 Hz panel"), std::string::npos) << out;

  probe("57", kNtsc);
  EXPECT_EQ(present_effective_swap_interval(), 0) << "57 < 0.98 x 59.94";
  out = capture([] { log_present_cadence(); }).out;
  EXPECT_NE(out.find("driver vsync off on 57 Hz panel"), std::string::npos) << out;

  probe("60", kNtsc);
  g_video_vsync = 2;
  EXPECT_EQ(present_effective_swap_interval(), 0) << "variable refresh";
  EXPECT_FALSE(present_vsync_owns_cadence());
  g_video_vsync = 1;
}

TEST_F(HostCadence, AnNvidiaRenderThreadInAWindowKeepsTheSwapIntervalAt0) {
  probe("60", kNtsc);
  g_video_renderer = 1;
  g_gl_active = 1;
  fakes().render_thread = 1;
  s_vendor_nvidia = 1;
  EXPECT_FALSE(present_driver_vsync_trusted());
  EXPECT_EQ(present_effective_swap_interval(), 0);
  std::string out = capture([] { log_present_cadence(); }).out;
  EXPECT_NE(out.find("driver vsync off (Windows GL, NVIDIA render thread: DWM composes)"), std::string::npos) << out;
  s_window_fullscreen.mode = 2;
  EXPECT_EQ(present_effective_swap_interval(), 1) << "exclusive fullscreen trusts the driver";
  s_window_fullscreen.mode = 0;
  s_vendor_nvidia = 0;
  EXPECT_EQ(present_effective_swap_interval(), 1) << "another vendor";
  s_vendor_nvidia = 1;
  {
    ScopedEnv trust("PSX_TRUST_DRIVER_VSYNC", std::string("1"));
    host_cadence_reset_for_tests();
    EXPECT_TRUE(present_driver_vsync_trusted());
  }
  s_vendor_nvidia = 0;
  g_gl_active = 0;
  g_video_renderer = 0;
}

TEST_F(HostCadence, ProbesAtMostOnceASecondUnlessForced) {
  probe("60", kNtsc);
  ScopedEnv env("PSX_HOST_REFRESH_HZ", std::string("75"));
  host_cadence_reset_for_tests();  // reads 75 from now on, keeping the stored 60
  refresh_host_display_cadence(1, 1);
  EXPECT_DOUBLE_EQ(g_host_refresh_hz, 75.0);
  const uint64_t stamp = g_host_refresh_last_probe_ms;
  g_host_refresh_hz = 60.0;
  refresh_host_display_cadence(0, 0);
  EXPECT_DOUBLE_EQ(g_host_refresh_hz, 60.0) << "a second probe within the second does not run";
  EXPECT_EQ(g_host_refresh_last_probe_ms, stamp);
  refresh_host_display_cadence(0, 1);
  EXPECT_DOUBLE_EQ(g_host_refresh_hz, 75.0) << "a forced probe does";
}

TEST(HostCadenceSpeed, FastForwardSpeedFromTheEnvironmentElseThePreference) {
  struct Case {
    const char* env;
    double preference, speed;
  } cases[] = {{"2.25", 4.0, 2.3},     {"16.04", 4.0, 16.0}, {"17", 4.0, 4.0},  {"3x", 4.0, 4.0},
               {"max", 4.0, -1.0},     {"MAX", 4.0, -1.0},   {"0", 4.0, -1.0},  {"1", 4.0, 1.0},
               {nullptr, INFINITY, 4.0}, {nullptr, 0.4, 1.0}, {nullptr, 7.0, 5.0}, {"", 2.44, 2.4},
               {"0.5", 3.0, 3.0},      {"nan", 3.0, 3.0}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(fast_forward_multiplier_from(c.env, c.preference), c.speed) << (c.env ? c.env : "(unset)");
}

}  // namespace
