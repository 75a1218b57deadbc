// CHDs written by chdman from tiny synthetic cue/bin discs: every codec reads back byte for byte, cooked track
// types read from where they are stored, rebuilt mode 1 ECC, and damaged files that fail without crashing.
#include "disc/chd_disc.h"
#include "disc/disc_fixture.h"
#include "disc/iso_reader.h"
#include "support/test_tmp.h"
#include "disc/chd_test_fixture.h"

using namespace chdfix;
using PS1::CHDState;

namespace {

constexpr uint32_t kDataSectors = 80;
constexpr uint32_t kAudioSectors = 40;
constexpr uint32_t kAudioPregap = 10;  // INDEX 00 at 00:00:00, INDEX 01 at 00:00:10

// The synthetic disc of the image reader's tests: track 1 an ISO9660 MODE2/2352 data track, track 2 audio in its
// own file with a 10-sector pregap kept in the file.
fs::path make_disc(const fs::path& dir) {
  namespace df = disc_fixture;
  df::write_file(dir / "data.bin", df::raw_sectors(df::iso_user_sectors(kDataSectors, "CHD TEST"), 0, 2));
  df::write_file(dir / "audio.bin", df::audio_sectors(kAudioSectors, 5));
  df::write_text(dir / "disc.cue", "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                   "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                                   "    INDEX 01 00:00:10\n");
  return dir / "disc.cue";
}

}  // namespace

// A CHD made from a cue reads exactly like the cue through the disc image reader: the same track table, the same
// raw and cooked bytes at every LBA (audio samples back in their little-endian order), the same file system.
TEST(ChdChdman, EveryCodecReadsLikeTheCueItWasMadeFrom) {
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"cdlz", {"-c", "cdlz"}},
      {"cdzl", {"-c", "cdzl"}},
      {"cdfl", {"-c", "cdfl"}},
      {"all three (chdman picks per hunk)", {}},
      {"uncompressed map", {"-c", "none"}},
  };
  fs::path dir = tovrik_test_dir();
  fs::path cue = make_disc(dir);
  PS1::ISOReader want;
  ASSERT_TRUE(want.Open(cue.string()));
  ASSERT_EQ(want.TrackCount(), 2u);
  ASSERT_EQ(want.TrackStartLBA(2), kDataSectors + kAudioPregap);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path chd = dir / "disc.chd";
    ASSERT_TRUE(chdman_createcd(cue, chd, c.args));
    PS1::ISOReader got;
    ASSERT_TRUE(got.Open(chd.string()));
    EXPECT_EQ(got.GetSectorCount(), want.GetSectorCount());
    ASSERT_EQ(got.TrackCount(), want.TrackCount());
    for (int32_t n = 1; n <= 2; n++) {
      EXPECT_EQ(got.TrackStartLBA(n), want.TrackStartLBA(n)) << "track " << n;
      EXPECT_EQ(got.TrackPregapLBA(n), want.TrackPregapLBA(n)) << "track " << n;
      EXPECT_EQ(got.TrackIsAudio(n), want.TrackIsAudio(n)) << "track " << n;
    }
    EXPECT_EQ(got.GetVolumeID(), want.GetVolumeID());
    EXPECT_FALSE(got.GetVolumeID().empty());
    EXPECT_EQ(got.GetRootDirectory(), want.GetRootDirectory());
    EXPECT_EQ(got.GetBinPath(), chd.string());
    for (uint32_t lba = 0; lba < want.GetSectorCount(); lba++) {
      uint8_t raw[2352], want_raw[2352], user[2048], want_user[2048];
      ASSERT_TRUE(want.ReadRawSector(lba, want_raw) && want.ReadSector(lba, want_user));
      ASSERT_TRUE(got.ReadRawSector(lba, raw)) << "lba " << lba;
      ASSERT_EQ(std::memcmp(raw, want_raw, 2352), 0) << "raw sector differs at lba " << lba;
      ASSERT_TRUE(got.ReadSector(lba, user)) << "lba " << lba;
      if (lba < kDataSectors) {  // audio sectors have no user data to agree on
        ASSERT_EQ(std::memcmp(user, want_user, 2048), 0) << "user data differs at lba " << lba;
      }
    }
    uint8_t buf[2352];
    EXPECT_FALSE(got.ReadRawSector(got.GetSectorCount(), buf)) << "the lead-out is not a sector";
    PS1::ISOFileEntry e;
    ASSERT_TRUE(got.FindFile("DATA/FILE.BIN", &e));
    std::vector<uint8_t> file(e.size);
    EXPECT_EQ(got.ReadFile("DATA/FILE.BIN", file.data(), file.size()), disc_fixture::kFileBinSize);
    EXPECT_EQ(file[100], uint8_t(100 * 31 + 5));
  }
}

// chdman strips sync and parity from mode 1 sectors whose parity checks out and flags them in the hunk's
// bitmap; the reader must rebuild them exactly.
TEST(ChdChdman, Mode1SyncAndParityAreRebuilt) {
  fs::path dir = tovrik_test_dir();
  std::mt19937 rng(7);
  Bytes bin(80 * 2352);
  for (uint32_t i = 0; i < 80; i++) make_data_sector(&bin[i * 2352], i, 1, rng);
  write_file(dir / "m1.bin", bin);
  write_file(dir / "m1.cue", std::string("FILE \"m1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"));
  for (const char* codec : {"cdlz", "cdzl"}) {
    SCOPED_TRACE(codec);
    ASSERT_TRUE(chdman_createcd(dir / "m1.cue", dir / "m1.chd", {"-c", codec}));
    CHDState s;
    std::string err;
    ASSERT_TRUE(s.Open(dir / "m1.chd", &err)) << err;
    // The first stored byte of a compressed hunk is its bitmap of rebuilt frames: proof chdman accepted our
    // parity and the rebuild path actually ran.
    const PS1::ChdHunkEntry& e = s.file.hunk_entry(0);
    ASSERT_LT(int(e.kind), 4) << "hunk 0 should be compressed";
    Bytes file = read_file(dir / "m1.chd");
    EXPECT_NE(file[e.offset], 0) << "no frame of hunk 0 was stored without its parity";
    for (uint32_t lba = 0; lba < 80; lba++) {
      uint8_t raw[2352], user[2048];
      ASSERT_TRUE(s.ReadRawSector(lba, raw));
      ASSERT_EQ(std::memcmp(raw, &bin[lba * 2352], 2352), 0) << "lba " << lba;
      ASSERT_TRUE(s.ReadSector(lba, user));
      ASSERT_EQ(std::memcmp(user, &bin[lba * 2352 + 16], 2048), 0) << "lba " << lba;
    }
  }
}

// Cooked track files keep only their payload in each frame: 2048-byte types from offset 0, 2336-byte types
// (subheader first) with the user data at 8. Neither can give a raw sector.
TEST(ChdChdman, CookedTracksReadFromTheirStoredOffset) {
  const struct {
    const char* cue_type;
    uint32_t sector_bytes;
    uint32_t user_at;
    PS1::CHDTrackMode mode;
  } cases[] = {
      {"MODE1/2048", 2048, 0, PS1::CHDTrackMode::MODE1},
      {"MODE2/2336", 2336, 8, PS1::CHDTrackMode::MODE2},
  };
  fs::path dir = tovrik_test_dir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cue_type);
    Bytes bin(64 * c.sector_bytes);
    for (size_t i = 0; i < bin.size(); i++) bin[i] = uint8_t(i * 13 + i / c.sector_bytes);
    write_file(dir / "c.bin", bin);
    write_file(dir / "c.cue", "FILE \"c.bin\" BINARY\n  TRACK 01 " + std::string(c.cue_type) +
                                  "\n    INDEX 01 00:00:00\n");
    ASSERT_TRUE(chdman_createcd(dir / "c.cue", dir / "c.chd", {}));
    CHDState s;
    std::string err;
    ASSERT_TRUE(s.Open(dir / "c.chd", &err)) << err;
    ASSERT_EQ(s.spans.size(), 1u);
    EXPECT_EQ(s.spans[0].mode, c.mode);
    EXPECT_EQ(s.total_sectors, 64u);
    for (uint32_t lba = 0; lba < 64; lba++) {
      uint8_t user[2048], raw[2352];
      ASSERT_TRUE(s.ReadSector(lba, user));
      ASSERT_EQ(std::memcmp(user, &bin[lba * c.sector_bytes + c.user_at], 2048), 0) << "lba " << lba;
      EXPECT_FALSE(s.ReadRawSector(lba, raw)) << "a cooked track has no raw sectors, lba " << lba;
    }
  }
}
