// The feature text of an offered package: which features the host runs and the option values they use. Read by the
// netplay commits, never written here. Main thread.
#include "mods/mod_netplay.h"

namespace TovrikV4 {

// Splits at the first '='. "hud=size~2+color~1" gives the name "hud" and the options
// "size~2+color~1"; without '=' the options are empty.
void feat_token_split(std::string_view item, std::string& name, std::string& options) {
  const size_t eq = item.find('=');
  name.assign(item.substr(0, eq));
  options.assign(eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1));
}

bool feat_csv_wants(std::string_view text, std::string_view feature) {
  std::string name, options;
  size_t at = 0;
  while (at < text.size()) {
    // min turns "no more commas" into the end of the text, and the step past it then ends the
    // loop.
    const size_t end = std::min(text.find(',', at), text.size());
    feat_token_split(text.substr(at, end - at), name, options);
    // Whole names are compared, so "hud" is not found in "hud2=size~1".
    if (name == feature) return true;
    at = end + 1;
  }
  return false;
}

bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            const char* text, std::string* error) {
  return feat_csv_apply_with(
      [&](const std::string& option, const std::string& value, std::string* why) {
        return manager.set_feature_option(package, feature, option, value, why);
      },
      package, feature, text, error);
}

// Applies the first entry for the feature that carries options and ignores later ones. Assignments
// are set one by one, so those before a failing one stay set; the callers work on a copy or
// restore a backup.
bool feat_csv_apply_with(const FeatOptionSetter& set, const std::string& package, const std::string& feature,
                         const char* text, std::string* error) {
  if (!text || !*text) return true;
  const std::string_view all(text);
  std::string name, options;
  size_t at = 0;
  while (at < all.size()) {
    const size_t end = std::min(all.find(',', at), all.size());
    feat_token_split(all.substr(at, end - at), name, options);
    at = end + 1;
    if (name != feature || options.empty()) continue;
    const std::string_view list(options);
    size_t from = 0;
    while (from < list.size()) {
      const size_t stop = std::min(list.find('+', from), list.size());
      const std::string_view assignment = list.substr(from, stop - from);
      from = stop + 1;
      const size_t tilde = assignment.find('~');
      // The first '~' ends the option id, so "a~1~2" sets a to "1~2" and "a~" sets an empty value.
      // An assignment without an id or without '~' is malformed.
      if (tilde == std::string_view::npos || tilde == 0) {
        if (error) *error = package + "/" + feature + ": malformed option in netplay mod plan";
        return false;
      }
      const std::string option(assignment.substr(0, tilde));
      std::string why;
      if (!set(option, std::string(assignment.substr(tilde + 1)), &why)) {
        if (error) *error = why.empty() ? package + "/" + feature + ": unsupported netplay option " + option : why;
        return false;
      }
    }
    return true;
  }
  return true;
}

}  // namespace TovrikV4
