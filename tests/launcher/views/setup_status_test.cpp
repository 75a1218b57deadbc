// The progress modal's status line cut to two lines, measured with ImGui's own text layout in a context of the
// test's own (the built-in font; no window needed).
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "launcher_imgui.h"
#include "support/imgui_headless.h"

namespace {

class StatusLines : public ::testing::Test {
 protected:
  void SetUp() override {
    imgui_headless_context();
    ImGui::NewFrame();
  }
  void TearDown() override {
    ImGui::EndFrame();
    ImGui::DestroyContext();
  }
  float lines(const std::string& s, float wrap) {
    return ImGui::CalcTextSize(s.c_str(), nullptr, false, wrap).y / ImGui::GetTextLineHeight();
  }
};

bool utf8_whole(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST_F(StatusLines, ManyLinesOfAccentsEndInAnEllipsisOnTwoLines) {
  std::string status;
  for (int i = 0; i < 20; ++i) status += "\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\n";
  const float wrap = 432.0f;
  const std::string shown = setup_status_two_lines(status.c_str(), wrap);
  EXPECT_LE(lines(shown, wrap), 2.0f + 1.0f / ImGui::GetTextLineHeight());
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
  EXPECT_TRUE(utf8_whole(shown)) << shown;
  EXPECT_GT(shown.size(), 3u) << "cut more than it had to";
}

TEST_F(StatusLines, ShortAndOverlongOneLineStatuses) {
  EXPECT_EQ(setup_status_two_lines("Copying files", 432.0f), "Copying files");
  EXPECT_EQ(setup_status_two_lines(nullptr, 432.0f), "");
  // Past 259 bytes the text is cut before it is measured: a long word that would fit the width untouched.
  const std::string wide(400, 'i');
  const std::string shown = setup_status_two_lines(wide.c_str(), 100000.0f);
  EXPECT_EQ(shown, std::string(259, 'i'));
  // Each character wraps alone in a width of one: only the ellipsis and nothing else fits below two lines.
  const std::string narrow = setup_status_two_lines("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 1.0f);
  EXPECT_TRUE(utf8_whole(narrow));
}

}  // namespace
