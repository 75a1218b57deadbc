// BIOS image lookup by file: model tokens, candidate names and the scan of a request's folder and its "bios"
// sub-folder. Called by the BIOS profile loader and the launch layer's BIOS path search; main thread, no state.
#include "disc/bios_lookup.h"

#include "platform/plat_file.h"

#include <system_error>

namespace fs = std::filesystem;

namespace TovrikV4 {
namespace {

std::string ascii_upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The first regular file of `folder` matching `token`, in listing order; empty when none or the listing fails.
// `keep_relative` returns the bare entry name (the folder being the current one, named by an empty path).
fs::path scan_folder(const std::string& token, const fs::path& folder, bool keep_relative) {
  if (token.empty()) return {};
  const fs::path listed = keep_relative ? fs::path(".") : folder;
  std::error_code ec;
  if (!fs::is_directory(listed, ec) || ec) return {};
  fs::directory_iterator it(listed, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    const bool regular = it->is_regular_file(type_ec);  // follows links
    if (type_ec || !regular) continue;
    if (bios_name_matches(it->path(), token)) return keep_relative ? it->path().filename() : it->path();
  }
  return {};
}

}  // namespace

std::string bios_model_token(const fs::path& path) {
  std::string stem = plat_path_to_utf8(path.stem());
  const size_t dash = stem.rfind('-');
  if (dash != std::string::npos) stem.erase(0, dash + 1);
  return ascii_upper(stem);
}

bool bios_name_matches(const fs::path& path, const std::string& token) {
  if (token.empty()) return false;
  const std::string ext = ascii_lower(plat_path_to_utf8(path.extension()));
  if (ext != ".bin" && ext != ".rom") return false;
  return bios_model_token(path) == token;
}

fs::path resolve_bios_rom(const fs::path& path) {
  if (path.empty()) return {};
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (!ec && fs::exists(st) && !fs::is_directory(st)) return path;
  const std::string token = bios_model_token(path);
  const fs::path parent = path.parent_path();
  if (fs::path m = scan_folder(token, parent, parent.empty()); !m.empty()) return m;
  if (fs::path m = scan_folder(token, parent / "bios", false); !m.empty()) return m;
  return path;
}

}  // namespace TovrikV4
