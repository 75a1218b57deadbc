// The launcher's fonts, style and images in the views' own set-up, on a real OpenGL 3.3 context in this test's X
// server, with the assets the build ships beside this program: the merged font's glyphs, the density rule, the
// style taken from the theme, and the pad picture's key colour. Test thread only.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <vector>

#include "launcher_imgui.h"

namespace {

class ViewsAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    window_ = SDL_CreateWindow("views assets", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    ctx_ = SDL_GL_CreateContext(window_);
    ASSERT_NE(ctx_, nullptr) << SDL_GetError();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330"));
    theme_ = launcher_theme_by_name("psx");
    g_th = &theme_;
  }
  void TearDown() override {
    if (ImGui::GetCurrentContext()) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui::DestroyContext();
    }
    if (ctx_) SDL_GL_DeleteContext(ctx_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  SDL_Window* window_ = nullptr;
  SDL_GLContext ctx_ = nullptr;
  LauncherTheme theme_{};
};

TEST_F(ViewsAssets, ShippedFontsCarryTheSymbolsAtEveryDensity) {
  const LauncherFontPaths fonts = launcher_font_paths();
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    apply_scale(theme_, scale, fonts);
    ImGuiIO& io = ImGui::GetIO();
    ASSERT_EQ(io.Fonts->Fonts.Size, 1);
    ImFont* f = io.Fonts->Fonts[0];
    EXPECT_NE(f->FindGlyphNoFallback(0x2192), nullptr) << "no right arrow";
    EXPECT_NE(f->FindGlyphNoFallback(0x26A1), nullptr) << "no high-voltage sign";
    EXPECT_NE(f->FindGlyphNoFallback(0x00E9), nullptr) << "no e acute from the main font";
    // Rasterised at the density, drawn at its inverse: always 18 UI units.
    EXPECT_FLOAT_EQ(f->FontSize, 18.0f * scale);
    EXPECT_FLOAT_EQ(io.FontGlobalScale, 1.0f / scale);
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(s.FramePadding.x, 16.0f);
    EXPECT_EQ(s.FramePadding.y, 8.0f);
    EXPECT_EQ(s.WindowRounding, 14.0f);
    EXPECT_EQ(s.FrameRounding, 6.0f);
  }
}

TEST_F(ViewsAssets, MissingMainFontFallsBackToTheBuiltInOne) {
  LauncherFontPaths none;
  none.main = "/nonexistent/LatoLatin-Regular.ttf";
  apply_scale(theme_, 1.0f, none);
  ASSERT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
  EXPECT_NE(ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback('A'), nullptr);
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(0x2192), nullptr);
}

// Alpha of a texture's pixel, read back from the GL.
int alpha_at(const LauncherTexture& t, int x, int y) {
  std::vector<uint8_t> px(size_t(t.width) * size_t(t.height) * 4);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px[(size_t(y) * size_t(t.width) + size_t(x)) * 4 + 3];
}

TEST_F(ViewsAssets, The24BitPadIsKeyedOnItsCornerColour) {
  static LauncherModel m;
  m.profile = &kSystemProfilePsx;
  launcher_textures_load(&m);
  const LauncherTexture pad = launcher_views::g_pad;
  ASSERT_NE(pad.id, 0u) << "the shipped pad.tga did not load";
  EXPECT_EQ(alpha_at(pad, 0, 0), 0) << "the magenta corner shows";
  EXPECT_EQ(alpha_at(pad, pad.width / 2, 40), 255) << "the body was keyed away";
  launcher_textures_free();
  EXPECT_EQ(launcher_views::g_pad.id, 0u);
}

}  // namespace
