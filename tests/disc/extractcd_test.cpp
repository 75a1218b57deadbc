// A cue/bin pair written by an outside tool mounts like our own: our two-file image goes through Debian's chdman
// (createcd, then extractcd into one bin) and every LBA must read back the same from both.
#include "disc/iso_reader.h"
#include "disc_fixture.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace disc_fixture;

namespace {

// Looks in these two directories only and never along PATH; a chdman anywhere else counts as
// absent, and the test is skipped instead of failing.
bool chdman_present() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin"})
    if (::access((std::string(dir) + "/chdman").c_str(), X_OK) == 0) return true;
  return false;
}

// Collects the tool's output line by line so that a non-zero exit prints it with the failure. A
// failed ASSERT returns from this function only, not from the test that called it.
void run(const std::vector<std::string>& argv) {
  std::string out;
  PlatRunResult r = plat_run(argv, PlatSpawnOptions{}, [&](std::string_view l) { out.append(l).append("\n"); },
                             nullptr, 60000);
  ASSERT_EQ(r.exit_code, 0u) << argv[0] << " " << argv[1] << ": " << r.error << out;
}

}  // namespace

TEST(ExtractedCue, ChdmanRoundTripReadsIdentically) {
  if (!chdman_present()) GTEST_SKIP() << "chdman (Debian package mame-tools) is not installed";
  const fs::path dir = tovrik_test_dir();
  write_file(dir / "t1.bin", raw_sectors(iso_user_sectors(40, "ROUND TRIP"), 0, 2));
  // INDEX 01 at 00:02:00 lies 2 * 75 = 150 sectors into this file. With 40 data sectors in front,
  // track 2 has its pregap at LBA 40 and its start at LBA 190, and 10 of the 160 sectors follow
  // the pregap.
  write_file(dir / "t2.bin", audio_sectors(160, 3));
  write_text(dir / "ours.cue", "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                               "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
  // Uncompressed: the round trip is about the cue/bin chdman writes, not its codecs.
  run({"chdman", "createcd", "-c", "none", "-i", (dir / "ours.cue").string(), "-o", (dir / "x.chd").string()});
  run({"chdman", "extractcd", "-i", (dir / "x.chd").string(), "-o", (dir / "theirs.cue").string(), "-ob",
       (dir / "theirs.bin").string()});

  PS1::ISOReader ours, theirs;
  ASSERT_TRUE(ours.Open((dir / "ours.cue").string()));
  ASSERT_TRUE(theirs.Open((dir / "theirs.cue").string()));
  ASSERT_EQ(theirs.TrackCount(), ours.TrackCount());
  for (int t = 1; t <= 2; ++t) {
    EXPECT_EQ(theirs.TrackStartLBA(t), ours.TrackStartLBA(t)) << "track " << t;
    EXPECT_EQ(theirs.TrackPregapLBA(t), ours.TrackPregapLBA(t)) << "track " << t;
    EXPECT_EQ(theirs.TrackIsAudio(t), ours.TrackIsAudio(t)) << "track " << t;
  }
  // A fixed value, since comparing the two readers would also pass if both got the name wrong. The
  // space of "ROUND TRIP" is dropped by the reader.
  EXPECT_EQ(theirs.GetVolumeID(), "ROUNDTRIP");
  // Must hold before the loop, which takes its bound from `ours` and reads both images with it.
  ASSERT_EQ(theirs.GetSectorCount(), ours.GetSectorCount());
  uint8_t a[kRaw], b[kRaw];
  for (uint32_t lba = 0; lba < ours.GetSectorCount(); ++lba) {
    ASSERT_TRUE(ours.ReadRawSector(lba, a)) << lba;
    ASSERT_TRUE(theirs.ReadRawSector(lba, b)) << lba;
    ASSERT_EQ(std::memcmp(a, b, kRaw), 0) << "raw LBA " << lba;
    // The raw compare covers the stored bytes; this one also needs both readers to locate the user
    // data at the same place in a sector, which depends on the track modes each took from its own
    // cue.
    ASSERT_TRUE(ours.ReadSector(lba, a));
    ASSERT_TRUE(theirs.ReadSector(lba, b));
    ASSERT_EQ(std::memcmp(a, b, kUser), 0) << "user data LBA " << lba;
  }
  PS1::ISOFileEntry e;
  EXPECT_TRUE(theirs.FindFile("DATA/FILE.BIN", &e));
}
