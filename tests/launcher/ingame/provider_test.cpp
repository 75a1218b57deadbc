// The PS1 in-game menu provider through its table, as the host drives it, over a recording host: what attach
// accepts and builds, how SDL key and pad events reach the menu, and what each item asks of the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingame/recording_host.h"

using namespace ingame_test;

namespace {

using Strings = std::vector<std::string>;

// Attaches the menu provider to a host that records the calls it gets, sends it events and menu
// inputs, and checks both the menu's state and the exact list of host calls. Taking the recorded
// calls also clears them, so a test takes once to drop the setup calls and again to see what one
// action caused. State carries on from step to step within a test, so the steps cannot be
// reordered freely. The menu model is shared, and the fixture's helpers read it under the
// provider's lock.
class InGameProvider : public ::testing::Test {
 protected:
  RecordingHost host;
  // The feature list is global to the process, so a list left by an earlier test would otherwise
  // affect this one.
  void SetUp() override { g_features.clear(); }
  // This also runs after a test that has detached or whose attach was refused, so detach has to
  // accept being called with nothing attached.
  void TearDown() override { detach(); }
  // Attaches with `discs` discs; the calls attach made are forgotten.
  void attach_with(int discs) {
    host.discs = discs;
    ASSERT_EQ(attach(host), 1);
    host.take();
  }
  int value_of(const char* id) {
    std::lock_guard<std::mutex> lock(rui_psx::lock());
    // A call that writes no value leaves -99, which no expectation here asks for.
    int v = -99;
    recomp_runtime_ui_current_value(rui_psx::model(), find_item_locked(id), &v);
    return v;
  }
  int enabled(const char* id) {
    std::lock_guard<std::mutex> lock(rui_psx::lock());
    return recomp_runtime_ui_item_enabled(rui_psx::model(), find_item_locked(id));
  }
  // The caller must hold the provider's lock. The result points into the model's own items, so it
  // must be used before the lock is released, as another attach replaces the model. It is null
  // without a model or for an unknown id.
  static const RecompRuntimeUiItem* find_item_locked(const char* id) {
    RecompRuntimeUi* m = rui_psx::model();
    for (size_t i = 0; m && i < m->desc.item_count; ++i)
      if (std::strcmp(m->desc.items[i].id, id) == 0) return &m->desc.items[i];
    return nullptr;
  }
};

TEST_F(InGameProvider, AttachRefusesOldHostsAndSingleDiscDefaultsAndBuildsTheSections) {
  EXPECT_EQ(provider().version, 2u);
  EXPECT_STREQ(provider().name, "zavezu-da");

  host.table.version = 1;
  EXPECT_EQ(attach(host), 0) << "a version-1 host";
  EXPECT_EQ(ui(), nullptr);
  host.table.version = 2;
  host.table.multi_disc_only = 1;
  // With multi_disc_only set, one disc is refused and three are accepted below. With it cleared,
  // one disc is accepted too, but the menu then has no Disc section.
  host.discs = 1;
  EXPECT_EQ(attach(host), 0) << "the default provider, one disc";
  EXPECT_EQ(ui(), nullptr);

  host.discs = 3;
  ASSERT_EQ(attach(host), 1);
  EXPECT_EQ(sections(), (Strings{"Display", "System", "Graphics", "Disc"}));
  // The highest disc number follows the host's count, here 3.
  EXPECT_EQ(find_item("media.disc")->max, 3);
  EXPECT_EQ(is_open(), 0) << "attached closed";

  host.table.multi_disc_only = 0;
  host.discs = 1;
  ASSERT_EQ(attach(host), 1) << "an installed provider's host, one disc; a second attach replaces the menu";
  EXPECT_EQ(sections(), (Strings{"Display", "System", "Graphics"}));

  // The System page holds the standard items in their order.
  ASSERT_TRUE(select("System", "system.resume"));
  Strings rows;
  {
    // The lock is held for the whole walk, so the model cannot be replaced between the entry count
    // and the last entry. The block ends it before the comparison.
    std::lock_guard<std::mutex> lock(rui_psx::lock());
    for (size_t r = 0; r < recomp_runtime_ui_page_entry_count(rui_psx::model()); ++r) {
      char name[96];
      rows.push_back(recomp_runtime_ui_page_entry(rui_psx::model(), r, name, sizeof name)->label);
    }
  }
  EXPECT_EQ(rows, (Strings{"Resume game", "Pause in menu", "Return to launcher", "Quit game"}));
}

TEST_F(InGameProvider, RendererAndVsyncChoicesFollowTheGameInformation) {
  // The array is static because the host keeps a pointer to it after the test body has ended,
  // until the fixture is torn down.
  static const char* const labels[] = {"Soft", "GL", "Vk", "Four", "Five"};
  struct Case {
    const char* name;
    bool game_info;
    // Three renderers give three choices, while five give two. The game information decides this:
    // without it the count of 3, the labels and the VRR offer in the last row are ignored, and the
    // menu falls back to two renderers and three VSync choices.
    int32_t count;
    const char* const* labels;
    int32_t vrr;
    size_t want_renderers;
    const char* want_second;
    size_t want_vsync;
  } cases[] = {
      {"five renderers, no labels", true, 5, nullptr, 0, 2, "OpenGL", 3},
      {"five renderers with labels", true, 5, labels, 0, 2, "GL", 3},
      {"three renderers", true, 3, nullptr, 1, 3, "OpenGL", 4},
      {"no game information", false, 3, labels, 1, 2, "OpenGL", 3},
  };
  for (const Case& c : cases) {
    // A null table entry stands for a host that offers no game information.
    host.table.launcher_game_info = c.game_info ? h_launcher_game_info : nullptr;
    host.renderer_count = c.count;
    host.renderer_labels = c.labels;
    host.vrr_offered = c.vrr;
    ASSERT_EQ(attach(host), 1) << c.name;
    const RecompRuntimeUiItem* r = find_item("graphics.renderer");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->choice_count, c.want_renderers) << c.name;
    // The item's value is an index into its choices, so max is one less than their number.
    EXPECT_EQ(r->max, int(c.want_renderers) - 1) << c.name;
    EXPECT_STREQ(r->choice_labels[1], c.want_second) << c.name;
    const RecompRuntimeUiItem* v = find_item("graphics.vsync");
    EXPECT_EQ(v->choice_count, c.want_vsync) << c.name;
    // VRR is added after the three standard choices, at index 3, so their indexes are the same
    // with and without it.
    if (c.want_vsync == 4) {
      EXPECT_STREQ(v->choice_labels[3], "VRR");
    }
  }

  // A mod feature that forces vsync disables the VSync row only while it is enabled.
  host.table.launcher_game_info = h_launcher_game_info;
  host.mods = fake_mods();
  // No feature in this list has both fields set: one forces vsync but is off, the other is on and
  // forces nothing. In the list below the last feature has both, which is enough to disable the
  // row.
  g_features = {{0, 1}, {1, 0}};
  ASSERT_EQ(attach(host), 1);
  EXPECT_EQ(enabled("graphics.vsync"), 1) << "the forcing feature is off";
  g_features = {{1, 0}, {1, 1}};
  ASSERT_EQ(attach(host), 1);
  EXPECT_EQ(enabled("graphics.vsync"), 0) << "an enabled feature forces vsync";
}

TEST_F(InGameProvider, KeysAndPadButtonsToggleNavigateAndAreConsumedOnlyWhileOpen) {
  attach_with(3);
  // While closed only the toggles are consumed.
  struct Closed {
    const char* name;
    SDL_Event e;
  } closed[] = {{"a letter", down(SDLK_a)},
                {"Escape", down(SDLK_ESCAPE)},
                {"L without Control", down(SDLK_l)},
                {"key up", key(SDL_KEYUP, SDLK_a)},
                {"mouse button", of_type(SDL_MOUSEBUTTONDOWN)},
                {"text input", of_type(SDL_TEXTINPUT)},
                {"pad South", pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A)},
                {"pad South up", pad(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A)}};
  for (const Closed& c : closed) {
    EXPECT_EQ(offer(c.e), 0) << c.name;
    EXPECT_EQ(is_open(), 0) << c.name;
  }

  // F10 with its repeats toggles once; Ctrl+L toggles.
  EXPECT_EQ(offer(down(SDLK_F10)), 1);
  // The repeats are consumed, so they do not reach the game, but they do not toggle. If they did,
  // the three of them would leave the menu closed.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(offer(down(SDLK_F10, 1)), 1) << "repeat " << i;
  EXPECT_EQ(is_open(), 1) << "F10 held opens once";
  EXPECT_EQ(offer(down(SDLK_l, 0, KMOD_LCTRL)), 1);
  EXPECT_EQ(is_open(), 0) << "Ctrl+L closes";
  EXPECT_EQ(offer(down(SDLK_l, 0, KMOD_RCTRL)), 1);
  EXPECT_EQ(is_open(), 1) << "Ctrl+L opens";

  // Open on the section list of Display, System, Graphics, Disc: each key's code seen through what it does.
  struct Step {
    const char* name;
    SDL_Event e;
    // Sections are counted from 0: Display, System, Graphics, Disc. Each row starts from the state
    // the one before it left, so a row added or moved changes the values expected after it.
    size_t section;
    int in_items;
    // Fullscreen has the values 0, 1 and 2 and wraps at both ends: the pad's right takes it from 2
    // to 0, and its left from 0 back to 2. In the section list it keeps its value.
    int fullscreen;  // the Display page's Fullscreen value
  } steps[] = {
      {"Down (3) moves to System", down(SDLK_DOWN), 1, 0, 0},
      {"Up (2) back to Display", down(SDLK_UP), 0, 0, 0},
      {"held Up repeats to Disc", down(SDLK_UP, 1), 3, 0, 0},
      {"Down wraps to Display", down(SDLK_DOWN), 0, 0, 0},
      {"Return (6) opens the page", down(SDLK_RETURN), 0, 1, 0},
      {"Right (5) steps Fullscreen", down(SDLK_RIGHT), 0, 1, 1},
      {"Left (4) steps it back", down(SDLK_LEFT), 0, 1, 0},
      {"keypad Enter (6) accepts as +1", down(SDLK_KP_ENTER), 0, 1, 1},
      {"Space (6) too", down(SDLK_SPACE), 0, 1, 2},
      {"Escape (1) back to the list", down(SDLK_ESCAPE), 0, 0, 2},
      {"a letter is swallowed", down(SDLK_a), 0, 0, 2},
      {"key up, wheel, mouse and text too", key(SDL_KEYUP, SDLK_a), 0, 0, 2},
      {"pad South (6) opens the page", pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A), 0, 1, 2},
      {"pad right (5) steps", pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_RIGHT), 0, 1, 0},
      {"pad left (4) steps back", pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT), 0, 1, 2},
      {"pad East (1) back", pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_B), 0, 0, 2},
      {"pad down (3)", pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN), 1, 0, 2},
      {"pad up (2)", pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_UP), 0, 0, 2},
      {"pad X does nothing", pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_X), 0, 0, 2},
  };
  for (const Step& s : steps) {
    // An open menu consumes even the inputs it has no use for, such as a letter or pad X, so that
    // they do not act on the game behind it.
    EXPECT_EQ(offer(s.e), 1) << s.name;
    const RecompRuntimeUi* m = ui();
    EXPECT_EQ(m->section, s.section) << s.name;
    EXPECT_EQ(m->in_items, s.in_items) << s.name;
    EXPECT_EQ(value_of("display.fullscreen"), s.fullscreen) << s.name;
  }
  for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_TEXTINPUT, SDL_CONTROLLERAXISMOTION})
    EXPECT_EQ(offer(of_type(type)), 1) << "event type " << type << " while open";
  EXPECT_EQ(offer(of_type(SDL_MOUSEMOTION)), 0) << "motion is not the menu's";
  EXPECT_EQ(offer(pad(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_X)), 1) << "a release while open";
  // Back works by level: inside a page it returns to the section list, and on the list, where the
  // steps above ended, it closes the menu.
  EXPECT_EQ(offer(down(SDLK_BACKSPACE)), 1);
  EXPECT_EQ(is_open(), 0) << "Backspace (1) on the section list closes";

  // Back + left stick toggles, pressed in either order; releasing one and pressing it again toggles again.
  const Uint32 D = SDL_CONTROLLERBUTTONDOWN, U = SDL_CONTROLLERBUTTONUP;
  const Uint8 back = SDL_CONTROLLER_BUTTON_BACK, stick = SDL_CONTROLLER_BUTTON_LEFTSTICK;
  // The press that completes the pair toggles, and a release does not. The menu consumes an event
  // if it is open before or after it: the first Back passes through while closed, the stick that
  // opens the menu is consumed, and so is the one that closes it. The rows form one sequence, in
  // which Back stays held from the first row until its release in the sixth.
  struct Chord {
    const char* name;
    Uint32 type;
    Uint8 button;
    int consumed, open;
  } chord[] = {{"Back alone, closed", D, back, 0, 0},     {"then the stick opens", D, stick, 1, 1},
               {"stick released", U, stick, 1, 1},        {"stick again closes", D, stick, 1, 0},
               {"both released", U, stick, 0, 0},         {"Back released", U, back, 0, 0},
               {"stick first", D, stick, 0, 0},           {"then Back opens", D, back, 1, 1},
               {"Back released, open", U, back, 1, 1},    {"Back again closes", D, back, 1, 0}};
  for (const Chord& c : chord) {
    EXPECT_EQ(offer(pad(c.type, c.button)), c.consumed) << c.name;
    EXPECT_EQ(is_open(), c.open) << c.name;
  }
}

TEST_F(InGameProvider, ItemsAskTheHostAndFollowItsAnswers) {
  attach_with(3);
  // Software disables Render thread and Present thread; OpenGL with the render thread enables both.
  set_open(1);
  EXPECT_EQ(enabled("graphics.render_thread"), 1);
  EXPECT_EQ(enabled("graphics.present_thread"), 1);
  ASSERT_TRUE(select("Graphics", "graphics.renderer"));
  // The renderer starts on OpenGL, index 1, so one step left is Software, index 0.
  recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_INPUT_LEFT);
  EXPECT_EQ(host.applied.renderer, 0) << "the change reached video_apply";
  EXPECT_EQ(enabled("graphics.render_thread"), 0);
  EXPECT_EQ(enabled("graphics.present_thread"), 0);

  // video_apply answering 1 (a restart): closing asks for the quick restart; a negative answer asks nothing.
  host.apply_answer = 1;
  // This steps back to OpenGL, and the answer of 1 marks a restart as pending. It is asked for
  // only when the menu closes, after the pause has been let go.
  recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_INPUT_RIGHT);
  EXPECT_NE(ui()->desc.subtitle, nullptr);
  EXPECT_NE(std::string(ui()->desc.subtitle).find("Applies with a quick restart when you close the menu"),
            std::string::npos)
      << ui()->desc.subtitle;
  // Drops the calls made by the change itself, so the next list holds only what closing does.
  host.take();
  set_open(0);
  EXPECT_EQ(host.take(), (Strings{"set_paused(0)", "request_exit(2)"}));
  set_open(1);
  // The lowest int is written as a subtraction because 2147483648 does not fit an int literal.
  host.apply_answer = -2147483647 - 1;
  ASSERT_TRUE(select("Graphics", "graphics.vsync"));
  recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_INPUT_RIGHT);
  EXPECT_NE(std::string(ui()->desc.subtitle).find("Applies after the match"), std::string::npos);
  host.take();
  set_open(0);
  // This also shows that the restart asked for at the previous close is not asked for again.
  EXPECT_EQ(host.take(), (Strings{"set_paused(0)"})) << "no restart for a refused change";

  // "Pause in menu" pauses on open and lets go at once when turned off, and takes hold again when turned on.
  recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_INPUT_MENU);
  // Opening reads the current video settings and the disc state before it pauses, so the rows show
  // what the host has now.
  EXPECT_EQ(host.take(), (Strings{"video_get", "disc_mounted", "disc_count", "set_paused(1)"}));
  ASSERT_TRUE(select("System", "system.pause_in_menu"));
  recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  EXPECT_EQ(host.take(), (Strings{"set_paused(0)"}));
  EXPECT_EQ(value_of("system.pause_in_menu"), 0);
  recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  EXPECT_EQ(host.take(), (Strings{"set_paused(1)"}));
  recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_INPUT_MENU);
  EXPECT_EQ(is_open(), 0) << "input 0 toggles";
  EXPECT_EQ(host.take(), (Strings{"set_paused(0)"}));

  // A refused pause (netplay) says so and keeps the menu.
  host.pause_answer = 0;
  set_open(1);
  EXPECT_EQ(status(), "Online: the game keeps running");
  host.take();
  set_open(0);
  // The host refused the pause, so the menu holds none, and closing must not send set_paused(0).
  EXPECT_EQ(host.take(), Strings{}) << "nothing to let go of";
  host.pause_answer = 1;

  // Quit game takes two accepts, then asks to quit with the menu closed.
  ASSERT_TRUE(select("System", "system.quit"));
  // Drops the calls made on the way to the row, so the empty list below belongs to the first
  // accept alone.
  host.take();
  recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  EXPECT_EQ(status(), "Press again to quit");
  EXPECT_EQ(host.take(), Strings{});
  recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  // The pause is let go before the exit is requested, the same order as for the quick restart,
  // whose request carries 2 instead of 0.
  EXPECT_EQ(host.take(), (Strings{"set_paused(0)", "request_exit(0)"}));
  EXPECT_EQ(is_open(), 0);

  // Insert disc: 3 (netplay) and -1 keep the menu open with their texts; 0 closes it.
  struct Insert {
    int answer;
    const char* status;
    int open;
  } inserts[] = {{3, "Disc changes are unavailable in this game mode.", 1},
                 {-1, "That disc could not be inserted.", 1},
                 {0, "", 0}};
  for (const Insert& c : inserts) {
    host.insert_answer = c.answer;
    ASSERT_TRUE(select("Disc", "media.disc"));
    recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_INPUT_RIGHT);
    // Each round steps from 1 to 2. The 2 chosen in the round before is not carried over, or this
    // step would reach 3: opening the menu again starts from the mounted disc.
    EXPECT_EQ(value_of("media.disc"), 2) << "disc 1 mounted, 2 chosen";
    // Choosing a disc inserts nothing; the row below it does that when accepted.
    recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_INPUT_DOWN);
    host.take();
    recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_TRUE(host.called("disc_insert(2)")) << c.answer;
    EXPECT_EQ(is_open(), c.open) << c.answer;
    // The status is compared only while the menu is open, so the empty text of the last row is not
    // looked at.
    if (c.open) {
      EXPECT_EQ(status(), c.status);
    }
    set_open(0);
  }

  // The disc rows are off during netplay and for a host that stops reporting two discs.
  host.netplay = 1;
  EXPECT_EQ(enabled("media.insert"), 0);
  host.netplay = 0;
  EXPECT_EQ(enabled("media.insert"), 1);
  // The Disc section built for three discs stays in the menu, but its rows are disabled.
  host.discs = 1;
  EXPECT_EQ(enabled("media.disc"), 0);
}

// Detaches while the menu is open and holds the pause, the case in which the game would stay
// paused if detach only dropped the model. The pause has to be let go while the host is still
// known; after that, events and menu inputs find no model and make no host calls.
TEST_F(InGameProvider, DetachClosesReleasesThePauseAndForgetsTheHost) {
  attach_with(2);
  set_open(1);
  ASSERT_TRUE(host.called("set_paused(1)"));
  host.take();
  detach();
  EXPECT_EQ(host.take(), (Strings{"set_paused(0)"}));
  EXPECT_EQ(ui(), nullptr);
  EXPECT_EQ(offer(down(SDLK_F10)), 0) << "detached: nothing consumed";
  EXPECT_EQ(is_open(), 0);
  // This input would open the menu and pause the game if a host were attached. Here it must do
  // nothing.
  recomp_ui_psx_menu_input(RECOMP_RUNTIME_UI_INPUT_MENU);
  EXPECT_EQ(host.take(), Strings{});
}

}  // namespace
