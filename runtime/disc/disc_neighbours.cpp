// Stand-ins for the neighbours of the disc layers while those subsystems are not linked: weak, so their real
// definitions replace them without touching this file. They say what is true without them: no mod plan, no
// extents, no replacement audio, nothing patched, no span recorded, no regional catalog, nothing
// on screen. The host services behave as the host front end's do, less the message box only it can show.
#include "disc/disc_neighbours.h"

#include "core/defaults/tovrik_default.h"
#include "platform/plat_file.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

extern "C" {
TOVRIK_DEFAULT int32_t mod_runtime_cdda_track_count(void) { return 0; }
TOVRIK_DEFAULT uint32_t mod_runtime_cdda_track_start(int32_t) { return 0; }
TOVRIK_DEFAULT uint32_t mod_runtime_disc_extent_start(void) { return 0; }
TOVRIK_DEFAULT uint32_t mod_runtime_disc_sector_count(uint32_t base) { return base; }
TOVRIK_DEFAULT int mod_runtime_patch_disc_sector(int32_t, int, uint8_t*, int32_t) { return 0; }
TOVRIK_DEFAULT int32_t mod_runtime_read_cdda_sector(uint32_t, uint8_t*, uint32_t, int32_t*) { return 0; }
TOVRIK_DEFAULT int mod_runtime_read_disc_extent(uint32_t, int, uint8_t*, uint32_t) { return 0; }
TOVRIK_DEFAULT uint64_t host_span_begin(void) { return 0; }
TOVRIK_DEFAULT void host_span_end(int32_t, uint64_t, int32_t) {}

// The on-screen display belongs to the host front end's frame; without it there is no screen to show text on.
TOVRIK_DEFAULT void host_osd_push(const char*, int) {}
}

TOVRIK_DEFAULT bool g_headless = false;
TOVRIK_DEFAULT bool g_hidden_window = false;

namespace {
// The parent folder of `p` made absolute; empty when the conversion fails.
fs::path absolute_parent(const fs::path& p) {
  std::error_code ec;
  fs::path a = TovrikV4::host_path_is_absolute(p) ? p : fs::absolute(p, ec);
  return ec ? fs::path() : a.parent_path();
}
}  // namespace

TOVRIK_DEFAULT fs::path exe_dir_from_argv(const char* argv0) {
  if (fs::path d = plat_exe_dir(); !d.empty()) return d;
  if (const char* app = std::getenv("APPIMAGE"); app && *app)
    if (fs::path d = absolute_parent(plat_path_from_utf8(app)); !d.empty()) return d;
  if (argv0 && *argv0)
    if (fs::path d = absolute_parent(plat_path_from_utf8(argv0)); !d.empty()) return d;
  return ".";
}

TOVRIK_DEFAULT fs::path anchor_on_exe_dir(const char* argv0, const fs::path& path) {
  if (path.empty()) return path;
  try {
    return TovrikV4::host_resolve(exe_dir_from_argv(argv0), path);
  } catch (const fs::filesystem_error&) {
    // The current folder cannot be read: the executable's folder is still the best anchor there is.
    return exe_dir_from_argv(argv0) / path;
  }
}

// The host front end adds the message box; the text on standard error is the same either way.
TOVRIK_DEFAULT void host_notice(HostNoticeIcon, const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
}

namespace TovrikV4 {
TOVRIK_DEFAULT fs::path mod_runtime_effective_disc_path() { return {}; }
namespace regional {
TOVRIK_DEFAULT int picked(const std::string&) { return 0; }
}  // namespace regional
}  // namespace TovrikV4
