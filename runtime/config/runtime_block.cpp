// The runtime block reader of game.toml. Called once by load_game_config on the main thread.
#include "config/runtime_config.h"

namespace TovrikV4 {

RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root) {
  (void)root;
  (void)project_root;
  return RuntimeConfig{};
}

}  // namespace TovrikV4
