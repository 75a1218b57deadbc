// The port layer over ImGui 1.86, in a context of the test's own (built-in font, no window): the mouse and the keys
// taken from the events (a click, and a shortcut tapped with its modifier, within one frame still seen), the delayed
// hover, and the child that takes its contents' height.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <SDL.h>

#include <cstdio>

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
  // Where a frame of `label` alone draws its button's top left corner.
  ImVec2 button_at(const char* label) {
    ImVec2 at;
    frame([&] {
      ImGui::Button(label);
      at = ImGui::GetItemRectMin();
    });
    return at;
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
  const ImVec2 at = button_at("Go");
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

// A slow frame gathers the whole click and the pointer moving on: the press and the release are still each seen on
// the button, and the pointer leaves only after them.
TEST_F(UiCompat, AClickAndThePointerMovingOnWithinOneFrameStillPressTheButton) {
  const ImVec2 at = button_at("Go");
  const int x = int(at.x) + 4, y = int(at.y) + 4;
  ui_compat::route_event(mouse(SDL_MOUSEMOTION, x, y));
  ui_compat::route_event(mouse(SDL_MOUSEBUTTONDOWN, x, y));
  ui_compat::route_event(mouse(SDL_MOUSEBUTTONUP, x, y));
  ui_compat::route_event(mouse(SDL_MOUSEMOTION, 390, 390));
  int clicked_in = -1;
  for (int f = 0; f < 4; ++f)
    frame([&] {
      if (ImGui::Button("Go") && clicked_in < 0) clicked_in = f;
    });
  EXPECT_EQ(clicked_in, 1) << "pressed in the first frame, released on the button in the second";
  EXPECT_EQ(ImGui::GetIO().MousePos.x, 390.0f) << "the pointer moved on afterwards";
}

// Keys as the views' event loop hands them on (the port layer keeps its own from the SDL back end).
void send_key(Uint32 type, SDL_Scancode sc, Uint16 mod) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  if (!ui_compat::route_event(e)) ImGui_ImplSDL2_ProcessEvent(&e);
}
// Ctrl+A tapped, then Escape pressed, all between two frames (a slow frame on a busy machine): the tap is down for
// that frame with its Ctrl and up in the next, Escape stays down until its release.
TEST_F(UiCompat, AKeyTappedWithinOneFrameIsDownForThatFrameWithItsModifiers) {
  struct Seen {
    bool a_down, a_pressed, ctrl, esc_down;
  };
  auto look = [](Seen* s) {
    ImGuiIO& io = ImGui::GetIO();
    *s = {io.KeysDown[SDL_SCANCODE_A], ImGui::IsKeyPressed(SDL_SCANCODE_A, false), io.KeyCtrl,
          io.KeysDown[SDL_SCANCODE_ESCAPE]};
  };
  Seen s{};
  frame([] {});
  send_key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
  send_key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LCTRL);
  send_key(SDL_KEYUP, SDL_SCANCODE_A, KMOD_LCTRL);
  send_key(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE);
  send_key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, KMOD_NONE);
  frame([&] { look(&s); });
  EXPECT_TRUE(s.a_down && s.a_pressed) << "the tapped A was lost";
  EXPECT_TRUE(s.ctrl) << "the tap lost its Ctrl";
  EXPECT_TRUE(s.esc_down);
  frame([&] { look(&s); });
  EXPECT_FALSE(s.a_down) << "the tapped A is still down";
  EXPECT_FALSE(s.ctrl);
  frame([&] { look(&s); });
  EXPECT_TRUE(s.esc_down) << "a held key was let go";
  send_key(SDL_KEYUP, SDL_SCANCODE_ESCAPE, KMOD_NONE);
  frame([&] { look(&s); });
  EXPECT_FALSE(s.esc_down);
}

// In a text field, Ctrl+A and then "xy" typed between two frames, "z" later: the select-all acts before the text
// typed after it, so "xy" replaces the field and "z" follows it (the other way round "z" would replace "xy").
TEST_F(UiCompat, TextTypedAfterAShortcutWithinOneFrameComesAfterIt) {
  ImGui::GetIO().KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;  // as the SDL back end maps it
  char buf[32] = "old";
  auto field = [&] {
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##f", buf, sizeof buf);
  };
  auto type = [](SDL_Scancode sc, const char* text) {
    send_key(SDL_KEYDOWN, sc, KMOD_NONE);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    if (!ui_compat::route_event(e)) ImGui_ImplSDL2_ProcessEvent(&e);
    send_key(SDL_KEYUP, sc, KMOD_NONE);
  };
  frame(field);
  frame(field);
  send_key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL);
  send_key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LCTRL);
  send_key(SDL_KEYUP, SDL_SCANCODE_A, KMOD_LCTRL);
  send_key(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE);
  type(SDL_SCANCODE_X, "x");
  type(SDL_SCANCODE_Y, "y");
  for (int f = 0; f < 4; ++f) frame(field);
  type(SDL_SCANCODE_Z, "z");
  for (int f = 0; f < 4; ++f) frame(field);
  EXPECT_STREQ(buf, "xyz");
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
  const ImVec2 at = button_at("Tip");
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
