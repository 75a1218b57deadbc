// Values that were accepted without a range check and now get one: the title's players and netplay disc
// requirements, precise-geometry numbers and the velloq mode of the runtime block, and a BIOS profile's vectors,
// copies and install slots. Each row is the refused input with its exact message; valid neighbours still load.
#include "config/bios_profile.h"
#include "game_toml_fixture.h"
#include "load_capture.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using tovrik_test::GameToml;

// Each row becomes a complete game.toml that is loaded afresh. A refused row must leave no config,
// must not come from the TOML library and must match its message in full, so rewording a message
// in the loader breaks the row.
TEST(RangeChecks, GameTomlRefusesValuesOutsideTheirRange) {
  // Sixty-four valid hex digits. Dropping one and adding "g" keeps the length at 64, so that row
  // can be refused for the digit alone, not for the length.
  const std::string fp(64, 'a');
  struct Case {
    const char* name;
    GameToml toml;
    std::string want;  // empty: loads
  };
  // Keys added here must stay inside [game], so they are appended to the fixture's text before the
  // [recompiler] header. The tail variant comes last and therefore opens its own table.
  auto game = [](const std::string& extra) { GameToml g; g.game += extra; return g; };
  auto tail = [](const std::string& extra) { GameToml g; g.tail = extra; return g; };
  // Values have to be checked before they are narrowed: 4294967297 is 2^32 + 1 and would become a
  // legal 1 in 32 bits, and 4294967296 would become 0. Likewise 1e39 is finite as a double but
  // lies above the largest float, about 3.4e38, so a finiteness test on the double alone would let
  // it through.
  const Case cases[] = {
      {"players -1", game("players = -1\n"), "game.players out of range (0..8): -1"},
      {"players 9", game("players = 9\n"), "game.players out of range (0..8): 9"},
      {"players that only fit after narrowing", game("players = 4294967297\n"),
       "game.players out of range (0..8): 4294967297"},
      {"players 0 (the front end opens one pad)", game("players = 0\n"), ""},
      {"players 8", game("players = 8\n"), ""},
      {"required_tracks -5", tail("[netplay]\nrequired_tracks = -5\n"),
       "[netplay] required_tracks out of range (0..99): -5"},
      {"required_tracks 100", tail("[netplay]\nrequired_tracks = 100\n"),
       "[netplay] required_tracks out of range (0..99): 100"},
      {"required_tracks 0 asks for any", tail("[netplay]\nrequired_tracks = 0\n"), ""},
      {"required_leadout_lba -1", tail("[netplay]\nrequired_leadout_lba = -1\n"),
       "[netplay] required_leadout_lba out of range (0..4294967295): -1"},
      {"required_leadout_lba past 32 bits", tail("[netplay]\nrequired_leadout_lba = 4294967296\n"),
       "[netplay] required_leadout_lba out of range (0..4294967295): 4294967296"},
      {"required_disc_fp that is no SHA-256", tail("[netplay]\nrequired_disc_fp = \"abc\"\n"),
       "[netplay] required_disc_fp requires 64 hexadecimal characters, got 'abc'"},
      {"required_disc_fp of 64 characters, one not hex", tail("[netplay]\nrequired_disc_fp = \"" + fp.substr(1) + "g\"\n"),
       "[netplay] required_disc_fp requires 64 hexadecimal characters, got '" + fp.substr(1) + "g'"},
      {"required_disc_fps entry that is no SHA-256", tail("[netplay]\nrequired_disc_fps = [\"" + fp + "\", \"x\"]\n"),
       "[netplay] required_disc_fps requires 64 hexadecimal characters per entry, got 'x'"},
      {"fingerprints in capitals and empty entries", tail("[netplay]\nrequired_disc_fp = \"" + std::string(64, 'F') +
                                                           "\"\nrequired_disc_fps = [\"\", \"" + fp + "\"]\n"),
       ""},
      {"pgxp_tolerance nan", tail("[video]\npgxp_tolerance = nan\n"), "[video] pgxp_tolerance must be a finite number: nan"},
      {"pgxp_tolerance inf", tail("[video]\npgxp_tolerance = -inf\n"),
       "[video] pgxp_tolerance must be a finite number: -inf"},
      {"pgxp_tolerance beyond a float", tail("[video]\npgxp_tolerance = 1e39\n"),
       "[video] pgxp_tolerance must be a finite number: 1e+39"},
      {"pgxp_tolerance negative switches the test off", tail("[video]\npgxp_tolerance = -1\n"), ""},
      {"pgxp_depth_threshold nan", tail("[video]\npgxp_depth_threshold = +nan\n"),
       "[video] pgxp_depth_threshold must be a finite number: nan"},
      {"velloq mode any word", tail("[velloq_timing]\nmode = \"hard\"\n"),
       "[velloq_timing] mode must be \"off\", \"easy\", \"stock\", \"medium\", \"custom\" or \"permissive\": hard"},
      {"velloq mode in capitals", tail("[velloq_timing]\nmode = \"Permissive\"\n"), ""},
  };
  const fs::path dir = tovrik_test_dir();
  for (const Case& c : cases) {
    const auto out = tovrik_test::load_text(dir, c.toml.text());
    if (c.want.empty()) {
      EXPECT_TRUE(out.config) << c.name << ": " << out.error;
      continue;
    }
    EXPECT_FALSE(out.config) << c.name;
    // A wrong TOML type would also leave the config empty, so this separates the loader's own
    // range check from a library error.
    EXPECT_FALSE(out.library_error) << c.name;
    EXPECT_EQ(out.error, c.want) << c.name;
  }
}

// Calls the BIOS loader through run_capturing directly, because the fixture's load helpers produce
// a game config.
TEST(RangeChecks, BiosProfileRefusesValuesOutsideTheirRange) {
  const fs::path dir = tovrik_test_dir();
  // An ofstream does not create folders, so this has to run before the licence file is opened.
  fs::create_directories(dir / "licenses");
  std::ofstream(dir / "licenses" / "tovrik-LICENSE") << "x";
  // The text ends inside [recompiler]. Row bodies can follow it because they open their tables by
  // full name.
  const std::string head =
      "[program]\nname = \"SCPH-1001\"\nrom = \"bios/SCPH1001.BIN\"\nload_address = \"0xBFC00000\"\n"
      "text_size = \"0x80000\"\n[recompiler]\nseeds = \"seeds/bios.toml\"\n";
  // Both arguments are pasted without quotes and so reach the loader as TOML integers. The text
  // size 0x80000 is 524288 bytes, or 131072 four-byte words, which is the largest table_count the
  // rows accept.
  auto vector = [](const std::string& reg, const std::string& count) {
    return "[[recompiler.bios_vectors]]\nram_addr = \"0xA0\"\nindex_reg = " + reg +
           "\ntable_rom_addr = \"0xBFC10000\"\ntable_count = " + count + "\n";
  };
  auto copy = [](const char* lo, const char* hi) {
    return std::string("[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"") + lo + "\"\nrom_hi = \"" +
           hi + "\"\nram_lo = \"0x500\"\nruntime_base = \"0x500\"\ndispatch_key = \"ram\"\n";
  };
  // The expected messages start with the file's path, so this must name the same file that the
  // loop writes and loads.
  const std::string path = (dir / "bios.toml").string();
  struct Case {
    const char* name;
    std::string body;
    std::string want;  // empty: loads
  };
  // The copy rows show that rom_hi is inclusive: equal bounds describe one address and load, while
  // a rom_hi one below rom_lo is refused.
  const Case cases[] = {
      {"index_reg 4294967295", vector("4294967295", "192"),
       path + ": bios_vectors 0x000000A0: index_reg must be 0..31, got 4294967295"},
      {"index_reg 32", vector("32", "192"), path + ": bios_vectors 0x000000A0: index_reg must be 0..31, got 32"},
      {"table_count -3", vector("9", "-3"), path + ": bios_vectors 0x000000A0: table_count must be 0..131072, got -3"},
      {"table_count beyond the ROM", vector("9", "131073"),
       path + ": bios_vectors 0x000000A0: table_count must be 0..131072, got 131073"},
      {"register 31, a table of the whole ROM", vector("31", "131072"), ""},
      {"rom_lo above rom_hi", copy("0xBFC10000", "0xBFC0FFFF"),
       path + ": address_model.copy 'kernel': rom_lo 0xBFC10000 lies above rom_hi 0xBFC0FFFF"},
      {"a copy of one address", copy("0xBFC10000", "0xBFC10000"), ""},
      {"install slot of length 0", "[[recompiler.install_slots]]\nram_addr = \"0x80\"\nlen = \"0\"\n",
       path + ": install_slots 0x00000080: len must not be 0"},
  };
  for (const Case& c : cases) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the loader opens it. Opening it again truncates the previous row's text.
    std::ofstream(dir / "bios.toml", std::ios::binary) << head << c.body;
    // Declared inside the loop because run_capturing leaves both untouched on success; an earlier
    // row's message would otherwise carry over.
    std::string error;
    bool library = false;
    const bool ok =
        tovrik_test::run_capturing([&] { TovrikV4::load_bios_config(dir / "bios.toml"); }, error, library);
    EXPECT_EQ(ok, c.want.empty()) << c.name << ": " << error;
    // Covers both kinds of row, since a successful load leaves the error empty, just like the
    // wanted text.
    EXPECT_EQ(error, c.want) << c.name;
    EXPECT_FALSE(library) << c.name;
  }
}
