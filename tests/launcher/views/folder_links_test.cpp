// Folder links: the file: URL text of drive, network, root and non-ASCII paths (computed, no disk), and the folder
// check's messages against a scratch folder. Test thread.
#include <gtest/gtest.h>

#include <fstream>

#include "folder_links.h"
#include "support/test_tmp.h"

namespace {

// Each row compares text exactly, so none of these paths has to exist. The drive colon stays
// literal only where a slash follows it: "C:/x y" keeps it, while "C:" and "/a:b" give %3A. In the
// D: row "games" and ".." cancel out, and the trailing separator survives as a slash.
TEST(FolderLinks, PathUrls) {
  const struct {
    const char* name;
    const char* path;
    const char* url;
  } table[] = {
      {"a root folder with a space", "/home/a b", "file:///home/a%20b"},
      {"a network folder in backslashes keeps its host", "\\\\host\\share", "file://host/share"},
      {"a network folder in slashes", "//host/share/x", "file://host/share/x"},
      {"a drive folder with a space", "C:/x y", "file:///C:/x%20y"},
      {"a drive folder in backslashes, normalised", "D:\\games\\..\\discs\\", "file:///D:/discs/"},
      {"a bare drive letter encodes its colon", "C:", "file:///C%3A"},
      {"each UTF-8 byte in upper-case hex", "\xC3\xA9", "file:///%C3%A9"},
      {"a colon past the second byte is encoded", "/a:b", "file:///a%3Ab"},
      {"unreserved bytes stay", "/A-z_0.9~", "file:///A-z_0.9~"},
      {"dot segments go", "/a/./b/../c", "file:///a/c"},
  };
  // EXPECT rather than ASSERT lets the later rows run after a mismatch; the row name tells which
  // one failed.
  for (const auto& c : table) EXPECT_EQ(launcher_directory_path_url(c.path), c.url) << c.name;
}

TEST(FolderLinks, FolderCheckMessages) {
  const std::filesystem::path dir = tovrik_test_dir(TestDirPlace::scratch);
  std::filesystem::create_directories(dir / "real folder");
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // checks below.
  std::ofstream(dir / "file.txt") << "x";
  // Non-empty seeds show that a failing call overwrites both outputs.
  std::string url = "stale", error = "stale";
  EXPECT_FALSE(launcher_directory_url("", url, error));
  EXPECT_EQ(url, "");
  EXPECT_EQ(error, "No folder selected.");
  EXPECT_FALSE(launcher_directory_url(nullptr, url, error));
  EXPECT_EQ(error, "No folder selected.");
  EXPECT_FALSE(launcher_directory_url((dir / "file.txt").c_str(), url, error));
  EXPECT_EQ(error, "The selected folder does not exist.") << "a file is no folder";
  EXPECT_FALSE(launcher_directory_url((dir / "gone").c_str(), url, error));
  EXPECT_EQ(error, "The selected folder does not exist.");
  // ASSERT stops here on failure, since with an empty url the size() - 14 below would wrap and
  // substr would throw.
  ASSERT_TRUE(launcher_directory_url((dir / "real folder").c_str(), url, error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(url, launcher_directory_path_url(dir / "real folder"));
  EXPECT_EQ(url.substr(url.size() - 14), "/real%20folder");

  // 0xC3 opens a two-byte sequence that never finishes. Nothing by this name was created, yet the
  // encoding error is expected, not the missing-folder one.
  const std::string bad = (dir / "x\xC3").string();
  EXPECT_FALSE(launcher_directory_url(bad.c_str(), url, error));
  // url still held the successful result, so this proves that failure clears it.
  EXPECT_EQ(url, "");
  EXPECT_EQ(error.rfind("Invalid folder path: ", 0), 0u) << error;
  // The prefix alone is 21 characters, including its final space.
  EXPECT_GT(error.size(), 21u) << "a reason follows";
  EXPECT_FALSE(launcher_directory_url("/x/\xED\xA0\x80", url, error)) << "a surrogate is no UTF-8";
  EXPECT_EQ(error.rfind("Invalid folder path: ", 0), 0u) << error;
}

}  // namespace
