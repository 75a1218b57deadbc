// The demo's description and its disc as the build leaves them: the game.toml files it writes name the title, its
// executable and its disc; the disc identifies as a console disc whose boot serial is the title's id, and holds
// SYSTEM.CNF, the executable the title module was generated from and the texture.
#include <gtest/gtest.h>

#include "config/game_config.h"
#include "demo_fixture.h"
#include "disc/disc_identity.h"
#include "disc/iso_reader.h"

using namespace demo_test;

// The descriptions the build writes name its own executable and disc, so they resolve wherever the checkout and the
// build folder lie: the demo's, which scripts and tests hand to --game, and the one beside the program when the
// demo is its title, which a run without --game finds.
TEST(DemoDisc, GameTomlNamesTheTitleItsExecutableAndItsDisc) {
  std::vector<fs::path> configs = {TOVRIK_DEMO_TOML};
#ifdef TOVRIK_PROGRAM_GAME_TOML
  configs.push_back(TOVRIK_PROGRAM_GAME_TOML);
#endif
  for (const fs::path& toml : configs) {
    SCOPED_TRACE(toml.string());
    const TovrikV4::GameConfig cfg = TovrikV4::load_game_config(toml);
    EXPECT_EQ(cfg.name, "Tovrik demo");
    EXPECT_EQ(cfg.id, "TVRK-00001");
    EXPECT_TRUE(fs::equivalent(cfg.exe_path, demo_exe())) << cfg.exe_path;
    ASSERT_EQ(cfg.discs.size(), 1u);
    EXPECT_TRUE(fs::equivalent(cfg.discs[0], TOVRIK_DEMO_CUE)) << cfg.discs[0];
    EXPECT_EQ(cfg.recompiler_seeds, demo_source() / "title.json");
    std::vector<uint8_t> h = read_file(demo_exe());
    ASSERT_GE(h.size(), 0x20u);
    auto le32 = [&](size_t at) { return uint32_t(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | uint32_t(h[at + 3]) << 24); };
    EXPECT_EQ(cfg.load_address, le32(0x18)) << "the layout comes from the executable's header";
    EXPECT_EQ(cfg.entry_pc, le32(0x10));
  }
}

TEST(DemoDisc, DiscIdentifiesWithTheTitlesSerialAndHoldsItsFiles) {
  const TovrikV4::GameConfig cfg = TovrikV4::load_game_config(TOVRIK_DEMO_TOML);
  const fs::path cue = TOVRIK_DEMO_CUE;
  const TovrikV4::DiscIdentity id = TovrikV4::identify_disc(cue, cfg.id, 0, false, false, nullptr);
  EXPECT_TRUE(id.readable) << id.error;
  EXPECT_TRUE(id.is_ps1_disc) << id.error;
  EXPECT_EQ(id.boot_serial, "TVRK-00001");
  EXPECT_EQ(id.boot_serial, cfg.id);
  EXPECT_TRUE(id.serial_matches);
  EXPECT_TRUE(id.mounted_via_cue);
  EXPECT_EQ(id.track_count, 1);
  EXPECT_EQ(id.volume_id, "TOVRIK_DEMO");

  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(cue.string()));
  const struct {
    const char* path;
    fs::path source;
  } files[] = {{"SYSTEM.CNF", demo_source() / "SYSTEM.CNF"},
               {"TVRK_000.01", demo_exe()},
               {"DATA/TEX.BIN", demo_source() / "data" / "TEX.BIN"}};
  for (const auto& f : files) {
    std::vector<uint8_t> want = read_file(f.source), got(want.size() + 1);
    ASSERT_FALSE(want.empty()) << f.source;
    EXPECT_EQ(r.ReadFile(f.path, got.data(), got.size()), want.size()) << f.path;
    got.resize(want.size());
    EXPECT_EQ(got, want) << f.path;
  }
  std::vector<uint8_t> cnf = read_file(demo_source() / "SYSTEM.CNF");
  const std::string text(cnf.begin(), cnf.end());
  for (const char* line : {"BOOT = cdrom:\\TVRK_000.01;1\r\n", "TCB = ", "EVENT = ", "STACK = "})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}
