// Manifests written into real scratch folders and read back: the outcome of read_manifest with the path prefix of
// its message checked and removed, and the TOML library's own text for a key, to compare pass-through failures.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "modpkg/manifest_toml.h"
#include "modpkg/mod_package_manager.h"
#include "platform/plat_file.h"
#include "support/test_tmp.h"

namespace modpkg_test {

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// A manifest of `format` with the package keys, `top` (more top-level keys), one target and `tables`.
inline std::string manifest_text(int format, const std::string& top = "", const std::string& tables = "") {
  return "format_version = " + std::to_string(format) +
         "\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n" + top +
         "\n[[target]]\ngame_id = \"SLUS-00001\"\n" + tables;
}

struct ReadResult {
  bool ok = false;
  std::string message;  // the error without its "<path>: " prefix
  TovrikV4::ModPackage package;
};

// Reads `text` as <dir>/manifest.toml. A failure's message must begin with the manifest path and ": ".
inline ReadResult read_text(const std::filesystem::path& dir, const std::string& text) {
  const auto path = dir / "manifest.toml";
  write_text(path, text);
  ReadResult r;
  std::string error;
  r.ok = TovrikV4::ModPackageManager::read_manifest(path, r.package, &error);
  if (!r.ok) {
    const std::string prefix = plat_path_to_utf8(path) + ": ";
    EXPECT_EQ(error.compare(0, prefix.size(), prefix), 0) << error;
    if (error.compare(0, prefix.size(), prefix) == 0) r.message = error.substr(prefix.size());
  }
  return r;
}

// The text the TOML library throws for a typed lookup of `key` in `text`, parsed under `name` as the reader does.
template <class T>
std::string library_text(const std::string& text, const std::string& name, const std::string& key) {
  std::istringstream in(text);
  const auto root = toml::parse<toml::discard_comments, std::map, std::vector>(in, name);
  try {
    (void)toml::find<T>(root, key);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

// The same for a key of the first table of the array `array`.
template <class T>
std::string entry_library_text(const std::string& text, const std::string& name, const std::string& array,
                               const std::string& key) {
  std::istringstream in(text);
  const auto root = toml::parse<toml::discard_comments, std::map, std::vector>(in, name);
  try {
    (void)toml::find<T>(toml::find(root, array).as_array().at(0), key);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

}  // namespace modpkg_test
