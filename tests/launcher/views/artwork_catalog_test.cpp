// The artwork catalogue on scratch folders: which files are listed and in what order, which keys are refused, links
// and oversized files left out, the default root's separator rule, and the ranking words. Test thread.
#include <gtest/gtest.h>

#include <fstream>

#include "launcher_artwork.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;

namespace {

// Keeps the catalogue's order and drops the folders, so results can be compared without knowing
// the scratch path.
std::vector<std::string> names(const launcher_artwork::Catalog& c) {
  std::vector<std::string> out;
  for (const fs::path& p : c.images) out.push_back(p.filename().string());
  return out;
}

// Writes three bytes that are no real image; the tests depend on a file's name, type and size, not
// on decoding it. The temporary stream closes at the end of the statement, so the file is complete
// on return.
void touch(const fs::path& p) { std::ofstream(p, std::ios::binary) << "img"; }

TEST(ArtworkCatalog, ListsImagesRankedThenByName) {
  const fs::path root = tovrik_test_dir(TestDirPlace::scratch);
  fs::create_directories(root / "SLUS-00001");
  for (const char* n : {"Back.PNG", "front_cover.jpg", "disc.tga", "zz.jpeg", "notes.txt", "a.jpe"})
    touch(root / "SLUS-00001" / n);
  fs::create_directories(root / "SLUS-00001" / "sub.png");  // a folder named like an image is not one
  const launcher_artwork::Catalog c = launcher_artwork::scan(root, "SLUS-00001");
  // front, back and disc rank 0, 1 and 2 in either letter case, and zz.jpeg comes last with 3.
  // notes.txt and a.jpe are dropped for their extensions, while .PNG counts as .png.
  EXPECT_EQ(names(c), (std::vector<std::string>{"front_cover.jpg", "Back.PNG", "disc.tga", "zz.jpeg"}));
  for (const fs::path& p : c.images) EXPECT_TRUE(p.is_absolute()) << p;
  // Equal ranks fall back to the bytes of the name, upper case before lower.
  for (const char* n : {"b.png", "B.png", "a.png", "ab.png"}) touch(root / "SLUS-00001" / n);
  // Among the names of rank 3, B.png leads because 'B' is a lower byte than 'a', and a.png
  // precedes ab.png because '.' is lower than 'b'.
  EXPECT_EQ(names(launcher_artwork::scan(root, "SLUS-00001")),
            (std::vector<std::string>{"front_cover.jpg", "Back.PNG", "disc.tga", "B.png", "a.png", "ab.png", "b.png",
                                      "zz.jpeg"}));
}

TEST(ArtworkCatalog, RefusedKeysAndMissingFoldersGiveNothing) {
  const fs::path root = tovrik_test_dir(TestDirPlace::scratch);
  // Each refused key names a folder that holds an image, so only the key check can keep it out.
  const struct {
    const char* name;
    std::string key;
    const char* folder_on_disk;
  } table[] = {
      {"a slash", "a/b", "a/b"},
      {"a space", "a b", "a b"},
      {"empty", "", nullptr},
      {"65 bytes", std::string(65, 'k'), nullptr},
      {"a leading dot", ".x", ".x"},
      {"a parent step", "..", nullptr},
      {"a non-ASCII byte", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"a backslash", "a\\b", "a\\b"},
  };
  for (const auto& c : table) {
    // A null folder_on_disk means that nothing is created for that key.
    if (c.folder_on_disk) {
      fs::create_directories(root / c.folder_on_disk);
      touch(root / c.folder_on_disk / "front.png");
    }
    EXPECT_TRUE(launcher_artwork::scan(root, c.key).images.empty()) << c.name;
    EXPECT_TRUE(launcher_artwork::folder(root, c.key).empty()) << c.name;
  }
  // The longest accepted key, one byte below the refused 65, so the pair pins the limit from both
  // sides.
  fs::create_directories(root / std::string(64, 'k'));
  touch(root / std::string(64, 'k') / "x.png");
  EXPECT_EQ(launcher_artwork::scan(root, std::string(64, 'k')).images.size(), 1u) << "64 bytes is still a key";
  EXPECT_TRUE(launcher_artwork::scan(root, "SCES-99999").images.empty()) << "a folder that does not exist";
  EXPECT_TRUE(launcher_artwork::scan(root / "nowhere", "SCES-99999").images.empty()) << "a root that does not exist";
  touch(root / "plain");
  EXPECT_TRUE(launcher_artwork::scan(root, "plain").images.empty()) << "a file where the folder should be";
}

TEST(ArtworkCatalog, LinksAndOversizedFilesAreLeftOut) {
  const fs::path root = tovrik_test_dir(TestDirPlace::scratch);
  const fs::path dir = root / "SCUS-94900";
  fs::create_directories(dir);
  touch(root / "elsewhere.png");
  touch(dir / "front.png");
  // One link points inside the folder and the other outside it; both are left out, so where a link
  // leads makes no difference.
  fs::create_symlink(dir / "front.png", dir / "back.png");
  fs::create_symlink(root / "elsewhere.png", dir / "disc.png");
  // Sparse: the size is what the catalogue asks, no 40 MiB are written.
  { std::ofstream(dir / "huge.png", std::ios::binary) << "x"; }
  fs::resize_file(dir / "huge.png", 40ull << 20);
  { std::ofstream(dir / "edge.png", std::ios::binary) << "x"; }
  // A file of exactly the limit is still listed, so only larger ones are dropped.
  fs::resize_file(dir / "edge.png", launcher_artwork::kMaxImageBytes);
  EXPECT_EQ(names(launcher_artwork::scan(root, "SCUS-94900")), (std::vector<std::string>{"front.png", "edge.png"}));
}

TEST(ArtworkCatalog, RootIgnoresATrailingSeparatorAndFolderIsAbsolute) {
  const struct {
    const char* name;
    const char* a;
    const char* b;
  } table[] = {
      {"an absolute folder", "/opt/game/", "/opt/game"},
      {"dot segments", "/opt/x/../game/./", "/opt/game"},
      {"a relative folder", "game/", "game"},
  };
  for (const auto& c : table) {
    EXPECT_EQ(launcher_artwork::root(c.a), launcher_artwork::root(c.b)) << c.name;
    // The last component must be the artwork folder itself; a separator left at the end would make
    // filename() empty.
    EXPECT_EQ(launcher_artwork::root(c.b).filename(), "artwork") << c.name;
  }
  EXPECT_EQ(launcher_artwork::root("/opt/game/"), fs::path("/opt/game/artwork"));
  // The path is built from its parts; the root and the key are joined with a single separator.
  EXPECT_EQ(launcher_artwork::folder("/opt/game/artwork", "SLES-12345"), fs::path("/opt/game/artwork/SLES-12345"));
  EXPECT_TRUE(launcher_artwork::folder("rel", "K").is_absolute());
}

TEST(ArtworkCatalog, RankWordsInOrder) {
  // The words are tried in the order front, back, disc, and their position in the name does not
  // matter: backfront.jpeg gets 0, not 1. Only the last path component counts, so dir/front/x.png
  // gets 3, the rank for no match.
  const struct {
    const char* name;
    int rank;
  } table[] = {
      {"front_and_back.png", 0}, {"BACK_disc.jpg", 1}, {"Disc2.tga", 2}, {"FRONT.PNG", 0},
      {"cover.png", 3},          {"dir/front/x.png", 3}, {"backfront.jpeg", 0},
  };
  for (const auto& c : table) EXPECT_EQ(launcher_artwork::rank(c.name), c.rank) << c.name;
}

}  // namespace
