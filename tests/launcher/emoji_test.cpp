// Emoji text: one table of texts and where their first sequence lies (code-point sets, keycaps, flags, joiners,
// tag sequences, skin tones, broken bytes), and rendering, which only the flag sheet serves on this platform.
#include <gtest/gtest.h>

#include <string>

#include "picture_fixture.h"
#include "recomp_emoji.h"
#include "support/test_tmp.h"

namespace {

// UTF-8 of one code point.
std::string u(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    // Two bytes: U+00A9 becomes C2 A9. The shift binds tighter than the OR, so no parentheses are
    // needed around it.
    s += char(0xC0 | cp >> 6), s += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Three bytes: U+263A becomes E2 98 BA, six bits in each continuation byte.
    s += char(0xE0 | cp >> 12), s += char(0x80 | (cp >> 6 & 0x3F)), s += char(0x80 | (cp & 0x3F));
  } else {
    // Four bytes: U+1F600 becomes F0 9F 98 80. The truncated row below is this sequence without
    // its last byte.
    s += char(0xF0 | cp >> 18), s += char(0x80 | (cp >> 12 & 0x3F)), s += char(0x80 | (cp >> 6 & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

// Maps ASCII letters to the tag characters at U+E0000 plus their code: 'g' (0x67) becomes U+E0067,
// four bytes in UTF-8.
std::string tags(const std::string& letters) {
  std::string s;
  for (char c : letters) s += u(0xE0000 + uint32_t(c));
  return s;
}

TEST(EmojiScan, FindsTheFirstSequence) {
  const std::string ri_u = u(0x1F1FA), ri_s = u(0x1F1F8), ri_a = u(0x1F1E6), zwj = u(0x200D);
  // Three people of four bytes and two joiners of three: 18 bytes in one sequence.
  const std::string family = u(0x1F468) + zwj + u(0x1F469) + zwj + u(0x1F467);
  // The flag and five tags take 24 bytes, without the closing U+E007F. Rows add that tag for a
  // match of 28 bytes, or leave it out, and then only the four-byte flag matches.
  const std::string scotland = u(0x1F3F4) + tags("gbsct");
  const struct {
    const char* name;
    std::string text;
    size_t start;
    bool found;
    // The offset counts from the beginning of the text, not from `start`: the third indicator,
    // scanned from 8, is reported at 8.
    size_t offset, length;
  } table[] = {
      {"plain letters", "just text", 0, false, 0, 0},
      {"a face between letters", std::string("a") + u(0x1F600) + "b", 0, true, 1, 4},
      {"U+263A alone is text", u(0x263A), 0, false, 0, 0},
      {"U+263A with U+FE0F", u(0x263A) + u(0xFE0F), 0, true, 0, 6},
      {"copyright with U+FE0F", std::string("x") + u(0xA9) + u(0xFE0F), 0, true, 1, 5},
      {"keycap with the selector", std::string("1") + u(0xFE0F) + u(0x20E3), 0, true, 0, 7},
      {"keycap without it", std::string("1") + u(0x20E3), 0, true, 0, 4},
      {"a digit alone", "1", 0, false, 0, 0},
      {"three indicators: a pair", ri_u + ri_s + ri_a, 0, true, 0, 8},
      {"three indicators: then one", ri_u + ri_s + ri_a, 8, true, 8, 4},
      {"a family is one sequence", family, 0, true, 0, family.size()},
      {"a trailing joiner is left out", family + zwj, 0, true, 0, family.size()},
      {"a tag sequence with its cancel tag", scotland + u(0xE007F) + "!", 0, true, 0, scotland.size() + 4},
      {"an unterminated tag run", scotland + "!", 0, true, 0, 4},
      {"skin tone on a hand", u(0x1F44D) + u(0x1F3FD), 0, true, 0, 8},
      {"two skin tones do not merge", u(0x1F3FB) + u(0x1F3FC), 0, true, 0, 4},
      {"the second skin tone", u(0x1F3FB) + u(0x1F3FC), 4, true, 4, 4},
      {"broken bytes are skipped one by one", std::string("\xFF\x80\xC3") + u(0x1F600), 0, true, 3, 4},
      {"a truncated sequence", std::string("\xF0\x9F\x98"), 0, false, 0, 0},
      {"a start past the end", u(0x1F600), 9, false, 0, 0},
  };
  for (const auto& c : table) {
    // 77 is a marker that no row expects as a result, so a miss can be seen to leave both outputs
    // untouched.
    size_t off = 77, len = 77;
    EXPECT_EQ(recomp_emoji_scan(c.text.data(), c.text.size(), c.start, &off, &len), c.found ? 1 : 0) << c.name;
    EXPECT_EQ(off, c.found ? c.offset : 77) << c.name;
    EXPECT_EQ(len, c.found ? c.length : 77) << c.name;
  }
  size_t off = 0, len = 0;
  const std::string face = u(0x1F600);
  EXPECT_EQ(recomp_emoji_scan(nullptr, 4, 0, &off, &len), 0);
  EXPECT_EQ(recomp_emoji_scan(face.data(), face.size(), 0, nullptr, &len), 0);
  EXPECT_EQ(recomp_emoji_scan(face.data(), face.size(), 0, &off, nullptr), 0);
}

TEST(EmojiRender, OnlyFlagsOfTheSheetRenderHere) {
  EXPECT_STREQ(recomp_emoji_backend_name(), "none");
  EXPECT_EQ(recomp_emoji_backend_available(), 0);
  EXPECT_STREQ(recomp_emoji_freetype_name(), "none");

  const auto dir = tovrik_test_dir();
  // The sheet has one RGBA pixel for each pair of letters, the first letter choosing the row and
  // the second the column. "US" is row 20, column 18: pixel 538, byte 2152. The other cells stay
  // fully transparent.
  std::vector<uint8_t> sheet(26 * 26 * 4, 0);
  uint8_t* us = &sheet[size_t(('U' - 'A') * 26 + ('S' - 'A')) * 4];
  us[0] = 10, us[1] = 20, us[2] = 200, us[3] = 255;
  ASSERT_TRUE(picture_test::write_png(dir / "flags.png", 26, 26, sheet));
  ASSERT_EQ(recomp_emoji_flags_load((dir / "flags.png").c_str()), 1);

  const std::string flag_us = u(0x1F1FA) + u(0x1F1F8), flag_fr = u(0x1F1EB) + u(0x1F1F7), face = u(0x1F600);
  RecompEmojiBitmap b{};
  ASSERT_EQ(recomp_emoji_render(flag_us.data(), flag_us.size(), 12, &b), 1);
  EXPECT_EQ(b.width, 12);
  EXPECT_EQ(b.height, 12);
  ASSERT_NE(b.pixels, nullptr);
  // The single pixel is scaled up to 12 by 12. Byte 2 is still blue, 200; with red and blue
  // swapped it would be 10.
  EXPECT_EQ(b.pixels[2], 200);
  recomp_emoji_free(&b);
  EXPECT_EQ(b.pixels, nullptr);
  EXPECT_EQ(b.width, 0);

  // The French flag's cell in the sheet is transparent, and the face is not a flag, so neither can
  // be drawn from it.
  for (const std::string& t : {flag_fr, face}) {
    // The sevens stand for old contents, which tell a record that was zeroed from one that was
    // never written.
    b = RecompEmojiBitmap{7, 7, nullptr};
    EXPECT_EQ(recomp_emoji_render(t.data(), t.size(), 12, &b), 0) << "no back end for this sequence";
    EXPECT_EQ(b.width, 0) << "a failed render leaves the record zeroed";
    b = RecompEmojiBitmap{7, 7, nullptr};
    EXPECT_EQ(recomp_emoji_render_freetype(t.data(), t.size(), 12, &b), 0);
    EXPECT_EQ(b.width, 0);
  }
  // Bad arguments are treated differently from a failed render: they are refused before the record
  // is touched, so its width stays 7 through three calls.
  b = RecompEmojiBitmap{7, 7, nullptr};
  EXPECT_EQ(recomp_emoji_render(nullptr, 4, 12, &b), 0);
  EXPECT_EQ(recomp_emoji_render(face.data(), 0, 12, &b), 0);
  EXPECT_EQ(recomp_emoji_render(face.data(), face.size(), 0, &b), 0);
  EXPECT_EQ(b.width, 7) << "refused arguments leave the record alone";
  EXPECT_EQ(recomp_emoji_render(face.data(), face.size(), 12, nullptr), 0);
  recomp_emoji_free(nullptr);
}

}  // namespace
