// Disc identity: the descriptor search, the boot serial and its tests, regions, the whole-image CRC (with a read
// error injected mid-image), the track table through cue sheets, CHDs made by chdman (the 8192-sector scan, raw
// CRC, a damaged audio hunk), and the netplay disc rules in their order.
#include "disc/chd_disc.h"
#include "disc/chd_test_fixture.h"
#include "disc/disc_checksum.h"
#include "disc/disc_identity.h"
#include "disc/required_disc.h"
#include "disc_fixture.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace disc_fixture;
using TovrikV4::DiscIdentity;
using TovrikV4::identify_disc;
using TovrikV4::NetplayDiscExpect;

// Reads at or past this offset fail with EIO while it is not negative: the one way to meet a read error in the
// middle of an ordinary file. Every positioned read of this program passes through here.
static std::atomic<long long> g_fail_reads_from{-1};
extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t off) {
  const long long from = g_fail_reads_from.load();
  if (from >= 0 && off >= from) {
    errno = EIO;
    return -1;
  }
  return ssize_t(syscall(SYS_pread64, fd, buf, n, off));
}

namespace {

const char* const kStandardLocations = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";

DiscIdentity probe(const fs::path& p, const std::string& serial = "", bool crc = false,
                   const NetplayDiscExpect* expect = nullptr) {
  return identify_disc(p, serial, 0, false, crc, expect);
}

uint32_t file_crc(const fs::path& p) {
  const auto b = read_file(p);
  return crc32_compute(b.data(), b.size());
}

// A data track whose FILE.BIN carries `payload` at its start (user data; SYSTEM.CNF holds `cnf`).
std::vector<uint8_t> user_track(uint32_t sectors, const std::string& cnf, const std::string& payload = "") {
  auto u = iso_user_sectors(sectors, "TOVRIK TEST  \t ", cnf);
  std::memcpy(&u[size_t(kFileBinLba) * kUser], payload.data(), payload.size());
  return u;
}

}  // namespace

TEST(DiscIdentity, BootSerialScan) {
  const struct {
    const char* text;
    const char* serial;
  } cases[] = {
      {"BOOT=cdrom:SLUS_999.98;1", "SLUS-99998"},
      {"BOOT = cdrom:\\SLES_999.99;1\r\nTCB = 4", "SLES-99999"},
      {"BOOT = cdrom:\\EXE\\MAIN.EXE;1", ""},
      {"BOOT = CDROM://DIR/SUB\\scus_941.63;1", "SCUS-94163"},
      {"cdrom:\\MAIN.EXE;1 then cdrom:\\SLPS_012.34;1", "SLPS-01234"},
      {"cdrom:ABCD1234", ""},
      {"cdrom:ABCD123456789", "ABCD-12345"},
      {"BOOT = cdrom:", ""},
      {"cdrom:1BCD_123.45", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TovrikV4::scan_boot_serial(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.serial)
        << c.text;
  const struct {
    const char* serial;
    const char* region;
  } regions[] = {{"SCUS-94163", "NTSC-U"}, {"lsp9-00001", "NTSC-U"}, {"sles-99999", "PAL"},   {"SCED-00001", "PAL"},
                 {"SLPM-86000", "NTSC-J"}, {"ESPM-00001", "NTSC-J"}, {"ABCD-12345", ""},      {"SLE", ""}};
  for (const auto& r : regions) EXPECT_EQ(TovrikV4::region_from_serial(r.serial), r.region) << r.serial;

  // The licence text of the system area (sector 4, here at its raw place) names a region a serial may not.
  const struct {
    const char* text;
    const char* region;
  } licences[] = {{"          Licensed  by          Sony Computer Entertainment Amer  ica ", "NTSC-U"},
                  {"          Licensed  by          Sony Computer Entertainment Euro pe   ", "PAL"},
                  {"          Licensed  by          Sony Computer Entertainment Inc.", "NTSC-J"},
                  {"          Licensed  by          Sony Computer Entertainment Antarctica", ""},
                  {"          Licensed  by          Someone Else", ""}};
  for (const auto& l : licences) {
    std::vector<uint8_t> raw(16 * 2352, 0);
    std::memcpy(raw.data() + 4 * 2352 + 24, l.text, std::strlen(l.text));
    EXPECT_EQ(TovrikV4::region_from_licence(raw.data(), raw.size()), l.region) << l.text;
  }
  EXPECT_EQ(TovrikV4::region_from_licence(nullptr, 0), "");
}

TEST(DiscIdentity, DescriptorSearchSerialAndRegionOfSingleImages) {
  const fs::path dir = tovrik_test_dir();
  write_file(dir / "small.bin", std::vector<uint8_t>(30000, 0x11));
  DiscIdentity id = probe(dir / "small.bin", "SLES-99999");
  EXPECT_TRUE(id.readable);
  EXPECT_FALSE(id.is_ps1_disc);
  EXPECT_EQ(id.error, kStandardLocations);
  EXPECT_EQ(id.region, "PAL") << "from the expected serial";

  // Cooked: the raw location lands inside another sector and fails, then offset 32768 holds the descriptor.
  write_file(dir / "cooked.iso", user_track(kMinSectors, "BOOT = cdrom:\\SLES_999.99;1\r\n"));
  id = probe(dir / "cooked.iso", "sles-99999");
  EXPECT_TRUE(id.is_ps1_disc) << id.error;
  EXPECT_EQ(id.volume_id, "TOVRIK TEST") << "trailing spaces and tabs removed";
  EXPECT_EQ(id.boot_serial, "SLES-99999");
  EXPECT_TRUE(id.serial_expected && id.serial_matches);
  EXPECT_EQ(id.region, "PAL");
  EXPECT_EQ(id.error, "");
  EXPECT_TRUE(id.toc_mounted);
  EXPECT_EQ(id.track_count, 1);
  EXPECT_EQ(id.sector_count, kMinSectors);
  EXPECT_EQ(id.toc_fingerprint.size(), 64u);

  // No serial in SYSTEM.CNF: the expected one is looked for in the first 16 MiB, also in its boot file form.
  const std::string main_exe = "BOOT = cdrom:\\EXE\\MAIN.EXE;1\r\n";
  write_file(dir / "raw.bin", raw_sectors(user_track(40, main_exe, "xxSLUS_999.98xx \xC3\x9CSLUS"), 0, 2));
  const struct {
    const char* expected;
    bool matches;
    const char* region;
  } serials[] = {
      {"SLUS-99998", true, "NTSC-U"},   // only as SLUS_999.98 in the data
      {"slus_999.98", true, "NTSC-U"},  // any case, as written
      {"SCES-00001", false, "PAL"},     // absent: the region still comes from the expected serial
      {"\xC3\x9CSLUS", false, ""},      // a needle byte above 0x7F never matches, even where it is present
  };
  for (const auto& s : serials) {
    id = probe(dir / "raw.bin", s.expected);
    EXPECT_TRUE(id.is_ps1_disc) << s.expected;
    EXPECT_EQ(id.boot_serial, "") << s.expected;
    EXPECT_EQ(id.serial_matches, s.matches) << s.expected;
    EXPECT_EQ(id.region, s.region) << s.expected;
  }
  id = probe(dir / "raw.bin");
  EXPECT_FALSE(id.serial_expected || id.serial_matches);
  EXPECT_EQ(id.region, "");
}

TEST(DiscIdentity, WholeImageCrc) {
  const fs::path dir = tovrik_test_dir();
  write_file(dir / "raw.bin", raw_sectors(user_track(40, kSystemCnf), 0, 2));
  const uint32_t want = file_crc(dir / "raw.bin");
  DiscIdentity id = identify_disc(dir / "raw.bin", "", 0, true, false, nullptr);
  EXPECT_TRUE(id.crc_check_requested);
  EXPECT_FALSE(id.crc_computed || id.crc_matches) << "the compare flag alone computes nothing";
  id = identify_disc(dir / "raw.bin", "", want, true, true, nullptr);
  EXPECT_TRUE(id.crc_computed && id.crc_matches);
  EXPECT_EQ(id.crc32, want);
  id = identify_disc(dir / "raw.bin", "", want ^ 1, false, true, nullptr);
  EXPECT_TRUE(id.crc_computed);
  EXPECT_FALSE(id.crc_matches) << "compared only when asked";
  id = identify_disc(dir / "raw.bin", "", want ^ 1, true, true, nullptr);
  EXPECT_FALSE(id.crc_matches);

  // An image past one CRC chunk whose read fails beyond the 16 MiB scan: no CRC of part of the image.
  std::vector<uint8_t> big = raw_sectors(user_track(8000, kSystemCnf), 0, 2);  // 18.8 MB
  write_file(dir / "big.bin", big);
  g_fail_reads_from = 17 << 20;
  id = identify_disc(dir / "big.bin", "", 0, true, true, nullptr);
  g_fail_reads_from = -1;
  EXPECT_TRUE(id.is_ps1_disc) << "the scan before the failing range succeeded";
  EXPECT_FALSE(id.crc_computed);
  EXPECT_EQ(id.error, "Reading the disc image failed at byte 17825792, so its CRC-32 could not be computed.");
  id = identify_disc(dir / "big.bin", "", 0, true, true, nullptr);
  EXPECT_TRUE(id.crc_computed);
  EXPECT_EQ(id.crc32, crc32_compute(big.data(), big.size()));
}

TEST(DiscIdentity, CueSheetsAndUnreadableImages) {
  const fs::path dir = tovrik_test_dir();
  write_file(dir / "Game (Track 1).bin", raw_sectors(user_track(40, kSystemCnf), 0, 2));
  write_file(dir / "Game (Track 2).bin", audio_sectors(30, 2));
  write_file(dir / "Game (Track 3).bin", audio_sectors(20, 3));
  write_text(dir / "Game.cue",
             "FILE \"Game (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
             "FILE \"Game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
             "FILE \"Game (Track 3).bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
  DiscIdentity id = identify_disc(dir / "Game.cue", "SLUS-00001", 0, false, true, nullptr);
  EXPECT_TRUE(id.toc_mounted && id.mounted_via_cue && id.readable && id.is_ps1_disc) << id.error;
  EXPECT_EQ(id.track_count, 3);
  EXPECT_EQ(id.sector_count, 90u);
  EXPECT_EQ(id.boot_serial, "SLUS-00001");
  EXPECT_EQ(id.crc32, file_crc(dir / "Game (Track 1).bin")) << "the data file only";

  // A chosen track file mounts through the cue that owns it.
  id = probe(dir / "Game (Track 1).bin");
  EXPECT_TRUE(id.substituted_owning_cue && id.mounted_via_cue);
  EXPECT_EQ(id.track_count, 3);

  // A cue whose audio file is empty: readable data, no track table.
  write_file(dir / "Game (Track 3).bin", {});
  id = probe(dir / "Game.cue");
  EXPECT_FALSE(id.toc_mounted);
  EXPECT_TRUE(id.readable && id.is_ps1_disc);
  EXPECT_EQ(id.error, "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).")
      << "the content probe found nothing to add";

  id = probe(dir / "missing.iso");
  EXPECT_FALSE(id.readable || id.toc_mounted);
  EXPECT_EQ(id.error, "Could not open the disc image or its CUE-referenced BIN file.");
  EXPECT_FALSE(id.netplay_ok) << "no track table and no expectation";
}

TEST(DiscIdentity, NetplayRulesInOrder) {
  const fs::path dir = tovrik_test_dir();
  fs::create_directories(dir / "full");
  fs::create_directories(dir / "bare");
  const auto data = raw_sectors(user_track(40, kSystemCnf), 0, 2);
  write_file(dir / "full" / "t1.bin", data);
  write_file(dir / "full" / "t2.bin", audio_sectors(30, 2));
  write_file(dir / "full" / "t3.bin", audio_sectors(20, 3));
  write_text(dir / "full" / "g.cue",
             "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
             "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
             "FILE \"t3.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
  write_file(dir / "bare" / "t1.bin", data);
  const std::string full_fp = probe(dir / "full" / "g.cue").toc_fingerprint;

  NetplayDiscExpect e;
  e.require_cue = 1;
  e.required_tracks = 3;
  const struct {
    const char* name;
    fs::path image;
    std::function<void(NetplayDiscExpect&)> change;
    bool ok;
    std::string message;
  } cases[] = {
      {"the cue rule comes before the track rule", dir / "bare" / "t1.bin", nullptr, false,
       "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
      {"then the track count", dir / "bare" / "t1.bin", [](NetplayDiscExpect& x) { x.require_cue = 0; }, false,
       "Disc has 1 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
      {"the full dump passes", dir / "full" / "g.cue", nullptr, true, ""},
      {"lead-out", dir / "full" / "g.cue",
       [](NetplayDiscExpect& x) {
         x.check_leadout = 1;
         x.required_leadout_lba = 91;
       },
       false, "Disc lead-out LBA 90 != required 91."},
      {"fingerprint", dir / "full" / "g.cue", [](NetplayDiscExpect& x) { x.required_disc_fp = std::string(64, 'a'); },
       false, "Disc TOC fingerprint does not match this build's required dump."},
      {"the right fingerprint", dir / "full" / "g.cue", [&](NetplayDiscExpect& x) { x.required_disc_fp = full_fp; },
       true, ""},
      {"no track table", dir / "missing.cue", nullptr, false, "Disc TOC could not be opened for netplay."},
  };
  for (const auto& c : cases) {
    NetplayDiscExpect x = e;
    if (c.change) c.change(x);
    const DiscIdentity id = probe(c.image, "", false, &x);
    EXPECT_EQ(id.netplay_ok, c.ok) << c.name;
    EXPECT_EQ(id.netplay_message, c.message) << c.name;
  }
  write_file(dir / "small.bin", std::vector<uint8_t>(30000, 1));
  EXPECT_FALSE(probe(dir / "small.bin", "", false, &e).netplay_ok) << "applied to a disc that is no PS1 disc too";
}

// CHDs from chdman: the serial found by the 8192-sector scan, the CRC over raw sectors, no netplay rules, the same
// TOC fingerprint as the cue/bin, and a damaged audio hunk caught by the CRC pass.
TEST(DiscIdentity, ChdImages) {
  const fs::path dir = tovrik_test_dir();
  // SYSTEM.CNF names no serial; the boot path lies in FILE.BIN, found only by the scan.
  const auto data = raw_sectors(user_track(100, "BOOT = cdrom:\\EXE\\MAIN.EXE;1\r\n", "cdrom:\\SLES_999.99;1"), 0, 2);
  write_file(dir / "t1.bin", data);
  write_file(dir / "t2.bin", audio_sectors(160, 5));
  write_text(dir / "g.cue",
             "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
             "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  ASSERT_TRUE(chdfix::chdman_createcd(dir / "g.cue", dir / "g.chd", {}));

  NetplayDiscExpect e;
  e.required_tracks = 5;
  DiscIdentity id = identify_disc(dir / "g.chd", "SLES-99999", 0, false, true, &e);
  EXPECT_TRUE(id.readable && id.is_ps1_disc) << id.error;
  EXPECT_EQ(id.volume_id, "TOVRIK TEST");
  EXPECT_EQ(id.boot_serial, "SLES-99999");
  EXPECT_TRUE(id.serial_matches);
  EXPECT_EQ(id.region, "PAL");
  EXPECT_TRUE(id.netplay_ok) << "no netplay expectation applies to a CHD";
  EXPECT_EQ(id.track_count, 2);
  ASSERT_TRUE(id.crc_computed) << id.error;
  {
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "g.chd").string()));
    uint32_t reg = 0xFFFFFFFFu;
    uint8_t s[2352];
    for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba) {
      ASSERT_TRUE(r.ReadRawSector(lba, s));
      reg = crc32_update(reg, s, sizeof s);
    }
    EXPECT_EQ(id.crc32, ~reg) << "every 2352-byte raw sector, audio as the reader gives it";
  }
  const DiscIdentity cue = probe(dir / "g.cue");
  EXPECT_EQ(id.toc_fingerprint, cue.toc_fingerprint) << "the same track table";
  std::string chd_digest, cue_digest;
  ASSERT_TRUE(TovrikV4::disc_content_sha256(dir / "g.chd", chd_digest));
  ASSERT_TRUE(TovrikV4::disc_content_sha256(dir / "g.cue", cue_digest));
  EXPECT_NE(chd_digest, cue_digest) << "decoded sectors of every track against the data file's bytes";

  // Damage one hunk of the audio track (frames 100.. live in hunks 12 and up).
  PS1::CHDState st;
  std::string err;
  ASSERT_TRUE(st.Open(dir / "g.chd", &err)) << err;
  const PS1::ChdHunkEntry h = st.file.hunk_entry(20);
  ASSERT_GT(h.length, 8u);
  st.Close();
  auto bytes = read_file(dir / "g.chd");
  for (uint32_t k = 0; k < 8; ++k) bytes[h.offset + h.length / 2 + k] ^= 0xA5;
  write_file(dir / "g.chd", bytes);
  id = identify_disc(dir / "g.chd", "SLES-99999", 0, true, true, nullptr);
  EXPECT_FALSE(id.crc_computed);
  EXPECT_EQ(id.error, "The CHD opened, but a raw sector could not be decoded.");

  write_text(dir / "junk.chd", "not a CHD");
  id = probe(dir / "junk.chd");
  EXPECT_FALSE(id.readable);
  EXPECT_EQ(id.error, "Could not open or decode the CHD disc image.");
}
