// The plugin audit over scratch package roots of real manifests (read by the package manager's reader): roots that
// are not folders, malformed manifests deep in a root, files that only look like manifests, directory links, the
// declared and undeclared lists; and the program's --audit-mod-plugins mode as a child process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_registry.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

using namespace TovrikV4;
namespace fs = std::filesystem;

namespace {

// Each test lays out a small tree of manifests in a scratch folder, audits one or more roots and
// checks the errors, the manifest count and the declared and undeclared ids. The first tests call
// the audit inside the test program, whose registry holds the linked test plugin's ids. The last
// two start the built program through audit_child, so its own built-ins are the registered ids
// there. write_text makes missing parent folders, which lets a test describe a tree by its files
// alone.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A feature-style manifest whose one feature switches on the plugins `ids`.
std::string manifest(const std::string& package, const std::vector<std::string>& ids) {
  // The package name and ids go into the TOML text without escaping, so they must not contain
  // quotes. An invalid id can be passed on purpose to make the reader refuse the manifest. With no
  // ids the result is still a valid manifest that declares nothing.
  std::string m = "format_version = 11\nid = \"" + package + "\"\nversion = \"1.0.0\"\nname = \"P\"\n"
                  "[[target]]\ngame_id = \"SLUS-00001\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n";
  for (const std::string& id : ids) m += "[[plugin]]\nfeature = \"f\"\nid = \"" + id + "\"\n";
  return m;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

TEST(ModAudit, AFileAsTheOnlyRoot) {
  const fs::path dir = tovrik_test_dir();
  write_text(dir / "manifest.toml", manifest("p", {"test.api"}));
  const ModPluginAudit a = mod_audit_registered_plugins({dir / "manifest.toml"});
  // ASSERT stops the test here because the next line indexes the list.
  ASSERT_EQ(a.errors.size(), 1u);
  EXPECT_EQ(a.errors[0], (dir / "manifest.toml").string() + ": not a directory");
  EXPECT_EQ(a.manifests, 0u);
  EXPECT_TRUE(a.declared.empty());
  // With nothing declared, the undeclared list must equal the whole registry, in the same order.
  EXPECT_EQ(a.undeclared, mod_registered_plugin_ids()) << "every registered id is undeclared";
  EXPECT_TRUE(contains(a.undeclared, "test.api")) << "the test plugin's own id";
}

TEST(ModAudit, WalksRootsAndListsDeclaredIds) {
  const fs::path dir = tovrik_test_dir();
  const fs::path one = dir / "one", two = dir / "two";
  // zeta.x is declared again under the second root, so the declared list has a duplicate to drop
  // across roots.
  write_text(one / "pkg-a" / "manifest.toml", manifest("a", {"zeta.x", "test.api"}));
  write_text(one / "deep" / "er" / "pkg-b" / "manifest.toml", manifest("b", {"Not A Valid Id"}));
  // The name must match exactly. These two files hold broken TOML, so opening either one would add
  // an error to the list checked below.
  write_text(one / "pkg-c" / "manifest.toml.bak", "not toml at all [[[");
  write_text(one / "pkg-c" / "Manifest.toml", "not toml at all [[[");
  write_text(two / "pkg-d" / "manifest.toml", manifest("d", {"zeta.x", "a_b"}));
  fs::create_directories(one / "manifest.toml");  // a folder of that name is no manifest

  // The absent root stands in the middle on purpose: the ids of pkg-d can be found only if the
  // audit carries on after it.
  const ModPluginAudit a = mod_audit_registered_plugins({one, dir / "absent", two});
  // Only pkg-a and pkg-d count; the refused pkg-b appears among the errors instead, and the errors
  // keep the order of the roots.
  EXPECT_EQ(a.manifests, 2u);
  const std::vector<std::string> declared = {"a_b", "test.api", "zeta.x"};
  EXPECT_EQ(a.declared, declared) << "ascending, without duplicates";
  ASSERT_EQ(a.errors.size(), 2u);
  const std::string bad = (one / "deep" / "er" / "pkg-b" / "manifest.toml").string() + ": ";
  EXPECT_EQ(a.errors[0].compare(0, bad.size(), bad), 0) << a.errors[0];
  EXPECT_EQ(a.errors[0].substr(bad.size()), "invalid plugin id") << "the reader's message, once after the path";
  EXPECT_EQ(a.errors[1], (dir / "absent").string() + ": not a directory") << "the walk went on with the next root";
  EXPECT_FALSE(contains(a.undeclared, "test.api"));
  EXPECT_FALSE(contains(a.undeclared, "a_b"));
  EXPECT_TRUE(contains(a.undeclared, "test." + std::string(91, 'a'))) << "registered by the test plugin, undeclared";
  EXPECT_TRUE(std::is_sorted(a.undeclared.begin(), a.undeclared.end()));
  // Undeclared ids come from the registry, so an id that a manifest names without being registered
  // has no place in this list.
  for (const std::string& id : a.undeclared) EXPECT_TRUE(mod_plugin_registered(id)) << id;
}

TEST(ModAudit, DirectoryLinksAreNotFollowed) {
  const fs::path dir = tovrik_test_dir();
  // The link made below is the only way from the audited root to this manifest. Following it would
  // declare test.api and raise the count to 2.
  write_text(dir / "outside" / "pkg" / "manifest.toml", manifest("o", {"test.api"}));
  write_text(dir / "root" / "pkg" / "manifest.toml", manifest("r", {"a_b"}));
  fs::create_directory_symlink(dir / "outside", dir / "root" / "link");
  // This link leads back to its own ancestor, so a walk that followed it would meet the same
  // manifest again and again.
  fs::create_directory_symlink(dir / "root", dir / "root" / "pkg" / "loop");
  const ModPluginAudit a = mod_audit_registered_plugins({dir / "root"});
  // The streamed text is evaluated only when the expectation fails, that is when the list has an
  // entry, so the index is valid.
  EXPECT_TRUE(a.errors.empty()) << a.errors[0];
  EXPECT_EQ(a.manifests, 1u);
  EXPECT_EQ(a.declared, std::vector<std::string>{"a_b"});
  EXPECT_TRUE(contains(a.undeclared, "test.api"));
}

TEST(ModAudit, AnUnreadableFolderEndsThatRootsWalk) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  const fs::path dir = tovrik_test_dir();
  write_text(dir / "root" / "locked" / "pkg" / "manifest.toml", manifest("l", {"a_b"}));
  fs::permissions(dir / "root" / "locked", fs::perms::none);
  const ModPluginAudit a = mod_audit_registered_plugins({dir / "root"});
  // Permissions come back before the first assertion. An ASSERT that left the test earlier would
  // leave behind a folder that cannot be listed or cleared.
  fs::permissions(dir / "root" / "locked", fs::perms::owner_all);
  ASSERT_EQ(a.errors.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // error carries the root's path, and the text after it is left open.
  EXPECT_EQ(a.errors[0].rfind((dir / "root").string() + ": ", 0), 0u) << a.errors[0];
}

namespace {

// The status starts as the cannot-start code, so a Child that was never run does not look like a
// success, which is 0.
struct Child {
  uint32_t status = PLAT_EXIT_CANNOT_START;
  std::string out;
};
// The packages the build puts beside the program.
fs::path bundled_root() { return fs::path(TOVRIK_GAME).parent_path() / "mods" / "bundled"; }

Child audit_child(const std::vector<std::string>& roots, const fs::path& cwd) {
  std::vector<std::string> argv = {TOVRIK_GAME, "--audit-mod-plugins"};
  argv.insert(argv.end(), roots.begin(), roots.end());
  PlatSpawnOptions opt;
  opt.cwd = cwd;
  opt.env_set = {"PSX_NO_LAUNCHER=1", "PSX_HEADLESS=1"};
  Child c;
  // Each piece of output gets a newline, so the text can be searched as a whole. The callback
  // writes to c.out during the call, and the status is stored once plat_run returns.
  c.status = plat_run(argv, opt, [&](std::string_view l) { (c.out += l) += '\n'; }, nullptr, 60000).exit_code;
  return c;
}

}  // namespace

// The product program's built-ins are declared by the packages it ships; with them a root of good manifests passes.
TEST(ModAudit, ProgramAuditModeExitStatus) {
  const fs::path dir = tovrik_test_dir();
  write_text(dir / "good" / "a" / "manifest.toml", manifest("a", {"some.plugin"}));
  write_text(dir / "good" / "b" / "manifest.toml", manifest("b", {}));
  // The bundled packages must be among the roots, because the program's built-ins would otherwise
  // be undeclared and fail the audit.
  Child good = audit_child({bundled_root().string(), (dir / "good").string()}, dir);
  EXPECT_EQ(good.status, 0u) << good.out;
  // The 15 bundled manifests and the two written here make 17; the 20 bundled ids and some.plugin
  // make 21. Package b declares nothing but still counts as a manifest.
  EXPECT_NE(good.out.find("mod plugin audit: 17 manifest(s), 21 declared id(s)"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("mod plugin audit: PASS"), std::string::npos) << good.out;

  write_text(dir / "bad" / "a" / "manifest.toml", manifest("a", {}));
  write_text(dir / "bad" / "x" / "manifest.toml", "format_version = 11\nid = \"x\"\n");
  Child bad = audit_child({(dir / "bad").string()}, dir);
  EXPECT_EQ(bad.status, 1u) << bad.out;
  // Exit status 1 alone would not prove that the broken manifest was noticed, since this root also
  // leaves the built-ins undeclared. The error line with the file's path does.
  EXPECT_NE(bad.out.find("  manifest error: " + (dir / "bad" / "x" / "manifest.toml").string() + ": "),
            std::string::npos)
      << bad.out;
  EXPECT_NE(bad.out.find("mod plugin audit: FAIL"), std::string::npos) << bad.out;
}

// Every built-in (the enhancements, the title's six presentation plugins, and the demo's smooth-motion plugin the
// product carries with the demo title) is declared by a package shipped beside the program; a copy without one of
// them names its plugin.
TEST(ModAudit, BundledPackagesDeclareEveryBuiltIn) {
  Child all = audit_child({bundled_root().string()}, bundled_root());
  EXPECT_EQ(all.status, 0u) << all.out;
  // Adding or removing a bundled package or a built-in changes these counts, and with them the
  // totals of 17 and 21 in the test above.
  EXPECT_NE(all.out.find("mod plugin audit: 15 manifest(s), 20 declared id(s), 20 registered id(s)"),
            std::string::npos)
      << all.out;

  const fs::path dir = tovrik_test_dir();
  // The deletion is done on a copy, so the packages beside the program stay whole for other tests.
  fs::copy(bundled_root(), dir / "bundled", fs::copy_options::recursive);
  fs::remove_all(dir / "bundled" / "psx.enhancement.bezel");
  Child missing = audit_child({(dir / "bundled").string()}, dir);
  EXPECT_EQ(missing.status, 1u) << missing.out;
  EXPECT_NE(missing.out.find("psx.bezel"), std::string::npos) << missing.out;
  // A plugin whose package is still present must not be named, which shows that the report lists
  // the missing ones and not the whole registry.
  EXPECT_EQ(missing.out.find("psx.pgxp"), std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find("mod plugin audit: FAIL"), std::string::npos) << missing.out;
}
