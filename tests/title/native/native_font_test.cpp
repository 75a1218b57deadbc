// The native font composer on small atlases drawn in the test: cells as rows of hexadecimal colours ('.' is 0), so a
// failure prints the cell it made. An 8x12 grid of 4 by 2 cells unless a case says otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "title/native_text.h"

namespace {

using namespace TovrikV4;
using Art = std::vector<std::string>;

// Pixels take half a byte each, so the default 32 by 24 atlas holds 768 pixels in 384 bytes. All
// of them start as colour 0, which the composer counts as blank.
NativeFontAtlas atlas(uint32_t cw = 8, uint32_t ch = 12, uint32_t columns = 4, uint32_t rows = 2) {
  NativeFontAtlas a;
  a.width = cw * columns;
  a.height = ch * rows;
  a.cell_width = cw;
  a.cell_height = ch;
  a.pixels.assign(size_t(a.width) * a.height / 2, 0);
  return a;
}

// Cells are numbered row by row. In the default grid of 4 columns, cell 5 starts at x = 5 % 4 * 8
// = 8 and y = 5 / 4 * 12 = 12. Both helpers divide by the column count, so the atlas must be at
// least one cell wide.
uint32_t cell_x(const NativeFontAtlas& a, uint32_t c) { return c % (a.width / a.cell_width) * a.cell_width; }
uint32_t cell_y(const NativeFontAtlas& a, uint32_t c) { return c / (a.width / a.cell_width) * a.cell_height; }

// Pixel n of the atlas: the low half of byte n/2 for even n, the high half for odd n.
void set_px(NativeFontAtlas& a, uint32_t x, uint32_t y, uint8_t v) {
  // Pixels are counted across the whole atlas width, not within a cell, so neighbouring rows of
  // one cell lie a.width pixels apart.
  const size_t n = size_t(y) * a.width + x;
  uint8_t& b = a.pixels[n / 2];
  // The other half of the byte is kept, as it belongs to the neighbouring pixel. The value must be
  // 0 to 15: for even n a larger one would spill into that neighbour.
  b = n & 1 ? uint8_t((b & 0x0F) | v << 4) : uint8_t((b & 0xF0) | v);
}
uint8_t get_px(const NativeFontAtlas& a, uint32_t x, uint32_t y) {
  const size_t n = size_t(y) * a.width + x;
  return n & 1 ? a.pixels[n / 2] >> 4 : a.pixels[n / 2] & 0x0F;
}

// Writes the art from the top left corner of cell c. Art smaller than the cell leaves the
// remaining pixels alone, while a '.' does write 0. There is no clipping, so larger art would run
// into the next cells.
void draw(NativeFontAtlas& a, uint32_t c, const Art& art) {
  for (uint32_t y = 0; y < art.size(); ++y)
    for (uint32_t x = 0; x < art[y].size(); ++x) {
      const char ch = art[y][x];
      set_px(a, cell_x(a, c) + x, cell_y(a, c) + y, ch == '.' ? 0 : uint8_t(std::stoi(std::string(1, ch), nullptr, 16)));
    }
}
// Reads a cell back in the form draw takes, so full-size art survives the round trip and can be
// compared directly. Colours above 9 come back as capitals, and expected art has to use capitals
// too.
Art art_of(const NativeFontAtlas& a, uint32_t c) {
  Art art;
  for (uint32_t y = 0; y < a.cell_height; ++y) {
    std::string row;
    for (uint32_t x = 0; x < a.cell_width; ++x) {
      const uint8_t v = get_px(a, cell_x(a, c) + x, cell_y(a, c) + y);
      row += v ? "0123456789ABCDEF"[v] : '.';
    }
    art.push_back(row);
  }
  return art;
}
// The line feed comes before each row, so the first row starts below gtest's own message and the
// columns line up.
std::string show(const Art& art) {
  std::string s;
  for (const std::string& r : art) s += "\n  " + r;
  return s;
}

// An 'A' whose ink starts at row 2: colour 3 with two pixels of 5.
const Art kLetterA = {
    "........", "........", "...33...", "..3..3..", ".3....3.", ".3....3.",
    ".333333.", ".3....3.", ".5....5.", ".3....3.", "........", "........",
};

// The acute needs two rows and a blank one between it and the ink, three in total. This ink starts
// at row 2, so the glyph moves down by one and the accent lands on rows 0 and 1. The accent takes
// colour 3, which outnumbers the two pixels of 5.
TEST(NativeFontCompose, AcuteOverInkFromRowTwoMovesTheGlyphDownOneRow) {
  NativeFontAtlas a = atlas();
  draw(a, 0, kLetterA);
  // The old text must be gone after a success, which the check for an empty error below relies on.
  std::string error = "stale";
  ASSERT_TRUE(native_font_compose(a, 0, 5, NativeGlyphMark::acute, error)) << error;
  EXPECT_EQ(error, "");
  const Art expect = {
      "....33..", "...33...", "........", "...33...", "..3..3..", ".3....3.",
      ".3....3.", ".333333.", ".3....3.", ".5....5.", ".3....3.", "........",
  };
  EXPECT_EQ(art_of(a, 5), expect) << show(art_of(a, 5));
  EXPECT_EQ(art_of(a, 0), kLetterA) << "the source is left as it was";
  // Cell 5 is column 1 of row 1: its (4, 0) and (5, 0) are atlas pixels 12 * 32 + 12 and + 13, one byte.
  EXPECT_EQ(a.pixels[(12 * 32 + 12) / 2], 0x33);
}

TEST(NativeFontCompose, Marks) {
  // A glyph whose ink starts at row 5, so nothing moves: the accent goes on rows 2 and 3 (cx = 4).
  const Art low = {
      "........", "........", "........", "........", "........", "..7777..",
      "..7..7..", "..7777..", "..7..7..", "........", "........", "........",
  };
  struct Case {
    const char* name;
    NativeGlyphMark mark;
    Art rows23;  // rows 2 and 3 afterwards
  };
  const Case cases[] = {
      {"acute", NativeGlyphMark::acute, {"....77..", "...77..."}},
      {"grave", NativeGlyphMark::grave, {"..77....", "...77..."}},
      {"circumflex", NativeGlyphMark::circumflex, {"....77..", "...7..7."}},
      {"tilde", NativeGlyphMark::tilde, {"...77..7", "..7..77."}},
      {"diaeresis", NativeGlyphMark::diaeresis, {"..77..77", "........"}},
      {"a value outside the list", NativeGlyphMark(42), {"..77..77", "........"}},
  };
  // Each case gets a fresh atlas, because the composer refuses a destination cell that already
  // holds ink.
  for (const Case& c : cases) {
    NativeFontAtlas a = atlas();
    draw(a, 1, low);
    std::string error;
    ASSERT_TRUE(native_font_compose(a, 1, 2, c.mark, error)) << c.name << ": " << error;
    // Starting from the source art also proves that the glyph itself stayed where it was; just the
    // two accent rows may differ.
    Art expect = low;
    expect[2] = c.rows23[0];
    expect[3] = c.rows23[1];
    EXPECT_EQ(art_of(a, 2), expect) << c.name << show(art_of(a, 2));
  }
}

// Ink from the first row to the last in an 8x8 cell would leave an accent no room, yet the turn
// adds no ink and succeeds. The pixel of colour 5 at (3, 7) ends at (7 - 3, 7 - 7) = (4, 0).
TEST(NativeFontCompose, InvertedIsAHalfTurnWithoutASizeCheck) {
  const Art question = {".3333...", "3....3..", ".....3..", "....3...", "...3....", "...3....",
                        "........", "...5...."};
  NativeFontAtlas a = atlas(8, 8, 2, 1);
  draw(a, 0, question);
  std::string error;
  ASSERT_TRUE(native_font_compose(a, 0, 1, NativeGlyphMark::inverted, error)) << error;
  Art turned;
  // Reversing the order of the rows and the characters within each row gives the half turn; doing
  // one of the two would give a mirror image.
  for (auto row = question.rbegin(); row != question.rend(); ++row) turned.emplace_back(row->rbegin(), row->rend());
  EXPECT_EQ(art_of(a, 1), turned) << show(art_of(a, 1));
}

// The tail fills the three rows under the lowest ink. Here the ink ends at row 8, so the tail
// takes rows 9 to 11, the last of the cell, and the glyph is not moved up or down.
TEST(NativeFontCompose, Cedilla) {
  const Art c9 = {"........", "........", "...444..", "..4.....", "..4.....", "..4.....",
                  "..4.....", "..4.....", "...444..", "........", "........", "........"};
  NativeFontAtlas a = atlas();
  draw(a, 0, c9);
  std::string error;
  ASSERT_TRUE(native_font_compose(a, 0, 1, NativeGlyphMark::cedilla, error)) << error;
  Art expect = c9;
  expect[9] = "....4...";
  expect[10] = ".....4..";
  expect[11] = "...44...";
  EXPECT_EQ(art_of(a, 1), expect) << show(art_of(a, 1));

  // Ink down to row 9: bottom + 3 is not below the height.
  Art deep = c9;
  // A single pixel is enough to lower the bottom to 9, and 9 + 3 = 12 is already outside a 12-row
  // cell.
  deep[9] = "...4....";
  NativeFontAtlas b = atlas();
  draw(b, 0, deep);
  EXPECT_FALSE(native_font_compose(b, 0, 1, NativeGlyphMark::cedilla, error));
  EXPECT_EQ(error, "No native-font room for cedilla");
}

// In the tie, colours 2 and 7 have six pixels each and the lower number wins. One more 7 makes it
// seven against six.
TEST(NativeFontCompose, AccentColourIsTheMostFrequentLowestOnATie) {
  struct Case {
    const char* name;
    Art glyph;
    uint32_t clear_top_rows;
    char colour;
  };
  const Art tie = {"........", "........", "........", "........", "..2277..", "..2277..",
                   "..7..2..", "..2..7..", "........", "........", "........", "........"};
  Art more7 = tie;
  more7[8] = "...7....";
  // Rows 0 and 1 full of colour 9, cleared: the counts keep them.
  Art cleared = tie;
  // Two full rows give sixteen pixels of 9 against six each of 2 and 7. The accent is therefore 9
  // although no 9 of the glyph itself is copied.
  cleared[0] = "99999999";
  cleared[1] = "99999999";
  const Case cases[] = {
      {"2 and 7 tie", tie, 0, '2'},
      {"7 the most", more7, 0, '7'},
      {"cleared rows still count", cleared, 2, '9'},
  };
  for (const Case& c : cases) {
    NativeFontAtlas a = atlas();
    draw(a, 3, c.glyph);
    std::string error;
    ASSERT_TRUE(native_font_compose(a, 3, 4, NativeGlyphMark::acute, error, c.clear_top_rows)) << c.name << error;
    const Art out = art_of(a, 4);
    EXPECT_EQ(out[1][4], c.colour) << c.name << show(out);  // (cx, r) of the acute, r = 4 - 3
    // Row 1 cannot be checked for clearing, since the accent is drawn there after the ink of row 4
    // sets its place.
    if (c.clear_top_rows) {
      EXPECT_EQ(out[0], "........") << c.name << ": the cleared rows" << show(out);
    }
  }
}

// The cases are built so that the named fault decides the message. Where two could apply, the
// message also fixes the order of the checks: the one-cell atlas of odd width has no cell 1, but
// the atlas is what gets reported.
TEST(NativeFontCompose, Failures) {
  const Art dot = {"........", "........", "........", "........", "........", "...3...."};
  struct Case {
    const char* name;
    NativeFontAtlas atlas;
    uint16_t source, dest;
    NativeGlyphMark mark;
    uint32_t clear;
    const char* error;
  };
  // The atlas is taken by value, so the helper works on a copy and can be used inside the case
  // table.
  auto with_dot = [&](NativeFontAtlas a, uint32_t c = 0) {
    draw(a, c, dot);
    return a;
  };
  NativeFontAtlas occupied = with_dot(atlas());
  // The single pixel sits in the last corner of cell 1, so a check that stopped short of the whole
  // cell would miss it.
  set_px(occupied, cell_x(occupied, 1) + 7, cell_y(occupied, 1) + 11, 1);
  NativeFontAtlas short_pixels = with_dot(atlas());
  short_pixels.pixels.pop_back();
  NativeFontAtlas odd_width = atlas(3, 12, 1, 1);
  NativeFontAtlas ragged = with_dot(atlas());
  ragged.width += 2;
  // The buffer grows with the width, to 34 * 24 / 2 = 408 bytes. Its length is then right, and
  // what remains wrong is that 34 is not a multiple of 8.
  ragged.pixels.resize(size_t(ragged.width) * ragged.height / 2);
  NativeFontAtlas tall = atlas(8, 65, 2, 1);
  NativeFontAtlas empty = atlas();
  empty.width = 0;
  NativeFontAtlas full_height = atlas();
  draw(full_height, 0, {"..3.....", "..3.....", "..3.....", "..3.....", "..3.....", "..3.....", "..3.....",
                        "..3.....", "..3.....", "..3.....", "..3.....", "..3....."});
  // The dot is on row 5, so rows 2 and 3 are free and the accent is refused for the cell size, not
  // for headroom. The cedilla fails by its usual rule, as 5 + 3 = 8 is not below the height of 8.
  NativeFontAtlas small = with_dot(atlas(8, 8, 2, 1));
  // The dot on row 5 disappears when rows 0 to 5 are cleared, so a count of 6 makes the source
  // blank. A count of 12 equals the cell height and is refused earlier, with the message for bad
  // cells.
  const Case cases[] = {
      {"destination occupied", occupied, 0, 1, NativeGlyphMark::acute, 0, "Destination glyph cell is occupied"},
      {"blank source", atlas(), 0, 1, NativeGlyphMark::acute, 0, "Source font glyph is blank"},
      {"ink only in the cleared rows", with_dot(atlas()), 0, 1, NativeGlyphMark::acute, 6,
       "Source font glyph is blank"},
      {"pixels one byte short", short_pixels, 0, 1, NativeGlyphMark::acute, 0, "Invalid native font atlas"},
      {"odd width", odd_width, 0, 1, NativeGlyphMark::acute, 0, "Invalid native font atlas"},
      {"width not a multiple of the cell", ragged, 0, 1, NativeGlyphMark::acute, 0, "Invalid native font atlas"},
      {"cell taller than 64", tall, 0, 1, NativeGlyphMark::acute, 0, "Invalid native font atlas"},
      {"width 0", empty, 0, 1, NativeGlyphMark::acute, 0, "Invalid native font atlas"},
      {"source past the grid", with_dot(atlas()), 8, 1, NativeGlyphMark::acute, 0, "Glyph cell outside native atlas"},
      {"destination past the grid", with_dot(atlas()), 0, 8, NativeGlyphMark::acute, 0,
       "Glyph cell outside native atlas"},
      {"the same cell", with_dot(atlas()), 0, 0, NativeGlyphMark::acute, 0, "Glyph cell outside native atlas"},
      {"clearing every row", with_dot(atlas()), 0, 1, NativeGlyphMark::acute, 12, "Glyph cell outside native atlas"},
      {"8x8 cells for an accent", small, 0, 1, NativeGlyphMark::grave, 0, "Native cell too small for an accent"},
      {"8x8 cells for a cedilla", small, 0, 1, NativeGlyphMark::cedilla, 0, "No native-font room for cedilla"},
      {"ink on every row", full_height, 0, 1, NativeGlyphMark::tilde, 0, "No native-font headroom for accent"},
  };
  for (const Case& c : cases) {
    // The composer changes the atlas it is given, so it gets a copy and the case keeps the pixels
    // to compare with afterwards.
    NativeFontAtlas a = c.atlas;
    std::string error;
    EXPECT_FALSE(native_font_compose(a, c.source, c.dest, c.mark, error, c.clear)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(a.pixels, c.atlas.pixels) << c.name << ": the atlas is unchanged";
  }
}

}  // namespace
