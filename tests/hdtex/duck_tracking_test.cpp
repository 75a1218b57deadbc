// DuckStation-style upload tracking: snapshots and their XXH3 hashes (computed here with libxxhash), coalescing,
// splits, wrapping invalidation, the snapshot budget and count limits, copies, and carrying tracking to a reloaded
// pack. VRAM and writes come from the test.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <vector>

#include "duck_fixture.h"
#include "hdtex/duckstation_texture_pack_internal.h"

using namespace duckfix;
using duckpack::Rect;

namespace {

// The hash a texupload name carries: XXH3-64 of the area's words, rows top to bottom, low byte first.
uint64_t area_hash(const hdfix::Vram& v, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // The bytes are built one at a time instead of hashing the words in place, so the expected value
  // does not depend on the host's byte order or on how the pack gathers its rows.
  std::vector<uint8_t> bytes;
  for (uint32_t r = y; r < y + h; r++)
    for (uint32_t c = x; c < x + w; c++) {
      // VRAM is 1024 words wide and 512 rows high, so row r starts at word r * 1024. Nothing here
      // checks the bounds: x + w must stay within 1024 and y + h within 512.
      const uint16_t word = v.words[size_t(r) * 1024 + c];
      bytes.push_back(uint8_t(word));
      bytes.push_back(uint8_t(word >> 8));
    }
  return XXH3_64bits(bytes.data(), bytes.size());
}

// Writes w x h words into VRAM (as the GPU would) and tells the pack.
int write(DuckTexturePack* p, hdfix::Vram& v, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t seed) {
  // The same seed gives the same words, which lets a test repeat a write exactly or change its
  // content on purpose.
  const std::vector<uint16_t> words = hdfix::upload_words(w, h, seed);
  for (uint32_t r = 0; r < h; r++)
    for (uint32_t c = 0; c < w; c++) v.at(x + c, y + r) = words[size_t(r) * w + c];
  // The words must be in VRAM before this call, because the pack takes its snapshot from the
  // memory passed here. 524288 is 1024 x 512, the whole VRAM in words. The result is handed on: 1
  // when the upload is tracked, 0 when it is refused.
  return duck_texture_pack_track_upload(p, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h), v.data(), 524288);
}

bool same_rect(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Sets the budget through config.yaml, not through the field, so the text must be on disk before
// the pack is opened. The size is part of the folder name, which keeps packs with different
// budgets apart.
PackPtr open_with_budget(uint32_t mib) {
  const fs::path root = tovrik_test_dir() / ("budget" + std::to_string(mib));
  fs::create_directories(root);
  hdfix::write_text(root / "config.yaml", "MaxHashCacheVRAMUsageMB: " + std::to_string(mib) + "\n");
  return open(root);
}

// Each test gets its own pack, opened on a folder without a config.yaml, so the options have their
// defaults until a test changes them in `config`. The fixture owns the pack; p() only lends the
// pointer.
struct DuckTracking : ::testing::Test {
  PackPtr pack;
  hdfix::Vram vram;
  void SetUp() override { pack = open(tovrik_test_dir() / "pack"); }
  DuckTexturePack* p() { return pack.get(); }
};

TEST_F(DuckTracking, WriteTracksOneHashedUpload) {
  // Expects one upload with one source. The snapshot costs two bytes per word, here 64 * 64 * 2 =
  // 8192.
  ASSERT_EQ(write(p(), vram, 100, 50, 64, 64, 1), 1);
  ASSERT_EQ(p()->uploads.size(), 1u);
  const uint64_t hash = area_hash(vram, 100, 50, 64, 64);
  EXPECT_EQ(p()->uploads[0].source->hash, hash);
  EXPECT_TRUE(same_rect(p()->uploads[0].rect, Rect{100, 50, 64, 64}));
  EXPECT_EQ(p()->snapshot_bytes, 64u * 64 * 2);
  EXPECT_EQ(duck_texture_pack_revision(p()), 1u);  // a new upload alone leaves the revision

  // The identical write covers the first upload completely, so that one is dropped and a new one
  // with the same hash takes its place. The drop is what moves the revision from 1 to 2.
  ASSERT_EQ(write(p(), vram, 100, 50, 64, 64, 1), 1);
  ASSERT_EQ(p()->uploads.size(), 1u);
  EXPECT_EQ(p()->uploads[0].source->hash, hash);
  EXPECT_EQ(p()->sources.size(), 1u);
  EXPECT_EQ(duck_texture_pack_revision(p()), 2u);

  // One broken rule per row: no width, no height, columns up to 1000 + 30 = 1030 of 1024, rows up
  // to 500 + 13 = 513 of 512, and a VRAM buffer one word short.
  struct Bad {
    uint16_t x, y, w, h;
    uint64_t words;
  } bad[] = {{0, 0, 0, 4, 524288}, {0, 0, 4, 0, 524288}, {1000, 0, 30, 1, 524288}, {0, 500, 1, 13, 524288},
             {0, 0, 4, 4, 524287}};
  for (const Bad& b : bad) EXPECT_EQ(duck_texture_pack_track_upload(p(), b.x, b.y, b.w, b.h, vram.data(), b.words), 0);
  EXPECT_EQ(duck_texture_pack_track_upload(p(), 0, 0, 4, 4, nullptr, 524288), 0);
  EXPECT_EQ(duck_texture_pack_track_upload(nullptr, 0, 0, 4, 4, vram.data(), 524288), 0);
}

TEST_F(DuckTracking, CoalescingFollowsTheOptions) {
  // Two stacked writes of 16 rows, each just at the limit, become one 64 x 32 upload. Its source
  // is hashed again over the joined area and replaces the two separate snapshots, so `sources`
  // stays at one and the bytes are those of 32 rows.
  p()->config.MaxVRAMWriteCoalesceHeight = 16;
  write(p(), vram, 0, 0, 64, 16, 1);
  write(p(), vram, 0, 16, 64, 16, 2);
  ASSERT_EQ(p()->uploads.size(), 1u);
  EXPECT_TRUE(same_rect(p()->uploads[0].rect, Rect{0, 0, 64, 32}));
  EXPECT_EQ(p()->uploads[0].source->hash, area_hash(vram, 0, 0, 64, 32));
  EXPECT_EQ(p()->sources.size(), 1u);
  EXPECT_EQ(p()->snapshot_bytes, 64u * 32 * 2);
  write(p(), vram, 0, 32, 64, 17, 3);  // higher than the limit
  EXPECT_EQ(p()->uploads.size(), 2u);

  // The same rule sideways: columns 200..207 and 208..215 share their rows and are 8 wide, so they
  // join to a width of 16.
  p()->config.MaxVRAMWriteCoalesceWidth = 8;
  write(p(), vram, 200, 0, 8, 8, 4);
  write(p(), vram, 208, 0, 8, 8, 5);
  EXPECT_TRUE(same_rect(p()->uploads.back().rect, Rect{200, 0, 16, 8}));

  // Once a draw has read an upload nothing more is merged into it.
  p()->uploads.back().source->used = true;
  // This write touches the right edge at 200 + 16 = 216 and is within the width limit, so the
  // `used` mark alone keeps it apart. The four uploads are the 64 x 32 one, the 17-row one, the 16
  // x 8 one and this one.
  write(p(), vram, 216, 0, 8, 8, 6);
  EXPECT_EQ(p()->uploads.size(), 4u);

  // With the default options, the pair of writes that merged above stays two uploads.
  PackPtr plain = open(tovrik_test_dir() / "plain");
  write(plain.get(), vram, 0, 0, 64, 16, 1);
  write(plain.get(), vram, 0, 16, 64, 16, 2);
  EXPECT_EQ(plain->uploads.size(), 2u);
}

TEST_F(DuckTracking, PartialOverwritesSplitOrDrop) {
  // With no splits allowed, overwriting a single word costs the whole 64 x 64 upload along with
  // its source and snapshot. Only the two bytes of the new word remain.
  write(p(), vram, 0, 0, 64, 64, 1);
  write(p(), vram, 10, 10, 1, 1, 2);
  ASSERT_EQ(p()->uploads.size(), 1u);  // splits 0: the big upload is dropped
  EXPECT_TRUE(same_rect(p()->uploads[0].rect, Rect{10, 10, 1, 1}));
  EXPECT_EQ(p()->sources.size(), 1u);
  EXPECT_EQ(p()->snapshot_bytes, 2u);

  PackPtr q = open(tovrik_test_dir() / "split");
  q->config.MaxVRAMWriteSplits = 1;
  write(q.get(), vram, 0, 0, 64, 64, 1);
  const uint64_t hash = q->uploads[0].source->hash;
  write(q.get(), vram, 10, 10, 1, 1, 2);
  ASSERT_EQ(q->uploads.size(), 5u);
  // Order matters here: above, below, left, right. The rows above and below keep the full width,
  // and the sides cover only the overwritten row. Together they hold 640 + 3392 + 10 + 53 = 4095
  // words, the 4096 of the big write less the one replaced.
  const Rect pieces[4] = {{0, 0, 64, 10}, {0, 11, 64, 53}, {0, 10, 10, 1}, {11, 10, 53, 1}};
  for (int i = 0; i < 4; i++) {
    EXPECT_TRUE(same_rect(q->uploads[size_t(i)].rect, pieces[i])) << i;
    EXPECT_EQ(q->uploads[size_t(i)].splits, 1u);
    EXPECT_EQ(q->uploads[size_t(i)].source->hash, hash);  // the pieces still stand for the whole write
  }
  // Word (5, 5) lies in the 64 x 10 piece, whose `splits` already equals the limit of 1. One
  // upload goes and one comes, so the count stays 5 and the piece below moves to the front. Three
  // sources are left: the big write's, shared by its three remaining pieces, and one for each
  // single word.
  write(q.get(), vram, 5, 5, 1, 1, 3);  // into the piece above: split once already, so it goes
  ASSERT_EQ(q->uploads.size(), 5u);
  EXPECT_TRUE(same_rect(q->uploads[0].rect, pieces[1]));
  EXPECT_EQ(q->sources.size(), 3u);
}

TEST_F(DuckTracking, InvalidationWrapsAndResets) {
  // The first five rectangles lie in the area invalidated below: one at each side of the wrapped
  // corner, and {8, 10} reaching its last column and row. The last three sit just outside it, to
  // the right, below, and before its start, so an error of one word shows.
  const uint32_t spots[][4] = {{1020, 510, 4, 2}, {0, 510, 4, 2}, {1020, 0, 4, 4}, {0, 0, 4, 4}, {8, 10, 4, 4},
                               {12, 0, 4, 4}, {0, 14, 4, 4}, {1016, 508, 4, 2}};
  for (const auto& s : spots) write(p(), vram, s[0], s[1], s[2], s[3], s[0] + s[1]);
  ASSERT_EQ(p()->uploads.size(), 8u);
  const uint64_t rev = duck_texture_pack_revision(p());
  duck_texture_pack_invalidate(p(), 1020, 510, 16, 16);  // reaches x 0..11 and y 0..13 across the edges
  ASSERT_EQ(p()->uploads.size(), 3u);
  EXPECT_TRUE(same_rect(p()->uploads[0].rect, Rect{12, 0, 4, 4}));
  EXPECT_TRUE(same_rect(p()->uploads[1].rect, Rect{0, 14, 4, 4}));
  EXPECT_TRUE(same_rect(p()->uploads[2].rect, Rect{1016, 508, 4, 2}));
  EXPECT_EQ(p()->sources.size(), 3u);
  // Five uploads were dropped, but the revision moves once per call that changes something, not
  // once per upload.
  EXPECT_EQ(duck_texture_pack_revision(p()), rev + 1);

  duck_texture_pack_invalidate(p(), 500, 300, 8, 8);  // touches nothing
  EXPECT_EQ(duck_texture_pack_revision(p()), rev + 1);

  // Cached search answers and rectangle hashes go with the VRAM they stand on, palette rows included.
  duckpack::MatchCache m;
  // A P8 palette has 256 entries and would run from column 1008 to 1263. Cut at the edge it covers
  // 1008..1023, so a write at column 1023 must hit it and clear the cached match, while the
  // rectangle hash at 600..607 stays.
  m.page_x = 64, m.page_y = 256, m.clut_x = 1008, m.clut_y = 480, m.texture_format = 1;
  p()->match_cache.push_back(m);
  p()->rect_hashes.push_back(duckpack::RectHash{Rect{600, 0, 8, 8}, 1});
  duck_texture_pack_invalidate(p(), 1023, 480, 1, 1);  // the P8 palette row is cut at column 1024
  EXPECT_TRUE(p()->match_cache.empty());
  EXPECT_EQ(p()->rect_hashes.size(), 1u);
  EXPECT_EQ(duck_texture_pack_revision(p()), rev + 2);
  // The last word of the cached 8 x 8 rectangle: 600 + 7 and 0 + 7.
  duck_texture_pack_invalidate(p(), 607, 7, 1, 1);
  EXPECT_TRUE(p()->rect_hashes.empty());

  // A width beyond 1024 is treated as a reset. The uploads at rows 14 and 508 go as well, although
  // only row 0 was named.
  duck_texture_pack_invalidate(p(), 0, 0, 2000, 1);
  EXPECT_TRUE(p()->uploads.empty());
  EXPECT_TRUE(p()->sources.empty());
  EXPECT_EQ(p()->snapshot_bytes, 0u);
  EXPECT_EQ(duck_texture_pack_revision(p()), rev + 4);
  duck_texture_pack_invalidate(nullptr, 0, 0, 1, 1);
}

TEST_F(DuckTracking, SnapshotBudgetAndCountLimits) {
  // 32 x 32 words need 2048 bytes, more than the whole budget, so dropping older snapshots could
  // not help. The write is refused, nothing is stored, and the reason appears both in `last_error`
  // and in the diagnostics.
  p()->snapshot_budget = 1000;
  EXPECT_EQ(write(p(), vram, 0, 0, 32, 32, 1), 0);
  EXPECT_EQ(p()->last_error, "upload snapshot exceeds bounded authoring budget");
  EXPECT_TRUE(p()->sources.empty());
  EXPECT_NE(std::string(info(p()).diagnostics).find("upload snapshot exceeds bounded authoring budget"),
            std::string::npos);
  // Within the budget the oldest snapshots make room.
  EXPECT_EQ(write(p(), vram, 0, 0, 16, 16, 1), 1);  // 512 bytes
  // Two snapshots would need 1024 bytes against a budget of 1000, so the first is dropped and the
  // new one is accepted.
  EXPECT_EQ(write(p(), vram, 100, 0, 16, 16, 2), 1);
  ASSERT_EQ(p()->uploads.size(), 1u);
  EXPECT_EQ(p()->uploads[0].rect.x, 100u);
  EXPECT_EQ(p()->snapshot_bytes, 512u);

  // A budget of 0 refuses even a single word of two bytes.
  PackPtr none = open_with_budget(0);
  EXPECT_EQ(write(none.get(), vram, 0, 0, 1, 1, 1), 0);
  EXPECT_TRUE(none->uploads.empty());

  PackPtr many = open(tovrik_test_dir() / "many");
  // Each write gets a word of its own, so none overlaps another and only the count limit of 8192
  // can remove one. Write 8192 lands at (0, 8) and pushes out the oldest, at (0, 0), which leaves
  // (1, 0) at the front.
  for (uint32_t i = 0; i < 8193; i++) ASSERT_EQ(write(many.get(), vram, i % 1024, i / 1024, 1, 1, i), 1) << i;
  EXPECT_EQ(many->uploads.size(), 8192u);
  EXPECT_EQ(many->sources.size(), 8192u);
  EXPECT_TRUE(same_rect(many->uploads.front().rect, Rect{1, 0, 1, 1}));
  EXPECT_TRUE(same_rect(many->uploads.back().rect, Rect{0, 8, 1, 1}));
}

TEST_F(DuckTracking, CopiesConvertedToWritesOrInvalidating) {
  // An end without a begin before it is refused.
  EXPECT_EQ(duck_texture_pack_end_copy(p(), vram.data(), 524288), 0);
  p()->config.ConvertCopiesToWrites = 1;
  write(p(), vram, 0, 0, 64, 64, 1);
  write(p(), vram, 512, 0, 16, 16, 2);
  const uint64_t before = p()->uploads[0].source->hash;
  // The order is fixed: begin while the destination still has its old words, then change VRAM,
  // then end, which reads the new words.
  ASSERT_EQ(duck_texture_pack_begin_copy(p(), 512, 0, 8, 8, 16, 16, vram.data(), 524288), 1);
  for (uint32_t r = 0; r < 16; r++)
    for (uint32_t c = 0; c < 16; c++) vram.at(8 + c, 8 + r) = vram.at(512 + c, r);
  // Read between begin and end, so the step of one checked below belongs to the end alone.
  const uint64_t rev = duck_texture_pack_revision(p());
  ASSERT_EQ(duck_texture_pack_end_copy(p(), vram.data(), 524288), 1);
  EXPECT_EQ(duck_texture_pack_revision(p()), rev + 1);
  ASSERT_EQ(p()->uploads.size(), 2u);
  // The upload under the destination keeps its full 64 x 64 rectangle but is tracked as a fresh
  // write: it moves to the back and is hashed over the whole area, copied block included.
  const duckpack::Upload& u = p()->uploads.back();
  EXPECT_TRUE(same_rect(u.rect, Rect{0, 0, 64, 64}));
  EXPECT_NE(u.source->hash, before);
  EXPECT_EQ(u.source->hash, area_hash(vram, 0, 0, 64, 64));
  EXPECT_EQ(duck_texture_pack_end_copy(p(), vram.data(), 524288), 0);  // no second end

  PackPtr plain = open(tovrik_test_dir() / "plain");
  write(plain.get(), vram, 0, 0, 64, 64, 1);
  ASSERT_EQ(duck_texture_pack_begin_copy(plain.get(), 512, 0, 8, 8, 16, 16, vram.data(), 524288), 1);
  EXPECT_TRUE(plain->uploads.empty());  // dropped as by any write (no splits allowed)
  EXPECT_EQ(duck_texture_pack_end_copy(plain.get(), vram.data(), 524288), 1);
  EXPECT_TRUE(plain->uploads.empty());

  write(plain.get(), vram, 0, 0, 64, 64, 1);
  // The source runs to column 1030, so the copy is refused, yet its destination at (8, 8) lies
  // inside the 64 x 64 upload and drops it.
  EXPECT_EQ(duck_texture_pack_begin_copy(plain.get(), 1000, 0, 8, 8, 30, 4, vram.data(), 524288), 0);
  EXPECT_TRUE(plain->uploads.empty());  // a bad copy still invalidates its destination
  EXPECT_EQ(duck_texture_pack_begin_copy(plain.get(), 0, 0, 8, 8, 4, 4, vram.data(), 100), 0);
}

TEST_F(DuckTracking, CarriedToAReloadedPack) {
  write(p(), vram, 0, 0, 16, 16, 1);
  write(p(), vram, 64, 0, 16, 16, 2);
  // The observation is planted by hand, so the pack's counter has to be set to match it.
  p()->uploads[0].source->observations.push_back(duckpack::Observation{});
  p()->observation_count = 1;

  PackPtr other = open(tovrik_test_dir() / "other-root");
  const uint64_t rev = duck_texture_pack_revision(other.get());
  ASSERT_EQ(duck_texture_pack_copy_tracking(other.get(), p()), 1);
  EXPECT_EQ(other->uploads.size(), 2u);
  EXPECT_EQ(other->snapshot_bytes, 2u * 16 * 16 * 2);
  EXPECT_EQ(other->observation_count, 1u);
  EXPECT_EQ(info(other.get()).pending_sources, 1u);
  EXPECT_EQ(info(other.get()).pending_observations, 1u);
  EXPECT_EQ(duck_texture_pack_revision(other.get()), rev + 1);
  // Packs with different roots have separate dump histories, so the carried observation is pending
  // again for the new root. The `same` pack below shares the root and the history, and has nothing
  // pending.
  EXPECT_NE(other->dump_history, p()->dump_history);
  // Sources are copied, not shared, and the copy's `owner` must point to the new pack, since the
  // old one may be destroyed first.
  EXPECT_NE(other->uploads[0].source, p()->uploads[0].source);
  EXPECT_EQ(other->uploads[0].source->owner, other.get());
  EXPECT_EQ(p()->uploads.size(), 2u);  // the old pack keeps its own

  PackPtr same = open(p()->root);
  ASSERT_EQ(duck_texture_pack_copy_tracking(same.get(), p()), 1);
  EXPECT_EQ(same->dump_history, p()->dump_history);
  EXPECT_EQ(info(same.get()).pending_sources, 0u);

  PackPtr small = open(tovrik_test_dir() / "small");
  // The two snapshots need 1024 bytes. The copy is all or nothing: it does not carry the one that
  // would fit, and the refused pack keeps its revision.
  small->snapshot_budget = 1000;
  EXPECT_EQ(duck_texture_pack_copy_tracking(small.get(), p()), 0);
  EXPECT_TRUE(small->uploads.empty());
  EXPECT_EQ(duck_texture_pack_revision(small.get()), 1u);
  EXPECT_EQ(duck_texture_pack_copy_tracking(small.get(), small.get()), 1);
  EXPECT_EQ(duck_texture_pack_copy_tracking(nullptr, p()), 0);
  p()->uploads[0].source->observations.clear();  // nothing left for the pack to dump at its end
  other->sources.clear();
}

}  // namespace
