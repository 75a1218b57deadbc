// ModPackageManager::resolve: the player's selections and the catalogue become the plan the mod runtime installs.
// Owns the stage order, the choice of active packages, the package checks, the dependency order, and each
// package's derived discs, overlays, plugins and resources; writes, plan-wide checks and the fingerprint text are in
// their own files. Called by the mod runtime's commit, the launcher's mod provider and the feature menu, on the main
// thread; read-only on the manager.
//
// Stages, each only appending to `errors`:
//   1 effective selections   2 active packages   3 package checks   4 dependency order (failed plan stops here)
//   5 per package: derived discs and writes, overlays, plugins, resources
//   6 plan-wide checks       7 fingerprint, selections, ok
#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_rules.h"
#include "modpkg/mod_validate.h"
#include "mods/mod_media.h"
#include "mods/mod_registry.h"
#include "mods/mod_resolve.h"
#include "platform/plat_file.h"

namespace TovrikV4 {

namespace {

using Selections = std::map<std::string, ModSelection>;
using Active = std::map<std::string, const ModPackage*>;

// Depth-first search state of one package id; meeting an id that is still visiting means the
// current path has come back to itself.
enum class Visit { unvisited, visiting, done };

// The result may refer to the caller's `none`, so that object must outlive every use of the
// returned reference.
const ModSelection& selection_or_empty(const Selections& selections, const std::string& id, const ModSelection& none) {
  const auto it = selections.find(id);
  return it == selections.end() ? none : it->second;
}

// An empty hash places no restriction and "*" accepts every game, so a target of "*" with both
// hashes empty matches everything. Otherwise the texts must be identical, letter case included.
bool target_matches(const ModTarget& t, const std::string& game_id, const std::string& exe_sha256,
                    const std::string& disc_sha256) {
  return (t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe_sha256) &&
         (t.disc_sha256.empty() || t.disc_sha256 == disc_sha256);
}

// Needs the complete `active` map, because dependencies and conflicts are looked up in it. It goes
// on after each problem, so one call reports everything wrong with the package.
void check_package(const ModPackage& p, const ModSelection& s, bool has_selection, const Active& active,
                   std::vector<std::string>& errors) {
  // A dependency that is installed but has no feature on is missing from `active` and is reported
  // like one that is not installed. The version is tested against the active package.
  for (const ModRequirement& d : p.dependencies) {
    const auto it = active.find(d.id);
    if (it == active.end())
      errors.push_back(p.id + " requires enabled package " + d.id);
    else if (!version_satisfies(it->second->version, d.version))
      errors.push_back(p.id + " requires " + d.id + " " + d.version);
  }
  // A conflict declared by one side is enough; when both packages name each other, each adds its
  // own error.
  for (const std::string& c : p.conflicts)
    if (active.count(c)) errors.push_back(p.id + " conflicts with " + c);
  std::string feature, message;
  if (!package_constraints_satisfied(p, s, &feature, &message)) errors.push_back(p.id + "/" + feature + ": " + message);
  if (has_selection) {
    for (const ModOption& o : p.options) {
      const ModFeature* f = find_feature(p, o.feature);
      if (!f) continue;
      const std::map<std::string, std::string>* values = nullptr;
      // A legacy feature keeps its option values in the package selection itself, other features
      // in their own feature selection. `values` stays null for a feature that is off, so its
      // stored values are not judged.
      if (is_legacy_feature(*f)) {
        if (s.enabled) values = &s.values;
      } else if (effective_feature_enabled(p, s, *f)) {
        if (const ModFeatureSelection* fs = find_feature_selection(p, s, f->id)) values = &fs->values;
      }
      if (!values) continue;
      const auto v = values->find(o.id);
      // An option without a stored value passes; only a value that is present and invalid is an
      // error.
      if (v != values->end() && !valid_option_value(o, v->second))
        errors.push_back(p.id + "/" + o.feature + ": invalid value for " + o.id);
    }
  }
  // The prefix test and the cut share the length 8: "builtin:abc" is looked up as "abc". Finding
  // the gap here stops the plan before any package contributes to it.
  if (p.resolver.rfind("builtin:", 0) == 0) {
    const std::string id = p.resolver.substr(8);
    if (!builtin_resolvers().count(id)) errors.push_back(p.id + ": built-in resolver is unavailable: " + id);
  }
}

// Post-order walk: a package is appended after everything it needs. If A needs B and C, and B
// needs C, the order becomes C, B, A. The id must be in `active`, since `at` throws otherwise.
void walk(const std::string& id, const Active& active, std::map<std::string, Visit>& visits,
          std::vector<const ModPackage*>& order, std::vector<std::string>& errors) {
  Visit& v = visits[id];
  if (v == Visit::done) return;
  // For A needing B and B needing A, the second arrival at A reports the cycle and returns, which
  // ends the recursion. Both packages are still appended, so the order is meaningful only while
  // `errors` is empty.
  if (v == Visit::visiting) {
    errors.push_back("dependency cycle includes " + id);
    return;
  }
  v = Visit::visiting;
  const ModPackage* p = active.at(id);
  // Sorted as pointers: sorting the texts themselves would emit std::string::swap here, and a test program's link
  // would then take this whole file from the archive to satisfy gtest's use of it.
  std::vector<const std::string*> needed;
  // Inactive dependencies are left out because check_package has already reported them.
  for (const ModRequirement& d : p->dependencies)
    if (active.count(d.id)) needed.push_back(&d.id);
  // Sorting by id makes the order independent of how the manifest lists its dependencies.
  std::sort(needed.begin(), needed.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* d : needed) walk(*d, active, visits, order, errors);
  visits[id] = Visit::done;
  order.push_back(p);
}

// One package's view during stage 5: its selection, the loader cache, and what the entries need to judge features.
class PackageStage {
 public:
  // Keeps references to all arguments but the flag, so they must outlive the stage. The skip flag
  // takes effect only for a package that has preparation steps.
  PackageStage(const ModPackageManager& manager, const ModPackage& package, const ModSelection& selection,
               const Active& active, const Selections& selections, bool skip_prepared_media, ModResolution& plan)
      : manager_(manager), p_(package), s_(selection), active_(active), selections_(selections),
        skip_prepared_(skip_prepared_media && !package.prepare.empty()), plan_(plan) {}

  // Contributes only when the package's first feature is a legacy one and the selection is
  // enabled; conditions are evaluated under the feature id "legacy".
  void derived_discs() {
    if (p_.features.empty() || !is_legacy_feature(p_.features[0]) || !s_.enabled) return;
    for (const ModDerivedDisc& d : p_.derived_discs) {
      if (!conditions_match(p_, s_, "legacy", d.conditions)) continue;
      plan_.derived_discs.push_back(
          {d.kind, d.patch_path, d.patch_sha256, uint64_t(d.output_size), d.output_sha256, p_.id});
    }
  }

  void overlays() {
    std::vector<const ModOverlay*> chosen;
    for (const ModOverlay& o : p_.overlays) {
      // Overlays read from their own file stay in the plan even when prepared media is skipped.
      if (skip_prepared_ && !o.resource.empty()) continue;
      if (!entry_on(o.feature, o.conditions)) continue;
      // With `when_feature_enabled` false the overlay applies only while the other feature is off,
      // which includes its package not being active.
      if (o.has_when_feature && other_feature_on(o.when_feature_package, o.when_feature_feature) !=
                                    o.when_feature_enabled)
        continue;
      chosen.push_back(&o);
    }
    // Overlays of equal order keep their manifest sequence, so the plan and its fingerprint text
    // come out the same on every call.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const ModOverlay* a, const ModOverlay* b) { return a->order < b->order; });
    for (const ModOverlay* o : chosen) {
      std::vector<uint8_t> payload;
      std::string error;
      if (!overlay_payload(*o, payload, error)) {
        plan_.errors.push_back(p_.id + "/" + o->feature + ": " + error);
        continue;
      }
      // Size and hash are checked on the exact bytes that enter the plan, so a slice of a resource
      // must match the overlay's own hash besides the resource's. This must come before the
      // payload is moved into the plan.
      if (payload.size() != uint64_t(o->size) ||
          fingerprint_text(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())) !=
              o->sha256) {
        plan_.errors.push_back(p_.id + "/" + o->feature + ": overlay payload changed after installation");
        continue;
      }
      plan_.overlays.push_back(
          {o->target, uint64_t(o->offset), std::move(payload), o->sha256, o->expected_sha256, p_.id, o->feature});
    }
  }

  void plugins() {
    std::vector<const ModPlugin*> chosen;
    for (const ModPlugin& g : p_.plugins)
      if (entry_on(g.feature, g.conditions)) chosen.push_back(&g);
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const ModPlugin* a, const ModPlugin* b) { return a->order < b->order; });
    for (const ModPlugin* g : chosen) {
      // Registration is looked up by plugin id alone; an id that holds nothing but the override
      // marker also counts as registered.
      if (mod_plugin_registered(g->id))
        plan_.plugins.push_back({g->id, p_.id, g->feature, g->netplay_local_view, g->netplay_input,
                                 g->netplay_host_output, g->netplay_host_only});
      else
        plan_.errors.push_back(p_.id + "/" + g->feature + ": trusted plugin is unavailable: " + g->id);
    }
  }

  void resources() {
    for (const ModResource& r : p_.resources) {
      // Skipping prepared media drops all resources of a package with preparation steps, required
      // ones included, so none of them can raise a missing-file error.
      if (r.input_only || skip_prepared_) continue;
      if (!entry_on(r.feature, r.conditions)) continue;
      const std::filesystem::path path = resource_path(r);
      if (path.empty()) {
        if (r.required)
          plan_.errors.push_back(p_.id + "/" + r.feature + ": required resource not selected: " + r.id);
        continue;
      }
      // Without a hash the entry carries only its path and null data; the file is not opened here.
      ModResolution::Resource out{p_.id, r.feature, r.id, path, r.format, r.sha256, nullptr};
      if (!r.sha256.empty()) {
        std::string error;
        if (!load(r, out.data, error)) {
          plan_.errors.push_back(p_.id + "/" + r.feature + ": " + r.id + ": " + error);
          continue;
        }
      }
      plan_.resources.push_back(std::move(out));
    }
  }

 private:
  // Either `bytes` is set or it is null and `error` holds a non-empty text; load keeps this for
  // each cached entry.
  struct Loaded {
    ModMediaBytes bytes;
    std::string error;
  };

  // An entry naming an unknown feature counts as off; the null test must come first because the
  // later calls dereference the feature.
  bool entry_on(const std::string& feature_id, const ModConditions& conditions) const {
    const ModFeature* f = find_feature(p_, feature_id);
    return f && effective_feature_enabled(p_, s_, *f) && conditions_match(p_, s_, feature_id, conditions);
  }

  // A package that is not active, or a feature it lacks, counts as off.
  bool other_feature_on(const std::string& package_id, const std::string& feature_id) const {
    const auto it = active_.find(package_id);
    if (it == active_.end()) return false;
    const ModFeature* f = find_feature(*it->second, feature_id);
    const ModSelection none;
    return f && effective_feature_enabled(*it->second, selection_or_empty(selections_, package_id, none), *f);
  }

  std::filesystem::path resource_path(const ModResource& r) const {
    return effective_resource_path(p_, s_, r.feature, r.id, manager_.generated_resource_default(p_.id, r.feature, r.id));
  }

  // Each resource is read and verified once per package and call, however many overlays slice it; a failure is
  // remembered as well, so a broken file is not read again for each user.
  bool load(const ModResource& r, ModMediaBytes& out, std::string& error) {
    // The feature is part of the key, so two features may use the same resource id for different
    // files.
    const auto key = std::make_pair(r.feature, r.id);
    auto it = cache_.find(key);
    if (it == cache_.end()) {
      Loaded loaded;
      if (!load_mod_media(plat_path_to_utf8(resource_path(r)), r.format, uint64_t(r.size), r.sha256, loaded.bytes,
                          &loaded.error)) {
        loaded.bytes.reset();
        if (loaded.error.empty()) loaded.error = "cannot load donor media";
      }
      it = cache_.emplace(key, std::move(loaded)).first;
    }
    out = it->second.bytes;
    error = it->second.error;
    return out != nullptr;
  }

  bool overlay_payload(const ModOverlay& o, std::vector<uint8_t>& payload, std::string& error) {
    if (o.resource.empty()) return read_file(o.file_path, payload, &error);
    const ModResource* r = find_resource(p_, o.feature, o.resource);
    ModMediaBytes bytes;
    std::string why;
    // The signs are tested before the casts, and the offset before the subtraction, so nothing can
    // wrap. With 100 bytes and offset 90, size 10 passes and 11 fails.
    if (r && load(*r, bytes, why) && o.resource_offset >= 0 && o.size >= 0 &&
        uint64_t(o.resource_offset) <= bytes->size() && uint64_t(o.size) <= bytes->size() - uint64_t(o.resource_offset)) {
      const auto from = bytes->begin() + std::ptrdiff_t(o.resource_offset);
      payload.assign(from, from + std::ptrdiff_t(o.size));
      return true;
    }
    // `why` is empty when the resource is not declared under the overlay's feature or the slice
    // does not fit; a failed load brings its own text.
    error = why.empty() ? "overlay resource is unavailable or out of bounds" : why;
    return false;
  }

  const ModPackageManager& manager_;
  const ModPackage& p_;
  const ModSelection& s_;
  const Active& active_;
  const Selections& selections_;
  const bool skip_prepared_;
  ModResolution& plan_;
  std::map<std::pair<std::string, std::string>, Loaded> cache_;
};

}  // namespace

ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256, bool skip_prepared_media) const {
  ModResolution plan;
  const Selections selections = effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);
  const ModSelection none;

  Active active;
  for (const auto& entry : catalog) {
    const std::string& id = entry.first;
    const bool has_selection = selections.count(id) != 0;
    const ModSelection& s = selection_or_empty(selections, id, none);
    const ModPackage* p = find_selected(catalog, id, s);
    if (!p) {
      if (has_selection) plan.errors.push_back("selected package/version is not installed: " + id);
      continue;
    }
    // A package with every feature off is passed over before the target test, so one meant for
    // another game causes no error while it is off.
    bool any_on = false;
    for (const ModFeature& f : p->features) {
      if (effective_feature_enabled(*p, s, f)) {
        any_on = true;
        break;
      }
    }
    if (!any_on) continue;
    const bool targeted = std::any_of(p->targets.begin(), p->targets.end(), [&](const ModTarget& t) {
      return target_matches(t, game_id, exe_sha256, disc_sha256);
    });
    if (targeted)
      active.emplace(id, p);
    else
      plan.errors.push_back("package does not target this game/image: " + id);
  }

  for (const auto& [id, p] : active)
    check_package(*p, selection_or_empty(selections, id, none), selections.count(id) != 0, active, plan.errors);

  std::map<std::string, Visit> visits;
  for (const auto& entry : active) walk(entry.first, active, visits, plan.packages, plan.errors);
  // Later stages rely on satisfied dependencies and a cycle-free order, so any error so far ends
  // the call with no packages.
  if (!plan.errors.empty()) {
    plan.packages.clear();
    return plan;
  }

  const ModBuiltinResolverContext context{active, selections};
  // Dependencies come first here, so their writes and overlays precede those of the packages that
  // need them.
  for (const ModPackage* p : plan.packages) {
    const ModSelection& s = selection_or_empty(selections, p->id, none);
    PackageStage stage(*this, *p, s, active, selections, skip_prepared_media, plan);
    if (p->resolver == "declarative") {
      stage.derived_discs();
      mod_resolve_patch_writes(*p, s, plan.writes, plan.errors);
    } else {
      const auto& resolvers = builtin_resolvers();
      // The cap keeps substr from throwing on a text shorter than 8 characters.
      const auto it = resolvers.find(p->resolver.substr(std::min<size_t>(8, p->resolver.size())));
      // The general message is added only when no error is recorded yet, since one error already
      // fails the plan.
      if (it != resolvers.end() && !it->second(*p, s, context, plan.writes, plan.errors) && plan.errors.empty())
        plan.errors.push_back(p->id + ": built-in resolver failed");
    }
    stage.overlays();
    stage.plugins();
    stage.resources();
  }

  // Runs even after stage 5 errors, so collisions among the collected entries are reported in the
  // same call.
  mod_check_plan(plan);

  if (plan.errors.empty()) {
    // Must follow mod_check_plan, which replaces the lists by the merged ones; hashing earlier
    // would cover entries the plan no longer holds.
    plan.fingerprint = fingerprint_text(mod_plan_fingerprint_text(plan, selections, disc_sha256));
    plan.selections = selections;
    plan.ok = true;
  } else {
    // A failed plan gives out no partial contents; errors, diagnostics and implicit features
    // remain for the caller to show.
    plan.packages.clear();
    plan.writes.clear();
    plan.overlays.clear();
    plan.derived_discs.clear();
    plan.plugins.clear();
    plan.resources.clear();
  }
  return plan;
}

}  // namespace TovrikV4
