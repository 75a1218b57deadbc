// game_options.toml: options in file order, ranges, the refusals with their messages, and the files that give
// no options without an error.
#include "config/game_options.h"
#include "load_capture.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>
#include <toml.hpp>

#include <fstream>

namespace fs = std::filesystem;
using TovrikV4::GameOptions;
using TovrikV4::load_game_options;

namespace {

// When the loader throws, options keeps its default empty list and error holds the message.
// library_error separates failures raised by a library, whose wording is not compared, from
// refusals worded by the loader.
struct Outcome {
  GameOptions options;
  std::string error;
  bool library_error = false;
};

// Each call overwrites the same game_options.toml, so a case is loaded from its own text alone,
// and calls sharing a directory must run one after another.
Outcome load_text(const std::string& text) {
  const fs::path p = tovrik_test_dir() / "game_options.toml";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the loader opens it. A named stream would still hold the text in its buffer during the
  // load.
  std::ofstream(p, std::ios::binary) << text;
  Outcome out;
  // The assignment in the lambda happens after load_game_options has returned, so a throw leaves
  // out.options empty, which Refusals checks.
  tovrik_test::run_capturing([&] { out.options = load_game_options(p); }, out.error, out.library_error);
  return out;
}

// Stops right after "size = ", so the caller must supply the value and a newline first and can
// then add more keys to the same entry.
const char* const kOpt = "[[option]]\nname = \"speed\"\naddr = \"0x800A0000\"\nsize = ";

}  // namespace

TEST(GameOptions, OptionsInFileOrderWithRanges) {
  auto out = load_text(std::string(kOpt) + "1\ninit_store_pc = \"0x80012340\"\nmax = 5\n" +
                       "[[option]]\nname = \"volume\"\naddr = \"800A0002\"\nsize = 2\nmin = -3\n" +
                       "[[option]]\nname = \"bright\"\naddr = \"0x800A0004\"\nsize = 2\nmin = -2147483648\n"
                       "max = 2147483647\nextra = \"ignored\"\n[other]\nx = 1\n");
  ASSERT_EQ(out.error, "");
  const auto& o = out.options.options;
  // Fatal on a mismatch, because the lines below index o[0] to o[2].
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].name, "speed");
  EXPECT_EQ(o[0].addr, 0x800A0000u);
  EXPECT_EQ(o[0].size, 1);
  EXPECT_EQ(o[0].init_store_pc, 0x80012340u);
  EXPECT_TRUE(o[0].has_range);
  EXPECT_EQ(o[0].min, 0);  // max without min: the range starts at 0
  EXPECT_EQ(o[0].max, 5);
  EXPECT_EQ(o[1].name, "volume");
  EXPECT_FALSE(o[1].has_range);  // min without max is ignored
  EXPECT_EQ(o[1].min, 0);
  EXPECT_EQ(o[1].init_store_pc, 0u);
  EXPECT_TRUE(o[2].has_range);
  EXPECT_EQ(o[2].min, INT32_MIN);
  EXPECT_EQ(o[2].max, INT32_MAX);
}

TEST(GameOptions, FilesWithoutOptions) {
  // Neither call goes through the capture, so an exception from the loader would fail the test by
  // itself.
  EXPECT_TRUE(load_game_options("").options.empty());
  EXPECT_TRUE(load_game_options(tovrik_test_dir() / "missing.toml").options.empty());
  auto no_list = load_text("[something]\nx = 1\n");
  EXPECT_EQ(no_list.error, "");
  EXPECT_TRUE(no_list.options.options.empty());
}

TEST(GameOptions, Refusals) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // exact message; empty when a library error is expected
  };
  // 2147483648 is INT32_MAX + 1 and -2147483649 is INT32_MIN - 1. Both appear unwrapped in the
  // messages, so the range check must come before narrowing to 32 bits. A max without min is
  // compared with 0, which is why -1 is refused.
  const Case cases[] = {
      {"size 4", std::string(kOpt) + "4\n", "game_options [[option]] 'speed' size must be 1 or 2: 4"},
      {"size 0", std::string(kOpt) + "0\n", "game_options [[option]] 'speed' size must be 1 or 2: 0"},
      {"max -1 without min", std::string(kOpt) + "1\nmax = -1\n", "game_options 'speed' max (-1) < min (0)"},
      {"max below min", std::string(kOpt) + "1\nmin = 5\nmax = 4\n", "game_options 'speed' max (4) < min (5)"},
      {"max beyond 32 bits", std::string(kOpt) + "1\nmax = 2147483648\n",
       "game_options 'speed' max out of range (-2147483648..2147483647): 2147483648"},
      {"min beyond 32 bits", std::string(kOpt) + "1\nmin = -2147483649\nmax = 0\n",
       "game_options 'speed' min out of range (-2147483648..2147483647): -2147483649"},
      {"addr not hex", "[[option]]\nname = \"n\"\naddr = \"zz\"\nsize = 1\n",
       "config field 'game_options [[option]] 'n' addr': expected hex string, got 'zz' (no hexadecimal digits to "
       "convert)"},
      {"init pc not hex", std::string(kOpt) + "1\ninit_store_pc = \"\"\n",
       "config field 'game_options 'speed' init_store_pc': expected hex string, got '' (no hexadecimal digits to "
       "convert)"},
      {"no size", "[[option]]\nname = \"n\"\naddr = \"0x1\"\n", ""},
      {"no name", "[[option]]\naddr = \"0x1\"\nsize = 1\n", ""},
      {"addr as integer", "[[option]]\nname = \"n\"\naddr = 1\nsize = 1\n", ""},
      {"option not an array", "option = 3\n", ""},
      {"syntax error", "[[option]\n", ""},
  };
  for (const Case& c : cases) {
    auto out = load_text(c.text);
    EXPECT_TRUE(out.options.options.empty()) << c.name;
    if (c.want.empty()) {
      EXPECT_TRUE(out.library_error) << c.name << ": " << out.error;
    } else {
      EXPECT_FALSE(out.library_error) << c.name;
      EXPECT_EQ(out.error, c.want) << c.name;
    }
  }
}
