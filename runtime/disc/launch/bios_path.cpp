// The BIOS image a request names: the request as written, a same-model dump beside it, then the executable's
// folder and its parents (with their "bios" sub-folders and a "tovrik-v4" folder). Main thread or the launcher's
// job thread; nothing here keeps state.
#include "disc/launch/bios_path.h"

#include "disc/bios_lookup.h"
#include "disc/launch/cached_path.h"
#include "platform/plat_file.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtraSearchFolder = "tovrik-v4";

fs::path made_absolute(const fs::path& p) {
  if (TovrikV4::host_path_is_absolute(p)) return p;
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a;
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

fs::path resolve_bios_path(const char* requested, const char* argv0) {
  if (!requested || !*requested) return {};
  const fs::path r = plat_path_from_utf8(requested);
  if (path_exists(r)) return made_absolute(r);
  if (fs::path m = TovrikV4::resolve_bios_rom(r); m != r) return made_absolute(m);
  if (TovrikV4::host_path_is_absolute(r)) return r;

  const fs::path exe = exe_dir_from_argv(argv0 ? argv0 : "");
  if (fs::path f = find_upward(exe, r); !f.empty()) return f / r;
  for (fs::path d = made_absolute(exe);;) {
    const fs::path joined = d / r;
    const fs::path m = TovrikV4::resolve_bios_rom(joined);
    if (m != joined && path_exists(m)) return m;
    fs::path parent = d.parent_path();
    if (parent.empty() || parent == d) break;
    d = parent;
  }
  const fs::path extra = fs::path(kExtraSearchFolder) / r;
  if (fs::path f = find_upward(exe, extra); !f.empty()) return f / extra;
  return r;
}
