// Configuration helpers: hex text, the out stem, project-root discovery, folder-relative paths, pad modes.
#include "config/config_helpers.h"
#include "config/config_read.h"
#include "game_toml_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace TovrikV4;

TEST(ConfigParseHex, AcceptedForms) {
  struct Case {
    const char* name;
    const char* text;
    uint32_t want;
  } cases[] = {
      {"bare digits", "80010000", 0x80010000},
      {"0x prefix", "0x80010000", 0x80010000},
      {"blanks and capital X", "  0X80010000", 0x80010000},
      {"stops at the first non-digit", "0x8001zz", 0x8001},
      {"minus negates modulo 2^32", "-1", 0xFFFFFFFF},
      {"plus sign", "+0x10", 0x10},
      {"largest value", "FFFFFFFF", 0xFFFFFFFF},
      {"lower-case digits", "0xdeadbeef", 0xDEADBEEF},
      {"0x without digits reads the 0", "0xzz", 0},
      {"leading zeros do not overflow", "0x0000000080010000", 0x80010000},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_hex(c.text, "game.x"), c.want) << c.name;
}

TEST(ConfigParseHex, RefusalsNameLabelTextAndReason) {
  struct Case {
    const char* name;
    const char* text;
    const char* reason;
  } cases[] = {
      {"no digits", "zz", "no hexadecimal digits"},
      {"empty text", "", "no hexadecimal digits"},
      {"sign only", "-", "no hexadecimal digits"},
      {"nine digits", "100000000", "out of range"},
      {"negated value too large", "-100000000", "out of range"},
  };
  for (const Case& c : cases) {
    try {
      parse_hex(c.text, "program.load_address");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::runtime_error& e) {
      const std::string msg = e.what();
      const std::string head = std::string("config field 'program.load_address': expected hex string, got '") +
                               c.text + "' (";
      EXPECT_EQ(msg.rfind(head, 0), 0u) << c.name << ": " << msg;
      EXPECT_NE(msg.find(c.reason), std::string::npos) << c.name << ": " << msg;
      EXPECT_EQ(msg.back(), ')') << c.name;
    }
  }
}

TEST(ConfigDeriveOutStem, RemovesOneExecutableSuffix) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {{"game.BIN", "game"}, {"a.exe.bin", "a.exe"}, {".bin", ""},           {"bin", "bin"},
               {"main.elf", "main.elf"}, {"SLUS_000.01", "SLUS_000.01"}, {"x.Exe", "x"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(derive_out_stem(c.name), c.want) << c.name;
}

namespace {
void touch(const fs::path& p) { tovrik_test::write_text(p, ""); }
}  // namespace

TEST(ConfigProjectRoot, MarkersAndTheirPrecedence) {
  const fs::path dir = tovrik_test_dir();

  // The licence marker beside the file beats a .git one folder up.
  touch(dir / "a" / ".git");
  touch(dir / "a" / "title" / "licenses" / "tovrik-LICENSE");
  EXPECT_EQ(find_project_root(dir / "a" / "title" / "game.toml"), dir / "a" / "title");

  // The nearest marker wins; within one folder any of the three counts, a folder named ".git" included.
  fs::create_directories(dir / "b" / ".git");
  touch(dir / "b" / "x" / "CMakeLists.txt");
  EXPECT_EQ(find_project_root(dir / "b" / "x" / "y" / "game.toml"), dir / "b" / "x");
  EXPECT_EQ(find_project_root(dir / "b" / "z" / "game.toml"), dir / "b");

  // A relative file is taken against the current directory, and "." segments do not count as folders.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir / "b" / "x");
  EXPECT_EQ(find_project_root("./y/game.toml"), dir / "b" / "x");
  fs::current_path(cwd);
}

TEST(ConfigProjectRoot, WalkExaminesEightFoldersThenFallsBack) {
  const fs::path dir = tovrik_test_dir();
  touch(dir / ".gitignore");
  fs::path deep = dir;
  for (int i = 1; i <= 8; ++i) deep /= fmt::format("d{}", i);
  fs::create_directories(deep);
  // Seven folders below the marker: the eighth folder examined holds it.
  fs::path seven = dir;
  for (int i = 1; i <= 7; ++i) seven /= fmt::format("d{}", i);
  EXPECT_EQ(find_project_root(seven / "game.toml"), dir);
  // Eight folders below: the marker would be the ninth folder, so the file's own folder is the root.
  EXPECT_EQ(find_project_root(deep / "game.toml"), deep);
}

TEST(ConfigRelativeToFolder, InsideOutsideAndUnchanged) {
  const fs::path dir = tovrik_test_dir();
  fs::create_directories(dir / "root" / "a");
  fs::create_directories(dir / "sibling");
  const fs::path root = dir / "root";
  struct Case {
    const char* name;
    fs::path p;
    fs::path want;
  } cases[] = {
      {"two levels inside", root / "a" / "card.mcd", fs::path("a") / "card.mcd"},
      {"the folder itself", root, "."},
      {"a sibling's file stays absolute", dir / "sibling" / "f", dir / "sibling" / "f"},
      {"relative stays", "a/b", "a/b"},
      {"drive form is no absolute path here", "C:/games/x", "C:/games/x"},
      {"empty stays empty", "", ""},
      {"dot-dot inside resolves inside", root / "a" / ".." / "b", "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(relative_to_folder(c.p, root), c.want) << c.name;
  EXPECT_EQ(relative_to_folder(root / "x", ""), root / "x") << "empty folder";
}

TEST(ConfigPadMode, TextAndCodes) {
  EXPECT_EQ(pad_mode_from_string("Digital", 1), 2);
  EXPECT_EQ(pad_mode_from_string("ANALOG", 2), 1);
  EXPECT_EQ(pad_mode_from_string("dualshock", 7), 7);
  EXPECT_EQ(pad_mode_from_settings_string("HYBRID", 2), 1);
  EXPECT_EQ(pad_mode_from_settings_string("digital", 1), 2);
  EXPECT_EQ(pad_mode_from_settings_string("", 2), 2);
  EXPECT_STREQ(pad_mode_to_string(2), "digital");
  EXPECT_STREQ(pad_mode_to_string(1), "analog");
  EXPECT_STREQ(pad_mode_to_string(0), "analog");
  try {
    pad_mode_from_string("HYBRID", 1);
    ADD_FAILURE() << "hybrid accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
                 "game.toml value. Use \"analog\" or \"digital\" here.");
  }
}
