// The launcher's mod provider through its C table over scratch roots of real manifests: what the listings report
// (packages, versions, features, options, resources) and what the change and commit entries do to the selection, the
// selection file, the preview plan and the error text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "disc/disc_fixture.h"
#include "disc/required_disc.h"
#include "mods/mod_derived_disc.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "recomp_launcher_mod_provider.h"
#include "resolve_fixture.h"

// The tests call the table's entries with a null user pointer and compare the answers with the
// runtime's own objects, which some tests also edit directly to set up a state. Packages go into
// the scratch root first; start() then writes a disc image and initialises the runtime over that
// root. Listing entries fill a record owned by the caller, change entries return 1 or 0 with the
// reason in error(), and commit entries set the session plan. The runtime objects are shared by
// the whole process, so settings such as negotiation have to be put back.
extern "C" int gpu_hd_textures_validate_install(const char* path, const char* game_id, char* out, size_t out_size,
                                                char* message, size_t message_size);

using namespace TovrikV4;
using namespace resolve_test;

namespace {

struct Provider : ::testing::Test {
  Scratch s;
  // Built from s.dir, so s must stay declared before it.
  fs::path disc = s.dir / "disc.bin";
  const RecompLauncherCModProvider* t = mod_runtime_launcher_provider();

  // Must run after the test has written its packages, so that they are in the root when the
  // runtime initialises over it. The calls that list or change packages come after it.
  void start() {
    write_bytes(disc, disc_fixture::raw_sectors(disc_fixture::iso_user_sectors(40), 0, 2));
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(s.root, kGame, 0x80010000u, disc, &error)) << error;
  }
  // Runs even when a failed ASSERT ends a test early, so a negotiation switch left on cannot reach
  // the next test.
  void TearDown() override { mod_runtime_set_netplay_content_negotiation(false); }
  // The index of a listed feature, or -1.
  int feature_index(const std::string& package, const std::string& feature) {
    RecompLauncherCModFeature f;
    for (int i = 0; i < t->feature_count(nullptr); ++i)
      if (t->feature_get(nullptr, i, &f) && package == f.package_id && feature == f.id) return i;
    return -1;
  }
};

// Makes n links labelled l0 to l(n-1). Each opens a table of its own, so text added after them no
// longer belongs to the feature or package before them.
std::string links(int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += "\n[[author_link]]\nname = \"l" + std::to_string(i) + "\"\nurl = \"https://example.org/" +
           std::to_string(i) + "\"\n";
  return out;
}

// The extra text lands inside the option's own table because no new header comes before it. A
// disabled_by line passed this way therefore applies to this option.
std::string boolean_option(const std::string& f, const std::string& id, const std::string& def,
                           const std::string& extra = "") {
  return "\n[[option]]\nfeature = \"" + f + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         "\"\ntype = \"boolean\"\ndefault = \"" + def + "\"\n" + extra;
}

}  // namespace

TEST_F(Provider, TableSlotsAndTheHideHiddenFlag) {
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t, mod_runtime_launcher_provider());
  EXPECT_NE(t->feature_set_quick, nullptr);
  EXPECT_EQ(t->prepare_supported, 0u);
  // These entries are null in the table, so a caller has to test them before calling.
  // feature_set_quick, by contrast, is filled in.
  EXPECT_EQ(t->prepare_check, nullptr);
  EXPECT_EQ(t->commit_with_progress, nullptr);
  EXPECT_EQ(t->import_resource, nullptr);
  mod_runtime_set_hide_hidden_features(true);
  // The flag is read through the pointer fetched earlier: the setter changes the same table that
  // callers already hold.
  EXPECT_EQ(t->hide_hidden_features, 1u);
  mod_runtime_set_hide_hidden_features(false);
  EXPECT_EQ(t->hide_hidden_features, 0u);
}

TEST_F(Provider, PackagesVersionsAndFeatures) {
  s.add("a", target() + feature("f", true) + links(10), "author = \"Pat\"\nlicense = \"MIT\"");
  s.add("a", target() + feature("f", true), "author = \"Pat\"", "1.10.0");
  s.add("a", target() + feature("f", true), "author = \"Pat\"", "1.9.0");
  // The author line follows the feature's text and so belongs to the feature, not the package. It
  // is what makes g report "Own" further down, while a's feature falls back to the package's
  // "Pat".
  s.add("b", target() + feature("g", false) + "author = \"Own\"\n", "author = \"Pat\"");
  // A bundled copy of a version is never removable.
  write_text(s.root / "bundled" / "c" / "1.0.0" / "manifest.toml",
             "format_version = 11\nid = \"c\"\nversion = \"1.0.0\"\nname = \"c\"\n" + target() + feature("h", false));
  start();
  std::string error;
  // Selecting 1.0.0 makes it the version listed for the package, although 1.9.0 and 1.10.0 are
  // present. The licence confirms it, since only that manifest declares MIT.
  runtime_mods().manager.selections["a"].version = "1.0.0";
  runtime_mods().manager.selections["gone"].version = "1.0.0";  // dormant: not in the catalogue
  ASSERT_EQ(t->package_count(nullptr), 3);
  RecompLauncherCModPackage p;
  ASSERT_EQ(t->package_get(nullptr, 0, &p), 1);
  EXPECT_STREQ(p.id, "a");
  EXPECT_STREQ(p.version, "1.0.0");
  EXPECT_STREQ(p.license, "MIT");
  // Ten links are declared but the record reports eight, so l7 is the last one listed.
  EXPECT_EQ(p.author_link_count, 8);
  EXPECT_STREQ(p.author_links[7].label, "l7");
  EXPECT_EQ(p.has_enabled_feature, 1u);
  EXPECT_EQ(p.removable, 0u) << "in use";
  EXPECT_EQ(t->package_get(nullptr, 3, &p), 0);
  runtime_mods().manager.selections["b"].version = "7.0.0";  // a version that is not catalogued
  // The fill pattern makes a write visible: if the getter touched the first byte of the id before
  // failing, 0x5A would be gone.
  std::memset(&p, 0x5A, sizeof p);
  EXPECT_EQ(t->package_get(nullptr, 1, &p), 0);
  EXPECT_EQ(static_cast<unsigned char>(p.id[0]), 0x5Au) << "a failing getter leaves the record untouched";
  // Removes the uncatalogued version again, because the checks below look up b's feature in the
  // listing.
  runtime_mods().manager.selections["b"].version.clear();

  ASSERT_EQ(t->version_count(nullptr, "a"), 3);
  RecompLauncherCModVersion v;
  std::vector<std::string> versions;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(t->version_get(nullptr, "a", i, &v), 1);
    versions.push_back(v.version);
    EXPECT_EQ(v.current, versions.back() == "1.0.0" ? 1u : 0u) << v.version;
    EXPECT_EQ(v.removable, versions.back() == "1.0.0" ? 0u : 1u) << v.version;
  }
  // The order is that of plain text, not of version numbers: "1.10.0" comes before "1.9.0" because
  // '1' sorts before '9'.
  EXPECT_EQ(versions, (std::vector<std::string>{"1.0.0", "1.10.0", "1.9.0"}));
  ASSERT_EQ(t->version_get(nullptr, "c", 0, &v), 1);
  EXPECT_EQ(v.removable, 0u) << "bundled";
  EXPECT_EQ(t->version_count(nullptr, "nobody"), 0);
  EXPECT_EQ(t->version_get(nullptr, "a", -1, &v), 0);

  RecompLauncherCModFeature f;
  const int g = feature_index("b", "g"), fa = feature_index("a", "f");
  ASSERT_GE(g, 0);
  ASSERT_GE(fa, 0);
  ASSERT_EQ(t->feature_get(nullptr, g, &f), 1);
  EXPECT_STREQ(f.author, "Own");
  ASSERT_EQ(t->feature_get(nullptr, fa, &f), 1);
  EXPECT_STREQ(f.author, "Pat") << "the package's author";
  EXPECT_EQ(f.author_link_count, 8);
  EXPECT_EQ(f.enabled, 1u);
  EXPECT_EQ(f.has_diagnostic, 0u);
  // One feature for each of a, b and c. The three versions of a count once, through the selected
  // one.
  EXPECT_EQ(t->feature_count(nullptr), 3);
}

TEST_F(Provider, OptionsAndResources) {
  // Indexes follow the order of declaration: off 0, dim 1, on 2, lit 3, n 4. dim names an option
  // whose default is true and so starts disabled, while lit names one whose default is false and
  // stays available.
  s.add("p",
        target() + feature("f", true) + boolean_option("f", "off", "true") +
            boolean_option("f", "dim", "false", "disabled_by = \"off\"\n") + boolean_option("f", "on", "false") +
            boolean_option("f", "lit", "false", "disabled_by = \"on\"\n") + int_option("f", "n", 0, 9, 4) +
            "\n[[resource]]\nfeature = \"f\"\nid = \"dir\"\nlabel = \"Folder\"\nformat = \"folder\"\n"
            "\n[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
            "texture_game_id = \"SLUS-00001\"\n"
            "\n[[resource]]\nfeature = \"f\"\nid = \"secret\"\nlabel = \"S\"\nhidden = true\n");
  start();
  RecompLauncherCModOption o;
  ASSERT_EQ(t->option_get(nullptr, "p", 1, &o), 1);
  EXPECT_STREQ(o.id, "dim");
  EXPECT_EQ(o.disabled, 1u) << "its boolean's default is true";
  ASSERT_EQ(t->option_get(nullptr, "p", 3, &o), 1);
  EXPECT_EQ(o.disabled, 0u);
  ASSERT_EQ(t->feature_option_get(nullptr, "p", "f", 4, &o), 1);
  EXPECT_STREQ(o.id, "n");
  EXPECT_STREQ(o.value, "4");
  EXPECT_EQ(o.kind, 2u);
  EXPECT_EQ(o.max, 9);
  // n at index 4 is the last of five options, so index 5 is past the end and fails.
  EXPECT_EQ(t->feature_option_get(nullptr, "p", "f", 5, &o), 0);
  RecompLauncherCModChoice c;
  EXPECT_EQ(t->choice_get(nullptr, "p", "n", 0, &c), 0) << "an integer has no choices";

  ASSERT_EQ(t->feature_resource_count(nullptr, "p", "f"), 2) << "the hidden one is not listed";
  RecompLauncherCModResource r;
  ASSERT_EQ(t->feature_resource_get(nullptr, "p", "f", 0, &r), 1);
  EXPECT_STREQ(r.id, "dir");
  EXPECT_STREQ(r.status, "Not selected");
  EXPECT_EQ(r.ready, 0u);
  write_text(s.dir / "file.txt", "x");
  std::string error;
  // Written straight into the selection to bind a plain file. The resource's format is a folder,
  // so the file is reported as missing although it exists. The real folder is bound through the
  // manager afterwards and becomes ready.
  runtime_mods().manager.selections["p"].features["f"].resources["dir"] = plat_path_to_utf8(s.dir / "file.txt");
  ASSERT_EQ(t->feature_resource_get(nullptr, "p", "f", 0, &r), 1);
  EXPECT_STREQ(r.status, "Selected path is missing");
  EXPECT_EQ(r.ready, 0u);
  ASSERT_TRUE(runtime_mods().manager.set_feature_resource_path("p", "f", "dir", s.dir, &error)) << error;
  ASSERT_EQ(t->feature_resource_get(nullptr, "p", "f", 0, &r), 1);
  EXPECT_STREQ(r.status, "Selected");
  EXPECT_EQ(r.ready, 1u);
  EXPECT_STREQ(r.path, plat_path_to_utf8(s.dir).c_str());

  // The texture pack is validated once; the stored verdict serves later listings.
  texture_install_status().clear();
  ASSERT_EQ(t->feature_resource_get(nullptr, "p", "f", 1, &r), 1);
  // A verdict is stored under the game id, a newline and the path exactly as the listing reports
  // it. The path is part of the key, so another folder gets a verdict of its own.
  const std::string key = std::string("SLUS-00001\n") + r.path;
  ASSERT_EQ(texture_install_status().count(key), 1u);
  EXPECT_EQ(r.status, texture_install_status()[key].message);
  // Replaces the stored verdict with a text chosen here. Finding that text and the ready flag in
  // the next listing shows that the stored entry was used and the folder was not validated again.
  texture_install_status()[key] = TextureInstallStatus{true, "Pack ready (stored)"};
  ASSERT_EQ(t->feature_resource_get(nullptr, "p", "f", 1, &r), 1);
  EXPECT_STREQ(r.status, "Pack ready (stored)");
  EXPECT_EQ(r.ready, 1u);
}

TEST_F(Provider, ChangesSaveTheSelectionAndReportErrors) {
  s.add("p", target() + feature("f", false) + feature("g", true) + boolean_option("f", "replacements", "false") +
                 "\n[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
                 "texture_game_id = \"SLUS-00001\"\n");
  start();
  ASSERT_EQ(t->feature_enable(nullptr, "p", "f", 1), 1);
  EXPECT_STREQ(t->error(nullptr), "");
  EXPECT_TRUE(fs::exists(s.root / "state.toml"));
  EXPECT_FALSE(runtime_mods().last_plan.ok) << "no commit yet: no preview plan";
  EXPECT_TRUE(runtime_mods().last_plan.diagnostics.empty());
  EXPECT_EQ(t->enable(nullptr, "p", 1), 0);
  EXPECT_STREQ(t->error(nullptr), "feature-style packages must be enabled per feature");
  // A null feature id fails without setting a new error, so the text from the refused enable call
  // is still there. Only the return value tells the two failures apart.
  EXPECT_EQ(t->feature_enable(nullptr, "p", nullptr, 1), 0);
  EXPECT_STREQ(t->error(nullptr), "feature-style packages must be enabled per feature") << "left alone";
  EXPECT_EQ(t->feature_set_quick(nullptr, "p", "x", 1), 0);
  EXPECT_STREQ(t->error(nullptr), "unknown feature: p/x");
  EXPECT_EQ(t->feature_set_quick(nullptr, "p", "g", 1), 1);
  // A second manager over the same root sees only what was saved, so these checks cover the
  // selection file and not the runtime's memory.
  ModPackageManager reader(s.root);
  std::string error;
  ASSERT_TRUE(reader.scan(&error) && reader.load_state(&error)) << error;
  EXPECT_TRUE(reader.feature_enabled("p", "f"));
  EXPECT_TRUE(reader.quick_visible("p", "g"));

  // With "replacements" off a pack folder binds as given, without validation.
  const fs::path folder = s.dir / "pack";
  fs::create_directories(folder);
  ASSERT_EQ(t->feature_resource_set_path(nullptr, "p", "f", "pack", plat_path_to_utf8(folder).c_str()), 1)
      << t->error(nullptr);
  EXPECT_EQ(runtime_mods().manager.feature_resource_path("p", "f", "pack"), folder);
  // With it on the folder must validate; a failure binds nothing and reports the validator's text.
  ASSERT_TRUE(runtime_mods().manager.set_feature_option("p", "f", "replacements", "true", &error)) << error;
  const fs::path other = s.dir / "other";
  fs::create_directories(other);
  std::vector<char> result(4096), message(1024);
  // The validator is asked first and its verdict is compared with the entry's answer, so the test
  // holds whichever way the folder is judged. On success the bound path must be the one the
  // validator wrote into result.
  const int valid = gpu_hd_textures_validate_install(plat_path_to_utf8(other).c_str(), "SLUS-00001", result.data(),
                                                     result.size(), message.data(), message.size());
  const int bound = t->feature_resource_set_path(nullptr, "p", "f", "pack", plat_path_to_utf8(other).c_str());
  EXPECT_EQ(bound, valid);
  if (!valid) {
    EXPECT_STREQ(t->error(nullptr), message.data());
    // The binding made earlier has to survive a failed change: the new folder is checked before
    // the old one is replaced.
    EXPECT_EQ(runtime_mods().manager.feature_resource_path("p", "f", "pack"), folder);
  } else {
    EXPECT_EQ(plat_path_to_utf8(runtime_mods().manager.feature_resource_path("p", "f", "pack")), result.data());
  }
  // An empty path clears the binding, saved: a later start finds none.
  ASSERT_EQ(t->feature_resource_set_path(nullptr, "p", "f", "pack", ""), 1) << t->error(nullptr);
  EXPECT_EQ(runtime_mods().manager.feature_resource_path("p", "f", "pack"), fs::path());
  ModPackageManager later(s.root);
  ASSERT_TRUE(later.scan(&error) && later.load_state(&error)) << error;
  EXPECT_EQ(later.feature_resource_path("p", "f", "pack"), fs::path());
  EXPECT_EQ(t->feature_resource_set_path(nullptr, "p", "f", "nope", ""), 0);
  EXPECT_STREQ(t->error(nullptr), "unknown feature resource");

  // After a commit the preview plan follows each change.
  ASSERT_EQ(t->commit(nullptr, plat_path_to_utf8(disc).c_str()), 1) << t->error(nullptr);
  ASSERT_EQ(t->feature_enable(nullptr, "p", "g", 0), 1);
  EXPECT_TRUE(runtime_mods().last_plan.ok);
}

// An archive the player picks whose folder entry carries bytes (Python's zipfile writes one when asked to): the
// install action fails with the reader's message naming the entry, and the mods root and the listings stay as
// they were.
TEST_F(Provider, InstallRefusesAFolderEntryThatHoldsBytes) {
  s.add("p", target());
  start();
  // Collects the paths under the mods root and sorts them, because directory iteration has no
  // fixed order. Comparing the lists from before and after shows any file or folder the failed
  // install left behind or removed.
  auto everything = [&] {
    std::vector<std::string> paths;
    for (const auto& e : fs::recursive_directory_iterator(s.root)) paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  const std::vector<std::string> before = everything();
  // Taken before the install and compared afterwards, so the test does not depend on how many
  // packages the root holds.
  const int packages = t->package_count(nullptr);
  const fs::path archive = s.dir / "docs.psxmod";
  const PlatRunResult zipped = plat_run(
      {"python3", "-c",
       "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
       "    z.writestr('manifest.toml', sys.argv[2])\n    z.writestr('docs/', b'bytes a folder cannot hold')\n",
       archive.string(), "format_version = 11\nid = \"docs\"\nversion = \"1.0.0\"\nname = \"Docs\"\n" + target()},
      PlatSpawnOptions{}, [](std::string_view) {}, nullptr, 60000);
  // Makes sure the archive was written, so that the refusal below comes from its contents and not
  // from a missing file.
  ASSERT_EQ(zipped.exit_code, 0u) << zipped.error;
  EXPECT_EQ(t->install(nullptr, plat_path_to_utf8(archive).c_str()), 0);
  EXPECT_STREQ(t->error(nullptr), "ZIP directory entry holds data: docs/");
  EXPECT_EQ(t->package_count(nullptr), packages);
  EXPECT_EQ(everything(), before);
}

TEST_F(Provider, NetplayCommitChecksTheDiscAndFollowsNegotiation) {
  s.add("p", target() + feature("f", true) + "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\n"
                                             "address = 2147549184\nexpected = \"00\"\nreplace = \"01\"\n");
  start();
  const std::string path = plat_path_to_utf8(disc);
  ASSERT_EQ(t->commit(nullptr, path.c_str()), 1) << t->error(nullptr);
  // The ordinary commit must produce at least one write, or the check after the refused netplay
  // commit would have nothing to lose.
  ASSERT_FALSE(runtime_mods().plan.writes.empty());

  // With a required digest set, the netplay commit refuses this disc. The refusal must leave an
  // error text and keep the plan of the ordinary commit.
  required_disc_sha256() = {std::string(64, '0')};
  EXPECT_EQ(t->commit_netplay(nullptr, path.c_str()), 0);
  EXPECT_STRNE(t->error(nullptr), "");
  EXPECT_FALSE(runtime_mods().plan.writes.empty()) << "nothing committed";
  // The requirement is shared state, so it is cleared to let the same disc pass in the calls
  // below.
  required_disc_sha256().clear();

  // The return value and the plan answer different questions: this commit succeeds with 1, yet the
  // session is left without an ok plan because it runs without mods.
  EXPECT_EQ(t->commit_netplay(nullptr, path.c_str()), 1) << t->error(nullptr);
  EXPECT_FALSE(runtime_mods().plan.ok) << "negotiation off: vanilla";
  mod_runtime_set_netplay_content_negotiation(true);
  EXPECT_EQ(t->commit_netplay(nullptr, path.c_str()), 1) << t->error(nullptr);
  EXPECT_TRUE(runtime_mods().plan.ok) << "negotiation on without an offer: the direct commit";
  // The fingerprint reported for the session must be that of the plan just committed.
  EXPECT_EQ(mod_runtime_session_plan_fp(), runtime_mods().plan.fingerprint);
  // Ends the netplay session explicitly, since TearDown only switches negotiation off.
  mod_runtime_end_netplay();
}
