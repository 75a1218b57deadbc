// Media preparation: runs the registered media preparers of the selected packages that name one, and records what
// they produce as the chosen paths of the features' resources, all or nothing. Defined here rather than with the
// package manager because the preparer registry and the launch timing belong to the mod runtime. Called by the
// runtime's commit and the launcher's preparation; main thread, no lock (the caller serialises the manager).
#include "mods/mod_prepare.h"

#include <exception>
#include <stdexcept>

#include "config/toml_precheck.h"
#include "modpkg/mod_rules.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_registry.h"
#include "platform/plat_file.h"

namespace TovrikV4 {
namespace {

namespace fs = std::filesystem;

// A failure of the run: what() is the message for the caller, as it stands.
struct PrepareFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void prepare_fail(const std::string& message) { throw PrepareFailure(message); }

bool targets_game(const ModPackage& package, const std::string& game_id) {
  for (const ModTarget& t : package.targets)
    if (t.game_id == game_id || t.game_id == "*") return true;
  return false;
}

// A resource of `feature_id` that takes part under the effective selection: it belongs to the feature and every
// condition of its `when` holds.
bool taking_part(const ModPackage& package, const ModSelection& s, const std::string& feature_id,
                 const ModResource& r) {
  return r.feature == feature_id && conditions_match(package, s, feature_id, r.conditions);
}

class Preparation {
 public:
  Preparation(ModPackageManager& manager, const std::string& game_id, const fs::path& source,
              const fs::path& output_dir, bool probe_only, const ModPackageManager::PrepareProgress& progress)
      : m_(manager), game_id_(game_id), source_(source), output_dir_(output_dir), probe_only_(probe_only),
        progress_(progress) {}

  void run() {
    effective_ = m_.effective_selections(nullptr, nullptr, nullptr);
    staged_ = m_.selections;
    for (const auto& [id, versions] : m_.catalog) {
      (void)versions;
      const ModPackage* package = m_.selected_package(id);
      if (!package || package->prepare.empty() || !targets_game(*package, game_id_)) continue;
      const auto it = effective_.find(id);
      const ModSelection& s = it == effective_.end() ? none_ : it->second;
      for (const ModFeature& f : package->features)
        if (effective_feature_enabled(*package, s, f)) feature(*package, s, f);
    }
    if (progress_ && !progress_(-1.0f, "Verifying prepared content")) prepare_fail("Preparation canceled.");
    m_.selections = std::move(staged_);
  }

 private:
  void feature(const ModPackage& p, const ModSelection& s, const ModFeature& f) {
    const auto& table = media_preparers();
    const auto entry = table.find(p.prepare);
    if (entry == table.end()) prepare_fail(p.name + ": media preparer is not installed");
    if (progress_ && !progress_(-1.0f, "Preparing " + f.name)) prepare_fail("Preparation canceled.");

    ModPrepareContext context;
    context.package = &p;
    context.feature = f.id;
    context.source = source_;
    context.output_dir = output_dir_;
    context.base_dir = m_.root.parent_path();
    context.progress = progress_;
    for (const ModResource& r : p.resources) {
      if (!r.input_only || !taking_part(p, s, f.id, r)) continue;
      fs::path chosen = m_.feature_resource_path(p.id, f.id, r.id);
      if (chosen.empty() && r.required) prepare_fail(p.name + ": select " + r.label);
      context.inputs[r.id] = std::move(chosen);
    }

    std::map<std::string, fs::path> outputs;
    std::string why;
    {
      HostLaunchTimingScope timing(HostLaunchStage::media_provider, p.id.c_str(), f.id.c_str());
      const ModMediaPrepareCallback& call = probe_only_ ? entry->second.probe : entry->second.prepare;
      if (!call || !call(context, outputs, why)) prepare_fail(p.name + ": " + why);
      timing.succeed();
    }

    for (const auto& [key, path] : outputs) {
      const ModResource* r = find_resource(p, f.id, key);
      if (!r || r->input_only || r->sha256.empty() || !taking_part(p, s, f.id, *r))
        prepare_fail("preparer returned an undeclared or unverified output");
      // The staged paths end up in state.toml, which holds UTF-8 text only.
      if (toml_precheck_detail::first_bad_utf8(path.native()) != std::string::npos)
        prepare_fail("locale not supported");
      staged_[p.id].features[f.id].resources[key] = plat_path_to_utf8(path);
    }
    for (const ModResource& r : p.resources)
      if (!r.input_only && r.required && taking_part(p, s, f.id, r) && !outputs.count(r.id))
        prepare_fail(p.name + ": preparer omitted " + r.label);
  }

  ModPackageManager& m_;
  const std::string& game_id_;
  const fs::path& source_;
  const fs::path& output_dir_;
  const bool probe_only_;
  const ModPackageManager::PrepareProgress& progress_;
  const ModSelection none_;
  std::map<std::string, ModSelection> effective_;
  std::map<std::string, ModSelection> staged_;
};

}  // namespace

bool ModPackageManager::prepare_resources(const std::string& game_id, const fs::path& source,
                                          const fs::path& output_dir, std::string* error, bool probe_only,
                                          const PrepareProgress& progress) {
  try {
    Preparation(*this, game_id, source, output_dir, probe_only, progress).run();
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  } catch (...) {
    if (error) *error = "media preparation failed";
  }
  return false;
}

}  // namespace TovrikV4
