// The image reader: which images open, how cue tracks are laid out on the disc (pregaps, postgaps, several files),
// and that every sector reads back from the right place of the right file.
#include "disc/iso_reader.h"
#include "disc_fixture.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using namespace disc_fixture;

namespace {

// "1D 0/0" per track: number, Audio or Data, start_lba/pregap_lba.
std::string describe_tracks(const PS1::ISOReader& r) {
  // A reader with no tracks gives the empty string, which is what the cases that must not open
  // compare against.
  std::string out;
  for (const auto& t : r.tracks) {
    if (!out.empty()) out += "; ";
    out += std::to_string(t.number);
    out += t.audio ? "A " : "D ";
    out += std::to_string(t.start_lba);
    out += "/";
    out += std::to_string(t.pregap_lba);
  }
  return out;
}

// "start+count@file:sector" per span, file "z" for zeros.
std::string describe_spans(const PS1::ISOReader& r) {
  std::string out;
  for (const auto& s : r.spans) {
    if (!out.empty()) out += " ";
    out += std::to_string(s.start_lba);
    out += "+";
    out += std::to_string(s.sector_count);
    out += "@";
    // The ":" and file sector belong to the second branch only, so a zero span prints as
    // "30+150@z" and a file span as "180+20@0:30". The file_sector of a zero span is therefore not
    // checked by these tests.
    out += s.file_index < 0 ? std::string("z") : std::to_string(s.file_index) + ":" + std::to_string(s.file_sector);
  }
  return out;
}

// The first argument is taken by value and grown, so the caller's vector stays intact; raw is used
// again by later cases.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Copies sector k of d cut into pieces of size bytes. The offset is computed in size_t, and there
// is no bounds check: d must hold at least (k + 1) * size bytes.
std::vector<uint8_t> sector(const std::vector<uint8_t>& d, uint32_t size, uint32_t k) {
  return std::vector<uint8_t>(d.begin() + size_t(k) * size, d.begin() + size_t(k + 1) * size);
}

}  // namespace

// A refused image must leave nothing behind, so the cases with opens == false also expect no
// tracks, no spans and a total of 0.
TEST(IsoReader, OpensImagesAndLaysOutCueTracks) {
  const auto user = iso_user_sectors(30);
  const auto raw = raw_sectors(user, 0, 2);
  struct Case {
    const char* name;
    // Writes the files of the case into the given folder and returns the path to pass to Open,
    // either the image itself or its cue.
    std::function<fs::path(const fs::path&)> setup;
    bool opens;
    const char* tracks;
    const char* spans;
    uint32_t total;
  };
  // The FILE lines name images without a folder, so the images have to be written beside game.cue,
  // into the same d.
  auto cue = [](const fs::path& d, const std::string& text) {
    write_text(d / "game.cue", text);
    return d / "game.cue";
  };
  const Case cases[] = {
      {"a lone raw bin is one span and one data track",
       [&](const fs::path& d) { write_file(d / "g.bin", raw); return d / "g.bin"; }, true, "1D 0/0", "0+30@0:0", 30},
      {"a cue without tracks still gives one data track",
       [&](const fs::path& d) { write_file(d / "g.bin", raw); return cue(d, "FILE g.bin BINARY\n"); }, true, "1D 0/0",
       "0+30@0:0", 30},
      {"PREGAP 00:02:00 puts 150 zero sectors in front of INDEX 01",
       [&](const fs::path& d) {
         // The file holds 30 data and 20 audio sectors, and no pregap bytes. Two seconds at 75
         // frames are 150 sectors, so LBA 30 to 179 are zeros and file sector 30 lands on LBA 30 +
         // 150 = 180. The total is 30 + 150 + 20 = 200.
         write_file(d / "g.bin", concat(raw, audio_sectors(20, 1)));
         return cue(d, "FILE g.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nPREGAP 00:02:00\n"
                       "INDEX 01 00:00:30\n");
       },
       true, "1D 0/0; 2A 180/30", "0+30@0:0 30+150@z 180+20@0:30", 200},
      {"two files: the second follows the first, its INDEX 00 starts the track",
       [&](const fs::path& d) {
         // INDEX times count from the start of their own file. INDEX 00 at 0 gives LBA 30, INDEX
         // 01 at 150 gives 180. This pregap is stored in t2.bin, so all 160 sectors form one file
         // span and no zeros are added.
         write_file(d / "t1.bin", raw);
         write_file(d / "t2.bin", audio_sectors(160, 2));
         return cue(d, "FILE t1.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE t2.bin BINARY\nTRACK 02 AUDIO\n"
                       "INDEX 00 00:00:00\nINDEX 01 00:02:00\n");
       },
       true, "1D 0/0; 2A 180/30", "0+30@0:0 30+160@1:0", 190},
      {"POSTGAP maps the track's data, then adds zero sectors",
       [&](const fs::path& d) {
         // Track 1 ends where track 2 starts, at file sector 30. The 10 postgap sectors take LBA
         // 30 to 39, so file sector 30 moves to LBA 40. Track 2 has no pregap, hence the equal
         // numbers in 40/40.
         write_file(d / "g.bin", concat(raw, audio_sectors(20, 3)));
         return cue(d, "FILE g.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nPOSTGAP 00:00:10\nTRACK 02 AUDIO\n"
                       "INDEX 01 00:00:30\n");
       },
       true, "1D 0/0; 2A 40/40", "0+30@0:0 30+10@z 40+20@0:30", 60},
      {"a track that starts past the end of its file does not open",
       [&](const fs::path& d) {
         // 00:01:00 is sector 75, while the file holds only 30 + 20 = 50 sectors.
         write_file(d / "g.bin", concat(raw, audio_sectors(20, 4)));
         return cue(d, "FILE g.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nPOSTGAP 00:00:10\nTRACK 02 AUDIO\n"
                       "INDEX 01 00:01:00\n");
       },
       false, "", "", 0},
      {"MODE2/2352 and MODE1/2048 in one file do not open",
       [&](const fs::path& d) {
         // Both tracks lie in g.bin but state different sector sizes, 2352 and 2048. The next case
         // shows that such a mix is accepted on one disc as long as each file has a single size.
         write_file(d / "g.bin", raw);
         return cue(d, "FILE g.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\n"
                       "INDEX 01 00:00:10\n");
       },
       false, "", "", 0},
      {"the same modes in separate files open raw and cooked",
       [&](const fs::path& d) {
         // Each file is counted in its own sector size, so both give 30 sectors and the second
         // starts at LBA 30.
         write_file(d / "a.bin", raw);
         write_file(d / "b.iso", user);
         return cue(d, "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE b.iso BINARY\nTRACK 02 MODE1/2048\n"
                       "INDEX 01 00:00:00\n");
       },
       true, "1D 0/0; 2D 30/30", "0+30@0:0 30+30@1:0", 60},
      {"a WAVE file does not open",
       [&](const fs::path& d) {
         write_file(d / "g.wav", audio_sectors(4, 5));
         return cue(d, "FILE g.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
       },
       false, "", "", 0},
      {"a 2336-byte track does not open",
       [&](const fs::path& d) {
         // These are the same bytes that open in the first case, so the refusal comes from the
         // mode on the TRACK line.
         write_file(d / "g.bin", raw);
         return cue(d, "FILE g.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n");
       },
       false, "", "", 0},
      {"a missing track file does not open",
       [&](const fs::path& d) { return cue(d, "FILE gone.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"); },
       false, "", "", 0},
      {"an empty image does not open", [&](const fs::path& d) { write_file(d / "g.iso", {}); return d / "g.iso"; },
       false, "", "", 0},
      {"a missing path does not open", [&](const fs::path& d) { return d / "nothing.bin"; }, false, "", "", 0},
  };
  for (const Case& c : cases) {
    // The folder has the same name for each case and may already exist. A case must write every
    // file it relies on, and a name meant to be missing, such as gone.bin, must not be written by
    // another case.
    const fs::path dir = tovrik_test_dir() / "case";
    fs::create_directories(dir);
    // A new reader per case, so empty lists after a refused image cannot come from an earlier
    // Close or reopen.
    PS1::ISOReader r;
    const bool opened = r.Open(c.setup(dir).string());
    // A wrong result here ends the whole test, because the checks below would only repeat the same
    // failure.
    ASSERT_EQ(opened, c.opens) << c.name;
    EXPECT_EQ(r.IsOpen(), c.opens) << c.name;
    EXPECT_EQ(describe_tracks(r), c.tracks) << c.name;
    EXPECT_EQ(describe_spans(r), c.spans) << c.name;
    EXPECT_EQ(r.GetSectorCount(), c.total) << c.name;
  }
}

TEST(IsoReader, SectorsReadFromTheRightPlace) {
  const fs::path dir = tovrik_test_dir();
  // The same 30 user sectors are stored as mode 2, mode 1 and bare 2048-byte sectors, so
  // ReadSector must return identical data from all three images although it sits at different
  // offsets.
  const auto user = iso_user_sectors(30);
  const auto mode2 = raw_sectors(user, 0, 2);
  const auto mode1 = raw_sectors(user, 0, 1);
  auto audio = audio_sectors(20, 6);
  audio[15] = 1;  // looks like a mode 1 header byte, but an audio sector has no sync pattern
  write_file(dir / "m2.bin", concat(mode2, audio));
  write_file(dir / "m1.bin", mode1);
  write_file(dir / "cooked.iso", user);
  // The disc this makes: data at LBA 0 to 29, five zero sectors at 30 to 34, audio at 35 to 54.
  write_text(dir / "m2.cue", "FILE m2.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
                             "PREGAP 00:00:05\nINDEX 01 00:00:30\n");
  write_text(dir / "m1.cue", "FILE m1.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
  // Large enough for either kind of read; ReadSector results are compared over the first kUser
  // bytes only.
  uint8_t buf[kRaw];

  PS1::ISOReader r;
  ASSERT_TRUE(r.Open((dir / "m2.cue").string()));
  EXPECT_EQ(r.GetBinPath(), (dir / "m2.bin").string());
  for (uint32_t lba = 0; lba < 30; ++lba) {
    ASSERT_TRUE(r.ReadSector(lba, buf)) << lba;
    ASSERT_EQ(std::vector<uint8_t>(buf, buf + kUser), sector(user, kUser, lba)) << "mode 2 user data, LBA " << lba;
    ASSERT_TRUE(r.ReadRawSector(lba, buf)) << lba;
    ASSERT_EQ(std::vector<uint8_t>(buf, buf + kRaw), sector(mode2, kRaw, lba)) << "raw LBA " << lba;
  }
  for (uint32_t lba = 30; lba < 35; ++lba) {
    // Before the first of these reads buf still holds raw sector 29, so the zeros must have been
    // written by the call.
    ASSERT_TRUE(r.ReadRawSector(lba, buf));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + kRaw), std::vector<uint8_t>(kRaw, 0)) << "pregap zeros, LBA " << lba;
  }
  for (uint32_t k = 0; k < 20; ++k) {
    // LBA 35 + k is file sector 30 + k, as the five pregap sectors take up LBAs but no bytes in
    // m2.bin.
    ASSERT_TRUE(r.ReadRawSector(35 + k, buf));
    ASSERT_EQ(std::vector<uint8_t>(buf, buf + kRaw), sector(audio, kRaw, k)) << "audio sector " << k;
  }
  // This sector has the misleading byte 15. Taken as a mode 1 header it would move the user data
  // to offset 16, and the comparison with offset 24 would fail.
  ASSERT_TRUE(r.ReadSector(35, buf));
  EXPECT_EQ(std::memcmp(buf, &audio[24], kUser), 0) << "audio user data from offset 24";
  // The disc has 30 + 5 + 20 = 55 sectors, so 54 is the last LBA that can be read.
  EXPECT_FALSE(r.ReadSector(55, buf)) << "lead-out";
  EXPECT_FALSE(r.ReadSector(0, nullptr));
  EXPECT_EQ(r.TrackStartLBA(2), 35u);
  EXPECT_EQ(r.TrackPregapLBA(2), 30u);
  EXPECT_TRUE(r.TrackIsAudio(2));
  // Track 1 also starts at LBA 0, so the value alone does not tell a missing track from the first
  // one.
  EXPECT_EQ(r.TrackStartLBA(3), 0u) << "no such track";

  // There is no Close in between. The earlier disc had two tracks, so a count of 1 shows that its
  // list was replaced rather than extended.
  ASSERT_TRUE(r.Open((dir / "m1.cue").string())) << "reopening drops the earlier disc";
  EXPECT_EQ(r.TrackCount(), 1u);
  for (uint32_t lba = 0; lba < 30; ++lba) {
    ASSERT_TRUE(r.ReadSector(lba, buf));
    ASSERT_EQ(std::vector<uint8_t>(buf, buf + kUser), sector(user, kUser, lba)) << "mode 1 user data at 16, LBA " << lba;
  }

  ASSERT_TRUE(r.Open((dir / "cooked.iso").string()));
  for (uint32_t lba = 0; lba < 30; ++lba) {
    ASSERT_TRUE(r.ReadSector(lba, buf));
    ASSERT_EQ(std::vector<uint8_t>(buf, buf + kUser), sector(user, kUser, lba)) << "cooked LBA " << lba;
  }
  EXPECT_FALSE(r.ReadRawSector(0, buf)) << "a cooked image holds no raw sectors";

  r.Close();
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.GetSectorCount(), 0u);
  EXPECT_FALSE(r.ReadSector(0, buf));
  EXPECT_TRUE(r.GetBinPath().empty());
}

TEST(IsoReader, ImageWithoutSyncIsCookedWhateverItsSize) {
  const fs::path dir = tovrik_test_dir();
  // 24 raw sectors' worth of bytes that do not begin with the sync pattern: 27 whole 2048-byte sectors.
  auto bytes = iso_user_sectors(28);
  // 28 * 2048 = 57344 bytes are cut to 24 * 2352 = 56448. That is 27 whole cooked sectors (55296
  // bytes) and 1152 left-over bytes that count for nothing. The size is a multiple of 2352, so it
  // must not decide on its own.
  bytes.resize(24 * kRaw);
  write_file(dir / "g.bin", bytes);
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open((dir / "g.bin").string()));
  // Stops the test before segments[0] is read from an empty list.
  ASSERT_EQ(r.segments.size(), 1u);
  EXPECT_FALSE(r.segments[0].raw);
  EXPECT_EQ(r.GetSectorCount(), 27u);
  uint8_t buf[kRaw];
  for (uint32_t lba = 0; lba < 27; ++lba) EXPECT_FALSE(r.ReadRawSector(lba, buf)) << lba;
  // ISO 9660 keeps the volume name in sector 16, at byte 16 * 2048 = 32768 here, so a wrong sector
  // size would miss it.
  EXPECT_EQ(r.GetVolumeID(), "TOVRIKTEST");
}

TEST(IsoReader, FirstFileIsRawFollowsTheCueHint) {
  const fs::path dir = tovrik_test_dir();
  const auto user = iso_user_sectors(24);
  write_file(dir / "raw.bin", raw_sectors(user, 0, 2));
  write_file(dir / "cooked.iso", user);
  // Three bytes are too few for the 12-byte sync pattern, and 3 is no multiple of 2352, so the
  // answer is cooked.
  write_file(dir / "tiny.bin", {1, 2, 3});
  struct Case {
    const char* name;
    std::string cue;  // empty: query the image itself
    std::string image;
    bool ok, raw;
  };
  const Case cases[] = {
      {"raw image by its sync pattern", "", "raw.bin", true, true},
      {"cooked image", "", "cooked.iso", true, false},
      {"a short file is raw only at a multiple of 2352", "", "tiny.bin", true, false},
      {"missing image", "", "gone.bin", false, false},
      {"cue hint 2048 wins over the sync pattern", "FILE raw.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", "",
       true, false},
      {"cue hint 2352 wins over the content", "FILE cooked.iso BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", "",
       true, true},
      {"no hint: the content decides", "FILE raw.bin BINARY\nTRACK 01 MODE2/2340\nINDEX 01 00:00:00\n", "", true, true},
      {"2336 is not supported", "FILE raw.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n", "", false, false},
      {"disagreeing tracks", "FILE raw.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\nINDEX 01 00:00:05\n",
       "", false, false},
      {"a cue naming no FILE", "REM empty\n", "", false, false},
  };
  for (const Case& c : cases) {
    fs::path p = dir / c.image;
    // With a cue text, q.cue is rewritten and queried, and image stays unused.
    if (!c.cue.empty()) {
      write_text(dir / "q.cue", c.cue);
      p = dir / "q.cue";
    }
    // Starts as the opposite of the expected answer, so a call that returns true without storing a
    // result is caught.
    bool raw = !c.raw;
    EXPECT_EQ(PS1::ISOReader::FirstFileIsRaw(p.string(), &raw), c.ok) << c.name;
    // After a refusal the value of raw is not checked; callers get no promise about it.
    if (c.ok) {
      EXPECT_EQ(raw, c.raw) << c.name;
    }
  }
  // The image itself is fine, so the missing result pointer alone makes the call fail.
  EXPECT_FALSE(PS1::ISOReader::FirstFileIsRaw((dir / "raw.bin").string(), nullptr));
}
