// Donor media: the loader's size and digest rules, N64 byte orders, data discs and Mode 2 discs from cooked and
// raw images, cue sheets with an audio track, and a CHD made by chdman; then ISO9660 lookups in a loaded Mode 2
// image. Every declared digest comes from sha256sum over the bytes the test expects the loader to hand out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc/chd_test_fixture.h"
#include "disc/disc_fixture.h"
#include "mods/mod_media.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

using namespace TovrikV4;
namespace fs = std::filesystem;
namespace df = disc_fixture;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kMode2 = 2336;

// The digest sha256sum prints for `bytes` (written to a scratch file beside the fixtures).
std::string sha256sum(const Bytes& bytes, const fs::path& dir) {
  const fs::path f = dir / "expected.sha-input";
  df::write_file(f, bytes);
  std::string out;
  PlatRunResult r = plat_run({"sha256sum", f.string()}, PlatSpawnOptions{},
                             [&](std::string_view l) { out += std::string(l); }, nullptr, 60000);
  EXPECT_EQ(r.exit_code, 0u) << r.error;
  fs::remove(f);
  return out.substr(0, 64);
}

// Bytes 16-2351 of every raw sector: what a "psx-mode2" load hands out.
Bytes mode2_payload(const Bytes& raw) {
  Bytes out;
  for (size_t at = 0; at + df::kRaw <= raw.size(); at += df::kRaw)
    out.insert(out.end(), raw.begin() + ptrdiff_t(at + 16), raw.begin() + ptrdiff_t(at + df::kRaw));
  return out;
}

struct Load {
  bool ok;
  std::string error;
  ModMediaBytes bytes;
};
Load load(const fs::path& path, const std::string& format, uint64_t size, const std::string& sha) {
  Load l;
  l.error = "not cleared";
  l.ok = load_mod_media(path.string(), format, size, sha, l.bytes, &l.error);
  return l;
}

// The fixture's ISO9660 track with the logical block size a real volume descriptor carries (2048 in both orders).
Bytes iso_user(uint32_t sectors, const std::string& volume_id = "TOVRIK TEST") {
  Bytes user = df::iso_user_sectors(sectors, volume_id);
  const uint8_t block[4] = {0x00, 0x08, 0x08, 0x00};
  std::memcpy(&user[16 * 2048 + 128], block, 4);
  return user;
}

// A big-endian N64 ROM of `n` bytes and its two other byte orders.
Bytes n64_rom(size_t n) {
  Bytes b(n);
  const uint8_t head[4] = {0x80, 0x37, 0x12, 0x40};
  for (size_t i = 0; i < n; ++i) b[i] = i < 4 ? head[i] : uint8_t(i * 7 + 3);
  return b;
}

}  // namespace

TEST(ModMedia, SizeAndDigestRules) {
  const fs::path dir = tovrik_test_dir();
  const Bytes data(1000, 0x5A);
  df::write_file(dir / "donor.bin", data);
  const std::string sha = sha256sum(data, dir);
  std::string upper = sha;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* why;
    std::string format;
    uint64_t size;
    std::string sha;
    const char* error;  // null: loads
  };
  const Case cases[] = {
      {"a plain file", "file", 1000, sha, nullptr},
      {"upper-case digest", "file", 1000, upper, "invalid donor size or SHA-256"},
      {"short digest", "file", 1000, sha.substr(1), "invalid donor size or SHA-256"},
      {"declared size 0", "file", 0, sha, "invalid donor size or SHA-256"},
      {"above 512 MiB", "file", 536870913ull, sha, "invalid donor size or SHA-256"},
      {"psx-mode2 above its limit", "psx-mode2", 1051200001ull, sha, "invalid donor size or SHA-256"},
      {"psx-mode2 at its limit", "psx-mode2", 1051200000ull, sha, "Mode-2 donor data-track size does not match"},
      {"another size", "file", 999, sha, "donor file size does not match"},
      {"format names are exact", "File", 1000, sha, "unsupported donor media format"},
      {"a missing file", "file", 1000, sha, "cannot read complete donor file"},
  };
  for (const Case& c : cases) {
    const fs::path p = std::string(c.why) == "a missing file" ? dir / "absent.bin" : dir / "donor.bin";
    Load l = load(p, c.format, c.size, c.sha);
    EXPECT_EQ(l.ok, c.error == nullptr) << c.why << ": " << l.error;
    EXPECT_EQ(l.error, c.error ? c.error : "") << c.why;
    ASSERT_TRUE(l.bytes) << c.why << ": the result is never null";
    if (c.error) {
      EXPECT_TRUE(l.bytes->empty()) << c.why;
    }
  }
  Load ok = load(dir / "donor.bin", "file", 1000, sha);
  EXPECT_EQ(*ok.bytes, data);

  // One changed byte: the digest refuses it and hands out nothing.
  Bytes changed = data;
  changed[500] ^= 1;
  df::write_file(dir / "donor.bin", changed);
  Load bad = load(dir / "donor.bin", "file", 1000, sha);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "donor SHA-256 does not match");
  EXPECT_TRUE(bad.bytes->empty());
}

TEST(ModMedia, N64RomsLoadInBigEndianOrder) {
  const fs::path dir = tovrik_test_dir();
  const Bytes be = n64_rom(256);
  const std::string sha = sha256sum(be, dir);
  Bytes swapped = be, reversed = be;
  for (size_t i = 0; i < be.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  for (size_t i = 0; i < be.size(); i += 4) {
    std::swap(reversed[i], reversed[i + 3]);
    std::swap(reversed[i + 1], reversed[i + 2]);
  }
  ASSERT_EQ(swapped[0], 0x37);
  ASSERT_EQ(reversed[0], 0x40);
  const struct {
    const char* why;
    Bytes file;
  } orders[] = {{"big-endian", be}, {"byte-swapped", swapped}, {"word-reversed", reversed}};
  for (const auto& o : orders) {
    df::write_file(dir / "rom.z64", o.file);
    Load l = load(dir / "rom.z64", "n64-rom", 256, sha);
    ASSERT_TRUE(l.ok) << o.why << ": " << l.error;
    EXPECT_EQ(*l.bytes, be) << o.why;
  }

  Bytes other = be;
  other[0] = 0x12;
  df::write_file(dir / "rom.z64", other);
  EXPECT_EQ(load(dir / "rom.z64", "n64-rom", 256, sha).error, "unrecognized N64 ROM byte order");
  const Bytes odd = n64_rom(66);
  df::write_file(dir / "rom.z64", odd);
  EXPECT_EQ(load(dir / "rom.z64", "n64-rom", 66, sha).error, "invalid N64 ROM size");
  const Bytes tiny = n64_rom(60);
  df::write_file(dir / "rom.z64", tiny);
  EXPECT_EQ(load(dir / "rom.z64", "n64-rom", 60, sha).error, "invalid N64 ROM size");
}

TEST(ModMedia, CookedIsoIsADataDiscButNotAMode2Donor) {
  const fs::path dir = tovrik_test_dir();
  const Bytes user = iso_user(24);
  df::write_file(dir / "disc.iso", user);
  const std::string sha = sha256sum(user, dir);
  Load l = load(dir / "disc.iso", "psx-disc", user.size(), sha);
  ASSERT_TRUE(l.ok) << l.error;
  EXPECT_EQ(*l.bytes, user);

  EXPECT_EQ(load(dir / "disc.iso", "psx-disc", user.size() - 2048, sha).error, "donor data-track size does not match");
  EXPECT_EQ(load(dir / "disc.iso", "psx-mode2", 24 * kMode2, sha).error,
            "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
  EXPECT_EQ(load(dir / "disc.iso", "psx-mode2", 23 * kMode2, sha).error, "Mode-2 donor data-track size does not match");

  // Not ISO9660 at sector 16, or a volume that claims fewer sectors than the track holds.
  Bytes plain = user;
  plain[16 * 2048 + 1] = 'X';
  df::write_file(dir / "plain.iso", plain);
  EXPECT_EQ(load(dir / "plain.iso", "psx-disc", plain.size(), sha).error, "donor disc is not a 2048-byte ISO9660 volume");
  Bytes small = user;
  df::put733(&small[16 * 2048 + 80], 23);
  df::write_file(dir / "small.iso", small);
  EXPECT_EQ(load(dir / "small.iso", "psx-disc", small.size(), sha).error, "donor data-track size does not match");
  EXPECT_EQ(load(dir / "absent.iso", "psx-disc", small.size(), sha).error, "cannot open donor disc");
}

TEST(ModMedia, RawMode2DiscsAndTheirDataTrack) {
  const fs::path dir = tovrik_test_dir();
  constexpr uint32_t kData = 80, kPregap = 10;
  const Bytes raw = df::raw_sectors(iso_user(kData, "MODE2 DONOR"), 0, 2);
  df::write_file(dir / "data.bin", raw);
  df::write_file(dir / "audio.bin", df::audio_sectors(40, 5));
  df::write_text(dir / "disc.cue", "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                   "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
                                   "    INDEX 01 00:00:10\n");
  const Bytes payload = mode2_payload(raw);
  const std::string sha = sha256sum(payload, dir);

  // Only the sectors before track 2's pregap: the audio track and its pregap are not part of the donor.
  Load l = load(dir / "disc.cue", "psx-mode2", payload.size(), sha);
  ASSERT_TRUE(l.ok) << l.error;
  EXPECT_EQ(*l.bytes, payload);
  EXPECT_EQ(load(dir / "disc.cue", "psx-mode2", uint64_t(kData + kPregap) * kMode2, sha).error,
            "Mode-2 donor data-track size does not match");

  // The same disc as a data disc: the user data of the same sectors.
  const Bytes user = iso_user(kData, "MODE2 DONOR");
  Load d = load(dir / "disc.cue", "psx-disc", user.size(), sha256sum(user, dir));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(*d.bytes, user);

  // The CHD chdman makes of it hands out the same bytes.
  ASSERT_TRUE(chdfix::chdman_createcd(dir / "disc.cue", dir / "disc.chd", {}));
  Load c = load(dir / "disc.chd", "psx-mode2", payload.size(), sha);
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(*c.bytes, payload);

  // A mode 2 sector whose subheader copies differ, and a raw mode 1 image, are not Mode 2 donors.
  Bytes torn = raw;
  torn[30 * df::kRaw + 22] ^= 0x20;
  df::write_file(dir / "torn.bin", torn);
  EXPECT_EQ(load(dir / "torn.bin", "psx-mode2", payload.size(), sha).error,
            "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
  const Bytes mode1 = df::raw_sectors(iso_user(kData, "MODE2 DONOR"), 0, 1);
  df::write_file(dir / "mode1.bin", mode1);
  EXPECT_EQ(load(dir / "mode1.bin", "psx-mode2", payload.size(), sha).error,
            "donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
  // A mode 1 image is a data disc all the same.
  Load m1 = load(dir / "mode1.bin", "psx-disc", user.size(), sha256sum(user, dir));
  EXPECT_TRUE(m1.ok) << m1.error;
}

TEST(ModMedia, Mode2DonorVolumeAndSectorChecks) {
  const fs::path dir = tovrik_test_dir();
  Bytes user = iso_user(24);
  df::put733(&user[16 * 2048 + 80], 20);  // the volume claims fewer sectors than the track has
  const Bytes raw = df::raw_sectors(user, 0, 2);
  df::write_file(dir / "short.bin", raw);
  EXPECT_EQ(load(dir / "short.bin", "psx-mode2", 24 * kMode2, sha256sum(mode2_payload(raw), dir)).error,
            "Mode-2 donor has an invalid ISO9660 volume");

  // An audio sector inside a data disc read as a data disc.
  Bytes mixed = df::raw_sectors(iso_user(24), 0, 2);
  mixed[20 * df::kRaw + 15] = 0;
  df::write_file(dir / "mixed.bin", mixed);
  EXPECT_EQ(load(dir / "mixed.bin", "psx-disc", 24 * 2048, std::string(64, '0')).error,
            "donor volume contains a non-data sector");
}

// ---- ModMode2Disc: file lookups in a loaded image ---------------------------------------------------------------

namespace {

// A loaded Mode 2 image from ISO9660 user data: every sector a Form 1 subheader, the data, zeros for EDC/ECC.
Bytes mode2_image(const Bytes& user) {
  Bytes img(user.size() / 2048 * kMode2, 0);
  for (size_t k = 0; k < user.size() / 2048; ++k) {
    uint8_t* s = &img[k * kMode2];
    const uint8_t sub[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
    std::memcpy(s, sub, 8);
    std::memcpy(s + 8, &user[k * 2048], 2048);
  }
  return img;
}

Bytes file_bytes(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + seed + (i >> 11));
  return b;
}

// Byte offset of the directory record named `name` (";1" included) in the sector at `lba` of the image.
size_t record_offset(const Bytes& img, uint32_t lba, const std::string& name) {
  const uint8_t* user = &img[lba * kMode2 + 8];
  for (size_t off = 0; off < 2048 && user[off];) {
    if (user[off + 32] == name.size() && std::memcmp(user + off + 33, name.data(), name.size()) == 0)
      return lba * kMode2 + 8 + off;
    off += user[off];
  }
  ADD_FAILURE() << name << " not in sector " << lba;
  return 0;
}

}  // namespace

TEST(ModMode2Disc, FindsFilesByEitherSeparator) {
  const Bytes str = file_bytes(5000, 1);
  const Bytes img = mode2_image(df::iso_image({{"A/B.STR", str}, {"ROOT.BIN", file_bytes(100, 2)}}));
  ModMode2Disc disc{img.data(), img.size()};
  uint32_t lba1 = 0, size1 = 0, lba2 = 0, size2 = 0;
  ASSERT_TRUE(disc.find("A/B.STR", lba1, size1));
  ASSERT_TRUE(disc.find("\\A\\B.STR", lba2, size2));
  EXPECT_EQ(lba1, lba2);
  EXPECT_EQ(size1, 5000u);
  EXPECT_EQ(size2, 5000u);
  EXPECT_TRUE(disc.find("a//b.str", lba2, size2)) << "letter case and empty components";
  EXPECT_EQ(lba2, lba1);
  std::vector<uint8_t> got;
  ASSERT_TRUE(disc.read("/A/B.STR", got));
  EXPECT_EQ(got, str);

  struct Miss {
    const char* why;
    const char* path;
  };
  const Miss misses[] = {
      {"a dot component", "A/./B.STR"},
      {"a dot-dot component", "A/../ROOT.BIN"},
      {"a missing file", "A/C.STR"},
      {"a directory as the result", "A"},
      {"a file as a directory", "ROOT.BIN/X"},
      {"the empty path", ""},
      {"separators only", "//"},
  };
  for (const Miss& m : misses) {
    uint32_t lba = 7, size = 7;
    EXPECT_FALSE(disc.find(m.path, lba, size)) << m.why;
    EXPECT_EQ(lba, 0u) << m.why;
    EXPECT_EQ(size, 0u) << m.why;
    got = {1};
    EXPECT_FALSE(disc.read(m.path, got)) << m.why;
    EXPECT_TRUE(got.empty()) << m.why;
  }
  EXPECT_FALSE((ModMode2Disc{nullptr, img.size()}).find("ROOT.BIN", lba1, size1));
  EXPECT_FALSE((ModMode2Disc{img.data(), img.size() - 1}).find("ROOT.BIN", lba1, size1)) << "not whole sectors";
  EXPECT_FALSE((ModMode2Disc{img.data(), 16 * kMode2}).find("ROOT.BIN", lba1, size1)) << "fewer than 17 sectors";
}

TEST(ModMode2Disc, MalformedDirectoriesFailTheLookup) {
  const Bytes clean = mode2_image(df::iso_image({{"A/B.STR", file_bytes(3000, 3)}}));
  constexpr uint32_t kRoot = 18, kDirA = 19;
  struct Case {
    const char* why;
    void (*damage)(Bytes&);
  };
  static const Case cases[] = {
      {"little- and big-endian LBAs differ",
       [](Bytes& i) { i[record_offset(i, kDirA, "B.STR;1") + 9] ^= 1; }},
      {"little- and big-endian sizes differ",
       [](Bytes& i) { i[record_offset(i, kDirA, "B.STR;1") + 17] ^= 1; }},
      {"a Form 2 directory sector", [](Bytes& i) { i[kDirA * kMode2 + 2] |= 0x20; }},
      {"a record shorter than 34 bytes", [](Bytes& i) { i[record_offset(i, kRoot, "A") ] = 33; }},
      {"a name longer than its record", [](Bytes& i) { i[record_offset(i, kRoot, "A") + 32] = 60; }},
      {"a directory larger than 16 MiB",
       [](Bytes& i) { df::put733(&i[record_offset(i, kRoot, "A") + 10], 16777217); }},
      {"a directory beyond the image", [](Bytes& i) { df::put733(&i[record_offset(i, kRoot, "A") + 2], 4000); }},
      {"a file beyond the image", [](Bytes& i) { df::put733(&i[record_offset(i, kDirA, "B.STR;1") + 2], 4000); }},
      {"no volume descriptor", [](Bytes& i) { i[16 * kMode2 + 8 + 1] = 'X'; }},
  };
  uint32_t lba = 0, size = 0;
  ASSERT_TRUE((ModMode2Disc{clean.data(), clean.size()}).find("A/B.STR", lba, size));
  for (const Case& c : cases) {
    Bytes img = clean;
    c.damage(img);
    EXPECT_FALSE((ModMode2Disc{img.data(), img.size()}).find("A/B.STR", lba, size)) << c.why;
  }
}

TEST(ModMode2Disc, ReadsUpTo16MiB) {
  const Bytes big = file_bytes(16777216, 4);
  Bytes more = big;
  more.push_back(9);
  const Bytes img = mode2_image(df::iso_image({{"BIG.BIN", big}, {"MORE.BIN", more}}));
  ModMode2Disc disc{img.data(), img.size()};
  std::vector<uint8_t> got;
  ASSERT_TRUE(disc.read("BIG.BIN", got));
  EXPECT_TRUE(got == big);
  uint32_t lba = 0, size = 0;
  EXPECT_TRUE(disc.find("MORE.BIN", lba, size)) << "found, whatever its size";
  EXPECT_EQ(size, 16777217u);
  EXPECT_FALSE(disc.read("MORE.BIN", got));
  EXPECT_TRUE(got.empty());

  // A Form 2 sector inside a file fails the read.
  Bytes img2 = img;
  ASSERT_TRUE(disc.find("BIG.BIN", lba, size));
  img2[(lba + 3) * kMode2 + 2] |= 0x20;
  EXPECT_FALSE((ModMode2Disc{img2.data(), img2.size()}).read("BIG.BIN", got));
  EXPECT_TRUE(got.empty());
}
