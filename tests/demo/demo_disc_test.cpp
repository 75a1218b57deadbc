// The demo's description and its disc as the build leaves them: the game.toml files it writes name the title, its
// executable and its disc, and the instructions of its vertical-blank wait and screen test for idle skip and the
// widescreen engine; the disc identifies as a console disc whose boot serial is the title's id, and holds
// SYSTEM.CNF, the executable the title module was generated from, the texture and the pictures; the movie's HD frame
// pack indexes the frames where the disc holds them.
#include <gtest/gtest.h>

#include <fstream>

#include "config/game_config.h"
#include "demo_fixture.h"
#include "disc/disc_identity.h"
#include "disc/iso_reader.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"
#include "demo_pose.h"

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
  EXPECT_EQ(id.track_count, 2) << "the data track and the music scene's CD-DA track";
  EXPECT_EQ(id.volume_id, "TOVRIK_DEMO");
  EXPECT_EQ(id.region, cfg.region) << "the licence region its system area carries, as its game.toml names it";

  PS1::ISOReader r;
  ASSERT_TRUE(r.Open(cue.string()));
  const struct {
    const char* path;
    fs::path source;
  } files[] = {{"SYSTEM.CNF", demo_source() / "SYSTEM.CNF"},
               {"TVRK_000.01", demo_exe()},
               {"DATA/TEX.BIN", demo_source() / "data" / "TEX.BIN"},
               {"DATA/FONT.BIN", demo_stage() / "DATA" / "FONT.BIN"},
               {"DATA/SPRITE.BIN", demo_stage() / "DATA" / "SPRITE.BIN"}};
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

// The sites game.toml names are the instructions it means in the built executable: the loads at the head of the
// vertical-blank wait's loop (its poll budget counted down in RAM), the ADDIU of the screen test's bias and its
// SLTIU against 320 + 16.
TEST(DemoDisc, GameTomlSitesNameTheDemosInstructions) {
  const TovrikV4::GameConfig cfg = TovrikV4::load_game_config(TOVRIK_DEMO_TOML);
  const std::vector<uint8_t> exe = read_file(demo_exe());
  ASSERT_GT(exe.size(), 0x800u);
  auto le32 = [&](size_t at) {
    return uint32_t(exe[at] | exe[at + 1] << 8 | exe[at + 2] << 16 | uint32_t(exe[at + 3]) << 24);
  };
  const uint32_t load = le32(0x18);
  auto word = [&](uint32_t addr) { return le32(0x800 + (addr - load)); };
  ASSERT_EQ(cfg.runtime.idle_skip_store_counter_sites.size(), 1u);
  ASSERT_TRUE(cfg.runtime.idle_skip);
  ASSERT_TRUE(cfg.runtime.idle_skip_store_counters);
  const uint32_t loop = cfg.runtime.idle_skip_store_counter_sites[0];
  ASSERT_EQ(cfg.ws_cull_bias_sites.size(), 1u);
  ASSERT_EQ(cfg.ws_cull_range_sites.size(), 1u);
  const struct {
    const char* name;
    uint32_t addr, opcode;
  } sites[] = {
      {"the wait's loop loads the vertical-blank count (LW)", loop, 0x23},
      {"then its budget (LW)", loop + 4, 0x23},
      {"the budget's store (SW)", loop + 16, 0x2B},
      {"the screen test's bias (ADDIU)", cfg.ws_cull_bias_sites[0], 0x09},
      {"the screen test's range (SLTIU)", cfg.ws_cull_range_sites[0], 0x0B},
  };
  for (const auto& s : sites) EXPECT_EQ(word(s.addr) >> 26, s.opcode) << s.name << std::hex << " at 0x" << s.addr;
  EXPECT_EQ(word(cfg.ws_cull_range_sites[0]) & 0xFFFFu, uint32_t(DEMO_SCREEN_W + 16)) << "the range's immediate";
  EXPECT_TRUE(cfg.ws_gte_game_mode);
}

// The movie's HD frame pack as the build writes it: its index is an FMVHD003 one for the 60 pictures on a 320 x 240
// display, its stream range is MOVIE.STR's on the disc, and each frame's LBA is, on the mastered image, the first
// picture sector of that frame (XA and empty sectors in between skipped), the sector before it another frame's.
TEST(DemoDisc, MovieHdPackIndexesEachFrameWhereTheDiscHoldsIt) {
  const std::vector<uint8_t> ix = read_file(fs::path(TOVRIK_DEMO_FMV_HD) / "MOVIE" / "index.bin");
  const std::vector<uint8_t> disc = read_file(fs::path(TOVRIK_DEMO_DIR) / "demo.bin");
  const std::vector<uint8_t> str = read_file(fs::path(TOVRIK_DEMO_DIR) / "media" / "MOVIE.STR");
  auto u32 = [](const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; };
  ASSERT_GE(ix.size(), 64u);
  ASSERT_EQ(std::string(ix.begin(), ix.begin() + 8), "FMVHD003");
  const uint32_t n = u32(&ix[8]), sw = u32(&ix[12]), sh = u32(&ix[16]);
  EXPECT_EQ(n, 60u);
  ASSERT_EQ(ix.size(), 64u + n * sw * sh + 4u * n);
  EXPECT_EQ(u32(&ix[40]), 320u);  // the display the region is centred on
  EXPECT_EQ(u32(&ix[44]), 240u);
  const uint32_t first = u32(&ix[56]), last = u32(&ix[60]);
  EXPECT_EQ(last - first + 1, str.size() / 2336);
  auto sector = [&](uint32_t lba) { return &disc[size_t(lba) * 2352]; };  // sync, header, subheader, data
  ASSERT_LE(size_t(last + 1) * 2352, disc.size());
  for (uint32_t f = 0; f < n; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const uint32_t lba = u32(&ix[64 + n * sw * sh + 4 * f]);
    ASSERT_GE(lba, first);
    ASSERT_LE(lba, last);
    const uint8_t* s = sector(lba);
    EXPECT_EQ(s[18] & 0x20, 0) << "a Form 1 picture sector";
    EXPECT_EQ(s[24] | s[25] << 8, 0x0160);
    EXPECT_EQ(s[28] | s[29] << 8, 0) << "the frame's first sector";
    EXPECT_EQ(u32(s + 32), f);
    if (f > 0) {
      const uint8_t* prev = sector(lba - 1);
      EXPECT_FALSE((prev[18] & 0x20) == 0 && (prev[24] | prev[25] << 8) == 0x0160 && u32(prev + 32) == f);
    }
  }
  EXPECT_EQ(u32(&ix[64 + n * sw * sh]), first) << "the stream opens with frame 0";
}

// The pack tool on bad input: pictures that are not the stream's frames fail with a line that says so, and the pack
// installed before is left as it was.
TEST(DemoDisc, MovieHdPackToolRefusesPicturesThatAreNotTheStreamsAndKeepsThePack) {
  const fs::path dir = tovrik_test_dir();
  const fs::path root = dir / "fmv_hd", pics = dir / "pics";
  fs::remove_all(root);
  fs::copy(TOVRIK_DEMO_FMV_HD, root, fs::copy_options::recursive);
  fs::create_directories(pics);
  fs::copy_file(fs::path(TOVRIK_DEMO_DIR) / "media" / "movie" / "000.png", pics / "000.png");
  const std::vector<uint8_t> index = read_file(root / "MOVIE" / "index.bin"), list = read_file(root / "liste.txt");
  std::string log;
  const PlatRunResult r =
      plat_run({TOVRIK_MEDIA, "fmv-hd", pics.string(), (fs::path(TOVRIK_DEMO_DIR) / "media" / "MOVIE.STR").string(),
                (fs::path(TOVRIK_DEMO_DIR) / "demo.bin").string(), root.string(), "MOVIE"},
               PlatSpawnOptions{}, [&](std::string_view l) { (log += l) += '\n'; }, nullptr, 60000);
  EXPECT_EQ(r.exit_code, 1u) << log;
  EXPECT_NE(log.find("60 frames"), std::string::npos) << log;
  EXPECT_EQ(read_file(root / "MOVIE" / "index.bin"), index);
  EXPECT_EQ(read_file(root / "liste.txt"), list);
  EXPECT_TRUE(fs::exists(root / "MOVIE" / "frames" / "000059.png"));
}

// The pack tool's swap: the new pack replaces an installed one whole; a failure once the new pack is in place (the
// list's temporary blocked by a folder of that name) puts the installed pack back, or none where there was none; a
// list that is not a file stops the run before anything is written. No run leaves MOVIE.tmp or MOVIE.old behind.
TEST(DemoDisc, MovieHdPackToolReplacesThePackWholeOrNotAtAll) {
  struct Case {
    const char* name;
    bool installed;
    const char* in_the_way;  // a folder made at this name under the pack root, or null
    uint32_t exit_code;
    const char* says;
  };
  const Case cases[] = {
      {"a new pack over an installed one", true, nullptr, 0, ""},
      {"a list write that fails over an installed pack", true, "liste.txt.tmp", 1, "liste.txt.tmp: cannot be written"},
      {"a list write that fails with no pack installed", false, "liste.txt.tmp", 1, "liste.txt.tmp: cannot be written"},
      {"a list that is a folder", true, "liste.txt", 1, "liste.txt: not a file"},
  };
  const fs::path root = tovrik_test_dir() / "fmv_hd", demo = TOVRIK_DEMO_DIR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    fs::create_directories(root);
    if (c.installed) {
      fs::copy(fs::path(TOVRIK_DEMO_FMV_HD) / "MOVIE", root / "MOVIE", fs::copy_options::recursive);
      std::ofstream(root / "MOVIE" / "installed-before") << "x";
    }
    if (c.in_the_way) fs::create_directories(root / c.in_the_way / "kept");
    std::string log;
    const PlatRunResult r = plat_run({TOVRIK_MEDIA, "fmv-hd", (demo / "media" / "movie").string(),
                                      (demo / "media" / "MOVIE.STR").string(), (demo / "demo.bin").string(),
                                      root.string(), "MOVIE"},
                                     PlatSpawnOptions{}, [&](std::string_view l) { (log += l) += '\n'; }, nullptr,
                                     120000);
    EXPECT_EQ(r.exit_code, c.exit_code) << log;
    EXPECT_NE(log.find(c.says), std::string::npos) << log;
    const bool kept = c.installed && c.exit_code != 0;
    EXPECT_EQ(fs::exists(root / "MOVIE" / "installed-before"), kept) << "the installed pack stays only on a failure";
    EXPECT_EQ(fs::exists(root / "MOVIE" / "frames" / "000059.png"), c.installed || c.exit_code == 0);
    EXPECT_FALSE(fs::exists(root / "MOVIE.tmp"));
    EXPECT_FALSE(fs::exists(root / "MOVIE.old"));
    if (c.exit_code == 0) {
      const fs::path built = fs::path(TOVRIK_DEMO_FMV_HD) / "MOVIE" / "index.bin";
      EXPECT_EQ(read_file(root / "MOVIE" / "index.bin"), read_file(built)) << "the new pack in place";
      EXPECT_EQ(read_file(root / "liste.txt"), std::vector<uint8_t>({'M', 'O', 'V', 'I', 'E', '\n'}));
    }
  }
}
