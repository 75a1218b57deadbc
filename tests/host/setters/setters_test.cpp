// The plugin-facing host setters (answers, stored state, messages), the widescreen projection refresh on the real
// widescreen engine and GTE (the GPU's mode, the GTE's projection and field-of-view terms), and the host look from
// the real host-enhancement requests, at start-up and live. Test thread only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "cpu/gte_internal.h"
#include "cpu/interp_api.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws.h"
#include "gpu/ws_engine.h"
#include "host/host_frame.h"
#include "host/host_mod_setters.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_values.h"
#include "host/host_video.h"
#include "mods/psx_host_enh.h"

namespace {

struct Said {
  std::string out, err;
};
// Runs fn with both streams captured and returns the two texts separately, so a test can tell a
// message on the wrong stream from a missing one. Google Test allows one capture per stream at a
// time, so calls must not be nested. An expectation that fails inside fn prints into the captured
// text.
Said say(const std::function<void()>& fn) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  fn();
  Said s;
  s.out = testing::internal::GetCapturedStdout();
  s.err = testing::internal::GetCapturedStderr();
  return s;
}

// Puts back the globals that the setters write, with -1 for the disc-speed values meaning that no
// mod has chosen any. g_video_renderer, the load-acceleration values and the bezel path are not
// covered here; the test that changes them restores them itself.
void reset_front_end() {
  g_video_aspect_num = 4;
  g_video_aspect_den = 3;
  g_ws_adaptive_view = 0;
  g_ws_adaptive_max_num = 16;
  g_ws_adaptive_max_den = 9;
  g_ws_anamorphic = 0;
  g_mod_aspect_req_num = g_mod_aspect_req_den = 0;
  g_video_vsync = 1;
  g_guest_frame_period_ms = g_frame_period_ms = 1000.0 / 59.94;
  g_mod_native_vblank_rate = 0;
  g_frame_interpolation = g_frame_interpolation_fps = 0;
  g_frame_interpolation_blend = g_frame_interpolation_source = 0;
  g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
  g_ws_native_wide = 1;
  g_ws_engaged = 0;
  g_ws_projection_mode = -1;
  g_fov_scale = 1.0;
}

class HostSetters : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu_init();
    reset_front_end();
  }
  void TearDown() override {
    reset_front_end();
    // The projection test marks the title as started. Without this call a later test would begin
    // without the hold that keeps the picture at 4:3.
    fntrace_restore_game_started(0);
  }
};

TEST_F(HostSetters, DisplayAspectSetters) {
  struct Case {
    const char* name;
    std::function<int()> call;
    int result;
    const char* out;  // "" for nothing on that stream
    const char* err;
    int num, den, adaptive;  // afterwards; a refused fixed aspect finds the adaptive view on and keeps it
  } cases[] = {
      {"fixed 16:9", [] { return psx_mod_set_fixed_display_aspect(16, 9); }, 1,
       "tovrik: mod selected fixed display aspect 16:9\n", "", 16, 9, 0},
      {"fixed 4:3", [] { return psx_mod_set_fixed_display_aspect(4, 3); }, 1,
       "tovrik: mod selected fixed display aspect 4:3\n", "", 4, 3, 0},
      {"fixed 5:4 is narrower than 4:3", [] { return psx_mod_set_fixed_display_aspect(5, 4); }, 0, "",
       "tovrik: mod rejected invalid display aspect 5:4\n", 4, 3, 1},
      {"fixed 100:9 is out of range", [] { return psx_mod_set_fixed_display_aspect(100, 9); }, 0, "",
       "tovrik: mod rejected invalid display aspect 100:9\n", 4, 3, 1},
      {"adaptive without a limit", [] { return psx_mod_set_adaptive_display_aspect(0, 0); }, 1,
       "tovrik: mod selected adaptive display aspect (initial 4:3, fit to window, no upper aspect limit)\n", "", 4, 3,
       1},
      {"adaptive 0:9", [] { return psx_mod_set_adaptive_display_aspect(0, 9); }, 0, "",
       "tovrik: mod rejected invalid adaptive display aspect 0:9\n", 4, 3, 0},
  };
  for (const Case& c : cases) {
    reset_front_end();
    // A refused call starts with the flag already at its expected value, so any write to it would
    // show. An accepted call starts from 0, so a 1 afterwards was set by the call.
    g_ws_adaptive_view = uint8_t(c.result == 0 ? c.adaptive : 0);
    // -1 is neither of the two answers, so a call that never ran cannot pass for a refusal.
    int r = -1;
    const Said s = say([&] { r = c.call(); });
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(s.out, c.out) << c.name;
    EXPECT_EQ(s.err, c.err) << c.name;
    EXPECT_EQ(g_video_aspect_num, c.num) << c.name;
    EXPECT_EQ(g_video_aspect_den, c.den) << c.name;
    EXPECT_EQ(g_ws_adaptive_view, c.adaptive) << c.name << ": refusals change nothing";
  }
  // The reset leaves the adaptive maximum at 16:9, so the zeros below show that the request for no
  // upper limit was stored over it.
  reset_front_end();
  EXPECT_EQ(psx_mod_set_adaptive_display_aspect(0, 0), 1);
  EXPECT_EQ(g_ws_adaptive_max_num, 0);
  EXPECT_EQ(g_ws_adaptive_max_den, 0);
}

TEST_F(HostSetters, PacingBlendingAndDiscSpeed) {
  struct Case {
    const char* name;
    uint32_t fps;
    int result, vsync;
    double period_ms;
  } vblank[] = {{"60 keeps vsync", 60, 1, 1, 1000.0 / 60}, {"120 releases vsync", 120, 1, 0, 8.3333},
                {"0 uncaps", 0, 1, 0, 0.0}, {"59 is refused", 59, 0, 1, 1000.0 / 59.94}};
  for (const Case& c : vblank) {
    reset_front_end();
    int r = -1;
    const Said s = say([&] { r = psx_mod_set_native_vblank_rate(c.fps); });
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(g_video_vsync, c.vsync) << c.name;
    // The table's 8.3333 differs from 1000/120 by about 0.00003, which the tolerance of 0.0001
    // takes in. The refused 59 has to leave the period of 59.94 Hz, about 16.683 ms, in both
    // globals.
    EXPECT_NEAR(g_guest_frame_period_ms, c.period_ms, 1e-4) << c.name;
    EXPECT_NEAR(g_frame_period_ms, c.period_ms, 1e-4) << c.name;
    // The flag tells that a mod has chosen the pacing, not that there is a rate: 0 FPS, which
    // uncaps, sets it as well.
    EXPECT_EQ(g_mod_native_vblank_rate, c.result ? 1 : 0) << c.name;
    if (c.fps == 120) EXPECT_NE(s.out.find("at 120 FPS (8.3333 ms/frame)"), std::string::npos) << s.out;
    if (c.fps == 0) EXPECT_EQ(s.out, "tovrik: mod selected uncapped native guest VBlank pacing\n");
    if (!c.result) EXPECT_EQ(s.err, "tovrik: mod rejected invalid native VBlank rate 59 FPS\n");
  }

  Said s = say([] { EXPECT_EQ(psx_mod_set_frame_interpolation_blend(2), 1); });
  EXPECT_EQ(s.out, "tovrik: frame-interpolation blend = hold (render passes supply in-between frames)\n");
  EXPECT_EQ(g_frame_interpolation_blend, 2);
  s = say([] { EXPECT_EQ(psx_mod_set_frame_interpolation_blend(3), 0); });
  EXPECT_EQ(s.err, "tovrik: mod rejected invalid frame-interpolation blend 3\n");
  EXPECT_EQ(g_frame_interpolation_blend, 2);
  s = say([] { EXPECT_EQ(psx_mod_set_frame_interpolation_source(1), 1); });
  EXPECT_EQ(s.out, "tovrik: frame-interpolation source = guest frame flips\n");
  s = say([] { EXPECT_EQ(psx_mod_set_frame_interpolation(144), 1); });
  EXPECT_EQ(g_frame_interpolation, 1);
  EXPECT_EQ(g_frame_interpolation_fps, 144);
  // The last pacing case reset vsync to 1 and its 59 FPS was refused, so this 0 comes from a later
  // call: turning interpolation on releases vsync as well as choosing the renderer.
  EXPECT_EQ(g_video_vsync, 0);
  EXPECT_EQ(g_video_renderer, 1) << "blending needs the OpenGL presenter";
  // reset_front_end leaves the renderer alone, so it is put back here.
  g_video_renderer = 0;

  // The landed disc-speed setter.
  s = say([] { EXPECT_EQ(psx_mod_set_disc_speed(0, 0), 0); });
  EXPECT_EQ(s.err, "tovrik: mod rejected disc speed (divisor 0, instant budget 0)\n");
  // A divisor of 0 is accepted once there is an instant budget; only the pair 0 and 0 was refused
  // above.
  EXPECT_EQ(psx_mod_set_disc_speed(0, 32), 1);
  EXPECT_EQ(g_mod_disc_speed_divisor, 0);
  EXPECT_EQ(g_mod_disc_instant_rate, 32);
  say([] { EXPECT_EQ(psx_mod_set_disc_speed(1025, 0), 0); });
  EXPECT_EQ(g_mod_disc_instant_rate, 32) << "a refusal changes nothing";

  // The landed load-acceleration and bezel setters.
  s = say([] { EXPECT_EQ(psx_mod_set_load_acceleration(1025, 6), 0); });
  EXPECT_EQ(s.err, "tovrik: mod rejected load acceleration (multiplier 1025, release frames 6)\n");
  // A multiplier of 0 is a valid choice and is stored as such, which is why "not chosen" has to be
  // -1 in the clean-up below.
  EXPECT_EQ(psx_mod_set_load_acceleration(0, 60), 1);
  EXPECT_EQ(g_mod_load_wall_multiplier, 0);
  EXPECT_EQ(g_mod_load_release_frames, 60);
  s = say([] { EXPECT_EQ(psx_mod_set_bezel_artwork(""), 0); });
  EXPECT_EQ(s.err, "tovrik: mod rejected empty bezel artwork path\n");
  s = say([] { EXPECT_EQ(psx_mod_set_bezel_artwork("bezels/arcade.png"), 1); });
  EXPECT_EQ(s.out, "tovrik: mod selected bezel artwork bezels/arcade.png\n");
  g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
  g_bezel_path.clear();
}

TEST_F(HostSetters, ARequestedAspectNeedsAnamorphicPresentation) {
  Said s = say([] { EXPECT_EQ(psx_mod_request_display_aspect(16, 9), 0); });
  EXPECT_EQ(s.out + s.err, "") << "refused silently";
  EXPECT_EQ(g_mod_aspect_req_num, 0);
  // The switch takes 0 or 1 as a flag and refuses 2 instead of reading it as true. Anamorphic
  // presentation has to be on before the same 16:9 request that was just refused can succeed.
  EXPECT_EQ(psx_mod_set_anamorphic_display(2), 0);
  EXPECT_EQ(psx_mod_set_anamorphic_display(1), 1);
  EXPECT_EQ(psx_mod_request_display_aspect(16, 9), 1);
  // The host frame applies it.
  g_headless = true;
  HostFrameOutcome out;
  sdl_vblank_present_body(&out);
  // Neither the reset nor TearDown touches g_headless, so it goes back as soon as the frame body
  // has run.
  g_headless = false;
  EXPECT_EQ(g_video_aspect_num, 16);
  EXPECT_EQ(g_video_aspect_den, 9);
}

// The GTE's terms and the GPU's widescreen mode after a refresh.
struct Projection {
  int mode;
  uint32_t xnum, xden, fov_num, fov_den;
};
// Takes a snapshot of the GPU's mode and the GTE's terms, so it has to be called again after each
// refresh; an older Projection does not follow the engine.
Projection projection() {
  const auto& g = Tovrik::GTE::g_gte_side;
  return {ws_mode(), g.ws_xnum, g.ws_xden, g.h_scale_num, g.h_scale_den};
}

TEST_F(HostSetters, ProjectionFollowsAspectAnamorphicAndNativeWide) {
  // Before the title's code runs the picture stays 4:3, whatever the aspect.
  g_video_aspect_num = 16;
  g_video_aspect_den = 9;
  g_ws_native_wide = 0;
  refresh_widescreen_projection();
  // The refresh counts as engaged although the hold keeps the mode at 0 and the scale at 1:1. With
  // the title running, the same 16:9 input gives mode 1 and 3:4, as the first case below shows.
  EXPECT_EQ(g_ws_engaged, 1);
  Projection p = projection();
  EXPECT_EQ(p.mode, 0);
  EXPECT_EQ(p.xnum, 1u);
  EXPECT_EQ(p.xden, 1u);

  // The title runs (the host frame lifts the hold then).
  fntrace_restore_game_started(1);
  // No host frame runs in this test, so the flag that the refresh above set is cleared by hand.
  g_ws_engaged = 0;
  // A 16:9 picture is (16/9) / (4/3) = 4/3 times as wide as a 4:3 one, so the stretched mode has
  // the GTE squeeze x by 3/4. The native-wide and anamorphic cases leave x at 1:1.
  struct Case {
    const char* name;
    int num, den, anamorphic, native_wide;
    int mode;
    uint32_t xnum, xden;
  } cases[] = {
      {"16:9 native-wide off: stretched, GTE 16:9", 16, 9, 0, 0, 1, 3, 4},
      {"16:9 native-wide on: native-wide, GTE 4:3", 16, 9, 0, 1, 2, 1, 1},
      {"anamorphic 16:9: off, GTE 4:3", 16, 9, 1, 0, 0, 1, 1},
      {"4:3: off", 4, 3, 0, 0, 0, 1, 1},
  };
  // From the second case on, each one differs from the case before it in aspect, anamorphic or
  // native-wide setting. That matters because a refresh with unchanged inputs configures nothing.
  for (const Case& c : cases) {
    g_video_aspect_num = c.num;
    g_video_aspect_den = c.den;
    g_ws_anamorphic = uint8_t(c.anamorphic);
    g_ws_native_wide = c.native_wide;
    refresh_widescreen_projection();
    p = projection();
    EXPECT_EQ(p.mode, c.mode) << c.name;
    EXPECT_EQ(p.xnum, c.xnum) << c.name;
    EXPECT_EQ(p.xden, c.xden) << c.name;
    EXPECT_EQ(g_ws_projection_num, c.num) << c.name << ": the GPU is configured with the display aspect";
  }

  // An unchanged refresh reconfigures nothing: a mode set behind its back stays until something changes.
  g_video_aspect_num = 16;
  g_video_aspect_den = 9;
  g_ws_anamorphic = 0;
  g_ws_native_wide = 0;
  refresh_widescreen_projection();
  ASSERT_EQ(ws_mode(), 1);
  // Goes straight to the GPU, past the values the refresh compares with, so the mode is now 0
  // while the host's inputs still ask for 1.
  gpu_ws_configure(4, 3, 0, 0, 0);
  refresh_widescreen_projection();
  EXPECT_EQ(ws_mode(), 0) << "nothing changed, so nothing was configured";
  psx_ws_set_native_wide(1);
  EXPECT_EQ(ws_mode(), 2) << "the native-wide switch applies at once";

  // Field of view: 1.0005 gives 1000:1001, 0.0009 gives 1000:1 (never 0).
  for (const auto& [scale, den] : {std::pair{1.0005, 1001u}, {0.0009, 1u}, {1.0, 1u}}) {
    g_fov_scale = scale;
    refresh_widescreen_projection();
    p = projection();
    // The scale is written in thousandths: 1.0005 gives 1000.5, rounded to 1001, and 0.0009 gives
    // 0.9, which becomes 1. Exactly 1.0 is written as 1:1 and not as 1000:1000.
    EXPECT_EQ(p.fov_num, scale == 1.0 ? 1u : 1000u) << scale;
    EXPECT_EQ(p.fov_den, den) << scale;
  }
}

TEST_F(HostSetters, ScanlinesAndTheHostLook) {
  g_title_look = {0, 0, 50, 1, 0, 0, 0, 1};
  psx_host_enh_reset();
  // A 150 % strength request: stored as 1.5 at start-up, refused live (the old strength stays).
  psx_host_enh_request_crt(-1, 1, 150);
  // Requests are only collected here. They have to be in place before session_host_look runs,
  // since that call turns them into the stored look.
  psx_host_enh_request_rewind(100, 4);
  const Said s = say([] { session_host_look(); });
  EXPECT_EQ(s.out, "tovrik: host enhancements: CRT Filter Rewind\n");
  EXPECT_EQ(g_video_scanlines, 1);
  EXPECT_FLOAT_EQ(g_video_scanline_strength, 1.5f);
  EXPECT_EQ(g_rewind_enabled, 1);
  EXPECT_EQ(g_rewind_depth, 100);
  EXPECT_EQ(g_rewind_interval, 4);
  // Plants a strength that differs from the requested 1.5, so that keeping it can be told from
  // applying the request again.
  g_video_scanline_strength = 0.4f;
  host_look_apply_live();
  EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.4f);

  // The live scanline setter: a strength outside 0..1 keeps the stored one.
  EXPECT_EQ(psx_video_set_scanlines(0, 2.0f), 1);
  float strength = 0;
  // The getter returns the on/off state and writes the strength through the pointer. The switch to
  // off was carried out although the 2.0 that came with it was dropped.
  EXPECT_EQ(psx_video_get_scanlines(&strength), 0);
  EXPECT_FLOAT_EQ(strength, 0.4f);
  psx_video_set_scanlines(1, 0.7f);
  EXPECT_EQ(psx_video_get_scanlines(&strength), 1);
  EXPECT_FLOAT_EQ(strength, 0.7f);

  // Without requests the title's look stands and nothing is printed.
  psx_host_enh_reset();
  const Said quiet = say([] { session_host_look(); });
  EXPECT_EQ(quiet.out, "");
  // The live setter left scanlines on and the first look left rewind on with 100 and 4, so the
  // values here show that a look without requests overwrites earlier choices.
  EXPECT_EQ(g_video_scanlines, 0);
  EXPECT_EQ(g_rewind_enabled, 0);
  EXPECT_EQ(g_rewind_depth, 50);
  EXPECT_EQ(g_rewind_interval, 15);
}

}  // namespace
