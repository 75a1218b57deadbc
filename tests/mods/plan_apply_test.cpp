// Applying a committed plan: guarded disc writes and overlays seen through the real flat disc interface
// (iso_read_sector / iso_read_raw_sector over a test-built MODE2/2352 image), and the memory side after a savestate
// restore (guards over title and replaced bytes, the plugins' savestate callbacks and their call context).
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "core/psx_memory.h"
#include "disc/disc_fixture.h"
#include "disc/iso_flat.h"
#include "mods/mod_plan_apply.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "resolve_fixture.h"

using namespace TovrikV4;
using namespace resolve_test;
namespace df = disc_fixture;

namespace {

constexpr uint32_t kForm2Lba = 30;

using Write = ModResolution::Write;

// The address is one flat number: sector times sector size plus the offset, with 2048 bytes per
// sector for disc_user and 2352 for disc_raw. So 20 * 2048 + 2040 is byte 2040 of LBA 20's user
// data. The restore tests pass a guest address here with main_exe instead.
Write disc_write(ModPatchTarget target, uint64_t address, Bytes expected, Bytes replacement) {
  Write w;
  w.target = target;
  w.address = address;
  w.expected = std::move(expected);
  w.replacement = std::move(replacement);
  return w;
}

// A started session over a 40-sector raw MODE2/2352 image (sector 30 is Form 2) opened through the flat interface;
// plans are installed by hand.
struct SectorFixture {
  // Declaration order matters here: raw is built from user and bin from s, and members are
  // initialised in the order they are declared.
  Scratch s;
  Bytes user = df::iso_user_sectors(40);
  Bytes raw = df::raw_sectors(user, 0, 2);
  fs::path bin = s.dir / "disc.bin";
  void* h = nullptr;

  SectorFixture() {
    // Sector 30 is replaced in raw alone. For that LBA user no longer matches the image, so a test
    // that needs its stock bytes must take them from raw.
    Bytes payload(2328, 0x5A);
    const Bytes form2 = df::mode2_sector(kForm2Lba, 1, 0, 0x20, 0, payload.data(), payload.size());
    std::copy(form2.begin(), form2.end(), raw.begin() + kForm2Lba * 2352);
    // The image has to be complete on the host before the session and the flat interface are given
    // its path, and nothing here writes it again afterwards.
    write_bytes(bin, raw);
    std::string error;
    EXPECT_TRUE(mod_runtime_initialize(s.root, kGame, 0x80010000u, bin, &error)) << error;
    h = iso_open(bin.c_str());
    EXPECT_NE(h, nullptr);
  }
  // The handle is closed in the destructor body, which runs before the members, and with them the
  // scratch directory object, are destroyed.
  ~SectorFixture() { iso_close(h); }

  // Expected bytes come from the vectors in memory, not from a read through h, so an active plan
  // can't leak into what a test compares against. The offset and length must stay inside the
  // image; nothing checks them.
  Bytes stock_user(uint32_t lba, uint32_t offset, uint32_t n) const {
    return Bytes(user.begin() + lba * 2048 + offset, user.begin() + lba * 2048 + offset + n);
  }
  Bytes stock_raw(uint32_t lba) const { return Bytes(raw.begin() + lba * 2352, raw.begin() + (lba + 1) * 2352); }
  // Replaces the whole plan, then indexes it, then switches the disc side on. Anything put into
  // the plan earlier, plugins included, is lost. The fingerprint of 64 'a' characters is there to
  // be recognised in the log lines the tests compare.
  void install(std::vector<Write> writes, std::vector<ModResolution::Overlay> overlays = {}) {
    RuntimeMods& m = runtime_mods();
    m.plan = ModResolution{};
    m.plan.ok = true;
    m.plan.fingerprint = std::string(64, 'a');
    m.plan.writes = std::move(writes);
    m.plan.overlays = std::move(overlays);
    build_disc_index();
    mod_runtime_enable_disc_patches();
  }
  // A failed read is recorded but the buffer is still returned, zero-filled as constructed, so the
  // caller's comparison usually fails as well.
  Bytes read(uint32_t lba) const {
    Bytes b(2048);
    EXPECT_EQ(iso_read_sector(h, int32_t(lba), b.data(), 2048), 1);
    return b;
  }
  Bytes read_raw(uint32_t lba) const {
    Bytes b(2352);
    EXPECT_EQ(iso_read_raw_sector(h, int32_t(lba), b.data(), 2352), 1);
    return b;
  }
};

// The sector is taken by value, so the caller's copy stays stock. offset + bytes.size() must not
// exceed the sector, since nothing is grown.
Bytes stock_after(Bytes sector, uint32_t offset, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), sector.begin() + offset);
  return sector;
}

}  // namespace

TEST(ModDiscPatches, WritesInsideOneSectorOnly) {
  SectorFixture f;
  const Bytes x(16, 0xEE);
  // The first write covers bytes 2040 to 2055, eight past the end of a 2048-byte sector. The
  // second covers 2032 to 2047 and ends exactly on the boundary.
  Bytes across = f.stock_user(20, 2040, 8);
  across.resize(16, f.user[21 * 2048]);  // what a reader of both sectors would find, so only the bound refuses it
  f.install({disc_write(ModPatchTarget::disc_user, 20 * 2048 + 2040, across, Bytes(16, 0xEE)),
             disc_write(ModPatchTarget::disc_user, 21 * 2048 + 2032, f.stock_user(21, 2032, 16), x)});
  EXPECT_EQ(f.read(20), f.stock_user(20, 0, 2048)) << "16 bytes at 2040 run past the sector: ignored";
  EXPECT_EQ(f.read(21), stock_after(f.stock_user(21, 0, 2048), 2032, x)) << "at 2032 they fit";
  // In a raw MODE2 sector the user data starts after 12 sync, 4 header and 8 subheader bytes, so
  // user offset 2032 is raw offset 24 + 2032 = 2056.
  const Bytes raw21 = f.read_raw(21);
  EXPECT_EQ(Bytes(raw21.begin() + 24 + 2032, raw21.begin() + 24 + 2048), x) << "a raw Form 1 read gets it too";
}

TEST(ModDiscPatches, AFailedGuardWritesNothingAndSwitchesTheDiscSideOff) {
  SectorFixture f;
  const Bytes good = f.stock_user(21, 100, 4);
  // Three writes over two sectors: LBA 20 has one whose guard matches, while LBA 21 has a matching
  // one at 100 and a failing one at 300. The matching write comes first, so applying writes one by
  // one as their guards pass would leave 0x11 bytes behind.
  f.install({disc_write(ModPatchTarget::disc_user, 20 * 2048 + 8, f.stock_user(20, 8, 4), Bytes(4, 0x77)),
             disc_write(ModPatchTarget::disc_user, 21 * 2048 + 100, good, Bytes(4, 0x11)),
             disc_write(ModPatchTarget::disc_user, 21 * 2048 + 300, Bytes(4, 0xFE), Bytes(4, 0x22))});
  // This read must come before the failing one. It shows the patch in place, which gives the
  // unpatched read of the same sector at the end its meaning.
  EXPECT_EQ(f.read(20), stock_after(f.stock_user(20, 0, 2048), 8, Bytes(4, 0x77)));
  testing::internal::CaptureStderr();
  EXPECT_EQ(f.read(21), f.stock_user(21, 0, 2048)) << "neither write of the sector";
  const std::string err = testing::internal::GetCapturedStderr();
  // The whole text is compared, so the rejection has to be reported exactly once, with the sector
  // and the offset inside its user data.
  EXPECT_EQ(err, "tovrik: disc mod plan " + std::string(64, 'a') +
                     " rejected at LBA 21+300 (expected-byte guard failed; disc overlay disabled)\n");
  EXPECT_TRUE(runtime_mods().disc_overlay_disabled);
  EXPECT_EQ(f.read(20), f.stock_user(20, 0, 2048)) << "later reads are unpatched";
}

TEST(ModDiscPatches, ARawReadWhoseUserGuardFailsIsHandedOutAsRead) {
  SectorFixture f;
  // Raw offset 2100 lies behind the user data, which ends at raw byte 2071, so the two writes
  // don't overlap. The raw guard holds, being copied from the image, and the user guard at offset
  // 10 fails.
  f.install({disc_write(ModPatchTarget::disc_raw, 22 * 2352 + 2100, Bytes(f.raw.begin() + 22 * 2352 + 2100,
                                                                          f.raw.begin() + 22 * 2352 + 2104),
                        Bytes(4, 0x33)),
             disc_write(ModPatchTarget::disc_user, 22 * 2048 + 10, Bytes(2, 0xFD), Bytes(2, 0x44))});
  testing::internal::CaptureStderr();
  EXPECT_EQ(f.read_raw(22), f.stock_raw(22)) << "the raw write made before the user guard failed is not handed out";
  EXPECT_NE(testing::internal::GetCapturedStderr().find("rejected at LBA 22+10"), std::string::npos);
}

TEST(ModDiscPatches, OverlaysAcrossSectorsFieldsAndForm2) {
  SectorFixture f;
  Bytes payload(5000);
  // Since 31 is odd, any 256 consecutive bytes of this pattern are all different, and an overlay
  // placed a few bytes off would not compare equal.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 31 + 7);
  // A write made of fields instead of one replacement: the guard bytes span offsets 40 to 47,
  // while the fields give two bytes at +0 and two at +6, which are sector offsets 40-41 and 46-47.
  Write fields = disc_write(ModPatchTarget::disc_user, 25 * 2048 + 40, f.stock_user(25, 40, 8), Bytes(8, 0x99));
  fields.replacement.clear();
  fields.fields = {{0, {0xA1, 0xA2}}, {6, {0xB1, 0xB2}}};
  const Bytes raw_bytes(8, 0x66);
  const Write form2_raw = disc_write(ModPatchTarget::disc_raw, kForm2Lba * 2352 + 100,
                                     Bytes(f.raw.begin() + kForm2Lba * 2352 + 100,
                                           f.raw.begin() + kForm2Lba * 2352 + 108),
                                     raw_bytes);
  // User offset 100 would be raw offset 124, and the expected bytes are taken from there. The
  // guard would therefore match, and what keeps this write out is the sector's form and not a
  // mismatch. It also stays clear of the raw write at 100 to 107.
  const Write form2_user = disc_write(ModPatchTarget::disc_user, kForm2Lba * 2048 + 100,
                                      Bytes(f.raw.begin() + kForm2Lba * 2352 + 124,
                                            f.raw.begin() + kForm2Lba * 2352 + 132),
                                      Bytes(8, 0x55));
  // The 5000 overlay bytes start at offset 100 of LBA 20, so that sector takes 1948, LBA 21 takes
  // the next 2048, and LBA 22 takes the last 1004, in its bytes 0 to 1003.
  f.install({fields, form2_raw, form2_user},
            {{ModPatchTarget::disc_user, 20 * 2048 + 100, payload, "", "", "p", "f"}});

  EXPECT_EQ(f.read(24), f.stock_user(24, 0, 2048)) << "before the plan's sectors nothing changes";
  Bytes whole;
  // Joining the three reads lets one comparison cover both sector boundaries and the stock bytes
  // before and after the overlay.
  for (uint32_t lba = 20; lba <= 22; ++lba) {
    const Bytes s = f.read(lba);
    whole.insert(whole.end(), s.begin(), s.end());
  }
  Bytes expected = f.stock_user(20, 0, 3 * 2048);
  std::copy(payload.begin(), payload.end(), expected.begin() + 100);
  EXPECT_EQ(whole, expected) << "LBAs 20-22 carry the overlay";
  EXPECT_EQ(f.read(23), f.stock_user(23, 0, 2048));
  // LBA 21 is covered completely. Its share begins after the 1948 bytes that went to LBA 20 and
  // ends at 1948 + 2048 = 3996.
  const Bytes raw21 = f.read_raw(21);
  EXPECT_EQ(Bytes(raw21.begin() + 24, raw21.begin() + 2072), Bytes(payload.begin() + 1948, payload.begin() + 3996))
      << "a raw Form 1 read gets it at bytes 24-2071";
  // Sync, header and subheader are not user data, so a user overlay must leave them alone.
  EXPECT_EQ(Bytes(raw21.begin(), raw21.begin() + 24), Bytes(f.raw.begin() + 21 * 2352, f.raw.begin() + 21 * 2352 + 24));

  Bytes s25 = f.stock_user(25, 0, 2048);
  s25[40] = 0xA1, s25[41] = 0xA2, s25[46] = 0xB1, s25[47] = 0xB2;
  EXPECT_EQ(f.read(25), s25) << "bytes between fields stay the disc's";

  // Comparing all 2352 bytes also proves that the user write left nothing at raw 124 to 131.
  const Bytes raw30 = f.read_raw(kForm2Lba);
  EXPECT_EQ(raw30, stock_after(f.stock_raw(kForm2Lba), 100, raw_bytes)) << "Form 2: raw changes only";
}

TEST(ModDiscPatches, NothingBeforeTheySwitchOn) {
  SectorFixture f;
  f.install({disc_write(ModPatchTarget::disc_user, 20 * 2048, f.stock_user(20, 0, 4), Bytes(4, 1))});
  // install has just switched the patches on, so the flag is cleared after it. The plan and its
  // index stay in place.
  runtime_mods().disc_patches_enabled = false;
  EXPECT_EQ(f.read(20), f.stock_user(20, 0, 2048));
  Bytes direct = f.stock_user(20, 0, 2048);
  EXPECT_TRUE(patch_committed_disc_sector(20, 0, direct.data(), 2048)) << "the application step itself is on";
  EXPECT_EQ(Bytes(direct.begin(), direct.begin() + 4), Bytes(4, 1));
  // Switching on again is enough for the next read to be patched; the index is not rebuilt in
  // between.
  mod_runtime_enable_disc_patches();
  const Bytes after = f.read(20);
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 4), Bytes(4, 1));
}

// ---- Restore ----

namespace {

int g_savestate_calls = 0;
bool g_throw = false;
const ModResolution::Plugin* g_seen_plugin = nullptr;
// Counts the call and notes the running plugin before it throws, so a call that fails is still
// visible in both globals.
void savestate_cb() {
  ++g_savestate_calls;
  g_seen_plugin = runtime_mods().current_plugin;
  if (g_throw) throw std::runtime_error("plugin failed");
}
// Registered once, during static initialisation. The result is kept so that the fixture can check
// it inside a test, where a failure is reported.
const bool g_registered = mod_register_savestate_plugin("test.restore", savestate_cb);

constexpr uint32_t kAddr = 0x80020000u;

struct RestoreFixture : SectorFixture {
  Bytes title = {0x01, 0x02, 0x03, 0x04}, mod = {0xA0, 0xB0, 0xC0, 0xD0};
  // The callback's globals outlive a test, so they are reset here. The plugin goes in after
  // install, which would have discarded it, and boot_applied = false puts the session in the state
  // before the boot entry, where guards apply.
  RestoreFixture() {
    EXPECT_TRUE(g_registered);
    g_savestate_calls = 0;
    g_throw = false;
    g_seen_plugin = nullptr;
    Write w = disc_write(ModPatchTarget::main_exe, kAddr, title, mod);
    install({w});
    runtime_mods().plan.plugins.push_back({"test.restore", "p", "f"});
    runtime_mods().boot_applied = false;
  }
  void poke(const Bytes& b) {
    for (size_t i = 0; i < b.size(); ++i) psx_host_write_byte(kAddr + uint32_t(i), b[i]);
  }
  Bytes peek() const {
    Bytes b(4);
    for (size_t i = 0; i < 4; ++i) b[i] = uint8_t(psx_read_byte(kAddr + uint32_t(i)));
    return b;
  }
};

}  // namespace

TEST(ModRestore, GuardsBeforeTheBootEntry) {
  struct Case {
    const char* name;
    Bytes restored;  // what the restored state holds at the write
    bool passes;
  };
  const Bytes title = {0x01, 0x02, 0x03, 0x04}, mod = {0xA0, 0xB0, 0xC0, 0xD0};
  const std::vector<Case> cases = {
      {"a state saved before the mod applied", title, true},
      {"a state saved after it", mod, true},
      {"a mix of both", {0x01, 0xB0, 0x03, 0xD0}, true},
      {"other bytes", {0x01, 0x02, 0xEE, 0x04}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh fixture. A passing case sets boot_applied, and with that left on the
    // next restore would skip the guard under test.
    RestoreFixture f;
    f.poke(c.restored);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    mod_runtime_on_savestate_loaded();
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    const std::string fp(64, 'a');
    if (c.passes) {
      EXPECT_EQ(f.peek(), mod);
      EXPECT_EQ(out, "tovrik: reapplied mod plan " + fp + " after savestate restore\n");
      EXPECT_EQ(g_savestate_calls, 1);
      EXPECT_TRUE(runtime_mods().boot_applied);
    } else {
      // Bytes 0 and 1 match their guards and still stay unwritten: the failure at kAddr + 2 stops
      // the whole plan.
      EXPECT_EQ(f.peek(), c.restored) << "no write";
      EXPECT_EQ(err, "tovrik: mod plan " + fp + " rejected after savestate restore at 0x80020002 (expected-byte guard "
                     "failed)\n");
      EXPECT_EQ(g_savestate_calls, 0) << "no plugin call";
      EXPECT_FALSE(runtime_mods().boot_applied);
    }
  }
}

TEST(ModRestore, AfterTheBootEntryPluginsAndNetplayView) {
  RestoreFixture f;
  runtime_mods().boot_applied = true;
  // These bytes are neither the title's nor the replacement's, so before the boot entry this
  // restore would have been rejected.
  f.poke({0xEE, 0xEE, 0xEE, 0xEE});
  testing::internal::CaptureStdout();
  mod_runtime_on_savestate_loaded();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.peek(), f.mod) << "applied again without a guard";
  ASSERT_EQ(g_savestate_calls, 1);
  EXPECT_EQ(g_seen_plugin, &runtime_mods().plan.plugins[0]) << "the callback runs as its plugin";
  EXPECT_EQ(runtime_mods().current_plugin, nullptr);

  g_throw = true;
  testing::internal::CaptureStdout();
  EXPECT_THROW(mod_runtime_on_savestate_loaded(), std::runtime_error);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(runtime_mods().current_plugin, nullptr) << "a throwing callback leaves the context as it was";
  g_throw = false;

  runtime_mods().netplay_view_plan = true;
  // Title bytes would pass a guard and would be replaced by an ordinary plan, so finding them
  // unchanged shows that the plan was left out altogether.
  f.poke(f.title);
  const int calls = g_savestate_calls;
  mod_runtime_on_savestate_loaded();
  EXPECT_EQ(f.peek(), f.title) << "a netplay own-view plan changes nothing";
  EXPECT_EQ(g_savestate_calls, calls) << "and calls no plugin";
  // The runtime record is shared by the tests in the process, so the flag must not stay set.
  runtime_mods().netplay_view_plan = false;
}
