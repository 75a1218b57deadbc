// Views 5 and 6 in the views' own set-up (support/views_frame.h): the assist tools page over the game records of
// this title and of a game with assist tools, player 1 on the keyboard or on a pad the frame loop's last poll did
// or did not see, and the credits page with and without a text. Texts and colours are read back from the frame
// ImGui drew; the page's buttons are pressed through ImGui's mouse state. Test thread only.
#include <gtest/gtest.h>

#include <functional>

#include "launcher_imgui.h"
#include "launcher_players.h"
#include "pad_labels.h"
#include "support/views_frame.h"

using namespace views_test;

namespace {

// A chord of l1 and r1 (SDL buttons 9 and 10).
constexpr int32_t kChord = 1000 + (1 << 9) + (1 << 10);

class AssistPage : public ViewsFrame {
 protected:
  void SetUp() override {
    ViewsFrame::SetUp();
    win_size_ = ImVec2(1100, 880);
    offer_this_titles_shortcuts(info_);
    launcher_views::g_pad_count = 0;
  }
  void TearDown() override {
    launcher_views::g_pad_count = 0;
    ViewsFrame::TearDown();
  }
  void view() override { credits_ ? draw_credits_page(m_.get(), theme_) : draw_assist_tools_page(m_.get(), theme_); }


 public:
  // Player 1 on the gamepad of instance id 7, which the last poll saw when `connected`.
  void pad_player(bool connected) {
    m_->settings.input_source[0] = 2;
    m_->player_pad[0] = 7;
    if (connected) {
      launcher_views::g_pads[0] = LauncherGamepadInfo{};
      launcher_views::g_pads[0].instance_id = 7;
      launcher_views::g_pad_count = 1;
    }
  }

 protected:
  bool credits_ = false;
};

// The page's blocks and notes for each game record and player 1's input.
TEST_F(AssistPage, BlocksAndNotesFollowTheGameAndPlayerOne) {
  struct Case {
    const char* name;
    std::function<void(RecompLauncherCGameInfo&)> game;
    std::function<void(AssistPage&, LauncherModel&)> player;
    std::vector<std::string> shown, absent;
    int columns;  // of the bindings table; 0 none
  } cases[] = {
      {"this title, player 1 on the keyboard: no speed slider, host shortcuts in two columns",
       [](RecompLauncherCGameInfo&) {},
       [](AssistPage&, LauncherModel& m) { m.settings.input_source[0] = 1; },
       {"ASSIST TOOLS / CHEATS", "Enable Assist Tools / Cheats",
        "This optional host mode enables game-specific convenience features.", "HOST SHORTCUTS",
        "Press a controller button or chord.", "Rewind", "Fast-forward toggle", "Reset Host Shortcuts",
        "Controller shortcuts hidden: set Player 1's input source to a gamepad."},
       {"FAST-FORWARD SPEED", "ASSIST CONTROLS", "Reset Assist Controls"},
       2},
      {"player 1's pad unplugged",
       [](RecompLauncherCGameInfo&) {},
       [](AssistPage& t, LauncherModel&) { t.pad_player(false); },
       {"Controller shortcuts hidden: Player 1's gamepad is not connected."},
       {"Controller shortcuts hidden: set Player 1's input source to a gamepad."},
       2},
      {"a chord on player 1's connected pad: no Select prefix and no Select note",
       [](RecompLauncherCGameInfo&) {},
       [](AssistPage& t, LauncherModel& m) {
         t.pad_player(true);
         m.settings.assist_pad[0] = kChord;
       },
       {"l1 + r1"},
       {"select +", "Single-button shortcuts fire with Select held", "Controller shortcuts hidden"},
       3},
      {"a single button: with Select, and the note once",
       [](RecompLauncherCGameInfo&) {},
       [](AssistPage& t, LauncherModel& m) {
         t.pad_player(true);
         m.settings.assist_pad[1] = 1;
       },
       {"select + a",
        "Single-button shortcuts fire with Select held; capture two buttons together for a chord without Select."},
       {},
       3},
      {"a game with assist tools and whole-step speed",
       [](RecompLauncherCGameInfo& g) {
         g.assist_title_mode = 1;
         g.assist_description = "Shows the hidden exits.";
         g.ff_speed_min = 1;
         g.ff_speed_max = 4;
         g.ff_speed_unit = 1;
       },
       [](AssistPage&, LauncherModel& m) { m.settings.input_source[0] = 1; },
       {"ASSIST CONTROLS", "Global controls; they only operate while Assist Tools is enabled.",
        "Reset Assist Controls", "Shows the hidden exits.", "FAST-FORWARD SPEED",
        "Target emulation speed while Fast-forward is held or latched."},
       {"HOST SHORTCUTS", "Reset Host Shortcuts", "This optional host mode"},
       2},
      {"no bindings offered: the checkbox alone", [](RecompLauncherCGameInfo& g) { g.assist_offered = 0; },
       [](AssistPage&, LauncherModel&) {}, {"Enable Assist Tools / Cheats"},
       {"HOST SHORTCUTS", "Reset Host Shortcuts", "Rewind", "Controller shortcuts hidden"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecompLauncherCGameInfo info = info_;
    c.game(info);
    m_ = std::make_unique<LauncherModel>();
    init(info);
    launcher_views::g_pad_count = 0;
    c.player(*this, *m_);
    const std::vector<DrawnText> t = show();
    for (const std::string& s : c.shown) EXPECT_NE(find_text(t, s), nullptr) << s << "\n" << all_texts(t);
    for (const std::string& s : c.absent) EXPECT_EQ(find_text(t, s), nullptr) << s;
    // The table's headers, read whole: the hidden-column note starts with "Controller" too.
    EXPECT_EQ(exact_text(t, "Keyboard") != nullptr, c.columns >= 2) << all_texts(t);
    EXPECT_EQ(exact_text(t, "Controller") != nullptr, c.columns == 3);
  }
}

// What the page writes: the checkbox at once, a capture for the pressed row only (its own text and the listening
// line), the reset back to the game's default keys.
TEST_F(AssistPage, CheckboxCaptureAndResetWriteTheWorkingSettings) {
  static const int32_t kKeys[8] = {SDL_SCANCODE_R, SDL_SCANCODE_F2, SDL_SCANCODE_TAB, SDL_SCANCODE_G};
  static const int32_t kPads[8] = {};
  info_.assist_default_keys = kKeys;
  info_.assist_default_pad = kPads;
  init(info_);
  m_->settings.input_source[0] = 1;
  ASSERT_EQ(m_->settings.assist_enabled, 0);
  ASSERT_TRUE(press("Enable Assist Tools / Cheats"));
  EXPECT_EQ(m_->settings.assist_enabled, 1);
  ASSERT_TRUE(press("Tab"));
  EXPECT_TRUE(m_->capturing && m_->assist_capture) << "the key cell starts an assist capture";
  EXPECT_EQ(m_->capture_button, 2);
  EXPECT_EQ(m_->capture_pad, 0);
  std::vector<DrawnText> t = show();
  int listening_cells = 0;
  for (const DrawnText& r : t) listening_cells += r.text == squeeze("[ press a key... ]");
  EXPECT_EQ(listening_cells, 1) << all_texts(t);
  const DrawnText* listening = find_text(t, "Listening... (Esc cancels, Backspace unbinds)");
  ASSERT_NE(listening, nullptr);
  EXPECT_EQ(listening->col, u32(theme_.amber));
  m_->capturing = 0;
  m_->assist_capture = 0;
  m_->settings.assist_key[0] = SDL_SCANCODE_Z;
  ASSERT_TRUE(press("Reset Host Shortcuts"));
  EXPECT_EQ(m_->settings.assist_key[0], SDL_SCANCODE_R);
}

TEST_F(AssistPage, CreditsShowTheTitlesTextOrSayThereIsNone) {
  credits_ = true;
  struct Case {
    const char* credits;
    const char* shown;
  } cases[] = {{nullptr, "Credits have not been supplied for this title."},
               {"", "Credits have not been supplied for this title."},
               {"Made by the Tovrik team.", "Made by the Tovrik team."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    info_.credits_text = c.credits;
    m_ = std::make_unique<LauncherModel>();
    init(info_);
    const std::vector<DrawnText> t = show();
    EXPECT_NE(find_text(t, "CREDITS"), nullptr) << all_texts(t);
    const DrawnText* text = find_text(t, c.shown);
    ASSERT_NE(text, nullptr) << all_texts(t);
    EXPECT_EQ(text->col, u32(theme_.text));
  }
}

}  // namespace
