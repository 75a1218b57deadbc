// The plan's identities: the disc measurement, the committed plan's fingerprint, the portable fingerprint two
// netplay peers compare, the check against the host's announced fingerprint, and the save-state scope that keeps
// slots of different mod content apart. Main thread.
#include "disc/required_disc.h"
#include "modpkg/mod_validate.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"

namespace TovrikV4 {

namespace {

// Requires loaded data and a digest text of 64 characters; nothing is hashed here.
bool verified_resource(const ModResolution::Resource& r) { return r.data != nullptr && r.sha256.size() == 64; }

bool lower_hex64(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

// The launch stage is marked as succeeded only after a digest was obtained. `shared` selects which
// of the two disc hash functions runs, and an empty path is passed on but not counted.
bool measured_disc_digest(const std::filesystem::path& disc_image, std::string& digest, std::string* error,
                          bool shared) {
  HostLaunchTimingScope stage(HostLaunchStage::disc_hash, "disc_hash", nullptr);
  if (!disc_image.empty()) psx_mod_counter_add("startup.disc_hash", 1);
  if (!(shared ? disc_content_sha256_shared(disc_image, digest, error) : disc_content_sha256(disc_image, digest, error)))
    return false;
  stage.succeed();
  return true;
}

const std::string& mod_runtime_fingerprint() { return runtime_mods().plan.fingerprint; }

// Narrows a copy of the selection to what the title's loading profile allows, so the live manager
// stays as it is. With no loading package named, each selected package is disabled.
ModPackageManager title_loading_selection() {
  const RuntimeMods& m = runtime_mods();
  ModPackageManager copy = m.manager;
  const std::string loading = netplay_profile_loading_package();
  for (const auto& entry : m.manager.catalog) {
    const ModPackage* p = copy.selected_package(entry.first);
    if (!p) continue;
    // Copied by value because `p` points into the selection that the calls below change.
    const std::vector<ModFeature> features = p->features;
    if (loading.empty() || entry.first != loading) (void)copy.set_enabled(entry.first, false, nullptr);
    for (const ModFeature& f : features)
      if (!psx_mod_netplay_loading_feature(entry.first, f.id))
        (void)copy.set_feature_enabled(entry.first, f.id, false, nullptr);
  }
  return copy;
}

// An empty result means failure: runtime not initialised, disc not measured, plan not resolved or
// a resource not verified. `error` is passed only to the disc measurement, so the other failures
// leave it untouched.
std::string mod_runtime_plan_fingerprint_portable(const std::filesystem::path& disc_image, std::string* error) {
  RuntimeMods& m = runtime_mods();
  if (!m.initialized) return {};
  ModPackageManager selection;
  if (!netplay_profile_loading_plugin().empty()) {
    m.source_disc_path = disc_image;
    // This branch measures on each call; clearing the digest first means a failed measurement
    // cannot leave an old one beside the new path.
    m.source_disc_sha256.clear();
    if (!measured_disc_digest(disc_image, m.source_disc_sha256, error)) return {};
    selection = title_loading_selection();
  } else {
    // Measures only for a new path or a missing digest; an empty path uses the stored digest. On
    // failure the stored path and digest stay as a matching pair.
    if (!disc_image.empty() && !(disc_image == m.source_disc_path && !m.source_disc_sha256.empty())) {
      std::string digest;
      if (!measured_disc_digest(disc_image, digest, error)) return {};
      m.source_disc_path = disc_image;
      m.source_disc_sha256 = digest;
    }
    selection = m.manager;
  }
  const ModResolution plan = selection.resolve(m.game_id, m.startup_disc_sha256, m.source_disc_sha256, false);
  if (!plan.ok) return {};
  for (const ModResolution::Resource& r : plan.resources)
    if (!verified_resource(r)) return {};
  return plan.fingerprint;
}

std::string mod_runtime_plan_fingerprint_portable() {
  return mod_runtime_plan_fingerprint_portable(runtime_mods().source_disc_path, nullptr);
}

// Stops at the first resource that fails, so the message names that one only.
bool netplay_resources_verified(const ModResolution& plan, std::string* error) {
  for (const ModResolution::Resource& r : plan.resources) {
    if (verified_resource(r)) continue;
    if (error)
      *error = r.package + "/" + r.feature + ": netplay requires a verified size and SHA-256 for resource " + r.id;
    return false;
  }
  return true;
}

bool mod_runtime_verify_session_plan_fp(std::string* error) {
  const std::string expected = mod_runtime_session_plan_fp();
  // No announced fingerprint means there is nothing to compare, which counts as agreement.
  if (expected.empty()) return true;
  const std::string local = mod_runtime_plan_fingerprint_portable();
  if (!local.empty() && local == expected) return true;
  if (error) {
    *error = "this machine resolves the session's mods differently from the host";
    // A local fingerprint that could not be made is empty and also fails the check, but then there
    // are no two values to show.
    if (!local.empty()) *error += " (host " + expected.substr(0, 16) + ", here " + local.substr(0, 16) + ")";
  }
  return false;
}

// True with an empty `scope` means the slots need no separation; false means the scope could not
// be decided, with `scope` left empty.
bool mod_runtime_savestate_scope(std::string& scope, std::string* error) {
  const RuntimeMods& m = runtime_mods();
  scope.clear();
  if (error) error->clear();
  auto refuse = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (!m.initialized) {
    // Without a mod root, an uninitialised runtime is normal and gives the empty scope; with one,
    // it is refused.
    if (mod_runtime_root().empty()) return true;
    return refuse("Save-state mod catalog is unavailable");
  }
  if (!m.plan_verified) return refuse("Save-state content plan has not been committed");
  bool isolated = false;
  // A single isolated package is enough to tie the slots to the whole plan's fingerprint.
  for (const ModPackage* p : m.plan.packages) isolated = isolated || p->save_compatibility == "isolated";
  std::string base;
  if (isolated) {
    if (!m.plan.ok || !lower_hex64(m.plan.fingerprint) || !netplay_resources_verified(m.plan, nullptr))
      return refuse("Isolated save states require a verified content plan");
    base = m.plan.fingerprint;
  }
  if (!g_psx_mod_immediate_live) {
    scope = base;
    return true;
  }
  // Live immediates change the scope even without an isolated package. With slot 3 set to 2 and
  // the rest 0, an empty base line and "0,0,0,2,0," and so on are hashed; the commas keep 1,11
  // apart from 11,1.
  std::string text = "tovrik/fixed-immediates/v1\n" + base + "\n";
  for (uint32_t i = 0; i < 64; ++i) text += std::to_string(psx_mod_immediate_select(i)) + ",";
  scope = fingerprint_text(text);
  return true;
}

}  // namespace TovrikV4
