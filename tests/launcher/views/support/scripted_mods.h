// The views host's scripted feature provider, for what the mod runtime never answers: a refusal part-way through
// "Disable all". Four features of one package, all enabled: "one", a hidden "two" the table conceals, "three" and
// "four"; switching off the feature named by `refuse` fails with the text `refusal`. Every switch is logged on
// standard error as "[host] feature_enable <id>=<0|1> -> <result>". With packages=1 instead a provider without the
// feature set: "Alpha" (enabled, its author's links Bob on the web and Ann a file: address) and a removable "Beta"
// (disabled); removals are logged as "[host] remove <id> <version>". Main thread.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

#include "recomp_launcher_mod_provider.h"

namespace scripted_mods {

struct Feature {
  const char* id;
  const char* name;
  const char* group;
  bool hidden;
  bool enabled;
};
inline Feature g_features[] = {{"one", "One", "Tools", false, true},
                               {"two", "Two", "Tools", true, true},
                               {"three", "Three", "Tools", false, true},
                               {"four", "Four", "Tools", false, true}};
inline std::string g_refuse, g_refusal, g_error;

inline int count(void*) { return 4; }
inline int get(void*, int i, RecompLauncherCModFeature* out) {
  if (i < 0 || i >= 4) return 0;
  std::memset(out, 0, sizeof *out);
  const Feature& f = g_features[i];
  std::snprintf(out->id, sizeof out->id, "%s", f.id);
  std::snprintf(out->package_id, sizeof out->package_id, "%s", "scripted");
  std::snprintf(out->package_name, sizeof out->package_name, "%s", "Scripted");
  std::snprintf(out->name, sizeof out->name, "%s", f.name);
  std::snprintf(out->group, sizeof out->group, "%s", f.group);
  out->hidden = f.hidden;
  out->enabled = f.enabled;
  return 1;
}
inline int option_get(void*, const char*, const char*, int, RecompLauncherCModOption*) { return 0; }
inline int set_option(void*, const char*, const char*, const char*, const char*) { return 0; }
inline int enable(void*, const char*, const char* id, int on) {
  int result = 0;
  for (Feature& f : g_features) {
    if (std::strcmp(f.id, id) != 0) continue;
    if (!on && g_refuse == id) {
      g_error = g_refusal;
      break;
    }
    f.enabled = on != 0;
    result = 1;
  }
  std::fprintf(stderr, "[host] feature_enable %s=%d -> %d\n", id, on, result);
  return result;
}
inline const char* error(void*) { return g_error.c_str(); }

// ---- Packages only ----

inline bool g_beta_removed = false;
inline int package_count(void*) { return g_beta_removed ? 1 : 2; }
inline int package_get(void*, int i, RecompLauncherCModPackage* out) {
  if (i < 0 || i >= package_count(nullptr)) return 0;
  std::memset(out, 0, sizeof *out);
  if (i == 0) {
    std::snprintf(out->id, sizeof out->id, "%s", "alpha");
    std::snprintf(out->name, sizeof out->name, "%s", "Alpha");
    std::snprintf(out->version, sizeof out->version, "%s", "1.0.0");
    std::snprintf(out->description, sizeof out->description, "%s", "makes lower case words");
    std::snprintf(out->author, sizeof out->author, "%s", "Ann and Bob");
    std::snprintf(out->author_links[0].label, sizeof out->author_links[0].label, "%s", "Bob");
    std::snprintf(out->author_links[0].url, sizeof out->author_links[0].url, "%s", "https://bob.example/");
    std::snprintf(out->author_links[1].label, sizeof out->author_links[1].label, "%s", "Ann");
    std::snprintf(out->author_links[1].url, sizeof out->author_links[1].url, "%s", "file:///etc/passwd");
    out->author_link_count = 2;
    out->has_enabled_feature = 1;
  } else {
    std::snprintf(out->id, sizeof out->id, "%s", "beta");
    std::snprintf(out->name, sizeof out->name, "%s", "Beta");
    std::snprintf(out->version, sizeof out->version, "%s", "2.0.0");
    out->removable = 1;
  }
  return 1;
}
inline int remove(void*, const char* id, const char* version) {
  std::fprintf(stderr, "[host] remove %s %s\n", id, version);
  g_beta_removed = std::strcmp(id, "beta") == 0;
  return 1;
}

inline void install_packages(RecompLauncherCModProvider& p) {
  p.package_count = package_count;
  p.package_get = package_get;
  p.remove = remove;
  p.error = error;
}

inline void install(RecompLauncherCModProvider& p, const std::string& refuse, const std::string& refusal) {
  g_refuse = refuse;
  g_refusal = refusal;
  p.feature_count = count;
  p.feature_get = get;
  p.feature_option_get = option_get;
  p.feature_enable = enable;
  p.feature_set_option = set_option;
  p.error = error;
  p.hide_hidden_features = 1;
}

}  // namespace scripted_mods
