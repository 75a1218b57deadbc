// game.toml: the bytes become a game.toml (with a small executable beside it for the layout defaults) and are
// loaded; the loader may refuse only with the error kinds it documents.
#include "config/game_config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = fuzz::scratch() / "game" / "game.toml";
  static const bool made = [] {
    std::filesystem::create_directories(fuzz::scratch() / "game");
    std::vector<uint8_t> exe(2048 + 16, 0);
    const char magic[] = "PS-X EXE";
    std::copy(magic, magic + 8, exe.begin());
    const uint32_t words[][2] = {{0x10, 0x80010000u}, {0x18, 0x80010000u}, {0x1C, 16}, {0x30, 0x801FFF00u}};
    for (const auto& w : words)
      for (int b = 0; b < 4; ++b) exe[w[0] + b] = uint8_t(w[1] >> (8 * b));
    fuzz::write_file(fuzz::scratch() / "game" / "MAIN.EXE", exe.data(), exe.size());
    return true;
  }();
  (void)made;
  fuzz::write_file(path, data, size);
  fuzz::expect_documented_errors("load_game_config", [&] { (void)TovrikV4::load_game_config(path); });
  return 0;
}
