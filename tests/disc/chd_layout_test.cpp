// Track layout from CHT2/CHTR metadata, the LBA-to-frame map, the one-hunk cache, and every open refusal, on
// hand-built CHDs whose frames carry their own index.
#include "disc/chd_disc.h"
#include "disc/chd_test_fixture.h"
#include "disc/disc_fixture.h"
#include "disc/iso_reader.h"
#include "support/test_tmp.h"

#include <sys/resource.h>

using namespace chdfix;
using PS1::CHDState;

namespace {

// The CHD frame index stamped into the frame that served `lba`; -1 for a read that failed, -2 for zeros.
int64_t frame_at(CHDState& s, uint32_t lba) {
  // Sized for the 2352 sector bytes of a frame. The fixture's frames are 2448 bytes long, and
  // stamped_frames leaves the last 96 of them zero.
  uint8_t buf[2352];
  PS1::CHDTrackMode mode;
  if (!s.ReadFrame(lba, buf, &mode)) return -1;
  // The stamp is written before the swap, so without undoing it frame 12 would read as 0x0C00,
  // which is 3072.
  if (mode == PS1::CHDTrackMode::AUDIO)  // undo the read's sample swap to see the stamp as stored
    for (int i = 0; i < 2352; i += 2) std::swap(buf[i], buf[i + 1]);
  // The whole sector is tested, not just the stamp, because the stamp of frame 0 is itself eight
  // zero bytes. stamped_frames fills the rest of a sector with index plus position, so byte 8 of
  // frame 0 is 8 and the function returns 0 for it, not -2.
  bool zero = true;
  for (uint8_t b : buf) zero &= b == 0;
  if (zero) return -2;
  // The stamp is big-endian, so bytes ending in 03 F4 give 1012.
  int64_t v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | buf[i];
  return v;
}

// Each call overwrites the same hand.chd, so a caller that loops keeps its CHDState inside the
// loop body and the old one is destroyed before the file is rewritten.
bool open_hand(const fs::path& dir, const HandChd& c, CHDState& s, std::string* err) {
  write_file(dir / "hand.chd", build_chd(c));
  return s.Open(dir / "hand.chd", err);
}

}  // namespace

// Checks two address spaces against each other: disc LBAs, which run on without holes, and CHD
// frames, where each track is padded to a multiple of 4. In the first case track 1 has 10 frames
// but takes 12, so LBA 10 is frame 12. Track 2 has 1001 and takes 1004, so track 3 starts at LBA
// 1011 but at frame 12 + 1004 = 1016.
TEST(ChdLayout, TracksSpansAndFrameOffsets) {
  struct Track {
    // The two are equal when the track has no pregap. With a 150-sector pregap after 8 data
    // sectors they are 8 and 158, whether or not the pregap is stored.
    uint32_t pregap_lba, start_lba;
    bool audio;
  };
  struct Probe {
    uint32_t lba;
    int64_t frame;  // -2: zeros
  };
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> meta;
    // Frames put into the CHD, padding included: 12 + 1004 + 5 = 1021 in the first case.
    uint32_t frames;
    std::vector<Track> tracks;
    // One span for each track, plus one for a pregap that has no stored frames; this is how the
    // AUDIO pregap case gets 3 spans from 2 tracks.
    size_t spans;
    // Disc sectors without the padding but with unstored pregaps: 10 + 1001 + 5 = 1016 in the
    // first case, 8 + 150 + 200 = 358 in the AUDIO pregap case.
    uint32_t total;
    std::vector<Probe> probes;
  } cases[] = {
      {"FRAMES 1001 puts the next track at its offset + 1004",
       {{"CHT2", cht2(1, "MODE2_RAW", 10)}, {"CHT2", cht2(2, "AUDIO", 1001)}, {"CHT2", cht2(3, "MODE2_RAW", 5)}},
       1021,
       {{0, 0, false}, {10, 10, true}, {1011, 1011, false}},
       3,
       1016,
       {{9, 9}, {10, 12}, {1010, 1012}, {1011, 1016}, {1015, 1020}}},
      {"a VAUDIO pregap is stored in the track's frames",
       {{"CHT2", cht2(1, "MODE2_RAW", 8)}, {"CHT2", cht2(2, "AUDIO", 200, 150, "VAUDIO")}},
       208,
       {{0, 0, false}, {8, 158, true}},
       2,
       208,
       {{8, 8}, {158, 158}, {207, 207}}},
      {"an AUDIO pregap is not stored: zeros, and the frames start after it",
       {{"CHT2", cht2(1, "MODE2_RAW", 8)}, {"CHT2", cht2(2, "AUDIO", 200, 150, "AUDIO")}},
       208,
       {{0, 0, false}, {8, 158, true}},
       3,
       358,
       {{8, -2}, {157, -2}, {158, 8}, {357, 207}}},
      {"CHTR gives four fields and no pregap",
       {{"CHTR", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:10"},
        {"CHTR", "TRACK:2 TYPE:AUDIO SUBTYPE:RW_RAW FRAMES:20"}},
       32,
       {{0, 0, false}, {10, 10, true}},
       2,
       30,
       {{0, 0}, {10, 12}, {29, 31}}},
      {"a negative PREGAP is no pregap",
       {{"CHT2", cht2(1, "MODE2_RAW", 16, -5, "MODE2")}},
       16,
       {{0, 0, false}},
       1,
       16,
       {{0, 0}, {15, 15}}},
  };
  fs::path dir = tovrik_test_dir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HandChd h;
    h.meta = c.meta;
    h.frames = stamped_frames(c.frames);
    CHDState s;
    std::string err;
    ASSERT_TRUE(open_hand(dir, h, s, &err)) << err;
    // Stops the test on a wrong count, because the loop below indexes both lists together.
    ASSERT_EQ(s.tracks.size(), c.tracks.size());
    for (size_t i = 0; i < c.tracks.size(); i++) {
      EXPECT_EQ(s.tracks[i].number, int32_t(i + 1));
      EXPECT_EQ(s.tracks[i].pregap_lba, c.tracks[i].pregap_lba) << "track " << i + 1;
      EXPECT_EQ(s.tracks[i].start_lba, c.tracks[i].start_lba) << "track " << i + 1;
      EXPECT_EQ(s.tracks[i].audio, c.tracks[i].audio) << "track " << i + 1;
    }
    EXPECT_EQ(s.spans.size(), c.spans);
    EXPECT_EQ(s.total_sectors, c.total);
    for (const Probe& p : c.probes) EXPECT_EQ(frame_at(s, p.lba), p.frame) << "lba " << p.lba;
    // The end comes from the track layout, not from the file: in the first case LBA 1016 is
    // refused although the CHD holds 1021 frames.
    EXPECT_EQ(frame_at(s, c.total), -1) << "past the last track";
  }
}

// A hundredth metadata item does not fail the open; it is left out of the track list.
TEST(ChdLayout, TrackListEndsAfterTrack99) {
  HandChd h;
  for (int t = 1; t <= 100; t++) h.meta.push_back({"CHT2", cht2(t, "MODE2_RAW", 1)});
  // 100 tracks of one frame, each padded to 4.
  h.frames = stamped_frames(400);
  CHDState s;
  std::string err;
  ASSERT_TRUE(open_hand(tovrik_test_dir(), h, s, &err)) << err;
  ASSERT_EQ(s.tracks.size(), 99u);
  EXPECT_EQ(s.tracks[98].start_lba, 98u);
  EXPECT_EQ(frame_at(s, 98), 98 * 4) << "each one-frame track starts on a 4-frame boundary";
}

// Hunks of 8 frames: LBA 8 comes from hunk 1, and LBA 9 is served from the cached hunk without a new decode.
TEST(ChdLayout, OneHunkIsCachedAndReused) {
  HandChd h;
  h.hunk_bytes = 19584;
  h.meta = {{"CHT2", cht2(1, "MODE2_RAW", 40)}};
  h.frames = stamped_frames(40);
  CHDState s;
  std::string err;
  ASSERT_TRUE(open_hand(tovrik_test_dir(), h, s, &err)) << err;
  // 19584 / 2448 = 8.
  EXPECT_EQ(s.frames_per_hunk, 8u);
  EXPECT_EQ(frame_at(s, 8), 8);
  EXPECT_EQ(s.cached_hunk, 1);
  // Taken after the first read, so decodes made by Open or by that read do not count below.
  uint64_t decodes = s.hunk_decodes;
  EXPECT_EQ(frame_at(s, 9), 9);
  EXPECT_EQ(frame_at(s, 15), 15);
  EXPECT_EQ(s.hunk_decodes, decodes) << "LBA 9 and 15 are in the cached hunk";
  // Hunk 1 holds frames 8 to 15, so frame 16 is the first that needs hunk 2 and costs exactly one
  // decode.
  EXPECT_EQ(frame_at(s, 16), 16);
  EXPECT_EQ(s.hunk_decodes, decodes + 1);
}

// Metadata may promise more frames than the CHD holds: those reads fail, and the stored ones keep working.
TEST(ChdLayout, FramesBeyondTheLastHunkFailToRead) {
  HandChd h;
  h.hunk_bytes = 19584;
  h.meta = {{"CHT2", cht2(1, "MODE2_RAW", 40)}};
  h.frames = stamped_frames(16);  // two hunks
  CHDState s;
  std::string err;
  ASSERT_TRUE(open_hand(tovrik_test_dir(), h, s, &err)) << err;
  EXPECT_EQ(s.file.hunk_count(), 2u);
  EXPECT_EQ(frame_at(s, 15), 15);
  EXPECT_EQ(frame_at(s, 16), -1) << "hunk 2 does not exist";
  EXPECT_EQ(frame_at(s, 39), -1);
  // The last good read came from hunk 1, so this one has to fetch hunk 0 after two failed reads
  // and shows that they left the state usable.
  EXPECT_EQ(frame_at(s, 3), 3);
}

TEST(ChdLayout, OpenRefusesBadHeadersAndMetadataWithAReason) {
  // Starts from a well-formed CHD with one 16-frame track and applies a single change, so a
  // refusal can be traced to that change.
  auto with = [](auto change) {
    HandChd h;
    h.meta = {{"CHT2", cht2(1, "MODE2_RAW", 16)}};
    h.frames = stamped_frames(16);
    change(h);
    return h;
  };
  // The values are picked so that the intended check is the one that answers. 2448 * 512 is a
  // valid multiple of the frame size, so just the upper limit can refuse it. 2448 * 4000000
  // logical bytes claim 500000 hunks of 19584 bytes, while build_chd writes a map for the two
  // stored ones.
  const struct {
    const char* name;
    HandChd chd;
    const char* message;  // a part of the error text
  } cases[] = {
      {"version 4", with([](HandChd& h) { h.version = 4; }), "version 4 is not supported"},
      {"version 3", with([](HandChd& h) { h.version = 3; }), "version 3 is not supported"},
      {"zstd codec", with([](HandChd& h) { h.compressor0 = PS1::chd_tag('z', 's', 't', 'd'); }),
       "unsupported codec \"zstd\""},
      {"hunk size 0", with([](HandChd& h) { h.hunk_bytes = 0; }), "hunk size is 0"},
      {"hunk size not a multiple of 2448", with([](HandChd& h) { h.hunk_bytes = 2449; }), "not a multiple"},
      {"absurd hunk size", with([](HandChd& h) { h.hunk_bytes = 2448 * 512; }), "above the limit"},
      {"absurd logical size", with([](HandChd& h) { h.logical_bytes = uint64_t(1) << 60; }), "hunk count"},
      {"hunk count beyond the map", with([](HandChd& h) { h.logical_bytes = uint64_t(2448) * 4000000; }),
       "past the end"},
      {"map entry past the end of the file", with([](HandChd& h) { h.map_entry_past_end = 1; }), "past the end"},
      {"no metadata", with([](HandChd& h) { h.meta.clear(); }), "no CD track metadata"},
      {"a metadata chain that breaks is not the end of the track list", with([](HandChd& h) {
         h.meta = {{"CHT2", cht2(1, "MODE2_RAW", 8)}, {"CHT2", cht2(2, "AUDIO", 8)}};
         // Item 0 now points past the end of the file, so track 2 cannot be reached. Opening with
         // track 1 alone would hide the loss.
         h.meta_next_past_end = 0;
       }),
       "damaged metadata chain"},
      {"unknown TYPE", with([](HandChd& h) { h.meta = {{"CHT2", cht2(1, "MODE3", 16)}}; }), "unknown TYPE"},
      {"TYPE is case-sensitive", with([](HandChd& h) { h.meta = {{"CHT2", cht2(1, "mode2_raw", 16)}}; }),
       "unknown TYPE"},
      {"TRACK out of sequence",
       with([](HandChd& h) { h.meta = {{"CHT2", cht2(1, "MODE2_RAW", 8)}, {"CHT2", cht2(3, "AUDIO", 8)}}; }),
       "out of sequence"},
      {"FRAMES 0", with([](HandChd& h) { h.meta = {{"CHT2", cht2(1, "MODE2_RAW", 0)}}; }), "FRAMES:0"},
      {"FRAMES beyond 32 bits",
       with([](HandChd& h) { h.meta = {{"CHT2", "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:99999999999 PREGAP:0 "
                                                "PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"}}; }),
       "does not parse"},
      {"FRAMES summing past 2^32", with([](HandChd& h) {
         // Each count still fits a signed 32-bit integer, and two add up to 4294967294; the third
         // carries the sum past 2^32.
         h.meta = {{"CHT2", cht2(1, "MODE1", 2147483647)}, {"CHT2", cht2(2, "MODE1", 2147483647)},
                   {"CHT2", cht2(3, "MODE1", 2147483647)}};
       }),
       "2^32"},
      {"CHT2 missing its gap fields",
       with([](HandChd& h) { h.meta = {{"CHT2", "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:16"}}; }),
       "does not parse"},
  };
  fs::path dir = tovrik_test_dir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CHDState s;
    std::string err;
    EXPECT_FALSE(open_hand(dir, c.chd, s, &err));
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(s.IsOpen());
    uint8_t buf[2352];
    // A state whose open was refused must also refuse reads.
    EXPECT_FALSE(s.ReadSector(0, buf));
  }
  CHDState s;
  std::string err;
  // These 16 bytes are shorter than the 124-byte header build_chd writes.
  write_file(dir / "text.chd", std::string("not a chd at all"));
  EXPECT_FALSE(s.Open(dir / "text.chd", &err));
  EXPECT_NE(err.find("not a CHD file"), std::string::npos) << err;
  EXPECT_FALSE(s.Open(dir / "missing.chd", &err));
  EXPECT_NE(err.find("missing.chd"), std::string::npos) << err;
}

// Metadata may claim billions of frames that no hunk holds; the file system on such a disc must not be trusted
// with a directory size just because the claimed disc is large enough for it.
TEST(ChdLayout, HugeClaimedDiscDoesNotTrustAForgedRootSize) {
  auto user = disc_fixture::iso_user_sectors(40, "HUGE DISC");
  // Sector 16 is the primary volume descriptor; its root directory record starts at byte 156 and
  // the data length lies 10 bytes into it. The forged length is 2097150 sectors of 2048 bytes,
  // well inside the claimed 2000000000, so a comparison with the disc size alone would accept it.
  disc_fixture::put733(&user[16 * disc_fixture::kUser + 166], 0xFFFFF000u);
  HandChd h;
  h.meta = {{"CHT2", cht2(1, "MODE1", 2000000000)}};
  // Just 40 frames are stored, five hunks of the default size. For MODE1 the user data sits at the
  // start of each frame, without sync or header.
  h.frames.assign(size_t(40) * 2448, 0);
  for (uint32_t k = 0; k < 40; k++)
    std::memcpy(&h.frames[size_t(k) * 2448], &user[size_t(k) * disc_fixture::kUser], disc_fixture::kUser);
  fs::path dir = tovrik_test_dir();
  write_file(dir / "huge.chd", build_chd(h));
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open((dir / "huge.chd").string()));
  EXPECT_EQ(r.GetSectorCount(), 2000000000u);
  // Proves that the volume descriptor was read, so the empty listing below comes from the root
  // size and not from a failed mount.
  EXPECT_EQ(r.GetVolumeID(), "HUGEDISC");
  EXPECT_TRUE(r.ListFiles("").empty());
  rusage use = {};
  // On Linux ru_maxrss is the peak of the whole process, so memory used by tests run earlier in it
  // counts too. The bound is 1 GiB.
  getrusage(RUSAGE_SELF, &use);
  EXPECT_LT(use.ru_maxrss, 1024L * 1024) << "peak kilobytes: the forged size would cost 4 GiB";
}

// The check value of CRC-16/CCITT-FALSE, which guards the map and every hunk.
TEST(ChdLayout, Crc16IsTheCcittVariant) {
  const char* text = "123456789";
  // The same polynomial started from 0 gives 0x31C3 for these digits, so this also pins the start
  // value 0xFFFF.
  EXPECT_EQ(PS1::chd_crc16(reinterpret_cast<const uint8_t*>(text), 9), 0x29B1);
}
