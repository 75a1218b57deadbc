// The controller page's tables in the views' own set-up (support/views_frame.h): the page drawn with the frame
// loop's order of a frame (gamepads polled, the capture's per-frame check, then the page), SDL2 virtual pads the
// launcher's input polling opens, and key events handed to the real capture routing. Texts are read back from the
// draw data, results from the model and its binding stores. Test thread only.
#include <SDL.h>

#include <cmath>
#include <cstring>

#include "controller_cards.h"
#include "launcher_binds.h"
#include "launcher_players.h"
#include "pad_labels.h"
#include "support/views_frame.h"
#include "support/virtual_pad.h"

using namespace views_test;

namespace {

class ControllerCases : public ViewsFrame {
 protected:
  void SetUp() override {
    ViewsFrame::SetUp();
    // The page's window is hidden and never has the focus, which SDL would otherwise take as a reason to ignore pads.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // Tall enough that the whole page is drawn unclipped, shortcuts card included.
    win_size_ = ImVec2(1100, 2400);
    info_.platform_label = "PLAYSTATION";
  }
  void TearDown() override {
    launcher_model_cancel_capture(m_.get());
    binding_automap_cancel();
    launcher_input_shutdown();
    if (pad_) SDL_JoystickClose(pad_);
    ViewsFrame::TearDown();
  }
  // One frame as the frame loop orders it: the pads polled and the capture's check before the page draws. Events
  // the pads raise are dropped: a pad that reports its D-pad only as held state sends none.
  void view() override {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    launcher_views::g_pad_count = launcher_input_poll(launcher_views::g_pads, LAUNCHER_MAX_OPEN_PADS, 0);
    capture_frame(m_.get());
    draw_controller_config_view(m_.get(), theme_);
  }
  // A virtual pad, opened by the launcher's poll and given to player `p` by its GUID.
  void pad_player(int p) {
    const int index = attach_test_pad(0x201);
    ASSERT_GE(index, 0) << SDL_GetError();
    pad_ = SDL_JoystickOpen(index);
    ASSERT_NE(pad_, nullptr) << SDL_GetError();
    show();
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(pad_), guid, sizeof guid);
    launcher_model_set_source(m_.get(), p, 2, uint32_t(SDL_JoystickInstanceID(pad_)), "Tovrik test pad", guid);
    launcher_binds_apply_psx_pad_profile(m_.get(), p);
    launcher_binds_refresh(m_.get());
  }
  void set_button(int b, bool down) { SDL_JoystickSetVirtualButton(pad_, b, down ? 1 : 0); }
  void set_axis(int a, int v) { SDL_JoystickSetVirtualAxis(pad_, a, Sint16(v)); }
  // A key as SDL reports it, through the capture routing.
  void key(SDL_Scancode sc) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    capture_route_event(m_.get(), e);
  }
  // Frames for `seconds` of ImGui time.
  void run_for(double seconds) {
    for (int i = 0; i < int(seconds * 60.0); ++i) pass([&] { view(); }, ImVec2(-1000, -1000), false);
  }
  // Presses the right button at the run reading `label`; false when none was drawn.
  bool right_click(const std::string& label) {
    const std::vector<DrawnText> now = show();
    const DrawnText* t = exact_text(now, label);
    if (!t) return false;
    const ImVec2 at(t->cx(), t->cy());
    pass([&] { view(); }, at, false);
    button_ = 1;
    pass([&] { view(); }, at, true);
    button_ = 0;
    pass([&] { view(); }, at, false);
    return true;
  }
  // Presses the run that reads exactly `label` (a longer text holding it does not count).
  bool press_exact(const std::string& label) {
    const std::vector<DrawnText> now = show();
    const DrawnText* t = exact_text(now, label);
    if (!t) return false;
    const ImVec2 at(t->cx(), t->cy());
    show(&at);
    return true;
  }
  const DrawnText* line(const std::vector<DrawnText>& runs, const std::string& text) { return find_text(runs, text); }
  // The card's status line: the last text in the warning colour (key cells bound twice come before it).
  std::string status(const std::vector<DrawnText>& runs) {
    std::string last;
    for (const DrawnText& r : runs)
      if (r.col == u32(theme_.amber)) last = r.text;
    return last;
  }
  LauncherModel* m() { return m_.get(); }
  SDL_Joystick* pad_ = nullptr;
};

const char* const kWalk[5] = {"Up", "Down", "Left", "Right", "L-Stick Up"};

}  // namespace

// The keyboard table: the saved notice's 2.5 s, right-click clearing only with no capture listening, the Map All
// walk's order and suffix, and a capture index past the buttons.
TEST_F(ControllerCases, KeyboardTableNoticeClearingAndMapAll) {
  init(info_);
  launcher_model_set_source(m(), 0, 1, 0, nullptr, nullptr);
  launcher_binds_refresh(m());

  // Saved notice: shown at once, restarted by a second press, gone 2.5 s after the last.
  ASSERT_TRUE(press("Save Profile"));
  EXPECT_NE(line(show(), "Input Profile Saved!"), nullptr);
  run_for(2.0);
  ASSERT_TRUE(press("Save Profile"));
  run_for(1.5);
  EXPECT_NE(line(show(), "Input Profile Saved!"), nullptr) << "the second press did not restart the notice";
  run_for(1.2);
  EXPECT_EQ(line(show(), "Input Profile Saved!"), nullptr);

  // Right-click clearing: not while another capture listens, then the slot alone.
  launcher_binds_set_button_slot(m(), 1, 6, 0, SDL_SCANCODE_KP_7);
  launcher_binds_set_button_slot(m(), 1, 6, 1, SDL_SCANCODE_KP_8);
  const std::string kp7 = m()->key_label[0][6], kp8 = m()->key_label_alt[0][6];
  ASSERT_FALSE(kp7.empty());
  launcher_model_begin_capture_slot(m(), 0, 1);
  ASSERT_TRUE(right_click(kp7));
  EXPECT_EQ(m()->key_label[0][6], kp7) << "cleared while a capture listened";
  launcher_model_cancel_capture(m());
  ASSERT_TRUE(right_click(kp7));
  EXPECT_TRUE(!m()->key_label[0][6][0] || std::strcmp(m()->key_label[0][6], "(unbound)") == 0) << m()->key_label[0][6];
  EXPECT_EQ(m()->key_label_alt[0][6], kp8) << "the other slot was cleared too";

  // Map All: each key moves the walk to the next button of the table's order, the line ending in the suffix.
  ASSERT_TRUE(press("Map All Bindings"));
  const SDL_Scancode keys[5] = {SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4, SDL_SCANCODE_F5};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(kWalk[i]);
    const std::string s = status(show());
    EXPECT_EQ(s, squeeze(std::string("Map a key to ") + kWalk[i] + " (Esc cancels, Backspace unbinds) \u2014 Map All"));
    key(keys[i]);
  }
  EXPECT_STREQ(m()->key_label[0][16], SDL_GetScancodeName(SDL_SCANCODE_F5)) << "L-Stick Up";
  key(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(m()->capturing, 0);

  // A capture index past the 24 buttons names "?".
  m()->capturing = 1;
  m()->capture_button = 24;
  EXPECT_EQ(status(show()), squeeze("Map a key to ? (Esc cancels, Backspace unbinds)"));
  m()->capturing = 0;
}

// The gamepad table: a stick still pushed at the click keeps the capture waiting until the pad is at rest, and a
// D-pad held while Up is captured binds from the held state, without any event.
TEST_F(ControllerCases, GamepadCaptureWaitsForReleaseAndBindsAHeldDpad) {
  init(info_);
  pad_player(0);
  std::vector<DrawnText> t = show();
  ASSERT_NE(line(t, "GAMEPAD BINDINGS - PLAYER 1"), nullptr) << all_texts(t);

  set_axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
  const DrawnText* cross = exact_text(t, "Cross");
  ASSERT_NE(cross, nullptr);
  // Cross's cell: the nearest text to the right of its name on its row.
  const DrawnText* cell = nullptr;
  for (const DrawnText& r : t)
    if (std::abs(r.cy() - cross->cy()) < 3.0f && r.x0 > cross->x1 && (!cell || r.x0 < cell->x0)) cell = &r;
  ASSERT_NE(cell, nullptr);
  const ImVec2 at(cell->cx(), cell->cy());
  show(&at);
  t = show();
  EXPECT_EQ(m()->capture_button, 6);
  EXPECT_NE(exact_text(t, "[ release button... ]"), nullptr) << all_texts(t);
  EXPECT_EQ(status(t), squeeze("Release Button (Esc cancels, Backspace unbinds)"));
  set_axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  t = show();
  EXPECT_EQ(m()->wait_release, 0);
  EXPECT_NE(exact_text(t, "[ press a button... ]"), nullptr) << all_texts(t);
  key(SDL_SCANCODE_ESCAPE);

  set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  show();
  launcher_model_begin_pad_capture(m(), 0);
  show();
  EXPECT_EQ(m()->capturing, 0) << "the held D-pad was not taken";
  EXPECT_STREQ(m()->pad_label[0][0], settings_pad_button_label(SDL_CONTROLLER_BUTTON_DPAD_UP));
  set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
}

// The source combo's keyboard items and the shortcut mode, by player.
TEST_F(ControllerCases, KeyboardAndMouseOnlyForPlayerOneAndToggleMode) {
  info_.mouse_offered = 1;
  offer_this_titles_shortcuts(info_);
  init(info_);
  struct Case {
    int player;
    bool kb_mouse;
  } cases[] = {{0, true}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    m()->player = c.player;
    const std::vector<DrawnText> t = frame([&] { draw_source_selectables(m(), c.player); });
    EXPECT_NE(exact_text(t, "Keyboard"), nullptr) << all_texts(t);
    EXPECT_EQ(exact_text(t, "Keyboard + Mouse") != nullptr, c.kb_mouse) << all_texts(t);
  }
  m()->player = 0;
  ASSERT_TRUE(press_exact("Hold"));
  ASSERT_TRUE(press_exact("Toggle"));
  EXPECT_EQ(m()->settings.ff_shortcut_toggle, 1);
}

// Another console's generic table on a test profile: the Auto Map walk asks every button once in the profile's
// layout, stores model-held keys, ends by Escape, and with the pad column waits for the pad to be let go.
TEST_F(ControllerCases, GenericTableAutoMap) {
  static const int32_t kLayout[12] = {4, 5, 6, 7, 0, 1, 2, 3, 8, 9, 10, 11};
  LauncherConsoleProfile prof = kSystemProfileSnes;
  prof.pad_binds = 1;
  prof.bind_layout = kLayout;
  prof.bind_rows = 4;
  prof.bind_cols = 3;
  info_.platform_label = "SUPER NINTENDO";
  info_.assist_offered = 1;  // the game keeps its bindings in the model
  init(info_);
  m()->profile = &prof;
  launcher_model_set_source(m(), 0, 1, 0, nullptr, nullptr);
  std::vector<DrawnText> t = show();
  ASSERT_NE(line(t, "KEYBOARD BINDINGS - PLAYER 1"), nullptr) << all_texts(t);
  EXPECT_NE(line(t, "Delete Profile"), nullptr) << "the profile row of this console";

  ASSERT_TRUE(press("Auto Map All"));
  EXPECT_TRUE(binding_automap_running());
  for (int i = 0; i < 12; ++i) {
    const int b = kLayout[i];
    SCOPED_TRACE(b);
    t = show();
    EXPECT_EQ(status(t), squeeze("Auto Map " + std::to_string(i + 1) + "/12 - press " + prof.pad_buttons[b].name))
        << all_texts(t);
    key(SDL_Scancode(SDL_SCANCODE_A + i));
  }
  t = show();
  EXPECT_FALSE(binding_automap_running());
  EXPECT_NE(exact_text(t, "Auto Map All"), nullptr);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m()->settings.key_bind[0][kLayout[i]], SDL_SCANCODE_A + i) << i;
  EXPECT_NE(exact_text(t, SDL_GetScancodeName(SDL_SCANCODE_A)), nullptr) << "keys read by their scancode names";

  // Escape during the walk's capture ends the walk.
  ASSERT_TRUE(press("Auto Map All"));
  show();
  key(SDL_SCANCODE_ESCAPE);
  show();
  EXPECT_FALSE(binding_automap_running());
  EXPECT_EQ(m()->capturing, 0);

  // On a pad: the walk waits while the pad is held, then asks on the controller.
  pad_player(0);
  set_button(SDL_CONTROLLER_BUTTON_A, true);
  ASSERT_TRUE(press("Auto Map All"));
  t = show();
  EXPECT_NE(line(t, "INPUT BINDINGS - PLAYER 1"), nullptr) << all_texts(t);
  EXPECT_EQ(status(t), squeeze("Auto Map - release the controller to continue"));
  set_button(SDL_CONTROLLER_BUTTON_A, false);
  t = show();
  EXPECT_EQ(status(t), squeeze(std::string("Auto Map 1/12 - press ") + prof.pad_buttons[kLayout[0]].name +
                               " on the controller"));
  EXPECT_EQ(m()->capture_pad, 1);
  ASSERT_TRUE(press("Cancel Auto Map"));
  EXPECT_FALSE(binding_automap_running());
}

// Where the generic table's bindings live decides what Reset to Defaults restores: the game's defaults snapshot for
// bindings kept in the model, the console's store defaults otherwise. Without a layout that covers every button the
// table takes as many columns (at most four) as the width holds, filled top to bottom.
TEST_F(ControllerCases, GenericTableResetAndColumns) {
  static RecompLauncherCSettings defaults{};
  defaults.key_bind[0][0] = SDL_SCANCODE_Z;
  struct Case {
    const char* name;
    bool model_held;
    float width;
    int columns;
  } cases[] = {{"kept in the model, wide", true, 1100, 4}, {"in the store, narrow", false, 400, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    info_.platform_label = "SUPER NINTENDO";
    info_.assist_offered = c.model_held ? 1 : 0;
    info_.defaults = c.model_held ? &defaults : nullptr;
    init(info_);
    launcher_model_set_source(m(), 0, 1, 0, nullptr, nullptr);
    win_size_ = ImVec2(c.width, 2400);
    const LauncherPadButton* names = m()->profile->pad_buttons;
    std::vector<DrawnText> t = show();
    // Column-major: the first row holds buttons 0, 3, 6, 9 on four columns of three rows.
    const DrawnText* first = exact_text(t, names[0].name);
    ASSERT_NE(first, nullptr) << all_texts(t);
    int on_row = 0;
    for (int b = 0; b < 12; ++b) {
      const DrawnText* r = exact_text(t, names[b].name);
      on_row += r && std::abs(r->cy() - first->cy()) < 3.0f;
    }
    EXPECT_EQ(on_row, c.columns) << all_texts(t);
    if (c.columns == 4) {
      EXPECT_LT(std::abs(exact_text(t, names[3].name)->cy() - first->cy()), 3.0f);
    }

    if (c.model_held)
      m()->settings.key_bind[0][0] = SDL_SCANCODE_Q;
    else
      launcher_binds_set_button(m(), 1, 0, SDL_SCANCODE_Q);
    ASSERT_NE(exact_text(show(), "Q"), nullptr);
    ASSERT_TRUE(press("Reset to Defaults")) << all_texts(show());
    if (c.model_held)
      EXPECT_EQ(m()->settings.key_bind[0][0], SDL_SCANCODE_Z);
    else
      EXPECT_STRNE(m()->key_label[0][0], "Q");
    EXPECT_EQ(exact_text(show(), "Q"), nullptr);
  }
}

// The gamepad profile row beside the source combo, by console: drawn faint for a keyboard player; on a pad the
// buttons wake, and the one console whose Save Profile has a notice shows it.
TEST_F(ControllerCases, GamepadProfileRowsOfEachConsole) {
  struct Case {
    const char* label;
    std::vector<std::string> buttons;
    bool notice;
  } cases[] = {{"PLAYSTATION", {"Rename Gamepad", "Delete Gamepad"}, false},
               {"SUPER NINTENDO", {"Save Profile", "Rename", "Delete Profile"}, false},
               {"NINTENDO 64", {"Save Profile", "Rename Gamepad", "Delete Gamepad"}, true}};
  auto faint = [](const DrawnText* t) { return t && ((t->col >> IM_COL32_A_SHIFT) & 0xFF) < 0xFF; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    info_.platform_label = c.label;
    init(info_);
    launcher_model_set_source(m(), 0, 1, 0, nullptr, nullptr);
    std::vector<DrawnText> t = show();
    for (const std::string& b : c.buttons) EXPECT_TRUE(faint(exact_text(t, b))) << b << " " << all_texts(t);
    if (!pad_) pad_player(0);
    else {
      char guid[40];
      SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(pad_), guid, sizeof guid);
      launcher_model_set_source(m(), 0, 2, uint32_t(SDL_JoystickInstanceID(pad_)), "Tovrik test pad", guid);
    }
    t = show();
    for (const std::string& b : c.buttons) {
      const DrawnText* r = exact_text(t, b);
      EXPECT_TRUE(r && !faint(r)) << b << " " << all_texts(t);
    }
    if (c.notice) {
      ASSERT_TRUE(press_exact("Save Profile"));
      EXPECT_NE(line(show(), "Input Profile Saved!"), nullptr);
    }
  }
}
