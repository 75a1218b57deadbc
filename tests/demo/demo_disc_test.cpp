// The demo's description and its disc as the build leaves them: game.toml names the title, its executable and its
// disc; the disc identifies as a console disc whose boot serial is the title's id, and holds SYSTEM.CNF, the
// executable the title module was generated from and the texture.
#include <gtest/gtest.h>

#include "config/game_config.h"
#include "demo_fixture.h"
#include "disc/disc_identity.h"
#include "disc/iso_reader.h"

using namespace demo_test;

TEST(DemoDisc, GameTomlNamesTheTitleItsExecutableAndItsDisc) {
  const TovrikV4::GameConfig cfg = TovrikV4::load_game_config(demo_source() / "game.toml");
  EXPECT_EQ(cfg.name, "Tovrik demo");
  EXPECT_EQ(cfg.id, "TVRK-00001");
  EXPECT_EQ(cfg.project_root, fs::path(TOVRIK_SOURCE_DIR));
  EXPECT_EQ(cfg.exe_path, fs::path(TOVRIK_SOURCE_DIR) / "build" / "demo" / "TVRK_000.01");
  ASSERT_EQ(cfg.discs.size(), 1u);
  EXPECT_EQ(cfg.discs[0], fs::path(TOVRIK_SOURCE_DIR) / "build" / "demo" / "demo.cue");
  EXPECT_EQ(cfg.recompiler_seeds, demo_source() / "title.json");
  EXPECT_TRUE(fs::exists(cfg.recompiler_seeds));
  if (fs::exists(cfg.exe_path)) {  // the layout comes from the executable's header when it is built there
    std::vector<uint8_t> h = read_file(demo_exe());
    auto le32 = [&](size_t at) { return uint32_t(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | uint32_t(h[at + 3]) << 24); };
    EXPECT_EQ(cfg.load_address, le32(0x18));
    EXPECT_EQ(cfg.entry_pc, le32(0x10));
  }
}

TEST(DemoDisc, DiscIdentifiesWithTheTitlesSerialAndHoldsItsFiles) {
  const TovrikV4::GameConfig cfg = TovrikV4::load_game_config(demo_source() / "game.toml");
  const fs::path cue = fs::path(TOVRIK_DEMO_DIR) / "demo.cue";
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
