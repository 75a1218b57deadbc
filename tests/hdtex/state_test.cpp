// The HDT1 tracking state: round trips, limits, every refusal (tracking untouched), the overlap test against
// the plain pairwise rule, and a bounded mutation slice of the fuzz target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "hdtex/hd_texture_pack_internal.h"
#include "hdtex_fixture.h"
#include "hdtex_state_fuzz_one.h"

using namespace hdfix;

namespace {

// One upload as it is written into a block. Nothing here checks the values, so a case can also
// spell out uploads that the parser must refuse.
struct BlockUpload {
  uint64_t serial;
  uint32_t hash;
  uint16_t width, height;
  std::vector<std::array<uint16_t, 6>> frags;  // x, y, w, h, src_x, src_y
};

// Builds a block by hand, independent of the save code. The header is 24 bytes: magic at 0,
// version at 4, next_serial at 8, upload count at 16 and a reserved word at 20. Each upload adds
// 20 bytes and each of its fragments 12. The cases below patch bytes by these offsets.
std::vector<uint8_t> make_block(uint64_t next_serial, const std::vector<BlockUpload>& uploads) {
  std::vector<uint8_t> b;
  // Written low byte first, this gives the characters H, D, T, 1.
  hdtex::append_u32_le(&b, 0x31544448u);
  hdtex::append_u32_le(&b, 1);
  hdtex::append_u32_le(&b, uint32_t(next_serial));
  hdtex::append_u32_le(&b, uint32_t(next_serial >> 32));
  hdtex::append_u32_le(&b, uint32_t(uploads.size()));
  hdtex::append_u32_le(&b, 0);
  for (const BlockUpload& u : uploads) {
    hdtex::append_u32_le(&b, uint32_t(u.serial));
    hdtex::append_u32_le(&b, uint32_t(u.serial >> 32));
    hdtex::append_u32_le(&b, u.hash);
    // Width goes in the low half of the word and height in the high half.
    hdtex::append_u32_le(&b, u.width | uint32_t(u.height) << 16);
    hdtex::append_u32_le(&b, uint32_t(u.frags.size()));
    for (const auto& f : u.frags)
      for (uint16_t v : f) b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
  }
  return b;
}

struct Saved {
  std::vector<uint8_t> bytes;
  int result = 0;
};

// Works for a null pack too. On success the malloc buffer is copied and freed here, so callers own
// only the vector.
Saved save(const HdTexturePack* p) {
  // Both outputs start with junk values, so the checks in the failure branch prove that a refused
  // save wrote null and 0 itself.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  size_t size = 99;
  Saved s;
  s.result = hd_texture_pack_tracking_state_save(p, &data, &size);
  if (s.result == 1) {
    s.bytes.assign(data, data + size);
    std::free(data);
  } else {
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
  }
  return s;
}

PackPtr pack_in(const fs::path& dir) {
  // The one name only makes the folder a valid pack. The check below is an EXPECT because an
  // ASSERT cannot be used in a function that returns a value.
  PackPtr p = open_pack(make_flat_pack(dir, {"1-2"}));
  EXPECT_TRUE(p);
  return p;
}

}  // namespace

TEST(HdPackState, ASaveLoadsBackToTheSameTrackingAndMatches) {
  fs::path dir = tovrik_test_dir();
  Vram vram;
  std::vector<uint16_t> big = upload_words(64, 256, 1);
  uint32_t hash = hd_texture_crc32_words_le(big.data(), big.size());
  uint32_t clut = hd_texture_hash_clut(vram.data(), 524288, 0, 480, 0);
  fs::create_directories(dir / "pack");
  write_small_png(dir / "pack" / (key_name(hash, clut) + ".png"));
  // Two packs over one folder: a does the tracking, and b sees it only through the saved block.
  PackPtr a = open_pack(dir / "pack"), b = open_pack(dir / "pack");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(hd_texture_pack_track_upload(a.get(), 0, 0, 64, 256, big.data(), big.size(), nullptr), 1);
  std::vector<uint16_t> w = upload_words(8, 4, 2);
  // This upload runs past column 1023 and row 511, while a block refuses fragments that cross an
  // edge. The save must therefore describe it with fragments that stay inside VRAM.
  ASSERT_EQ(hd_texture_pack_track_upload(a.get(), 1020, 510, 8, 4, w.data(), w.size(), nullptr), 1);
  // Lands inside the first upload and takes an 8 x 4 hole out of it. The invalidate below cuts a
  // strip from the same upload, so its fragments get source offsets other than 0.
  ASSERT_EQ(hd_texture_pack_track_upload(a.get(), 20, 30, 8, 4, w.data(), w.size(), nullptr), 1);
  hd_texture_pack_invalidate(a.get(), 40, 200, 100, 8);
  Saved s = save(a.get());
  ASSERT_EQ(s.result, 1);
  ASSERT_EQ(hd_texture_pack_tracking_state_check(s.bytes.data(), s.bytes.size()), 1);
  ASSERT_EQ(hd_texture_pack_tracking_state_load(b.get(), s.bytes.data(), s.bytes.size()), 1);
  // Saving again from b must give identical bytes, which also pins the order of uploads and
  // fragments.
  EXPECT_EQ(save(b.get()).bytes, s.bytes);
  EXPECT_EQ(b->next_serial, a->next_serial);
  EXPECT_EQ(hd_texture_pack_tracking_upload_count(b.get()), 3u);
  // The boxes fall on different parts of the damaged upload. Whether they match is not laid down
  // here, only that both packs answer alike.
  for (auto [umin, vmin] : {std::pair{0, 0}, {8, 10}, {200, 200}, {100, 190}}) {
    HdTexturePackMatch ma, mb;
    HdTextureDrawQuery q{0, 0, 0, uint8_t(umin), uint8_t(umin + 40), uint8_t(vmin), uint8_t(vmin + 20),
                         0, 480, vram.data(), 524288};
    int ra = hd_texture_pack_match(a.get(), &q, &ma), rb = hd_texture_pack_match(b.get(), &q, &mb);
    EXPECT_EQ(ra, rb) << umin;
    EXPECT_EQ(ma.upload_serial, mb.upload_serial);
    EXPECT_EQ(ma.source_x, mb.source_x);
    EXPECT_EQ(ma.source_y, mb.source_y);
  }
  HdTexturePackMatch m;
  // Texels 8..100 are words 2..25, and rows 40..100 lie below the hole at rows 30..33 and above
  // the strip at row 200. The first upload therefore still matches, and its source row equals the
  // VRAM row because it starts at y 0.
  HdTextureDrawQuery q{0, 0, 0, 8, 100, 40, 100, 0, 480, vram.data(), 524288};
  ASSERT_EQ(hd_texture_pack_match(b.get(), &q, &m), 1);
  EXPECT_EQ(m.upload_serial, 1u);
  EXPECT_EQ(m.source_y, 40);
  // A null pack checks the block only.
  EXPECT_EQ(hd_texture_pack_tracking_state_load(nullptr, s.bytes.data(), s.bytes.size()), 1);
}

TEST(HdPackState, NullPackAndLimitsOfTheSave) {
  Saved empty = save(nullptr);
  ASSERT_EQ(empty.result, 1);
  // A null pack saves as a block with no uploads and next_serial 1, which is the bare 24-byte
  // header.
  EXPECT_EQ(empty.bytes, make_block(1, {}));
  ASSERT_EQ(empty.bytes.size(), 24u);
  uint8_t* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(hd_texture_pack_tracking_state_save(nullptr, nullptr, &size), 0);
  EXPECT_EQ(hd_texture_pack_tracking_state_save(nullptr, &data, nullptr), 0);
  EXPECT_EQ(data, nullptr);

  PackPtr p = pack_in(tovrik_test_dir() / "pack");
  uint16_t word = 7;
  // The uploads are one word each at distinct places in rows 0..7, so none replaces another and
  // 8192 stay tracked.
  for (uint32_t i = 0; i < 8192; i++)
    ASSERT_EQ(hd_texture_pack_track_upload(p.get(), int(i % 1024), int(i / 1024), 1, 1, &word, 1, nullptr), 1);
  Saved full = save(p.get());
  ASSERT_EQ(full.result, 1);
  // Each upload here has one fragment, so it takes 20 + 12 = 32 bytes.
  EXPECT_EQ(full.bytes.size(), 24u + 8192u * 32u);
  EXPECT_EQ(hd_texture_pack_tracking_state_check(full.bytes.data(), full.bytes.size()), 1);
  // Upload 8193 is still accepted for tracking; it is the save that refuses to write more than
  // 8192.
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), 0, 100, 1, 1, &word, 1, nullptr), 1);
  EXPECT_EQ(save(p.get()).result, 0);
}

TEST(HdPackState, InvalidBlocksAreRefusedAndChangeNothing) {
  // Two 8 x 8 fragments side by side make up the 16 x 8 upload. The faulty blocks below start from
  // it, apart from those that need no upload.
  const BlockUpload good{5, 0x1234, 16, 8, {{0, 0, 8, 8, 0, 0}, {8, 0, 8, 8, 8, 0}}};
  // The change is applied to a copy, so one fault never carries over into the next case.
  auto with = [&](auto change) {
    BlockUpload u = good;
    change(u);
    return make_block(10, {u});
  };
  std::vector<uint8_t> trailing = make_block(10, {good});
  trailing.push_back(0);
  // The copies are made here, before any byte is patched, so each block gets its own fault only.
  std::vector<uint8_t> bad_magic = make_block(10, {good}), bad_version = bad_magic, bad_reserved = bad_magic,
                       big_count = make_block(10, {});
  bad_magic[0] = 'X';
  bad_version[4] = 2;
  bad_reserved[20] = 1;
  big_count[16] = 0x01;
  big_count[17] = 0x20;  // 8193
  std::vector<uint8_t> truncated = make_block(10, {good});
  truncated.resize(truncated.size() - 1);
  std::vector<uint8_t> short_header = make_block(10, {good});
  // One byte short of the 20-byte upload header that follows the 24-byte block header.
  short_header.resize(24 + 19);
  std::vector<uint8_t> huge(8388609, 0);
  std::memcpy(huge.data(), make_block(10, {}).data(), 24);
  // The faults sit just past a limit where there is one. A source x of 9 plus width 8 is 17, over
  // the upload's 16; a source y of 1 plus height 8 is 9, over its 8. In VRAM, 1020 + 8 passes 1024
  // and 508 + 8 passes 512. Serial 5 with next_serial 5 fails because serials must stay below it.
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
  } cases[] = {
      {"trailing byte", trailing},
      {"duplicated serial", make_block(10, {good, good})},
      {"overlapping fragments", with([](BlockUpload& u) { u.frags[1] = {4, 4, 8, 4, 8, 0}; })},
      {"serial equal to next_serial", make_block(5, {good})},
      {"fragment past the upload's width", with([](BlockUpload& u) { u.frags[1] = {8, 0, 8, 8, 9, 0}; })},
      {"source column at the width", with([](BlockUpload& u) { u.frags[1] = {8, 0, 1, 1, 16, 0}; })},
      {"fragment past the upload's height", with([](BlockUpload& u) { u.frags[1] = {8, 0, 8, 8, 8, 1}; })},
      {"8388609 bytes", huge},
      {"bad magic", bad_magic},
      {"version 2", bad_version},
      {"reserved field set", bad_reserved},
      {"next_serial 0", make_block(0, {})},
      {"8193 uploads", big_count},
      {"missing fragment bytes", truncated},
      {"missing upload header bytes", short_header},
      {"serial 0", with([](BlockUpload& u) { u.serial = 0; })},
      {"width 0", with([](BlockUpload& u) { u.width = 0; })},
      {"width 1025", with([](BlockUpload& u) { u.width = 1025; })},
      {"height 513", with([](BlockUpload& u) { u.height = 513; })},
      {"no fragments", with([](BlockUpload& u) { u.frags.clear(); })},
      {"fragment width 0", with([](BlockUpload& u) { u.frags[1][2] = 0; })},
      {"fragment x 1024", with([](BlockUpload& u) { u.frags[1] = {1024, 0, 1, 1, 8, 0}; })},
      {"fragment past the right edge", with([](BlockUpload& u) { u.frags[1] = {1020, 0, 8, 8, 8, 0}; })},
      {"fragment past the bottom edge", with([](BlockUpload& u) { u.frags[1] = {100, 508, 8, 8, 8, 0}; })},
      {"fewer than 24 bytes", std::vector<uint8_t>(23, 0)},
  };
  PackPtr p = pack_in(tovrik_test_dir() / "pack");
  std::vector<uint16_t> w = upload_words(4, 4, 1);
  // Something must be tracked beforehand, or the comparison after each refused load could not tell
  // an untouched pack from an emptied one.
  ASSERT_EQ(hd_texture_pack_track_upload(p.get(), 3, 3, 4, 4, w.data(), w.size(), nullptr), 1);
  Saved before = save(p.get());
  for (const Case& c : cases) {
    EXPECT_EQ(hd_texture_pack_tracking_state_check(c.block.data(), c.block.size()), 0) << c.what;
    EXPECT_EQ(hd_texture_pack_tracking_state_load(p.get(), c.block.data(), c.block.size()), 0) << c.what;
    EXPECT_EQ(save(p.get()).bytes, before.bytes) << c.what;
  }
  EXPECT_EQ(hd_texture_pack_tracking_state_check(nullptr, 24), 0);
  // The block without its fault is accepted (so each case fails for its own reason).
  std::vector<uint8_t> ok = make_block(10, {good});
  EXPECT_EQ(hd_texture_pack_tracking_state_check(ok.data(), ok.size()), 1);
  // The second upload also covers (0, 0), which the first already holds. It is accepted, so the
  // overlap rule applies within one upload and not between two.
  ok = make_block(6, {good, BlockUpload{4, 1, 1, 1, {{0, 0, 1, 1, 0, 0}}}});  // serials need not be ordered
  EXPECT_EQ(hd_texture_pack_tracking_state_check(ok.data(), ok.size()), 1);
}

TEST(HdPackState, TheLargestUploadOfOneWordFragments) {
  BlockUpload u{1, 0, 1024, 512, {}};
  // 262,144 fragments of one word fill rows 0..255, with x and y serving as both place and source.
  // The block is 24 + 20 + 262,144 x 12 = 3,145,772 bytes, well below the size limit.
  for (uint32_t i = 0; i < 262144; i++) {
    uint16_t x = uint16_t(i % 1024), y = uint16_t(i / 1024);
    u.frags.push_back({x, y, 1, 1, x, y});
  }
  std::vector<uint8_t> b = make_block(2, {u});
  PackPtr p = pack_in(tovrik_test_dir() / "pack");
  ASSERT_EQ(hd_texture_pack_tracking_state_check(b.data(), b.size()), 1);
  ASSERT_EQ(hd_texture_pack_tracking_state_load(p.get(), b.data(), b.size()), 1);
  EXPECT_EQ(hd_texture_pack_tracking_upload_count(p.get()), 1u);
  EXPECT_EQ(save(p.get()).bytes, b);
  // One fragment more is past the limit.
  BlockUpload extra{3, 0, 1, 1, {{0, 300, 1, 1, 0, 0}}};
  std::vector<uint8_t> over = make_block(4, {u, extra});
  EXPECT_EQ(hd_texture_pack_tracking_state_check(over.data(), over.size()), 0);
  // The last fragment put on the first.
  u.frags.back() = {0, 0, 1, 1, 0, 0};
  b = make_block(2, {u});
  EXPECT_EQ(hd_texture_pack_tracking_state_check(b.data(), b.size()), 0);
  EXPECT_EQ(hd_texture_pack_tracking_state_load(p.get(), b.data(), b.size()), 0);
}

TEST(HdPackState, OverlapAnswersEqualThePairwiseRule) {
  // Tilings of touching rectangles (in shuffled order, some cells left out), one of them then often grown into a
  // neighbour: both small uploads and ones large enough for the sweep, touching edges everywhere.
  std::mt19937 rng(89);
  int refused = 0, rounds = 0;
  for (int round = 0; round < 1500; round++, rounds++) {
    uint32_t cols = 1 + rng() % 14, rows = 1 + rng() % 14;
    // The largest coordinate is 99 + 14 x 6 + 3 = 186. With the sources at 0 and an upload of 1024
    // x 512, no range limit can be hit, so overlap is the only reason left for a refusal.
    std::vector<uint16_t> xs{uint16_t(rng() % 100)}, ys{uint16_t(rng() % 100)};
    for (uint32_t i = 0; i < cols; i++) xs.push_back(uint16_t(xs.back() + 1 + rng() % 6));
    for (uint32_t i = 0; i < rows; i++) ys.push_back(uint16_t(ys.back() + 1 + rng() % 6));
    BlockUpload u{1, 0, 1024, 512, {}};
    for (uint32_t r = 0; r < rows; r++)
      for (uint32_t c = 0; c < cols; c++)
        if (rng() % 8) u.frags.push_back({xs[c], ys[r], uint16_t(xs[c + 1] - xs[c]), uint16_t(ys[r + 1] - ys[r]), 0, 0});
    if (u.frags.empty()) continue;
    std::shuffle(u.frags.begin(), u.frags.end(), rng);
    // About half of the rounds widen or heighten one fragment. The result may still be legal, when
    // the neighbouring cell was left out or the fragment lies at the outer edge.
    if (rng() % 2) {
      auto& f = u.frags[rng() % u.frags.size()];
      if (rng() % 2) f[2] = uint16_t(f[2] + 1 + rng() % 3);
      else f[3] = uint16_t(f[3] + 1 + rng() % 3);
    }
    bool pairwise_overlap = false;
    for (size_t i = 0; i < u.frags.size(); i++)
      for (size_t j = 0; j < i; j++) {
        const auto &a = u.frags[i], &b = u.frags[j];
        // Ranges are half open, so touching is not overlapping: a fragment starting at 8 beside
        // one covering 0..7 fails the test 8 < 0 + 8.
        if (a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3]) pairwise_overlap = true;
      }
    std::vector<uint8_t> b = make_block(2, {u});
    int r = hd_texture_pack_tracking_state_check(b.data(), b.size());
    EXPECT_EQ(r, pairwise_overlap ? 0 : 1) << "round " << round << " fragments " << u.frags.size();
    refused += r == 0;
  }
  // Guards against a generator that has become one-sided. Of 1500 rounds, more than 187 and fewer
  // than 1313 must be refused.
  EXPECT_GT(refused, rounds / 8);
  EXPECT_LT(refused, rounds - rounds / 8);
}

// Short slice of the libFuzzer target (scripts/fuzz runs it for longer, seeded with the blocks this test leaves
// in its scratch folder): mutated blocks never crash, check and load agree, and a refused load leaves tracking as
// it was.
TEST(HdPackState, MutatedBlocksNeverCrashTheParser) {
  // The smallest valid block, and one with two uploads. The fragment at (1020, 508) ends exactly
  // at column 1024 and row 512, so small mutations easily push it over the edge.
  std::vector<std::vector<uint8_t>> seeds = {
      make_block(1, {}),
      make_block(10, {{5, 1, 16, 8, {{0, 0, 8, 8, 0, 0}, {8, 0, 8, 8, 8, 0}}}, {7, 2, 4, 4, {{1020, 508, 4, 4, 0, 0}}}}),
  };
  fs::path dir = tovrik_test_dir();
  for (size_t i = 0; i < seeds.size(); i++)
    std::ofstream(dir / ("seed-" + std::to_string(i) + ".hdt1"), std::ios::binary)
        .write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
  // A fixed seed, so a failing round comes back on the next run.
  std::mt19937 rng(90);
  for (const auto& seed : seeds) {
    hdtex_state_fuzz_one(seed.data(), seed.size());
    for (int round = 0; round < 400; round++) {
      // Each round starts again from the whole seed, so mutations do not pile up. The seeds have
      // at least 24 bytes, which keeps the modulo by b.size() away from zero.
      std::vector<uint8_t> b = seed;
      switch (rng() % 3) {
        case 0:
          for (int k = 0, n = 1 + int(rng() % 4); k < n; k++) b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
          break;
        case 1:
          // Cuts to any length from 0 up to the full size, so the empty block is tried as well.
          b.resize(rng() % (b.size() + 1));
          break;
        default:
          b[rng() % b.size()] = uint8_t(rng());
          break;
      }
      hdtex_state_fuzz_one(b.data(), b.size());
    }
  }
}
