// View 0 and its panels in the views' own set-up (support/views_frame.h): the classic dashboard's columns, the
// memory-card tiles with their pickers (a zenity stand-in) and card files in a scratch folder, the player card, the
// input and hotkeys panels and the home page's disc note. Texts, colours and child windows are read back from the
// frame ImGui drew. Test thread only.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>

#include "launcher_bios.h"
#include "launcher_imgui.h"
#include "launcher_panels.h"
#include "launcher_players.h"
#include "save_panel.h"
#include "support/fake_zenity.h"
#include "support/screen_text.h"
#include "support/views_frame.h"
#include "support/views_harness.h"

namespace fs = std::filesystem;
using namespace views_test;

namespace {

// Whether a vertex of the last frame carries `col` exactly.
bool vertex_colour_drawn(ImU32 col) {
  // ImGui's draw data is that of the last rendered frame, so a frame must have been shown first.
  // The comparison covers all four bytes, alpha included: a colour drawn at 40 % does not count as
  // the same colour at full strength, which the disabled-card test relies on.
  const ImDrawData* dd = ImGui::GetDrawData();
  for (int l = 0; l < dd->CmdListsCount; ++l)
    for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
      if (v.col == col) return true;
  return false;
}

// The theme colour's own alpha plays no part: `a` takes its place. An `a` of 0.4 is packed as the
// byte 102, the value a vertex must carry to match in vertex_colour_drawn().
ImU32 with_alpha(const LauncherColor& c, float a) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, a)); }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an exception, so a comparison with known bytes fails at the caller.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Fixture for view 0 and for single panels. SetUp() fills in `info_` but leaves init() to the
// test, so a test can change the player count or add a provider before the model is made from it.
// show() and press() then draw through view(), which reads `panel_` and `region_w_` again on each
// frame.
class Dashboard : public ViewsFrame {
 protected:
  void SetUp() override {
    ViewsFrame::SetUp();
    info_.player_count = 2;
    // The dashboard's columns hold the panels' own fitted regions, which settle a level a frame.
    settle_frames_ = 4;
  }
  void TearDown() override {
    // The textures go before the base fixture is torn down, the reverse of the set-up order.
    launcher_textures_free();
    ViewsFrame::TearDown();
  }
  // The drawn view: the whole dashboard, or one panel in a region `region_w` wide.
  void view() override {
    // A null `panel_` means the whole dashboard. Otherwise it must be the id of an existing panel,
    // since the result of the lookup is used directly.
    if (!panel_) {
      draw_dashboard(m_.get(), theme_);
      return;
    }
    // The child's width is what the panel sees as its region, whatever the window's size; a height
    // of 0 takes the rest of the window. EndChild() has to follow BeginChild() whatever the latter
    // returns.
    ImGui::BeginChild("region", ImVec2(region_w_, 0.0f), false, ImGuiWindowFlags_NoScrollbar);
    launcher_panel_find(panel_)->draw(m_.get(), &theme_);
    ImGui::EndChild();
  }
  // Writes a loaded and verified disc straight into the model without opening a file, so the path
  // need not exist. It needs the model in place and therefore comes after init().
  void disc() {
    m_->rom_loaded = 1;
    std::snprintf(m_->rom_path, sizeof m_->rom_path, "%s", "/tmp/disc.cue");
    m_->disc_verdict = 1;
  }
  const char* panel_ = nullptr;
  float region_w_ = 600.0f;
};

TEST_F(Dashboard, OneColumnBelow820AndTheGameColumnFrom820) {
  init(info_);
  disc();
  // These are content widths. The window is made wider by its padding on both sides, so exactly
  // 819 and 820 remain for the columns, one on each side of the switch.
  for (const float w : {819.0f, 820.0f}) {
    SCOPED_TRACE(w);
    // Tall enough for the single column's three panels (the shell's body scrolls).
    win_size_ = ImVec2(w + 2.0f * ImGui::GetStyle().WindowPadding.x, 1600.0f);
    const std::vector<DrawnText> t = show();
    const DrawnText* game = find_text(t, "Disc verified");
    const DrawnText* player = find_text(t, "PLAYER 1");
    const DrawnText* card = find_text(t, "Memory Card 1");
    ASSERT_TRUE(game && player && card) << all_texts(t);
    if (w < 820.0f) {
      // The left column is a child window of its own, so its absence shows that the single-column
      // layout was chosen; the vertical order of one text from each panel then shows the stacking.
      EXPECT_EQ(drawn_child("dash_l"), nullptr);
      EXPECT_LT(game->y1, player->y0) << "game above the controller";
      EXPECT_LT(player->y1, card->y0) << "controller above the memory cards";
    } else {
      ImGuiWindow* left = drawn_child("dash_l");
      ASSERT_NE(left, nullptr);
      // At 820 the left column keeps a fixed 400. The checks below use its right edge, Pos.x +
      // 400, as the border: the game's text must end before it, the other two panels' texts must
      // start after it.
      EXPECT_EQ(left->Size.x, 400.0f);
      EXPECT_LT(game->x1, left->Pos.x + 400.0f);
      EXPECT_GT(player->x0, left->Pos.x + 400.0f) << "controller in the right column";
      EXPECT_GT(card->x0, left->Pos.x + 400.0f);
      EXPECT_LT(player->y0, game->y0) << "side by side, the player card at the top";
    }
  }
}

TEST_F(Dashboard, FourPlayersScrollTheControllerAboveFillingCards) {
  info_.player_count = 4;
  init(info_);
  win_size_ = ImVec2(1100, 880);
  m_->settings.multitap = 1;
  // Four visible players take both a player count of 4 and the multitap switched on. Without this
  // guard a two-player page would fail further down with a less telling message.
  ASSERT_EQ(launcher_model_visible_player_count(m_.get()), 4);
  const std::vector<DrawnText> t = show();
  ImGuiWindow* ctrl = drawn_child("dash_ctrl");
  ImGuiWindow* right = drawn_child("dash_r");
  ASSERT_TRUE(ctrl && right);
  EXPECT_NE(find_text(t, "PLAYER 4"), nullptr) << all_texts(t);
  // The cards take the rest of the column in fill mode: the tile reaches the column's bottom.
  ImGuiWindow* tile = drawn_child("mcc0");
  ASSERT_NE(tile, nullptr);
  // Two checks pin the fill: the tile starts below the controller's scrolling region and ends
  // within 2 pixels of the column's bottom. A tile of its natural height would pass the first and
  // could miss the second.
  EXPECT_GT(tile->Pos.y, ctrl->Pos.y + ctrl->Size.y);
  EXPECT_NEAR(tile->Pos.y + tile->Size.y, right->Pos.y + right->Size.y, 2.0f);
  // The flag lives outside the model, so a value left set would carry over to later frames and to
  // other tests in the same process.
  EXPECT_FALSE(g_save_fill_h) << "cleared once the tiles drew";
}

TEST_F(Dashboard, ASavePanelWithoutControllerDrawsOnlyTheGameWhenWide) {
  init(info_);
  // The list of panels carries no count: the null pointer ends it. It names a save panel but no
  // controller panel, the combination that gives the wide layout no right column.
  static const char* const kPanels[] = {"game", "save", nullptr};
  // The model points to a const profile, so the test changes a copy and points the model at that.
  // The copy must stay alive as long as frames are drawn from it.
  LauncherConsoleProfile profile = *m_->profile;
  profile.dashboard_panels = kPanels;
  m_->profile = &profile;
  win_size_ = ImVec2(1100, 880);
  std::vector<DrawnText> t = show();
  EXPECT_NE(find_text(t, "Browse For Disc"), nullptr) << all_texts(t);
  EXPECT_EQ(find_text(t, "Memory Card"), nullptr) << all_texts(t);
  // Narrow: every listed panel, one under the other.
  win_size_ = ImVec2(700, 880);
  t = show();
  EXPECT_NE(find_text(t, "Memory Card 1"), nullptr) << all_texts(t);
}

TEST_F(Dashboard, HomePageWithoutADiscShowsOnlyItsNote) {
  init(info_);
  m_->home_layout = 1;
  win_size_ = ImVec2(1100, 880);
  const std::vector<DrawnText> t = show();
  ImGuiWindow* note = drawn_child("home_nodisc");
  ASSERT_NE(note, nullptr);
  EXPECT_NE(find_text(t, "Select your disc on the left (or place it in this folder)"), nullptr) << all_texts(t);
  EXPECT_EQ(find_text(t, "Memory Card"), nullptr) << "no card tiles on the home page";
  // The same model and window are used for the second frame, so this one field accounts for the
  // change from the bare note to the classic dashboard with its card tiles.
  m_->home_advanced = 1;
  EXPECT_NE(find_text(show(), "Memory Card 1"), nullptr) << "Controllers & Memory Cards: the classic dashboard";
}

// ---- The home page's preset and quick enhancements ----

// A feature provider for the home page: a preset (current value "custom") and four quick features, one not quick.
// Every set_option and feature_enable call is logged; set_option answers `accept`, with `error` as its reason.
namespace home_mods {
struct F {
  const char *id, *name, *group, *description;
  bool quick, enabled;
  int options;  // 0 none, 1 a boolean, 2 a choice
};
// The quick features stand here as Zeta, Alpha, Beta, neither by group nor by name, so a page that
// merely kept the provider's order would fail the order test. "slow" is enabled but not quick,
// which separates the two conditions.
const F kFeatures[] = {{"preset", "Preset", "", "How the game looks", false, true, 0},
                       {"zeta", "Zeta", "Video", "", true, true, 1},
                       {"alpha", "Alpha", "Video", "Sharper textures", true, false, 0},
                       {"beta", "Beta", "Audio", "", true, true, 2},
                       {"slow", "Slow", "Audio", "", false, true, 0}};
// The provider's callbacks are plain functions and ignore their user pointer, so what they record
// and how they answer is kept in these globals. HomePage::SetUp() resets them, or one test's calls
// would show up in the next one's log.
std::vector<std::string> g_calls;
bool g_accept = true;
std::string g_error;
int count(void*) { return 5; }
// Fills one record and returns 1, or returns 0 without touching it when the index is outside 0 to
// 4. snprintf cuts a text that is too long and still ends it with a null byte.
int get(void*, int i, RecompLauncherCModFeature* out) {
  if (i < 0 || i >= 5) return 0;
  const F& f = kFeatures[i];
  std::snprintf(out->id, sizeof out->id, "%s", f.id);
  std::snprintf(out->package_id, sizeof out->package_id, "%s", "pkg");
  std::snprintf(out->name, sizeof out->name, "%s", f.name);
  std::snprintf(out->group, sizeof out->group, "%s", f.group);
  std::snprintf(out->description, sizeof out->description, "%s", f.description);
  out->quick = f.quick;
  out->enabled = f.enabled;
  // The condition groups as (f.options || i == 0) ? 1 : 0. The preset therefore reports one option
  // although its table entry says 0; Zeta and Beta report one as well, Alpha and Slow none.
  out->option_count = f.options || i == 0 ? 1 : 0;
  return 1;
}
// Answers for option 0 alone, the highest index any feature here reports. For the preset it writes
// neither a label nor a description, which is why the page has to fall back on the feature's own
// text, "How the game looks".
int option_get(void*, const char*, const char* fid, int k, RecompLauncherCModOption* out) {
  if (k != 0) return 0;
  if (std::strcmp(fid, "preset") == 0) {
    std::snprintf(out->id, sizeof out->id, "%s", "preset");
    std::snprintf(out->value, sizeof out->value, "%s", "custom");
    out->kind = 1;
    out->choice_count = 3;
    return 1;
  }
  // Past the preset, two features have an option: Beta a choice between two values, Zeta a boolean
  // whose value is the text "true". For any other id the answer is 0 and the record stays as it
  // was.
  const bool choice = std::strcmp(fid, "beta") == 0;
  if (!choice && std::strcmp(fid, "zeta") != 0) return 0;
  std::snprintf(out->id, sizeof out->id, "%s", choice ? "mode" : "scan");
  std::snprintf(out->label, sizeof out->label, "%s", choice ? "Mode" : "Scanlines");
  std::snprintf(out->value, sizeof out->value, "%s", choice ? "hi" : "true");
  out->kind = choice ? 1 : 0;
  out->choice_count = choice ? 2 : 0;
  return 1;
}
int choice_get(void*, const char*, const char* fid, const char*, int k, RecompLauncherCModChoice* out) {
  static const char* const kPreset[][2] = {{"fast", "Fast"}, {"pretty", "Pretty"}, {"custom", "Custom"}};
  static const char* const kMode[][2] = {{"hi", "High"}, {"lo", "Low"}};
  const bool preset = std::strcmp(fid, "preset") == 0;
  // The preset has three choices and the other table two, so index 2 is valid for the preset and
  // refused for Beta. The check comes before the tables are indexed.
  if (k < 0 || k >= (preset ? 3 : 2)) return 0;
  std::snprintf(out->value, sizeof out->value, "%s", preset ? kPreset[k][0] : kMode[k][0]);
  std::snprintf(out->label, sizeof out->label, "%s", preset ? kPreset[k][1] : kMode[k][1]);
  return 1;
}
// The call is logged before the answer is given, so a refused choice leaves a line too. Choosing
// Fast logs "set preset.preset=fast": the feature id, the option id, then the value and not the
// label.
int set_option(void*, const char*, const char* fid, const char* oid, const char* value) {
  g_calls.push_back(std::string("set ") + fid + "." + oid + "=" + value);
  return g_accept;
}
int enable(void*, const char*, const char* fid, int on) {
  g_calls.push_back(std::string("enable ") + fid + "=" + std::to_string(on));
  return 1;
}
// The pointer leads into `g_error` itself and holds until that string is next changed.
const char* error(void*) { return g_error.c_str(); }
}  // namespace home_mods

// Adds the fake provider to the dashboard fixture. SetUp() connects the callbacks and start()
// makes the model, so a test calls start() before its first frame.
class HomePage : public Dashboard {
 protected:
  void SetUp() override {
    Dashboard::SetUp();
    home_mods::g_calls.clear();
    home_mods::g_accept = true;
    home_mods::g_error.clear();
    mods_.feature_count = home_mods::count;
    mods_.feature_get = home_mods::get;
    mods_.feature_option_get = home_mods::option_get;
    mods_.feature_choice_get = home_mods::choice_get;
    mods_.feature_set_option = home_mods::set_option;
    mods_.feature_enable = home_mods::enable;
    mods_.error = home_mods::error;
    // `info_` holds just the address. It has to be set before init() reads it, and `mods_` is a
    // member so that it lives as long as the fixture.
    info_.mods = &mods_;
    win_size_ = ImVec2(1100, 880);
  }
  void start() {
    init(info_);
    disc();
    std::snprintf(m_->rom_size_text, sizeof m_->rom_size_text, "%s", "1.2 MB");
    m_->home_layout = 1;
    // The preset and the quick features come from the provider. If the model did not accept it,
    // the tests would be looking at a page without them, so this is checked before anything is
    // drawn.
    ASSERT_TRUE(launcher_model_can_open_mods(m_.get()));
  }
  RecompLauncherCModProvider mods_{};
};

TEST_F(HomePage, PresetShowsCustomButOnlyTheOthersCallTheProvider) {
  start();
  std::vector<DrawnText> t = show();
  // "Custom" with a capital is the choice's label; the option's value is "custom". Finding it
  // highlighted shows that the page matched the value to its choice and drew the label.
  const DrawnText* custom = exact_text(t, "Custom");
  ASSERT_NE(custom, nullptr) << all_texts(t);
  EXPECT_EQ(custom->col, u32(theme_.accent_contrast)) << "the current choice is highlighted";
  EXPECT_NE(find_text(t, "How the game looks"), nullptr) << "the feature's text when the option has none";
  ASSERT_TRUE(press("Custom"));
  EXPECT_TRUE(home_mods::g_calls.empty()) << "custom cannot be chosen";
  // Three answers to the same press: accepted leaves the status empty, refused with a reason shows
  // that reason, and refused with an empty reason shows the general sentence in its place.
  struct Case {
    bool accept;
    const char* error;
    const char* status;
  } cases[] = {{true, "", ""}, {false, "Preset refused by the package", "Preset refused by the package"},
               {false, "", "The mod operation failed."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    home_mods::g_calls.clear();
    home_mods::g_accept = c.accept;
    home_mods::g_error = c.error;
    // The status is emptied in each round, so what is read after the press was written by that
    // press and not left from the round before.
    m_->mod_status[0] = 0;
    ASSERT_TRUE(press("Fast"));
    EXPECT_EQ(home_mods::g_calls, std::vector<std::string>{"set preset.preset=fast"});
    EXPECT_STREQ(m_->mod_status, c.status);
  }
}

TEST_F(HomePage, QuickFeaturesInTheModsPagesOrderWithTheirChoicesAndTheNote) {
  start();
  std::vector<DrawnText> t = show();
  ASSERT_NE(drawn_child("home_enhancements"), nullptr);
  // Group, then name: Audio's Beta, then Video's Alpha and Zeta; neither the preset nor a feature not quick.
  const DrawnText* beta = exact_text(t, "Beta");
  const DrawnText* alpha = exact_text(t, "Alpha");
  const DrawnText* zeta = exact_text(t, "Zeta");
  ASSERT_TRUE(beta && alpha && zeta) << all_texts(t);
  EXPECT_LT(beta->y0, alpha->y0);
  EXPECT_LT(alpha->y0, zeta->y0);
  EXPECT_EQ(exact_text(t, "Slow"), nullptr);
  EXPECT_EQ(find_text(t, "Preset"), nullptr) << "the preset is not an enhancement";
  // The enabled feature with a choice shows it; the one with only a boolean shows its switch and text alone.
  const DrawnText* mode = exact_text(t, "Mode");
  ASSERT_NE(mode, nullptr) << all_texts(t);
  EXPECT_LT(mode->y0, alpha->y0) << "under Beta";
  EXPECT_EQ(exact_text(t, "Scanlines"), nullptr);
  const DrawnText* text = find_text(t, "Sharper textures");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->col, u32(theme_.text_dim));
  const DrawnText* note = find_text(t, "Every enhancement and setting: Advanced.");
  ASSERT_NE(note, nullptr);
  EXPECT_GT(note->y0, zeta->y1) << "the note closes the list";
  // The name is part of the switch.
  ASSERT_TRUE(press("Alpha"));
  // Alpha starts disabled, so a press asks for 1. The log is compared as a whole and was last
  // cleared in SetUp(), so this also shows that drawing the page changed nothing at the provider.
  EXPECT_EQ(home_mods::g_calls, std::vector<std::string>{"enable alpha=1"});
}

// ---- The memory-card tiles ----

class SavePanel : public Dashboard {
 protected:
  void SetUp() override {
    Dashboard::SetUp();
    panel_ = "save";
    win_size_ = ImVec2(1100, 880);
  }
};

TEST_F(SavePanel, TileWidthsAndColumnsFollowTheRegion) {
  init(info_);
  // A tile is 300 wide or as wide as a narrower region: 280 gives 280. Two of them need 600 plus
  // the gap, so 700 puts them side by side, while at exactly 600 nothing is left for the gap and
  // they stack.
  const struct {
    float region;
    float tile_w;
    bool side_by_side;
  } table[] = {{280.0f, 280.0f, false}, {700.0f, 300.0f, true}, {600.0f, 300.0f, false}};
  for (const auto& c : table) {
    SCOPED_TRACE(c.region);
    region_w_ = c.region;
    show();
    ImGuiWindow* a = drawn_child("mcc0");
    ImGuiWindow* b = drawn_child("mcc1");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Size.x, c.tile_w);
    EXPECT_EQ(b->Size.x, c.tile_w);
    if (c.side_by_side) {
      EXPECT_EQ(a->Pos.y, b->Pos.y);
      EXPECT_EQ(b->Pos.x - (a->Pos.x + a->Size.x), theme_.space_s) << "gap_sm apart";
    } else {
      EXPECT_EQ(a->Pos.x, b->Pos.x);
      EXPECT_GT(b->Pos.y, a->Pos.y + a->Size.y);
    }
  }
}

TEST_F(SavePanel, NamesCountsAndSlotCounts) {
  init(info_);
  // Without the runtime's inspection the core shows its preview masks: 0x25 (37) on card 1.
  ASSERT_EQ(launcher_model_memcard_blocks_used(m_.get(), 0), 37);
  // The path mixes both kinds of separator. Cut at the last slash alone the name would read
  // "sub\mine.mcd", so a shown "mine.mcd" proves that the backslash counts as a separator too.
  std::snprintf(m_->settings.memcard_path[1], sizeof m_->settings.memcard_path[1], "%s", "/cards/sub\\mine.mcd");
  std::vector<DrawnText> t = show();
  ASSERT_NE(find_text(t, "Memory Card 1"), nullptr) << all_texts(t);
  // 37 is 100101 in binary. Its three set bits are the three used blocks the tile shows, so the
  // model's value must be counted bit by bit and not printed as a number.
  EXPECT_NE(find_text(t, "3 / 15"), nullptr) << all_texts(t);
  const DrawnText* name = find_text(t, "mine.mcd");
  ASSERT_NE(name, nullptr) << all_texts(t);
  // find_text() is also satisfied by part of a run, so the whole text is compared to rule out a
  // leftover piece of the path in front of the name.
  EXPECT_EQ(name->text, "mine.mcd");
  EXPECT_EQ(name->col, u32(theme_.accent_alt)) << "an enabled card's name in the accent";
  // A count of 1 is the one value here that drops the second tile: 0 and 3 both give two tiles,
  // and even 3 does not bring a third.
  for (const int slots : {3, 0, 1}) {
    SCOPED_TRACE(slots);
    LauncherConsoleProfile profile = *m_->profile;
    profile.memcard_slots = slots;
    const LauncherConsoleProfile* old = m_->profile;
    m_->profile = &profile;
    show();
    EXPECT_NE(drawn_child("mcc0"), nullptr);
    EXPECT_EQ(drawn_child("mcc1") != nullptr, slots != 1);
    EXPECT_EQ(drawn_child("mcc2"), nullptr);
    // The changed profile is local to this round of the loop, so the model gets its old pointer
    // back before the copy goes out of scope.
    m_->profile = old;
  }
}

TEST_F(SavePanel, ADisabledCardFadesItsStripButKeepsItsButtons) {
  init(info_);
  m_->settings.memcard_enabled[0] = 0;
  // Both cards are switched off because the colour check covers the whole frame: one enabled card
  // would draw its used squares in the full accent and the check for its absence could not hold.
  m_->settings.memcard_enabled[1] = 0;
  std::vector<DrawnText> t = show();
  EXPECT_TRUE(vertex_colour_drawn(with_alpha(theme_.accent_alt, 0.4f))) << "used squares at 40 %";
  EXPECT_TRUE(vertex_colour_drawn(with_alpha(theme_.button, 0.4f))) << "free squares at 40 %";
  EXPECT_FALSE(vertex_colour_drawn(u32(theme_.accent_alt)));
  const DrawnText* name = find_text(t, "Memory Card 1");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->col, u32(theme_.text_dim));
  tovrik_test::FakeZenity zenity(dir_, {"CANCEL"});
  ASSERT_TRUE(press("Browse"));
  EXPECT_EQ(zenity.runs(), 1) << "a disabled card's Browse still asks";
  m_->settings.memcard_enabled[0] = 1;
  m_->settings.memcard_enabled[1] = 1;
  show();
  EXPECT_TRUE(vertex_colour_drawn(u32(theme_.accent_alt)));
}

TEST_F(SavePanel, BrowseStoresTheChosenCard) {
  init(info_);
  const fs::path card = dir_ / "picked.mcd";
  tovrik_test::FakeZenity zenity(dir_, {card.string(), "CANCEL"});
  // Each tile has a Browse button and the press lands on the first one, which is why the path of
  // card 0 is checked. The second answer in the list is kept for the second press below.
  ASSERT_TRUE(press("Browse"));
  const std::string log = zenity.log();
  EXPECT_NE(log.find("--title=Select memory card image\n"), std::string::npos) << log;
  for (const char* pat : {"*.mcd", "*.mcr", "*.mc"}) EXPECT_NE(log.find(pat), std::string::npos) << pat << log;
  // Choosing an existing card must open a file dialog without the save option; New, in the next
  // test, must pass it.
  EXPECT_EQ(log.find("--save"), std::string::npos);
  EXPECT_STREQ(m_->settings.memcard_path[0], card.c_str());
  EXPECT_NE(find_text(show(), "picked.mcd"), nullptr);
  // A cancelled dialog leaves the card as it was.
  ASSERT_TRUE(press("Browse"));
  EXPECT_STREQ(m_->settings.memcard_path[0], card.c_str());
}

TEST_F(SavePanel, NewMakesACardOrSaysWhyNot) {
  init(info_);
  const fs::path fresh = dir_ / "fresh.mcd";
  const fs::path taken = dir_ / "taken.mcd";
  std::ofstream(taken, std::ios::binary) << "precious bytes";
  const char* kMend = "No card was created: the file already exists or its folder cannot be written.";
  // The answers are used up in order, one for each press of New: a free name, a name already
  // taken, and a path in a folder that does not exist. Changing the order of the presses changes
  // what each check means.
  tovrik_test::FakeZenity zenity(dir_, {fresh.string(), taken.string(), (dir_ / "nofolder" / "x.mcd").string()});
  ASSERT_TRUE(press("New"));
  EXPECT_NE(zenity.log().find("--title=Create new memory card\n"), std::string::npos) << zenity.log();
  EXPECT_NE(zenity.log().find("--save"), std::string::npos);
  ASSERT_TRUE(fs::exists(fresh));
  // A card image is 128 KiB, 131072 bytes. The size is checked apart from the file's existence
  // because an empty file would pass the latter.
  EXPECT_EQ(fs::file_size(fresh), 128u * 1024u);
  EXPECT_STREQ(m_->settings.memcard_path[0], fresh.c_str());
  std::vector<DrawnText> t = show();
  EXPECT_EQ(find_text(t, "No card was created"), nullptr);
  EXPECT_NE(find_text(t, "fresh.mcd"), nullptr);
  EXPECT_NE(find_text(t, "0 / 15"), nullptr) << "a new card has no saves: " << all_texts(t);

  // An existing file: left byte for byte, the slot unchanged, one muted line under that tile.
  ASSERT_TRUE(press("New"));
  EXPECT_EQ(slurp(taken), "precious bytes");
  EXPECT_STREQ(m_->settings.memcard_path[0], fresh.c_str());
  t = show();
  const DrawnText* line = find_text(t, "No card was created");
  ASSERT_NE(line, nullptr) << all_texts(t);
  EXPECT_EQ(line->col, u32(theme_.text_dim));
  int lines = 0;
  // The drawn runs hold their text without spaces, so a direct search has to leave them out as
  // well; find_text() can be given the ordinary wording. Both tiles are on screen, so a count of 2
  // would mean that the message had leaked to the other card.
  for (const DrawnText& r : t) lines += r.text.find("Nocardwascreated") != std::string::npos;
  EXPECT_EQ(lines, 1) << "only the tile that failed";
  // A folder that is not there: the same line; then the next pick takes it away.
  ASSERT_TRUE(press("New"));
  EXPECT_NE(find_text(show(), "No card was created"), nullptr);
  // A failed New must not create the missing folder on the way.
  EXPECT_FALSE(fs::exists(dir_ / "nofolder"));
  tovrik_test::FakeZenity again(dir_, {"CANCEL"});
  // This pick is cancelled and the line still goes away: asking again clears the message, whatever
  // the answer is.
  ASSERT_TRUE(press("Browse"));
  EXPECT_EQ(find_text(show(), "No card was created"), nullptr);
  (void)kMend;
}

// A card service table as its contract lays it out: the version first.
struct FakeCardOps {
  int32_t version;
  // These entries stay null. The test hovers over the button but never presses it, so it needs
  // nothing from the table beyond the version.
  void* rest[5];
};

TEST_F(SavePanel, ManagerButtonOnlyWithAVersionOneService) {
  init(info_);
  EXPECT_EQ(find_text(show(), "Open Memory Card Manager"), nullptr) << "no service, no button";
  static FakeCardOps ops{2, {}};
  m_->card_ops = reinterpret_cast<const RecompLauncherCCardOps*>(&ops);
  EXPECT_EQ(find_text(show(), "Open Memory Card Manager"), nullptr) << "another version is not used";
  // The model keeps the same pointer and the number behind it changes. The button appearing on the
  // next frame shows that the version is read at drawing time and not remembered from when the
  // service was attached.
  ops.version = 1;
  std::vector<DrawnText> t = show();
  const DrawnText* b = find_text(t, "Open Memory Card Manager");
  ASSERT_NE(b, nullptr);
  // The hint depends on a running game, so it must be absent first. Without this check a tooltip
  // that is shown at all times would pass the one below.
  EXPECT_EQ(find_text(hover("Open Memory Card Manager"), "Close the game"), nullptr);
  m_->game_running = 1;
  t = hover("Open Memory Card Manager");
  EXPECT_NE(find_text(t, "Close the game before editing memory cards."), nullptr) << all_texts(t);
  m_->card_ops = nullptr;
}

TEST_F(SavePanel, QuickModsTileWithoutFeatureEnableShowsOnlyItsCaption) {
  init(info_);
  // Static and zero-initialised: every callback not assigned below is null, `feature_enable` among
  // them, and that is the case this test starts from. The lambdas capture nothing, so they convert
  // to the plain function pointers the record wants.
  static RecompLauncherCModProvider provider{};
  provider.feature_count = [](void*) { return 1; };
  provider.feature_get = [](void*, int, RecompLauncherCModFeature* f) {
    std::snprintf(f->id, sizeof f->id, "%s", "widescreen");
    std::snprintf(f->name, sizeof f->name, "%s", "Widescreen hack");
    f->quick = 1;
    return 1;
  };
  m_->mods = &provider;
  m_->quick_mods_enabled = 1;
  std::vector<DrawnText> t = show();
  // The two cards are mcc0 and mcc1, so the quick mods take the third tile, mcc2. It is drawn with
  // its caption even while the provider has no way to switch a feature on.
  ImGuiWindow* tile = drawn_child("mcc2");
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->Size.y, 250.0f);
  EXPECT_NE(find_text(t, "Quick Mods"), nullptr) << all_texts(t);
  EXPECT_EQ(find_text(t, "Widescreen hack"), nullptr) << all_texts(t);
  provider.feature_enable = [](void*, const char*, const char*, int) { return 1; };
  m_->rom_loaded = 1;
  m_->disc_verdict = 1;
  EXPECT_NE(find_text(show(), "Widescreen hack"), nullptr);
  // The provider is detached before the fixture is torn down, so nothing there goes through it any
  // more.
  m_->mods = nullptr;
}

// A provider's record is outside input: a name filled to its last byte ends there, never in the next field.
TEST_F(SavePanel, QuickModsTileEndsANameTheProviderLeftUnended) {
  init(info_);
  static RecompLauncherCModProvider provider{};
  provider.feature_count = [](void*) { return 1; };
  provider.feature_get = [](void*, int, RecompLauncherCModFeature* f) {
    std::snprintf(f->id, sizeof f->id, "%s", "widescreen");
    // Fills the whole field, its last byte included, so no null byte ends the name. "TAIL" in the
    // author field is the marker that would show up if the text were read past its end.
    std::memset(f->name, 'W', sizeof f->name);
    std::snprintf(f->author, sizeof f->author, "%s", "TAIL");
    f->quick = 1;
    return 1;
  };
  provider.feature_enable = [](void*, const char*, const char*, int) { return 1; };
  m_->mods = &provider;
  m_->quick_mods_enabled = 1;
  m_->rom_loaded = 1;
  m_->disc_verdict = 1;
  const std::vector<DrawnText> t = show();
  // The name wraps over lines of its own: its letters together, and nothing of the field after it.
  size_t letters = 0;
  // The name is wrapped over several runs, so its letters are added up over the frame. The id
  // "widescreen" has a small w and does not count; a capital W in another text on this panel would
  // upset the sum.
  for (const DrawnText& d : t) letters += size_t(std::count(d.text.begin(), d.text.end(), 'W'));
  // The last byte has to give way to the terminator, so a field of N bytes shows N - 1 letters.
  EXPECT_EQ(letters, sizeof RecompLauncherCModFeature{}.name - 1) << all_texts(t);
  EXPECT_EQ(find_text(t, "TAIL"), nullptr) << all_texts(t);
  m_->mods = nullptr;
}

// ---- The player card ----

class PlayerCard : public Dashboard {
 protected:
  void SetUp() override {
    Dashboard::SetUp();
    panel_ = "controller";
    win_size_ = ImVec2(1100, 880);
  }
  // Counts the player tabs by text and colour. With player 1 selected and two tabs, the frame
  // holds "PLAYER1" twice, as the caption in the accent and as a tab, and "PLAYER2" once: the
  // caption is skipped and the result is 2. Whole texts are compared, so a caption with the
  // netplay suffix does not match either.
  int tabs(const std::vector<DrawnText>& t) {
    int n = 0;
    for (int i = 1; i <= 8; ++i) {
      const std::string want = "PLAYER" + std::to_string(i);
      for (const DrawnText& r : t) n += r.text == want && r.col != u32(theme_.accent);  // not the card's caption
    }
    return n;
  }
};

TEST_F(PlayerCard, TabsFollowTheVisiblePlayers) {
  info_.player_count = 4;
  init(info_);
  std::vector<DrawnText> t = show();
  EXPECT_EQ(tabs(t), 2) << "multitap off: two tabs; " << all_texts(t);
  // Four configured players are not enough for four tabs: the first check saw two with the
  // multitap off, and this switch makes the other two visible.
  launcher_model_toggle_multitap(m_.get());
  ASSERT_TRUE(launcher_model_multitap_enabled(m_.get()));
  t = show();
  EXPECT_EQ(tabs(t), 4) << all_texts(t);
  ASSERT_TRUE(press("PLAYER 4"));
  t = show();
  const DrawnText* title = find_text(t, "PLAYER 4");
  ASSERT_NE(title, nullptr);
  // The caption is letter-spaced: its run is wider than the tab's.
  bool card_title = false;
  for (const DrawnText& r : t) card_title |= r.text == "PLAYER4" && r.col == u32(theme_.accent);
  EXPECT_TRUE(card_title) << "tab 4 shows player 4's card";
  // Turning the multitap off behind the card's back: tab 1 on the next frame.
  m_->settings.multitap = 0;
  t = show();
  EXPECT_EQ(tabs(t), 2);
  card_title = false;
  for (const DrawnText& r : t) card_title |= r.text == "PLAYER1" && r.col == u32(theme_.accent);
  EXPECT_TRUE(card_title) << all_texts(t);
}

TEST_F(PlayerCard, SourcesColourTheTabsAndTheStatus) {
  init(info_);
  m_->settings.input_source[0] = 1;
  m_->settings.input_source[1] = 0;
  std::vector<DrawnText> t = show();
  const DrawnText* selected = nullptr;
  const DrawnText* other = nullptr;
  for (const DrawnText& r : t) {
    // "PLAYER1" is on screen twice, as tab and as caption, and the contrast colour picks out the
    // selected tab. "PLAYER2" needs no such test, because the card shows player 1 and its name
    // appears on the tab alone.
    if (r.text == "PLAYER1" && r.col == u32(theme_.accent_contrast)) selected = &r;
    if (r.text == "PLAYER2") other = &r;
  }
  ASSERT_TRUE(selected && other) << all_texts(t);
  EXPECT_EQ(other->col, u32(theme_.text_dim)) << "a player with no source has a muted tab";
  const DrawnText* on = find_text(t, "connected");
  ASSERT_NE(on, nullptr) << "a keyboard counts as connected";
  EXPECT_EQ(on->col, u32(theme_.green));
  ASSERT_TRUE(press("PLAYER 2"));
  t = show();
  const DrawnText* off = find_text(t, "not assigned");
  ASSERT_NE(off, nullptr) << all_texts(t);
  EXPECT_EQ(off->col, u32(theme_.text_dim));
  // The whole frame is searched for the green, so this holds only while nothing else on the panel
  // is drawn in exactly that colour.
  EXPECT_FALSE(vertex_colour_drawn(u32(theme_.green))) << "the dot is hollow, not the filled green one";
  ASSERT_TRUE(press("Configure"));
  EXPECT_EQ(m_->view, 2u);
  ASSERT_TRUE(press("PLAYER 1"));
}

TEST_F(PlayerCard, AKeyboardPlayerSeesTheDigitalPadAndNoAnalog) {
  info_.pad_modes_offered = 1;
  info_.per_player_pad_mode = 1;
  init(info_);
  launcher_textures_load(m_.get());
  // Both textures must have loaded with real ids. With an id of 0 the comparisons below could be
  // met by a frame in which no pad picture was drawn.
  ASSERT_NE(launcher_views::g_pad_digital.id, 0u);
  ASSERT_NE(launcher_views::g_pad_analog.id, 0u);
  // Returns the id of the first draw command that uses one of the two pad pictures, or 0 when
  // neither was drawn. The last return is written 0u because a lambda with a deduced result needs
  // the same type in each return.
  auto drawn_texture = [] {
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; l < dd->CmdListsCount; ++l)
      for (const ImDrawCmd& c : dd->CmdLists[l]->CmdBuffer) {
        const auto id = static_cast<uint32_t>(reinterpret_cast<intptr_t>(c.TextureId));
        if (id == launcher_views::g_pad_digital.id || id == launcher_views::g_pad_analog.id) return id;
      }
    return 0u;
  };
  launcher_model_set_source(m_.get(), 0, 2, 0, "Pad", "0300aabb");
  m_->settings.pad_mode[0] = 1;
  std::vector<DrawnText> t = show();
  EXPECT_EQ(drawn_texture(), launcher_views::g_pad_analog.id);
  const DrawnText* analog = find_text(t, "Analog");
  ASSERT_NE(analog, nullptr) << all_texts(t);
  EXPECT_EQ(analog->col, u32(theme_.accent_contrast)) << "the pad's mode is the selected one";
  launcher_model_set_source(m_.get(), 0, 1, 0, nullptr, nullptr);
  t = show();
  EXPECT_EQ(drawn_texture(), launcher_views::g_pad_digital.id);
  analog = find_text(t, "Analog");
  ASSERT_NE(analog, nullptr);
  // The low 24 bits are the colour and the top byte is the alpha. A disabled control is drawn with
  // reduced alpha, so comparing all 32 bits would fail although the colour is the right one.
  EXPECT_EQ(analog->col & 0x00ffffffu, u32(theme_.text_dim) & 0x00ffffffu) << "drawn disabled in the muted colour";
  // Read after the switch to the keyboard, so a difference after the press could come from the
  // press alone.
  const int32_t mode = m_->settings.pad_mode[0];
  ASSERT_TRUE(press("Analog"));
  EXPECT_EQ(m_->settings.pad_mode[0], mode) << "a disabled choice does nothing";
}

TEST_F(PlayerCard, NetplayTitleWithoutAMatchingMember) {
  init(info_);
  // Both objects are static because the model and the callback record keep plain pointers to them;
  // the model's pointer is taken away again at the end of the test.
  static int user = 0;
  static RecompLauncherCNetplayCallbacks np{};
  np.user_data = &user;
  m_->netplay = &np;
  m_->netplay_available = 1;
  std::vector<DrawnText> t = show();
  bool title = false;
  for (const DrawnText& r : t) title |= r.text.find("PLAYER1/NETPLAY") != std::string::npos;
  EXPECT_TRUE(title) << all_texts(t);
  // The service's own seat when it is in a lobby.
  np.local_seat = [](void*, RecompLauncherCNetplayLaunch* out) {
    out->active = 1;
    // The slot counts from 0 and the title from 1, so slot 2 reads PLAYER 3. This card belongs to
    // player 1, so the title must have come from the service's seat and not from the selected tab.
    out->local_slot = 2;
    return 1;
  };
  t = show();
  title = false;
  for (const DrawnText& r : t) title |= r.text.find("PLAYER3/NETPLAY") != std::string::npos;
  EXPECT_TRUE(title) << all_texts(t);
  m_->netplay = nullptr;
  m_->netplay_available = 0;
}

// ---- Input and hotkeys ----

TEST_F(Dashboard, HotkeysListTheProfilesMaskAndFlagSharedKeys) {
  init(info_);
  panel_ = "hotkeys";
  win_size_ = ImVec2(1100, 880);
  region_w_ = 900.0f;
  const char* const kShown[] = {"Fullscreen", "Fast-forward", "Volume up", "Volume down", "FPS readout", "Rewind",
                                "Save states menu", "Fast-forward toggle", "Quick save", "Quick load"};
  std::vector<DrawnText> t = show();
  int names = 0;
  for (const DrawnText& r : t)
    if (r.col == u32(theme_.text_dim)) ++names;
  // The total closes the list: the loop below shows that each of the ten names is there, and a
  // count of exactly ten leaves no room for another hotkey in the same colour.
  EXPECT_EQ(names, 10) << all_texts(t);
  for (const char* n : kShown) {
    bool exact = false;
    for (const DrawnText& r : t) exact |= r.text == squeeze(n) && r.col == u32(theme_.text_dim);
    EXPECT_TRUE(exact) << n << all_texts(t);
  }
  EXPECT_EQ(find_text(t, "Open launcher"), nullptr);
  m_->launcher_hotkey_offered = 1;
  EXPECT_NE(find_text(show(), "Open launcher"), nullptr);

  // Columns: clamp(width / 280, 1, 3).
  for (const auto& c : {std::pair<float, int>{559.0f, 1}, {700.0f, 2}, {900.0f, 3}}) {
    SCOPED_TRACE(c.first);
    // The padding is added on both sides so that the table itself gets the width under test. 559 /
    // 280 is just below 2 and gives one column, 700 / 280 = 2.5 gives two, 900 / 280 = 3.2 gives
    // three.
    region_w_ = c.first + 2.0f * ImGui::GetStyle().WindowPadding.x;
    show();
    // ImGui keeps tables from earlier frames in its pool, including those of the widths tried
    // before. Comparing the last active frame with the current one picks the table just drawn; an
    // old one would report an old column count.
    ImGuiTable* table = nullptr;
    for (int i = 0; i < GImGui->Tables.GetMapSize(); ++i)
      if (ImGuiTable* tb = GImGui->Tables.TryGetMapData(i); tb && tb->OuterWindow && tb->LastFrameActive == ImGui::GetFrameCount())
        table = tb;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->ColumnsCount, c.second);
  }

  // Three hotkeys on one key: each names the first other in index order, all in the warning colour.
  region_w_ = 900.0f;
  // Every hotkey first gets a label of its own, so the three set to F11 below are the only ones
  // that clash and the count of warnings cannot be raised by default keys.
  for (int i = 0; i < LAUNCHER_HOTKEYS; ++i) std::snprintf(m_->hotkey_label[i], 32, "K%d", i);
  std::snprintf(m_->hotkey_label[0], 32, "%s", "F11");  // Fullscreen
  std::snprintf(m_->hotkey_label[4], 32, "%s", "F11");  // Fast-forward
  std::snprintf(m_->hotkey_label[7], 32, "%s", "F11");  // Volume up
  t = show();
  int warned = 0;
  for (const DrawnText& r : t) warned += r.text == "F11" && r.col == u32(theme_.amber);
  EXPECT_EQ(warned, 3) << all_texts(t);
  const DrawnText* k8 = find_text(t, "K8");
  ASSERT_NE(k8, nullptr);
  EXPECT_EQ(k8->col, u32(theme_.text));
  // Hover each F11 button in turn: read its tooltip.
  std::vector<std::string> named;
  std::vector<DrawnText> runs;
  for (const DrawnText& r : t)
    if (r.text == "F11") runs.push_back(r);
  ASSERT_EQ(runs.size(), 3u);
  for (const DrawnText& r : runs) {
    const ImVec2 at(r.cx(), r.cy());
    // The pointer rests on the button for five frames before the sixth is read, which gives the
    // tooltip time to appear and take its size.
    for (int i = 0; i < 5; ++i) pass([&] { view(); }, at, false);
    const std::vector<DrawnText> h = pass([&] { view(); }, at, false);
    const DrawnText* tip = find_text(h, "Also assigned to");
    ASSERT_NE(tip, nullptr) << all_texts(h);
    named.push_back(tip->text);
  }
  // The three sharers have indices 0, 4 and 7. Index 0 names the next one, 4; index 4 names 0;
  // index 7 also names 0 and not 4, because the search starts at the lowest index and skips just
  // the hotkey itself.
  EXPECT_EQ(named[0], squeeze("Also assigned to Fast-forward"));
  EXPECT_EQ(named[1], squeeze("Also assigned to Fullscreen"));
  EXPECT_EQ(named[2], squeeze("Also assigned to Fullscreen"));
}

// A refused capture's reason stands below the hotkeys in the warning colour until the next capture.
TEST_F(Dashboard, HotkeysSayWhyACaptureWasRefused) {
  init(info_);
  panel_ = "hotkeys";
  win_size_ = ImVec2(1100, 880);
  region_w_ = 900.0f;
  EXPECT_EQ(find_text(show(), "cannot be a hotkey"), nullptr);
  const char* notice = "Keypad , cannot be a hotkey: the game reads commas as gaps between keys.";
  std::snprintf(m_->hotkey_notice, sizeof m_->hotkey_notice, "%s", notice);
  const std::vector<DrawnText> t = show();
  const DrawnText* said = find_text(t, notice);
  ASSERT_NE(said, nullptr) << all_texts(t);
  EXPECT_EQ(said->col, u32(theme_.amber));
  const DrawnText* row = find_text(t, "Fullscreen");
  ASSERT_NE(row, nullptr);
  EXPECT_GT(said->y0, row->y1) << "below the hotkeys";
  launcher_model_begin_hk_capture(m_.get(), 0);
  EXPECT_EQ(find_text(show(), "cannot be a hotkey"), nullptr) << "a new capture clears it";
}

TEST_F(Dashboard, MultitapShowsOnlyBeyondTwoPlayers) {
  init(info_);
  EXPECT_FALSE(launcher_panel_available(launcher_panel_find("input"), m_.get()));
  info_.player_count = 4;
  // The player count is read when the model is set up, so the changed value needs a second init()
  // to take effect.
  init(info_);
  panel_ = "input";
  ASSERT_TRUE(launcher_panel_available(launcher_panel_find("input"), m_.get()));
  std::vector<DrawnText> t = show();
  EXPECT_NE(find_text(t, "Multitap"), nullptr) << all_texts(t);
  // The state is read first and compared for a change, so the check does not depend on whether the
  // multitap starts on or off.
  const int before = launcher_model_multitap_enabled(m_.get());
  ASSERT_TRUE(press("Multitap"));
  EXPECT_NE(launcher_model_multitap_enabled(m_.get()), before);
}

}  // namespace

// ---- View 0 as the player first meets it, from the window's picture ----

namespace {

// Runs of `colour` (within 4) in one row of `s` from `x0` to `x1`, as boxes one pixel high.
std::vector<test_x::Box> colour_runs(const Shot& s, int y, int x0, int x1, const Rgb& colour) {
  std::vector<test_x::Box> runs;
  // The loop has no step of its own: a pixel of another colour moves `x` by one, a run moves it
  // past its end. Coloured pixels at 5, 6 and 7 give one box at x 5 with width 3; a run reaching
  // the right limit is cut there, as `x1` is not included.
  for (int x = x0; x < x1;) {
    if (!near(s.at(x, y), colour, 4)) {
      ++x;
      continue;
    }
    const int start = x;
    while (x < x1 && near(s.at(x, y), colour, 4)) ++x;
    runs.push_back({start, y, x - start, 1});
  }
  return runs;
}

// The memory-card strips in one row: runs of squares, used (`a`) or free (`b`), evenly spaced; the count of squares
// of each strip, left to right.
std::vector<int> strips_in_row(const Shot& s, int y, int x0, int x1, const Rgb& a, const Rgb& b) {
  std::vector<test_x::Box> sq;
  for (const Rgb& c : {a, b})
    for (const test_x::Box& r : colour_runs(s, y, x0, x1, c))
      if (r.w >= 6 && r.w <= 18) sq.push_back(r);
  // The squares were collected one colour after the other, used before free. A strip mixes the
  // two, so they have to be put in order from left to right before their spacing means anything.
  std::sort(sq.begin(), sq.end(), [](const test_x::Box& l, const test_x::Box& r) { return l.x < r.x; });
  std::vector<int> strips;
  for (size_t i = 0; i < sq.size();) {
    size_t j = i + 1;
    if (j < sq.size()) {
      // The first two squares set the spacing the rest must keep within 1 pixel. With squares 10
      // wide and 14 apart the gap is 4 and is accepted; a gap below 2 or above 8 drops the first
      // square alone and the search goes on from the next.
      const int pitch = sq[j].x - sq[i].x;
      if (pitch - sq[i].w < 2 || pitch - sq[i].w > 8) {
        ++i;
        continue;
      }
      while (j < sq.size() && std::abs(sq[j].x - sq[j - 1].x - pitch) <= 1) ++j;
    }
    // A last square with no neighbour leaves j - i at 1 and is not a strip. The space between two
    // tiles breaks the spacing, so the next strip starts at `j`: two cards of 15 squares come out
    // as 15, 15.
    if (j - i >= 2) strips.push_back(int(j - i));
    i = j;
  }
  return strips;
}

}  // namespace

// View 0 at 1100 x 880 with a verified disc: the game panel in the left column says "Disc verified" in the good-state
// colour, the player card's first tab is the selected one (accent fill, the second tab in the muted frame colour), and
// both memory-card tiles draw a strip of 15 squares.
TEST(DashboardPicture, ViewZeroAt1100x880WithAVerifiedDisc) {
  constexpr int kW = 1100, kH = 880;
  // The colours to look for are taken from this theme, so the picture matches only while the host
  // draws with the same one.
  const LauncherTheme th = launcher_theme_by_name("psx");
  const auto rgb = [](const LauncherColor& c) { return rgb01(c.r, c.g, c.b); };
  // The game panel's own body, over which its verdict is drawn.
  const Rgb panel_body{15, 19, 30};
  const fs::path dir = tovrik_test_dir(TestDirPlace::scratch);
  // The program is copied next to its assets and started from the scratch folder. Overwriting is
  // allowed so that files left there by an earlier run do not make the copy throw.
  fs::copy_file(host_path(), dir / "launcher_views_host", fs::copy_options::overwrite_existing);
  fs::copy(TOVRIK_VIEWS_ASSETS, dir / "assets", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  HostRun host;
  ASSERT_TRUE(host.start("idle", {"disc=1", "view=0"}, {}, (dir / "launcher_views_host").string(), dir.string()));
  ASSERT_NE(host.window(), 0u);

  // The left column ends at 24 + 400; the right one starts past it.
  const Box left{0, 100, 430, kH - 200}, tabs{430, 110, kW - 430, 60}, right{430, 100, kW - 430, kH - 200};
  // The findings are kept outside the lambda. If the wait runs out, they hold what the last
  // picture showed and the separate checks below tell which part was missing.
  Box verdict;
  test_x::Box tab1{}, tab2{};
  std::vector<int> strips;
  const bool drawn = host.await({0, 0, kW, kH}, [&](const Shot& s) {
    verdict = find_line(s, left, ink(rgb(th.green), panel_body), "Disc verified");
    // Each new picture starts from nothing; otherwise the widest run of an earlier, half-drawn
    // frame could survive into this one.
    tab1 = tab2 = {};
    for (int y = tabs.y; y < tabs.y + tabs.h; ++y) {
      // The tab row's exact height is not known here, so every row of the band is searched and the
      // widest run kept. Smaller patches of the same colour lose to the tab's fill.
      for (const test_x::Box& r : colour_runs(s, y, tabs.x, tabs.x + tabs.w, rgb(th.accent_alt)))
        if (r.w > tab1.w) tab1 = r;
      for (const test_x::Box& r : colour_runs(s, y, tabs.x, tabs.x + tabs.w, rgb(th.button)))
        if (r.w > tab2.w) tab2 = r;
    }
    // The row through the squares' middles: the one whose strips hold the most squares.
    strips.clear();
    int most = 0;
    for (int y = right.y; y < right.y + right.h; ++y) {
      const std::vector<int> row = strips_in_row(s, y, right.x, right.x + right.w, rgb(th.accent_alt), rgb(th.button));
      const int n = std::accumulate(row.begin(), row.end(), 0);
      // The comparison is strict, so the first of several equally good rows is kept. Rows through
      // a square's edge, where some squares blur out of the colour range, find fewer squares and
      // lose.
      if (n > most) most = n, strips = row;
    }
    return !verdict.empty() && tab1.w >= 100 && strips == std::vector<int>{15, 15};
  });
  EXPECT_TRUE(drawn);
  EXPECT_FALSE(verdict.empty()) << "\"Disc verified\" in the good-state colour in the left column";
  EXPECT_GE(tab1.w, 100) << "a tab filled with the accent";
  // Being as wide as the first within 3 pixels ties this run to a tab: another surface in the
  // button colour would have a different width.
  EXPECT_NEAR(tab2.w, tab1.w, 3) << "the second tab as wide, in the muted frame colour";
  EXPECT_GT(tab2.x, tab1.x + tab1.w) << "the accent tab is the first";
  EXPECT_EQ(strips, (std::vector<int>{15, 15}));
  // The window is asked to close before finish() is called, so that the host ends by itself; its
  // output goes into the message when the result is not the expected one.
  request_close(host.display(), host.window());
  EXPECT_EQ(host.finish(), 2) << host.output();
}
