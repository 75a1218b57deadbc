// Selection editing: the operations through which the launcher's mod provider, the mod runtime, settings migration
// and media preparation change the player's choices (each validated against the selected manifest, the feature
// ones committed all-or-nothing), and the queries that answer under the stored selections. None writes
// state.toml. Main thread.
#include <exception>

#include "config/toml_precheck.h"
#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_rules.h"
#include "modpkg/mod_validate.h"
#include "platform/plat_file.h"

namespace TovrikV4 {

namespace fs = std::filesystem;

namespace {

using Selections = std::map<std::string, ModSelection>;

// Never inserts: a package without stored choices answers with one shared empty selection. It is
// static because a reference is returned, which must outlive the call.
const ModSelection& selection_in(const Selections& selections, const std::string& package_id) {
  static const ModSelection kEmpty;
  const auto it = selections.find(package_id);
  return it == selections.end() ? kEmpty : it->second;
}

// Returns false so that an operation can report and leave in one statement; a null error just
// drops the text.
bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// The boundary of every changing operation: whatever a library call throws inside becomes the error text.
template <class Body>
bool guarded(std::string* error, Body&& body) {
  // Nothing is rolled back here. The two operations that edit features and their options stay
  // all-or-nothing because they work on a copy, so a throw before the commit leaves the stored
  // choices as they were.
  try {
    return body();
  } catch (const std::exception& e) {
    return fail(error, e.what());
  } catch (...) {
    return fail(error, "unexpected failure while changing the mod selection");
  }
}

// The manifest accepts both spellings for the same thing, so both must lead to the directory check
// when a path is bound.
bool is_folder_format(const std::string& format) { return format == "folder" || format == "directory"; }

// A resource of a feature of the selected version of a package; legacy features have none a player binds.
const ModResource* bindable_resource(const ModPackageManager& m, const std::string& package_id,
                                     const std::string& feature_id, const std::string& resource_id) {
  // A missing selected version, an unknown feature, a legacy feature and an unknown resource all
  // give null, which the callers report with a single message.
  const ModPackage* package = m.selected_package(package_id);
  const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
  return feature && !is_legacy_feature(*feature) ? find_resource(*package, feature_id, resource_id) : nullptr;
}

// Generated defaults arrive in either separator style (the runtime builds them from its own texts), so the rooted
// forms of both conventions are refused: a leading separator, or a drive letter and ':'.
bool rooted_default(const std::string& text) {
  // Empty text is not rooted; the caller refuses it with a test of its own.
  if (text.empty()) return false;
  if (text[0] == '/' || text[0] == '\\') return true;
  // The letter ranges are compared directly, so the result does not depend on the locale. "C:x"
  // counts as rooted even without a separator after the colon, while "C" alone does not.
  const unsigned char c = static_cast<unsigned char>(text[0]);
  return text.size() >= 2 && text[1] == ':' && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

// Splits at both separators, so "..\x" is refused even where a backslash is an ordinary file name
// character. Empty elements are refused too: "a/" gives "a", then start becomes 2, the length of
// the text, and the last element is empty. A name such as "a..b" passes, as only whole elements
// are compared.
bool has_unsafe_element(const std::string& text) {
  size_t start = 0;
  for (;;) {
    const size_t end = text.find_first_of("/\\", start);
    const std::string element = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (element.empty() || element == "." || element == "..") return true;
    // Tested after the element check so that the last element, which no separator follows, is
    // judged as well.
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace

bool ModPackageManager::set_enabled(const std::string& package_id, bool enabled, std::string* error) {
  return guarded(error, [&] {
    // Tells an unknown package apart from a known one whose stored version is no longer in the
    // catalogue; for the latter selected_package gives null and the next message applies.
    if (catalog.find(package_id) == catalog.end()) return fail(error, "package is not installed");
    const ModPackage* package = selected_package(package_id);
    if (!package) return fail(error, "package/version is not installed");
    if (!is_legacy_package(*package)) return fail(error, "feature-style packages must be enabled per feature");
    selections[package_id].enabled = enabled;
    return true;
  });
}

// Only the version changes. Switches, option values and resource paths already stored for the
// package are kept as they are and are not checked against the newly chosen manifest here.
bool ModPackageManager::select_version(const std::string& package_id, const std::string& version,
                                       std::string* error) {
  return guarded(error, [&] {
    const auto it = catalog.find(package_id);
    if (it == catalog.end() || it->second.find(version) == it->second.end())
      return fail(error, "package version is not installed");
    selections[package_id].version = version;
    return true;
  });
}

bool ModPackageManager::set_option(const std::string& package_id, const std::string& option_id,
                                   const std::string& value, std::string* error) {
  return guarded(error, [&] {
    const ModPackage* package = selected_package(package_id);
    if (!package) return fail(error, "package/version is not installed");
    if (!is_legacy_package(*package)) return fail(error, "feature-style package options must name a feature");
    // The manifest reader files a legacy package's entries under the feature "legacy", so the
    // option is looked up there, but its value is stored on the package's selection and not under
    // a feature.
    const ModOption* option = find_option(*package, "legacy", option_id);
    if (!option) return fail(error, "unknown package option");
    if (!valid_option_value(*option, value)) return fail(error, "invalid option value");
    selections[package_id].values[option_id] = value;
    return true;
  });
}

namespace {

// Commits the working copy when every constraint of the package holds, else reports the first failing one under
// its owning feature (or the edited feature when the constraint names none).
bool commit_if_consistent(const ModPackage& package, const std::string& package_id, const std::string& feature_id,
                          ModSelection& stored, ModSelection& copy, std::string* error) {
  // The stored selection is written only after the check succeeds, so a refused change leaves it
  // alone. On success the copy is moved from and must not be used again by the caller.
  std::string failing_feature, message;
  // For package "p" and edited feature "f", a constraint that names feature "g" is reported as
  // "p/g: " and its message, and one that names none as "p/f: " and its message.
  if (!package_constraints_satisfied(package, copy, &failing_feature, &message))
    return fail(error, package_id + "/" + (failing_feature.empty() ? feature_id : failing_feature) + ": " + message);
  stored = std::move(copy);
  return true;
}

}  // namespace

// Works on a copy in a fixed order: requirements first when switching on, then the feature's own
// switch, then the cascade when switching off, and the package constraints last, so that they
// judge the final state.
bool ModPackageManager::set_feature_enabled(const std::string& package_id, const std::string& feature_id,
                                            bool enabled, std::string* error) {
  return guarded(error, [&] {
    const ModPackage* package = selected_package(package_id);
    const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
    // A missing package also leaves the feature null, so this one test covers both, and the
    // package pointer may be used without a check from here on.
    if (!feature || is_legacy_feature(*feature)) return fail(error, "unknown package feature");
    ModSelection& stored = selections[package_id];
    ModSelection copy = stored;
    if (enabled) {
      std::set<std::string> visiting;
      if (!apply_feature_requirements(*package, copy, feature_id, visiting, error)) return false;
    }
    ModFeatureSelection& entry = copy.features[feature_id];
    entry.enabled = enabled;
    // Marks the switch as an explicit choice. Entries in the features map also come into being
    // when an option value or a resource path is stored, and those leave this flag untouched.
    entry.enabled_set = true;
    // Must follow the write of the switch, because the cascade is given the copy and would
    // otherwise still find the feature as it was before.
    if (!enabled) cascade_unsatisfied_feature_requirements(*package, copy);
    return commit_if_consistent(*package, package_id, feature_id, stored, copy, error);
  });
}

bool ModPackageManager::set_feature_option(const std::string& package_id, const std::string& feature_id,
                                           const std::string& option_id, const std::string& value,
                                           std::string* error) {
  return guarded(error, [&] {
    const ModPackage* package = selected_package(package_id);
    const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
    const ModOption* option =
        feature && !is_legacy_feature(*feature) ? find_option(*package, feature_id, option_id) : nullptr;
    if (!option) return fail(error, "unknown feature option");
    if (!valid_option_value(*option, value)) return fail(error, "invalid feature option value");
    ModSelection& stored = selections[package_id];
    ModSelection copy = stored;
    copy.features[feature_id].values[option_id] = value;
    // The new value has to be in the copy before the cascade and the constraint check, or both
    // would judge the old one. As with the feature switch, a failing constraint discards the value
    // together with whatever the cascade changed.
    cascade_unsatisfied_feature_requirements(*package, copy);
    return commit_if_consistent(*package, package_id, feature_id, stored, copy, error);
  });
}

bool ModPackageManager::set_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                  const std::string& resource_id, const fs::path& path,
                                                  std::string* error) {
  return guarded(error, [&] {
    const ModResource* resource = bindable_resource(*this, package_id, feature_id, resource_id);
    if (!resource) return fail(error, "unknown feature resource");
    if (path.empty()) return fail(error, "resource path is empty");
    const bool folder = is_folder_format(resource->format);
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // The status follows symbolic links, so a link to a regular file fits a file resource. A path
    // that does not exist or cannot be examined fits neither kind and gets the same message as one
    // of the wrong kind.
    const bool fits = !ec && (folder ? fs::is_directory(st) : fs::is_regular_file(st));
    if (!fits)
      return fail(error, folder ? "selected resource path is not a directory" : "selected resource path is not a file");
    // state.toml holds paths as UTF-8 text: a path of other bytes stored here would make the file unreadable.
    if (toml_precheck_detail::first_bad_utf8(path.native()) != std::string::npos)
      return fail(error, "locale not supported");
    // A resource of its own keeps its path in the package's selection. One with a shared source is
    // bound under the source's name instead, so every resource naming that source, in other
    // packages too, is answered by this one binding.
    if (resource->shared_source.empty()) {
      selections[package_id].features[feature_id].resources[resource_id] = plat_path_to_utf8(path);
    } else {
      sources[resource->shared_source] = path;
    }
    return true;
  });
}

bool ModPackageManager::clear_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                    const std::string& resource_id, std::string* error) {
  return guarded(error, [&] {
    const ModResource* resource = bindable_resource(*this, package_id, feature_id, resource_id);
    if (!resource) return fail(error, "unknown feature resource");
    if (resource->shared_source.empty()) {
      // Looked up with find and not with the index operator, so that clearing a path that was
      // never set adds no empty selection. Clearing nothing still counts as success.
      const auto stored = selections.find(package_id);
      if (stored != selections.end()) {
        const auto f = stored->second.features.find(feature_id);
        if (f != stored->second.features.end()) f->second.resources.erase(resource_id);
      }
    } else {
      // Drops the binding for every resource that names this source, not just for the one given.
      sources.erase(resource->shared_source);
    }
    return true;
  });
}

bool ModPackageManager::set_generated_feature_resource_default(const std::string& package_id,
                                                               const std::string& feature_id,
                                                               const std::string& resource_id,
                                                               const fs::path& relative_path, std::string* error) {
  return guarded(error, [&] {
    const ModPackage* package = selected_package(package_id);
    // Unlike the player's bindings this looks the resource up directly, so resources of legacy
    // features are accepted as well.
    const ModResource* resource = package ? find_resource(*package, feature_id, resource_id) : nullptr;
    const std::string& text = relative_path.native();
    // The text test covers both separator styles on every platform, and the path's own queries add
    // what the platform itself regards as rooted. Resources with a shared source are refused here.
    if (!resource || !resource->shared_source.empty() || text.empty() || rooted_default(text) ||
        relative_path.has_root_name() || relative_path.has_root_directory())
      return fail(error, "invalid generated resource default");
    if (has_unsafe_element(text)) return fail(error, "generated resource default must stay relative to mods root");
    std::error_code ec;
    // Made absolute now, so a later change of the working directory does not move it. With root
    // "mods" and "gen/a.bin" the entry is the working directory followed by mods/gen/a.bin.
    // Whether the file exists is not checked, and set_root drops these entries because they were
    // built from the old root.
    const fs::path absolute = fs::absolute(root / relative_path, ec);
    if (ec) return fail(error, ec.message());
    generated_defaults[{package_id, feature_id, resource_id}] = absolute;
    return true;
  });
}

fs::path ModPackageManager::generated_resource_default(const std::string& package_id, const std::string& feature_id,
                                                       const std::string& resource_id) const {
  // An empty path means that no default was registered; feature_resource_path passes it on in that
  // form.
  const auto it = generated_defaults.find({package_id, feature_id, resource_id});
  return it == generated_defaults.end() ? fs::path() : it->second;
}

bool ModPackageManager::feature_enabled(const std::string& package_id, const std::string& feature_id) const {
  const ModPackage* package = selected_package(package_id);
  const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
  // A feature is found only in a selected package, so the package pointer is valid whenever the
  // right-hand side is evaluated.
  return feature && effective_feature_enabled(*package, selection_in(selections, package_id), *feature);
}

bool ModPackageManager::feature_implicitly_enabled(const std::string& package_id,
                                                   const std::string& feature_id) const {
  // A feature that is on through the stored selections is not implicit, and answering that first
  // avoids working out the effective selections, which is done anew on each call.
  if (feature_enabled(package_id, feature_id)) return false;
  std::vector<ModResolution::ImplicitFeature> implicit;
  (void)effective_selections(&implicit, nullptr, nullptr);
  for (const ModResolution::ImplicitFeature& f : implicit)
    if (f.package == package_id && f.feature == feature_id) return true;
  return false;
}

std::string ModPackageManager::feature_option_value(const std::string& package_id, const std::string& feature_id,
                                                    const std::string& option_id) const {
  const ModPackage* package = selected_package(package_id);
  if (!package) return {};
  return effective_option_value(*package, selection_in(selections, package_id), feature_id, option_id);
}

std::string ModPackageManager::feature_option_value(const ModResolution& plan, const std::string& package_id,
                                                    const std::string& feature_id,
                                                    const std::string& option_id) const {
  // Only the selection comes from the plan; the manifest is still that of the version picked by
  // the stored selections. A package the plan does not list is answered with an empty selection.
  const ModPackage* package = selected_package(package_id);
  if (!package) return {};
  return effective_option_value(*package, selection_in(plan.selections, package_id), feature_id, option_id);
}

bool ModPackageManager::feature_resource_active(const std::string& package_id, const std::string& feature_id,
                                                const std::string& resource_id) const {
  const ModPackage* package = selected_package(package_id);
  const ModResource* resource = package ? find_resource(*package, feature_id, resource_id) : nullptr;
  // Evaluates the resource's conditions under the stored selections only. Whether the feature
  // itself is enabled is not asked here.
  return resource &&
         conditions_match(*package, selection_in(selections, package_id), feature_id, resource->conditions);
}

fs::path ModPackageManager::feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                  const std::string& resource_id) const {
  const ModPackage* package = selected_package(package_id);
  if (!package) return {};
  const ModResource* resource = find_resource(*package, feature_id, resource_id);
  // Resources without a shared source, and unknown ones, are resolved from this package's
  // selection, with the generated default handed over as a further candidate.
  if (!resource || resource->shared_source.empty())
    return effective_resource_path(*package, selection_in(selections, package_id), feature_id, resource_id,
                                   generated_resource_default(package_id, feature_id, resource_id));
  // A direct binding of the source wins over whatever a package provides, and is returned without
  // checking that the file still exists.
  const auto bound = sources.find(resource->shared_source);
  if (bound != sources.end()) return bound->second;
  // No binding of its own: the first package (by id) with a stored selection that provides a file for the same
  // shared source answers.
  for (const auto& [other_id, versions] : catalog) {
    (void)versions;
    // Packages the player has no stored selection for are passed over, even if their manifest
    // names the same source.
    const auto stored = selections.find(other_id);
    if (stored == selections.end()) continue;
    const ModPackage* other = find_selected(catalog, other_id, stored->second);
    if (!other) continue;
    for (const ModResource& r : other->resources) {
      if (r.shared_source != resource->shared_source) continue;
      fs::path p = effective_resource_path(*other, stored->second, r.feature, r.id,
                                           generated_resource_default(other_id, r.feature, r.id));
      // An empty result does not end the search: the package's next resource with this source is
      // tried, then the next package.
      if (!p.empty()) return p;
    }
  }
  return {};
}

}  // namespace TovrikV4
