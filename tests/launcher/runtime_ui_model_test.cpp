// The runtime menu model: sections, folders and pages from one item table; navigation by the seven codes; value
// changes through the owner's callbacks with their status lines; the two-press confirmation; folder limits; the
// page title; when visibility is called. Test thread only.
#include <string>
#include <vector>

#include "runtime_ui_fixture.h"

using namespace rui_test;

TEST(RuntimeUiModel, SectionsFoldersAndPagesFromOneTable) {
  // The menu gets this object's address as its user pointer, so the owner has to outlive each menu
  // made from it.
  Owner o;
  {
    SCOPED_TRACE("nested folders");
    const std::vector<RecompRuntimeUiItem> items = {item("a", "Display"), item("b", "Display/Advanced"),
                                                    item("c", "Display/Advanced/More")};
    RecompRuntimeUi* ui = make_ui(o, items);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(sections(ui), Strings{"Display"});
    recomp_runtime_ui_enter_section(ui, 0);
    // Only items whose path is exactly this page show as items; c, two levels down, does not give
    // the top page a second folder entry.
    EXPECT_EQ(page(ui), (Strings{"item:a", "folder:Advanced"}));
    ASSERT_EQ(recomp_runtime_ui_enter_folder(ui, 1), 1);
    EXPECT_EQ(page(ui), (Strings{"item:b", "folder:More"}));
    // Row 0 of this page is item b. The refusal leaves the page as it was, so the next call can
    // still enter More at row 1.
    EXPECT_EQ(recomp_runtime_ui_enter_folder(ui, 0), 0) << "an item row is no folder";
    ASSERT_EQ(recomp_runtime_ui_enter_folder(ui, 1), 1);
    EXPECT_EQ(page(ui), Strings{"item:c"});
    EXPECT_EQ(recomp_runtime_ui_leave_folder(ui), 1);
    // Leaving brings back the remembered row, not row 0: More was entered from row 1 of the
    // Advanced page.
    EXPECT_EQ(ui->row, 1u) << "back on the row the folder was entered from";
    EXPECT_EQ(recomp_runtime_ui_leave_folder(ui), 1);
    EXPECT_EQ(recomp_runtime_ui_leave_folder(ui), 0) << "already at the top page";
    recomp_runtime_ui_destroy(ui);
  }
  {
    SCOPED_TRACE("a folder sits where its first item is, once; paths with empty components and null paths");
    // The null and empty paths both land in Settings. The items lead, dbl and trail, whose paths
    // have an empty component, appear on none of the pages read below and add no section.
    const std::vector<RecompRuntimeUiItem> items = {
        item("x1", "Display/Advanced"), item("d", "Display"),  item("x2", "Display/Advanced"),
        item("lead", "/Display"),       item("dbl", "Display//Deep"), item("trail", "Display/"),
        item("none", nullptr),          item("empty", ""),      item("d2", "Display2")};
    RecompRuntimeUi* ui = make_ui(o, items);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(sections(ui), (Strings{"Display", "Settings", "Display2"}));
    recomp_runtime_ui_enter_section(ui, 0);
    // x1 comes before d in the table, so the folder is listed first, and x2 adds no second entry.
    // Matching has to stop at a whole component, or Display2 would pass as part of Display.
    EXPECT_EQ(page(ui), (Strings{"folder:Advanced", "item:d"})) << "Display2 is not a folder of Display";
    recomp_runtime_ui_enter_folder(ui, 0);
    EXPECT_EQ(page(ui), (Strings{"item:x1", "item:x2"}));
    recomp_runtime_ui_enter_section(ui, 1);
    EXPECT_EQ(page(ui), (Strings{"item:none", "item:empty"}));
    EXPECT_EQ(recomp_runtime_ui_section_item_count(ui, 1), 2u) << "a null path is counted in Settings";
    EXPECT_STREQ(recomp_runtime_ui_section_item(ui, 1, 1)->id, "empty");
    EXPECT_EQ(recomp_runtime_ui_section_item_count(ui, 0), 1u) << "items in folders are not the section's own";
    EXPECT_EQ(recomp_runtime_ui_section_item(ui, 0, 1), nullptr);
    // The buffer starts with text so that the clearing is visible. The current page has two
    // entries, which makes index 5 out of range.
    char name[8] = "junk";
    EXPECT_EQ(recomp_runtime_ui_page_entry(ui, 5, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "") << "the name buffer is emptied first";
    recomp_runtime_ui_destroy(ui);
  }
  EXPECT_EQ(recomp_runtime_ui_create(nullptr), nullptr);
  // The descriptor is complete apart from its item count of 0, which alone is enough to have no
  // menu created.
  RecompRuntimeUiDesc empty = o.desc({});
  EXPECT_EQ(recomp_runtime_ui_create(&empty), nullptr);
}

TEST(RuntimeUiModel, ValueStepsAndTheirStatusLines) {
  Owner o;
  // The order is deliberately not numeric, because a choice steps through list positions. -1 sits
  // at index 2, so right gives index 3, the value 2, and left gives index 1, the value 1.
  static const int kValues[] = {0, 1, -1, 2};
  std::vector<RecompRuntimeUiItem> items = {item("range", "S", RECOMP_RUNTIME_UI_RANGE, 0, 100, 10),
                                            item("choice", "S", RECOMP_RUNTIME_UI_CHOICE, -1, 2),
                                            item("toggle", "S", RECOMP_RUNTIME_UI_TOGGLE, 0, 1),
                                            item("plain", "S", RECOMP_RUNTIME_UI_CHOICE, 3, 5)};
  // Only the second item gets a value list. "plain" stays without one and therefore steps through
  // its range from 3 to 5, wrapping at both ends.
  items[1].choice_count = 4;
  items[1].choice_values = kValues;
  RecompRuntimeUi* ui = make_ui(o, items);
  ASSERT_NE(ui, nullptr);
  recomp_runtime_ui_open(ui);
  // Opening shows the section list; this accept moves into the items of the only section, where
  // the value codes act on rows.
  press(ui, RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  ASSERT_EQ(ui->in_items, 1);

  const struct {
    const char* name;
    size_t row;
    int from, code, repeat, to;
  } cases[] = {
      {"range 95 right clamps to 100", 0, 95, RECOMP_RUNTIME_UI_INPUT_RIGHT, 0, 100},
      {"range 5 left clamps to 0", 0, 5, RECOMP_RUNTIME_UI_INPUT_LEFT, 0, 0},
      {"range repeats", 0, 40, RECOMP_RUNTIME_UI_INPUT_RIGHT, 1, 50},
      {"range accept counts as right", 0, 40, RECOMP_RUNTIME_UI_INPUT_ACCEPT, 0, 50},
      {"choice -1 right gives 2", 1, -1, RECOMP_RUNTIME_UI_INPUT_RIGHT, 0, 2},
      {"choice -1 left gives 1", 1, -1, RECOMP_RUNTIME_UI_INPUT_LEFT, 0, 1},
      {"choice 2 right wraps to 0", 1, 2, RECOMP_RUNTIME_UI_INPUT_RIGHT, 0, 0},
      {"a value not in the list moves from index 0", 1, 7, RECOMP_RUNTIME_UI_INPUT_RIGHT, 0, 1},
      {"choice repeats", 1, 0, RECOMP_RUNTIME_UI_INPUT_RIGHT, 1, 1},
      {"toggle flips on left", 2, 1, RECOMP_RUNTIME_UI_INPUT_LEFT, 0, 0},
      {"toggle ignores a repeat", 2, 0, RECOMP_RUNTIME_UI_INPUT_RIGHT, 1, 0},
      {"choice without values wraps 5 to 3", 3, 5, RECOMP_RUNTIME_UI_INPUT_RIGHT, 0, 3},
      {"choice without values 3 left gives 5", 3, 3, RECOMP_RUNTIME_UI_INPUT_LEFT, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row is set directly, so a case does not depend on where the previous one left the
    // selection.
    ui->row = c.row;
    o.values[items[c.row].id] = c.from;
    // Clears the "Saved" of the previous case, which would otherwise still be counting down and
    // hide a missing or unwanted status.
    recomp_runtime_ui_set_status(ui, nullptr);
    const int changed = o.changed;
    // The press counts as handled even when it changes nothing, as with the repeated toggle.
    EXPECT_EQ(press(ui, c.code, c.repeat), 1);
    EXPECT_EQ(o.values[items[c.row].id], c.to);
    // The repeated toggle is the one case with equal values. It must show no status and must not
    // call the owner's changed callback.
    const bool stored = c.to != c.from;
    EXPECT_STREQ(ui->status, stored ? "Saved" : "");
    EXPECT_EQ(ui->status_frames, stored ? 90u : 0u);
    EXPECT_EQ(o.changed, changed + (stored ? 1 : 0));
  }

  // A store the owner refuses shows nothing; a value that cannot be read changes nothing.
  o.refuse_set = true;
  ui->row = 0;
  o.values["range"] = 10;
  recomp_runtime_ui_set_status(ui, nullptr);
  press(ui, RECOMP_RUNTIME_UI_INPUT_RIGHT);
  // The owner answered 0 to the store, so its value stays at 10 and no "Saved" appears.
  EXPECT_EQ(o.values["range"], 10);
  EXPECT_EQ(ui->status_frames, 0u);
  o.refuse_set = false;
  // With the id gone, get_value fails. A store would insert the id again, so the count of 0 below
  // proves that set_value did not go through.
  o.values.erase("range");
  press(ui, RECOMP_RUNTIME_UI_INPUT_RIGHT);
  EXPECT_EQ(o.values.count("range"), 0u);
  // A disabled item is left alone.
  o.values["range"] = 10;
  // The value is readable and stores are accepted again, which leaves the enabled answer as the
  // only thing that can stop this press.
  o.enabled["range"] = 0;
  press(ui, RECOMP_RUNTIME_UI_INPUT_RIGHT);
  EXPECT_EQ(o.values["range"], 10);

  // The rows' value texts.
  o.enabled.clear();
  o.values["choice"] = 2;
  // Left uninitialised on purpose: the refused view of row 9 below must itself set the item to
  // null.
  RecompRuntimeUiRow row;
  ASSERT_EQ(recomp_runtime_ui_view_row(ui, 1, &row), 1);
  EXPECT_STREQ(row.value, "2") << "a choice without labels shows its value";
  EXPECT_EQ(recomp_runtime_ui_view_row(ui, 9, &row), 0);
  EXPECT_EQ(row.item, nullptr);
  recomp_runtime_ui_destroy(ui);
}

TEST(RuntimeUiModel, ActionsAndTheTwoPressConfirmation) {
  Owner o;
  std::vector<RecompRuntimeUiItem> items = {item("system.quit", "System"), item("system.resume", "System")};
  RecompRuntimeUiStandard st{};
  // The rows used below are the standard quit picked by the mask at row 0 and the extra item,
  // resume, at row 1.
  st.base = o.desc(items);
  st.item_mask = 1ull << 18;  // the prompted quit
  st.extra_items = items.data() + 1;
  st.extra_count = 1;
  RecompRuntimeUi* ui = recomp_runtime_ui_create_standard(&st);
  ASSERT_NE(ui, nullptr);
  recomp_runtime_ui_open(ui);
  press(ui, RECOMP_RUNTIME_UI_INPUT_ACCEPT);

  // Resume has no prompt: it runs at once and an answer of 1 shows "Done".
  ui->row = 1;
  press(ui, RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  EXPECT_EQ(o.actions, Strings{"system.resume"});
  EXPECT_STREQ(ui->status, "Done");
  EXPECT_EQ(ui->status_frames, 90u);
  // The last argument marks a key repeat. Without that distinction, holding accept would run the
  // action over and over.
  press(ui, RECOMP_RUNTIME_UI_INPUT_ACCEPT, 1);
  EXPECT_EQ(o.actions.size(), 1u) << "a held accept does not run it again";
  // The action still runs and is recorded; only its answer of 0 keeps "Done" from showing. The
  // status is cleared first because the earlier "Done" has frames left.
  o.action_answer = 0;
  recomp_runtime_ui_set_status(ui, nullptr);
  press(ui, RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  EXPECT_EQ(ui->status_frames, 0u) << "an action that did nothing shows nothing";
  o.action_answer = 1;
  o.actions.clear();

  // Quit: the first press shows the prompt, the second within its 180 frames runs it.
  ui->row = 0;
  // The first press reaches the owner with nothing: the action list stays empty until the second
  // press.
  press(ui, RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  EXPECT_TRUE(o.actions.empty());
  EXPECT_STREQ(ui->status, "Press again to quit");
  EXPECT_EQ(ui->status_frames, 180u);
  press(ui, RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  EXPECT_EQ(o.actions, Strings{"system.quit"});
  o.actions.clear();

  // After the prompt expired (the renderer counts it down), the next press shows it again.
  press(ui, RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  std::vector<uint32_t> px(320 * 224);
  // Time here means render calls, not a clock. Each call takes one frame off, so 180 calls bring
  // the prompt from 180 to exactly 0.
  for (int f = 0; f < 180; ++f) recomp_runtime_ui_render_argb8888(ui, px.data(), 320, 224, 320 * 4);
  EXPECT_EQ(ui->status_frames, 0u);
  press(ui, RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  EXPECT_TRUE(o.actions.empty()) << "the expired prompt does not count as the first press";
  EXPECT_STREQ(ui->status, "Press again to quit");

  // Closing drops the pending confirmation with its prompt.
  recomp_runtime_ui_close(ui);
  // If the pending item outlived the close, the first accept after reopening could quit without a
  // prompt.
  EXPECT_EQ(ui->pending_confirm, nullptr);
  EXPECT_EQ(ui->status_frames, 0u);

  // recomp_runtime_ui_confirm: items with equal ids count as one.
  RecompRuntimeUiItem twin = items[0];
  // A null prompt falls back to the general text. The menu is closed by now, so confirming does
  // not depend on it being open.
  EXPECT_EQ(recomp_runtime_ui_confirm(ui, &items[0], nullptr), 0);
  EXPECT_STREQ(ui->status, "Press again to confirm");
  EXPECT_EQ(recomp_runtime_ui_confirm(ui, &twin, "x"), 1);
  EXPECT_EQ(ui->pending_confirm, nullptr);
  recomp_runtime_ui_destroy(ui);
}

TEST(RuntimeUiModel, NavigationBackAndVisibilityTransitions) {
  Owner o;
  // One has three rows and Two has one. Two sections are enough to see the section list wrap,
  // three rows to see a disabled one skipped.
  std::vector<RecompRuntimeUiItem> items = {item("a", "One"), item("b", "One"), item("c", "One"), item("d", "Two")};
  RecompRuntimeUiDesc d = o.desc(items);
  d.flags = 1;  // skip disabled rows
  RecompRuntimeUi* ui = recomp_runtime_ui_create(&d);
  ASSERT_NE(ui, nullptr);

  // Closed: only a fresh menu press opens it.
  EXPECT_EQ(press(ui, RECOMP_RUNTIME_UI_INPUT_DOWN), 0);
  EXPECT_EQ(press(ui, RECOMP_RUNTIME_UI_INPUT_MENU, 1), 0);
  EXPECT_EQ(press(ui, RECOMP_RUNTIME_UI_INPUT_MENU), 1);
  EXPECT_EQ(o.visibility, std::vector<int>{1});
  recomp_runtime_ui_open(ui);
  EXPECT_EQ(o.visibility, std::vector<int>{1}) << "opening an open menu only resets focus";

  // Section list: down and up wrap.
  press(ui, RECOMP_RUNTIME_UI_INPUT_UP);
  EXPECT_EQ(ui->section, 1u);
  press(ui, RECOMP_RUNTIME_UI_INPUT_DOWN);
  EXPECT_EQ(ui->section, 0u);
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui, 9, 1, 0), 1) << "an unknown code is consumed";
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui, RECOMP_RUNTIME_UI_INPUT_DOWN, 0, 0), 1);
  EXPECT_EQ(ui->section, 0u) << "a release does nothing";

  // A page skips the disabled b, also when it opens with a disabled first row.
  o.enabled["a"] = 0;
  o.enabled["b"] = 0;
  press(ui, RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  EXPECT_EQ(ui->row, 2u);
  // Down tries row 0 and row 1 and comes round to row 2 again. The search must end after one full
  // turn, or it would never return.
  press(ui, RECOMP_RUNTIME_UI_INPUT_DOWN);
  EXPECT_EQ(ui->row, 2u) << "every other row is disabled: the selection stays";
  // A missing id counts as enabled, so a can be selected again while b stays disabled.
  o.enabled.erase("a");
  press(ui, RECOMP_RUNTIME_UI_INPUT_DOWN);
  EXPECT_EQ(ui->row, 0u);
  press(ui, RECOMP_RUNTIME_UI_INPUT_UP);
  EXPECT_EQ(ui->row, 2u);

  // Back: top page to the section list (row 0), then closed.
  press(ui, RECOMP_RUNTIME_UI_INPUT_BACK);
  EXPECT_EQ(ui->in_items, 0);
  EXPECT_EQ(ui->row, 0u);
  EXPECT_EQ(ui->open, 1);
  press(ui, RECOMP_RUNTIME_UI_INPUT_BACK);
  EXPECT_EQ(ui->open, 0);
  EXPECT_EQ(o.visibility, (std::vector<int>{1, 0}));
  recomp_runtime_ui_close(ui);
  EXPECT_EQ(o.visibility, (std::vector<int>{1, 0})) << "closing a closed menu calls nothing";

  // open_section opens on a named section; a menu press closes it; destroy of an open menu closes it.
  EXPECT_EQ(recomp_runtime_ui_open_section(ui, "Three"), 0);
  EXPECT_EQ(recomp_runtime_ui_open_section(ui, "Two"), 1);
  EXPECT_EQ(ui->section, 1u);
  EXPECT_EQ(ui->in_items, 1);
  press(ui, RECOMP_RUNTIME_UI_INPUT_MENU);
  EXPECT_EQ(ui->open, 0);
  recomp_runtime_ui_open(ui);
  EXPECT_EQ(ui->section, 1u) << "the section of the last visit";
  EXPECT_EQ(ui->in_items, 0);
  recomp_runtime_ui_destroy(ui);
  // Three pairs: opened by the menu press and closed by back, opened by section and closed by the
  // menu press, opened by call and closed by destroy. The check must follow destroy, which makes
  // the last call.
  EXPECT_EQ(o.visibility, (std::vector<int>{1, 0, 1, 0, 1, 0}));
}

TEST(RuntimeUiModel, FolderLimitsAndThePageTitle) {
  Owner o;
  // Nine levels of folders, and a folder path below the section that would reach 192 characters.
  const std::string long_name(188, 'L');
  const std::string deep = "System/1/2/3/4/5/6/7/8/9", wide = "Wide/" + long_name + "/x/y";
  std::vector<RecompRuntimeUiItem> items = {item("deep", deep.c_str()), item("wide", wide.c_str()),
                                            item("ab", "System/A/B")};
  RecompRuntimeUi* ui = make_ui(o, items);
  ASSERT_NE(ui, nullptr);
  recomp_runtime_ui_enter_section(ui, 0);
  // In System, row 0 is folder 1 and row 1 is folder A. Below that, each page on the way down
  // holds just the next number, so row 0 is right each time.
  for (int level = 1; level <= 8; ++level) ASSERT_EQ(recomp_runtime_ui_enter_folder(ui, 0), 1) << level;
  EXPECT_EQ(ui->folder_depth, 8u);
  EXPECT_EQ(recomp_runtime_ui_enter_folder(ui, 0), 0) << "a ninth level is refused";
  // The stored folder path leaves out the section name, so the length limit counts only what comes
  // after it.
  EXPECT_STREQ(ui->folder, "1/2/3/4/5/6/7/8");

  recomp_runtime_ui_enter_section(ui, 1);
  ASSERT_EQ(recomp_runtime_ui_enter_folder(ui, 0), 1);  // 188 characters
  // Accept on a folder row enters it, a second way in beside enter_folder. 188 characters plus
  // "/x" make 190, and a further "/y" would make 192, so both ways are tried against the limit.
  recomp_runtime_ui_adjust_current(ui, 1, 1, 0);       // accept on the folder row: 190
  EXPECT_EQ(ui->folder_depth, 2u);
  EXPECT_EQ(recomp_runtime_ui_enter_folder(ui, 0), 0) << "192 characters are refused";
  recomp_runtime_ui_adjust_current(ui, 1, 1, 0);
  EXPECT_EQ(ui->folder_depth, 2u) << "accept keeps the same limit";
  EXPECT_EQ(std::string(ui->folder), long_name + "/x");

  // System inside A/B: "System > A > B" with room, nothing with a capacity of 4.
  recomp_runtime_ui_enter_section(ui, 0);
  ASSERT_EQ(recomp_runtime_ui_enter_folder(ui, 1), 1);
  ASSERT_EQ(recomp_runtime_ui_enter_folder(ui, 0), 1);
  char title[256];
  recomp_runtime_ui_page_title(ui, title, sizeof title);
  EXPECT_STREQ(title, "System > A > B");
  // Filled beforehand, so an untouched buffer would be noticed. A capacity of 4 is already below
  // 5, and not even the first character is copied.
  char tiny[4] = "xyz";
  recomp_runtime_ui_page_title(ui, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "");
  // Before the fifth character 5 of the 9 bytes are left, so it is copied; before the sixth only 4
  // are left and copying ends.
  char small[9];
  recomp_runtime_ui_page_title(ui, small, sizeof small);
  EXPECT_STREQ(small, "Syste") << "copying stops while fewer than 5 bytes would remain";
  recomp_runtime_ui_destroy(ui);
}

TEST(RuntimeUiModel, TextItemsStatusToastAndBackdrop) {
  Owner o;
  std::vector<RecompRuntimeUiItem> items = {item("name", "Profile", RECOMP_RUNTIME_UI_TEXT)};
  RecompRuntimeUi* ui = make_ui(o, items);
  ASSERT_NE(ui, nullptr);
  EXPECT_FLOAT_EQ(ui->backdrop_dim, 150.0f / 255.0f);
  o.texts["name"] = "Ada";
  recomp_runtime_ui_open(ui);
  // The first accept enters the Profile page, the second starts editing the row, which loads the
  // owner's current text into ui->text.
  press(ui, RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  press(ui, RECOMP_RUNTIME_UI_INPUT_ACCEPT);
  EXPECT_EQ(recomp_runtime_ui_wants_text_input(ui), 1);
  EXPECT_STREQ(ui->text, "Ada");
  // Committing hands the text to the owner's set_text. The row view below then asks the owner
  // again and shows the new name.
  EXPECT_EQ(recomp_runtime_ui_commit_text(ui, &items[0], "Grace"), 1);
  EXPECT_EQ(o.texts["name"], "Grace");
  EXPECT_STREQ(ui->status, "Saved");
  RecompRuntimeUiRow row;
  recomp_runtime_ui_view_row(ui, 0, &row);
  EXPECT_STREQ(row.value, "Grace");
  recomp_runtime_ui_close(ui);
  // A closed menu must not claim text input, or the host would go on treating key presses as
  // typing.
  EXPECT_EQ(recomp_runtime_ui_wants_text_input(ui), 0);

  const std::string long_status(60, 's'), long_title(120, 't');
  // The status is accepted while the menu is closed and cut to 47 characters. Set this way it
  // lasts 180 frames, twice as long as the menu's own "Saved".
  recomp_runtime_ui_set_status(ui, long_status.c_str());
  EXPECT_EQ(std::string(ui->status), long_status.substr(0, 47));
  EXPECT_EQ(ui->status_frames, 180u);
  recomp_runtime_ui_set_status(ui, "");
  EXPECT_EQ(ui->status_frames, 0u);
  // A title alone is enough to make the toast visible; only with both texts null does it go away.
  recomp_runtime_ui_set_toast(ui, long_title.c_str(), nullptr);
  EXPECT_EQ(std::string(ui->toast_title), long_title.substr(0, 95));
  EXPECT_EQ(recomp_runtime_ui_toast_visible(ui), 1);
  recomp_runtime_ui_set_toast(ui, nullptr, nullptr);
  EXPECT_EQ(recomp_runtime_ui_toast_visible(ui), 0);
  // Each value is clamped to the range 0 to 1 on its own: -0.5 becomes 0 and 3 becomes 1.
  recomp_runtime_ui_set_backdrop(ui, -0.5f, 3.0f);
  EXPECT_EQ(ui->backdrop_dim, 0.0f);
  EXPECT_EQ(ui->backdrop_opacity, 1.0f);
  recomp_runtime_ui_destroy(ui);

  // A null menu is answered with nothing.
  EXPECT_EQ(recomp_runtime_ui_is_open(nullptr), 0);
  EXPECT_EQ(recomp_runtime_ui_handle_input(nullptr, 0, 1, 0), 0);
  EXPECT_EQ(recomp_runtime_ui_view_row_count(nullptr), 0u);
  recomp_runtime_ui_destroy(nullptr);
}
