// The manifest reader's families, one function each, called by read_manifest (manifest_read.cpp) in the order the
// format fixes: package keys, features and options, resources, constraints and requirements, patches, overlays,
// plugins, derived discs and the host_only closing check. Each raises ModManifestError for the first broken rule
// and lets the TOML library's failures through; read_manifest turns both into its error text. Private to
// runtime/modpkg; any thread.
#pragma once
#include "modpkg/manifest_toml.h"
#include "modpkg/mod_package.h"

namespace TovrikV4::manifest_reader {

struct Context {
  const ModManifestValue& root;
  ModPackage& package;
  bool feature_style;  // the manifest has a `feature` key: entries name their feature
};

// Refuses the manifest with `message` when its format_version is below `minimum`.
inline void gate(const Context& c, int minimum, const char* message) {
  if (c.package.format_version < minimum) mod_manifest_fail(message);
}

void read_features(Context& c);
void read_options(Context& c);
void read_resources(Context& c);
void read_constraints(Context& c);
void read_requirements(Context& c);
void read_patches(Context& c);
void read_overlays(Context& c);
void read_plugins(Context& c);
void read_derived_discs(Context& c);
void check_host_only_features(Context& c);

// The option `id` of `feature` when it is an integer option, else null.
inline const ModOption* integer_option(const ModPackage& p, const std::string& feature, const std::string& id) {
  const ModOption* o = find_option(p, feature, id);
  return o && o->type == ModOptionType::integer ? o : nullptr;
}

// Whether the option's whole range, moved by `addend`, stays within 0..the encoding's largest value without
// overflowing 64 bits on the way.
inline bool range_fits_encoding(const ModOption& o, int64_t addend, ModValueEncoding e) {
  int64_t lo = 0, hi = 0;
  if (__builtin_add_overflow(o.min, addend, &lo) || __builtin_add_overflow(o.max, addend, &hi)) return false;
  return lo >= 0 && hi <= mod_encoding_largest(e);
}

}  // namespace TovrikV4::manifest_reader
