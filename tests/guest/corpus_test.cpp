// The differential corpus as a player runs it: each program of tests/guest/programs/corpus_* compiled into a
// tovrik-game of its own as the title, run with "--exe PROGRAM --kernel --vram-dump" compiled and with
// --interpret: the same TTY, the same ending and v0, byte-equal VRAM dumps (which show a picture, not one
// colour), the compiled run's title code native. Code the title's compiled code has no entry for runs interpreted
// in the compiled run. kernel_fatal_tty's jump to an address with no code stops both runs with the
// unresolved-dispatch report, after its TTY line.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/plat_process.h"
#include "support/test_tmp.h"

namespace {

namespace fs = std::filesystem;

struct GameRun {
  uint32_t status = PLAT_EXIT_CANNOT_START;
  std::string tty;      // the program's TTY, as standard output carries it
  std::string summary;  // "exit=..."
  std::string all;
};

GameRun run(const std::string& title, const fs::path& png, bool interpret) {
  std::vector<std::string> argv = {std::string(TOVRIK_GAMES_DIR) + "/tovrik-game-" + title, "--exe",
                                   std::string(TOVRIK_GUEST_DIR) + "/" + title + ".exe", "--kernel", "--vram-dump",
                                   png.string()};
  if (interpret) argv.push_back("--interpret");
  GameRun r;
  PlatSpawnOptions opt;
  opt.cwd = png.parent_path();  // the test's scratch folder: a fatal stop's report and dumps land there
  const PlatRunResult res = plat_run(argv, opt, [&](std::string_view l) {
    const std::string line(l);
    r.all += line + "\n";
    if (line.rfind("exit=", 0) == 0)
      r.summary = line;
    else if (line.rfind("tovrik: ", 0) != 0 && line.rfind("tty: ", 0) != 0 && line.rfind("FATAL: ", 0) != 0 &&
             line.rfind("(recompiler", 0) != 0 && !line.empty())
      r.tty += line + "\n";
  }, nullptr, 120000);
  r.status = res.timed_out ? PLAT_EXIT_CANNOT_START : res.exit_code;
  return r;
}

std::vector<uint8_t> bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The number of distinct pixel values of an RGB PNG (0 when it cannot be read).
size_t distinct_pixels(const fs::path& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return 0;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, px.data(), 0, nullptr);
  png_image_free(&image);
  if (!ok) return 0;
  std::vector<uint32_t> seen;
  for (size_t i = 0; i + 2 < px.size() && seen.size() < 16; i += 3) {
    const uint32_t v = uint32_t(px[i]) | uint32_t(px[i + 1]) << 8 | uint32_t(px[i + 2]) << 16;
    bool known = false;
    for (uint32_t s : seen) known = known || s == v;
    if (!known) seen.push_back(v);
  }
  return seen.size();
}

// The summary up to its counts: how the run ended and v0.
std::string ending(const std::string& summary) { return summary.substr(0, summary.find(" cycles=")); }

class Corpus : public ::testing::TestWithParam<const char*> {};

TEST_P(Corpus, CompiledAndInterpretedShowTheSameTtyAndVram) {
  const std::string title = GetParam();
  const fs::path dir = tovrik_test_dir();
  const fs::path cpng = dir / "compiled.png", ipng = dir / "interpreted.png";
  const GameRun c = run(title, cpng, false), i = run(title, ipng, true);
  EXPECT_EQ(c.status, 0u) << c.all;
  EXPECT_EQ(i.status, 0u) << i.all;
  EXPECT_EQ(ending(c.summary), "exit=returned v0=0x00000000") << c.all;
  EXPECT_EQ(ending(i.summary), ending(c.summary));
  EXPECT_NE(c.summary.find(" code=compiled"), std::string::npos) << c.summary;
  EXPECT_EQ(c.summary.find(" compiled_dispatches=0 "), std::string::npos) << "the title ran natively: " << c.summary;
  EXPECT_NE(i.summary.find(" code=interpreted"), std::string::npos) << i.summary;
  EXPECT_NE(c.tty.find("the end\n"), std::string::npos) << c.all;
  EXPECT_EQ(i.tty, c.tty);
  EXPECT_GT(distinct_pixels(cpng), 2u) << "the program drew a picture";
  EXPECT_TRUE(bytes(cpng) == bytes(ipng)) << "the VRAM dumps differ";
}

INSTANTIATE_TEST_SUITE_P(Programs, Corpus,
                         ::testing::Values("corpus_ot", "corpus_gte", "corpus_clib", "corpus_selfmod",
                                           "corpus_sprites", "corpus_untranslated"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// Where the title's compiled code has no entry (a return onto a word the code generator does not translate, a call
// into a routine where no block starts), the compiled run goes on interpreted there and back to native code: what
// the console computes, and only those few instructions interpreted.
TEST(CorpusUntranslated, CodeWithoutACompiledEntryRunsInterpretedAndComesBack) {
  const fs::path dir = tovrik_test_dir();
  const GameRun c = run("corpus_untranslated", dir / "c.png", false);
  EXPECT_EQ(c.tty, "a return onto an untranslated word: 3\na COP0 operation with no function: 13\n"
                   "a call after it, inside the routine: 42\nthe end\n") << c.all;
  const size_t at = c.summary.find(" interpreted=");
  ASSERT_NE(at, std::string::npos) << c.all;
  const unsigned long n = std::stoul(c.summary.substr(at + 13));
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, 50u) << "back to native code at once";
}

TEST(CorpusFatal, AJumpToNoCodeStopsCompiledAndInterpretedAlike) {
  const fs::path dir = tovrik_test_dir();
  for (bool interpret : {false, true}) {
    SCOPED_TRACE(interpret ? "--interpret" : "compiled");
    const GameRun r = run("kernel_fatal_tty", dir / "fatal.png", interpret);
    EXPECT_EQ(r.status, 1u) << r.all;
    EXPECT_EQ(r.tty, "the line before the stop\n") << r.all;
    EXPECT_NE(r.all.find("FATAL: FAIL-FAST unknown dispatch: addr=0x1FA00000"), std::string::npos) << r.all;
    EXPECT_EQ(r.summary, "") << "no summary after a fatal stop";
  }
}

}  // namespace
