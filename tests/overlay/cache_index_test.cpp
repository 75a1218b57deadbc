// The overlay cache tree on disk and the loader's index of it: shard file names, folder segments, the scan (what it
// indexes, what it refuses to trust, pairs that are not whole, a folder reached two ways), the ABI preflight and its
// marker, a manifest that names another segment than its folder, the cache-tag mismatch warning, a full index, the
// lazy index and the exact-entry bitmap, and the inventory print.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "core/code_tracking.h"

#include "loader_fixture.h"

namespace {

// Holds one bit for each 4-byte word. Physical address 0x100084 is bit 1 of element 0x2001, since
// 0x100084 >> 7 is 0x2001 and (0x100084 >> 2) & 31 is 1. Mask the segment bits off a virtual
// address before passing it in.
bool exact_bit(uint32_t phys) { return (ovl::s_exact_entry_bitmap[phys >> 7] >> ((phys >> 2) & 31)) & 1; }

// Each row changes one thing about a good name. Hex digits may be of either case and a third group
// of eight digits is accepted without changing region or hash, but ".SO", a seven-digit region, a
// "g" among the digits, a one-digit third group or a trailing ".tmp" makes the parse return 0.
TEST(OverlayCacheNames, ShardFileNamesAndFolderSegments) {
  struct {
    const char* name;
    int ok;
    uint32_t region, hash;
  } rows[] = {
      {"00084000_12ab34cd.so", 1, 0x00084000, 0x12AB34CD},
      {"00084000_12AB34CD_DEADBEEF.so", 1, 0x00084000, 0x12AB34CD},
      {"00084000_12AB34CD.SO", 0, 0, 0},
      {"0084000_12AB34CD.so", 0, 0, 0},
      {"00084000-12ab34cd.so", 0, 0, 0},
      {"00084000_12ab34cg.so", 0, 0, 0},
      {"00084000_12ab34cd.so.tmp", 0, 0, 0},
      {"00084000_12ab34cd_0.so", 0, 0, 0},
      {"00084000_12ab34cd.dll", 0, 0, 0},
  };
  for (auto& r : rows) {
    uint32_t region = 0, hash = 0;
    EXPECT_EQ(psx_overlay_cache_name_parse(r.name, &region, &hash), r.ok) << r.name;
    // The out values are compared only for accepted names; the test sets no rule for what a
    // refused name leaves in them.
    if (r.ok) {
      EXPECT_EQ(region, r.region) << r.name;
      EXPECT_EQ(hash, r.hash) << r.name;
    }
  }
  // The folder that holds the file decides the segment, whatever the case of its name. A folder
  // that names no segment, such as cg18_x, counts as kseg0.
  EXPECT_EQ(ovl::folder_segment_of_path("/c/x/seg-kuseg/a.so"), 0x00000000u);
  EXPECT_EQ(ovl::folder_segment_of_path("/c/x/SEG-KUSEG/a.so"), 0x00000000u);
  EXPECT_EQ(ovl::folder_segment_of_path("/c/x/Seg-Kseg1/a.so"), 0xA0000000u);
  EXPECT_EQ(ovl::folder_segment_of_path("/c/x/seg-kseg0/a.so"), 0x80000000u);
  EXPECT_EQ(ovl::folder_segment_of_path("/c/cg18_x/a.so"), 0x80000000u);
}

TEST(OverlayCacheScan, IndexesTheTreeAndItsManifests) {
  boot_with_window();
  CacheTree tree;
  const fs::path gcc = tree.tier("gcc");
  const fs::path shard = install_shard(built_library(BUILT_SHARDS_GCC_KSEG0), gcc);
  // These two names fail the name parse, one for its upper-case extension and one for its
  // seven-digit region, so the count below must stay at 2.
  write_text(gcc / "00084000_12AB34CD.SO", "");
  write_text(gcc / "0084000_12AB34CD.so", "");
  const fs::path kuseg = install_shard(built_library(BUILT_SHARDS_GCC_KUSEG), tree.tier("tcc") / "seg-kuseg");
  tree.init();

  ASSERT_EQ(ovl::s_cache_idx_count, 2);
  // Slot 0 being the gcc shard and slot 1 the tcc one pins the scan order: the gcc tier, numbered
  // 2, is indexed before the tcc tier, numbered 1.
  const ovl::OverlayCacheEntry& e = ovl::s_cache_idx[0];
  EXPECT_EQ(std::string(e.path), canon(shard));
  EXPECT_EQ(e.region, 0x00100000u) << "R: the physical start of the window";
  EXPECT_EQ(e.content_hash, crc32_compute(g_psx_ram + 0x100000, OV_WINDOW_SIZE)) << "H: the window's CRC-32";
  EXPECT_EQ(e.segment, 0x80000000u);
  EXPECT_EQ(e.tier, 2);
  EXPECT_EQ(e.manifest_ok, 1);
  EXPECT_EQ(e.manifest_funcs, 3);
  EXPECT_EQ(e.lazy_indexed, 3);
  EXPECT_EQ(e.loaded_check_n, -1);
  EXPECT_EQ(e.bios_resident, 0);
  EXPECT_TRUE(fs::exists(gcc / ".abi_00020023.ok")) << "every library of the folder passed";

  // The kuseg shard in the seg-kuseg folder of the tcc tier: segment 0, tier 1, its manifest (S 0) fits.
  const ovl::OverlayCacheEntry& k = ovl::s_cache_idx[1];
  EXPECT_EQ(std::string(k.path), canon(kuseg));
  EXPECT_EQ(k.segment, 0u);
  EXPECT_EQ(k.tier, 1);
  EXPECT_EQ(k.manifest_ok, 1);

  // The lazy index: every record, on its address chain, linked to its pages; the exact bits of the entries.
  EXPECT_EQ(ovl::s_lazy_man_n, 6);
  // These are the kseg0 entries. The exact-entry bitmap is indexed by physical address, hence the
  // mask, while the address chains below keep the full entry with its segment.
  for (uint32_t entry : {OV_OV_CRC32, OV_OV_SORT, OV_QUICKSORT}) {
    EXPECT_TRUE(exact_bit(entry & 0x1FFFFFFF)) << std::hex << entry;
    int found = 0;
    // Different entries can share a hash bucket, so the walk follows addr_next until a negative
    // index and compares each entry. Finding exactly one shows that a record was neither lost from
    // its chain nor linked twice.
    for (int li = ovl::s_lazy_entry_head[ovl::addr_hash16(entry)]; li >= 0; li = ovl::s_lazy_man[li].addr_next)
      if (ovl::s_lazy_man[li].fn.entry == entry) {
        found++;
        EXPECT_EQ(ovl::s_lazy_man[li].match_state, 255);
      }
    EXPECT_EQ(found, 1) << std::hex << entry << ": the kuseg record hashes beside it, with its own entry";
  }
  int on_page = 0;
  // Page 0x100 is physical 0x100000 >> 12, the start of the window. The kseg0 and kuseg shards
  // fall on the same physical page, so its list must hold 3 + 3 links; a record linked twice to
  // the page would raise the count.
  for (int l = ovl::s_lazy_page_head[0x100]; l >= 0; l = ovl::s_lazy_range_links[l].next) on_page++;
  EXPECT_EQ(on_page, 6) << "every record of both shards covers page 0x100 once";
  EXPECT_FALSE(ovl::s_lazy_man_overflow);
  EXPECT_TRUE((g_overlay_watch_bitmap[0x100 >> 5] >> (0x100 & 31)) & 1) << "the ranges are watched";

  // A folder named SEG-KUSEG (scanned by hand: the tree's own folder is seg-kuseg) gives segment 0 too.
  const fs::path upper = install_shard(built_library(BUILT_SHARDS_GCC_KUSEG), scratch() / "x" / "SEG-KUSEG");
  // A direct scan adds to the index that init built and does not clear it, so the new library
  // lands in slot 2.
  ovl::scan_one_cache_dir(upper.parent_path().c_str(), 1);
  ASSERT_EQ(ovl::s_cache_idx_count, 3);
  EXPECT_EQ(ovl::s_cache_idx[2].segment, 0u);
}

// A pair that is not whole (a full disk, a copy cut short) is set aside by the scan, once: the damaged file renamed
// to ".bad" (the library, and with a damaged manifest its library too), one line on standard error naming it and
// why, and its entry marked so that nothing indexes, warms or binds it this run. A whole pair and a library without
// a manifest stay as they were; a damaged file the cache reaches through a link to elsewhere stays in place.
TEST(OverlayCacheScan, DamagedPairsAreSetAsideOnce) {
  boot_with_window();
  CacheTree tree;
  // The second folder lies beside the cache tree and not inside it, so a link to it leads out of
  // the cache.
  const fs::path gcc = tree.tier("gcc"), outside = scratch() / "elsewhere";
  const fs::path built = built_library(BUILT_SHARDS_GCC_KSEG0);
  const uintmax_t size = fs::file_size(built);
  // The intact manifest text is kept so that the cut can be placed in its last function line:
  // rfind finds the line feed before "F ", and + 6 leaves only three characters after that prefix.
  const std::string manifest = read_text(fs::path(built).replace_extension(".ranges"));
  auto cut = [](const fs::path& p, uintmax_t n) { fs::resize_file(p, n); };
  // A row damages one half of a fresh pair and gives the reason the scan must print.
  // manifest_moved is true where the manifest is the damaged half, because then both files are
  // renamed; otherwise the manifest keeps its name.
  struct Row {
    const char* name;
    std::function<void(const fs::path& so, const fs::path& ranges)> damage;
    std::string why;
    bool manifest_moved;
  } rows[] = {
      {"a library cut to half", [&](auto& so, auto&) { cut(so, size / 2); }, "cut short: a load segment ends at byte",
       false},
      {"an empty library", [&](auto& so, auto&) { cut(so, 0); }, "the file is empty", false},
      {"a library cut inside its program headers", [&](auto& so, auto&) { cut(so, 80); },
       "cut short: its program headers end past byte 80", false},
      {"an empty manifest", [&](auto&, auto& r) { cut(r, 0); }, "its manifest 00084003_00000000.ranges is empty",
       true},
      {"a manifest cut inside a line",
       [&](auto&, auto& r) { cut(r, manifest.rfind("\nF ") + 6); },
       "its manifest 00084004_00000000.ranges is cut short or damaged", true},
      {"a manifest that is a named pipe",
       [&](auto&, auto& r) {
         // Opening a named pipe for reading normally blocks until a writer appears, so the scan
         // has to look at the file type before it opens a manifest. Without that check this row
         // would hang instead of failing.
         fs::remove(r);
         ASSERT_EQ(::mkfifo(r.c_str(), 0644), 0);
       },
       "its manifest 00084005_00000000.ranges is not a regular file", true},
  };
  std::vector<std::pair<std::string, fs::path>> damaged;  // canonical library path, its folder's manifest
  int k = 0;
  for (Row& r : rows) {
    char name[32];
    // The row's position gives its file name, from 00084000 to 00084005. The reasons of the last
    // three rows spell out these names, so inserting or reordering rows means changing those texts
    // too.
    std::snprintf(name, sizeof name, "%08x_00000000", 0x84000 + k++);
    const fs::path so = install_shard(built, gcc, name);
    // The canonical path is taken while the library still exists, since the scan renames it and
    // both the message and the index use this spelling.
    damaged.emplace_back(canon(so), fs::path(so).replace_extension(".ranges"));
    r.damage(so, damaged.back().second);
  }
  const fs::path whole = install_shard(built, gcc);
  const fs::path bare = install_shard(FIXTURE_OK, gcc, "00090000_00000000");
  const fs::path away = install_shard(built, outside, "00091000_00000000");
  cut(away, size / 2);
  // The library is reached through a link while its manifest is a real copy beside that link, so
  // by name the pair looks complete and only the link's target is damaged.
  fs::create_symlink(away, gcc / "00091000_00000000.so");
  fs::copy_file(fs::path(away).replace_extension(".ranges"), gcc / "00091000_00000000.ranges");
  secure_tree(tree.root);

  ::testing::internal::CaptureStderr();
  tree.init();
  // Both scans write into the same captured text, so a file reported again by the rescan would
  // show up as a second line.
  overlay_loader_rescan();
  const std::string err = ::testing::internal::GetCapturedStderr();
  k = 0;
  for (const Row& r : rows) {
    const auto& [path, ranges] = damaged[size_t(k++)];
    const std::string name = fs::path(path).filename().string();
    const std::string line = "tovrik: overlay shard " + path + " is damaged (" + r.why;
    const size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << r.name << "\n" << err;
    // If the line was not found, at + 1 wraps to 0 and this search finds nothing either, so a
    // missing report fails only the check above.
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << r.name << ": named once\n" << err;
    if (at != std::string::npos)
      EXPECT_NE(err.find("moved aside as " + name + ".bad; it runs interpreted until it is compiled again\n", at),
                std::string::npos)
          << r.name << "\n" << err;
    EXPECT_FALSE(fs::exists(path)) << r.name;
    EXPECT_TRUE(fs::exists(path + ".bad")) << r.name;
    // symlink_status asks about the name itself and opens nothing, so the named pipe can be
    // checked like a regular file.
    EXPECT_EQ(fs::exists(fs::symlink_status(ranges)), !r.manifest_moved) << r.name;
    EXPECT_EQ(fs::exists(fs::symlink_status(ranges.string() + ".bad")), r.manifest_moved) << r.name;
    // The entry stays findable under the old path although the file now ends in ".bad".
    // load_failed and the zero function count are what keep it out of use.
    const int ci = ovl::cache_index_find(path.c_str());
    ASSERT_GE(ci, 0) << r.name;
    EXPECT_EQ(ovl::s_cache_idx[ci].load_failed, 1) << r.name;
    EXPECT_EQ(ovl::s_cache_idx[ci].manifest_funcs, 0) << r.name;
  }
  EXPECT_EQ(overlay_loader_set_aside_count(), 7u) << "six here and the linked one; the rescan sets none again";
  EXPECT_NE(err.find("tovrik: overlay shard " + canon(away) + " is damaged (cut short: a load segment ends at byte"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("left in place: it lies outside the cache folder; it runs interpreted"), std::string::npos)
      << err;
  EXPECT_EQ(fs::file_size(away), size / 2) << "the file elsewhere is the player's";
  EXPECT_TRUE(fs::is_symlink(gcc / "00091000_00000000.so"));

  // Entries are looked up by path because the order in which a folder lists its files is not
  // fixed.
  const int w = ovl::cache_index_find(canon(whole).c_str()), b = ovl::cache_index_find(canon(bare).c_str());
  ASSERT_GE(w, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(ovl::s_cache_idx[w].load_failed, 0);
  EXPECT_EQ(ovl::s_cache_idx[w].manifest_funcs, 3);
  EXPECT_EQ(ovl::s_lazy_man_n, 3) << "only the whole pair's functions are indexed";
  EXPECT_EQ(ovl::s_cache_idx[b].load_failed, 0) << "a library without a manifest is no damage";
  EXPECT_TRUE(fs::exists(bare));
  // The six damaged pairs were copies of this same library. Loading the region must therefore pass
  // over their entries and bind the whole one, which the loaded path confirms.
  EXPECT_EQ(ovl::try_load_region(0x80000000u, OV_OV_CRC32 & 0x1FFFFFFF), 1) << last_msg();
  EXPECT_TRUE(ovl::loaded_path_known(canon(whole).c_str()));
}

TEST(OverlayCacheScan, OneFolderReachedTwoWaysIsIndexedOnce) {
  const fs::path dir = scratch() / "a" / "lib";
  fs::create_directories(dir);
  write_text(dir / "00084000_12ab34cd.so", "");
  fs::create_directory_symlink(dir, dir.parent_path() / "link");
  secure_tree(dir.parent_path());
  // The four spellings are the plain path, one with "." and a trailing slash, a symbolic link, and
  // one that goes through "..". They all resolve to the same folder, so the index must compare
  // canonical paths and not the text it was given.
  for (const fs::path& spelling : {dir, dir.parent_path() / "." / "lib/", dir.parent_path() / "link",
                                   dir / ".." / "lib"})
    ovl::scan_one_cache_dir(spelling.c_str(), 2);
  ASSERT_EQ(ovl::s_cache_idx_count, 1);
  EXPECT_EQ(std::string(ovl::s_cache_idx[0].path), canon(dir / "00084000_12ab34cd.so"));
}

TEST(OverlayCacheScan, AbiPreflightDropsAStaleLibraryAndChecksAgain) {
  CacheTree tree;
  const fs::path gcc = tree.tier("gcc");
  install_shard(FIXTURE_ABI22, gcc, "00084000_12ab34cd");
  tree.init();
  EXPECT_EQ(ovl::s_cache_idx_count, 0);
  // The message counts what was rejected and kept, and no marker is written after a rejection. A
  // marker here would vouch for a folder that still holds the stale library.
  EXPECT_EQ(last_msg(), kept("abi preflight: rejected 1 stale DLL(s), kept 0 in " + gcc.string()));
  EXPECT_FALSE(fs::exists(gcc / ".abi_00020023.ok"));
  EXPECT_TRUE(fs::exists(gcc / "00084000_12ab34cd.so")) << "nothing is deleted";

  // Overwrites the last message, so that finding the same text after the rescan proves it was
  // logged anew and is not left over from init.
  ovl::loader_log("-");
  overlay_loader_rescan();
  EXPECT_EQ(last_msg(), kept("abi preflight: rejected 1 stale DLL(s), kept 0 in " + gcc.string())) << "checked again";
}

TEST(OverlayCacheScan, ManifestOfAnotherSegmentIsLeftToTheInterpreter) {
  boot_with_window();
  CacheTree tree;
  const fs::path folder = tree.tier("gcc") / "seg-kuseg";
  // The shard was built for kseg0 but sits in the kuseg folder, so manifest and folder disagree.
  const fs::path shard = install_shard(built_library(BUILT_SHARDS_GCC_KSEG0), folder);
  tree.init();
  ASSERT_EQ(ovl::s_cache_idx_count, 1);
  // The library keeps its index entry, but the manifest is refused as a whole: it adds no
  // functions and no lazy records.
  EXPECT_EQ(ovl::s_cache_idx[0].manifest_ok, 0);
  EXPECT_EQ(ovl::s_cache_idx[0].manifest_funcs, 0);
  EXPECT_EQ(ovl::s_lazy_man_n, 0);
  fs::path ranges = canon(shard);
  ranges.replace_extension(".ranges");
  EXPECT_EQ(last_msg(), kept("manifest " + ranges.string() +
                            " names segment 0x80000000, its directory 0x00000000 -- left to the interpreter"));
}

TEST(OverlayCacheScan, ShardsUnderAnotherCacheTagGiveTheMismatchWarning) {
  CacheTree tree;
  const fs::path other = tree.tier("gcc", 0xABCDEF01u);
  install_shard(FIXTURE_OK, other, "00084000_12ab34cd");
  // This build's own tag folder exists but is empty. Shards are present only under the other tag,
  // which is the condition the warning is for.
  tree.tier("gcc");
  tree.init();
  EXPECT_EQ(ovl::s_cache_idx_count, 0);
  const std::string m = last_msg();
  // rfind with position 0 can match only at the start, so the result 0 means that the message
  // begins with this text; what follows it is left open.
  EXPECT_EQ(m.rfind("*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/" + cache_tag_for(kTestConfigHash) +
                        " but shards exist under gcc/" + cache_tag_for(0xABCDEF01u) + ".",
                    0),
            0u)
      << m;
}

TEST(OverlayCacheScan, UntrustedLibrariesAndFoldersAreSkipped) {
  const fs::path dir = scratch() / "lib";
  fs::create_directories(dir);
  write_text(dir / "00084000_12ab34cd.so", "");
  write_text(dir / "00090000_12ab34cd.so", "");
  secure_tree(dir);
  ::chmod((dir / "00090000_12ab34cd.so").c_str(), 0664);
  // The mode was loosened after secure_tree, so the two libraries differ in their permissions and
  // only the group-writable one is refused; its neighbour is still indexed.
  ovl::scan_one_cache_dir(dir.c_str(), 2);
  ASSERT_EQ(ovl::s_cache_idx_count, 1) << "a group-writable library runs no native code";
  EXPECT_NE(last_msg().find("00090000_12ab34cd.so: not owned by this user or writable by group or others"),
            std::string::npos)
      << last_msg();

  const fs::path open_dir = scratch() / "open";
  fs::create_directories(open_dir);
  write_text(open_dir / "00084000_12ab34cd.so", "");
  ::chmod(open_dir.c_str(), 0777);
  ovl::scan_one_cache_dir(open_dir.c_str(), 2);
  // The count is still the 1 from the first folder, because direct scans accumulate. The library
  // in the open folder has a valid name, so only the folder's mode can keep it out.
  EXPECT_EQ(ovl::s_cache_idx_count, 1) << "a folder others may write is not scanned";
  EXPECT_EQ(last_msg(), kept("skipping cache folder " + open_dir.string() +
                            ": not owned by this user or writable by group or others"));
}

TEST(OverlayCacheScan, TheIndexHolds4096Libraries) {
  const fs::path dir = scratch() / "many";
  fs::create_directories(dir);
  // One file more than the index holds. Regions run from 0x10000 to 0x14000 in steps of 4, so no
  // two names are equal.
  for (int i = 0; i < 4097; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x_00000000.so", 0x10000 + 4 * i);
    write_text(dir / name, "");
  }
  secure_tree(dir);
  ovl::scan_one_cache_dir(dir.c_str(), 2);
  // Which library is dropped depends on the folder's listing order, so only the count and the
  // message are checked.
  EXPECT_EQ(ovl::s_cache_idx_count, 4096);
  EXPECT_EQ(last_msg().rfind("*** CACHE INDEX FULL (4096): further DLLs in " + dir.string() + " are being IGNORED",
                             0),
            0u)
      << last_msg();
}

TEST(OverlayCacheScan, InventoryPrint) {
  boot_with_window();
  CacheTree tree;
  const fs::path shard = install_shard(built_library(BUILT_SHARDS_GCC_KSEG0), tree.tier("gcc"));
  // The .resident file beside the shard is what adds "BIOS-resident" to its inventory line.
  write_text(fs::path(shard).replace_extension(".resident"), "tovrik bios resident shard v1\n");
  // Must be set before init, because the inventory is printed during its scan.
  setenv("PSX_OVERLAY_CACHE_INVENTORY", "1", 1);
  testing::internal::CaptureStderr();
  tree.init();
  const std::string out = testing::internal::GetCapturedStderr();
  // The whole of standard error is compared, so any other line printed by init would fail this
  // test too.
  EXPECT_EQ(out, "overlay cache scan: 1 shared library file(s) indexed [arch=linux-x64]\n  [0] " +
                     shard.filename().string() + " (region=0x00100000, functions=3, BIOS-resident)\n");
}

}  // namespace
