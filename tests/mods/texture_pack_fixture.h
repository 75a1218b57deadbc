// A texture pack that the HD texture subsystem's install check accepts, for the mod tests that bind one: a folder
// named by the game id with one replacement of a 16 x 16 upload, a real PNG at twice its size. Test thread only.
#pragma once
#include <filesystem>
#include <string>

#include "hdtex/image_fixture.h"

namespace mods_test {

// Writes the pack below `parent` and returns its folder; the image is `image` when given.
inline std::filesystem::path write_texture_pack(const std::filesystem::path& parent, const std::string& game_id,
                                                std::filesystem::path* image = nullptr) {
  const std::filesystem::path pack = parent / game_id;
  const std::filesystem::path png = pack / "replacements" / "texupload-C16-0123456789ABCDEF-16x16-0-0-16x16.png";
  std::filesystem::create_directories(png.parent_path());
  imgfix::write_png_file(png, 32, 32, nullptr, 0x80);
  if (image) *image = png;
  return pack;
}

}  // namespace mods_test
