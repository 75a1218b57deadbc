// Archive installation: Debian zip's archives of every kind installing file for file (or refused with the
// reader's message before anything is made), the staging folder's life (never left behind by a failure, a left
// one blocking only its own archive), the manifest checks on the staged copy, the catalogued copy's paths, and
// nothing ever landing outside the mods root (links, a link slip, a version that names a path).
#include <gtest/gtest.h>

#include <functional>

#include "archive_fixture.h"
#include "modpkg/mod_archive.h"
#include "modpkg/mod_validate.h"
#include "selection_fixture.h"

using namespace TovrikV4;
using namespace modpkg_test;
namespace fs = std::filesystem;

namespace {

// A package source folder: manifest, text, binary and empty files, a sub-folder and an empty folder.
fs::path write_source(const fs::path& src, const std::string& id = "p", const std::string& version = "1.0.0",
                      const std::string& tables = "") {
  write_text(src / "manifest.toml", package_manifest(id, version, tables));
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of the package notes\n";
  write_text(src / "notes.txt", text);
  Bytes bin(70000);
  for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  write_bytes(src / "data" / "deep" / "blob.bin", bin);
  write_text(src / "empty.txt", "");
  fs::create_directories(src / "empty_dir");
  return src;
}

struct Install {
  bool ok = false;
  std::string id, version, error;
};

Install install(ModPackageManager& m, const fs::path& zip) {
  Install r;
  r.ok = m.install_archive(zip, &r.id, &r.version, &r.error);
  return r;
}

std::vector<std::string> staging_entries(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(root / ".staging", ec); !ec && it != fs::directory_iterator(); ++it)
    names.push_back(it->path().filename().string());
  return names;
}

std::string python_crc32(const fs::path& file) {
  std::string line;
  PlatSpawnOptions opt;
  const PlatRunResult r =
      plat_run({"python3", "-c", "import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()))", file.string()},
               opt, [&](std::string_view l) { line = std::string(l); }, nullptr, 60000);
  EXPECT_EQ(r.exit_code, 0u);
  return line;
}

}  // namespace

TEST(ArchiveInstall, DebianZipArchivesInstallFileForFile) {
  struct Case {
    const char* name;
    std::vector<std::string> shell;  // argv run in the source folder, writing ../pkg.zip
  };
  const Case cases[] = {
      {"-r", {"zip", "-q", "-r", "../pkg.zip", "."}},
      {"-r -0", {"zip", "-q", "-r", "-0", "../pkg.zip", "."}},
      {"-r -9", {"zip", "-q", "-r", "-9", "../pkg.zip", "."}},
      {"-r -z", {"sh", "-c", "echo 'a comment' | zip -q -r -z ../pkg.zip ."}},
      // Written to a pipe, the local headers carry no sizes (data descriptors follow the data).
      {"zip -r - . | cat", {"sh", "-c", "zip -q -r - . | cat > ../pkg.zip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModsRoot r;
    const fs::path src = write_source(r.dir / "src");
    ASSERT_EQ(run_in(src, c.shell), 0u);
    const Install got = install(r.m, r.dir / "pkg.zip");
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.id, "p");
    EXPECT_EQ(got.version, "1.0.0");
    const fs::path final_folder = r.root / "installed" / "p" / "1.0.0";
    EXPECT_EQ(folder_files(final_folder), folder_files(src));
    EXPECT_TRUE(fs::is_directory(final_folder / "empty_dir"));
    const ModPackage& p = r.m.catalog.at("p").at("1.0.0");
    EXPECT_EQ(p.folder, final_folder);
    EXPECT_EQ(p.origin, ModPackageOrigin::installed);
    EXPECT_TRUE(staging_entries(r.root).empty());
    r.scan();
    EXPECT_EQ(r.m.catalog.at("p").count("1.0.0"), 1u);
  }
}

TEST(ArchiveInstall, ArchivesRefusedWholeBeforeAnythingIsMade) {
  struct Case {
    const char* name;
    std::vector<std::string> last;  // zip options that add the fifth entry, last.txt
    const char* message;
  };
  const Case cases[] = {
      {"-P", {"-P", "secret"}, "encrypted ZIP entries are not supported"},
      {"-Z bzip2", {"-Z", "bzip2"}, "ZIP compression method is not supported"},
      {"-fz", {"-fz"}, "ZIP central directory is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModsRoot r;
    const fs::path src = write_source(r.dir / "src");
    std::string text;
    for (int i = 0; i < 200; ++i) text += "compressible text, ";
    write_text(src / "last.txt", text);
    zip_folder(src, r.dir / "pkg.zip", {}, {"manifest.toml", "notes.txt", "empty.txt", "data/deep/blob.bin"});
    zip_folder(src, r.dir / "pkg.zip", c.last, {"last.txt"});
    const Install got = install(r.m, r.dir / "pkg.zip");
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, c.message);
    EXPECT_FALSE(fs::exists(r.root / ".staging"));
    EXPECT_FALSE(fs::exists(r.root / "installed"));
  }

  // A name ending in "/" that carries bytes: refused by the reader, naming the entry, with the mods root (an
  // installed version in it) left as it was.
  {
    ModsRoot r;
    write_bytes(r.dir / "ok.zip", make_zip({{"manifest.toml", bytes_of(package_manifest("p", "1.0.0"))}}));
    ASSERT_TRUE(install(r.m, r.dir / "ok.zip").ok);
    const auto before = folder_files(r.root);
    const auto catalogued = r.m.catalog;
    write_bytes(r.dir / "dirdata.zip", make_zip({{"manifest.toml", bytes_of(package_manifest("p", "2.0.0"))},
                                                 {"docs/", bytes_of("bytes a folder cannot hold")},
                                                 {"docs/readme.txt", bytes_of("read me")}}));
    const Install got = install(r.m, r.dir / "dirdata.zip");
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "ZIP directory entry holds data: docs/");
    EXPECT_EQ(folder_files(r.root), before);
    EXPECT_TRUE(staging_entries(r.root).empty());
    EXPECT_FALSE(fs::exists(r.root / "installed" / "p" / "2.0.0"));
    EXPECT_EQ(r.m.catalog.at("p").size(), catalogued.at("p").size());
  }

  ModsRoot r;
  write_bytes(r.dir / "empty.zip", make_zip({}));
  EXPECT_EQ(install(r.m, r.dir / "empty.zip").error, "archive root does not contain manifest.toml");
  write_text(r.dir / "nested" / "pkg" / "manifest.toml", package_manifest("p", "1.0.0"));
  zip_folder(r.dir / "nested", r.dir / "nested.zip", {"-r"});
  EXPECT_EQ(install(r.m, r.dir / "nested.zip").error, "archive root does not contain manifest.toml");
  EXPECT_EQ(install(r.m, r.dir / "missing.zip").error, "cannot open " + (r.dir / "missing.zip").string());
  EXPECT_FALSE(fs::exists(r.root / ".staging"));
  EXPECT_TRUE(r.m.catalog.empty());
}

TEST(ArchiveInstall, StagingFolderIsNeverLeftByAFailureAndBlocksOnlyItsArchive) {
  ModsRoot r;
  const fs::path src = write_source(r.dir / "src");
  zip_folder(src, r.dir / "a.zip", {"-r"});
  ASSERT_TRUE(install(r.m, r.dir / "a.zip").ok);
  const Install twice = install(r.m, r.dir / "a.zip");
  EXPECT_FALSE(twice.ok);
  EXPECT_EQ(twice.error, "package version is already installed");
  EXPECT_TRUE(staging_entries(r.root).empty());

  // A folder an interrupted installation left: named by the archive's CRC-32 as zlib computes it.
  const fs::path left = r.root / ".staging" / ("install-" + python_crc32(r.dir / "a.zip"));
  fs::create_directories(left / "partial");
  EXPECT_EQ(install(r.m, r.dir / "a.zip").error, "install staging path already exists; remove " + left.string());
  EXPECT_TRUE(fs::exists(left / "partial"));  // not touched
  zip_folder(src, r.dir / "b.zip", {"-r", "-9"}, {"manifest.toml", "notes.txt"});
  EXPECT_EQ(install(r.m, r.dir / "b.zip").error, "package version is already installed");
  EXPECT_EQ(staging_entries(r.root), std::vector<std::string>{left.filename().string()});

  // A manifest the reader refuses: its message names the staged manifest, and the staging folder goes.
  const fs::path bad = r.dir / "bad";
  write_text(bad / "manifest.toml", "format_version = 11\nid = \"Bad Id\"\nversion = \"1.0.0\"\nname = \"b\"\n");
  zip_folder(bad, r.dir / "bad.zip", {"-r"});
  const Install refused = install(r.m, r.dir / "bad.zip");
  EXPECT_FALSE(refused.ok);
  const std::string staged_manifest =
      (r.root / ".staging" / ("install-" + python_crc32(r.dir / "bad.zip")) / "manifest.toml").string() + ": ";
  EXPECT_EQ(refused.error.rfind(staged_manifest, 0), 0u) << refused.error;
  EXPECT_EQ(staging_entries(r.root), std::vector<std::string>{left.filename().string()});

  // Entry faults found while extracting, each removing what was staged.
  const Bytes manifest = bytes_of(package_manifest("q", "1.0.0"));
  struct Case {
    const char* name;
    std::vector<ZipItem> items;
    std::string message_start;
  };
  ZipItem wrong_crc{"b.bin", bytes_of("payload")};
  wrong_crc.crc = 7;
  ZipItem dir_over_file{"a/b/", {}, 0};
  const Case cases[] = {
      {"checksum", {{"manifest.toml", manifest}, wrong_crc}, "ZIP entry checksum failed: b.bin"},
      {"directory over a file", {{"manifest.toml", manifest}, {"a/b", bytes_of("file")}, dir_over_file},
       "cannot create archive directory: "},
      {"file under a file", {{"manifest.toml", manifest}, {"a", bytes_of("f")}, {"a/c", bytes_of("g")}},
       "cannot create archive parent directory: "},
      {"file over a directory", {{"manifest.toml", manifest}, {"d/", {}, 0}, {"d", bytes_of("g")}},
       "cannot extract archive entry: d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(r.dir / "case.zip", make_zip(c.items));
    const Install got = install(r.m, r.dir / "case.zip");
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error.substr(0, c.message_start.size()), c.message_start) << got.error;
    EXPECT_GT(got.error.size(), c.message_start.size() - (c.message_start.back() == ' ' ? 0 : 1));
    EXPECT_EQ(staging_entries(r.root), std::vector<std::string>{left.filename().string()});
  }
  EXPECT_FALSE(fs::exists(r.root / "installed" / "q"));
  EXPECT_EQ(r.m.catalog.size(), 1u);
}

TEST(ArchiveInstall, EntriesAndTheCataloguedCopy) {
  ModsRoot r;
  // The later of two entries of one name wins; names with backslashes and "a/../b" land normalised.
  write_bytes(r.dir / "dup.zip",
              make_zip({{"manifest.toml", bytes_of(package_manifest("p", "1.0.0"))},
                        {"same.txt", bytes_of("first")},
                        {"sub\\x.txt", bytes_of("x"), 0},
                        {"ghost/../b.txt", bytes_of("b")},
                        {"same.txt", bytes_of("second, longer")},
                        {"zero.bin", {}, 8}}));
  const Install got = install(r.m, r.dir / "dup.zip");
  ASSERT_TRUE(got.ok) << got.error;
  const fs::path f = r.root / "installed" / "p" / "1.0.0";
  const auto files = folder_files(f);
  EXPECT_EQ(files.at("same.txt"), bytes_of("second, longer"));
  EXPECT_EQ(files.at("sub/x.txt"), bytes_of("x"));
  EXPECT_EQ(files.at("b.txt"), bytes_of("b"));
  EXPECT_TRUE(files.at("zero.bin").empty());
  EXPECT_FALSE(fs::exists(f / "ghost"));

  // The overlay's payload and the derived disc's patch are named under the final folder, not the staging one.
  const std::string sha = fingerprint_text("payload-bytes");
  const std::string overlay = "disc_sha256 = \"" + sha +
                              "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n[[overlay]]\nfeature = \"f\"\n"
                              "target = \"disc_raw\"\noffset = 0\nfile = \"p.bin\"\nsha256 = \"" + sha + "\"\n";
  const std::string derived = "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" + sha +
                              "\"\noutput_size = 9\noutput_sha256 = \"" + sha + "\"\n";
  write_bytes(r.dir / "paths.zip", make_zip({{"manifest.toml", bytes_of(package_manifest("o", "1.0.0", overlay))},
                                             {"p.bin", bytes_of("payload-bytes")}}));
  const Install o = install(r.m, r.dir / "paths.zip");
  ASSERT_TRUE(o.ok) << o.error;
  const ModPackage& op = r.m.catalog.at("o").at("1.0.0");
  ASSERT_EQ(op.overlays.size(), 1u);
  EXPECT_EQ(op.overlays[0].file_path, r.root / "installed" / "o" / "1.0.0" / "p.bin");
  write_bytes(r.dir / "derived.zip", make_zip({{"manifest.toml", bytes_of(package_manifest("dd", "2.0.0", derived))},
                                               {"d.vcdiff", bytes_of("payload-bytes")}}));
  const Install d = install(r.m, r.dir / "derived.zip");
  ASSERT_TRUE(d.ok) << d.error;
  const ModPackage& dp = r.m.catalog.at("dd").at("2.0.0");
  ASSERT_EQ(dp.derived_discs.size(), 1u);
  EXPECT_EQ(dp.derived_discs[0].patch_path, r.root / "installed" / "dd" / "2.0.0" / "d.vcdiff");

  // A bundled copy of the same version is replaced in the catalogue by the installed one.
  r.add("bb", "1.0.0", "", "", "bundled");
  r.scan();
  write_bytes(r.dir / "bb.zip", make_zip({{"manifest.toml", bytes_of(package_manifest("bb", "1.0.0"))}}));
  ASSERT_TRUE(install(r.m, r.dir / "bb.zip").ok);
  EXPECT_EQ(r.m.catalog.at("bb").at("1.0.0").origin, ModPackageOrigin::installed);

  // Without developer content, a package of developer features only is refused after staging.
  ModsRoot plain;
  plain.m.allow_developer = false;
  write_bytes(plain.dir / "dev.zip",
              make_zip({{"manifest.toml", bytes_of(package_manifest("dev", "1.0.0",
                                                                    "[[feature]]\nid = \"x\"\nname = \"X\"\n"
                                                                    "channel = \"developer\"\n"))}}));
  EXPECT_EQ(install(plain.m, plain.dir / "dev.zip").error,
            "this package contains only developer-channel features, which are not available in this build");
  EXPECT_TRUE(staging_entries(plain.root).empty());
}

TEST(ArchiveInstall, NothingLandsOutsideTheModsRoot) {
  ModsRoot r;
  const fs::path outside = r.dir / "outside";
  write_text(outside / "keep.txt", "untouched");
  const auto before = folder_files(r.dir / "outside");

  // A link stored by zip -y, pointing out of the root.
  const fs::path src = write_source(r.dir / "src");
  fs::create_symlink(outside, src / "out");
  zip_folder(src, r.dir / "link.zip", {"-r", "-y"});
  EXPECT_EQ(install(r.m, r.dir / "link.zip").error, "ZIP symbolic links are not supported: out");
  // The slip: a link to the parent folder, then an entry through it.
  ZipItem up{"up", bytes_of(".."), 0};
  up.attributes = 0120777u << 16;
  write_bytes(r.dir / "slip.zip",
              make_zip({{"manifest.toml", bytes_of(package_manifest("p", "1.0.0"))}, up, {"up/evil", bytes_of("x")}}));
  EXPECT_EQ(install(r.m, r.dir / "slip.zip").error, "ZIP symbolic links are not supported: up");
  EXPECT_FALSE(fs::exists(r.root / ".staging"));

  // A version may end in any bytes after '-': one that names a path is refused before it is used as one.
  write_bytes(r.dir / "v1.zip", make_zip({{"manifest.toml", bytes_of(package_manifest("p", "1.0.0-"))}}));
  ASSERT_TRUE(install(r.m, r.dir / "v1.zip").ok);
  write_bytes(r.dir / "v2.zip", make_zip({{"manifest.toml", bytes_of(package_manifest("p", "1.0.0-/../../../../out"))},
                                          {"evil.txt", bytes_of("x")}}));
  EXPECT_EQ(install(r.m, r.dir / "v2.zip").error, "package version cannot name a folder: 1.0.0-/../../../../out");
  EXPECT_FALSE(fs::exists(r.dir / "out"));
  EXPECT_TRUE(staging_entries(r.root).empty());
  EXPECT_EQ(folder_files(outside), before);
  EXPECT_EQ(r.m.catalog.at("p").size(), 1u);
}
