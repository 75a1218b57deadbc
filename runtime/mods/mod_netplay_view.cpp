// Own-view features in netplay: features whose plugins only change what this player sees or how this player's input
// is read (every plugin has a netplay mode, no memory write, overlay or derived disc), kept for this player while the
// shared simulation stays vanilla, and the queries the host and the live options ask about such a plan. The
// player's own selection is never changed: only a copy is resolved. Main thread.
#include <cstdio>
#include <map>
#include <set>

#include "disc/required_disc.h"

#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"

namespace TovrikV4 {

namespace {

// Readers cut the key at its first slash, so a package id must not contain one.
std::string key_of(const std::string& package, const std::string& feature) { return package + "/" + feature; }

bool has_mode(const ModResolution::Plugin& p) {
  return p.netplay_local_view || p.netplay_input || p.netplay_host_output || p.netplay_host_only;
}

}  // namespace

// A feature qualifies only if each of its plugins has a netplay mode; one without spoils it.
// Writes and overlays are marked afterwards, so they overrule the plugins. Keys come back in
// ascending order.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan) {
  std::map<std::string, bool> qualifies;
  for (const ModResolution::Plugin& p : plan.plugins) {
    const auto [it, fresh] = qualifies.emplace(key_of(p.package, p.feature), has_mode(p));
    if (!fresh) it->second = it->second && has_mode(p);
  }
  for (const ModResolution::Write& w : plan.writes) qualifies[key_of(w.package, w.feature)] = false;
  for (const ModResolution::Overlay& o : plan.overlays) qualifies[key_of(o.package, o.feature)] = false;
  // A derived disc is matched by package alone, so it rules out all features of that package.
  std::set<std::string> derived;
  for (const ModResolution::DerivedDisc& d : plan.derived_discs) derived.insert(d.package);
  std::vector<std::string> keys;
  for (const auto& [key, ok] : qualifies)
    if (ok && !derived.count(key.substr(0, key.find('/')))) keys.push_back(key);
  return keys;
}

void commit_netplay_own_features(const std::filesystem::path& disc_image, std::string* error, bool host_only_filter) {
  std::string scratch;
  mod_runtime_clear_for_netplay(&scratch);
  RuntimeMods& m = runtime_mods();
  if (!m.initialized) return;
  // The disc is hashed again only if the path changed or no digest is held. A failed hash leaves
  // the digest empty, so the next call tries again.
  if (disc_image != m.source_disc_path || m.source_disc_sha256.empty()) {
    std::string digest;
    if (!disc_content_sha256(disc_image, digest, nullptr)) digest.clear();
    m.source_disc_path = disc_image;
    m.source_disc_sha256 = digest;
  }
  // The first resolve covers the player's full selection and serves only to find the features that
  // qualify. If it fails or none qualify, the session stays vanilla.
  const ModResolution resolved = m.manager.resolve(m.game_id, m.startup_disc_sha256, m.source_disc_sha256, false);
  if (!resolved.ok) return;
  std::vector<std::string> keys;
  for (const std::string& key : mod_runtime_netplay_view_features(resolved)) {
    const size_t slash = key.find('/');
    if (!host_only_filter || mod_runtime_feature_host_only(key.substr(0, slash), key.substr(slash + 1)))
      keys.push_back(key);
  }
  if (keys.empty()) return;
  const std::set<std::string> listed(keys.begin(), keys.end());
  std::map<std::string, ModSelection> own = m.manager.selections;
  for (const auto& entry : m.manager.catalog) {
    const ModPackage* p = m.manager.selected_package(entry.first);
    if (!p) continue;
    for (const ModFeature& f : p->features) {
      // All explicit features outside the list are switched off in the copied selections; implicit
      // ones stay as they are.
      if (f.implicit || listed.count(key_of(p->id, f.id))) continue;
      ModFeatureSelection& s = own[p->id].features[f.id];
      s.enabled = false;
      s.enabled_set = true;
    }
  }
  // The player's selections are set aside, the reduced ones resolved on the runtime's own manager,
  // and the player's put back before the plan is installed. Using this manager matters because an
  // installed plan points into its catalogue.
  std::map<std::string, ModSelection> player = std::move(m.manager.selections);
  m.manager.selections = std::move(own);
  ModResolution view = m.manager.resolve(m.game_id, m.startup_disc_sha256, m.source_disc_sha256, false);
  m.manager.selections = std::move(player);
  if (install_plan(std::move(view), false, false, &scratch)) {
    // Set only after a successful install; the two queries at the end of the file answer false
    // without it.
    m.netplay_view_plan = true;
    for (const std::string& key : keys)
      std::printf("tovrik: netplay keeps %s for this player's own view only\n", key.c_str());
    std::fflush(stdout);
    if (error) error->clear();
    return;
  }
  std::fprintf(stderr, "tovrik: netplay own-view mods unavailable (%s)\n", scratch.c_str());
  // Drops whatever the failed install left behind. The reason goes to stderr only, as this call
  // also empties error.
  mod_runtime_clear_for_netplay(error);
}

bool mod_runtime_commit_netplay_view(const std::filesystem::path& disc_image, std::string* error) {
  if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc_image, error);
  // Without the filter, all qualifying features are kept, not just the host-only ones. The caller
  // gets true even when the session ends up vanilla.
  commit_netplay_own_features(disc_image, error, false);
  return true;
}

// An uninitialized runtime, an unknown package and an unknown feature all answer false, so
// commit_netplay_own_features drops such a feature when it filters.
bool mod_runtime_feature_host_only(const std::string& package, const std::string& feature) {
  const RuntimeMods& m = runtime_mods();
  if (!m.initialized) return false;
  const ModPackage* p = m.manager.selected_package(package);
  if (!p) return false;
  for (const ModFeature& f : p->features)
    if (f.id == feature) return f.host_only;
  return false;
}

// Looks only at an own-view plan; plugins that read input in another kind of plan do not count.
bool mod_runtime_netplay_input_active() {
  const RuntimeMods& m = runtime_mods();
  if (!m.netplay_view_plan || !m.plan.ok) return false;
  for (const ModResolution::Plugin& p : m.plan.plugins)
    if (p.netplay_input) return true;
  return false;
}

bool mod_runtime_netplay_view_active() {
  const RuntimeMods& m = runtime_mods();
  return m.plan.ok && m.netplay_view_plan && !m.plan.plugins.empty();
}

}  // namespace TovrikV4
