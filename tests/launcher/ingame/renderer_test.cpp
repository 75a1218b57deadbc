// The runtime menu's ImGui renderer without OpenGL: an ImGui context of the test's own whose font atlas is built
// on the CPU, frames of NewFrame and Render only, and the windows ImGui laid out read back from the context. The
// pointer is the test's: hovering and clicking rows as a mouse would.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "launcher/runtime_ui_fixture.h"
#include "recomp_runtime_ui_imgui.h"

using namespace rui_test;

namespace {

struct Imgui {
  ImGuiContext* ctx = ImGui::CreateContext();
  Imgui() {
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);  // the atlas built on the CPU
  }
  ~Imgui() { ImGui::DestroyContext(ctx); }
  // One frame of `ui` on a w x h display, the mouse at `mouse` with its left button `down`.
  void frame(RecompRuntimeUi* ui, float w, float h, float dt = 1.0f / 60, ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX),
             bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(w, h);
    io.DeltaTime = dt;
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    recomp_runtime_ui_render_imgui(ui);
    ImGui::Render();
  }
  // A window drawn in the last frame whose name is `name` or, for a child, ends its parent's name with "/name_".
  ImGuiWindow* window(const char* name) {
    const std::string child = std::string("/") + name + "_";
    for (ImGuiWindow* w : ctx->Windows)
      if (w->Active && (std::strcmp(w->Name, name) == 0 || std::strstr(w->Name, child.c_str()))) return w;
    return nullptr;
  }
  // Clicks at `at` as a mouse does: a frame moved there (ImGui gives an overlapping button the press only once it
  // was hovered a frame), one with the button down, one with it up.
  void click(RecompRuntimeUi* ui, ImVec2 at) {
    frame(ui, 1280, 720, 1.0f / 60, at, false);
    frame(ui, 1280, 720, 1.0f / 60, at, true);
    frame(ui, 1280, 720, 1.0f / 60, at, false);
  }
};

TEST(RuntimeUiImgui, WindowSizeAndPanesFollowTheDisplayAndTheLayout) {
  struct Case {
    const char* name;
    uint32_t layout;
    float w, h;
    ImVec2 window;
    float sections;  // width of the section pane, 0 for one pane
  } cases[] = {
      {"normal 1280 x 720", 0, 1280, 720, ImVec2(780, 672), 190},
      {"normal 600 wide", 0, 600, 720, ImVec2(552, 672), 0},
      {"touch 1280 x 720", 1, 1280, 720, ImVec2(1240, 680), 280},  // 2 x max(20, 18); clamp(248, 280, 520)
      {"touch 800 x 600", 1, 800, 600, ImVec2(760, 560), 0},       // below 900: one pane
  };
  for (const Case& c : cases) {
    Owner owner;
    const std::vector<RecompRuntimeUiItem> items = {item("a.one", "Display", RECOMP_RUNTIME_UI_TOGGLE, 0, 1),
                                                    item("a.two", "System")};
    RecompRuntimeUiDesc d = owner.desc(items);
    d.layout = c.layout;
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&d);
    ASSERT_NE(ui, nullptr);
    recomp_runtime_ui_open(ui);
    Imgui g;
    g.frame(ui, c.w, c.h);
    g.frame(ui, c.w, c.h);
    const ImGuiWindow* win = g.window("##recomp-runtime-ui");
    ASSERT_NE(win, nullptr) << c.name;
    EXPECT_EQ(win->Size.x, c.window.x) << c.name;
    EXPECT_EQ(win->Size.y, c.window.y) << c.name;
    EXPECT_EQ(win->Pos.x, (c.w - c.window.x) / 2) << c.name << ": centred";
    const ImGuiWindow* sections = g.window("##sections");
    if (c.sections > 0) {
      ASSERT_NE(sections, nullptr) << c.name;
      EXPECT_FLOAT_EQ(sections->Size.x, c.sections) << c.name;
      EXPECT_NE(g.window("##items"), nullptr) << c.name;
    } else {
      EXPECT_EQ(sections, nullptr) << c.name << ": one pane";
      EXPECT_NE(g.window("##content"), nullptr) << c.name;
    }
    recomp_runtime_ui_destroy(ui);
  }
}

TEST(RuntimeUiImgui, TheStatusLineCountsDownByTime) {
  for (const auto& [dt, frames] : {std::pair{1.0f / 60, 180}, std::pair{1.0f / 30, 90}}) {
    Owner owner;
    const std::vector<RecompRuntimeUiItem> items = {item("a.one", "Display")};
    RecompRuntimeUi* ui = make_ui(owner, items);
    recomp_runtime_ui_open(ui);
    recomp_runtime_ui_set_status(ui, "Saved somewhere");
    ASSERT_EQ(ui->status_frames, 180u);
    Imgui g;
    int drawn = 0;
    while (ui->status_frames && drawn < 1000) g.frame(ui, 1280, 720, dt), ++drawn;
    EXPECT_EQ(drawn, frames) << "dt " << dt;
    recomp_runtime_ui_destroy(ui);
  }
}

TEST(RuntimeUiImgui, ValueTexts) {
  static const char* const labels[] = {"Low", "High"};
  static const int values[] = {0, 5};
  RecompRuntimeUiItem choice = item("a.choice", "A", RECOMP_RUNTIME_UI_CHOICE, 0, 5);
  choice.choice_labels = labels;
  choice.choice_count = 2;
  choice.choice_values = values;
  RecompRuntimeUiItem plain_choice = item("a.plain", "A", RECOMP_RUNTIME_UI_CHOICE, 0, 3);
  const RecompRuntimeUiItem gyro = item("input.gyro_sensitivity", "A", RECOMP_RUNTIME_UI_RANGE, 10, 400);
  const RecompRuntimeUiItem range = item("a.range", "A", RECOMP_RUNTIME_UI_RANGE, 0, 100);
  const RecompRuntimeUiItem toggle = item("a.toggle", "A", RECOMP_RUNTIME_UI_TOGGLE, 0, 1);
  const RecompRuntimeUiItem text = item("a.text", "A", RECOMP_RUNTIME_UI_TEXT);
  const RecompRuntimeUiItem action = item("a.action", "A");
  Owner owner;
  const std::vector<RecompRuntimeUiItem> items = {choice, plain_choice, gyro, range, toggle, text, action};
  RecompRuntimeUi* ui = make_ui(owner, items);
  struct Case {
    const char* name;
    size_t index;  // in the table above
    int value;     // -1000: none
    const char* text;
    const char* want;
  } cases[] = {{"a labelled choice", 0, 5, nullptr, "High"},
               {"a value without a label", 0, 3, nullptr, "Unavailable"},
               {"a choice without labels", 1, 2, nullptr, "2"},
               {"gyro sensitivity 150", 2, 150, nullptr, "1.50x"},
               {"a range", 3, 70, nullptr, "70"},
               {"an unreadable range", 3, -1000, nullptr, "Unavailable"},
               {"toggle on", 4, 1, nullptr, "On"},
               {"toggle off", 4, 0, nullptr, "Off"},
               {"an empty text", 5, -1000, "", "(not set)"},
               {"a text", 5, -1000, "Ada", "Ada"},
               {"an action", 6, -1000, nullptr, "OPEN"}};
  for (const Case& c : cases) {
    const RecompRuntimeUiItem& it = ui->desc.items[c.index];
    owner.values.clear();
    owner.texts.clear();
    if (c.value != -1000) owner.values[it.id] = c.value;
    if (c.text) owner.texts[it.id] = c.text;
    char buf[96];
    recomp_runtime_ui_imgui_value_text(ui, &it, buf, sizeof buf);
    EXPECT_STREQ(buf, c.want) << c.name;
  }
  recomp_runtime_ui_destroy(ui);
}

TEST(RuntimeUiImgui, PointerHoversSectionsClicksTogglesAndStepsRangesWithTheirButtons) {
  Owner owner;
  const std::vector<RecompRuntimeUiItem> items = {
      item("a.toggle", "Display", RECOMP_RUNTIME_UI_TOGGLE, 0, 1),
      item("a.range", "Display", RECOMP_RUNTIME_UI_RANGE, 0, 100, 10),
      item("b.one", "System")};
  owner.values = {{"a.toggle", 0}, {"a.range", 50}};
  RecompRuntimeUi* ui = make_ui(owner, items);
  recomp_runtime_ui_open(ui);
  Imgui g;
  g.frame(ui, 1280, 720);
  g.frame(ui, 1280, 720);

  // Hovering System in the section pane shows its page and leaves the focus on the section list.
  const ImGuiWindow* sections = g.window("##sections");
  ASSERT_NE(sections, nullptr);
  for (float y = sections->Pos.y; y < sections->Pos.y + sections->Size.y && ui->section != 1; y += 4)
    g.frame(ui, 1280, 720, 1.0f / 60, ImVec2(sections->Pos.x + 40, y));
  EXPECT_EQ(ui->section, 1u) << "hovering a section makes it current";
  EXPECT_EQ(ui->in_items, 0) << "without moving the focus";
  for (float y = sections->Pos.y; y < sections->Pos.y + sections->Size.y && ui->section != 0; y += 4)
    g.frame(ui, 1280, 720, 1.0f / 60, ImVec2(sections->Pos.x + 40, y));
  ASSERT_EQ(ui->section, 0u);

  // Each row of the Display page found by hovering down the page pane.
  const ImGuiWindow* page = g.window("##items");
  ASSERT_NE(page, nullptr);
  const float x = page->Pos.x + 60;
  // The middle of each row (where its range buttons sit too): a row starts where hovering selects it, and the
  // rows are of one height.
  float first[2] = {-1, -1}, row_y[2] = {-1, -1};
  for (float y = page->Pos.y; y < page->Pos.y + page->Size.y && first[1] < 0; y += 1) {
    g.frame(ui, 1280, 720, 1.0f / 60, ImVec2(x, y));
    if (ui->in_items && ui->row < 2 && first[ui->row] < 0) first[ui->row] = y;
  }
  if (first[0] >= 0 && first[1] > first[0])
    for (int r = 0; r < 2; ++r) row_y[r] = first[r] + (first[1] - first[0]) / 2 - 2;
  ASSERT_GE(row_y[0], 0) << "the toggle row";
  ASSERT_GE(row_y[1], 0) << "the range row";

  g.click(ui, ImVec2(x, row_y[0]));
  EXPECT_EQ(owner.values["a.toggle"], 1) << "clicking a toggle row flips it";
  g.click(ui, ImVec2(x, row_y[1]));
  EXPECT_EQ(ui->row, 1u) << "clicking a range row selects it";
  EXPECT_EQ(owner.values["a.range"], 50) << "and changes nothing";

  // Along the range row from the right: the "+" button comes first, then "-", which steps down.
  float plus = -1, minus = -1;
  for (float bx = page->Pos.x + page->Size.x - 1; bx > page->Pos.x && minus < 0; bx -= 3) {
    g.click(ui, ImVec2(bx, row_y[1]));
    const int v = owner.values["a.range"];
    if (v == 60 && plus < 0) plus = bx;
    if (v == 40) minus = bx;
    owner.values["a.range"] = 50;
  }
  ASSERT_GE(plus, 0) << "a + button";
  ASSERT_GE(minus, 0) << "a - button that steps down";
  EXPECT_LT(minus, plus);
  recomp_runtime_ui_destroy(ui);
}

}  // namespace
