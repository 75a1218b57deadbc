// The netplay clear (a vanilla session, the player's selection untouched) and the title-profile commit: a plan
// built from the title's netplay profile alone (its simulation plugin, the renderer plugin when the aspect or the
// renderer option asks for it, the settings feature's values or the loading feature), which both peers derive
// alike and compare by digest. Main thread, between the launcher's return and guest start.
#include <cstdio>
#include <cstring>
#include <optional>

#include "modpkg/mod_validate.h"
#include "mods/mod_hooks.h"
#include "mods/mod_netplay.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"

namespace TovrikV4 {

namespace {

// Returns false so that a caller can set the message and leave in one statement; a null error just
// drops the message.
bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

const char* text_or_empty(const char* s) { return s ? s : ""; }

}  // namespace

// strnlen stops at the first NUL or at the end of the field, so a field filled to its last byte
// without a terminator is read whole: the 4 bytes "abcd" with size 4 give "abcd".
std::string bounded_text(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Absent caps and caps marked invalid both come back as null, so callers test one pointer.
const PsxLobbyMatchCaps* netplay_offer() {
  const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
  return caps && caps->valid ? caps : nullptr;
}

// Also the first step of the profile and own-view commits. The shared netplay flags are dropped
// before the check for an initialized runtime, so they are reset even when there is no plan to
// clear. Each path returns true and leaves error empty.
bool mod_runtime_clear_for_netplay(std::string* error) {
  mod_reset_plugin_sessions();
  psx_mod_netplay_set_active(0);
  psx_mod_netplay_set_loading(0);
  psx_mod_netplay_set_options_identity("");
  RuntimeMods& m = runtime_mods();
  if (!m.initialized) {
    if (error) error->clear();
    return true;
  }
  reset_session_plan(m);
  m.plan_verified = true;  // the vanilla plan counts as verified
  func_override_reset_package_armed();
  for (FunctionOverridePlugin& o : function_override_plugins()) o.armed = false;
  if (error) error->clear();
  std::printf("tovrik: mods cleared for netplay (vanilla session)\n");
  std::fflush(stdout);
  return true;
}

// Fills only plan.selections and fingerprint; the runtime's manager is read and copied, not
// changed. A profile without a settings package succeeds with an empty fingerprint.
bool prepare_profile_settings(const PSXModNetplayProfile& profile, const PsxLobbyMatchCaps* offer, ModResolution& plan,
                              std::string& fingerprint, std::string* error) {
  RuntimeMods& m = runtime_mods();
  if (!m.initialized) return fail(error, "Title netplay settings catalog is not initialized");
  fingerprint.clear();
  if (!profile.settings_package) return true;
  const std::string package_id = profile.settings_package, feature_id = profile.settings_feature;
  const ModPackage* package = m.manager.selected_package(package_id);
  if (!package || !m.manager.selected_feature(package_id, feature_id))
    return fail(error, "Title netplay settings feature is not installed");
  ModPackageManager copy = m.manager;
  if (!copy.set_feature_enabled(package_id, feature_id, true, error)) return false;
  bool host_offer = false;
  std::string offered_features;
  // An offer with no packages counts as no host offer, so the local values are used. Otherwise it
  // must hold exactly one package, with the id and version selected here.
  if (offer && offer->package_count != 0) {
    if (offer->package_count != 1 || bounded_text(offer->packages[0].id, sizeof offer->packages[0].id) != package_id ||
        bounded_text(offer->packages[0].version, sizeof offer->packages[0].version) != package->version)
      return fail(error, "Title netplay profile accepts only its declared settings package");
    offered_features = bounded_text(offer->packages[0].features, sizeof offer->packages[0].features);
    std::string name, options;
    // Only the text before the first comma is split, so the check below also refuses any comma:
    // "f=a~1,g" yields the name f but still fails.
    feat_token_split(std::string_view(offered_features).substr(0, offered_features.find(',')), name, options);
    if (name != feature_id || offered_features.find(',') != std::string::npos)
      return fail(error, "Title netplay profile accepts only its declared settings feature");
    host_offer = true;
  }
  // Under a host offer each option starts from its default and the host's values go on top
  // afterwards. Starting from the player's values would let an option the host did not name differ
  // between the peers and change the fingerprint.
  for (const ModOption& o : package->options) {
    if (o.feature != feature_id) continue;
    const std::string value =
        host_offer ? o.default_value : m.manager.feature_option_value(package_id, feature_id, o.id);
    if (!copy.set_feature_option(package_id, feature_id, o.id, value, error)) return false;
  }
  if (host_offer && !feat_csv_apply_options(copy, package_id, feature_id, offered_features.c_str(), error))
    return false;
  ModSelection selection;
  selection.version = package->version;
  ModFeatureSelection& f = selection.features[feature_id];
  f.enabled = f.enabled_set = true;
  // Values are read back from the copy, so the plan and the fingerprint hold every option of the
  // feature, including those left at their defaults.
  for (const ModOption& o : package->options)
    if (o.feature == feature_id) f.values[o.id] = copy.feature_option_value(package_id, feature_id, o.id);
  plan.selections[package_id] = selection;
  // Package p, version 1.0, feature f and option a set to 1 give the tag line, then "p", "1.0",
  // "f" and "a=1", each ended by a newline.
  std::string settings = "psx-trusted-settings-v1\n" + package_id + "\n" + package->version + "\n" + feature_id + "\n";
  for (const auto& [option, value] : f.values) settings += option + "=" + value + "\n";  // ascending option ids
  fingerprint = fingerprint_text(settings);
  return true;
}

// Runs the same settings step as the commit but drops the scratch plan, so nothing is installed.
// Unlike the commit, it insists on an offer with exactly one package.
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps* offer, std::string& fingerprint,
                                              std::string* error) {
  fingerprint.clear();
  const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
  if (profile && profile->settings_package && offer && offer->valid && offer->package_count == 1) {
    ModResolution scratch;
    return prepare_profile_settings(*profile, offer, scratch, fingerprint, error);
  }
  return fail(error, "Title netplay settings offer is missing");
}

// Clearing comes first, and m.plan is replaced only after the last check that can fail, so a
// failed commit leaves the vanilla plan and netplay inactive.
bool mod_runtime_commit_netplay(const std::filesystem::path& disc_image, std::string* error) {
  mod_runtime_clear_for_netplay(error);
  const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
  if (!profile) return true;
  RuntimeMods& m = runtime_mods();
  if (!m.initialized || !mod_plugin_registered(profile->simulation_plugin))
    return fail(error, "Title netplay simulation plugin is not registered");
  const PsxLobbyMatchCaps* offer = netplay_offer();
  const int32_t offered = offer ? offer->package_count : 0;
  ModResolution plan;
  std::string settings_fp;
  std::optional<ModPackageManager> narrowed;
  bool loading_on = false;
  if (!profile->loading_plugin) {
    if (!prepare_profile_settings(*profile, offer, plan, settings_fp, error)) return false;
    if (profile->settings_package && offered != 0 &&
        bounded_text(offer->plan_fingerprint, sizeof offer->plan_fingerprint) != settings_fp)
      return fail(error, "Title netplay settings fingerprint does not match the host offer");
  } else {
    // The loading choice is worked out on a separate manager; the runtime's own is replaced only
    // after the plan is installed.
    narrowed = title_loading_selection();
    if (offer) {
      if (offered > 1) return fail(error, "Unsupported mod in the title netplay loading plan");
      if (offered == 1) {
        // The features text must equal the feature id exactly, so an entry that carries option
        // values is refused.
        const auto& entry = offer->packages[0];
        if (bounded_text(entry.id, sizeof entry.id) != profile->loading_package ||
            bounded_text(entry.features, sizeof entry.features) != profile->loading_feature)
          return fail(error, "Unsupported mod in the title netplay loading plan");
        if (!narrowed->select_version(profile->loading_package, bounded_text(entry.version, sizeof entry.version),
                                      error))
          return false;
      }
      // Without an offer the choice already in the selection stands. An offer with no packages
      // switches the feature off, and one with the package switches it on.
      if (offered == 0 || offered == 1) {
        if (!narrowed->set_feature_enabled(profile->loading_package, profile->loading_feature, offered == 1, error))
          return false;
      }
    }
    loading_on = narrowed->feature_enabled(profile->loading_package, profile->loading_feature);
    m.source_disc_path = disc_image;
    // resolve takes the digest of the source disc, so it has to be measured first.
    if (!measured_disc_digest(disc_image, m.source_disc_sha256, error)) return false;
    ModResolution loaded = narrowed->resolve(m.game_id, m.startup_disc_sha256, m.source_disc_sha256, false);
    // Switched on, the plan must hold exactly one plugin, the profile's registered one; switched
    // off, it must hold none.
    const bool plugins_ok =
        loading_on ? loaded.plugins.size() == 1 && loaded.plugins[0].id == profile->loading_plugin &&
                         mod_plugin_registered(profile->loading_plugin)
                   : loaded.plugins.empty();
    if (!loaded.ok || !loaded.writes.empty() || !loaded.overlays.empty() || !loaded.derived_discs.empty() ||
        !loaded.resources.empty() || !plugins_ok)
      return fail(error, "Title loading option must resolve to its native plugin");
    if (offered == 1 && bounded_text(offer->plan_fingerprint, sizeof offer->plan_fingerprint) != loaded.fingerprint)
      return fail(error, "Title loading option differs from the host's verified plan");
    plan = std::move(loaded);
    // Copied out because plan.fingerprint is overwritten further down, while the session still
    // needs this value.
    settings_fp = plan.fingerprint;
  }
  // A non-zero aspect calls for the renderer plugin by itself. Otherwise the option decides,
  // looked up with the plan just built so that values taken from the host count.
  bool renderer = psx_mod_netplay_aspect() != 0;
  if (!renderer && profile->renderer_option)
    renderer = m.manager.feature_option_value(plan, text_or_empty(profile->settings_package),
                                              text_or_empty(profile->settings_feature),
                                              profile->renderer_option) == profile->renderer_option_value;
  if (renderer && profile->renderer_plugin && !mod_plugin_registered(profile->renderer_plugin))
    return fail(error, "Title netplay renderer plugin is not registered");
  if (!profile->settings_package && !profile->loading_plugin && offered != 0)
    return fail(error, "Title netplay profile does not accept package mod plans");
  // The identity and the loading choice must both be set before psx_mod_netplay_content_identity
  // runs below, because it hashes them. An empty fingerprint clears the identity.
  if (!psx_mod_netplay_set_options_identity(settings_fp.c_str()))
    return fail(error, "Title netplay settings identity is invalid");
  if (profile->loading_plugin) psx_mod_netplay_set_loading(loading_on);
  plan.ok = true;
  // With neither settings nor a loading choice the profile's version serves as the fingerprint;
  // otherwise the 64-digit content identity replaces it, and its NUL takes the 65th byte.
  plan.fingerprint = profile->version;
  if (!settings_fp.empty()) {
    char identity[65];
    if (!psx_mod_netplay_content_identity("", identity)) return false;
    plan.fingerprint = identity;
  }
  ModResolution::Plugin simulation;
  simulation.id = profile->simulation_plugin;
  simulation.package = text_or_empty(profile->settings_package);
  simulation.feature = text_or_empty(profile->settings_feature);
  // The resulting order is the loading plugin if it is on, then the simulation, then the renderer.
  plan.plugins.push_back(simulation);
  if (renderer && profile->renderer_plugin) {
    ModResolution::Plugin r;
    r.id = profile->renderer_plugin;
    plan.plugins.push_back(r);
  }
  m.source_disc_path = disc_image;
  m.plan = std::move(plan);
  m.plan_verified = true;
  reset_live_option_overrides();
  if (profile->loading_plugin) {
    // Only the first commit saves the manager. A second one before mod_runtime_end_netplay would
    // otherwise store the narrowed selection as the player's own.
    if (!offline_manager_before_netplay) offline_manager_before_netplay = m.manager;
    m.manager = std::move(*narrowed);
    mod_runtime_set_session_plan_fp(settings_fp);
    std::printf("tovrik: title netplay loading = %s\n", loading_on ? "resident assets" : "original disc loader");
  } else {
    mod_runtime_set_session_plan_fp("");
  }
  // Set last, so the session reports itself active only once its plan and manager are in place.
  psx_mod_netplay_set_active(1);
  std::printf("tovrik: title netplay profile %s (%s)\n", profile->simulation_plugin, profile->version);
  std::fflush(stdout);
  return true;
}

}  // namespace TovrikV4
