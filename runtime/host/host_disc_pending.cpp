// STAND-INS for the disc services of host_disc_pending.h until disc images III and IV land: weak, finding and
// identifying nothing, so start-up behaves as with no disc near the executable. Main thread.
#include "host/host_disc_pending.h"

#include <cstring>

#include "core/defaults/tovrik_default.h"

namespace fs = std::filesystem;

namespace TovrikV4 {
TOVRIK_DEFAULT std::vector<std::string>& required_disc_sha256() {
  static std::vector<std::string> list;
  return list;
}
TOVRIK_DEFAULT std::vector<std::string>& required_disc_fps() {
  static std::vector<std::string> list;
  return list;
}
}  // namespace TovrikV4

TOVRIK_DEFAULT TovrikV4::NetplayDiscExpect g_netplay_disc_expect;
TOVRIK_DEFAULT std::string g_lnch_expected_serial;
TOVRIK_DEFAULT uint32_t g_lnch_expected_crc = 0;
TOVRIK_DEFAULT bool g_lnch_has_crc = false;

TOVRIK_DEFAULT fs::path find_upward(const fs::path&, const fs::path&) { return {}; }
TOVRIK_DEFAULT fs::path discover_disc_near(const char*, const std::string&) { return {}; }
TOVRIK_DEFAULT fs::path normalize_disc_path_for_launch(const fs::path& p) { return p; }
TOVRIK_DEFAULT fs::path resolve_selected_disc(const std::vector<fs::path>&, int, const fs::path& requested) {
  return requested;
}
TOVRIK_DEFAULT int roster_index_for_disc(const std::vector<fs::path>&, const fs::path&) { return -1; }

// Nothing can be identified: an image is "rejected" rather than accepted unseen.
TOVRIK_DEFAULT int ae_disc_verify(const char* path, RecompLauncherCDiscVerify* out) {
  if (!path || !*path || !out) return 0;
  std::memset(out, 0, sizeof *out);
  out->verdict = 3;
  out->image_ok = 1;
  return 1;
}
