// Configuration helpers shared by every configuration reader and writer: the project root that relative paths
// are anchored to, paths stored relative to a folder, and the pad-mode codes. Called by the game.toml, BIOS
// profile, settings and game-options code; main thread, no state.
#pragma once
#include <filesystem>
#include <string>

namespace TovrikV4 {

// Pad mode codes as the front end and the settings files store them.
inline constexpr int kPadModeAnalog = 1;
inline constexpr int kPadModeDigital = 2;

// The folder that relative paths of the configuration file `config_file` resolve against. A folder holding
// "licenses/tovrik-LICENSE" beside the file wins outright; otherwise the nearest of at most eight folders (the
// file's own and its parents) holding ".gitignore", ".git" or "CMakeLists.txt"; otherwise the file's own folder.
// A relative `config_file` is taken against the current directory. Throws std::filesystem::filesystem_error when
// the current directory or a marker's status cannot be read (a missing marker is no error).
std::filesystem::path find_project_root(const std::filesystem::path& config_file);

// `p` relative to `folder` when `p` is absolute and lies inside `folder` (the folder itself gives "."), compared
// after resolving existing symlinks; every other `p` (relative, outside, empty, not comparable) comes back as
// given. Never throws.
std::filesystem::path relative_to_folder(const std::filesystem::path& p, const std::filesystem::path& folder);

// "analog" -> 1, "digital" -> 2 (any case); anything else -> `fallback`. "hybrid" is a mod-owned policy and no
// stored mode: it throws std::runtime_error with the message game.toml authors see.
int pad_mode_from_string(const std::string& text, int fallback);
// As pad_mode_from_string, but "hybrid" reads as analog: player settings never fail to load over it.
int pad_mode_from_settings_string(const std::string& text, int fallback);
// "digital" for 2, "analog" for every other code; the text points at static storage.
const char* pad_mode_to_string(int code);

}  // namespace TovrikV4
