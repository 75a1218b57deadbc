// The netplay feature text an offer carries per package: the input is split, asked for a feature and applied to a
// real package manager that catalogues one package ("p", feature "hud") with three options (an integer, a choice
// and a boolean). None may throw; an item's name never holds "=", its option list is the rest of the item; applying
// either succeeds or names the package and feature (or is the manager's own message), and every value it set is
// one the manager accepts (the options stay valid).
#include <string>

#include "fuzz/fuzz_support.h"
#include "mods/mod_netplay.h"

using namespace TovrikV4;

namespace {

ModPackageManager& fuzz_manager() {
  static ModPackageManager manager = [] {
    const auto root = fuzz::scratch() / "mods";
    const auto dir = root / "installed" / "p" / "1.0.0";
    std::filesystem::create_directories(dir);
    const std::string text =
        "format_version = 11\nid = \"p\"\nversion = \"1.0.0\"\nname = \"N\"\n[[target]]\ngame_id = \"*\"\n"
        "[[feature]]\nid = \"hud\"\nname = \"H\"\ndefault_enabled = true\n"
        "[[option]]\nfeature = \"hud\"\nid = \"scale\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
        "default = 1\n"
        "[[option]]\nfeature = \"hud\"\nid = \"mode\"\nlabel = \"M\"\ntype = \"choice\"\ndefault = \"a\"\n"
        "choices = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = \"B\" }]\n"
        "[[option]]\nfeature = \"hud\"\nid = \"on\"\nlabel = \"O\"\ntype = \"boolean\"\ndefault = true\n";
    fuzz::write_file(dir / "manifest.toml", text.data(), text.size());
    ModPackageManager m(root);
    std::string error;
    if (!m.scan(&error) || !m.selected_feature("p", "hud")) fuzz::fail("fixture", error);
    return m;
  }();
  return manager;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string name, options;
  feat_token_split(text, name, options);
  if (name.find('=') != std::string::npos) fuzz::fail("split", "name holds '='");
  if (text.find('=') != std::string::npos && name.size() + 1 + options.size() != text.size())
    fuzz::fail("split", "name and options do not make the item");
  (void)feat_csv_wants(text, "hud");

  ModPackageManager& manager = fuzz_manager();
  const auto before = manager.selections;
  std::string error;
  const bool ok = feat_csv_apply_options(manager, "p", "hud", text.c_str(), &error);
  if (!ok && error.empty()) fuzz::fail("apply", "a refusal without a message");
  for (const char* option : {"scale", "mode", "on"}) {
    std::string why;
    if (!manager.set_feature_option("p", "hud", option, manager.feature_option_value("p", "hud", option), &why))
      fuzz::fail("apply left an invalid value", why);
  }
  manager.selections = before;
  return 0;
}
