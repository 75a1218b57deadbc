// The mod package manager: one mods root with its bundled and installed package folders, the catalogue read from
// their manifests (and the one-time move of the legacy "packages" folder), the player's selections with the quick
// toggles and shared sources in state.toml, the operations that edit those selections, install package archives
// and remove versions, the effective selections that requirements across packages spread, and the manifest reader
// everything is built on.
// The mod runtime keeps one manager for the process; the launcher's mod provider and the netplay commit use it or
// copies of it. Main thread: a manager takes no lock and callers keep it unchanged while an operation runs.
// read_manifest keeps no state and runs on any thread.
//
// Layout of a mods root <root>:
//   <root>/bundled/<id>/<version>/manifest.toml     shipped with the game (origin bundled)
//   <root>/installed/<id>/<version>/manifest.toml   installed by the player (origin installed)
//   <root>/packages/<id>/<version>/                 legacy catalogue, moved into installed by scan
//   <root>/state.toml, <root>/state.toml.tmp        the selections and their temporary file
//   <root>/.staging/remove-<n>/                     a version on its way out (remove_version), deleted by scan
//   <root>/.staging/install-<n>/                    an archive being installed (install_archive)
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "modpkg/mod_package.h"
#include "modpkg/mod_resolution.h"
#include "modpkg/mod_selection.h"

namespace TovrikV4 {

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
  // filter empties). Folders an interrupted remove_version left in <root>/.staging are deleted first. False only
  // when a folder cannot be listed: "cannot scan packages: <system message>", with what was stored before kept.
  bool scan(std::string* error);

  // The package `selection` designates: its named version exactly, or with none named the version that ranks
  // highest by compare_semver (the first in key order among equals). Null when the id or version is not there.
  static const ModPackage* find_selected(const ModCatalog& catalog, const std::string& package_id,
                                         const ModSelection& selection);
  // find_selected of the stored selection (an empty one when the package has none).
  const ModPackage* selected_package(const std::string& package_id) const;
  // The feature `feature_id` of selected_package(package_id), or null.
  const ModFeature* selected_feature(const std::string& package_id, const std::string& feature_id) const;

  // ---- Selection editing. Each validates against the selected manifest before it changes anything, answers false
  // with its message in `*error` (when given; untouched on success) and leaves the catalogue, selections, sources
  // and generated defaults as they were, except for the empty package entry noted below. None writes state.toml:
  // the caller saves. ----

  // Switches a legacy package on or off: "package is not installed", "package/version is not installed",
  // "feature-style packages must be enabled per feature".
  bool set_enabled(const std::string& package_id, bool enabled, std::string* error);
  // Names the version to use (feature entries, values and bindings kept): "package version is not installed".
  bool select_version(const std::string& package_id, const std::string& version, std::string* error);
  // A package-level value of a legacy package: "package/version is not installed", "feature-style package options
  // must name a feature", "unknown package option", "invalid option value".
  bool set_option(const std::string& package_id, const std::string& option_id, const std::string& value,
                  std::string* error);
  // Switches a feature on (with every feature it requires in the package) or off (with every feature that then
  // lacks its requirement), committed only when all of the package's constraints hold afterwards. "unknown package
  // feature", "<feature>: has an invalid feature requirement", or "<package>/<feature>: <constraint message>"; the
  // package's (empty) entry is created even when the change is refused.
  bool set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool enabled,
                           std::string* error);
  // A feature option value (the feature's state unchanged), committed like set_feature_enabled: "unknown feature
  // option", "invalid feature option value", "<package>/<feature>: <constraint message>".
  bool set_feature_option(const std::string& package_id, const std::string& feature_id, const std::string& option_id,
                          const std::string& value, std::string* error);
  // Binds an existing file or folder (as the resource's format asks) to a resource, or to its shared source:
  // "unknown feature resource", "resource path is empty", "selected resource path is not a directory" / "... is
  // not a file", "locale not supported" (a path that is not UTF-8, which state.toml could not hold).
  bool set_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                 const std::string& resource_id, const std::filesystem::path& path,
                                 std::string* error);
  // Forgets the path bound to a resource (or to its shared source), which then falls back to its default, if any:
  // "unknown feature resource".
  bool clear_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                   const std::string& resource_id, std::string* error);
  // Records a default the runtime prepares itself under the mods root, as root / `relative_path` made absolute:
  // "invalid generated resource default" (unknown resource, shared source, empty or rooted path), "generated
  // resource default must stay relative to mods root" (a ".", ".." or empty element), or the system's text.
  bool set_generated_feature_resource_default(const std::string& package_id, const std::string& feature_id,
                                              const std::string& resource_id,
                                              const std::filesystem::path& relative_path, std::string* error);
  // Removes an installed version that nothing in effective use needs: its folder is first renamed into
  // <root>/.staging (so the version is wholly there or wholly gone), then deleted; the catalogue forgets it (the
  // id too with its last version), the selections stay. "cannot remove an active package version", "cannot remove
  // a version required by <package>[/<feature>]", "package version is not installed", "cannot remove a bundled
  // package; it ships with the game", "cannot remove package version: <system message>".
  bool remove_version(const std::string& package_id, const std::string& version, std::string* error);

  // Installs the package in the ZIP archive at `archive_path` as <root>/installed/<id>/<version> (id and version
  // from its manifest), never over an existing version: the whole archive is checked first, extracted into
  // <root>/.staging/install-<CRC-32 of the archive>, its manifest read there, and the folder published by one rename.
  // On success the package is in `catalog` and its id and version are written to the outputs given; the caller
  // scans, selects and saves. On failure only `*error` is written: a reading or archive message, "archive root
  // does not contain manifest.toml", "install staging path already exists; remove <path>" (left alone: it may be
  // an installation in progress), the staged manifest's message, "package version cannot name a folder: <version>",
  // "package version is already installed", or a "cannot ..." message with the system's text; every staging
  // folder it made is removed again.
  bool install_archive(const std::filesystem::path& archive_path, std::string* id_out, std::string* version_out,
                       std::string* error);

  // ---- Queries under the stored selections; none creates an entry. ----

  // The path set_generated_feature_resource_default stored, or empty.
  std::filesystem::path generated_resource_default(const std::string& package_id, const std::string& feature_id,
                                                   const std::string& resource_id) const;
  // The feature's effective state; false without a selected package or an undeclared feature.
  bool feature_enabled(const std::string& package_id, const std::string& feature_id) const;
  // Whether the feature is on only because another package's requirement needs it.
  bool feature_implicitly_enabled(const std::string& package_id, const std::string& feature_id) const;
  // The option's effective value; "" without a selected package.
  std::string feature_option_value(const std::string& package_id, const std::string& feature_id,
                                   const std::string& option_id) const;
  // The same under the plan's selection of the package (an empty one when it has none), with today's manifest.
  std::string feature_option_value(const ModResolution& plan, const std::string& package_id,
                                   const std::string& feature_id, const std::string& option_id) const;
  // Whether the resource's conditions hold; false without a selected package or an undeclared resource.
  bool feature_resource_active(const std::string& package_id, const std::string& feature_id,
                               const std::string& resource_id) const;
  // The file or folder the resource uses (a shared source's binding, or the first package that provides one), or
  // empty.
  std::filesystem::path feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                              const std::string& resource_id) const;

  // ---- Resolution ----

  // The plan for one game (`game_id`), main executable (`exe_sha256`, matched against each target's exe_sha256)
  // and disc image (`disc_sha256`): active packages in dependency order, guarded writes, verified overlays, derived
  // discs, trusted plugins, bound resources and the plan fingerprint. Every data problem is an entry of `errors`
  // (collisions and requirements also a diagnostic), and the plan is then failed. `skip_prepared_media` leaves out
  // what a media preparer would produce (resources and resource overlays of packages that declare one), for
  // validating a change without preparing media. Read-only. Defined by the mod runtime (runtime/mods), which owns
  // the built-in resolvers, the plugin registry and the media loader it consults.
  ModResolution resolve(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256,
                        bool skip_prepared_media) const;

  // Progress of a long preparation: a fraction (-1 when none is known) and a text; false asks to cancel.
  using PrepareProgress = std::function<bool(float fraction, const std::string& message)>;

  // Runs the media preparers of the selected packages that name one and target `game_id` (or "*"), once per
  // enabled feature, from `source` into `output_dir`, and records what they produce as the chosen paths of the
  // features' resources in `selections`, all or nothing. `probe_only` calls each preparer's probe instead.
  // `progress` (may be empty) is asked with -1 before each feature and once at the end; false cancels. False with
  // the first failure's message in `*error` (when given) and the selections as before; state.toml is not written.
  // Defined by the mod runtime (mods/mod_prepare.cpp), which owns the preparer registry.
  bool prepare_resources(const std::string& game_id, const std::filesystem::path& source,
                         const std::filesystem::path& output_dir, std::string* error, bool probe_only,
                         const PrepareProgress& progress);

  // ---- Requirements across packages ----

  // The stored selections (uncatalogued ones carried unchanged) with every feature another package's requirement
  // needs switched on. Appends, to each list given, the features on only for that reason, one diagnostic per
  // requirement that cannot be met ("P/F requires Q/RF, but <reason>", location "requirement:Q/RF") and its message.
  // Computed afresh on every call; never changes the manager.
  std::map<std::string, ModSelection> effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit,
                                                           std::vector<ModResolution::Diagnostic>* diagnostics,
                                                           std::vector<std::string>* errors) const;
  // Ids of stored selections whose package this build does not catalogue, ascending.
  std::vector<std::string> dormant_selections() const;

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

// Carries the old [video] and [audio] choices of `settings_file` over into the selections of the built-in
// enhancement packages, once per feature, and saves the state when it changed anything. True when there was nothing
// to do or everything was applied and saved; false with `*error` (when given) and the selections as before.
bool migrate_legacy_video_settings(ModPackageManager& manager, const std::filesystem::path& settings_file,
                                   std::string* error);

}  // namespace TovrikV4
