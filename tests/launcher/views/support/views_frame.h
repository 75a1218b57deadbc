// The views' own set-up for tests of one view: a hidden SDL window with an OpenGL 3.3 context in the test's X
// server, an ImGui context with the shipped fonts and the PlayStation theme, a PlayStation model built by the
// launcher core in a scratch working folder, and frames whose texts are read back from the draw data. Clicks and
// hovers go through ImGui's mouse state. Test thread only.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builtin_picker.h"
#include "game_panel.h"
#include "launcher_imgui.h"
#include "pick_request.h"
#include "recomp_launcher.h"
#include "imgui_texts.h"
#include "title_offers.h"
#include "support/test_tmp.h"

namespace views_test {

namespace fs = std::filesystem;

// PATH pointed at an empty folder (no zenity) for the life of the object.
struct NoDesktopPicker {
  explicit NoDesktopPicker(const fs::path& empty) {
    const char* p = std::getenv("PATH");
    old = p ? p : "";
    fs::create_directories(empty);
    setenv("PATH", empty.c_str(), 1);
  }
  ~NoDesktopPicker() { setenv("PATH", old.c_str(), 1); }
  std::string old;
};

// The child window whose name ends in "/<id>_..." (ImGui names children "parent/id_hash"); null when none drew in
// the last frame.
inline ImGuiWindow* drawn_child(const char* id) {
  const std::string want = std::string("/") + id + "_";
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && std::string(w->Name).find(want) != std::string::npos &&
        std::string(w->Name).rfind(want) + want.size() + 8 == std::string(w->Name).size())
      return w;
  return nullptr;
}

inline ImU32 u32(const LauncherColor& c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }

class ViewsFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    window_ = SDL_CreateWindow("game panel", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    ctx_ = SDL_GL_CreateContext(window_);
    ASSERT_NE(ctx_, nullptr) << SDL_GetError();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330"));
    theme_ = launcher_theme_by_name("psx");
    g_th = &theme_;
    apply_scale(theme_, 1.0f, launcher_font_paths());
    dir_ = tovrik_test_dir(TestDirPlace::scratch);
    // The model looks for remembered discs in the working folder and the program's: both empty here.
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    launcher_set_program_dir(dir_.c_str());
    info_.title = "Tovrik Demo";
    info_.platform_label = "PLAYSTATION";
    info_.platform_id = "psx";
    info_.media_noun = "Disc";
    m_ = std::make_unique<LauncherModel>();
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState{};
    g_game_fill_h = false;
    g_game_visible_h = 880.0f;
  }
  void init(const RecompLauncherCGameInfo& info) { launcher_model_init(m_.get(), nullptr, &info, nullptr); }
  void TearDown() override {
    g_artwork.clear();
    g_picker = BuiltinPickerState{};
    if (ImGui::GetCurrentContext()) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui::DestroyContext();
    }
    if (ctx_) SDL_GL_DeleteContext(ctx_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
    launcher_set_program_dir(nullptr);
    std::error_code ec;
    fs::current_path(old_cwd_, ec);
    g_th = nullptr;
  }

  // Frames of `body` in a window of win_size_ (460 x 880 unless a test sets it) at the origin; the texts the last
  // drew. Two frames, since the panel's height follows what it drew in the frame before; with `click`, the button
  // (button_, the left unless a test sets it) goes down at that point in the second and up in the third (ImGui acts
  // on the release).
  std::vector<DrawnText> frame(const std::function<void()>& body, const ImVec2* click = nullptr) {
    if (click) {
      pass(body, *click, false);
      pass(body, *click, true);
      return pass(body, *click, false);
    }
    for (int i = 1; i < settle_frames_; ++i) pass(body, ImVec2(-1000, -1000), false);
    return pass(body, ImVec2(-1000, -1000), false);
  }
  std::vector<DrawnText> pass(const std::function<void()>& body, ImVec2 mouse, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(std::max(1100.0f, win_size_.x), std::max(880.0f, win_size_.y));
    io.DeltaTime = delta_;
    io.MousePos = mouse;
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = down && b == button_;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(win_size_);
    ImGui::Begin("dash", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
    return drawn_texts(ImGui::GetDrawData());
  }
  // The view under test, drawn by frame() through show().
  virtual void view() {}
  std::vector<DrawnText> show(const ImVec2* click = nullptr) {
    return frame([&] { view(); }, click);
  }
  // Presses the run that reads `label`; false when no such text was drawn.
  bool press(const std::string& label, std::vector<DrawnText>* after = nullptr) {
    const std::vector<DrawnText> now = show();
    const DrawnText* t = find_text(now, label);
    if (!t) return false;
    const ImVec2 at(t->cx(), t->cy());
    std::vector<DrawnText> then = show(&at);
    if (after) *after = std::move(then);
    return true;
  }
  // Rests the pointer on the run that reads `label` for a few frames; the texts then drawn (its tooltip among
  // them), or nothing when no such text was drawn.
  std::vector<DrawnText> hover(const std::string& label) {
    const DrawnText* t = nullptr;
    std::vector<DrawnText> now = show();
    if (!(t = find_text(now, label))) return {};
    const ImVec2 at(t->cx(), t->cy());
    for (int i = 0; i < 40; ++i) pass([&] { view(); }, at, false);
    return pass([&] { view(); }, at, false);
  }

  ImVec2 win_size_ = ImVec2(460, 880);
  // The UI clock's step per frame (timed states move it on), and the mouse button clicks press.
  float delta_ = 1.0f / 60.0f;
  int button_ = 0;
  // Frames drawn before the one read back: nested regions that fit their contents settle one level a frame.
  int settle_frames_ = 2;
  SDL_Window* window_ = nullptr;
  SDL_GLContext ctx_ = nullptr;
  LauncherTheme theme_{};
  fs::path dir_, old_cwd_;
  RecompLauncherCGameInfo info_{};
  std::unique_ptr<LauncherModel> m_;
};

}  // namespace views_test
