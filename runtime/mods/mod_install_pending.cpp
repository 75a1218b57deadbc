// Stand-ins for the installation's neighbours until their own code lands (the raw image finder and the xdelta3
// runner of the derived disc, the texture-pack install check, the disc index, the title's netplay profile). Each
// refuses or does nothing, so a plan that needs them fails with a clear message rather than passing unchecked.
// Main thread.
#include <system_error>

#include "core/defaults/tovrik_default.h"
#include "mods/mod_runtime.h"

namespace TovrikV4 {

TOVRIK_DEFAULT std::filesystem::path raw_image_path(const std::filesystem::path& disc_image, std::string* error) {
  if (error) *error = "cannot find the raw image of " + disc_image.string() + " for a derived disc";
  return {};
}

TOVRIK_DEFAULT bool run_xdelta_decode(const std::filesystem::path& decoder, const std::filesystem::path&,
                                      const std::filesystem::path&, const std::filesystem::path&, std::string* error) {
  if (error) *error = "cannot run the xdelta3 decoder " + decoder.string() + " in this build";
  return false;
}

TOVRIK_DEFAULT bool valid_cached_disc(const std::filesystem::path& path, uint64_t output_size) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == output_size && !ec;
}

// No texture pack is installed by this build, so there is nothing to check.
TOVRIK_DEFAULT bool texture_install_check(const std::string&, const std::string&, bool) { return true; }

// Disc effects are not served yet: the indexes of the previous plan must not outlive it.
TOVRIK_DEFAULT void build_disc_index() {
  RuntimeMods& m = runtime_mods();
  m.raw_write_index.clear();
  m.user_write_index.clear();
  m.raw_overlay_index.clear();
  m.user_overlay_index.clear();
}

// No title netplay profile.
TOVRIK_DEFAULT std::string netplay_profile_loading_plugin() { return {}; }
TOVRIK_DEFAULT std::string netplay_profile_loading_package() { return {}; }
TOVRIK_DEFAULT bool psx_mod_netplay_loading_feature(const std::string&, const std::string&) { return false; }

}  // namespace TovrikV4
