// The host's netplay glue: the pure rules (admit stall limit, profile aspect), the local viewport and its aspect on
// the real widescreen engine, the OpenXR load record, and, with a scripted netplay layer linked in place of the inert
// one (the program wraps the layer's entry points the glue calls: -Wl,--wrap, tests/host/CMakeLists.txt), the
// admission barrier and the end of a lobby session. Netplay answers from this program's own flag. Test thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/psx_sched.h"
#include "debug/crash_trace.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws.h"
#include "host/host_frame.h"
#include "host/host_mod_setters.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "host/netplay_glue.h"
#include "host/pause_loops.h"

namespace {
// The admit stall limit is read once, at the first barrier that needs it.
const bool kStallLimitSet = setenv("PSX_NET_ADMIT_STALL_MS", "2000", 1) == 0;

// ---- The scripted netplay layer --------------------------------------------------------------------------------------
struct Script {
  // admit_at is the number of the poll that is answered with yes. At its default 0 it never
  // matches, because polls is counted up before the comparison, so a barrier run with it can leave
  // only through one of its exits.
  int active = 0, running = 0, disconnected = 0, admit_at = 0, polls = 0, staged = 0, shutdowns = 0;
  uint32_t mismatch_since = 0, wait_started = 0;
  PsxNetPad pad{};
};
// Shared by the wrapped entry points below and the tests. Assigning Script{} clears the flags and
// the counters in one step, so no field carries over from an earlier scenario.
Script s_np;
// Simulated milliseconds, moved only by the scripted wait. It is not reset between tests, so tests
// measure from its current value; starting well above zero lets them place an event slightly in
// the past without unsigned wrap.
uint32_t s_now = 500000;
uint32_t clock_ms() { return s_now; }
}  // namespace

extern "C" {
int psx_netplay_active(void) { return s_np.active; }
int __wrap_psx_netplay_is_running(void) { return s_np.running; }
void __wrap_psx_netplay_pump(void) {}
int __wrap_psx_netplay_peer_disconnected(void) { return s_np.disconnected; }
uint32_t __wrap_psx_netplay_rb_boot_dig0_mismatch_since_ms(void) { return s_np.mismatch_since; }
// Asking for a sample every time makes the barrier stage a pad on each pass, which is why the
// admission test can expect as many staged pads as polls.
int __wrap_psx_netplay_needs_local_sample(void) { return 1; }
// Keeps a copy, because the tests look at the pad after the barrier has returned and the caller's
// pointer may be gone by then. A null pad still counts as staged.
void __wrap_psx_netplay_stage_local(const PsxNetPad* pad) {
  ++s_np.staged;
  if (pad) s_np.pad = *pad;
}
// Answers yes for exactly one poll: with admit_at 3 the answers are 0, 0, 1, and 0 again after
// that.
int __wrap_psx_netplay_poll_admit(void) { return ++s_np.polls == s_np.admit_at; }
// Clears active as the end of a session would, so host code that asks psx_netplay_active
// afterwards sees no session.
void __wrap_psx_netplay_shutdown(void) {
  ++s_np.shutdowns;
  s_np.active = 0;
}
// The layer waits for the peer's input: 100 ms pass.
void __wrap_psx_netplay_wait_recv(int) { s_now += 100; }
// The reported stall grows with the simulated clock only while running is set, so a stall scenario
// needs both running and wait_started. Twenty waits of 100 ms after wait_started give 2000.
void __wrap_psx_netplay_admit_wait_info(char* text, size_t size, int32_t* lead, uint32_t* stall_ms) {
  if (text && size) std::snprintf(text, size, "%s", "peer");
  if (lead) *lead = 0;
  if (stall_ms) *stall_ms = s_np.running ? s_now - s_np.wait_started : 0;
}
}

namespace {

class NetplayGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    s_np = Script{};
    host_loop_set_clock(clock_ms);
    g_headless = true;
    g_netplay_from_lobby = 1;
    psx_clear_return_to_lobby();
    gpu_init();
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_ws_adaptive_view = 0;
  }
  // These are process-wide globals, and the two local viewport settings are cleared only here, so
  // leaving one out would let a test's choice leak into the next one.
  void TearDown() override {
    host_loop_set_clock(nullptr);
    g_headless = false;
    g_netplay_from_lobby = 0;
    g_netplay_local_viewport = g_netplay_local_viewport_aspect = 0;
    psx_clear_return_to_lobby();
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_ws_adaptive_view = 0;
  }
};

TEST_F(NetplayGlue, StallLimitAndProfileAspectRules) {
  // The variable is set during static initialisation, ahead of the tests. The stall scenario
  // further down counts on the 2000 ms limit, so a failed setenv has to show here.
  ASSERT_TRUE(kStallLimitSet);
  // Limits from 2000 to 600000 are kept, both ends included. A value outside is not clamped to the
  // nearest end but replaced by 20000, as are an empty, unset or partly numeric text.
  for (const auto& [text, ms] : {std::pair<const char*, uint32_t>{"1000", 20000}, {"700000", 20000}, {"2000", 2000},
                                 {"600000", 600000}, {"", 20000}, {"2000ms", 20000}, {nullptr, 20000}})
    EXPECT_EQ(netplay_admit_stall_ms_from(text), ms) << (text ? text : "(unset)");
  // The ratio has to match exactly: 42:18 reduces to 21:9 and gives 2, while 2560:1080 is about
  // 2.37 against 2.33 and gives 0. A zero on either side also gives 0.
  for (const auto& [num, den, mode] :
       {std::tuple{21, 9, 2}, {16, 9, 1}, {2560, 1080, 0}, {4, 3, 0}, {0, 9, 0}, {21, 0, 0}, {42, 18, 2}})
    EXPECT_EQ(netplay_aspect_mode(num, den), mode) << num << ":" << den;
}

TEST_F(NetplayGlue, LocalViewportAndItsAspect) {
  struct Case {
    const char* name;
    int mode, display_num, display_den;
    int num, den, adaptive;
    const char* lines;
  } cases[] = {
      {"16:9", 1, 4, 3, 16, 9, 0, "tovrik: mod selected fixed display aspect 16:9\n"},
      {"21:9", 2, 4, 3, 21, 9, 0, "tovrik: mod selected fixed display aspect 21:9\n"},
      {"21:9 kept on a 21:9 display", 4, 21, 9, 21, 9, 0, "tovrik: mod selected fixed display aspect 21:9\n"},
      {"16:9 on another display", 4, 16, 9, 16, 9, 0, "tovrik: mod selected fixed display aspect 16:9\n"},
      {"adaptive", 3, 4, 3, 16, 9, 1,
       "tovrik: mod selected fixed display aspect 16:9\n"
       "tovrik: mod selected adaptive display aspect (initial 16:9, range 4:3 through 21:9)\n"},
  };
  g_netplay_local_viewport = 1;
  for (const Case& c : cases) {
    g_netplay_local_viewport_aspect = c.mode;
    // Modes 1 and 2 give their own aspect whatever the display has, while mode 4 follows the
    // display: 21:9 stays 21:9 and 16:9 stays 16:9. Mode 3 first selects 16:9 and then turns the
    // adaptive view on, hence its two lines.
    g_video_aspect_num = c.display_num;
    g_video_aspect_den = c.display_den;
    g_ws_adaptive_view = 0;
    testing::internal::CaptureStdout();
    apply_netplay_local_viewport_aspect(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.lines) << c.name;
    EXPECT_EQ(g_video_aspect_num, c.num) << c.name;
    EXPECT_EQ(g_video_aspect_den, c.den) << c.name;
    EXPECT_EQ(g_ws_adaptive_view, c.adaptive) << c.name;
    EXPECT_EQ(g_ws_local_viewport.load(), 1) << c.name;
  }
  // Off without netplay, and with mode 0.
  apply_netplay_local_viewport_aspect(false);
  EXPECT_EQ(g_ws_local_viewport.load(), 0);
  // Switches the viewport on again first; otherwise the 0 left by the offline call would satisfy
  // the mode 0 check without that mode having done anything.
  apply_netplay_local_viewport_aspect(true);
  g_netplay_local_viewport_aspect = 0;
  apply_netplay_local_viewport_aspect(true);
  EXPECT_EQ(g_ws_local_viewport.load(), 0);
}

TEST_F(NetplayGlue, LoadRequestCountNeverWrapsToZero) {
  g_openxr_ready_load_request.sequence = 41;
  openxr_ready_record_load_request(3, "state_load_request_refused");
  EXPECT_EQ(g_openxr_ready_load_request.sequence, 42u);
  EXPECT_EQ(g_openxr_ready_load_request.slot, 3);
  EXPECT_STREQ(g_openxr_ready_load_request.reason, "state_load_request_refused");
  // Adding one to the largest 64-bit value wraps to 0, which the recorder skips, so the count goes
  // on at 1.
  g_openxr_ready_load_request.sequence = UINT64_MAX;
  // A null reason is stored as null, replacing the text of the previous request instead of leaving
  // it beside the new slot.
  openxr_ready_record_load_request(-1, nullptr);
  EXPECT_EQ(g_openxr_ready_load_request.sequence, 1u);
  EXPECT_EQ(g_openxr_ready_load_request.reason, nullptr);
}

TEST_F(NetplayGlue, BarrierAdmitsStagesTheFixedPadAndReturnsAtOnceOffline) {
  netplay_barrier_admit(0xBFFF);
  EXPECT_EQ(s_np.polls, 0) << "without a session the barrier returns at once";

  s_np.active = 1;
  s_np.admit_at = 3;
  netplay_barrier_admit(0xBFFF);
  EXPECT_EQ(s_np.polls, 3) << "admitted at the third poll";
  EXPECT_EQ(s_np.staged, 3);
  EXPECT_EQ(s_np.pad.buttons, 0xBFFF);
  EXPECT_EQ(s_np.pad.present, 1);
  EXPECT_EQ(psx_return_to_lobby_requested(), 0);
}

TEST_F(NetplayGlue, BarrierExitsBackToTheLobby) {
  // A disconnect while a boot-digest mismatch is held ends the session as a boot mismatch.
  s_np.active = 1;
  s_np.disconnected = 1;
  // Both conditions hold at once and the mismatch decides the reason. admit_at is still 0, so the
  // barrier cannot be released by a poll.
  s_np.mismatch_since = s_now - 10;
  testing::internal::CaptureStdout();
  netplay_barrier_admit(-1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "tovrik: netplay ended (netplay_boot_mismatch) \xE2\x80\x94 returning to lobby\n");
  EXPECT_STREQ(psx_crash_trace_exit_origin(), "netplay_boot_mismatch");
  EXPECT_EQ(s_np.shutdowns, 1);
  EXPECT_EQ(psx_return_to_lobby_requested(), 1);

  // An admit wait of the limit (2000 ms) ends it as an admit stall.
  psx_clear_return_to_lobby();
  // Drops the disconnect and the mismatch of the first scenario, leaving the stall as the only
  // scripted cause for an exit.
  s_np = Script{};
  s_np.active = s_np.running = 1;
  s_np.wait_started = s_now;
  const uint32_t began = s_now;
  testing::internal::CaptureStdout();
  netplay_barrier_admit(-1);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tovrik: netplay admit stall timeout sim=0 stall=peer lead=0 \xE2\x80\x94 returning to lobby\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("tovrik: netplay ended (netplay_admit_stall)"), std::string::npos) << out;
  EXPECT_GE(s_now - began, 2000u);
  // The clock moves in steps of 100 ms, so the accepted range of 2000 to 2199 allows only 20 or 21
  // waits.
  EXPECT_LT(s_now - began, 2200u) << "it ends as soon as the wait reaches the limit";
}

TEST_F(NetplayGlue, ALobbySessionsEndRestoresTheReleasedVsync) {
  g_video_renderer = 0;
  g_video_vsync = 1;
  g_host_refresh_hz = 60.0;
  g_frame_period_ms = 1000.0 / 59.94;
  ASSERT_EQ(present_effective_swap_interval(), 1);
  s_np.active = 1;
  netplay_host_present_uncap();
  EXPECT_EQ(g_netplay_vsync_forced_off, 1);
  // Netplay is switched off for this one check, so the 0 comes from the forced-off flag and not
  // from a running session. It is switched on again below so that the exit has a session to end.
  s_np.active = 0;
  EXPECT_EQ(present_effective_swap_interval(), 0) << "released for the netplay host";
  s_np.active = 1;
  testing::internal::CaptureStdout();
  netplay_soft_exit("menu_quit");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tovrik: netplay ended (menu_quit) \xE2\x80\x94 returning to lobby\n");
  EXPECT_EQ(g_netplay_vsync_forced_off, 0);
  EXPECT_EQ(present_effective_swap_interval(), 1) << "restored";
  // TearDown does not cover the refresh rate, so the test clears it itself.
  g_host_refresh_hz = 0;
}

}  // namespace
