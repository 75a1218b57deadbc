// The mod package manager: one mods root with its bundled and installed package folders, the catalogue read from
// their manifests (and the one-time move of the legacy "packages" folder), the player's selections with the quick
// toggles and shared sources in state.toml, and the manifest reader everything is built on. The mod runtime keeps
// one manager for the process; the launcher's mod provider and the netplay commit use it or copies of it. Main
// thread: a manager takes no lock and callers keep it unchanged while an operation runs. read_manifest keeps no
// state and runs on any thread.
//
// Layout of a mods root <root>:
//   <root>/bundled/<id>/<version>/manifest.toml     shipped with the game (origin bundled)
//   <root>/installed/<id>/<version>/manifest.toml   installed by the player (origin installed)
//   <root>/packages/<id>/<version>/                 legacy catalogue, moved into installed by scan
//   <root>/state.toml, <root>/state.toml.tmp        the selections and their temporary file
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "modpkg/mod_package.h"

namespace TovrikV4 {

// The player's choice for one feature of a package.
struct ModFeatureSelection {
  bool enabled = false;
  bool enabled_set = false;  // `enabled` is the player's own; while false the feature's default_enabled stands
  std::map<std::string, std::string> values;     // option id -> value text
  std::map<std::string, std::string> resources;  // resource id -> path as UTF-8 text
};

// The player's choice for one package. A default selection is off, names no version and has no entries.
struct ModSelection {
  bool enabled = false;
  std::string version;  // empty: the newest catalogued version
  std::map<std::string, std::string> values;  // package-level option values (legacy packages)
  std::map<std::string, ModFeatureSelection> features;
};

// package id -> version text -> package; both levels in plain byte order of the keys.
using ModCatalog = std::map<std::string, std::map<std::string, ModPackage>>;

class ModPackageManager {
 public:
  // (package id, feature id, resource id) -> path.
  using GeneratedDefaults = std::map<std::tuple<std::string, std::string, std::string>, std::filesystem::path>;

  GeneratedDefaults generated_defaults;  // resource defaults produced at run time; never written to state.toml
  std::filesystem::path root;            // the mods root
  bool allow_developer = true;           // false: developer-channel features are filtered out at scan
  std::vector<std::string> ignored_manifests;  // one message per package folder the last scan skipped for a fault
  ModCatalog catalog;
  std::map<std::string, ModSelection> selections;  // package id -> the player's choice
  std::map<std::string, bool> quick_mods;          // "<package id>/<feature id>" -> shown among the quick toggles
  std::map<std::string, std::filesystem::path> sources;  // shared source id -> the player's file

  // Takes over `root`; developer content allowed; every map and list empty.
  explicit ModPackageManager(std::filesystem::path root = {});

  // Replaces the root and empties catalog, selections, sources and generated_defaults; quick_mods and
  // ignored_manifests stay until the next load_state or scan.
  void set_root(std::filesystem::path new_root);

  std::filesystem::path installed_root() const { return root / "installed"; }
  std::filesystem::path bundled_root() const { return root / "bundled"; }

  // Rebuilds catalog and ignored_manifests: migrates the legacy folder, then catalogues bundled before installed
  // packages (an installed copy of an id and version replaces the bundled one). Folder entries are taken in byte
  // order of their names; a link to a folder counts as a folder. A faulty package never fails the scan: it leaves
  // a message in ignored_manifests (none for a version folder without manifest.toml, or a package the developer
  // filter empties). False only when a folder cannot be listed: "cannot scan packages: <system message>", with
  // what was stored before kept.
  bool scan(std::string* error);

  // The package `selection` designates: its named version exactly, or with none named the version that ranks
  // highest by compare_semver (the first in key order among equals). Null when the id or version is not there.
  static const ModPackage* find_selected(const ModCatalog& catalog, const std::string& package_id,
                                         const ModSelection& selection);
  // find_selected of the stored selection (an empty one when the package has none).
  const ModPackage* selected_package(const std::string& package_id) const;
  // The feature `feature_id` of selected_package(package_id), or null.
  const ModFeature* selected_feature(const std::string& package_id, const std::string& feature_id) const;

  // Whether the feature is offered among the quick toggles: the player's stored choice, else the feature's `quick`
  // flag (false for an unknown feature).
  bool quick_visible(const std::string& package_id, const std::string& feature_id) const;
  // Stores the choice and saves state.toml. False with "unknown feature: <package>/<feature>", or save_state's
  // message (quick_mods then as before the call).
  bool set_quick_visible(const std::string& package_id, const std::string& feature_id, bool visible,
                         std::string* error);

  // Writes selections, quick_mods and sources to <root>/state.toml through state.toml.tmp (written, synced, renamed
  // over the old file in one step, folder synced). Never changes the manager. False with "cannot create mods
  // directory: ...", "cannot write <tmp>", "cannot finish <tmp>" or "cannot publish state: <system message>"; a
  // failed save leaves the previous state.toml as it was.
  bool save_state(std::string* error) const;
  // Replaces selections, sources and quick_mods with <root>/state.toml's content; true when there is no file.
  // False with "<path>: <message>" (a rule's message, the TOML pre-check's or the library's); what was read before
  // the failure stays.
  bool load_state(std::string* error);

  // Reads the manifest at `manifest_path` into `package` (reset to a fresh package first). True on success, with
  // `folder` the manifest's folder and `origin`/`also_bundled` fresh. False when the file cannot be read, the TOML
  // pre-check or the TOML library refuses it, or a rule is broken; `*error` (when given) is then the path as UTF-8
  // text, ": " and the first broken rule's message (or the library's text), and `package` holds partial content.
  // Never throws.
  static bool read_manifest(const std::filesystem::path& manifest_path, ModPackage& package, std::string* error);

 private:
  // The two steps of scan: one origin folder into the catalogue, and the legacy folder's move into installed.
  bool scan_root(const std::filesystem::path& folder, ModPackageOrigin origin, std::string* error);
  void migrate_legacy_root();
};

}  // namespace TovrikV4
