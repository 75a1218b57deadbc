// Migration of old settings.toml keys into the built-in enhancement packages, over a real mods root with fixture
// manifests carrying the packages', features' and options' ids: what each key becomes, when a feature is left
// alone, when state.toml is saved (seen as a new inode), the failures that put everything back, and a fresh
// manager's resolution of what was migrated.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "resolve_fixture.h"

namespace {

using namespace TovrikV4;
using namespace resolve_test;

// Builds one [[option]] table as TOML text, with each value doubling as its own label: {"tv",
// "pvm"} gives choices = [{ value = "tv", label = "tv" }, { value = "pvm", label = "pvm" }]. The
// strings are pasted in unescaped, so a quote or backslash in an argument would break the
// manifest. The leading newline keeps the table header off the last line of the text it is
// appended to.
std::string choice(const std::string& f, const std::string& id, const std::string& def,
                   const std::vector<std::string>& values) {
  std::string list;
  for (const std::string& v : values) list += (list.empty() ? "" : ", ") + ("{ value = \"" + v + "\", label = \"" + v + "\" }");
  return "\n[[option]]\nfeature = \"" + f + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         "\"\ntype = \"choice\"\ndefault = \"" + def + "\"\nchoices = [" + list + "]\n";
}
// The default is the quoted text "false", since option values are handled as strings throughout;
// outcomes are compared with "true" and "false" the same way.
std::string boolean(const std::string& f, const std::string& id) {
  return "\n[[option]]\nfeature = \"" + f + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         "\"\ntype = \"boolean\"\ndefault = \"false\"\n";
}

const char* const kFilter = "psx.enhancement.image-filtering";
const char* const kCrt = "psx.enhancement.crt-filter";
const char* const kRes = "psx.enhancement.internal-resolution";
const char* const kPgxp = "psx.enhancement.pgxp";
const char* const kRewind = "psx.feature.rewind";
const char* const kAudio = "psx.enhancement.enhanced-audio";

// The settings path is built from the base's dir, which is ready by then because a base class is
// constructed before the members of the derived one.
struct MigrateScratch : Scratch {
  fs::path settings = dir / "settings.toml";

  // Writes the manifest for one of the six ids above; another id adds nothing. Features are
  // declared off, so an enabled one in an outcome was switched on by the migration or by the test
  // itself. The choice lists and integer ranges decide what can migrate: "xbr" is missing from
  // texture_filtering and is dropped, and a strength has to end up within 1 to 100.
  void add_builtin(const std::string& id) {
    if (id == kFilter)
      add(id, target() + feature("image-filtering", false) +
                  choice("image-filtering", "texture_filtering", "nearest", {"nearest", "bilinear"}) +
                  choice("image-filtering", "fmv_filtering", "nearest", {"nearest", "bilinear"}) +
                  choice("image-filtering", "dithering", "native", {"native", "fine", "off"}) +
                  choice("image-filtering", "smoothing", "sharp", {"sharp", "smooth"}));
    if (id == kCrt)
      add(id, target() + feature("crt-filter", false) + choice("crt-filter", "screen_model", "tv", {"tv", "pvm"}) +
                  choice("crt-filter", "scanlines", "off", {"on", "off"}) +
                  int_option("crt-filter", "scanline_strength", 1, 100, 50));
    if (id == kRes)
      add(id, target() + feature("internal-resolution", false) +
                  choice("internal-resolution", "resolution", "1x", {"1x", "2x", "4x"}) +
                  choice("internal-resolution", "minimum", "1x", {"1x", "2x"}) +
                  choice("internal-resolution", "supersample", "off", {"off", "2x"}) +
                  choice("internal-resolution", "dynamic_resolution", "off", {"on", "off"}));
    if (id == kPgxp) add(id, target() + feature("pgxp", false) + boolean("pgxp", "geometry") + boolean("pgxp", "perspective"));
    if (id == kRewind)
      add(id, target() + feature("rewind", false) + int_option("rewind", "buffer", 60, 3600, 60) +
                  int_option("rewind", "interval", 1, 10, 1));
    if (id == kAudio) add(id, target() + feature("enhanced-audio", false));
  }
  void add_all() {
    for (const char* id : {kFilter, kCrt, kRes, kPgxp, kRewind, kAudio}) add_builtin(id);
  }
  // Returns 0 when state.toml cannot be read by stat, so a first save (0 to some inode) counts as
  // a change too. The comparison relies on a save putting a new file in place of the old one; a
  // rewrite in place would keep the inode and look like no save.
  ino_t state_inode() const {
    struct stat st {};
    return ::stat((root / "state.toml").c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // Runs the migration; `saved` tells whether state.toml is a new file afterwards.
  bool migrate(std::string* error, bool* saved) {
    // Has to be read before the migration runs, or there is nothing to compare the later inode
    // with.
    const ino_t before = state_inode();
    const bool ok = migrate_legacy_video_settings(m, settings, error);
    *saved = state_inode() != before;
    return ok;
  }
};

// "<package>/<feature>" -> (enabled, values) of every feature entry, to compare a whole outcome at once.
using Outcome = std::map<std::string, std::pair<bool, std::map<std::string, std::string>>>;
// A feature without a state entry is absent from the map, which differs from an entry that is off
// with no values. The "rewind off" case depends on that: rewind = false must leave {false, {}},
// not nothing. The package's own enabled flag is not part of the comparison.
Outcome outcome(const ModPackageManager& m) {
  Outcome out;
  for (const auto& [id, sel] : m.selections)
    for (const auto& [fid, f] : sel.features) out[id + "/" + fid] = {f.enabled, f.values};
  return out;
}

TEST(LegacySettings, KeysBecomeFeatureOptions) {
  struct Case {
    const char* name;
    const char* settings;  // null: no settings file
    Outcome expected;      // the whole selection afterwards; empty: nothing migrated and nothing saved
  };
  // Keys in the form that outcome() produces, package id, slash, feature id.
  const std::string filter = std::string(kFilter) + "/image-filtering", crt = std::string(kCrt) + "/crt-filter",
                    res = std::string(kRes) + "/internal-resolution", pgxp = std::string(kPgxp) + "/pgxp",
                    rewind = std::string(kRewind) + "/rewind", audio = std::string(kAudio) + "/enhanced-audio";
  // A strength is scaled by 100 and rounded: 0.125 gives 12.5, then 13, and 0.014 gives 1.4, then
  // 1. Strength 0 is accepted but the option starts at 1, so it is stored as "1" with scanlines
  // forced to "off", even beside scanlines = true. Values outside 0 to 1 are dropped without an
  // error, and the other keys of the group still count. The text "0.5x" yields 50 because number
  // parsing stops at the x.
  const std::vector<Case> cases = {
      {"no settings file", nullptr, {}},
      {"neither table", "[other]\nrewind = true\n", {}},
      {"tables of another type", "video = 1\naudio = \"x\"\n", {}},
      {"dithering on", "[video]\ndithering = \"on\"\n", {{filter, {true, {{"dithering", "native"}}}}}},
      {"dithering scaled", "[video]\ndithering = \"scaled\"\n", {{filter, {true, {{"dithering", "native"}}}}}},
      {"an unknown dithering alone", "[video]\ndithering = \"ordered\"\n", {}},
      {"filtering keys", "[video]\ntexture_filtering = \"bilinear\"\nfmv_filter = \"bilinear\"\n",
       {{filter, {true, {{"texture_filtering", "bilinear"}, {"fmv_filtering", "bilinear"}}}}}},
      {"an invalid value alone", "[video]\ntexture_filtering = \"xbr\"\n", {}},
      {"antialiasing", "[video]\nantialiasing = true\n", {{filter, {true, {{"smoothing", "smooth"}}}}}},
      {"scanlines with strength 0", "[video]\nscanlines = true\nscanline_strength = 0\n",
       {{crt, {true, {{"scanlines", "off"}, {"scanline_strength", "1"}}}}}},
      {"strength 0.5", "[video]\nscanline_strength = 0.5\n", {{crt, {true, {{"scanline_strength", "50"}}}}}},
      {"strength 0.014", "[video]\nscanline_strength = 0.014\n", {{crt, {true, {{"scanline_strength", "1"}}}}}},
      {"strength 0.125 rounds half away", "[video]\nscanline_strength = 0.125\n",
       {{crt, {true, {{"scanline_strength", "13"}}}}}},
      {"strength 1.0", "[video]\nscanline_strength = 1.0\n", {{crt, {true, {{"scanline_strength", "100"}}}}}},
      {"strength as text 0.5x", "[video]\nscanline_strength = \"0.5x\"\n",
       {{crt, {true, {{"scanline_strength", "50"}}}}}},
      {"strength 1.5", "[video]\nscanline_strength = 1.5\n", {}},
      {"strength -0.2", "[video]\nscanline_strength = -0.2\n", {}},
      {"strength 1.5 beside scanlines", "[video]\nscanlines = false\nscanline_strength = 1.5\n",
       {{crt, {true, {{"scanlines", "off"}}}}}},
      {"a boolean crt_filter and a string scanlines", "[video]\ncrt_filter = true\nscanlines = \"on\"\n", {}},
      {"crt screen model", "[video]\ncrt_filter = \"pvm\"\n", {{crt, {true, {{"screen_model", "pvm"}}}}}},
      {"internal resolution wins", "[video]\ninternal_resolution = \"4x\"\nsupersampling = 2\n",
       {{res, {true, {{"resolution", "4x"}}}}}},
      {"supersampling alone", "[video]\nsupersampling = 2\n", {{res, {true, {{"resolution", "2x"}}}}}},
      {"dynamic resolution", "[video]\ndynamic_resolution = true\ndynamic_resolution_min = \"2x\"\n",
       {{res, {true, {{"dynamic_resolution", "on"}, {"minimum", "2x"}}}}}},
      {"geometry correction false alone", "[video]\ngeometry_correction = false\n",
       {{pgxp, {false, {{"geometry", "false"}, {"perspective", "false"}}}}}},
      {"perspective texturing", "[video]\nperspective_texturing = true\n",
       {{pgxp, {true, {{"geometry", "false"}, {"perspective", "true"}}}}}},
      {"rewind depth without rewind", "[video]\nrewind_depth = 600\n", {{rewind, {true, {{"buffer", "600"}}}}}},
      {"rewind off", "[video]\nrewind = false\n", {{rewind, {false, {}}}}},
      {"enhanced audio", "[audio]\nspu_hq = true\n", {{audio, {true, {}}}}},
      {"several groups",
       "[video]\nantialiasing = false\nrewind = true\nrewind_interval = 2\n[audio]\nspu_hq = false\n",
       {{filter, {true, {{"smoothing", "sharp"}}}},
        {rewind, {true, {{"interval", "2"}}}},
        {audio, {false, {}}}}},
  };
  // A new scratch root per case keeps the entries migrated by one case from blocking the next,
  // since a feature that has an entry is left alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MigrateScratch s;
    // The manifests must be on disk before scan(), because the migration only sees packages the
    // manager has found.
    s.add_all();
    s.scan();
    if (c.settings) write_text(s.settings, c.settings);
    std::string error;
    bool saved = false;
    EXPECT_TRUE(s.migrate(&error, &saved)) << error;
    // An entry that ends up disabled is still an outcome: rewind = false alone and
    // geometry_correction = false alone both have to be saved.
    EXPECT_EQ(saved, !c.expected.empty());
    // Comparing the whole map also catches an entry created for a feature whose keys were not in
    // the settings.
    EXPECT_EQ(outcome(s.m), c.expected);
    const std::string settings_before = c.settings ? c.settings : "";
    if (c.settings) {
      std::ifstream in(s.settings);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), settings_before) << "settings.toml only read";
    }
  }
}

// The check is made per feature, not per file: one feature that was already decided does not stop
// another from taking its keys in the same run.
TEST(LegacySettings, OncePerFeature) {
  MigrateScratch s;
  s.add_all();
  s.scan();
  write_text(s.settings, "[video]\nantialiasing = true\nscanlines = true\n");
  // Creates the entry before the migration. It holds no values, so if antialiasing = true were
  // applied it would show up both as the switch and as a smoothing value.
  s.set(kFilter, "image-filtering", false);  // the player already decided
  std::string error;
  bool saved = false;
  ASSERT_TRUE(s.migrate(&error, &saved)) << error;
  EXPECT_TRUE(saved);
  const Outcome once = outcome(s.m);
  EXPECT_EQ(once.at(std::string(kFilter) + "/image-filtering"), std::make_pair(false, std::map<std::string, std::string>{}))
      << "a feature with a state entry keeps it";
  EXPECT_EQ(once.at(std::string(kCrt) + "/crt-filter").second.at("scanlines"), "on");

  // Now crt-filter has an entry as well, written by the first run, so neither key has a feature
  // left to go to although settings.toml still holds both.
  ASSERT_TRUE(s.migrate(&error, &saved)) << error;
  EXPECT_FALSE(saved) << "a second run saves nothing";
  EXPECT_EQ(outcome(s.m), once);
}

// Keys of a package that is not installed are passed over without an error and without a record,
// so a later run can still use them once the package appears.
TEST(LegacySettings, PackageInstalledLater) {
  MigrateScratch s;
  s.add_builtin(kFilter);
  s.scan();
  write_text(s.settings, "[video]\nscanlines = true\n[audio]\nspu_hq = true\n");
  std::string error;
  bool saved = false;
  ASSERT_TRUE(s.migrate(&error, &saved)) << error;
  EXPECT_FALSE(saved) << "neither package is installed";
  EXPECT_TRUE(s.m.selections.empty());

  s.add_builtin(kCrt);
  // The manager has to scan again to learn of the new manifest; the files alone change nothing.
  s.scan();
  ASSERT_TRUE(s.migrate(&error, &saved)) << error;
  EXPECT_TRUE(saved);
  // The audio package is still not installed, so spu_hq leaves no entry. The extra parentheses
  // keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(outcome(s.m), (Outcome{{std::string(kCrt) + "/crt-filter", {true, {{"scanlines", "on"}}}}}));
}

TEST(LegacySettings, FailuresPutEverythingBack) {
  struct Case {
    const char* name;
    std::string settings;
    // Null when the settings text itself causes the failure; otherwise it puts an obstacle in the
    // scratch root.
    std::function<void(MigrateScratch&)> break_it;
    std::string error_prefix;
    bool exact;  // the whole message is the prefix
  };
  // The strength cases carry a valid antialiasing key too, so there is a good group to undo. "abc"
  // has no number and "1e999" exceeds the double range, so std::stod throws for both; the exact
  // text "stod" is what libstdc++ puts in those exceptions, and another standard library may word
  // it differently. In the last case a directory occupies the temporary file's name, so the
  // settings are read and applied but the save fails, and its error arrives without the "legacy
  // video settings: " prefix.
  const std::vector<Case> cases = {
      {"strength that is no number", "[video]\nantialiasing = true\nscanline_strength = \"abc\"\n", nullptr,
       "legacy video settings: stod", true},
      {"strength beyond a double", "[video]\nantialiasing = true\nscanline_strength = \"1e999\"\n", nullptr,
       "legacy video settings: stod", true},
      {"not TOML", "[video\nantialiasing = true\n", nullptr, "legacy video settings: ", false},
      {"not UTF-8", "[video]\ncrt_filter = \"\xff\"\n", nullptr, "legacy video settings: not valid UTF-8 at byte",
       false},
      {"a failing save", "[video]\nantialiasing = true\nrewind = true\n",
       [](MigrateScratch& s) { fs::create_directories(s.root / "state.toml.tmp"); }, "cannot write ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MigrateScratch s;
    s.add_all();
    s.scan();
    // Gives the selection an entry beforehand, so that putting things back means restoring what
    // was there; merely clearing the selection would fail the comparison below.
    s.set(kAudio, "enhanced-audio", true);
    // A copy, not a reference, or it would change along with the selection.
    const auto before = s.m.selections;
    write_text(s.settings, c.settings);
    if (c.break_it) c.break_it(s);
    std::string error;
    bool saved = false;
    EXPECT_FALSE(s.migrate(&error, &saved));
    EXPECT_FALSE(saved);
    if (c.exact) {
      EXPECT_EQ(error, c.error_prefix);
    } else {
      // rfind with position 0 can match only at the start, so this is a starts-with test.
      EXPECT_EQ(error.rfind(c.error_prefix, 0), 0u) << error;
      // Some detail must follow the prefix; a bare prefix would tell the player nothing.
      EXPECT_GT(error.size(), c.error_prefix.size()) << error;
    }
    EXPECT_EQ(s.m.selections, before) << "groups already applied are put back too";
  }
}

TEST(LegacySettings, FreshManagerResolvesTheMigratedFeatures) {
  MigrateScratch s;
  s.add_all();
  s.scan();
  write_text(s.settings, "[video]\nscanline_strength = 0.5\nrewind_depth = 600\n");
  std::string error;
  ASSERT_TRUE(migrate_legacy_video_settings(s.m, s.settings, &error)) << error;

  // A second manager on the same root knows only what is on disk, so the checks below cover what
  // was saved and not what the first one holds in memory. It scans before it loads the state, and
  // both come before resolve().
  ModPackageManager fresh(s.root);
  ASSERT_TRUE(fresh.scan(&error)) << error;
  ASSERT_TRUE(fresh.load_state(&error)) << error;
  const ModResolution plan = fresh.resolve(kGame, kExe, kDisc, false);
  ASSERT_TRUE(plan.ok) << (plan.errors.empty() ? "" : plan.errors[0]);
  EXPECT_TRUE(fresh.feature_enabled(kCrt, "crt-filter"));
  EXPECT_TRUE(fresh.feature_enabled(kRewind, "rewind"));
  EXPECT_FALSE(fresh.feature_enabled(kFilter, "image-filtering"));
  // 0.5 was stored as "50"; asking through the plan shows that the resolved value is the migrated
  // one and not the default, which is also 50 here, while the buffer's 600 differs from its
  // default of 60.
  EXPECT_EQ(fresh.feature_option_value(plan, kCrt, "crt-filter", "scanline_strength"), "50");
  EXPECT_EQ(fresh.feature_option_value(plan, kRewind, "rewind", "buffer"), "600");
  std::vector<std::string> active;
  for (const ModPackage* p : plan.packages) active.push_back(p->id);
  // Packages whose feature stayed off are not in the plan, and the comparison depends on the order
  // of the two that are.
  EXPECT_EQ(active, (std::vector<std::string>{kCrt, kRewind}));
}

}  // namespace
