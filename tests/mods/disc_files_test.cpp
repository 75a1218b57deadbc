// The disc's files as plugins and the resident pack see them: replacements made from an activation callback, read
// back through the plugin calls and through the real disc reader (the title's road); the path lookup and its
// malformed records; whole-file reads with their buffers, progress and failure reasons; the image the reads choose
// with a disc roster and a derived disc; and the plan's disc guard switching every read off. Raw MODE2 images built
// here.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "disc/disc_fixture.h"
#include "disc/iso_flat.h"
#include "disc/iso_reader.h"
#include "mods/mod_disc_files.h"
#include "mods/mod_plan_apply.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "plugin_plan.h"
#include "resolve_fixture.h"
#include "support/test_tmp.h"

// Resolves paths on a small image and compares the bytes that come back before and after a plugin
// replaces files. A case hands its calls to activate, which runs them as the callback of
// "files.plugin", and then checks read_file, the lookup calls and the directory record that
// iso_read_sector returns. Cases needing another layout overwrite the image or point the runtime
// at a different one. The runtime state, the mounted-disc resolver and the progress hook are
// global, so TearDown puts them back.
extern "C" void mod_runtime_activate_plugins(void);

using TovrikV4::ModResolution;
using TovrikV4::runtime_mods;
using resolve_test::write_bytes;
namespace df = disc_fixture;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// What the activation callback of "files.plugin" does in the running case.
std::function<void()> g_on_activation;
// Registration takes a plain function, so the action of each case is reached through
// g_on_activation; when that is empty, activation does nothing here.
void run_on_activation() {
  if (g_on_activation) g_on_activation();
}

// The shift binds tighter than the XOR: for i = 1 and seed 1, (131 + 17) >> 3 = 18, and 18 ^ 1 =
// 19. Equal arguments give equal bytes, so expected contents can be built again.
Bytes numbered(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 131 + seed * 17) >> 3 ^ i);
  return b;
}

// The CD-ROM EDC written out bit by bit, as a reference for the runtime's table.
uint32_t reference_edc(const uint8_t* p, size_t n) {
  // Starts from 0, takes each byte's lowest bit first and applies no final XOR.
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    v ^= p[i];
    for (int b = 0; b < 8; ++b) v = (v >> 1) ^ ((v & 1) ? 0xD8018001u : 0u);
  }
  return v;
}

// The top byte is made unsigned before its shift, since 0x80 or more shifted by 24 does not fit an
// int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint32_t be32(const uint8_t* p) { return p[3] | p[2] << 8 | p[1] << 16 | uint32_t(p[0]) << 24; }

// The offset of the record named `name` (as stored, ";1" included) in a directory sector, or -1.
int record_at(const uint8_t* sector, const std::string& name) {
  // A length byte of 0 ends the records, and it would also keep the loop on the spot. The name's
  // length is at byte 32 and the name at 33. The sector must be well formed, as no record is
  // checked against its end.
  for (uint32_t off = 0; off < 2048 && sector[off];) {
    if (sector[off + 32] == name.size() && !std::memcmp(sector + off + 33, name.data(), name.size())) return int(off);
    off += sector[off];
  }
  return -1;
}

// 5000 bytes take three sectors, the last holding 5000 - 4096 = 904 of them; 100 bytes take one.
const Bytes kB = numbered(5000, 1), kC = numbered(100, 2);

struct DiscFiles : ::testing::Test {
  fs::path dir = tovrik_test_dir();
  fs::path bin = dir / "files.bin";
  Bytes user;  // the image's user data; LBA 19 is the directory A

  void SetUp() override {
    static const bool registered = psx_mod_register_activation_plugin("files.plugin", run_on_activation) == 1;
    ASSERT_TRUE(registered);
    user = df::iso_image({{"A/B.BIN", kB}, {"C.BIN", kC}});
    write_disc(bin, user);
    TovrikV4::RuntimeMods& m = mods_test::plan_with_plugin("files.plugin", "files.package");
    m.source_disc_path = bin;
    mod_runtime_enable_disc_patches();
  }
  void TearDown() override {
    // Cleared first, so the activation below cannot run a case's action again.
    g_on_activation = nullptr;
    TovrikV4::RuntimeMods& m = runtime_mods();
    m.plan = ModResolution{};
    mod_runtime_activate_plugins();
    // Built again from the empty plan, because a case may have indexed disc writes of its own.
    TovrikV4::build_disc_index();
    m.initialized = false;
    m.disc_patches_enabled = false;
    // A failed guard sets this, and every read of the next case would fail if it stayed set.
    m.disc_overlay_disabled = false;
    m.source_disc_path.clear();
    m.derived_disc_path.clear();
    TovrikV4::mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    TovrikV4::mod_runtime_set_progress_hook(nullptr);
  }
  static void write_disc(const fs::path& p, const Bytes& user_data) { write_bytes(p, df::raw_sectors(user_data, 0, 2)); }
  uint32_t disc_sectors() const { return uint32_t(user.size() / 2048); }
  // The action runs before this returns, so it may capture the caller's locals by reference. Every
  // activation rebuilds the appended lists, so replacements from an earlier call are gone after
  // the next one.
  void activate(std::function<void()> action) {
    g_on_activation = std::move(action);
    mod_runtime_activate_plugins();
    g_on_activation = nullptr;
  }
  // Asks for the size with a null buffer, then reads into a buffer of exactly that size. A failure
  // gives an empty result, so a file of 0 bytes would look the same.
  static Bytes read_file(const char* path) {
    uint32_t n = 0;
    if (!psx_mod_read_disc_file(path, nullptr, 0, &n)) return {};
    Bytes out(n);
    if (!psx_mod_read_disc_file(path, out.data(), n, &n)) return {};
    EXPECT_EQ(n, out.size());
    return out;
  }
};

}  // namespace

TEST_F(DiscFiles, ReplacedFilesReadBackAndReachTheTitle) {
  // One byte more than a sector holds, so the second sector carries a single byte of the file.
  const Bytes b2 = numbered(2049, 3);
  const uint8_t one = 0x5A;
  int results[2] = {-1, -1};
  uint32_t lbas[2] = {9, 9};
  activate([&] {
    results[0] = psx_mod_replace_disc_file("A/B.BIN", b2.data(), uint32_t(b2.size()), &lbas[0]);
    results[1] = psx_mod_replace_disc_file("C.BIN", &one, 1, &lbas[1]);
  });
  ASSERT_EQ(results[0], 1);
  ASSERT_EQ(results[1], 1);
  const uint32_t s = disc_sectors();
  EXPECT_EQ(lbas[0], s) << "behind the disc";
  EXPECT_EQ(lbas[1], s + 2) << "2049 bytes take two sectors";
  const TovrikV4::RuntimeMods& m = runtime_mods();
  ASSERT_EQ(m.file_images.size(), 2u);
  EXPECT_EQ(m.file_images[0].size(), 2u * 2336);
  EXPECT_EQ(m.file_images[1].size(), 2336u) << "1 byte takes one sector";
  EXPECT_EQ(m.extent_base, s);

  // The sectors: data subheader twice, the bytes, zeros after the file's end, the EDC, a zero ECC area.
  const uint8_t* second = m.file_images[0].data() + 2336;
  EXPECT_EQ(second[2], 0x08);
  EXPECT_EQ(second[6], 0x08);
  EXPECT_EQ(second[8], b2[2048]);
  // User data fills bytes 8 to 2055: one byte of the file, then 2047 zeros. The EDC is at 2056 to
  // 2059 and the ECC area takes the remaining 276.
  EXPECT_EQ(Bytes(second + 9, second + 2056), Bytes(2047, 0));
  EXPECT_EQ(Bytes(second + 2060, second + 2336), Bytes(276, 0));
  // The EDC covers the 2056 bytes in front of it, subheader included, and is stored little-endian.
  for (const Bytes& image : m.file_images)
    for (size_t k = 0; k < image.size(); k += 2336)
      EXPECT_EQ(le32(image.data() + k + 2056), reference_edc(image.data() + k, 2056)) << k;

  EXPECT_EQ(read_file("A/B.BIN"), b2);
  EXPECT_EQ(read_file("C.BIN"), Bytes{one});
  uint32_t lba = 0, size = 0;
  ASSERT_EQ(psx_mod_disc_file_extent("A/B.BIN", &lba, &size), 1);
  EXPECT_EQ(lba, s);
  EXPECT_EQ(size, 2049u);

  // The title's road: the disc reader serves the rewritten record and the appended sectors.
  void* h = iso_open(bin.string().c_str());
  ASSERT_NE(h, nullptr);
  uint8_t sector[2048];
  ASSERT_EQ(iso_read_sector(h, 19, sector, sizeof sector), 1);
  const int at = record_at(sector, "B.BIN;1");
  ASSERT_GE(at, 0);
  // ISO9660 stores these numbers twice, little-endian and then big-endian: the LBA at 2 and 6, the
  // size at 10 and 14. Both copies have to change, since a program may read either.
  EXPECT_EQ(le32(sector + at + 2), s);
  EXPECT_EQ(be32(sector + at + 6), s);
  EXPECT_EQ(le32(sector + at + 10), 2049u);
  EXPECT_EQ(be32(sector + at + 14), 2049u);
  ASSERT_EQ(iso_read_sector(h, int32_t(s), sector, sizeof sector), 1);
  EXPECT_EQ(Bytes(sector, sector + 2048), Bytes(b2.begin(), b2.begin() + 2048));
  EXPECT_EQ(iso_sector_count(h), s + 3);
  iso_close(h);
}

TEST_F(DiscFiles, ReplacingTwiceKeepsOnePatchAndTheLaterVersion) {
  const Bytes v1 = numbered(3000, 4), v2 = numbered(700, 5);
  uint32_t lba1 = 0, lba2 = 0;
  activate([&] {
    EXPECT_EQ(psx_mod_replace_disc_file("A/B.BIN", v1.data(), uint32_t(v1.size()), &lba1), 1);
    // The other spelling names the same file, so it has to take over the first patch instead of
    // adding a second.
    EXPECT_EQ(psx_mod_replace_disc_file("a/b.bin", v2.data(), uint32_t(v2.size()), &lba2), 1);
  });
  // The 3000 bytes of the first version took two sectors; the second version goes behind them and
  // does not reuse them.
  EXPECT_EQ(lba2, lba1 + 2);
  EXPECT_EQ(runtime_mods().file_patches.size(), 1u);
  EXPECT_EQ(runtime_mods().disc_extents.size(), 2u) << "the first version's sectors stay, unreferenced";
  EXPECT_EQ(read_file("A/B.BIN"), v2);
  void* h = iso_open(bin.string().c_str());
  ASSERT_NE(h, nullptr);
  uint8_t sector[2048];
  ASSERT_EQ(iso_read_sector(h, 19, sector, sizeof sector), 1);
  EXPECT_EQ(le32(sector + record_at(sector, "B.BIN;1") + 2), lba2);
  iso_close(h);

  // Refusals: outside activation, a directory, a missing file, no bytes.
  uint32_t lba = 7;
  EXPECT_EQ(psx_mod_replace_disc_file("C.BIN", v1.data(), 1, &lba), 0);
  EXPECT_EQ(lba, 0u);
  int refused[4] = {-1, -1, -1, -1};
  activate([&] {
    refused[0] = psx_mod_replace_disc_file("A", v1.data(), 1, &lba);
    refused[1] = psx_mod_replace_disc_file("A/NONE.BIN", v1.data(), 1, &lba);
    refused[2] = psx_mod_replace_disc_file("C.BIN", v1.data(), 0, &lba);
    refused[3] = psx_mod_replace_disc_file("C.BIN", nullptr, 1, &lba);
  });
  // The OR is 0 only if all four results are 0, so a leftover -1 or an accepted call would show.
  EXPECT_EQ(refused[0] | refused[1] | refused[2] | refused[3], 0);
  EXPECT_TRUE(runtime_mods().disc_extents.empty()) << "activation rebuilds the lists from nothing";
  EXPECT_EQ(read_file("A/B.BIN"), kB);
}

TEST_F(DiscFiles, PathLookup) {
  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open(bin.string()));
  uint32_t want_lba = 0, want_size = 0, lba = 0, size = 0;
  bool dir = true;
  ASSERT_TRUE(TovrikV4::find_effective_file(reader, "A/B.BIN", &want_lba, &want_size, &dir, nullptr));
  EXPECT_FALSE(dir);
  EXPECT_EQ(want_size, kB.size());
  // Either slash separates, empty parts are skipped and case does not matter.
  for (const char* path : {"\\A\\B.BIN", "a//b.bin", "A/B.BIN/", "/a\\B.bin"}) {
    EXPECT_TRUE(TovrikV4::find_effective_file(reader, path, &lba, &size, &dir, nullptr)) << path;
    EXPECT_EQ(lba, want_lba) << path;
  }
  // The stored B.BIN;1 is compared as B.BIN, while the requested name keeps its suffix, so the two
  // differ.
  EXPECT_FALSE(TovrikV4::find_effective_file(reader, "A/B.BIN;1", &lba, &size, &dir, nullptr))
      << "only the record's version suffix is cut";
  EXPECT_FALSE(TovrikV4::find_effective_file(reader, "C.BIN/X", &lba, &size, &dir, nullptr)) << "through a file";
  EXPECT_TRUE(TovrikV4::find_effective_file(reader, "//", &lba, &size, &dir, nullptr));
  EXPECT_TRUE(dir) << "only separators: the root";
  EXPECT_EQ(lba, 18u);

  // Malformed records in A's sector make the lookup fail rather than skip the sector.
  struct Case {
    const char* why;
    // Receives the directory sector of A. A record has 33 fixed bytes and at least one of name, so
    // 33 is too short, and a name of 40 needs a record of at least 73.
    std::function<void(uint8_t*)> damage;
  } cases[] = {
      {"a record of 33 bytes", [](uint8_t* s) { s[0] = 33; }},
      {"a name longer than its record", [](uint8_t* s) { s[32] = 40; }},
      {"a record running past 2048",
       [](uint8_t* s) {
         std::memset(s, 0, 2048);
         uint32_t off = 0;
         // Eight valid records of 255 bytes fill 0 to 2039. The one at 2040 has 8 bytes left in
         // the sector, but its length of 34 would take it to 2074.
         for (; off + 255 <= 2048 - 8; off += 255) {
           s[off] = 255;
           s[off + 32] = 1;
           s[off + 33] = 'Q';
         }
         s[off] = 34;  // its name would lie in the next sector
       }},
  };
  for (const Case& c : cases) {
    Bytes damaged = user;
    c.damage(&damaged[19 * 2048]);
    write_disc(bin, damaged);
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(bin.string()));
    EXPECT_FALSE(TovrikV4::find_effective_file(r, "A/B.BIN", &lba, &size, &dir, nullptr)) << c.why;
    // The record of C.BIN is in the undamaged root sector, so only lookups through A may fail.
    EXPECT_TRUE(TovrikV4::find_effective_file(r, "C.BIN", &lba, &size, &dir, nullptr)) << c.why << ": the root";
  }
}

namespace {
int g_progress_calls = 0;
void count_progress() { ++g_progress_calls; }
}  // namespace

TEST_F(DiscFiles, WholeFileReads) {
  Bytes out(kB.size() - 1, 0xEE);
  uint32_t n = 9;
  EXPECT_EQ(psx_mod_read_disc_file("A/B.BIN", out.data(), uint32_t(out.size()), &n), 0) << "one byte short";
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(out, Bytes(kB.size() - 1, 0xEE)) << "nothing read";
  // A null buffer asks for the size only when the capacity is 0 as well; with a capacity of 8 the
  // same call is refused.
  EXPECT_EQ(psx_mod_read_disc_file("A/B.BIN", nullptr, 0, &n), 1);
  EXPECT_EQ(n, kB.size());
  EXPECT_EQ(psx_mod_read_disc_file("A/B.BIN", nullptr, 8, &n), 0);
  EXPECT_EQ(psx_mod_read_disc_file("A", nullptr, 0, &n), 0) << "a directory";
  EXPECT_EQ(psx_mod_read_disc_file("", nullptr, 0, &n), 0);

  // 4 MiB: the progress hook at 0, at 2 MiB and once at the end.
  const Bytes big = numbered(4u << 20, 6);
  user = df::iso_image({{"BIG.BIN", big}});
  write_disc(bin, user);
  TovrikV4::mod_runtime_set_progress_hook(count_progress);
  g_progress_calls = 0;
  EXPECT_EQ(read_file("BIG.BIN"), big);
  // read_file makes two calls, and the size query adds nothing to the count, so the three come
  // from the read itself.
  EXPECT_EQ(g_progress_calls, 3);
}

TEST_F(DiscFiles, SectorReadsGiveTheirReasons) {
  // BAD.BIN's record points past the disc.
  Bytes damaged = df::iso_image({{"A/B.BIN", kB}, {"BAD.BIN", kC}});
  const int at = record_at(&damaged[18 * 2048], "BAD.BIN;1");
  ASSERT_GE(at, 0);
  // Only the LBA field at byte 2 of the record moves. The name and the size stay, so the lookup
  // succeeds and the failure comes from reading the sector.
  df::put733(&damaged[18 * 2048 + size_t(at) + 2], 5000);
  write_disc(bin, damaged);
  struct Case {
    const char* why;
    fs::path disc;
    const char* name;
    // 0 sets no limit. 4999 refuses the 5000 bytes of A/B.BIN, and the call after the loop accepts
    // them with exactly 5000.
    uint32_t max;
    std::string error;
  } cases[] = {
      {"no disc", {}, "A/B.BIN", 0, "A/B.BIN: no disc mounted"},
      {"missing image", dir / "none.bin", "A/B.BIN", 0, "A/B.BIN: cannot open disc"},
      {"missing file", bin, "A/X.BIN", 0, "A/X.BIN: not found on the disc"},
      {"a directory", bin, "A", 0, "A: not found on the disc"},
      {"above the maximum", bin, "A/B.BIN", 4999, "A/B.BIN: unsupported size 5000"},
      {"past the disc", bin, "BAD.BIN", 0, "BAD.BIN: unreadable sector 5000"},
  };
  for (const Case& c : cases) {
    runtime_mods().source_disc_path = c.disc;
    // Filled beforehand, so the check after the call shows that a failure clears every output.
    Bytes out = {1, 2, 3};
    uint32_t lba = 1, size = 1;
    std::string error;
    EXPECT_FALSE(TovrikV4::mod_runtime_read_disc_file_sectors(c.name, c.max, out, lba, size, &error)) << c.why;
    EXPECT_EQ(error, c.error) << c.why;
    EXPECT_TRUE(out.empty() && lba == 0 && size == 0) << c.why;
  }
  runtime_mods().source_disc_path = bin;
  Bytes out;
  uint32_t lba = 0, size = 0;
  ASSERT_TRUE(TovrikV4::mod_runtime_read_disc_file_sectors("A/B.BIN", 5000, out, lba, size, nullptr));
  // 5000 bytes round up to 6144, with zeros in the last 1144. `size` still gives the file's
  // length, so a caller has to cut the buffer by it.
  EXPECT_EQ(out.size(), 3u * 2048) << "whole sectors";
  EXPECT_EQ(size, 5000u);
  EXPECT_TRUE(std::equal(kB.begin(), kB.end(), out.begin()));
  EXPECT_EQ(Bytes(out.begin() + 5000, out.end()), Bytes(3 * 2048 - 5000, 0));
}

namespace {
std::string g_mounted;
// Points into g_mounted, so the result lasts only until that string is changed.
const char* mounted_path() { return g_mounted.c_str(); }
int mounted_index() { return g_mounted.find("other") != std::string::npos ? 2 : 1; }
}  // namespace

TEST_F(DiscFiles, ReadsFollowTheMountedDiscAndItsDerivedImage) {
  const fs::path derived = dir / "derived.bin", other = dir / "other.bin";
  const Bytes d = numbered(300, 7), o = numbered(400, 8);
  write_disc(derived, df::iso_image({{"A/B.BIN", d}}));
  write_disc(other, df::iso_image({{"A/B.BIN", o}}));
  runtime_mods().derived_disc_path = derived;
  EXPECT_EQ(read_file("A/B.BIN"), d) << "no resolver: the session disc, derived";
  TovrikV4::mod_runtime_set_mounted_disc_resolver(mounted_path, mounted_index);
  // The text differs from source_disc_path but names the same file, so the derived image still has
  // to be chosen.
  g_mounted = (dir / "." / "files.bin").string();  // the source disc under another spelling
  EXPECT_EQ(read_file("A/B.BIN"), d);
  EXPECT_EQ(psx_mod_mounted_disc(), 1);
  // A disc other than the source is read as it is, without the derived image.
  g_mounted = other.string();
  EXPECT_EQ(read_file("A/B.BIN"), o);
  EXPECT_EQ(psx_mod_mounted_disc(), 2);
  // Once a resolver is set, an empty path means that no disc is mounted, and reads do not fall
  // back to the source image.
  g_mounted.clear();
  EXPECT_EQ(read_file("A/B.BIN"), Bytes{}) << "nothing mounted";
}

TEST_F(DiscFiles, AFailedGuardSwitchesEveryReadOff) {
  // A guarded write on C.BIN's sector whose expected bytes the disc does not hold.
  PS1::ISOReader reader;
  ASSERT_TRUE(reader.Open(bin.string()));
  uint32_t c_lba = 0, size = 0;
  bool dir = false;
  ASSERT_TRUE(TovrikV4::find_effective_file(reader, "C.BIN", &c_lba, &size, &dir, nullptr));
  ModResolution::Write w;
  w.target = TovrikV4::ModPatchTarget::disc_user;
  // Addresses of this target count user data only, 2048 bytes to a sector, so this is the first
  // byte of C.BIN.
  w.address = uint64_t(c_lba) * 2048;
  // One bit away from what the disc holds, so the guard cannot match.
  w.expected = {uint8_t(kC[0] ^ 1)};
  w.replacement = {0};
  runtime_mods().plan.writes = {w};
  // The write was put into the plan after setup, so the index has to be rebuilt before a read can
  // meet it.
  TovrikV4::build_disc_index();
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_file("C.BIN"), Bytes{});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("expected-byte guard failed"), std::string::npos) << err;
  EXPECT_TRUE(runtime_mods().disc_overlay_disabled);
  uint32_t lba = 0;
  // A/B.BIN does not touch the guarded sector, yet it fails too: after one mismatch the whole disc
  // is switched off, not just the file concerned.
  EXPECT_EQ(psx_mod_disc_file_extent("A/B.BIN", &lba, &size), 0);
  EXPECT_EQ(read_file("A/B.BIN"), Bytes{});
  uint8_t s[2048];
  // Sector 16 is the ISO9660 volume descriptor. It is refused even through a reader that was
  // opened before the guard failed.
  EXPECT_FALSE(TovrikV4::read_effective_user_sector(reader, 16, s));
}

TEST_F(DiscFiles, ReadSessionsShareOneReaderPerThread) {
  TovrikV4::ModDiscReadSessionState& st = TovrikV4::mod_disc_read_session_state();
  {
    TovrikV4::ModDiscReadSession outer;
    // The first read inside the session opens the reader that the later calls share.
    EXPECT_EQ(read_file("A/B.BIN"), kB);
    const PS1::ISOReader* shared = st.cached_reader.get();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(st.cached_path, bin.string());
    {
      TovrikV4::ModDiscReadSession inner;
      uint32_t lba = 0, size = 0;
      EXPECT_EQ(psx_mod_disc_file_extent("C.BIN", &lba, &size), 1);
      EXPECT_EQ(st.cached_reader.get(), shared);
    }
    // Ending the inner session only lowers the depth; the reader and its path are dropped when the
    // outermost one ends.
    EXPECT_EQ(st.depth, 1u);
  }
  EXPECT_EQ(st.depth, 0u);
  EXPECT_EQ(st.cached_reader, nullptr);
  EXPECT_TRUE(st.cached_path.empty());
}
