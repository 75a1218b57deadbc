// The TOML pre-check every loader runs before the library: which texts pass, where bad UTF-8 is reported, how
// nesting is counted, and how each loader reports a refused file in its own documented way. The inputs are the
// ones that made the library read out of bounds, throw an unexpected kind or overflow the stack.
#include "config/bios_profile.h"
#include "config/game_options.h"
#include "config/toml_precheck.h"
#include "config/user_settings.h"
#include "game_toml_fixture.h"
#include "load_capture.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using TovrikV4::toml_precheck;

namespace {

// Appends s to an empty string n times, so n of 0 gives an empty string. The three builders below
// make their deep inputs from it.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Opens and closes the same number of brackets, so the text is well-formed and depth alone can get
// it refused: depth 2 gives a = [[]].
std::string nested_arrays(size_t depth) { return "a = " + repeat("[", depth) + repeat("]", depth) + "\n"; }
// The innermost table holds the value 1, so depth 2 gives a = {b={b=1}}.
std::string nested_tables(size_t depth) { return "a = " + repeat("{b=", depth) + "1" + repeat("}", depth) + "\n"; }
// The first part is written on its own, so 3 parts give a.a.a = 1. parts must be at least 1: the
// subtraction is unsigned and would wrap at 0.
std::string dotted_key(size_t parts) { return "a" + repeat(".a", parts - 1) + " = 1\n"; }

// Binary mode keeps the bytes as given. The temporary stream closes at the end of the statement,
// so a loader called next reads the complete file.
void write_bytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

}  // namespace

TEST(TomlPrecheck, PassesRealFilesAndRefusesBadBytesAndDeepNesting) {
  struct Case {
    const char* name;
    std::string text;
    const char* why;  // null: passes
  };
  // Byte positions count from 0 and name the start of the bad sequence: a = ' fills bytes 0 to 4,
  // so the byte after it is 5, and the cut E2 82 is reported at 8, where it begins. Header and key
  // parts add up: 40 header parts and 31 key parts make 71, past 64 although neither is so alone.
  const Case cases[] = {
      {"empty", "", nullptr},
      {"a settings file", "[video]\nrenderer = \"opengl\"\nfov_scale = 1.5 # wide\n[controller]\np1_device = \"pad\"\n",
       nullptr},
      {"UTF-8 text, BOM and four-byte characters", "\xEF\xBB\xBFname = \"Gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xAE\"\n", nullptr},
      {"brackets and dots inside strings and comments do not count",
       "s = \"" + repeat("[{.", 100) + "\"\nt = '" + repeat("[", 100) + "'\n# " + repeat("[", 100) +
           "\nm = \"\"\"\n" + repeat("[", 100) + "\n\"\"\"\nl = '''" + repeat("{", 100) + "'''\n",
       nullptr},
      {"floats and dates after '=' are no dotted keys", "a = 1.5\nb = [1.5, 2.5]\nc = {d = 1.5}\nt = 1979-05-27T07:32:00.999Z\n",
       nullptr},
      {"64 levels of arrays", nested_arrays(64), nullptr},
      {"65 levels of arrays", nested_arrays(65), "nested deeper than 64 levels"},
      {"3440 levels of arrays (7 KB)", nested_arrays(3440), "nested deeper than 64 levels"},
      {"deep inline tables", nested_tables(2000), "nested deeper than 64 levels"},
      {"a key of 100000 dotted parts", dotted_key(100000), "nested deeper than 64 levels"},
      {"a header of 100 dotted parts", "[" + repeat("a.", 99) + "a]\nx = 1\n", "nested deeper than 64 levels"},
      {"a header's depth counts for its keys", "[" + repeat("a.", 39) + "a]\nx" + repeat(".x", 30) + " = 1\n",
       "nested deeper than 64 levels"},
      {"an unclosed string does not hide brackets", "a = \"x\nb = " + repeat("[", 70) + "\n",
       "nested deeper than 64 levels"},
      {"invalid byte in a literal string", "\x27\xff\x27", "not valid UTF-8 at byte 1"},
      {"stray continuation byte", "a = '\xa2'", "not valid UTF-8 at byte 5"},
      {"overlong encoding", "a = \"\xC0\xAF\"", "not valid UTF-8 at byte 5"},
      {"UTF-16 surrogate", "a = \"\xED\xA0\x80\"", "not valid UTF-8 at byte 5"},
      {"above U+10FFFF", "a = \"\xF4\x90\x80\x80\"", "not valid UTF-8 at byte 5"},
      {"truncated sequence at the end", "a = 1 # \xE2\x82", "not valid UTF-8 at byte 8"},
  };
  for (const Case& c : cases) {
    std::string why;
    const bool ok = toml_precheck(c.text, &why);
    // The reason is streamed into the message, so a text refused by mistake shows why. The exact
    // wording is compared below for refused texts alone.
    EXPECT_EQ(ok, c.why == nullptr) << c.name << ": " << why;
    if (c.why) EXPECT_EQ(why, c.why) << c.name;
  }
  EXPECT_FALSE(toml_precheck("\xff", nullptr)) << "the reason is optional";
}

TEST(TomlPrecheck, EveryLoaderReportsARefusedFileInItsDocumentedWay) {
  const fs::path dir = tovrik_test_dir();
  fs::create_directories(dir / "licenses");
  std::ofstream(dir / "licenses" / "tovrik-LICENSE") << "x";
  struct Input {
    const char* name;
    std::string bytes;
    const char* why;
  };
  const Input inputs[] = {
      {"invalid UTF-8 in a literal string", "\x27\xff\x27", "not valid UTF-8 at byte 1"},
      {"the 8-byte file that made the library throw std::length_error", "a = '\xa2'", "not valid UTF-8 at byte 5"},
      {"invalid UTF-8 in a multi-line literal string", "a = '''\xff'''", "not valid UTF-8 at byte 7"},
      {"arrays 3440 levels deep", nested_arrays(3440), "nested deeper than 64 levels"},
      {"inline tables 2000 levels deep", nested_tables(2000), "nested deeper than 64 levels"},
      {"a dotted key 100000 parts deep", dotted_key(100000), "nested deeper than 64 levels"},
  };
  // The same four files are overwritten for each input, so one set of bytes goes through four
  // loaders and the reports can be compared.
  for (const Input& in : inputs) {
    const fs::path game = dir / "game.toml", bios = dir / "bios.toml", settings = dir / "settings.toml",
                   options = dir / "game_options.toml";
    for (const fs::path& p : {game, bios, settings, options}) write_bytes(p, in.bytes);

    std::string error;
    bool library = false;
    EXPECT_FALSE(tovrik_test::run_capturing([&] { TovrikV4::load_game_config(game); }, error, library)) << in.name;
    EXPECT_FALSE(library) << in.name;
    // The game and BIOS loaders put a prefix and the path before the reason of the pre-check,
    // which must arrive unchanged.
    EXPECT_EQ(error, "TOML syntax error in " + game.string() + ": " + in.why) << in.name;

    // Cleared so that a message left by the loader before cannot stand in for one that this loader
    // did not give.
    error.clear();
    EXPECT_FALSE(tovrik_test::run_capturing([&] { TovrikV4::load_bios_config(bios); }, error, library)) << in.name;
    EXPECT_EQ(error, "TOML syntax error in " + bios.string() + ": " + in.why) << in.name;

    error.clear();
    EXPECT_FALSE(tovrik_test::run_capturing([&] { TovrikV4::load_game_options(options); }, error, library))
        << in.name;
    // The options loader names the path and the reason without the prefix of the other two.
    EXPECT_EQ(error, options.string() + ": " + in.why) << in.name;

    // Called without run_capturing, because this loader reports through the record: an exception
    // here would fail the test.
    const TovrikV4::UserSettings u = TovrikV4::load_user_settings(settings);
    EXPECT_TRUE(u.parse_failed) << in.name << ": set aside like a syntax error, never thrown";
  }
}
