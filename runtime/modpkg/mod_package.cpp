// Lookups by id in a package's lists and the channel names. Called by the manifest reader, the catalogue and
// everything that reads packages; any thread.
#include "modpkg/mod_package.h"

namespace TovrikV4 {

const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id) {
  for (const ModFeature& f : package.features)
    if (f.id == feature_id) return &f;
  return nullptr;
}

const ModOption* find_option(const ModPackage& package, const std::string& feature_id, const std::string& option_id) {
  for (const ModOption& o : package.options)
    if (o.feature == feature_id && o.id == option_id) return &o;
  return nullptr;
}

const ModResource* find_resource(const ModPackage& package, const std::string& feature_id,
                                 const std::string& resource_id) {
  for (const ModResource& r : package.resources)
    if (r.feature == feature_id && r.id == resource_id) return &r;
  return nullptr;
}

const char* mod_channel_name(ModChannel channel) {
  switch (channel) {
    case ModChannel::experimental: return "experimental";
    case ModChannel::developer: return "developer";
    default: return "stable";
  }
}

bool mod_channel_from_name(const std::string& name, ModChannel& out) {
  if (name == "stable") {
    out = ModChannel::stable;
  } else if (name == "experimental") {
    out = ModChannel::experimental;
  } else if (name == "developer") {
    out = ModChannel::developer;
  } else {
    return false;
  }
  return true;
}

}  // namespace TovrikV4
