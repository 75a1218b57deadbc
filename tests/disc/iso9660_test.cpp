// ISO9660 on the reader: shallow lookups, volume id, directory walking corners and extents that lie about their
// size. Images are the fixture's cooked track with directory sectors rewritten where a case needs it.
#include "disc/iso_reader.h"
#include "disc_fixture.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace disc_fixture;

namespace {

// The pointer goes into the vector's storage, so it is good only until the next resize. There is
// no bounds check: `lba` has to lie inside the image.
uint8_t* sec(std::vector<uint8_t>& d, uint32_t lba) { return &d[size_t(lba) * kUser]; }

// Points the volume descriptor's root record at `lba`, `size`.
void set_root(std::vector<uint8_t>& d, uint32_t lba, uint32_t size) {
  // The root directory record sits at byte 156 of the descriptor in sector 16. Its extent field is
  // at +2 and its size at +10, hence 158 and 166.
  put733(sec(d, 16) + 158, lba);
  put733(sec(d, 16) + 166, size);
}

// One string carries order, count and kind: entries keep the order of the listing, a directory
// gets a trailing slash, and an empty listing gives "". A single compare then checks all of it.
std::string names(const std::vector<PS1::ISOFileEntry>& v) {
  std::string out;
  for (const auto& e : v) {
    if (!out.empty()) out += " ";
    out += e.name;
    if (e.is_directory) out += "/";
  }
  return out;
}

// Writes the cooked sectors to disk and opens them. The file name is fixed, so a second Image in
// the same test overwrites the first one's file; tests that need several keep each in its own
// scope.
struct Image {
  fs::path path;
  PS1::ISOReader reader;
  Image(const std::vector<uint8_t>& user) : path(tovrik_test_dir() / "g.iso") {
    write_file(path, user);
    // EXPECT and not ASSERT, because ASSERT returns from its function and cannot be used in a
    // constructor. The test body therefore runs on after a failed open.
    EXPECT_TRUE(reader.Open(path.string()));
  }
};

}  // namespace

TEST(Iso9660, FindsFilesInTheRootAndOneLevelDown) {
  auto d = iso_user_sectors(40, "GAME DISC 1");
  // DATA also holds SUB/FILE.BIN, which the shallow lookup must not reach.
  put_records(sec(d, kDataDirLba), {dir_record(std::string(1, '\0'), kDataDirLba, kUser, true),
                                    dir_record(std::string(1, '\1'), kRootLba, kUser, true),
                                    dir_record("FILE.BIN;1", kFileBinLba, kFileBinSize, false),
                                    dir_record("SUB", 30, kUser, true)});
  // Cleared first, so that whatever the fixture left in sector 30 cannot be taken for records
  // after the one written next.
  std::memset(sec(d, 30), 0, kUser);
  put_records(sec(d, 30), {dir_record("FILE.BIN;1", kFileBinLba, 5, false)});
  sec(d, 16)[6] = 0;  // the version byte is not examined
  Image img(d);
  const PS1::ISOReader& r = img.reader;
  EXPECT_EQ(r.GetVolumeID(), "GAMEDISC1") << "every space is dropped";
  // Both root fields are packed in one value: the size in the upper 32 bits, the LBA in the lower
  // 32.
  EXPECT_EQ(r.GetRootDirectory(), uint64_t(kUser) << 32 | kRootLba);

  struct Case {
    const char* path;
    bool found;
    const char* name;
    uint32_t lba, size;
  };
  // The rows fix the path rules: letter case is ignored, both slashes separate, and one leading
  // slash is allowed. Names are kept without their ";1", so asking with the version finds nothing.
  // A path may name one directory at most, and a file in that position fails the lookup.
  const Case cases[] = {
      {"system.cnf", true, "SYSTEM.CNF", kSystemCnfLba, uint32_t(kSystemCnf.size())},
      {"/SYSTEM.CNF", true, "SYSTEM.CNF", kSystemCnfLba, uint32_t(kSystemCnf.size())},
      {"\\SYSTEM.CNF", true, "SYSTEM.CNF", kSystemCnfLba, uint32_t(kSystemCnf.size())},
      {"DATA/FILE.BIN", true, "FILE.BIN", kFileBinLba, kFileBinSize},
      {"data\\file.bin", true, "FILE.BIN", kFileBinLba, kFileBinSize},
      {"DATA", true, "DATA", kDataDirLba, kUser},
      {"DATA/SUB/FILE.BIN", false, "", 0, 0},
      {"SYSTEM.CNF;1", false, "", 0, 0},
      {"NOPE/FILE.BIN", false, "", 0, 0},
      {"SYSTEM.CNF/X", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    PS1::ISOFileEntry e;
    ASSERT_EQ(r.FindFile(c.path, &e), c.found) << c.path;
    // After a failed lookup the entry is not examined, so these cases set no rule for what it then
    // holds.
    if (!c.found) continue;
    EXPECT_EQ(e.name, c.name) << c.path;
    EXPECT_EQ(e.lba, c.lba) << c.path;
    EXPECT_EQ(e.size, c.size) << c.path;
  }
  EXPECT_EQ(names(r.ListFiles("")), "DATA/ SYSTEM.CNF") << "no . or ..";
  // Same order as the records written to DATA above, with "." and ".." left out here too.
  EXPECT_EQ(names(r.ListFiles("data")), "FILE.BIN SUB/");
  EXPECT_EQ(names(r.ListFiles("SYSTEM.CNF")), "") << "not a directory";
}

TEST(Iso9660, ReadFileCopiesAtMostTheFileAndTheLimit) {
  Image img(iso_user_sectors(30));
  const PS1::ISOReader& r = img.reader;
  // 0xEE marks the bytes ReadFile has not written.
  std::vector<uint8_t> buf(8192, 0xEE);
  EXPECT_EQ(r.ReadFile("SYSTEM.CNF", buf.data(), buf.size()), kSystemCnf.size());
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + long(kSystemCnf.size())), kSystemCnf);
  std::fill(buf.begin(), buf.end(), 0xEE);
  // 2100 is one full sector of 2048 bytes plus 52 bytes of the next, so the last copy has to stop
  // inside a sector. Byte 2100 still holding 0xEE shows that it did.
  ASSERT_EQ(r.ReadFile("DATA/FILE.BIN", buf.data(), 2100), 2100u) << "limit across a sector boundary";
  for (uint32_t i = 0; i < 2100; ++i) ASSERT_EQ(buf[i], uint8_t(i * 31 + 5)) << i;
  EXPECT_EQ(buf[2100], 0xEE) << "nothing past the limit";
  EXPECT_EQ(r.ReadFile("DATA/FILE.BIN", buf.data(), buf.size()), kFileBinSize);
  // A null buffer and a missing file both give 0 bytes, with no separate error value.
  EXPECT_EQ(r.ReadFile("DATA/FILE.BIN", nullptr, 10), 0u);
  EXPECT_EQ(r.ReadFile("GONE", buf.data(), 10), 0u);
  EXPECT_EQ(r.GetFileSize("data/file.bin"), kFileBinSize);
  EXPECT_EQ(r.GetFileSize("GONE"), 0u);
}

TEST(Iso9660, DirectoryWalkCorners) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> first, second;  // records of the root's two sectors, zero-padded
    const char* listed;
  };
  const auto a = dir_record("A.BIN;1", 20, 1, false);
  const auto b = dir_record("B.BIN;1", 20, 1, false);
  auto long_id = dir_record("LONG.BIN;1", 20, 1, false);
  // Byte 32 holds the identifier length and the identifier starts at byte 33, so this one would
  // end at byte 233. The record's own length in byte 0 stays correct, which lets the walk step
  // over it to the next record.
  long_id[32] = 200;  // identifier claims more than its record
  std::vector<uint8_t> short_rec(32, 0);  // too short to hold an identifier
  // The length is truthful, so the walk can still advance by 32 bytes. An identifier would start
  // at byte 33, so no name can fit.
  short_rec[0] = 32;
  // B.BIN in the second sector tells the two zero-byte cases apart. After A.BIN the zero lies
  // mid-sector, so the walk goes on to sector 31 and finds it; with an empty first sector the zero
  // is the first byte, so the walk ends and B.BIN is not listed.
  const Case cases[] = {
      {"a zero length byte mid-sector skips to the next sector", {a}, {b}, "A.BIN B.BIN"},
      {"a zero length byte at a sector start ends the listing", {}, {b}, ""},
      {"an identifier running past its record is skipped", {long_id, a}, {b}, "A.BIN B.BIN"},
      {"a record of 32 bytes or less is skipped", {short_rec, a}, {}, "A.BIN"},
  };
  for (const Case& c : cases) {
    auto d = iso_user_sectors(40);
    std::memset(sec(d, 30), 0, 2 * kUser);
    put_records(sec(d, 30), c.first);
    put_records(sec(d, 31), c.second);
    // Sectors 30 and 31 form one extent of two sectors, well inside the 40-sector image, so the
    // bounds checks tested further down play no part here.
    set_root(d, 30, 2 * kUser);
    Image img(d);
    EXPECT_EQ(names(img.reader.ListFiles("")), c.listed) << c.name;
  }

  // A record whose length runs past the end of the extent ends the walk with what came before it.
  auto d = iso_user_sectors(40);
  std::memset(sec(d, 30), 0, kUser);
  auto tail = dir_record("T.BIN;1", 20, 1, false);
  put_records(sec(d, 30), {a});
  std::memcpy(sec(d, 30) + kUser - 10, tail.data(), 10);
  sec(d, 30)[kUser - 10] = 100;
  set_root(d, 30, kUser);
  Image img(d);
  EXPECT_EQ(names(img.reader.ListFiles("")), "A.BIN");
}

TEST(Iso9660, ExtentsPastTheDiscListEmpty) {
  {
    auto d = iso_user_sectors(40, "KEEP ME");
    // This size is 2097150 sectors on a disc of 40. Opening and the volume id must still work, as
    // they need only the descriptor; just listing and lookup come back empty.
    set_root(d, kRootLba, 0xFFFFF000u);  // a forged size would otherwise cost 4 GiB
    Image img(d);
    EXPECT_TRUE(img.reader.IsOpen());
    EXPECT_EQ(img.reader.GetVolumeID(), "KEEPME");
    EXPECT_TRUE(img.reader.ListFiles("").empty());
    PS1::ISOFileEntry e;
    EXPECT_FALSE(img.reader.FindFile("SYSTEM.CNF", &e));
  }
  {
    auto d = iso_user_sectors(40);
    // DATA would cover LBAs 39 and 40, while the last sector of the disc is 39. ZERO points at the
    // fixture's real data directory, so its one sector has a file to show.
    put_records(sec(d, kRootLba), {dir_record("DATA", 39, 2 * kUser, true), dir_record("ZERO", kDataDirLba, 0, true)});
    Image img(d);
    EXPECT_TRUE(img.reader.ListFiles("DATA").empty()) << "a subdirectory ending one sector past the disc";
    EXPECT_EQ(names(img.reader.ListFiles("ZERO")), "FILE.BIN") << "size 0 lists one sector";
  }
  {
    // A disc large enough to hold the extent still reads no directory beyond 4 MiB.
    auto d = iso_user_sectors(40);
    // The growth makes room for the extent, so that a refusal below comes from the size limit and
    // not from the end of the disc. 2048 sectors of 2048 bytes are exactly 4 MiB, the largest size
    // still read.
    d.resize(size_t(2100) * kUser, 0);
    set_root(d, kRootLba, 2049 * kUser);
    {
      // Scoped so that this reader is gone before the next Image rewrites the same g.iso.
      Image img(d);
      EXPECT_TRUE(img.reader.ListFiles("").empty()) << "2049 sectors";
    }
    set_root(d, kRootLba, 2048 * kUser);
    Image img(d);
    // Checked only for being non-empty: the oversized extent also takes in the sectors behind the
    // root directory, whose bytes may be read as records.
    EXPECT_NE(names(img.reader.ListFiles("")), "") << "2048 sectors";
  }
}

TEST(Iso9660, NoVolumeDescriptorStillOpens) {
  auto d = iso_user_sectors(30);
  // Bytes 1 to 5 of the descriptor must read "CD001". One changed digit leaves the disc open but
  // without a file system: empty volume id, root value 0, no files.
  std::memcpy(sec(d, 16) + 1, "CD002", 5);
  Image img(d);
  EXPECT_TRUE(img.reader.IsOpen());
  EXPECT_EQ(img.reader.GetVolumeID(), "");
  EXPECT_EQ(img.reader.GetRootDirectory(), 0u);
  EXPECT_TRUE(img.reader.ListFiles("").empty());
}
