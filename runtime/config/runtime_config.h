// The runtime block of game.toml: the title's defaults for the running program (languages, debug port, BIOS and
// overlay switches, video, launcher, audio, controller). Read by the game.toml loader into GameConfig::runtime;
// the front end copies what it uses. Main thread.
#pragma once
#include <toml.hpp>

#include <filesystem>

namespace TovrikV4 {

// The runtime block's values. Until the block's reader is built this record carries no members and every
// runtime-block key of game.toml is ignored; the front end then applies its own defaults.
struct RuntimeConfig {};

// Reads the runtime block from the parsed game.toml `root`, resolving relative paths against `project_root`.
// Throws std::runtime_error with a one-line message on a refused value.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root);

}  // namespace TovrikV4
