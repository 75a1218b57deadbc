// Loader start-up and its outer surface: the blocklist and the switches read from the environment with their one
// remaining message, the backend choice, rescans (none before start-up), the restore hooks, and publication: what
// prepare and commit refuse (outside the root, a link out, a root spelt in another case, a second commit, a frozen
// commit), a root given with a trailing separator, and first prepares on two threads at once.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "loader_fixture.h"
#include "overlay/overlay_api.h"

namespace {

// Installs a fixture library under a shard name and gives it a manifest for the body at
// 0x80084000. The manifest is written after the copy, so it replaces one that came along with the
// library. Its CRC is taken from guest RAM at this moment: fill RAM first, and do not change that
// body before the shard is bound, or the checksum no longer describes what RAM holds.
fs::path fixture(const char* library, const fs::path& folder, const std::string& name) {
  const fs::path so = install_shard(library, folder, name);
  write_text(folder / (name + ".ranges"), fixture_manifest(1, "P F1C5A1D0\n"));
  return so;
}

// Variables that alter what start-up does. A value inherited from the shell running the tests
// would otherwise change the expected results, so a switch added to these tests belongs in this
// list too.
const char* const kSwitches[] = {"PSX_NATIVE_BLOCK",        "PSX_OVERLAY_NATIVE_OFF",    "PSX_OVERLAY_IRQ_SUPPRESS",
                                 "PSX_OVERLAY_IRQ_RATELIMIT", "PSX_OVERLAY_IRQ_BUDGET",  "PSX_OVERLAY_IRQ_NO_CDROM",
                                 "PSX_OVERLAY_IRQ_DEFER_CDROM", "PSX_OVERLAY_IRQ_POST_PUMP", "PSX_OVERLAY_DIFF",
                                 "PSX_OVERLAY_DIFF_ADDR",   "PSX_RUNTIME_PERF_DIAG"};

// Call this before setting a test's own values and before init, which reads them. Removing a
// variable that is not set does no harm.
void clear_switches() {
  for (const char* s : kSwitches) unsetenv(s);
}

// The three addresses are the KSEG0, physical and KSEG1 forms of one location. Masked with
// 0x1FFFFFFF they all give 0x00084010, so the list must hold one entry, not three. The text also
// mixes a comma with and without a following space.
TEST(OverlayStartup, NativeBlockSeedsOneEntryForThreeSpellings) {
  clear_switches();
  setenv("PSX_NATIVE_BLOCK", "0x80084010, 0x00084010,0xA0084010", 1);
  CacheTree().init();
  uint32_t list[64] = {};
  ASSERT_EQ(overlay_loader_native_block_list(list, 64), 1);
  EXPECT_EQ(list[0], 0x00084010u);
  // The message quotes the variable's text as it was given, not the masked address.
  EXPECT_EQ(last_msg(), kept("PSX_NATIVE_BLOCK seeded 1 native-block entry from '0x80084010, 0x00084010,0xA0084010'"));
  EXPECT_EQ(ovl::s_active.load(), 1);
}

// Sets many switches at once, starts the loader, then compares its variables with the values
// given. All the settings have to be in place before init, as the end of the test shows that later
// changes go unnoticed.
TEST(OverlayStartup, SwitchesAreReadOnceAndOnlyTheLastMessageStays) {
  clear_switches();
  setenv("PSX_NATIVE_BLOCK", "16 010\t0", 1);  // decimal, octal, and a zero that adds nothing
  setenv("PSX_OVERLAY_NATIVE_OFF", "1", 1);
  setenv("PSX_OVERLAY_IRQ_RATELIMIT", "0", 1);  // 0 counts as 1
  setenv("PSX_OVERLAY_IRQ_BUDGET", "0x100", 1);
  setenv("PSX_OVERLAY_IRQ_NO_CDROM", "y", 1);
  setenv("PSX_OVERLAY_IRQ_DEFER_CDROM", "0", 1);  // beginning with 0: off
  setenv("PSX_OVERLAY_IRQ_POST_PUMP", "1", 1);
  setenv("PSX_OVERLAY_DIFF", "1", 1);
  setenv("PSX_OVERLAY_DIFF_ADDR", "0x80084010", 1);
  setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
  CacheTree().init();
  uint32_t list[64] = {};
  ASSERT_EQ(overlay_loader_native_block_list(list, 64), 2);
  EXPECT_EQ(list[0], 16u);
  EXPECT_EQ(list[1], 8u);
  EXPECT_EQ(ovl::s_native_exec, 0);
  // PSX_OVERLAY_IRQ_SUPPRESS was cleared and is not set again here, so suppression is turned on by
  // one of the other switches.
  EXPECT_EQ(ovl::s_suppress_irq, 1);
  EXPECT_EQ(ovl::s_irq_ratelimit, 1u);
  EXPECT_EQ(ovl::s_irq_budget_cycles, 0x100u);
  EXPECT_EQ(ovl::s_irq_suppress_cdrom_only, 1);
  EXPECT_EQ(ovl::s_irq_defer_cdrom, 0);
  EXPECT_EQ(ovl::s_irq_post_dispatch_pump, 1);
  EXPECT_EQ(ovl::s_diff_mode, 1);
  // This address keeps its segment bits, unlike the entries of the native-block list, which are
  // stored as physical addresses.
  EXPECT_EQ(ovl::s_diff_addr, 0x80084010u);
  EXPECT_EQ(ovl::s_native_hot_enabled, 1);
  EXPECT_EQ(last_msg(), kept("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x80084010"));

  // Read once: changing the environment later changes nothing.
  unsetenv("PSX_OVERLAY_NATIVE_OFF");
  EXPECT_EQ(overlay_loader_get_native_exec(), 0);
  clear_switches();
}

// The rows fix the order of precedence. A recognised PSX_OVERLAY_BACKEND beats the wanted name; an
// empty or unknown one, such as clang, leaves the wanted name in force; a null or empty wanted
// name means auto. Auto gives gcc when the toolchain flag is 1 and tcc when it is 0, while an
// explicit gcc stays gcc even with the flag at 0.
TEST(OverlayStartup, BackendChoice) {
  struct {
    const char* wanted;
    const char* env;  // null: unset
    int gcc;
    // The numeric backend code: 1 for gcc, 3 for tcc. The two auto choices have codes 2 and 4 but
    // resolve to one of these.
    int expected;
    const char* message;
  } rows[] = {
      {"gcc", nullptr, 1, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=1)"},
      {"tcc", nullptr, 1, 3, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
      {"auto-no-gcc", nullptr, 1, 3, "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
      {nullptr, nullptr, 1, 1, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
      {"", nullptr, 0, 3, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
      {"gcc", "auto", 0, 3, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
      {"tcc", "auto", 1, 1, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
      {"tcc", "gcc", 0, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
      {"gcc", "auto-no-gcc", 1, 3, "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
      {"tcc", "clang", 1, 3, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
      {"gcc", "", 1, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=1)"},
  };
  // The variable is set or removed for each row, so nothing carries over from the row before.
  // Unlike the loader's switches, it is read again on each resolve.
  for (auto& r : rows) {
    if (r.env)
      setenv("PSX_OVERLAY_BACKEND", r.env, 1);
    else
      unsetenv("PSX_OVERLAY_BACKEND");
    // Resolve has to run first: the active backend and the message checked below belong to the
    // latest resolution.
    EXPECT_EQ(overlay_backend_resolve(r.wanted, r.gcc), r.expected) << (r.wanted ? r.wanted : "null") << "/"
                                                                      << (r.env ? r.env : "unset");
    EXPECT_EQ(overlay_backend_active(), r.expected);
    EXPECT_STREQ(overlay_backend_last_msg(), r.message);
  }
  unsetenv("PSX_OVERLAY_BACKEND");
  EXPECT_STREQ(overlay_backend_name(1), "gcc");
  EXPECT_STREQ(overlay_backend_name(2), "auto");
  EXPECT_STREQ(overlay_backend_name(3), "tcc");
  EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
  // A code outside the known ones is named auto.
  EXPECT_STREQ(overlay_backend_name(9), "auto");
  // This hash and the platform name below are the same ones the fixture builds its tier folders
  // from. If they drifted apart, the tests would install shards where the loader does not look.
  EXPECT_EQ(overlay_loader_codegen_hash(), 0x0DF37B5Au);
  EXPECT_STREQ(overlay_loader_arch_abi(), "linux-x64");
}

TEST(OverlayStartup, RescanOnlyOnceActiveAndNotFrozen) {
  boot_with_window();
  CacheTree tree;
  const fs::path folder = tree.tier("gcc");
  const fs::path built = install_shard(built_library(BUILT_SHARDS_GCC_KSEG0), folder);
  // The cache folder, game and configuration are filled in by hand and a shard is already on disk.
  // An index that stays empty therefore shows that the inactive loader refused the rescan, not
  // that there was nothing to find.
  std::snprintf(ovl::s_cache_dir, sizeof ovl::s_cache_dir, "%s", tree.root.c_str());
  std::snprintf(ovl::s_game_id, sizeof ovl::s_game_id, "%s", kTestGame);
  ovl::s_config_hash = kTestConfigHash;
  const uint32_t gen0 = ovl::s_lazy_loader_gen;
  overlay_loader_rescan();
  EXPECT_EQ(ovl::s_cache_idx_count, 0) << "before start-up a rescan does nothing";
  EXPECT_EQ(ovl::s_lazy_loader_gen, gen0);

  tree.init();
  ASSERT_EQ(ovl::s_cache_idx_count, 1);
  // Added after start-up, so a rescan is the way this library gets into the index.
  fixture(FIXTURE_OK, folder, "00084000_00000000");
  overlay_loader_set_load_freeze(1);
  overlay_loader_rescan();
  EXPECT_EQ(ovl::s_cache_idx_count, 1) << "frozen";
  overlay_loader_set_load_freeze(0);
  // A non-zero marker: the check for 0 below shows that the rescan reset it.
  ovl::s_nchecked = 3;
  const uint32_t gen1 = ovl::s_lazy_loader_gen;
  overlay_loader_rescan();
  EXPECT_EQ(ovl::s_cache_idx_count, 2) << "a library that appeared since is appended";
  EXPECT_EQ(std::string(ovl::s_cache_idx[0].path), canon(built)) << "existing entries stay";
  EXPECT_EQ(ovl::s_nchecked, 0);
  EXPECT_NE(ovl::s_lazy_loader_gen, gen1);
  // Three functions from the built shard and one from the fixture's manifest make four.
  EXPECT_EQ(ovl::s_lazy_man_n, 4) << "the lazy index is rebuilt from both manifests";
}

TEST(OverlayStartup, RestoreHooks) {
  boot_with_window();
  CacheTree tree;
  const fs::path shard = install_shard(built_library(BUILT_SHARDS_GCC_KSEG0), tree.tier("gcc"));
  tree.init();
  ASSERT_EQ(ovl::load_one_dll(shard.c_str(), nullptr), 3);
  // The sum is unsigned, so adding 0x80000000 wraps and amounts to flipping the top bit: 5 becomes
  // 0x80000005. The result differs from the old sum whatever that was.
  const uint32_t sum = ovl::s_cand[0].gen_sum;
  overlay_loader_resync_validation_after_restore();
  EXPECT_EQ(ovl::s_cand[0].gen_sum, sum + 0x80000000u) << "no candidate passes the generation fast path";

  ovl::s_nchecked = 5;
  const uint32_t gen = ovl::s_lazy_loader_gen;
  overlay_loader_clear_lazy_miss();
  EXPECT_EQ(ovl::s_nchecked, 0);
  EXPECT_EQ(ovl::s_lazy_loader_gen, gen + 1);
  // One more step from here would give 0, which the loader skips. After a wrap the numbers start
  // to repeat, so a cached miss from an old generation could look current; entry 7 is planted to
  // show that the cache is emptied.
  ovl::s_lazy_loader_gen = 0xFFFFFFFFu;
  ovl::s_lazy_miss_cache[7] = {0x80084010u, 1, 1, 0xFFFFFFFFu};
  overlay_loader_clear_lazy_miss();
  EXPECT_EQ(ovl::s_lazy_loader_gen, 1u) << "the generation skips 0";
  EXPECT_EQ(ovl::s_lazy_miss_cache[7].addr, 0u) << "and a wrap clears the miss cache";
}

class OverlayPublication : public ::testing::Test {
 protected:
  CacheTree tree;
  fs::path folder;
  // RAM is filled before a test builds a manifest, since the manifests carry checksums of it. The
  // tier folder is still empty when the loader starts, so shards in these tests arrive through
  // prepare and commit and not through the start-up scan.
  void SetUp() override {
    boot_with_window();
    folder = tree.tier("gcc");
    tree.init();
  }
  // A record as the publish thread would hand over, without prepare's checks.
  static OverlayPublished* forged(const fs::path& path) {
    // Zeroed memory leaves the fields not set here at 0. The path is stored as given, whereas
    // prepare stores its canonical form, so a commit cannot lean on prepare having resolved links.
    auto* rec = static_cast<OverlayPublished*>(calloc(1, sizeof(OverlayPublished)));
    rec->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::snprintf(rec->path, sizeof rec->path, "%s", path.c_str());
    return rec;
  }
};

// Follows a shard through prepare, which maps it and returns a record, and commit, which binds it
// and returns 1. The later steps show the cases where commit returns 0 and must still release what
// prepare had opened.
TEST_F(OverlayPublication, PrepareAndCommitBindAShardOnce) {
  const fs::path so = fixture(FIXTURE_OK, folder, "00084000_00000000");
  OverlayPublished* rec = overlay_loader_prepare_published(so.c_str());
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(std::string(rec->path), canon(so));
  EXPECT_EQ(overlay_loader_commit_published(rec), 1);
  EXPECT_TRUE(ovl::loaded_path_known(canon(so).c_str()));

  // Preparing a loaded shard again succeeds; the duplicate is detected at commit, and the
  // candidate count stays at 1.
  OverlayPublished* again = overlay_loader_prepare_published(so.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(overlay_loader_commit_published(again), 0) << "already loaded: the extra mapping is dropped";
  EXPECT_EQ(ovl::s_cand_n, 1);

  const fs::path other = fixture(FIXTURE_NOPAIR, folder, "00085000_00000000");
  // Replaces the manifest that fixture() wrote with one for body 16: 0x80084000 + 0x100 * 16 =
  // 0x80085000, the address in the file's name. It has no P line.
  write_text(folder / "00085000_00000000.ranges", fixture_manifest(1, "", 0, 16));
  OverlayPublished* frozen = overlay_loader_prepare_published(other.c_str());
  ASSERT_NE(frozen, nullptr);
  // The freeze falls between prepare and commit, so commit has to look at it for itself.
  overlay_loader_set_load_freeze(1);
  EXPECT_EQ(overlay_loader_commit_published(frozen), 0);
  // With RTLD_NOLOAD, dlopen returns a handle only if the library is still mapped. Null therefore
  // shows that the refused commit closed the last reference.
  EXPECT_EQ(dlopen(canon(other).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the prepared library is released";
  overlay_loader_set_load_freeze(0);
  EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(other.c_str())), 1)
      << "the shard stays in the cache for later: " << last_msg();
  EXPECT_EQ(overlay_loader_commit_published(nullptr), 0);
  overlay_loader_discard_prepared(nullptr);
  // A prepared record that will not be committed is given back through discard.
  overlay_loader_discard_prepared(overlay_loader_prepare_published(so.c_str()));
}

// Each path is tried twice: through prepare, and through a forged record handed straight to
// commit. Commit must refuse on its own account, because the file system can change between the
// two steps.
TEST_F(OverlayPublication, PathsOutsideTheRootAreRefusedAtPrepareAndCommit) {
  const fs::path outside = fixture(FIXTURE_OK, scratch() / "outside", "00084000_00000000");
  const fs::path link = folder / "00086000_00000000.so";
  fs::create_symlink(outside, link);
  const fs::path link_dir = folder / "sub";
  fs::create_directory_symlink(outside.parent_path(), link_dir);
  // The root spelt in another case is another folder here.
  const fs::path upper = tree.root.parent_path() / "CACHE" / kTestGame / "gcc";
  const fs::path other_case = fixture(FIXTURE_OK, upper, "00084000_00000000");
  // The name "fixture" lacks the address and hash form of the other shard names, although it lies
  // inside the right folder.
  const fs::path not_a_shard = install_shard(FIXTURE_OK, folder, "fixture");
  // Gives the whole scratch tree the permissions the loader accepts, so that a refusal comes from
  // the path and not from a file mode. It has to follow the creation of the files.
  secure_tree(scratch());

  struct {
    const char* name;
    fs::path path;
  } rows[] = {{"outside the root", outside},
              {"a link out", link},
              {"a folder link out", link_dir / "00084000_00000000.so"},
              {"the root in upper case", other_case},
              {"not a shard name", not_a_shard},
              {"missing", folder / "00087000_00000000.so"}};
  for (auto& r : rows) {
    EXPECT_EQ(overlay_loader_prepare_published(r.path.c_str()), nullptr) << r.name;
    // exists() follows links, so the linked rows get a forged record too. The missing file is left
    // out, as there is nothing to map.
    if (fs::exists(r.path)) {
      EXPECT_EQ(overlay_loader_commit_published(forged(r.path)), 0) << r.name;
    }
  }
  EXPECT_EQ(overlay_loader_prepare_published(""), nullptr);
  EXPECT_EQ(overlay_loader_prepare_published(nullptr), nullptr);
  // None of the refused attempts may leave a candidate or a remembered path behind.
  EXPECT_EQ(ovl::s_cand_n, 0);
  EXPECT_EQ(ovl::s_nloaded_paths, 0);
}

// The publication thread prepares while the main thread commits: two first uses of the cache root at once both see
// the whole root (ThreadSanitizer watches the fill).
TEST_F(OverlayPublication, FirstPreparesOnTwoThreadsNeverTorn) {
  const fs::path a = fixture(FIXTURE_OK, folder, "00084000_00000000");
  const fs::path b = fixture(FIXTURE_NOPAIR, folder, "00085000_00000000");
  write_text(folder / "00085000_00000000.ranges", fixture_manifest(1, "", 0, 16));
  OverlayPublished* recs[2] = {};
  // A starting gate: each thread adds one and spins until the count is 2, so the two prepares
  // begin close together. Without it the first thread could finish before the second starts, and
  // the first use of the root would not be contended.
  std::atomic<int> go{0};
  auto prepare = [&](int i, const fs::path& p) {
    go.fetch_add(1);
    while (go.load() < 2) {
    }
    // Each thread writes its own slot, and the main thread reads them after both joins, so the
    // array needs no lock.
    recs[i] = overlay_loader_prepare_published(p.c_str());
  };
  std::thread ta(prepare, 0, a), tb(prepare, 1, b);
  ta.join();
  tb.join();
  ASSERT_NE(recs[0], nullptr);
  ASSERT_NE(recs[1], nullptr);
  // Both commits run on the main thread, one after the other; prepare is the step under test for
  // concurrency.
  EXPECT_EQ(overlay_loader_commit_published(recs[0]), 1);
  EXPECT_EQ(overlay_loader_commit_published(recs[1]), 1) << last_msg();
  EXPECT_EQ(ovl::s_cand_n, 2);
}

TEST(OverlayPublicationRoot, TrailingSeparatorAcceptsShardsDirectlyInside) {
  boot_with_window();
  CacheTree tree;
  const fs::path so = fixture(FIXTURE_OK, tree.root, "00084000_00000000");
  // CacheTree::init passes the root without a separator, so this test calls the loader itself and
  // has to switch the warm-up off as that helper would.
  setenv("PSX_OVERLAY_IMAGE_WARM", "0", 1);
  overlay_loader_init((tree.root.string() + "/").c_str(), kTestGame, kTestConfigHash);
  char out[768];
  EXPECT_EQ(published_path_valid(so.c_str(), out), 1);
  EXPECT_EQ(std::string(out), canon(so));
  EXPECT_EQ(published_path_valid(tree.root.c_str(), out), 0) << "the root itself is no shard inside it";
  EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(so.c_str())), 1);
}

// The loader is not started, so there is no cache root yet to compare a path with, and validation
// and prepare both refuse.
TEST(OverlayPublicationRoot, NothingBeforeStartUp) {
  char out[768];
  EXPECT_EQ(published_path_valid("/tmp/00084000_00000000.so", out), 0);
  EXPECT_EQ(overlay_loader_prepare_published("/tmp/00084000_00000000.so"), nullptr);
}

}  // namespace
