// The manifest's [[feature]] and [[option]] entries, choice presets and disabled_by links, or the implicit
// "legacy" feature of a manifest without features. Called by read_manifest after the package keys; any thread.
#include <string>

#include "modpkg/manifest_reader.h"
#include "modpkg/mod_validate.h"

namespace TovrikV4::manifest_reader {

using namespace manifest_toml;

namespace {

// Builds the package's feature and option lists from the manifest, refusing the whole manifest at
// the first invalid entry. read_features has to run before read_options, because each option is
// checked against the features already stored. Each option type has its own reader, which sets the
// type and bounds and leaves the default as text. Links between options are checked after all of
// them are stored. Without explicit features, both functions meet on the id "legacy".
ModChannel read_feature_channel(const Context& c, const ModManifestValue& entry) {
  if (!has(entry, "channel")) return c.package.channel;
  gate(c, 6, "per-feature channel requires format_version 6");
  ModChannel channel = c.package.channel;
  if (!mod_channel_from_name(req_text(entry, "channel"), channel))
    mod_manifest_fail("channel must be stable, experimental or developer");
  return channel;
}

void read_choice_option(Context& c, const ModManifestValue& entry, ModOption& o) {
  o.type = ModOptionType::choice;
  o.default_value = req_text(entry, "default");
  for (const ModManifestValue* choice_entry : table_array(entry, "choices")) {
    ModChoice choice;
    choice.value = req_text(*choice_entry, "value");
    choice.label = req_text(*choice_entry, "label");
    if (has(*choice_entry, "set")) {
      o.presets = true;
      for (const ModManifestValue* set_entry : table_array(*choice_entry, "set")) {
        ModPresetSet set;
        // A set without a package key refers to this package.
        set.package = opt_text(*set_entry, "package", c.package.id);
        set.feature = req_text(*set_entry, "feature");
        if (has(*set_entry, "enabled")) set.enabled = req_bool(*set_entry, "enabled") ? 1 : 0;
        if (has(*set_entry, "values")) {
          // Values must be TOML strings, even for numbers: as_string throws on a bare 3, while "3"
          // is accepted.
          for (const auto& [key, value] : toml::find(*set_entry, "values").as_table())
            set.values.emplace_back(key, value.as_string().str);
        }
        // A negative enabled means the key was absent. A set must change something, so it needs
        // that key or at least one value; the feature id is checked for form only.
        if (!valid_identifier(set.feature) || (set.enabled < 0 && set.values.empty()))
          mod_manifest_fail("preset set needs a feature and enabled or values");
        choice.sets.push_back(std::move(set));
      }
    }
    o.choices.push_back(std::move(choice));
  }
  // Checked after the loop because the default may name any choice, including the last. A "custom"
  // choice counts only if it has no sets, and is demanded only when some choice does have them.
  bool declared = false, custom = false;
  for (const ModChoice& choice : o.choices) {
    if (choice.value == o.default_value) declared = true;
    if (choice.value == "custom" && choice.sets.empty()) custom = true;
  }
  if (!declared) mod_manifest_fail("choice default is not declared");
  if (o.presets && !custom) mod_manifest_fail("preset option needs a \"custom\" choice without sets");
}

void read_integer_option(const ModManifestValue& entry, ModOption& o) {
  o.type = ModOptionType::integer;
  o.min = req_int(entry, "min");
  o.max = req_int(entry, "max");
  o.step = len_int(entry, "step", 1);
  const int64_t value = req_int(entry, "default");
  // These tests come before the modulo, since step >= 1 rules out a division by zero and value >=
  // min keeps the difference from wrapping.
  bool ok = o.max >= o.min && o.step >= 1 && value >= o.min && value <= o.max;
  // min <= value, so the unsigned difference is exact even where the signed one would overflow.
  if (ok) ok = (static_cast<uint64_t>(value) - static_cast<uint64_t>(o.min)) % static_cast<uint64_t>(o.step) == 0;
  if (!ok) mod_manifest_fail("invalid integer bounds/default");
  o.default_value = std::to_string(value);
}

void read_decimal_option(const ModManifestValue& entry, ModOption& o) {
  o.type = ModOptionType::decimal;
  o.min = req_int(entry, "min");
  o.max = req_int(entry, "max");
  // The bounds are whole numbers but the default is text. Type, min and max are set first because
  // valid_option_value receives the option itself.
  o.default_value = req_text(entry, "default");
  if (o.max < o.min || !valid_option_value(o, o.default_value)) mod_manifest_fail("invalid decimal bounds/default");
}

}  // namespace

void read_features(Context& c) {
  ModPackage& p = c.package;
  // A manifest without features gets one that copies the package's own name, author, description
  // and channel, so later code finds a feature to attach options to.
  if (!c.feature_style) {
    ModFeature legacy;
    legacy.id = "legacy";
    legacy.name = p.name;
    legacy.author = p.author;
    legacy.description = p.description;
    legacy.channel = p.channel;
    legacy.implicit = true;
    p.features.push_back(std::move(legacy));
    return;
  }
  for (const ModManifestValue* entry : table_array(c.root, "feature")) {
    ModFeature f;
    f.id = req_text(*entry, "id");
    f.name = req_text(*entry, "name");
    f.author = opt_text(*entry, "author", "");
    f.description = opt_text(*entry, "description", "");
    f.group = opt_text(*entry, "group", "General");
    f.default_enabled = len_bool(*entry, "default_enabled", false);
    f.hidden = len_bool(*entry, "hidden", false);
    f.quick = len_bool(*entry, "quick", false);
    if (has(*entry, "vsync")) {
      gate(c, 11, "feature vsync requires format_version 11");
      if (req_text(*entry, "vsync") != "off") mod_manifest_fail("feature vsync must be \"off\"");
      f.vsync_off = true;
    }
    f.channel = read_feature_channel(c, *entry);
    // The lookup sees only features stored so far, so f must be appended after this test or it
    // would clash with itself.
    if (!valid_identifier(f.id) || find_feature(p, f.id)) mod_manifest_fail("invalid or duplicate feature id");
    if (f.name.empty()) mod_manifest_fail("feature name is empty");
    p.features.push_back(std::move(f));
  }
  if (p.features.empty()) mod_manifest_fail("package has no [[feature]] entries");
}

void read_options(Context& c) {
  ModPackage& p = c.package;
  if (!has(c.root, "option")) return;
  for (const ModManifestValue* entry : table_array(c.root, "option")) {
    ModOption o;
    // This text must match the id that read_features gives the implicit feature, or the lookup
    // below fails for every option of such a manifest.
    o.feature = c.feature_style ? req_text(*entry, "feature") : "legacy";
    o.id = req_text(*entry, "id");
    o.label = req_text(*entry, "label");
    o.description = opt_text(*entry, "description", "");
    o.group = opt_text(*entry, "group", "General");
    o.disabled_by = opt_text(*entry, "disabled_by", "");
    const std::string type = req_text(*entry, "type");
    if (!find_feature(p, o.feature)) mod_manifest_fail("option references unknown feature");
    // Ids need to be unique only within their feature, so two features may each have an option of
    // the same name.
    if (!valid_identifier(o.id) || find_option(p, o.feature, o.id)) mod_manifest_fail("invalid or duplicate option id");
    if (type == "choice") {
      read_choice_option(c, *entry, o);
    } else if (type == "boolean") {
      o.type = ModOptionType::boolean;
      // Booleans are kept as the texts "true" and "false", and a missing default means "false".
      o.default_value = len_text(*entry, "default", "false");
      if (o.default_value != "true" && o.default_value != "false")
        mod_manifest_fail("boolean default must be true or false");
    } else if (type == "integer") {
      read_integer_option(*entry, o);
    } else if (type == "decimal") {
      read_decimal_option(*entry, o);
    } else {
      mod_manifest_fail("unknown option type");
    }
    p.options.push_back(std::move(o));
  }
  // Runs as a second pass so that disabled_by can name an option declared later in the manifest.
  // The lookup uses the option's own feature, so a link cannot reach into another one.
  for (const ModOption& o : p.options) {
    if (o.disabled_by.empty()) continue;
    if (o.disabled_by == o.id) mod_manifest_fail("option disabled_by references itself");
    const ModOption* target = find_option(p, o.feature, o.disabled_by);
    if (!target || target->type != ModOptionType::boolean)
      mod_manifest_fail("option disabled_by must name a boolean option in the same feature");
  }
}

}  // namespace TovrikV4::manifest_reader
