// The rules every question about a package goes through: effective feature state, option values, constraints under
// a selection, resource paths (bindings, package defaults kept inside the package folder, generated defaults) and
// the hexadecimal rendering of bytes.
#include <gtest/gtest.h>

#include <string>

#include "modpkg/mod_rules.h"
#include "selection_fixture.h"

using namespace TovrikV4;
using namespace modpkg_test;
namespace fs = std::filesystem;

namespace {

// The two flags are separate so that an entry can exist without holding a choice: entry(false,
// false) leaves the manifest default in force, while entry(false, true) turns the feature off.
ModFeatureSelection entry(bool enabled, bool set) {
  ModFeatureSelection e;
  e.enabled = enabled;
  e.enabled_set = set;
  return e;
}

}  // namespace

TEST(ModRules, FeatureStateFollowsEntryDefaultOrPackageSwitch) {
  ModsRoot r;
  r.add("fs", "1.0.0", feature("d", true) + feature("n", false));
  // With no [[feature]] table in its manifest, "leg" counts as legacy, and its one feature goes by
  // the id "legacy".
  r.add("leg", "1.0.0", "");
  r.scan();
  const ModPackage& fs_pkg = r.package("fs");
  const ModPackage& leg = r.package("leg");
  ASSERT_TRUE(is_legacy_package(leg));
  ASSERT_FALSE(is_legacy_package(fs_pkg));

  struct Case {
    const char* name;
    const ModPackage* package;
    ModSelection selection;
    const char* feature;
    bool on;
  };
  // leg_on sets only the package switch and leg_entry_only only a feature entry, so the two legacy
  // cases show which of them is read.
  ModSelection unset_off, set_off, set_on, leg_on, leg_entry_only;
  unset_off.features["d"] = entry(false, false);
  set_off.features["d"] = entry(false, true);
  set_on.features["n"] = entry(true, true);
  leg_on.enabled = true;
  leg_entry_only.features["legacy"] = entry(true, true);
  // set_on is used again for "ghost": it holds an entry for "n" only, so "ghost" has neither an
  // entry nor a declaration and must come out off.
  const Case cases[] = {
      {"default on, no selection", &fs_pkg, {}, "d", true},
      {"default on, entry not set", &fs_pkg, unset_off, "d", true},
      {"default on, set off", &fs_pkg, set_off, "d", false},
      {"default off, set on", &fs_pkg, set_on, "n", true},
      {"default off, no selection", &fs_pkg, {}, "n", false},
      {"undeclared feature", &fs_pkg, set_on, "ghost", false},
      {"legacy follows package enabled", &leg, leg_on, "legacy", true},
      {"legacy ignores a feature entry", &leg, leg_entry_only, "legacy", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(effective_feature_enabled(*c.package, c.selection, std::string(c.feature)), c.on) << c.name;
}

TEST(ModRules, OptionValuesStoredThenDefaultedAndPending) {
  ModsRoot r;
  r.add("fs", "1.0.0", feature("a") + int_option("a", "x", "X", 0, 9, 3) + int_option("a", "y", "Y", 0, 9, 4));
  r.scan();
  const ModPackage& p = r.package("fs");
  ModSelection sel;
  sel.features["a"] = entry(false, false);  // not set: a stored value still answers
  sel.features["a"].values["x"] = "7";
  sel.features["a"].values["y"] = "";
  EXPECT_EQ(effective_option_value(p, sel, "a", "x"), "7");
  EXPECT_EQ(effective_option_value(p, sel, "a", "y"), "") << "a stored empty value is returned as it stands";
  // An empty selection leaves only the manifest to answer, so this is the declared default 3
  // rendered as text.
  EXPECT_EQ(effective_option_value(p, {}, "a", "x"), "3");
  // An undeclared option also answers with an empty string, so the result alone cannot tell it
  // from the stored empty value of "y".
  EXPECT_EQ(effective_option_value(p, sel, "a", "ghost"), "");
  // A pending change is three pointers: feature, option and value. It replaces the stored value
  // only for that exact feature and option.
  const std::string fa = "a", ox = "x", oy = "y", v = "8";
  EXPECT_EQ(prospective_option_value(p, sel, "a", "x", &fa, &ox, &v), "8");
  // The pending "8" is for "y", so "x" keeps its stored "7".
  EXPECT_EQ(prospective_option_value(p, sel, "a", "x", &fa, &oy, &v), "7");
  // A null feature pointer means there is no pending change, even though an option and a value are
  // passed.
  EXPECT_EQ(prospective_option_value(p, sel, "a", "x", nullptr, &ox, &v), "7");
  ModConditions when{{"x", "7"}};
  EXPECT_TRUE(conditions_match(p, sel, "a", when));
  // All conditions must hold together. "x" still matches, but "y" is stored as "", which hides its
  // default of 4, so the whole set fails.
  when["y"] = "4";
  EXPECT_FALSE(conditions_match(p, sel, "a", when));
  EXPECT_TRUE(conditions_match(p, sel, "a", {}));
}

// A legacy package keeps its option values in the selection itself, so "2" must win over the "9"
// planted under the feature entry, and an empty selection gives the default 5.
TEST(ModRules, LegacyOptionValuesArePackageLevel) {
  ModsRoot r;
  r.add("leg", "1.0.0",
        "\n[[option]]\nid = \"z\"\nlabel = \"Z\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 5\n");
  r.scan();
  const ModPackage& p = r.package("leg");
  ModSelection sel;
  sel.values["z"] = "2";
  sel.features["legacy"].values["z"] = "9";  // never read for the legacy feature
  EXPECT_EQ(effective_option_value(p, sel, "legacy", "z"), "2");
  EXPECT_EQ(effective_option_value(p, {}, "legacy", "z"), "5");
}

TEST(ModRules, ConstraintsUnderASelection) {
  ModsRoot r;
  // The order of the tables fixes the indexes used below: constraint 0 needs hud with size = 2,
  // constraint 1 needs hud alone, constraint 2 orders low before high.
  r.add("p", "1.0.0",
        feature("hud", false, "HUD") + int_option("hud", "size", "Size", 0, 4, 1) + feature("big") +
            feature("range") + int_option("range", "low", "Low", 0, 9, 1) +
            int_option("range", "high", "High", 0, 9, 5) +
            needs("big", "hud", "size", "2") + needs("big", "hud") + ordered("range", "low", "high"));
  r.scan();
  ModPackage p = r.package("p");  // a copy: constraints the reader refuses are added below
  // These three are references into p, so p must outlive them and its constraint list must not
  // change while they are in use.
  const ModConstraint& option_form = p.constraints[0];
  const ModConstraint& plain_form = p.constraints[1];
  const ModConstraint& ordered_form = p.constraints[2];

  ModSelection big_on;
  big_on.features["big"] = entry(true, true);
  // Here hud is on but its size is still the default 1, so the plain constraint holds while the
  // one asking for size 2 fails.
  ModSelection both_on = big_on;
  both_on.features["hud"] = entry(true, true);
  ModSelection sized = both_on;
  sized.features["hud"].values["size"] = "2";
  // Only low is stored. high comes from its default, so the check compares 6 with 5 and fails.
  ModSelection range_bad;
  range_bad.features["range"] = entry(true, true);
  range_bad.features["range"].values["low"] = "6";
  // The bad value of low stays stored. Only the owner is switched off, which shows that a
  // constraint is not checked while its owning feature is off.
  ModSelection range_off = range_bad;
  range_off.features["range"].enabled = false;
  ModSelection range_text = range_bad;
  // Selection values are text, so one that is no integer can reach an integer option and has to be
  // refused when the constraint is evaluated.
  range_text.features["range"].values["low"] = "six";

  ModConstraint ghost;
  ghost.feature = "big";
  ghost.kind = kModConstraintRequiresFeature;
  ghost.requires_feature = "ghost";
  // It keeps the owner "big" from ghost. Under big_on that owner is on, so the evaluation gets as
  // far as the unsupported kind.
  ModConstraint odd = ghost;
  odd.kind = 7;

  struct Case {
    const char* name;
    const ModConstraint* constraint;
    const ModSelection* selection;
    bool holds;
    const char* message;
  };
  const ModSelection none;
  // Messages use display texts where the manifest gives them ("HUD", "Size", "Low"). An undeclared
  // feature has no name, so its id is printed.
  const Case cases[] = {
      {"owner off holds although the required feature is undeclared", &ghost, &none, true, ""},
      {"owner on, undeclared required feature", &ghost, &big_on, false, "requires ghost to be enabled"},
      {"required feature off", &plain_form, &big_on, false, "requires HUD to be enabled"},
      {"required feature on", &plain_form, &both_on, true, ""},
      {"option at another value", &option_form, &both_on, false, "requires HUD Size = 2"},
      {"option at the value", &option_form, &sized, true, ""},
      {"ordered integers broken", &ordered_form, &range_bad, false, "Low must be less than or equal to High"},
      {"ordered integers with owner off", &ordered_form, &range_off, true, ""},
      {"ordered integers not integers", &ordered_form, &range_text, false, "constraint references a non-integer value"},
      {"unknown kind", &odd, &big_on, false, "unsupported constraint kind"},
  };
  for (const Case& c : cases) {
    // The marker text shows that the message is written on failure only: a constraint that holds
    // must leave the caller's string as it was.
    std::string message = "(untouched)";
    EXPECT_EQ(runtime_constraint_satisfied(p, *c.selection, *c.constraint, &message), c.holds) << c.name;
    EXPECT_EQ(message, c.holds ? "(untouched)" : c.message) << c.name;
  }

  // Two failing constraints: only the first in manifest order is reported, with its owning feature.
  std::string failing = "(untouched)", message = "(untouched)";
  // With hud off, constraints 0 and 1 both fail. Constraint 0 also asks for size 2, yet the
  // message is about hud being off, not about the size.
  EXPECT_FALSE(package_constraints_satisfied(p, big_on, &failing, &message));
  EXPECT_EQ(failing, "big");
  EXPECT_EQ(message, "requires HUD to be enabled");
  failing = message = "(untouched)";
  // sized turns on big and hud with size 2. range stays at its default of off, so its ordering
  // constraint holds too.
  EXPECT_TRUE(package_constraints_satisfied(p, sized, &failing, &message));
  EXPECT_EQ(failing + message, "(untouched)(untouched)");
}

TEST(ModRules, ResourcePathsBindingPackageDefaultAndGeneratedDefault) {
  ModsRoot r;
  // add() returns the version folder, which is the base that the relative resource defaults are
  // resolved against.
  const fs::path folder = r.add(
      "p", "1.0.0",
      feature("a") + resource("a", "tex", "folder", "textures") + resource("a", "cfg", "file", "cfg.txt") +
          resource("a", "gone", "file", "missing.bin") + resource("a", "out", "file", "link.bin") +
          resource("a", "kind", "folder", "cfg.txt") + resource("a", "gen", "folder"));
  fs::create_directories(folder / "textures");
  write_text(folder / "cfg.txt", "x");
  // This file lies beside the mods root. link.bin has a name inside the package but leads here, so
  // judging the path by its spelling alone would let it through.
  write_text(r.dir / "outside.bin", "secret");
  fs::create_symlink(r.dir / "outside.bin", folder / "link.bin");
  r.scan();
  const ModPackage& p = r.package("p");
  // The test never creates this folder: the generated default is expected back as given. The same
  // goes for the player's binding below.
  const fs::path generated = r.root / "generated";

  ModSelection bound;
  bound.features["a"].resources["tex"] = "/player/textures";
  bound.features["a"].resources["cfg"] = "";  // a present but empty binding counts as none

  struct Case {
    const char* name;
    const ModSelection* selection;
    const char* feature;
    const char* resource;
    fs::path expected;
  };
  const ModSelection none;
  // An empty path means that no usable resource was found. Once a manifest names a default, a
  // missing file, a link out of the package or the wrong format ends the search there. The
  // generated path is used only for a resource with no default.
  const Case cases[] = {
      {"player binding", &bound, "a", "tex", "/player/textures"},
      {"package default folder", &none, "a", "tex", folder / "textures"},
      {"empty binding falls back to the package default", &bound, "a", "cfg", folder / "cfg.txt"},
      {"default naming a missing file, generated default ignored", &none, "a", "gone", {}},
      {"default linked out of the package", &none, "a", "out", {}},
      {"file default for a folder resource", &none, "a", "kind", {}},
      {"no default: the generated one", &none, "a", "gen", generated},
      {"undeclared feature", &none, "ghost", "tex", {}},
  };
  // The generated path is passed in every case, so an empty result shows it was held back rather
  // than not offered.
  for (const Case& c : cases)
    EXPECT_EQ(effective_resource_path(p, *c.selection, c.feature, c.resource, generated), c.expected) << c.name;
}

TEST(ModRules, HexBytes) {
  // Each byte gives two lower-case digits with its leading zero kept, so 0x0A becomes "0a" and the
  // text is always twice as long as the input.
  EXPECT_EQ(hex_bytes({0x00, 0x0A, 0xFF}), "000aff");
  EXPECT_EQ(hex_bytes({}), "");
}
