// Folder links: the folder check behind the pages' "open folder" buttons and the file: URL text it hands to the
// desktop's URL opener. Any thread; nothing here keeps state.
#include "folder_links.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The byte offset of the first byte that does not belong to a well-formed UTF-8 sequence (overlong forms,
// surrogates and values past U+10FFFF included), or npos. POSIX path conversions pass bytes through unchecked.
size_t first_bad_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    unsigned min, cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, min = 0x10000, cp = c & 0x07;
    } else {
      return i;
    }
    if (i + len > s.size()) return i;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return i;
      cp = cp << 6 | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return std::string::npos;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '_' || c == '~';
}

void slashes(std::string& s) { std::replace(s.begin(), s.end(), '\\', '/'); }

bool directory_url(const char* folder, std::string& url, std::string& error);

}  // namespace

std::string launcher_directory_path_url(const fs::path& path) {
  std::string o = path.string();
  // Here "\" is no separator, so it becomes one before normalising: "C:\a\..\b" and "\\host\share" then normalise
  // as the paths they name.
  std::string in = o;
  slashes(in);
  std::string s = fs::path(in).lexically_normal().string();
  slashes(s);
  // Normalising may merge a network path's leading pair into one.
  if (o.size() >= 2 && (o[0] == '/' || o[0] == '\\') && (o[1] == '/' || o[1] == '\\') && s.rfind("//", 0) != 0)
    s = (!s.empty() && s[0] == '/' ? "/" : "//") + s;
  std::string url = s.rfind("//", 0) == 0 ? "file:" : !s.empty() && s[0] == '/' ? "file://" : "file:///";
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (unreserved(c) || (i == 1 && c == ':' && s.size() > 2 && s[2] == '/')) {
      url += char(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

bool launcher_directory_url(const char* folder, std::string& url, std::string& error) {
  url.clear();
  error.clear();
  if (!folder || !*folder) {
    error = "No folder selected.";
    return false;
  }
  try {
    return directory_url(folder, url, error);
  } catch (const std::exception& e) {
    url.clear();
    error = std::string("Invalid folder path: ") + e.what();
    return false;
  }
}

namespace {

bool directory_url(const char* folder, std::string& url, std::string& error) {
  const std::string text = folder;
  const size_t bad = first_bad_utf8(text);
  if (bad != std::string::npos) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "the text is not valid UTF-8 (byte %zu, 0x%02X)", bad,
                  unsigned(static_cast<unsigned char>(text[bad])));
    error = std::string("Invalid folder path: ") + reason;
    return false;
  }
  std::error_code ec;
  const fs::path abs = fs::absolute(fs::path(text), ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  const fs::file_status st = fs::status(abs, ec);
  if (st.type() == fs::file_type::directory) {
    url = launcher_directory_path_url(abs);
    return true;
  }
  error = ec && st.type() != fs::file_type::not_found ? ec.message() : "The selected folder does not exist.";
  return false;
}

}  // namespace
