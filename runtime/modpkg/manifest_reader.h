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

}  // namespace TovrikV4::manifest_reader
