// Beetle-style matching and its hashes: sampled areas, coverage, palettes, index entries, ambiguity, sources,
// invalid input, and the CRC-32 against zlib's.
#include <gtest/gtest.h>
#include <zlib.h>

#include "hdtex/hd_texture_pack_internal.h"
#include "hdtex_fixture.h"

using namespace hdfix;

namespace {

// A pack of the given keys in its own folder below the test's scratch folder.
PackPtr pack_of(const fs::path& dir, const std::vector<std::pair<uint32_t, uint32_t>>& keys) {
  // Only the file names carry the keys (texture hash, then CLUT hash); the images are small
  // placeholders. EXPECT is used because ASSERT cannot return from a non-void function, so a pack
  // that fails to open comes back null to the caller.
  fs::create_directories(dir);
  for (auto [h, c] : keys) write_small_png(dir / (key_name(h, c) + ".png"));
  PackPtr p = open_pack(dir);
  EXPECT_TRUE(p) << dir;
  return p;
}

// Builds a query over the whole VRAM, 1024 x 512 = 524288 words. The CLUT defaults to column 0 of
// row 480, where Scene writes its palette. The query keeps a pointer into v, so v must outlive it.
HdTextureDrawQuery draw(const Vram& v, uint8_t fmt, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1,
                        uint16_t page_x = 0, uint16_t page_y = 0, uint16_t clut_x = 0, uint16_t clut_y = 480) {
  return HdTextureDrawQuery{page_x, page_y, fmt, u0, u1, v0, v1, clut_x, clut_y, v.data(), 524288};
}

// A VRAM with one palette, plus the words of a 64x256 upload and their hash. Members initialise in
// declaration order, so words has to stay above hash. The upload's words are never written to
// vram: matching goes by the tracked upload, and VRAM supplies the palette.
struct Scene {
  Vram vram;
  std::vector<uint16_t> words = upload_words(64, 256, 7);
  uint32_t hash = hd_texture_crc32_words_le(words.data(), words.size());
  uint32_t clut4 = 0;
  Scene() {
    // 256 entries are written so that the row serves 4-bit palettes (16 words) and 8-bit ones (256
    // words) alike. The hash below must be taken after this loop.
    for (int i = 0; i < 256; i++) vram.at(i, 480) = uint16_t(0x8000 | i * 3);
    clut4 = hd_texture_hash_clut(vram.data(), 524288, 0, 480, 0);
  }
  // 64 words hold 256 texels at 4 bits, so one upload covers a full 4-bit page. A failed ASSERT
  // leaves only this function; the calling test goes on.
  void track(HdTexturePack* p, int x = 0, int y = 0) {
    ASSERT_EQ(hd_texture_pack_track_upload(p, x, y, 64, 256, words.data(), words.size(), nullptr), 1);
  }
};

}  // namespace

TEST(HdPackMatch, AnUploadAtThePageOriginMatchesWithItsSource) {
  Scene s;
  fs::path dir = tovrik_test_dir();
  PackPtr p = pack_of(dir / "p", {{s.hash, s.clut4}});
  s.track(p.get());
  fs::path png = dir / "p" / (key_name(s.hash, s.clut4) + ".png");
  struct Case {
    const char* what;
    uint8_t u0, u1, v0, v1;
    uint16_t sx, sy;
  } cases[] = {
      {"the whole page: words page_x .. page_x + 63", 0, 255, 0, 255, 0, 0},
      {"u_min 8, v_min 10", 8, 100, 10, 100, 2, 10},
      {"one texel", 255, 255, 255, 255, 63, 255},
      {"a window that wraps in u", 250, 5, 0, 10, 62, 0},
  };
  // The source position is the window's first texel within the upload, in words: at four texels
  // per word, u 8 gives 2, u 255 gives 63 and u 250 gives 62, while v is taken as it is. The
  // wrapping window reports its start at 62, not the lowest word it touches.
  for (const Case& c : cases) {
    HdTexturePackMatch m;
    HdTextureDrawQuery q = draw(s.vram, 0, c.u0, c.u1, c.v0, c.v1);
    ASSERT_EQ(hd_texture_pack_match(p.get(), &q, &m), 1) << c.what;
    EXPECT_EQ(m.texture_hash, s.hash) << c.what;
    EXPECT_EQ(m.clut_hash, s.clut4) << c.what;
    EXPECT_EQ(std::string(m.path), png.string()) << c.what;
    EXPECT_STREQ(m.alias, "") << c.what;
    EXPECT_EQ(m.upload_serial, 1u) << c.what;
    EXPECT_EQ(m.upload_width, 64) << c.what;
    EXPECT_EQ(m.upload_height, 256) << c.what;
    EXPECT_EQ(m.source_x, c.sx) << c.what;
    EXPECT_EQ(m.source_y, c.sy) << c.what;
  }
  // A null query is invalid input, whereas a null output is allowed and the verdict still comes
  // back.
  EXPECT_EQ(hd_texture_pack_match(p.get(), nullptr, nullptr), -1);
  HdTextureDrawQuery q = draw(s.vram, 0, 0, 255, 0, 255);
  EXPECT_EQ(hd_texture_pack_match(p.get(), &q, nullptr), 1);
  // Another palette finds nothing for this hash.
  q.clut_y = 481;
  EXPECT_EQ(hd_texture_pack_match(p.get(), &q, nullptr), 0);
  // The texture-page word: page 0 at y 0, 4-bit.
  HdTexturePackMatch m;
  EXPECT_EQ(hd_texture_pack_match_draw(p.get(), 0x0000, 0, 480, 8, 100, 10, 100, s.vram.data(), 524288, &m), 1);
  EXPECT_EQ(m.source_x, 2);
  // Page 1 begins at word 64, just past the upload's last column, so nothing covers the draw.
  EXPECT_EQ(hd_texture_pack_match_draw(p.get(), 0x0001, 0, 480, 8, 100, 10, 100, s.vram.data(), 524288, &m), 0);
}

TEST(HdPackMatch, TheSampledAreaIsExactlyTheBoxInWords) {
  Scene s;
  fs::path dir = tovrik_test_dir();
  PackPtr p = pack_of(dir / "p", {{s.hash, s.clut4}});
  // One column short on the right: a 4-bit draw of u 0..255 needs 64 words.
  std::vector<uint16_t> narrow = upload_words(63, 256, 7);
  // u 0..255 reaches word 255 / 4 = 63, one past this 63-word upload, while u 0..251 ends at word
  // 62 and fits.
  uint32_t hn = hd_texture_crc32_words_le(narrow.data(), narrow.size());
  PackPtr q = pack_of(dir / "q", {{hn, s.clut4}});
  ASSERT_EQ(hd_texture_pack_track_upload(q.get(), 0, 0, 63, 256, narrow.data(), narrow.size(), nullptr), 1);
  HdTextureDrawQuery full = draw(s.vram, 0, 0, 255, 0, 255), fits = draw(s.vram, 0, 0, 251, 0, 255);
  EXPECT_EQ(hd_texture_pack_match(q.get(), &full, nullptr), 0);
  EXPECT_EQ(hd_texture_pack_match(q.get(), &fits, nullptr), 1);

  // A wrapping window samples two rectangles: words 62..63 and 0..1. An upload holding only those matches.
  s.track(p.get());
  // Clears words 2..61 and leaves 0, 1, 62 and 63. The window 250..5 needs exactly those four,
  // since 250 / 4 = 62 and 5 / 4 = 1.
  hd_texture_pack_invalidate(p.get(), 2, 0, 60, 256);
  HdTextureDrawQuery wrap = draw(s.vram, 0, 250, 5, 0, 255);
  HdTexturePackMatch m;
  ASSERT_EQ(hd_texture_pack_match(p.get(), &wrap, &m), 1);
  EXPECT_EQ(m.source_x, 62);
  // The same limits without the wrap: u 6..249 spans words 1..62 and runs into the cleared ones.
  HdTextureDrawQuery middle = draw(s.vram, 0, 6, 249, 0, 255);
  EXPECT_EQ(hd_texture_pack_match(p.get(), &middle, nullptr), 0);
  // Wrapping in v as well: rows 250..255 and 0..5.
  HdTextureDrawQuery both = draw(s.vram, 0, 250, 5, 250, 5);
  EXPECT_EQ(hd_texture_pack_match(p.get(), &both, nullptr), 1);
  // 8-bit and 15-bit draws: 2 texels and 1 texel per word.
  std::vector<uint16_t> w16 = upload_words(128, 16, 3);
  uint32_t h16 = hd_texture_crc32_words_le(w16.data(), w16.size());
  uint32_t clut8 = hd_texture_hash_clut(s.vram.data(), 524288, 0, 480, 1);
  // Two entries share the texture hash, so the draw's format alone decides which of them is found.
  PackPtr r = pack_of(dir / "r", {{h16, clut8}, {h16, 0}});
  ASSERT_EQ(hd_texture_pack_track_upload(r.get(), 128, 256, 128, 16, w16.data(), w16.size(), nullptr), 1);
  // At two texels per word, u 0..255 needs 128 words, the full width of the upload, and v 0..15
  // its 16 rows. p8_tall asks for a 17th row and c16_wide for a 129th word, so each misses by one.
  HdTextureDrawQuery p8 = draw(s.vram, 1, 0, 255, 0, 15, 128, 256);
  HdTextureDrawQuery p8_tall = draw(s.vram, 1, 0, 255, 0, 16, 128, 256);
  HdTextureDrawQuery c16 = draw(s.vram, 2, 0, 127, 0, 15, 128, 256);
  HdTextureDrawQuery c16_wide = draw(s.vram, 2, 0, 128, 0, 15, 128, 256);
  EXPECT_EQ(hd_texture_pack_match(r.get(), &p8, &m), 1);
  EXPECT_EQ(m.clut_hash, clut8);
  EXPECT_EQ(hd_texture_pack_match(r.get(), &p8_tall, nullptr), 0);
  EXPECT_EQ(hd_texture_pack_match(r.get(), &c16, &m), 1);  // a 15-bit entry has CLUT 0
  EXPECT_EQ(m.clut_hash, 0u);
  EXPECT_EQ(hd_texture_pack_match(r.get(), &c16_wide, nullptr), 0);
}

TEST(HdPackMatch, IndexEntriesStandForAnyPaletteButNotForDirectColour) {
  Scene s;
  fs::path dir = tovrik_test_dir();
  PackPtr p = pack_of(dir / "p", {{s.hash, HD_TEXTURE_CLUT_INDEX}});
  s.track(p.get());
  HdTexturePackMatch m;
  // Rows 481 and 100 hold no palette the pack has a key for, yet the draw matches. The match
  // reports the index key itself and not the hash of the palette in use.
  for (uint16_t clut_y : {480, 481, 100}) {
    HdTextureDrawQuery q = draw(s.vram, 0, 0, 255, 0, 255, 0, 0, 0, clut_y);
    ASSERT_EQ(hd_texture_pack_match(p.get(), &q, &m), 1) << clut_y;
    EXPECT_EQ(m.clut_hash, 0xFFFFFFFFu);
  }
  // u 0..63 at one texel per word lies wholly inside the upload, so the refusal comes from the
  // kind of entry and not from coverage.
  HdTextureDrawQuery c16 = draw(s.vram, 2, 0, 63, 0, 255);
  EXPECT_EQ(hd_texture_pack_match(p.get(), &c16, nullptr), 0);
  // An exact key wins over the index key.
  PackPtr both = pack_of(dir / "both", {{s.hash, HD_TEXTURE_CLUT_INDEX}, {s.hash, s.clut4}});
  s.track(both.get());
  HdTextureDrawQuery q = draw(s.vram, 0, 0, 255, 0, 255);
  ASSERT_EQ(hd_texture_pack_match(both.get(), &q, &m), 1);
  EXPECT_EQ(m.clut_hash, s.clut4);
}

TEST(HdPackMatch, CoverageNeedsOneUploadAndOneUsableEntry) {
  Scene s;
  fs::path dir = tovrik_test_dir();
  std::vector<uint16_t> left = upload_words(32, 256, 1), right = upload_words(32, 256, 2);
  uint32_t hl = hd_texture_crc32_words_le(left.data(), left.size());
  uint32_t hr = hd_texture_crc32_words_le(right.data(), right.size());
  // The pack has a key for each half and for the whole, so a miss below is due to coverage and not
  // to an absent entry.
  PackPtr p = pack_of(dir / "p", {{hl, s.clut4}, {hr, s.clut4}, {s.hash, s.clut4}});
  HdTextureDrawQuery q = draw(s.vram, 0, 0, 255, 0, 255);
  // Covered only by two uploads together.
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), 0, 0, 32, 256, left.data(), left.size(), nullptr), 1);
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), 32, 0, 32, 256, right.data(), right.size(), nullptr), 1);
  EXPECT_EQ(hd_texture_pack_match(p.get(), &q, nullptr), 0);
  // u 127 lies in word 31, the last column of the left upload, so that upload alone covers the
  // box.
  HdTextureDrawQuery left_half = draw(s.vram, 0, 0, 127, 0, 255);
  EXPECT_EQ(hd_texture_pack_match(p.get(), &left_half, nullptr), 1);

  // Words of an older upload overwritten: the box touches them, its bounds still enclose the box.
  hd_texture_pack_reset_tracking(p.get());
  s.track(p.get());
  std::vector<uint16_t> patch = upload_words(2, 2, 9);
  // Overwrites words 30..31 of rows 100..101 in the middle of the tracked upload.
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), 30, 100, 2, 2, patch.data(), patch.size(), nullptr), 1);
  EXPECT_EQ(hd_texture_pack_match(p.get(), &q, nullptr), 0);
  // Stops at row 99 and word 25, clear of the patch, so the older upload still serves the parts of
  // it that were not overwritten.
  HdTextureDrawQuery beside = draw(s.vram, 0, 0, 100, 0, 99);
  EXPECT_EQ(hd_texture_pack_match(p.get(), &beside, nullptr), 1);

  // Two uploads that both cover the box (only a loaded state can hold such a pair): ambiguous.
  std::vector<uint8_t> block;
  for (uint32_t v : {0x31544448u, 1u, 10u, 0u, 2u, 0u}) hdtex::append_u32_le(&block, v);
  for (uint32_t serial : {1u, 2u}) {
    // Each record is five 32-bit and six 16-bit values, 32 bytes in all, little-endian. Both carry
    // the same hash and the same 64x256 area and differ only in their serial. The size is packed
    // with the width in the low half and the height in the high half.
    for (uint32_t v : {serial, 0u, s.hash, 64u | (256u << 16), 1u}) hdtex::append_u32_le(&block, v);
    for (uint16_t v : {0, 0, 64, 256, 0, 0}) block.push_back(uint8_t(v)), block.push_back(uint8_t(v >> 8));
  }
  ASSERT_EQ(hd_texture_pack_tracking_state_load(p.get(), block.data(), block.size()), 1);
  HdTexturePackMatch m;
  // A non-zero serial is planted so that the check below can see the output being cleared when the
  // answer is ambiguous.
  m.upload_serial = 5;
  EXPECT_EQ(hd_texture_pack_match(p.get(), &q, &m), 2);
  EXPECT_EQ(m.upload_serial, 0u);

  // An ambiguous entry for the covering upload.
  fs::create_directories(dir / "amb");
  write_small_png(dir / "amb" / (key_name(s.hash, s.clut4) + ".png"));
  // Needs a file system that tells .png from .PNG; one that folds case would keep a single file,
  // and the key would not be ambiguous.
  write_small_png(dir / "amb" / (key_name(s.hash, s.clut4) + ".PNG"));
  PackPtr amb = open_pack(dir / "amb");
  ASSERT_TRUE(amb);
  s.track(amb.get());
  EXPECT_EQ(hd_texture_pack_match(amb.get(), &q, &m), 2);
}

TEST(HdPackMatch, PalettesWrapAtTheRowEnd) {
  Vram v;
  // x * 7 + 1 gives every column of the row a different word, so a palette read from the wrong
  // place changes the hash.
  for (uint32_t x = 0; x < 1024; x++) v.at(x, 300) = uint16_t(x * 7 + 1);
  std::vector<uint16_t> want;
  // A 16-entry palette from column 1020 takes the last four words and then columns 0..11 of the
  // same row, not of the next one.
  for (uint32_t x = 1020; x < 1024; x++) want.push_back(v.at(x, 300));
  for (uint32_t x = 0; x < 12; x++) want.push_back(v.at(x, 300));
  EXPECT_EQ(hd_texture_hash_clut(v.data(), 524288, 1020, 300, 0), hd_texture_crc32_words_le(want.data(), 16));
  // Rows wrap as well: 812 is taken modulo 512 and gives row 300 again.
  EXPECT_EQ(hd_texture_hash_clut(v.data(), 524288, 1020, 300 + 512, 0), hd_texture_crc32_words_le(want.data(), 16));
  // Columns 10..265, the 256 entries of an 8-bit palette, which fit in the row without wrapping.
  std::vector<uint16_t> row(v.words.begin() + 300 * 1024 + 10, v.words.begin() + 300 * 1024 + 266);
  EXPECT_EQ(hd_texture_hash_clut(v.data(), 524288, 10, 300, 1), hd_texture_crc32_words_le(row.data(), 256));
  // Formats 2 and 3 have no palette to hash and give 0, as do a VRAM one word short and a null
  // one.
  EXPECT_EQ(hd_texture_hash_clut(v.data(), 524288, 10, 300, 2), 0u);
  EXPECT_EQ(hd_texture_hash_clut(v.data(), 524288, 10, 300, 3), 0u);
  EXPECT_EQ(hd_texture_hash_clut(v.data(), 524287, 10, 300, 0), 0u);
  EXPECT_EQ(hd_texture_hash_clut(nullptr, 524288, 10, 300, 0), 0u);
}

TEST(HdPackMatch, InvalidInputGivesMinusOne) {
  Scene s;
  fs::path dir = tovrik_test_dir();
  PackPtr p = pack_of(dir / "p", {{s.hash, s.clut4}});
  s.track(p.get());
  HdTexturePackMatch m;
  m.upload_serial = 3;
  // Bits 7 and 8 both set select format 3, which is refused just like the direct query with format
  // 3 below. The planted serial shows that the output is cleared on errors too.
  EXPECT_EQ(hd_texture_pack_match_draw(p.get(), 0x0180, 0, 480, 0, 10, 0, 10, s.vram.data(), 524288, &m), -1);
  EXPECT_EQ(m.upload_serial, 0u);
  EXPECT_EQ(hd_texture_pack_match_draw(p.get(), 0, 0, 480, 0, 10, 0, 10, s.vram.data(), 524287, &m), -1);
  EXPECT_EQ(hd_texture_pack_match_draw(p.get(), 0, 0, 480, 0, 10, 0, 10, nullptr, 524288, &m), -1);
  EXPECT_EQ(hd_texture_pack_match_draw(nullptr, 0, 0, 480, 0, 10, 0, 10, s.vram.data(), 524288, &m), -1);
  HdTextureDrawQuery q = draw(s.vram, 3, 0, 10, 0, 10);
  EXPECT_EQ(hd_texture_pack_match(p.get(), &q, &m), -1);
  // Page bits: page 5 at y 256, 8-bit (bit 7), from the attribute word.
  std::vector<uint16_t> w = upload_words(128, 256, 4);
  uint32_t h = hd_texture_crc32_words_le(w.data(), w.size());
  uint32_t clut8 = hd_texture_hash_clut(s.vram.data(), 524288, 0, 480, 1);
  PackPtr r = pack_of(dir / "r", {{h, clut8}});
  ASSERT_EQ(hd_texture_pack_track_upload(r.get(), 320, 256, 128, 256, w.data(), w.size(), nullptr), 1);
  // 0x95 in all: page 5 is x = 5 * 64 = 320, bit 4 selects y 256 and bit 7 means 8-bit, so u
  // 0..255 covers the upload's 128 words.
  EXPECT_EQ(hd_texture_pack_match_draw(r.get(), 0x0080 | 0x10 | 5, 0, 480, 0, 255, 0, 255, s.vram.data(), 524288, &m),
            1);
  // The position counts from the upload's own corner, so it is 0 here and not 320.
  EXPECT_EQ(m.source_x, 0);
}

TEST(HdPackMatch, Crc32OfWordsEqualsZlibs) {
  std::vector<uint16_t> w = upload_words(1024, 512, 11);
  // One word, the full VRAM size and a short odd count.
  for (uint64_t n : {uint64_t(1), uint64_t(524288), uint64_t(3)}) {
    std::vector<uint8_t> bytes;
    // The low byte goes first, so the reference is the same on a host of either byte order.
    for (uint64_t i = 0; i < n; i++) bytes.push_back(uint8_t(w[i])), bytes.push_back(uint8_t(w[i] >> 8));
    EXPECT_EQ(hd_texture_crc32_words_le(w.data(), n), uint32_t(crc32(0, bytes.data(), uInt(bytes.size())))) << n;
  }
  EXPECT_EQ(hd_texture_crc32_words_le(w.data(), 0), 0u);
  // A null pointer gives 0 even with a non-zero count, the same value as for no words at all.
  EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 5), 0u);
}
