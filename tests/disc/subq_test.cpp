// Subchannel Q synthesised from the track table: the record layout with its CRC, BCD positions, and which track
// a pregap sector reports.
#include "disc/iso_reader.h"
#include "disc_fixture.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace disc_fixture;

namespace {

std::string hex(const uint8_t* d, size_t n) {
  char b[4];
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    if (i) s += " ";
    s += b;
  }
  return s;
}

// Bit-serial CRC-16 (0x1021, MSB first), written apart from the reader's table-driven one.
uint16_t crc16_bits(const uint8_t* d, int n) {
  uint16_t c = 0;
  for (int i = 0; i < n; ++i) {
    c ^= uint16_t(d[i] << 8);
    for (int k = 0; k < 8; ++k) c = uint16_t(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
  }
  return c;
}

std::string q(const PS1::ISOReader& r, uint32_t lba) {
  uint8_t out[12];
  bool valid = false;
  EXPECT_TRUE(r.ReadSubChannelQ(lba, out, &valid));
  EXPECT_TRUE(valid);
  const uint16_t want = uint16_t(~crc16_bits(out, 10));
  EXPECT_EQ(out[10] | out[11] << 8, want) << "CRC of LBA " << lba;
  return hex(out, 10);
}

}  // namespace

TEST(SubchannelQ, RecordsFromTheTrackTable) {
  const fs::path dir = tovrik_test_dir();
  // Track 1 data (30 sectors), audio track 2 with an in-file pregap (INDEX 00 at 30, INDEX 01 at 40), then
  // audio tracks up to 12 so a two-digit BCD track number shows.
  write_file(dir / "g.bin", raw_sectors(iso_user_sectors(30), 0, 2));
  write_file(dir / "a.bin", audio_sectors(40, 1));
  std::string cue = "FILE g.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE a.bin BINARY\nTRACK 02 AUDIO\n"
                    "INDEX 00 00:00:00\nINDEX 01 00:00:10\n";
  for (int t = 3; t <= 12; ++t)
    cue += "TRACK " + std::to_string(t) + " AUDIO\nINDEX 01 00:00:" + std::to_string(10 + t) + "\n";
  write_text(dir / "g.cue", cue);
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open((dir / "g.cue").string()));
  ASSERT_EQ(r.TrackStartLBA(2), 40u);
  ASSERT_EQ(r.TrackStartLBA(12), 52u);

  uint8_t out[12];
  bool valid = false;
  ASSERT_TRUE(r.ReadSubChannelQ(0, out, &valid));
  EXPECT_EQ(hex(out, 12), "41 01 01 00 00 00 00 02 00 00 30 20") << "LBA 0 of a data track";
  EXPECT_EQ(q(r, 29), "41 01 01 00 00 29 00 02 29 00");
  EXPECT_EQ(q(r, 35), "41 01 01 00 00 35 00 02 35 00") << "a pregap sector reports the track before it";
  EXPECT_EQ(q(r, 40), "01 02 01 00 00 00 00 02 40 00");
  EXPECT_EQ(q(r, 52), "01 12 01 00 00 00 00 02 52 00") << "audio track 12";
  EXPECT_EQ(q(r, 4499), "01 12 01 00 59 22 01 01 74 00");
}

TEST(SubchannelQ, LongPositionsAndClosedReader) {
  const fs::path dir = tovrik_test_dir();
  write_file(dir / "g.iso", iso_user_sectors(30));
  PS1::ISOReader r;
  ASSERT_TRUE(r.Open((dir / "g.iso").string()));
  uint8_t out[12];
  bool valid = false;
  ASSERT_TRUE(r.ReadSubChannelQ(4499, out, &valid));
  EXPECT_EQ(hex(out, 12), "41 01 01 00 59 74 01 01 74 00 bf 67") << "relative 00:59:74, absolute 01:01:74";
  EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &valid));
  EXPECT_FALSE(r.ReadSubChannelQ(0, out, nullptr));
  r.Close();
  std::memset(out, 0xAA, sizeof out);
  valid = false;
  EXPECT_FALSE(r.ReadSubChannelQ(0, out, &valid));
  EXPECT_EQ(out[0], 0xAA) << "a closed reader writes nothing";
  EXPECT_FALSE(valid);
}
