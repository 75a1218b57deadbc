// Removal of an installed package version: the in-use refusals (active, required by another package's feature or
// by an active dependency, bundled), removal of versions nothing uses, the last version leaving a dormant
// selection, and the two-step removal that never leaves a half-deleted version catalogued.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "selection_fixture.h"

using namespace TovrikV4;
using namespace modpkg_test;
namespace fs = std::filesystem;

namespace {

// Uses find instead of operator[], which would insert an empty entry for an unknown id and change
// the catalog under test. It needs the manager const for the same reason.
bool catalogued(const ModPackageManager& m, const std::string& id, const std::string& version) {
  const auto it = m.catalog.find(id);
  return it != m.catalog.end() && it->second.count(version) != 0;
}

}  // namespace

TEST(ModRemoval, VersionsInUseAreRefused) {
  struct Case {
    const char* name;
    std::function<void(ModsRoot&)> build;
    const char* id;
    const char* version;
    const char* message;
  };
  // In the dependency row q 2.0.0 is installed as well, but ^1.0.0 accepts only 1.0.0, so a newer
  // version does not free the older one. Its message names just p, since a dependency belongs to
  // the package, while a requirement belongs to a feature and is reported as p/f. The last two
  // rows tell a missing version from a missing package, with the same message.
  const Case cases[] = {
      {"selected with a feature on",
       [](ModsRoot& r) { r.add("q", "1.0.0", feature("a", true)); }, "q", "1.0.0",
       "cannot remove an active package version"},
      {"needed by another package's requirement",
       [](ModsRoot& r) {
         r.add("p", "1.0.0", feature("f", true) + requirement("f", "q", "rf"));
         // The feature rf is off in the manifest of q. Only the requirement of p/f makes this
         // version needed.
         r.add("q", "1.0.0", feature("rf"));
       },
       "q", "1.0.0", "cannot remove a version required by p/f"},
      {"needed by an active dependency",
       [](ModsRoot& r) {
         r.add("p", "1.0.0", feature("f", true) + "\n[[dependency]]\nid = \"q\"\nversion = \"^1.0.0\"\n");
         r.add("q", "1.0.0", feature("a"));
         r.add("q", "2.0.0", feature("a"));
       },
       "q", "1.0.0", "cannot remove a version required by p"},
      {"bundled", [](ModsRoot& r) { r.add("q", "1.0.0", feature("a"), "", "bundled"); }, "q", "1.0.0",
       "cannot remove a bundled package; it ships with the game"},
      {"not installed", [](ModsRoot& r) { r.add("q", "1.0.0", feature("a")); }, "q", "3.0.0",
       "package version is not installed"},
      {"unknown package", [](ModsRoot& r) { r.add("q", "1.0.0", feature("a")); }, "ghost", "1.0.0",
       "package version is not installed"},
  };
  for (const Case& c : cases) {
    ModsRoot r;
    c.build(r);
    r.scan();
    // The size counts package ids. The loop below goes through the versions and checks that their
    // folders are still on disk.
    const auto catalog_size = r.m.catalog.size();
    std::string error;
    EXPECT_FALSE(r.m.remove_version(c.id, c.version, &error)) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
    EXPECT_EQ(r.m.catalog.size(), catalog_size) << c.name;
    for (const auto& [id, versions] : r.m.catalog)
      for (const auto& [version, package] : versions)
        EXPECT_TRUE(fs::exists(package.folder / "manifest.toml")) << c.name << ": " << id << " " << version;
  }
}

TEST(ModRemoval, UnusedVersionsGoAndTheLastLeavesADormantSelection) {
  ModsRoot r;
  // The feature is on by default, so q is active without any stored selection, and the newest
  // version, 2.0.0, is the one in effect.
  r.add("q", "1.0.0", feature("a", true));
  const fs::path newest = r.add("q", "2.0.0", feature("a", true));
  r.add("dep", "1.0.0", feature("f") + "\n[[dependency]]\nid = \"solo\"\n");  // all features off
  const fs::path solo = r.add("solo", "1.0.0", feature("a"));
  // A file in a subfolder makes sure that removal deletes the whole tree and not just the
  // manifest.
  write_text(solo / "data" / "payload.bin", "x");
  r.scan();
  std::string error;

  // 1.0.0 is not what the effective selection selects, so it may go although q is active.
  ASSERT_TRUE(r.m.remove_version("q", "1.0.0", &error)) << error;
  EXPECT_FALSE(catalogued(r.m, "q", "1.0.0"));
  EXPECT_FALSE(fs::exists(r.root / "installed" / "q" / "1.0.0"));
  EXPECT_TRUE(fs::exists(newest / "manifest.toml"));

  // Being selected does not block the removal, because no feature of solo is on. The feature of
  // dep is off too, so its dependency does not hold solo either.
  r.m.selections["solo"].version = "1.0.0";
  ASSERT_TRUE(r.m.remove_version("solo", "1.0.0", &error)) << error;
  EXPECT_EQ(r.m.catalog.count("solo"), 0u) << "the id goes with its last version";
  EXPECT_FALSE(fs::exists(r.root / "installed" / "solo"));
  EXPECT_EQ(r.m.selections.at("solo").version, "1.0.0") << "the selection is kept";
  EXPECT_EQ(r.m.dormant_selections(), std::vector<std::string>{"solo"});

  // Nothing of a finished removal is left in the staging folder.
  EXPECT_TRUE(fs::is_empty(r.root / ".staging"));
  // Reads the disk again, so the result no longer rests on the catalog that remove_version edited
  // in memory.
  r.scan();
  EXPECT_TRUE(catalogued(r.m, "q", "2.0.0"));
  EXPECT_FALSE(catalogued(r.m, "q", "1.0.0"));
}

TEST(ModRemoval, FailedRenameRemovesNothing) {
  ModsRoot r;
  const fs::path folder = r.add("q", "1.0.0", feature("a"));
  write_text(folder / "data" / "payload.bin", "payload");
  r.scan();
  // A regular file in place of the folder makes the move into staging fail. It is written after
  // the scan because scanning works on the staging folder too.
  write_text(r.root / ".staging", "a file where the staging folder belongs");
  std::string error;
  EXPECT_FALSE(r.m.remove_version("q", "1.0.0", &error));
  // Only this part of the message is fixed; the rest comes from the system and differs between
  // platforms.
  const std::string prefix = "cannot remove package version: ";
  ASSERT_EQ(error.compare(0, prefix.size(), prefix), 0) << error;
  EXPECT_GT(error.size(), prefix.size()) << "the system's text follows";
  // The catalog entry may go only once the folder has been moved, so after a failed move both the
  // entry and the files are intact.
  EXPECT_TRUE(catalogued(r.m, "q", "1.0.0"));
  EXPECT_TRUE(fs::exists(folder / "manifest.toml"));
  EXPECT_TRUE(fs::exists(folder / "data" / "payload.bin"));
}

TEST(ModRemoval, ScanDeletesWhatAnInterruptedRemovalLeft) {
  ModsRoot r;
  r.add("q", "1.0.0", feature("a"));
  // A removal stopped between the rename and the end of the deletion, beside what other work keeps there.
  write_text(r.root / ".staging" / "remove-q-0.9.0-0" / "data" / "part.bin", "x");
  write_text(r.dir / "outside" / "keep.bin", "keep");
  fs::create_directories(r.root / ".staging");
  // A leftover that is itself a link: deleting through it would destroy keep.bin, which lies
  // outside the mods root.
  fs::create_directory_symlink(r.dir / "outside", r.root / ".staging" / "remove-link-0");
  write_text(r.root / ".staging" / "install-1" / "manifest.toml", "other work");
  r.scan();
  EXPECT_FALSE(fs::exists(r.root / ".staging" / "remove-q-0.9.0-0"));
  // symlink_status looks at the link itself. A plain exists on the path would follow it and report
  // on the target instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(r.root / ".staging" / "remove-link-0")));
  EXPECT_TRUE(fs::exists(r.dir / "outside" / "keep.bin")) << "a link is removed, never followed";
  // The scan picks leftovers by their "remove-" prefix, so a folder of unfinished installation
  // work stays.
  EXPECT_TRUE(fs::exists(r.root / ".staging" / "install-1" / "manifest.toml"));
  EXPECT_TRUE(catalogued(r.m, "q", "1.0.0"));
}

TEST(ModRemoval, LinkedIdFolderIsNeverRemoved) {
  ModsRoot r;
  // The id folder is a link to a folder elsewhere that holds one version.
  const fs::path elsewhere = r.dir / "elsewhere";
  write_text(elsewhere / "1.0.0" / "manifest.toml",
             "format_version = 11\nid = \"q\"\nversion = \"1.0.0\"\nname = \"q\"\n"
             "[[target]]\ngame_id = \"SLUS-00001\"\n[[feature]]\nid = \"a\"\nname = \"A\"\n");
  fs::create_directories(r.root / "installed");
  fs::create_directory_symlink(elsewhere, r.root / "installed" / "q");
  r.scan();
  std::string error;
  // Removal works through the link: the version folder inside the target is deleted.
  ASSERT_TRUE(r.m.remove_version("q", "1.0.0", &error)) << error;
  EXPECT_FALSE(fs::exists(elsewhere / "1.0.0"));
  // An ordinary id folder disappears with its last version, as solo does above. A linked one is
  // kept, and so is the folder it points to, though it is empty now.
  EXPECT_TRUE(fs::is_symlink(r.root / "installed" / "q")) << "the link stays";
  EXPECT_TRUE(fs::is_directory(elsewhere));
}
