// The title's presentation plugins as a player meets them: a copy of the program with its BIOS in a folder outside
// the build tree, a package naming the six plugin ids in its mods/installed folder, selected with "distance" 120,
// and the program booting headless the disc of our guest program (presentation_guest.c), which lays out the title's
// words at their addresses, calls its copy of the keeper site once a frame and prints what it reads back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modpkg/mod_package_manager.h"
#include "platform/plat_process.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPackage = "test.gorsk-presentation";
// Feature -> plugin id, in the package's order.
const std::vector<std::pair<std::string, std::string>> kFeatures = {
    {"preset", "gorsk.visual-preset"},    {"anamorphic", "gorsk.anamorphic-widescreen"},
    {"rate", "gorsk.frame-rate"},         {"camera", "gorsk.side-camera"},
    {"radar", "gorsk.radar-all-players"}, {"keeper", "gorsk.keeper-numbers"},
};

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A copy of the program and its BIOS in a fresh folder under the system's temporary one (outside the build tree,
// whose game.toml a program run from inside would take), removed at the end. Its game.toml names the title the
// program was built from (the demo) and our disc, whose boot file is another program and so runs interpreted; the id
// is the one the disc's boot file gives.
struct Install {
  fs::path dir;
  Install() {
    std::string tmpl = (fs::temp_directory_path() / "tovrik-presentation-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return;
    dir = tmpl;
    const fs::path build = fs::path(TOVRIK_GAME).parent_path();
    fs::create_directories(dir / "bios");
    fs::copy_file(build / "bios" / "openbios.bin", dir / "bios" / "openbios.bin");
    fs::copy_file(TOVRIK_GAME, dir / "tovrik-game");
    fs::create_directories(dir / "mods");
    write_text(dir / "game.toml", std::string("[game]\nname = \"Presentation test\"\nid = \"PRES-00001\"\n") +
                                      "region = \"NTSC-U\"\nexe = \"" + TOVRIK_DEMO_EXE + "\"\n" +
                                      "discs = [\"" + TOVRIK_PRESENTATION_CUE + "\"]\n\n[recompiler]\nseeds = \"seeds.json\"\n");
  }
  Install(const Install&) = delete;
  ~Install() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  // The package in mods/installed, with the features `on` selected and "distance" set.
  void select(const std::vector<std::string>& on, const std::string& distance) {
    std::string m = std::string("format_version = 11\nid = \"") + kPackage +
                    "\"\nversion = \"1.0.0\"\nname = \"Gorsk presentation\"\n\n[[target]]\ngame_id = \"PRES-00001\"\n";
    for (const auto& [feature, plugin] : kFeatures) {
      m += "\n[[feature]]\nid = \"" + feature + "\"\nname = \"" + feature + "\"\ndefault_enabled = false\n";
      if (feature == "rate") m += "vsync = \"off\"\n";
      if (feature == "camera")
        m += "\n[[option]]\nfeature = \"camera\"\nid = \"distance\"\nlabel = \"Distance\"\ntype = \"integer\"\n"
             "min = 100\nmax = 140\ndefault = 140\n";
      m += "\n[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + plugin + "\"\n";
    }
    write_text(dir / "mods" / "installed" / kPackage / "1.0.0" / "manifest.toml", m);
    TovrikV4::ModPackageManager pm(dir / "mods");
    std::string error;
    ASSERT_TRUE(pm.scan(&error)) << error;
    ASSERT_TRUE(pm.ignored_manifests.empty()) << pm.ignored_manifests.front();
    for (const std::string& f : on) {
      auto& s = pm.selections[kPackage].features[f];
      s.enabled = true;
      s.enabled_set = true;
    }
    pm.selections[kPackage].features["camera"].values["distance"] = distance;
    ASSERT_TRUE(pm.save_state(&error)) << error;
  }

  // The program on our disc for 30 frames, headless: its exit code and output (standard output and error).
  std::pair<uint32_t, std::string> launch() {
    PlatSpawnOptions opt;
    opt.cwd = dir;
    opt.stdin_null = true;
    opt.env_set = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    std::string out;
    const PlatRunResult r = plat_run({(dir / "tovrik-game").string(), "--game", (dir / "game.toml").string(), "--disc",
                                      TOVRIK_PRESENTATION_CUE, "--no-launcher", "--headless", "--frames", "30"},
                                     opt, [&](std::string_view line) { (out += line) += '\n'; }, nullptr, 120000);
    return {r.exit_code, out};
  }
};

struct Case {
  const char* name;
  std::vector<std::string> features;  // selected; none: the package is not installed
  std::vector<std::string> lines;     // the guest's report, each expected whole in the output
};

TEST(PresentationProgram, ThePluginsActOnTheTitlesWords) {
  const std::string keepers = "tty: presentation: keeper7 8F20 6020 8F2F 602F 8F30 6030 8F3F 603F 3C2C 3C2C 3C2C 3C2C\n"
                              "tty: presentation: keeper58 2F60 0060 2F7F 007F BF60 9060 BF7F 907F 3C2D 3C2D 3C2D 3C2D\n";
  const std::vector<Case> runs = {
      {"all six, distance 120: 16:9 from the title's option, switched on by the anamorphic plugin",
       {"preset", "anamorphic", "rate", "camera", "radar", "keeper"},
       {"tty: presentation: stub 1\n",
        "tty: presentation: active 1248 2580 -6389 512 -70 70 -5739 5739\n",
        "tty: presentation: preset2 1620 3516 -6813 5513\n",
        "tty: presentation: lod 1800 6000 wide 1 radar 0\n", keepers,
        "tovrik: mod selected fixed display aspect 16:9\n",
        "tovrik: mod selected display-refresh presentation-only temporal blending",
        "tovrik: host enhancements: Image Filtering\n"}},
      {"without the anamorphic plugin: the option stays 0 and the camera takes the 4:3 value",
       {"camera", "keeper"},
       {"tty: presentation: stub 1\n",
        "tty: presentation: active 1248 2580 -6389 512 -70 70 -5828 5828\n",
        "tty: presentation: preset2 1620 3516 -6813 5635\n",
        "tty: presentation: lod 1800 6000 wide 0 radar 5\n", keepers}},
      {"no package: the branch is taken and nothing changes",
       {},
       {"tty: presentation: stub 2\n",
        "tty: presentation: active 1040 2150 0 0 0 0 0 0\n",
        "tty: presentation: preset2 1350 2930 0 0\n",
        "tty: presentation: lod 0 0 wide 0 radar 5\n",
        "tty: presentation: keeper7 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000\n"}},
  };
  for (const Case& run : runs) {
    SCOPED_TRACE(run.name);
    Install in;
    ASSERT_FALSE(in.dir.empty());
    if (!run.features.empty()) in.select(run.features, "120");
    const auto [code, out] = in.launch();
    EXPECT_EQ(code, 0u) << out;
    ASSERT_NE(out.find("tty: presentation: laid out\n"), std::string::npos) << "the program ran\n" << out;
    for (const std::string& line : run.lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    if (run.features.empty()) {
      EXPECT_EQ(out.find("tovrik: mod selected"), std::string::npos) << out;
    }
  }
}

}  // namespace
