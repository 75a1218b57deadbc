// The launcher's widget kit and panel registry in an ImGui context of the test's own (built-in font, no window):
// the path shortened from the left, the box-art hero's fitting and placeholder, the key/value row's third cell, and
// the registry's lookups.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "launcher_imgui.h"
#include "launcher_panels.h"
#include "launcher_widgets.h"
#include "support/imgui_headless.h"

namespace {

class WidgetKit : public ::testing::Test {
 protected:
  LauncherTheme theme = launcher_theme_by_name("psx");
  void SetUp() override {
    imgui_headless_context();
    g_th = &theme;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 500));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
  }
  void TearDown() override {
    ImGui::End();
    ImGui::Render();
    ImGui::DestroyContext();
    g_th = nullptr;
  }
  static float width(const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; }
};

const std::string kEll = "\xE2\x80\xA6";

// True when `s` is well-formed UTF-8 (no sequence cut at either end).
bool whole_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST_F(WidgetKit, ElideLeftKeepsTheLongestTailThatFits) {
  const std::string path = "/home/player/games/a-long-folder-name/another-one/Disc Image (Track 1).cue";
  struct Case {
    const char* name;
    std::string text;
    float max_width;  // negative: the text's own width plus this
    std::string want;  // empty: judged below
  } cases[] = {
      {"fits whole", "game.cue", 0.0f, "game.cue"},
      {"exactly its width", "game.cue", -0.0001f, "game.cue"},
      {"narrower than the ellipsis and one byte", "game.cue", 1.0f, kEll},
      {"empty text with room", "", 0.0f, ""},
      {"empty text in no room", "", -1.0f, kEll},
      {"one byte that does not fit", "x", 1.0f, kEll},
      {"long path", path, 200.0f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float max = c.max_width == 0.0f ? 500.0f : c.max_width < 0.0f ? width(c.text) + c.max_width + 0.0001f
                                                                          : c.max_width;
    char out[512];
    ASSERT_EQ(elide_left(c.text.c_str(), max, out, sizeof out), out);
    if (!c.want.empty() || c.text.empty()) {
      EXPECT_EQ(std::string(out), c.want);
      continue;
    }
    const std::string got = out;
    ASSERT_EQ(got.rfind(kEll, 0), 0u) << got;
    const std::string tail = got.substr(kEll.size());
    EXPECT_LE(width(got), max);
    EXPECT_EQ(path.substr(path.size() - tail.size()), tail) << "not a tail of the path";
    // One byte more would not fit: the longest tail.
    EXPECT_GT(width(kEll + path.substr(path.size() - tail.size() - 1)), max) << got;
  }
}

TEST_F(WidgetKit, ElideLeftNeverSplitsACharacter) {
  // Two-byte "é" everywhere: every width from tight to generous must give whole characters.
  const std::string path = "/données/éé/é/vidéo/épisode é.cue";
  for (float w = 8.0f; w < width(path); w += 3.0f) {
    char out[256];
    elide_left(path.c_str(), w, out, sizeof out);
    EXPECT_TRUE(whole_utf8(out)) << "at width " << w << ": " << out;
  }
  // A buffer too small for the tail cuts it, still terminated.
  char small[4];
  elide_left("abcdefgh", 1000.0f, small, sizeof small);
  EXPECT_STREQ(small, "abc");
}

TEST_F(WidgetKit, HeroBoxartFitsItsColumnOrDrawsThePlaceholder) {
  struct Case {
    const char* name;
    LauncherTexture tex;
    float height, avail;
    ImVec2 want_size;
    bool image;
  } cases[] = {
      {"no id", {0, 100, 100}, 200.0f, 300.0f, ImVec2(144.0f, 200.0f), false},
      {"zero width", {7, 0, 100}, 200.0f, 300.0f, ImVec2(144.0f, 200.0f), false},
      {"zero height", {7, 100, 0}, 200.0f, 300.0f, ImVec2(144.0f, 200.0f), false},
      {"wide texture in a narrow column", {7, 400, 100}, 200.0f, 300.0f, ImVec2(300.0f, 75.0f), true},
      {"tall texture keeps the height", {7, 100, 200}, 200.0f, 300.0f, ImVec2(100.0f, 200.0f), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int cmds = dl->CmdBuffer.Size;
    const float x0 = ImGui::GetCursorPosX();
    hero_boxart_centered(c.tex, c.height, c.avail);
    const ImVec2 size = ImGui::GetItemRectSize();
    EXPECT_NEAR(size.x, c.want_size.x, 0.01f);
    EXPECT_NEAR(size.y, c.want_size.y, 0.01f);
    EXPECT_NEAR(ImGui::GetItemRectMin().x - ImGui::GetWindowPos().x - x0, (c.avail - size.x) * 0.5f, 0.01f)
        << "not centred";
    bool texture_drawn = false;
    // The image may land in the last command when that one was still empty.
    for (int i = cmds > 0 ? cmds - 1 : 0; i < dl->CmdBuffer.Size; ++i)
      texture_drawn |= dl->CmdBuffer[i].ElemCount > 0 &&
                       dl->CmdBuffer[i].TextureId == reinterpret_cast<ImTextureID>(intptr_t(7));
    dl->AddDrawCmd();  // the next case starts a fresh command
    EXPECT_EQ(texture_drawn, c.image);
  }
}

TEST_F(WidgetKit, KvRowEntersTheThirdCellWithOrWithoutAMark) {
  ASSERT_TRUE(ImGui::BeginTable("kv", 3));
  for (bool mark : {false, true}) {
    kv_row("Serial", "SCUS-00000", theme, mark, true);
    EXPECT_EQ(ImGui::TableGetColumnIndex(), 2) << "mark " << mark;
  }
  ImGui::EndTable();
}

TEST(PanelRegistry, FindsByExactNameAndWalksToTheEnd) {
  struct Case {
    const char* name;
    const char* want;  // null: not found
  } cases[] = {{"game", "game"},
               {"Game", nullptr},
               {"controller", "controller"},
               {"controller_config", "controller_config"},
               {"nothing", nullptr},
               {nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    const LauncherPanel* p = launcher_panel_find(c.name);
    if (!c.want) {
      EXPECT_EQ(p, nullptr);
    } else {
      ASSERT_NE(p, nullptr);
      EXPECT_STREQ(p->id, c.want);
    }
  }
  int n = 0;
  const LauncherPanel* last = nullptr;
  for (const LauncherPanel* p = launcher_panels_all(); p->id; ++p, ++n) last = p;
  EXPECT_EQ(n, 12);
  EXPECT_EQ(launcher_panel_find("controller_config"), last) << "the last entry, not the controller panel";
  EXPECT_EQ(last->group, 2);
}

TEST(PanelRegistry, AvailabilityFollowsTheTest) {
  const LauncherModel empty{};
  EXPECT_FALSE(launcher_panel_available(nullptr, &empty));
  EXPECT_TRUE(launcher_panel_available(launcher_panel_find("game"), &empty)) << "no test: always available";
  // Every panel the PlayStation profile names resolves; the ones with a test answer through it.
  for (const char* const* list : {kSystemProfilePsx.dashboard_panels, kSystemProfilePsx.settings_panels,
                                  kSystemProfilePsx.controller_panels})
    for (const char* const* name = list; name && *name; ++name) {
      const LauncherPanel* p = launcher_panel_find(*name);
      ASSERT_NE(p, nullptr) << *name;
      EXPECT_EQ(launcher_panel_available(p, &empty), !p->available || p->available(&empty)) << *name;
    }
}

}  // namespace
