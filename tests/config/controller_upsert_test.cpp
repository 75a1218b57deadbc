// The game.toml [controller] key edit: where the line goes, what it replaces, line ends, and the files it refuses
// to touch. Every edited text must still load as TOML with the new value.
#include "config/settings_writer.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>
#include <toml.hpp>

#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using TovrikV4::upsert_game_toml_controller_bool;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(ControllerUpsert, PlacesReplacesAndNormalisesLines) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    bool value;
    std::string want;
  };
  const Case cases[] = {
      {"no table, no final newline", "[game]\nname = \"x\"", true,
       "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
      {"no table, final newline", "a = 1\n", false, "a = 1\n\n[controller]\nmultitap_analog = false\n"},
      {"empty file", "", true, "\n[controller]\nmultitap_analog = true\n"},
      {"missing file", std::nullopt, true, "\n[controller]\nmultitap_analog = true\n"},
      {"line with a comment and no blanks replaced whole",
       "[controller]\n  multitap_analog=false # title default\nmultitap = true\n", true,
       "[controller]\nmultitap_analog = true\nmultitap = true\n"},
      {"commented key left alone, line after the comment",
       "[controller]\ndeadzone = 10\n# multitap_analog = false\n\n[video]\nbloom = 1\n", true,
       "[controller]\ndeadzone = 10\n# multitap_analog = false\nmultitap_analog = true\n\n[video]\nbloom = 1\n"},
      {"empty table gets the line right after its header", "[controller]\n\n\n[audio]\nbuffer_ms = 90\n", false,
       "[controller]\nmultitap_analog = false\n\n\n[audio]\nbuffer_ms = 90\n"},
      {"CR LF read back as LF", "[game]\r\nname = \"x\"\r\n[controller]\r\nmultitap = true\r\n", true,
       "[game]\nname = \"x\"\n[controller]\nmultitap = true\nmultitap_analog = true\n"},
      {"header with blanks and a comment, key with blanks before '='",
       "[ controller ] # pads\n\tmultitap_analog \t= true\n", false, "[ controller ] # pads\nmultitap_analog = false\n"},
      {"longer key with the same prefix is another key", "[controller]\nmultitap_analog_hint = true\n", true,
       "[controller]\nmultitap_analog_hint = true\nmultitap_analog = true\n"},
      {"sub-table and array header are other tables",
       "[controller.extra]\nmultitap_analog = true\n[[controllers]]\nx = 1\n", false,
       "[controller.extra]\nmultitap_analog = true\n[[controllers]]\nx = 1\n\n[controller]\nmultitap_analog = false\n"},
      {"section without final newline keeps it so", "[controller]\nmultitap_analog = false", true,
       "[controller]\nmultitap_analog = true"},
      {"first matching line only", "[controller]\nmultitap_analog = false\n[other]\nmultitap_analog = false\n", true,
       "[controller]\nmultitap_analog = true\n[other]\nmultitap_analog = false\n"},
  };
  for (const Case& c : cases) {
    const fs::path p = tovrik_test_dir() / "game.toml";
    if (c.before) std::ofstream(p, std::ios::binary) << *c.before;
    std::string err;
    ASSERT_TRUE(upsert_game_toml_controller_bool(p, "multitap_analog", c.value, &err)) << c.name << ": " << err;
    const std::string after = read_file(p);
    EXPECT_EQ(after, c.want) << c.name;
    try {
      std::istringstream in(after);
      const toml::value doc = toml::parse(in, "game.toml");
      EXPECT_EQ(toml::find<bool>(doc, "controller", "multitap_analog"), c.value) << c.name;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": the edited file no longer loads: " << e.what();
    }
  }
}

TEST(ControllerUpsert, RefusesWithoutTouchingTheFile) {
  const fs::path dir = tovrik_test_dir();
  const fs::path p = dir / "game.toml";
  std::ofstream(p, std::ios::binary) << "[game]\nname = \"x\"\n";
  EXPECT_FALSE(upsert_game_toml_controller_bool(p, nullptr, true));
  EXPECT_FALSE(upsert_game_toml_controller_bool(p, "", true));
  EXPECT_FALSE(upsert_game_toml_controller_bool(p, "bad key\n[x]", true));
  EXPECT_EQ(read_file(p), "[game]\nname = \"x\"\n");

  // A game.toml that exists but cannot be read is never replaced by the bare table.
  fs::create_directories(dir / "unreadable" / "game.toml");
  std::string err;
  EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "unreadable" / "game.toml", "multitap_analog", true, &err));
  EXPECT_FALSE(err.empty());
  EXPECT_TRUE(fs::is_directory(dir / "unreadable" / "game.toml"));
}

// Forms of the table or key that a line edit cannot change safely: each was once edited into a file that no
// longer loaded or left the key unset. Now the edit refuses, says why, and leaves the file byte for byte.
TEST(ControllerUpsert, RefusesFormsItCannotEditSafely) {
  struct Case {
    const char* name;
    std::string before;
  };
  const Case cases[] = {
      {"quoted header", "[ \"controller\" ]\np1_analog = false\n"},
      {"literal-quoted header", "['controller']\nmultitap = true\n"},
      {"quoted key", "[controller]\n\"p1_analog\" = false\n"},
      {"inline table", "controller = { p1_analog = false }\n"},
      {"dotted key at the root", "controller.p1_analog = false\n"},
      {"the key as a dotted table", "[controller]\np1_analog.x = 1\n"},
      {"the key as a sub-table", "[controller.p1_analog]\nx = 1\n"},
      {"array of tables", "[[controller]]\np1_analog = false\n"},
      {"a file that does not load", "[controller\np1_analog = false\n"},
      {"a file that is not UTF-8", "[controller]\nname = '\xff'\n"},
  };
  const fs::path p = tovrik_test_dir() / "game.toml";
  for (const Case& c : cases) {
    std::ofstream(p, std::ios::binary) << c.before;
    std::string err;
    EXPECT_FALSE(upsert_game_toml_controller_bool(p, "p1_analog", true, &err)) << c.name;
    EXPECT_FALSE(err.empty()) << c.name;
    EXPECT_EQ(read_file(p), c.before) << c.name;
  }
}

// Only lines that begin outside multi-line strings and values are headers or key lines: text inside a string is
// never edited, and a value that spans lines is kept whole (or replaced whole when it is the key's).
TEST(ControllerUpsert, EditsOnlyLinesTomlReadsAsHeadersAndKeys) {
  struct Case {
    const char* name;
    std::string before, want;
  };
  const Case cases[] = {
      {"multi-line nested array in the table", "[controller]\nmap = [\n  [1, 2],\n  [3],\n]\n[video]\nx = 1\n",
       "[controller]\nmap = [\n  [1, 2],\n  [3],\n]\np1_analog = true\n[video]\nx = 1\n"},
      {"[controller] inside a multi-line string", "notes = \"\"\"\n[controller]\np1_analog = false\n\"\"\"\n",
       "notes = \"\"\"\n[controller]\np1_analog = false\n\"\"\"\n\n[controller]\np1_analog = true\n"},
      {"the key inside a literal multi-line string of the table",
       "[controller]\ns = '''\np1_analog = false\n'''\n# end\n",
       "[controller]\ns = '''\np1_analog = false\n'''\n# end\np1_analog = true\n"},
      {"the key's own value spans lines", "[controller]\np1_analog = [\n  1,\n] # old\nmultitap = true\n",
       "[controller]\np1_analog = true\nmultitap = true\n"},
      {"brackets inside strings and comments", "[controller]\ns = \"[x\" # [\n", "[controller]\ns = \"[x\" # [\np1_analog = true\n"},
  };
  const fs::path p = tovrik_test_dir() / "game.toml";
  for (const Case& c : cases) {
    std::ofstream(p, std::ios::binary) << c.before;
    std::string err;
    ASSERT_TRUE(upsert_game_toml_controller_bool(p, "p1_analog", true, &err)) << c.name << ": " << err;
    EXPECT_EQ(read_file(p), c.want) << c.name;
  }
}
