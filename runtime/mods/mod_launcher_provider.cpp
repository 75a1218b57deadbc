// The launcher's mod provider: the one C table through which the launcher lists packages, features, options,
// versions, diagnostics and resources, changes the player's selection (saved at once, with the preview plan
// refreshed) and commits it for play or netplay. The launcher never reaches the package manager itself. UI thread
// for everything but the two commits, which run on the launcher's mod-commit thread while nothing else runs.
#include <algorithm>
#include <cstring>
#include <vector>

#include "disc/required_disc.h"
#include "hdtex/gpu_hd_textures.h"
#include "mods/mod_derived_disc.h"
#include "mods/mod_launch_timing.h"
#include "mods/mod_live_options.h"
#include "mods/mod_netplay.h"
#include "mods/mod_runtime.h"
#include "platform/plat_file.h"
#include "recomp_launcher_mod_provider.h"

namespace TovrikV4 {

namespace {

// Keeps at most N - 1 bytes and always ends them with a zero. Bytes after the terminator are not
// touched, which is why the callers clear the whole structure first.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

ModPackageManager& manager() { return runtime_mods().manager; }

// Rejects null alone; an empty string passes, and setting a resource path depends on that to clear
// the binding.
bool ok_text(const char* s) { return s != nullptr; }

// One feature that is on, whether by the player's choice or implicitly, is enough. The listings
// use this to withhold the removable flag from a version that is in effect.
bool package_in_use(const ModPackage& p) {
  for (const ModFeature& f : p.features)
    if (manager().feature_enabled(p.id, f.id) || manager().feature_implicitly_enabled(p.id, f.id)) return true;
  return false;
}

// Reads the value stored for the package as a whole; a package or option with no stored entry is
// normal and gives the option's default.
std::string selected_value(const ModPackage& p, const ModOption& o) {
  const auto sel = manager().selections.find(p.id);
  if (sel != manager().selections.end()) {
    const auto v = sel->second.values.find(o.id);
    if (v != sel->second.values.end()) return v->second;
  }
  return o.default_value;
}

// `disabled_by` names another option of the same feature, and this one is disabled while that
// option's value is exactly "true". A name that matches no option there leaves this one enabled.
bool option_is_disabled(const ModPackage& p, const ModOption& o) {
  if (o.disabled_by.empty()) return false;
  for (const ModOption& other : p.options)
    if (other.feature == o.feature && other.id == o.disabled_by) return selected_value(p, other) == "true";
  return false;
}

void fill_links(RecompLauncherCModAuthorLink (&links)[8], int32_t& count, const ModPackage& p) {
  // The C structure has room for eight links, so a package with eleven reports eight and the last
  // three are left out. The caller must have cleared the structure, because unused entries are not
  // written here.
  count = int32_t(std::min<size_t>(p.author_links.size(), 8));
  for (int32_t i = 0; i < count; ++i) {
    put(links[i].label, p.author_links[size_t(i)].name);
    put(links[i].url, p.author_links[size_t(i)].url);
  }
}

// The value is passed in because the two option listings take it from different places: the
// package view from selected_value, the feature view from the manager's feature_option_value.
void fill_option(RecompLauncherCModOption& out, const ModPackage& p, const ModOption& o, const std::string& value) {
  std::memset(&out, 0, sizeof out);
  put(out.id, o.id);
  put(out.label, o.label);
  put(out.description, o.description);
  put(out.group, o.group);
  put(out.value, value);
  put(out.default_value, o.default_value);
  out.kind = uint32_t(o.type);
  out.min = o.min;
  out.max = o.max;
  out.step = o.step;
  // This is the full number of choices; the launcher then fetches them one at a time by index, and
  // those calls end in fill_choice.
  out.choice_count = int32_t(o.choices.size());
  out.disabled = option_is_disabled(p, o);
}

bool fill_choice(RecompLauncherCModChoice* out, const ModOption& o, int index) {
  // The sign is tested before the cast, since a negative index would turn into a huge size_t. On
  // failure `out` is not written.
  if (index < 0 || size_t(index) >= o.choices.size()) return false;
  std::memset(out, 0, sizeof *out);
  put(out->value, o.choices[size_t(index)].value);
  put(out->label, o.choices[size_t(index)].label);
  return true;
}

bool diagnostic_matches(const ModResolution::Diagnostic& d, const std::string& package, const std::string& feature) {
  // A diagnostic can concern two features, such as a conflict between them, so either side matches
  // and the same entry is shown under both.
  return (d.package == package && d.feature == feature) || (d.other_package == package && d.other_feature == feature);
}

// Walks the listed features in order (every feature of every selected package, less those the title's loading
// profile keeps out of the lobby view) until `visit` answers true; the number visited.
template <class F>
int walk_listed_features(F visit) {
  // Worked out anew on each walk, so an index from provider_feature_count fits
  // provider_feature_get only while the profile, the lobby view and the selection stay the same.
  const bool lobby_filter = psx_mod_netplay_profile() && netplay_lobby_view && !netplay_profile_loading_plugin().empty();
  int n = 0;
  for (const auto& entry : manager().catalog) {
    const ModPackage* p = manager().selected_package(entry.first);
    // A catalogue entry with no selected version adds no features and uses up no index.
    if (!p) continue;
    for (const ModFeature& f : p->features) {
      if (lobby_filter && !psx_mod_netplay_loading_feature(p->id, f.id)) continue;
      // Counted before the visit, so stopping at the third listed feature answers 3, and a visitor
      // that always answers false yields the total.
      ++n;
      if (visit(*p, f)) return n;
    }
  }
  return n;
}

// The pointers lead into the package's own resource list, so the result is for use within one call
// and must not be kept across a change to the catalogue.
std::vector<const ModResource*> listed_resources(const ModPackage& p, const std::string& feature) {
  std::vector<const ModResource*> out;
  for (const ModResource& r : p.resources)
    if (r.feature == feature && !r.hidden && manager().feature_resource_active(p.id, feature, r.id))
      out.push_back(&r);
  return out;
}

// The texture-pack validator on one folder: its verdict, the folder it resolved and its message.
struct PackVerdict {
  bool valid = false;
  std::string folder, message;
};
PackVerdict validate_pack(const std::string& path, const std::string& game_id) {
  std::vector<char> result(4096), message(1024);
  const int valid = gpu_hd_textures_validate_install(path.c_str(), game_id.c_str(), result.data(), result.size(),
                                                     message.data(), message.size());
  // Forces a terminator into the last byte of both buffers, so that building the strings below
  // cannot run past the end even if the validator filled them completely.
  result.back() = message.back() = '\0';
  return {valid != 0, result.data(), message.data()};
}

// Records a failure of the package manager (or another step) and answers 0.
int failed(const std::string& why) {
  // The text stays here until the launcher asks for it through provider_error; returning 0 lets
  // callers report and leave in one statement.
  runtime_mods().last_error = why;
  return 0;
}

// After a successful change: presets follow, the selection is saved and the preview plan refreshed.
int change_epilogue() {
  RuntimeMods& m = runtime_mods();
  // Comes before the save and the resolve, so whatever the presets alter in the selection reaches
  // both the stored state and the plan.
  sync_presets();
  std::string why;
  // When saving fails the function leaves before the resolve, so last_plan still holds the earlier
  // plan and its diagnostics.
  if (!m.manager.save_state(&why)) return failed(why);
  // With no source disc known there is nothing to resolve against. The empty plan also removes old
  // diagnostics, which the feature listings read from last_plan.
  m.last_plan = m.source_disc_path.empty()
                    ? ModResolution{}
                    : m.manager.resolve(m.game_id, m.startup_disc_sha256, m.source_disc_sha256, true);
  m.last_error.clear();
  return 1;
}

template <class F>
int change(F operation) {
  // The operation gets this string for its reason. If it answers false, the epilogue is skipped:
  // nothing is saved, and the plan stays as it was.
  std::string why;
  if (!operation(&why)) return failed(why);
  return change_epilogue();
}

// ---- Listings ----

int provider_package_count(void*) { return int(manager().catalog.size()); }

// The index is a position in the catalogue's own order. provider_package_count counts entries
// without a selected version too, so 0 for an index within that count means there is nothing to
// show, not the end of the list.
int provider_package_get(void*, int index, RecompLauncherCModPackage* out) {
  if (!out || index < 0 || size_t(index) >= manager().catalog.size()) return 0;
  const ModPackage* p = manager().selected_package(std::next(manager().catalog.begin(), index)->first);
  if (!p) return 0;
  std::memset(out, 0, sizeof *out);
  put(out->id, p->id);
  put(out->version, p->version);
  put(out->name, p->name);
  put(out->author, p->author);
  fill_links(out->author_links, out->author_link_count, *p);
  put(out->description, p->description);
  put(out->license, p->license);
  put(out->source_name, p->source_name);
  put(out->source_url, p->source_url);
  out->has_enabled_feature = package_has_enabled_feature(*p);
  out->option_count = int32_t(p->options.size());
  // Only packages the player installed can be removed, and only once none of their features is on.
  out->removable = p->origin == ModPackageOrigin::installed && !package_in_use(*p);
  return 1;
}

// The index runs over all options of the package, whatever feature they belong to, matching the
// option_count given by provider_package_get.
int provider_option_get(void*, const char* package_id, int index, RecompLauncherCModOption* out) {
  if (!package_id || !out || index < 0) return 0;
  const ModPackage* p = manager().selected_package(package_id);
  if (!p || size_t(index) >= p->options.size()) return 0;
  const ModOption& o = p->options[size_t(index)];
  fill_option(*out, *p, o, selected_value(*p, o));
  return 1;
}

int provider_choice_get(void*, const char* package_id, const char* option_id, int index,
                        RecompLauncherCModChoice* out) {
  if (!package_id || !option_id || !out) return 0;
  const ModPackage* p = manager().selected_package(package_id);
  if (!p) return 0;
  for (const ModOption& o : p->options)
    if (o.id == option_id) return fill_choice(out, o, index);
  return 0;
}

int provider_version_count(void*, const char* package_id) {
  if (!package_id) return 0;
  const auto it = manager().catalog.find(package_id);
  // An unknown package simply has no versions; it is not recorded as an error.
  return it == manager().catalog.end() ? 0 : int(it->second.size());
}

int provider_version_get(void*, const char* package_id, int index, RecompLauncherCModVersion* out) {
  if (!package_id || !out || index < 0) return 0;
  const auto it = manager().catalog.find(package_id);
  if (it == manager().catalog.end() || size_t(index) >= it->second.size()) return 0;
  auto v = it->second.begin();
  std::advance(v, index);  // the catalogue's versions are in bytewise order of their texts
  const ModPackage* current = manager().selected_package(package_id);
  std::memset(out, 0, sizeof *out);
  put(out->version, v->first);
  // Compared by address, which relies on selected_package returning a pointer to the very entry
  // held in the catalogue.
  out->current = current == &v->second;
  // An installed version that is not the current one can be removed even while the package is in
  // use; the current one must first have all its features off.
  out->removable = v->second.origin == ModPackageOrigin::installed && !(out->current && package_in_use(v->second));
  return 1;
}

int provider_feature_count(void*) {
  // The visitor never stops the walk, so its result is the full count under the same filter that
  // provider_feature_get applies.
  return walk_listed_features([](const ModPackage&, const ModFeature&) { return false; });
}

int provider_feature_get(void*, int index, RecompLauncherCModFeature* out) {
  if (!out || index < 0) return 0;
  const ModPackage* found_package = nullptr;
  const ModFeature* found_feature = nullptr;
  int at = 0;
  walk_listed_features([&](const ModPackage& p, const ModFeature& f) {
    // `at` counts the visited features from zero, so index 2 stops at the third. An index past the
    // end never stops the walk and leaves found_feature null.
    if (at++ != index) return false;
    found_package = &p;
    found_feature = &f;
    return true;
  });
  if (!found_feature) return 0;
  const ModPackage& p = *found_package;
  const ModFeature& f = *found_feature;
  std::memset(out, 0, sizeof *out);
  put(out->id, f.id);
  put(out->package_id, p.id);
  put(out->version, p.version);
  put(out->package_name, p.name);
  put(out->name, f.name);
  // A feature may name its own author; the links below still come from the package.
  put(out->author, f.author.empty() ? p.author : f.author);
  fill_links(out->author_links, out->author_link_count, p);
  put(out->description, f.description);
  put(out->source_name, p.source_name);
  put(out->source_url, p.source_url);
  put(out->group, f.group);
  // Only the first matching diagnostic goes into the feature row; the full list is served by
  // provider_diagnostic_count and provider_diagnostic_get.
  for (const ModResolution::Diagnostic& d : runtime_mods().last_plan.diagnostics)
    if (diagnostic_matches(d, p.id, f.id)) {
      out->has_diagnostic = 1;
      put(out->diagnostic, d.message);
      break;
    }
  out->enabled = manager().feature_enabled(p.id, f.id);
  int32_t options = 0;
  for (const ModOption& o : p.options) options += o.feature == f.id;
  out->option_count = options;
  out->hidden = f.hidden;
  // A channel above 2 is passed on as 0, so the launcher receives nothing but 0, 1 or 2.
  out->channel = uint32_t(f.channel) <= 2 ? uint32_t(f.channel) : 0;
  out->quick = manager().quick_visible(p.id, f.id);
  // True when the feature itself declares it or when its "package/feature" key stands in the
  // runtime's set of forced features.
  out->vsync_forced_off = f.vsync_off || vsync_forced_features().count(p.id + "/" + f.id) != 0;
  return 1;
}

int provider_feature_option_get(void*, const char* package_id, const char* feature_id, int index,
                                RecompLauncherCModOption* out) {
  if (!package_id || !feature_id || !out || index < 0) return 0;
  const ModPackage* p = manager().selected_package(package_id);
  if (!p) return 0;
  int at = 0;
  for (const ModOption& o : p->options) {
    // The feature is tested first, so options of other features do not advance `at`: with options
    // belonging to x, y and x, index 1 of feature x is the third one.
    if (o.feature != feature_id || at++ != index) continue;
    fill_option(*out, *p, o, manager().feature_option_value(package_id, feature_id, o.id));
    return 1;
  }
  return 0;
}

int provider_feature_choice_get(void*, const char* package_id, const char* feature_id, const char* option_id,
                                int index, RecompLauncherCModChoice* out) {
  if (!package_id || !feature_id || !option_id || !out) return 0;
  const ModPackage* p = manager().selected_package(package_id);
  if (!p) return 0;
  for (const ModOption& o : p->options)
    if (o.feature == feature_id && o.id == option_id) return fill_choice(out, o, index);
  return 0;
}

// The pointers refer to last_plan, which the next successful change replaces, so the list must be
// used up before any change is made.
std::vector<const ModResolution::Diagnostic*> diagnostics_of(const char* package_id, const char* feature_id) {
  std::vector<const ModResolution::Diagnostic*> out;
  for (const ModResolution::Diagnostic& d : runtime_mods().last_plan.diagnostics)
    if (diagnostic_matches(d, package_id, feature_id)) out.push_back(&d);
  return out;
}

int provider_diagnostic_count(void*, const char* package_id, const char* feature_id) {
  // Tested before the call because diagnostic_matches takes std::string, which must not be built
  // from a null pointer.
  if (!package_id || !feature_id) return 0;
  return int(diagnostics_of(package_id, feature_id).size());
}

int provider_diagnostic_get(void*, const char* package_id, const char* feature_id, int index,
                            RecompLauncherCModDiagnostic* out) {
  if (!package_id || !feature_id || !out || index < 0) return 0;
  const auto list = diagnostics_of(package_id, feature_id);
  if (size_t(index) >= list.size()) return 0;
  const ModResolution::Diagnostic& d = *list[size_t(index)];
  std::memset(out, 0, sizeof *out);
  out->severity = 2;
  put(out->title, d.location);  // a diagnostic carries no title of its own: where it arose names it
  put(out->message, d.message);
  // The related side is always the opposite one: if the diagnostic names A and then B, asking for
  // A relates it to B and asking for B relates it to A.
  const bool first = d.package == package_id && d.feature == feature_id;
  put(out->related_package, first ? d.other_package : d.package);
  put(out->related_feature, first ? d.other_feature : d.feature);
  return 1;
}

int provider_feature_resource_count(void*, const char* package_id, const char* feature_id) {
  if (!package_id || !feature_id) return 0;
  const ModPackage* p = manager().selected_package(package_id);
  // Hidden and inactive resources are left out of the count, and provider_feature_resource_get
  // indexes the same filtered list, so changing an option may shift the indices.
  return p ? int(listed_resources(*p, feature_id).size()) : 0;
}

int provider_feature_resource_get(void*, const char* package_id, const char* feature_id, int index,
                                  RecompLauncherCModResource* out) {
  if (!package_id || !feature_id || !out || index < 0) return 0;
  const ModPackage* p = manager().selected_package(package_id);
  if (!p) return 0;
  const auto list = listed_resources(*p, feature_id);
  if (size_t(index) >= list.size()) return 0;
  const ModResource& r = *list[size_t(index)];
  std::memset(out, 0, sizeof *out);
  put(out->id, r.id);
  put(out->label, r.label);
  put(out->description, r.description);
  put(out->file_patterns, r.file_patterns);
  put(out->file_description, r.file_description);
  out->required = r.required;
  put(out->format, r.format);
  const std::filesystem::path bound = manager().feature_resource_path(package_id, feature_id, r.id);
  const std::string path = plat_path_to_utf8(bound);
  put(out->path, path);
  // The overloads with an error code are used so that an unreachable path counts as missing
  // instead of throwing out through the C table.
  std::error_code ec;
  const bool folder = r.format == "folder" || r.format == "directory";
  const bool ready = !path.empty() && (folder ? std::filesystem::is_directory(bound, ec)
                                              : std::filesystem::is_regular_file(bound, ec));
  out->ready = ready;
  put(out->status, path.empty() ? "Not selected" : ready ? "Selected" : "Selected path is missing");
  if (!r.texture_game_id.empty()) {
    // The verdict is kept per game id and path, so repeated listings do not validate the same
    // folder again; the newline keeps the two parts of the key apart.
    const std::string key = r.texture_game_id + "\n" + path;
    auto& table = texture_install_status();
    auto it = table.find(key);
    if (it == table.end()) {
      const PackVerdict verdict = validate_pack(path, r.texture_game_id);
      it = table.insert_or_assign(key, TextureInstallStatus{verdict.valid, verdict.message}).first;
    }
    // For a texture pack the validator's message and verdict replace the plain existence check
    // above, so a folder that exists can still be reported as not ready.
    put(out->status, it->second.message);
    out->ready = it->second.ok;
  }
  return 1;
}

// ---- Changes ----

int provider_install(void*, const char* archive_path) {
  if (!ok_text(archive_path)) return 0;
  std::string id, version, why;
  if (!manager().install_archive(plat_path_from_utf8(archive_path), &id, &version, &why)) return failed(why);
  // The catalogue is read again before the selection, so that the id and version just unpacked are
  // there for select_version to find.
  if (!manager().scan(&why)) return failed(why);
  return change([&](std::string* e) { return manager().select_version(id, version, e); });
}

int provider_remove(void*, const char* package_id, const char* version) {
  if (!ok_text(package_id) || !ok_text(version)) return 0;
  return change([&](std::string* e) { return manager().remove_version(package_id, version, e); });
}

int provider_enable(void*, const char* package_id, int enabled) {
  if (!ok_text(package_id)) return 0;
  return change([&](std::string* e) { return manager().set_enabled(package_id, enabled != 0, e); });
}

int provider_select(void*, const char* package_id, const char* version) {
  if (!ok_text(package_id) || !ok_text(version)) return 0;
  return change([&](std::string* e) { return manager().select_version(package_id, version, e); });
}

int provider_set_option(void*, const char* package_id, const char* option_id, const char* value) {
  if (!ok_text(package_id) || !ok_text(option_id) || !ok_text(value)) return 0;
  return change([&](std::string* e) { return manager().set_option(package_id, option_id, value, e); });
}

int provider_feature_resource_set_path(void*, const char* package_id, const char* feature_id,
                                       const char* resource_id, const char* path) {
  if (!ok_text(package_id) || !ok_text(feature_id) || !ok_text(resource_id) || !ok_text(path)) return 0;
  // An empty path is the page's "Clear selection".
  if (!*path)
    return change([&](std::string* e) {
      return manager().clear_feature_resource_path(package_id, feature_id, resource_id, e);
    });
  std::string bind = path;
  const ModPackage* p = manager().selected_package(package_id);
  if (p && *path) {
    for (const ModResource& r : p->resources) {
      if (r.feature != feature_id || r.id != resource_id || r.texture_game_id.empty()) continue;
      // Drops every remembered verdict, so the next listing validates again even if the same path
      // is chosen after its contents have changed.
      texture_install_status().clear();
      // While the feature's "replacements" option is "false" the pack is not checked, and the path
      // is bound just as it was given.
      if (manager().feature_option_value(package_id, feature_id, "replacements") == "false") continue;
      const PackVerdict verdict = validate_pack(path, r.texture_game_id);
      if (!verdict.valid) return failed(verdict.message);
      // The folder the validator resolved is bound, which may differ from the one the player
      // picked.
      bind = verdict.folder;
    }
  }
  return change([&](std::string* e) {
    return manager().set_feature_resource_path(package_id, feature_id, resource_id, plat_path_from_utf8(bind), e);
  });
}

// A feature switched on or off, or one option set, in the player's selection: the same edit as the in-game menu's
// (texture packs validated, implicit features switching their package, presets applied, saved and resolved).
int provider_feature_enable(void*, const char* package_id, const char* feature_id, int enabled) {
  if (!ok_text(package_id) || !ok_text(feature_id)) return 0;
  return feature_enable_impl(package_id, feature_id, enabled != 0) ? 1 : 0;
}

int provider_feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_id,
                                const char* value) {
  if (!ok_text(package_id) || !ok_text(feature_id) || !ok_text(option_id) || !ok_text(value)) return 0;
  return feature_set_option_impl(package_id, feature_id, option_id, value) ? 1 : 0;
}

int provider_feature_set_quick(void*, const char* package_id, const char* feature_id, int visible) {
  if (!ok_text(package_id) || !ok_text(feature_id)) return 0;
  std::string why;
  // Does not pass through change(), so no preset, save or resolve step runs from here.
  if (!manager().set_quick_visible(package_id, feature_id, visible != 0, &why)) return failed(why);
  return 1;
}

// ---- Commits ----

int provider_commit(void*, const char* disc_image_path) {
  // The scope measures the whole commit; a return before succeed() still writes its record, with
  // succeeded left at 0.
  HostLaunchTimingScope stage(HostLaunchStage::provider_commit, "provider_commit", nullptr);
  std::string error;
  // A null path becomes an empty one here, since the conversion takes text.
  const std::filesystem::path disc = disc_image_path ? plat_path_from_utf8(disc_image_path) : std::filesystem::path();
  if (!mod_runtime_prepare_for_launcher(disc, &error, ModPrepareProgress{})) return failed(error);
  runtime_mods().last_error.clear();
  stage.succeed();
  return 1;
}

int provider_commit_netplay(void*, const char* disc_image_path) {
  HostLaunchTimingScope stage(HostLaunchStage::provider_netplay_commit, "provider_netplay_commit", nullptr);
  const std::filesystem::path disc = disc_image_path ? plat_path_from_utf8(disc_image_path) : std::filesystem::path();
  std::string error;
  // The disc is checked before any of the three branches, so a mismatch returns with the mod
  // runtime not yet touched by this function.
  if (!required_disc_content_matches(disc, required_disc_sha256(), &error, required_disc_fps())) return failed(error);
  // Starts as true because the branch that clears the mods assigns no result; the two committing
  // branches overwrite it.
  bool ok = true;
  if (psx_mod_netplay_profile())
    ok = mod_runtime_commit_netplay(disc, &error);
  else if (!netplay_content_negotiation_enabled)
    mod_runtime_clear_for_netplay(&error);
  else
    ok = mod_runtime_commit_for_netplay(disc, &error);
  if (!ok) return failed(error);
  runtime_mods().last_error.clear();
  stage.succeed();
  return 1;
}

// The pointer belongs to last_error and lasts until that string next changes, so the launcher must
// copy the text before it calls another function that can set or clear it.
const char* provider_error(void*) { return runtime_mods().last_error.c_str(); }

RecompLauncherCModProvider& provider_table() {
  static RecompLauncherCModProvider table = [] {
    // Value-initialised, so entries not assigned below are null or zero until something sets them.
    RecompLauncherCModProvider t{};
    t.package_count = provider_package_count;
    t.package_get = provider_package_get;
    t.option_get = provider_option_get;
    t.choice_get = provider_choice_get;
    t.version_count = provider_version_count;
    t.version_get = provider_version_get;
    t.install = provider_install;
    t.remove = provider_remove;
    t.enable = provider_enable;
    t.select = provider_select;
    t.set_option = provider_set_option;
    t.commit = provider_commit;
    t.error = provider_error;
    t.feature_count = provider_feature_count;
    t.feature_get = provider_feature_get;
    t.feature_option_get = provider_feature_option_get;
    t.feature_choice_get = provider_feature_choice_get;
    t.feature_enable = provider_feature_enable;
    t.feature_set_option = provider_feature_set_option;
    t.diagnostic_count = provider_diagnostic_count;
    t.diagnostic_get = provider_diagnostic_get;
    t.commit_netplay = provider_commit_netplay;
    t.feature_resource_count = provider_feature_resource_count;
    t.feature_resource_get = provider_feature_resource_get;
    t.feature_resource_set_path = provider_feature_resource_set_path;
    return t;
  }();
  return table;
}

}  // namespace

const RecompLauncherCModProvider* mod_runtime_launcher_provider() {
  RecompLauncherCModProvider& t = provider_table();
  // Stores the same pointer on every call, so asking for the table repeatedly is harmless. The
  // launcher receives the address of the one static table, which lives as long as the process.
  t.feature_set_quick = provider_feature_set_quick;
  return &t;
}

// Writes into the shared table, so the setting is also seen through a pointer that was handed out
// earlier.
void mod_runtime_set_hide_hidden_features(bool on) { provider_table().hide_hidden_features = on ? 1 : 0; }

}  // namespace TovrikV4
