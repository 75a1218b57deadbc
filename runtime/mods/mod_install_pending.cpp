// Stand-ins for the installation's neighbours until their own code lands (the title's netplay profile). Each
// refuses or does nothing, so a plan that needs them fails with a clear message rather than passing unchecked.
// Main thread.
#include <system_error>

#include "core/defaults/tovrik_default.h"
#include "mods/mod_runtime.h"

namespace TovrikV4 {

// No title netplay profile.
TOVRIK_DEFAULT std::string netplay_profile_loading_plugin() { return {}; }
TOVRIK_DEFAULT std::string netplay_profile_loading_package() { return {}; }
TOVRIK_DEFAULT bool psx_mod_netplay_loading_feature(const std::string&, const std::string&) { return false; }

}  // namespace TovrikV4
