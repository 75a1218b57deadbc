// game_options.toml: the guest RAM cells that hold the title's own options, whose values the mod runtime saves at
// exit and restores at start. Loaded by the front end from the folder of game.toml; main thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TovrikV4 {

struct GameOption {
  std::string name;  // also the key in the saved-values file
  uint32_t addr = 0;
  int32_t size = 1;  // cell width in bytes, 1 or 2
  uint32_t init_store_pc = 0;
  bool has_range = false;
  int64_t min = 0;  // both fit a signed 32-bit value: the persistence holds them as such
  int64_t max = 0;
};

struct GameOptions {
  std::vector<GameOption> options;  // file order
};

// Reads the [[option]] entries of `path`. An empty path or one that does not exist gives no options and no error.
// Throws std::runtime_error (one line) on the first refused entry, and lets the TOML library's syntax, type and
// missing-key errors through; nothing is returned then.
GameOptions load_game_options(const std::filesystem::path& path);

}  // namespace TovrikV4
