// game_options.toml: the option cells, their refusals, and the files that give no options at all.
#include "config/game_options.h"
#include "game_toml_fixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace TovrikV4;

namespace {

struct Outcome {
  GameOptions options;
  std::string error;
  bool library_error = false;
};

Outcome load_options(const fs::path& dir, const std::string& text) {
  tovrik_test::write_text(dir / "game_options.toml", text);
  Outcome out;
  try {
    out.options = load_game_options(dir / "game_options.toml");
  } catch (const toml::exception& e) {
    out.error = e.what();
    out.library_error = true;
  } catch (const std::out_of_range& e) {
    out.error = e.what();
    out.library_error = true;
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

const char* const kOpt = "[[option]]\nname = \"speed\"\naddr = \"0x800F0000\"\n";

}  // namespace

TEST(GameOptions, Refusals) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // empty: a library error is wanted
  } cases[] = {
      {"size 4", std::string(kOpt) + "size = 4\n", "game_options [[option]] 'speed' size must be 1 or 2: 4"},
      {"size wrapping to 1", std::string(kOpt) + "size = 4294967297\n",
       "game_options [[option]] 'speed' size must be 1 or 2: 4294967297"},
      {"max -1 without min", std::string(kOpt) + "size = 1\nmax = -1\n", "game_options 'speed' max (-1) < min (0)"},
      {"max beyond 32 bits", std::string(kOpt) + "size = 2\nmax = 2147483648\n",
       "game_options 'speed' max (2147483648) does not fit a signed 32-bit value"},
      {"min beyond 32 bits", std::string(kOpt) + "size = 2\nmin = -2147483649\nmax = 0\n",
       "game_options 'speed' min (-2147483649) does not fit a signed 32-bit value"},
      {"addr not hex", "[[option]]\nname = \"speed\"\naddr = \"zz\"\nsize = 1\n",
       "config field 'game_options [[option]] 'speed' addr': expected hex string, got 'zz' (no hexadecimal digits "
       "to convert)"},
      {"init pc not hex", std::string(kOpt) + "size = 1\ninit_store_pc = \"x\"\n",
       "config field 'game_options 'speed' init_store_pc': expected hex string, got 'x' (no hexadecimal digits to "
       "convert)"},
      {"no size", kOpt, ""},
      {"option that is no array", "option = 1\n", ""},
      {"syntax error", "[[option]\n", ""},
  };
  const fs::path dir = tovrik_test_dir();
  for (const Case& c : cases) {
    const Outcome out = load_options(dir, c.text);
    EXPECT_TRUE(out.options.options.empty()) << c.name;
    if (c.want.empty())
      EXPECT_TRUE(out.library_error) << c.name << ": " << out.error;
    else
      EXPECT_EQ(out.error, c.want) << c.name;
  }
}

TEST(GameOptions, OptionsInFileOrder) {
  const fs::path dir = tovrik_test_dir();
  const Outcome out = load_options(dir, std::string(kOpt) + "size = 2\nmax = 5\ninit_store_pc = \"0x80012340\"\n"
                                         "[[option]]\nname = \"lang\"\naddr = \"0x800F0004\"\nsize = 1\nmin = -3\n"
                                         "[[option]]\nname = \"vol\"\naddr = \"0x800F0008\"\nsize = 1\nmin = -2147483648\n"
                                         "max = 2147483647\nextra = true\n[other]\nx = 1\n");
  ASSERT_TRUE(out.error.empty()) << out.error;
  const auto& o = out.options.options;
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].name, "speed");
  EXPECT_EQ(o[0].addr, 0x800F0000u);
  EXPECT_EQ(o[0].size, 2);
  EXPECT_EQ(o[0].init_store_pc, 0x80012340u);
  EXPECT_TRUE(o[0].has_range);
  EXPECT_EQ(o[0].min, 0) << "max without min ranges from 0";
  EXPECT_EQ(o[0].max, 5);
  EXPECT_FALSE(o[1].has_range) << "min without max is ignored";
  EXPECT_EQ(o[1].min, 0);
  EXPECT_EQ(o[2].min, INT32_MIN);
  EXPECT_EQ(o[2].max, INT32_MAX);

  EXPECT_TRUE(load_game_options(dir / "missing.toml").options.empty());
  EXPECT_TRUE(load_game_options("").options.empty());
  EXPECT_TRUE(load_options(dir, "[something]\nelse = 1\n").options.options.empty());
}
