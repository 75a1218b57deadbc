// Damaged CHDs from chdman: a hunk corrupted on disc is caught (by its decoder or its CRC-16) without
// poisoning later reads, and a truncated file fails to open instead of crashing.
#include "disc/chd_disc.h"
#include "disc/chd_test_fixture.h"
#include "support/test_tmp.h"

using namespace chdfix;
using PS1::CHDState;

namespace {

// `sectors` MODE2/2352 sectors; `noise` makes every payload random, which deflate keeps in stored blocks: a
// changed byte there still decodes, and only the hunk's CRC-16 reveals it. Otherwise the payloads compress.
fs::path make_chd(const fs::path& dir, uint32_t sectors, bool noise, const std::string& codec, Bytes* bin) {
  std::mt19937 rng(3);
  bin->assign(size_t(sectors) * 2352, 0);
  for (uint32_t i = 0; i < sectors; i++) {
    uint8_t* s = &(*bin)[size_t(i) * 2352];
    make_data_sector(s, i, 2, rng);
    if (noise)
      for (int k = 16; k < 2352; k++) s[k] = uint8_t(rng());
  }
  write_file(dir / "d.bin", *bin);
  write_file(dir / "d.cue", std::string("FILE \"d.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"));
  fs::path out = dir / ("d-" + codec + (noise ? "-noise" : "") + ".chd");
  EXPECT_TRUE(chdman_createcd(dir / "d.cue", out, {"-c", codec}));
  return out;
}

bool reads_back(CHDState& s, const Bytes& bin, uint32_t lba) {
  uint8_t raw[2352];
  return s.ReadRawSector(lba, raw) && std::memcmp(raw, &bin[size_t(lba) * 2352], 2352) == 0;
}

}  // namespace

TEST(ChdDamage, CorruptHunkFailsAndLaterReadsStillWork) {
  const struct {
    const char* name;
    bool noise;
  } cases[] = {
      {"noise in stored deflate blocks: only the CRC-16 sees it", true},
      {"compressed data: the decoder or the CRC-16 sees it", false},
  };
  fs::path dir = tovrik_test_dir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bin;
    fs::path chd = make_chd(dir, 80, c.noise, "cdzl", &bin);
    CHDState probe;
    std::string err;
    ASSERT_TRUE(probe.Open(chd, &err)) << err;
    PS1::ChdHunkEntry e = probe.file.hunk_entry(2);
    ASSERT_EQ(e.kind, PS1::ChdHunkKind::codec0) << "hunk 2 should be compressed with cdzl";
    probe.Close();
    Bytes file = read_file(chd);
    file[e.offset + e.length / 2] ^= 0x5A;
    write_file(chd, file);

    CHDState s;
    ASSERT_TRUE(s.Open(chd, &err)) << err;
    EXPECT_TRUE(reads_back(s, bin, 8)) << "hunk 1 is intact";
    uint8_t raw[2352];
    EXPECT_FALSE(s.ReadRawSector(16, raw)) << "hunk 2 is damaged";
    EXPECT_EQ(s.cached_hunk, -1) << "a failed decode leaves nothing cached";
    EXPECT_TRUE(reads_back(s, bin, 24)) << "hunk 3 is intact";
    EXPECT_FALSE(s.ReadRawSector(23, raw)) << "hunk 2 is tried again and fails again";
    EXPECT_TRUE(reads_back(s, bin, 15));
  }
}

// The compressed map sits at the end of the file and the uncompressed one at the start, ahead of the hunks, so
// every cut damages something the open checks.
TEST(ChdDamage, TruncatedFilesFailToOpen) {
  fs::path dir = tovrik_test_dir();
  Bytes bin;
  for (const char* codec : {"cdlz", "none"}) {
    SCOPED_TRACE(codec);
    Bytes whole = read_file(make_chd(dir, 80, false, codec, &bin));
    for (size_t cut : {size_t(0), size_t(8), size_t(100), size_t(200), whole.size() / 2, whole.size() - 1}) {
      write_file(dir / "cut.chd", whole.data(), cut);
      CHDState s;
      std::string err;
      EXPECT_FALSE(s.Open(dir / "cut.chd", &err)) << "cut at " << cut;
      EXPECT_FALSE(err.empty()) << "cut at " << cut;
    }
  }
}
