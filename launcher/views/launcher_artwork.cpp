// The artwork catalogue: a serial's folder under the artwork root, its image files filtered by kind and size before
// anything decodes them, and their order for the cover gallery. Called by the gallery on the UI thread; holds no
// state, so any thread may call it.
#include "launcher_artwork.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace launcher_artwork {
namespace {

// A serial becomes one folder name: no separators, no leading dot (no "..", no hidden folders), nothing a file
// system could read two ways.
bool key_ok(const std::string& key) {
  if (key.empty() || key.size() > 64 || key[0] == '.') return false;
  for (unsigned char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool image_extension(const std::filesystem::path& p) {
  const std::string ext = ascii_lower(p.extension().string());
  return ext == ".png" || ext == ".jpg" || ext == ".tga" || ext == ".jpeg";
}

}  // namespace

std::filesystem::path root(std::filesystem::path base) {
  base = base.lexically_normal();
  if (!base.empty() && base.filename().empty()) base = base.parent_path();
  return base / "artwork";
}

std::filesystem::path folder(const std::filesystem::path& root, const std::string& key) {
  if (!key_ok(key)) return {};
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(root / key, ec);
  if (ec) return {};
  return p.lexically_normal();
}

int rank(const std::filesystem::path& path) {
  const std::string name = ascii_lower(path.filename().string());
  if (name.find("front") != std::string::npos) return 0;
  if (name.find("back") != std::string::npos) return 1;
  if (name.find("disc") != std::string::npos) return 2;
  return 3;
}

Catalog scan(const std::filesystem::path& root, const std::string& key) {
  Catalog out;
  if (!key_ok(key)) return out;
  try {
    const std::filesystem::path dir = folder(root, key);
    if (dir.empty()) return out;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, std::filesystem::directory_options::skip_permission_denied, ec);
    const std::filesystem::directory_iterator end;
    while (!ec && it != end) {
      const std::filesystem::directory_entry& e = *it;
      std::error_code sec;
      // The link's own status: a link to an image elsewhere is not the player's file in this folder.
      const std::filesystem::file_status st = e.symlink_status(sec);
      if (!sec && std::filesystem::is_regular_file(st) && image_extension(e.path())) {
        std::error_code zec;
        const std::uintmax_t bytes = e.file_size(zec);
        if (!zec && bytes <= kMaxImageBytes) out.images.push_back(e.path());
      }
      it.increment(ec);
    }
    std::sort(out.images.begin(), out.images.end(),
              [](const std::filesystem::path& a, const std::filesystem::path& b) {
                const int ra = rank(a), rb = rank(b);
                if (ra != rb) return ra < rb;
                // Bytes, not the path's element-wise compare: one order on every platform and locale.
                return a.u8string() < b.u8string();
              });
  } catch (...) {
    out.images.clear();
  }
  return out;
}

}  // namespace launcher_artwork
