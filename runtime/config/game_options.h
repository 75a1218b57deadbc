// The title's in-memory options named by game_options.toml: guest RAM cells whose values the mod runtime saves at
// exit and restores at start. Loaded by the front end from the folder of game.toml; main thread, no state.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TovrikV4 {

// One [[option]]: a 1- or 2-byte guest cell and the range of values it may be restored to.
struct GameOption {
  std::string name;            // also its key in the saved-values file
  uint32_t addr = 0;           // guest address of the cell
  int32_t size = 1;            // 1 or 2 bytes
  uint32_t init_store_pc = 0;  // informational; 0 when absent
  bool has_range = false;      // min and max were given (max at least)
  int64_t min = 0;             // both fit 32-bit signed values
  int64_t max = 0;
};

struct GameOptions {
  std::vector<GameOption> options;  // file order
};

// Reads game_options.toml at `path`. An empty path, a path whose status cannot be taken, or a missing file gives
// no options and no error. Otherwise throws at the first bad entry: std::runtime_error with a one-line message for
// a refused value or an unreadable file (also "<path>: not valid UTF-8 at byte N" and "<path>: nested deeper than
// 64 levels", and "<path>: <text>" for any other exception of the library), the TOML library's errors for syntax,
// missing keys and wrong types.
GameOptions load_game_options(const std::filesystem::path& path);

}  // namespace TovrikV4
