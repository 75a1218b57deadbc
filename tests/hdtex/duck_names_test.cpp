// DuckStation-style replacement names and hashes: the grammar's accepted and refused names, key validity, the
// writer against the parser on random keys, and the XXH3 hashes against libxxhash itself.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "duck_fixture.h"

namespace {

// The result is parsed into a local key and copied out only on success, so a refused name leaves
// the caller's key as it was. Tests that want just the verdict pass no key.
bool parses(const std::string& name, DuckTextureKey* key = nullptr) {
  DuckTextureKey k;
  int r = duck_texture_parse_name(name.c_str(), &k);
  if (r == 1 && key) *key = k;
  return r == 1;
}

// Compares field by field, so padding bytes cannot decide the result. A field added to the key has
// to be added here too, or the round-trip test will not notice when it is lost.
bool keys_equal(const DuckTextureKey& a, const DuckTextureKey& b) {
  return a.texture_hash == b.texture_hash && a.palette_hash == b.palette_hash && a.vram_width == b.vram_width &&
         a.vram_height == b.vram_height && a.offset_x == b.offset_x && a.offset_y == b.offset_y &&
         a.texel_width == b.texel_width && a.texel_height == b.texel_height && a.kind == b.kind &&
         a.texture_format == b.texture_format && a.semi_transparent == b.semi_transparent &&
         a.palette_min == b.palette_min && a.palette_max == b.palette_max;
}

// Has no extension, so the grammar cases can append their own. It is also compared with the
// writer's output character for character, so it must keep upper-case digits and no padding zeros.
const char kPage[] = "texpage-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-16x16-P0-15";

TEST(DuckNames, PageNameParsesIntoItsFields) {
  DuckTextureKey k{};
  ASSERT_TRUE(parses(std::string(kPage) + ".png", &k));
  EXPECT_EQ(k.texture_hash, 0x0123456789ABCDEFull);
  EXPECT_EQ(k.palette_hash, 0xFEDCBA9876543210ull);
  EXPECT_EQ(k.kind, 1);
  EXPECT_EQ(k.texture_format, 0);
  EXPECT_EQ(k.semi_transparent, 0);
  EXPECT_EQ(k.vram_width, 64);
  EXPECT_EQ(k.vram_height, 256);
  EXPECT_EQ(k.texel_width, 16);
  EXPECT_EQ(k.texel_height, 16);
  EXPECT_EQ(k.palette_min, 0);
  EXPECT_EQ(k.palette_max, 15);

  // Hash digits are read without regard to case: the lower-case spelling has to give the same key
  // as the upper-case one.
  DuckTextureKey lower{};
  ASSERT_TRUE(parses("texpage-P4-0123456789abcdef-fedcba9876543210-64x256-0-0-16x16-P0-15", &lower));
  EXPECT_TRUE(keys_equal(k, lower));

  // The mark is joined to the format with no dash between them. A C16 name carries no palette
  // field, and the parsed palette hash must then be zero.
  DuckTextureKey st{};
  ASSERT_TRUE(parses("texupload-STC16-0123456789ABCDEF-320x240-0-0-320x240.webp", &st));
  EXPECT_EQ(st.semi_transparent, 1);
  EXPECT_EQ(st.texture_format, 2);
  EXPECT_EQ(st.kind, 0);
  EXPECT_EQ(st.palette_hash, 0u);
}

TEST(DuckNames, GrammarAcceptsAndRefuses) {
  const std::string h = "0123456789ABCDEF", p = "FEDCBA9876543210";
  // The hashed area is counted in 16-bit VRAM words, the replaced area in texels. A P4 word holds
  // 4 texels, so a 16-word area is 64 texels wide: offset 4 plus width 60 just fits. Offsets and
  // widths must also fall on whole words, which means steps of 4 for P4 and 2 for P8.
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {std::string(kPage), true},
      {std::string(kPage) + ".PNG", true},
      {std::string(kPage) + ".jpg", true},
      {std::string(kPage) + ".JpEg", true},
      {std::string(kPage) + ".webp", true},
      {std::string(kPage) + ".bmp", false},
      {std::string(kPage) + ".png.txt", false},
      {"TexPage-P4-" + h + "-" + p + "-64x256-0-0-16x16-P0-15.png", false},
      {"texpage-STP4-" + h + "-" + p + "-64x256-0-0-16x16-P0-15", true},
      {"texpage-ST-" + h + "-" + p + "-64x256-0-0-16x16-P0-15", false},
      {"texpage-P4-" + h.substr(1) + "-" + p + "-64x256-0-0-16x16-P0-15", false},     // 15 digits
      {"texpage-P4-" + h + "0-" + p + "-64x256-0-0-16x16-P0-15", false},              // 17 digits
      {"texpage-P4-0123456789ABCDEG-" + p + "-64x256-0-0-16x16-P0-15", false},        // not hex
      {"texupload-C16-" + h + "-" + p + "-64x64-0-0-64x64-P0-0", false},               // C16, 10 fields
      {"texupload-P8-" + h + "-64x64-0-0-64x64", false},                               // P8, 7 fields
      {"texupload-C16-" + h + "-64x64-0-0-64x64", true},
      {"texupload-C16-" + h + "-64X64-0-0-64x64", false},                              // upper-case X
      {"texupload-C16-" + h + "-0x64-0-0-1x64", false},                                // zero width
      {"texupload-C16-" + h + "-64x64-+0-0-64x64", false},                             // sign
      {"texupload-C16-" + h + "-64x64-00-0-064x64", true},                             // leading zeros
      {"texupload-C16-" + h + "-64x64-0-0-65x64", false},                              // past the area
      {"texupload-C16-" + h + "-1025x1-0-0-1x1", false},                               // wider than VRAM
      {"texupload-C16-" + h + "-1x513-0-0-1x1", false},                                // higher than VRAM
      {"texupload-C16-" + h + "-64x64-0-0-64x64-", false},                             // empty field
      {"texupload-P4-" + h + "-" + p + "-16x16-2-0-4x4-P0-15", false},                 // offset_x 2
      {"texupload-P4-" + h + "-" + p + "-16x16-4-0-6x4-P0-15", false},                 // width 6
      {"texupload-P4-" + h + "-" + p + "-16x16-4-0-60x4-P0-15", true},                 // 64 texels wide
      {"texupload-P4-" + h + "-" + p + "-16x16-4-0-64x4-P0-15", false},                // 68 > 64 texels
      {"texupload-P8-" + h + "-" + p + "-16x16-1-0-2x2-P0-255", false},                // P8 odd offset
      {"texupload-P8-" + h + "-" + p + "-16x16-2-0-2x2-P0-255", true},
      {"texupload-P8-" + h + "-" + p + "-16x16-2-0-2x2-P0-256", false},
      {"texupload-P8-" + h + "-" + p + "-16x16-2-0-2x2-P7-6", false},                  // min above max
      {"texupload-P8-" + h + "-" + p + "-16x16-2-0-2x2-0-6", false},                   // no "P"
      {"texupload-P4-" + h + "-" + p + "-16x16-0-0-4x4-P0-16", false},                 // P4 max 16
      {"texpage-P4-" + h + "-" + p + "-128x256-0-0-16x16-P0-15", false},               // P4 page 128 wide
      {"texpage-P8-" + h + "-" + p + "-128x256-0-0-64x32-P0-255", true},
      {"texpage-C16-" + h + "-256x256-0-0-256x256", true},
      {"texpage-C16-" + h + "-256x255-0-0-16x16", false},
      {"texpage-P4-" + h + "-" + p + "-64x256-0-0-16x16-P0-15/x.png", false},
      {"a/" + std::string(kPage) + ".png", false},
      {"a\\" + std::string(kPage) + ".png", false},
      {"", false},
      {".png", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parses(c.name), c.ok) << c.name;
  // A null name is refused whether or not there is a key to fill.
  EXPECT_EQ(duck_texture_parse_name(nullptr, nullptr), 0);
  DuckTextureKey k{};
  EXPECT_EQ(duck_texture_parse_name(nullptr, &k), 0);
}

TEST(DuckNames, LengthLimitComesFirst) {
  // Leading zeros are allowed, so one valid name can be padded to any length.
  const std::string head = "texupload-C16-0123456789ABCDEF-64x64-0-";
  const std::string tail = "-64x64";
  // The head has 39 characters and the tail 6, which leaves 147 zeros for the offset_y field. The
  // value is still 0, so the name stays valid at exactly 192.
  std::string name192 = head + std::string(192 - head.size() - tail.size() - 1, '0') + "0" + tail;
  ASSERT_EQ(name192.size(), 192u);
  EXPECT_TRUE(parses(name192));
  // The same name with one more zero. Nothing else differs, so only the length can be the cause of
  // the refusal.
  std::string name193 = head + std::string(193 - head.size() - tail.size(), '0') + tail;
  ASSERT_EQ(name193.size(), 193u);
  EXPECT_FALSE(parses(name193));
}

TEST(DuckNames, KeyValidityRules) {
  DuckTextureKey base{};
  ASSERT_TRUE(parses("texupload-P4-0123456789ABCDEF-FEDCBA9876543210-16x16-0-0-8x8-P0-15", &base));
  ASSERT_TRUE(duck_texture_key_valid(&base));
  // Each change should break one rule and leave the rest valid. The page case therefore also sets
  // the height to 256, so that only the 128-word width is wrong for P4. The last case puts 8 rows
  // at offset 9, ending at 17 in a 16-row area.
  struct Mutation {
    const char* what;
    void (*apply)(DuckTextureKey&);
  } bad[] = {
      {"offset_x 2", [](DuckTextureKey& k) { k.offset_x = 2; }},
      {"palette_max 16", [](DuckTextureKey& k) { k.palette_max = 16; }},
      {"page 128 wide", [](DuckTextureKey& k) { k.kind = 1; k.vram_width = 128; k.vram_height = 256; }},
      {"kind 2", [](DuckTextureKey& k) { k.kind = 2; }},
      {"format 3", [](DuckTextureKey& k) { k.texture_format = 3; }},
      {"semi 2", [](DuckTextureKey& k) { k.semi_transparent = 2; }},
      {"C16 with palette", [](DuckTextureKey& k) { k.texture_format = 2; }},
      {"texel height 0", [](DuckTextureKey& k) { k.texel_height = 0; }},
      {"rows past area", [](DuckTextureKey& k) { k.offset_y = 9; }},
  };
  for (const Mutation& m : bad) {
    // Starts from a fresh copy each time, so that one mutation does not carry over into the next.
    DuckTextureKey k = base;
    m.apply(k);
    EXPECT_EQ(duck_texture_key_valid(&k), 0) << m.what;
    // The writer must refuse an invalid key as well. The buffer has ample room, so a 0 here does
    // not come from its size.
    char buf[256];
    EXPECT_EQ(duck_texture_format_name(&k, buf, sizeof(buf)), 0) << m.what;
  }
  EXPECT_EQ(duck_texture_key_valid(nullptr), 0);
}

// Builds a key that is valid by construction, with no retries. Format and kind are drawn first
// because the limits of the later fields depend on them.
DuckTextureKey random_key(std::mt19937_64& rng) {
  // Both ends are included. The span is computed in 64 bits, so adding 1 cannot wrap even for the
  // full 32-bit range.
  auto pick = [&](uint32_t lo, uint32_t hi) { return uint32_t(lo + rng() % (uint64_t(hi) - lo + 1)); };
  DuckTextureKey k{};
  k.texture_format = uint8_t(pick(0, 2));
  k.kind = uint8_t(pick(0, 1));
  k.semi_transparent = uint8_t(pick(0, 1));
  k.texture_hash = rng();
  // Texels per VRAM word: 4 for P4, 2 for P8, 1 for C16.
  const uint32_t tpw = k.texture_format == 0 ? 4 : k.texture_format == 1 ? 2 : 1;
  if (k.kind == 1) {
    // A page is 256 texels wide in every format, which makes 64, 128 or 256 words.
    k.vram_width = uint16_t(256 / tpw);
    k.vram_height = 256;
  } else {
    k.vram_width = uint16_t(pick(1, 1024));
    k.vram_height = uint16_t(pick(1, 512));
  }
  const uint32_t texels = std::min<uint32_t>(k.vram_width * tpw, k.kind ? 256 : 4096);
  const uint32_t units = texels / tpw;  // columns in steps of tpw texels
  // Width is drawn before offset, so the offset can be kept to the room that is left. For a P8
  // upload 10 words wide, units is 10; if w is 3, ox is at most 7, and 14 + 6 texels end exactly
  // at the area's 20.
  const uint32_t w = pick(1, units), ox = pick(0, units - w);
  k.texel_width = uint16_t(w * tpw);
  k.offset_x = uint16_t(ox * tpw);
  k.texel_height = uint16_t(pick(1, k.vram_height));
  k.offset_y = uint16_t(pick(0, k.vram_height - k.texel_height));
  // C16 keys keep the palette fields at zero, since a C16 key with a palette is invalid.
  if (k.texture_format < 2) {
    k.palette_hash = rng();
    const uint32_t top = k.texture_format == 0 ? 15 : 255;
    // The maximum comes first and then bounds the minimum, so the range is never reversed.
    k.palette_max = uint8_t(pick(0, top));
    k.palette_min = uint8_t(pick(0, k.palette_max));
  }
  return k;
}

TEST(DuckNames, WriterAndParserAgreeOnRandomKeys) {
  // The fixed seed repeats the same keys on each run, so a failing index can be reproduced.
  std::mt19937_64 rng(91);
  for (int i = 0; i < 2000; i++) {
    const DuckTextureKey k = random_key(rng);
    ASSERT_TRUE(duck_texture_key_valid(&k)) << i;
    char buf[192];
    ASSERT_EQ(duck_texture_format_name(&k, buf, sizeof(buf)), 1) << i;
    const size_t len = std::strlen(buf);
    DuckTextureKey back{};
    ASSERT_TRUE(parses(buf, &back)) << buf;
    EXPECT_TRUE(keys_equal(k, back)) << buf;
    EXPECT_TRUE(parses(std::string(buf) + ".png")) << buf;
    // One buffer has room for the name and its terminator, the other lacks just the terminator.
    // The writer must fill the first and refuse the second instead of cutting the name short.
    std::vector<char> exact(len + 1), short_by_one(len);
    EXPECT_EQ(duck_texture_format_name(&k, exact.data(), exact.size()), 1);
    EXPECT_EQ(duck_texture_format_name(&k, short_by_one.data(), short_by_one.size()), 0) << buf;
  }
  // A round trip would also pass if writer and parser shared a mistake. Comparing with a name
  // written by hand pins the spelling itself.
  DuckTextureKey k{};
  ASSERT_TRUE(parses(kPage, &k));
  char buf[128];
  ASSERT_EQ(duck_texture_format_name(&k, buf, sizeof(buf)), 1);
  EXPECT_STREQ(buf, kPage);
}

TEST(DuckNames, HashesMatchLibxxhash) {
  // Zero words is a valid input even with a null pointer and gives XXH3's hash of empty data,
  // unlike the 0 returned for refused input.
  EXPECT_EQ(duck_texture_hash_words_le(nullptr, 0), 0x2D06800538D394C2ull);
  EXPECT_EQ(duck_texture_hash_words_le(nullptr, 0), XXH3_64bits(nullptr, 0));
  hdfix::Vram vram;
  vram.words = hdfix::upload_words(1024, 512, 7);
  std::vector<uint8_t> bytes;
  // Splitting each word low byte first fixes the byte order whatever the host's own is.
  for (uint16_t w : vram.words) {
    bytes.push_back(uint8_t(w));
    bytes.push_back(uint8_t(w >> 8));
  }
  EXPECT_EQ(duck_texture_hash_words_le(vram.data(), 524288), XXH3_64bits(bytes.data(), bytes.size()));
  // One word more than the 1024 x 512 VRAM must be refused on the count alone, as the buffer ends
  // there.
  EXPECT_EQ(duck_texture_hash_words_le(vram.data(), 524289), 0u);
  EXPECT_EQ(duck_texture_hash_words_le(nullptr, 1), 0u);

  // The rectangles include the whole VRAM, an odd position and size, one ending exactly at the far
  // corner (1000 + 24, 500 + 12), the last row and a full-height column.
  struct R {
    uint16_t x, y, w, h;
  } rects[] = {{0, 0, 1024, 512}, {3, 5, 17, 9}, {1000, 500, 24, 12}, {0, 511, 1024, 1}, {512, 0, 1, 512}};
  for (const R& r : rects) {
    // Rows are packed with no gap between them. For {3, 5, 17, 9} the first starts at byte (5 *
    // 1024 + 3) * 2 = 10246 and gives 34 bytes, 306 over the nine rows.
    std::vector<uint8_t> rows;
    for (uint32_t y = r.y; y < uint32_t(r.y) + r.h; y++)
      rows.insert(rows.end(), bytes.begin() + (size_t(y) * 1024 + r.x) * 2,
                  bytes.begin() + (size_t(y) * 1024 + r.x + r.w) * 2);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), 524288, r.x, r.y, r.w, r.h), XXH3_64bits(rows.data(), rows.size()))
        << r.x << "," << r.y;
  }
  // Rectangles do not wrap round the VRAM edges: 1000 + 30 passes column 1024, and in the next
  // check 500 + 13 passes row 512.
  EXPECT_EQ(duck_texture_hash_rect(vram.data(), 524288, 1000, 0, 30, 1), 0u);
  EXPECT_EQ(duck_texture_hash_rect(vram.data(), 524288, 0, 500, 1, 13), 0u);
  EXPECT_EQ(duck_texture_hash_rect(vram.data(), 524288, 0, 0, 0, 1), 0u);
  // The single word asked for lies inside the buffer, yet a VRAM one word short is refused as a
  // whole.
  EXPECT_EQ(duck_texture_hash_rect(vram.data(), 524287, 0, 0, 1, 1), 0u);
  EXPECT_EQ(duck_texture_hash_rect(nullptr, 524288, 0, 0, 1, 1), 0u);
}

}  // namespace
