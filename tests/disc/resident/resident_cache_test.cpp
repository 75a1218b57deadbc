// Resident pack cache files: reuse, the folder rules, publishing failures, files that moved on the disc, pruning,
// and the reader's checks on damaged or malformed files (each refused file is counted and rebuilt).
#include "disc/disc_fixture.h"
#include "disc/launch/resident_cache.h"
#include "disc/resident/resident_fixture.h"

#include <chrono>

using namespace resfix;
using namespace TovrikV4::resident;

namespace {

// Adds one 5-byte entry for file 0, so the data area holds a zero gap before the next blob.
int small_derive(PSXResidentSink* sink, uint32_t file, const uint8_t*, uint32_t, int, void* user) {
  // The user pointer is the fixture's derive_calls. The callback runs once for each requested
  // file, so building the two-file pack adds 2 and reading it back adds nothing.
  ++*static_cast<int*>(user);
  static const uint8_t kFive[5] = {9, 8, 7, 6, 5};
  // Files other than 0 report success without emitting. For file 0 the result of the emit is
  // passed on, so a refused entry fails the derivation.
  return file != 0 || psx_resident_emit(sink, 0, 1, nullptr, kFive, 5);
}

// Mounts a two-file disc and prepares a request for it. With A.BIN's two sectors, the 5-byte entry
// and B.BIN's one sector, the data area is 4096 + 16 + 2048 bytes, and the offsets in the tests
// below rest on that layout.
class ResidentCacheTest : public ResidentTest {
 protected:
  void SetUp() override {
    ResidentTest::SetUp();
    write_disc(dir / "d.iso", {{"A.BIN", pattern_bytes(3000, 1)}, {"B.BIN", pattern_bytes(2048, 2)}});
    mount(dir / "d.iso");
    // A.BIN is pinned by size and by the digest of its zero-padded sectors, while B.BIN is asked
    // for by name alone, so both kinds of request pass through the tests.
    req.files = {{"A.BIN", 3000, sectors_sha(pattern_bytes(3000, 1))}, {"B.BIN"}};
    req.derive = small_derive;
    req.derive_user = &derive_calls;
  }
  // Works out the path the preparation should use. The key is made from the current fingerprint
  // and request, so call this after changing either one, not before.
  fs::path cache_file() {
    return cache_file_path(cache / req.title, req.format, cache_key(g_fingerprint, *req.spec()));
  }
  std::string state() { return status_field(status_of(req.title, req.format), "state"); }
  Request req;
  int derive_calls = 0;
};

// Recomputes the table digest of a cache file image after a table was changed on purpose.
void reseal(Bytes& f) {
  // Reads the counts of files, derived entries and blobs from the header. Two bytes of each are
  // enough for the small packs made here.
  const uint32_t F = f[12] | f[13] << 8, D = f[16] | f[17] << 8, B = f[20] | f[21] << 8;
  // The tables follow the 64-byte header with rows of 20, 28 and 48 bytes. For 2 files, 1 derived
  // entry and 3 blobs the digest lands at 64 + 40 + 28 + 144 = 276. It covers the bytes before it,
  // so without resealing a changed table would be refused for its digest and not for the rule
  // under test.
  const size_t at = 64 + 20 * F + 28 * D + 48 * B;
  const ResidentDigest d = sha(f.data(), at);
  std::memcpy(&f[at], d.data(), 32);
}

// Writes the value in little-endian order, the byte order in which reseal reads the counts.
void put32(Bytes& f, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) f[at + k] = uint8_t(v >> (8 * k));
}

// Sets the modification time back by whole hours, which gives the pruning test a clear order of
// age.
void age(const fs::path& p, int hours) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(hours));
}

}  // namespace

TEST_F(ResidentCacheTest, SecondPreparationReusesTheCacheFile) {
  const PSXResidentPack* built = req.prepare();
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(state(), "prepared");
  EXPECT_EQ(derive_calls, 2);
  // The tables are copied before the second preparation, so the comparison does not depend on
  // `built` staying valid after it.
  const auto files = built->files;
  const auto derived = built->derived;
  std::vector<uint64_t> offsets;
  for (const auto& b : built->blobs) offsets.push_back(b.offset);
  // 3000 bytes take two sectors, so 4096 bytes are compared: the file's own and the zeros that
  // fill its last sector.
  const Bytes a(psx_resident_file(built, 0, nullptr, nullptr), psx_resident_file(built, 0, nullptr, nullptr) + 4096);

  const fs::path path = cache_file();
  EXPECT_EQ(status_field(status_of(req.title, req.format), "path"), path.string());
  ASSERT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(path.parent_path(), cache / "TestTitle");
  // The name is the format and a dash, 32 characters, and the five of ".pack": 9 + 32 + 5 = 46.
  EXPECT_EQ(path.filename().string().size(), std::string("test-fmt-").size() + 32 + 5);
  // The 16 is the 5-byte derived entry with the 11 zero bytes that bring B.BIN's blob to the next
  // multiple of 16.
  EXPECT_EQ(fs::file_size(path), pack_file_bytes(2, 1, 3, 4096 + 16 + 2048));

  const PSXResidentPack* again = req.prepare();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(state(), "verified");
  EXPECT_EQ(derive_calls, 2) << "a pack read back does not derive again";
  EXPECT_FALSE(again->separate);
  ASSERT_EQ(again->files.size(), 2u);
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(again->files[i].lba, files[i].lba);
    EXPECT_EQ(again->files[i].bytes, files[i].bytes);
    EXPECT_EQ(again->files[i].stock, files[i].stock);
    EXPECT_EQ(again->files[i].blob, files[i].blob);
  }
  ASSERT_EQ(again->derived.size(), derived.size());
  EXPECT_EQ(again->derived[0].blob, derived[0].blob);
  for (size_t i = 0; i < offsets.size(); ++i) EXPECT_EQ(again->blobs[i].offset, offsets[i]) << "same layout";
  EXPECT_EQ(Bytes(psx_resident_file(again, 0, nullptr, nullptr), psx_resident_file(again, 0, nullptr, nullptr) + 4096), a);
  EXPECT_EQ(counter("resident.prepared"), 1u);
  EXPECT_EQ(counter("resident.verified"), 1u);
  EXPECT_EQ(counter("resident.cache_rejected"), 0u);
}

TEST_F(ResidentCacheTest, NoPlanMeansNoCacheFiles) {
  // An empty fingerprint stands for a program without a mod plan. Nothing is cached then, so both
  // preparations derive anew and the count reaches 2 x 2 = 4.
  g_fingerprint.clear();
  ASSERT_NE(req.prepare(), nullptr);
  ASSERT_NE(req.prepare(), nullptr);
  EXPECT_EQ(state(), "prepared (uncached: no mod plan)");
  EXPECT_EQ(status_field(status_of(req.title, req.format), "path"), "");
  EXPECT_FALSE(fs::exists(cache)) << "no cache folder is touched";
  EXPECT_EQ(derive_calls, 4);
}

TEST_F(ResidentCacheTest, WithoutAnyCacheFolderThePackStaysInMemory) {
  // All three variables are removed, because any one of them would supply a folder. The pack must
  // still be returned: a failed cache write is counted and shown in the state, but does not fail
  // the preparation.
  env.set("PSX_RESIDENT_CACHE", nullptr);
  env.set("XDG_CACHE_HOME", nullptr);
  env.set("HOME", nullptr);
  ASSERT_NE(req.prepare(), nullptr);
  EXPECT_EQ(state(), "prepared (memory only: no cache directory)");
  EXPECT_EQ(status_field(status_of(req.title, req.format), "path"), "");
  EXPECT_EQ(counter("resident.cache_write_failed"), 1u);
  EXPECT_EQ(counter("resident.prepared"), 1u);
}

TEST_F(ResidentCacheTest, CacheFolderRulesApplyInOrder) {
  struct Case {
    const char* what;
    const char* resident_cache;
    const char* root;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // An empty value counts as unset and passes to the next rule. The folder's shape also depends on
  // the rule: the title is added below PSX_RESIDENT_CACHE, "seamless" alone below the game cache
  // root, and both below the user's cache folder.
  const Case cases[] = {
      {"PSX_RESIDENT_CACHE first", "/rc", "/root", "/xdg", "/home", "/rc/T"},
      {"an empty PSX_RESIDENT_CACHE passes on", "", "/root", "/xdg", "/home", "/root/seamless"},
      {"the game cache root", nullptr, "/root", "/xdg", "/home", "/root/seamless"},
      {"the user's cache folder", nullptr, "", "/xdg", "/home", "/xdg/T/seamless"},
      {"an empty XDG_CACHE_HOME passes on", nullptr, "", "", "/home", "/home/.cache/T/seamless"},
      {"none", nullptr, "", "", "", nullptr},
  };
  for (const Case& c : cases) {
    env.set("PSX_RESIDENT_CACHE", c.resident_cache);
    env.set("XDG_CACHE_HOME", c.xdg);
    env.set("HOME", c.home);
    if (c.expected) {
      EXPECT_EQ(cache_directory("T", c.root), fs::path(c.expected)) << c.what;
    } else {
      try {
        cache_directory("T", c.root);
        // Reached when no exception came, which would mean that a folder was found where there
        // should be none.
        ADD_FAILURE() << c.what;
      } catch (const PackError& e) {
        EXPECT_STREQ(e.what(), "no cache directory");
      }
    }
  }
  // Through a preparation: the pack's record shows the path below the game cache root.
  env.set("PSX_RESIDENT_CACHE", nullptr);
  // The last case left XDG_CACHE_HOME and HOME empty, so the game cache root is the one rule that
  // can still give a folder.
  g_game_cache_root = dir / "game-cache";
  ASSERT_NE(req.prepare(), nullptr);
  EXPECT_EQ(state(), "prepared");
  EXPECT_EQ(fs::path(status_field(status_of(req.title, req.format), "path")).parent_path(), dir / "game-cache" / "seamless");
}

TEST_F(ResidentCacheTest, AFolderInTheCachePathCannotBePublished) {
  const fs::path path = cache_file();
  // A folder holding another folder sits where the cache file belongs. A file cannot be renamed
  // over it, so the write gets as far as the temporary file and fails in the last step.
  fs::create_directories(path / "inside");
  ASSERT_NE(req.prepare(), nullptr);
  EXPECT_EQ(state(), "prepared (memory only: cannot publish " + path.string() + ")");
  EXPECT_EQ(counter("resident.cache_write_failed"), 1u);
  EXPECT_EQ(counter("resident.cache_rejected"), 1u) << "something was at the cache path";
  for (const auto& e : fs::directory_iterator(path.parent_path()))
    EXPECT_NE(e.path().extension(), ".tmp") << "the temporary file is removed: " << e.path();
}

TEST_F(ResidentCacheTest, AnUnwritableFolderKeepsThePackInMemory) {
  fs::create_directories(cache);
  // A regular file has the name of the title's folder, so creating the folder fails before any
  // cache file is opened.
  disc_fixture::write_text(cache / "TestTitle", "a file where the folder should be");
  ASSERT_NE(req.prepare(), nullptr);
  const std::string s = state();
  // The rest of the text comes from the system and can differ, so the check covers the fixed start
  // and, below, the folder's name.
  EXPECT_EQ(s.rfind("prepared (memory only: ", 0), 0u) << s;
  EXPECT_NE(s.find("TestTitle"), std::string::npos) << "the folder creation's own message: " << s;
  EXPECT_EQ(counter("resident.cache_write_failed"), 1u);
}

TEST_F(ResidentCacheTest, AFileThatMovedOnTheDiscDropsTheCachedPack) {
  ASSERT_NE(req.prepare(), nullptr);
  // The contents stay the same and A.BIN moves from sector 24 to 80. The cache key has no disc
  // positions in it, so the old cache file is still found and has to be refused by comparing the
  // stored positions.
  write_disc(dir / "d.iso", {{"A.BIN", pattern_bytes(3000, 1), 80}, {"B.BIN", pattern_bytes(2048, 2)}});
  const PSXResidentPack* p = req.prepare();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(state(), "prepared");
  EXPECT_EQ(psx_resident_file_lba(p, 0), 80u);
  EXPECT_EQ(counter("resident.cache_rejected"), 1u);
  EXPECT_EQ(derive_calls, 4);

  // Removing the file separates the two reasons to rebuild: an absent file leaves the rejected
  // count at 1, and the preparation after it reads the newly written file.
  fs::remove(cache_file());
  ASSERT_NE(req.prepare(), nullptr);
  EXPECT_EQ(state(), "prepared");
  EXPECT_EQ(counter("resident.cache_rejected"), 1u) << "a missing cache file is not a rejected one";
  ASSERT_NE(req.prepare(), nullptr);
  EXPECT_EQ(state(), "verified");
}

TEST_F(ResidentCacheTest, PruneKeepsTheNewestFilesOfTheFormat) {
  ASSERT_NE(req.prepare(), nullptr);
  const fs::path current = cache_file(), folder = current.parent_path();
  std::vector<fs::path> older;
  for (int k = 0; k < 5; ++k) {
    // These names carry the format's prefix and the .pack ending, which makes them candidates for
    // pruning. Their ages run from 10 hours for old0 down to 6 for old4.
    older.push_back(folder / ("test-fmt-old" + std::to_string(k) + ".pack"));
    disc_fixture::write_text(older.back(), "x");
    age(older.back(), 10 - k);  // old0 is the oldest
  }
  // One file differs in its format and one in its ending. Both are far older than the candidates,
  // so they would be the first to go if pruning looked at age alone.
  const fs::path other_format = folder / "other-fmt-0.pack", other_ext = folder / "test-fmt-0.txt";
  disc_fixture::write_text(other_format, "x");
  disc_fixture::write_text(other_ext, "x");
  age(other_format, 100);
  age(other_ext, 100);
  age(current, 200);  // reuse makes it the newest again

  // This run reuses the cache file and still prunes. The reused file has to get its new time
  // before the pruning, or at 200 hours it would be dropped itself. Four files of the format
  // remain: this one and old2 to old4.
  ASSERT_NE(req.prepare(), nullptr);
  EXPECT_EQ(state(), "verified");
  EXPECT_GT(fs::last_write_time(current), fs::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_FALSE(fs::exists(older[0]));
  EXPECT_FALSE(fs::exists(older[1]));
  for (int k = 2; k < 5; ++k) EXPECT_TRUE(fs::exists(older[k])) << k;
  EXPECT_TRUE(fs::exists(current));
  EXPECT_TRUE(fs::exists(other_format));
  EXPECT_TRUE(fs::exists(other_ext));
}

TEST_F(ResidentCacheTest, DamagedCacheFilesAreCountedAndRebuilt) {
  ASSERT_NE(req.prepare(), nullptr);
  const fs::path path = cache_file();
  const Bytes good = disc_fixture::read_file(path);
  // 2 files, 1 derived, 3 blobs: tables at 64, 104, 132; digest at 276; data at 308 (A 4096, entry 5, gap, B).
  struct Case {
    const char* what;
    size_t at;
    bool used;
  };
  // The tables are not resealed here, so a changed table byte shows as a digest mismatch. The last
  // case hits byte 3 of the 11-byte gap, which belongs to no blob and is covered by no digest, so
  // the file is still used.
  const Case cases[] = {
      {"header: version", 8, false},      {"header: key", 40, false},
      {"file table: stock", 64 + 12, false}, {"derived table: tag", 104 + 10, false},
      {"blob table: reserved field", 132 + 12, false}, {"table digest", 276 + 5, false},
      {"a blob's bytes", 308 + 100, false}, {"a derived blob's bytes", 308 + 4096 + 2, false},
      {"the zero gap between blobs", 308 + 4096 + 5 + 3, true},
  };
  // The offsets in the table hold for exactly this layout, so the size is asserted before a byte
  // is changed.
  ASSERT_EQ(good.size(), 308u + 4096 + 16 + 2048);
  uint32_t rejected = 0;
  for (const Case& c : cases) {
    Bytes bad = good;
    bad[c.at] ^= 0x40;
    disc_fixture::write_file(path, bad);
    ASSERT_NE(req.prepare(), nullptr) << c.what;
    EXPECT_EQ(state(), c.used ? "verified" : "prepared") << c.what;
    if (!c.used) ++rejected;
    EXPECT_EQ(counter("resident.cache_rejected"), rejected) << c.what;
    if (!c.used) {
      // Equality with the first file shows that a rebuild gives the same bytes again, with nothing
      // such as a time stored in the file.
      EXPECT_EQ(disc_fixture::read_file(path), good) << c.what << ": the file is written anew";
    }
  }
}

TEST_F(ResidentCacheTest, ReaderRefusesMalformedFiles) {
  ASSERT_NE(req.prepare(), nullptr);
  const fs::path path = cache_file();
  const ResidentDigest key = cache_key(g_fingerprint, *req.spec());
  const Bytes good = disc_fixture::read_file(path);
  // The unchanged file is read first, so the refusals below can be laid to the change made and not
  // to the key or the file count.
  ASSERT_NE(read_pack_file(path, key, 2), nullptr);
  EXPECT_EQ(read_pack_file(path, key, 3), nullptr) << "another file count";
  EXPECT_EQ(read_pack_file(dir / "missing.pack", key, 2), nullptr);

  struct Case {
    const char* what;
    void (*change)(Bytes&);
    bool used;
  };
  // A file row holds its bytes at +4, its stored size at +8 and its blob number at +16. Two stored
  // sectors fit 2049 to 4096 bytes: 2048 would need one sector and 4097 three. In the last case
  // the counts of 0x40000000 times rows of 28 and 48 bytes both become 0 in 32 bits, so the sizes
  // have to be worked out in a wider type.
  const Case cases[] = {
      {"63 bytes", [](Bytes& f) { f.resize(63); }, false},
      {"one byte too long", [](Bytes& f) { f.push_back(0); }, false},
      {"one byte too short", [](Bytes& f) { f.pop_back(); }, false},
      {"stored 4096, bytes 2049", [](Bytes& f) { put32(f, 64 + 4, 2049); reseal(f); }, true},
      {"stored 4096, bytes 2048", [](Bytes& f) { put32(f, 64 + 4, 2048); reseal(f); }, false},
      {"stored 4096, bytes 4097", [](Bytes& f) { put32(f, 64 + 4, 4097); reseal(f); }, false},
      {"stored not a multiple of 2048", [](Bytes& f) { put32(f, 64 + 8, 4095); reseal(f); }, false},
      {"a file names a missing blob", [](Bytes& f) { put32(f, 64 + 16, 3); reseal(f); }, false},
      {"a derived entry names a missing file", [](Bytes& f) { put32(f, 104, 2); reseal(f); }, false},
      {"a blob past the data area", [](Bytes& f) { put32(f, 132 + 48, 8000); reseal(f); }, false},
      {"a blob offset not aligned (not checked)", [](Bytes& f) {
         // The derived blob moved one byte into its gap, its bytes and digest kept valid.
         const size_t data = 308;
         // Source and target overlap by four bytes, so this has to be memmove. The moved blob ends
         // at 4102, still before the next one at 4112.
         std::memmove(&f[data + 4097], &f[data + 4096], 5);
         f[data + 4096] = 0;
         // The second blob row starts at 132 + 48, and its first field is the offset into the data
         // area.
         put32(f, 132 + 48, 4097);
         reseal(f);
       }, true},
      {"counts that would wrap 32 bits", [](Bytes& f) { put32(f, 16, 0x40000000); put32(f, 20, 0x40000000); }, false},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.change(b);
    // The reader is called directly on a file outside the cache folder, so no rebuild can replace
    // a malformed file before it is judged.
    disc_fixture::write_file(dir / "t.pack", b);
    EXPECT_EQ(read_pack_file(dir / "t.pack", key, 2) != nullptr, c.used) << c.what;
  }
  // Larger than 2 GiB (sparse: nothing is written).
  disc_fixture::write_file(dir / "big.pack", good);
  fs::resize_file(dir / "big.pack", kPackLimit + 1);
  EXPECT_EQ(read_pack_file(dir / "big.pack", key, 2), nullptr);
}

TEST_F(ResidentCacheTest, APackTooLargeForItsFileIsNotWritten) {
  PSXResidentPack pack;
  PSXResidentSink sink;
  sink.pack = &pack;
  sink.file_count = 1;
  // After the blob the data area ends 16 bytes below the limit, but header, one file row, one blob
  // row and digest need 64 + 20 + 48 + 32 = 164 bytes more.
  pack.data_size = kPackLimit - 2048 - 16;  // the blob fits the data area, the file does not
  const Bytes b = pattern_bytes(2048, 1);
  pack.files.push_back({0, 2048, 2048, 0, add_blob(sink, b.data(), 2048)});
  const fs::path path = cache / "x" / "test-fmt-0.pack";
  try {
    write_pack_file(pack, path, ResidentDigest{}, "test-fmt", 3);
    ADD_FAILURE() << "written";
  } catch (const PackError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cache file would be too large (" + std::to_string(pack_file_bytes(1, 0, 1, pack.data_size)) + " bytes)");
  }
  // The size has to be checked before the folders are made, so a refused pack leaves no trace on
  // disk.
  EXPECT_FALSE(fs::exists(cache)) << "nothing is created";
}
