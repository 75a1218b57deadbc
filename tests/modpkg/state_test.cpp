// state.toml: the exact line layout of a save, the publish step and its failures, two writers on one folder, every
// load rule and message,
// round trips of hostile texts, and an outside TOML reader (Python's tomllib) reading every saved file to the
// same tables as our library.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "manifest_fixture.h"
#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_validate.h"
#include "platform/plat_process.h"

using namespace TovrikV4;
using modpkg_test::write_text;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps every byte as stored, which the exact comparisons below depend on. A file that
// cannot be opened reads as an empty string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string hex(const std::string& s) {
  static const char k[] = "0123456789abcdef";
  std::string out;
  for (const char ch : s) {
    // Where char is signed, a byte such as 0xC3 is negative, and shifting it would give an index
    // outside the digit table.
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(k[c >> 4]);
    out.push_back(k[c & 15]);
  }
  return out;
}

// One canonical text of a TOML document, built the same way here (from toml11) and in Python (from tomllib).
std::string canon(const ModManifestValue& v) {
  // Keys and strings are written in hex, so their content can never be mistaken for the braces,
  // colons and commas around them. A letter marks the type, which keeps 1, "1" and true apart. The
  // table a = 1 gives "{61:i1,}".
  if (v.is_table()) {
    std::string out = "{";
    // The keys come out in byte order because the table is a std::map. The Python side has to
    // sort, since a dict keeps the order of the file.
    for (const auto& [key, value] : v.as_table()) out += hex(key) + ":" + canon(value) + ",";
    return out + "}";
  }
  if (v.is_array()) {
    std::string out = "[";
    for (const auto& value : v.as_array()) out += canon(value) + ",";
    return out + "]";
  }
  if (v.is_string()) return "s" + hex(v.as_string().str);
  if (v.is_boolean()) return v.as_boolean() ? "b1" : "b0";
  if (v.is_integer()) return "i" + std::to_string(v.as_integer());
  // Any other TOML type becomes "?" on both sides, so the Python function has to keep the same
  // list of types as this one.
  return "?";
}

// The script takes the TOML file and the output file as its arguments. It tests bool before int
// because in Python True is also an int and would otherwise come out as "iTrue". The keys are
// sorted by their UTF-8 bytes to match std::map. tomllib is part of Python from 3.11 on.
const char* kPythonCanon = R"(import sys, tomllib
def canon(v):
    if isinstance(v, dict):
        keys = sorted(v, key=lambda k: k.encode())
        return "{" + "".join(k.encode().hex() + ":" + canon(v[k]) + "," for k in keys) + "}"
    if isinstance(v, list):
        return "[" + "".join(canon(x) + "," for x in v) + "]"
    if isinstance(v, str):
        return "s" + v.encode().hex()
    if isinstance(v, bool):
        return "b1" if v else "b0"
    if isinstance(v, int):
        return "i" + str(v)
    return "?"
with open(sys.argv[1], "rb") as f:
    doc = tomllib.load(f)
with open(sys.argv[2], "w") as out:
    out.write(canon(doc))
)";

// Python's tomllib must read `path` to the same tables as our TOML library.
void expect_outside_reader_agrees(const fs::path& path) {
  const fs::path out = path.parent_path() / "python-canon.txt";
  // A result left by an earlier save in the same folder is removed first, so it cannot stand in
  // for output this run failed to write.
  fs::remove(out);
  const PlatRunResult run = plat_run({"python3", "-c", kPythonCanon, path.string(), out.string()}, PlatSpawnOptions{},
                                     nullptr, nullptr, 60000);
  // A machine without python3 fails the test rather than skipping the check.
  if (run.exit_code == PLAT_EXIT_CANNOT_START) GTEST_FAIL() << "python3 cannot start: " << run.error;
  // tomllib raises an exception on invalid TOML, which ends Python with a non-zero exit code. The
  // saved text is printed to show what was refused.
  ASSERT_EQ(run.exit_code, 0u) << "tomllib refused " << path << ":\n" << read_all(path);
  std::istringstream in(read_all(path));
  // std::map is chosen as the table type because canon relies on its key order.
  const auto ours = toml::parse<toml::discard_comments, std::map, std::vector>(in, "state.toml");
  EXPECT_EQ(read_all(out), canon(ours)) << read_all(path);
}

fs::path add(const fs::path& root, const std::string& origin, const std::string& id, const std::string& version,
             const std::string& tables, const std::string& top = "") {
  // `origin` is the folder directly under the root. The tests use "bundled" and "installed", and a
  // scan finds packages in both.
  const fs::path p = root / origin / id / version / "manifest.toml";
  write_text(p, "format_version = 11\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"N\"\n" + top +
                    "\n[[target]]\ngame_id = \"SLUS-00001\"\n" + tables);
  return p;
}

// A root with a legacy package "leg" and a feature-style package "feat" (f on by default, g off).
ModPackageManager scanned_root(const fs::path& root) {
  add(root, "bundled", "leg", "1.0.0",
      "[[option]]\nid = \"speed\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n");
  // g gives no default_enabled and so is off by default, while f is on. The save tests need this
  // difference to see a manifest default being written.
  add(root, "installed", "feat", "2.0.0",
      "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n[[feature]]\nid = \"g\"\nname = \"G\"\n");
  ModPackageManager m(root);
  std::string error;
  EXPECT_TRUE(m.scan(&error)) << error;
  return m;
}

// Every save in these tests goes through here or checks the result itself. This path also runs the
// outside reader, so each text returned has been parsed by both libraries. It uses EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::string save(const ModPackageManager& m) {
  std::string error;
  EXPECT_TRUE(m.save_state(&error)) << error;
  const fs::path path = m.root / "state.toml";
  expect_outside_reader_agrees(path);
  return read_all(path);
}

struct LoadResult {
  bool ok;
  std::string message;  // without the "<path>: " prefix
};

// Replaces state.toml and loads it into the given manager. A load empties the manager first, so
// one manager can serve many texts in a row.
LoadResult load_text(ModPackageManager& m, const std::string& text) {
  write_text(m.root / "state.toml", text);
  std::string error;
  LoadResult r{m.load_state(&error), ""};
  const std::string prefix = plat_path_to_utf8(m.root / "state.toml") + ": ";
  if (!r.ok) {
    // Every load error must begin with the path of the file. The prefix is cut off so that the
    // tests can compare the bare message.
    EXPECT_EQ(error.compare(0, prefix.size(), prefix), 0) << error;
    // substr throws when the start lies past the end, so the cut is limited to the length of an
    // error shorter than the prefix.
    r.message = error.substr(std::min(prefix.size(), error.size()));
  }
  return r;
}

}  // namespace

TEST(ModState, EmptyManagerAndMissingFile) {
  // Neither "new" nor "mods" exists yet, so the later save has to create both levels.
  const fs::path root = tovrik_test_dir() / "new" / "mods";
  ModPackageManager m(root);
  // Subscripting creates an empty selection. Together with the quick mod it gives the load
  // something to clear, so the emptiness check below means something.
  m.selections["x"];
  m.quick_mods["x/y"] = true;
  std::string error;
  ASSERT_TRUE(m.load_state(&error)) << error;  // no file: true, everything emptied
  EXPECT_TRUE(m.selections.empty() && m.quick_mods.empty() && m.sources.empty());
  EXPECT_EQ(save(m), "format_version = 2\n");  // the root is created
  // The text is written to state.toml.tmp and then renamed over state.toml, so a successful save
  // leaves no temporary file.
  EXPECT_FALSE(fs::exists(root / "state.toml.tmp"));
}

TEST(ModState, GoldenText) {
  const fs::path root = tovrik_test_dir() / "mods";
  ModPackageManager m = scanned_root(root);
  m.quick_mods = {{"feat/f", true}, {"feat/g", false}};
  // The é is two UTF-8 bytes, and it must appear unescaped in the saved file.
  m.sources["disc"] = plat_path_from_utf8("/games/disc \xC3\xA9.bin");
  ModSelection& leg = m.selections["leg"];
  leg.version = "1.0.0";
  leg.enabled = true;
  leg.values = {{"speed", "3"}};
  ModSelection& feat = m.selections["feat"];
  feat.enabled = true;                                     // not written: a feature-style package
  feat.features["f"].values = {{"speed.max", "3"}};        // enabled_set false: the manifest's default is written
  feat.features["f"].resources = {{"tex", "/mods/tex"}};
  feat.features["g"].enabled = true;
  feat.features["g"].enabled_set = true;
  // This value has a quote, a backslash, a newline, a carriage return and a raw control byte, each
  // of which needs escaping inside a TOML basic string.
  feat.features["g"].values = {{"mode", "a \"b\" \\ c\nd\re\x01"}};
  ModSelection& gone = m.selections["zzz"];                // not catalogued
  gone.enabled = true;
  gone.values = {{"x", "1"}};
  // There is no manifest here to supply a default, so the entry's own flag is what gets written
  // although enabled_set is false.
  gone.features["h"].enabled = true;
  // The order is fixed: quick mods, sources, packages, then the features of all packages, each
  // sorted by id. Keys of the value tables are always quoted, because a bare speed.max would mean
  // a table "speed" holding "max". feat and zzz get only an id line, while leg also keeps its
  // version, switch and values.
  const std::string expected =
      "format_version = 2\n"
      "\n[quick_mods]\n\"feat/f\" = true\n\"feat/g\" = false\n"
      "\n[sources]\n\"disc\" = \"/games/disc \xC3\xA9.bin\"\n"
      "\n[[package]]\nid = \"feat\"\n"
      "\n[[package]]\nid = \"leg\"\nversion = \"1.0.0\"\nenabled = true\n[package.values]\n\"speed\" = \"3\"\n"
      "\n[[package]]\nid = \"zzz\"\n"
      "\n[[feature]]\npackage_id = \"feat\"\nid = \"f\"\nenabled = true\n[feature.values]\n\"speed.max\" = \"3\"\n"
      "[feature.resources]\n\"tex\" = \"/mods/tex\"\n"
      "\n[[feature]]\npackage_id = \"feat\"\nid = \"g\"\nenabled = true\n[feature.values]\n"
      "\"mode\" = \"a \\\"b\\\" \\\\ c\\nd\\re\\u0001\"\n"
      "\n[[feature]]\npackage_id = \"zzz\"\nid = \"h\"\nenabled = true\n";
  EXPECT_EQ(save(m), expected);

  // Read back: what was written, with every feature now the player's choice.
  ModPackageManager back = scanned_root(root);
  std::string error;
  ASSERT_TRUE(back.load_state(&error)) << error;
  EXPECT_EQ(back.quick_mods, m.quick_mods);
  EXPECT_EQ(back.sources, m.sources);
  EXPECT_EQ(back.selections.at("leg").values, leg.values);
  EXPECT_TRUE(back.selections.at("leg").enabled);
  // The switch was true in memory but is not saved for a feature-style package, so it comes back
  // off.
  EXPECT_FALSE(back.selections.at("feat").enabled);
  const ModFeatureSelection& f = back.selections.at("feat").features.at("f");
  // f was saved with enabled_set false and the manifest default of true. The file does not record
  // that it was a default, so after loading it counts as chosen.
  EXPECT_TRUE(f.enabled && f.enabled_set);
  EXPECT_EQ(f.values, (std::map<std::string, std::string>{{"speed.max", "3"}}));
  EXPECT_EQ(f.resources.at("tex"), "/mods/tex");
  EXPECT_EQ(back.selections.at("feat").features.at("g").values, feat.features["g"].values);  // hostile text intact
  EXPECT_FALSE(back.selections.at("zzz").enabled);  // an uncatalogued package-style selection loses them
  EXPECT_TRUE(back.selections.at("zzz").values.empty());
  EXPECT_EQ(back.selections.at("zzz").features.size(), 1u);
  // Saving what was just loaded gives the same bytes, so repeated load and save cycles do not
  // drift.
  EXPECT_EQ(save(back), expected);
}

TEST(ModState, LoadRules) {
  const fs::path root = tovrik_test_dir() / "mods";
  ModPackageManager m = scanned_root(root);
  const std::string path = plat_path_to_utf8(root / "state.toml");

  // The version 1 format is still accepted. Its [[package]] entries are read, but a [[feature]]
  // table in it is passed over without an error.
  auto r = load_text(m, "format_version = 1\n[[package]]\nid = \"leg\"\nenabled = true\n"
                        "[[feature]]\npackage_id = \"feat\"\nid = \"f\"\nenabled = true\n");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_TRUE(m.selections.at("leg").enabled);
  EXPECT_EQ(m.selections.count("feat"), 0u);  // version 1 has no feature selections
  // Saving always writes version 2, so loading a version 1 file and saving it moves it to the new
  // format.
  EXPECT_EQ(save(m), "format_version = 2\n\n[[package]]\nid = \"leg\"\nenabled = true\n");

  r = load_text(m, "format_version = 2\n[quick_mods]\n\"a/b\" = \"yes\"\n\"a/c\" = true\n"
                   "[[package]]\nid = \"leg\"\nversion = \"9.9.9\"\nenabled = true\n[package.values]\nspeed = 3\n"
                   "[[package]]\nid = \"leg\"\n[package.values]\nother = true\nneg = -4\n");
  ASSERT_TRUE(r.ok) << r.message;
  // A quick mod whose value is not a boolean is dropped without failing the load, so "a/b"
  // disappears and "a/c" stays.
  EXPECT_EQ(m.quick_mods, (std::map<std::string, bool>{{"a/c", true}}));
  const ModSelection& leg = m.selections.at("leg");  // the second entry replaced the first whole
  EXPECT_FALSE(leg.enabled);
  EXPECT_TRUE(leg.version.empty());
  // Integers and booleans are turned into text: -4 becomes "-4" and true becomes "true". speed is
  // gone because the later entry for the same id does not merge with the earlier one.
  EXPECT_EQ(leg.values, (std::map<std::string, std::string>{{"neg", "-4"}, {"other", "true"}}));

  r = load_text(m, "format_version = 2\n[[package]]\nid = \"leg\"\nenabled = true\n[package.values]\nspeed = 3\n");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(m.selections.at("leg").values.at("speed"), "3");
  // A value given as a bare 3 is kept as text, so the next save writes it in quotes.
  EXPECT_NE(save(m).find("\"speed\" = \"3\"\n"), std::string::npos);

  // An unset enabled_set is written with the manifest's default and read back as the player's choice.
  m.selections.clear();
  // Subscripting creates an entry for f with nothing set, so the true in the saved text can only
  // come from the manifest.
  m.selections["feat"].features["f"];
  EXPECT_NE(save(m).find("id = \"f\"\nenabled = true\n"), std::string::npos);
  std::string error;
  ASSERT_TRUE(m.load_state(&error)) << error;
  EXPECT_TRUE(m.selections.at("feat").features.at("f").enabled_set);
  EXPECT_TRUE(m.selections.at("feat").features.at("f").enabled);

  // A dotted id stays one key.
  m.selections["feat"].features["f"].values = {{"speed.max", "7"}};
  m.selections["feat"].features["f"].resources = {{"tex.hd", "/t"}};
  save(m);
  ASSERT_TRUE(m.load_state(&error)) << error;
  // Had the key been saved without quotes, the reader would find a table "speed" here instead of
  // the scalar "speed.max".
  EXPECT_EQ(m.selections.at("feat").features.at("f").values.at("speed.max"), "7");
  EXPECT_EQ(m.selections.at("feat").features.at("f").resources.at("tex.hd"), "/t");

  // A feature selection for an unselected package creates it: off, no version.
  r = load_text(m, "format_version = 2\n[[feature]]\npackage_id = \"feat\"\nid = \"g\"\nenabled = false\n");
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_FALSE(m.selections.at("feat").enabled);
  EXPECT_FALSE(m.selections.at("feat").features.at("g").enabled);
}

TEST(ModState, LoadMessages) {
  const fs::path root = tovrik_test_dir() / "mods";
  // No package is scanned: the load checks tested here work on the file alone and need no
  // catalogue.
  ModPackageManager m(root);
  const std::string path = plat_path_to_utf8(root / "state.toml");
  // Expected messages about a key of the wrong type or a missing key come from the fixture
  // helpers, which get the same text and path. An empty `array` selects a top-level integer,
  // otherwise a boolean inside an entry of that array.
  auto library = [&](const std::string& text, const std::string& array, const std::string& key) {
    return array.empty() ? modpkg_test::library_text<int64_t>(text, path, key)
                         : modpkg_test::entry_library_text<bool>(text, path, array, key);
  };
  // In TOML 2.0 is a float, so reading the version fails on its type before the number can be
  // compared with the supported ones.
  const std::string float_version = "format_version = 2.0\n";
  const std::string no_enabled = "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\n";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // Ids with a capital letter are refused wherever they occur. The byte in the UTF-8 message is an
  // offset from zero: 19 bytes for the version line, 12 for [[package]] and 6 for the text up to
  // the quote put the bad byte at 37. The 5000 brackets are balanced, so depth is the only thing
  // to object to.
  const std::vector<Case> cases = {
      {"version 3", "format_version = 3\n", "unsupported state format_version"},
      {"version 2.0", float_version, library(float_version, "", "format_version")},
      {"feature without enabled", no_enabled, library(no_enabled, "feature", "enabled")},
      {"source id", "format_version = 2\n[sources]\nDisc = \"/x\"\n", "invalid shared source binding"},
      {"source value", "format_version = 2\n[sources]\ndisc = 5\n", "invalid shared source binding"},
      {"package id", "format_version = 2\n[[package]]\nid = \"Bad\"\n", "invalid state package id"},
      {"package value", "format_version = 2\n[[package]]\nid = \"p\"\n[package.values]\nx = 1.5\n",
       "state option values must be scalar"},
      {"feature identity", "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"F\"\nenabled = true\n",
       "invalid state feature identity"},
      {"feature value",
       "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n[feature.values]\nx = [1]\n",
       "state feature option values must be scalar"},
      {"resource id",
       "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n[feature.resources]\n"
       "R = \"/x\"\n",
       "invalid state feature resource id"},
      {"resource path",
       "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n[feature.resources]\nr = 1\n",
       "state feature resource paths must be strings"},
      {"invalid UTF-8", "format_version = 2\n[[package]]\nid = '\xFF'\n", "not valid UTF-8 at byte 37"},
      {"nested 5000 deep", "format_version = 2\nx = " + std::string(5000, '[') + std::string(5000, ']') + "\n",
       "nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    const auto r = load_text(m, c.text);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
  }
  // What was read before a failure stays.
  const auto r = load_text(m, "format_version = 2\n[[package]]\nid = \"p\"\n[[package]]\nid = \"Q\"\n");
  EXPECT_FALSE(r.ok);
  // "p" was stored before "Q" was refused. A caller that gets false may therefore hold a partly
  // filled manager, and must not take its content for the whole file.
  EXPECT_EQ(m.selections.count("p"), 1u);
  // A package without enabled loads off.
  ASSERT_TRUE(load_text(m, "format_version = 2\n[[package]]\nid = \"p\"\n").ok);
  EXPECT_FALSE(m.selections.at("p").enabled);
}

TEST(ModState, QuotingRoundTrips) {
  const fs::path root = tovrik_test_dir() / "mods";
  ModPackageManager m = scanned_root(root);
  // Bytes 0 to 31 are added one at a time because the first is NUL, which would end a string built
  // from a plain literal. Then come DEL, a quote, a backslash, a space and the three bytes of the
  // euro sign.
  std::string every_control;
  for (int c = 0; c < 0x20; ++c) every_control.push_back(static_cast<char>(c));
  every_control += "\x7F\"\\ \xE2\x82\xAC";
  // The same text is used as a key here and as a value below, so both kinds of quoting are tested.
  m.quick_mods[every_control] = true;
  m.selections["leg"].enabled = true;
  // leg declares no option "v". The value is kept all the same, as saving does not filter stored
  // values by the declared options.
  m.selections["leg"].values["v"] = every_control;
  m.selections["leg"].version = "1.0.0";
  m.selections["feat"].features["f"].resources["r"] = "/dir \"x\"\n\\y";
  const std::string first = save(m);
  ModPackageManager back = scanned_root(root);
  std::string error;
  ASSERT_TRUE(back.load_state(&error)) << error;
  EXPECT_EQ(back.quick_mods, m.quick_mods);
  EXPECT_EQ(back.selections.at("leg").values, m.selections.at("leg").values);
  EXPECT_EQ(back.selections.at("feat").features.at("f").resources, m.selections.at("feat").features.at("f").resources);
  // Equal maps show that nothing was lost, and equal text shows that the escaping itself is
  // stable.
  EXPECT_EQ(save(back), first);
}

// Two programs (here two threads, each with a manager of its own) saving into one mods folder at once, as two
// copies of the game started together do: every save succeeds, and the file is always one of the two whole.
TEST(ModState, TwoWritersOnOneFolderNeverFailOnEachOther) {
  const fs::path root = tovrik_test_dir() / "mods";
  // Each thread writes only to its own slot and the slots are read after both joins, so no lock is
  // needed. The checks are made on the main thread.
  std::string failures[2];
  std::thread writers[2];
  // w is captured by value because the loop changes it while the threads are running. Everything
  // else is captured by reference and outlives them, as they are joined in this function.
  for (int w = 0; w < 2; ++w)
    writers[w] = std::thread([&, w] {
      // The mods folder does not exist yet, so the two writers may also meet while creating it.
      ModPackageManager m(root);
      m.quick_mods[w ? "b/one" : "a/one"] = true;
      // The loop stops at the first failure, so the message kept is the one that shows where the
      // trouble began.
      for (int i = 0; i < 50 && failures[w].empty(); ++i) {
        std::string error;
        if (!m.save_state(&error)) failures[w] = "save " + std::to_string(i) + ": " + error;
      }
    });
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(failures[0], "");
  EXPECT_EQ(failures[1], "");
  ModPackageManager back(root);
  std::string error;
  ASSERT_TRUE(back.load_state(&error)) << error;
  // Each writer knows only its own key. One entry means the last save won whole, two would mean
  // the texts were mixed, and a torn file would already have failed to load.
  EXPECT_EQ(back.quick_mods.size(), 1u);
  EXPECT_FALSE(fs::exists(root / "state.toml.tmp"));
}

TEST(ModState, PublishFailuresKeepTheOldFile) {
  const fs::path dir = tovrik_test_dir();
  const fs::path root = dir / "mods";
  ModPackageManager m(root);
  std::string error;

  // The mods root cannot be created under a file.
  write_text(dir / "file", "x");
  ModPackageManager under_file(dir / "file" / "mods");
  EXPECT_FALSE(under_file.save_state(&error));
  // Only the start is compared, because the rest of the message is the system's own wording.
  EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;

  // The temporary file cannot be opened.
  fs::create_directories(root / "state.toml.tmp");
  // The comment line is something a save never writes, so finding it again below shows that the
  // file was left alone and not rewritten with equal content.
  write_text(root / "state.toml", "format_version = 2\n# old\n");
  EXPECT_FALSE(m.save_state(&error));
  EXPECT_EQ(error, "cannot write " + plat_path_to_utf8(root / "state.toml.tmp"));
  fs::remove(root / "state.toml.tmp");

  // Writing fails (the temporary file leads to a full device): the temporary stays, the old file is untouched.
  if (fs::exists("/dev/full")) {
    // Opening follows the link and succeeds, but /dev/full answers writes with "no space left".
    // The error is expected when the file is finished, which is why a save must check that step
    // before renaming.
    fs::create_symlink("/dev/full", root / "state.toml.tmp");
    m.quick_mods["a/b"] = true;
    EXPECT_FALSE(m.save_state(&error));
    EXPECT_EQ(error, "cannot finish " + plat_path_to_utf8(root / "state.toml.tmp"));
    // This removes the link itself, not the device it leads to.
    fs::remove(root / "state.toml.tmp");
  }
  EXPECT_EQ(read_all(root / "state.toml"), "format_version = 2\n# old\n");

  // The rename fails (state.toml is a folder): reported, nothing deleted.
  fs::remove(root / "state.toml");
  // Writing "keep" below it turns state.toml into a folder that is not empty, and a rename cannot
  // replace that with a file.
  write_text(root / "state.toml" / "keep", "k");
  EXPECT_FALSE(m.save_state(&error));
  EXPECT_EQ(error, "cannot publish state: " + std::make_error_code(std::errc::is_a_directory).message());
  EXPECT_EQ(read_all(root / "state.toml" / "keep"), "k");
  // The temporary file survives a failed rename with the complete new text, so the unsaved state
  // is still on disk.
  EXPECT_NE(read_all(root / "state.toml.tmp").find("\"a/b\" = true"), std::string::npos);

  // And once the way is clear, the save publishes.
  fs::remove_all(root / "state.toml");
  // The temporary file left by the failed rename is still there. It must not block the next save,
  // which overwrites it and renames it into place.
  EXPECT_TRUE(m.save_state(&error)) << error;
  EXPECT_FALSE(fs::exists(root / "state.toml.tmp"));
  EXPECT_EQ(read_all(root / "state.toml"), "format_version = 2\n\n[quick_mods]\n\"a/b\" = true\n");
}
