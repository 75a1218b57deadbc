// Netplay plans of titles without a profile: the peer's selection made to match the host's offered packages,
// versions, features and option values (accepted only when it resolves to the host's fingerprint), the direct (LAN)
// commit that announces the local portable fingerprint, and the end of netplay that gives the player's own
// selection back. A failed commit restores the selection and the session plan fingerprint from before it. Main
// thread.
#include "mods/mod_derived_disc.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"

namespace TovrikV4 {

namespace {

// The package's only feature is its implicit one (a package without [[feature]] tables).
bool implicit_only(const ModPackage& p) {
  for (const ModFeature& f : p.features)
    if (!f.implicit) return false;
  // The loop lets an empty feature list through, so a package without features is turned away
  // here.
  return !p.features.empty();
}

struct OfferEntry {
  std::string id, version, features;
};

std::vector<OfferEntry> offer_entries(const PsxLobbyMatchCaps& offer) {
  std::vector<OfferEntry> out;
  // At most 12 entries are read whatever count the offer states, and a count of zero or less gives
  // an empty list.
  const int32_t n = std::min<int32_t>(offer.package_count, 12);
  for (int32_t i = 0; i < n; ++i) {
    const auto& e = offer.packages[i];
    out.push_back({bounded_text(e.id, sizeof e.id), bounded_text(e.version, sizeof e.version),
                   bounded_text(e.features, sizeof e.features)});
  }
  return out;
}

// Steps 7 to 9 of the offer commit on the runtime's manager; false with the message.
bool select_offered(const std::vector<OfferEntry>& entries, std::string* error) {
  ModPackageManager& manager = runtime_mods().manager;
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  // Versions go first because the feature lists read below belong to the selected version.
  for (const OfferEntry& e : entries) {
    if (e.id.empty() || e.version.empty()) continue;
    std::string why;
    if (!manager.select_version(e.id, e.version, &why))
      return fail(why.empty() ? e.id + " " + e.version + " is not installed" : why);
  }
  auto offered = [&](const std::string& id) -> const OfferEntry* {
    for (const OfferEntry& e : entries)
      if (e.id == id) return &e;
    return nullptr;
  };
  // A pass repeats while the one before it changed something, so a state upset by a later switch
  // is put right by the next pass. The limit of eight ends the loop even if two switches keep
  // undoing each other.
  bool changed = true;
  for (int pass = 0; pass < 8 && changed; ++pass) {
    changed = false;
    // The ids, and the feature list further down, are copied before any setter runs, so the loops
    // do not walk containers that a setter might alter.
    std::vector<std::string> ids;
    for (const auto& entry : manager.catalog) ids.push_back(entry.first);
    for (const std::string& id : ids) {
      const ModPackage* p = manager.selected_package(id);
      if (!p) continue;
      const OfferEntry* entry = offered(id);
      std::string why;
      if (implicit_only(*p)) {
        const bool want = entry != nullptr;
        if (want == package_has_enabled_feature(*p)) continue;
        const bool set = manager.set_enabled(id, want, &why);
        // A refusal is an error only when the host wants the package on; one that cannot be
        // switched off does not stop the commit here.
        if (!set && want) return fail(why);
        changed = true;
        continue;
      }
      const std::vector<ModFeature> features = p->features;
      for (const ModFeature& f : features) {
        // Host-only features stay as this player has them, both here and in the last loop.
        if (f.host_only) continue;
        const bool want = entry && feat_csv_wants(entry->features, f.id);
        if (want == manager.feature_enabled(id, f.id)) continue;
        if (manager.set_feature_enabled(id, f.id, want, &why))
          changed = true;
        else if (want)
          return fail(why);
      }
    }
  }
  for (const OfferEntry& e : entries) {
    if (e.id.empty()) continue;
    const ModPackage* p = manager.selected_package(e.id);
    if (!p) return fail(e.id + " is not installed");
    std::string why;
    if (implicit_only(*p)) {
      if (!manager.set_enabled(e.id, true, &why)) return fail(why);
      continue;
    }
    const std::string_view text(e.features);
    std::string name, options;
    // Each name in the text must be a feature of the package. A trailing comma is harmless, as
    // "a," yields only "a", but "a,,b" yields an empty name in the middle, which is looked up like
    // any other.
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find(',', at), text.size());
      feat_token_split(text.substr(at, end - at), name, options);
      at = end + 1;
      bool known = false;
      for (const ModFeature& f : p->features) known = known || f.id == name;
      if (!known) return fail(e.id + ": unknown netplay feature " + name);
    }
    const std::vector<ModFeature> features = p->features;
    for (const ModFeature& f : features) {
      if (f.host_only) continue;
      const bool named = feat_csv_wants(e.features, f.id);
      // The feature is switched on before its option values are applied. Features the text does
      // not name are switched off, and a refusal to do so is passed over.
      if (!manager.set_feature_enabled(e.id, f.id, named, &why) && named) return fail(why);
      if (named && !feat_csv_apply_options(manager, e.id, f.id, e.features.c_str(), error)) return false;
    }
  }
  return true;
}

// Puts the choices of `backup` back. The catalogue stays the runtime's own: the plan still installed points into it.
void restore_choices(const ModPackageManager& backup, const std::string& fp) {
  ModPackageManager& manager = runtime_mods().manager;
  manager.selections = backup.selections;
  manager.quick_mods = backup.quick_mods;
  manager.sources = backup.sources;
  manager.generated_defaults = backup.generated_defaults;
  mod_runtime_set_session_plan_fp(fp);
}

}  // namespace

// Without an initialized runtime there are no mods to announce, so it succeeds with an empty
// session fingerprint.
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& disc_image, std::string* error) {
  if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc_image, error);
  RuntimeMods& m = runtime_mods();
  if (!m.initialized) {
    mod_runtime_set_session_plan_fp("");
    return true;
  }
  ModPackageManager backup = m.manager;
  const std::string backup_fp = mod_runtime_session_plan_fp();
  // Returns false so that each failing path can undo its changes and leave in one statement.
  auto restore = [&] {
    restore_choices(backup, backup_fp);
    return false;
  };
  // No host fingerprint applies to a direct session, so an earlier one is removed before the
  // commit; the local one is announced only after it succeeds.
  mod_runtime_set_session_plan_fp("");
  if (!mod_runtime_commit(disc_image, error, false)) return restore();
  const std::string fp = mod_runtime_plan_fingerprint_portable();
  // Any length other than 64 counts as having no fingerprint, and the commit is undone.
  if (fp.size() == 64) {
    mod_runtime_set_session_plan_fp(fp);
    if (!offline_manager_before_netplay) offline_manager_before_netplay = std::move(backup);
    return true;
  }
  if (error) *error = "LAN mods did not produce a verified content fingerprint.";
  return restore();
}

bool mod_runtime_commit_for_netplay(const std::filesystem::path& disc_image, std::string* error) {
  return commit_for_offer(netplay_offer(), disc_image, error);
}

// The cases are tried in order: a title profile, no valid offer (direct commit), an offer without
// packages, then a real offer.
bool commit_for_offer(const PsxLobbyMatchCaps* offer, const std::filesystem::path& disc_image, std::string* error) {
  if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc_image, error);
  if (!offer || !offer->valid) return mod_runtime_commit_for_direct_netplay(disc_image, error);
  if (offer->package_count <= 0) {
    mod_runtime_set_session_plan_fp("");
    // Only host-only features are kept for this player here. The result is true even if none can
    // be installed, because the session is then simply vanilla.
    commit_netplay_own_features(disc_image, error, true);
    return true;
  }
  const std::string host_fp = bounded_text(offer->plan_fingerprint, sizeof offer->plan_fingerprint);
  // Checked before anything is changed, so this exit has nothing to restore.
  if (host_fp.empty()) {
    if (error) *error = "Netplay mod plan is missing its fingerprint.";
    return false;
  }
  RuntimeMods& m = runtime_mods();
  ModPackageManager backup = m.manager;
  const std::string backup_fp = mod_runtime_session_plan_fp();
  // The host's fingerprint is in place before the commit runs; on failure restore_choices puts the
  // earlier one back with the selection.
  mod_runtime_set_session_plan_fp(host_fp);
  if ((m.initialized && !select_offered(offer_entries(*offer), error)) ||
      !mod_runtime_commit(disc_image, error, false)) {
    restore_choices(backup, backup_fp);
    return false;
  }
  if (!offline_manager_before_netplay) offline_manager_before_netplay = std::move(backup);
  return true;
}

void mod_runtime_end_netplay() {
  // A profile with settings only saves no manager, so its active session has to be cleared before
  // the early return.
  if (psx_mod_netplay_is_active()) mod_runtime_clear_for_netplay(nullptr);
  if (!offline_manager_before_netplay) return;
  // Sessions without a profile are not marked active and are cleared here. This must precede the
  // move below, because an installed plan points into the catalogue of the manager being replaced.
  mod_runtime_clear_for_netplay(nullptr);
  RuntimeMods& m = runtime_mods();
  m.manager = std::move(*offline_manager_before_netplay);
  offline_manager_before_netplay.reset();
  mod_runtime_set_session_plan_fp("");
  // last_plan is worked out anew so that it describes the restored selection and not the netplay
  // one.
  m.last_plan = m.manager.resolve(m.game_id, m.startup_disc_sha256, m.source_disc_sha256, true);
}

}  // namespace TovrikV4
