// read_manifest up to features and options: the package keys, author links, targets, dependencies, conflicts,
// features and every option type, each refusal as path + ": " + message, and hostile files (invalid UTF-8, deep
// nesting) stopped by the TOML pre-check before the library sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest_fixture.h"
#include "modpkg/mod_validate.h"

using namespace TovrikV4;
using modpkg_test::manifest_text;
using modpkg_test::read_text;

namespace {

// A feature-style tail: features f and g, then `options`.
std::string features(const std::string& options) {
  // Whatever is appended must open with its own [[...]] header, because a bare key would become
  // part of feature g. The appended text may also be a further [[feature]] table, which is how the
  // duplicate id case adds a second "f".
  return "[[feature]]\nid = \"f\"\nname = \"F\"\n[[feature]]\nid = \"g\"\nname = \"G\"\n" + options;
}

// One row of a table-driven test. The manifest text is a std::string since it is concatenated at
// run time; name and message point at string literals.
struct RuleCase {
  const char* name;
  std::string text;
  const char* message;  // empty: accepted
};

// Reads each manifest from the same directory and compares the outcome. It uses EXPECT rather than
// ASSERT, so a failing row does not hide the rows after it, and the row name is printed to tell
// them apart.
void run_cases(const std::filesystem::path& dir, const std::vector<RuleCase>& cases) {
  for (const auto& c : cases) {
    const auto r = read_text(dir, c.text);
    // Only the first character is looked at, so message may be "" but must never be null.
    if (!*c.message) {
      EXPECT_TRUE(r.ok) << c.name << ": " << r.message;
    } else {
      EXPECT_FALSE(r.ok) << c.name;
      // The comparison is exact, and the expected texts leave out the path that read_manifest puts
      // in front of its errors. A reworded message therefore fails here.
      EXPECT_EQ(r.message, c.message) << c.name;
    }
  }
}

}  // namespace

// Apart from the first row, which breaks two rules to pin down their order, the rows aim at one
// rule each. Version 99 is unsupported and channel "x" is unknown, yet the channel message must
// win, so moving the version check ahead of the channel key would fail this test.
TEST(ModManifestPackage, KeyRulesInReadingOrder) {
  const auto dir = tovrik_test_dir();
  // The head of an option that belongs to feature f. The rows append min, max, step and default,
  // which still land in this same [[option]] table because no new header comes between.
  const std::string opt_int = "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\n";
  const std::string opt_dec = "[[option]]\nfeature = \"f\"\nid = \"d\"\nlabel = \"D\"\ntype = \"decimal\"\n";
  // Several rows edit the base text. Position 17 is the digit right after "format_version = ", and
  // 4294967301 is 2^32 + 5, so a reader that cut the number to 32 bits would see the usable
  // version 5. Integer defaults must lie on the grid min + k * step: with 0..10 step 3, 9 passes
  // (k = 3) and 10 fails although it equals max. Decimal defaults are text: "default" passes
  // without being a number, and ".5" fails although 0.5 lies within 0..2.
  const std::vector<RuleCase> cases = {
      {"channel read before the version check", manifest_text(99, "channel = \"x\""),
       "channel must be stable, experimental or developer"},
      {"unsupported version", manifest_text(12), "unsupported format_version"},
      {"version beyond 32 bits", manifest_text(0, "").replace(17, 1, "4294967301"), "unsupported format_version"},
      {"ftp source", manifest_text(11, "source_url = \"ftp://x\""), "source URL must use http or https"},
      {"builtin: alone", manifest_text(11, "resolver = \"builtin:\""), ""},
      {"capital resolver", manifest_text(11, "resolver = \"Declarative\""),
       "resolver must be declarative or builtin:<id>"},
      {"save compatibility", manifest_text(11, "save_compatibility = \"both\""),
       "save_compatibility must be shared or isolated"},
      {"bad id", manifest_text(11).replace(manifest_text(11).find("\"p\""), 3, "\"P\""), "invalid package id"},
      {"bad version", manifest_text(11).replace(manifest_text(11).find("1.0.0"), 5, "1.0"),
       "invalid semantic version"},
      {"empty name", manifest_text(11).replace(manifest_text(11).find("\"P\""), 3, "\"\""), "package name is empty"},
      {"prepare upper case at 9", manifest_text(9, "prepare = \"Up\""),
       "media preparation requires format_version 9 and a valid provider id"},
      {"prepare at 8", manifest_text(8, "prepare = \"up\""),
       "media preparation requires format_version 9 and a valid provider id"},
      {"prepare at 9", manifest_text(9, "prepare = \"up\""), ""},
      {"author link duplicate",
       manifest_text(11, "[[author_link]]\nname = \"a\"\nurl = \"https://a\"\n[[author_link]]\nname = \"a\"\n"
                         "url = \"https://b\"\n"),
       "empty or duplicate author link name"},
      {"author link empty name", manifest_text(11, "[[author_link]]\nname = \"\"\nurl = \"https://a\"\n"),
       "empty or duplicate author link name"},
      {"author link ftp", manifest_text(11, "[[author_link]]\nname = \"a\"\nurl = \"ftp://a\"\n"),
       "author link URL must use http or https"},
      {"no target", "format_version = 11\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n",
       "package has no [[target]] entries"},
      {"empty game id", manifest_text(11, "", "[[target]]\ngame_id = \"\"\n"), "target game_id is empty"},
      {"dependency id", manifest_text(11, "", "[[dependency]]\nid = \"Bad\"\n"), "invalid dependency id"},
      {"conflict id", manifest_text(11, "conflicts = [\"ok\", \"no way\"]"), "invalid conflict id"},
      {"no features", manifest_text(11, "feature = []"), "package has no [[feature]] entries"},
      {"vsync on at 11", manifest_text(11, "", "[[feature]]\nid = \"f\"\nname = \"F\"\nvsync = \"on\"\n"),
       "feature vsync must be \"off\""},
      {"vsync at 10", manifest_text(10, "", "[[feature]]\nid = \"f\"\nname = \"F\"\nvsync = \"off\"\n"),
       "feature vsync requires format_version 11"},
      {"feature channel at 5", manifest_text(5, "", "[[feature]]\nid = \"f\"\nname = \"F\"\nchannel = \"stable\"\n"),
       "per-feature channel requires format_version 6"},
      {"feature channel name", manifest_text(6, "", "[[feature]]\nid = \"f\"\nname = \"F\"\nchannel = \"beta\"\n"),
       "channel must be stable, experimental or developer"},
      {"duplicate feature", manifest_text(11, "", features("[[feature]]\nid = \"f\"\nname = \"F2\"\n")),
       "invalid or duplicate feature id"},
      {"empty feature name", manifest_text(11, "", "[[feature]]\nid = \"f\"\nname = \"\"\n"), "feature name is empty"},
      {"integer 0..10 step 3 default 9",
       manifest_text(11, "", features(opt_int + "min = 0\nmax = 10\nstep = 3\ndefault = 9\n")), ""},
      {"integer default off the grid",
       manifest_text(11, "", features(opt_int + "min = 0\nmax = 10\nstep = 3\ndefault = 10\n")),
       "invalid integer bounds/default"},
      {"integer step 0", manifest_text(11, "", features(opt_int + "min = 0\nmax = 10\nstep = 0\ndefault = 9\n")),
       "invalid integer bounds/default"},
      {"integer max below min", manifest_text(11, "", features(opt_int + "min = 5\nmax = 4\ndefault = 5\n")),
       "invalid integer bounds/default"},
      {"decimal 1.5", manifest_text(11, "", features(opt_dec + "min = 0\nmax = 2\ndefault = \"1.5\"\n")), ""},
      {"decimal default", manifest_text(11, "", features(opt_dec + "min = 0\nmax = 2\ndefault = \"default\"\n")), ""},
      {"decimal 2.5", manifest_text(11, "", features(opt_dec + "min = 0\nmax = 2\ndefault = \"2.5\"\n")),
       "invalid decimal bounds/default"},
      {"decimal .5", manifest_text(11, "", features(opt_dec + "min = 0\nmax = 2\ndefault = \".5\"\n")),
       "invalid decimal bounds/default"},
      {"option of an unknown feature",
       manifest_text(11, "", features("[[option]]\nfeature = \"x\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n")),
       "option references unknown feature"},
      {"unknown option type",
       manifest_text(11, "", features("[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"text\"\n")),
       "unknown option type"},
      {"boolean default text",
       manifest_text(11, "",
                     features("[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
                              "default = \"yes\"\n")),
       "boolean default must be true or false"},
  };
  run_cases(dir, cases);
}

// Covers rules that need more than one key or table to decide: a default against the declared
// choices, preset choices against the "custom" choice, and disabled_by against the other options
// of the same feature.
TEST(ModManifestPackage, ChoicesPresetsAndLinks) {
  const auto dir = tovrik_test_dir();
  // Stops before default and choices, which each row supplies. The choices are inline tables, so
  // they stay inside this option.
  const std::string choice = "[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\n";
  // A preset set that is valid by itself, so rows using it can fail only for the rule they are
  // about.
  const std::string set = "set = [{ feature = \"g\", enabled = true }]";
  // Ends inside the option table. In boolean("f", "x") + boolean("f", "b") + "disabled_by = ..."
  // the last key therefore belongs to b, the option written last.
  auto boolean = [](const char* feature, const char* id) {
    return std::string("[[option]]\nfeature = \"") + feature + "\"\nid = \"" + id +
           "\"\nlabel = \"B\"\ntype = \"boolean\"\n";
  };
  // The mere presence of a set key makes the option a preset option, even when the array is empty.
  // Such an option must offer a choice with the value "custom" that sets nothing: "custom" without
  // the key or with set = [] qualifies, "custom" with one entry does not. Option ids need to be
  // unique only within a feature, so b may exist in both f and g, and for the same reason
  // disabled_by does not look into another feature.
  const std::vector<RuleCase> cases = {
      {"choice default undeclared",
       manifest_text(11, "", features(choice + "default = \"z\"\nchoices = [{ value = \"a\", label = \"A\" }]\n")),
       "choice default is not declared"},
      {"presets without custom",
       manifest_text(11, "", features(choice + "default = \"a\"\nchoices = [{ value = \"a\", label = \"A\", " + set +
                                      " }]\n")),
       "preset option needs a \"custom\" choice without sets"},
      {"custom with sets does not count",
       manifest_text(11, "", features(choice + "default = \"custom\"\n"
                                               "choices = [{ value = \"custom\", label = \"C\", " +
                                      set + " }]\n")),
       "preset option needs a \"custom\" choice without sets"},
      {"one empty set array makes a preset option",
       manifest_text(11, "", features(choice + "default = \"a\"\n"
                                               "choices = [{ value = \"a\", label = \"A\", set = [] }]\n")),
       "preset option needs a \"custom\" choice without sets"},
      {"custom with an empty set array counts",
       manifest_text(11, "", features(choice + "default = \"a\"\nchoices = [{ value = \"a\", label = \"A\", " + set +
                                      " }, { value = \"custom\", label = \"C\", set = [] }]\n")),
       ""},
      {"set without enabled or values",
       manifest_text(11, "", features(choice + "default = \"custom\"\nchoices = [{ value = \"custom\", label = \"C\" "
                                      "}, { value = \"a\", label = \"A\", set = [{ feature = \"g\" }] }]\n")),
       "preset set needs a feature and enabled or values"},
      {"set with a bad feature id",
       manifest_text(11, "", features(choice + "default = \"custom\"\nchoices = [{ value = \"custom\", label = \"C\" "
                                      "}, { value = \"a\", label = \"A\", set = [{ feature = \"G\", enabled = false "
                                      "}] }]\n")),
       "preset set needs a feature and enabled or values"},
      {"disabled_by an integer option",
       manifest_text(11, "",
                     features("[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\n"
                              "max = 1\ndefault = 0\n" + boolean("f", "b") + "disabled_by = \"n\"\n")),
       "option disabled_by must name a boolean option in the same feature"},
      {"disabled_by another feature's boolean",
       manifest_text(11, "", features(boolean("g", "x") + boolean("f", "b") + "disabled_by = \"x\"\n")),
       "option disabled_by must name a boolean option in the same feature"},
      {"disabled_by itself", manifest_text(11, "", features(boolean("f", "b") + "disabled_by = \"b\"\n")),
       "option disabled_by references itself"},
      {"disabled_by a boolean", manifest_text(11, "", features(boolean("f", "x") + boolean("f", "b") +
                                                               "disabled_by = \"x\"\n")),
       ""},
      {"option twice in one feature", manifest_text(11, "", features(boolean("f", "b") + boolean("f", "b"))),
       "invalid or duplicate option id"},
      {"option in two features", manifest_text(11, "", features(boolean("f", "b") + boolean("g", "b"))), ""},
  };
  run_cases(dir, cases);

  // An accepted preset option whose two sets differ on purpose: the first leaves out package and
  // enabled and lists its values as z, then a; the second gives a package and an explicit false.
  const std::string presets = choice +
                              "default = \"custom\"\nchoices = ["
                              "{ value = \"custom\", label = \"C\" }, "
                              "{ value = \"hi\", label = \"H\", set = ["
                              "{ feature = \"g\", values = { z = \"1\", a = \"2\" } },"
                              "{ package = \"other\", feature = \"h\", enabled = false }"
                              "] }]\n";
  const auto r = read_text(dir, manifest_text(11, "", features(presets)));
  // The checks below index into the parsed options, so the test must stop here if the read failed.
  ASSERT_TRUE(r.ok) << r.message;
  const ModOption& o = r.package.options.at(0);
  // True because the choice "hi" carries a set array, although "custom" has none.
  EXPECT_TRUE(o.presets);
  ASSERT_EQ(o.choices.size(), 2u);
  ASSERT_EQ(o.choices[1].sets.size(), 2u);
  const ModPresetSet& s0 = o.choices[1].sets[0];
  // A set without a package key refers to the package being read, whose id is "p".
  EXPECT_EQ(s0.package, "p");
  // The field has three states: -1 means the key was absent, so the set changes only values, while
  // 0 is an explicit false, as in the second set below.
  EXPECT_EQ(s0.enabled, -1);
  // The pairs come back ordered by key, not in the order of the manifest, where z stands before a.
  EXPECT_EQ(s0.values, (std::vector<std::pair<std::string, std::string>>{{"a", "2"}, {"z", "1"}}));
  EXPECT_EQ(o.choices[1].sets[1].package, "other");
  EXPECT_EQ(o.choices[1].sets[1].enabled, 0);
}

// Failures raised by the TOML library must reach the caller with their text unchanged. The
// expected text is produced by library_text from the same document, file name and key rather than
// spelled out here, so the test does not depend on the library's wording.
TEST(ModManifestPackage, LibraryFailuresPassThrough) {
  const auto dir = tovrik_test_dir();
  // The library's text can name its source, so the comparison needs the same path in the same
  // UTF-8 form that the reader uses.
  const std::string name = plat_path_to_utf8(dir / "manifest.toml");
  // The id is missing and version 99 is unsupported. The failure about the id must be the one
  // reported, which shows that id is read before the version is refused.
  const std::string no_id = "format_version = 99\nversion = \"1.0.0\"\nname = \"P\"\n";
  auto r = read_text(dir, no_id);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.message, modpkg_test::library_text<std::string>(no_id, name, "id"));
  // Guards the equality above: two texts that agreed but did not name the missing key would
  // otherwise pass.
  EXPECT_NE(r.message.find("\"id\""), std::string::npos) << r.message;

  // An integer where a string is expected. Unlike prepare = 5 in the next test, a wrong type for
  // author is an error and not a fallback.
  const std::string author = manifest_text(11, "author = 5");
  r = read_text(dir, author);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.message, modpkg_test::library_text<std::string>(author, name, "author"));

  // A TOML float is never read as an integer.
  const std::string float_version = "format_version = 11.0\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n";
  r = read_text(dir, float_version);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.message, modpkg_test::library_text<int64_t>(float_version, name, "format_version"));

  // The array is never closed, so this is a syntax error and no key can be read at all. Only the
  // presence of a message is checked.
  r = read_text(dir, "format_version = 11\nid = [\n");
  ASSERT_FALSE(r.ok);
  EXPECT_FALSE(r.message.empty());
}

// Some optional keys fall back to their default when the value has the wrong TOML type instead of
// refusing the manifest. Here these are prepare = 5, default_enabled = "yes", step = "3" and the
// bare true of the boolean option.
TEST(ModManifestPackage, LenientKeysAndDefaults) {
  const auto dir = tovrik_test_dir();
  const auto r = read_text(
      dir, manifest_text(9, "prepare = 5\nsource_url = \"https://example.org\"\nauthor = \"A\"\ndescription = \"D\"",
                         "[[dependency]]\nid = \"dep\"\n"
                         "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = \"yes\"\n"
                         "[[option]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\n"
                         "max = 9\n"
                         "step = \"3\"\ndefault = 4\n"
                         "[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n"
                         "default = true\n"));
  ASSERT_TRUE(r.ok) << r.message;
  const ModPackage& p = r.package;
  EXPECT_EQ(p.format_version, 9);
  // The integer counts as no value, so the provider id rule is not applied to it. A string that
  // breaks the rule, such as "Up", is refused.
  EXPECT_EQ(p.prepare, "");
  // Filled in because source_url is given without a source_name.
  EXPECT_EQ(p.source_name, "Project page");
  EXPECT_EQ(p.resolver, "declarative");
  EXPECT_EQ(p.save_compatibility, "shared");
  EXPECT_EQ(p.channel, ModChannel::stable);
  EXPECT_EQ(p.origin, ModPackageOrigin::installed);
  EXPECT_FALSE(p.also_bundled);
  EXPECT_EQ(p.folder, dir);
  ASSERT_EQ(p.dependencies.size(), 1u);
  // A dependency that names no version accepts any version.
  EXPECT_EQ(p.dependencies[0].version, "*");
  ASSERT_EQ(p.features.size(), 1u);
  // "yes" is a string and not a TOML boolean, so the feature stays off.
  EXPECT_FALSE(p.features[0].default_enabled);
  EXPECT_FALSE(p.features[0].implicit);
  EXPECT_EQ(p.features[0].group, "General");
  ASSERT_EQ(p.options.size(), 2u);
  // That the read succeeded already proves the fallback: with min 0 and a step of 3 the default 4
  // would be off the grid (4 % 3 = 1) and refused, while with step 1 it fits.
  EXPECT_EQ(p.options[0].step, 1);
  // Defaults are kept as text for every option type used here, so the integer 4 becomes "4".
  EXPECT_EQ(p.options[0].default_value, "4");
  // A boolean default has to be the string "true" or "false". The bare TOML true is passed over
  // and the default stays "false", whereas a wrong string such as "yes" is refused.
  EXPECT_EQ(p.options[1].default_value, "false");
  EXPECT_EQ(p.options[1].group, "General");

  // An empty source_url leaves source_name alone; a given one is kept.
  const auto named = read_text(dir, manifest_text(11, "source_name = \"Home\"\nsource_url = \"http://x\""));
  ASSERT_TRUE(named.ok) << named.message;
  EXPECT_EQ(named.package.source_name, "Home");
  const auto unset = read_text(dir, manifest_text(11, "source_url = \"\""));
  ASSERT_TRUE(unset.ok) << unset.message;
  EXPECT_EQ(unset.package.source_name, "");
}

// A manifest without any feature key gets one feature built from the package's own name, author,
// description and channel. This differs from feature = [], where the key is present but empty and
// the manifest is refused.
TEST(ModManifestPackage, ImplicitLegacyFeature) {
  const auto dir = tovrik_test_dir();
  const auto r = read_text(
      dir, manifest_text(11, "author = \"A\"\ndescription = \"D\"\nchannel = \"experimental\"",
                         "[[option]]\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\nfeature = \"ignored\"\n"));
  ASSERT_TRUE(r.ok) << r.message;
  const ModPackage& p = r.package;
  ASSERT_EQ(p.features.size(), 1u);
  const ModFeature& f = p.features[0];
  EXPECT_EQ(f.id, "legacy");
  EXPECT_EQ(f.name, "P");
  EXPECT_EQ(f.author, "A");
  EXPECT_EQ(f.description, "D");
  EXPECT_EQ(f.group, "General");
  EXPECT_EQ(f.channel, ModChannel::experimental);
  // Marks the feature as made by the reader. A feature declared in the manifest has this false, as
  // the test above checks.
  EXPECT_TRUE(f.implicit);
  // A single check that none of the optional switches is on; the implicit feature has to be turned
  // on like any other.
  EXPECT_FALSE(f.default_enabled || f.hidden || f.quick || f.host_only || f.vsync_off);
  ASSERT_EQ(p.options.size(), 1u);
  // The option names the feature "ignored", which does not exist, yet it is not refused as an
  // unknown reference: with an implicit feature every option is attached to it.
  EXPECT_EQ(p.options[0].feature, "legacy");
  EXPECT_NE(find_option(p, "legacy", "b"), nullptr);
  EXPECT_EQ(find_option(p, "ignored", "b"), nullptr);
}

// Both features own an option b, so a lookup by option id alone would return the wrong one for f
// or for g. The labels tell the two apart.
TEST(ModManifestPackage, LookupsMatchFeatureAndId) {
  const auto dir = tovrik_test_dir();
  const auto r = read_text(
      dir, manifest_text(11, "", features("[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"in f\"\n"
                                          "type = \"boolean\"\n"
                                          "[[option]]\nfeature = \"g\"\nid = \"b\"\nlabel = \"in g\"\n"
                                          "type = \"boolean\"\n")));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(find_option(r.package, "f", "b")->label, "in f");
  EXPECT_EQ(find_option(r.package, "g", "b")->label, "in g");
  EXPECT_EQ(find_option(r.package, "h", "b"), nullptr);
  EXPECT_EQ(find_feature(r.package, "g")->name, "G");
  // "G" is the name of feature g, not its id, so the lookup must match ids only and with exact
  // case.
  EXPECT_EQ(find_feature(r.package, "G"), nullptr);
  // The pair f/b exists as an option, but options and resources are looked up separately.
  EXPECT_EQ(find_resource(r.package, "f", "b"), nullptr);
}

// The folder name holds a space and a non-ASCII letter, so each read here also sends such a path
// through the file functions.
TEST(ModManifestPackage, OutsideFilesAreRefusedSafely) {
  const auto dir = tovrik_test_dir() / "mods é folder";
  std::filesystem::create_directories(dir);
  const std::string path = plat_path_to_utf8(dir / "manifest.toml");
  // C3 A9 is the UTF-8 form of é. The space after \xA9 matters in the literal too: an f directly
  // behind it would be taken as another hex digit.
  ASSERT_NE(path.find("mods \xC3\xA9 folder"), std::string::npos);

  // A rule's refusal names the folder as UTF-8 text.
  auto r = read_text(dir, manifest_text(11, "channel = \"x\""));
  EXPECT_FALSE(r.ok);

  // Invalid UTF-8 inside a literal string: the library would read past its buffer.
  r = read_text(dir, "format_version = 11\nid = \x27\xFF\x27\n");
  EXPECT_FALSE(r.ok);
  // The offset counts from zero: the first line takes 20 bytes (0 to 19), "id = " takes 20 to 24,
  // the opening quote is byte 25 and the 0xFF is byte 26.
  EXPECT_EQ(r.message, "not valid UTF-8 at byte 26");

  // Arrays nested 5,000 deep: the library would recurse until the stack ends.
  r = read_text(dir, "format_version = 11\nid = " + std::string(5000, '[') + std::string(5000, ']') + "\n");
  EXPECT_FALSE(r.ok);
  // The brackets are balanced, so the depth is the only objection and the text cannot fail as a
  // plain syntax error first.
  EXPECT_EQ(r.message, "nested deeper than 64 levels");

  std::string error;
  ModPackage p;
  p.id = "stale";  // a reused package never keeps an earlier read's content
  // Calls read_manifest directly because this case needs a file that does not exist and a package
  // object that was used before.
  EXPECT_FALSE(ModPackageManager::read_manifest(dir / "absent.toml", p, &error));
  EXPECT_EQ(p.id, "");
  // The path appears twice: once as the prefix put before every refusal and once inside the
  // message of the failed open.
  EXPECT_EQ(error, plat_path_to_utf8(dir / "absent.toml") + ": cannot open " + plat_path_to_utf8(dir / "absent.toml"));
  // The error pointer is optional, so a failure with null must still return false.
  EXPECT_FALSE(ModPackageManager::read_manifest(dir / "absent.toml", p, nullptr));
}
