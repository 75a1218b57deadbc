// The in-game menu host through a recording provider attached by the host's own recomp_overlay_setup: the pause
// stack, the fourteen callbacks' answers and what they post, the restart bits, the pause service applying the
// posts, the attach conditions and the teardown, the status JSON; and the overlay and HUD draw hooks under two
// threads. Netplay answers from this program's own flag (netplay_flag.h).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cdrom_spu/cdrom.h"
#include "host/host_frame.h"
#include "host/menu/netplay_flag.h"
#include "host/host_hooks.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "host/menu_host.h"
#include "host/pause_loops.h"
#include "input/input_config.h"

namespace {

// ---- A recording provider ------------------------------------------------------------------------------------------
struct Recorded {
  // What the provider's callbacks saw, counted so that a test can tell a call that was refused
  // from one that was never made.
  int attaches = 0, detaches = 0, events = 0, draws = 0;
  bool open = false;
  // The host record handed over at the last attach. A detach does not clear it, so a test that
  // attaches again sets it to null first.
  const PsxMenuHost* host = nullptr;
  // What rec_attach returns. A 0 lets a test play a provider that fails to attach.
  int attach_answer = 1;
};
// The callbacks ignore their context argument and work on this one object, so SetUp has to renew
// it before each test.
Recorded s_rec;

// The count goes up before the answer is given, so a refused attach is counted too.
int rec_attach(void*, void*, void*, const PsxMenuHost* host) {
  ++s_rec.attaches;
  s_rec.host = host;
  return s_rec.attach_answer;
}
// The comma counts the event and then answers 1, which the input dispatch passes back to its
// caller as the event being taken.
int rec_event(void*, const void*) { return ++s_rec.events, 1; }
int rec_is_open(void*) { return s_rec.open; }
void rec_set_open(void*, int open) { s_rec.open = open != 0; }
void rec_draw(void*, int, int) { ++s_rec.draws; }
void rec_detach(void*) { ++s_rec.detaches; }
// The first member is the version of the table. Only 2 is used for tables that are accepted here;
// the attach test shows version 1 being refused.
const PsxMenuProvider kRecording = {2,           "recording",  nullptr,  rec_attach, rec_event,
                                    rec_is_open, rec_set_open, rec_draw, rec_detach};

// Empties everything the menu callbacks post for the pause service, with the video copies they
// compare against. A post left behind by one test would otherwise be applied by the next one's
// host_pause_service.
void reset_mailbox() {
  std::lock_guard<std::mutex> lock(g_ovl_mu);
  g_ovl_video_current = g_ovl_video_boot = g_ovl_video_post = {};
  g_ovl_netplay = g_ovl_video_pending = g_ovl_ls_pending = 0;
  g_ovl_mod_posts.clear();
  g_ovl_disc_req = g_ovl_reload_binds = g_ovl_exit = 0;
  g_ovl_pause_wanted = 0;
}

// Each test starts detached, with empty posts, no discs and no netplay, and with the conditions
// for an attach already met. A test about a failing condition changes just that one.
class MenuHost : public ::testing::Test {
 protected:
  void SetUp() override {
    recomp_overlay_detach();
    psx_host_hooks_reset_for_test();
    reset_mailbox();
    // Renewed after the detach above, because that detach may call rec_detach and the call must
    // not be counted in the coming test.
    s_rec = Recorded{};
    g_test_netplay = 0;
    // These three lines are the attach conditions: OpenGL active, not headless, and PSX_OVERLAY
    // unset, so that a value in the developer's shell cannot change the result.
    g_gl_active = 1;
    g_headless = false;
    unsetenv("PSX_OVERLAY");
    cdrom_disc_roster_set(nullptr, 0, 0);
  }
  void TearDown() override {
    recomp_overlay_detach();
    psx_host_hooks_reset_for_test();
    reset_mailbox();
    g_gl_active = 0;
    cdrom_disc_roster_set(nullptr, 0, 0);
  }
  // Installs the recording provider and attaches it; the host record it was handed.
  const PsxMenuHost& attach() {
    // EXPECT and not ASSERT, since gtest's fatal checks cannot be used in a function that returns
    // a value.
    EXPECT_EQ(psx_menu_set_provider(&kRecording), 1);
    testing::internal::CaptureStdout();
    recomp_overlay_setup("/opt/tovrik/tovrik-game");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("tovrik: in-game menu ready (recording)\n"), std::string::npos) << out;
    EXPECT_NE(s_rec.host, nullptr);
    // Static, so that the reference returned after a failed attach still refers to a living
    // object.
    static const PsxMenuHost none{};
    return s_rec.host ? *s_rec.host : none;
  }
};

// The stack takes eight reasons and reports the newest. The probe is asked on each push, so the
// answer follows the netplay flag as it changes.
TEST_F(MenuHost, PauseStackHoldsEightNamedReasonsAndRefusesDuringNetplay) {
  EXPECT_EQ(psx_host_pause_reason(), nullptr);
  psx_host_pause_pop();
  EXPECT_EQ(psx_host_pause_depth(), 0) << "a pop of an empty stack changes nothing";
  EXPECT_EQ(psx_host_pause_push(nullptr), 1);
  EXPECT_STREQ(psx_host_pause_reason(), "host") << "a null reason reads as host";
  // Seven pushes on top of the null one make eight. The ninth answers 0 and leaves both the depth
  // and the top reason as they were.
  for (int i = 2; i <= 8; ++i) EXPECT_EQ(psx_host_pause_push("debug"), 1) << "push " << i;
  EXPECT_EQ(psx_host_pause_push("ninth"), 0);
  EXPECT_EQ(psx_host_pause_depth(), 8);
  EXPECT_STREQ(psx_host_pause_reason(), "debug");
  while (psx_host_pause_depth() > 0) psx_host_pause_pop();

  psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);
  g_test_netplay = 1;
  EXPECT_EQ(psx_host_pause_push("overlay"), 0) << "no host pause starts during netplay";
  g_test_netplay = 0;
  EXPECT_EQ(psx_host_pause_push("overlay"), 1);
  EXPECT_STREQ(psx_host_pause_reason(), "overlay");
}

TEST_F(MenuHost, AttachNeedsOpenGLAWindowedRunAndNoPsxOverlayZero) {
  ASSERT_EQ(psx_menu_set_provider(&kRecording), 1);
  // Refusing this table must also leave the earlier provider installed, which the check of
  // psx_menu_provider shows.
  const PsxMenuProvider v1 = {1,           "old",        nullptr,  rec_attach, rec_event,
                              rec_is_open, rec_set_open, rec_draw, rec_detach};
  EXPECT_EQ(psx_menu_set_provider(&v1), 0) << "a version-1 table is refused";
  EXPECT_EQ(psx_menu_provider(), &kRecording);
  struct Case {
    const char* name;
    int gl, headless;
    const char* env;
  } cases[] = {{"software renderer", 0, 0, nullptr}, {"headless", 1, 1, nullptr}, {"PSX_OVERLAY=0", 1, 0, "0"},
               {"PSX_OVERLAY=00", 1, 0, "00"}};
  // Each case breaks one condition and restores the environment before the next. "00" is there
  // because the variable counts as off without being exactly "0". The provider must not even be
  // called.
  for (const Case& c : cases) {
    g_gl_active = uint8_t(c.gl);
    g_headless = c.headless != 0;
    if (c.env) setenv("PSX_OVERLAY", c.env, 1);
    recomp_overlay_setup("tovrik-game");
    unsetenv("PSX_OVERLAY");
    EXPECT_EQ(s_rec.attaches, 0) << c.name;
    EXPECT_EQ(g_ovl_on, 0) << c.name;
  }
  // Now every host condition holds and the provider itself refuses. It is called once, yet the
  // overlay stays off and no draw hook remains.
  g_gl_active = 1;
  g_headless = false;
  s_rec.attach_answer = 0;
  recomp_overlay_setup("tovrik-game");
  EXPECT_EQ(s_rec.attaches, 1);
  EXPECT_EQ(g_ovl_on, 0) << "a failed attach attaches nothing";
  EXPECT_EQ(psx_host_overlay_has_draw(), 0);

  // The same provider agrees now, and PSX_OVERLAY=1 shows that only a zero turns the menu off.
  s_rec.attach_answer = 1;
  setenv("PSX_OVERLAY", "1", 1);
  const PsxMenuHost& host = attach();
  unsetenv("PSX_OVERLAY");
  EXPECT_EQ(host.version, 2u);
  EXPECT_EQ(host.multi_disc_only, 0u) << "an installed provider";
  // The expected folder is worked out by the same function as in the input code, so the test does
  // not depend on /opt/tovrik existing.
  const std::filesystem::path exe_dir = input_exe_dir("/opt/tovrik/tovrik-game");  // the program's own folder
  EXPECT_EQ(std::string(host.assets_path), (exe_dir / "assets").string());
  EXPECT_EQ(g_ovl_keybinds, (exe_dir / "keybinds.ini").string());
  EXPECT_EQ(g_ovl_config, (exe_dir / "config.ini").string());
  EXPECT_EQ(psx_host_overlay_has_draw(), 1);
  // Still 2, the refused attach and the accepted one: a setup while attached does not call the
  // provider again.
  recomp_overlay_setup("tovrik-game");
  EXPECT_EQ(s_rec.attaches, 2) << "attached once per run";

  // Events reach the provider first; draws go to it; its open state is the host's.
  SDL_Event* no_event = nullptr;
  EXPECT_EQ(psx_host_input_sink_dispatch(no_event), 0);
  // An aligned zeroed buffer is enough for an event, since rec_event never reads it. The null
  // event above it was answered 0 and did not reach the provider, so the count ends at 1.
  alignas(8) unsigned char event[64] = {};
  EXPECT_EQ(psx_host_input_sink_dispatch(reinterpret_cast<const SDL_Event*>(event)), 1);
  psx_host_overlay_draw(640, 480);
  psx_host_overlay_draw(0, 480);
  EXPECT_EQ(s_rec.events, 1);
  EXPECT_EQ(s_rec.draws, 1) << "a frame without a size draws nothing";
  // The menu must be open before the pause is asked for, because the pause service holds the
  // overlay pause only while it is.
  psx_menu_provider_set_open(1);
  EXPECT_EQ(psx_menu_provider_is_open(), 1);

  // The teardown undoes all of it, the overlay pause included.
  ASSERT_EQ(host.set_paused(1), 1);
  host_pause_service();
  EXPECT_EQ(psx_host_pause_depth(), 1);
  EXPECT_STREQ(psx_host_pause_reason(), "overlay");
  EXPECT_EQ(psx_host_ui_capture_active(), 1) << "the open menu has the input";
  // With no further pause service call, the detach itself must take the overlay's entry off the
  // stack, or the game would stay paused with no menu left to resume it.
  recomp_overlay_detach();
  EXPECT_EQ(s_rec.detaches, 1);
  EXPECT_EQ(g_ovl_on, 0);
  EXPECT_EQ(psx_host_pause_depth(), 0);
  EXPECT_EQ(psx_host_ui_capture_active(), 0);
  EXPECT_EQ(psx_host_overlay_has_draw(), 0);
  EXPECT_EQ(psx_host_input_sink_dispatch(reinterpret_cast<const SDL_Event*>(event)), 0);
  EXPECT_EQ(psx_menu_provider_is_open(), 0);
}

// The callbacks do not act on the machine themselves: they validate, post a request and answer.
// Each part reads the answer and then the post, and clears the post so that the next part starts
// empty.
TEST_F(MenuHost, CallbacksAnswerAndPostAsTheTableSays) {
  const PsxMenuHost& host = attach();

  // Exit requests: 0 quit, 1 front end, 2 relaunch, anything else quit.
  for (const auto& [kind, posted] : {std::pair{0, 1}, {1, 2}, {2, 3}, {7, 1}}) {
    EXPECT_EQ(host.request_exit(kind), kind + 1) << "kind " << kind;
    EXPECT_EQ(g_ovl_exit.exchange(0), posted) << "kind " << kind;
  }

  // Discs: out of range, then netplay.
  const char* discs[] = {"/d/one.cue", "/d/two.cue"};
  // Disc numbers start at 1, so with two discs 0 and 3 are the nearest values out of range, and a
  // posted 0 can mean that no disc was requested.
  cdrom_disc_roster_set(discs, 2, 1);
  EXPECT_EQ(host.disc_count(), 2);
  EXPECT_EQ(host.disc_mounted(), 1);
  EXPECT_STREQ(host.disc_path(2), "/d/two.cue");
  EXPECT_EQ(host.disc_insert(0), -1);
  EXPECT_EQ(host.disc_insert(3), -1);
  EXPECT_EQ(g_ovl_disc_req.load(), 0);
  g_test_netplay = 1;
  // Netplay has its own answer, 3, apart from the -1 for a bad number, and posts nothing although
  // disc 2 exists.
  EXPECT_EQ(host.disc_insert(2), 3) << "disc changes are unavailable during netplay";
  EXPECT_EQ(g_ovl_disc_req.load(), 0);
  g_test_netplay = 0;
  EXPECT_EQ(host.disc_insert(2), 0);
  EXPECT_EQ(g_ovl_disc_req.load(), 2);
  g_ovl_disc_req = 0;

  // Mod changes: a null text, then netplay without a live host-only option.
  EXPECT_EQ(host.mod_set("pkg", "feat", nullptr, nullptr), 0);
  g_test_netplay = 1;
  EXPECT_EQ(host.mod_set("pkg", "feat", "opt", "2"), 0);
  EXPECT_EQ(host.mod_set("pkg", "feat", nullptr, "true"), 0);
  {
    // The lock ends with the braces, because g_ovl_mu is a plain std::mutex that one thread may
    // not take twice and the callbacks called next use the same posts.
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    EXPECT_TRUE(g_ovl_mod_posts.empty()) << "nothing posted during netplay";
  }
  g_test_netplay = 0;
  // An empty option name stands for the feature itself. The answer is 0 here as well as for a
  // refusal, so only the list of posts tells the two apart.
  EXPECT_EQ(host.mod_set("pkg", "feat", "", "true"), 0) << "a feature switch does not apply live";
  {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    ASSERT_EQ(g_ovl_mod_posts.size(), 1u);
    EXPECT_EQ(g_ovl_mod_posts[0].option, "");
    EXPECT_EQ(g_ovl_mod_posts[0].value, "true");
    g_ovl_mod_posts.clear();
  }
  // The first call finds no request waiting and answers 0. The second finds the first one's still
  // untaken and answers 1.
  EXPECT_EQ(host.reload_bindings(), 0);
  EXPECT_EQ(host.reload_bindings(), 1) << "the previous request flag";
  g_ovl_reload_binds = 0;

  // The launcher's vsync numbering out of the host's: -1, 0, 1, 2, 5 give 3, 2, 1, 4, 1; the players' sources.
  g_players[0].source = 2;
  g_players[1].source = 1;
  for (const auto& [host_vsync, launcher] : {std::pair{-1, 3}, {0, 2}, {1, 1}, {2, 4}, {5, 1}}) {
    {
      std::lock_guard<std::mutex> lock(g_ovl_mu);
      g_ovl_video_current.vsync = host_vsync;
    }
    static RecompLauncherCSettings ls;
    std::memset(&ls, 0, sizeof ls);
    host.launcher_settings_get(&ls);
    EXPECT_EQ(ls.vsync, launcher) << "host vsync " << host_vsync;
    EXPECT_EQ(ls.input_source[0], 2);
    EXPECT_EQ(ls.input_source[1], 1);
  }
  // SetUp does not reset the players, so the sources are put back here.
  g_players[0].source = g_players[1].source = 0;
}

// The way back from the launcher's numbers to the host's: 4 gives 2, 2 gives 0, 3 gives -1 and
// anything else gives 1. The proposal starts from the current settings, so a field the launcher
// lacks is kept.
TEST_F(MenuHost, LauncherSettingsBecomeVideoProposals) {
  struct Case {
    const char* name;
    int32_t ls_vsync, ls_fullscreen, current_fullscreen;
    int32_t vsync, fullscreen;
  } cases[] = {
      {"VRR", 4, 0, 0, 2, 0},
      {"off", 2, 0, 0, 0, 0},
      {"adaptive", 3, 0, 0, -1, 0},
      {"anything else is on", 9, 0, 0, 1, 0},
      {"fullscreen 0 is windowed", 1, 0, 2, 1, 0},
      {"fullscreen keeps the current mode", 1, 1, 2, 1, 2},
      {"fullscreen from windowed is borderless", 1, 1, 0, 1, 1},
  };
  static RecompLauncherCSettings ls;
  for (const Case& c : cases) {
    std::memset(&ls, 0, sizeof ls);
    ls.vsync = c.ls_vsync;
    ls.fullscreen = c.ls_fullscreen;
    ls.renderer = 1;
    // A 5 comes out as 1, so the field is treated as a flag and not copied.
    ls.render_thread = 5;
    PsxHostVideoSettings cur{};
    // Fullscreen has two modes in the host but is only on or off in the launcher. An "on"
    // therefore keeps mode 2 if that is current, and picks mode 1 from windowed.
    cur.fullscreen = c.current_fullscreen;
    cur.scale = 3;
    const PsxHostVideoSettings v = mh_launcher_video_proposal(cur, ls);
    EXPECT_EQ(v.vsync, c.vsync) << c.name;
    EXPECT_EQ(v.fullscreen, c.fullscreen) << c.name;
    EXPECT_EQ(v.renderer, 1) << c.name;
    EXPECT_EQ(v.render_thread, 1) << c.name;
    EXPECT_EQ(v.scale, 3) << c.name << ": fields the launcher has no say in pass through";
  }

  // Posted and applied by the pause service: VRR reaches the host's vsync.
  const PsxMenuHost& host = attach();
  std::memset(&ls, 0, sizeof ls);
  ls.vsync = 4;
  EXPECT_EQ(host.launcher_settings_apply(nullptr), 0);
  host.launcher_settings_apply(&ls);
  // Applying the post writes the host's real setting, which the fixture does not restore. The old
  // value is kept here and put back at the end, together with the baseline flag.
  const int32_t vsync_before = g_video_vsync;
  testing::internal::CaptureStdout();
  host_pause_service();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_video_vsync, 2);
  EXPECT_EQ(g_ovl_ls_pending, 0);
  g_video_vsync = vsync_before;
  g_mod_vsync_baseline_valid = 0;
}

// The answer of video_apply is a set of bits: bit 0 for a renderer change, bit 1 for a resolution,
// and bit 31 for a change during netplay. Bit 31 is the sign, so that case is tested as a negative
// number.
TEST_F(MenuHost, RestartBitsAgainstTheBootAndTheAppliedResolution) {
  const PsxMenuHost& host = attach();
  // Makes the current and the boot settings equal, so whatever bit appears comes from the proposal
  // and not from a difference that was already there.
  auto with = [](int32_t ir, uint8_t netplay) {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    g_ovl_video_current = PsxHostVideoSettings{0, 0, 1, ir, 2, 0, 0, 1000, 1};
    g_ovl_video_boot = g_ovl_video_current;
    g_ovl_netplay = netplay;
  };
  // The applied resolution has its own mutex and is set apart from the current one, so a test can
  // make the two differ.
  auto applied = [](int32_t ir) {
    std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
    g_video_res_applied_ir = ir;
    g_video_res_applied_ss = 1000;
  };
  g_video_res_live_capable = 0;

  with(-102, 1);
  applied(-102);
  PsxHostVideoSettings p{0, 0, 1, -102, 2, 0, 0, 1000, 1};
  p.fullscreen = 1;
  EXPECT_EQ(host.video_apply(&p), 0) << "a fullscreen-only change during netplay: no bit 31";
  p.fullscreen = 0;
  p.vsync = 0;
  EXPECT_LT(host.video_apply(&p), 0) << "another change during netplay sets bit 31";
  {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    // The proposal is posted despite the negative answer. A vsync of 0 shows that it is the second
    // proposal and not the one before it.
    EXPECT_EQ(g_ovl_video_pending, 1);
    EXPECT_EQ(g_ovl_video_post.vsync, 0);
  }

  with(-102, 0);
  applied(-102);
  p = PsxHostVideoSettings{0, 0, 1, -104, 2, 0, 0, 1000, 1};
  EXPECT_EQ(host.video_apply(&p) & 2, 2) << "a resolution unlike the current and the applied one";
  // Only the current resolution moves to -104; the applied one stays at -102. Matching either of
  // them is thus enough to clear the bit.
  with(-104, 0);
  EXPECT_EQ(host.video_apply(&p) & 2, 0) << "the current one already: nothing to restart for";
  p.renderer = 0;
  EXPECT_EQ(host.video_apply(&p) & 1, 1) << "a renderer change";
  EXPECT_EQ(host.video_apply(nullptr), 0);
  g_video_res_live_capable = 0;
  applied(0);
}

// The service runs between frames of requests: it takes what the callbacks posted, and calling it
// again with nothing new must change nothing.
TEST_F(MenuHost, PauseServiceTakesThePostsAndTheNetplayAtAttachRefusesThePause) {
  const PsxMenuHost& host = attach();
  // Paused only while the provider's menu is open.
  EXPECT_EQ(host.set_paused(1), 1);
  host_pause_service();
  EXPECT_EQ(psx_host_pause_depth(), 0) << "the menu is closed";
  // No second set_paused call is made. The wish posted while the menu was closed is kept, and
  // takes effect at the first service after it opens.
  s_rec.open = true;
  host_pause_service();
  EXPECT_EQ(g_ovl_pause_held, 1);
  host_pause_service();
  EXPECT_EQ(psx_host_pause_depth(), 1) << "pushed once";
  EXPECT_EQ(host.set_paused(0), 1);
  host_pause_service();
  EXPECT_EQ(psx_host_pause_depth(), 0);

  // A disc request is inserted with the menu's origin and its result logged.
  const char* discs[] = {"/nonexistent/one.cue", "/nonexistent/two.cue"};
  cdrom_disc_roster_set(discs, 2, 1);
  ASSERT_EQ(host.disc_insert(2), 0);
  testing::internal::CaptureStdout();
  host_pause_service();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tovrik: in-game menu disc 2 -> "), std::string::npos) << out;
  EXPECT_EQ(g_ovl_disc_req.load(), 0);

  // Netplay at attach: a pause is refused, an unpause is not.
  recomp_overlay_detach();
  // Set before the attach, since the netplay state seen at that moment is what decides. Letting go
  // of a pause stays allowed.
  g_test_netplay = 1;
  // Cleared so that the check in attach() proves a new hand-over and not the pointer left from the
  // first one.
  s_rec.host = nullptr;
  const PsxMenuHost& np = attach();
  EXPECT_EQ(np.netplay_active(), 1);
  EXPECT_EQ(np.set_paused(1), 0);
  EXPECT_EQ(np.set_paused(0), 1);
  g_test_netplay = 0;
}

TEST_F(MenuHost, StatusJsonHasTheFourteenMembersInOrder) {
  // One reason that is not the overlay's: pause_depth becomes 1 while paused stays 0, so the two
  // members are seen to be separate.
  ASSERT_EQ(psx_host_pause_push("debug"), 1);
  char buf[768];
  const int n = psx_debug_menu_host_json(buf, sizeof buf);
  const std::string want =
      "\"provider\":\"\",\"attached\":0,\"default_selection\":0,\"open\":0,\"paused\":0,\"pause_depth\":1,"
      "\"ui_capture\":0,\"netplay\":0,\"internal_resolution\":0,\"fullscreen\":0,\"render_thread\":0,"
      "\"frame_generation\":0,\"disc_count\":0,\"disc_mounted\":0";
  EXPECT_EQ(std::string(buf), want);
  EXPECT_EQ(n, int(want.size()));
  // Ten bytes hold nine characters and the terminator. The text is cut there and 9 is returned,
  // the length written and not the length needed.
  char tiny[10];
  EXPECT_EQ(psx_debug_menu_host_json(tiny, sizeof tiny), 9) << "the length written";
  EXPECT_EQ(std::string(tiny), "\"provider");

  // A table without most of its callbacks is still accepted. It is installed but not attached, and
  // its name holds a quote and a backslash, the two characters that would break the JSON.
  const PsxMenuProvider quoted = {2, "a\"b\\c", nullptr, rec_attach, nullptr, nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(psx_menu_set_provider(&quoted), 1);
  psx_debug_menu_host_json(buf, sizeof buf);
  EXPECT_EQ(std::string(buf).rfind("\"provider\":\"a\\\"b\\\\c\",", 0), 0u)
      << buf << ": the installed one's name, escaped";
}

// ---- Draw hooks -----------------------------------------------------------------------------------------------------
void noop_draw(int, int, void*) {}
// The count goes up after the replacement, so a 1 also proves that the setter came back while its
// own draw was still running.
void replace_self(int, int, void* user) {
  // Setting from inside the callback must not wait for the draw it runs in.
  psx_host_overlay_set_draw_cb(noop_draw, user);
  ++*static_cast<int*>(user);
}

// A setter waits for a draw on another thread, so that the caller may free the callback's data
// once it returns. On the drawing thread itself the same wait would never end.
TEST(HostDrawHooks, ASetterInsideItsDrawReturnsAtOnceAnotherThreadWaitsForTheDraw) {
  psx_host_hooks_reset_for_test();
  int calls = 0;
  psx_host_overlay_set_draw_cb(replace_self, &calls);
  psx_host_overlay_draw(16, 16);
  EXPECT_EQ(calls, 1);
  // This draw reaches noop_draw, which leaves the count alone.
  psx_host_overlay_draw(16, 16);
  EXPECT_EQ(calls, 1) << "the replacement runs from the next draw";

  // A draw held on a latch on one thread; the setter on another returns only after the draw ends. The same for the
  // HUD hook.
  struct Hook {
    // One row for each hook, so both go through the same steps. The members are plain function
    // pointers, which only lambdas without captures convert to.
    const char* name;
    void (*install)(std::atomic<int>*);
    void (*draw)();
    void (*clear)();
  };
  // Static, so that those lambdas can use it without capturing it. 0 is idle, 1 means a draw is
  // inside the callback, and 2 lets it leave.
  static std::atomic<int> latch{0};
  const Hook hooks[] = {
      {"overlay",
       [](std::atomic<int>*) {
         psx_host_overlay_set_draw_cb([](int, int, void*) {
           latch = 1;
           while (latch.load() == 1) std::this_thread::yield();
         }, nullptr);
       },
       [] { psx_host_overlay_draw(8, 8); }, [] { psx_host_overlay_set_draw_cb(nullptr, nullptr); }},
      {"HUD",
       [](std::atomic<int>*) {
         psx_host_set_hud_draw_cb([](void*, int, int) {
           latch = 1;
           while (latch.load() == 1) std::this_thread::yield();
         }, nullptr);
       },
       [] { psx_host_hud_draw(8, 8); }, [] { psx_host_set_hud_draw_cb(nullptr, nullptr); }},
  };
  for (const Hook& h : hooks) {
    latch = 0;
    h.install(&latch);
    // The wait for 1 after this line makes sure the draw is inside the callback before the setter
    // starts. Otherwise the setter might find nothing to wait for.
    std::thread drawer(h.draw);
    while (latch.load() != 1) std::this_thread::yield();
    std::atomic<bool> returned{false};
    std::thread setter([&] {
      h.clear();
      returned = true;
    });
    // Time for a setter that does not wait to return. On a slow machine the pause may hide such an
    // error, but it cannot make a correct setter fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // An EXPECT, since leaving the function here would destroy two threads that are still joinable
    // and end the program.
    EXPECT_FALSE(returned.load()) << h.name << ": the setter waits while the old callback draws";
    // Must come before the joins: the drawer spins until the latch leaves 1, and the setter waits
    // for the drawer.
    latch = 2;
    drawer.join();
    setter.join();
    EXPECT_TRUE(returned.load()) << h.name;
  }
  // This test has no fixture to clean up after it, so it clears the hooks itself at both ends.
  psx_host_hooks_reset_for_test();
}

}  // namespace
