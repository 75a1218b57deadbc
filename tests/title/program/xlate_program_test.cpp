// In-game translation as a player and a translator meet it: a scratch project (game.toml with [localization],
// translations/) and the disc of a small title (tests/guest/programs/xlate_title.c) mastered by mkdisc, run headless
// by the product program with that title compiled in, its debug server on a free port. The title prints a Shift-JIS
// greeting and farewell every frame, rewrites nothing itself, and uploads a glyph block: the TTY shows the
// translation (the original under PSX_LANG=jp) and the in-place text low byte first, VRAM equals a run whose title
// uploads the replacement itself, and a capture run's worklist becomes a table that "reload" applies at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../xlate_fixture.h"
#include "debug/game_child.h"
#include "xlate_title.h"

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

using xlate_test::halfword_hex;
using xlate_test::hex;

const std::vector<uint8_t> kGreeting = {XLATE_GREETING}, kFarewell = {XLATE_FAREWELL}, kInplace = {XLATE_INPLACE_SRC};
const std::vector<uint16_t> kGlyph = {XLATE_GLYPH_SRC}, kGlyphOwn = {XLATE_GLYPH_DST};

std::string tty(const std::vector<uint8_t>& bytes) { return "tty: " + std::string(bytes.begin(), bytes.end()) + "\n"; }

// "Hello!" and "Hey" as the translation writes them: full-width codes, high byte first at dispatch, low byte first
// in place (padded to the source's 8 bytes with a full-width space).
const std::vector<uint8_t> kHelloAtDispatch = {0x82, 0x67, 0x82, 0x85, 0x82, 0x8C, 0x82, 0x8C, 0x82, 0x8F, 0x81, 0x49};
const std::vector<uint8_t> kHeyInPlace = {0x67, 0x82, 0x85, 0x82, 0x99, 0x82, 0x40, 0x81};
const std::vector<uint8_t> kByeAtDispatch = {0x82, 0x61, 0x82, 0x99, 0x82, 0x85};

// The player's folder: the program with its BIOS, the project (game.toml, translations/) and the title's disc.
struct Project {
  OutsideDir outside{"tovrik-xlate"};
  fs::path dir = outside.path;
  Project() {
    const fs::path build = fs::path(TOVRIK_GAME).parent_path();
    fs::create_directories(dir / "bios");
    fs::copy_file(build / "bios" / "openbios.bin", dir / "bios" / "openbios.bin");
    fs::copy_file(TOVRIK_GAME, dir / "tovrik-game");
    write(dir / "game.toml", "[game]\nname = \"Xlate\"\nid = \"XLAT-00001\"\nexe = \"disc/XLAT_000.01\"\n\n"
                             "[recompiler]\nseeds = \"seeds.toml\"\n\n[localization]\ndefault = \"en\"\n");
  }
  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // The tables: the greeting, the in-place source and the glyph block.
  void tables() const {
    write(dir / "translations" / "title.toml",
          "[[entry]]\nsrc_hex = \"" + hex(kGreeting) + "\"\nen = \"Hello!\"\n\n[[entry]]\nsrc_hex = \"" + hex(kInplace) +
              "\"\nen = \"Hey\"\nram_addr = " + std::to_string(XLATE_INPLACE) + "\n\n[[vram_patch]]\nx = " +
              std::to_string(XLATE_GLYPH_X) + "\ny = " + std::to_string(XLATE_GLYPH_Y) + "\nw = 4\nh = 2\nsrc_hex = \"" +
              halfword_hex(kGlyph) + "\"\nen_hex = \"" + halfword_hex(kGlyphOwn) + "\"\n");
  }
  // The disc: SYSTEM.CNF and the title, with OWN.BIN when the title is to upload the replacement itself.
  void disc(bool own) const {
    const fs::path stage = dir / "disc";
    fs::remove_all(stage);
    fs::create_directories(stage);
    fs::copy_file(TOVRIK_XLATE_EXE, stage / "XLAT_000.01");
    write(stage / "SYSTEM.CNF", "BOOT = cdrom:\\XLAT_000.01;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n");
    if (own) write(stage / "OWN.BIN", "own");
    PlatSpawnOptions opt;
    const PlatRunResult r = plat_run({TOVRIK_PYTHON, std::string(TOVRIK_SOURCE_DIR) + "/tools/mkdisc/mkdisc.py",
                                      stage.string(), "--out", (dir / "game").string(), "--volume", "XLATE"},
                                     opt, nullptr, nullptr, 60000);
    EXPECT_EQ(r.exit_code, 0u) << r.error;
  }
  GameChild run(std::vector<std::string> env = {}, const char* frames = "200") const {
    return GameChild((dir / "tovrik-game").string(),
                     {"--game", (dir / "game.toml").string(), "--disc", (dir / "game.cue").string(), "--no-launcher",
                      "--headless", "--frames", frames},
                     env, dir);
  }
};

// All of VRAM through the debug server, 128 x 128 pixels a request.
std::string vram(GameChild& g) {
  std::string all;
  for (int y = 0; y < 512; y += 128)
    for (int x = 0; x < 1024; x += 128) {
      const ojson r = g.ask("{\"cmd\":\"vram_peek\",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                            ",\"w\":128,\"h\":128}");
      all += r.value("hex", std::string("?"));
    }
  return all;
}
std::string glyph_area(GameChild& g) {
  return g.ask("{\"cmd\":\"vram_peek\",\"x\":" + std::to_string(XLATE_GLYPH_X) + ",\"y\":" +
               std::to_string(XLATE_GLYPH_Y) + ",\"w\":4,\"h\":2}")
      .value("hex", std::string("?"));
}
// Pixels as vram_peek shows them: four digits each, the value as it stands.
std::string pixels_peek_hex(const std::vector<uint16_t>& p) {
  std::vector<uint8_t> b;
  for (uint16_t v : p) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
  return xlate_test::hex(b);
}

}  // namespace

TEST(XlateProgram, TheTitleShowsThePlayersLanguage) {
  Project p;
  ASSERT_FALSE(p.dir.empty());
  p.tables();
  p.disc(false);
  std::string translated_vram;
  {
    GameChild g = p.run();
    ASSERT_TRUE(g.wait_for("inplace done", 60000)) << g.output;
    EXPECT_NE(g.output.find("[xlate] loaded 2 entries + 0 glyph-labels + 1 vram-patches + 1 msg-inplace from 1 file(s) in " +
                            (p.dir / "translations").string() + " (lang=en apply=on)\n"),
              std::string::npos)
        << g.output;
    EXPECT_NE(g.output.find(tty(kHelloAtDispatch)), std::string::npos) << "the greeting, translated";
    EXPECT_NE(g.output.find(tty(kFarewell)), std::string::npos) << "the farewell has no table entry";
    EXPECT_EQ(g.output.find(tty(kGreeting)), std::string::npos) << "the original greeting never shows";
    EXPECT_NE(g.output.find(tty(kHeyInPlace)), std::string::npos) << "the in-place text, low byte first";
    const ojson s = g.ask("{\"cmd\":\"xlate\"}")["xlate"];
    EXPECT_EQ(s["msg_inplace_patched"], 1) << s.dump();
    EXPECT_EQ(s["vram_applied"], 1) << s.dump();
    EXPECT_GT(s["hits"].get<uint64_t>(), 0u);
    EXPECT_EQ(glyph_area(g), pixels_peek_hex(kGlyphOwn));
    translated_vram = vram(g);
  }
  // The same title uploading the replacement itself, with no tables: the same VRAM.
  fs::remove_all(p.dir / "translations");
  p.disc(true);
  {
    GameChild g = p.run();
    ASSERT_TRUE(g.wait_for("inplace done", 60000)) << g.output;
    EXPECT_EQ(g.output.find("[xlate] loaded"), std::string::npos);
    EXPECT_NE(g.output.find(tty(kGreeting)), std::string::npos) << "no tables: the original";
    const std::string own = vram(g);
    EXPECT_EQ(own.size(), translated_vram.size());
    EXPECT_TRUE(own == translated_vram) << "VRAM differs from the title's own upload of the replacement";
  }
  // Japanese: the tables load, nothing is replaced.
  p.tables();
  p.disc(false);
  {
    GameChild g = p.run({"PSX_LANG=jp"});
    ASSERT_TRUE(g.wait_for("inplace done", 60000)) << g.output;
    EXPECT_NE(g.output.find("(lang=jp apply=off)"), std::string::npos) << g.output;
    EXPECT_NE(g.output.find(tty(kGreeting)), std::string::npos) << "the original greeting";
    EXPECT_NE(g.output.find(tty(kInplace)), std::string::npos) << "the original in-place text";
    EXPECT_EQ(g.output.find(tty(kHelloAtDispatch)), std::string::npos);
    EXPECT_EQ(glyph_area(g), pixels_peek_hex(kGlyph));
  }
}

TEST(XlateProgram, ACapturedStringBecomesATableThatReloadApplies) {
  Project p;
  ASSERT_FALSE(p.dir.empty());
  p.tables();
  p.disc(false);
  GameChild g = p.run({"PSX_XLATE_CAPTURE=1"}, "100000");
  ASSERT_TRUE(g.wait_for(tty(kHelloAtDispatch), 60000)) << g.output;
  const ojson todo = g.ask_until("{\"cmd\":\"xlate\",\"sub\":\"todo\"}", [](const ojson& r) {
    return r.contains("xlate") && r["xlate"].is_array() && !r["xlate"].empty();
  })["xlate"];
  ASSERT_TRUE(todo.is_array()) << todo.dump();
  std::string farewell_hex;
  for (const auto& s : todo)
    if (s["hex"] == hex(kFarewell)) farewell_hex = s["hex"];
  ASSERT_EQ(farewell_hex, hex(kFarewell)) << "the untranslated farewell is on the worklist: " << todo.dump();
  EXPECT_EQ(g.output.find(tty(kByeAtDispatch)), std::string::npos);

  Project::write(p.dir / "translations" / "farewell.toml", "[[entry]]\nsrc_hex = \"" + farewell_hex + "\"\nen = \"Bye\"\n");
  const ojson reloaded = g.ask("{\"cmd\":\"xlate\",\"sub\":\"reload\"}");
  EXPECT_EQ(reloaded["xlate"], ojson::parse(R"({"reloaded":true,"entries":3})")) << reloaded.dump();
  ASSERT_TRUE(g.wait_for(tty(kByeAtDispatch), 60000)) << "later lines say goodbye in English";
  const ojson after = g.ask("{\"cmd\":\"xlate\",\"sub\":\"todo\"}")["xlate"];
  for (const auto& s : after) EXPECT_NE(s["hex"], farewell_hex) << "off the worklist";
}

// A table file the loader cannot read stops start-up as a broken title description does, naming the file.
TEST(XlateProgram, ABrokenTableStopsStartUp) {
  Project p;
  ASSERT_FALSE(p.dir.empty());
  p.tables();
  Project::write(p.dir / "translations" / "broken.toml", "[[entry]\n");
  p.disc(false);
  GameChild g = p.run();
  const std::string expect = "tovrik: failed to load --game " + (p.dir / "game.toml").string() + ": " +
                             (p.dir / "translations" / "broken.toml").string() + ": [error]";
  ASSERT_TRUE(g.wait_for(expect, 60000)) << g.output;
  EXPECT_EQ(plat_process_wait(g.p, 30000), 1u);
  EXPECT_EQ(g.output.find("tty:"), std::string::npos) << "the title never ran";
}
