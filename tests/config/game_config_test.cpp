// game.toml loader: the file frame, the identity block, [netplay], the code-generation tables,
// [load_accel.vsync_query] and the top-level [widescreen] keys. One table of refusals, then the values read.
#include "game_toml_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>

namespace fs = std::filesystem;
using tovrik_test::GameToml;
using tovrik_test::load_text;
using tovrik_test::with_path;

namespace {

const std::string kGame = GameToml{}.game;
const std::string kRec = GameToml{}.recompiler;

struct RefusalCase {
  const char* name;
  std::string game;
  std::string recompiler;
  std::string tail;
  std::string want;  // exact message, "$P" standing for the file's path
};

std::string sites(int n, uint32_t base) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? ", \"0x" : "\"0x") + fmt::format("{:08X}", base + 4u * i) + "\"";
  return out + "]";
}

}  // namespace

TEST(GameConfigLoad, RefusalsCarryTheirExactMessage) {
  const std::string np_on = "[netplay]\nlocal_viewport = \"vertical_split\"\n";
  const std::string np_proj = np_on + "local_viewport_renderer = \"projection\"\n";
  const std::string vq4 =
      "[load_accel.vsync_query]\nfunc = \"0x80010000\"\ncounter_addr = \"0x1\"\ngpustat_ptr_addr = \"0x2\"\n"
      "timer1_ptr_addr = \"0x3\"\n";
  const std::string sxb = "[[widescreen.signed_x_bound]]\naddress = \"0x80012340\"\nexpected = ";
  const RefusalCase cases[] = {
      // identity block
      {"no [game] or [program]", "", kRec, "", "$P: missing [game] (or [program]) block"},
      {"neither exe nor rom", "name = \"x\"\n", kRec, "", "$P: [game] missing 'exe' or 'rom' field"},
      {"no load_address, unreadable EXE", "name = \"x\"\nexe = \"missing.exe\"\ntext_size = \"0x1000\"\n", kRec, "",
       "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
      {"no text_size, unreadable EXE", "name = \"x\"\nexe = \"missing.exe\"\nload_address = \"0x80010000\"\n", kRec,
       "", "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
      {"empty sha256 list", kGame + "required_disc_sha256 = []\n", kRec, "",
       "game.required_disc_sha256 must not be empty"},
      {"63-digit sha256", kGame + "required_disc_sha256 = [\"" + std::string(63, 'a') + "\"]\n", kRec, "",
       "game.required_disc_sha256 requires 64 hexadecimal characters per hash"},
      {"sha256 with a g", kGame + "required_disc_sha256 = [\"" + std::string(63, 'a') + "g\"]\n", kRec, "",
       "game.required_disc_sha256 requires 64 hexadecimal characters per hash"},
      {"empty fingerprint list", kGame + "required_disc_fps = []\n", kRec, "", "game.required_disc_fps must not be empty"},
      {"bad hex in layout", kGame + "disc_crc = \"zz\"\n", kRec, "",
       "config field 'game.disc_crc': expected hex string, got 'zz' (no hexadecimal digits to convert)"},
      // [netplay], checked in order
      {"viewport word", kGame, kRec, "[netplay]\nlocal_viewport = \"Horizontal\"\n",
       "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
      {"aspect word", kGame, kRec, np_on + "local_viewport_aspect = \"4:3\"\n",
       "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"},
      {"aspect without viewport", kGame, kRec, "[netplay]\nlocal_viewport_aspect = \"16:9\"\n",
       "[netplay] local_viewport_aspect requires local_viewport"},
      {"empty renderer", kGame, kRec, np_on + "local_viewport_renderer = \"\"\n",
       "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
      {"renderer without viewport", kGame, kRec, "[netplay]\nlocal_viewport_renderer = \"projection\"\n",
       "[netplay] local_viewport_renderer requires local_viewport"},
      {"width sites without renderer", kGame, kRec, np_on + "local_viewport_width_sites = [\"0x80012344\"]\n",
       "[netplay] local_viewport_width_sites requires projection renderer"},
      {"width sites with native_wide", kGame, kRec,
       np_on + "local_viewport_renderer = \"native_wide\"\nlocal_viewport_width_sites = [\"0x80012344\"]\n",
       "[netplay] local_viewport_width_sites requires projection renderer"},
      {"17 sites counted before the misaligned one is looked at", kGame, kRec,
       np_proj + "local_viewport_width_sites = " + sites(16, 0x80012344).substr(0, sites(16, 0x80012344).size() - 1) +
           ", \"0x80012346\"]\n",
       "[netplay] local_viewport_width_sites supports at most 16 sites"},
      {"misaligned site", kGame, kRec, np_proj + "local_viewport_width_sites = [\"0x80012346\"]\n",
       "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
      {"site past main RAM", kGame, kRec, np_proj + "local_viewport_width_sites = [\"0x80800000\"]\n",
       "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
      {"KSEG0 and KSEG1 of one word", kGame, kRec,
       np_proj + "local_viewport_width_sites = [\"0x80012344\", \"0xA0012344\"]\n",
       "[netplay] duplicate local_viewport_width_sites address"},
      {"state addr alone", kGame, kRec, np_on + "local_viewport_state_addr = \"0x800F0000\"\n",
       "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
      {"state without viewport", kGame, kRec,
       "[netplay]\nlocal_viewport_state_addr = \"0x800F0000\"\nlocal_viewport_state_values = [\"1\"]\n",
       "[netplay] local_viewport_state_addr requires local_viewport"},
      {"empty state values", kGame, kRec,
       np_on + "local_viewport_state_addr = \"0x800F0000\"\nlocal_viewport_state_values = []\n",
       "[netplay] local_viewport_state_values must not be empty"},
      // code generation
      {"no [recompiler]", kGame, "", "[other]\n", "$P: missing [recompiler] block"},
      {"no seeds", kGame, "strict = false\nout_dir = \"o\"\n", "", "$P: [recompiler] missing 'seeds' field"},
      {"discovery is case-sensitive", kGame, kRec + "discovery = \"Reachable\"\n", "",
       "$P: [recompiler].discovery must be 'whole-image' or 'reachable'"},
      {"empty patch id", kGame, kRec,
       "[[recompiler.patch]]\nid = \"\"\naddress = \"0x80012340\"\nexpected = \"0\"\nreplacement = \"0\"\n",
       "recompiler.patch.id must not be empty"},
      {"misaligned patch", kGame, kRec,
       "[[recompiler.patch]]\nid = \"a\"\naddress = \"0x80012342\"\nexpected = \"0\"\nreplacement = \"0\"\n",
       "$P: recompiler patch 'a' address 0x80012342 is not instruction-aligned"},
      {"repeated patch id before its address", kGame, kRec,
       "[[recompiler.patch]]\nid = \"a\"\naddress = \"0x80012340\"\nexpected = \"0\"\nreplacement = \"0\"\n"
       "[[recompiler.patch]]\nid = \"a\"\naddress = \"0x80012340\"\nexpected = \"0\"\nreplacement = \"0\"\n",
       "$P: duplicate [[recompiler.patch]] id 'a'"},
      {"KSEG0 and KUSEG patch are one site", kGame, kRec,
       "[[recompiler.patch]]\nid = \"a\"\naddress = \"0x80012340\"\nexpected = \"0\"\nreplacement = \"0\"\n"
       "[[recompiler.patch]]\nid = \"b\"\naddress = \"0x00012340\"\nexpected = \"0\"\nreplacement = \"0\"\n",
       "$P: duplicate [[recompiler.patch]] physical address 0x00012340 (KUSEG/KSEG aliases are one site)"},
      {"mod site past main RAM", kGame, kRec + "mod_instruction_sites = [\"0x80012344\", \"0x80800000\"]\n", "",
       "mod instruction site must be aligned main RAM"},
      {"mod site in KSEG2", kGame, kRec + "mod_instruction_sites = [\"0xC0000000\"]\n", "",
       "mod instruction site must be aligned main RAM"},
      {"misaligned mod site", kGame, kRec + "mod_instruction_sites = [\"0x80012346\"]\n", "",
       "mod instruction site must be aligned main RAM"},
      // [load_accel.vsync_query] and [widescreen]
      {"four of the five vsync addresses", kGame, kRec, vq4,
       "$P: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr "
       "must be set together"},
      {"tag funcs with a zero anchor", kGame, kRec,
       "[widescreen]\nsprite_tag_funcs = [\"0x80020000\"]\nsprite_anchor_addr = \"0x0\"\n",
       "$P: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
      {"anchor word is case-sensitive", kGame, kRec, "[widescreen]\nauto_ui_anchor = \"In_Place\"\n",
       "$P: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"In_Place\""},
      {"size word", kGame, kRec, "[widescreen]\nauto_ui_size = \"big\"\n",
       "$P: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"big\""},
      {"gameplay values alone", kGame, kRec, "[widescreen]\ngameplay_state_values = [\"1\"]\n",
       "$P: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
      {"empty gameplay values", kGame, kRec,
       "[widescreen]\ngameplay_state_addr = \"0x800F0000\"\ngameplay_state_values = []\n",
       "$P: [widescreen] gameplay_state_values must not be empty"},
      {"left HUD bound alone", kGame, kRec, "[widescreen]\nnw_left_hud_packet_lo = \"0x10\"\n",
       "$P: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
      {"empty left HUD range", kGame, kRec,
       "[widescreen]\nnw_left_hud_packet_lo = \"0x10\"\nnw_left_hud_packet_hi = \"0x10\"\n",
       "$P: [widescreen] nw_left_hud_packet range is empty or reversed"},
      {"edge scale 99", kGame, kRec, "[widescreen]\nnw_textured_edge_scale = 99\n",
       "$P: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
      {"edge scale 401", kGame, kRec, "[widescreen]\nnw_textured_edge_scale = 401\n",
       "$P: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
      {"edge scale negative", kGame, kRec, "[widescreen]\nnw_textured_edge_scale = -100\n",
       "$P: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
      {"signed bound of SLTI", kGame, kRec, sxb + "\"0x28410140\"\n",
       "$P: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
      {"signed bound ADDIU with rs 1", kGame, kRec, sxb + "\"0x24200010\"\n",
       "$P: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
      {"signed bound ORI writing $zero", kGame, kRec, sxb + "\"0x34000140\"\n",
       "$P: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
      {"signed bound ADDIU immediate 0", kGame, kRec, sxb + "\"0x24010000\"\n",
       "$P: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
      {"signed bound aliases quote the second address", kGame, kRec,
       sxb + "\"0x3C011234\"\n[[widescreen.signed_x_bound]]\naddress = \"0x00012340\"\nexpected = \"0x24010140\"\n",
       "$P: duplicate [[widescreen.signed_x_bound]] address 0x00012340"},
  };
  const fs::path dir = tovrik_test_dir();
  for (const RefusalCase& c : cases) {
    const std::string text = (c.game.empty() ? "" : "[game]\n" + c.game) +
                             (c.recompiler.empty() ? "" : "\n[recompiler]\n" + c.recompiler) + "\n" + c.tail;
    const auto out = load_text(dir, text);
    EXPECT_FALSE(out.config) << c.name;
    EXPECT_FALSE(out.library_error) << c.name << ": " << out.error;
    EXPECT_EQ(out.error, with_path(c.want, dir / "game.toml")) << c.name;
  }
}

TEST(GameConfigLoad, FileFrameMessages) {
  const fs::path dir = tovrik_test_dir();
  auto missing = tovrik_test::load_path(dir / "nope.toml");
  EXPECT_EQ(missing.error, "game config not found: " + (dir / "nope.toml").string());

  auto syntax = load_text(dir, "[game\nname = 1\n");
  EXPECT_FALSE(syntax.library_error);
  const std::string head = "TOML syntax error in " + (dir / "game.toml").string() + ": ";
  ASSERT_EQ(syntax.error.rfind(head, 0), 0u) << syntax.error;
  EXPECT_GT(syntax.error.size(), head.size()) << "the library's text follows";

  // A path that exists but is no file is refused, not parsed.
  fs::create_directories(dir / "folder.toml");
  auto folder = tovrik_test::load_path(dir / "folder.toml");
  EXPECT_FALSE(folder.config);
  EXPECT_NE(folder.error.find("folder.toml"), std::string::npos) << folder.error;

  // A relative path is made absolute against the current directory, in the record and in messages.
  tovrik_test::write_text(dir / "rel" / "game.toml", GameToml{}.text());
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  auto rel = tovrik_test::load_path("rel/game.toml");
  fs::current_path(cwd);
  ASSERT_TRUE(rel.config) << rel.error;
  EXPECT_TRUE(rel.config->config_path.is_absolute());
  EXPECT_TRUE(fs::equivalent(rel.config->config_path, dir / "rel" / "game.toml"));
}

TEST(GameConfigLoad, TomlLibraryErrorsPassThroughUnwrapped) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"hex key written as an integer", "[game]\nname = \"x\"\nexe = \"e\"\nload_address = 0x80010000\n"},
      {"identity block that is no table", "game = 5\n"},
      {"missing name", "[game]\nexe = \"e\"\n"},
      {"players as a string", "[game]\n" + kGame + "players = \"2\"\n[recompiler]\n" + kRec},
      {"patch written as one table", GameToml{kGame, kRec, "[recompiler.patch]\nid = \"a\"\n"}.text()},
      {"patch without replacement",
       GameToml{kGame, kRec, "[[recompiler.patch]]\nid = \"a\"\naddress = \"0x0\"\nexpected = \"0x0\"\n"}.text()},
      {"netplay that is no table", "netplay = true\n" + GameToml{}.text()},
      {"hex list element of the wrong type", GameToml{kGame, kRec + "hot_funcs = [\"0x1\", 2]\n", ""}.text()},
      {"widescreen bool as a string", GameToml{kGame, kRec, "[widescreen]\nnative_wide = \"yes\"\n"}.text()},
  };
  const fs::path dir = tovrik_test_dir();
  for (const Case& c : cases) {
    const auto out = load_text(dir, c.text);
    EXPECT_FALSE(out.config) << c.name;
    EXPECT_TRUE(out.library_error) << c.name << ": " << out.error;
    EXPECT_NE(out.error.rfind(dir.string(), 0), 0u) << c.name << ": rewrapped with the path: " << out.error;
    EXPECT_NE(out.error.rfind("TOML syntax error", 0), 0u) << c.name;
  }
}

TEST(GameConfigIdentity, FieldsPathsAndHashes) {
  const fs::path dir = tovrik_test_dir();
  tovrik_test::write_text(dir / ".git", "");
  const std::string hash(64, 'A');
  GameToml g;
  g.game = "name = \"Title\"\nid = \"SLUS-00001\"\nregion = \"U\"\nplayers = 4\nexe = \"bin/MAIN.EXE\"\n"
           "rom = \"other.bin\"\nload_address = \"0x80010000\"\ntext_size = \"0x2000\"\n"
           "stack_base = \"0x801FFF00\"\nentry_pc = \"0x80010010\"\n"
           "discs = [\"discs/a.cue\", \"/abs/b.cue\"]\ndisc = \"ignored.cue\"\ndisc_serials = [\"S1\", \"\"]\n"
           "disc_crc = \"0xDEADBEEF\"\ndisc_sha1 = \"ABCDEF\"\nrequired_disc_sha256 = [\"" +
           hash + "\"]\nrequired_disc_fps = [\"" + std::string(64, '0') + "\"]\n";
  tovrik_test::write_text(dir / "sub" / "game.toml", g.text());
  const auto out = tovrik_test::load_path(dir / "sub" / "game.toml");
  ASSERT_TRUE(out.config) << out.error;
  const TovrikV4::GameConfig& c = *out.config;
  EXPECT_EQ(c.project_root, dir);
  EXPECT_EQ(c.name, "Title");
  EXPECT_EQ(c.id, "SLUS-00001");
  EXPECT_EQ(c.region, "U");
  EXPECT_EQ(c.players, 4);
  EXPECT_EQ(c.exe_path, dir / "bin" / "MAIN.EXE") << "exe wins over rom";
  EXPECT_EQ(c.recompiler_out_stem, "MAIN") << "stem from the exe's file name alone";
  EXPECT_EQ(c.entry_pc, 0x80010010u);
  EXPECT_EQ(c.stack_base, 0x801FFF00u);
  ASSERT_EQ(c.discs.size(), 2u) << "discs wins over disc";
  EXPECT_EQ(c.discs[0], dir / "discs" / "a.cue");
  EXPECT_EQ(c.discs[1], fs::path("/abs/b.cue"));
  EXPECT_EQ(c.disc_serials, (std::vector<std::string>{"S1", ""}));
  EXPECT_TRUE(c.has_disc_crc);
  EXPECT_EQ(c.disc_crc, 0xDEADBEEFu);
  EXPECT_EQ(c.disc_sha1, "abcdef");
  EXPECT_EQ(c.required_disc_sha256, (std::vector<std::string>{std::string(64, 'a')}));
  EXPECT_EQ(c.required_disc_fps.size(), 1u);
}

TEST(GameConfigIdentity, ProgramBlockAndLayoutFallbacksWithoutEXE) {
  const fs::path dir = tovrik_test_dir();
  // [program] reads like [game]; an unreadable EXE leaves entry at the load address and the stack at its default.
  const std::string text = "[program]\nname = \"P\"\nrom = \"none.bin\"\nload_address = \"0x80020000\"\n"
                           "text_size = \"0x3000\"\ndisc = \"one.cue\"\n[recompiler]\nseeds = \"s\"\n";
  const auto out = load_text(dir, text);
  ASSERT_TRUE(out.config) << out.error;
  EXPECT_EQ(out.config->entry_pc, 0x80020000u);
  EXPECT_EQ(out.config->stack_base, 0x801FFFF0u);
  EXPECT_EQ(out.config->text_size, 0x3000u);
  EXPECT_EQ(out.config->players, 1);
  EXPECT_EQ(out.config->recompiler_out_stem, "none");
  ASSERT_EQ(out.config->discs.size(), 1u);
  EXPECT_FALSE(out.config->has_disc_crc);

  // The hex label says "game" even under [program].
  const auto bad = load_text(dir, "[program]\nname = \"P\"\nrom = \"r\"\nload_address = \"q\"\n");
  EXPECT_EQ(bad.error.rfind("config field 'game.load_address'", 0), 0u) << bad.error;
}

TEST(GameConfigNetplay, ValuesAndDefaults) {
  const fs::path dir = tovrik_test_dir();
  auto none = load_text(dir, GameToml{}.text());
  ASSERT_TRUE(none.config) << none.error;
  EXPECT_FALSE(none.config->netplay_check_leadout);
  EXPECT_TRUE(none.config->netplay_local_viewport.empty());

  GameToml g;
  g.tail = "[netplay]\ncontent_negotiation = true\nrequire_cue = true\nrequired_tracks = 3\nrequired_leadout_lba = 0\n"
           "required_disc_fp = \"" + std::string(64, 'A') + "\"\nrequired_disc_fps = [\"" + std::string(64, 'D') +
           "\", \"\"]\nlocal_viewport = \"Vertical_Split\"\n"
           "local_viewport_aspect = \"Adaptive\"\nlocal_viewport_renderer = \"PROJECTION\"\n"
           "local_viewport_width_sites = " +
           sites(16, 0x80012344) +
           "\nlocal_viewport_state_addr = \"0x800F0000\"\nlocal_viewport_state_values = [\"1\", \"2\"]\n";
  auto out = load_text(dir, g.text());
  ASSERT_TRUE(out.config) << out.error;
  const auto& c = *out.config;
  EXPECT_TRUE(c.netplay_content_negotiation);
  EXPECT_TRUE(c.netplay_require_cue);
  EXPECT_EQ(c.netplay_required_tracks, 3);
  EXPECT_TRUE(c.netplay_check_leadout) << "an explicit 0 is a requirement";
  EXPECT_EQ(c.netplay_required_leadout_lba, 0u);
  EXPECT_EQ(c.netplay_required_disc_fp, std::string(64, 'a'));
  EXPECT_EQ(c.netplay_required_disc_fps, (std::vector<std::string>{std::string(64, 'd'), ""}));
  EXPECT_EQ(c.netplay_local_viewport, "vertical_split");
  EXPECT_EQ(c.netplay_local_viewport_aspect, "adaptive");
  EXPECT_EQ(c.netplay_local_viewport_renderer, "projection");
  EXPECT_EQ(c.netplay_local_viewport_width_sites.size(), 16u) << "16 sites are accepted";
  EXPECT_EQ(c.netplay_local_viewport_state_addr, 0x800F0000u);
  EXPECT_EQ(c.netplay_local_viewport_state_values, (std::vector<uint32_t>{1, 2}));

  // An empty viewport means off and needs nothing.
  g.tail = "[netplay]\nlocal_viewport = \"\"\nlocal_viewport_aspect = \"\"\n";
  EXPECT_TRUE(load_text(dir, g.text()).config);
}

TEST(GameConfigCodegen, DefaultsPatchesAndLists) {
  const fs::path dir = tovrik_test_dir();
  auto def = load_text(dir, GameToml{}.text());
  ASSERT_TRUE(def.config) << def.error;
  const auto& d = *def.config;
  EXPECT_EQ(d.recompiler_seeds, d.project_root / "seeds.toml");
  EXPECT_EQ(d.recompiler_out_dir, d.project_root / "generated");
  EXPECT_TRUE(d.recompiler_bios_thunks.empty());
  EXPECT_TRUE(d.recompiler_strict);
  EXPECT_EQ(d.recompiler_discovery, "whole-image");
  EXPECT_EQ(d.recompiler_out_stem, "game");
  EXPECT_FALSE(d.video_offer_vulkan);

  GameToml g;
  g.recompiler = "seeds = \"/abs/seeds.toml\"\nbios_thunks = \"t.toml\"\nout_dir = \"out\"\nstrict = false\n"
                 "discovery = \"reachable\"\nout_stem = \"custom\"\n"
                 "mod_instruction_sites = [\"0x80012344\", \"0xA0012344\"]\nmod_function_entry_funcs = [\"0x80020000\"]\n"
                 "hot_funcs = [\"0x80030000\", \"0x80030100\"]\nload_charge_batch = true\n";
  g.tail = "[[recompiler.patch]]\nid = \"b\"\naddress = \"0x00012344\"\nexpected = \"0x1\"\nreplacement = \"0x2\"\n"
           "note = \"why\"\n"
           "[[recompiler.patch]]\nid = \"a\"\naddress = \"0x80012340\"\nexpected = \"0x3\"\nreplacement = \"0x4\"\n"
           "[video]\noffer_vulkan = true\n[data_shards]\nfuncs = [\"0x80040000\"]\n";
  auto out = load_text(dir, g.text());
  ASSERT_TRUE(out.config) << out.error;
  const auto& c = *out.config;
  EXPECT_EQ(c.recompiler_seeds, fs::path("/abs/seeds.toml"));
  EXPECT_EQ(c.recompiler_bios_thunks, c.project_root / "t.toml");
  EXPECT_EQ(c.recompiler_out_dir, c.project_root / "out");
  EXPECT_FALSE(c.recompiler_strict);
  EXPECT_EQ(c.recompiler_discovery, "reachable");
  EXPECT_EQ(c.recompiler_out_stem, "custom");
  ASSERT_EQ(c.recompiler_patches.size(), 2u);
  EXPECT_EQ(c.recompiler_patches[0].id, "b") << "file order";
  EXPECT_EQ(c.recompiler_patches[0].address, 0x00012344u) << "address as written";
  EXPECT_EQ(c.recompiler_patches[0].note, "why");
  EXPECT_EQ(c.recompiler_patches[1].replacement, 4u);
  EXPECT_EQ(c.mod_instruction_sites.size(), 2u) << "aliases are no duplicate here";
  EXPECT_TRUE(c.video_offer_vulkan);
  EXPECT_EQ(c.data_shard_funcs, (std::vector<uint32_t>{0x80040000}));
  EXPECT_EQ(c.load_charge_batch_funcs, c.hot_funcs) << "batching without its own list takes hot_funcs";

  g.recompiler = kRec + "hot_funcs = [\"0x1\"]\nload_charge_batch = true\nload_charge_batch_funcs = [\"0x2\"]\n";
  g.tail.clear();
  EXPECT_EQ(load_text(dir, g.text()).config->load_charge_batch_funcs, (std::vector<uint32_t>{2}));
  g.recompiler = kRec + "hot_funcs = [\"0x1\"]\n";
  EXPECT_TRUE(load_text(dir, g.text()).config->load_charge_batch_funcs.empty());
}

TEST(GameConfigWidescreen, VsyncQueryIsAllOrNone) {
  const fs::path dir = tovrik_test_dir();
  GameToml g;
  // Without the five addresses the event-horizon keys are not read, so a malformed site is never looked at.
  g.tail = "[load_accel.vsync_query]\nevent_horizon_sites = [\"zz\"]\nevent_horizon_any = \"not a bool\"\n";
  auto none = load_text(dir, g.text());
  ASSERT_TRUE(none.config) << none.error;
  EXPECT_TRUE(none.config->vsync_event_horizon_sites.empty());
  EXPECT_FALSE(none.config->vsync_event_horizon_any);

  g.tail = "[load_accel.vsync_query]\nfunc = \"0x80010000\"\ncounter_addr = \"0x1\"\ngpustat_ptr_addr = \"0x2\"\n"
           "timer1_ptr_addr = \"0x3\"\ntimer1_cache_addr = \"0x4\"\nevent_horizon_sites = [\"0x10\", \"0x14\"]\n"
           "event_horizon_extra_sites = [\"0x20\"]\nevent_horizon_any = true\n";
  auto all = load_text(dir, g.text());
  ASSERT_TRUE(all.config) << all.error;
  EXPECT_EQ(all.config->vsync_query_func, 0x80010000u);
  EXPECT_EQ(all.config->vsync_query_timer1_cache_addr, 4u);
  EXPECT_EQ(all.config->vsync_event_horizon_sites, (std::vector<uint32_t>{0x10, 0x14}));
  EXPECT_EQ(all.config->vsync_event_horizon_extra_sites, (std::vector<uint32_t>{0x20}));
  EXPECT_TRUE(all.config->vsync_event_horizon_any);
}

TEST(GameConfigWidescreen, TopLevelKeys) {
  const fs::path dir = tovrik_test_dir();
  auto def = load_text(dir, GameToml{}.text());
  ASSERT_TRUE(def.config) << def.error;
  EXPECT_TRUE(def.config->ws_native_wide);
  EXPECT_TRUE(def.config->ws_offer);
  EXPECT_EQ(def.config->ws_nw_textured_edge_scale, 0);

  GameToml g;
  g.tail = "[widescreen]\nsprite_tag_funcs = [\"0x80020000\"]\nsprite_anchor_addr = \"0x800F0000\"\n"
           "hud_sprt_squash = true\nauto_ui_anchor = \"in_place\"\nauto_ui_size = \"proportional\"\n"
           "gameplay_state_addr = \"0x800F1000\"\ngameplay_state_values = [\"3\"]\nnative_wide = false\n"
           "nw_left_hud_packet_lo = \"0x10\"\nnw_left_hud_packet_hi = \"0x20\"\nnw_textured_edge_scale = 400\n"
           "offer = false\noffer_ultrawide = true\nadaptive_view = true\n"
           "[[widescreen.signed_x_bound]]\naddress = \"0x80012340\"\nexpected = \"0x3C011234\"\n"
           "[[widescreen.signed_x_bound]]\naddress = \"0x80012344\"\nexpected = \"0x24010140\"\n";
  auto out = load_text(dir, g.text());
  ASSERT_TRUE(out.config) << out.error;
  const auto& c = *out.config;
  EXPECT_EQ(c.ws_sprite_anchor_addr, 0x800F0000u);
  EXPECT_TRUE(c.ws_hud_sprt_squash);
  EXPECT_EQ(c.ws_auto_ui_anchor, 1);
  EXPECT_EQ(c.ws_auto_ui_size, 1);
  EXPECT_EQ(c.ws_gameplay_state_values, (std::vector<uint32_t>{3}));
  EXPECT_FALSE(c.ws_native_wide);
  EXPECT_EQ(c.ws_nw_left_hud_packet_hi, 0x20u);
  EXPECT_EQ(c.ws_nw_textured_edge_scale, 400);
  EXPECT_FALSE(c.ws_offer);
  EXPECT_TRUE(c.ws_offer_ultrawide);
  EXPECT_TRUE(c.ws_adaptive_view);
  ASSERT_EQ(c.ws_signed_x_bounds.size(), 2u);
  EXPECT_EQ(c.ws_signed_x_bounds[0].expected, 0x3C011234u) << "LUI with any registers";
  EXPECT_EQ(c.ws_signed_x_bounds[1].address, 0x80012344u);

  for (int scale : {0, 100}) {
    g.tail = fmt::format("[widescreen]\nnw_textured_edge_scale = {}\n", scale);
    EXPECT_TRUE(load_text(dir, g.text()).config) << scale;
  }
}

namespace {

// A PS-X EXE of `image_size` zero bytes with the given header words.
void write_exe(const fs::path& p, uint32_t image_size, uint32_t stack_0x30, uint32_t stack_0x38,
               const char* magic = "PS-X EXE") {
  std::string bytes(2048 + image_size, '\0');
  std::memcpy(bytes.data(), magic, 8);
  auto put = [&](size_t off, uint32_t w) {
    for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<char>(w >> (8 * i));
  };
  put(0x10, 0x80010100);  // entry
  put(0x18, 0x80010000);  // load address
  put(0x1C, image_size);
  put(0x30, stack_0x30);
  put(0x38, stack_0x38);
  tovrik_test::write_text(p, bytes);
}

}  // namespace

TEST(GameConfigIdentity, LayoutDefaultsFromTheEXEHeader) {
  const fs::path dir = tovrik_test_dir();
  const std::string head = "[game]\nname = \"x\"\nexe = \"game.exe\"\n";
  const std::string rec = "[recompiler]\nseeds = \"s\"\n";
  tovrik_test::write_text(dir / ".gitignore", "");  // the project root, so "game.exe" names the file below

  // Text size 0x1800 rounds to 0x2000; a zero word at 0x38 gives the stack default even with 0x30 set.
  write_exe(dir / "game.exe", 0x1800, 0x801FFF00, 0);
  auto out = load_text(dir, head + rec);
  ASSERT_TRUE(out.config) << out.error;
  EXPECT_EQ(out.config->load_address, 0x80010000u);
  EXPECT_EQ(out.config->entry_pc, 0x80010100u);
  EXPECT_EQ(out.config->text_size, 0x2000u);
  EXPECT_EQ(out.config->stack_base, 0x801FFFF0u);

  // Present keys win key by key; the header fills the rest.
  write_exe(dir / "game.exe", 0x1000, 0, 0x801FFE00);
  out = load_text(dir, head + "load_address = \"0x80020000\"\n" + rec);
  ASSERT_TRUE(out.config) << out.error;
  EXPECT_EQ(out.config->load_address, 0x80020000u);
  EXPECT_EQ(out.config->entry_pc, 0x80010100u);
  EXPECT_EQ(out.config->text_size, 0x1000u);
  EXPECT_EQ(out.config->stack_base, 0x801FFE00u);

  // An EXE the parser refuses is no header at all.
  write_exe(dir / "game.exe", 0x1000, 0, 0x801FFE00, "NOT EXE!");
  out = load_text(dir, head + "text_size = \"0x1000\"\n" + rec);
  EXPECT_EQ(out.error, "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
  out = load_text(dir, head + "load_address = \"0x80020000\"\n" + rec);
  EXPECT_EQ(out.error, "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
}
