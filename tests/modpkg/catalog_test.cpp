// The package catalogue of a scratch mods root: the scan of bundled and installed folders with its skipped and
// refused folders, the legacy folder's migration (links never followed into deletion), version selection, the
// developer channel filter and the quick toggles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest_fixture.h"
#include "modpkg/mod_package_manager.h"

using namespace TovrikV4;
using modpkg_test::write_text;
namespace fs = std::filesystem;

namespace {

// `top` is placed before the first table header because in TOML a key after a header belongs to
// that table; a package-level `channel` has to go there. `tables` follows the target and may open
// tables of its own.
std::string manifest(const std::string& id, const std::string& version, const std::string& tables = "",
                     const std::string& top = "") {
  return "format_version = 11\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"N\"\n" + top +
         "\n[[target]]\ngame_id = \"SLUS-00001\"\n" + tables;
}

// Writes <root>/<origin>/<folder id>/<folder version>/manifest.toml.
fs::path add(const fs::path& root, const std::string& origin, const std::string& id, const std::string& version,
             const std::string& text) {
  // The folder names come from the arguments and not from `text`, so a test can store a manifest
  // whose id or version disagrees with its path.
  const fs::path p = root / origin / id / version / "manifest.toml";
  write_text(p, text);
  return p;
}

// The plain case, where path and manifest agree.
fs::path add(const fs::path& root, const std::string& origin, const std::string& id, const std::string& version) {
  return add(root, origin, id, version, manifest(id, version));
}

// Messages of the manager contain paths in this form, so expected texts are built with the same
// conversion.
std::string u(const fs::path& p) { return plat_path_to_utf8(p); }

}  // namespace

TEST(ModCatalog, ScanCataloguesAndReportsFaults) {
  const fs::path dir = tovrik_test_dir();
  const fs::path root = dir / "mods";
  ModPackageManager m(root);
  std::string error;
  // The test has made neither a bundled nor an installed folder yet; that is an empty catalogue
  // and not an error.
  ASSERT_TRUE(m.scan(&error)) << error;
  EXPECT_TRUE(m.catalog.empty());
  EXPECT_TRUE(m.ignored_manifests.empty());

  // The same version in both origins: one catalogue entry results, taken from the installed folder
  // and marked `also_bundled`. For "other" the versions differ, so both are kept.
  add(root, "bundled", "dup", "1.0.0");
  add(root, "installed", "dup", "1.0.0");
  add(root, "bundled", "other", "1.0.0");
  add(root, "installed", "other", "2.0.0");
  add(root, "installed", "solo", "1.0.0");
  fs::create_directories(root / "installed" / "solo" / "0.9.0");  // no manifest: silent
  write_text(root / "installed" / "README.txt", "not a package");  // a file beside the id folders: silent
  const fs::path wrong_version = add(root, "installed", "foo", "1.0.0", manifest("foo", "1.0.1"));
  // Ids are compared with their case, so folder "Foo" does not fit id "foo". The test needs a file
  // system that tells case apart, as "foo" and "Foo" must be two folders here.
  const fs::path wrong_case = add(root, "installed", "Foo", "1.0.0", manifest("foo", "1.0.0"));
  const fs::path refused = add(root, "installed", "bad", "1.0.0", manifest("bad", "1.0.0", "", "channel = \"x\""));

  // Faulty packages do not fail the scan. They are left out of the catalogue and listed in
  // `ignored_manifests`, while the three good ids are still found.
  ASSERT_TRUE(m.scan(&error)) << error;
  ASSERT_EQ(m.catalog.size(), 3u);
  const ModPackage& dup = m.catalog.at("dup").at("1.0.0");
  EXPECT_EQ(dup.origin, ModPackageOrigin::installed);
  EXPECT_TRUE(dup.also_bundled);
  EXPECT_EQ(dup.folder, root / "installed" / "dup" / "1.0.0");
  EXPECT_EQ(m.catalog.at("other").at("1.0.0").origin, ModPackageOrigin::bundled);
  EXPECT_FALSE(m.catalog.at("other").at("1.0.0").also_bundled);
  EXPECT_TRUE(m.catalog.at("other").at("2.0.0").also_bundled);  // only another version is bundled
  EXPECT_FALSE(m.catalog.at("solo").at("1.0.0").also_bundled);
  // Byte order of the folder names: "Foo" < "bad" < "foo".
  const std::vector<std::string> expected = {
      u(wrong_case) + ": package path does not match manifest id/version",
      u(refused) + ": " + u(refused) + ": channel must be stable, experimental or developer",
      u(wrong_version) + ": package path does not match manifest id/version",
  };
  // The complete list is compared, so a report for the folder without a manifest or for the README
  // would fail here. The refused manifest has its path twice in its line.
  EXPECT_EQ(m.ignored_manifests, expected);

  // A linked id folder counts as a folder.
  const fs::path elsewhere = dir / "elsewhere";
  add(elsewhere, "x", "linked", "3.0.0");
  // The link stands in for the id folder, and the version folder is found through it.
  fs::create_symlink(elsewhere / "x" / "linked", root / "installed" / "linked");
  ASSERT_TRUE(m.scan(&error)) << error;
  EXPECT_EQ(m.catalog.count("linked"), 1u);
}

TEST(ModCatalog, UnreadableInstalledFolderFailsTheScan) {
  const fs::path root = tovrik_test_dir() / "mods";
  add(root, "bundled", "kept", "1.0.0");
  // A missing folder is fine, but one that exists and cannot be listed as a folder is an error.
  write_text(root / "installed", "a file where the folder belongs");
  ModPackageManager m(root);
  std::string error;
  // The failed scan does not restore an empty catalogue: the bundled packages read before the
  // fault stay in it, so a caller must go by the return value.
  EXPECT_FALSE(m.scan(&error));
  // The system's own text for the error code is used, so the test does not depend on its wording.
  EXPECT_EQ(error, "cannot scan packages: " + std::make_error_code(std::errc::not_a_directory).message());
  EXPECT_EQ(m.catalog.count("kept"), 1u);  // stored before the failure
}

TEST(ModCatalog, LegacyFolderMigration) {
  const fs::path root = tovrik_test_dir() / "mods";
  add(root, "bundled", "foo", "1.0.0");
  // This version is also bundled, so migration drops the legacy copy instead of moving it. "bar"
  // has no bundled twin and must be moved to the installed folder.
  add(root, "packages", "foo", "1.0.0");
  add(root, "packages", "bar", "2.0.0");
  ModPackageManager m(root);
  std::string error;
  ASSERT_TRUE(m.scan(&error)) << error;
  EXPECT_TRUE(m.ignored_manifests.empty());
  // The legacy folder goes once nothing is left in it, and a successful migration leaves no
  // report.
  EXPECT_FALSE(fs::exists(root / "packages"));
  EXPECT_TRUE(fs::exists(root / "installed" / "bar" / "2.0.0" / "manifest.toml"));
  EXPECT_FALSE(fs::exists(root / "installed" / "foo"));
  EXPECT_EQ(m.catalog.at("bar").at("2.0.0").origin, ModPackageOrigin::installed);
  EXPECT_EQ(m.catalog.at("foo").at("1.0.0").origin, ModPackageOrigin::bundled);

  const std::string message = u(root / "packages") + ": could not migrate 1 package version(s) to " +
                              u(root / "installed") + "; the old catalog was left in place";
  // The target's id folder is a file: the version cannot move, and the legacy folder stays.
  add(root, "packages", "baz", "2.0.0");
  // A plain file where the id folder "baz" would have to be made blocks the move.
  write_text(root / "installed" / "baz", "in the way");
  // A failed migration is reported in `ignored_manifests` and does not fail the scan, so the
  // remaining packages stay usable.
  ASSERT_TRUE(m.scan(&error)) << error;
  EXPECT_EQ(m.ignored_manifests, std::vector<std::string>{message});
  EXPECT_TRUE(fs::exists(root / "packages" / "baz" / "2.0.0" / "manifest.toml"));
  fs::remove(root / "installed" / "baz");
  // The report of the previous scan must be gone as well, since the list describes the latest
  // scan.
  ASSERT_TRUE(m.scan(&error)) << error;  // the next scan tries again
  EXPECT_TRUE(m.ignored_manifests.empty());
  EXPECT_FALSE(fs::exists(root / "packages"));
  EXPECT_EQ(m.catalog.count("baz"), 1u);
}

TEST(ModCatalog, LegacyMigrationNeverDeletesThroughALink) {
  const fs::path dir = tovrik_test_dir();
  const fs::path root = dir / "mods";
  const fs::path outside = dir / "outside";
  // As a twin of a bundled version this would normally be dropped from the legacy folder. Reached
  // through the link below, that removal would delete files outside the mods root.
  add(outside, "x", "foo", "1.0.0");  // outside/x/foo/1.0.0/manifest.toml, a bundled version's twin
  add(root, "bundled", "foo", "1.0.0");
  fs::create_directories(root / "packages");
  // Here the id folder is the link. It must be neither entered for deletion nor removed, and it
  // counts as the one version that could not be migrated.
  fs::create_symlink(outside / "x" / "foo", root / "packages" / "foo");
  // A version folder that is itself a link is moved or removed as a link.
  add(outside, "y", "bar", "2.0.0");
  fs::create_directories(root / "packages" / "bar");
  // Here the link is one level deeper, at the version. Moving it changes just the link's place,
  // and the files it points to stay where they are.
  fs::create_symlink(outside / "y" / "bar" / "2.0.0", root / "packages" / "bar" / "2.0.0");

  ModPackageManager m(root);
  std::string error;
  ASSERT_TRUE(m.scan(&error)) << error;
  // The count is 1 because "bar" did move; only the linked "foo" is left over.
  EXPECT_EQ(m.ignored_manifests,
            std::vector<std::string>{u(root / "packages") + ": could not migrate 1 package version(s) to " +
                                     u(root / "installed") + "; the old catalog was left in place"});
  EXPECT_TRUE(fs::exists(outside / "x" / "foo" / "1.0.0" / "manifest.toml"));
  EXPECT_TRUE(fs::is_symlink(root / "packages" / "foo"));
  // Still a link after the move, so its target was not copied into the installed folder.
  EXPECT_TRUE(fs::is_symlink(root / "installed" / "bar" / "2.0.0"));
  EXPECT_TRUE(fs::exists(outside / "y" / "bar" / "2.0.0" / "manifest.toml"));
}

TEST(ModCatalog, FindSelectedAndRoots) {
  const fs::path dir = tovrik_test_dir();
  const fs::path root = dir / "mods";
  // Versions compare by number: 10 is above 9, though as text "1.10.0" would sort before "1.9.0".
  for (const char* v : {"1.10.0", "1.9.0"}) add(root, "installed", "a", v);
  // A pre-release ranks below its release, so 1.0.0 is chosen over 1.0.0-beta.
  for (const char* v : {"1.0.0-beta", "1.0.0"}) add(root, "installed", "b", v);
  ModPackageManager m(root);
  std::string error;
  ASSERT_TRUE(m.scan(&error)) << error;
  // Without a stored selection the highest version is taken.
  EXPECT_EQ(m.selected_package("a")->version, "1.10.0");
  EXPECT_EQ(m.selected_package("b")->version, "1.0.0");
  EXPECT_EQ(m.selected_package("c"), nullptr);
  ModSelection named;
  named.version = "1.9.0";
  EXPECT_EQ(ModPackageManager::find_selected(m.catalog, "a", named)->version, "1.9.0");
  named.version = "2.0.0";
  // A named version that is absent gives null, with no fall back to the highest one, so callers
  // must check the result.
  EXPECT_EQ(ModPackageManager::find_selected(m.catalog, "a", named), nullptr);
  // The same rule through the manager's stored selections. The entry made here is also the one
  // counted after the copy below is cleared.
  m.selections["a"].version = "2.0.0";
  EXPECT_EQ(m.selected_package("a"), nullptr);
  EXPECT_EQ(m.installed_root(), root / "installed");
  EXPECT_EQ(m.bundled_root(), root / "bundled");

  // Copies are whole values.
  ModPackageManager copy = m;
  copy.selections.clear();
  EXPECT_EQ(m.selections.size(), 1u);

  // set_root empties what belongs to the root, but not the quick toggles.
  m.quick_mods["a/legacy"] = true;
  m.generated_defaults[{"a", "legacy", "r"}] = "/x";
  m.set_root(dir / "elsewhere");
  // Emptied by set_root itself, before any scan, so nothing of the old root can be looked up in
  // between.
  EXPECT_TRUE(m.catalog.empty() && m.selections.empty() && m.sources.empty() && m.generated_defaults.empty());
  ASSERT_TRUE(m.scan(&error)) << error;
  EXPECT_EQ(m.quick_mods.size(), 1u);
}

TEST(ModCatalog, DeveloperChannelFilter) {
  const fs::path root = tovrik_test_dir() / "mods";
  const std::string mixed =
      "[[feature]]\nid = \"a\"\nname = \"A\"\n[[feature]]\nid = \"b\"\nname = \"B\"\nchannel = \"developer\"\n"
      "[[option]]\nfeature = \"a\"\nid = \"keep\"\nlabel = \"K\"\ntype = \"boolean\"\n"
      "[[option]]\nfeature = \"b\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
      "[[patch]]\nfeature = \"b\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n"
      "[[plugin]]\nfeature = \"b\"\nid = \"dev-tool\"\n";
  // Feature "b" is for developers, and an option, a patch and a plugin belong to it. Feature "a"
  // has one option, which must survive the filter.
  add(root, "installed", "mixed", "1.0.0", manifest("mixed", "1.0.0", mixed));
  // Its sole feature is for developers, so filtering leaves the package without any.
  add(root, "installed", "devonly", "1.0.0",
      manifest("devonly", "1.0.0",
               "[[feature]]\nid = \"b\"\nname = \"B\"\nchannel = \"developer\"\n"
               "[[resource]]\nfeature = \"b\"\nid = \"r\"\nlabel = \"R\"\n"));
  // The feature has no channel of its own here; the channel of the package rules it out.
  add(root, "installed", "devpkg", "1.0.0",
      manifest("devpkg", "1.0.0", "[[feature]]\nid = \"a\"\nname = \"A\"\n", "channel = \"developer\""));

  // `allow_developer` is not touched, so this also checks that developer content is let in by
  // default.
  ModPackageManager allowed(root);
  std::string error;
  ASSERT_TRUE(allowed.scan(&error)) << error;
  EXPECT_EQ(allowed.catalog.size(), 3u);
  EXPECT_EQ(allowed.catalog.at("mixed").at("1.0.0").features.size(), 2u);

  ModPackageManager filtered(root);
  // Set before the scan, because the scan's catalogue is already filtered.
  filtered.allow_developer = false;
  ASSERT_TRUE(filtered.scan(&error)) << error;
  // Filtered packages are no faults, so they disappear without a report.
  EXPECT_TRUE(filtered.ignored_manifests.empty());
  ASSERT_EQ(filtered.catalog.size(), 1u);
  const ModPackage& p = filtered.catalog.at("mixed").at("1.0.0");
  ASSERT_EQ(p.features.size(), 1u);
  EXPECT_EQ(p.features[0].id, "a");
  ASSERT_EQ(p.options.size(), 1u);
  EXPECT_EQ(p.options[0].id, "keep");
  EXPECT_TRUE(p.patches.empty());
  EXPECT_TRUE(p.plugins.empty());
  // The target belongs to no feature and therefore stays.
  EXPECT_EQ(p.targets.size(), 1u);
}

TEST(ModCatalog, QuickToggles) {
  const fs::path root = tovrik_test_dir() / "mods";
  add(root, "installed", "p", "1.0.0",
      manifest("p", "1.0.0", "[[feature]]\nid = \"q\"\nname = \"Q\"\nquick = true\n[[feature]]\nid = \"n\"\n"
                             "name = \"N\"\n"));
  ModPackageManager m(root);
  std::string error;
  ASSERT_TRUE(m.scan(&error)) << error;
  // Nothing is stored yet, so the answer comes from `quick` in the manifest; a feature without
  // that key, or an unknown one, is not visible.
  EXPECT_TRUE(m.quick_visible("p", "q"));
  EXPECT_FALSE(m.quick_visible("p", "n"));
  EXPECT_FALSE(m.quick_visible("p", "zz"));
  EXPECT_EQ(m.selected_feature("p", "q")->name, "Q");
  EXPECT_EQ(m.selected_feature("p", "zz"), nullptr);

  // The stored toggle now outweighs `quick = true` in the manifest.
  ASSERT_TRUE(m.set_quick_visible("p", "q", false, &error)) << error;
  EXPECT_FALSE(m.quick_visible("p", "q"));
  // A second manager on the same root shares no memory with the first, so it can know the toggle
  // only from the saved state.
  ModPackageManager reloaded(root);
  ASSERT_TRUE(reloaded.scan(&error)) << error;
  ASSERT_TRUE(reloaded.load_state(&error)) << error;
  EXPECT_FALSE(reloaded.quick_visible("p", "q"));

  // An unknown feature and an unknown package are refused with the same wording.
  EXPECT_FALSE(m.set_quick_visible("p", "zz", true, &error));
  EXPECT_EQ(error, "unknown feature: p/zz");
  EXPECT_FALSE(m.set_quick_visible("nobody", "q", true, &error));
  EXPECT_EQ(error, "unknown feature: nobody/q");

  // A save that cannot write keeps the previous answer.
  fs::create_directories(root / "state.toml.tmp");
  EXPECT_FALSE(m.set_quick_visible("p", "q", true, &error));
  EXPECT_EQ(error, "cannot write " + u(root / "state.toml.tmp"));
  // The change is undone in memory too, so the manager and the file on disk still agree.
  EXPECT_FALSE(m.quick_visible("p", "q"));
  // The folder still blocks the save, so this call fails as well, this time with no place for the
  // message. "n" had no stored toggle, and it must fall back to the manifest's answer.
  EXPECT_TRUE(m.set_quick_visible("p", "n", true, nullptr) == false);
  EXPECT_FALSE(m.quick_visible("p", "n"));
}
