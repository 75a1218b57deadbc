// The host's pause loops run in this program on SDL's offscreen video, with player 1 on an SDL2 virtual game
// controller, the keyboard held through the input layer's state seam, events put in SDL's queue and the loops'
// stepped clock, which also plays the player's part: each reading moves 10 ms on and runs the case's script. The
// save-state menu's keys, pad repeat, submissions and refusals with the post-load input guard and what the guest's
// pad sees; the save and load notices; a load during a 24-bit movie; the rewind browser driven by the real
// navigation; the headless loops. Netplay answers from this program's own flag (netplay_flag.h). Test thread only.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "core/psx_sched.h"
#include "gpu/gpu.h"
#include "host/host_frame.h"
#include "host/menu/netplay_flag.h"
#include "host/host_hooks.h"
#include "host/host_state.h"
#include "host/menu_host.h"
#include "host/osd.h"
#include "host/pause_loops.h"
#include "input/host_hotkeys.h"
#include "input/input_config.h"
#include "input/input_sdl.h"
#include "input/keybinds.h"
#include "input/pad_pipeline.h"
#include "input/player_devices.h"
#include "input/sio.h"
#include "input/sio_internal.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/savestate_menu.h"
#include "state/state_machine.h"
#include "support/test_tmp.h"

namespace {

// SDL gamepad buttons and PlayStation pad bits (active low).
enum : int { kSouth = 0, kEast = 1, kBack = 4, kDpRight = 14, kDpLeft = 13 };
constexpr uint16_t kPadCross = 1u << 14;

// ---- The stepped clock and the case's script ----------------------------------------------------------------------
uint32_t s_now = 100000, s_start = 0;
std::function<void(uint32_t)> s_script;
uint32_t stepped_clock() {
  s_now += 10;
  if (s_script) s_script(s_now - s_start);
  return s_now;
}

uint8_t s_keys[kInputScancodeCount];
const InputSdlDeviceState kKeyboard = {[]() -> const uint8_t* { return s_keys; }, []() -> uint32_t { return 0; }};

void push_key(int32_t sym, int scancode, bool down, uint16_t mod = 0, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = SDL_Scancode(scancode);
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

std::string shown() {
  char text[64] = "";
  host_osd_notification(text, sizeof text, nullptr);
  return text;
}

class PauseLoops : public ::testing::Test {
 public:
  SDL_Joystick* pad = nullptr;

  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    std::memset(s_keys, 0, sizeof s_keys);
    input_sdl_set_device_state(&kKeyboard);
    host_loop_set_clock(stepped_clock);
    s_script = nullptr;
    s_start = s_now;
    g_test_netplay = 0;
    g_headless = false;
    host_keymap_load(nullptr);
    host_osd_reset_for_test();
    host_osd_set_clock(+[]() -> uint32_t { return s_now; });
    testing::internal::CaptureStdout();
    load_input_config_in(tovrik_test_dir());
    testing::internal::GetCapturedStdout();

    // Player 1 on a virtual game controller with SDL's standard layout.
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = "pause loop pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    ASSERT_GE(index, 0) << SDL_GetError();
    pad = SDL_JoystickOpen(index);
    ASSERT_NE(pad, nullptr);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    SDL_GameControllerUpdate();
    g_players[0].source = 2;
    g_players[0].device[0] = 0;
    testing::internal::CaptureStdout();
    refresh_player_devices();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(g_players[0].gamepad, nullptr);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    savestate_reset_for_test();
    savestate_configure(tovrik_test_dir().string().c_str(), 0x1234, 0x80010000u, "", 0);
    psx_hle_scheduler_set_default(1);
    savestate_menu_open = false;
    savestate_menu_slot = 0;
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
  }
  void TearDown() override {
    s_script = nullptr;
    close_player(g_players[0]);
    g_players[0].source = 0;
    if (pad) {
      const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
      SDL_JoystickClose(pad);
      for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    savestate_set_title_blocked(0);
    savestate_reset_for_test();
    savestate_menu_open = false;
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    host_loop_set_clock(nullptr);
    host_osd_set_clock(nullptr);
    input_sdl_set_device_state(nullptr);
    SDL_Quit();
  }
  void button(int b, bool down) {
    SDL_JoystickSetVirtualButton(pad, b, down ? 1 : 0);
    SDL_GameControllerUpdate();
  }
  // Opens the menu as its key does and runs its loop until it closes; the script acts at each clock reading.
  void run_menu(std::function<void(uint32_t)> script, int32_t key = SDLK_F7) {
    s_start = s_now;
    s_script = std::move(script);
    savestate_menu_toggle(key);
    ASSERT_TRUE(savestate_menu_open);
    savestate_menu_host_pause_loop();
    s_script = nullptr;
  }
  void write_slot(int slot) {
    const uint8_t image[4] = {1, 2, 3, 4};
    ASSERT_EQ(savestate_write_slot(slot, image, sizeof image), 1);
  }
};

TEST_F(PauseLoops, SaveStateMenuKeysSelectCloseAndIgnoreTheHeldOpenKey) {
  // F7 still held after it opened the menu: its repeats and a stray press do nothing; released and pressed again
  // it closes the menu. "4" selects slot 3 on the way.
  bool open_while_held = false;
  int slot_while_held = -1;
  run_menu([&](uint32_t t) {
    if (t == 10) {
      push_key(SDLK_F7, SDL_SCANCODE_F7, true, 0, true);
      push_key(SDLK_F7, SDL_SCANCODE_F7, true);
    } else if (t == 100) {
      open_while_held = savestate_menu_open;
      slot_while_held = savestate_menu_slot;
      push_key('4', SDL_SCANCODE_4, true);
      push_key(SDLK_F7, SDL_SCANCODE_F7, false);
    } else if (t == 200) {
      EXPECT_EQ(savestate_menu_slot, 3);
      int open = 0, slot = -1;
      psx_savestate_menu_get_state(&open, &slot, nullptr);
      EXPECT_EQ(open, 1);
      EXPECT_EQ(slot, 3) << "the menu image shows the selection";
      push_key(SDLK_F7, SDL_SCANCODE_F7, true);
    } else if (t > 2000) {
      savestate_menu_close();  // a failed case must not hang
    }
  });
  EXPECT_TRUE(open_while_held);
  EXPECT_EQ(slot_while_held, 0);
  EXPECT_FALSE(savestate_menu_open);
  EXPECT_EQ(shown(), "Save states closed");
  EXPECT_LT(s_now - s_start, 400u) << "closed by the second F7";

  // The number row: "1".."9", "0", "-", "=" select 0..11; Escape closes.
  const struct {
    int32_t sym;
    int scancode, slot;
  } keys[] = {{'1', SDL_SCANCODE_1, 0}, {'9', SDL_SCANCODE_9, 8}, {'0', SDL_SCANCODE_0, 9},
              {'-', SDL_SCANCODE_MINUS, 10}, {'=', SDL_SCANCODE_EQUALS, 11}};
  for (const auto& k : keys) {
    run_menu([&](uint32_t t) {
      if (t == 10) push_key(k.sym, k.scancode, true);
      if (t == 60) push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true);
      if (t > 2000) savestate_menu_close();
    });
    EXPECT_EQ(savestate_menu_slot, k.slot) << "key " << char(k.sym);
  }
}

TEST_F(PauseLoops, HeldPadRightStepsAtOnceThenEvery160Ms) {
  savestate_menu_slot = 11;
  std::vector<std::pair<uint32_t, int>> steps;
  int last = 11;
  run_menu([&](uint32_t t) {
    if (t == 50) button(kDpRight, true);
    if (savestate_menu_slot != last) {
      last = savestate_menu_slot;
      steps.emplace_back(t, last);
    }
    if (t == 600) {
      button(kDpRight, false);
      push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true);
    }
    if (t > 2000) savestate_menu_close();
  });
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps[0].second, 0) << "11 + 1 wraps to 0";
  EXPECT_LE(steps[0].first, 90u) << "the first step comes with the press";
  EXPECT_EQ(steps[1].second, 1);
  EXPECT_EQ(steps[1].first - steps[0].first, 160u);
  EXPECT_EQ(steps[2].second, 2);
  EXPECT_EQ(steps[2].first - steps[1].first, 160u);
  EXPECT_EQ(steps.back().second, int(steps.size()) - 1) << "one slot a step";

  // Left from slot 0 wraps to 11.
  savestate_menu_slot = 0;
  run_menu([&](uint32_t t) {
    if (t == 20) push_key(SDLK_LEFT, SDL_SCANCODE_LEFT, true);
    if (t == 100) push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true);
    if (t > 2000) savestate_menu_close();
  });
  EXPECT_EQ(savestate_menu_slot, 11);
}

TEST_F(PauseLoops, SubmissionsFromTheMenu) {
  // Return on the empty slot 3: the notice, the menu stays open.
  savestate_menu_slot = 3;
  bool open_after_empty = false;
  std::string notice_after_empty;
  run_menu([&](uint32_t t) {
    if (t == 20) push_key(SDLK_RETURN, SDL_SCANCODE_RETURN, true);
    if (t == 100) {
      open_after_empty = savestate_menu_open;
      notice_after_empty = shown();
      push_key(SDLK_RETURN, SDL_SCANCODE_RETURN, true, KMOD_LSHIFT);
    }
    if (t > 2000) savestate_menu_close();
  });
  EXPECT_TRUE(open_after_empty);
  EXPECT_EQ(notice_after_empty, "Slot 4 is empty");
  // Shift+Return saved: queued for the safe point, the menu closed without the "closed" notice.
  PsxSavestateStatus st{};
  savestate_get_status(&st);
  EXPECT_EQ(g_psx_savestate_pending, 1);
  EXPECT_EQ(st.last_op, 0);
  EXPECT_EQ(st.last_slot, 3);
  EXPECT_FALSE(savestate_menu_open);
  EXPECT_EQ(shown(), "Slot 4 is empty");
  psx_frontend_on_savestate_notify(0, 3, 1);
  EXPECT_EQ(shown(), "Saved slot 4");
  savestate_reset_for_test();
  savestate_configure(tovrik_test_dir().string().c_str(), 0x1234, 0x80010000u, "", 0);

  // A blocked title: the reason on the menu, refusals as notices, nothing queued.
  savestate_set_title_blocked(1);
  int has_reason = 0;
  run_menu([&](uint32_t t) {
    if (t == 10) {
      psx_savestate_menu_get_state(nullptr, nullptr, &has_reason);
      push_key('s', SDL_SCANCODE_S, true);
    }
    if (t == 60) push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true);
    if (t > 2000) savestate_menu_close();
  });
  EXPECT_EQ(has_reason, 1) << "SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE";
  EXPECT_EQ(g_psx_savestate_pending, 0);
  savestate_set_title_blocked(0);
  int reason_after = 1;
  psx_savestate_menu_get_state(nullptr, nullptr, &reason_after);
  savestate_menu_toggle(SDLK_F7);
  psx_savestate_menu_get_state(nullptr, nullptr, &reason_after);
  EXPECT_EQ(reason_after, 0) << "the reason follows the block";
  savestate_menu_open = false;

  // Notices from the savestate layer's callbacks.
  const struct {
    int op, slot, ok;
    const char* text;
  } notices[] = {{0, 5, 0, "Save failed slot 6"}, {1, 12, 1, "Quick loaded"}, {1, 0, 0, "Load failed slot 1"},
                 {0, 12, 0, "Quick save failed"}};
  for (const auto& n : notices) {
    psx_frontend_on_savestate_notify(n.op, n.slot, n.ok);
    EXPECT_EQ(shown(), n.text);
  }
  psx_frontend_on_savestate_refused(1, 2, "Save states require a verified content plan");
  EXPECT_EQ(shown(), "Save states require a verified content plan");
}

// The keys the menu takes by their press are the menu's alone for that press, also on a keyboard player whose pad
// has them bound: S is Circle there. With saving refused (a blocked title) S leaves the menu open with the refusal,
// never closed as Circle would close it ("Save states closed"); once S is up the pad has Circle back.
TEST_F(PauseLoops, AKeyTheMenuTakesIsNotAlsoTheKeyboardPads) {
  g_players[0].source = 1;
  savestate_set_title_blocked(1);
  bool open_while_held = false;
  std::string notice_while_held;
  run_menu([&](uint32_t t) {
    if (t == 10) push_key('s', SDL_SCANCODE_S, true);
    // The key reads held from the pass that took its press on, as SDL's state follows the events it pumps.
    if (t > 10 && t < 200 && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN) == 0)
      s_keys[SDL_SCANCODE_S] = 1;
    if (t == 200) {
      open_while_held = savestate_menu_open;
      notice_while_held = shown();
      s_keys[SDL_SCANCODE_S] = 0;
      push_key('s', SDL_SCANCODE_S, false);
    }
    if (t == 300) push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true);
    if (t > 2000) savestate_menu_close();
  });
  EXPECT_TRUE(open_while_held) << "S held is not Circle";
  EXPECT_EQ(notice_while_held, "Save states are unavailable in this game mode");
  s_keys[SDL_SCANCODE_S] = 1;
  EXPECT_EQ(psx_keybinds_pad_word(s_keys, 1), 0xDFFF) << "pressed again outside the menu, S is Circle";
}

TEST_F(PauseLoops, ALoadConfirmedWithCrossKeepsCrossFromTheGuestUntilReleased) {
  write_slot(2);
  savestate_menu_slot = 2;
  uint32_t pressed_at = 0;
  run_menu([&](uint32_t t) {
    if (t == 40) {
      button(kSouth, true);
      pressed_at = s_now;
    }
    if (t > 2000) savestate_menu_close();
  });
  PsxSavestateStatus st{};
  savestate_get_status(&st);
  ASSERT_EQ(g_psx_savestate_pending, 1) << "the load is queued";
  EXPECT_EQ(st.last_op, 1);
  EXPECT_FALSE(savestate_menu_open);

  // Cross stays held: the guard holds past its 90 ms minimum, and the guest's pad shows nothing.
  auto guest_buttons = [] {
    sample_pad_into_sio(-1);
    return g_pad.buttons[0];
  };
  const uint32_t armed = s_now;
  for (uint32_t dt : {50u, 300u, 690u}) {
    s_now = armed + dt - 10;
    EXPECT_EQ(savestate_input_guard_active(), 1) << dt << " ms";
  }
  s_now = armed + 300 - 10;
  EXPECT_EQ(guest_buttons(), 0xFFFF) << "no Cross for the guest while the guard holds";
  s_now = armed + 700;
  EXPECT_EQ(savestate_input_guard_active(), 0) << "never beyond 700 ms";
  EXPECT_EQ(guest_buttons() & kPadCross, 0) << "Cross reaches the guest after the guard";
  EXPECT_GT(pressed_at, 0u);

  // Released at 200 ms: the guard ends then.
  savestate_input_guard_arm();
  const uint32_t again = s_now;
  s_now = again + 200 - 10;
  EXPECT_EQ(savestate_input_guard_active(), 1);
  button(kSouth, false);
  EXPECT_EQ(savestate_input_guard_active(), 0);
  // Before 90 ms nothing held still guards.
  savestate_input_guard_arm();
  s_now += 40;
  EXPECT_EQ(savestate_input_guard_active(), 1);
}

TEST_F(PauseLoops, ALoadDuringA24BitMovieDoesNotBlankItsNextFrames) {
  gpu_init();
  gpu_write_gp1(0x08000011);  // 320 wide, NTSC, 24-bit
  gpu_write_gp1(0x03000000);
  ASSERT_NE(gpu_display_is_depth24(), 0);
  s_d24_saw_gap = 1;
  s_d24_prev_mdec = 0;
  psx_frontend_on_savestate_loaded();
  for (int frame = 0; frame < 2; ++frame) {
    depth24_cutover_step(1, 1, 1);
    EXPECT_EQ(s_d24_cutover_blank, 0) << "movie frame " << frame;
  }
  EXPECT_TRUE(s_force_present_after_load) << "the first frame after a load is presented";
  // Without the load the same movie start blanks two frames (the cut-over from a gap).
  s_d24_saw_gap = 1;
  s_d24_prev_mdec = 0;
  depth24_cutover_step(1, 1, 1);
  EXPECT_EQ(s_d24_cutover_blank, 2);
  s_d24_cutover_blank = 0;
  const uint32_t epoch = psx_fmv_timeline_epoch();
  psx_frontend_on_rb_snap_loaded();
  EXPECT_EQ(psx_fmv_timeline_epoch(), epoch + 1);
}

// ---- Rewind navigation on the real browser -------------------------------------------------------------------------
class RewindNav : public PauseLoops {
 protected:
  void SetUp() override {
    PauseLoops::SetUp();
    st::boot_machine();
    setenv("PSX_REWIND", "1", 1);
    setenv("PSX_REWIND_INTERVAL", "1", 1);
    psx_rewind_reset_for_test();
    testing::internal::CaptureStderr();
    psx_rewind_configure(st::kBios, st::kEntry);
    testing::internal::GetCapturedStderr();
    for (int i = 0; i < 3; ++i) {
      psx_rewind_note_frame();
      psx_rewind_poll(&st::g_ctx, 0x80012340u);
    }
    ASSERT_EQ(psx_rewind_snap_count(), 3);
  }
  void TearDown() override {
    psx_rewind_reset_for_test();
    unsetenv("PSX_REWIND");
    unsetenv("PSX_REWIND_INTERVAL");
    PauseLoops::TearDown();
  }
};

TEST_F(RewindNav, PadKeysAndStickMoveAcceptAndCancel) {
  enum Want { kLeft, kAccept, kCancel };
  struct Case {
    const char* name;
    std::function<void(PauseLoops&, SDL_Joystick*, bool)> hold;
    Want want;
  } cases[] = {
      {"pad Left", [](PauseLoops& f, SDL_Joystick*, bool on) { f.button(kDpLeft, on); }, kLeft},
      {"Left arrow", [](PauseLoops&, SDL_Joystick*, bool on) { s_keys[SDL_SCANCODE_LEFT] = on; }, kLeft},
      {"stick X -16001",
       [](PauseLoops&, SDL_Joystick* p, bool on) {
         SDL_JoystickSetVirtualAxis(p, SDL_CONTROLLER_AXIS_LEFTX, on ? -16001 : 0);
         SDL_GameControllerUpdate();
       },
       kLeft},
      {"Cross", [](PauseLoops& f, SDL_Joystick*, bool on) { f.button(kSouth, on); }, kAccept},
      {"Return held", [](PauseLoops&, SDL_Joystick*, bool on) { s_keys[SDL_SCANCODE_RETURN] = on; }, kAccept},
      {"Circle", [](PauseLoops& f, SDL_Joystick*, bool on) { f.button(kEast, on); }, kCancel},
      {"Select", [](PauseLoops& f, SDL_Joystick*, bool on) { f.button(kBack, on); }, kCancel},
      {"R3", [](PauseLoops& f, SDL_Joystick*, bool on) { f.button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, on); }, kCancel},
      {"Escape held", [](PauseLoops&, SDL_Joystick*, bool on) { s_keys[SDL_SCANCODE_ESCAPE] = on; }, kCancel},
  };
  for (const Case& c : cases) {
    if (psx_rewind_is_open()) psx_rewind_toggle();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    rewind_poll_nav(s_now);  // the browser takes what is held at opening as held: nothing is
    c.hold(*this, pad, true);
    rewind_poll_nav(s_now += 20);
    c.hold(*this, pad, false);
    rewind_poll_nav(s_now += 20);
    switch (c.want) {
      case kLeft:
        EXPECT_EQ(psx_rewind_selected(), 1) << c.name;
        EXPECT_TRUE(psx_rewind_is_open()) << c.name;
        break;
      case kAccept:
        EXPECT_EQ(psx_rewind_load_pending(), 1) << c.name;
        break;
      case kCancel:
        EXPECT_FALSE(psx_rewind_is_open()) << c.name;
        EXPECT_EQ(psx_rewind_load_pending(), 0) << c.name;
        break;
    }
    psx_rewind_reset_for_test();
    testing::internal::CaptureStderr();
    psx_rewind_configure(st::kBios, st::kEntry);
    testing::internal::GetCapturedStderr();
    for (int i = 0; i < 3; ++i) {
      psx_rewind_note_frame();
      psx_rewind_poll(&st::g_ctx, 0x80012340u);
    }
  }
}

TEST_F(RewindNav, HeadlessLoopsPresentNothing) {
  // The rewind loop headless: the held keys still navigate (Left, then Escape), nothing is presented, so the panel
  // never starts to slide in.
  g_headless = true;
  ASSERT_EQ(psx_rewind_toggle(), 1);
  s_start = s_now;
  s_script = [](uint32_t t) {
    s_keys[SDL_SCANCODE_LEFT] = t >= 30 && t < 60;
    s_keys[SDL_SCANCODE_ESCAPE] = t >= 100;
  };
  rewind_host_pause_loop();
  s_script = nullptr;
  s_keys[SDL_SCANCODE_ESCAPE] = 0;
  EXPECT_FALSE(psx_rewind_is_open());
  EXPECT_EQ(psx_rewind_selected(), 1);
  EXPECT_EQ(psx_rewind_slide(), 0.0f) << "no frozen-frame present ran";

  // The host pause loop headless: a pause that a menu provider ends after three passes.
  static int passes = 0;
  passes = 0;
  static const PsxMenuProvider closing = {
      2, "closing", nullptr, nullptr, nullptr, [](void*) { return ++passes < 3 ? 1 : 0; }, nullptr, nullptr, nullptr};
  ASSERT_EQ(psx_host_pause_push("overlay"), 1);
  g_ovl = &closing;
  g_ovl_on = g_ovl_pause_held = 1;
  g_ovl_pause_wanted = 1;
  host_pause_loop();
  g_ovl = nullptr;
  g_ovl_on = 0;
  g_ovl_pause_wanted = 0;
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(psx_host_pause_depth(), 0);
  g_headless = false;
}

}  // namespace
