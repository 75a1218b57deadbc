// The mod selection file state.toml: the input becomes the state file of a scratch mods root that catalogues two
// packages, a legacy one ("leg") and a feature-style one ("feat"). load_state must never throw; an input that loads
// must save to a text T that loads again and saves to T once more (the first save may drop what the format drops:
// the package state of packages that are not catalogued legacy packages, and the feature selections of a version 1
// file).
#include <string>

#include "fuzz/fuzz_support.h"
#include "modpkg/mod_package_manager.h"

using namespace TovrikV4;

namespace {

const std::filesystem::path& fuzz_root() {
  static const std::filesystem::path root = [] {
    const auto r = fuzz::scratch() / "mods";
    const auto write = [&](const std::string& origin, const std::string& id, const std::string& body) {
      const auto dir = r / origin / id / "1.0.0";
      std::filesystem::create_directories(dir);
      const std::string text = "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"N\"\n" +
                               "[[target]]\ngame_id = \"SLUS-00001\"\n" + body;
      fuzz::write_file(dir / "manifest.toml", text.data(), text.size());
    };
    write("bundled", "leg", "[[option]]\nid = \"speed\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
                            "default = 1\n");
    write("installed", "feat",
          "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\nquick = true\n"
          "[[feature]]\nid = \"g\"\nname = \"G\"\n");
    return r;
  }();
  return root;
}

bool load(ModPackageManager& m, std::string& error) {
  try {
    return m.load_state(&error);
  } catch (const std::exception& e) {
    fuzz::fail("load_state threw", e.what());
  }
}

std::string save(const ModPackageManager& m) {
  std::string error;
  if (!m.save_state(&error)) fuzz::fail("save_state", error);
  return fuzz::read_file(m.root / "state.toml");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ModPackageManager manager = [] {
    ModPackageManager m(fuzz_root());
    std::string error;
    if (!m.scan(&error) || m.catalog.size() != 2) fuzz::fail("the fuzz root does not scan", error);
    return m;
  }();
  fuzz::write_file(manager.root / "state.toml", data, size);
  std::string error;
  if (!load(manager, error)) return 0;
  const std::string first = save(manager);
  if (!load(manager, error)) fuzz::fail("a saved state file does not load", error + "\n----\n" + first);
  const std::string second = save(manager);
  if (first != second) fuzz::fail("a saved state file is no fixed point", first + "\n----\n" + second);
  return 0;
}
