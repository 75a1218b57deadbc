// The mod option widgets in an ImGui context of the test's own (built-in font, no window), fed keys, characters and
// clicks frame by frame, over a provider that records what reaches it: the integer snap over the whole 64-bit
// range, the shown value of text that is no number, and each widget's moment of sending.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "launcher_mods.h"
#include "support/imgui_headless.h"

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(ModOptionSnap, ClampsThenSnapsDownOntoTheGridFromMin) {
  struct Case {
    // The result is min plus a whole number of steps, rounded down: -5 from -10 by 4 lies 5 above
    // min, remainder 1, giving -6. A step of 1 or less leaves the clamped value alone, and a max
    // below min yields min.
    int64_t value, min, max, step, want;
  } cases[] = {
      {47, 0, 100, 10, 40},   {250, 0, 100, 10, 100}, {110, 0, 100, 10, 100}, {-3, 0, 100, 10, 0},
      {47, 0, 100, 0, 47},    {47, 0, 100, 1, 47},    {47, 0, 100, -5, 47},   {5, 10, 3, 2, 10},
      {-5, -10, 10, 4, -6},   {-7, -10, 10, 4, -10},  {95, 5, 100, 10, 95},   {99, 5, 100, 10, 95},
      // The widest range: value - min is 2^64 - 1, whose remainder by 10 is 5.
      {kMax, kMin, kMax, 10, kMax - 5}, {kMin, kMin, kMax, 10, kMin},     {0, kMin, kMax, kMax, -1},
      {kMax, kMin, kMax, kMax, kMax - 1}, {kMax, kMin, kMax, 1, kMax},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mod_option_snap(c.value, c.min, c.max, c.step), c.want)
        << c.value << " in " << c.min << ".." << c.max << " step " << c.step;
}

TEST(ModOptionSnap, TextThatIsNoWholeNumberShowsMin) {
  struct Case {
    const char* text;
    // The first four bad texts and the number too big for 64 bits fall back to min 7. "-5" and
    // "500" are numbers and are clamped instead, to 7 and 90; no step is applied here.
    int64_t want;
  } cases[] = {{"50", 50}, {"abc", 7}, {"12x", 7}, {"", 7}, {"99999999999999999999", 7}, {"-5", 7}, {"500", 90}};
  for (const Case& c : cases) EXPECT_EQ(mod_option_shown_integer(c.text, 7, 90), c.want) << '"' << c.text << '"';
  EXPECT_EQ(mod_option_shown_integer("3", 10, 2), 10) << "min wins over a max below it";
}

// A provider holding one feature's option values; it records every value sent and can refuse them.
struct FakeProvider {
  RecompLauncherCModProvider table{};
  // Holds refused values too, since the callback records before it answers.
  std::vector<std::string> sent;
  bool refuse = false;
  std::string error = "Value out of range for this mod.";
  std::vector<RecompLauncherCModChoice> choices;

  FakeProvider() {
    // The table points back at this object, so it must stay where it was built; a copy's callbacks
    // would still write to the first one.
    table.user = this;
    table.error = [](void* u) { return static_cast<FakeProvider*>(u)->error.c_str(); };
    table.feature_set_option = [](void* u, const char*, const char*, const char*, const char* value) {
      auto* self = static_cast<FakeProvider*>(u);
      self->sent.push_back(value);
      return self->refuse ? 0 : 1;
    };
    table.feature_choice_get = [](void* u, const char*, const char*, const char*, int index,
                                  RecompLauncherCModChoice* out) {
      auto* self = static_cast<FakeProvider*>(u);
      // Answers 0 outside the list and leaves the output untouched.
      if (index < 0 || index >= static_cast<int>(self->choices.size())) return 0;
      *out = self->choices[index];
      return 1;
    };
  }
};

// The tests below use kind 0 for a boolean, 1 for a choice, 2 for an integer and 3 for a decimal.
// Fields not set here are zero, so the option starts enabled and without choices.
RecompLauncherCModOption make_option(uint32_t kind, const char* value) {
  RecompLauncherCModOption o{};
  std::strcpy(o.id, "opt");
  std::strcpy(o.label, "Strength");
  std::strcpy(o.description, "How strong the effect is.");
  std::strcpy(o.value, value);
  o.kind = kind;
  o.min = 0;
  o.max = 100;
  o.step = 10;
  return o;
}

class ModOptionWidgets : public ::testing::Test {
 protected:
  FakeProvider provider;
  LauncherModel* model = nullptr;
  RecompLauncherCModFeature feature{};
  RecompLauncherCModOption option{};
  ImGuiContext* ctx = nullptr;

  void SetUp() override {
    model = new LauncherModel{};
    // The model borrows the fixture's table, which outlives it: TearDown deletes the model before
    // the members go.
    model->mods = &provider.table;
    std::strcpy(feature.id, "crt");
    std::strcpy(feature.package_id, "psx.crt");
    // Has to come before GetIO(), which works on the current context.
    ctx = imgui_headless_context();
    ImGuiIO& io = ImGui::GetIO();
    // ImGui asserts on a time step of zero after the first frame, and no window backend sets one
    // here.
    io.DeltaTime = 1.0f / 60.0f;
    // Maps ImGui's key to a slot in KeysDown; enter() and frame() use the same slot 13.
    io.KeyMap[ImGuiKey_Enter] = 13;
    io.KeyMap[ImGuiKey_Tab] = 9;
  }
  void TearDown() override {
    ImGui::DestroyContext(ctx);
    delete model;
  }

  // One frame with the option as the provider now reports it; `focus` moves the keyboard into its field first.
  void frame(bool focus = false) {
    ImGui::NewFrame();
    // A fixed place and size, since the click positions below are computed from the window's
    // corner at 0,0.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("mods", nullptr, ImGuiWindowFlags_NoDecoration);
    // Applies to the next widget submitted, so it must stand directly before the option is drawn.
    if (focus) ImGui::SetKeyboardFocusHere();
    draw_mod_feature_option(model, feature, option);
    ImGui::End();
    ImGui::Render();
    ImGuiIO& io = ImGui::GetIO();
    // Releasing after the frame makes a press last exactly one frame; the following frame sees the
    // release.
    io.MouseDown[0] = false;
    io.KeysDown[13] = false;
  }
  void type(const char* text) {
    // The focus request takes effect a frame later, so a second frame passes before characters
    // arrive. The field's old text is selected then and the typing replaces it.
    frame(true);
    frame();
    // One character per frame, so that a widget sending on each keystroke would be caught.
    for (const char* c = text; *c; ++c) {
      ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(*c));
      frame();
    }
  }
  void enter() {
    ImGui::GetIO().KeysDown[13] = true;
    // This frame sees the key go down and then clears it; the next one runs with the key up.
    frame();
    frame();
  }
  void move_to(ImVec2 at) {
    ImGui::GetIO().MousePos = at;
    frame();
  }
  void click(ImVec2 at) {
    // The pointer rests on the widget for a frame first, so that ImGui knows what is hovered when
    // the button goes down.
    move_to(at);
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    // The release frame; a button or checkbox reacts here rather than on the press.
    frame();
  }
  // The centre of the row's first widget and of the step field's + button (the control starts at x = 260).
  float row_y() const { return ImGui::GetStyle().WindowPadding.y + ImGui::GetFrameHeight() / 2; }
  // The control is 230 wide and so ends at x = 490. The + button is a square as high as the row at
  // its right end, so its centre lies half a row height in from there.
  ImVec2 plus_button() const { return ImVec2(260 + 230 - ImGui::GetFrameHeight() / 2, row_y()); }
  ImVec2 first_widget() const { return ImVec2(ImGui::GetStyle().WindowPadding.x + 6, row_y()); }
  bool tooltip_shown() const {
    // ImGui keeps windows in this list after they stop being shown, so the flag for the current
    // frame has to be checked as well.
    for (ImGuiWindow* w : ctx->Windows)
      if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) return true;
    return false;
  }
  // Commits the provider's answer: the option's value becomes the last text sent unless it was refused.
  void provider_accepts() {
    if (!provider.refuse && !provider.sent.empty()) std::strcpy(option.value, provider.sent.back().c_str());
  }
};

TEST_F(ModOptionWidgets, IntegerTypedCommitsClampedOntoTheStepGridWhenEditingEnds) {
  struct Case {
    const char* typed;
    // On the grid of 0 to 100 by 10, 47 snaps down to 40, 250 is clamped to 100 and -20 to 0.
    const char* want;
  } cases[] = {{"47", "40"}, {"250", "100"}, {"-20", "0"}};
  for (const Case& c : cases) {
    provider.sent.clear();
    option = make_option(2, "50");
    frame();
    type(c.typed);
    EXPECT_TRUE(provider.sent.empty()) << "nothing is sent while typing " << c.typed;
    enter();
    ASSERT_EQ(provider.sent.size(), 1u) << c.typed;
    EXPECT_EQ(provider.sent[0], c.want) << c.typed;
    provider_accepts();
    // Draws the accepted value once with no edit going on, before the next case changes the
    // option.
    frame();
  }
}

TEST_F(ModOptionWidgets, IntegerStepButtonCommitsAtOnceAndStaysInRange) {
  option = make_option(2, "100");
  frame();
  click(plus_button());
  ASSERT_EQ(provider.sent.size(), 1u);
  // 100 + 10 = 110 is clamped back to 100, and the button sends it even though the value did not
  // change.
  EXPECT_EQ(provider.sent[0], "100") << "+ on the maximum commits the maximum again";

  provider.sent.clear();
  option = make_option(2, "abc");  // shown as min
  option.step = 0;                 // acts as 1
  frame();
  click(plus_button());
  ASSERT_EQ(provider.sent.size(), 1u);
  // "abc" is shown as 0, and one step of 1 makes it 1.
  EXPECT_EQ(provider.sent[0], "1");
}

TEST_F(ModOptionWidgets, RefusedValueLeavesTheProviderTextAndSpringsBack) {
  option = make_option(2, "50");
  provider.refuse = true;
  frame();
  click(plus_button());
  ASSERT_EQ(provider.sent.size(), 1u);
  // 50 + 10; recorded although the provider turned it down.
  EXPECT_EQ(provider.sent[0], "60");
  EXPECT_STREQ(model->mod_status, "Value out of range for this mod.");
  frame();
  // With no text from the provider the status falls back to the default message.
  provider.error.clear();
  click(plus_button());
  ASSERT_EQ(provider.sent.size(), 2u);
  // The option still says 50, so the second click gives 60 again; a field that had kept its own
  // value would have sent 70.
  EXPECT_EQ(provider.sent[1], "60") << "the field took the provider's 50 back, not its own 60";
  EXPECT_STREQ(model->mod_status, "The mod operation failed.");
}

TEST_F(ModOptionWidgets, WidestRangeCommitsCleanly) {
  option = make_option(2, "9223372036854775807");
  option.min = kMin;
  option.max = kMax;
  option.step = 10;
  frame();
  // One step up from the largest 64-bit value must not overflow: the sum stays at the maximum.
  click(plus_button());
  ASSERT_EQ(provider.sent.size(), 1u);
  // The grid starts at the smallest value, and the maximum lies 5 past a grid point, so ...807
  // becomes ...802.
  EXPECT_EQ(provider.sent[0], std::to_string(kMax - 5));
}

TEST_F(ModOptionWidgets, DecimalSendsOnceWhenEditingEndsAndNothingWhenUnchanged) {
  option = make_option(3, "0.5");
  frame();
  type("1.25");
  EXPECT_TRUE(provider.sent.empty()) << "no value per keystroke";
  enter();
  ASSERT_EQ(provider.sent.size(), 1u);
  EXPECT_EQ(provider.sent[0], "1.25");
  provider_accepts();

  // Now the field holds the accepted 1.25. Entering and leaving it without typing must stay
  // silent, unlike the integer's + button at its maximum.
  provider.sent.clear();
  frame(true);
  frame();
  enter();
  EXPECT_TRUE(provider.sent.empty()) << "an edit left unchanged sends nothing";
}

TEST_F(ModOptionWidgets, BooleanTicksOnlyOnExactTrueAndWritesLowerCase) {
  // The comparison respects case, so this counts as off.
  option = make_option(0, "TRUE");
  frame();
  click(first_widget());
  ASSERT_EQ(provider.sent.size(), 1u);
  EXPECT_EQ(provider.sent[0], "true") << "\"TRUE\" showed unticked, so the click ticks it";
  // Without taking over "true" the box would be drawn unticked again and the second click would
  // send "true" once more.
  provider_accepts();
  click(first_widget());
  ASSERT_EQ(provider.sent.size(), 2u);
  EXPECT_EQ(provider.sent[1], "false");
}

TEST_F(ModOptionWidgets, DisabledOptionShowsNoTooltipAndNeverSends) {
  option = make_option(2, "50");
  frame();
  move_to(plus_button());
  frame();
  EXPECT_TRUE(tooltip_shown()) << "an enabled option explains itself on hover";

  option.disabled = 1;
  // Leaves the widget first, so that the hover starts anew with the option disabled.
  move_to(ImVec2(0, 300));
  move_to(plus_button());
  frame();
  EXPECT_FALSE(tooltip_shown());
  click(plus_button());
  // The same disabled option drawn as a checkbox, to cover the other kind of click.
  option.kind = 0;
  click(first_widget());
  // Nothing was cleared in this test, so this also shows that hovering the enabled option sent
  // nothing.
  EXPECT_TRUE(provider.sent.empty());
}

TEST_F(ModOptionWidgets, ChoicePreviewShowsTheLabelOrTheValueWhenTheLabelIsEmpty) {
  RecompLauncherCModChoice a{}, b{};
  std::strcpy(a.value, "pvm");
  std::strcpy(a.label, "PVM");
  // Its label stays empty, so the preview has to fall back to the value.
  std::strcpy(b.value, "trinitron");
  provider.choices = {a, b};
  option = make_option(1, "trinitron");
  // The widget learns from this how many choices to ask for; it matches the provider's list.
  option.choice_count = 2;
  char preview[128];
  mod_option_choice_preview(&provider.table, feature, option, preview, sizeof preview);
  EXPECT_STREQ(preview, "trinitron");
  std::strcpy(option.value, "pvm");
  mod_option_choice_preview(&provider.table, feature, option, preview, sizeof preview);
  EXPECT_STREQ(preview, "PVM");
  std::strcpy(option.value, "gone");
  mod_option_choice_preview(&provider.table, feature, option, preview, sizeof preview);
  EXPECT_STREQ(preview, "gone") << "a value no choice has is shown as it is";

  // Picking the second row of the open list sends its value.
  option = make_option(1, "pvm");
  option.choice_count = 2;
  frame();
  // x = 300 lies inside the control, which spans 260 to 490. This click opens the list.
  click(ImVec2(300, row_y()));
  // The list opens below the field. One row height leads from the field's centre past its lower
  // edge, and one and a half text lines more reach past the first entry into the second.
  click(ImVec2(300, row_y() + ImGui::GetFrameHeight() + ImGui::GetTextLineHeightWithSpacing() * 1.5f));
  ASSERT_EQ(provider.sent.size(), 1u);
  EXPECT_EQ(provider.sent[0], "trinitron");
}

}  // namespace
