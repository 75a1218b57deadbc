// Host events pushed into SDL's queue (SDL_PushEvent) and drained as the host frame drains them: a key bound to
// both quick actions, held volume and fullscreen keys, the window's close; and the in-game menu's exit requests.
#include <SDL.h>

#include "host/frame/frame_fixture.h"
#include "host/host_frame.h"
#include "host/host_hooks.h"
#include "host/host_state.h"
#include "host/menu_host.h"
#include "host/osd.h"
#include "host/startup_fixture.h"
#include "input/host_hotkeys.h"
#include "state/savestate.h"
#include "support/test_tmp.h"

using namespace frametest;

namespace {

// Pushes made-up events into SDL's queue, drains them with drain_host_events and checks what came
// of them through the notices, the savestate status and the volume. The fixture brings SDL up
// before it loads the key map, and loads the default bindings again on both sides of a case so
// that a test's own bindings do not reach the next one. Cases that end the process run in a
// death-test child, where the exit code is the result.
class HostEvents : public SdlVideo {
 protected:
  void SetUp() override {
    SdlVideo::SetUp();
    host_keymap_load(nullptr);  // the defaults
  }
  void TearDown() override {
    host_keymap_load(nullptr);
    SdlVideo::TearDown();
  }
};

// The repeat flag is what tells a held key from a fresh press. A failed ASSERT returns from
// push_key alone; the calling case runs on.
void push_key(int32_t key, int scancode, uint16_t mod, bool repeat) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_Scancode(scancode);
  e.key.keysym.mod = mod;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

TEST_F(HostEvents, AKeyOnBothQuickActionsSubmitsNothing) {
  const std::filesystem::path ini = tovrik_test_dir() / "config.ini";
  host_test::write_file(ini, "[KeyMap]\nQuickSave = F5\nQuickLoad = F5\n");
  host_keymap_load(ini.string().c_str());
  push_key(SDLK_F5, SDL_SCANCODE_F5, 0, false);
  EXPECT_TRUE(drain_host_events());
  // SetUp moved the notice baseline, so a count of 1 means one report for the key press, not one
  // per action.
  EXPECT_EQ(notice_shown(), "Quick save/load bindings conflict");
  EXPECT_EQ(notices_pushed(), 1);
  EXPECT_EQ(g_psx_savestate_pending, 0) << "nothing queued";
  host_keymap_load(nullptr);
  // The defaults: Shift+F5 loads and F5 saves the quick slot 12, each queued for the safe point.
  savestate_reset_for_test();
  savestate_configure(tovrik_test_dir().string().c_str(), 0x1234, 0x80010000u, "", 0);
  const uint8_t image[4] = {1, 2, 3, 4};
  // Fills slot 12 beforehand, because the load round comes first.
  ASSERT_EQ(savestate_write_slot(12, image, sizeof image), 1);
  PsxSavestateStatus st{};
  // The second value doubles as the expected last_op: 1 for a load, 0 for a save.
  for (const auto& [mod, load] : {std::pair<uint16_t, int>{KMOD_LSHIFT, 1}, {0, 0}}) {
    push_key(SDLK_F5, SDL_SCANCODE_F5, mod, false);
    EXPECT_TRUE(drain_host_events());
    savestate_get_status(&st);
    EXPECT_EQ(g_psx_savestate_pending, 1) << "load " << load;
    EXPECT_EQ(st.last_op, load);
    EXPECT_EQ(st.last_slot, 12);
    // Drops the request just queued, so that the pending flag of the next round can come from that
    // round's key alone.
    savestate_reset_for_test();
    savestate_configure(tovrik_test_dir().string().c_str(), 0x1234, 0x80010000u, "", 0);
  }
  savestate_reset_for_test();
}

TEST_F(HostEvents, HeldVolumeKeysRepeatHeldFullscreenTogglesOnce) {
  std::string error;
  ASSERT_TRUE(open_presenter(640, 480, &error)) << error;
  host_volume_set(50);
  push_key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, false);
  push_key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, true);
  push_key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, true);
  // A repeat without a first press still counts as a step: 50 + 3 x 5 - 5 = 60.
  push_key(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0, true);
  EXPECT_TRUE(drain_host_events());
  EXPECT_EQ(host_volume_get(), 60) << "50, three steps up with the repeats, one down";
  // Starts the count again, so that notices from the volume keys do not mix with the fullscreen
  // toggle's.
  clear_notices();
  push_key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, false);
  push_key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, true);
  push_key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, true);
  EXPECT_TRUE(drain_host_events());
  EXPECT_EQ(notices_pushed(), 1) << "one toggle for a held key";
  EXPECT_TRUE(notice_shown() == "Fullscreen" || notice_shown() == "Fullscreen change failed") << notice_shown();
}

TEST_F(HostEvents, WindowCloseEndsTheRunInOrder) {
  // exit(3) is reached if the drain returns, so status 0 shows that the quit event itself ended
  // the process.
  EXPECT_EXIT(
      {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        drain_host_events();
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HostMenuRequests, ExitRequestsOfTheInGameMenu) {
  g_ovl_on = 1;
  EXPECT_EXIT(
      {
        g_ovl_exit = 1;
        host_pause_service();
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "")
      << "quit: the orderly shutdown, then 0";
  // What the first child wrote to g_ovl_exit never reaches this process; the second child sets its
  // own request.
  EXPECT_EXIT(
      {
        g_main_argc = 0;
        g_main_argv = nullptr;  // nothing to start again
        g_ovl_exit = 3;
        host_pause_service();
        std::exit(3);
      },
      ::testing::ExitedWithCode(1), "tovrik: relaunch failed \\(")
      << "a relaunch that did not start is a failure";
  g_ovl_on = 0;
}

}  // namespace
