// The mod package manager: reads and validates manifest.toml into ModPackage records. Used by the catalogue scan,
// archive installation and the plugin audit. Main thread for a manager object; read_manifest keeps no state and
// runs on any thread.
#pragma once
#include <filesystem>
#include <string>

#include "modpkg/mod_package.h"

namespace TovrikV4 {

class ModPackageManager {
 public:
  // Reads the manifest at `manifest_path` into `package` (reset to a fresh package first). True on success, with
  // `folder` the manifest's folder and `origin`/`also_bundled` fresh. False when the file cannot be read, the TOML
  // pre-check or the TOML library refuses it, or a rule is broken; `*error` (when given) is then the path as UTF-8
  // text, ": " and the first broken rule's message (or the library's text), and `package` holds partial content.
  // Never throws.
  static bool read_manifest(const std::filesystem::path& manifest_path, ModPackage& package, std::string* error);
};

}  // namespace TovrikV4
