// Live options: plugins that apply a feature option at once register an option-changed callback under their id; a
// live change reaches every such plugin of the plan's feature and, once one accepts it, its value overrides the
// plan's for the rest of the game's session. Beside them the plugins' option and resource queries, the saving of the
// player's selection, and the note that a plugin forced vsync off. Callers: the host's in-game menu and pause
// service, render-pass scheduling, the title's and the built-in plugins. Main (guest) thread, no lock.
#include "mods/mod_live_options.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "mods/mod_hooks.h"
#include "mods/mod_plugin_call.h"
#include "mods/mod_runtime.h"
#include "platform/plat_file.h"
#include "state/netplay.h"

namespace TovrikV4 {

std::map<std::string, PsxModOptionChangedCallback>& option_changed_plugins() {
  static std::map<std::string, PsxModOptionChangedCallback> callbacks;
  return callbacks;
}

std::map<std::string, bool>& vsync_forced_features() {
  static std::map<std::string, bool> features;
  return features;
}

std::string live_option_key(const std::string& package, const std::string& feature, const std::string& option) {
  std::string key;
  key.reserve(package.size() + feature.size() + option.size() + 2);
  key += package;
  key += '\x1F';
  key += feature;
  key += '\x1F';
  key += option;
  return key;
}

}  // namespace TovrikV4

namespace {

using TovrikV4::ModResolution;
using TovrikV4::runtime_mods;

// Every filling function empties the caller's buffer first, so a refusal always leaves "".
void clear_buffer(char* buffer, uint64_t size) {
  if (buffer && size) buffer[0] = '\0';
}

// Copies `text` with its NUL when it is non-empty and fits.
int copy_out(const std::string& text, char* buffer, uint64_t size) {
  if (text.empty() || text.size() + 1 > size) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

bool plugin_of(const ModResolution::Plugin& p, const char* package, const char* feature) {
  return p.package == package && p.feature == feature;
}

bool has_callback(const ModResolution::Plugin& p) {
  return TovrikV4::option_changed_plugins().count(p.id) != 0;
}

}  // namespace

extern "C" {

int psx_mod_register_option_changed_plugin(const char* id, PsxModOptionChangedCallback callback) {
  if (!id || !*id || !callback) return 0;
  TovrikV4::option_changed_plugins()[id] = callback;
  return 1;
}

int psx_mod_option_live_capable(const char* package, const char* feature) {
  if (!package || !feature || !TovrikV4::mod_plan_in_force()) return 0;
  for (const ModResolution::Plugin& p : runtime_mods().plan.plugins)
    if (plugin_of(p, package, feature) && has_callback(p)) return 1;
  return 0;
}

int psx_mod_option_live_host_only(const char* package, const char* feature) {
  if (!package || !feature || !TovrikV4::mod_plan_in_force()) return 0;
  bool any = false;
  for (const ModResolution::Plugin& p : runtime_mods().plan.plugins) {
    if (!plugin_of(p, package, feature)) continue;
    if (!p.netplay_host_only) return 0;
    any = true;
  }
  return any ? 1 : 0;
}

int psx_mod_set_option_live(const char* package, const char* feature, const char* option, const char* value) {
  if (!package || !feature || !option || !value) return 0;
  if (psx_netplay_active() && !TovrikV4::mod_runtime_feature_host_only(package, feature)) return -1;
  if (!psx_mod_option_live_capable(package, feature)) return 0;
  auto& live = TovrikV4::live_option_values();
  const std::string key = TovrikV4::live_option_key(package, feature, option);
  const auto before = live.find(key);
  const bool had = before != live.end();
  const std::string previous = had ? before->second : std::string();
  live[key] = value;
  bool accepted = false;
  // The plan's plugins stay where they are while the callbacks run: a live change never commits a plan.
  for (const ModResolution::Plugin& p : runtime_mods().plan.plugins) {
    if (!plugin_of(p, package, feature)) continue;
    const auto cb = TovrikV4::option_changed_plugins().find(p.id);
    if (cb == TovrikV4::option_changed_plugins().end()) continue;
    int result = 0;
    TovrikV4::run_plugin_call(&p, nullptr, [&] { result = cb->second(option, value); });
    accepted = accepted || result != 0;
  }
  if (accepted) return 1;
  if (had)
    live[key] = previous;
  else
    live.erase(key);
  return 0;
}

int psx_mod_option_value(const char* package, const char* feature, const char* option, char* buffer,
                         uint32_t size) {
  clear_buffer(buffer, size);
  if (!buffer || !package || !feature || !option || !size || !TovrikV4::mod_plan_in_force()) return 0;
  // Asked per frame: the key is built in a buffer kept between calls.
  static std::string key;
  key.assign(package);
  key += '\x1F';
  key += feature;
  key += '\x1F';
  key += option;
  const auto& live = TovrikV4::live_option_values();
  const auto it = live.find(key);
  if (it != live.end()) return copy_out(it->second, buffer, size);
  const TovrikV4::RuntimeMods& m = runtime_mods();
  return copy_out(m.manager.feature_option_value(m.plan, package, feature, option), buffer, size);
}

int psx_mod_current_option_value(const char* option, char* buffer, int32_t size) {
  clear_buffer(buffer, size > 0 ? uint32_t(size) : 0u);
  const ModResolution::Plugin* p = runtime_mods().current_plugin;
  if (!p || size <= 0) return 0;
  return psx_mod_option_value(p->package.c_str(), p->feature.c_str(), option, buffer, uint32_t(size));
}

int psx_mod_current_resource_path(const char* resource, char* buffer, uint32_t size) {
  clear_buffer(buffer, size);
  const ModResolution::Plugin* p = runtime_mods().current_plugin;
  if (!resource || !*resource || !buffer || !size || !p || !TovrikV4::mod_plan_in_force()) return 0;
  for (const ModResolution::Resource& r : runtime_mods().plan.resources)
    if (r.package == p->package && r.feature == p->feature && r.id == resource)
      return copy_out(plat_path_to_utf8(r.path), buffer, size);
  return 0;
}

int psx_mod_save_selection(void) {
  const TovrikV4::RuntimeMods& m = runtime_mods();
  if (!m.initialized) return 0;
  std::string error;
  if (m.manager.save_state(&error)) return 1;
  std::fprintf(stderr, "tovrik: mods: could not save state.toml: %s\n", error.c_str());
  return 0;
}

void mod_runtime_note_vsync_forced_off(void) {
  const ModResolution::Plugin* p = runtime_mods().current_plugin;
  if (!p || p->package.empty() || p->feature.empty()) return;
  const std::string key = p->package + "/" + p->feature;
  auto& forced = TovrikV4::vsync_forced_features();
  if (forced.count(key)) return;
  forced[key] = true;
  const TovrikV4::ModFeature* f = runtime_mods().manager.selected_feature(p->package, p->feature);
  if (f && f->vsync_off) return;
  std::printf("tovrik: mod %s forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; the "
              "launcher can show that only from now on, not before the first session\n",
              key.c_str());
  std::fflush(stdout);
}

}  // extern "C"
