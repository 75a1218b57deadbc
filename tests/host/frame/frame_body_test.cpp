// The host frame body: a headless frame, player 1's direct shortcut claims, the adaptive display aspect, the
// fast-forward present divisors, turbo loads, the automatic FMV skip and the audio gate around it.
#include <SDL.h>

#include "cdrom_spu/audio_host.h"
#include "cdrom_spu/mdec_internal.h"
#include "core/psx_memory.h"
#include "debug/freeze_watchdog.h"
#include "gl/gl_renderer.h"
#include "host/frame/frame_fixture.h"
#include "host/host_frame.h"
#include "host/host_hooks.h"
#include "host/menu_host.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "mods/psx_host_enh.h"
#include "host/startup_fixture.h"
#include "input/sio.h"
#include "state/netplay.h"

using namespace frametest;

namespace {

class HostFrameBody : public SdlVideo {};

// An attached menu provider whose menu reads as closed: the pause service inside the host pause loop then pops the
// "overlay" pause. It records the passes it saw and the freeze watchdog's pause flag there.
int s_provider_passes = 0, s_watchdog_paused_in_loop = -1;
int closed_menu(void*) {
  ++s_provider_passes;
  s_watchdog_paused_in_loop = freeze_heartbeat_paused();
  return 0;
}
const PsxMenuProvider kClosedMenu = {2, "closed", nullptr, nullptr, nullptr, closed_menu, nullptr, nullptr, nullptr};

TEST_F(HostFrameBody, HeadlessDrainsNothingPresentsNothingAndStillPauses) {
  std::string error;
  ASSERT_TRUE(open_presenter(640, 480, &error)) << error;
  show_filled_display(240, 0x7FFF);
  g_headless = true;
  ASSERT_EQ(psx_host_pause_push("overlay"), 1);
  g_ovl = &kClosedMenu;
  g_ovl_on = g_ovl_pause_held = 1;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  HostFrameOutcome out{7, 7, 7};
  sdl_vblank_present_body(&out);
  EXPECT_EQ(out.presentation_skipped, 1);
  EXPECT_EQ(out.netplay_active, 0);
  EXPECT_EQ(out.input_override, -1);
  g_ovl = nullptr;
  g_ovl_on = 0;
  EXPECT_EQ(presented(), 0) << "nothing presented";
  EXPECT_EQ(s_provider_passes, 1) << "one pass of the host pause loop, whose service popped the closed menu's pause";
  EXPECT_EQ(psx_host_pause_depth(), 0);
  EXPECT_EQ(g_ovl_pause_held, 0);
  EXPECT_EQ(s_watchdog_paused_in_loop, 1) << "no freeze verdicts while the host pause loop holds the guest";
  EXPECT_EQ(freeze_heartbeat_paused(), 0) << "verdicts resume once the loop returns";
  EXPECT_EQ(s_frame_pacer.deadline, 0u) << "a headless body never calls the pacer";
  SDL_PumpEvents();
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 1) << "the quit event is still queued";
  SDL_FlushEvent(SDL_QUIT);
}

TEST(HostFrameShortcuts, OnlyOneButtonCodesClaim) {
  struct Case {
    const char* name;
    int32_t codes[4];
    uint32_t allowed;
    bool rewind_ok;
    uint32_t claims;
  } cases[] = {
      {"1000 is no button", {1000, 1000, 1000, 1000}, 0xF, true, 0},
      {"two bits are a chord", {1003, 1005, 1000 + 0x30, 1000 + 0x300}, 0xF, true, 0},
      {"one bit each", {1001, 1002, 1004, 1008}, 0xF, true, 0xF},
      {"only the allowed ones", {1001, 1002, 1004, 1008}, 0x6, true, 0x6},
      {"rewind needs rewind", {1001, 1002, 1004, 1008}, 0xF, false, 0xE},
      {"Back chords and axes are not direct", {5, 100, 26, 111}, 0xF, true, 0},
      {"the highest button", {1000 + (1 << 25), 0, 0, 0}, 0x1, true, 1u << 25},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host_direct_shortcut_claims(c.codes, c.allowed, c.rewind_ok), c.claims) << c.name;
}

TEST(HostFrameAspect, AdaptiveViewFollowsTheWindowUpToItsMaximum) {
  struct Case {
    int w, h, max_num, max_den, num, den;
  } cases[] = {
      {640, 480, 16, 9, 4, 3},    {641, 480, 16, 9, 4, 3},     {642, 480, 16, 9, 107, 80},
      {1280, 720, 16, 9, 16, 9},  {2560, 720, 16, 9, 16, 9},   {800, 480, 0, 0, 5, 3},
      {480, 640, 16, 9, 4, 3},    {1920, 1080, 21, 9, 16, 9},
  };
  for (const Case& c : cases) {
    int num = 0, den = 0;
    ASSERT_TRUE(host_adaptive_aspect(c.w, c.h, c.max_num, c.max_den, &num, &den)) << c.w << "x" << c.h;
    EXPECT_EQ(num, c.num) << c.w << "x" << c.h;
    EXPECT_EQ(den, c.den) << c.w << "x" << c.h;
  }
  int num = 0, den = 0;
  EXPECT_FALSE(host_adaptive_aspect(0, 480, 16, 9, &num, &den));
}

TEST_F(HostFrameBody, FastForwardPresentsOneVblankInCeilSpeed) {
  struct Case {
    const char* speed;
    std::vector<int> skipped;
  } cases[] = {{"1.5", {1, 0, 1, 0, 1, 0}}, {"max", {1, 1, 1, 0, 1, 1, 1, 0}}, {"3", {1, 1, 0, 1, 1, 0}}};
  for (const Case& c : cases) {
    reset_host_frame();
    host_test::ScopedEnv env("PSX_FAST_FORWARD_SPEED", std::string(c.speed));
    host_cadence_reset_for_tests();
    g_frame_period_ms = 0;  // no pacer: the frames run back to back
    g_manual_turbo_latched = true;
    std::vector<int> skipped;
    for (size_t i = 0; i < c.skipped.size(); ++i) {
      HostFrameOutcome out{};
      sdl_vblank_present_body(&out);
      skipped.push_back(out.presentation_skipped);
    }
    EXPECT_EQ(skipped, c.skipped) << c.speed;
    EXPECT_EQ(notices_pushed(), 0) << c.speed << ": a latched fast-forward shows no notice, " << notice_shown();
    EXPECT_EQ(s_presentation_fast_forward, std::string(c.speed) == "max") << c.speed;
  }
}

TEST(HostFrameTurbo, TurboLoadsStartAtTheFourthLoadingVblankAndOutlastTheLoad) {
  const uint8_t enabled = g_turbo_loads_enabled;
  const int32_t release = g_turbo_load_release_frames;
  g_turbo_loads_enabled = 1;
  g_turbo_load_release_frames = 3;
  load_run = release_run = 0;
  std::vector<int> turbo;
  for (int i = 0; i < 6; ++i) turbo.push_back(host_turbo_loads_update(true));
  for (int i = 0; i < 5; ++i) turbo.push_back(host_turbo_loads_update(false));
  EXPECT_EQ(turbo, (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0})) << "on from the 4th, then 3 release vblanks";
  g_turbo_loads_enabled = 0;
  EXPECT_FALSE(host_turbo_loads_update(true)) << "off when turbo loads are off";
  EXPECT_EQ(load_run, 0);
  g_turbo_loads_enabled = enabled;
  g_turbo_load_release_frames = release;
}

TEST(HostFrameFmvSkip, WritesTheMovieTableOrHoldsStart) {
  memory_init("/dev/zero");
  sio_init();
  const int32_t saved[6] = {g_auto_skip_fmv, g_fmv_skip_total_table, g_fmv_skip_movie_id, g_fmv_skip_end_total,
                            g_fmv_skip_no_xa, g_fmv_skip_no_xa_hold};
  g_auto_skip_fmv = 1;
  g_fmv_skip_no_xa = 1;
  g_fmv_skip_no_xa_hold = 3;
  g_fmv_skip_end_total = 0x1234;
  g_fmv_skip_movie_id = int32_t(0x80010000u);
  g_fmv_skip_total_table = int32_t(0x80010100u);
  psx_host_write_byte(0x80010000u, 2);  // movie 2: its total sits at table + 4
  host_turbo_audio_reset();
  sio_set_pad_state_slot(0, 0xFFFF);
  ++g_mdec_decode_count;
  EXPECT_TRUE(host_fmv_skip_step());
  EXPECT_EQ(psx_read_half(0x80010104u), 0x1234u);
  EXPECT_EQ(sio_get_pad_buttons_slot(0), int16_t(0xFFFF)) << "with a table the pads are left alone";
  psx_host_write_half(0x80010104u, 0);
  EXPECT_TRUE(host_fmv_skip_step()) << "the hold lasts";
  EXPECT_EQ(psx_read_half(0x80010104u), 0x1234u) << "one value written per skipping vblank";
  EXPECT_EQ(psx_read_half(0x80010102u), 0u);
  EXPECT_EQ(psx_read_half(0x80010106u), 0u);
  EXPECT_TRUE(host_fmv_skip_step());
  EXPECT_FALSE(host_fmv_skip_step()) << "three vblanks of hold without new decodes";

  g_fmv_skip_total_table = 0;
  ++g_mdec_decode_count;
  EXPECT_TRUE(host_fmv_skip_step());
  EXPECT_EQ(uint16_t(sio_get_pad_buttons_slot(0)), 0xFFF7u) << "without a table Start is held on port 0";
  g_auto_skip_fmv = saved[0];
  g_fmv_skip_total_table = saved[1];
  g_fmv_skip_movie_id = saved[2];
  g_fmv_skip_end_total = saved[3];
  g_fmv_skip_no_xa = saved[4];
  g_fmv_skip_no_xa_hold = saved[5];
}

TEST(HostFrameAudio, AfterASkipEightSilentVblanksThenAFadeIn) {
  reset_host_frame();
  host_audio_step(false, true, false, 1.0);
  EXPECT_EQ(s_audio_gate, 1) << "muted by the skip";
  for (int i = 0; i < 8; ++i) {
    host_audio_step(false, false, false, 1.0);
    EXPECT_EQ(s_audio_gate, 1) << "silent vblank " << i + 1;
    EXPECT_EQ(sdl_audio_fadein_left, 0) << "silent vblank " << i + 1;
  }
  host_audio_step(false, false, false, 1.0);
  EXPECT_EQ(s_audio_gate, 0);
  EXPECT_EQ(sdl_audio_fadein_left, 1764) << "a 40 ms fade-in (without a device the pump keeps it)";
  reset_host_frame();
}

TEST(HostFrameAudio, FastForwardSinksOnlyAtAnotherSpeedThanOne) {
  reset_host_frame();
  psx_audio_sync_set_enabled(1);
  struct Case {
    double speed;
    int gate;
  } cases[] = {{1.0, 0}, {1.5, 2}, {-1.0, 2}, {1.0, 0}};
  for (const Case& c : cases) {
    host_audio_step(false, false, true, c.speed);
    EXPECT_EQ(s_audio_gate, c.gate) << c.speed;
    EXPECT_EQ(g_turbo_audio_sink_active, c.gate == 2) << c.speed;
  }
  psx_audio_sync_set_enabled(0);
  host_audio_step(false, false, true, 2.0);
  EXPECT_EQ(s_audio_gate, 0) << "without audio pacing fast-forward keeps the sound";
  reset_host_frame();
}

}  // namespace
