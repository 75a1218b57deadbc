// The flag sheet: loading and refusing sheets (the earlier one stays), the cells that hold a flag, the code of a
// text that is exactly one indicator pair, and a cell scaled to a height by the alpha-weighted box filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_fixture.h"
#include "recomp_emoji.h"
#include "support/test_tmp.h"

namespace {

// A sheet of 26 x 26 cells of `cell_w` x `cell_h` pixels, all transparent but the pixels `paint` sets.
struct Sheet {
  int cell_w, cell_h;
  std::vector<uint8_t> px;
  Sheet(int cw, int ch) : cell_w(cw), cell_h(ch), px(size_t(cw) * 26 * size_t(ch) * 26 * 4, 0) {}
  void paint(char first, char second, int x, int y, uint32_t rgba) {
    const int sx = (second - 'A') * cell_w + x, sy = (first - 'A') * cell_h + y;
    uint8_t* p = &px[(size_t(sy) * size_t(cell_w) * 26 + size_t(sx)) * 4];
    p[0] = uint8_t(rgba >> 24), p[1] = uint8_t(rgba >> 16), p[2] = uint8_t(rgba >> 8), p[3] = uint8_t(rgba);
  }
  void fill(char first, char second, uint32_t rgba) {
    for (int y = 0; y < cell_h; ++y)
      for (int x = 0; x < cell_w; ++x) paint(first, second, x, y, rgba);
  }
  std::string write(const std::filesystem::path& p) const {
    EXPECT_TRUE(picture_test::write_png(p, cell_w * 26, cell_h * 26, px));
    return p.string();
  }
};

uint32_t pixel(const RecompEmojiBitmap& b, int x, int y) {
  const uint8_t* p = b.pixels + (size_t(y) * size_t(b.width) + size_t(x)) * 4;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::string indicator(char c) { return std::string("\xF0\x9F\x87") + char(0xA6 + (c - 'A')); }

// The sheet is one per process: each case starts without one and leaves none, whatever ran before it.
class FlagSheet : public testing::Test {
 protected:
  void SetUp() override { recomp_emoji_flags_unload(); }
  void TearDown() override { recomp_emoji_flags_unload(); }
};

TEST_F(FlagSheet, LoadsRefusesAndKnowsItsCells) {
  const auto dir = tovrik_test_dir();
  EXPECT_EQ(recomp_emoji_flags_available(), 0);
  EXPECT_EQ(recomp_emoji_flags_has('U', 'S'), 0) << "no sheet";
  Sheet one(1, 1);
  one.paint('U', 'S', 0, 0, 0xC8283CFFu);
  one.paint('F', 'R', 0, 0, 0x0000FF01u);  // barely visible still counts
  ASSERT_EQ(recomp_emoji_flags_load(one.write(dir / "one.png").c_str()), 1);
  EXPECT_EQ(recomp_emoji_flags_available(), 1);
  const struct {
    char a, b;
    int has;
  } cells[] = {{'U', 'S', 1}, {'u', 's', 1}, {'u', 'S', 1}, {'F', 'R', 1}, {'A', 'A', 0}, {'1', 'A', 0},
               {'A', '1', 0}, {'[', 'A', 0}, {'S', 'U', 0}};
  for (const auto& c : cells) EXPECT_EQ(recomp_emoji_flags_has(c.a, c.b), c.has) << c.a << c.b;

  // Refused: the sheet loaded before stays.
  std::vector<uint8_t> odd(100 * 260 * 4, 255);
  ASSERT_TRUE(picture_test::write_png(dir / "odd.png", 100, 260, odd));
  std::vector<uint8_t> tiny(13 * 13 * 4, 255);
  ASSERT_TRUE(picture_test::write_png(dir / "tiny.png", 13, 13, tiny));
  picture_test::write_tga(dir / "sheet.tga", 26, 26, one.px);
  for (const std::string& p : {(dir / "odd.png").string(), (dir / "tiny.png").string(), (dir / "sheet.tga").string(),
                               (dir / "missing.png").string(), std::string()}) {
    EXPECT_EQ(recomp_emoji_flags_load(p.c_str()), 0) << p;
    EXPECT_EQ(recomp_emoji_flags_has('U', 'S'), 1) << p << ": the earlier sheet stays";
  }
  EXPECT_EQ(recomp_emoji_flags_load(nullptr), 0);

  // A new sheet replaces it.
  Sheet other(2, 2);
  other.fill('D', 'E', 0x101010FFu);
  ASSERT_EQ(recomp_emoji_flags_load(other.write(dir / "other.png").c_str()), 1);
  EXPECT_EQ(recomp_emoji_flags_has('D', 'E'), 1);
  EXPECT_EQ(recomp_emoji_flags_has('U', 'S'), 0);

  // Released, it draws nothing until the next load.
  recomp_emoji_flags_unload();
  EXPECT_EQ(recomp_emoji_flags_available(), 0);
  EXPECT_EQ(recomp_emoji_flags_has('D', 'E'), 0);
  RecompEmojiBitmap gone{};
  EXPECT_EQ(recomp_emoji_flags_render('D', 'E', 16, &gone), 0);
  ASSERT_EQ(recomp_emoji_flags_load(other.write(dir / "other.png").c_str()), 1);
  EXPECT_EQ(recomp_emoji_flags_has('D', 'E'), 1);
}

TEST_F(FlagSheet, TheCodeOfExactlyOnePair) {
  const std::string us = indicator('U') + indicator('S');
  char a = 0, b = 0;
  EXPECT_EQ(recomp_emoji_flags_code(us.data(), us.size(), &a, &b), 1);
  EXPECT_EQ(a, 'U');
  EXPECT_EQ(b, 'S');
  EXPECT_EQ(recomp_emoji_flags_code(us.data(), us.size(), nullptr, nullptr), 1);
  const std::string za = indicator('Z') + indicator('A');
  EXPECT_EQ(recomp_emoji_flags_code(za.data(), za.size(), &a, &b), 1);
  EXPECT_EQ(a, 'Z');
  EXPECT_EQ(b, 'A');
  const std::string refused[] = {indicator('U'), us + "\xEF\xB8\x8F", std::string("x") + us,
                                 us.substr(0, 7) + "\xA5", std::string("\xF0\x9F\x87\xC0") + indicator('S')};
  for (const std::string& t : refused) EXPECT_EQ(recomp_emoji_flags_code(t.data(), t.size(), &a, &b), 0) << t.size();
  EXPECT_EQ(recomp_emoji_flags_code(nullptr, 8, &a, &b), 0);
}

TEST_F(FlagSheet, RendersACellScaledWithAlphaWeights) {
  const auto dir = tovrik_test_dir();
  Sheet one(1, 1);
  one.paint('U', 'S', 0, 0, 0xC8283CFFu);
  one.paint('J', 'P', 0, 0, 0x40A0E080u);
  ASSERT_EQ(recomp_emoji_flags_load(one.write(dir / "one.png").c_str()), 1);
  RecompEmojiBitmap b{};
  for (auto [a, c, want] : {std::tuple{'U', 'S', 0xC8283CFFu}, std::tuple{'j', 'p', 0x40A0E080u}}) {
    ASSERT_EQ(recomp_emoji_flags_render(a, c, 16, &b), 1);
    ASSERT_EQ(b.width, 16);
    ASSERT_EQ(b.height, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(pixel(b, x, y), want) << a << c << " at " << x << "," << y;
    recomp_emoji_free(&b);
  }
  b = RecompEmojiBitmap{5, 5, nullptr};
  EXPECT_EQ(recomp_emoji_flags_render('A', 'A', 16, &b), 0) << "a transparent cell is no flag";
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(recomp_emoji_flags_render('U', 'S', 0, &b), 0);
  EXPECT_EQ(recomp_emoji_flags_render('U', '1', 16, &b), 0);
  EXPECT_EQ(recomp_emoji_flags_render('U', 'S', 16, nullptr), 0);

  // Cells of 20 x 15 keep their aspect: 30 high is 40 wide.
  Sheet wide(20, 15);
  wide.fill('G', 'B', 0x00247DFFu);
  ASSERT_EQ(recomp_emoji_flags_load(wide.write(dir / "wide.png").c_str()), 1);
  ASSERT_EQ(recomp_emoji_flags_render('G', 'B', 30, &b), 1);
  EXPECT_EQ(b.width, 40);
  EXPECT_EQ(b.height, 30);
  EXPECT_EQ(pixel(b, 39, 29), 0x00247DFFu);
  recomp_emoji_free(&b);

  // A 2 x 2 cell to one pixel: one opaque red pixel among transparent ones stays red, a quarter covered.
  Sheet quad(2, 2);
  quad.paint('I', 'T', 1, 0, 0xFF0000FFu);
  quad.paint('I', 'T', 0, 1, 0x00FF0000u);  // green, but fully transparent: no weight
  ASSERT_EQ(recomp_emoji_flags_load(quad.write(dir / "quad.png").c_str()), 1);
  ASSERT_EQ(recomp_emoji_flags_render('I', 'T', 1, &b), 1);
  EXPECT_EQ(b.width, 1);
  EXPECT_EQ(pixel(b, 0, 0), 0xFF000040u) << "255 x 1/4 is 63.75, rounded to 64";
  recomp_emoji_free(&b);
}

}  // namespace
