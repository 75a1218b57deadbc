// The port layer over ImGui 1.86, in a context of the test's own (built-in font, no window): the mouse and the keys
// taken from the events (a click, and a shortcut tapped with its modifier, within one frame still seen), the delayed
// hover, and the child that takes its contents' height.
#include <gtest/gtest.h>
#include <imgui.h>

#include <SDL.h>

#include "support/imgui_headless.h"
#include "ui_compat.h"

namespace {

class UiCompat : public ::testing::Test {
 protected:
  void SetUp() override {
    imgui_headless_context();
    ui_compat::reset();
  }
  void TearDown() override { ImGui::DestroyContext(); }
  // One frame: the routed input applied, `body` inside a window at the origin.
  template <class F>
  void frame(F body, float dt = 1.0f / 60.0f) {
    ImGui::GetIO().DeltaTime = dt;
    ui_compat::apply_input();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 400));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    ImGui::Render();
  }
  static SDL_Event key(Uint32 type, SDL_Scancode code, Uint16 mods) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mods;
    return e;
  }
  static SDL_Event mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = x, e.motion.y = y;
    } else {
      e.button.button = SDL_BUTTON_LEFT, e.button.x = x, e.button.y = y;
    }
    return e;
  }
};

TEST_F(UiCompat, AClickWithinOneFrameStillPressesTheButton) {
  bool clicked = false;
  ImVec2 at;
  frame([&] {
    ImGui::Button("Go");
    at = ImGui::GetItemRectMin();
  });
  const int x = int(at.x) + 4, y = int(at.y) + 4;
  ui_compat::route_event(mouse(SDL_MOUSEMOTION, x, y));
  frame([&] { ImGui::Button("Go"); });
  ui_compat::route_event(mouse(SDL_MOUSEBUTTONDOWN, x, y));
  ui_compat::route_event(mouse(SDL_MOUSEBUTTONUP, x, y));
  frame([&] { ImGui::Button("Go"); });
  EXPECT_TRUE(ImGui::GetIO().MouseDown[0]) << "the press was lost";
  frame([&] { clicked |= ImGui::Button("Go"); });
  EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(ImGui::GetIO().MousePos.x, float(x));
}

// Ctrl+A and then Delete, each pressed and released between two frames (as a quick tap or xdotool's key does), select
// a field's whole text and clear it; the keys read up again in the frame after.
TEST_F(UiCompat, AShortcutTappedWithinOneFrameStillActs) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  char text[64] = "/some/folder";
  auto field = [&] {
    if (ImGui::GetFrameCount() <= 1) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##folder", text, sizeof text);
  };
  bool active = false;
  frame(field);
  frame([&] {
    field();
    active = ImGui::IsItemActive();
  });
  ASSERT_TRUE(active) << "the field has the keyboard";
  for (const SDL_Event& e : {key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL), key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LCTRL),
                             key(SDL_KEYUP, SDL_SCANCODE_A, KMOD_LCTRL), key(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE)})
    ui_compat::route_event(e);
  frame(field);
  EXPECT_TRUE(io.KeysDown[SDL_SCANCODE_A]) << "the tap was lost";
  EXPECT_TRUE(io.KeyCtrl) << "its modifier was lost";
  ui_compat::route_event(key(SDL_KEYDOWN, SDL_SCANCODE_DELETE, KMOD_NONE));
  ui_compat::route_event(key(SDL_KEYUP, SDL_SCANCODE_DELETE, KMOD_NONE));
  frame(field);
  EXPECT_FALSE(io.KeysDown[SDL_SCANCODE_A]);
  EXPECT_FALSE(io.KeyCtrl);
  frame(field);
  EXPECT_FALSE(io.KeysDown[SDL_SCANCODE_DELETE]);
  EXPECT_STREQ(text, "") << "Ctrl+A then Delete";
}

TEST_F(UiCompat, HoverShowsOnlyAfterTheDelay) {
  ImVec2 at;
  frame([&] {
    ImGui::Button("Tip");
    at = ImGui::GetItemRectMin();
  });
  ui_compat::route_event(mouse(SDL_MOUSEMOTION, int(at.x) + 3, int(at.y) + 3));
  bool shown = true;
  frame([&] {
    ImGui::Button("Tip");
    shown = ui_compat::item_hovered_delayed();
  });
  EXPECT_FALSE(shown) << "at once";
  frame([&] {
    ImGui::Button("Tip");
    shown = ui_compat::item_hovered_delayed();
  }, 0.2f);
  EXPECT_FALSE(shown) << "after 0.2 s";
  frame([&] {
    ImGui::Button("Tip");
    shown = ui_compat::item_hovered_delayed();
  }, 0.25f);
  EXPECT_TRUE(shown) << "after 0.45 s";
}

TEST_F(UiCompat, AutoHeightChildTakesItsContentsHeight) {
  float height = 0, line = 0;
  auto body = [&] {
    ui_compat::begin_auto_height_child("c");
    for (int i = 0; i < 6; ++i) ImGui::Text("line %d", i);
    height = ImGui::GetWindowHeight();
    line = ImGui::GetTextLineHeightWithSpacing();
    ui_compat::end_auto_height_child();
  };
  frame(body);
  const float first = height;
  frame(body);
  const ImGuiStyle& st = ImGui::GetStyle();
  EXPECT_GT(height, first);
  EXPECT_NEAR(height, 6 * line - st.ItemSpacing.y + 2 * st.WindowPadding.y, 1.0f);
}

}  // namespace
