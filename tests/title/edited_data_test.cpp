// The edited-data preparer: the reference's archive as KQ2/FOOTBALL.CFS on an .iso (genisoimage), a cue/bin
// (mkdisc) and a CHD (chdman) gives the reference's changed blocks as the cache file; the file's name, cancellation,
// the probe, every failure behind "Edited data: ", stale files, and the run through the package manager's media
// preparation with the preparer as the program registers it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "cfs_fixture.h"
#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_validate.h"
#include "mods/mod_prepare.h"
#include "mods/mod_registry.h"
#include "title/edited_data.h"

namespace {

using namespace TovrikV4;
using namespace cfs_test;
using Outputs = std::map<std::string, fs::path>;

// 64 lower-case hexadecimal digits. The first 16 are spelled out again in the cache file names
// expected below, so a change here has to be made there too.
constexpr const char* kSha = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Sets the id and the digest only; the other fields keep their defaults.
ModResource resource(const std::string& id, const std::string& sha256) {
  ModResource r;
  r.id = id;
  r.sha256 = sha256;
  return r;
}

// The fixture archive, its discs, the reference's blocks, and a package folder with the fixture's clubs.
struct Prepared {
  // Members are initialised in the order they are declared, so `dir` must stay first: the archive,
  // the package folder and the output path are built from it.
  fs::path dir = tovrik_test_dir();
  // Leaves the archive on disk as well as in memory; the constructor passes that file to the
  // reference, and the disc images are built from the bytes.
  Bytes archive = ref_archive(dir / "FOOTBALL.CFS");
  fs::path package_dir = dir / "package";
  fs::path out = dir / "out";
  Bytes expect;
  ModPackage package;
  Prepared() {
    fs::create_directories(package_dir);
    ref_clubs(package_dir / "gorsk_vereinsnamen.json");
    // The reference computes the expected blocks from the same archive and club file that the
    // preparer will read. A failing script is recorded as a test failure but does not stop the
    // constructor.
    run_ref({"changed", (dir / "FOOTBALL.CFS").string(), (package_dir / "gorsk_vereinsnamen.json").string(),
         (dir / "expect.bin").string()});
    expect = read_bytes(dir / "expect.bin");
    package.folder = package_dir;
    package.resources = {resource("names", kSha)};
  }
  // The context points at this object's package, so the Prepared must outlive it. No progress
  // callback is set, which makes the plain runs cover preparing without one. `out` is not created
  // here either; the preparer has to do that.
  ModPrepareContext context(const fs::path& disc) const {
    ModPrepareContext c;
    c.package = &package;
    c.feature = "names";
    c.source = disc;
    c.output_dir = out;
    return c;
  }
  fs::path cache() const { return out / "gorsk-edited-data-0123456789abcdef.bin"; }
  // The output folder's names and sizes.
  std::set<std::string> listing() const {
    std::set<std::string> names;
    // With the error code, a folder that does not exist lists as empty instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out, ec)) names.insert(e.path().filename().string());
    return names;
  }
};

}  // namespace

TEST(EditedData, EveryImageKindGivesTheReferencesBlocks) {
  Prepared p;
  const std::vector<fs::path> discs = make_discs(p.dir, p.archive);
  // A missing or empty reference output would read as no bytes, and comparing against that would
  // prove little.
  ASSERT_FALSE(p.expect.empty());
  for (const fs::path& disc : discs) {
    SCOPED_TRACE(disc.filename().string());
    // Each image starts without an output folder, so the file left by the previous one cannot pass
    // for this one's result.
    fs::remove_all(p.out);
    Outputs outputs;
    std::string error;
    ASSERT_TRUE(title::prepare_edited_data(p.context(disc), outputs, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(outputs, (Outputs{{"names", p.cache()}}));
    EXPECT_TRUE(read_bytes(p.cache()) == p.expect);
    // The cache file must be alone in the folder, so a temporary file left behind fails here.
    EXPECT_EQ(p.listing(), std::set<std::string>{p.cache().filename().string()});
  }
}

TEST(EditedData, TheCacheFileIsNamedAfterTheExpectedContent) {
  struct Case {
    const char* name;
    std::vector<ModResource> resources;
    std::string file;
  };
  // A digest counts when it has at least 16 characters and they are lower-case hexadecimal; its
  // first 16 go into the name, otherwise v1 does. In the last-resource case the empty digest does
  // not qualify, so the one before it wins and ffffffffffffffff0000 is cut to ffffffffffffffff.
  const std::vector<Case> cases = {
      {"no resources", {}, "gorsk-edited-data-v1.bin"},
      {"a names resource with a digest", {resource("names", kSha)}, "gorsk-edited-data-0123456789abcdef.bin"},
      {"exactly 16 characters", {resource("names", "fedcba9876543210")}, "gorsk-edited-data-fedcba9876543210.bin"},
      {"15 characters", {resource("names", std::string(kSha).substr(0, 15))}, "gorsk-edited-data-v1.bin"},
      {"no names resource", {resource("other", kSha)}, "gorsk-edited-data-v1.bin"},
      {"the last qualifying resource counts",
       {resource("names", kSha), resource("names", "ffffffffffffffff0000"), resource("names", "")},
       "gorsk-edited-data-ffffffffffffffff.bin"},
      {"upper-case digits are no digest", {resource("names", "0123456789ABCDEF")}, "gorsk-edited-data-v1.bin"},
      {"a path is no digest", {resource("names", "../../../../etc/passwd")}, "gorsk-edited-data-v1.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModPackage package;
    package.resources = c.resources;
    ModPrepareContext context;
    context.package = &package;
    context.output_dir = "/out";
    // Only the path is computed, so /out need not exist.
    EXPECT_EQ(title::cache_file(context), fs::path("/out") / c.file);
  }
}

// A cancel at any of the three reports returns false and leaves the error text and the folder as they were.
TEST(EditedData, CancellingChangesNothing) {
  Prepared p;
  const fs::path iso = make_iso(p.dir, p.archive);
  fs::create_directories(p.out);
  // A file that a successful run would remove. Its survival after each cancel shows that the
  // clean-up waits for success.
  write_text(p.out / "gorsk-edited-data-v1.bin", "older");
  for (const float at : {0.1f, 0.4f, 0.9f}) {
    SCOPED_TRACE(at);
    std::vector<std::pair<float, std::string>> seen;
    ModPrepareContext c = p.context(iso);
    c.progress = [&](float fraction, const std::string& text) {
      seen.emplace_back(fraction, text);
      // Exact float comparison works because the reports are expected to pass these same float
      // constants. A changed fraction would never cancel, and the run would then succeed and fail
      // the test.
      return fraction != at;
    };
    Outputs outputs;
    // A preset text tells "left alone" apart from "cleared": a cancel is no error and must not
    // write one.
    std::string error = "before";
    EXPECT_FALSE(title::prepare_edited_data(c, outputs, error));
    EXPECT_EQ(error, "before");
    EXPECT_TRUE(outputs.empty());
    EXPECT_EQ(p.listing(), std::set<std::string>{"gorsk-edited-data-v1.bin"});
    // The cancelled report must be the last one, so no work step reports after it.
    EXPECT_EQ(seen.back().first, at);
  }
  // Uncancelled, the three reports in order.
  std::vector<std::string> texts;
  ModPrepareContext c = p.context(iso);
  c.progress = [&](float, const std::string& text) {
    texts.push_back(text);
    return true;
  };
  Outputs outputs;
  std::string error;
  ASSERT_TRUE(title::prepare_edited_data(c, outputs, error)) << error;
  EXPECT_EQ(texts, (std::vector<std::string>{"Reading FOOTBALL.CFS", "Writing club names", "Saving edited data"}));
  EXPECT_EQ(p.listing(), std::set<std::string>{p.cache().filename().string()}) << "the older file is removed";
}

TEST(EditedData, TheProbeFindsAnEarlierFileWithoutTheDisc) {
  Prepared p;
  // The disc path does not exist, so a probe that needed the image could not succeed below.
  const ModPrepareContext c = p.context(p.dir / "no such disc.cue");
  Outputs outputs;
  std::string error = "untouched";
  EXPECT_FALSE(title::probe_edited_data(c, outputs, error)) << "nothing prepared yet";
  // A folder with the cache file's name checks that the probe wants a file and not just an
  // existing path.
  fs::create_directories(p.cache());
  EXPECT_FALSE(title::probe_edited_data(c, outputs, error)) << "a folder of that name";
  fs::remove(p.cache());
  // These bytes are no real blocks, yet the probe accepts them: it goes by the file's presence and
  // leaves the content as it is.
  write_text(p.cache(), "blocks");
  EXPECT_TRUE(title::probe_edited_data(c, outputs, error));
  EXPECT_EQ(outputs, (Outputs{{"names", p.cache()}}));
  // Covers all three calls, so the two probes that found nothing wrote no error text either.
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(read_bytes(p.cache()), bytes_of("blocks"));
}

TEST(EditedData, FailuresComeBehindEditedData) {
  Prepared p;
  // Each image gets a folder of its own, because make_iso clears the stage folder and writes
  // disc.iso under the folder it is given.
  const fs::path plain = make_iso(p.dir / "plain", p.archive);
  const fs::path lower = make_iso(p.dir / "lower", p.archive, "kq2", "Football.cfs");
  const fs::path no_folder = make_iso(p.dir / "nofolder", p.archive, "");
  const fs::path no_file = make_iso(p.dir / "nofile", p.archive, "KQ2", "OTHER.CFS");
  // The archive exists here with 0 bytes, so the lookup on the disc succeeds and the failure comes
  // from the archive parser instead.
  const fs::path empty = make_iso(p.dir / "empty", {}, "KQ2", "FOOTBALL.CFS");
  write_text(p.dir / "junk.iso", "not a disc");
  struct Case {
    const char* name;
    fs::path disc;
    // Runs after the folders are reset and the context is built, so it can damage either the files
    // or the context.
    std::function<void(ModPrepareContext&, Prepared&)> setup;
    std::string error;  // "" = success; a trailing '*' compares a prefix
  };
  const std::vector<Case> cases = {
      {"names in lower case on the disc", lower, nullptr, ""},
      {"no KQ2 folder", no_folder, nullptr, "Edited data: \\KQ2\\FOOTBALL.CFS not found on the disc"},
      {"KQ2 without the archive", no_file, nullptr, "Edited data: \\KQ2\\FOOTBALL.CFS not found on the disc"},
      {"an archive of 0 bytes", empty, nullptr, "Edited data: FOOTBALL.CFS: not a CFS archive"},
      {"no disc image", p.dir / "missing.cue", nullptr, "Edited data: cannot open the disc image"},
      {"a file that is no disc image", p.dir / "junk.iso", nullptr, "Edited data: \\KQ2\\FOOTBALL.CFS not found on the disc"},
      {"a progress callback that throws", plain,
       [](ModPrepareContext& c, Prepared&) {
         // The report at 0.1 passes and the one at 0.4 throws, in the middle of the run. The
         // exception must come back as error text and not escape to the caller.
         c.progress = [](float f, const std::string&) -> bool {
           if (f > 0.3f) throw std::runtime_error("the window went away");
           return true;
         };
       },
       "Edited data: the window went away"},
      {"no club-name file", plain, [](ModPrepareContext&, Prepared& q) { fs::remove(q.package_dir / "gorsk_vereinsnamen.json"); },
       "Edited data: cannot read "},
      {"a syntax error in the club-name file", plain,
       [](ModPrepareContext&, Prepared& q) { write_text(q.package_dir / "gorsk_vereinsnamen.json", "{\"teams\": [}"); },
       "Edited data: gorsk_vereinsnamen.json: syntax error near byte 11"},
      {"a name the game cannot show", plain,
       [](ModPrepareContext&, Prepared& q) {
         write_text(q.package_dir / "gorsk_vereinsnamen.json",
                    R"({"teams": [{"nr": 1, "alt_en_roh": "X", "kuerzel": "", "neu": {"EN": "Stra\u00dfe"}}]})");
       },
       "Edited data: character not supported by the game in: Stra\xC3\x9F" "e"},
      {"an output folder that cannot be made", plain,
       [](ModPrepareContext& c, Prepared& q) {
         // A regular file stands where a parent folder is needed, so creating the output folder
         // has to fail. The rest of that message depends on the library and the path, hence the
         // prefix comparison.
         write_text(q.dir / "a file", "x");
         c.output_dir = q.dir / "a file" / "out";
       },
       "Edited data: filesystem error: *"},
      {"a temporary file that cannot be written", plain,
       [](ModPrepareContext&, Prepared& q) { fs::create_directories(q.out / (q.cache().filename().string() + ".tmp")); },
       "Edited data: cannot write *"},
      {"a cache file that cannot be replaced", plain,
       [](ModPrepareContext&, Prepared& q) { fs::create_directories(q.cache() / "inside"); },
       "Edited data: cannot publish *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared& q = p;
    // Setups delete or rewrite the club file and put folders in the way of the output. Both are
    // restored before each case, so the cases do not depend on their order.
    fs::remove_all(q.out);
    ref_clubs(q.package_dir / "gorsk_vereinsnamen.json");
    ModPrepareContext context = q.context(c.disc);
    if (c.setup) c.setup(context, q);
    Outputs outputs;
    std::string error;
    const bool ok = title::prepare_edited_data(context, outputs, error);
    // Must come before the test for a trailing star, since back() may not be called on an empty
    // string.
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << error;
      EXPECT_TRUE(read_bytes(q.cache()) == q.expect);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(outputs.empty());
    if (c.error.back() == '*') {
      // Cuts both texts to the length before the star, so "Edited data: cannot write *" compares
      // everything up to and including the last space.
      EXPECT_EQ(error.substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1)) << error;
    } else if (std::string(c.name) == "no club-name file") {
      // This message ends with the full path of the club file, which is known only once the test
      // folder exists.
      EXPECT_EQ(error, c.error + (q.package_dir / "gorsk_vereinsnamen.json").string());
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(EditedData, ASuccessRemovesStaleFilesOnly) {
  Prepared p;
  const fs::path iso = make_iso(p.dir, p.archive);
  fs::create_directories(p.out);
  // The first three share the prefix gorsk-edited-data- and must go, whatever their ending.
  // gorsk-other.bin shares only gorsk- and must stay, as must other.bin.
  for (const char* name : {"gorsk-edited-data-v1.bin", "gorsk-edited-data-v1.bin.tmp", "gorsk-edited-data-x",
                           "other.bin", "gorsk-other.bin"})
    write_text(p.out / name, "old");
  Outputs outputs;
  std::string error;
  ASSERT_TRUE(title::prepare_edited_data(p.context(iso), outputs, error)) << error;
  EXPECT_EQ(p.listing(), (std::set<std::string>{p.cache().filename().string(), "other.bin", "gorsk-other.bin"}));
}

// As a package uses it: its manifest names the preparer and declares the output, and the package manager's media
// preparation runs the preparer the program registers before main.
TEST(EditedData, ThroughThePackageManagersMediaPreparation) {
  Prepared p;
  const fs::path disc = make_iso(p.dir, p.archive);
  ASSERT_EQ(media_preparers().count("gorsk.edited-data"), 1u) << "registered by the title's static constructor";
  // The manifest has to declare the digest and size of the very bytes the preparer will write, so
  // both are taken from the reference's blocks.
  const std::string sha = fingerprint_text(std::string_view(reinterpret_cast<const char*>(p.expect.data()), p.expect.size()));
  // Without `declare` the feature and the preparer are still there but the resource section is
  // missing, so the preparer returns an output the manifest does not know.
  auto manifest = [&](bool declare) {
    std::string m = "format_version = 11\nid = \"gorsk.names\"\nversion = \"1.0.0\"\nname = \"Gorsk names\"\n"
                    "prepare = \"gorsk.edited-data\"\n\n[[target]]\ngame_id = \"*\"\n\n"
                    "[[feature]]\nid = \"names\"\nname = \"Edited team names\"\ndefault_enabled = true\n";
    if (declare)
      m += "\n[[resource]]\nfeature = \"names\"\nid = \"names\"\nlabel = \"Team names\"\nsize = " +
           std::to_string(p.expect.size()) + "\nsha256 = \"" + sha + "\"\n";
    return m;
  };
  for (const bool declare : {true, false}) {
    SCOPED_TRACE(declare ? "declared" : "undeclared");
    // Separate package and import folders keep the undeclared run from finding anything the
    // declared one left.
    const fs::path root = p.dir / (declare ? "mods-a" : "mods-b");
    // The last two folder names repeat the manifest's id and version; keep them in step when
    // changing either.
    const fs::path folder = root / "installed" / "gorsk.names" / "1.0.0";
    write_text(folder / "manifest.toml", manifest(declare));
    // The preparer reads the club file from the package folder. copy_file does not create folders,
    // so the manifest has to be written first.
    fs::copy_file(p.package_dir / "gorsk_vereinsnamen.json", folder / "gorsk_vereinsnamen.json");
    ModPackageManager m(root);
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    // front() is evaluated only when the assertion fails, and then the list has an entry.
    ASSERT_TRUE(m.ignored_manifests.empty()) << m.ignored_manifests.front();
    const fs::path out = p.dir / (declare ? "imports-a" : "imports-b");
    // The false asks for a full run. The call at the end passes true and a disc that does not
    // exist, so it can succeed only through the file prepared here.
    const bool ok = m.prepare_resources("SLUS-00001", disc, out, &error, false, {});
    if (!declare) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, "preparer returned an undeclared or unverified output");
      continue;
    }
    ASSERT_TRUE(ok) << error;
    const fs::path cache = out / ("gorsk-edited-data-" + sha.substr(0, 16) + ".bin");
    EXPECT_TRUE(read_bytes(cache) == p.expect);
    // The manager must also record the path as the selected resource, under package, feature and
    // resource id.
    EXPECT_EQ(m.selections["gorsk.names"].features["names"].resources["names"], cache.string());
    // The check-only pass finds the file again.
    ASSERT_TRUE(m.prepare_resources("SLUS-00001", p.dir / "gone.iso", out, &error, true, {})) << error;
  }
}
