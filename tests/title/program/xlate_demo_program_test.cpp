// Translation tables as a player who downloaded one meets them: the demo's game.toml copied into a folder outside
// the build with translations/labels.toml beside it, run headless by tovrik-game with its debug server. The table's
// labels name the demo's own first code bytes at 0x80010000 with widths of 4 GiB, 512 MiB and twice the guest RAM:
// each is refused by name at start-up, the program stays small, the code stays as it was, and the demo runs on.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "debug/game_child.h"

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

constexpr uint32_t kCode = 0x80010000u;

// The first bytes of the demo's code as the PS-X EXE holds them (its text begins at 0x80010000), as hexadecimal.
std::string demo_code_hex(size_t n) {
  std::ifstream in(TOVRIK_DEMO_EXE, std::ios::binary);
  std::vector<uint8_t> head(0x800 + n);
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  const uint32_t t_addr = uint32_t(head[0x18]) | uint32_t(head[0x19]) << 8 | uint32_t(head[0x1A]) << 16 |
                          uint32_t(head[0x1B]) << 24;
  EXPECT_EQ(t_addr, kCode) << "the demo's text moved";
  std::string out;
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", head[0x800 + i]);
    out += two;
  }
  return out;
}

}  // namespace

TEST(XlateDemoProgram, OversizedLabelsAreRefusedAndTheDemoRunsOn) {
  OutsideDir outside("tovrik-xlate-demo");
  ASSERT_FALSE(outside.path.empty());
  const fs::path dir = outside.path;
  fs::copy_file(TOVRIK_DEMO_TOML, dir / "game.toml");
  fs::create_directories(dir / "translations");
  const std::string code = demo_code_hex(16);
  const char* widths[] = {"4294967295", "536870912", "4194304"};
  {
    std::ofstream t(dir / "translations" / "labels.toml", std::ios::binary);
    for (const char* w : widths)
      t << "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"" << code.substr(0, 8) << "\"\nen = \"AB\"\nwidth = " << w
        << "\n\n";
  }
  GameChild g({"--game", (dir / "game.toml").string(), "--disc", TOVRIK_DEMO_CUE, "--headless", "--no-launcher"}, {},
              dir);
  ASSERT_TRUE(g.wait_listening(60000)) << g.output;
  const std::string file = (dir / "translations" / "labels.toml").string();
  for (int i = 0; i < 3; ++i) {
    const std::string line = "[xlate] " + file + ": [[glyph_label]] " + std::to_string(i + 1) +
                             " refused: addr 0x80010000 + width " + widths[i] +
                             " runs past the end of guest RAM (2 MiB)\n";
    EXPECT_NE(g.output.find(line), std::string::npos) << line << g.output;
  }
  EXPECT_NE(g.output.find("[xlate] loaded 0 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s)"),
            std::string::npos)
      << g.output;

  const ojson frame = g.ask_until("{\"cmd\":\"frame\"}", [](const ojson& r) { return r.value("frame", 0) > 600; }, 1200);
  EXPECT_GT(frame.value("frame", 0), 600) << frame.dump() << "\n" << g.output.substr(0, 4000);
  // Nothing is built for a refused label: the program stays near its usual size (some 60 MB), far below the
  // hundreds of megabytes a label of 512 MiB would cost.
  EXPECT_LT(g.rss_kib(), 300L * 1024) << "KiB resident";
  const ojson ram = g.ask("{\"cmd\":\"read_ram\",\"addr\":\"0x80010000\",\"len\":16}");
  EXPECT_EQ(ram.value("hex", std::string()), code) << "the demo's code is its own";
  EXPECT_EQ(g.output.find("FATAL"), std::string::npos) << g.output;
}
