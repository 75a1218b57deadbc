// The table readers of the game.toml runtime block and their shared value checks (private to runtime/config).
// Main thread.
#pragma once
#include "config/runtime_config.h"

#include <fmt/format.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace TovrikV4 {

void read_runtime_video(const toml::value& video, const std::filesystem::path& project_root, RuntimeConfig& rc);
void read_runtime_launcher(const toml::value& launcher, RuntimeConfig& rc);
void read_runtime_audio(const toml::value& audio, RuntimeConfig& rc);
void read_runtime_controller(const toml::value& controller, RuntimeConfig& rc);

// An integer key checked against lo..hi as an unsigned 64-bit value (so a negative number is out of every range
// that starts at 0 or 1); nothing when absent. `message` is a format with one "{}" for the value in decimal.
std::optional<uint64_t> rt_uint_in(const toml::value& t, const std::string& key, uint64_t lo, uint64_t hi,
                                   const char* message);

// An enumerated string key compared exactly; nothing when absent. Any other text throws `message` with the text.
std::optional<int> rt_enum(const toml::value& t, const std::string& key,
                           std::initializer_list<std::pair<const char*, int>> words, const char* message);

}  // namespace TovrikV4
