// Beetle-style upload tracking: edge wrap, refusals, overwrites and holes, invalidation, reset and the debug view.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "hdtex/hd_texture_pack_internal.h"
#include "hdtex_fixture.h"

using namespace hdfix;
using hdtex::Fragment;

namespace {

// The one key makes hash 1 known to the pack, which the debug view test relies on. The uploads in
// these tests need no image to be tracked.
PackPtr small_pack() {
  fs::path dir = make_flat_pack(tovrik_test_dir() / "pack", {"1-2"});
  PackPtr p = open_pack(dir);
  EXPECT_TRUE(p);
  return p;
}

// Walks the list, as it has no index. The number must be below the upload count, and the reference
// holds only until that upload is removed.
const hdtex::Upload& upload_at(const HdTexturePack* p, size_t i) {
  auto it = p->uploads.begin();
  std::advance(it, i);
  return *it;
}

bool same(const Fragment& a, const Fragment& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.src_x == b.src_x && a.src_y == b.src_y;
}

// Used only in failure messages, to show the fragment that differed.
std::string fragment_text(const Fragment& f) {
  return "(" + std::to_string(f.x) + "," + std::to_string(f.y) + "," + std::to_string(f.w) + "," +
         std::to_string(f.h) + " src " + std::to_string(f.src_x) + "," + std::to_string(f.src_y) + ")";
}

// Every word an upload still claims must hold the word it uploaded there.
void expect_sources_point_into_upload(const hdtex::Upload& u) {
  // A fragment's source corner plus its size must stay inside the upload's own width and height,
  // or a cut has shifted the source wrongly.
  for (const Fragment& f : u.fragments) {
    EXPECT_LE(f.src_x + f.w, u.width) << fragment_text(f);
    EXPECT_LE(f.src_y + f.h, u.height) << fragment_text(f);
  }
}

}  // namespace

TEST(HdPackTracking, AnUploadAcrossBothEdgesBecomesFourFragments) {
  PackPtr p = small_pack();
  std::vector<uint16_t> w = upload_words(8, 4, 1);
  uint32_t hash = 0;
  // Four columns and two rows fit before the edges; the other four columns and two rows wrap to 0.
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), 1020, 510, 8, 4, w.data(), w.size(), &hash), 1);
  EXPECT_EQ(hash, hd_texture_crc32_words_le(w.data(), w.size()));
  ASSERT_EQ(hd_texture_pack_tracking_upload_count(p.get()), 1u);
  const hdtex::Upload& u = upload_at(p.get(), 0);
  // The order is part of the check: the unwrapped piece, the one wrapped in x, the one wrapped in
  // y, then both. The sources continue where the first piece ends, at column 4 and row 2.
  const Fragment want[] = {{1020, 510, 4, 2, 0, 0}, {0, 510, 4, 2, 4, 0}, {1020, 0, 4, 2, 0, 2}, {0, 0, 4, 2, 4, 2}};
  ASSERT_EQ(u.fragments.size(), 4u);
  for (int i = 0; i < 4; i++) EXPECT_TRUE(same(u.fragments[i], want[i])) << i << " " << fragment_text(u.fragments[i]);
  EXPECT_EQ(u.bounds.x, 0u);
  EXPECT_EQ(u.bounds.y, 0u);
  // Pieces in all four corners make the union box the whole memory, though the upload claims only
  // 32 words.
  EXPECT_EQ(u.bounds.w, 1024u);
  EXPECT_EQ(u.bounds.h, 512u);
  EXPECT_EQ(u.serial, 1u);
  // Negative coordinates wrap the same way.
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), -4, -2, 8, 4, w.data(), w.size(), nullptr), 1);
  EXPECT_EQ(hd_texture_pack_tracking_upload_count(p.get()), 1u);
  // -4 and -2 wrap to 1020 and 510, the same rectangle, so the second upload replaces the first.
  EXPECT_EQ(upload_at(p.get(), 0).serial, 2u);
}

TEST(HdPackTracking, BadUploadsAreRefused) {
  PackPtr p = small_pack();
  // Large enough for every bad size below, so those are refused for the size and not for a lack of
  // words.
  std::vector<uint16_t> w(1025 * 513, 1);
  // The last case is one word short: 8 x 4 needs 32.
  struct Case {
    const char* what;
    uint32_t w, h;
    uint64_t words;
  } cases[] = {{"width 0", 0, 4, w.size()},      {"width 1025", 1025, 4, w.size()},
               {"height 0", 4, 0, w.size()},     {"height 513", 4, 513, w.size()},
               {"too few words", 8, 4, 31}};
  for (const Case& c : cases) {
    // Starts at 99 to show that a refusal writes 0 and does not just leave the value alone.
    uint32_t hash = 99;
    EXPECT_EQ(hd_texture_pack_track_upload(p.get(), 0, 0, c.w, c.h, w.data(), c.words, &hash), 0) << c.what;
    EXPECT_EQ(hash, 0u) << c.what;
  }
  uint32_t hash = 99;
  EXPECT_EQ(hd_texture_pack_track_upload(p.get(), 0, 0, 4, 4, nullptr, 16, &hash), 0);
  EXPECT_EQ(hd_texture_pack_track_upload(nullptr, 0, 0, 4, 4, w.data(), 16, &hash), 0);
  EXPECT_EQ(hash, 0u);
  EXPECT_EQ(hd_texture_pack_tracking_upload_count(p.get()), 0u);
  // A refused upload uses up no serial.
  EXPECT_EQ(p->next_serial, 1u);
  // Sizes are taken as 16-bit values: 65536 + 4 is 4.
  EXPECT_EQ(hd_texture_pack_track_upload(p.get(), 0, 0, 65540, 4, w.data(), 16, nullptr), 1);
}

TEST(HdPackTracking, AHoleLeavesFragmentsAroundItAndOverwritesRemove) {
  PackPtr p = small_pack();
  std::vector<uint16_t> big = upload_words(64, 64, 1), mid = upload_words(16, 8, 2);
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), 128, 64, 64, 64, big.data(), big.size(), nullptr), 1);
  // The 16 x 8 hole starts 22 columns and 16 rows into the large upload and touches none of its
  // edges, so all four sides leave a piece.
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), 150, 80, 16, 8, mid.data(), mid.size(), nullptr), 1);
  ASSERT_EQ(hd_texture_pack_tracking_upload_count(p.get()), 2u);
  const hdtex::Upload& old = upload_at(p.get(), 0);
  // Above, below, left, right. The upper and lower pieces take the full width, the side pieces
  // only the hole's 8 rows. Together they hold 1024 + 2560 + 176 + 208 = 3968 words, the 4096 of
  // the upload less the 128 of the hole.
  const Fragment want[] = {{128, 64, 64, 16, 0, 0}, {128, 88, 64, 40, 0, 24}, {128, 80, 22, 8, 0, 16},
                           {166, 80, 26, 8, 38, 16}};
  ASSERT_EQ(old.fragments.size(), 4u);
  for (int i = 0; i < 4; i++) EXPECT_TRUE(same(old.fragments[i], want[i])) << fragment_text(old.fragments[i]);
  expect_sources_point_into_upload(old);
  // Corners cut off: still no more than four pieces each step, sources into its own words.
  std::vector<uint16_t> corner = upload_words(4, 4, 3);
  for (auto [x, y] : {std::pair{128, 64}, {188, 124}, {188, 64}}) {
    ASSERT_EQ(hd_texture_pack_track_upload(p.get(), x, y, 4, 4, corner.data(), corner.size(), nullptr), 1);
    // The large upload stays first in the list, because newer ones are appended.
    expect_sources_point_into_upload(upload_at(p.get(), 0));
  }
  // An overwrite of everything that is left removes it; the same rectangle twice keeps only the newer.
  std::vector<uint16_t> cover = upload_words(64, 64, 4);
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), 128, 64, 64, 64, cover.data(), cover.size(), nullptr), 1);
  ASSERT_EQ(hd_texture_pack_tracking_upload_count(p.get()), 1u);
  // The large one, the hole and three corners took serials 1 to 5, and all five are gone now.
  EXPECT_EQ(upload_at(p.get(), 0).serial, 6u);
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), 128, 64, 64, 64, cover.data(), cover.size(), nullptr), 1);
  ASSERT_EQ(hd_texture_pack_tracking_upload_count(p.get()), 1u);
  EXPECT_EQ(upload_at(p.get(), 0).serial, 7u);
}

TEST(HdPackTracking, InvalidationForgetsWordsAndIgnoresBadRectangles) {
  PackPtr p = small_pack();
  std::vector<uint16_t> w = upload_words(32, 32, 1);
  // They lie at (0,0), (200,100), (400,200) and (600,300), so they do not overlap and only the
  // first is near the wrapped corner.
  for (int i = 0; i < 4; i++)
    ASSERT_EQ(hd_texture_pack_track_upload(p.get(), i * 200, i * 100, 32, 32, w.data(), w.size(), nullptr), 1);
  // Ignored: zero or oversize rectangles.
  for (auto [iw, ih] : {std::pair{0u, 10u}, {10u, 0u}, {1025u, 10u}, {10u, 513u}, {65536u, 10u}})
    hd_texture_pack_invalidate(p.get(), 0, 0, iw, ih);
  // A null pack is accepted and does nothing.
  hd_texture_pack_invalidate(nullptr, 0, 0, 1024, 512);
  EXPECT_EQ(hd_texture_pack_tracking_upload_count(p.get()), 4u);
  // A rectangle that wraps into the first upload from the far corner.
  hd_texture_pack_invalidate(p.get(), 1020, 500, 30, 40);
  ASSERT_EQ(hd_texture_pack_tracking_upload_count(p.get()), 4u);
  // The rectangle runs over the edges to columns 0..25 and rows 0..27. Of the first upload that
  // leaves the 4 rows below at full width and the 6 columns to the right.
  const Fragment want[] = {{0, 28, 32, 4, 0, 28}, {26, 0, 6, 28, 26, 0}};
  ASSERT_EQ(upload_at(p.get(), 0).fragments.size(), 2u);
  for (int i = 0; i < 2; i++) EXPECT_TRUE(same(upload_at(p.get(), 0).fragments[i], want[i]));
  // Everything: all go, the serial keeps counting.
  hd_texture_pack_invalidate(p.get(), 0, 0, 1024, 512);
  EXPECT_EQ(hd_texture_pack_tracking_upload_count(p.get()), 0u);
  // The bounds must empty with the last upload, or the early exit would go on testing against an
  // old box.
  EXPECT_EQ(p->tracked_bounds.w, 0u);
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), 0, 0, 32, 32, w.data(), w.size(), nullptr), 1);
  // Four uploads came before, so this is the fifth even though the list was empty.
  EXPECT_EQ(upload_at(p.get(), 0).serial, 5u);
  // Reset forgets everything and keeps the serial too.
  hd_texture_pack_reset_tracking(p.get());
  hd_texture_pack_reset_tracking(nullptr);
  EXPECT_EQ(hd_texture_pack_tracking_upload_count(p.get()), 0u);
  EXPECT_EQ(hd_texture_pack_tracking_upload_count(nullptr), 0u);
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), 0, 0, 32, 32, w.data(), w.size(), nullptr), 1);
  EXPECT_EQ(upload_at(p.get(), 0).serial, 6u);
}

TEST(HdPackTracking, DebugViewListsNewerFirstAsJson) {
  PackPtr p = small_pack();
  std::vector<uint16_t> a = upload_words(64, 64, 1), b = upload_words(8, 8, 2);
  uint32_t ha = 0, hb = 0;
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), 0, 0, 64, 64, a.data(), a.size(), &ha), 1);
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), 70, 0, 8, 8, b.data(), b.size(), &hb), 1);
  char buf[1024];
  // Only the first upload holds (10, 20); the second starts at x 70. The records come without
  // brackets, so the test adds them before parsing.
  EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.get(), 10, 20, buf, sizeof(buf)), 1);
  nlohmann::json one = nlohmann::json::parse("[" + std::string(buf) + "]");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["serial"], 1);
  // Eight digits with leading zeros, plus the terminator.
  char hex[9];
  std::snprintf(hex, sizeof(hex), "%08x", ha);
  EXPECT_EQ(one[0]["hash"], hex);
  EXPECT_EQ(one[0]["w"], 64);
  EXPECT_EQ(one[0]["h"], 64);
  EXPECT_EQ(one[0]["rect"], nlohmann::json::array({0, 0, 64, 64}));
  // The source corner of the whole fragment, not the source of the point asked about.
  EXPECT_EQ(one[0]["src"], nlohmann::json::array({0, 0}));
  EXPECT_EQ(one[0]["in_pack"], 0);
  // Checked on the raw text, as the parsed object does not keep the order of the fields.
  EXPECT_EQ(std::string(buf).rfind("{\"serial\":1,\"hash\":\"", 0), 0u);

  // Tracking gives each word to one upload; a loaded state may still hold uploads that meet at a point.
  std::vector<uint8_t> block;
  hdtex::append_u32_le(&block, 0x31544448u);
  hdtex::append_u32_le(&block, 1);
  // The next serial, low half first. It is above both serials in the block.
  hdtex::append_u32_le(&block, 10);
  hdtex::append_u32_le(&block, 0);
  hdtex::append_u32_le(&block, 2);
  hdtex::append_u32_le(&block, 0);
  for (uint32_t serial : {3u, 7u}) {
    hdtex::append_u32_le(&block, serial);
    hdtex::append_u32_le(&block, 0);
    hdtex::append_u32_le(&block, serial == 7 ? 1u : 0xABCDu);  // hash 1 is in the pack
    // Width in the low half and height in the high half, which gives the same bytes as two 16-bit
    // values.
    hdtex::append_u32_le(&block, 16 | (16 << 16));
    hdtex::append_u32_le(&block, 1);
    // Both uploads claim the same 8 x 8 words. The source ends at 12 and 14, inside the 16 x 16
    // upload.
    uint16_t frag[6] = {100, 100, 8, 8, 4, 6};
    for (uint16_t v : frag) block.push_back(uint8_t(v)), block.push_back(uint8_t(v >> 8));
  }
  ASSERT_EQ(hd_texture_pack_tracking_state_load(p.get(), block.data(), block.size()), 1);
  EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.get(), 105, 105, buf, sizeof(buf)), 2);
  nlohmann::json two = nlohmann::json::parse("[" + std::string(buf) + "]");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0]["serial"], 7);  // later in the list: newer
  EXPECT_EQ(two[0]["in_pack"], 1);
  EXPECT_EQ(two[1]["serial"], 3);
  EXPECT_EQ(two[1]["hash"], "0000abcd");
  EXPECT_EQ(two[1]["rect"], nlohmann::json::array({100, 100, 8, 8}));
  EXPECT_EQ(two[1]["src"], nlohmann::json::array({4, 6}));
  // 100 + 8 = 108 is the first column past the fragment, so nothing is found and the buffer
  // becomes an empty string.
  EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.get(), 108, 105, buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "");

  // Capacity: exactly the first record plus its terminator fits one; one byte less fits none, terminated.
  hd_texture_pack_debug_uploads_at(p.get(), 105, 105, buf, sizeof(buf));
  std::string all = buf;
  // Inside a record no comma is followed by a brace, so this finds the separator, and its position
  // is the length of the first record.
  size_t first_len = all.find(",{");
  ASSERT_NE(first_len, std::string::npos);
  // Filled with x, so that the terminator has to come from the call.
  std::vector<char> exact(first_len + 1, 'x');
  EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.get(), 105, 105, exact.data(), exact.size()), 1);
  EXPECT_EQ(std::string(exact.data()), all.substr(0, first_len));
  std::vector<char> tight(first_len, 'x');
  EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.get(), 105, 105, tight.data(), tight.size()), 0);
  // The last byte was x before the call, so the zero shows that the call wrote there.
  EXPECT_EQ(tight.back(), 0);
  EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.get(), 105, 105, nullptr, 100), 0);
  char one_byte[1] = {'x'};
  // Even without a pack the text is ended, and one byte is enough for that.
  EXPECT_EQ(hd_texture_pack_debug_uploads_at(nullptr, 0, 0, one_byte, 1), 0);
  EXPECT_EQ(one_byte[0], 0);
}
