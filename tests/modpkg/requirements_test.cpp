// Requirements across packages: the effective selections with implicitly required features, their diagnostics
// (one per failing requirement and call), cycles, chains over several passes, conditions, and dormant selections
// of packages this build does not carry. The in-package routines that spread a change along requires_feature
// constraints are covered with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modpkg/mod_rules.h"
#include "selection_fixture.h"

using namespace TovrikV4;
using namespace modpkg_test;

namespace {

// Everything one call of effective_selections produces, gathered so that tests can compare the
// returned map and the three output lists together.
struct Outcome {
  std::map<std::string, ModSelection> selections;
  std::vector<ModResolution::ImplicitFeature> implicit;
  std::vector<ModResolution::Diagnostic> diagnostics;
  std::vector<std::string> errors;
};

// Starts with empty lists on each call, so whatever is found in them comes from that call alone.
Outcome effective(const ModPackageManager& m) {
  Outcome o;
  o.selections = m.effective_selections(&o.implicit, &o.diagnostics, &o.errors);
  return o;
}

// Writes each entry as required<-owner, for example "q/rf<-p/f;". The list order is kept, so
// comparing the text also checks the order in which features were switched on.
std::string implicit_text(const std::vector<ModResolution::ImplicitFeature>& list) {
  std::string out;
  for (const auto& f : list)
    out += f.package + "/" + f.feature + "<-" + f.required_by_package + "/" + f.required_by_feature + ";";
  return out;
}

// Asks about the effective selections in the outcome and not the stored ones. A package without an
// entry gets an empty selection, so its manifest defaults decide, and one without a selected
// version counts as off.
bool on(const ModPackageManager& m, const Outcome& o, const std::string& package, const std::string& feature) {
  const ModPackage* p = m.selected_package(package);
  const auto it = o.selections.find(package);
  return p && effective_feature_enabled(*p, it == o.selections.end() ? ModSelection{} : it->second, feature);
}

}  // namespace

TEST(ModRequirements, FailingRequirementsReportOncePerCall) {
  struct Case {
    const char* name;
    const char* requires_version;
    bool add_q;
    const char* q_version;
    std::string q_tables;
    const char* selected_version;  // stored selection of q, or null
    std::string message;
  };
  const std::string prefix = "p/f requires q/rf, but ";
  // In the second row q 1.0.0 is installed and has rf, but the stored selection asks for 9.9.9.
  // The requirement fails instead of falling back to the installed version.
  const Case cases[] = {
      {"package missing", "*", false, "", "", nullptr, prefix + "package q is not in this build's mod catalog"},
      {"selected version missing", "*", true, "1.0.0", feature("rf"), "9.9.9",
       prefix + "the selected version of q is not installed"},
      {"version too old", "^2.0.0", true, "1.0.0", feature("rf"), nullptr, prefix + "q 1.0.0 does not satisfy ^2.0.0"},
      {"feature missing", "*", true, "1.0.0", feature("other"), nullptr, prefix + "q 1.0.0 has no feature rf"},
  };
  for (const Case& c : cases) {
    ModsRoot r;
    // The owner is on only by default: no stored selection of p at all.
    r.add("p", "1.0.0", feature("f", true) + requirement("f", "q", "rf", c.requires_version));
    if (c.add_q) r.add("q", c.q_version, c.q_tables);
    r.scan();
    if (c.selected_version) r.m.selections["q"].version = c.selected_version;
    const auto stored = r.m.selections;
    // The second call must report the same single diagnostic again: nothing is remembered as
    // already reported, and nothing piles up between calls.
    for (int call = 0; call < 2; ++call) {
      const Outcome o = effective(r.m);
      ASSERT_EQ(o.diagnostics.size(), 1u) << c.name << " call " << call;
      const ModResolution::Diagnostic& d = o.diagnostics[0];
      EXPECT_EQ(d.message, c.message) << c.name;
      EXPECT_EQ(d.location, "requirement:q/rf") << c.name;
      // The four fields joined in order: p, f, q and rf. One comparison covers them all.
      EXPECT_EQ(d.package + d.feature + d.other_package + d.other_feature, "pfqrf") << c.name;
      EXPECT_EQ(o.errors, std::vector<std::string>{c.message}) << c.name;
      // A requirement that fails switches nothing on.
      EXPECT_TRUE(o.implicit.empty()) << c.name;
    }
    EXPECT_TRUE(r.m.selections == stored) << c.name << ": the stored selections changed";
  }
}

TEST(ModRequirements, LegacyFeatureIsNoRequiredFeature) {
  ModsRoot r;
  r.add("p", "1.0.0", feature("f", true) + requirement("f", "q", "legacy"));
  // Without tables q gets the implicit feature "legacy". It exists in the package, yet a
  // requirement may not name it and is answered as if it were missing.
  r.add("q", "1.0.0", "");
  r.scan();
  const Outcome o = effective(r.m);
  ASSERT_EQ(o.errors.size(), 1u);
  EXPECT_EQ(o.errors[0], "p/f requires q/legacy, but q 1.0.0 has no feature legacy");
}

TEST(ModRequirements, DefaultOwnerSwitchesOnRequiredFeatureImplicitly) {
  ModsRoot r;
  r.add("p", "1.0.0", feature("f", true) + requirement("f", "q", "rf", "^1.0.0"));
  r.add("q", "1.0.0", feature("rf"));
  r.scan();
  const Outcome o = effective(r.m);
  EXPECT_TRUE(o.diagnostics.empty());
  EXPECT_EQ(implicit_text(o.implicit), "q/rf<-p/f;");
  EXPECT_TRUE(on(r.m, o, "q", "rf"));
  EXPECT_TRUE(r.m.selections.empty()) << "the stored selections are never changed";
  EXPECT_TRUE(r.m.feature_implicitly_enabled("q", "rf"));
  // feature_enabled leaves implicit requirements out, so it stays false while the query above is
  // true.
  EXPECT_FALSE(r.m.feature_enabled("q", "rf"));

  // Once the player switches it on, nothing is implicit about it.
  std::string error;
  ASSERT_TRUE(r.m.set_feature_enabled("q", "rf", true, &error)) << error;
  EXPECT_FALSE(r.m.feature_implicitly_enabled("q", "rf"));
  EXPECT_TRUE(effective(r.m).implicit.empty());
}

// p/f needs q/a, which needs p/g, a loop between packages. The second group closes a full circle,
// z/f to m/x to b/y and back to z/f, so the passes must stop once nothing new is switched on.
TEST(ModRequirements, MutualRequirementsEndAndChainsFollowAcrossPasses) {
  ModsRoot r;
  r.add("p", "1.0.0", feature("f", true) + feature("g") + requirement("f", "q", "a"));
  r.add("q", "1.0.0", feature("a") + requirement("a", "p", "g"));
  // z needs m/x, which needs b/y: b and m come before z, so the chain needs a second and a third pass.
  r.add("z", "1.0.0", feature("f", true) + requirement("f", "m", "x"));
  r.add("m", "1.0.0", feature("x") + requirement("x", "b", "y"));
  r.add("b", "1.0.0", feature("y") + requirement("y", "z", "f"));
  r.scan();
  const Outcome o = effective(r.m);
  EXPECT_TRUE(o.diagnostics.empty());
  // Packages are visited in name order. The first pass finds b and m still off, then adds q/a, p/g
  // and m/x. The second pass finds m/x on and adds b/y. The third finds that b/y needs z/f, which
  // is on already, so z/f is not listed.
  EXPECT_EQ(implicit_text(o.implicit), "q/a<-p/f;p/g<-q/a;m/x<-z/f;b/y<-m/x;");
  for (const auto& [package, feature_id] : std::vector<std::pair<std::string, std::string>>{
           {"p", "g"}, {"q", "a"}, {"m", "x"}, {"b", "y"}})
    EXPECT_TRUE(on(r.m, o, package, feature_id)) << package << "/" << feature_id;
}

TEST(ModRequirements, RequiredFeatureBringsItsOwnConstraintsAlong) {
  ModsRoot r;
  r.add("p", "1.0.0", feature("f", true) + requirement("f", "q", "a"));
  // Option x of b starts at 0 and the constraint of a wants 2, so a correct result has to switch b
  // on and also change the value.
  r.add("q", "1.0.0", feature("a") + feature("b") + int_option("b", "x", "X", 0, 4, 0) + needs("a", "b", "x", "2"));
  r.scan();
  const Outcome o = effective(r.m);
  EXPECT_TRUE(o.diagnostics.empty());
  EXPECT_EQ(implicit_text(o.implicit), "q/a<-p/f;") << "only the required feature is listed";
  EXPECT_TRUE(on(r.m, o, "q", "a"));
  EXPECT_TRUE(on(r.m, o, "q", "b"));
  EXPECT_EQ(o.selections.at("q").features.at("b").values.at("x"), "2");
}

TEST(ModRequirements, BrokenInPackageChainIsReported) {
  ModsRoot r;
  r.add("p", "1.0.0", feature("f", true) + requirement("f", "q", "a"));
  r.add("q", "1.0.0", feature("a") + feature("b") + needs("a", "b"));
  r.scan();
  // Edited in the loaded catalog after the scan, since a manifest file could not carry this
  // constraint.
  r.m.catalog["q"]["1.0.0"].constraints[0].requires_feature = "ghost";  // the reader refuses this form
  const Outcome o = effective(r.m);
  ASSERT_EQ(o.errors.size(), 1u);
  EXPECT_EQ(o.errors[0], "p/f requires q/a, but a: has an invalid feature requirement");
  // The failure inside q also keeps a itself off, so no feature runs with a requirement that could
  // not be met.
  EXPECT_FALSE(on(r.m, o, "q", "a"));
}

TEST(ModRequirements, AnyVersionConditionsAndDormantSelections) {
  ModsRoot r;
  // Two requirements of the same feature: one without a condition, and one on a package that is
  // not there, which counts only while mode is "true".
  r.add("p", "1.0.0",
        feature("f", true) + bool_option("f", "mode") + requirement("f", "q", "rf") +
            requirement("f", "gone", "x", "*", "{ mode = \"true\" }"));
  r.add("q", "1.0.0", feature("rf"));
  r.scan();
  // "*" accepts a version text that is no semantic version at all.
  ModPackage odd = r.m.catalog["q"]["1.0.0"];
  odd.version = "not-a-version";
  // The old entry is dropped and the package stored again, so that the catalog key and the
  // package's own version text agree.
  r.m.catalog["q"].clear();
  r.m.catalog["q"]["not-a-version"] = odd;
  ModSelection elsewhere;
  elsewhere.enabled = true;
  elsewhere.values["k"] = "v";
  r.m.selections["uncatalogued"] = elsewhere;

  Outcome o = effective(r.m);
  EXPECT_TRUE(o.diagnostics.empty()) << "a requirement whose condition does not hold stays silent";
  EXPECT_EQ(implicit_text(o.implicit), "q/rf<-p/f;");
  EXPECT_TRUE(o.selections.at("uncatalogued") == elsewhere) << "carried unchanged";
  EXPECT_EQ(r.m.dormant_selections(), std::vector<std::string>{"uncatalogued"});

  // Only the option value is stored. The feature stays on through its manifest default, and the
  // condition now holds, so the requirement that was silent before is reported.
  r.m.selections["p"].features["f"].values["mode"] = "true";
  o = effective(r.m);
  ASSERT_EQ(o.errors.size(), 1u);
  EXPECT_EQ(o.errors[0], "p/f requires gone/x, but package gone is not in this build's mod catalog");
}

TEST(ModRequirements, InPackageRoutinesSpreadOnAndOff) {
  ModsRoot r;
  // Two separate groups: the chain a to b to c, where b also wants n of c to be 3, and the pair x
  // and y, which need each other.
  r.add("q", "1.0.0",
        feature("a") + feature("b") + feature("c") + int_option("c", "n", "N", 0, 4, 0) + needs("a", "b") +
            needs("b", "c", "n", "3") + feature("x") + feature("y") + needs("x", "y") + needs("y", "x"));
  r.scan();
  const ModPackage& p = r.package("q");
  ModSelection sel;
  // Holds the features on the current path of the recursion and so ends cycles. It must be empty
  // again after each call, because the same set is reused for x below.
  std::set<std::string> visiting;
  std::string error;
  ASSERT_TRUE(apply_feature_requirements(p, sel, "a", visiting, &error)) << error;
  EXPECT_TRUE(visiting.empty());
  EXPECT_FALSE(sel.features.count("a")) << "the feature itself is the caller's";
  // Both flags matter: enabled holds the state, and enabled_set marks it as a choice that
  // overrides the manifest default.
  EXPECT_TRUE(sel.features.at("b").enabled && sel.features.at("b").enabled_set);
  EXPECT_TRUE(sel.features.at("c").enabled);
  EXPECT_EQ(sel.features.at("c").values.at("n"), "3");

  sel.features["a"].enabled = sel.features["a"].enabled_set = true;
  sel.features["c"].values["n"] = "1";  // b's requirement of c breaks; a's of b follows
  // With n at 1 instead of 3 the need of b fails and b goes off, and only then does the need of a
  // fail. A routine that checked each feature once, a before b, would leave a on.
  cascade_unsatisfied_feature_requirements(p, sel);
  EXPECT_FALSE(sel.features.at("b").enabled);
  EXPECT_FALSE(sel.features.at("a").enabled);
  // The feature is switched off explicitly and not returned to its default.
  EXPECT_TRUE(sel.features.at("a").enabled_set);
  // Switching off runs from a broken need to the feature that has it, so the required feature c
  // keeps its state.
  EXPECT_TRUE(sel.features.at("c").enabled);

  // A cycle ends at the feature already being visited.
  ModSelection cycle;
  ASSERT_TRUE(apply_feature_requirements(p, cycle, "x", visiting, &error)) << error;
  EXPECT_TRUE(visiting.empty());
  // Unlike a above, x ends up switched on itself, because y requires it in turn.
  EXPECT_TRUE(cycle.features.at("x").enabled && cycle.features.at("y").enabled);
}
