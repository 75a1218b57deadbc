// Plugin snapshots: the registry's name and kind rules, capture and restore of the C snapshot plugin's two providers,
// the blob's rejections, guards, the layout cookie against FNV-1a values computed by Python from the same bytes,
// readiness and loaded observers. The registry lives for the process, so every case uses package names of its own
// and the cases that count up to the registry's limits run in a process of their own (as ctest runs them); a
// package takes part when the session plan holds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "mods/mod_snapshot.h"
#include "mods/psx_mod_plugin.h"

extern "C" {
// These belong to the C snapshot plugin, hence the C linkage. The cases write the table and the
// counter directly to see whether a restore brings the old contents back.
extern unsigned char snapshot_plugin_table[300];
extern uint32_t snapshot_plugin_counter;
extern int snapshot_plugin_registered;
}

namespace {

using TovrikV4::ModPackage;
using TovrikV4::runtime_mods;

// The session plan holds exactly the packages named.
struct Plan {
  // Owns the packages, while the runtime plan holds plain pointers to them. The pointers are taken
  // in a second loop, after the vector has stopped growing, because a push_back that reallocates
  // would leave earlier ones dangling.
  std::vector<ModPackage> packages;
  explicit Plan(std::vector<std::string> ids) {
    for (const std::string& id : ids) {
      ModPackage p;
      p.id = id;
      packages.push_back(p);
    }
    TovrikV4::RuntimeMods& m = runtime_mods();
    m.initialized = true;
    m.plan = TovrikV4::ModResolution{};
    m.plan.ok = true;
    for (const ModPackage& p : packages) m.plan.packages.push_back(&p);
  }
  // The body runs before the packages member is destroyed, so the runtime plan drops its pointers
  // first. It also lowers the netplay flag that one case raises. Because it empties the
  // process-wide plan, two Plans must not overlap: the older one would wipe the newer one's
  // entries when it ends.
  ~Plan() {
    runtime_mods().plan = TovrikV4::ModResolution{};
    runtime_mods().initialized = false;
    runtime_mods().netplay_view_plan = false;
  }
};

// A blob laid out by hand: records in the order given.
struct BlobWriter {
  // The 16-byte header: the magic at offset 0, the blob version at 4, the record count at 8 and a
  // reserved word at 12, each number little-endian.
  std::vector<uint8_t> bytes = {'M', 'S', 'N', 'P', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
  // A record is 12 bytes of version, name length and payload length, then the name without a
  // terminator, then the payload, with no padding between them. A 6-letter name with 8 bytes of
  // payload takes 26 bytes. Nothing is sorted or checked here, so that cases can build wrong blobs
  // too.
  BlobWriter& record(const std::string& name, uint32_t version, const std::vector<uint8_t>& payload) {
    u32(version);
    u32(uint32_t(name.size()));
    u32(uint32_t(payload.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // Raises the low byte of the header's record count, which is enough for up to 255 records.
    bytes[8] = uint8_t(bytes[8] + 1);
    return *this;
  }
};

// A provider of `size` bytes of `fill` whose callbacks count and can refuse.
struct Fake {
  uint32_t size = 8;
  uint8_t fill = 0;
  int ready = 1, valid = 1, validated = 0, read = 0, size_asks = 0;
  bool growing = false;  // each ask answers one byte more
  std::vector<uint8_t> last_read;
};
// Provider callbacks are plain function pointers and cannot carry state, so each one finds its
// Fake through the template index N. Two providers of one index would share counters and settings.
Fake g_fake[4];
template <int N>
PSXModSnapshotProvider fake_provider(uint32_t version) {
  PSXModSnapshotProvider p{};
  p.record_version = version;
  p.size = [] {
    ++g_fake[N].size_asks;
    // The counter is raised before it is added, so while growing is set two asks in a row never
    // agree: a fresh Fake of size 8 answers 9, then 10.
    return g_fake[N].size + (g_fake[N].growing ? uint32_t(g_fake[N].size_asks) : 0u);
  };
  p.write = [](void* d, uint32_t n) {
    std::memset(d, g_fake[N].fill, n);
    return 1;
  };
  p.validate = [](const void*, uint32_t) {
    ++g_fake[N].validated;
    return g_fake[N].valid;
  };
  p.read = [](const void* payload, uint32_t n) {
    ++g_fake[N].read;
    // The payload is copied so that a case can compare it after the restore has returned.
    g_fake[N].last_read.assign(static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + n);
  };
  p.ready = [] { return g_fake[N].ready; };
  return p;
}

// Runs a capture on construction and owns the blob, which the caller must release with free. After
// a failed or empty capture the pointer is null and freeing it does nothing.
struct Captured {
  uint32_t* blob = nullptr;
  uint32_t size = 0;
  int result = -1;
  Captured() { result = psx_mod_snapshot_capture(&blob, &size); }
  ~Captured() { std::free(blob); }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(blob); }
};

struct Snapshots : ::testing::Test {
  // Resets what the callbacks answer and count. Providers registered by earlier cases stay
  // registered, and stay out of the way as long as their packages are not in the plan.
  void SetUp() override {
    for (Fake& f : g_fake) f = Fake{};
  }
};

}  // namespace

TEST_F(Snapshots, NamesAndKinds) {
  const std::string n96(96, 'n'), n97(97, 'n');
  const PSXModSnapshotProvider p = fake_provider<0>(1);
  // A name has 1 to 96 characters; lower-case letters, dots, dashes and underscores pass, while a
  // dot at either end, a capital or a space does not.
  struct Case {
    std::string name;
    int want;
  } names[] = {{n96, 1}, {n97, 0}, {"names.dot-inside_ok", 1}, {".leading", 0}, {"trailing.", 0}, {"Upper", 0},
               {"", 0}, {"sp ace", 0}};
  for (const Case& c : names) EXPECT_EQ(psx_mod_register_snapshot_provider(c.name.c_str(), &p), c.want) << c.name;
  EXPECT_EQ(psx_mod_register_snapshot_provider(n96.c_str(), &p), 0) << "a name registered twice";
  EXPECT_EQ(psx_mod_register_snapshot_provider(nullptr, &p), 0);
  EXPECT_EQ(psx_mod_register_snapshot_provider("names.null", nullptr), 0);
  // Each copy breaks one field of a provider that was accepted above, so the refusal can be put
  // down to that field.
  PSXModSnapshotProvider unversioned = p, no_read = p;
  unversioned.record_version = 0;
  no_read.read = nullptr;
  EXPECT_EQ(psx_mod_register_snapshot_provider("names.v0", &unversioned), 0);
  EXPECT_EQ(psx_mod_register_snapshot_provider("names.no-read", &no_read), 0);

  auto validate = [](const void*, uint32_t) { return 1; };
  // Guards and providers share one set of names, so whichever comes first takes the name.
  ASSERT_EQ(psx_mod_register_snapshot_guard("names.guard", nullptr, 0, nullptr), 1);
  EXPECT_EQ(psx_mod_register_snapshot_provider("names.guard", &p), 0) << "a provider under a guard's name";
  EXPECT_EQ(psx_mod_register_snapshot_guard("names.g-v1", nullptr, 1, nullptr), 0) << "a version needs a validator";
  EXPECT_EQ(psx_mod_register_snapshot_guard("names.g-v0", nullptr, 0, validate), 0) << "no version, no validator";
  // The limit of eight counts guards that carry a version. One without a version still registers
  // after the ninth has been refused.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(psx_mod_register_snapshot_guard(("names.vg" + std::to_string(i)).c_str(), nullptr, 3, validate), 1);
  EXPECT_EQ(psx_mod_register_snapshot_guard("names.vg8", nullptr, 3, validate), 0) << "a ninth versioned guard";
  EXPECT_EQ(psx_mod_register_snapshot_guard("names.unversioned", nullptr, 0, nullptr), 1);
  // Observers need a callback and follow the same name rule: the capital alone refuses the second
  // call.
  EXPECT_EQ(psx_mod_register_snapshot_loaded_observer("names.obs", nullptr), 0);
  EXPECT_EQ(psx_mod_register_snapshot_loaded_observer("Names", [](const void*, uint32_t) {}), 0);
}

TEST_F(Snapshots, ThePluginsProvidersSurviveCaptureAndRestore) {
  ASSERT_EQ(snapshot_plugin_registered, 2) << "both providers registered from the constructor";
  {
    // The inner scope matters: this Plan must be gone before the next one is made, since its
    // destructor empties the shared plan.
    Plan none({"other.package"});
    Captured c;
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.blob, nullptr) << "no provider's package is in the plan";
    EXPECT_EQ(c.size, 0u);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0u);
  }
  Plan plan({"test.snap-a", "test.snap-b"});
  // Multiplying by 7 gives 256 different bytes before the pattern repeats, so a payload restored
  // at a shifted position would show up in the comparison.
  for (int i = 0; i < 300; ++i) snapshot_plugin_table[i] = uint8_t(i * 7);
  snapshot_plugin_counter = 0xC0FFEE;
  const std::vector<uint8_t> table(snapshot_plugin_table, snapshot_plugin_table + 300);
  Captured c;
  ASSERT_EQ(c.result, 1);
  ASSERT_NE(c.blob, nullptr);
  // 16 bytes of header, 27 for the record with the 4-byte payload and 323 for the one with the
  // table: 366 in all.
  EXPECT_EQ(c.size, 16u + (12 + 11 + 4) + (12 + 11 + 300));
  EXPECT_EQ(std::memcmp(c.bytes() + 16 + 12, "test.snap-a", 11), 0) << "records in name order";
  // Python: FNV-1a 32 of b"test.snap-a\0" + (2).to_bytes(4, "little") + b"test.snap-b\0" + (1).to_bytes(4, ...).
  EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0x6c78fe9du);
  EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(0x6c78fe9du), 1);
  EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(0x6c78fe9eu), 0);

  // Overwrites the live state after the capture; without this the comparisons below would pass
  // even if the read did nothing.
  std::memset(snapshot_plugin_table, 0, 300);
  snapshot_plugin_counter = 1;
  ASSERT_EQ(psx_mod_snapshot_validate(c.blob, c.size), 1);
  EXPECT_EQ(psx_mod_snapshot_read(c.blob, c.size), 1);
  EXPECT_EQ(std::vector<uint8_t>(snapshot_plugin_table, snapshot_plugin_table + 300), table);
  EXPECT_EQ(snapshot_plugin_counter, 0xC0FFEEu);

  // A netplay view plan takes no part, whatever packages it holds.
  runtime_mods().netplay_view_plan = true;
  // The plan and the blob are the same as before and only the flag has changed. With no provider
  // taking part the cookie is 0, and a blob that still holds their records is refused.
  EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0u);
  EXPECT_EQ(psx_mod_snapshot_validate(c.blob, c.size), 0);
}

TEST_F(Snapshots, BlobsThatDoNotFitTheSessionAreRejected) {
  const PSXModSnapshotProvider p0 = fake_provider<0>(4), p1 = fake_provider<1>(4);
  ASSERT_EQ(psx_mod_register_snapshot_provider("blob.a", &p0), 1);
  ASSERT_EQ(psx_mod_register_snapshot_provider("blob.b", &p1), 1);
  Plan plan({"blob.a", "blob.b"});  // blob.b last: the end of the case takes it out
  const std::vector<uint8_t> eight(8, 0x5A);
  // The valid blob is 16 + 2 * 26 = 68 bytes. It is shown to pass first, so that each rejection
  // below comes from the change made to it.
  const BlobWriter good = BlobWriter().record("blob.a", 4, eight).record("blob.b", 4, eight);
  ASSERT_EQ(psx_mod_snapshot_validate(good.bytes.data(), uint32_t(good.bytes.size())), 1);

  BlobWriter trailing = good;
  trailing.bytes.push_back(0);
  BlobWriter bad_magic = good, bad_version = good, reserved = good, short_count = good;
  bad_magic.bytes[0] = 'm';
  bad_version.bytes[4] = 2;
  reserved.bytes[12] = 1;
  // The header now announces one record while two follow, so blob.b goes uncounted although its
  // package is active.
  short_count.bytes[8] = 1;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"descending order", BlobWriter().record("blob.b", 4, eight).record("blob.a", 4, eight).bytes},
      {"a provider missing", BlobWriter().record("blob.a", 4, eight).bytes},
      {"one trailing byte", trailing.bytes},
      {"the same name twice", BlobWriter().record("blob.a", 4, eight).record("blob.a", 4, eight).bytes},
      {"another record version", BlobWriter().record("blob.a", 5, eight).record("blob.b", 4, eight).bytes},
      {"an unknown name", BlobWriter().record("blob.a", 4, eight).record("blob.b", 4, eight)
                              .record("blob.c", 4, eight).bytes},
      {"payload past the end", [&] {
         // Offset 24 is the low byte of the first record's payload length, after its version at 16
         // and its name length at 20. Payload starts at offset 34 and 34 bytes remain, so a length
         // of 200 runs past the end.
         BlobWriter w = good;
         w.bytes[16 + 8] = 200;
         return w.bytes;
       }()},
      {"magic", bad_magic.bytes},
      {"blob version", bad_version.bytes},
      {"reserved word", reserved.bytes},
      {"count below the active providers", short_count.bytes},
      {"header only", std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + 16)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(psx_mod_snapshot_validate(c.bytes.data(), uint32_t(c.bytes.size())), 0) << c.name;
    // The read is handed the same bytes without relying on the validation before it: it has to
    // refuse them itself, before any provider's read callback runs.
    EXPECT_EQ(psx_mod_snapshot_read(c.bytes.data(), uint32_t(c.bytes.size())), 0) << c.name;
  }
  EXPECT_EQ(g_fake[0].read + g_fake[1].read, 0) << "nothing of a rejected blob is restored";
  EXPECT_EQ(psx_mod_snapshot_validate(nullptr, 16), 0);
  // One byte short of the header, so the blob is refused whatever its contents.
  EXPECT_EQ(psx_mod_snapshot_validate(good.bytes.data(), 15), 0);

  // One provider's refusal rejects the whole blob, although the layout and the other record are
  // fine.
  g_fake[1].valid = 0;
  EXPECT_EQ(psx_mod_snapshot_validate(good.bytes.data(), uint32_t(good.bytes.size())), 0) << "a validator refuses";
  g_fake[1].valid = 1;
  EXPECT_EQ(psx_mod_snapshot_read(good.bytes.data(), uint32_t(good.bytes.size())), 1);
  EXPECT_EQ(g_fake[0].last_read, eight);

  // Takes blob.b out of the plan but not out of the registry. A record is accepted for an active
  // provider, not merely for a registered one.
  runtime_mods().plan.packages.pop_back();
  EXPECT_EQ(psx_mod_snapshot_validate(good.bytes.data(), uint32_t(good.bytes.size())), 0)
      << "a record of a package outside the plan";
}

TEST_F(Snapshots, GuardRecordsValidateButAreNotRead) {
  // Static, so that the guard's lambda can count without capturing and still convert to a plain
  // function pointer. Its comma expression counts the call first and then accepts just a 3-byte
  // payload.
  static int guard_validated = 0;
  const PSXModSnapshotProvider p = fake_provider<0>(1);
  ASSERT_EQ(psx_mod_register_snapshot_provider("guarded.p", &p), 1);
  ASSERT_EQ(psx_mod_register_snapshot_guard("guarded.old", nullptr, 9,
                                            [](const void*, uint32_t size) { return ++guard_validated, int(size == 3); }),
            1);
  ASSERT_EQ(psx_mod_register_snapshot_guard("guarded.zero", nullptr, 0, nullptr), 1);
  Plan plan({"guarded.p"});  // a guard's record counts whether its package is in the plan or not
  // The payload for guarded.p is one byte although its provider reports a size of 8. The stored
  // length is not held against the current size; judging it is left to the provider's validator,
  // which is given the length.
  const BlobWriter with_guard = BlobWriter().record("guarded.old", 9, {1, 2, 3}).record("guarded.p", 1, {7});
  EXPECT_EQ(psx_mod_snapshot_validate(with_guard.bytes.data(), uint32_t(with_guard.bytes.size())), 1);
  EXPECT_EQ(guard_validated, 1);
  EXPECT_EQ(psx_mod_snapshot_read(with_guard.bytes.data(), uint32_t(with_guard.bytes.size())), 1);
  EXPECT_EQ(g_fake[0].read, 1);
  EXPECT_EQ(g_fake[0].last_read, std::vector<uint8_t>{7});
  // The names are in order and the provider's record is the one accepted above, so version 0 is
  // what gets this blob refused, even though a guard of that name is registered without a version.
  const BlobWriter unversioned = BlobWriter().record("guarded.p", 1, {7}).record("guarded.zero", 0, {});
  EXPECT_EQ(psx_mod_snapshot_validate(unversioned.bytes.data(), uint32_t(unversioned.bytes.size())), 0)
      << "a record never carries version 0";
}

TEST_F(Snapshots, CookiesMatchWithAnySetOfVersionedGuards) {
  // The second version number is picked so that the hash of name and version comes out as 0, the
  // value that stands for "no active provider".
  const PSXModSnapshotProvider p = fake_provider<0>(5), zero = fake_provider<1>(0x2770634Cu);
  auto validate = [](const void*, uint32_t) { return 1; };
  ASSERT_EQ(psx_mod_register_snapshot_provider("cookie.p", &p), 1);
  ASSERT_EQ(psx_mod_register_snapshot_guard("cookie.g1", nullptr, 2, validate), 1);
  ASSERT_EQ(psx_mod_register_snapshot_guard("cookie.h", nullptr, 7, validate), 1);
  ASSERT_EQ(psx_mod_register_snapshot_provider("zero-2", &zero), 1);
  {
    Plan plan({"cookie.p"});
    // Python FNV-1a 32 over name + NUL + version (4 bytes, little-endian) of each member in name order.
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0x7b7aa7ceu) << "the guards are not in the running cookie";
    struct Case {
      const char* guards;
      uint32_t cookie;
    } cases[] = {{"none", 0x7b7aa7ceu}, {"cookie.g1", 0x9b850f18u}, {"cookie.h", 0x3411ea11u},
                 {"both", 0x77b7963fu}};
    // A cookie may come from a session in which any of the versioned guards were still providers,
    // so the match tries the active providers with each set of guards. Two guards give four sets:
    // none, either one, or both. The limit of eight guards keeps this to 256 sets at most.
    for (const Case& c : cases) EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(c.cookie), 1) << c.guards;
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(0), 0);
  }
  {
    // b"zero-2\0" + (0x2770634C).to_bytes(4, "little") hashes to 0.
    Plan plan({"zero-2"});
    // A hash of 0 is reported as 1, so that a session with an active provider cannot be mistaken
    // for one without.
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 1u);
  }
  Plan none({});
  EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0u);
  EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(0), 1) << "no active provider and no guard";
}

TEST_F(Snapshots, ReadinessAndChangingSizesFailTheCapture) {
  const PSXModSnapshotProvider p0 = fake_provider<0>(1), p1 = fake_provider<1>(1);
  ASSERT_EQ(psx_mod_register_snapshot_provider("ready.a", &p0), 1);
  ASSERT_EQ(psx_mod_register_snapshot_provider("ready.b", &p1), 1);
  Plan plan({"ready.a", "ready.b"});
  EXPECT_EQ(psx_mod_snapshot_ready(), 1);
  // One active provider that is not ready is enough to hold back the whole session, and the
  // capture checks this itself instead of leaving it to the caller.
  g_fake[1].ready = 0;
  EXPECT_EQ(psx_mod_snapshot_ready(), 0);
  {
    Captured c;
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.blob, nullptr);
  }
  g_fake[1].ready = 1;
  // The capture asks for sizes more than once, and a provider whose answer changes in between no
  // longer fits the space planned for it. The capture then fails and leaves both outputs empty.
  g_fake[0].growing = true;
  {
    Captured c;
    EXPECT_EQ(c.result, 0) << "the size moved between the two asks";
    EXPECT_EQ(c.blob, nullptr);
    EXPECT_EQ(c.size, 0u);
  }
  g_fake[0].growing = false;
  // The provider writes its payload without complaint here. The failure comes from its validator,
  // which the capture runs over its own finished blob.
  g_fake[0].valid = 0;
  {
    Captured c;
    EXPECT_EQ(c.result, 0) << "the finished blob is validated";
  }
  g_fake[0].valid = 1;
  Captured c;
  EXPECT_EQ(c.result, 1);
  // Without a place to put the blob the capture fails. The blob captured just before is still held
  // by c, which frees it.
  EXPECT_EQ(psx_mod_snapshot_capture(nullptr, &c.size), 0);
}

TEST_F(Snapshots, ARegistrationDuringACaptureFailsIt) {
  PSXModSnapshotProvider registers = fake_provider<0>(1);
  // Registers another provider while the capture is walking the registry. Entries are kept in name
  // order, so the insertion shifts during.b, and a capture that carried on with old positions
  // could reach the wrong entry.
  registers.write = [](void* d, uint32_t n) {
    static const PSXModSnapshotProvider late = fake_provider<1>(1);
    std::memset(d, 0, n);
    psx_mod_register_snapshot_provider("during.aa-late", &late);  // sorts before "during.b": the entries move
    return 1;
  };
  const PSXModSnapshotProvider after = fake_provider<2>(1);
  ASSERT_EQ(psx_mod_register_snapshot_provider("during.a", &registers), 1);
  ASSERT_EQ(psx_mod_register_snapshot_provider("during.b", &after), 1);
  Plan plan({"during.a", "during.b"});
  {
    Captured c;
    EXPECT_EQ(c.result, 0) << "the registry changed under the capture";
    EXPECT_EQ(c.blob, nullptr);
  }
  // The write callback tries to register the late provider again, but its name is now taken, so
  // the registry stays unchanged and this capture succeeds.
  Captured again;
  EXPECT_EQ(again.result, 1) << "the late provider's package is not in the plan";
  EXPECT_EQ(g_fake[1].size_asks, 0) << "nothing of the late provider was asked";
}

TEST_F(Snapshots, ObserversAreToldOncePerRestore) {
  static int calls = 0;
  static uint32_t seen_length = 0;
  auto observer = [](const void*, uint32_t length) {
    ++calls;
    seen_length = length;
  };
  // Adds 100 rather than 1, so a call to the observer outside the plan would stand out in the
  // total.
  auto other = [](const void*, uint32_t) { calls += 100; };
  // The same function goes in under two names. Both entries are accepted, and the repeat is folded
  // into one call at notification time, by function rather than by name.
  ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("observe.a", observer), 1);
  ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("observe.b", observer), 1);
  ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("observe.a", observer), 0) << "one entry per name";
  ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("observe.c", other), 1);
  Plan plan({"observe.a", "observe.b"});
  const uint8_t image[12] = {};
  psx_mod_snapshot_notify_loaded(image, sizeof image);
  EXPECT_EQ(calls, 1) << "one function under two active names; observe.c is not in the plan";
  EXPECT_EQ(seen_length, 12u);
  // A null image or a length of 0 notifies no one, so the count stays at 1.
  psx_mod_snapshot_notify_loaded(nullptr, 12);
  psx_mod_snapshot_notify_loaded(image, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(mod_runtime_snapshot_package_active(nullptr), 0);
}
