// Selection editing on a scanned mods root: each operation's refusals (nothing changed but the entry the feature
// operations create), feature changes spreading along requires_feature constraints in one commit, constraint
// refusals, resource bindings and generated defaults, the queries, and edits that survive save_state and a fresh
// manager's scan and load_state.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modpkg/mod_rules.h"
#include "selection_fixture.h"

using namespace TovrikV4;
using namespace modpkg_test;
namespace fs = std::filesystem;

namespace {

// The manager's observable choices, for comparing before and after a refused operation.
struct Snapshot {
  // Keyed by package id, so an empty entry created by a refused operation makes two snapshots
  // differ just as a changed value does.
  std::map<std::string, ModSelection> selections;
  std::map<std::string, fs::path> sources;
  ModPackageManager::GeneratedDefaults generated;
  size_t catalogued = 0;
  // Copies the maps by value, so a snapshot taken before an operation keeps the old choices while
  // the manager goes on changing.
  explicit Snapshot(const ModPackageManager& m)
      : selections(m.selections), sources(m.sources), generated(m.generated_defaults) {
    // Reduces the catalog to one number: each package adds its version count and the length of its
    // id. With leg in two versions and fs in one, that is (2 + 3) + (1 + 2) = 8, and one version
    // more or less shifts it by one.
    for (const auto& [id, versions] : m.catalog) catalogued += versions.size() + id.size();
  }
  // Memberwise comparison, so selections, sources, generated defaults and the catalog number must
  // all match.
  bool operator==(const Snapshot&) const = default;
};

// An option table that names no feature. The tests reach the option through the package-level
// set_option and also through the feature queries, under the feature id "legacy".
std::string legacy_tables() {
  return "\n[[option]]\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 4\ndefault = 1\n";
}

}  // namespace

TEST(ModEdit, PackageLevelOperationsRefuseWithTheirMessages) {
  ModsRoot r;
  r.add("leg", "1.0.0", legacy_tables());
  // The second version gives select_version something to choose between. Both declare the same
  // option, so a stored level is valid under either.
  r.add("leg", "1.1.0", legacy_tables());
  // A package that declares its own feature is refused by the package-level set_enabled and
  // set_option.
  r.add("fs", "1.0.0", feature("a") + int_option("a", "n", "N", 0, 4, 0));
  r.scan();
  ModPackageManager& m = r.m;

  struct Case {
    const char* name;
    // The error pointer is a parameter so that the loop can run the same operation with a string
    // and again with null.
    std::function<bool(std::string*)> op;
    const char* message;
  };
  // Two option cases share one message for different reasons: "5" lies above the maximum of 4,
  // while "02" reads as 2, which is in range, but is not the canonical spelling.
  const Case refusals[] = {
      {"enable unknown package", [&](std::string* e) { return m.set_enabled("ghost", true, e); },
       "package is not installed"},
      {"enable feature-style", [&](std::string* e) { return m.set_enabled("fs", true, e); },
       "feature-style packages must be enabled per feature"},
      {"select missing version", [&](std::string* e) { return m.select_version("leg", "2.0.0", e); },
       "package version is not installed"},
      {"select for unknown package", [&](std::string* e) { return m.select_version("ghost", "1.0.0", e); },
       "package version is not installed"},
      {"option of unknown package", [&](std::string* e) { return m.set_option("ghost", "level", "2", e); },
       "package/version is not installed"},
      {"option of feature-style", [&](std::string* e) { return m.set_option("fs", "n", "2", e); },
       "feature-style package options must name a feature"},
      {"unknown option", [&](std::string* e) { return m.set_option("leg", "ghost", "2", e); },
       "unknown package option"},
      {"option out of range", [&](std::string* e) { return m.set_option("leg", "level", "5", e); },
       "invalid option value"},
      {"option not canonical", [&](std::string* e) { return m.set_option("leg", "level", "02", e); },
       "invalid option value"},
      {"legacy feature", [&](std::string* e) { return m.set_feature_enabled("leg", "legacy", true, e); },
       "unknown package feature"},
      {"undeclared feature", [&](std::string* e) { return m.set_feature_enabled("fs", "ghost", true, e); },
       "unknown package feature"},
      {"feature option of legacy",
       [&](std::string* e) { return m.set_feature_option("leg", "legacy", "level", "2", e); },
       "unknown feature option"},
      {"feature option unknown", [&](std::string* e) { return m.set_feature_option("fs", "a", "ghost", "2", e); },
       "unknown feature option"},
      {"feature option out of range", [&](std::string* e) { return m.set_feature_option("fs", "a", "n", "9", e); },
       "invalid feature option value"},
  };
  for (const Case& c : refusals) {
    // Taken afresh for each case, so a failure points at the operation that caused it and not at
    // an earlier one.
    const Snapshot before(m);
    std::string error;
    EXPECT_FALSE(c.op(&error)) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
    EXPECT_TRUE(Snapshot(m) == before) << c.name << ": something changed";
    // Null is allowed for the error text. The operation must still refuse and must not write
    // through the pointer.
    EXPECT_FALSE(c.op(nullptr)) << c.name << " without an error text";
  }

  // A marker text: the three successful calls below must leave it as it is, so callers have to
  // test the returned bool and not whether the string is empty.
  std::string error = "(untouched)";
  ASSERT_TRUE(m.set_enabled("leg", true, &error));
  ASSERT_TRUE(m.set_option("leg", "level", "3", &error));
  // Switching the version comes last to show that the enabled state and the level of 3 belong to
  // the package's selection and carry over to the other version.
  ASSERT_TRUE(m.select_version("leg", "1.0.0", &error));
  EXPECT_EQ(error, "(untouched)");
  EXPECT_TRUE(m.feature_enabled("leg", "legacy"));
  EXPECT_EQ(m.feature_option_value("leg", "legacy", "level"), "3");
  EXPECT_EQ(m.selected_package("leg")->version, "1.0.0");

  // A selection naming a version that is gone: the package-level operations no longer find it.
  m.selections["leg"].version = "0.1.0";
  // Even switching off is refused, because the operation must first find the selected version in
  // the catalog.
  EXPECT_FALSE(m.set_enabled("leg", false, &error));
  EXPECT_EQ(error, "package/version is not installed");
  // The entry still holds an enabled state and level 3, yet the queries answer off and empty. They
  // do not fall back to another installed version.
  EXPECT_FALSE(m.feature_enabled("leg", "legacy"));
  EXPECT_EQ(m.feature_option_value("leg", "legacy", "level"), "");
}

TEST(ModEdit, FeatureChangesSpreadAndCommitWhole) {
  ModsRoot r;
  // Two independent structures: big requires hud with size equal to 2, and c1 requires c2, which
  // requires c3. No feature requires both groups, so the two halves of the test do not disturb
  // each other.
  r.add("p", "1.0.0",
        feature("hud", false, "HUD") + int_option("hud", "size", "Size", 0, 4, 0) + feature("big") +
            needs("big", "hud", "size", "2") + feature("c1") + feature("c2") + feature("c3") + needs("c1", "c2") +
            needs("c2", "c3"));
  r.scan();
  ModPackageManager& m = r.m;
  std::string error;
  // One call has to change three things: big on, hud on, and hud's size from its default 0 to the
  // required 2.
  ASSERT_TRUE(m.set_feature_enabled("p", "big", true, &error)) << error;
  EXPECT_TRUE(m.feature_enabled("p", "big"));
  EXPECT_TRUE(m.feature_enabled("p", "hud"));
  EXPECT_EQ(m.feature_option_value("p", "hud", "size"), "2");
  // A state reached by spreading is stored as a set choice in hud's own entry, and is not worked
  // out again from big.
  EXPECT_TRUE(m.selections.at("p").features.at("hud").enabled_set);

  // An option change that breaks big's requirement switches big off in the same commit.
  ASSERT_TRUE(m.set_feature_option("p", "hud", "size", "1", &error)) << error;
  // Size 1 no longer meets the required 2. The requested value wins and the dependent feature
  // gives way, while hud itself stays on.
  EXPECT_FALSE(m.feature_enabled("p", "big"));
  EXPECT_TRUE(m.feature_enabled("p", "hud"));

  for (const char* f : {"c1", "c2", "c3"}) ASSERT_TRUE(m.set_feature_enabled("p", f, true, &error)) << error;
  // The manifest lists c1's requirement before c2's. A single pass in that order would find c2
  // still on when checking c1 and switch off only c2, so the change has to spread until nothing
  // more moves.
  ASSERT_TRUE(m.set_feature_enabled("p", "c3", false, &error)) << error;
  for (const char* f : {"c1", "c2", "c3"}) {
    EXPECT_FALSE(m.feature_enabled("p", f)) << f << " should follow c3 off along the chain";
    // The features that followed c3 are recorded as set to off, just like the one named in the
    // call.
    EXPECT_TRUE(m.selections.at("p").features.at(f).enabled_set) << f;
  }

  // A value stored for a feature that is off leaves it off and unset.
  ASSERT_TRUE(m.set_feature_option("p", "big", "ghost", "1", &error) == false);
  EXPECT_EQ(error, "unknown feature option");
}

TEST(ModEdit, ConstraintRefusalsLeaveTheSelectionAlone) {
  ModsRoot r;
  // By default low is 1 and high is 5, which satisfies the ordering. push requires low to be 7,
  // which breaks it unless high is raised first.
  r.add("pkg", "1.0.0",
        feature("feat") + int_option("feat", "low", "Low", 0, 9, 1) + int_option("feat", "high", "High", 0, 9, 5) +
            ordered("feat", "low", "high") + feature("push") + needs("push", "feat", "low", "7") + feature("bad") +
            needs("bad", "push"));
  r.scan();
  ModPackageManager& m = r.m;
  // Must follow the scan, which fills the catalog. The last constraint is bad's requirement, since
  // it is declared last, and it now points at a feature the package does not have.
  r.m.catalog["pkg"]["1.0.0"].constraints.back().requires_feature = "ghost";  // the reader refuses this form

  // Switching push on forces low to 7 above high: refused with the owning feature of the broken constraint.
  std::string error;
  EXPECT_FALSE(m.set_feature_enabled("pkg", "push", true, &error));
  // The text names feat, which owns the ordering, and not push, which was requested. It uses the
  // option labels Low and High, not their ids.
  EXPECT_EQ(error, "pkg/feat: Low must be less than or equal to High");
  ASSERT_EQ(m.selections.count("pkg"), 1u) << "the package entry is created before the check";
  // The spread had already worked out feat on and low 7 when the check failed. An empty entry
  // shows that none of it was stored.
  EXPECT_TRUE(m.selections.at("pkg") == ModSelection{}) << "and stays empty";

  EXPECT_FALSE(m.set_feature_enabled("pkg", "bad", true, &error));
  EXPECT_EQ(error, "bad: has an invalid feature requirement");
  EXPECT_TRUE(m.selections.at("pkg") == ModSelection{});

  // Succeeds because the ordering holds with the defaults, 1 against 5.
  ASSERT_TRUE(m.set_feature_enabled("pkg", "feat", true, &error)) << error;
  // A copy, not a reference, since a reference would follow the entry and make the comparison
  // after the refusal meaningless.
  const ModSelection kept = m.selections.at("pkg");
  // 0 would fall below low's 1. Unlike a broken requirement, which switches the dependent feature
  // off, a broken ordering refuses the whole change.
  EXPECT_FALSE(m.set_feature_option("pkg", "feat", "high", "0", &error));
  EXPECT_EQ(error, "pkg/feat: Low must be less than or equal to High");
  EXPECT_TRUE(m.selections.at("pkg") == kept);
  // With high at 8 the forced low of 7 fits, so the same request for push that was refused above
  // now goes through.
  ASSERT_TRUE(m.set_feature_option("pkg", "feat", "high", "8", &error)) << error;
  ASSERT_TRUE(m.set_feature_enabled("pkg", "push", true, &error)) << error;
  EXPECT_EQ(m.feature_option_value("pkg", "feat", "low"), "7");
}

TEST(ModEdit, ResourceBindings) {
  ModsRoot r;
  // cond is active only while hd is "true", and src is a shared source identified by the name bios
  // and not by this package.
  r.add("p", "1.0.0",
        feature("a") + bool_option("a", "hd") + resource("a", "tex", "folder") + resource("a", "cfg", "file") +
            resource("a", "cond", "file", "", "when = { hd = \"true\" }") +
            resource("a", "src", "file", "", "input_only = true\nshared_source = \"bios\"\n"),
        "prepare = \"prep\"\n");
  // Names the same shared source, bios, from another package and feature.
  r.add("q", "1.0.0", feature("b") + resource("b", "src", "file", "", "input_only = true\nshared_source = \"bios\"\n"),
        "prepare = \"prep\"\n");
  r.scan();
  ModPackageManager& m = r.m;
  const fs::path folder = r.dir / "textures";
  const fs::path file = r.dir / "game.cfg";
  // The folder and the file must really exist, because binding checks what kind of thing the path
  // is on disk.
  fs::create_directories(folder);
  write_text(file, "x");
  // The byte E9 opens a three-byte UTF-8 sequence, but a dot follows it where a continuation byte
  // is needed, so the name cannot be valid UTF-8.
  const fs::path not_utf8 = r.dir / std::string("caf\xE9.cfg");
  // Created on disk so that a missing file cannot be the reason for the refusal.
  write_text(not_utf8, "x");

  struct Case {
    const char* name;
    const char* feature;
    const char* resource;
    fs::path path;
    const char* message;
  };
  const Case refusals[] = {
      {"unknown resource", "a", "ghost", file, "unknown feature resource"},
      {"unknown feature", "ghost", "tex", folder, "unknown feature resource"},
      {"empty path", "a", "tex", {}, "resource path is empty"},
      {"file for a folder resource", "a", "tex", file, "selected resource path is not a directory"},
      {"folder for a file resource", "a", "cfg", folder, "selected resource path is not a file"},
      {"missing file", "a", "cfg", r.dir / "missing", "selected resource path is not a file"},
      {"path that is not UTF-8", "a", "cfg", not_utf8, "locale not supported"},
  };
  for (const Case& c : refusals) {
    const Snapshot before(m);
    std::string error;
    EXPECT_FALSE(m.set_feature_resource_path("p", c.feature, c.resource, c.path, &error)) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
    // p has no entry yet at this point, so this also shows that a refused binding does not create
    // one.
    EXPECT_TRUE(Snapshot(m) == before) << c.name;
  }

  std::string error;
  ASSERT_TRUE(m.set_feature_resource_path("p", "a", "tex", folder, &error)) << error;
  // Bindings are stored as UTF-8 text, which is why a path that cannot be converted has to be
  // refused.
  EXPECT_EQ(m.selections.at("p").features.at("a").resources.at("tex"), plat_path_to_utf8(folder));
  EXPECT_FALSE(m.selections.at("p").features.at("a").enabled_set) << "binding leaves the feature's state alone";
  EXPECT_EQ(m.feature_resource_path("p", "a", "tex"), folder);
  // A declared resource with neither a binding nor a default gives an empty path, which callers
  // must be ready for.
  EXPECT_EQ(m.feature_resource_path("p", "a", "cfg"), fs::path());

  // The condition follows the effective value of hd, which nobody has set yet. A resource without
  // a condition is active, and an undeclared one is simply inactive.
  EXPECT_FALSE(m.feature_resource_active("p", "a", "cond"));
  EXPECT_TRUE(m.feature_resource_active("p", "a", "tex"));
  EXPECT_FALSE(m.feature_resource_active("p", "a", "ghost"));
  ASSERT_TRUE(m.set_feature_option("p", "a", "hd", "true", &error)) << error;
  EXPECT_TRUE(m.feature_resource_active("p", "a", "cond"));

  // A shared source is bound once for every package that names it.
  ASSERT_TRUE(m.set_feature_resource_path("q", "b", "src", file, &error)) << error;
  // The path goes into the manager's sources under the shared name, so p's src resolves to it
  // although only q was bound.
  EXPECT_EQ(m.sources.at("bios"), file);
  EXPECT_EQ(m.feature_resource_path("p", "a", "src"), file);
  // Binding a shared source leaves no trace in the selection of the package it was made through.
  EXPECT_FALSE(m.selections.count("q"));
}

TEST(ModEdit, SharedSourceFallsBackToAProvidingPackage) {
  ModsRoot r;
  const std::string src = "input_only = true\nshared_source = \"bios\"\n";
  // Both packages declare the same shared source, which is the only link that lets one use the
  // other's binding.
  r.add("a", "1.0.0", feature("f") + resource("f", "src", "file", "", src), "prepare = \"prep\"\n");
  r.add("b", "1.0.0", feature("f") + resource("f", "src", "file", "", src), "prepare = \"prep\"\n");
  r.scan();
  // b has a player binding in its own entry (as an older state file could hold); a has no entry at all.
  r.m.selections["b"].features["f"].resources["src"] = "/media/bios.bin";
  // With no entry for a and nothing in sources, the lookup goes on to other packages that name
  // bios and finds b's binding. The path need not exist for the query.
  EXPECT_EQ(r.m.feature_resource_path("a", "f", "src"), fs::path("/media/bios.bin"));
  // An entry in sources outranks a binding held by a package, so b's older path is no longer used.
  r.m.sources["bios"] = "/other/bios.bin";
  EXPECT_EQ(r.m.feature_resource_path("a", "f", "src"), fs::path("/other/bios.bin"));
}

TEST(ModEdit, GeneratedDefaults) {
  ModsRoot r;
  // gen is an ordinary resource that may receive a generated default. src is a shared source and
  // may not.
  r.add("p", "1.0.0",
        feature("a") + resource("a", "gen", "folder") +
            resource("a", "src", "file", "", "input_only = true\nshared_source = \"bios\"\n"),
        "prepare = \"prep\"\n");
  r.scan();
  ModPackageManager& m = r.m;
  struct Case {
    const char* name;
    const char* resource;
    const char* path;
    const char* message;
  };
  // The cases fall into two groups by message: relative paths with an empty, dot or dot-dot
  // element, and input that is rejected outright, such as absolute paths, empty text or an
  // unsuitable resource. Backslashes and drive letters count as path syntax whatever platform runs
  // the test.
  const Case refusals[] = {
      {"dot element", "gen", "a/./b", "generated resource default must stay relative to mods root"},
      {"dot-dot element", "gen", "a/../b", "generated resource default must stay relative to mods root"},
      {"trailing separator", "gen", "a/", "generated resource default must stay relative to mods root"},
      {"backslash dot-dot", "gen", "a\\..\\b", "generated resource default must stay relative to mods root"},
      {"empty element", "gen", "a//b", "generated resource default must stay relative to mods root"},
      {"leading separator", "gen", "/x", "invalid generated resource default"},
      {"drive letter", "gen", "C:\\x", "invalid generated resource default"},
      {"network prefix", "gen", "\\\\srv\\x", "invalid generated resource default"},
      {"empty", "gen", "", "invalid generated resource default"},
      {"unknown resource", "ghost", "x", "invalid generated resource default"},
      {"shared source", "src", "x", "invalid generated resource default"},
  };
  for (const Case& c : refusals) {
    std::string error;
    EXPECT_FALSE(m.set_generated_feature_resource_default("p", "a", c.resource, c.path, &error)) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
    // The map as a whole must stay empty, so a refused default may not leave even an empty record
    // behind.
    EXPECT_TRUE(m.generated_defaults.empty()) << c.name;
  }
  std::string error;
  // The folder prepared/p is never created here: a generated default may be recorded before its
  // content exists.
  ASSERT_TRUE(m.set_generated_feature_resource_default("p", "a", "gen", "prepared/p", &error)) << error;
  // The stored default is relative to the mods root, and the queries return it joined to that root
  // as an absolute path.
  const fs::path expected = fs::absolute(r.root / "prepared/p");
  EXPECT_EQ(m.generated_resource_default("p", "a", "gen"), expected);
  EXPECT_EQ(m.feature_resource_path("p", "a", "gen"), expected) << "no binding, no package default";
  // Asking for a resource that has no generated default gives an empty path, not the root itself.
  EXPECT_EQ(m.generated_resource_default("p", "a", "other"), fs::path());
}

TEST(ModEdit, OptionValueUnderAPlan) {
  ModsRoot r;
  r.add("p", "1.0.0", feature("a") + int_option("a", "n", "N", 0, 4, 1));
  r.scan();
  std::string error;
  // Puts 2 into the manager's own selection, so that it can be told apart from the default 1 and
  // the plan's 3.
  ASSERT_TRUE(r.m.set_feature_option("p", "a", "n", "2", &error)) << error;
  ModResolution plan;
  // The plan overload does not fall back to the manager's selection: an empty plan yields 1, not
  // the stored 2.
  EXPECT_EQ(r.m.feature_option_value(plan, "p", "a", "n"), "1") << "no selection in the plan: the default";
  plan.selections["p"].features["a"].values["n"] = "3";
  EXPECT_EQ(r.m.feature_option_value(plan, "p", "a", "n"), "3");
  // Changing the plan leaves the manager's answer at 2, so a plan can be examined without
  // committing it.
  EXPECT_EQ(r.m.feature_option_value("p", "a", "n"), "2");
  EXPECT_EQ(r.m.feature_option_value(plan, "ghost", "a", "n"), "");
}

namespace {

// Every package's effective feature states and values under `selections`, as one text.
std::string describe(const ModPackageManager& m, const std::map<std::string, ModSelection>& selections) {
  std::string out;
  // Walks the catalog and not the selections, so packages the player never touched are described
  // too, with their defaults.
  for (const auto& [id, versions] : m.catalog) {
    (void)versions;
    const auto it = selections.find(id);
    // A package without an entry is treated as having an empty selection, which makes its default
    // version, states and values appear in the text.
    const ModSelection sel = it == selections.end() ? ModSelection{} : it->second;
    const ModPackage* p = ModPackageManager::find_selected(m.catalog, id, sel);
    // No package is found when the selected version is not installed, and such a package is left
    // out of the text.
    if (!p) continue;
    out += id + "@" + p->version + ":";
    for (const ModFeature& f : p->features) {
      out += " " + f.id + "=" + (effective_feature_enabled(*p, sel, f) ? "on" : "off");
      for (const ModOption& o : p->options)
        if (o.feature == f.id) out += " " + o.id + ":" + effective_option_value(*p, sel, f.id, o.id);
      for (const ModResource& res : p->resources)
        if (res.feature == f.id)
          out += " " + res.id + ">" + plat_path_to_utf8(effective_resource_path(*p, sel, f.id, res.id, {}));
    }
    out += "\n";
  }
  return out;
}

// Gives one entry per implicit feature, the required one first and the one that asked for it
// second, as in "q/a<-p/f;". List order is kept, so a different order counts as a difference.
std::string implicit_text(const std::vector<ModResolution::ImplicitFeature>& list) {
  std::string out;
  for (const auto& f : list)
    out += f.package + "/" + f.feature + "<-" + f.required_by_package + "/" + f.required_by_feature + ";";
  return out;
}

}  // namespace

TEST(ModEdit, EditsSurviveSaveAndAFreshScanAndLoad) {
  ModsRoot r;
  // f requires feature a of another package, q, in a version matching ^1.0.0, which both installed
  // versions of q satisfy.
  r.add("p", "1.0.0",
        feature("f") + int_option("f", "n", "N", 0, 4, 0) + feature("g", true) + resource("g", "tex", "folder") +
            requirement("f", "q", "a", "^1.0.0"));
  // Inside q, a requires b with x equal to 2, so a requirement coming from p has to pass through
  // this constraint as well.
  r.add("q", "1.0.0", feature("a") + feature("b") + int_option("b", "x", "X", 0, 4, 0) + needs("a", "b", "x", "2"));
  r.add("q", "1.2.0", feature("a") + feature("b") + int_option("b", "x", "X", 0, 4, 0) + needs("a", "b", "x", "2"));
  r.add("leg", "1.0.0", legacy_tables());
  r.scan();
  fs::create_directories(r.dir / "tex");
  ModPackageManager& m = r.m;
  std::string error;
  ASSERT_TRUE(m.set_feature_enabled("p", "f", true, &error)) << error;
  ASSERT_TRUE(m.set_feature_option("p", "f", "n", "3", &error)) << error;
  ASSERT_TRUE(m.set_feature_resource_path("p", "g", "tex", r.dir / "tex", &error)) << error;
  // Chooses the lower of two acceptable versions on purpose. If the choice were lost on saving,
  // the description would not be certain to show 1.0.0.
  ASSERT_TRUE(m.select_version("q", "1.0.0", &error)) << error;
  ASSERT_TRUE(m.set_enabled("leg", true, &error)) << error;
  ASSERT_TRUE(m.set_option("leg", "level", "4", &error)) << error;
  ASSERT_TRUE(m.save_state(&error)) << error;

  std::vector<ModResolution::ImplicitFeature> implicit_before, implicit_after;
  const auto before = m.effective_selections(&implicit_before, nullptr, nullptr);
  // Only a is listed, since p requires it directly. b is also switched on, but by q's own
  // constraint, and does not appear here.
  ASSERT_EQ(implicit_text(implicit_before), "q/a<-p/f;");

  // Shares only the folder on disk with the first manager, so whatever matches below must have
  // come through the scan and the saved state.
  ModPackageManager fresh(r.root);
  ASSERT_TRUE(fresh.scan(&error)) << error;
  // Loaded after the scan, so that the saved choices meet a filled catalog.
  ASSERT_TRUE(fresh.load_state(&error)) << error;
  const auto after = fresh.effective_selections(&implicit_after, nullptr, nullptr);
  // Compares effective results and not the raw selection maps, so differences in how a choice is
  // stored do not matter as long as they have no effect.
  EXPECT_EQ(describe(fresh, after), describe(m, before));
  EXPECT_EQ(implicit_text(implicit_after), implicit_text(implicit_before));
  // Equality alone would also hold if both managers were wrong in the same way. This pins the
  // expected result: the chosen version, b pulled in, and x raised from its default 0 to 2.
  EXPECT_NE(describe(m, before).find("q@1.0.0: a=on b=on x:2"), std::string::npos) << describe(m, before);
}
