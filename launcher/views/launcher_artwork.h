// The artwork catalogue: the cover images the player put beside the game, one folder per disc serial, found and
// ranked for the cover gallery. File-system work only (no textures, no ImGui); any thread, no state.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace launcher_artwork {

// The files of one serial's folder, in catalogue order: by rank, then by the full path's UTF-8 bytes.
struct Catalog {
  std::vector<std::filesystem::path> images;
};

// The default artwork root: `base` normalised lexically, a trailing separator dropped, joined with "artwork". The
// same folder with and without its trailing separator gives the same root. Never throws for a plain path.
std::filesystem::path root(std::filesystem::path base);

// The folder of one serial: `root`/`key` made absolute and normalised, or an empty path when the key is refused.
// A key is 1 to 64 bytes of ASCII letters, digits, '-', '.' and '_' that does not begin with '.'.
std::filesystem::path folder(const std::filesystem::path& root, const std::string& key);

// The regular files (not links) of `folder(root, key)` whose extension is .png, .jpg, .jpeg or .tga in any case and
// whose size is at most 32 MiB, ranked. Empty for a refused key, a missing or unreadable folder, or any exception;
// a walk failing part-way keeps what it found. Never throws.
Catalog scan(const std::filesystem::path& root, const std::string& key);

// The rank of a file name, ASCII case folded: 0 when it holds "front", else 1 for "back", else 2 for "disc", else 3.
int rank(const std::filesystem::path& path);

// The largest image file the catalogue lists, in bytes (32 MiB).
constexpr std::uintmax_t kMaxImageBytes = 33554432;

}  // namespace launcher_artwork
