// A scratch mods root with packages written as real folders and scanned, and the manifest pieces the selection
// tests build their packages from.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "manifest_fixture.h"
#include "modpkg/mod_package_manager.h"

namespace modpkg_test {

// Every piece starts with a newline and ends with one, so pieces can be joined in any order. Texts
// are pasted in without escaping, so a quote or backslash in an argument would break the manifest.
inline std::string feature(const std::string& id, bool default_on = false, const std::string& name = "") {
  return "\n[[feature]]\nid = \"" + id + "\"\nname = \"" + (name.empty() ? id : name) + "\"\ndefault_enabled = " +
         (default_on ? "true" : "false") + "\n";
}

// The default is written as a bare TOML integer, though the rules hand option values back as text:
// a default of 3 is read as "3".
inline std::string int_option(const std::string& feature_id, const std::string& id, const std::string& label,
                              int min, int max, int def) {
  return "\n[[option]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + label +
         "\"\ntype = \"integer\"\nmin = " + std::to_string(min) + "\nmax = " + std::to_string(max) +
         "\ndefault = " + std::to_string(def) + "\n";
}

inline std::string bool_option(const std::string& feature_id, const std::string& id) {
  // The default is the quoted text "false" rather than a TOML boolean, unlike the bare number in
  // int_option.
  return "\n[[option]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         "\"\ntype = \"boolean\"\ndefault = \"false\"\n";
}

// A requires_feature [[constraint]]: `owner` needs `required` (with `option` = `value` when given).
inline std::string needs(const std::string& owner, const std::string& required, const std::string& option = "",
                         const std::string& value = "") {
  std::string t = "\n[[constraint]]\nfeature = \"" + owner + "\"\nkind = \"requires_feature\"\nrequires_feature = \"" +
                  required + "\"\n";
  // The value is quoted even for an integer option, so size 2 is written as requires_value = "2".
  // Without an option the value argument is dropped.
  if (!option.empty()) t += "requires_option = \"" + option + "\"\nrequires_value = \"" + value + "\"\n";
  return t;
}

// The argument order matters: the value of `first` must not exceed that of `second`, and equal
// values pass.
inline std::string ordered(const std::string& owner, const std::string& first, const std::string& second) {
  return "\n[[constraint]]\nfeature = \"" + owner + "\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
         "options = [\"" + first + "\", \"" + second + "\"]\n";
}

// A [[requirement]] of `owner` for `package`/`required`; `when` is an inline table text or empty.
inline std::string requirement(const std::string& owner, const std::string& package, const std::string& required,
                               const std::string& version = "*", const std::string& when = "") {
  std::string t = "\n[[requirement]]\nfeature = \"" + owner + "\"\npackage = \"" + package +
                  "\"\nrequires_feature = \"" + required + "\"\nversion = \"" + version + "\"\n";
  // The text goes in unquoted, so that TOML reads it as a table and not as a string.
  if (!when.empty()) t += "when = " + when + "\n";
  return t;
}

inline std::string resource(const std::string& feature_id, const std::string& id, const std::string& format,
                            const std::string& def = "", const std::string& extra = "") {
  std::string t = "\n[[resource]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
                  "\"\nformat = \"" + format + "\"\n";
  // An empty `def` leaves the key out altogether, giving a resource without a default, which is
  // the case where a generated path applies.
  if (!def.empty()) t += "default = \"" + def + "\"\n";
  // `extra` lands directly under the [[resource]] header, so plain keys in it belong to this
  // resource until it opens a table of its own.
  return t + extra;
}

// The members are built in the order they are declared: root needs dir, and the manager needs
// root. Moving one above the member it uses would read an unbuilt value.
struct ModsRoot {
  std::filesystem::path dir = tovrik_test_dir();
  std::filesystem::path root = dir / "mods";
  TovrikV4::ModPackageManager m{root};

  // Writes <root>/<origin>/<id>/<version>/manifest.toml of `tables` (top-level keys in `top`); the version folder.
  std::filesystem::path add(const std::string& id, const std::string& version, const std::string& tables,
                            const std::string& top = "", const std::string& origin = "installed") {
    const std::filesystem::path folder = root / origin / id / version;
    // `top` has to come before [[target]], because in TOML a key after a table header belongs to
    // that table and no longer to the top level.
    write_text(folder / "manifest.toml", "format_version = 11\nid = \"" + id + "\"\nversion = \"" + version +
                                             "\"\nname = \"" + id + "\"\n" + top +
                                             "\n[[target]]\ngame_id = \"SLUS-00001\"\n" + tables);
    return folder;
  }

  // Scans, every package catalogued.
  void scan() {
    std::string error;
    // ASSERT_TRUE returns from scan() only, not from the test that called it, so the test runs on
    // after a failed scan.
    ASSERT_TRUE(m.scan(&error)) << error;
    // A scan can succeed and still skip a manifest. Each one skipped is turned into a test failure
    // here, so a typo in a test's tables does not pass unnoticed.
    for (const std::string& why : m.ignored_manifests) ADD_FAILURE() << why;
  }

  const TovrikV4::ModPackage& package(const std::string& id) {
    const TovrikV4::ModPackage* p = m.selected_package(id);
    // A function that returns a reference cannot use ASSERT, so a missing package throws, and
    // GoogleTest reports the exception as a failure of the test.
    if (!p) throw std::runtime_error("package not catalogued: " + id);
    return *p;
  }
};

}  // namespace modpkg_test
