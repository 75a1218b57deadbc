// The standard runtime menu: which items a mask places, in which sections and order, the view-mode list, the
// record's upper bounds, the owner's extra items, the two prompted actions and the masks that build nothing. Also
// the launcher themes a console name selects. Test thread only.
#include <string>
#include <vector>

#include "launcher_theme.h"
#include "runtime_ui_fixture.h"

using namespace rui_test;

namespace {

// Every page's rows as "Section: label, label".
Strings layout(RecompRuntimeUi* ui) {
  Strings out;
  for (size_t s = 0; s < ui->section_count; ++s) {
    // The entry calls take no section argument and read the section entered last, so this call has
    // to come before the inner loop.
    recomp_runtime_ui_enter_section(ui, s);
    std::string line = std::string(ui->sections[s]) + ":";
    for (size_t i = 0; i < recomp_runtime_ui_page_entry_count(ui); ++i)
      line += std::string(i ? ", " : " ") + recomp_runtime_ui_page_entry(ui, i, nullptr, 0)->label;
    out.push_back(line);
  }
  return out;
}

// Searches the flat item table by exact id, whatever section an item is in. The result points into
// that table rather than to a copy, so use it before the menu is destroyed. An unknown id gives
// null.
const RecompRuntimeUiItem* find(RecompRuntimeUi* ui, const char* id) {
  for (size_t i = 0; i < ui->desc.item_count; ++i)
    if (std::string(ui->desc.items[i].id) == id) return &ui->desc.items[i];
  return nullptr;
}

}  // namespace

// Compares the whole page list, so a missing, surplus or misplaced section fails as surely as a
// wrong item. The extras' Graphics page comes after System when the mask places no graphics item
// of its own.
TEST(RuntimeUiStandard, MasksPlaceTheirItemsInOrder) {
  Owner o;
  // Both extras name one section, so they must share a page and keep their given order.
  const std::vector<RecompRuntimeUiItem> extras = {item("x.one", "Graphics"), item("x.two", "Graphics")};
  const struct {
    const char* name;
    uint64_t mask;
    bool extras;
    Strings pages;
  } cases[] = {
      {"bit 19 alone", 1ull << 19, false, {"Display: Game dimming, Menu opacity"}},
      {"bits 0, 12, 17, 18 and 20 with extras",
       1ull << 0 | 1ull << 12 | 1ull << 17 | 1ull << 18 | 1ull << 20,
       true,
       {"Display: Fullscreen", "System: Resume game, Pause in menu, Return to launcher, Quit game",
        "Graphics: x.one, x.two"}},
      {"mask 0 with extras", 0, true, {"Graphics: x.one, x.two"}},
      {"every item",
       (1ull << 22) - 1,
       false,
       {"Display: Fullscreen, Window scale, View mode, Edge HUD, Game dimming, Menu opacity",
        "Graphics: Integer scaling, Linear filter, Texture filtering, FMV filtering, Resolution scale, Color "
        "correction, LCD ghosting",
        "Audio: Audio, Volume",
        "System: Resume game, State slot, Save state, Load state, Pause in menu, Reset game, Return to launcher, Quit "
        "game"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecompRuntimeUiStandard st{};
    // The extras go into the base record in each case, yet the bit 19 case expects no x.one: only
    // extra_items adds rows to a standard menu.
    st.base = o.desc(extras);
    st.item_mask = c.mask;
    if (c.extras) {
      st.extra_items = extras.data();
      st.extra_count = extras.size();
    }
    RecompRuntimeUi* ui = recomp_runtime_ui_create_standard(&st);
    // A fatal check, because layout() dereferences the menu straight away.
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(layout(ui), c.pages);
    recomp_runtime_ui_destroy(ui);
  }

  // Nothing to show: no menu.
  RecompRuntimeUiStandard st{};
  st.base = o.desc(extras);
  EXPECT_EQ(recomp_runtime_ui_create_standard(&st), nullptr) << "mask 0 without extras";
  // (1 << 22) - 1 covers bits 0 to 21, so the complement sets only bits that name no item. They
  // must not count as something to show.
  st.item_mask = ~((1ull << 22) - 1);
  EXPECT_EQ(recomp_runtime_ui_create_standard(&st), nullptr) << "bits 22 to 63 alone";
  EXPECT_EQ(recomp_runtime_ui_create_standard(nullptr), nullptr);
}

TEST(RuntimeUiStandard, ViewModesBoundsAndPrompts) {
  Owner o;
  RecompRuntimeUiStandard st{};
  st.base = o.desc({item("unused", "X")});
  // Six bits for six items. Window scale and View mode become Display rows 0 and 1, State slot and
  // Quit game System rows 0 and 1; the row numbers set below depend on this.
  st.item_mask = 1ull << 1 | 1ull << 2 | 1ull << 7 | 1ull << 18 | 1ull << 21 | 1ull << 6;
  // A bit mask: 4 is 1 << 2 and offers value 2, Adaptive. Native, value 0, is listed without a
  // bit, and value 1 stays out.
  st.view_modes = 4;
  // Bounds of 0 and below fall back to a default: 0 gives a window scale maximum of 8, and -1
  // below gives 10 state slots. The positive 4 is used as it is.
  st.window_scale_max = 0;
  st.resolution_scale_max = 4;
  st.state_slot_max = -1;
  RecompRuntimeUi* ui = recomp_runtime_ui_create_standard(&st);
  ASSERT_NE(ui, nullptr);

  const RecompRuntimeUiItem* view = find(ui, "display.view_mode");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->choice_count, 2u);
  EXPECT_STREQ(view->choice_labels[0], "Native");
  EXPECT_STREQ(view->choice_labels[1], "Adaptive");
  EXPECT_EQ(view->choice_values[1], 2);
  // The maximum is the largest offered value, not the last index, which would be 1 here.
  EXPECT_EQ(view->max, 2);
  const struct {
    const char* id;
    int32_t min, max, step;
  } bounds[] = {{"display.window_scale", 1, 8, 1},
                {"graphics.resolution_scale", 1, 4, 1},
                {"system.state_slot", 1, 10, 1},
                {"graphics.texture_filter", 0, 1, 1}};
  for (const auto& b : bounds) {
    const RecompRuntimeUiItem* it = find(ui, b.id);
    ASSERT_NE(it, nullptr) << b.id;
    EXPECT_EQ(it->min, b.min) << b.id;
    EXPECT_EQ(it->max, b.max) << b.id;
  }
  EXPECT_STREQ(find(ui, "graphics.texture_filter")->choice_labels[1], "Linear");

  // Right on the view mode: 0, 2, 0.
  recomp_runtime_ui_open(ui);
  recomp_runtime_ui_enter_section(ui, 0);
  ui->row = 1;
  // The owner's map holds the value, so the test sets it there and reads the result of each press
  // back from it. Right steps through the offered values, going from 0 straight to 2 and then
  // wrapping.
  o.values["display.view_mode"] = 0;
  press(ui, RECOMP_RUNTIME_UI_INPUT_RIGHT);
  EXPECT_EQ(o.values["display.view_mode"], 2);
  RecompRuntimeUiRow row;
  recomp_runtime_ui_view_row(ui, 1, &row);
  EXPECT_STREQ(row.value, "Adaptive");
  press(ui, RECOMP_RUNTIME_UI_INPUT_RIGHT);
  EXPECT_EQ(o.values["display.view_mode"], 0);
  o.values["display.view_mode"] = 1;
  recomp_runtime_ui_view_row(ui, 1, &row);
  EXPECT_STREQ(row.value, "?") << "a value the list does not offer";

  // Quitting takes two presses.
  ASSERT_EQ(recomp_runtime_ui_open_section(ui, "System"), 1);
  // Quit game follows State slot on this page. The first accept only sets the status text; the
  // second one records the action, and comparing the whole list shows it ran once.
  ui->row = 1;
  press(ui, RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  EXPECT_STREQ(ui->status, "Press again to quit");
  EXPECT_TRUE(o.actions.empty());
  press(ui, RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  EXPECT_EQ(o.actions, Strings{"system.quit"});
  recomp_runtime_ui_destroy(ui);
}

// Names match in either case, and an empty name gives the same two reds as snes.
TEST(LauncherTheme, ConsoleNamesSelectThemes) {
  const LauncherTheme def = launcher_theme_by_name(nullptr);
  const struct {
    const char* name;
    float accent_r;  // the accent's red tells the nine apart but for NES/Genesis pairs checked below
    // Needed beside the accent because gb, GBC and snes share accent red 0.604. Their window reds
    // of 0.043, 0.055 and 0.039 separate them.
    float window_r;
  } cases[] = {
      {"PSX", 0.180f, 0.039f},     {"gb", 0.604f, 0.043f}, {"GBC", 0.604f, 0.055f}, {"genesis", 0.090f, 0.035f},
      {"N64", 0.204f, 0.075f},     {"snes", 0.604f, 0.039f}, {"", 0.604f, 0.039f},  {"gba", 0.463f, 0.047f},
      {"NDS", 0.329f, 0.035f},     {"nes", 0.898f, 0.051f},
  };
  for (const auto& c : cases) {
    const LauncherTheme t = launcher_theme_by_name(c.name);
    EXPECT_FLOAT_EQ(t.accent.r, c.accent_r) << c.name;
    EXPECT_FLOAT_EQ(t.window_bg.r, c.window_r) << c.name;
    EXPECT_FLOAT_EQ(t.accent.a, 1.0f) << c.name;
    EXPECT_FLOAT_EQ(t.shadow.a, 0.18f) << c.name;
    EXPECT_FLOAT_EQ(t.row_height, 44.0f) << c.name;
  }
  EXPECT_EQ(def.flag, 1);
  EXPECT_EQ(launcher_theme_by_name("psx").flag, 0);
  // The remaining checks mostly call the per-console functions directly and cover channels that
  // the table above leaves out.
  EXPECT_EQ(launcher_theme_genesis().flag, 1);
  EXPECT_FLOAT_EQ(launcher_theme_n64().accent_alt.r, 0.878f);
  EXPECT_FLOAT_EQ(launcher_theme_gb().accent_contrast.r, 0.043f);
  EXPECT_FLOAT_EQ(launcher_theme_gbc().text.r, 0.937f);
  EXPECT_FLOAT_EQ(launcher_theme_nes().accent.g, 0.196f);
}
