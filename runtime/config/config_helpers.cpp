// Configuration helpers: project-root discovery, folder-relative paths, pad-mode codes.
// Called by the configuration readers and writers on the main thread; keeps no state.
#include "config/config_helpers.h"

#include "platform/plat_file.h"

#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace TovrikV4 {

// A status of "not found" means absent; any other failure to take the status is the filesystem's error.
static bool path_exists(const fs::path& p) { return fs::exists(fs::status(p)); }

fs::path find_project_root(const fs::path& config_file) {
  fs::path abs = host_path_is_absolute(config_file) ? config_file : fs::absolute(config_file);
  // Lexical normalisation keeps "./game.toml" or "sub/../game.toml" from walking through '.' and '..' entries.
  const fs::path start = abs.lexically_normal().parent_path();
  if (path_exists(start / "licenses" / "tovrik-LICENSE")) return start;

  static const char* const kMarkers[] = {".gitignore", ".git", "CMakeLists.txt"};
  fs::path dir = start;
  for (int examined = 0; examined < 8; ++examined) {
    for (const char* marker : kMarkers)
      if (path_exists(dir / marker)) return dir;
    fs::path parent = dir.parent_path();
    if (parent == dir || parent.empty()) break;
    dir = std::move(parent);
  }
  return start;
}

fs::path relative_to_folder(const fs::path& p, const fs::path& folder) {
  if (p.empty() || folder.empty()) return p;
  if (!host_path_is_absolute(p)) return p;
  std::error_code ec;
  fs::path canon_folder = fs::weakly_canonical(folder, ec);
  if (ec) return p;
  fs::path canon_p = fs::weakly_canonical(p, ec);
  if (ec) return p;
  fs::path rel = canon_p.lexically_relative(canon_folder);
  if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return p;
  return rel;
}

static std::string lower_bytes(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int pad_mode_from_string(const std::string& text, int fallback) {
  const std::string t = lower_bytes(text);
  if (t == "digital") return kPadModeDigital;
  if (t == "analog") return kPadModeAnalog;
  if (t == "hybrid")
    throw std::runtime_error(
        "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
        "value. Use \"analog\" or \"digital\" here.");
  return fallback;
}

int pad_mode_from_settings_string(const std::string& text, int fallback) {
  const std::string t = lower_bytes(text);
  if (t == "digital") return kPadModeDigital;
  if (t == "analog" || t == "hybrid") return kPadModeAnalog;
  return fallback;
}

const char* pad_mode_to_string(int code) { return code == kPadModeDigital ? "digital" : "analog"; }

}  // namespace TovrikV4
