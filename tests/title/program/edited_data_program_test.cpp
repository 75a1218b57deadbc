// Edited team names as a player meets them: the demo's disc mastered again with the reference's FOOTBALL.CFS in
// KQ2, a package naming the "gorsk.edited-data" preparer installed from its archive by the real installer into the
// mods folder of a copy of the program, and the program launched on that disc. The launch prepares the package's
// resource "names" into the cache beside the program (the reference's changed blocks, byte for byte), and a club
// file the game cannot write stops the launch with the preparer's message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cfs_fixture.h"
#include "debug/game_child.h"
#include "modpkg/archive_fixture.h"
#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_validate.h"

namespace {

using namespace cfs_test;

// A copy of the program with its BIOS and an empty mods folder, in a folder outside the build tree, and the demo's
// disc with the archive added.
struct Install {
  OutsideDir outside{"tovrik-edited-data"};
  fs::path dir = outside.path;
  Bytes expect;
  std::string sha;
  Install() {
    const fs::path build = fs::path(TOVRIK_GAME).parent_path();
    fs::create_directories(dir / "bios");
    fs::copy_file(build / "bios" / "openbios.bin", dir / "bios" / "openbios.bin");
    fs::copy_file(TOVRIK_GAME, dir / "tovrik-game");
    fs::create_directories(dir / "mods");
    const fs::path work = dir / "work";
    fs::create_directories(work);
    ref_archive(work / "FOOTBALL.CFS");
    ref_clubs(work / "clubs.json");
    run_ref({"changed", (work / "FOOTBALL.CFS").string(), (work / "clubs.json").string(), (work / "expect.bin").string()});
    expect = read_bytes(work / "expect.bin");
    sha = TovrikV4::fingerprint_text(std::string_view(reinterpret_cast<const char*>(expect.data()), expect.size()));
    const fs::path stage = work / "disc";
    fs::copy(TOVRIK_DEMO_DISC_FOLDER, stage, fs::copy_options::recursive);
    fs::create_directories(stage / "KQ2");
    fs::copy_file(work / "FOOTBALL.CFS", stage / "KQ2" / "FOOTBALL.CFS");
    const ToolRun r = run({TOVRIK_PYTHON, std::string(TOVRIK_SOURCE_DIR) + "/tools/mkdisc/mkdisc.py", stage.string(),
                           "--out", (dir / "game").string(), "--volume", "TOVRIK_DEMO", "--mode2", "MOVIE.STR"});
    EXPECT_EQ(r.exit_code, 0u) << r.output;
  }
  // The package, its club file `clubs`, installed from its archive.
  void install(const std::string& clubs) {
    const std::string manifest =
        "format_version = 11\nid = \"gorsk.names\"\nversion = \"1.0.0\"\nname = \"Gorsk names\"\n"
        "prepare = \"gorsk.edited-data\"\n\n[[target]]\ngame_id = \"TVRK-00001\"\n\n"
        "[[feature]]\nid = \"names\"\nname = \"Edited team names\"\ndefault_enabled = true\n\n"
        "[[resource]]\nfeature = \"names\"\nid = \"names\"\nlabel = \"Team names\"\nsize = " +
        std::to_string(expect.size()) + "\nsha256 = \"" + sha + "\"\n";
    const modpkg_test::Bytes zip = modpkg_test::make_zip(
        {modpkg_test::ZipItem("manifest.toml", modpkg_test::bytes_of(manifest)),
         modpkg_test::ZipItem("gorsk_vereinsnamen.json", modpkg_test::bytes_of(clubs))});
    write_bytes(dir / "names.psxmod", zip);
    TovrikV4::ModPackageManager m(dir / "mods");
    std::string error, id, version;
    ASSERT_TRUE(m.install_archive(dir / "names.psxmod", &id, &version, &error)) << error;
    ASSERT_EQ(id, "gorsk.names");
  }
  // The program on the disc for a few frames, headless (the demo's first line comes once it has read its assets,
  // about 55 frames in); its exit code and output.
  ToolRun launch() {
    PlatSpawnOptions opt;
    opt.cwd = dir;
    opt.stdin_null = true;
    opt.env_set = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    ToolRun r;
    const PlatRunResult result = plat_run(
        {(dir / "tovrik-game").string(), "--game", TOVRIK_DEMO_TOML, "--disc",
         (dir / "game.cue").string(), "--no-launcher", "--headless", "--frames", "90"},
        opt, [&](std::string_view line) { (r.output += line) += '\n'; }, nullptr, 120000);
    r.exit_code = result.exit_code;
    return r;
  }
};

}  // namespace

TEST(EditedDataProgram, TheLaunchPreparesTheEditedNamesFromThePlayersDisc) {
  Install in;
  ASSERT_FALSE(in.dir.empty());
  ASSERT_FALSE(in.expect.empty());
  const Bytes clubs = read_bytes(in.dir / "work" / "clubs.json");
  in.install(std::string(clubs.begin(), clubs.end()));
  const ToolRun r = in.launch();
  EXPECT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_NE(r.output.find("tty: demo:"), std::string::npos) << "the game ran\n" << r.output;
  const fs::path cache = in.dir / "cache" / "imports" / ("gorsk-edited-data-" + in.sha.substr(0, 16) + ".bin");
  ASSERT_TRUE(fs::is_regular_file(cache)) << r.output;
  EXPECT_TRUE(read_bytes(cache) == in.expect) << "the reference's changed blocks";
}

TEST(EditedDataProgram, ANameTheGameCannotShowStopsTheLaunch) {
  Install in;
  ASSERT_FALSE(in.dir.empty());
  in.install(R"({"teams": [{"nr": 1, "alt_en_roh": "X", "kuerzel": "SG", "neu": {"EN": "Stra\u00dfe", "FR": "a",)"
             R"( "DE": "b", "IT": "c", "ES": "d", "NL": "e"}}]})");
  const ToolRun r = in.launch();
  EXPECT_EQ(r.exit_code, 1u) << r.output;
  EXPECT_NE(r.output.find("tovrik: cannot launch with selected mods: Gorsk names: Edited data: character not "
                          "supported by the game in: Stra\xC3\x9F" "e\n"),
            std::string::npos)
      << r.output;
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(in.dir / "cache" / "imports", ec) || ec) << "nothing was written";
}
