// The CD audio input ring: overflow of the ring and of one push, underflow counting, the catch-up before a push, and
// its savestate section.
#include "cdrom_spu/spu_fixture.h"

using namespace spu_test;

namespace {

// Pushes numbered stereo frames into the CD ring and reads them back through its savestate
// section, so a test can tell which frames were kept and in what order. The ring holds 352800
// frames, and mixing with SPUCNT bit 0 set takes one per output frame. A section is a 4-byte
// little-endian count followed by 4 bytes per frame, left sample first, oldest frame first.
class SpuCdInput : public SpuTest {
 protected:
  // Frames numbered from `first`: left = number, right = -number (16-bit).
  static std::vector<int16_t> numbered(uint32_t first, uint32_t count) {
    std::vector<int16_t> f(size_t(count) * 2);
    for (uint32_t i = 0; i < count; i++) {
      f[2 * i] = int16_t(first + i);
      // Numbers above 32767 wrap, so expected values need the same cast: 352800 is stored as
      // 25120.
      f[2 * i + 1] = int16_t(-int32_t(first + i));
    }
    return f;
  }
  static std::vector<uint8_t> section() {
    std::vector<uint8_t> s(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(s.data());
    return s;
  }
  static int16_t section_left(const std::vector<uint8_t>& s, uint32_t frame) {
    return int16_t(s[4 + 4 * frame] | (s[5 + 4 * frame] << 8));
  }
};

TEST_F(SpuCdInput, AnOversizedPushKeepsItsNewest352800Frames) {
  auto f = numbered(0, 352801);
  spu_cd_audio_push(f.data(), 352801);
  EXPECT_EQ(spu_cd_frame_count(), 352800);
  EXPECT_EQ(spu_cd_overflow_frames(), 1u);
  EXPECT_EQ(spu_cd_push_frames(), 352800u);
  auto s = section();
  EXPECT_EQ(section_left(s, 0), 1) << "frame 0 was the one dropped";
  EXPECT_EQ(section_left(s, 352799), int16_t(352800));
}

TEST_F(SpuCdInput, AFullRingDropsItsOldestFrames) {
  auto a = numbered(0, 352795), b = numbered(1000000, 10);
  spu_cd_audio_push(a.data(), 352795);
  spu_cd_audio_push(b.data(), 10);
  EXPECT_EQ(spu_cd_frame_count(), 352800);
  // 352795 + 10 is 5 over the limit, so frames 0 to 4 go and number 5 becomes the oldest.
  EXPECT_EQ(spu_cd_overflow_frames(), 5u);
  auto s = section();
  EXPECT_EQ(section_left(s, 0), 5);
  EXPECT_EQ(section_left(s, 352799), int16_t(1000009));
}

TEST_F(SpuCdInput, UnderflowsCountOnlyWithCdAudioOnAfterAFirstPush) {
  w(kSpucnt, 0x8001);
  frames(10);
  EXPECT_EQ(spu_cd_underflow_frames(), 0u) << "nothing was ever pushed";
  auto f = numbered(1, 2);
  spu_cd_audio_push(f.data(), 2);
  frames(5);
  EXPECT_EQ(spu_cd_underflow_frames(), 3u) << "two frames played, three found none";
  w(kSpucnt, 0x8000);
  frames(5);
  EXPECT_EQ(spu_cd_underflow_frames(), 3u) << "CD audio off: not counted";
  spu_cd_audio_reset();
  w(kSpucnt, 0x8001);
  frames(5);
  // The reset also clears the counter, which stood at 3.
  EXPECT_EQ(spu_cd_underflow_frames(), 0u) << "a reset forgets the first push";
}

TEST_F(SpuCdInput, APushMixesWhatIsDueFirst) {
  w(kSpucnt, 0x8001);
  // Three output frames of 768 cycles fall due but stay unmixed. If the push stored its frames
  // before catching up, those three would use up 3 of the 4 and leave 1.
  advance(768 * 3);
  auto f = numbered(1, 4);
  spu_cd_audio_push(f.data(), 4);
  EXPECT_EQ(g_spu_mix.render_frames, 3u);
  EXPECT_EQ(spu_cd_frame_count(), 4) << "the three due frames were mixed before the push";
  spu_cd_audio_push(nullptr, 5);
  spu_cd_audio_push(f.data(), 0);
  EXPECT_EQ(spu_cd_frame_count(), 4) << "a null or empty push does nothing";
}

TEST_F(SpuCdInput, SnapshotSectionsRoundTripAndBadOnesAreRefused) {
  EXPECT_EQ(section(), (std::vector<uint8_t>{0, 0, 0, 0})) << "an empty ring is 4 zero bytes";
  auto f = numbered(7, 3);
  spu_cd_audio_push(f.data(), 3);
  auto s = section();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s[0], 3);
  EXPECT_EQ(section_left(s, 2), 9);

  // Two frames would need 4 + 2 * 4 = 12 bytes.
  const uint8_t claims_two[8] = {2, 0, 0, 0, 1, 0, 1, 0};
  const uint8_t too_many[4] = {0x21, 0x62, 0x05, 0};  // 352801
  struct Case {
    const char* name;
    const uint8_t* data;
    size_t size;
  } bad[] = {{"8 bytes claiming 2 frames", claims_two, 8}, {"a count above 352800", too_many, 4},
             {"fewer than 4 bytes", claims_two, 3}, {"no data", nullptr, 4},
             {"13 bytes for 3 frames", s.data(), s.size() - 3}};
  for (const Case& c : bad) {
    EXPECT_EQ(spu_cd_snapshot_read(c.data, c.size), 0) << c.name;
    // A section has to be checked in full before the ring is touched, or a refused one would lose
    // the 3 frames.
    EXPECT_EQ(spu_cd_frame_count(), 3) << c.name << ": nothing changed";
  }
  // Emptied first, so the comparison below cannot pass on the old contents.
  spu_cd_audio_reset();
  ASSERT_EQ(spu_cd_snapshot_read(s.data(), s.size()), 1);
  EXPECT_EQ(section(), s);
  const uint8_t empty[4] = {0, 0, 0, 0};
  ASSERT_EQ(spu_cd_snapshot_read(empty, 4), 1);
  EXPECT_EQ(spu_cd_frame_count(), 0) << "restoring an empty section empties the ring";
}

TEST_F(SpuCdInput, AFullRestoreLeavesTheWritePositionAtTheStart) {
  auto f = numbered(0, 352800);
  spu_cd_audio_push(f.data(), 352800);
  auto s = section();
  spu_cd_audio_reset();
  ASSERT_EQ(spu_cd_snapshot_read(s.data(), s.size()), 1);
  // After a full restore the next free slot is also the oldest frame's slot. This push must
  // overwrite frame 0, leaving 1 as the oldest and 50000 as the newest; a write position anywhere
  // else would break that order.
  auto one = numbered(50000, 1);
  spu_cd_audio_push(one.data(), 1);
  auto after = section();
  EXPECT_EQ(section_left(after, 0), 1);
  EXPECT_EQ(section_left(after, 352799), int16_t(50000)) << "the new frame follows the restored ones";
}

}  // namespace
