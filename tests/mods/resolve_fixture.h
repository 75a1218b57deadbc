// A scratch mods root whose packages are real manifest folders, scanned by the package manager and resolved, and
// hand-built packages for the write builder on its own. Shared by the resolution tests and the benchmark.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_validate.h"
#include "mods/mod_resolve.h"
#include "support/test_tmp.h"

namespace resolve_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Composes manifest tables as TOML text and writes them as package folders below a per-test
// directory, so a test builds a package by joining strings. The path is add, then scan, then
// changes to the selection through set or value, then resolve. A package added after a scan needs
// another scan before it can be resolved. resolve passes these three fixed identities, so a target
// has to name them or use a wildcard.
inline const std::string kDisc = std::string(64, 'd');
inline const std::string kExe = std::string(64, 'e');
inline const std::string kGame = "SLUS-00001";

// Creates missing folders and truncates an existing file, so a test can also use it to change a
// payload after the scan.
inline void write_bytes(const fs::path& p, const Bytes& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline void write_text(const fs::path& p, const std::string& text) { write_bytes(p, Bytes(text.begin(), text.end())); }
// The view carries an explicit length, so zero bytes inside the data are hashed too.
inline std::string sha(const Bytes& b) {
  return TovrikV4::fingerprint_text(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

inline std::string feature(const std::string& id, bool on) {
  return "\n[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\ndefault_enabled = " + (on ? "true" : "false") +
         "\n";
}
inline std::string int_option(const std::string& f, const std::string& id, int min, int max, int def) {
  return "\n[[option]]\nfeature = \"" + f + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         "\"\ntype = \"integer\"\nmin = " + std::to_string(min) + "\nmax = " + std::to_string(max) +
         "\ndefault = " + std::to_string(def) + "\n";
}
inline std::string plugin(const std::string& f, const std::string& id, const std::string& extra = "") {
  return "\n[[plugin]]\nfeature = \"" + f + "\"\nid = \"" + id + "\"\n" + extra;
}
// An empty digest leaves its key out of the manifest, so the target does not restrict that image.
inline std::string target(const std::string& game = "*", const std::string& exe = "", const std::string& disc = "") {
  std::string t = "\n[[target]]\ngame_id = \"" + game + "\"\n";
  if (!exe.empty()) t += "exe_sha256 = \"" + exe + "\"\n";
  if (!disc.empty()) t += "disc_sha256 = \"" + disc + "\"\n";
  return t;
}

// The members are initialized in the order declared: root is built from dir, and the manager from
// root.
struct Scratch {
  fs::path dir = tovrik_test_dir();
  fs::path root = dir / "mods";
  TovrikV4::ModPackageManager m{root};

  // <root>/installed/<id>/<version>/manifest.toml: package keys, `top` keys, then `tables` (which carry the
  // targets). The version folder.
  fs::path add(const std::string& id, const std::string& tables, const std::string& top = "",
               const std::string& version = "1.0.0") {
    const fs::path folder = root / "installed" / id / version;
    write_text(folder / "manifest.toml", "format_version = 11\nid = \"" + id + "\"\nversion = \"" + version +
                                             "\"\nname = \"" + id + "\"\n" + top + "\n" + tables);
    return folder;
  }
  void scan() {
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    // A scan can succeed and still have ignored a manifest, so each ignored one is reported as a
    // failure of its own.
    for (const std::string& why : m.ignored_manifests) ADD_FAILURE() << why;
  }
  TovrikV4::ModResolution resolve(bool skip_prepared = false) const {
    return m.resolve(kGame, kExe, kDisc, skip_prepared);
  }
  void set(const std::string& package, const std::string& feature_id, bool on) {
    auto& f = m.selections[package].features[feature_id];
    // enabled_set marks the state as chosen, which lets an explicit "off" be told from a feature
    // left at its default.
    f.enabled = on;
    f.enabled_set = true;
  }
  void value(const std::string& package, const std::string& feature_id, const std::string& option,
             const std::string& v) {
    m.selections[package].features[feature_id].values[option] = v;
  }
};

}  // namespace resolve_test
