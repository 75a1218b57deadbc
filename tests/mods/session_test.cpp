// The mod session: start-up over scratch roots of real manifests, the per-game cache probe, commits with their
// launch-stage records and disc measurements, plan installation against real disc images (a raw MODE2 bin, a
// cooked iso, a CHD by chdman) with digests from sha256sum, the derived-disc cache and decoder rules, and the
// plan's identities (portable fingerprint, save-state scope, the host's announced fingerprint).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "disc/chd_test_fixture.h"
#include "disc/disc_fixture.h"
#include "disc/required_disc.h"
#include "mods/mod_commands.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "resolve_fixture.h"

using namespace TovrikV4;
using namespace resolve_test;
namespace df = disc_fixture;

namespace {

// Expected digests come from the external tool, independent of the program's own hashing. The
// bytes pass through a scratch file in dir, and the first 64 characters of the output are kept
// because the tool prints the file name after the hex digest. A failed run is reported as a test
// failure, but the function still returns whatever was printed.
std::string sha256sum(const Bytes& bytes, const fs::path& dir) {
  const fs::path f = dir / "expected.sha-input";
  write_bytes(f, bytes);
  std::string out;
  const PlatRunResult r = plat_run({"sha256sum", f.string()}, PlatSpawnOptions{},
                                   [&](std::string_view l) { out += std::string(l); }, nullptr, 60000);
  EXPECT_EQ(r.exit_code, 0u) << r.error;
  fs::remove(f);
  return out.substr(0, 64);
}

// With the overflow total, which takes the increments once other tests have filled the counter table.
uint64_t disc_hash_count() {
  const char* names[128];
  uint64_t totals[128], last[128], overflow = 0;
  const int32_t n = psx_mod_counters_snapshot(names, totals, last, 128, &overflow);
  // The count returned by the snapshot is not relied on to fit the arrays, so the loop also stops
  // at 128. Since the result includes the overflow total, callers compare differences between two
  // calls, not absolute values.
  for (int32_t i = 0; i < n && i < 128; ++i)
    if (std::strcmp(names[i], "startup.disc_hash") == 0) return totals[i] + overflow;
  return overflow;
}

// A small data disc (ISO9660 volume) as a raw MODE2/2352 bin, and its cue.
struct Disc {
  // Members are initialised in the order they are declared, and raw is built from user, so user
  // has to stay first.
  Bytes user = df::iso_user_sectors(80);
  Bytes raw = df::raw_sectors(user, 0, 2);
  fs::path bin, cue;
  explicit Disc(const fs::path& dir) {
    bin = dir / "disc.bin";
    cue = dir / "disc.cue";
    write_bytes(bin, raw);
    // The cue names the bin by a bare file name, so both files have to lie in the same folder.
    write_text(cue, "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  }
};

// Start-up of a scratch root; the record's flags say how far it got.
bool start(const Scratch& s, const fs::path& disc, const std::string& game = kGame, std::string* error = nullptr) {
  // The reason is collected in a local string, so callers may leave error null. When error is
  // given it is overwritten on success too.
  std::string why;
  const bool ok = mod_runtime_initialize(s.root, game, 0x80010000u, disc, &why);
  if (error) *error = why;
  return ok;
}

// Builds a resolution by hand, so that install_plan can be tested without the resolver. The
// payload's own digest is always right, which leaves expected, the digest of the stock bytes, to
// decide the outcome. The names "p" and "f" come back as the "p/f:" prefix of the checksum error.
ModResolution overlay_plan(ModPatchTarget target, uint64_t offset, Bytes payload, const std::string& expected) {
  ModResolution plan;
  plan.ok = true;
  plan.fingerprint = std::string(64, '1');
  plan.overlays.push_back({target, offset, payload, sha(payload), expected, "p", "f"});
  return plan;
}

}  // namespace

// ---- Start-up ----

TEST(ModSession, StartupTextureFoldersAndMessages) {
  const std::string hd = target() + feature("f", true) + plugin("f", "psx.hd-textures") +
                         "\n[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"pack\"\nformat = \"folder\"\n";
  struct Case {
    std::string game, folder;
  };
  // The folder name is the game id with "/" and "!" each turned into "_", so "!!" gives "__".
  // Letters, digits, "-" and "_" stay as they are, and an empty id becomes "game".
  for (const Case& c : {Case{"a/b", "a_b"}, Case{"!!", "__"}, Case{"", "game"}, Case{"SLUS-1_2", "SLUS-1_2"}}) {
    SCOPED_TRACE(c.game);
    Scratch s;
    s.add("hd", hd);
    ASSERT_TRUE(start(s, s.dir / "missing.bin", c.game));  // an unhashable disc still starts
    EXPECT_TRUE(runtime_mods().initialized);
    EXPECT_TRUE(runtime_mods().startup_disc_sha256.empty());
    const fs::path pack = s.root / "texture-packs" / c.folder;
    EXPECT_TRUE(fs::is_directory(pack / "replacements"));
    EXPECT_TRUE(fs::is_directory(pack / "dumps"));
    // Nothing was chosen for the resource, so it resolves to the default folder that start-up has
    // just created.
    EXPECT_EQ(runtime_mods().manager.feature_resource_path("hd", "f", "pack"), pack);
  }
  {
    SCOPED_TRACE("a chosen pack folder");
    Scratch s;
    s.add("hd", hd);
    fs::create_directories(s.dir / "mine");
    // The choice has to reach the state file before start(), because the session works with its
    // own manager in runtime_mods() and not with s.m.
    s.m.selections["hd"].features["f"].resources["pack"] = plat_path_to_utf8(s.dir / "mine");
    std::string error;
    ASSERT_TRUE(s.m.save_state(&error)) << error;
    ASSERT_TRUE(start(s, ""));
    // Once a folder is chosen, start-up creates neither the default tree nor a dumps folder inside
    // the chosen one.
    EXPECT_FALSE(fs::exists(s.root / "texture-packs"));
    EXPECT_FALSE(fs::exists(s.dir / "mine" / "dumps"));
  }
  {
    SCOPED_TRACE("ignored manifest, dormant selection");
    Scratch s;
    s.add("broken", "this is not toml [");
    // No package named ghost exists in this root. The selection is still kept and reported, and
    // start-up succeeds.
    s.m.selections["ghost"].enabled = true;
    std::string error;
    ASSERT_TRUE(s.m.save_state(&error)) << error;
    // The two streams are captured separately because the messages are split: the ignored manifest
    // goes to stderr, the dormant selection to stdout.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start(s, ""));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tovrik: mod manifest ignored: "), std::string::npos) << err;
    EXPECT_NE(out.find("tovrik: mod selection kept but inactive: ghost is not in this build's mod catalog\n"),
              std::string::npos)
        << out;
  }
  {
    SCOPED_TRACE("a hashable disc");
    Scratch s;
    const Disc disc(s.dir);
    ASSERT_TRUE(start(s, disc.bin));
    EXPECT_EQ(runtime_mods().startup_disc_sha256, sha256sum(disc.raw, s.dir));
    // start() passes 0x80010000, and the stored entry has lost the top address bit: 0x80010000
    // becomes 0x00010000.
    EXPECT_EQ(runtime_mods().boot_entry, 0x00010000u);
    EXPECT_EQ(runtime_mods().game_id, kGame);
  }
}

TEST(ModSession, CacheProbeOncePerRoot) {
  Scratch s;
  ASSERT_TRUE(start(s, ""));
  const fs::path cache = mod_runtime_game_cache_root();
  // The cache folder sits beside the mods root, not inside it.
  EXPECT_EQ(cache, s.dir / "cache");
  // The probe writes a file to test the folder and has to remove it afterwards.
  EXPECT_FALSE(fs::exists(cache / ".write-probe"));
  // Deleting the folder makes a second probe visible: if the next call probed again, the folder
  // would be back.
  fs::remove_all(cache);
  EXPECT_EQ(mod_runtime_game_cache_root(), cache);  // remembered: not probed (nor created) again
  EXPECT_FALSE(fs::exists(cache));

  Scratch blocked;
  blocked.root = blocked.dir / "inner" / "mods";
  // A regular file where the cache folder belongs makes it impossible to create that folder. The
  // different root also forces a new probe, since the earlier answer was remembered for another
  // root.
  write_text(blocked.dir / "inner" / "cache", "a file, not a folder");
  ASSERT_TRUE(mod_runtime_initialize(blocked.root, kGame, 0, "", nullptr));
  // An unusable cache is reported as an empty path, while the imports folder still resolves to a
  // path ending in tovrik/imports.
  EXPECT_TRUE(mod_runtime_game_cache_root().empty());
  EXPECT_EQ(mod_imports_folder().filename(), "imports");
  EXPECT_EQ(mod_imports_folder().parent_path().filename(), "tovrik");
}

// ---- Commit ----

TEST(ModSession, CommitMeasuresOnceAndTimesItsStages) {
  Scratch s;
  const Disc disc(s.dir);
  // The decimal address 2147549184 is 0x80010000, the same value that start() passes as the entry.
  s.add("p", target() + feature("f", true) +
                 "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 2147549184\nexpected = \"00\"\n"
                 "replace = \"01\"\n");
  ASSERT_TRUE(start(s, disc.bin));
  // Taken after start(), which has already hashed the disc once. The rise of one below therefore
  // belongs to the commit alone: the start-up digest does not spare the first commit its
  // measurement.
  const uint64_t before = disc_hash_count();
  // The timing ring is shared by the whole process. Remembering how many records were opened so
  // far lets the test pick out its own: their sequence numbers are higher.
  uint64_t opened_before = 0;
  {
    std::lock_guard<std::mutex> lock(host_launch_timing_ring().mutex);
    opened_before = host_launch_timing_ring().opened;
  }
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc.bin, &error, true)) << error;
  EXPECT_EQ(disc_hash_count(), before + 1);
  ASSERT_TRUE(runtime_mods().plan.ok);
  EXPECT_EQ(runtime_mods().plan.writes.size(), 1u);
  EXPECT_TRUE(runtime_mods().plan_verified);
  EXPECT_EQ(runtime_mods().source_disc_sha256, sha256sum(disc.raw, s.dir));

  std::vector<HostLaunchTimingRecord> r(kHostLaunchTimingSlots);
  // The snapshot returns how many records it filled in, and the vector is cut to that length so
  // that unused slots are not examined.
  r.resize(host_launch_timing_snapshot(r.data(), uint32_t(r.size()), nullptr, nullptr));
  std::vector<HostLaunchTimingRecord> mine;
  for (const HostLaunchTimingRecord& x : r)
    if (x.sequence > opened_before) mine.push_back(x);
  // Sequence numbers follow the order in which stages open. Sorting by them puts "commit" first,
  // although it encloses the other stages and so ends after them.
  std::sort(mine.begin(), mine.end(), [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
  std::vector<std::string> names;
  for (const HostLaunchTimingRecord& x : mine) names.push_back(host_launch_timing_stage_name(x.stage));
  EXPECT_EQ(names, (std::vector<std::string>{"commit", "disc_hash", "prepare_resources", "resolve", "overlay_verify",
                                             "derived_disc", "save_state", "build_disc_index"}));
  ASSERT_FALSE(mine.empty());
  for (size_t i = 1; i < mine.size(); ++i) {
    // The stages are direct children of the commit record, not nested in one another.
    EXPECT_EQ(mine[i].parent_sequence, mine[0].sequence) << names[i];
    EXPECT_EQ(mine[i].succeeded, 1u) << names[i];
  }
  EXPECT_EQ(mine[0].succeeded, 1u);

  ASSERT_TRUE(mod_runtime_commit(disc.bin, &error, true)) << error;
  EXPECT_EQ(disc_hash_count(), before + 1);  // the same image, committed locally again: not measured again
  ASSERT_TRUE(mod_runtime_commit(disc.bin, &error, false)) << error;
  EXPECT_EQ(disc_hash_count(), before + 2);  // a netplay commit always measures
}

TEST(ModSession, CommitBeforeStartupAndCancellation) {
  Scratch s;
  const Disc disc(s.dir);
  ASSERT_TRUE(start(s, disc.bin));
  // Takes back only the flag after a good start-up, to reach the path where a commit arrives
  // before the session is ready. That commit succeeds but leaves no verified plan.
  runtime_mods().initialized = false;
  std::string error;
  EXPECT_TRUE(mod_runtime_commit(disc.bin, &error, true));
  EXPECT_FALSE(runtime_mods().plan_verified);
  // The disc does not have this digest, so the commit now fails even though the session is not
  // initialised. The disc requirement is thus enforced ahead of the early success seen above.
  required_disc_sha256() = {std::string(64, '0')};
  EXPECT_FALSE(mod_runtime_commit(disc.bin, &error, true));
  EXPECT_FALSE(error.empty());
  // The list is global. Left filled, it would make the later commits in this process fail as well.
  required_disc_sha256().clear();

  ASSERT_TRUE(start(s, disc.bin));
  const uint64_t before = disc_hash_count();
  std::vector<std::string> asked;
  // Refuses at the first question. The single recorded message and the unchanged hash counter show
  // that the callback is asked before the disc is read and is not asked again after refusing.
  const bool ok = mod_runtime_prepare_for_launcher(disc.bin, &error, [&](float, const std::string& message) {
    asked.push_back(message);
    return false;
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "Preparation canceled.");
  EXPECT_EQ(asked, std::vector<std::string>{"Checking selected content"});
  EXPECT_EQ(disc_hash_count(), before);
  // The callback belonged to that commit only.
  EXPECT_TRUE(preparation_continues(-1.0f, "Checking selected content", &error));
}

// ---- Installation ----

TEST(ModSession, FailedPlanKeepsThePreviousOne) {
  Scratch s;
  const Disc disc(s.dir);
  s.add("p", target() + feature("f", true));
  ASSERT_TRUE(start(s, disc.bin));
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc.bin, &error, true)) << error;
  const std::string fingerprint = runtime_mods().plan.fingerprint;
  // ok is not set, so the plan counts as failed. Its errors are joined with a line break to form
  // the message.
  ModResolution bad;
  bad.errors = {"first problem", "second problem"};
  // The diagnostic names package q as the other side of the conflict, which is checked again
  // through last_plan below.
  bad.diagnostics.push_back({"first problem", "requirement:q/g", "p", "f", "q", "g"});
  bad.implicit_features.push_back({"q", "g", "p", "f"});
  testing::internal::CaptureStdout();
  EXPECT_FALSE(install_plan(bad, true, false, &error));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, "first problem\nsecond problem");
  EXPECT_EQ(out, "tovrik: mod feature q/g activated implicitly (required by p/f)\n");
  // The active plan stays as it was, while last_plan takes the failed one, so its diagnostics can
  // still be shown.
  EXPECT_EQ(runtime_mods().plan.fingerprint, fingerprint);
  ASSERT_EQ(runtime_mods().last_plan.diagnostics.size(), 1u);
  EXPECT_EQ(runtime_mods().last_plan.diagnostics[0].other_package, "q");
}

TEST(ModSession, StockRangeChecks) {
  Scratch s;
  const Disc disc(s.dir);
  ASSERT_TRUE(start(s, disc.bin));
  RuntimeMods& m = runtime_mods();
  std::string error;
  struct Case {
    const char* name;
    fs::path image;
    ModResolution plan;
    std::string error;  // empty: installed
  };
  // User bytes 2047 and 2048 of a MODE2/2352 image: file bytes 24 + 2047 and 2352 + 24.
  const Bytes two = {disc.raw[24 + 2047], disc.raw[2352 + 24]};
  const std::string two_sha = sha256sum(two, s.dir);
  const fs::path iso = s.dir / "disc.iso";
  // The cooked image holds user data only, so the same user offset is a plain file offset here,
  // and raw sector bytes cannot be read from it.
  write_bytes(iso, disc.user);
  const fs::path chd = s.dir / "disc.chd";
  ASSERT_TRUE(chdfix::chdman_createcd(disc.cue, chd, {}));
  // One hundred bytes from the start of sector 16, at file byte 37632. The range includes the sync
  // and header bytes, which a cooked iso does not store.
  const Bytes raw_bytes(disc.raw.begin() + 2352 * 16, disc.raw.begin() + 2352 * 16 + 100);
  const std::string raw_sha = sha256sum(raw_bytes, s.dir);
  // The expected digest covers the stock bytes that the payload will replace, not the payload, and
  // the payload's length sets how much is read. An empty expected digest turns the check off, but
  // an empty payload with a digest is still compared. The out-of-range cases start at user byte
  // 10,240,000, far beyond this small disc.
  const std::vector<Case> cases = {
      {"no bytes, digest of nothing", disc.bin, overlay_plan(ModPatchTarget::disc_user, 0, {}, sha256sum({}, s.dir)), ""},
      {"no bytes, another digest", disc.bin, overlay_plan(ModPatchTarget::disc_user, 0, {}, std::string(64, 'a')),
       "p/f: stock overlay range checksum failed"},
      {"no expected digest: not checked", disc.bin, overlay_plan(ModPatchTarget::disc_user, 0, {1}, ""), ""},
      {"user bytes across a sector on a raw bin", disc.bin,
       overlay_plan(ModPatchTarget::disc_user, 2047, {9, 9}, two_sha), ""},
      {"the same on the cue", disc.cue, overlay_plan(ModPatchTarget::disc_user, 2047, {9, 9}, two_sha), ""},
      {"the same on a CHD", chd, overlay_plan(ModPatchTarget::disc_user, 2047, {9, 9}, two_sha), ""},
      {"the same on a cooked iso", iso, overlay_plan(ModPatchTarget::disc_user, 2047, {9, 9}, two_sha), ""},
      {"raw bytes on the bin", disc.bin, overlay_plan(ModPatchTarget::disc_raw, 2352 * 16, Bytes(100), raw_sha), ""},
      {"raw bytes on the CHD", chd, overlay_plan(ModPatchTarget::disc_raw, 2352 * 16, Bytes(100), raw_sha), ""},
      {"raw overlay on a cooked iso", iso, overlay_plan(ModPatchTarget::disc_raw, 2352 * 16, Bytes(100), raw_sha),
       "cannot read stock image overlay range"},
      {"past the CHD", chd, overlay_plan(ModPatchTarget::disc_user, 2048ull * 5000, {1}, raw_sha),
       "overlay expected range exceeds stock CHD"},
      {"past the image", disc.bin, overlay_plan(ModPatchTarget::disc_user, 2048ull * 5000, {1}, raw_sha),
       "overlay expected range exceeds stock image"},
      {"wrong digest", disc.bin, overlay_plan(ModPatchTarget::disc_user, 2047, {9, 9}, raw_sha),
       "p/f: stock overlay range checksum failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // install_plan reads the stock bytes from this path. It is set by hand because no commit runs
    // here.
    m.source_disc_path = c.image;
    // Removes the previous case's message, so that a successful install is compared with an empty
    // string.
    error.clear();
    EXPECT_EQ(install_plan(c.plan, false, false, &error), c.error.empty());
    EXPECT_EQ(error, c.error);
  }
  EXPECT_FALSE(fs::exists(s.root / "state.toml"));  // no local installation: nothing saved
}

TEST(ModSession, DerivedDiscCacheAndDecoder) {
  Scratch s;
  const Disc disc(s.dir);
  const fs::path folder = s.add("legacy", target());
  // Not a real delta. That is enough here, since the cases look only at the patch's digest, its
  // location and the cached result, and no decoder runs.
  write_text(folder / "d.vcdiff", "delta bytes");
  ASSERT_TRUE(start(s, disc.bin));
  RuntimeMods& m = runtime_mods();
  m.source_disc_path = disc.bin;
  // The plan stores package pointers, so owner has to come from the session's manager, which
  // outlives the plans built below.
  const ModPackage* owner = m.manager.selected_package("legacy");
  ASSERT_TRUE(owner);
  auto plan_with = [&](const fs::path& patch, const std::string& patch_sha) {
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, '7');
    plan.packages = {owner};
    // The result is declared to be 4096 bytes long, the size of the cached file written further
    // down.
    plan.derived_discs.push_back({"vcdiff", patch, patch_sha, 4096, std::string(64, 'f'), "legacy"});
    return plan;
  };
  const std::string delta_sha = sha256sum(Bytes{'d', 'e', 'l', 't', 'a', ' ', 'b', 'y', 't', 'e', 's'}, s.dir);
  const fs::path missing = s.dir / "no-decoder";
  ::setenv("TOVRIK_XDELTA3", missing.c_str(), 1);
  std::string error;
  // The patch digest is correct and nothing is cached yet, so the absent decoder is the only
  // obstacle left.
  EXPECT_FALSE(install_plan(plan_with(folder / "d.vcdiff", delta_sha), false, false, &error));
  EXPECT_EQ(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + missing.string());

  // Cached discs are named after the plan's fingerprint. The decoder is still missing, so the
  // success that follows can only come from this file.
  write_bytes(s.root / "cache" / (std::string(64, '7') + ".bin"), Bytes(4096, 3));
  ASSERT_TRUE(install_plan(plan_with(folder / "d.vcdiff", delta_sha), false, false, &error)) << error;
  EXPECT_EQ(mod_runtime_effective_disc_path(), s.root / "cache" / (std::string(64, '7') + ".bin"));

  // The cached disc is still there, yet a wrong patch digest fails the install: the patch is
  // checked even when its result is already cached.
  EXPECT_FALSE(install_plan(plan_with(folder / "d.vcdiff", std::string(64, 'c')), false, false, &error));
  EXPECT_EQ(error, "legacy: derived-disc patch checksum failed");

  write_text(s.dir / "outside.vcdiff", "delta bytes");
  // The link lies inside the package and its target has the right bytes, so the digest would
  // match. It is refused because the path is judged by where it leads.
  fs::create_symlink(s.dir / "outside.vcdiff", folder / "link.vcdiff");
  EXPECT_FALSE(install_plan(plan_with(folder / "link.vcdiff", delta_sha), false, false, &error));
  EXPECT_EQ(error, "legacy: derived-disc patch path leaves its package");
  ::unsetenv("TOVRIK_XDELTA3");

  // A plan without a derived disc unmounts it again.
  ModResolution plain;
  plain.ok = true;
  ASSERT_TRUE(install_plan(plain, false, false, &error)) << error;
  EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
}

TEST(ModSession, LocalInstallSavesTheSelection) {
  Scratch s;
  const Disc disc(s.dir);
  s.add("p", target() + feature("f", false));
  ASSERT_TRUE(start(s, disc.bin));
  std::string error;
  // Changes the choice in memory only. The file appears after a commit whose last argument is
  // true, not after one where it is false.
  ASSERT_TRUE(runtime_mods().manager.set_feature_enabled("p", "f", true, &error)) << error;
  ASSERT_TRUE(mod_runtime_commit(disc.bin, &error, false)) << error;
  EXPECT_FALSE(fs::exists(s.root / "state.toml"));
  ASSERT_TRUE(mod_runtime_commit(disc.bin, &error, true)) << error;
  // A second manager reads the folder from disk, so the check does not depend on what the session
  // holds in memory.
  ModPackageManager reader(s.root);
  ASSERT_TRUE(reader.scan(&error) && reader.load_state(&error)) << error;
  EXPECT_TRUE(reader.feature_enabled("p", "f"));
}

TEST(ModSession, NothingChosenAndNoSelectionFileSavesNothing) {
  Scratch s;
  const Disc disc(s.dir);
  s.add("p", target() + feature("f", false));
  ASSERT_TRUE(start(s, disc.bin));
  std::string error;
  ASSERT_TRUE(mod_runtime_commit(disc.bin, &error, true)) << error;
  EXPECT_FALSE(fs::exists(s.root / "state.toml")) << "reading the folder back gives the same empty choices";
  EXPECT_FALSE(fs::exists(s.root / "state.toml.tmp"));
  // The feature is already off by default, so the effective state does not change. Setting it
  // still records a choice, and that is what makes the next commit write the file.
  ASSERT_TRUE(runtime_mods().manager.set_feature_enabled("p", "f", false, &error)) << error;
  ASSERT_TRUE(mod_runtime_commit(disc.bin, &error, true)) << error;
  EXPECT_TRUE(fs::exists(s.root / "state.toml")) << "an explicit choice is saved";
}

// ---- Identity ----

TEST(ModSession, PortableFingerprintAndScopes) {
  std::string a_fp;
  {
    Scratch a;
    const Disc disc(a.dir);
    a.add("p", target() + feature("f", true));
    ASSERT_TRUE(start(a, disc.bin));
    std::string scope, error;
    EXPECT_FALSE(mod_runtime_savestate_scope(scope, &error));
    EXPECT_EQ(error, "Save-state content plan has not been committed");
    // Unlike the save-state scope, the portable fingerprint can be computed before any commit.
    a_fp = mod_runtime_plan_fingerprint_portable(disc.bin, &error);
    EXPECT_EQ(a_fp.size(), 64u);
  }
  Scratch b;
  // A different folder layout from the first root: equal fingerprints then show that the location
  // of the mods does not enter them.
  b.root = b.dir / "elsewhere" / "mods";
  const Disc disc(b.dir);
  b.add("p", target() + feature("f", true) + "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"r\"\n");
  ASSERT_TRUE(start(b, disc.bin));
  std::string error;
  EXPECT_EQ(mod_runtime_plan_fingerprint_portable(disc.bin, &error), a_fp);  // an unbound resource adds nothing
  ASSERT_TRUE(mod_runtime_commit(disc.bin, &error, true)) << error;
  RuntimeMods& m = runtime_mods();
  // The test edits a copy of the package and points the plan at it. The vector has to stay alive
  // and unresized while the plan refers to its element.
  std::vector<ModPackage> copy = {*m.plan.packages[0]};
  m.plan.packages = {&copy[0]};
  // Starts with a value other than the expected one, to prove that the call overwrites it with an
  // empty scope.
  std::string scope = "x";
  EXPECT_TRUE(mod_runtime_savestate_scope(scope, &error));
  EXPECT_EQ(scope, "");
  copy[0].save_compatibility = "Isolated";  // only the exact text isolates
  EXPECT_TRUE(mod_runtime_savestate_scope(scope, &error));
  EXPECT_EQ(scope, "");
  copy[0].save_compatibility = "isolated";
  EXPECT_TRUE(mod_runtime_savestate_scope(scope, &error));
  EXPECT_EQ(scope, m.plan.fingerprint);

  // A resource bound to a plain local file: no portable fingerprint, no isolated scope; shared stays shared.
  write_text(b.dir / "mine.txt", "local");
  m.manager.selections["p"].features["f"].resources["r"] = plat_path_to_utf8(b.dir / "mine.txt");
  // The new binding takes effect only through a commit, which also replaces the plan's packages
  // with the manager's own. The copy therefore has to be made again below.
  ASSERT_TRUE(mod_runtime_commit(disc.bin, &error, true)) << error;
  EXPECT_EQ(mod_runtime_plan_fingerprint_portable(disc.bin, &error), "");
  EXPECT_TRUE(mod_runtime_savestate_scope(scope, &error));
  EXPECT_EQ(scope, "");
  copy = {*m.plan.packages[0]};
  copy[0].save_compatibility = "isolated";
  m.plan.packages = {&copy[0]};
  EXPECT_FALSE(mod_runtime_savestate_scope(scope, &error));
  EXPECT_EQ(error, "Isolated save states require a verified content plan");

  // Immediate sites live on a shared plan: the scope is the digest of the selector text.
  m.plan.packages.clear();
  // One site driven by selector 0, with two possible values, 5 and 6. Choosing index 1 further
  // down picks the second.
  const PSXModImmediateSite site{0x80010000u, 0x24020010u, 0, 2, {5, 6}};
  ASSERT_EQ(psx_mod_immediate_set_sites(&site, 1), 1);
  psx_mod_immediate_begin_session(0);
  psx_mod_immediate_begin_activation();
  // The selector is set between begin and end of an activation, after the sites are registered and
  // the session has begun. The live flag is checked after the activation ends.
  ASSERT_EQ(psx_mod_set_immediate_selector(0, 1), 1);
  psx_mod_immediate_end_activation();
  ASSERT_NE(g_psx_mod_immediate_live, 0);
  // The digested text is a version line, an empty line and then all 64 selectors, each followed by
  // a comma. Only selector 0 was set, to 1, so the list is "1," and 63 times "0,".
  std::string text = "tovrik/fixed-immediates/v1\n\n1,";
  for (int i = 1; i < 64; ++i) text += "0,";
  EXPECT_TRUE(mod_runtime_savestate_scope(scope, &error));
  EXPECT_EQ(scope, sha256sum(Bytes(text.begin(), text.end()), b.dir));
  // Sites and selectors are process-wide, so they are cleared here. Left live, they would change
  // the save-state scope in later tests.
  psx_mod_immediate_set_sites(nullptr, 0);
  psx_mod_immediate_reset();
}

TEST(ModSession, SessionPlanFingerprintCheck) {
  Scratch s;
  const Disc disc(s.dir);
  s.add("p", target() + feature("f", true));
  ASSERT_TRUE(start(s, disc.bin));
  std::string error;
  // Without an announced fingerprint there is nothing to compare, and the check passes.
  EXPECT_TRUE(mod_runtime_verify_session_plan_fp(&error));
  const std::string here = mod_runtime_plan_fingerprint_portable(disc.bin, &error);
  ASSERT_EQ(here.size(), 64u);
  mod_runtime_set_session_plan_fp(here);
  EXPECT_TRUE(mod_runtime_verify_session_plan_fp(&error));
  const std::string host(64, 'b');
  mod_runtime_set_session_plan_fp(host);
  EXPECT_FALSE(mod_runtime_verify_session_plan_fp(&error));
  // The message shows only the first 16 characters of each fingerprint, the host's first.
  EXPECT_EQ(error, "this machine resolves the session's mods differently from the host (host " + host.substr(0, 16) +
                       ", here " + here.substr(0, 16) + ")");
  // An empty string withdraws the announcement, which would otherwise stay in force for later
  // tests in this process.
  mod_runtime_set_session_plan_fp("");
}

TEST(ModSession, StartupSyncsPresetOptions) {
  // "fast" stands for hq off with level 1, "best" for hq on with level 9, and "custom" sets
  // nothing. Start-up works out the preset from the features and not the other way round.
  const std::string tables =
      target() + feature("preset", true) + feature("hq", false) + int_option("hq", "level", 0, 9, 5) +
      "\n[[option]]\nfeature = \"preset\"\nid = \"quality\"\nlabel = \"Quality\"\ntype = \"choice\"\n"
      "default = \"custom\"\n"
      "[[option.choices]]\nvalue = \"fast\"\nlabel = \"Fast\"\n"
      "[[option.choices.set]]\nfeature = \"hq\"\nenabled = false\nvalues = { level = \"1\" }\n"
      "[[option.choices]]\nvalue = \"best\"\nlabel = \"Best\"\n"
      "[[option.choices.set]]\nfeature = \"hq\"\nenabled = true\nvalues = { level = \"9\" }\n"
      "[[option.choices]]\nvalue = \"custom\"\nlabel = \"Custom\"\n";
  {
    SCOPED_TRACE("no choice matches: custom, already stored as the default, so nothing is written");
    Scratch s;
    // The defaults are hq off and level 5, which match neither "fast" nor "best".
    s.add("p", tables);
    ASSERT_TRUE(start(s, ""));
    EXPECT_EQ(runtime_mods().manager.feature_option_value("p", "preset", "quality"), "custom");
    const auto& sel = runtime_mods().manager.selections;
    // The stored value may be absent at any depth: no selection for the package, none for the
    // feature, or no value for the option. Testing in this order keeps at() from throwing.
    EXPECT_TRUE(sel.count("p") == 0 || sel.at("p").features.count("preset") == 0 ||
                sel.at("p").features.at("preset").values.count("quality") == 0);
  }
  {
    SCOPED_TRACE("the features match a choice");
    Scratch s;
    s.add("p", tables);
    s.scan();
    // hq is already off by default, so setting level to 1 is enough to match "fast" completely.
    s.value("p", "hq", "level", "1");
    std::string error;
    ASSERT_TRUE(s.m.save_state(&error)) << error;
    ASSERT_TRUE(start(s, ""));
    EXPECT_EQ(runtime_mods().manager.feature_option_value("p", "preset", "quality"), "fast");
  }
  {
    SCOPED_TRACE("a stored preset that no longer matches becomes custom");
    Scratch s;
    s.add("p", tables);
    s.scan();
    // Only the preset is stored, while hq stays off at level 5. "best" needs it on at level 9, so
    // start-up corrects the preset instead of applying it.
    s.value("p", "preset", "quality", "best");
    std::string error;
    ASSERT_TRUE(s.m.save_state(&error)) << error;
    ASSERT_TRUE(start(s, ""));
    EXPECT_EQ(runtime_mods().manager.feature_option_value("p", "preset", "quality"), "custom");
  }
}
