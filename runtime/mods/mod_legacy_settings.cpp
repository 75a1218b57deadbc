// Migration of the old [video] and [audio] keys of settings.toml into options of the six built-in enhancement
// packages, once per feature: a feature that already has a selection entry is never touched, so running it again
// changes nothing. settings.toml is only read. Called once by the mod runtime's start-up, on its thread.
#include <algorithm>
#include <cmath>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "config/toml_precheck.h"
#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_validate.h"
#include "platform/plat_file.h"
#include <toml.hpp>

namespace TovrikV4 {
namespace {

namespace fs = std::filesystem;
using Values = std::map<std::string, std::string>;  // option id -> value, applied in ascending id order

// Carries a reason out of the nested steps; migrate_legacy_video_settings catches it with the
// other standard exceptions, restores the selections and adds its prefix.
struct MigrationFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A string as it stands, an integer in decimal, a float as a stream writes a double at precision 12 ("0.5", "2");
// any other type or a missing key gives nothing.
std::optional<std::string> text_form(const toml::value& table, const char* key) {
  if (!table.contains(key)) return std::nullopt;
  const toml::value& v = table.at(key);
  if (v.is_string()) return v.as_string().str;
  if (v.is_integer()) return std::to_string(v.as_integer());
  if (v.is_floating()) {
    std::ostringstream out;
    // Fixes the decimal point as "." whatever the process locale, because the text is later
    // checked as an option value: 0.5 must not become "0,5".
    out.imbue(std::locale::classic());
    out.precision(12);
    out << v.as_floating();
    return out.str();
  }
  return std::nullopt;
}

std::optional<bool> boolean_form(const toml::value& table, const char* key) {
  // A string "true" or the number 1 is not a boolean in TOML and is treated as if the key were
  // absent.
  if (!table.contains(key) || !table.at(key).is_boolean()) return std::nullopt;
  return table.at(key).as_boolean();
}

void put(Values& values, const char* option, const std::optional<std::string>& value) {
  // An absent key adds no entry, and the empty() tests in run() rely on this to tell that the old
  // file said nothing about a feature.
  if (value) values[option] = *value;
}
const char* on_off(bool b) { return b ? "on" : "off"; }
const char* true_false(bool b) { return b ? "true" : "false"; }

class Migration {
 public:
  Migration(ModPackageManager& m, const std::map<std::string, ModSelection>& snapshot) : m_(m), snapshot_(snapshot) {}

  void run(const toml::value& root) {
    // A named local, because `video` and `audio` are references that may bind to it and are used
    // until the end of run().
    const toml::value empty = toml::table{};
    const toml::value& video = root.contains("video") && root.at("video").is_table() ? root.at("video") : empty;
    const toml::value& audio = root.contains("audio") && root.at("audio").is_table() ? root.at("audio") : empty;

    Values filtering;
    put(filtering, "texture_filtering", text_form(video, "texture_filtering"));
    put(filtering, "fmv_filtering", text_form(video, "fmv_filter"));
    if (std::optional<std::string> d = text_form(video, "dithering")) {
      // The older spellings "scaled" and "on" both turn into "native"; a value that is none of the
      // three accepted below is dropped.
      if (*d == "scaled" || *d == "on") *d = "native";
      if (*d == "native" || *d == "fine" || *d == "off") filtering["dithering"] = *d;
    }
    if (const auto aa = boolean_form(video, "antialiasing")) filtering["smoothing"] = *aa ? "smooth" : "sharp";
    if (!filtering.empty()) apply("psx.enhancement.image-filtering", "image-filtering", filtering, true);

    Values crt;
    put(crt, "screen_model", text_form(video, "crt_filter"));
    if (const auto s = boolean_form(video, "scanlines")) crt["scanlines"] = on_off(*s);
    const std::optional<std::string> strength = text_form(video, "scanline_strength");
    if (strength && !strength->empty()) {
      // std::stod reads a leading number and ignores the rest ("0.5x" is 0.5); a text with no number at its start
      // or one beyond a double throws, and its message is the migration's.
      const double x = std::stod(*strength);
      if (std::isfinite(x) && x >= 0.0 && x <= 1.0) {
        // Turns the fraction into a whole percentage of at least 1: 0.5 gives 50, while 0.004
        // rounds to 0 and is raised to 1.
        const long percent = std::max(1L, std::lround(100.0 * x));
        crt["scanline_strength"] = std::to_string(percent);
        // Since the percentage cannot express zero, a strength of 0 is carried over by switching
        // the lines off. This needs "scanlines" to have been filled in above.
        if (x == 0.0 && crt.count("scanlines") && crt["scanlines"] == "on") crt["scanlines"] = "off";
      }
    }
    if (!crt.empty()) apply("psx.enhancement.crt-filter", "crt-filter", crt, true);

    Values resolution;
    // The direct resolution wins; the older supersampling factor is used only without it, so a
    // factor of 2 becomes "2x".
    if (const auto r = text_form(video, "internal_resolution"))
      resolution["resolution"] = *r;
    else if (const auto ss = text_form(video, "supersampling"))
      resolution["resolution"] = *ss + "x";
    put(resolution, "minimum", text_form(video, "dynamic_resolution_min"));
    put(resolution, "supersample", text_form(video, "supersample"));
    if (const auto d = boolean_form(video, "dynamic_resolution")) resolution["dynamic_resolution"] = on_off(*d);
    if (!resolution.empty()) apply("psx.enhancement.internal-resolution", "internal-resolution", resolution, true);

    const auto geometry = boolean_form(video, "geometry_correction");
    const auto perspective = boolean_form(video, "perspective_texturing");
    if (geometry || perspective) {
      // Once either key is present, the missing one counts as false: geometry alone set to true
      // stores true and false with the feature on, and two false values store it as off.
      const bool g = geometry.value_or(false), p = perspective.value_or(false);
      apply("psx.enhancement.pgxp", "pgxp", {{"geometry", true_false(g)}, {"perspective", true_false(p)}}, g || p);
    }

    Values rewind_values;
    put(rewind_values, "buffer", text_form(video, "rewind_depth"));
    put(rewind_values, "interval", text_form(video, "rewind_interval"));
    const auto rewind = boolean_form(video, "rewind");
    // A depth or interval without the switch itself turns the feature on; the switch alone is
    // enough even with no values.
    if (rewind || !rewind_values.empty()) apply("psx.feature.rewind", "rewind", rewind_values, rewind.value_or(true));

    if (const auto hq = boolean_form(audio, "spu_hq"))
      apply("psx.enhancement.enhanced-audio", "enhanced-audio", {}, *hq);
  }

  bool changed = false;

 private:
  void apply(const std::string& package_id, const std::string& feature_id, const Values& values, bool enabled) {
    const auto stored = snapshot_.find(package_id);
    // Judged by the selections as they stood before the migration, so edits made by earlier
    // apply() calls cannot affect the answer.
    if (stored != snapshot_.end() && stored->second.features.count(feature_id)) return;
    const ModPackage* package = m_.selected_package(package_id);
    if (!package || !find_feature(*package, feature_id)) return;
    Values kept;
    for (const auto& [option_id, value] : values) {
      const ModOption* option = find_option(*package, feature_id, option_id);
      if (option && valid_option_value(*option, value)) kept[option_id] = value;
    }
    // If the old file gave values and none is usable, the feature is left alone. An empty set from
    // the start goes on, because then the switch is the whole setting.
    if (!values.empty() && kept.empty()) return;
    std::string why;
    // The feature is switched first and its options follow; a failure at either step throws, and
    // the caller undoes what was already applied.
    if (!m_.set_feature_enabled(package_id, feature_id, enabled, &why)) throw MigrationFailure(why);
    for (const auto& [option_id, value] : kept)
      if (!m_.set_feature_option(package_id, feature_id, option_id, value, &why)) throw MigrationFailure(why);
    changed = true;
  }

  ModPackageManager& m_;
  const std::map<std::string, ModSelection>& snapshot_;
};

}  // namespace

bool migrate_legacy_video_settings(ModPackageManager& manager, const fs::path& settings_file, std::string* error) {
  std::error_code ec;
  // A missing settings file means there is nothing to migrate, which counts as success.
  if (!fs::is_regular_file(settings_file, ec)) return true;
  // A full copy with two uses: fail() restores it, and apply() consults it to see which features
  // already had an entry.
  const std::map<std::string, ModSelection> snapshot = manager.selections;
  auto fail = [&](const std::string& message) {
    manager.selections = snapshot;
    if (error) *error = message;
    return false;
  };
  Migration migration(manager, snapshot);
  try {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!read_file(settings_file, bytes, &why)) throw MigrationFailure(why);
    const std::string text(bytes.begin(), bytes.end());
    // Runs before the TOML parser, so a text it rejects never reaches toml::parse.
    if (!toml_precheck(text, &why)) throw MigrationFailure(why);
    std::istringstream in(text);
    const toml::value root = toml::parse(in, plat_path_to_utf8(settings_file));
    migration.run(root);
  } catch (const std::exception& e) {
    return fail(std::string("legacy video settings: ") + e.what());
  } catch (...) {
    return fail("legacy video settings: unexpected failure");
  }
  // The state is written only when a feature was actually migrated; if saving fails, the
  // selections in memory go back to the snapshot too.
  if (migration.changed) {
    std::string why;
    if (!manager.save_state(&why)) return fail(why);
  }
  return true;
}

}  // namespace TovrikV4
