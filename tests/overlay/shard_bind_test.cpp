// Binding shards into candidates: shards as the overlay compiler publishes them (shard_build.py, gcc and tcc) bind
// one candidate per manifest record, valid against the window in RAM; the refusals (pair, exports, ABI, manifest)
// leave the files where they are; one compiler output under two names is bound once; the address chain puts the
// higher tier first; the candidate table's capacity rules; BIOS-resident preload and what memory start-up leaves
// of it; the warm-up threads.
#include <dlfcn.h>
#include <unistd.h>

#include <thread>

#include "core/code_tracking.h"
#include "loader_fixture.h"
#include "overlay/overlay_api.h"

namespace {

using ovl::s_cand;

// A fixture library copied to `folder` under `name` with `manifest` beside it.
fs::path fixture(const char* library, const fs::path& folder, const std::string& name, const std::string& manifest) {
  // The manifest has to share the library's stem. The loader looks for it at the library's path
  // with the extension replaced by .ranges, so any other name would end in the "no/empty manifest"
  // refusal.
  const fs::path so = install_shard(library, folder, name);
  write_text(folder / (name + ".ranges"), manifest);
  return so;
}

// The names serve twice, as the test parameter and as the tier folder the shard is installed in.
// tcc joins only when the build supplies its shard, so a build without tcc still runs the gcc
// instance.
std::vector<std::string> compilers() {
  std::vector<std::string> v{"gcc"};
#ifdef BUILT_SHARDS_TCC_KSEG0
  v.push_back("tcc");
#endif
  return v;
}

class OverlayBindBuilt : public ::testing::TestWithParam<std::string> {};

TEST_P(OverlayBindBuilt, OneValidCandidatePerRecordAndOneBindPerOutput) {
  boot_with_window();
  CacheTree tree;
#ifdef BUILT_SHARDS_TCC_KSEG0
  const char* built = GetParam() == "tcc" ? BUILT_SHARDS_TCC_KSEG0 : BUILT_SHARDS_GCC_KSEG0;
#else
  const char* built = BUILT_SHARDS_GCC_KSEG0;
#endif
  // The shard is in the tree before init, so start-up has it to find. The check that s_cand_n is
  // still 0 then shows that start-up does not bind an ordinary shard.
  const fs::path shard = install_shard(built_library(built), tree.tier(GetParam().c_str()));
  tree.init();
  ASSERT_EQ(ovl::s_cand_n, 0) << "nothing is bound before it is asked for";

  EXPECT_EQ(ovl::load_one_dll(shard.c_str(), nullptr), 3);
  EXPECT_EQ(last_msg(), kept("loaded " + canon(shard) + " -> 3 candidates (0 no-manifest)"));
  ASSERT_EQ(ovl::s_cand_n, 3);
  EXPECT_EQ(ovl::s_valid_count, 3);
  // The folder decides the tier: gcc gives 2, and tcc, the other parameter, gives 1. The higher
  // number is preferred when several candidates share an address.
  const int tier = GetParam() == "gcc" ? 2 : 1;
  for (uint32_t entry : {OV_QUICKSORT, OV_OV_CRC32, OV_OV_SORT}) {
    // The index is keyed by the address without its segment bits, so 0x80084000 is looked up as
    // 0x84000. The segment is kept in the candidate itself, and range_start is stored in the same
    // stripped form as the key.
    const int c = ovl::idx_find(entry & 0x1FFFFFFF);
    ASSERT_GE(c, 0) << std::hex << entry;
    EXPECT_EQ(s_cand[c].state, 0) << "the window in RAM is what the shard was compiled from";
    EXPECT_EQ(s_cand[c].segment, 0x80000000u);
    EXPECT_EQ(s_cand[c].tier, tier);
    EXPECT_EQ(s_cand[c].dll, 0);
    EXPECT_EQ(s_cand[c].range_start[0], entry & 0x1FFFFFFF);
    EXPECT_NE(s_cand[c].fn, nullptr);
    // -1 ends the chain of candidates for one address. Here each entry has exactly one candidate,
    // so the head is also the tail.
    EXPECT_EQ(s_cand[c].next, -1);
  }
  EXPECT_NE(ovl::s_dll_flush[0], nullptr);
  EXPECT_EQ(ovl::s_ndlls, 1);
  // A pair counts as loaded only when every record of its manifest registered, as all three did
  // here. This entry is what lets the second name below be recognised as a duplicate.
  EXPECT_EQ(ovl::s_loaded_pair_n, 1);

  // The same output under a second name is a validated duplicate: nothing registered, both paths loaded.
  const fs::path alias = install_shard(shard, shard.parent_path(), shard.stem().string() + "_00000001");
  // A duplicate returns -1, which keeps it apart from a refusal, which returns 0, and from a bind,
  // which returns the number of candidates.
  EXPECT_EQ(ovl::load_one_dll(alias.c_str(), nullptr), -1);
  EXPECT_EQ(ovl::s_pair_aliases, 1u);
  EXPECT_EQ(last_msg(), kept("validated duplicate overlay pair in " + canon(alias) +
                            " -- reusing canonical candidate bundle"));
  EXPECT_EQ(ovl::s_cand_n, 3);
  EXPECT_EQ(ovl::s_ndlls, 1);
  // The alias is remembered as a loaded path although it added no library: two paths, one entry in
  // s_ndlls and still three candidates.
  EXPECT_EQ(ovl::s_nloaded_paths, 2);
  EXPECT_TRUE(ovl::loaded_path_known(canon(shard).c_str()));
  EXPECT_TRUE(ovl::loaded_path_known(canon(alias).c_str()));
}

INSTANTIATE_TEST_SUITE_P(Compilers, OverlayBindBuilt, ::testing::ValuesIn(compilers()),
                         [](const auto& info) { return info.param; });

TEST(OverlayBind, KusegShardBindsKusegCandidates) {
  boot_with_window();
  CacheTree tree;
  // The shard goes in a seg-kuseg folder below the tier because the manifest's segment must agree
  // with the one its directory stands for. A manifest that names another segment is refused, as
  // the kseg1 row of the next test shows.
  const fs::path shard = install_shard(built_library(BUILT_SHARDS_GCC_KUSEG), tree.tier("gcc") / "seg-kuseg");
  tree.init();
  EXPECT_EQ(ovl::load_one_dll(shard.c_str(), nullptr), 3);
  // The lookup key is the same as for the KSEG0 build, since both addresses strip to one value.
  // Only the segment field, 0 instead of 0x80000000, tells the two candidates apart.
  const int c = ovl::idx_find(OV_OV_CRC32 & 0x1FFFFFFF);
  ASSERT_GE(c, 0);
  EXPECT_EQ(s_cand[c].segment, 0u);
  EXPECT_EQ(s_cand[c].state, 0);
}

TEST(OverlayBind, RefusalsLeaveTheFilesWhereTheyAre) {
  boot_with_window();
  CacheTree tree;
  tree.init();
  const fs::path dir = scratch() / "gcc";
  const std::string one = fixture_manifest(1);
  // The P line carries the pair id that FIXTURE_OK exports. The rows below break the match from
  // each side: a P line with no export, an export with no P line, and an id that differs in its
  // last digit.
  const std::string with_p = fixture_manifest(1, "P F1C5A1D0\n");
  // In a message, % stands for the library's canonical path and %R for its manifest's. Each row
  // changes one thing, so the expected message names the check that stopped the load.
  struct {
    const char* name;
    const char* library;
    std::string manifest;
    std::string message;  // after the path
  } rows[] = {
      {"P without the export", FIXTURE_NOPAIR, with_p,
       "DLL/manifest pair mismatch in % -- rejecting without deleting (publication may be in progress)"},
      {"the export without P", FIXTURE_OK, one,
       "DLL/manifest pair mismatch in % -- rejecting without deleting (publication may be in progress)"},
      {"another pair id", FIXTURE_OK, fixture_manifest(1, "P F1C5A1D1\n"),
       "DLL/manifest pair mismatch in % -- rejecting without deleting (publication may be in progress)"},
      {"a record without its export", FIXTURE_OK, with_p + "F 80099000 1\nR 80099000 10\n",
       "manifest/export mismatch in %: missing func_80099000 -- rejecting whole DLL"},
      {"no overlay_init", FIXTURE_NOINIT, with_p, "no overlay_init in %"},
      {"no cycle flush", FIXTURE_NOFLUSH, with_p, "no ABI-v11 cycle flush export in %"},
      {"another ABI", FIXTURE_ABI22, with_p,
       "ABI/flavor mismatch in %: dll=0x20022 runtime=0x20023 — rejecting without pathname deletion"},
      {"a rejected manifest", FIXTURE_OK, "F 80084000 1\n", "no/empty manifest %R — DLL left to interpreter"},
      {"a manifest of kseg1", FIXTURE_OK, "S A0000000\nF A0084000 1\nR 80084000 100\n",
       "manifest %R names segment 0xA0000000, not its directory's 0x80000000 -- DLL left to interpreter"},
  };
  int k = 0;
  for (auto& r : rows) {
    char name[32];
    // Each row gets its own file name, 00084000_00000000, then 00084100_00000000, up to
    // 00084800_00000000 for the ninth. No row therefore overwrites or reuses the files of an
    // earlier one.
    std::snprintf(name, sizeof name, "%08x_00000000", 0x84000 + 0x100 * k++);
    const fs::path so = fixture(r.library, dir, name, r.manifest);
    EXPECT_EQ(ovl::load_one_dll(so.c_str(), nullptr), 0) << r.name;
    std::string want = r.message;
    const std::string ranges = (fs::path(canon(so)).replace_extension(".ranges")).string();
    // %R must be looked for first: a search for a bare % would also match the start of %R, put in
    // the library's path and leave a stray R behind.
    if (auto at = want.find("%R"); at != std::string::npos)
      want.replace(at, 2, ranges);
    else
      want.replace(want.find('%'), 1, canon(so));
    EXPECT_EQ(last_msg(), kept(want)) << r.name;
    // Both files must survive the refusal, because a mismatch may only mean that one half of the
    // pair has been published and the other is still on its way.
    EXPECT_TRUE(fs::exists(so)) << r.name;
    EXPECT_TRUE(fs::exists(dir / (std::string(name) + ".ranges"))) << r.name;
  }
  // This library has no .ranges file at all. It gets the same message as a manifest the parser
  // rejects, so the two cases cannot be told apart from the log.
  const fs::path bare = install_shard(FIXTURE_OK, dir, "00090000_00000000");
  EXPECT_EQ(ovl::load_one_dll(bare.c_str(), nullptr), 0);
  EXPECT_EQ(last_msg(), kept("no/empty manifest " + (fs::path(canon(bare)).replace_extension(".ranges")).string() +
                            " — DLL left to interpreter"));
  // Checked after all the rows, so a refusal that came late, such as a missing export or another
  // ABI, must not leave candidates from the records before it.
  EXPECT_EQ(ovl::s_cand_n, 0);
  EXPECT_EQ(ovl::s_nloaded_paths, 0);
}

TEST(OverlayBind, RegistersWhatTheManifestDescribes) {
  boot_with_window();
  CacheTree tree;
  tree.init();
  const fs::path dir = scratch() / "gcc";
  // Two of the 34 bodies described, one of them over bytes RAM no longer holds; an earlier record whose range is
  // not in KSEG0 form passes the parser and is refused at registration.
  std::string m = fixture_manifest(1, "P F1C5A1D0\nF 80085000 1\nR 00085000 100\n");
  const std::string stale = fixture_manifest(1, "", 1, 1);
  // The second manifest's first line is cut off and the rest appended, which adds the record for
  // 0x84100 to the one for 0x84000.
  m += stale.substr(stale.find('\n') + 1);
  const fs::path so = fixture(FIXTURE_OK, dir, "00084000_00000000", m);
  EXPECT_EQ(ovl::load_one_dll(so.c_str(), nullptr), 2);
  // The counts cover all 34 exported bodies: 2 registered, 1 at 0x85000 has a record but was
  // refused at registration, and the remaining 31 have no record.
  EXPECT_EQ(last_msg(), kept("loaded " + canon(so) + " -> 2 candidates (31 no-manifest)"));
  EXPECT_EQ(ovl::s_no_manifest, 31u);
  ASSERT_EQ(ovl::s_cand_n, 2);
  EXPECT_EQ(s_cand[ovl::idx_find(0x84000)].state, 0);
  // A candidate whose bytes do not match is still registered, in state 1, and takes a place in the
  // table. It is only left out of s_valid_count, which is why that is 1 while s_cand_n is 2.
  EXPECT_EQ(s_cand[ovl::idx_find(0x84100)].state, 1) << "its bytes differ from the manifest's CRC";
  EXPECT_EQ(ovl::idx_find(0x85000), -1);
  EXPECT_EQ(ovl::s_valid_count, 1);
  EXPECT_EQ(ovl::s_loaded_pair_n, 0) << "not every record registered: no loaded pair";
  // RTLD_NOLOAD maps nothing: it gives a handle only if the library is already in the process.
  // That handle holds a reference of its own, so the dlclose at the end is needed to balance it.
  void* lib = dlopen(canon(so).c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << "a bound shard stays mapped";
  auto inits = reinterpret_cast<unsigned (*)()>(dlsym(lib, "fixture_inits"));
  auto table = reinterpret_cast<const PsxOverlayCallbacks* (*)()>(dlsym(lib, "fixture_table"));
  EXPECT_EQ(inits(), 1u);
  EXPECT_EQ(table(), overlay_loader_callbacks()) << "the shard received the runtime's table";
  dlclose(lib);
}

// The chain of one address puts the higher tier first whichever was bound first; equal tiers newest first.
class OverlayBindTiers : public ::testing::TestWithParam<bool> {};

TEST_P(OverlayBindTiers, HigherTierHeadsTheChain) {
  boot_with_window();
  CacheTree tree;
  tree.init();
  const fs::path base = scratch();
  const std::string m = fixture_manifest(1);
  // Neither library nor manifest carries a pair id, which satisfies the pair check. It also keeps
  // the three copies of one library from being taken for duplicates, so each binds a candidate of
  // its own at 0x84000.
  const fs::path gcc = fixture(FIXTURE_NOPAIR, base / "gcc", "00084000_00000001", m);
  const fs::path tcc1 = fixture(FIXTURE_NOPAIR, base / "tcc", "00084000_00000002", m);
  // The upper-case folder name also yields tier 1, and being a separate folder it gives a second
  // shard of equal tier.
  const fs::path tcc2 = fixture(FIXTURE_NOPAIR, base / "TCC", "00084000_00000003", m);
  if (GetParam()) {
    ASSERT_EQ(ovl::load_one_dll(gcc.c_str(), nullptr), 1);
    ASSERT_EQ(ovl::load_one_dll(tcc1.c_str(), nullptr), 1);
  } else {
    ASSERT_EQ(ovl::load_one_dll(tcc1.c_str(), nullptr), 1);
    ASSERT_EQ(ovl::load_one_dll(gcc.c_str(), nullptr), 1);
  }
  ASSERT_EQ(ovl::load_one_dll(tcc2.c_str(), nullptr), 1);
  std::vector<int> tiers, owners;
  // Follows the chain from its head to the -1 at its end. With gcc bound first the owners read 0,
  // 2, 1; with tcc first they read 1, 2, 0. The tiers read 2, 1, 1 both times.
  for (int c = ovl::idx_find(0x84000); c >= 0; c = s_cand[c].next) tiers.push_back(s_cand[c].tier), owners.push_back(s_cand[c].dll);
  EXPECT_EQ(tiers, (std::vector<int>{2, 1, 1}));
  EXPECT_EQ(owners.back(), GetParam() ? 1 : 0) << "the first tier-1 shard is last";
  EXPECT_EQ(owners[1], 2) << "the newer of two equal tiers comes first";
}

INSTANTIATE_TEST_SUITE_P(Orders, OverlayBindTiers, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "GccFirst" : "TccFirst"; });

// Capacity is all or nothing for a shard: if its manifest lists more functions than the table has
// free slots, none of them is bound. An indexed shard is also marked suppressed, while one outside
// the index is only rejected.
TEST(OverlayBind, CandidateTableShortfall) {
  boot_with_window();
  CacheTree tree;
  const fs::path folder = tree.tier("gcc");
  const fs::path indexed = fixture(FIXTURE_OK, folder, "00084000_00000000", fixture_manifest(32, "P F1C5A1D0\n"));
  tree.init();
  ASSERT_EQ(ovl::s_cache_idx_count, 1);
  // The index already knows the function count from the manifest, so the shortfall can be found
  // without mapping the library.
  ASSERT_EQ(ovl::s_cache_idx[0].manifest_funcs, 32);

  ovl::OverlayManifestEntry rec{};
  rec.entry = 0x80084000u;
  rec.valid = 1;
  rec.range_count = 1;
  rec.range_start[0] = 0x80084000u;
  rec.range_len[0] = 0x100;
  static void (*const dummy)(CPUState*) = [](CPUState*) {};
  while (ovl::s_cand_n < 0x7FF0) ASSERT_EQ(ovl::cand_register(0x84000, dummy, &rec, 4095, 0), 1);

  EXPECT_EQ(ovl::load_one_dll(indexed.c_str(), nullptr), 0);
  EXPECT_EQ(last_msg(), kept("*** CANDIDATE TABLE SHORTFALL (32768): suppressing " + canon(indexed) +
                            " (32 manifest candidates, 16 slots remain); native coverage is falling back to the "
                            "interpreter"));
  EXPECT_EQ(dlopen(canon(indexed).c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "suppressed before it was mapped";
  EXPECT_EQ(ovl::s_cache_idx[0].suppressed, 1);
  // The whole manifest is counted, not just the 16 functions that exceed the free slots. The
  // repeated call on the next line adds nothing, which is why the total after the outside shard is
  // 64 and not 96.
  EXPECT_EQ(ovl::s_cand_overflow, 32u);
  EXPECT_EQ(ovl::load_one_dll(indexed.c_str(), nullptr), 0) << "suppressed for good";

  // The file name is the same as the indexed shard's but the folder is not in the cache tree, so
  // there is no index entry to suppress and the message differs.
  const fs::path outside = fixture(FIXTURE_OK, scratch() / "gcc", "00084000_00000000",
                                   fixture_manifest(32, "P F1C5A1D0\n"));
  EXPECT_EQ(ovl::load_one_dll(outside.c_str(), nullptr), 0);
  EXPECT_EQ(last_msg(), kept("*** CANDIDATE TABLE SHORTFALL (32768): rejecting complete " + canon(outside) +
                            " pair (32 manifest candidates); native coverage is falling back to the interpreter"));
  EXPECT_EQ(ovl::s_cand_overflow, 64u);
  EXPECT_EQ(ovl::s_cand_n, 0x7FF0);
}

TEST(OverlayBind, BiosResidentShardsArePreloadedAndKeepGuardingAcrossMemoryStartUp) {
  // Before boot: RAM is still empty, so the preloaded candidates are stale until the BIOS fills it.
  tovrik_load_zero_bios();
  CacheTree tree;
  const fs::path shard = install_shard(built_library(BUILT_SHARDS_GCC_KSEG0), tree.tier("gcc"));
  // The .resident file beside the shard is what makes init bind it at once. Without it, init
  // leaves the candidate table empty, as the first test of this file checks.
  write_text(fs::path(shard).replace_extension(".resident"), "tovrik bios resident shard v1\n");
  tree.init();
  EXPECT_EQ(last_msg(), kept("preloaded 1 exact-guarded BIOS resident shard(s), 3 candidates"));
  ASSERT_EQ(ovl::s_cand_n, 3);
  const int c = ovl::idx_find(OV_OV_CRC32 & 0x1FFFFFFF);
  EXPECT_EQ(s_cand[c].state, 1);
  const uint32_t before = s_cand[c].gen_sum;

  // Memory start-up forgets every watched page; the loader watches its ranges again and rehashes at next use.
  boot_with_window();
  const uint32_t page = (OV_OV_CRC32 & 0x1FFFFF) >> 12;
  // The bitmap has one bit per 4 KB page of RAM, 32 pages to a word. Address 0x84000, for example,
  // is page 132, which is bit 4 of word 4.
  EXPECT_TRUE((g_overlay_watch_bitmap[page >> 5] >> (page & 31)) & 1);
  // Adding 0x80000000 moves the stored sum away from the one the pages give now. The mismatch
  // checked on the next line is what forces a new hash at the next use, so a state from before
  // start-up is not relied on.
  EXPECT_EQ(s_cand[c].gen_sum, before + 0x80000000u);
  EXPECT_NE(s_cand[c].gen_sum, ovl::ranges_gen_sum(s_cand[c].range_start, s_cand[c].range_len, 1));
}

TEST(OverlayBind, WarmUpOfTwentyShardsRunsEightThreads) {
  CacheTree tree;
  const fs::path folder = tree.tier("gcc");
  for (int i = 0; i < 20; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x_00000000", 0x10000 + 0x1000 * i);
    install_shard(FIXTURE_OK, folder, name);
  }
  tree.init(true);
  ASSERT_EQ(ovl::s_cache_idx_count, 20);
  ASSERT_EQ(ovl::g_overlay_image_warm_pending.load(), 0) << "no manifest: nothing queued at start-up";
  std::vector<int> all(20);
  for (int i = 0; i < 20; i++) all[i] = i;
  // The return value is the number of threads started, not of shards queued. Twenty shards over
  // eight threads make 2 each with 4 left over, so four threads take 3 and four take 2.
  EXPECT_EQ(ovl::overlay_image_warm_queue(all.data(), 20), 8);
  for (int j = 0; j < 8; j++) EXPECT_TRUE(ovl::s_warm_last_share[j] == 2 || ovl::s_warm_last_share[j] == 3) << j;
  // The wait is bounded at 2000 rounds of 5 ms, about ten seconds, so a stuck thread fails the
  // check after the loop instead of hanging the test.
  for (int spins = 0; ovl::g_overlay_image_warm_pending.load() != 0 && spins < 2000; spins++)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ovl::g_overlay_image_warm_pending.load(), 0);
  EXPECT_EQ(ovl::g_overlay_image_warm_loaded.load(), 20);
  for (int i = 0; i < 20; i++) EXPECT_EQ(ovl::s_image_warm[i].state.load(), 2) << i;
  // The slots are in state 2 by now, and one that is not in state 0 is passed over, so no thread
  // is started.
  EXPECT_EQ(ovl::overlay_image_warm_queue(all.data(), 20), 0) << "a slot is queued once";

  // A bind takes the mapped image over: afterwards only the bind's own reference keeps it.
  ovl::warm_release_mapped(0);
  EXPECT_EQ(ovl::s_image_warm[0].state.load(), 0);
  // Nothing in this test bound the shard, so the warm-up held the only reference. Once that is
  // released the library is unmapped and RTLD_NOLOAD finds nothing.
  EXPECT_EQ(dlopen(ovl::s_cache_idx[0].path, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

}  // namespace
